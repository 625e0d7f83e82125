// The view record: the editor's one native drawing surface as the rest of
// the editor sees it. It carries the UI instance as user data, the eleven
// callback slots through which the platform view reports drawing, sizing
// and pointer events, the platform objects behind it, and the little state
// the view keeps between events (size, modifiers, redisplay flag, backing
// scale). Everything here is plain loads and stores; nothing calls the
// platform. Creating, resizing and releasing the record lives with the
// OpenGL view class.
#pragma once

#include <cstdint>

struct PaneViewImpl;

// A point, size or coordinate made an integer: truncated toward zero like a
// cast, but saturating at the ends of the int32 range where a cast would be
// undefined, and 0 for no number. Every such conversion in the editor goes
// through this one function.
int32_t pane_trunc(double v);

// The platform objects behind the record. They are defined by the view and
// window classes; the toolkit only ever passes them around.
struct FennikPaneOpenGLView16770771072718;
struct FennikPaneWindow16770771072718;

// Slot types. The record itself is always the first argument; coordinates
// are points with the origin at the top-left corner of the view.
typedef void (*PaneCloseFunc)(PaneViewImpl* view);
typedef void (*PaneDisplayFunc)(PaneViewImpl* view);
typedef void (*PaneKeyFunc)(PaneViewImpl* view, int32_t press, uint32_t key);
typedef void (*PaneMotionFunc)(PaneViewImpl* view, int32_t x, int32_t y);
typedef void (*PaneButtonFunc)(PaneViewImpl* view, int32_t button, int32_t press, int32_t x,
                               int32_t y);
typedef void (*PaneReshapeFunc)(PaneViewImpl* view, int32_t w, int32_t h);
typedef void (*PaneResizeFunc)(PaneViewImpl* view, int32_t* w, int32_t* h, int32_t* set_hints);
typedef void (*PaneScrollFunc)(PaneViewImpl* view, int32_t x, int32_t y, float dx, float dy);
typedef void (*PaneModifierKeyFunc)(PaneViewImpl* view, int32_t press, int32_t key);
typedef void (*PaneCrossingFunc)(PaneViewImpl* view, bool entered);
// Nothing ever calls the spare slot; it takes the view alone.
typedef void (*PaneSpareFunc)(PaneViewImpl* view);

// Platform objects owned by the view record; zero when made.
struct PaneInternalsImpl {
  // The OpenGL view object (one reference held); also the native view the
  // host receives as the editor's widget.
  FennikPaneOpenGLView16770771072718* gl_view;
  // The top-level window in top-level mode; none when embedded.
  FennikPaneWindow16770771072718* window;
};

// Modifier bits kept in `modifiers` and handed on in widget events.
enum : int32_t {
  PANE_MOD_SHIFT = 1,
  PANE_MOD_CONTROL = 2,
  PANE_MOD_OPTION = 4,
  PANE_MOD_COMMAND = 8,
};

struct PaneViewImpl {
  void* user_data;  // the UI instance
  PaneCloseFunc on_close;
  PaneDisplayFunc on_display;
  PaneKeyFunc on_key;
  PaneMotionFunc on_motion;
  PaneButtonFunc on_button;
  PaneReshapeFunc on_reshape;
  PaneResizeFunc on_resize;
  PaneScrollFunc on_scroll;
  PaneModifierKeyFunc on_modifier_key;
  PaneCrossingFunc on_crossing;
  PaneSpareFunc on_spare;
  PaneInternalsImpl* internals;  // owned
  int32_t w;                     // size in points
  int32_t h;
  int32_t modifiers;      // PANE_MOD_* bits of the latest input event
  bool drop_key_repeats;  // nothing sets it
  bool needs_display;     // redisplay asked for, not yet flushed
  float backing_scale;    // device pixels per point, fixed at creation
};

// Ask for a redraw at the next flush. Only sets a flag: any number of
// requests between two flushes give one platform redraw.
void view_request_redisplay(PaneViewImpl* view);

// Plain accessors and slot setters. A setter replaces its own slot only.
void view_set_user_data(PaneViewImpl* view, void* data);
void* view_get_user_data(const PaneViewImpl* view);
float view_get_backing_scale(const PaneViewImpl* view);
int32_t view_get_modifiers(const PaneViewImpl* view);
void view_set_on_close(PaneViewImpl* view, PaneCloseFunc fn);
void view_set_on_display(PaneViewImpl* view, PaneDisplayFunc fn);
void view_set_on_motion(PaneViewImpl* view, PaneMotionFunc fn);
void view_set_on_button(PaneViewImpl* view, PaneButtonFunc fn);
void view_set_on_reshape(PaneViewImpl* view, PaneReshapeFunc fn);
void view_set_on_resize(PaneViewImpl* view, PaneResizeFunc fn);
void view_set_on_scroll(PaneViewImpl* view, PaneScrollFunc fn);
void view_set_on_crossing(PaneViewImpl* view, PaneCrossingFunc fn);
void view_set_on_spare(PaneViewImpl* view, PaneSpareFunc fn);
