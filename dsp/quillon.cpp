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
// connect_port, run, cleanup. The vectorised inner loops live in
// gain_matrix_kernels.cpp.
#include <cstdlib>
#include <cstring>

#include <lv2/core/lv2.h>

#include "gain_matrix.h"
#include "quillon_uris.h"

using namespace quillon;

namespace {

// instantiate: one zero-filled record, the smoothing coefficient, and every
// applied gain at 0 so that each route fades in from silence.
LV2_Handle gain_matrix_instantiate(const LV2_Descriptor*, double sample_rate, const char*,
                                   const LV2_Feature* const*) {
  GainMatrix* self = static_cast<GainMatrix*>(calloc(1, sizeof(GainMatrix)));
  if (!self) return nullptr;
  // The fraction of the remaining distance a gain covers per chunk.
  self->coef = static_cast<float>(920.0 / sample_rate);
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

// A gain value whose exponent is all ones is infinite or NaN.
inline bool is_finite(float v) {
  uint32_t bits;
  memcpy(&bits, &v, sizeof bits);
  return (bits & 0x7f800000u) != 0x7f800000u;
}

}  // namespace

// run, for any kernel set:
//  1. snapshot the 576 targets and the applied gains (the only read of the
//     gain ports in a call; a value stored during the call counts next call);
//  2. per chunk of at most 32 frames: mix every output from all 24 inputs
//     into the accumulator, then copy the accumulator out (so an output may
//     share memory with an input), then make one smoothing step;
//  3. write the working gains back.
// Host faults get a defined answer: an unconnected input is silence, an
// unconnected output is skipped, an unconnected gain port is target 0, a
// non-finite target holds the gain where it is for this call, and an applied
// gain that the arithmetic drove out of the finite range (finite targets of
// opposite sign near the float limits can) restarts at its target.
// All scratch is on the stack; nothing is allocated, locked or called.
void gain_matrix_run_with(GainMatrix* self, uint32_t frames, const GainMatrixKernels* kernels) {
  alignas(64) float target[num_gains];
  alignas(64) float working[num_gains];
  alignas(64) float acc[num_outputs][chunk_frames];

  for (int k = 0; k < num_gains; ++k) {
    const float* port = self->gain[k];
    target[k] = port ? *port : 0.0f;
  }
  // A separate pass, so that the compiler can vectorise it.
  for (int k = 0; k < num_gains; ++k) {
    float current = self->cur_gain[k];
    if (!is_finite(current)) current = is_finite(target[k]) ? target[k] : 0.0f;
    if (!is_finite(target[k])) target[k] = current;
    working[k] = current;
  }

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

  // The zero-padded copy of the inputs that lets a short chunk run through
  // the full-width kernel.
  alignas(64) float padded[num_inputs][chunk_frames];
  const float* in[num_inputs];

  uint32_t offset = 0;
  uint32_t remaining = frames;
  while (remaining != 0) {
    const uint32_t n = remaining < chunk_frames ? remaining : chunk_frames;
    for (int i = 0; i < num_inputs; ++i) {
      const float* src = source[i] + offset * advances[i];
      if (n == chunk_frames) {
        in[i] = src;
      } else {
        memcpy(padded[i], src, n * sizeof(float));
        memset(padded[i] + n, 0, (chunk_frames - n) * sizeof(float));
        in[i] = padded[i];
      }
    }
    kernels->mix(in, working, acc);
    for (int w = 0; w < n_written; ++w)
      memcpy(self->output[written[w]] + offset, acc[written[w]], n * sizeof(float));
    // One full step per chunk, however short the chunk.
    kernels->smooth(working, target, self->coef);
    offset += n;
    remaining -= n;
  }

  memcpy(self->cur_gain, working, sizeof working);
}

const GainMatrixKernels* gain_matrix_best_kernels() {
  // Reads the CPU model that libgcc filled in when the module was loaded.
  if (__builtin_cpu_supports("avx512f")) return &gain_matrix_kernels_avx512;
  if (__builtin_cpu_supports("avx2")) return &gain_matrix_kernels_avx2;
  return &gain_matrix_kernels_sse2;
}

// The module's only export.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &descriptor : nullptr;
}
