// The processing module as a host sees it: loaded with dlopen from the built
// bundle, compared bit for bit with the scalar model in dsp_reference.h.
// The same objects, linked statically, let each vector unit be forced.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <lv2/core/lv2.h>

#include "dsp_reference.h"
#include "gain_matrix.h"
#include "quillon_uris.h"

namespace {

constexpr double kRate = 48000.0;

struct Module {
  void* lib = nullptr;
  const LV2_Descriptor* desc = nullptr;
  Module() {
    const std::string path = std::string(QUILLON_BUNDLE_DIR) + "/quillon.so";
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(lib, "lv2_descriptor"));
    if (entry) desc = entry(0);
  }
  ~Module() {
    if (lib) dlclose(lib);
  }
};

Module& module() {
  static Module m;
  return m;
}

// An instance with its own buffers, every port connected.
struct Rig {
  const LV2_Descriptor* desc;
  LV2_Handle handle;
  std::vector<std::vector<float>> in, out;
  float targets[576] = {};

  Rig(const LV2_Descriptor* d, uint32_t capacity, double rate = kRate)
      : desc(d), handle(d->instantiate(d, rate, "", nullptr)), in(24), out(24) {
    for (uint32_t p = 0; p < 24; ++p) {
      in[p].assign(capacity, 0.0f);
      out[p].assign(capacity, 0.0f);
      desc->connect_port(handle, p, in[p].data());
      desc->connect_port(handle, 24 + p, out[p].data());
    }
    for (uint32_t k = 0; k < 576; ++k) desc->connect_port(handle, 48 + k, &targets[k]);
  }
  ~Rig() { desc->cleanup(handle); }
  GainMatrix* record() { return static_cast<GainMatrix*>(handle); }
};

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

// Gains of every kind the host may send: negative, above 1, subnormal, zero,
// and now and then a non-finite one or one near the float limits.
float random_gain(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 12);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  switch (kind(rng)) {
    case 0:
      return 0.0f;
    case 1:
      return -0.0f;
    case 2:
      return 1.0f;
    case 3:
      return std::numeric_limits<float>::denorm_min() * float(1 + rng() % 1000);
    case 4:
      return u(rng) * 1e-7f;
    case 5:
      if (rng() % 8) return u(rng);
      switch (rng() % 4) {
        case 0:
          return std::numeric_limits<float>::quiet_NaN();
        case 1:
          return std::numeric_limits<float>::infinity();
        case 2:
          return -std::numeric_limits<float>::infinity();
        default:
          return rng() % 2 ? 3e38f : -3e38f;
      }
    default:
      return u(rng);
  }
}

void fill_random(std::vector<float>& v, std::mt19937& rng, uint32_t frames) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (uint32_t t = 0; t < frames; ++t) v[t] = (rng() % 50 == 0) ? 1e-40f : u(rng);
}

// One call through `run` and through the model on the rig's inputs and
// targets; requires identical bits in every output sample and every applied
// gain. With in_place, the rig's outputs are connected to its inputs.
template <typename Run>
void run_both(Rig& rig, ReferenceMatrix& ref, Run run, uint32_t frames, bool in_place) {
  std::vector<std::vector<float>> ref_in(24), ref_out(24, std::vector<float>(frames + 1));
  for (int i = 0; i < 24; ++i) ref_in[i].assign(rig.in[i].begin(), rig.in[i].begin() + frames + 1);
  const float* ins[24];
  float* outs[24];
  for (int i = 0; i < 24; ++i) ins[i] = ref_in[i].data(), outs[i] = ref_out[i].data();
  ref.run(ins, outs, rig.targets, frames);
  run(frames);

  for (int o = 0; o < 24; ++o) {
    const std::vector<float>& got = in_place ? rig.in[o] : rig.out[o];
    for (uint32_t t = 0; t < frames; ++t)
      ASSERT_EQ(bits(got[t]), bits(ref_out[o][t]))
          << frames << " frames, output " << o << ", frame " << t;
  }
  for (int k = 0; k < 576; ++k)
    ASSERT_EQ(bits(rig.record()->cur_gain[k]), bits(ref.applied[k])) << "gain " << k;
}

// Runs the same sequence of calls through `run` and through the model, and
// requires identical bits in every output sample and every applied gain.
template <typename Run>
void compare_with_reference(Rig& rig, Run run, bool in_place, uint32_t seed) {
  std::mt19937 rng(seed);
  ReferenceMatrix ref(kRate);
  std::vector<uint32_t> counts = {0, 1, 31, 32, 33, 64, 100, 4096};
  for (int r = 0; r < 12; ++r) counts.push_back(rng() % 700);
  // A short chunk of every length, alone and after whole chunks.
  for (uint32_t n = 1; n < 32; ++n) counts.push_back(n);
  for (uint32_t n = 1; n < 32; n += 5) counts.push_back(64 + n);
  if (in_place)
    for (uint32_t p = 0; p < 24; ++p) rig.desc->connect_port(rig.handle, 24 + p, rig.in[p].data());

  for (size_t call = 0; call < counts.size(); ++call) {
    const uint32_t frames = counts[call];
    SCOPED_TRACE("call " + std::to_string(call));
    // New targets on most calls, so gains glide across call boundaries.
    if (call % 4 != 3)
      for (int k = 0; k < 576; ++k)
        if (rng() % 3 == 0) rig.targets[k] = random_gain(rng);
    for (int i = 0; i < 24; ++i) fill_random(rig.in[i], rng, frames);
    run_both(rig, ref, run, frames, in_place);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Descriptor, EntryPoint) {
  Module& m = module();
  ASSERT_NE(m.lib, nullptr) << dlerror();
  ASSERT_NE(m.desc, nullptr);
  auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(m.lib, "lv2_descriptor"));
  EXPECT_EQ(entry(0), m.desc);
  EXPECT_EQ(entry(1), nullptr);
  EXPECT_EQ(entry(4294967295u), nullptr);
  EXPECT_STREQ(m.desc->URI, QUILLON_PLUGIN_URI);
  EXPECT_NE(std::string(m.desc->URI).find("/oss/lv2/quillon#i24o24"), std::string::npos);
  EXPECT_EQ(m.desc->activate, nullptr);
  EXPECT_EQ(m.desc->deactivate, nullptr);
  for (const char* uri : {"http://lv2plug.in/ns/ext/state#interface", "", "x"})
    EXPECT_EQ(m.desc->extension_data(uri), nullptr);
}

TEST(Instance, NewInstanceAndCoefficients) {
  const struct {
    double rate;
    float coef;
  } cases[] = {{44100, 0.0208616778f},
               {48000, 0.019166667f},
               {88200, 0.0104308389f},
               {96000, 0.00958333351f},
               {192000, 0.00479166675f}};
  for (const auto& c : cases) {
    LV2_Handle h = module().desc->instantiate(module().desc, c.rate, "/nowhere", nullptr);
    ASSERT_NE(h, nullptr);
    const GainMatrix* gm = static_cast<GainMatrix*>(h);
    EXPECT_EQ(bits(gm->coef), bits(c.coef)) << c.rate;
    EXPECT_EQ(bits(gm->coef), bits(static_cast<float>(920.0 / c.rate)));
    for (int k = 0; k < 576; ++k) ASSERT_EQ(bits(gm->cur_gain[k]), 0u);
    for (int p = 0; p < 24; ++p) EXPECT_EQ(gm->input[p], nullptr);
    module().desc->cleanup(h);
  }
}

TEST(Instance, ConnectPortMap) {
  const LV2_Descriptor* d = module().desc;
  LV2_Handle h = d->instantiate(d, kRate, "", nullptr);
  GainMatrix* gm = static_cast<GainMatrix*>(h);
  float slot;
  const struct {
    uint32_t port;
    const void* const* field;
  } cases[] = {
      {0, (const void* const*)&gm->input[0]},   {23, (const void* const*)&gm->input[23]},
      {24, (const void* const*)&gm->output[0]}, {47, (const void* const*)&gm->output[23]},
      {48, (const void* const*)&gm->gain[0]},   {71, (const void* const*)&gm->gain[23]},
      {72, (const void* const*)&gm->gain[24]},  {623, (const void* const*)&gm->gain[575]},
  };
  for (const auto& c : cases) {
    d->connect_port(h, c.port, &slot);
    EXPECT_EQ(*c.field, &slot) << "port " << c.port;
    d->connect_port(h, c.port, nullptr);
    EXPECT_EQ(*c.field, nullptr) << "port " << c.port;
  }
  GainMatrix before;
  std::memcpy(&before, gm, sizeof before);
  for (uint32_t port : {624u, 4294967295u}) d->connect_port(h, port, &slot);
  EXPECT_EQ(std::memcmp(&before, gm, sizeof before), 0);
  d->cleanup(h);
}

// The dispatched module, and every vector unit this CPU has, forced in turn.
// The generic unit runs on every CPU; on x86-64 it is in the tests' static
// library alone, so that its code is checked there as well as where it is
// the module's only unit.
struct Unit {
  const char* name;
  const GainMatrixKernels* kernels;  // null: the module's own run
  const char* cpu_feature;           // null: any CPU
};
const Unit kUnits[] = {{"module", nullptr, nullptr},
#if defined(__x86_64__)
                       {"sse2", &gain_matrix_kernels_sse2, "sse2"},
                       {"avx2", &gain_matrix_kernels_avx2, "avx2"},
                       {"avx512", &gain_matrix_kernels_avx512, "avx512f"},
#endif
                       {"generic", &gain_matrix_kernels_generic, nullptr}};

bool cpu_has(const char* feature) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (!std::strcmp(feature, "sse2")) return __builtin_cpu_supports("sse2");
  if (!std::strcmp(feature, "avx2")) return __builtin_cpu_supports("avx2");
  return __builtin_cpu_supports("avx512f");
#else
  (void)feature;
  return false;
#endif
}

// A unit whose vector extension this CPU lacks is skipped, not failed.
class BitExact : public ::testing::TestWithParam<Unit> {
 protected:
  void SetUp() override {
    const Unit& unit = GetParam();
    if (unit.cpu_feature && !cpu_has(unit.cpu_feature))
      GTEST_SKIP() << "CPU lacks " << unit.cpu_feature;
  }
};

// One call of the unit on the rig.
void run_unit(const Unit& unit, Rig& rig, uint32_t frames) {
  if (unit.kernels)
    gain_matrix_run_with(rig.record(), frames, unit.kernels);
  else
    rig.desc->run(rig.handle, frames);
}

TEST_P(BitExact, MatchesScalarModel) {
  const Unit& unit = GetParam();
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "separate buffers");
    Rig rig(module().desc, 4097);
    compare_with_reference(
        rig, [&](uint32_t frames) { run_unit(unit, rig, frames); }, in_place, 1234 + in_place);
  }
}

TEST_P(BitExact, StepsStopOnlyWhenNothingChanges) {
  // A call makes no more steps once one changes nothing, and none at all when
  // every gain sits on its target. Each scene puts one gain (or every gain)
  // at a start and a target; every other gain sits on its own target, a
  // pattern with +0 and -0 among them. Two calls per case, so that the state
  // a call leaves is checked as well.
  const Unit& unit = GetParam();
  const struct {
    const char* name;
    float start, target;
    bool every_gain;
  } scenes[] = {
      {"all on target", 0.5f, 0.5f, true},
      {"all resting short of 1.0", 0.99999851f, 1.0f, true},
      {"one resting short of 1.0", 0.99999851f, 1.0f, false},
      {"one gliding from 0 to 1.0", 0.0f, 1.0f, false},
      {"one just outside the snap", 1.00000011e-6f, 0.0f, false},
      {"one snapping from -0 to +0", -0.0f, 0.0f, false},
      {"one overflowing", -3e38f, 3e38f, false},
  };
  const int positions[] = {0, 7, 15, 16, 300, 575};
  const float pattern[] = {0.0f, -0.0f, 0.25f, -1.5f, 3e-7f};
  std::mt19937 rng(99);
  for (const auto& scene : scenes)
    for (int position : positions) {
      if (scene.every_gain && position != 0) continue;
      for (uint32_t frames : {1u, 31u, 32u, 100u, 1024u}) {
        SCOPED_TRACE(std::string(scene.name) + ", gain " + std::to_string(position) + ", " +
                     std::to_string(frames) + " frames");
        Rig rig(module().desc, 1025);
        ReferenceMatrix ref(kRate);
        for (int k = 0; k < 576; ++k) {
          const bool odd = scene.every_gain || k == position;
          rig.targets[k] = odd ? scene.target : pattern[k % std::size(pattern)];
          ref.applied[k] = rig.record()->cur_gain[k] = odd ? scene.start : rig.targets[k];
        }
        const bool in_place = position % 2 == 1;
        if (in_place)
          for (uint32_t p = 0; p < 24; ++p)
            rig.desc->connect_port(rig.handle, 24 + p, rig.in[p].data());
        for (int call = 0; call < 2; ++call) {
          for (int i = 0; i < 24; ++i) fill_random(rig.in[i], rng, frames);
          run_both(
              rig, ref, [&](uint32_t n) { run_unit(unit, rig, n); }, frames, in_place);
          if (HasFatalFailure()) return;
        }
      }
    }
}

TEST_P(BitExact, SnapThresholdIsDouble) {
  const Unit& unit = GetParam();
  // 9.99999997e-7 is the float nearest 1e-6 and lies below it: it snaps.
  // The next float up does not, on either side of the target. A NaN gain
  // restarts at its target before the step, so it ends there too.
  const float below = 9.99999997e-7f, above = std::nextafter(below, 1.0f);
  ASSERT_LT(static_cast<double>(below), 1e-6);
  const struct {
    float start;
    bool snaps;
  } cases[] = {{below, true},
               {-below, true},
               {0.0f, true},
               {-0.0f, true},
               {above, false},
               {-above, false},
               {std::numeric_limits<float>::quiet_NaN(), true}};
  // Each case sits in several lanes of the gain array, with target 0.
  Rig rig(module().desc, 32);
  for (int k = 0; k < 576; ++k) rig.record()->cur_gain[k] = cases[k % std::size(cases)].start;
  run_unit(unit, rig, 32);
  for (int k = 0; k < 576; ++k) {
    const auto& c = cases[k % std::size(cases)];
    const float got = rig.record()->cur_gain[k];
    if (c.snaps)
      ASSERT_EQ(bits(got), 0u) << c.start << " at gain " << k;
    else
      ASSERT_EQ(bits(got), bits(ReferenceMatrix::step(c.start, 0.0f, rig.record()->coef)))
          << c.start << " at gain " << k;
  }
}

// Runs one gain from `start` towards `target` in 32-frame calls and returns
// the applied gain after each step (element 0 is the start).
std::vector<float> glide(double rate, float start, float target, int steps) {
  Rig rig(module().desc, 32, rate);
  rig.record()->cur_gain[0] = start;
  rig.targets[0] = target;
  std::vector<float> path = {start};
  for (int s = 0; s < steps; ++s) {
    rig.desc->run(rig.handle, 32);
    path.push_back(rig.record()->cur_gain[0]);
  }
  return path;
}

TEST(Smoothing, GlideFigures) {
  const std::vector<float> up = glide(48000, 0.0f, 1.0f, 800);
  EXPECT_EQ(bits(up[1]), bits(0.019166667f));
  EXPECT_EQ(bits(up[2]), bits(0.0379659757f));
  EXPECT_EQ(bits(up[3]), bits(0.0564049631f));
  EXPECT_EQ(bits(up[100]), bits(0.855615139f));
  EXPECT_NE(bits(up[685]), bits(up[686]));
  for (int s = 686; s <= 800; ++s) ASSERT_EQ(bits(up[s]), bits(0.99999851f)) << "step " << s;

  const std::vector<float> down = glide(48000, 1.0f, 0.0f, 800);
  EXPECT_NE(down[715], 0.0f);
  EXPECT_EQ(bits(down[716]), 0u);
  for (float v : down) ASSERT_FALSE(std::fpclassify(v) == FP_SUBNORMAL);
}

TEST(Smoothing, RestingValues) {
  const struct {
    double rate;
    float start, target, rest;
  } cases[] = {
      {48000, 0.0f, 2.0f, 1.9999969f},  {48000, 0.0f, -1.0f, -0.99999845f},
      {48000, 0.0f, 0.5f, 0.5f},        {48000, 1.0f, 0.5f, 0.50000155f},
      {48000, 0.0f, 1.0f, 0.99999851f},
  };
  for (const auto& c : cases) {
    const std::vector<float> path = glide(c.rate, c.start, c.target, 3000);
    EXPECT_EQ(bits(path.back()), bits(c.rest)) << c.start << " -> " << c.target;
    EXPECT_EQ(bits(path[path.size() - 2]), bits(c.rest)) << "still moving";
  }
  // At 192 kHz a glide to 1.0 rests about 6.1e-6 short.
  const float high = glide(192000, 0.0f, 1.0f, 6000).back();
  EXPECT_NEAR(1.0f - high, 6.1e-6f, 0.05e-6f);
}

TEST(Run, ZeroFramesTouchesNothing) {
  Rig rig(module().desc, 8);
  rig.record()->cur_gain[7] = 0.25f;
  rig.targets[7] = 1.0f;
  for (auto& o : rig.out) std::fill(o.begin(), o.end(), 42.0f);
  rig.desc->run(rig.handle, 0);
  EXPECT_EQ(rig.record()->cur_gain[7], 0.25f);
  for (auto& o : rig.out) EXPECT_EQ(o[0], 42.0f);
}

TEST(Run, ChunksMakeOneStepEach) {
  // Frame counts and the smoothing steps they make: ceil(frames / 32).
  const struct {
    uint32_t frames;
    int steps;
  } cases[] = {{1, 1}, {31, 1}, {32, 1}, {33, 2}, {64, 2}, {100, 4}};
  for (const auto& c : cases) {
    Rig rig(module().desc, c.frames);
    rig.targets[0] = 1.0f;
    rig.desc->run(rig.handle, c.frames);
    EXPECT_EQ(bits(rig.record()->cur_gain[0]), bits(glide(48000, 0.0f, 1.0f, c.steps).back()))
        << c.frames;
  }
}

TEST_P(BitExact, OverlappingBuffers) {
  // Whole chunks go straight into the outputs only where that cannot change
  // the result: no output within 32 samples of an input or of another output.
  // Buffers that overlap with a shift must give what the model gives on the
  // same memory, chunk by chunk through the accumulator, outputs in order;
  // buffers apart the same as well.
  const Unit& unit = GetParam();
  struct Layout {
    const char* name;
    int output;     // this output is placed at
    int at_input;   // this input's buffer (or -1: at another output's)
    int at_output;  // this output's buffer, when at_input is -1
    int shift;      // plus this many samples
  };
  const Layout layouts[] = {
      {"all apart", -1, 0, 0, 0},
      {"output 3 five samples into input 7", 3, 7, 0, 5},
      {"output 3 31 samples into input 7", 3, 7, 0, 31},
      {"output 3 31 samples before input 7", 3, 7, 0, -31},
      // Mixed straight in, output 3's first rows would land on input 7's
      // first frames before the later blocks of outputs read them.
      {"output 3 three samples before input 7", 3, 7, 0, -3},
      {"output 3 32 samples into input 7", 3, 7, 0, 32},
      {"output 9 three samples into output 2", 9, -1, 2, 3},
      {"output 0 on input 0", 0, 0, 0, 0},
  };
  std::mt19937 rng(7);
  for (uint32_t frames : {100u, 128u, 256u, 1000u})
    for (const Layout& layout : layouts) {
      SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(frames) + " frames");
      const size_t stride = frames + 64;
      std::vector<float> arena(50 * stride);
      size_t in_at[24], out_at[24];
      for (int i = 0; i < 24; ++i) in_at[i] = i * stride + 8;
      for (int o = 0; o < 24; ++o) out_at[o] = (25 + o) * stride + 8;
      if (layout.output >= 0) {
        const size_t base =
            layout.at_input >= 0 ? in_at[layout.at_input] : out_at[layout.at_output];
        out_at[layout.output] = base + layout.shift;
      }
      for (float& v : arena) v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
      std::vector<float> model_arena = arena;

      const LV2_Descriptor* d = module().desc;
      LV2_Handle h = d->instantiate(d, kRate, "", nullptr);
      GainMatrix* gm = static_cast<GainMatrix*>(h);
      ReferenceMatrix ref(kRate);
      float targets[576];
      for (int k = 0; k < 576; ++k) {
        targets[k] = random_gain(rng);
        gm->cur_gain[k] = ref.applied[k] = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
      }
      const float* ins[24];
      float* outs[24];
      for (uint32_t c = 0; c < 24; ++c) {
        d->connect_port(h, c, &arena[in_at[c]]);
        d->connect_port(h, 24 + c, &arena[out_at[c]]);
        ins[c] = &model_arena[in_at[c]];
        outs[c] = &model_arena[out_at[c]];
      }
      for (uint32_t k = 0; k < 576; ++k) d->connect_port(h, 48 + k, &targets[k]);
      if (unit.kernels)
        gain_matrix_run_with(gm, frames, unit.kernels);
      else
        d->run(h, frames);
      ref.run(ins, outs, targets, frames);
      for (size_t j = 0; j < arena.size(); ++j)
        ASSERT_EQ(bits(arena[j]), bits(model_arena[j])) << "sample " << j;
      for (int k = 0; k < 576; ++k) ASSERT_EQ(bits(gm->cur_gain[k]), bits(ref.applied[k]));
      d->cleanup(h);
    }
}

TEST_P(BitExact, UnconnectedGainPortsReadZero) {
  // A port left unconnected reads as target 0, wherever it lies among the
  // 576, in calls of every length.
  const Unit& unit = GetParam();
  const struct {
    const char* name;
    bool (*unconnected)(int k);
  } scenes[] = {
      {"none", [](int) { return false; }},
      {"the first", [](int k) { return k == 0; }},
      {"the last", [](int k) { return k == 575; }},
      {"one in the middle", [](int k) { return k == 301; }},
      {"every seventh", [](int k) { return k % 7 == 3; }},
      {"all", [](int) { return true; }},
  };
  // The applied gains all finite, or some not, which restart at their
  // targets (an unconnected port's 0 among them).
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> finite_gain(-2.0f, 2.0f);
  for (const auto& scene : scenes)
    for (uint32_t frames : {0u, 1u, 32u, 100u})
      for (bool finite : {true, false}) {
        SCOPED_TRACE(std::string(scene.name) + ", " + std::to_string(frames) + " frames, " +
                     (finite ? "finite" : "some non-finite") + " applied gains");
        Rig rig(module().desc, 101);
        ReferenceMatrix ref(kRate);
        for (int k = 0; k < 576; ++k) {
          ref.applied[k] = rig.record()->cur_gain[k] =
              finite ? finite_gain(rng)
                     : (k == 200 ? std::numeric_limits<float>::infinity() : random_gain(rng));
          rig.targets[k] = random_gain(rng);
          if (scene.unconnected(k)) {
            rig.desc->connect_port(rig.handle, 48 + k, nullptr);
            rig.targets[k] = 0.0f;  // what the model reads for it
          }
        }
        for (int call = 0; call < 2; ++call) {
          for (int i = 0; i < 24; ++i) fill_random(rig.in[i], rng, frames);
          run_both(
              rig, ref, [&](uint32_t n) { run_unit(unit, rig, n); }, frames, false);
          if (HasFatalFailure()) return;
        }
      }
}

TEST_P(BitExact, FirstChunkIsSilentThenFadesIn) {
  // The first chunk mixes with every gain at +0. The first input's product is
  // assigned, not added to a cleared sum: with negative inputs every product,
  // and so the silence, is -0 (+0 + -0 would be +0). Whole first chunks and
  // short ones (which are mixed frame by frame).
  const Unit& unit = GetParam();
  for (uint32_t frames : {64u, 40u, 1u, 4u, 5u, 17u, 31u})
    for (float level : {1.0f, -1.0f}) {
      Rig rig(module().desc, 64);
      for (int i = 0; i < 24; ++i) {
        std::fill(rig.in[i].begin(), rig.in[i].end(), level);
        rig.targets[24 * i + i] = 1.0f;
      }
      run_unit(unit, rig, frames);
      for (int o = 0; o < 24; ++o) {
        for (uint32_t t = 0; t < std::min(frames, 32u); ++t)
          ASSERT_EQ(bits(rig.out[o][t]), bits(level * 0.0f))
              << level << ", " << frames << " frames, frame " << t;
        if (frames > 32) {
          EXPECT_EQ(rig.out[o][32], level * 0.019166667f) << level;
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Units, BitExact, ::testing::ValuesIn(kUnits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Run, NonFiniteSampleReachesEveryOutput) {
  // Zero gains are not skipped: 0 x NaN is NaN in every output's frame.
  Rig rig(module().desc, 40);
  rig.in[5][3] = std::numeric_limits<float>::quiet_NaN();
  rig.in[9][35] = std::numeric_limits<float>::infinity();
  rig.desc->run(rig.handle, 40);
  for (int o = 0; o < 24; ++o) {
    EXPECT_TRUE(std::isnan(rig.out[o][3]));
    EXPECT_TRUE(std::isnan(rig.out[o][35]));
    EXPECT_EQ(rig.out[o][4], 0.0f);
  }
}

TEST(Faults, NonFiniteTargetHoldsTheGain) {
  const float bad[] = {
      std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::signaling_NaN()};
  for (float value : bad) {
    Rig rig(module().desc, 64);
    std::fill(rig.in[0].begin(), rig.in[0].end(), 1.0f);
    rig.targets[0] = 1.0f;
    rig.desc->run(rig.handle, 64);
    const float held = rig.record()->cur_gain[0];
    rig.targets[0] = value;
    rig.desc->run(rig.handle, 64);
    EXPECT_EQ(bits(rig.record()->cur_gain[0]), bits(held)) << value;
    for (int t = 0; t < 64; ++t) ASSERT_EQ(rig.out[0][t], held) << value;
    // The next finite value resumes the glide from where it held.
    rig.targets[0] = 1.0f;
    rig.desc->run(rig.handle, 32);
    EXPECT_EQ(bits(rig.record()->cur_gain[0]),
              bits(ReferenceMatrix::step(held, 1.0f, rig.record()->coef)));
  }
}

TEST(Faults, OverflowedGainRestartsAtItsTarget) {
  // Finite targets near the float limits of opposite sign overflow the
  // step; the gain must not stay non-finite for the rest of the instance.
  Rig rig(module().desc, 64);
  std::fill(rig.in[0].begin(), rig.in[0].end(), 1.0f);
  rig.record()->cur_gain[0] = -3e38f;
  rig.targets[0] = 3e38f;
  rig.desc->run(rig.handle, 64);
  EXPECT_FALSE(std::isfinite(rig.record()->cur_gain[0]));
  rig.targets[0] = 0.5f;
  rig.desc->run(rig.handle, 32);
  EXPECT_EQ(rig.out[0][0], 0.5f);  // restarted at the target, then glides on
  EXPECT_EQ(rig.record()->cur_gain[0], 0.5f);
  // With a non-finite target as well, it restarts at silence.
  rig.record()->cur_gain[1] = std::numeric_limits<float>::infinity();
  rig.targets[1] = std::numeric_limits<float>::quiet_NaN();
  rig.desc->run(rig.handle, 32);
  EXPECT_EQ(rig.record()->cur_gain[1], 0.0f);
}

TEST(Faults, UnconnectedPorts) {
  // An unconnected input is silence, an unconnected output is skipped, an
  // unconnected gain port is target 0. The gains glide up first with every
  // port connected, so that a port held at its last value instead of counted
  // as 0 shows.
  Rig rig(module().desc, 100);
  for (int i = 0; i < 24; ++i) std::fill(rig.in[i].begin(), rig.in[i].end(), 1.0f);
  for (int k = 0; k < 576; ++k) rig.targets[k] = 1.0f;
  for (int r = 0; r < 3; ++r) rig.desc->run(rig.handle, 100);
  ASSERT_GT(rig.record()->cur_gain[24 * 1 + 5], 0.1f);
  rig.desc->connect_port(rig.handle, 3, nullptr);
  rig.desc->connect_port(rig.handle, 24 + 7, nullptr);
  std::fill(rig.out[7].begin(), rig.out[7].end(), 42.0f);
  for (int o = 0; o < 24; ++o) rig.desc->connect_port(rig.handle, 48 + 24 * 1 + o, nullptr);
  for (int r = 0; r < 3; ++r) rig.desc->run(rig.handle, 100);

  ReferenceMatrix ref(kRate);
  std::vector<float> ones(100, 1.0f), zeros(100, 0.0f);
  std::vector<std::vector<float>> out(24, std::vector<float>(100));
  const float* ins[24];
  float* outs[24];
  float targets[576];
  for (int k = 0; k < 576; ++k) targets[k] = 1.0f;
  for (int i = 0; i < 24; ++i) ins[i] = ones.data(), outs[i] = out[i].data();
  for (int r = 0; r < 3; ++r) ref.run(ins, outs, targets, 100);
  for (int k = 0; k < 576; ++k) targets[k] = (k / 24 == 1) ? 0.0f : 1.0f;
  ins[3] = zeros.data();
  for (int r = 0; r < 3; ++r) ref.run(ins, outs, targets, 100);
  for (int k = 0; k < 576; ++k)
    ASSERT_EQ(bits(rig.record()->cur_gain[k]), bits(ref.applied[k])) << "gain " << k;
  for (int o = 0; o < 24; ++o) {
    if (o == 7) continue;
    for (int t = 0; t < 100; ++t) ASSERT_EQ(bits(rig.out[o][t]), bits(out[o][t])) << o << "," << t;
  }
  for (int t = 0; t < 100; ++t) EXPECT_EQ(rig.out[7][t], 42.0f);  // not written once unconnected
}

}  // namespace
