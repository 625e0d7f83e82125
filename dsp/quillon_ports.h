// The plugin's port layout, in the order the host numbers the ports: the
// audio inputs, then the audio outputs, then one gain port per route, by
// input and then by output. The processing module and the editor both take
// their port numbers from here, so the header needs nothing but the C
// library.
#pragma once

#include <cstdint>

namespace quillon {

// Counts are int: they bound the module's loops and index its arrays.
constexpr int num_inputs = 24;
constexpr int num_outputs = 24;
// The gain from input i to output o has index num_outputs i + o (0 - 575).
constexpr int num_gains = num_inputs * num_outputs;

// Port numbers are LV2's uint32_t.
constexpr uint32_t first_input_port = 0;
constexpr uint32_t first_output_port = first_input_port + num_inputs;  // 24
constexpr uint32_t first_gain_port = first_output_port + num_outputs;  // 48
constexpr uint32_t num_ports = first_gain_port + num_gains;            // 624

}  // namespace quillon
