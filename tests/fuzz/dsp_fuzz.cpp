// Hostile host input for the processing module: any sample rate, any block
// sizes, ports connected, unconnected, in place or re-pointed between blocks,
// stray port numbers, and samples and gains of every kind.
//
// Each input drives the module through its descriptor (the widest vector
// unit) and, on the same plan, the run loop with every other unit this CPU
// has, plus the scalar model of the tests. Invariants after every block:
//  - all of them give the same output bits (any NaN equals any NaN);
//  - with finite inputs and gains bounded by 2^60 and a sample rate of at
//    least 920 Hz, every output and every applied gain is finite. The bound:
//    a product of two such values is below 2^120 and a sum of 24 products
//    below 2^125, short of the largest float (about 2^128); at 920 Hz and up
//    the smoothing coefficient is at most 1, so an applied gain never leaves
//    the span of its start (0) and its targets.
// Every buffer is its own heap block of exactly the block's length, so that
// AddressSanitizer sees any access past it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <lv2/core/lv2.h>

#include "dsp_reference.h"
#include "fuzz_support.h"
#include "gain_matrix.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

using quillon::num_gains;
using quillon::num_inputs;
using quillon::num_outputs;

constexpr uint32_t kMaxFrames = 4096;
constexpr int kMaxBlocks = 8;
constexpr float kSentinel = -12345.0f;  // what an own output holds before run

// Maps any float onto a finite one below 2^60 in magnitude, keeping sign,
// mantissa and (folded) exponent, so that zeros and subnormals still occur.
float tame(float v) {
  const uint32_t bits = bits_of_float(v);
  const uint32_t exponent = ((bits >> 23) & 0xffu) % 187u;  // biased 186 is 2^59
  return float_of_bits((bits & 0x807fffffu) | (exponent << 23));
}

enum OutputMode : uint8_t { kOwn, kUnconnected, kInPlace };

// What the host does in one block, the same for every engine.
struct Block {
  uint32_t frames = 0;
  bool input_connected[num_inputs] = {};
  std::vector<float> pattern[num_inputs];  // input i's samples, repeated
  OutputMode output_mode[num_outputs] = {};
  uint8_t output_source[num_outputs] = {};  // the input an in-place output shares
  bool gain_connected[num_gains] = {};
  float targets[num_gains] = {};
  std::vector<uint32_t> stray_ports;  // port numbers past the last gain
};

float sample(const Block& b, int i, uint32_t t) {
  const std::vector<float>& p = b.pattern[i];
  return p.empty() ? 0.0f : p[t % p.size()];
}

bool same(float a, float b) {
  return bits_of_float(a) == bits_of_float(b) || (std::isnan(a) && std::isnan(b));
}

// One instance and the buffers of its current block.
struct Engine {
  const LV2_Descriptor* desc;
  LV2_Handle handle;
  const GainMatrixKernels* kernels;  // none: run through the descriptor
  float gain_ports[num_gains] = {};
  std::vector<std::unique_ptr<float[]>> buffers;
  float* out[num_outputs] = {};

  Engine(const LV2_Descriptor* d, double rate, const GainMatrixKernels* k)
      : desc(d), handle(d->instantiate(d, rate, "/nowhere/", nullptr)), kernels(k) {}
  ~Engine() {
    if (handle) desc->cleanup(handle);
  }

  float* buffer(uint32_t frames) {
    buffers.emplace_back(new float[frames]);
    return buffers.back().get();
  }

  void run(const Block& b) {
    buffers.clear();
    float* in[num_inputs] = {};
    for (int i = 0; i < num_inputs; ++i) {
      if (b.input_connected[i]) {
        in[i] = buffer(b.frames);
        for (uint32_t t = 0; t < b.frames; ++t) in[i][t] = sample(b, i, t);
      }
      desc->connect_port(handle, i, in[i]);
    }
    for (int o = 0; o < num_outputs; ++o) {
      out[o] = nullptr;
      if (b.output_mode[o] == kInPlace && in[b.output_source[o]]) {
        out[o] = in[b.output_source[o]];
      } else if (b.output_mode[o] != kUnconnected) {
        out[o] = buffer(b.frames);
        for (uint32_t t = 0; t < b.frames; ++t) out[o][t] = kSentinel;
      }
      desc->connect_port(handle, num_inputs + o, out[o]);
    }
    for (int k = 0; k < num_gains; ++k) {
      gain_ports[k] = b.targets[k];
      desc->connect_port(handle, num_inputs + num_outputs + k,
                         b.gain_connected[k] ? &gain_ports[k] : nullptr);
    }
    // Must be ignored: storing them would write past the instance record.
    for (uint32_t port : b.stray_ports) desc->connect_port(handle, port, &gain_ports[0]);

    if (kernels)
      gain_matrix_run_with(static_cast<GainMatrix*>(handle), b.frames, kernels);
    else
      desc->run(handle, b.frames);
  }
};

// The scalar model on the same plan: unconnected inputs read silence,
// unconnected outputs land in scratch, unconnected gain ports are target 0.
struct Model {
  ReferenceMatrix matrix;
  std::vector<std::vector<float>> in, out;
  float* out_ptr[num_outputs] = {};

  explicit Model(double rate) : matrix(rate), in(num_inputs), out(num_outputs) {}

  void run(const Block& b) {
    const float* in_ptr[num_inputs];
    for (int i = 0; i < num_inputs; ++i) {
      in[i].assign(b.frames, 0.0f);
      if (b.input_connected[i])
        for (uint32_t t = 0; t < b.frames; ++t) in[i][t] = sample(b, i, t);
      in_ptr[i] = in[i].data();
    }
    for (int o = 0; o < num_outputs; ++o) {
      out[o].assign(b.frames, 0.0f);
      const bool shared = b.output_mode[o] == kInPlace && b.input_connected[b.output_source[o]];
      out_ptr[o] = shared ? in[b.output_source[o]].data() : out[o].data();
    }
    float targets[num_gains];
    for (int k = 0; k < num_gains; ++k) targets[k] = b.gain_connected[k] ? b.targets[k] : 0.0f;
    matrix.run(in_ptr, out_ptr, targets, b.frames);
  }
};

float value(FuzzedDataProvider& data, bool tamed) {
  const float v = fuzz_float(data);
  return tamed ? tame(v) : v;
}

double sample_rate(FuzzedDataProvider& data, bool tamed) {
  if (tamed) return 920.0 + data.ConsumeIntegralInRange<uint32_t>(0, 767080);
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return 48000.0;
    case 1:
      return data.ConsumeIntegralInRange<uint32_t>(0, 1000);  // 0 and rates that overshoot
    default: {
      const uint64_t bits = data.ConsumeIntegral<uint64_t>();
      double rate;
      std::memcpy(&rate, &bits, sizeof rate);
      return rate;
    }
  }
}

void plan_layout(FuzzedDataProvider& data, Block& b, bool first) {
  if (first) {
    for (int i = 0; i < num_inputs; ++i)
      b.input_connected[i] = data.ConsumeIntegralInRange<int>(0, 7) != 0;
    for (int o = 0; o < num_outputs; ++o) {
      b.output_mode[o] = static_cast<OutputMode>(data.ConsumeIntegralInRange<int>(0, 2));
      b.output_source[o] = data.ConsumeIntegralInRange<uint8_t>(0, num_inputs - 1);
    }
    const int unconnected_gains = data.ConsumeIntegralInRange<int>(0, 8);
    for (int k = 0; k < num_gains; ++k) b.gain_connected[k] = true;
    for (int n = 0; n < unconnected_gains; ++n)
      b.gain_connected[data.ConsumeIntegralInRange<int>(0, num_gains - 1)] = false;
    return;
  }
  // Later blocks re-point a few ports.
  const int changes = data.ConsumeIntegralInRange<int>(0, 4);
  for (int n = 0; n < changes; ++n) {
    const int port = data.ConsumeIntegralInRange<int>(0, num_inputs + num_outputs + num_gains - 1);
    if (port < num_inputs) {
      b.input_connected[port] = !b.input_connected[port];
    } else if (port < num_inputs + num_outputs) {
      b.output_mode[port - num_inputs] =
          static_cast<OutputMode>(data.ConsumeIntegralInRange<int>(0, 2));
      b.output_source[port - num_inputs] = data.ConsumeIntegralInRange<uint8_t>(0, num_inputs - 1);
    } else {
      b.gain_connected[port - num_inputs - num_outputs] =
          !b.gain_connected[port - num_inputs - num_outputs];
    }
  }
}

void plan_block(FuzzedDataProvider& data, Block& b, bool first, bool tamed) {
  plan_layout(data, b, first);
  // Mostly a few chunks, now and then a long block (long ones are slow under
  // the sanitizers and add little beyond more chunks).
  b.frames = data.ConsumeIntegralInRange<int>(0, 15) == 0
                 ? data.ConsumeIntegralInRange<uint32_t>(0, kMaxFrames)
                 : data.ConsumeIntegralInRange<uint32_t>(0, 160);
  for (int i = 0; i < num_inputs; ++i) {
    b.pattern[i].resize(data.ConsumeIntegralInRange<size_t>(0, 6));
    for (float& v : b.pattern[i]) v = value(data, tamed);
  }
  if (first || data.ConsumeBool()) {  // every gain at one value
    const float all = value(data, tamed);
    for (float& t : b.targets) t = all;
  }
  const int updates = data.ConsumeIntegralInRange<int>(0, 24);
  for (int n = 0; n < updates; ++n)
    b.targets[data.ConsumeIntegralInRange<int>(0, num_gains - 1)] = value(data, tamed);
  b.stray_ports.clear();
  if (data.ConsumeBool())
    b.stray_ports.push_back(data.ConsumeIntegralInRange<uint32_t>(624, UINT32_MAX));
}

// Descriptor indices other than 0 and every extension URI give none.
void check_descriptor(FuzzedDataProvider& data, const LV2_Descriptor* d) {
  const uint32_t index = data.ConsumeIntegral<uint32_t>();
  require(index == 0 || lv2_descriptor(index) == nullptr, "a descriptor for an index other than 0");
  const std::string uri = data.ConsumeRandomLengthString(64);
  require(d->extension_data(uri.c_str()) == nullptr, "extension data for a URI");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const LV2_Descriptor* d = lv2_descriptor(0);
  const bool tamed = data.ConsumeBool();
  const double rate = sample_rate(data, tamed);

  std::vector<std::unique_ptr<Engine>> engines;
  engines.emplace_back(new Engine(d, rate, nullptr));
  // Every other unit the CPU has (the descriptor's run already uses the widest).
#if defined(__x86_64__)
  const GainMatrixKernels* units[] = {&gain_matrix_kernels_sse2, &gain_matrix_kernels_avx2,
                                      &gain_matrix_kernels_avx512, &gain_matrix_kernels_generic};
  const bool usable[] = {true, __builtin_cpu_supports("avx2") != 0,
                         __builtin_cpu_supports("avx512f") != 0, true};
#else
  const GainMatrixKernels* units[] = {&gain_matrix_kernels_generic};
  const bool usable[] = {true};
#endif
  for (size_t u = 0; u < std::size(units); ++u)
    if (usable[u] && units[u] != gain_matrix_best_kernels())
      engines.emplace_back(new Engine(d, rate, units[u]));
  for (auto& e : engines) require(e->handle != nullptr, "instantiate failed with memory to spare");
  check_descriptor(data, d);

  Model model(rate);
  Block block;
  for (int n = 0; n < kMaxBlocks && (n == 0 || data.remaining_bytes() > 0); ++n) {
    plan_block(data, block, n == 0, tamed);
    model.run(block);
    for (auto& e : engines) {
      e->run(block);
      for (int o = 0; o < num_outputs; ++o) {
        if (!e->out[o]) continue;
        for (uint32_t t = 0; t < block.frames; ++t) {
          const float got = e->out[o][t];
          require(same(got, model.out_ptr[o][t]), "an output differs from the scalar model");
          require(!tamed || std::isfinite(got),
                  "a non-finite output from bounded inputs and gains");
        }
      }
      const GainMatrix* record = static_cast<const GainMatrix*>(e->handle);
      for (int k = 0; k < num_gains; ++k) {
        require(same(record->cur_gain[k], model.matrix.applied[k]),
                "an applied gain differs from the scalar model");
        require(!tamed || std::isfinite(record->cur_gain[k]),
                "a non-finite applied gain from bounded targets");
      }
    }
  }
  return 0;
}
