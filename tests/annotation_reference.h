// The dB annotation drawn independently of the editor, as it is written down:
// the text in the given font, its bottom edge centred on the bottom edge of a
// w x h dial, on a half-black box one pixel wider than the text on the left,
// two on the right and one higher at the top, with corners of radius 3, and
// the text in white. Nothing narrows it: a box wider than the cell is drawn
// whole.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>

inline void draw_reference_annotation(cairo_t* cr, const char* text,
                                      const PangoFontDescription* font, double w, double h) {
  cairo_save(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text, -1);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  cairo_translate(cr, w * 0.5, h);
  cairo_translate(cr, -tw * 0.5, -th);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_new_sub_path(cr);
  cairo_arc(cr, tw - 1, 2, 3, -M_PI / 2.0, 0);
  cairo_arc(cr, tw - 1, th - 3, 3, 0, M_PI / 2.0);
  cairo_arc(cr, 2, th - 3, 3, M_PI / 2.0, M_PI);
  cairo_arc(cr, 2, 2, 3, M_PI, 3.0 * M_PI / 2.0);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_move_to(cr, 0, 0);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_restore(cr);
  cairo_new_path(cr);
}
