// The editor's one UI instance: what the host gave the editor and
// everything the rendering host keeps between calls. The host holds it as
// the LV2 UI handle, the view as its user data, the root widget through its
// `instance` field. The instance owns the view, the cairo context, canvas
// and pixel buffer, the texture and the area queue; the gain panel owns the
// widget tree, root included, which the instance only refers to.
#pragma once

#include <GL/gl.h>
#include <cairo.h>
#include <lv2/ui/ui.h>

#include <cstdint>

#include "area_queue.h"
#include "widget.h"

struct PaneViewImpl;
struct GainPanel;
class NSView;  // the platform's view class, declared as the platform declares it

// A top-level window owner: told when the window closes, and its title.
// Nothing in the editor makes one, so the editor always embeds.
struct GlUiToplevelOwner {
  void (*closed_notify)(GlUiInstance* instance);
  const char* title;
};

// Drawn after every full repaint while set (the "GUI Scaling" menu).
typedef void (*GlUiOverlayFunc)(Widget* root, cairo_t* cr, cairo_rectangle_t* area);

struct GlUiInstance {
  PaneViewImpl* view;               // owned
  const LV2UI_Resize* host_resize;  // ui:resize, or none
  NSView* parent_view;              // ui:parent; the view is embedded in it
  bool keep_above;
  int64_t transient_parent_id;
  const GlUiToplevelOwner* toplevel_owner;  // none in the editor
  int32_t content_w;                        // drawn content size in points
  int32_t content_h;
  int32_t viewport_x;  // letterbox offsets, view units
  int32_t viewport_y;
  float pointer_scale;  // content units per view unit
  bool gl_ready;
  bool awaiting_resize;
  bool scale_resize;
  bool reshape_requested;
  cairo_t* cairo;           // owned; none: nothing can be drawn
  cairo_surface_t* canvas;  // owned; ARGB32 over canvas_pixels
  uint8_t* canvas_pixels;   // owned
  GLuint texture;           // owned
  Widget* root;             // borrowed from the panel
  GainPanel* panel;
  cairo_rectangle_t dirty_rect;  // top-level coordinates; width or height 0: nothing pending
  Widget* grab;
  Widget* hover;
  AreaQueue* area_queue;  // owned
  bool close_requested;
  GlUiOverlayFunc overlay_draw;
  float user_scale;  // 1.0 to 2.0
};
