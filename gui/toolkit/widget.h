// The generic widget record and the operations every kind shares: building
// a record, adding children, releasing it, the two hit tests, redraw
// requests and the two passes run over the tree after each layout.
//
// Geometry: origin top left, y downwards, in points at the widget's scale.
// `rect` is relative to the parent, `abs_rect` to the root. The root is the
// one widget that is its own `parent`, and the only one with an `instance`.
// Walks upwards stop at the widget that is its own parent (included) or at a
// missing parent; walks downwards follow `children` only.
#pragma once

#include <cairo.h>
#include <cstdint>

#include "pane_view.h"

struct GlUiInstance;
struct Widget;

// A pointer event as a widget receives it, with x and y relative to the
// receiving widget. Handlers get it read-only; forwarders pass a rebased copy.
struct WidgetEvent {
  int32_t x;
  int32_t y;
  int32_t modifiers;   // 1 Shift, 2 Control, 4 Option, 8 Command
  int32_t scroll_dir;  // 0 none, 1 up (dy > 0), 2 down (dy < 0), 3 left (dx < 0), 4 right (dx > 0)
  int32_t button;      // 1 primary, 3 secondary, 2 middle, other numbers as reported;
                       // WIDGET_BUTTON_NONE for motion, scroll and a release handed over
};

// The button of an event that no button made: a motion, a scroll, or the
// release the rendering host hands the grab widget when something else takes
// the grab away (a scroll, another press, the grab's own motion handler
// letting go). Such a release ends what the press began but completes no
// click: only the left button's own release does.
constexpr int32_t WIDGET_BUTTON_NONE = -1;

enum : int32_t {
  WIDGET_SCROLL_NONE = 0,
  WIDGET_SCROLL_UP = 1,
  WIDGET_SCROLL_DOWN = 2,
  WIDGET_SCROLL_LEFT = 3,
  WIDGET_SCROLL_RIGHT = 4,
};

// Bits of `pack_flags`.
enum : uint32_t {
  WIDGET_PACK_EXPAND = 1,
  WIDGET_PACK_FILL = 2,
};

// Draw the part of the widget inside `area` (widget coordinates) on a context
// translated to the widget's origin. Returns true; nobody reads it.
typedef bool (*WidgetDrawFunc)(Widget* widget, cairo_t* cr, cairo_rectangle_t* area);
// Measure, limit and default size: sizes in and out through the pointers.
typedef void (*WidgetSizeFunc)(Widget* widget, int32_t* width, int32_t* height);
// Position oneself in the space a box or table offers, instead of aligning.
typedef void (*WidgetPlaceFunc)(Widget* widget, int32_t avail_w, int32_t avail_h);
// Take the size given and lay out the children.
typedef void (*WidgetAllocateFunc)(Widget* widget, int32_t width, int32_t height);
// Press, release, motion, scroll: returns the widget taking the grab, or none.
typedef Widget* (*WidgetEventFunc)(Widget* widget, const WidgetEvent* event);
// Pointer came over / left the widget.
typedef void (*WidgetCrossingFunc)(Widget* widget);

struct Widget {
  void* priv;  // the kind's private record, owned by the kind
  WidgetDrawFunc on_draw;
  WidgetSizeFunc on_measure;
  WidgetPlaceFunc on_place;
  WidgetAllocateFunc on_allocate;  // its value also tells the container kinds apart
  WidgetSizeFunc on_limit;         // root only, optional
  WidgetSizeFunc on_default_size;  // root only, optional
  WidgetEventFunc on_press;
  WidgetEventFunc on_release;
  WidgetEventFunc on_motion;
  WidgetEventFunc on_scroll;
  WidgetCrossingFunc on_enter;
  WidgetCrossingFunc on_leave;
  GlUiInstance* instance;  // the root only
  Widget* parent;          // the root is its own parent; none while detached
  Widget** children;       // exactly n_children entries, in the order added
  uint32_t n_children;
  float scale;
  bool needs_redraw;        // a redraw was asked for outside a shown tree
  bool needs_full_repaint;  // containers: repaint everything on the next draw
  bool is_hidden;
  uint32_t pack_flags;  // WIDGET_PACK_* bits
  bool events_blocked;
  float halign;  // 0 left .. 1 right
  float valign;  // 0 top .. 1 bottom
  cairo_rectangle_t rect;
  cairo_rectangle_t abs_rect;
  bool effectively_visible;
  char kind_name[15];  // "vbox", "tbl", "label", "dial"; the toolkit never reads it
};

// A zero-filled widget with scale 1, centred alignment and the kind name
// (cut to 14 characters). The kind's constructor sets `priv` and the slots.
// Returns none when memory runs out. The caller owns the result.
Widget* widget_new(const char* kind_name);

// Append `child` to `container`'s children and make `container` its parent.
// Nothing checks for an existing parent. Returns false, changing nothing,
// when the children array cannot grow.
bool widget_add_child(Widget* container, Widget* child);

// Release the children array and the record (none is fine). Neither the
// children nor `priv` are released: each kind's teardown does that.
void widget_free(Widget* widget);

// The first visible child, in the order added, whose rect contains the
// point (all four edges included), in the container's coordinates; or none.
Widget* widget_child_at(Widget* container, int32_t x, int32_t y);

// The innermost widget under a point given in the coordinates of the
// widget's rect (for the root: root coordinates). Hidden children and
// children with events blocked are not entered; a point between the
// children of a container gives none.
Widget* widget_deepest_at(Widget* widget, int32_t x, int32_t y);

// Ask for the area (x, y, width, height), in the widget's coordinates, to be
// redrawn: it is clamped at the widget's top-left (and cut to its size),
// moved to top-level coordinates and merged into the instance's dirty
// rectangle, and the view is asked for a redisplay. Outside a shown tree
// (no root, no instance, no view yet) only `needs_redraw` is set.
void widget_request_redraw(Widget* widget, int32_t x, int32_t y, int32_t width, int32_t height);

// Give the whole subtree, hidden widgets included, the same scale.
void tree_set_scale(Widget* widget, float scale);

// After a layout: for the whole subtree, compute `abs_rect`, set
// `effectively_visible` (false below a hidden widget) and mark every widget
// for a full repaint.
void tree_update_geometry(Widget* widget, bool visible);
