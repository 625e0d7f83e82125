// The gain dial's annotation (its gain in dB, drawn at the bottom of the
// cell while the dial is hovered): drawn alone, the picture is the box and
// the text where they must lie, narrowed into the cell when the box would
// reach past it; drawn through the dial, nothing of it leaves the dial's cell.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <string>

#include "annotation_picture.h"
#include "dial.h"
#include "gain_dial.h"
#include "gain_panel.h"
#include "widget_tree.h"

namespace {

constexpr int cells = 3;  // the dial in the middle of three cells

// The dial drawn at backing scale `s` in the middle of three cells, with a
// clip over all three (so that anything reaching past its cell shows).
cairo_surface_t* render(Dial* dial, double s) {
  cairo_surface_t* out =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(cells * 35 * s), int(34 * s));
  cairo_t* cr = cairo_create(out);
  cairo_set_source_rgb(cr, 1, 0, 1);
  cairo_paint(cr);
  cairo_scale(cr, s, s);
  cairo_translate(cr, 35, 0);
  cairo_rectangle_t area = {-35, 0, 35.0 * cells, 34};
  dial_draw(dial->widget, cr, &area);
  cairo_destroy(cr);
  return out;
}

// Whether the two pictures differ in any pixel outside the middle cell, `cell` wide.
bool differ_outside_cell(cairo_surface_t* a, cairo_surface_t* b, double s, double cell) {
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  const int left = int(35 * s), right = int((35 + cell) * s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x < left || x >= right) && image_pixel(a, x, y) != image_pixel(b, x, y)) return true;
  return false;
}

TEST(Annotation, IsTheBoxAndTextWhereTheyMustLieNarrowedIntoItsCellWhenTooWide) {
  GainPanel panel;
  std::memset(&panel, 0, sizeof panel);
  panel.annotation_font = pango_font_description_from_string("Mono 9px");
  const struct {
    float gain;
    double scale;
    const char* text;
    double cell;  // the widget's width in dial units
    bool
        squeezed;  // the box, one wider than the text on the left and two on the right, is too wide
  } cases[] = {
      {-0.0989f, 1.0, "\u00d8-20.1dB", 35, true},  // box 43 wide in a 35 wide cell
      {-0.5f, 1.0, "\u00d8-6.0dB", 35, true},      // box 38
      {-0.5f, 2.0, "\u00d8-6.0dB", 35, true},      // hinted advances widen it at 2x: box 42
      {1.0f, 2.0, "+0.0dB", 35, true},             // box 36
      {1.0f, 1.0, "+0.0dB", 35, false},            // box 33
      {1.0f, 1.0, "+0.0dB", 30, true},             // a widget narrower than the dial
      {0.5f, 1.0, "-6.0dB", 35, false},
      {0.0f, 1.0, "-infdB", 35, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.scale) + " in " +
                 std::to_string(c.cell));
    Dial* dial = dial_new(0.0f, 1.0f, GAIN_DIAL_STEP);
    ASSERT_NE(dial, nullptr);
    dial->style_flags = DIAL_STYLE_DOT | DIAL_STYLE_DOT_SHADOW;
    dial->widget->scale = 1.0f;
    dial->widget->rect = {0, 0, c.cell, 34};
    dial_set_state_max(dial, 1);
    dial_set_value(dial, gain_dial_gain_to_position(c.gain));
    dial_set_state(dial, c.gain < 0.0f ? 1 : 0);
    char text[GAIN_DIAL_ANNOTATION_BYTES];
    gain_dial_annotation_text(dial, text);
    EXPECT_STREQ(text, c.text);

    const double squeeze = annotation_picture::expect_picture(dial, gain_dial_annotate, &panel,
                                                              c.text, "Mono 9px", c.scale, c.cell);
    EXPECT_EQ(squeeze < 1.0, c.squeezed);

    dial->is_hovered = true;
    dial->on_annotate_data = &panel;
    dial->on_annotate = gain_dial_annotate;
    cairo_surface_t* drawn = render(dial, c.scale);
    dial->on_annotate = nullptr;
    cairo_surface_t* bare = render(dial, c.scale);  // highlight, no annotation
    // Through the dial nothing of the annotation lies outside its cell.
    EXPECT_FALSE(differ_outside_cell(drawn, bare, c.scale, c.cell));
    cairo_surface_destroy(drawn);
    cairo_surface_destroy(bare);
    dial_free(dial);
  }
  pango_font_description_free(panel.annotation_font);
}

}  // namespace
