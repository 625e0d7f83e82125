// The processing module's instance record and its run loop, which is compiled
// once per vector unit. Included by the module itself, by the
// per-unit kernels, and by tests that drive one unit directly.
#pragma once

#include <cstdint>

#include "quillon_ports.h"

namespace quillon {

// Frames mixed with one set of gains; it also bounds the run's stack scratch.
constexpr uint32_t chunk_frames = 32;

}  // namespace quillon

// The instance: buffers as the host connected them, the applied gains that
// run multiplies with, and the smoothing coefficient fixed at instantiation.
struct GainMatrix {
  const float* input[quillon::num_inputs];
  float* output[quillon::num_outputs];
  const float* gain[quillon::num_gains];
  float cur_gain[quillon::num_gains];
  float coef;
};

// One vector unit's build of run (dsp/gain_matrix_kernels.cpp): the whole
// run loop, its per-call passes as well as the mixing and smoothing loops,
// compiled once for each unit.
struct GainMatrixKernels {
  void (*run)(GainMatrix* self, uint32_t frames);
};

// The units: on x86-64 SSE2, AVX2 and AVX-512, picked by the CPU; on other
// targets the generic one alone. The static library of the tests has the
// generic unit on x86-64 too, the module does not.
#if defined(__x86_64__)
extern const GainMatrixKernels gain_matrix_kernels_sse2;
extern const GainMatrixKernels gain_matrix_kernels_avx2;
extern const GainMatrixKernels gain_matrix_kernels_avx512;
#endif
extern const GainMatrixKernels gain_matrix_kernels_generic;

// The run loop with a given set of kernels. The module's run picks the widest
// set this CPU supports; tests call it with each set in turn.
void gain_matrix_run_with(GainMatrix* self, uint32_t frames, const GainMatrixKernels* kernels);

// The widest kernel set that this CPU can execute (the generic one where
// there is no other).
const GainMatrixKernels* gain_matrix_best_kernels();
