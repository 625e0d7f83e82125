// The gain matrix computed the slow, obvious way: one sample, one route at a
// time, in scalar code that shares nothing with the module. The module's
// vector kernels must give the same bits, so the tests compare the two bit
// for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

struct ReferenceMatrix {
  static constexpr int ins = 24, outs = 24, routes = 576;
  float applied[routes] = {};
  float coef = 0.0f;

  explicit ReferenceMatrix(double rate) : coef(static_cast<float>(920.0 / rate)) {}

  // One smoothing step of one gain.
  static float step(float c, float t, float coef) {
    float d = c - t;
    if (std::fabs(static_cast<double>(d)) < 1e-6) return t;
    float p = (t - c) * coef;
    double widened = static_cast<double>(c) + 1e-10;
    widened = widened + static_cast<double>(p);
    return static_cast<float>(widened);
  }

  // One run call. in[i] and out[o] hold `frames` samples; out may alias in.
  // As the module does: a non-finite target holds the gain where it is, and
  // a gain that became non-finite restarts at its target (or at 0).
  void run(const float* const* in, float* const* out, const float* targets, uint32_t frames) {
    float target[routes], gain[routes];
    for (int k = 0; k < routes; ++k) {
      gain[k] = applied[k];
      if (!std::isfinite(gain[k])) gain[k] = std::isfinite(targets[k]) ? targets[k] : 0.0f;
      target[k] = std::isfinite(targets[k]) ? targets[k] : gain[k];
    }
    for (uint32_t offset = 0; offset < frames; offset += 32) {
      uint32_t n = frames - offset < 32 ? frames - offset : 32;
      float acc[outs][32];
      for (int o = 0; o < outs; ++o)
        for (uint32_t t = 0; t < n; ++t) {
          float sum = in[0][offset + t] * gain[o];
          for (int i = 1; i < ins; ++i) {
            float product = in[i][offset + t] * gain[24 * i + o];
            sum = sum + product;
          }
          acc[o][t] = sum;
        }
      for (int o = 0; o < outs; ++o) std::memcpy(out[o] + offset, acc[o], n * sizeof(float));
      for (int k = 0; k < routes; ++k) gain[k] = step(gain[k], target[k], coef);
    }
    std::memcpy(applied, gain, sizeof gain);
  }
};
