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
//
// QUILLON_GENERIC_KERNELS builds the unit that needs no instruction set of
// its own: the conversions and the lane test are written with GCC's vector
// builtins alone, so it compiles for any target GCC or clang vectorises for
// (4 floats wide). The other units use x86 intrinsics where GCC's vectors
// leave a gap.
#ifndef QUILLON_GENERIC_KERNELS
#if !defined(__x86_64__)
#error "only the generic unit builds for a target other than x86-64"
#endif
#include <immintrin.h>
#endif

#include "gain_matrix.h"

// The port reads store two gains in one 64-bit word, the first port's in the
// low half, which is the first in memory only on a little-endian target.
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the run loop's port reads assume a little-endian target"
#endif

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

// A float's bits, and two floats' bits, as integers.
typedef uint32_t U32 __attribute__((may_alias));
typedef uint64_t U64 __attribute__((may_alias));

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

#if defined(QUILLON_GENERIC_KERNELS)
// Each half of the floats converted on its own; conversion is exact from
// float to double and rounds to nearest back, as the scalar casts do.
static_assert(W == 4, "the generic unit is 4 floats wide");
typedef float V2 __attribute__((vector_size(8)));
inline VD widen_low(V v) {
  return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1), VD);
}
inline VD widen_high(V v) {
  return __builtin_convertvector(__builtin_shufflevector(v, v, 2, 3), VD);
}
inline V narrow(VD low, VD high) {
  const V2 l = __builtin_convertvector(low, V2);
  const V2 h = __builtin_convertvector(high, V2);
  return __builtin_shufflevector(l, h, 0, 1, 2, 3);
}
#elif QUILLON_VECTOR_FLOATS == 16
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
#if defined(QUILLON_GENERIC_KERNELS)
  int32_t bits = 0;
  for (int l = 0; l < W; ++l) bits |= v[l];
  return bits != 0;
#elif QUILLON_VECTOR_FLOATS == 16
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
  // Added to every gain that steps: the old guard that keeps a decaying value
  // out of the subnormal range. The snap already ends every glide to 0 on 0,
  // but the addend moves the result of gains below about 1e-3 by an ulp or
  // more, so every step keeps it to give the same bits.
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
// working gains and the targets the steps aim at, marks restarted gains in
// restarted, and returns the bits in which working gain and target differ.
inline VI enter(const float* cur_gain, V port_value, float* working, float* target, int k,
                VI& restarted) {
  const VI c = reinterpret_cast<VI>(load(cur_gain + k));
  const VI t = reinterpret_cast<VI>(port_value);
  const VI c_finite = (c & exponent_mask) != exponent_mask;  // all ones or zero
  const VI t_finite = (t & exponent_mask) != exponent_mask;
  const VI start = (c & c_finite) | (t & t_finite & ~c_finite);
  const VI aim = (t & t_finite) | (start & ~t_finite);
  store(working + k, reinterpret_cast<V>(start));
  store(target + k, reinterpret_cast<V>(aim));
  restarted |= ~c_finite;
  return start ^ aim;
}

// The value of gain port k: an unconnected port reads a constant zero. The
// pointer is chosen with a conditional move, not a branch.
inline uint32_t port_bits(const float* const* port, int k) {
  static constexpr float unconnected = 0.0f;
  const float* p = port[k];
  p = p ? p : &unconnected;
  return *reinterpret_cast<const U32*>(p);
}

// What a call's gains still need, as the entry pass finds it and the steps
// keep it. A gain on its target steps by snapping onto the same bits (the
// difference is +0), and a step is a pure function of gain, target and coef,
// so once one step changes nothing, no later step of the call can.
struct GainsPending {
  bool step;        // a smoothing step may still change a working gain
  bool write_back;  // the applied gains do not yet hold what the call leaves in them
};

// The snapshot: reads the 576 gain ports into target and makes the entry
// pass (enter, above) over them, which fills working, and returns what the
// gains need. Reads and entry pass share one loop, the entry pass a few
// vectors behind, so that its vector work runs beside the reads and its
// loads find the values stored (a load right after the stores it reads
// waits for them). The reads are bound by their loads and stores: two values
// go out in one 64-bit store, joined in a general register (the empty asm
// keeps the compiler from joining them in vector registers instead, which is
// slower). Gathers were tried for the reads and are slower here.
GainsPending snapshot(const GainMatrix* self, float* working, float* target) {
  constexpr int behind = 4 * W;
  const float* const* port = self->gain;
  VI differ = {}, restarted = {};
  for (int k = 0; k < num_gains + behind; k += W) {
    if (k < num_gains) {
#pragma GCC unroll 8
      for (int j = k; j < k + W; j += 2) {
        uint64_t pair = port_bits(port, j) | uint64_t(port_bits(port, j + 1)) << 32;
        asm("" : "+r"(pair));
        *reinterpret_cast<U64*>(target + j) = pair;  // little-endian: port j first
      }
    }
    if (k >= behind)
      differ |=
          enter(self->cur_gain, load(target + k - behind), working, target, k - behind, restarted);
  }
  // Gains neither off target nor restarted are their applied gains, bit for bit.
  return {any_bit(differ), any_bit(differ | restarted)};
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

// What a call settles before its first chunk, and its scratch (on run's
// stack).
struct Call {
  GainMatrix* self;
  float* working;                   // the gains the chunks mix with and the steps move
  float* target;                    // what the steps aim at
  float* acc;                       // one chunk's sums
  float* acc_rows[num_outputs];     // acc as [output][frame], for a whole chunk
  float* direct_rows[num_outputs];  // the rows a direct chunk writes: the connected outputs'
                                    // (at the chunk's offset), the others the accumulator's
  const float* source[num_inputs];  // an unconnected input reads silence at every offset
  uint32_t advances[num_inputs];    // 1, or 0 for silence
  int written[num_outputs];         // the connected outputs; the others are left out
  int n_written;
  bool direct;  // whole chunks go straight into the outputs
};

// The record for a call of frames frames on self, with the given scratch.
Call plan(GainMatrix* self, uint32_t frames, float* working, float* target, float* acc) {
  alignas(64) static constexpr float silence[chunk_frames] = {};
  Call call;
  call.self = self;
  call.working = working;
  call.target = target;
  call.acc = acc;
  for (int o = 0; o < num_outputs; ++o)
    call.acc_rows[o] = call.direct_rows[o] = acc + chunk_frames * o;
  for (int i = 0; i < num_inputs; ++i) {
    call.source[i] = self->input[i] ? self->input[i] : silence;
    call.advances[i] = self->input[i] ? 1 : 0;
  }
  // Counted in a local: a count kept in the record would go through memory
  // at every output.
  int n_written = 0;
  for (int o = 0; o < num_outputs; ++o)
    if (self->output[o]) call.written[n_written++] = o;
  call.n_written = n_written;
  // Straight into the outputs only when that cannot change the result.
  call.direct = frames >= direct_frames && windows_apart(self);
  return call;
}

// The chunk functions: each mixes one chunk, whose inputs start at in, and
// writes it to the connected outputs at offset.

// A whole chunk straight into the outputs; an unconnected output's row is
// the accumulator's. Only the connected outputs' rows move with the chunk.
void mix_into_outputs(Call& call, const float* const* in, uint32_t offset) {
  for (int w = 0; w < call.n_written; ++w) {
    const int o = call.written[w];
    call.direct_rows[o] = call.self->output[o] + offset;
  }
  mix(in, call.working, call.direct_rows);
}

void copy_rows_out(const Call& call, uint32_t offset) {
  for (int w = 0; w < call.n_written; ++w) {
    const int o = call.written[w];
    copy_chunk(call.self->output[o] + offset, call.acc_rows[o]);
  }
}

// A whole chunk into the accumulator, then copied out, so that an output may
// share memory with an input.
void mix_through_acc(const Call& call, const float* const* in, uint32_t offset) {
  mix(in, call.working, call.acc_rows);
  copy_rows_out(call, offset);
}

// A short chunk: only its n frames, as acc[frame][output], copied out frame
// by frame.
void mix_short_chunk(const Call& call, const float* const* in, uint32_t offset, uint32_t n) {
  float(*frames_of)[num_outputs] = reinterpret_cast<float(*)[num_outputs]>(call.acc);
  mix_short(in, call.working, frames_of, n);
  for (int w = 0; w < call.n_written; ++w) {
    const int o = call.written[w];
    float* out = call.self->output[o] + offset;
    for (uint32_t t = 0; t < n; ++t) out[t] = frames_of[t][o];
  }
}

// The step after a chunk: one full step per chunk, however short the chunk,
// while a step may still change a gain. The call's last step goes straight
// into the applied gains, which then need no write-back.
GainsPending step_after_chunk(const Call& call, GainsPending pending, bool last) {
  if (!pending.step) return pending;
  GainMatrix* self = call.self;
  if (last) {
    smooth(call.working, self->cur_gain, call.target, self->coef);
    pending.write_back = false;
  } else {
    pending.step = smooth(call.working, call.working, call.target, self->coef);
  }
  return pending;
}

// run, for this vector unit:
//  1. snapshot the 576 targets and the applied gains (the only read of the
//     gain ports in a call; a value stored during the call counts next call);
//  2. per chunk of at most 32 frames: mix every output from all 24 inputs
//     into the accumulator, then copy the accumulator out (so an output may
//     share memory with an input), then make one smoothing step, or none once
//     a step can change nothing; in long calls whose outputs lie apart from
//     the inputs and from each other, whole chunks are mixed straight into
//     the outputs, which gives the same result;
//  3. write the working gains back, unless they are the applied gains
//     already; a call whose gains still glide makes its last step straight
//     into them instead.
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
  alignas(64) float acc[num_outputs * chunk_frames];
  Call call = plan(self, frames, working, target, acc);

  GainsPending pending = snapshot(self, working, target);

  uint32_t offset = 0;
  while (offset < frames) {
    const uint32_t n = frames - offset < chunk_frames ? frames - offset : chunk_frames;
    const float* in[num_inputs];
    for (int i = 0; i < num_inputs; ++i) in[i] = call.source[i] + offset * call.advances[i];
    if (n < chunk_frames)
      mix_short_chunk(call, in, offset, n);
    else if (call.direct)
      mix_into_outputs(call, in, offset);
    else
      mix_through_acc(call, in, offset);
    offset += n;
    pending = step_after_chunk(call, pending, offset == frames);
  }

  if (pending.write_back)
    for (int k = 0; k < num_gains; k += W) store(self->cur_gain + k, load(working + k));
}

}  // namespace

extern const GainMatrixKernels QUILLON_KERNEL_NAME = {run};
