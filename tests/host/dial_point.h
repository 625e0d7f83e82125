// Where a gain dial's centre lies in the editor's view: its cell's centre in
// content coordinates, taken back through the pointer scale and the letterbox
// offsets, so that a pointer event posted there lands on that dial.
#pragma once

#include <cstdint>

#include "dial.h"
#include "gain_panel.h"
#include "gl_ui_instance.h"

// `k` is the dial's matrix index, 24 x input + output.
inline void dial_point_in_view(const GlUiInstance* instance, uint32_t k, double* x, double* y) {
  const Widget* w = instance->panel->dials[k]->widget;
  *x = (w->abs_rect.x + w->abs_rect.width / 2) / instance->pointer_scale + instance->viewport_x;
  *y = (w->abs_rect.y + w->abs_rect.height / 2) / instance->pointer_scale + instance->viewport_y;
}
