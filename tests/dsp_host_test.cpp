// The built bundle in real LV2 host tools: lv2ls and lv2info find it, and
// lv2apply mixes a generated 24-channel file exactly as the scalar model does.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dsp_reference.h"
#include "quillon_uris.h"

#ifndef QUILLON_TOOL_ENV
#define QUILLON_TOOL_ENV ""
#endif

namespace {

// Runs a shell command with LV2_PATH at the build's bundle directory and
// returns what it printed on standard output.
std::string run_tool(const std::string& command, int* status = nullptr) {
  const std::string full = QUILLON_TOOL_ENV "LV2_PATH='" QUILLON_LV2_DIR "' " + command;
  FILE* pipe = popen(full.c_str(), "r");
  std::string out;
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int rc = pclose(pipe);
  if (status) *status = rc;
  return out;
}

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HostTools, ListAndDescribe) {
  EXPECT_NE(run_tool("lv2ls").find(QUILLON_PLUGIN_URI), std::string::npos);
  int status = -1;
  const std::string info = run_tool("lv2info '" QUILLON_PLUGIN_URI "'", &status);
  ASSERT_EQ(status, 0) << info;
  EXPECT_EQ(count(info, "\tPort "), 624u);
  // Each port's block lists its kind and direction, in no fixed order.
  auto port_block = [&](int p) {
    const std::string head = "\tPort " + std::to_string(p) + ":\n";
    const size_t at = info.find(head);
    if (at == std::string::npos) return std::string();
    const size_t end = info.find("\tPort ", at + head.size());
    return info.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  for (int p = 0; p < 624; ++p) {
    const std::string block = port_block(p);
    const bool audio = p < 48, input = p < 24 || p >= 48;
    EXPECT_NE(block.find(audio ? "lv2core#AudioPort" : "lv2core#ControlPort"), std::string::npos)
        << p;
    EXPECT_NE(block.find(input ? "lv2core#InputPort" : "lv2core#OutputPort"), std::string::npos)
        << p;
  }
  EXPECT_EQ(port_block(624), "");
  EXPECT_NE(info.find("Symbol:      gain_3_5\n\t\tName:        In 3 → Out 5"), std::string::npos);
}

// Writes `frames` frames of 24 channels as 32-bit float WAV.
void write_wav(const std::string& path, const std::vector<std::vector<float>>& ch,
               sf_count_t frames) {
  SF_INFO info = {};
  info.samplerate = 48000;
  info.channels = 24;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> inter(frames * 24);
  for (sf_count_t t = 0; t < frames; ++t)
    for (int c = 0; c < 24; ++c) inter[t * 24 + c] = ch[c][t];
  EXPECT_EQ(sf_writef_float(f, inter.data(), frames), frames);
  sf_close(f);
}

std::vector<std::vector<float>> read_wav(const std::string& path) {
  SF_INFO info = {};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> inter(info.frames * info.channels);
  sf_readf_float(f, inter.data(), info.frames);
  sf_close(f);
  std::vector<std::vector<float>> ch(info.channels, std::vector<float>(info.frames));
  for (sf_count_t t = 0; t < info.frames; ++t)
    for (int c = 0; c < info.channels; ++c) ch[c][t] = inter[t * info.channels + c];
  return ch;
}

// The bundle's defaults: unity on the diagonal, silence elsewhere.
std::vector<float> default_targets() {
  std::vector<float> t(576, 0.0f);
  for (int i = 0; i < 24; ++i) t[24 * i + i] = 1.0f;
  return t;
}

std::vector<std::vector<float>> reference_mix(const std::vector<std::vector<float>>& in,
                                              const std::vector<float>& targets, uint32_t frames,
                                              uint32_t block) {
  ReferenceMatrix ref(48000.0);
  std::vector<std::vector<float>> out(24, std::vector<float>(frames));
  for (uint32_t at = 0; at < frames; at += block) {
    const uint32_t n = std::min(block, frames - at);
    const float* ins[24];
    float* outs[24];
    for (int c = 0; c < 24; ++c) ins[c] = in[c].data() + at, outs[c] = out[c].data() + at;
    ref.run(ins, outs, targets.data(), n);
  }
  return out;
}

TEST(HostTools, Lv2applyMatchesTheModel) {
  // lv2apply runs the plugin one frame per call, so every frame is its own
  // chunk and the glide makes one step per frame.
  // Every channel starts negative, so the first frame (mixed with every gain
  // at +0) is -0 on every output: compared bit for bit, a sum that started
  // from a cleared +0 would show.
  constexpr uint32_t frames = 2000, block = 1;
  std::vector<std::vector<float>> in(24, std::vector<float>(frames));
  for (int c = 0; c < 24; ++c)
    for (uint32_t t = 0; t < frames; ++t) in[c][t] = -0.5f * std::cos(0.01f * float((c + 1) * t));
  const std::string dir = ::testing::TempDir();
  const std::string src = dir + "quillon_in.wav", dst = dir + "quillon_out.wav";
  write_wav(src, in, frames);

  // Also move two gains off their defaults through -c.
  std::vector<float> targets = default_targets();
  targets[24 * 2 + 5] = -0.5f;
  targets[24 * 7 + 7] = 0.25f;
  int status = -1;
  const std::string log = run_tool("lv2apply -c gain_3_6 -0.5 -c gain_8_8 0.25 -i '" + src +
                                       "' -o '" + dst + "' '" QUILLON_PLUGIN_URI "' 2>&1",
                                   &status);
  ASSERT_EQ(status, 0) << log;
  const auto got = read_wav(dst);
  ASSERT_EQ(got.size(), 24u);
  ASSERT_EQ(got[0].size(), frames);
  const auto want = reference_mix(in, targets, frames, block);
  for (int o = 0; o < 24; ++o)
    for (uint32_t t = 0; t < frames; ++t)
      ASSERT_EQ(bits(got[o][t]), bits(want[o][t]))
          << "output " << o << " frame " << t << ": " << got[o][t] << " against " << want[o][t];
  EXPECT_TRUE(std::signbit(got[0][0]));  // the first frame's silence is -0
  EXPECT_NE(got[5][frames - 1], 0.0f);   // the inverted route from input 3 reached output 6
}

}  // namespace
