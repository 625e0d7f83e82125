// The label: one short text, plain or Pango markup, on a coloured background
// or in a rounded frame, and draw_centered_text, which the label and the
// scaling menu use to put a text centred on a point.
//
// The text is laid out once per change of text or widget scale into a cached
// image; drawing fills the background and paints that image. Within one scale
// the label never shrinks. A text change on a shown label queues only the
// label's own area (area queue) instead of growing the tree's dirty rectangle.
#pragma once

#include <pthread.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "widget.h"

struct Label {
  Widget* widget;                 // kind "label"; on_draw and on_measure only
  bool is_enabled;                // text painted OVER when true, EXCLUSION when false
  cairo_surface_t* text_surface;  // the text at the current size, or none
  float width;                    // current size in layout units, scale applied
  float height;
  float min_w;         // floors before scaling
  float min_w_scaled;  // floors at the current scale; they rise with
  float min_h;         //   every size rendered at that scale
  float min_h_scaled;
  char* text;         // owned; "<markup>…" is Pango markup
  char* font;         // owned Pango description; none means "Sans 11px"
  float fg_color[4];  // RGBA
  float bg_color[4];  // RGBA, background and frame fill
  bool framed;
  pthread_mutex_t lock;  // guards text, text_surface, sizes, floors, rendered_scale
  float rendered_scale;  // widget scale of the last rendering
};

// A label with the defaults (light grey text on grey 0.24, not framed) and its
// widget. Returns none, having released whatever it made, when memory runs out.
Label* label_new();

// Replaces the text with a copy of `text` (none counts as the empty text) and
// renders it. Returns false, leaving the label as it was, when the copy cannot
// be allocated.
bool label_set_text(Label* label, const char* text);

// Lays `text` out into a new text_surface, updates the sizes and floors and
// asks for the label to be redrawn. The caller holds label->lock.
void label_render_text(Label* label, const char* text);

// on_measure: the label's size, re-rendered first when the scale changed.
void label_measure(Widget* widget, int32_t* width, int32_t* height);

// on_draw: background or frame, then the cached text image, clipped to `area`
// (widget coordinates). Never waits for the lock: a busy label asks for a
// redraw and draws nothing this time. Always returns true.
bool label_draw(Widget* widget, cairo_t* cr, cairo_rectangle_t* area);

// Releases the widget, the lock, the image, the text, the font and the record.
void label_free(Label* label);

// Draws `text` (markup when it starts with "<markup>") centred on (x, y) of the
// context's user space in `color` (RGBA). The font stays the caller's. The
// context's state is left as it was, with an empty path.
void draw_centered_text(cairo_t* cr, const char* text, const PangoFontDescription* font,
                        const float color[4], float x, float y);
