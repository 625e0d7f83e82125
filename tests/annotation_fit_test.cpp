// The gain dial's annotation (its gain in dB, drawn at the bottom of the
// cell while the dial is hovered) is drawn inside the dial's clip. One whose
// box would reach past the cell is drawn narrower, so that every character
// shows; one that fits is drawn exactly as it always was, which is checked
// against an independent rendering of the box and text.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <string>

#include "annotation_reference.h"
#include "dial.h"
#include "gain_dial.h"
#include "gain_panel.h"
#include "widget_tree.h"

namespace {

constexpr int cells = 3;  // the dial in the middle of three cells

// The box and the text as they were drawn before narrowing existed.
void plain_annotation(Dial* dial, cairo_t* cr, void* data) {
  const GainPanel* panel = static_cast<const GainPanel*>(data);
  char text[GAIN_DIAL_ANNOTATION_BYTES];
  gain_dial_annotation_text(dial, text);
  draw_reference_annotation(cr, text, panel->annotation_font, dial->width, dial->height);
}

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

bool same_bytes(cairo_surface_t* a, cairo_surface_t* b) {
  return std::memcmp(
             cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
             size_t(cairo_image_surface_get_stride(a)) * cairo_image_surface_get_height(a)) == 0;
}

// Whether the two pictures differ in any pixel outside the middle cell.
bool differ_outside_cell(cairo_surface_t* a, cairo_surface_t* b, double s) {
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  const int left = int(35 * s), right = int(70 * s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x < left || x >= right) && image_pixel(a, x, y) != image_pixel(b, x, y)) return true;
  return false;
}

TEST(Annotation, AWideOneIsNarrowedIntoItsCellAndOneThatFitsIsUnchanged) {
  GainPanel panel;
  std::memset(&panel, 0, sizeof panel);
  panel.annotation_font = pango_font_description_from_string("Mono 9px");
  const struct {
    float gain;
    double scale;
    const char* text;
    bool fits;  // the box lies inside the cell as drawn before narrowing existed
  } cases[] = {
      {-0.0989f, 1.0, "\u00d8-20.1dB", false},  // box 43 wide in a 35 wide cell
      {-0.5f, 1.0, "\u00d8-6.0dB", false},      // box 38
      {-0.5f, 2.0, "\u00d8-6.0dB", false},      // hinted advances widen it at 2x: box 42
      {1.0f, 2.0, "+0.0dB", false},             // box 36
      {1.0f, 1.0, "+0.0dB", true},              // box 33
      {0.5f, 1.0, "-6.0dB", true},
      {0.0f, 1.0, "-infdB", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.scale));
    Dial* dial = dial_new(0.0f, 1.0f, GAIN_DIAL_STEP);
    ASSERT_NE(dial, nullptr);
    dial->style_flags = DIAL_STYLE_DOT | DIAL_STYLE_DOT_SHADOW;
    dial->widget->scale = 1.0f;
    dial->widget->rect = {0, 0, 35, 34};
    dial_set_state_max(dial, 1);
    dial_set_value(dial, gain_dial_gain_to_position(c.gain));
    dial_set_state(dial, c.gain < 0.0f ? 1 : 0);
    char text[GAIN_DIAL_ANNOTATION_BYTES];
    gain_dial_annotation_text(dial, text);
    EXPECT_STREQ(text, c.text);

    dial->is_hovered = true;
    dial->on_annotate_data = &panel;
    dial->on_annotate = gain_dial_annotate;
    cairo_surface_t* drawn = render(dial, c.scale);
    dial->on_annotate = plain_annotation;
    cairo_surface_t* plain = render(dial, c.scale);
    dial->on_annotate = nullptr;
    cairo_surface_t* bare = render(dial, c.scale);  // highlight, no annotation

    // Nothing of the annotation lies outside its cell.
    EXPECT_FALSE(differ_outside_cell(drawn, bare, c.scale));
    // The plain drawing reaches past the cell exactly when it did not fit.
    EXPECT_EQ(differ_outside_cell(plain, bare, c.scale), !c.fits);
    // One that fits is drawn byte for byte as before.
    if (c.fits) {
      EXPECT_TRUE(same_bytes(drawn, plain));
    }
    cairo_surface_destroy(drawn);
    cairo_surface_destroy(plain);
    cairo_surface_destroy(bare);
    dial_free(dial);
  }
  pango_font_description_free(panel.annotation_font);
}

}  // namespace
