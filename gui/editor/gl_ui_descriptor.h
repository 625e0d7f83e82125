// The editor module's LV2 entry points that are more than glue, declared
// for the tests that call them on an instance of their own.
#pragma once

#include <lv2/ui/ui.h>

#include <cstdint>

// The UI's port_event: a gain for ports 48..623 in format 0 (one float)
// moves its dial to the gain's position and sets its polarity from the
// sign, writing nothing back. Any other port or format, a missing buffer
// and a value that is not a number change nothing.
void gl_ui_port_update(LV2UI_Handle instance, uint32_t port_index, uint32_t buffer_size,
                       uint32_t format, const void* buffer);
