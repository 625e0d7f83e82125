// Speed of run at 48 kHz for calls of 0 to 4096 frames, with every gain
// gliding and with every gain settled, in ns per frame (ns per call for 0
// frames). In the same process: the scalar model of the tests (the floor to
// beat by far) and OpenBLAS sgemm mixing the same 32-frame chunks straight
// into the output rows (mixing only, no smoothing: the mark to beat). The
// ratios are printed after the table, from the fastest repetition of each and
// from the fastest single call of each.
//
// Each iteration times one call by hand, so that what the host does between
// calls (storing new targets) stays outside the timed region; the cost of
// reading the clock, measured once at start, is taken off every iteration.
// For figures to compare, run it with e.g.
//   --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// Channels sit this many floats apart: a little more than a block, so that
// the 24 rows do not all fall into the same cache sets.
constexpr uint32_t kStride = kMaxBlock + 48;
const int kBlocks[] = {0, 1, 32, 256, 1024, 4096};

using Clock = std::chrono::steady_clock;
double clock_overhead = 0.0;  // seconds per pair of clock reads

// The least time between two back-to-back clock reads.
double measure_clock_overhead() {
  double least = 1.0;
  for (int r = 0; r < 200000; ++r) {
    const auto t0 = Clock::now();
    const auto t1 = Clock::now();
    least = std::min(least, std::chrono::duration<double>(t1 - t0).count());
  }
  return least;
}

// Times `body` once and reports it as this iteration's time; `least` keeps
// the fastest call.
template <typename Body>
void timed(benchmark::State& state, double& least, Body body) {
  const auto t0 = Clock::now();
  body();
  const auto t1 = Clock::now();
  double s = std::chrono::duration<double>(t1 - t0).count() - clock_overhead;
  s = s > 0.0 ? s : 0.0;
  least = std::min(least, s);
  state.SetIterationTime(s);
}

// The counters: the mean in ns per frame, and the fastest call in ns (on a
// shared machine the least disturbed figure).
void per_frame(benchmark::State& state, uint32_t block, double least) {
  state.counters["ns/frame"] =
      benchmark::Counter(double(block ? block : 1), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
  state.counters["fastest_ns"] = least * 1e9;
}

// 24 channels of kMaxBlock frames in one array, channel c at c * kStride.
struct Audio {
  std::vector<float> in, out;
  const float* ins[24];
  float* outs[24];
  Audio() : in(24 * kStride), out(24 * kStride) {
    for (int c = 0; c < 24; ++c) {
      for (uint32_t t = 0; t < kMaxBlock; ++t)
        in[c * kStride + t] = float((t * 7 + c * 13) % 101) / 101.0f - 0.5f;
      ins[c] = &in[c * kStride];
      outs[c] = &out[c * kStride];
    }
  }
};

// Gliding: the targets swap sign every call, so no gain ever settles.
// Settled: the applied gains start on their targets, which stay.
struct Targets {
  float plus[576], minus[576], ports[576];
  explicit Targets(float level) {
    for (int k = 0; k < 576; ++k) {
      plus[k] = k % 2 ? level : -level;
      minus[k] = -plus[k];
    }
    std::memcpy(ports, plus, sizeof ports);
  }
  void next(bool gliding, int64_t call) {
    if (gliding) std::memcpy(ports, call % 2 ? minus : plus, sizeof ports);
  }
};

void module_run(benchmark::State& state, bool gliding) {
  const uint32_t block = uint32_t(state.range(0));
  const LV2_Descriptor* d = lv2_descriptor(0);
  LV2_Handle h = d->instantiate(d, kRate, "", nullptr);
  Audio audio;
  Targets targets(gliding ? 1.5f : 0.25f);
  for (uint32_t c = 0; c < 24; ++c) {
    d->connect_port(h, c, const_cast<float*>(audio.ins[c]));
    d->connect_port(h, 24 + c, audio.outs[c]);
  }
  for (uint32_t k = 0; k < 576; ++k) d->connect_port(h, 48 + k, &targets.ports[k]);
  if (!gliding) std::memcpy(static_cast<GainMatrix*>(h)->cur_gain, targets.ports, 576 * 4);
  int64_t call = 0;
  double least = 1.0;
  for (auto _ : state) {
    targets.next(gliding, call++);
    timed(state, least, [&] { d->run(h, block); });
    benchmark::DoNotOptimize(audio.out[0]);
  }
  per_frame(state, block, least);
  d->cleanup(h);
}

void scalar_run(benchmark::State& state, bool gliding) {
  const uint32_t block = uint32_t(state.range(0));
  ReferenceMatrix ref(kRate);
  Audio audio;
  Targets targets(gliding ? 1.5f : 0.25f);
  if (!gliding) std::memcpy(ref.applied, targets.ports, sizeof ref.applied);
  int64_t call = 0;
  double least = 1.0;
  for (auto _ : state) {
    targets.next(gliding, call++);
    timed(state, least, [&] { ref.run(audio.ins, audio.outs, targets.ports, block); });
    benchmark::DoNotOptimize(audio.out[0]);
  }
  per_frame(state, block, least);
}

// out (24 outputs x n frames) = G^T (24 x 24) x in (24 inputs x n frames),
// with G[i][o] the gain from input i to output o, chunk by chunk, written
// straight into the output rows.
void sgemm_mix(benchmark::State& state) {
  const uint32_t block = uint32_t(state.range(0));
  std::vector<float> gains(576, 0.25f);
  Audio audio;
  double least = 1.0;
  for (auto _ : state) {
    timed(state, least, [&] {
      for (uint32_t at = 0; at < block; at += 32) {
        const int n = int(std::min<uint32_t>(32, block - at));
        cblas_sgemm(CblasRowMajor, CblasTrans, CblasNoTrans, 24, n, 24, 1.0f, gains.data(), 24,
                    audio.in.data() + at, int(kStride), 0.0f, audio.out.data() + at, int(kStride));
      }
    });
    benchmark::DoNotOptimize(audio.out[0]);
  }
  per_frame(state, block, least);
}

void blocks(benchmark::internal::Benchmark* b) {
  for (int block : kBlocks) b->Arg(block);
  b->UseManualTime();
}

BENCHMARK_CAPTURE(module_run, gliding, true)->Apply(blocks);
BENCHMARK_CAPTURE(module_run, settled, false)->Apply(blocks);
BENCHMARK_CAPTURE(scalar_run, gliding, true)->Apply(blocks);
BENCHMARK_CAPTURE(scalar_run, settled, false)->Apply(blocks);
BENCHMARK(sgemm_mix)->Apply(blocks);

// Prints the table as usual and keeps, for each benchmark and block, the
// least mean time per call over its repetitions (aggregates are skipped) and
// the fastest single call.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> time, fastest;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string key = r.run_name.function_name + "/" + r.run_name.args;
      const double t = r.GetAdjustedRealTime();
      if (!time.count(key) || t < time[key]) time[key] = t;
      const auto least = r.counters.find("fastest_ns");
      if (least != r.counters.end() && (!fastest.count(key) || least->second < fastest[key]))
        fastest[key] = least->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The ratio table from one set of times (ns per call).
void print_ratios(std::map<std::string, double>& time) {
  auto has = [&](const std::string& key) { return time.count(key) != 0; };
  for (const char* mode : {"gliding", "settled"}) {
    for (int block : kBlocks) {
      const std::string suffix = std::string(mode) + "/" + std::to_string(block);
      const std::string module = "module_run/" + suffix, scalar = "scalar_run/" + suffix,
                        sgemm = "sgemm_mix/" + std::to_string(block);
      if (!has(module)) continue;
      const double m = time[module];
      if (block == 0) {
        std::printf("%-8s %5d frames: %7.1f ns per call\n", mode, block, m);
        continue;
      }
      std::printf("%-8s %5d frames: %7.2f ns/frame", mode, block, m / block);
      if (has(scalar)) std::printf("   scalar/module %6.2fx", time[scalar] / m);
      if (has(sgemm)) std::printf("   sgemm/module %5.2fx", time[sgemm] / m);
      std::printf("\n");
    }
    const std::string one = std::string("module_run/") + mode + "/1",
                      whole = std::string("module_run/") + mode + "/32";
    if (has(one) && has(whole))
      std::printf("%-8s a 1-frame call costs %.2fx a 32-frame call (%.0f ns against %.0f ns)\n",
                  mode, time[one] / time[whole], time[one], time[whole]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // OpenBLAS starts its worker threads when it is loaded, and they keep
  // polling beside every benchmark even after openblas_set_num_threads(1):
  // start again with one thread from the outset.
  if (!std::getenv("OPENBLAS_NUM_THREADS")) {
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    execv("/proc/self/exe", argv);
  }
  openblas_set_num_threads(1);
  benchmark::Initialize(&argc, argv);
  clock_overhead = measure_clock_overhead();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nclock overhead taken off each call: %.1f ns\n", clock_overhead * 1e9);
  std::printf("ratios from the fastest repetition of each (higher is better for the module)\n");
  print_ratios(reporter.time);
  std::printf("\nratios from the fastest single call of each\n");
  print_ratios(reporter.fastest);
  benchmark::Shutdown();
  return 0;
}
