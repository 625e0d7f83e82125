// The dial: the toolkit's rotary control. A knob in a cell of 35 x 34 dial
// units (one unit is one pixel at widget scale 1) shows its value in
// [lower, upper] by the angle of an indicator, optionally by arcs around the
// knob, and its click state by a tint. The user drags it (right and up raise
// the value), scrolls it (faster when scrolled quickly), resets it with a
// Shift-click, swaps default and last value with a right click and steps the
// click state with a plain left click.
//
// Every change of value or click state goes through dial_set_value or
// dial_set_state, which call on_change and then ask for a redraw.
#pragma once

#include <cstdint>

#include <cairo.h>
#include <lv2/ui/ui.h>

#include "widget.h"

struct Dial;

// The standard cell a new dial draws in, in dial units: 35 wide and 34 high,
// with the knob centred 17.5 units in from its left and top edge, on the
// toolkit's background grey (also the knob of an insensitive dial). An owner
// that paints backdrops for dials sizes and aligns them by these.
constexpr float DIAL_CELL_WIDTH = 35.0f;
constexpr float DIAL_CELL_HEIGHT = 34.0f;
constexpr float DIAL_KNOB_CENTER = 17.5f;
constexpr double DIAL_BACKGROUND_GREY = 0.24;

// Style flags (sum them into Dial::style_flags).
constexpr int32_t DIAL_STYLE_DOT = 1;               // dot indicator; otherwise a wedge line
constexpr int32_t DIAL_STYLE_DOT_SHADOW = 2;        // with DOT: a small dot over the dot
constexpr int32_t DIAL_STYLE_ARCS = 4;              // track and value arc (never when wrapping)
constexpr int32_t DIAL_STYLE_ARC_FROM_DEFAULT = 8;  // with ARCS: value arc from the default
constexpr int32_t DIAL_STYLE_NO_BACKGROUND = 16;    // leave the parent's background around the knob

// What a dial draws before its indicator (background, backdrop, knob with
// its outline and tint) does not change from one draw to the next while its
// inputs stay the same. A DialBaseCache keeps such pictures, one per set of
// inputs (the key), for any number of dials: each dial that points at it
// copies the picture where that gives the very pixels the full drawing
// would, and draws the rest as usual. The cache belongs with the backdrops
// it shows (their owner releases both); the dials only refer to it. An
// entry holds a reference to its backdrop, so that a new image cannot take
// the address of one the entry was drawn from; an owner that draws over a
// backdrop's pixels releases the cache.
constexpr int32_t DIAL_BASE_CACHE_ENTRIES = 32;

struct DialBaseKey {
  const cairo_surface_t* backdrop;
  float backdrop_scale;
  double device_scale;  // device pixels per dial unit
  float width, height, center_x, center_y, radius;
  int32_t style_flags;
  int32_t face_kind;  // the face pattern's cairo type (image or plain gradient)
  bool is_enabled;
  float tint[4];  // of the click state, all 0 without one
};

struct DialBaseCache {
  int32_t next;  // the entry replaced when all are taken
  struct Entry {
    DialBaseKey key;
    cairo_surface_t* image;     // device_scale x the cell; none while free
    cairo_surface_t* backdrop;  // the key's backdrop, one reference held; or none
  } entries[DIAL_BASE_CACHE_ENTRIES];
};

// Releases the pictures; the cache is empty and usable again afterwards.
void dial_base_cache_release(DialBaseCache* cache);

// A monotonic clock reading.
struct DialTime {
  int64_t seconds;
  int64_t nanoseconds;
};

struct Dial {
  Widget* widget;  // kind "dial"; priv is this record
  float lower;     // value range, lower < upper
  float upper;
  float step;  // grid of snapping and scrolling, > 0
  float value;
  float default_value;           // restored by Shift-press; one side of the right-click swap
  float alternate_value;         // the other side of the swap
  float drag_gain;               // value per pixel of drag (a tenth of it with Control)
  float scroll_step_factor;      // steps per scroll event without Control
  float detent_hold;             // push against the detent the value rests on, in dead zones
  int32_t detent_count;          // below 34
  float* detent_values;          // owned, detent_count entries
  bool snap_to_step;             // values lie on lower + k * step
  int32_t toggle_state;          // click state, 0 .. toggle_state_max
  int32_t toggle_state_max;      // 0 .. 3
  int32_t toggle_state_default;  // restored by Shift-press
  float scroll_boost;            // scroll acceleration, 1.0 .. 4.0
  DialTime last_scroll_time;     // of the previous scroll event
  int32_t scroll_streak;         // signed count of quick scrolls one way, -11 .. 11
  bool scroll_boost_enabled;
  float drag_origin_x;  // drag anchor: pointer and value
  float drag_origin_y;
  float drag_origin_value;
  bool is_dragging;  // a left-button drag is under way
  bool is_click;     // pressed with the left button and not moved since
  bool is_enabled;   // sensitive
  bool is_hovered;
  int32_t style_flags;                                 // DIAL_STYLE_…
  bool (*on_change)(Widget* dial_widget, void* data);  // after each change; result unused
  void* on_change_data;
  void (*on_annotate)(Dial* dial, cairo_t* cr,
                      void* data);  // over the knob while hovered or dragged
  void* on_annotate_data;
  void (*touch_fn)(LV2UI_Feature_Handle handle, uint32_t port,
                   bool grabbed);  // host gesture notices
  LV2UI_Feature_Handle touch_handle;
  uint32_t touch_port;
  // The two reasons for holding the port: scrolled over (until the pointer
  // leaves) and pressed (until the release). The host's gesture is open
  // while either is.
  bool touch_active;
  bool press_touch_active;
  cairo_pattern_t* face_pattern;  // the knob face, owned
  cairo_surface_t* backdrop;      // painted behind the knob; not owned
  DialBaseCache* base_cache;      // pictures of the knob to copy; not owned; none: drawn in full
  float backdrop_scale;           // backdrop pixels per dial unit
  float width;                    // cell and knob geometry in dial units
  float height;
  float center_x;
  float center_y;
  float radius;
  float* state_colors;  // owned: RGBA tints of click states 1, 2, 3
  float palette[4][4];  // indicator, insensitive indicator, value arc, arc track
  bool wraps;           // circular range
};

// A dial over [lower, upper] with grid `step`, value 0 and the default look.
// Returns none for a range that is not lower < upper or a step that is not
// positive (all finite), and, having released what it made, when memory runs out.
Dial* dial_new(float lower, float upper, float step);

// Releases the widget, the face, the tints and the detents, then the record.
// The backdrop is left to its owner.
void dial_free(Dial* dial);

// on_measure: the cell at the widget's scale, truncated (saturating at the
// int32 limits); 0 x 0 at a scale that draws nothing.
void dial_measure(Widget* widget, int32_t* width, int32_t* height);

// on_draw: the part of the dial inside `area` (widget pixels). The clip and the
// scale stay on the context. Always returns true. A widget scale, or a
// backdrop scale, that is not a positive number draws nothing (no backdrop);
// so does a widget scale at which the cell exceeds cairo's coordinates
// (about 8.4 million device pixels).
bool dial_draw(Widget* widget, cairo_t* cr, cairo_rectangle_t* area);

// The default (snapped to the grid when snapping, not clamped), also taken as
// the alternate value. No redraw, no on_change.
void dial_set_default(Dial* dial, float v);

// Replaces the detents by a copy of `values`. Returns false, keeping the old
// detents, for a count outside 0 .. 33, missing values or no memory.
bool dial_set_detents(Dial* dial, int32_t count, const float* values);

// Tint of click state 1 .. 3 (other states are ignored); redraws when the
// dial shows that state.
void dial_set_state_color(Dial* dial, int32_t state, float r, float g, float b, float a);

// The value rule: wrap or clamp to the range, snap to the grid, and on a change
// store it, call on_change and redraw. A value that is not a number (or not
// finite on a wrapping dial) is ignored.
void dial_set_value(Dial* dial, float v);

// The click-state rule: clamp to 0 .. toggle_state_max; on a change store it,
// call on_change and redraw.
void dial_set_state(Dial* dial, int32_t s);

// Sets the highest click state (clamped to 0 .. 3) and reduces the state to it.
void dial_set_state_max(Dial* dial, int32_t max);

// Pointer handlers, installed in the widget by dial_new.
Widget* dial_press(Widget* widget, const WidgetEvent* event);
Widget* dial_release(Widget* widget, const WidgetEvent* event);
Widget* dial_drag(Widget* widget, const WidgetEvent* event);
Widget* dial_scroll(Widget* widget, const WidgetEvent* event);
void dial_enter(Widget* widget);
void dial_leave(Widget* widget);

// Ends whatever the pointer has begun on the dial: the drag, a pending click
// and the host's gesture (its end is sent when one is open). For an owner
// that goes away while the user may still hold the dial.
void dial_end_gesture(Dial* dial);
