// Speed of run at 48 kHz for blocks of 32 to 4096 frames, with every gain
// gliding and with every gain settled, in ns per frame. In the same process:
// the scalar model of the tests (the floor to beat by far) and a mix of the
// same 32-frame chunks by OpenBLAS sgemm (mixing only, no smoothing: the
// ceiling to aim at). The ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <lv2/core/lv2.h>

#include "dsp_reference.h"
#include "gain_matrix.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kMaxBlock = 4096;

struct Audio {
  std::vector<std::vector<float>> in, out;
  const float* ins[24];
  float* outs[24];
  Audio() : in(24, std::vector<float>(kMaxBlock)), out(24, std::vector<float>(kMaxBlock)) {
    for (int c = 0; c < 24; ++c) {
      for (uint32_t t = 0; t < kMaxBlock; ++t)
        in[c][t] = float((t * 7 + c * 13) % 101) / 101.0f - 0.5f;
      ins[c] = in[c].data();
      outs[c] = out[c].data();
    }
  }
};

// Gliding: the targets swap sign every call, so no gain ever settles.
// Settled: the targets equal the applied gains.
void set_targets(float* targets, bool gliding, int64_t call) {
  for (int k = 0; k < 576; ++k) targets[k] = gliding ? ((call + k) % 2 ? 1.5f : -1.5f) : 0.0f;
}

void module_run(benchmark::State& state, bool gliding) {
  const uint32_t block = uint32_t(state.range(0));
  const LV2_Descriptor* d = lv2_descriptor(0);
  LV2_Handle h = d->instantiate(d, kRate, "", nullptr);
  Audio audio;
  float targets[576];
  for (uint32_t c = 0; c < 24; ++c) {
    d->connect_port(h, c, audio.in[c].data());
    d->connect_port(h, 24 + c, audio.out[c].data());
  }
  for (uint32_t k = 0; k < 576; ++k) d->connect_port(h, 48 + k, &targets[k]);
  int64_t call = 0;
  for (auto _ : state) {
    set_targets(targets, gliding, call++);
    d->run(h, block);
    benchmark::DoNotOptimize(audio.out[0][0]);
  }
  state.counters["ns/frame"] = benchmark::Counter(
      double(block), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  d->cleanup(h);
}

void scalar_run(benchmark::State& state, bool gliding) {
  const uint32_t block = uint32_t(state.range(0));
  ReferenceMatrix ref(kRate);
  Audio audio;
  float targets[576];
  int64_t call = 0;
  for (auto _ : state) {
    set_targets(targets, gliding, call++);
    ref.run(audio.ins, audio.outs, targets, block);
    benchmark::DoNotOptimize(audio.out[0][0]);
  }
  state.counters["ns/frame"] = benchmark::Counter(
      double(block), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// out (24 outputs x 32 frames) = G^T (24 x 24) x in (24 inputs x 32 frames),
// with G[i][o] the gain from input i to output o, chunk by chunk.
void sgemm_mix(benchmark::State& state) {
  const uint32_t block = uint32_t(state.range(0));
  std::vector<float> gains(576, 0.25f);
  std::vector<float> in(24 * kMaxBlock), acc(24 * 32);
  for (size_t j = 0; j < in.size(); ++j) in[j] = float(j % 101) / 101.0f;
  std::vector<std::vector<float>> out(24, std::vector<float>(kMaxBlock));
  for (auto _ : state) {
    for (uint32_t at = 0; at < block; at += 32) {
      const int n = int(std::min<uint32_t>(32, block - at));
      cblas_sgemm(CblasRowMajor, CblasTrans, CblasNoTrans, 24, n, 24, 1.0f, gains.data(), 24,
                  in.data() + at, int(kMaxBlock), 0.0f, acc.data(), 32);
      for (int o = 0; o < 24; ++o)
        std::copy(acc.begin() + o * 32, acc.begin() + o * 32 + n, out[o].begin() + at);
    }
    benchmark::DoNotOptimize(out[0][0]);
  }
  state.counters["ns/frame"] = benchmark::Counter(
      double(block), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void blocks(benchmark::internal::Benchmark* b) {
  for (int block : {32, 256, 1024, 4096}) b->Arg(block);
}

BENCHMARK_CAPTURE(module_run, gliding, true)->Apply(blocks);
BENCHMARK_CAPTURE(module_run, settled, false)->Apply(blocks);
BENCHMARK_CAPTURE(scalar_run, gliding, true)->Apply(blocks);
BENCHMARK_CAPTURE(scalar_run, settled, false)->Apply(blocks);
BENCHMARK(sgemm_mix)->Apply(blocks);

// Prints the table as usual and keeps each run's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> time;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) time[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // OpenBLAS's worker threads would otherwise spin beside every benchmark.
  openblas_set_num_threads(1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios (higher is better for the module)\n");
  for (const char* mode : {"gliding", "settled"})
    for (int block : {32, 256, 1024, 4096}) {
      const std::string suffix = std::string(mode) + "/" + std::to_string(block);
      const std::string module = "module_run/" + suffix, scalar = "scalar_run/" + suffix,
                        sgemm = "sgemm_mix/" + std::to_string(block);
      if (!reporter.time.count(module)) continue;
      const double m = reporter.time[module];
      std::printf("%-8s %5d frames: scalar/module %6.2fx", mode, block,
                  reporter.time.count(scalar) ? reporter.time[scalar] / m : 0.0);
      if (reporter.time.count(sgemm))
        std::printf("   sgemm/module %5.2fx", reporter.time[sgemm] / m);
      std::printf("\n");
    }
  benchmark::Shutdown();
  return 0;
}
