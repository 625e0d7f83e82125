// The label: its size from Pango's pixel size, the floors per scale, the
// markup prefix, drawing (background, frame, text image, busy lock) and the
// redraw of a text change through the area queue.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fail.h"
#include "label.h"
#include "widget_tree.h"

namespace {

struct PixelSize {
  int w, h;
};

// A layout of a text in a font on `cr`, set as markup or as plain text; the
// caller releases it with g_object_unref.
PangoLayout* text_layout(cairo_t* cr, const char* text, const char* font_name, bool markup) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(font_name);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  if (markup)
    pango_layout_set_markup(layout, text, -1);
  else
    pango_layout_set_text(layout, text, -1);
  return layout;
}

// Pango's own pixel size of a text in a font, set as markup or as plain text.
PixelSize pango_size(const char* text, const char* font_name, bool markup) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* cr = cairo_create(s);
  PangoLayout* layout = text_layout(cr, text, font_name, markup);
  PixelSize size;
  pango_layout_get_pixel_size(layout, &size.w, &size.h);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return size;
}

int scaled(int pixels, float s) {
  return static_cast<int>(std::ceil(static_cast<float>(pixels + 4) * s));
}

// Bounding box of the pixels of an ARGB32 image whose alpha exceeds `min_alpha`.
struct Ink {
  int x0, y0, x1, y1;  // x1, y1 one past; x0 > x1 when there is none
};

Ink ink_of(cairo_surface_t* s, int min_alpha, int row_from = 0, int row_to = -1) {
  const int w = cairo_image_surface_get_width(s);
  if (row_to < 0) row_to = cairo_image_surface_get_height(s);
  Ink ink = {w, row_to, 0, 0};
  for (int y = row_from; y < row_to; y++)
    for (int x = 0; x < w; x++) {
      const uint32_t px = image_pixel(s, x, y);
      if (static_cast<int>(px >> 24) > min_alpha) {
        ink.x0 = std::min(ink.x0, x);
        ink.y0 = std::min(ink.y0, y);
        ink.x1 = std::max(ink.x1, x + 1);
        ink.y1 = std::max(ink.y1, y + 1);
      }
    }
  return ink;
}

int red(uint32_t px) { return (px >> 16) & 0xff; }

// Pango's pixel size and ink rectangle of a text in a font, laid out on a
// context scaled by `s` (hinting at other scales changes the metrics); set as
// markup when it starts with the markup prefix.
struct TextExtents {
  int w, h;            // pixel size
  PangoRectangle ink;  // in Pango units
};

TextExtents pango_extents(const char* text, const char* font_name, double s) {
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* cr = cairo_create(scratch);
  cairo_scale(cr, s, s);
  PangoLayout* layout = text_layout(cr, text, font_name, std::strncmp(text, "<markup>", 8) == 0);
  TextExtents e{};
  pango_layout_get_pixel_size(layout, &e.w, &e.h);
  pango_layout_get_extents(layout, &e.ink, nullptr);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return e;
}

// Checks a picture of centred text: a text whose Pango pixel size is w x h,
// centred on the point (x, y) of user space at scale `s`, has its layout's
// top-left corner on the whole pixel (rint(x) - floor(w / 2), rint(y) -
// floor(h / 2)), an odd size leaving its extra pixel right of or below the
// point. So its ink lies where Pango's ink rectangle puts it from that corner:
// at whole device pixels exactly, at other scales within a pixel. Every
// pixel of ink is the text colour.
void expect_text_at(cairo_surface_t* picture, const char* text, const char* font_name, double s,
                    double x, double y, const float colour[4]) {
  const TextExtents t = pango_extents(text, font_name, s);
  const double corner_x = std::rint(x) - std::floor(t.w / 2.0);
  const double corner_y = std::rint(y) - std::floor(t.h / 2.0);
  const double unit = 1.0 / PANGO_SCALE;
  const double x0 = s * (corner_x + t.ink.x * unit), x1 = x0 + s * t.ink.width * unit;
  const double y0 = s * (corner_y + t.ink.y * unit), y1 = y0 + s * t.ink.height * unit;
  const Ink ink = ink_of(picture, 0);
  ASSERT_LT(ink.x0, ink.x1) << "something is drawn";
  const bool whole = s == std::floor(s);
  const double slack = whole ? 0.0 : 1.0;
  EXPECT_NEAR(ink.x0, std::floor(x0), slack);
  EXPECT_NEAR(ink.x1, std::ceil(x1), slack);
  EXPECT_NEAR(ink.y0, std::floor(y0), slack);
  EXPECT_NEAR(ink.y1, std::ceil(y1), slack);
  // Each inked pixel, premultiplied, is the colour times its alpha.
  int off_colour = 0, densest = 0;
  for (int py = ink.y0; py < ink.y1; py++)
    for (int px = ink.x0; px < ink.x1; px++) {
      const uint32_t p = image_pixel(picture, px, py);
      const double a = (p >> 24) / 255.0;
      for (int c = 0; c < 3; c++) {
        const int got = (p >> (16 - 8 * c)) & 0xff;
        off_colour += std::abs(got - colour[c] * a * 255.0) > 1.5;
      }
      densest = std::max(densest, static_cast<int>(p >> 24));
    }
  EXPECT_EQ(off_colour, 0) << "pixels not in the text colour";
  // The pixels a glyph covers whole (or nearly) have the colour's opacity.
  EXPECT_LE(densest, std::lround(colour[3] * 255.0f) + 1);
  EXPECT_GE(densest, std::lround(colour[3] * 255.0f * 0.8f));
}

Label* label_with(const char* text, float scale = 1.0f) {
  Label* label = label_new();
  label->widget->scale = scale;
  label_set_text(label, text);
  return label;
}

}  // namespace

TEST(Label, MeasuresItsTextPlusMarginScaledAndRoundedUp) {
  struct Case {
    const char* text;
    bool markup;
  };
  const Case cases[] = {
      {"Quillon", false}, {"In 17", false}, {"", false}, {"<markup><b>Gain</b></markup>", true}};
  for (const Case& c : cases)
    for (float s : {1.0f, 1.1f, 1.5f, 2.0f}) {
      SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(s));
      const PixelSize text = pango_size(c.text, "Sans 11px", c.markup);
      Label* label = label_with(c.text, s);
      int32_t w = 0, h = 0;
      label_measure(label->widget, &w, &h);
      EXPECT_EQ(w, scaled(text.w, s));
      EXPECT_EQ(h, scaled(text.h, s));
      EXPECT_EQ(label->widget->rect.width, w);
      EXPECT_EQ(label->widget->rect.height, h);
      if (c.text[0] == '\0') {
        EXPECT_EQ(w, static_cast<int>(std::ceil(4.0f * s)));
      }
      label_free(label);
    }
}

TEST(Label, NeverShrinksWithinAScaleAndStartsAfreshAtANewOne) {
  Label* label = label_with("A much longer text");
  int32_t long_w = 0, long_h = 0;
  label_measure(label->widget, &long_w, &long_h);

  label_set_text(label, "Q");
  int32_t w = 0, h = 0;
  label_measure(label->widget, &w, &h);
  EXPECT_EQ(w, long_w);
  EXPECT_EQ(h, long_h);
  // The short text is centred on (ceil(w / 2) + 1, ceil(h / 2) + 1).
  const Ink ink = ink_of(label->text_surface, 64);
  ASSERT_LT(ink.x0, ink.x1);
  const double centre_x = std::ceil(w * 0.5) + 1, centre_y = std::ceil(h * 0.5) + 1;
  EXPECT_NEAR((ink.x0 + ink.x1) * 0.5, centre_x, 2.0);
  EXPECT_NEAR((ink.y0 + ink.y1) * 0.5, centre_y, 3.0);

  // At scale 2 the floors restart: the label fits its current text.
  label->widget->scale = 2.0f;
  label_measure(label->widget, &w, &h);
  const PixelSize q = pango_size("Q", "Sans 11px", false);
  EXPECT_EQ(w, scaled(q.w, 2.0f));
  EXPECT_EQ(h, scaled(q.h, 2.0f));
  EXPECT_LT(w, 2 * long_w);
  label_free(label);
}

TEST(Label, TextImageIsTheTextCentredOnTheImagesCentrePlusOne) {
  // A label of width W and height H (the larger of the earlier text's and
  // this one's, at one scale s) has a ceil(W) × ceil(H) image that shows the
  // text in its colour centred on the point (ceil(cx / s), ceil(cy / s)) of
  // the image scaled by s, where cx = ceil(W / 2) + 1 and cy = ceil(H / 2) + 1:
  // its ink where Pango's ink rectangle puts it.
  struct Case {
    const char* earlier;  // set first at the same scale, or nullptr
    const char* text;
    float scale;
    const char* font = "Sans 11px";  // the default, or one set on the label
  };
  const Case cases[] = {
      {nullptr, "Quillon", 1.0f},
      {nullptr, "In 17", 1.0f},
      {nullptr, "Out\n7", 1.0f},
      {nullptr, "Quillon", 1.5f},
      {nullptr, "In 3", 2.0f},
      {nullptr, "Out\n24", 1.1f},
      {nullptr, "<markup><b>Gain</b></markup>", 1.0f},
      {"A much longer text", "Q", 1.0f},
      {"A much longer text", "Q", 2.0f},
      {nullptr, "In 17", 1.0f, "Sans 12px"},  // a line 15 high
      {nullptr, "Quillon", 1.5f, "Sans 13px"},
  };
  const float fg[4] = {0.9f, 0.9f, 0.9f, 1.0f};
  bool odd_width = false, odd_height = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.scale) + " in " + c.font);
    Label* label = label_new();
    label->widget->scale = c.scale;
    if (std::strcmp(c.font, "Sans 11px") != 0) {
      label->font = static_cast<char*>(std::malloc(std::strlen(c.font) + 1));  // the label's own
      std::strcpy(label->font, c.font);
    }
    if (c.earlier) label_set_text(label, c.earlier);
    label_set_text(label, c.text);

    float w = 0, h = 0;
    for (const char* t : {c.earlier, c.text}) {
      if (!t) continue;
      const PixelSize size = pango_size(t, c.font, std::strncmp(t, "<markup>", 8) == 0);
      w = std::max(w, std::ceil((static_cast<float>(size.w) + 4.0f) * c.scale));
      h = std::max(h, std::ceil((static_cast<float>(size.h) + 4.0f) * c.scale));
    }
    const float cx = static_cast<float>(std::ceil(w * 0.5) + 1);
    const float cy = static_cast<float>(std::ceil(h * 0.5) + 1);
    const float inv = 1.0f / c.scale;
    EXPECT_EQ(cairo_image_surface_get_width(label->text_surface), static_cast<int>(std::ceil(w)));
    EXPECT_EQ(cairo_image_surface_get_height(label->text_surface), static_cast<int>(std::ceil(h)));
    expect_text_at(label->text_surface, c.text, c.font, c.scale, std::ceil(cx * inv),
                   std::ceil(cy * inv), fg);
    const TextExtents drawn = pango_extents(c.text, c.font, c.scale);
    odd_width |= drawn.w % 2 != 0;
    odd_height |= drawn.h % 2 != 0;
    label_free(label);
  }
  // Some texts have an odd width and some an odd height, where the
  // rounding of the half size decides the pixel.
  EXPECT_TRUE(odd_width);
  EXPECT_TRUE(odd_height);
}

TEST(Label, CentredTextPutsTheLayoutCornerAtTheRoundedPointLessHalfItsSize) {
  const struct {
    const char* text;
    float x, y;
    float alpha = 1.0f;
  } cases[] = {
      {"Gain", 20.0f, 10.0f},        {"Gain", 20.5f, 10.5f},  // halves round to even
      {"In 17", 21.5f, 11.4f},       {"Out\n7", 19.6f, 12.5f},
      {"In 17", 21.5f, 11.4f, 0.6f},  // the colour's own opacity
  };
  PangoFontDescription* font = pango_font_description_from_string("Sans 11px");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
    const float colour[4] = {0.2f, 0.8f, 0.4f, c.alpha};
    cairo_surface_t* got = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 48, 32);
    cairo_t* cr = cairo_create(got);
    draw_centered_text(cr, c.text, font, colour, c.x, c.y);
    EXPECT_FALSE(cairo_has_current_point(cr));
    cairo_destroy(cr);
    cairo_surface_flush(got);
    expect_text_at(got, c.text, "Sans 11px", 1.0, c.x, c.y, colour);
    cairo_surface_destroy(got);
  }
  pango_font_description_free(font);
}

TEST(Label, OnlyTheExactPrefixMakesMarkup) {
  struct Case {
    const char* text;
    bool markup;
  };
  const Case cases[] = {
      {"<markup><i>Gain</i></markup>", true},
      {"<Markup><i>Gain</i></Markup>", false},  // other letter case
      {"<MARKUP>Gain", false},
      {"<markupGain", false},  // only the first seven characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Label* label = label_with(c.text);
    const PixelSize as_set = pango_size(c.text, "Sans 11px", c.markup);
    EXPECT_EQ(label->width, as_set.w + 4);
    // The shown text differs in width from the other reading of it.
    if (c.markup) {
      EXPECT_LT(label->width, pango_size(c.text, "Sans 11px", false).w + 4);
    }
    label_free(label);
  }
}

TEST(Label, TwoLineTextHasItsLinesCentredOnEachOther) {
  Label* label = label_with("Out\n7");
  const PixelSize two = pango_size("Out\n7", "Sans 11px", false);
  const PixelSize one = pango_size("Out", "Sans 11px", false);
  EXPECT_EQ(label->height, two.h + 4);
  EXPECT_GT(two.h, one.h + one.h / 2);

  // Split the ink at the empty row between the lines.
  const int h = cairo_image_surface_get_height(label->text_surface);
  const Ink all = ink_of(label->text_surface, 64);
  int gap = -1;
  for (int y = all.y0; y < all.y1 && gap < 0; y++) {
    const Ink row = ink_of(label->text_surface, 64, y, y + 1);
    if (row.x0 >= row.x1) gap = y;
  }
  ASSERT_GT(gap, 0);
  const Ink top = ink_of(label->text_surface, 64, 0, gap);
  const Ink bottom = ink_of(label->text_surface, 64, gap, h);
  ASSERT_LT(top.x0, top.x1);
  ASSERT_LT(bottom.x0, bottom.x1);
  EXPECT_GT(top.x1 - top.x0, bottom.x1 - bottom.x0);  // "Out" is wider than "7"
  EXPECT_NEAR((top.x0 + top.x1) * 0.5, (bottom.x0 + bottom.x1) * 0.5, 1.5);
  label_free(label);
}

class ShownLabel : public ::testing::Test {
 protected:
  void SetUp() override {
    shown_tree_init(&tree, 200, 100);
    label = label_with("Quillon");
    shown_tree_add(&tree, tree.root, label->widget, 30, 20);
    shown_tree_settle(&tree);
  }
  void TearDown() override {
    label_free(label);
    shown_tree_free(&tree);
  }
  ShownTree tree;
  Label* label = nullptr;
};

TEST_F(ShownLabel, TextChangeQueuesItsOwnAreaOnePixelHigher) {
  label_set_text(label, "Quillon!");
  EXPECT_TRUE(tree.view.needs_display);
  EXPECT_EQ(tree.instance.dirty_rect.width, 0);
  ASSERT_EQ(area_queue_count(tree.instance.area_queue), 1u);
  const QueuedArea entry = area_queue_pop(tree.instance.area_queue);
  EXPECT_EQ(entry.widget, label->widget);
  EXPECT_EQ(entry.rect.x, 0);
  EXPECT_EQ(entry.rect.y, -1);
  EXPECT_EQ(entry.rect.width, label->width);
  EXPECT_EQ(entry.rect.height, label->height + 1);
}

TEST_F(ShownLabel, TextChangeWithAFullQueueGrowsTheDirtyRectangle) {
  Widget* other = widget_new("label");
  for (int i = 0; i < 47; i++) area_queue_push(&tree.instance, other, {0, 0, 1, 1});
  ASSERT_EQ(area_queue_count(tree.instance.area_queue), 47u);
  shown_tree_settle(&tree);

  label_set_text(label, "Quillon!");
  EXPECT_EQ(area_queue_count(tree.instance.area_queue), 47u);
  EXPECT_TRUE(tree.view.needs_display);
  // (0, -1, width, height + 1), clipped to the label and moved to the top level.
  const cairo_rectangle_t& d = tree.instance.dirty_rect;
  EXPECT_EQ(d.x, 30);
  EXPECT_EQ(d.y, 20);
  EXPECT_EQ(d.width, static_cast<int>(label->width));
  EXPECT_EQ(d.height, static_cast<int>(label->height));
  widget_free(other);
}

TEST(Label, TextChangeBeforeTheTreeIsShownOnlyMarksTheLabel) {
  ShownTree tree;
  shown_tree_init(&tree, 200, 100);
  Label* label = label_with("Quillon");
  widget_add_child(tree.root, label->widget);  // added, but no geometry pass yet
  label->widget->needs_redraw = false;
  label_set_text(label, "In 1");
  EXPECT_TRUE(label->widget->needs_redraw);
  EXPECT_EQ(area_queue_count(tree.instance.area_queue), 0u);
  label_free(label);
  shown_tree_free(&tree);
}

TEST_F(ShownLabel, DrawWhileAnotherThreadHoldsTheLockDrawsNothingAndAsksAgain) {
  const int w = static_cast<int>(label->width), h = static_cast<int>(label->height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_rectangle_t area = {0, 0, static_cast<double>(w), static_cast<double>(h)};

  std::atomic<bool> locked{false}, tried{false};
  std::thread holder([&] {
    pthread_mutex_lock(&label->lock);
    locked = true;
    while (!tried) std::this_thread::yield();  // hold it until the draw was tried
    pthread_mutex_unlock(&label->lock);
  });
  while (!locked) std::this_thread::yield();

  cairo_t* cr = cairo_create(surface);
  EXPECT_TRUE(label_draw(label->widget, cr, &area));
  cairo_destroy(cr);
  tried = true;
  holder.join();

  EXPECT_EQ(ink_of(surface, 0).x0, w) << "nothing may be drawn";
  EXPECT_TRUE(tree.view.needs_display);
  const cairo_rectangle_t& d = tree.instance.dirty_rect;
  EXPECT_EQ(d.x, 30);
  EXPECT_EQ(d.y, 20);
  EXPECT_EQ(d.width, w);
  EXPECT_EQ(d.height, h);

  // With the lock free again the label draws its background.
  cr = cairo_create(surface);
  label_draw(label->widget, cr, &area);
  cairo_destroy(cr);
  EXPECT_EQ(image_pixel(surface, 0, 0), 0xff3d3d3du);  // grey 0.24
  cairo_surface_destroy(surface);
}

TEST_F(ShownLabel, FrameRoundsTheCornersAndDisabledTextIsCombinedByExclusion) {
  const int w = static_cast<int>(label->width), h = static_cast<int>(label->height);
  auto draw = [&](bool framed, bool enabled) {
    label->framed = framed;
    label->is_enabled = enabled;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_rectangle_t area = {0, 0, static_cast<double>(w), static_cast<double>(h)};
    label_draw(label->widget, cr, &area);
    cairo_destroy(cr);
    return s;
  };
  auto brightest = [&](cairo_surface_t* s) {
    int best = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) best = std::max(best, red(image_pixel(s, x, y)));
    return best;
  };

  cairo_surface_t* plain = draw(false, true);
  cairo_surface_t* framed = draw(true, true);
  cairo_surface_t* disabled = draw(false, false);
  EXPECT_EQ(image_pixel(plain, 0, 0), 0xff3d3d3du);
  EXPECT_EQ(image_pixel(framed, 0, 0) >> 24, 0u) << "the corner lies outside the rounded frame";
  EXPECT_LT(red(image_pixel(framed, w / 2, 0)), 0x30) << "the black outline runs along the top";
  EXPECT_EQ(image_pixel(framed, w / 2, h / 2 - 3) & 0xff000000u, 0xff000000u);
  // Text 0.9 over grey 0.24: OVER shows 0.9, EXCLUSION 0.24 + 0.9 - 2 * 0.24 * 0.9 = 0.708.
  EXPECT_GE(brightest(plain), 0.85 * 255);
  EXPECT_LE(brightest(disabled), 0.72 * 255);
  EXPECT_GE(brightest(disabled), 0.6 * 255);
  for (cairo_surface_t* s : {plain, framed, disabled}) cairo_surface_destroy(s);
}

// Draws the label over an 8 x 8 image, expecting the draw to succeed and to
// leave the caller's context working; gives the image's top-left pixel.
static uint32_t draw_on_8x8(Label* label) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* cr = cairo_create(s);
  cairo_rectangle_t area = {0, 0, 8, 8};
  cairo_save(cr);
  EXPECT_TRUE(label_draw(label->widget, cr, &area));
  cairo_restore(cr);
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  const uint32_t corner = image_pixel(s, 0, 0);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return corner;
}

TEST(Label, LabelWithoutAUsableTextImageLeavesTheCallersContextWorking) {
  // No text yet, so no image; and a text wider than a cairo image can be
  // (32767 pixels), so an image in an error state.
  const std::string too_wide(5000, 'M');
  for (const char* text : {static_cast<const char*>(nullptr), too_wide.c_str()}) {
    SCOPED_TRACE(text ? "too wide" : "no text");
    Label* label = label_new();
    if (text) label_set_text(label, text);
    const uint32_t corner = draw_on_8x8(label);
    if (text) {
      EXPECT_EQ(corner, 0xff3d3d3du) << "the background is still drawn";
    }
    label_free(label);
  }
}

TEST(Label, OutOfMemoryLeavesNothingBehind) {
  const long allocations = for_each_failing_allocation([] { return label_new(); },
                                                       [](Label* label, bool hit, long leaked) {
                                                         if (hit) {
                                                           EXPECT_EQ(label, nullptr);
                                                           EXPECT_EQ(leaked, 0);
                                                         }
                                                         label_free(label);
                                                       });
  EXPECT_GT(allocations, 0);

  Label* label = label_with("Quillon");
  const float width = label->width;
  alloc_fail::fail_nth(1);
  EXPECT_FALSE(label_set_text(label, "A longer text than before"));
  alloc_fail::fail_nth(0);
  EXPECT_STREQ(label->text, "Quillon");
  EXPECT_EQ(label->width, width);
  label_free(label);
}

// A widget scale that is no number, or so large that the label's size leaves
// the int32 range: the size saturates (0 for no number), no conversion is
// undefined, and drawing leaves the caller's context working.
TEST(Label, SizesThatAreNoNumberOrTooLargeSaturate) {
  struct Case {
    float scale;
    int32_t want;
  };
  const Case cases[] = {{NAN, 0}, {1e30f, INT32_MAX}, {INFINITY, INT32_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale));
    Label* label = label_with("Quillon", c.scale);
    int32_t w = -1, h = -1;
    label_measure(label->widget, &w, &h);
    EXPECT_EQ(w, c.want);
    EXPECT_EQ(h, c.want);
    EXPECT_EQ(label->widget->rect.width, c.want);
    draw_on_8x8(label);
    label_free(label);
  }
}
