// What a gain dial's dB annotation must look like, checked on a picture of
// the annotation alone (the annotate callback drawing on a transparent image)
// against facts measured with Pango and a geometric model of the box, never
// against another drawing of it.
//
// The text, in the given font, has its logical bottom edge on the dial's
// bottom edge and is centred on the dial's vertical centre line. Behind it
// lies a box of black at half opacity: one pixel wider than the text on the
// left, two on the right, one higher at the top, down to the bottom edge, its
// corners rounded with radius 3. A box that would reach past the cell is
// squeezed horizontally about the centre line by the largest factor that
// keeps both of its sides inside the cell, text and all.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dial.h"
#include "widget_tree.h"

namespace annotation_picture {

// Pango's pixel size and ink rectangle of `text` in `font` laid out on a
// context scaled by `s` (hinting at 2x widens the advances).
struct TextMetrics {
  int w, h;
  PangoRectangle ink;
};

inline TextMetrics measure(const char* text, const char* font_name, double s) {
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(scratch);
  cairo_scale(cr, s, s);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(font_name);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text, -1);
  TextMetrics m{};
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, &m.ink, &logical);
  m.w = logical.width;
  m.h = logical.height;
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return m;
}

// Whether the point (x, y) lies in the rectangle [x0, x1] x [y0, y1] with
// corners rounded by `r`.
inline bool in_rounded_box(double x, double y, double x0, double y0, double x1, double y1,
                           double r) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// The expected annotation in dial units.
struct Expected {
  double centre;          // the dial's vertical centre line
  double squeeze;         // the horizontal factor about it, 1 when the box fits
  double text_x, text_y;  // the layout's top-left corner before the squeeze
  double box_x0, box_y0, box_x1, box_y1;
};

inline Expected expected_for(const TextMetrics& m, double dial_w, double dial_h, double cell_w) {
  Expected e;
  e.centre = dial_w / 2;
  e.text_x = e.centre - m.w / 2.0;
  e.text_y = dial_h - m.h;
  e.box_x0 = e.text_x - 1;
  e.box_x1 = e.text_x + m.w + 2;
  e.box_y0 = e.text_y - 1;
  e.box_y1 = dial_h;
  e.squeeze = 1.0;
  if (e.box_x0 < 0) e.squeeze = std::min(e.squeeze, e.centre / (e.centre - e.box_x0));
  if (e.box_x1 > cell_w)
    e.squeeze = std::min(e.squeeze, (cell_w - e.centre) / (e.box_x1 - e.centre));
  return e;
}

constexpr double corner_radius = 3.0;
// Of 255: cairo's coverage of the box's rim against 16 x 16 samples of its
// shape (cairo's arcs and edges land up to 7 below).
constexpr int alpha_tolerance = 8;
constexpr int margin_cells = 1;  // a cell's width of room on either side

// The fraction of device pixel (px, py) that the squeezed box covers, with
// the cell's left edge at device x = `left` and scale `s`; 16 x 16 samples.
inline double box_coverage(const Expected& e, double s, double left, int px, int py) {
  constexpr int n = 16;
  int inside = 0;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      const double x = ((px + (i + 0.5) / n) - left) / s, y = (py + (j + 0.5) / n) / s;
      const double unsqueezed = e.centre + (x - e.centre) / e.squeeze;
      inside +=
          in_rounded_box(unsqueezed, y, e.box_x0, e.box_y0, e.box_x1, e.box_y1, corner_radius);
    }
  return inside / double(n * n);
}

// Draws the annotation of `dial` through `annotate` at scale `s` into the
// middle of three cells and checks it against the expectation for `text` in
// `font_name` in a cell `cell_w` wide (dial units). Returns the expected
// squeeze, 1 when the box fits.
inline double expect_picture(Dial* dial, void (*annotate)(Dial*, cairo_t*, void*), void* data,
                             const char* text, const char* font_name, double s, double cell_w) {
  const double dial_w = dial->width, dial_h = dial->height;
  const int iw = int(std::ceil((cell_w + 2 * margin_cells * dial_w) * s));
  const int ih = int(std::ceil(dial_h * s));
  const double left = margin_cells * dial_w * s;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iw, ih);
  cairo_t* cr = cairo_create(img);
  cairo_scale(cr, s, s);
  cairo_translate(cr, margin_cells * dial_w, 0);
  annotate(dial, cr, data);
  EXPECT_FALSE(cairo_has_current_point(cr)) << "the path is left clear";
  cairo_destroy(cr);
  cairo_surface_flush(img);

  const TextMetrics m = measure(text, font_name, s);
  const Expected e = expected_for(m, dial_w, dial_h, cell_w);
  // The text's ink in device pixels, squeezed with the box. Outside it every
  // pixel is the box's shape at half opacity, or clear: the image reaches a
  // cell past either side, so anything drawn outside the cell shows there.
  auto device_x = [&](double x) { return left + s * (e.centre + (x - e.centre) * e.squeeze); };
  const double ink_x0 = device_x(e.text_x + m.ink.x),
               ink_x1 = device_x(e.text_x + m.ink.x + m.ink.width);
  const double ink_y0 = s * (e.text_y + m.ink.y), ink_y1 = s * (e.text_y + m.ink.y + m.ink.height);
  const int half = 128;  // (0, 0, 0, 0.5) in 8 bits
  int worst = 0, coloured = 0, off_box = 0, not_half = 0;
  int text_pixels = 0, not_white = 0, stray_text = 0, brightest = 0;
  int tx0 = iw, tx1 = -1, ty0 = ih, ty1 = -1;  // where the text's pixels are
  for (int y = 0; y < ih; y++)
    for (int x = 0; x < iw; x++) {
      const uint32_t px = image_pixel(img, x, y);
      const int a = px >> 24, r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
      const bool in_ink = x + 1 > ink_x0 && x < ink_x1 && y + 1 > ink_y0 && y < ink_y1;
      const double cover = box_coverage(e, s, left, x, y);
      // Inside the box with a pixel's room to spare, where the fill is flat.
      const bool deep = cover == 1.0 && box_coverage(e, s, left, x - 1, y) == 1.0 &&
                        box_coverage(e, s, left, x + 1, y) == 1.0 &&
                        box_coverage(e, s, left, x, y - 1) == 1.0 &&
                        box_coverage(e, s, left, x, y + 1) == 1.0;
      coloured += r != g || g != b;
      if (r > 0) {  // light: the text
        text_pixels++;
        tx0 = std::min(tx0, x), tx1 = std::max(tx1, x);
        ty0 = std::min(ty0, y), ty1 = std::max(ty1, y);
        stray_text += !in_ink;
        brightest = std::max(brightest, r);
        // White over the half-black fill: a glyph covering c of the pixel
        // gives colour 255 c and alpha 255 c + (1 - c) 128.
        if (deep) not_white += std::abs(a - (r + (255 - r) * half / 255.0)) > 2;
        continue;
      }
      if (in_ink) continue;  // between the glyphs their edges may darken the fill
      const int want = int(std::lround(cover * half));
      worst = std::max(worst, std::abs(a - want));
      off_box += std::abs(a - want) > alpha_tolerance;
      not_half += deep && a != half;
    }
  EXPECT_EQ(coloured, 0) << "grey levels only: white over black";
  EXPECT_EQ(off_box, 0) << "pixels off the box's shape; the worst by " << worst;
  EXPECT_EQ(not_half, 0) << "pixels inside the box not black at half opacity";
  EXPECT_EQ(stray_text, 0) << "text outside the ink rectangle that Pango reports";
  EXPECT_EQ(not_white, 0) << "text pixels that are not white over the fill";
  EXPECT_GT(text_pixels, 20 * s * s);
  EXPECT_GE(brightest, 192) << "a pixel nearly covered by a glyph";
  // The text's pixels span its ink rectangle: none is missing at either side.
  EXPECT_LE(tx0, ink_x0 + 1);
  EXPECT_GE(tx1 + 1, ink_x1 - 1);
  EXPECT_LE(ty0, ink_y0 + 1);
  EXPECT_GE(ty1 + 1, ink_y1 - 1);
  cairo_surface_destroy(img);
  return e.squeeze;
}

}  // namespace annotation_picture
