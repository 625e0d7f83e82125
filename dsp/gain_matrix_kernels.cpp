// The mixing and smoothing loops, written once with GCC vector types and
// compiled once per vector unit (see dsp/CMakeLists.txt): QUILLON_KERNEL_NAME
// names the unit and QUILLON_VECTOR_FLOATS is its register width in floats.
//
// Every lane does exactly the single- and double-precision operations of the
// scalar steps, in the same order, so all units give the same bits: products
// and sums are separate operations (the build forbids contraction), the sums
// over the inputs run in input order, and the smoothing widens to double
// where the scalar step does.
#include <immintrin.h>

#include "gain_matrix.h"

#ifndef QUILLON_KERNEL_NAME
#error "QUILLON_KERNEL_NAME must name the vector unit"
#endif
#ifndef QUILLON_VECTOR_FLOATS
#error "QUILLON_VECTOR_FLOATS must give the vector width in floats"
#endif

namespace {

using quillon::chunk_frames;
using quillon::num_gains;
using quillon::num_inputs;
using quillon::num_outputs;

constexpr int W = QUILLON_VECTOR_FLOATS;

// Full-width float vector, and one that may sit at any float address.
typedef float V __attribute__((vector_size(W * 4)));
typedef float VU __attribute__((vector_size(W * 4), aligned(4), may_alias));

// How the 32 frames and 24 outputs are tiled into register blocks: each block
// keeps OB outputs times NV vectors of frames in registers for all 24 inputs.
#if QUILLON_VECTOR_FLOATS == 16
constexpr int NV = 2;  // 32 frames in one slice
constexpr int OB = 8;  // 16 accumulators of the 32 zmm registers
#elif QUILLON_VECTOR_FLOATS == 8
constexpr int NV = 2;  // two slices of 16 frames
constexpr int OB = 6;  // 12 accumulators of the 16 ymm registers
#else
constexpr int NV = 2;  // four slices of 8 frames
constexpr int OB = 6;  // 12 accumulators of the 16 xmm registers
#endif
constexpr int slice_frames = NV * W;
static_assert(chunk_frames % slice_frames == 0);
static_assert(num_outputs % OB == 0);

inline V load(const float* p) { return *reinterpret_cast<const VU*>(p); }
inline void store(float* p, V v) { *reinterpret_cast<VU*>(p) = v; }

// One register block: outputs o0 .. o0 + OB - 1, frames f0 .. f0 + slice_frames - 1.
inline void mix_block(const float* const* in, const float* gain, float (*acc)[chunk_frames], int o0,
                      int f0) {
  V a[OB][NV];
  V x[NV];
  for (int v = 0; v < NV; ++v) x[v] = load(in[0] + f0 + v * W);
  // The first input is assigned, not added to zero.
  for (int b = 0; b < OB; ++b) {
    const float g = gain[o0 + b];
    for (int v = 0; v < NV; ++v) a[b][v] = x[v] * g;
  }
  for (int i = 1; i < num_inputs; ++i) {
    for (int v = 0; v < NV; ++v) x[v] = load(in[i] + f0 + v * W);
    const float* gi = gain + num_outputs * i + o0;
    for (int b = 0; b < OB; ++b) {
      const float g = gi[b];
      for (int v = 0; v < NV; ++v) {
        const V product = x[v] * g;
        a[b][v] = a[b][v] + product;
      }
    }
  }
  for (int b = 0; b < OB; ++b)
    for (int v = 0; v < NV; ++v) store(&acc[o0 + b][f0 + v * W], a[b][v]);
}

void mix(const float* const* in, const float* gain, float (*acc)[chunk_frames]) {
  for (int f0 = 0; f0 < int(chunk_frames); f0 += slice_frames)
    for (int o0 = 0; o0 < num_outputs; o0 += OB) mix_block(in, gain, acc, o0, f0);
}

// Half a register of floats widens to a full register of doubles.
constexpr int H = W / 2;
typedef float VH __attribute__((vector_size(H * 4)));
typedef float VHU __attribute__((vector_size(H * 4), aligned(4), may_alias));
typedef double VD __attribute__((vector_size(H * 8)));
typedef int32_t VHI __attribute__((vector_size(H * 4)));

// Widens half a register of floats to doubles in one instruction (the
// generic conversion goes through two halves).
inline VD widen(VH v) {
#if QUILLON_VECTOR_FLOATS == 16
  return reinterpret_cast<VD>(_mm512_maskz_cvtps_pd(0xff, reinterpret_cast<__m256>(v)));
#elif QUILLON_VECTOR_FLOATS == 8
  return reinterpret_cast<VD>(_mm256_cvtps_pd(reinterpret_cast<__m128>(v)));
#else
  return __builtin_convertvector(v, VD);
#endif
}

// The smoothing step, lane by lane:
//   d = c - t (float); |d| < 1e-6 in double snaps c to t; otherwise
//   p = (t - c) * coef (float), c = float(((double)c + 1e-10) + (double)p).
// A float widened to double is below 1e-6 exactly when it is below the next
// float above 1e-6, so the snap test is made on the floats themselves. NaN
// fails it, as it does in double.
void smooth(float* gain, const float* target, float coef) {
  constexpr float snap_below = 1.00000011e-6f;  // the float after 9.99999997e-7 < 1e-6
  constexpr double step_addend = 1e-10;
  static_assert(num_gains % H == 0);
  for (int k = 0; k < num_gains; k += H) {
    const VH c = *reinterpret_cast<const VHU*>(gain + k);
    const VH t = *reinterpret_cast<const VHU*>(target + k);
    const VH d = c - t;
    const VHI snap = (d < snap_below) & (d > -snap_below);
    const VH p = (t - c) * coef;
    const VD sum = (widen(c) + step_addend) + widen(p);
    const VH stepped = __builtin_convertvector(sum, VH);
    *reinterpret_cast<VHU*>(gain + k) = snap ? t : stepped;
  }
}

}  // namespace

extern const GainMatrixKernels QUILLON_KERNEL_NAME = {mix, smooth};
