// The view record's accessors: plain stores and loads on the editor's one
// thread, no platform calls.
#include "pane_view.h"

#include <cmath>

int32_t pane_trunc(double v) {
  // NaN has to be caught first: both range comparisons below are false for it, so it would reach
  // the cast, which is undefined for NaN.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  // Only values strictly between the two limits get here, so the cast is defined: -2.9 gives -2,
  // while 2147483647.5 has already returned INT32_MAX.
  return static_cast<int32_t>(v);
}

// The flag stays set until view_flush_redisplay clears it and marks the native view. Unlike that
// function, this one needs a non-null view.
void view_request_redisplay(PaneViewImpl* view) { view->needs_display = true; }

void view_set_user_data(PaneViewImpl* view, void* data) { view->user_data = data; }
void* view_get_user_data(const PaneViewImpl* view) { return view->user_data; }
float view_get_backing_scale(const PaneViewImpl* view) { return view->backing_scale; }
int32_t view_get_modifiers(const PaneViewImpl* view) { return view->modifiers; }

void view_set_on_close(PaneViewImpl* view, PaneCloseFunc fn) { view->on_close = fn; }
void view_set_on_display(PaneViewImpl* view, PaneDisplayFunc fn) { view->on_display = fn; }
void view_set_on_motion(PaneViewImpl* view, PaneMotionFunc fn) { view->on_motion = fn; }
void view_set_on_button(PaneViewImpl* view, PaneButtonFunc fn) { view->on_button = fn; }
void view_set_on_reshape(PaneViewImpl* view, PaneReshapeFunc fn) { view->on_reshape = fn; }
// The callback gets pointers to the record's own w and h, so it changes the size in place. With a
// null slot, view_apply_resize returns before it touches the context or the size.
void view_set_on_resize(PaneViewImpl* view, PaneResizeFunc fn) { view->on_resize = fn; }
void view_set_on_scroll(PaneViewImpl* view, PaneScrollFunc fn) { view->on_scroll = fn; }
void view_set_on_crossing(PaneViewImpl* view, PaneCrossingFunc fn) { view->on_crossing = fn; }
void view_set_on_spare(PaneViewImpl* view, PaneSpareFunc fn) { view->on_spare = fn; }
