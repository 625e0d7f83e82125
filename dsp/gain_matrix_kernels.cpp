// The run loop of the processing module, written once with GCC vector types
// and compiled once per vector unit (see dsp/CMakeLists.txt):
// QUILLON_KERNEL_NAME names the unit and QUILLON_VECTOR_FLOATS is its register
// width in floats. The per-call passes (port reads, the finiteness pass, the
// copies) are compiled per unit as well, so that they vectorise as widely as
// the mixing.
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
inline void mix_block(const float* const* in, const float* gain, float* const* rows, int o0,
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
    for (int v = 0; v < NV; ++v) store(rows[o0 + b] + f0 + v * W, a[b][v]);
}

// A whole chunk: rows[o][t] for all 24 outputs and 32 frames. A block's rows
// are written as soon as it has read its inputs, before the next block reads
// them again, so a row may be an output buffer only where windows_apart says
// so; otherwise the rows are the accumulator's.
void mix(const float* const* in, const float* gain, float* const* rows) {
  for (int f0 = 0; f0 < int(chunk_frames); f0 += slice_frames)
    for (int o0 = 0; o0 < num_outputs; o0 += OB) mix_block(in, gain, rows, o0, f0);
}

// A short chunk mixes only its own frames, one frame across all 24 outputs
// at a time: acc[t][o], the outputs in vectors of OW floats, each input's
// sample broadcast. The operations per element are those of mix: the first
// input's product assigned, then each product added in input order.
constexpr int OW = W < 8 ? W : 8;
constexpr int NO = num_outputs / OW;  // output vectors per frame
constexpr int FG = NO <= 3 ? 4 : 1;   // frames per pass (registers: FG * NO + NO)
static_assert(num_outputs % OW == 0);
typedef float VO __attribute__((vector_size(OW * 4)));
typedef float VOU __attribute__((vector_size(OW * 4), aligned(4), may_alias));

template <int F>
inline void mix_frames(const float* const* in, const float* gain, float (*acc)[num_outputs],
                       uint32_t t0) {
  VO a[F][NO];
  for (int f = 0; f < F; ++f) {
    const float x = in[0][t0 + f];
    for (int v = 0; v < NO; ++v) a[f][v] = *reinterpret_cast<const VOU*>(gain + v * OW) * x;
  }
  for (int i = 1; i < num_inputs; ++i) {
    VO g[NO];
    for (int v = 0; v < NO; ++v)
      g[v] = *reinterpret_cast<const VOU*>(gain + num_outputs * i + v * OW);
    for (int f = 0; f < F; ++f) {
      const float x = in[i][t0 + f];
      for (int v = 0; v < NO; ++v) {
        const VO product = g[v] * x;
        a[f][v] = a[f][v] + product;
      }
    }
  }
  for (int f = 0; f < F; ++f)
    for (int v = 0; v < NO; ++v) *reinterpret_cast<VOU*>(&acc[t0 + f][v * OW]) = a[f][v];
}

// Kept out of run, where the register allocator spilled an accumulator of the
// frame loop to the stack.
__attribute__((noinline)) void mix_short(const float* const* in, const float* gain,
                                         float (*acc)[num_outputs], uint32_t n) {
  uint32_t t = 0;
  for (; t + FG <= n; t += FG) mix_frames<FG>(in, gain, acc, t);
  for (; t < n; ++t) mix_frames<1>(in, gain, acc, t);
}

// A register of floats widens to two registers of doubles, and two narrow
// back to one; the halves stay in lane order.
typedef double VD __attribute__((vector_size(W * 4)));
typedef int32_t VI __attribute__((vector_size(W * 4)));

#if QUILLON_VECTOR_FLOATS == 16
// The masked forms: the plain ones start from an undefined register, which
// GCC 12 warns about.
typedef float V8 __attribute__((vector_size(32)));
inline VD widen_low(V v) {
  const V8 l = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
  return (VD)_mm512_maskz_cvtps_pd(0xff, (__m256)l);
}
inline VD widen_high(V v) {
  const V8 h = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
  return (VD)_mm512_maskz_cvtps_pd(0xff, (__m256)h);
}
inline V narrow(VD low, VD high) {
  const V8 l = (V8)_mm512_maskz_cvtpd_ps(0xff, (__m512d)low);
  const V8 h = (V8)_mm512_maskz_cvtpd_ps(0xff, (__m512d)high);
  return __builtin_shufflevector(l, h, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
#elif QUILLON_VECTOR_FLOATS == 8
inline VD widen_low(V v) { return (VD)_mm256_cvtps_pd(_mm256_castps256_ps128((__m256)v)); }
inline VD widen_high(V v) { return (VD)_mm256_cvtps_pd(_mm256_extractf128_ps((__m256)v, 1)); }
inline V narrow(VD low, VD high) {
  return (V)_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps((__m256d)low)),
                                 _mm256_cvtpd_ps((__m256d)high), 1);
}
#else
inline VD widen_low(V v) { return (VD)_mm_cvtps_pd((__m128)v); }
inline VD widen_high(V v) { return (VD)_mm_cvtps_pd(_mm_movehl_ps((__m128)v, (__m128)v)); }
inline V narrow(VD low, VD high) {
  return (V)_mm_movelh_ps(_mm_cvtpd_ps((__m128d)low), _mm_cvtpd_ps((__m128d)high));
}
#endif

// Whether any lane has a bit set, in one test instruction where the unit has
// one (the generic reduction goes lane by lane).
inline bool any_bit(VI v) {
#if QUILLON_VECTOR_FLOATS == 16
  return _mm512_test_epi32_mask((__m512i)v, (__m512i)v) != 0;
#elif QUILLON_VECTOR_FLOATS == 8
  return !_mm256_testz_si256((__m256i)v, (__m256i)v);
#else
  return _mm_movemask_epi8(_mm_cmpeq_epi32((__m128i)v, _mm_setzero_si128())) != 0xffff;
#endif
}

// The smoothing step, lane by lane:
//   d = c - t (float); |d| < 1e-6 in double snaps c to t; otherwise
//   p = (t - c) * coef (float), c = float(((double)c + 1e-10) + (double)p).
// A float widened to double is below 1e-6 exactly when it is below the next
// float above 1e-6, so the snap test is made on the floats themselves, as
// bits: without the sign, the bits of floats order as their magnitudes, and
// NaN's lie above every finite value's, so NaN fails the test as in double.
// Steps the gains `from` into `to` (the same array, or the applied gains
// for a call's last step) and returns whether any gain changed its bits. A
// step is a pure function of the gain, its target and coef, so once a step
// changes nothing, no later step of the call can.
bool smooth(const float* from, float* to, const float* target, float coef) {
  constexpr int32_t snap_below = 0x358637be;  // 1.00000011e-6f, the float after 9.99999997e-7
  constexpr double step_addend = 1e-10;
  static_assert(num_gains % W == 0);
  VI changed = {};
  for (int k = 0; k < num_gains; k += W) {
    const V c = load(from + k);
    const V t = load(target + k);
    const V d = c - t;
    const VI snap = (reinterpret_cast<VI>(d) & 0x7fffffff) < snap_below;
    const V p = (t - c) * coef;
    const VD low = (widen_low(c) + step_addend) + widen_low(p);
    const VD high = (widen_high(c) + step_addend) + widen_high(p);
    const V stepped = narrow(low, high);
    const V next = snap ? t : stepped;
    changed |= reinterpret_cast<VI>(next) ^ reinterpret_cast<VI>(c);
    store(to + k, next);
  }
  return any_bit(changed);
}

// 32 floats from an accumulator row to an output, as whole vectors.
inline void copy_chunk(float* dst, const float* src) {
  for (int v = 0; v < int(chunk_frames) / W; ++v) store(dst + v * W, load(src + v * W));
}

constexpr int32_t exponent_mask = 0x7f800000;  // all ones: infinite or NaN

// The entry pass on one vector of gains, k to k + W - 1, given their port
// values t: on the bits, whole vectors of masks and no conditional stores. A
// non-finite target holds the gain where it is; a non-finite applied gain
// restarts at its target (at 0 if that is not finite either). Stores the
// working gains and the targets the steps aim at, and returns the bits in
// which they differ.
inline VI enter(const float* cur_gain, V port_value, float* working, float* target, int k) {
  const VI c = reinterpret_cast<VI>(load(cur_gain + k));
  const VI t = reinterpret_cast<VI>(port_value);
  const VI c_finite = (c & exponent_mask) != exponent_mask;  // all ones or zero
  const VI t_finite = (t & exponent_mask) != exponent_mask;
  const VI start = (c & c_finite) | (t & t_finite & ~c_finite);
  const VI aim = (t & t_finite) | (start & ~t_finite);
  store(working + k, reinterpret_cast<V>(start));
  store(target + k, reinterpret_cast<V>(aim));
  return start ^ aim;
}

// Snapshots the 576 gain ports and the applied gains into working and target
// (the entry pass above) and returns whether every gain already sits on its
// target. An unconnected port reads a constant zero. When every port is
// connected, which one vector pass finds, each value is read straight
// through its pointer; otherwise the pointers are chosen without branches
// first (the pass vectorises), then followed. Gathers were tried for the
// reads and are slower here.
bool enter_all(const GainMatrix* self, float* working, float* target) {
  typedef int64_t VQ __attribute__((vector_size(W * 4)));
  typedef int64_t VQU __attribute__((vector_size(W * 4), aligned(8), may_alias));
  static constexpr float unconnected = 0.0f;
  const float* const* port = self->gain;
  // Four masks, so that the ORs do not wait for each other.
  VQ missing[4] = {};
  static_assert(num_gains % (2 * W) == 0);
  for (int k = 0; k < num_gains; k += 2 * W)
    for (int m = 0; m < 4; ++m)
      missing[m] |= *reinterpret_cast<const VQU*>(port + k + m * W / 2) == 0;
  if (!any_bit(reinterpret_cast<VI>((missing[0] | missing[1]) | (missing[2] | missing[3])))) {
#pragma GCC unroll 8
    for (int k = 0; k < num_gains; ++k) target[k] = *port[k];
  } else {
    const float* from[num_gains];
    for (int k = 0; k < num_gains; ++k) from[k] = port[k] ? port[k] : &unconnected;
#pragma GCC unroll 8
    for (int k = 0; k < num_gains; ++k) target[k] = *from[k];
  }
  VI differ = {};
  for (int k = 0; k < num_gains; k += W)
    differ |= enter(self->cur_gain, load(target + k), working, target, k);
  return !any_bit(differ);
}

// Whether whole chunks may go straight into the outputs. mix reads each
// input window of a chunk again for every block of outputs and writes each
// block's rows as it finishes, so a write may only precede a read or another
// write of the same chunk where it cannot meet it: no connected output's
// 32-sample window lies within 32 samples of a connected input's or of
// another output's (their offsets differ by the same amount in every chunk).
// Between chunks the order is that of the accumulator's path: all of chunk
// c's writes before chunk c + 1's reads.
constexpr uint32_t direct_frames = 4 * chunk_frames;  // below, the test costs more than it saves

bool windows_apart(const GainMatrix* self) {
  constexpr uint64_t window = chunk_frames * sizeof(float);  // bytes
  // Masks of all ones for connected ports; the loops have fixed lengths and
  // no branches, so that they vectorise.
  uint64_t in_at[num_inputs], in_used[num_inputs], out_at[num_outputs], out_used[num_outputs];
  for (int i = 0; i < num_inputs; ++i) {
    in_at[i] = reinterpret_cast<uintptr_t>(self->input[i]);
    in_used[i] = -static_cast<uint64_t>(in_at[i] != 0);
  }
  for (int o = 0; o < num_outputs; ++o) {
    out_at[o] = reinterpret_cast<uintptr_t>(self->output[o]);
    out_used[o] = -static_cast<uint64_t>(out_at[o] != 0);
  }
  // Two windows at a and b meet when a - b lies strictly between -window and
  // window. An unconnected input reads a constant and meets nothing.
  uint64_t meet = 0;
  for (int o = 0; o < num_outputs; ++o) {
    const uint64_t a = out_at[o], used = out_used[o];
    for (int i = 0; i < num_inputs; ++i)
      meet |=
          used & in_used[i] & -static_cast<uint64_t>(a - in_at[i] + (window - 1) < 2 * window - 1);
    for (int p = 0; p < num_outputs; ++p)
      meet |= used & out_used[p] & -static_cast<uint64_t>(p > o) &
              -static_cast<uint64_t>(a - out_at[p] + (window - 1) < 2 * window - 1);
  }
  return meet == 0;
}

// run, for this vector unit:
//  1. snapshot the 576 targets and the applied gains (the only read of the
//     gain ports in a call; a value stored during the call counts next call);
//  2. per chunk of at most 32 frames: mix every output from all 24 inputs
//     into the accumulator, then copy the accumulator out (so an output may
//     share memory with an input), then make one smoothing step; in long
//     calls whose outputs lie apart from the inputs and from each other,
//     whole chunks are mixed straight into the outputs, which gives the same
//     result;
//  3. write the working gains back; a call whose gains still glide makes its
//     last step straight into them instead.
// Host faults get a defined answer: an unconnected input is silence, an
// unconnected output is skipped, an unconnected gain port is target 0, a
// non-finite target holds the gain where it is for this call, and an applied
// gain that the arithmetic drove out of the finite range (finite targets of
// opposite sign near the float limits can) restarts at its target.
// All scratch is on the stack; nothing is allocated, locked or called (the
// build keeps the compiler from turning copy loops into memcpy calls).
void run(GainMatrix* self, uint32_t frames) {
  alignas(64) float target[num_gains];
  alignas(64) float working[num_gains];
  // One chunk's sums: [output][frame] for a whole chunk, [frame][output] for
  // a short one.
  alignas(64) float acc[num_outputs * chunk_frames];

  // Every gain already on its target: a step from there is a snap onto the
  // same bits (the difference is +0), so the call then makes no steps at all.
  bool settled = enter_all(self, working, target);

  // Where each input's frames come from and which outputs are written,
  // settled once per call: an unconnected input reads the same chunk of
  // silence at every offset, an unconnected output is left out.
  alignas(64) static constexpr float silence[chunk_frames] = {};
  const float* source[num_inputs];
  uint32_t advances[num_inputs];
  for (int i = 0; i < num_inputs; ++i) {
    source[i] = self->input[i] ? self->input[i] : silence;
    advances[i] = self->input[i] ? 1 : 0;
  }
  int written[num_outputs];
  int n_written = 0;
  for (int o = 0; o < num_outputs; ++o)
    if (self->output[o]) written[n_written++] = o;
  // Whole chunks go straight into the outputs when that cannot change the
  // result; an unconnected output's row is the accumulator's.
  const bool direct = frames >= direct_frames && windows_apart(self);
  float* rows[num_outputs];
  for (int o = 0; o < num_outputs; ++o) rows[o] = acc + chunk_frames * o;

  uint32_t offset = 0;
  uint32_t remaining = frames;
  while (remaining != 0) {
    const uint32_t n = remaining < chunk_frames ? remaining : chunk_frames;
    const float* in[num_inputs];
    for (int i = 0; i < num_inputs; ++i) in[i] = source[i] + offset * advances[i];
    if (n == chunk_frames && direct) {
      for (int w = 0; w < n_written; ++w) rows[written[w]] = self->output[written[w]] + offset;
      mix(in, working, rows);
    } else if (n == chunk_frames) {
      mix(in, working, rows);
      for (int w = 0; w < n_written; ++w)
        copy_chunk(self->output[written[w]] + offset, rows[written[w]]);
    } else {
      float(*frames_of)[num_outputs] = reinterpret_cast<float(*)[num_outputs]>(acc);
      mix_short(in, working, frames_of, n);
      for (int w = 0; w < n_written; ++w) {
        const int o = written[w];
        float* out = self->output[o] + offset;
        for (uint32_t t = 0; t < n; ++t) out[t] = frames_of[t][o];
      }
    }
    offset += n;
    remaining -= n;
    // One full step per chunk, however short the chunk; none once a step has
    // changed nothing. The last step goes straight into the applied gains.
    if (settled) continue;
    if (remaining == 0) {
      smooth(working, self->cur_gain, target, self->coef);
      return;
    }
    settled = !smooth(working, working, target, self->coef);
  }

  for (int k = 0; k < num_gains; k += W) store(self->cur_gain + k, load(working + k));
}

}  // namespace

extern const GainMatrixKernels QUILLON_KERNEL_NAME = {run};
