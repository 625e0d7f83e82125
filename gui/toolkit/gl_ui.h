// The rendering host: the UI instance's answers to its view's callbacks.
// The display draws the retained widget tree into one cairo image (the
// canvas), uploads it as a rectangle texture and draws it as one quad; the
// reshape fits the content into the view, letterboxed when the two differ;
// pointer input is mapped back into content coordinates and handed to the
// widget tree, with pointer grab and hover tracking.
//
// Every function takes the view record, whose user data is the instance,
// and runs on the UI thread; the display and the reshape run with the
// view's OpenGL context current.
#pragma once

#include <cstdint>

#include "gl_ui_instance.h"
#include "pane_view.h"

// Draw what changed since the last display and show the canvas. The first
// call (or the first reshape) sets OpenGL up and makes the canvas.
void gl_ui_on_display(PaneViewImpl* view);

// Fit the content into a view of width x height view units: lay the tree
// out in that size (or keep its last allocation when it needs more), remake
// the canvas, set the viewport and ask for a full redraw.
void gl_ui_reshape(PaneViewImpl* view, int32_t width, int32_t height);

// (Re)create the texture, the pixel buffer, the image surface over it and
// the cairo context at the content size times the backing scale, painted
// opaque black. On failure one line goes to standard error and `cairo`,
// `canvas` and `canvas_pixels` are none.
void gl_ui_make_canvas(GlUiInstance* instance);

// Measures and allocates the tree afresh after something changed its size
// (a user scale, a text). The caller picks who gives way: with
// `resize_window` the content follows the tree and the view is asked to
// follow the content; without it the view keeps the content's size, and a
// tree that needs more can only stop the view from shrinking further.
// `layout_only` leaves the root's size limit out and returns once the tree
// is allocated.
void gl_ui_relayout(GlUiInstance* instance, bool resize_window, bool layout_only);

// The view's other slots.
void gl_ui_on_reshape(PaneViewImpl* view, int32_t width, int32_t height);
void gl_ui_on_resize(PaneViewImpl* view, int32_t* width, int32_t* height, int32_t* set_hints);
void gl_ui_on_spare(PaneViewImpl* view);
void gl_ui_on_crossing(PaneViewImpl* view, bool entered);
void gl_ui_on_close(PaneViewImpl* view);
void gl_ui_on_motion(PaneViewImpl* view, int32_t x, int32_t y);
void gl_ui_on_button(PaneViewImpl* view, int32_t button, int32_t press, int32_t x, int32_t y);
void gl_ui_on_scroll(PaneViewImpl* view, int32_t x, int32_t y, float dx, float dy);
