// Quillon, a 24 x 24 gain matrix for LV2 hosts.
//
// Every output is the sum of the 24 inputs, each multiplied by its own
// applied gain. The host sets a target for each of the 576 routes through a
// control port; after every chunk of at most 32 frames each applied gain
// moves one smoothing step towards its target, so a jump in a port value
// becomes a fade of about 35 ms.
//
// Port map, in the order the host numbers them:
//   0 - 23    audio in,  input i is port i
//   24 - 47   audio out, output o is port 24 + o
//   48 - 623  control in, the gain from input i to output o is port 48 + 24 i + o
//
// This file reads in the order a host calls it: descriptor, instantiate,
// connect_port, run, cleanup. The run loop itself, compiled once per vector
// unit, lives in gain_matrix_kernels.cpp.
#include <cstdlib>

#include <lv2/core/lv2.h>

#include "gain_matrix.h"
#include "quillon_uris.h"

using namespace quillon;

namespace {

// The glide, per second: each chunk's step covers 920 / sample rate of the
// distance left and a second has rate / 32 chunks, so the distance falls by
// e in about 32 / 920 s (35 ms) at every rate: quick enough to follow a dial,
// slow enough that a jump of a port value does not click.
constexpr double glide_per_second = 920.0;

// instantiate: one zero-filled record, the smoothing coefficient, and every
// applied gain at 0 so that each route fades in from silence.
LV2_Handle gain_matrix_instantiate(const LV2_Descriptor*, double sample_rate, const char*,
                                   const LV2_Feature* const*) {
  GainMatrix* self = static_cast<GainMatrix*>(calloc(1, sizeof(GainMatrix)));
  if (!self) return nullptr;
  // The fraction of the remaining distance a gain covers per chunk.
  self->coef = static_cast<float>(glide_per_second / sample_rate);
  for (int k = 0; k < num_gains; ++k) self->cur_gain[k] = 0.0f;
  return self;
}

// connect_port: the host's buffer pointer is stored, never read here.
// Ports past the last gain are ignored.
void gain_matrix_connect_port(LV2_Handle handle, uint32_t port, void* data) {
  GainMatrix* self = static_cast<GainMatrix*>(handle);
  if (port < first_output_port)
    self->input[port] = static_cast<const float*>(data);
  else if (port < first_gain_port)
    self->output[port - first_output_port] = static_cast<float*>(data);
  else if (port < num_ports)
    self->gain[port - first_gain_port] = static_cast<const float*>(data);
}

void gain_matrix_run(LV2_Handle handle, uint32_t frames) {
  gain_matrix_run_with(static_cast<GainMatrix*>(handle), frames, gain_matrix_best_kernels());
}

void gain_matrix_cleanup(LV2_Handle handle) { free(handle); }

// No extension interfaces are offered.
const void* gain_matrix_extension_data(const char*) { return nullptr; }

const LV2_Descriptor descriptor = {
    QUILLON_PLUGIN_URI,
    gain_matrix_instantiate,
    gain_matrix_connect_port,
    nullptr,  // activate: nothing to reset, gains keep gliding from where they are
    gain_matrix_run,
    nullptr,  // deactivate
    gain_matrix_cleanup,
    gain_matrix_extension_data,
};

}  // namespace

// The run loop itself, and its per-call passes, are compiled once per vector
// unit (gain_matrix_kernels.cpp).
void gain_matrix_run_with(GainMatrix* self, uint32_t frames, const GainMatrixKernels* kernels) {
  kernels->run(self, frames);
}

// The CPU dispatch, on x86-64. __builtin_cpu_supports reads __cpu_model and
// __cpu_features2, libgcc's CPU model, linked in statically: these are the
// only mutable globals the module carries. libgcc's constructor
// (__cpu_indicator_init) fills them in once when the module is loaded, before
// any instance exists, and nothing writes them afterwards, so every run reads
// the same answer without a lock. Other targets have the generic unit alone,
// and the module no CPU model and no mutable global of its own.
const GainMatrixKernels* gain_matrix_best_kernels() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512f")) return &gain_matrix_kernels_avx512;
  if (__builtin_cpu_supports("avx2")) return &gain_matrix_kernels_avx2;
  return &gain_matrix_kernels_sse2;
#else
  return &gain_matrix_kernels_generic;
#endif
}

// The module's only export.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &descriptor : nullptr;
}
