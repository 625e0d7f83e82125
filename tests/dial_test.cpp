// The dial: drawing on real cairo image surfaces (indicator, tint, insensitive
// look, arcs, face shading, size request, partial areas), and interaction
// (value and click-state rules, press, release, drag with detents, scroll
// acceleration over a substituted clock, hover and the host's touch notices).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "dial.h"
#include "platform/run_loop.h"
#include "widget_tree.h"

namespace {

// ---- Drawing ---------------------------------------------------------------

constexpr uint32_t marker = 0xffff00ffu;  // opaque magenta: "not drawn"

struct Rgb {
  int r, g, b;
};

Rgb rgb(cairo_surface_t* s, int x, int y) {
  const uint32_t px = image_pixel(s, x, y);
  return {static_cast<int>((px >> 16) & 0xff), static_cast<int>((px >> 8) & 0xff),
          static_cast<int>(px & 0xff)};
}

// The pixel at angle `angle` and distance `distance` (dial units) from the
// knob's centre, on a surface drawn at `scale`.
Rgb at_angle(cairo_surface_t* s, double angle, double distance, double scale) {
  const double x = (17.5 + distance * std::cos(angle)) * scale,
               y = (17.5 + distance * std::sin(angle)) * scale;
  return rgb(s, static_cast<int>(x), static_cast<int>(y));
}

// Draws the dial's `area` (widget pixels; all of it when none) onto a cell
// filled with the marker colour.
cairo_surface_t* render(Dial* dial, const cairo_rectangle_t* area = nullptr) {
  int32_t w = 0, h = 0;
  dial_measure(dial->widget, &w, &h);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 1);
  cairo_paint(cr);
  cairo_rectangle_t whole = {0, 0, static_cast<double>(w), static_cast<double>(h)};
  dial_draw(dial->widget, cr, const_cast<cairo_rectangle_t*>(area ? area : &whole));
  cairo_destroy(cr);
  return s;
}

bool bright(Rgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }
bool blue(Rgb c) { return c.b - c.r > 60; }

// Whether any pixel of the surface is of the value arc's blue.
bool any_blue(cairo_surface_t* s) {
  for (int y = 0; y < cairo_image_surface_get_height(s); y++)
    for (int x = 0; x < cairo_image_surface_get_width(s); x++)
      if (blue(rgb(s, x, y))) return true;
  return false;
}

Dial* gain_like_dial(float value, float scale = 2.0f) {
  Dial* dial = dial_new(0.0f, 1.0f, 0.01f);
  dial->style_flags = DIAL_STYLE_DOT | DIAL_STYLE_DOT_SHADOW;
  dial->widget->scale = scale;
  dial_set_value(dial, value);
  return dial;
}

}  // namespace

TEST(DialDrawing, IndicatorPointsWhereTheAngleOfTheValueSays) {
  struct Case {
    float value;
    double angle;
    bool wraps;
  };
  const Case cases[] = {
      {0.0f, 3 * M_PI / 4, false},  // down-left
      {0.5f, 3 * M_PI / 2, false},  // straight up
      {1.0f, 9 * M_PI / 4, false},  // down-right
      {0.0f, M_PI / 2, true},       // both ends of a wrapping dial point down
      {1.0f, M_PI / 2, true},      {0.25f, M_PI, true},
  };
  for (const Case& c : cases)
    for (int32_t style : {DIAL_STYLE_DOT | DIAL_STYLE_DOT_SHADOW, 0}) {
      SCOPED_TRACE(testing::Message()
                   << "value " << c.value << " wraps " << c.wraps << " style " << style);
      Dial* dial = gain_like_dial(0.0f);
      dial->wraps = c.wraps;
      dial->style_flags = style;
      dial_set_value(dial, c.value);
      cairo_surface_t* s = render(dial);
      // The dot sits 5 units out, the wedge runs from the centre to the rim.
      EXPECT_TRUE(bright(at_angle(s, c.angle, style ? 5.0 : 6.5, 2.0)));
      EXPECT_FALSE(bright(at_angle(s, c.angle + M_PI, style ? 5.0 : 6.5, 2.0)));
      EXPECT_FALSE(bright(at_angle(s, c.angle + M_PI / 2, style ? 5.0 : 6.5, 2.0)));
      cairo_surface_destroy(s);
      dial_free(dial);
    }
}

TEST(DialDrawing, ClickStateTintsTheKnobInside) {
  Dial* dial = gain_like_dial(0.5f);
  dial_set_state_max(dial, 3);
  struct Case {
    int32_t state;
    int red_minus_green;  // sign: red tint, no tint, green tint
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, -1}}) {
    SCOPED_TRACE(c.state);
    dial_set_state(dial, c.state);
    cairo_surface_t* s = render(dial);
    const Rgb inside = at_angle(s, M_PI / 2, 6.0, 2.0);  // below the centre, away from the dot
    const Rgb outside = rgb(s, 1, 1);                    // the background
    if (c.red_minus_green == 0) {
      EXPECT_NEAR(inside.r, inside.g, 1);
    } else if (c.red_minus_green > 0) {
      EXPECT_GT(inside.r, inside.g + 20);
    } else {
      EXPECT_GT(inside.g, inside.r + 20);
    }
    EXPECT_EQ(outside.r, 0x3d);
    EXPECT_EQ(outside.g, 0x3d);
    cairo_surface_destroy(s);
  }
  dial_free(dial);
}

TEST(DialDrawing, InsensitiveDialIsGreyUntintedUnlitAndSoftLightsItsBackdrop) {
  cairo_surface_t* backdrop = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 70, 68);
  cairo_t* bcr = cairo_create(backdrop);
  cairo_set_source_rgb(bcr, 1, 0, 0);
  cairo_paint(bcr);
  cairo_destroy(bcr);

  Dial* dial = gain_like_dial(0.5f);
  dial->backdrop = backdrop;
  dial->backdrop_scale = 2.0f;
  dial_set_state_max(dial, 1);
  dial_set_state(dial, 1);
  dial->is_hovered = true;
  int annotations = 0;
  dial->on_annotate = [](Dial*, cairo_t*, void* data) { ++*static_cast<int*>(data); };
  dial->on_annotate_data = &annotations;

  cairo_surface_t* sensitive = render(dial);
  EXPECT_EQ(annotations, 1);
  EXPECT_EQ(rgb(sensitive, 1, 1).r, 255) << "backdrop painted OVER";

  dial->is_enabled = false;
  cairo_surface_t* s = render(dial);
  EXPECT_EQ(annotations, 1) << "no annotation while insensitive";
  const Rgb corner = rgb(s, 1, 1);
  EXPECT_GT(corner.r, 100);  // soft light of red over grey 0.24: about (0.49, 0.06, 0.06)
  EXPECT_LT(corner.r, 150);
  EXPECT_LT(corner.g, 30);
  const Rgb inside = at_angle(s, M_PI / 2, 6.0, 2.0);
  EXPECT_EQ(inside.r, 0x3d) << "grey knob, no tint, no highlight";
  EXPECT_EQ(inside.g, 0x3d);
  const Rgb dot = at_angle(s, 3 * M_PI / 2, 5.0, 2.0);
  EXPECT_NEAR(dot.r, 0.55 * 0.7 * 255 + 0x3d * 0.3, 12) << "indicator in the insensitive colour";
  const Rgb rim = at_angle(s, 0, 10.0, 2.0);
  EXPECT_LT(rim.r, 0x3d) << "the black outline stays";

  cairo_surface_destroy(s);
  cairo_surface_destroy(sensitive);
  dial_free(dial);
  cairo_surface_destroy(backdrop);
}

TEST(DialDrawing, ArcsRunFromTheTrackStartOrFromTheDefault) {
  struct Case {
    int32_t flags;
    float value;
    float default_value;
    bool wraps;
    std::vector<double> blue_at, not_blue_at;  // angles on the arc's radius
  };
  const Case cases[] = {
      {DIAL_STYLE_ARCS, 0.5f, 0.0f, false, {M_PI}, {0.0, M_PI / 2 * 3.4}},
      {DIAL_STYLE_ARCS, 0.0f, 0.0f, false, {}, {}},  // at lower: empty value arc
      {DIAL_STYLE_ARCS | DIAL_STYLE_ARC_FROM_DEFAULT, 0.5f, 0.5f, false, {}, {}},
      {DIAL_STYLE_ARCS | DIAL_STYLE_ARC_FROM_DEFAULT,
       0.25f,
       0.5f,
       false,
       {1.32 * M_PI},
       {M_PI, 0.0}},
      {DIAL_STYLE_ARCS | DIAL_STYLE_ARC_FROM_DEFAULT,
       0.75f,
       0.5f,
       false,
       {1.68 * M_PI},
       {M_PI, 0.2}},
      {DIAL_STYLE_ARCS, 0.5f, 0.0f, true, {}, {}},  // never on a wrapping dial
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "flags " << c.flags << " value " << c.value << " wraps " << c.wraps);
    Dial* dial = gain_like_dial(c.value);
    dial->style_flags |= c.flags;
    dial->wraps = c.wraps;
    dial_set_default(dial, c.default_value);
    cairo_surface_t* s = render(dial);
    for (double a : c.blue_at) EXPECT_TRUE(blue(at_angle(s, a, 11.5, 2.0))) << a;
    for (double a : c.not_blue_at) EXPECT_FALSE(blue(at_angle(s, a, 11.5, 2.0))) << a;
    if (c.blue_at.empty()) {
      EXPECT_FALSE(any_blue(s));
    }
    // The grey track is there exactly when arcs are drawn.
    const Rgb track = at_angle(s, 2 * M_PI, 11.5, 2.0);
    EXPECT_EQ(track.r > 0x50, !c.wraps) << track.r;
    cairo_surface_destroy(s);
    dial_free(dial);
  }
}

TEST(DialDrawing, DefaultFarOutsideTheRangeGivesAtMostAFullRing) {
  // The default is not held to the range: its angle may be any number of
  // turns away, or infinitely far. The value arc then covers the whole ring,
  // the gap below the track included, and the draw still ends at once.
  struct Case {
    float default_value;
    bool ring;
  };
  for (Case c : {Case{1e6f, true}, Case{-1e6f, true}, Case{INFINITY, true}, Case{-INFINITY, true},
                 Case{NAN, false}}) {
    SCOPED_TRACE(c.default_value);
    Dial* dial = gain_like_dial(0.3f);
    dial->style_flags |= DIAL_STYLE_ARCS | DIAL_STYLE_ARC_FROM_DEFAULT;
    dial_set_default(dial, c.default_value);
    cairo_surface_t* s = render(dial);
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(blue(at_angle(s, M_PI / 2, 11.5, 2.0)), c.ring);
    EXPECT_EQ(blue(at_angle(s, 0.0, 11.5, 2.0)), c.ring);
    cairo_surface_destroy(s);
    dial_free(dial);
  }
}

TEST(DialDrawing, FaceIsShadedUnlessNoMeterShadeIsSetAndNotEmpty) {
  for (const char* setting : {static_cast<const char*>(nullptr), "", "1"}) {
    SCOPED_TRACE(setting ? setting : "(unset)");
    if (setting)
      setenv("NO_METER_SHADE", setting, 1);
    else
      unsetenv("NO_METER_SHADE");
    Dial* dial = gain_like_dial(0.5f, 1.0f);
    cairo_surface_t* s = render(dial);
    const Rgb left = rgb(s, 10, 17), right = rgb(s, 25, 17), top = rgb(s, 17, 9),
              bottom = rgb(s, 17, 26);
    const bool plain = setting && setting[0];
    if (plain) {
      EXPECT_NEAR(left.r, right.r, 1);
    } else {
      EXPECT_GE(left.r - right.r, 4) << "shaded darker to the right";
    }
    EXPECT_GT(top.r, bottom.r + 40) << "lighter at the top in both faces";
    cairo_surface_destroy(s);
    dial_free(dial);
  }
  unsetenv("NO_METER_SHADE");
}

TEST(DialDrawing, SizeRequestFollowsTheScaleTruncated) {
  struct Case {
    float scale;
    int32_t w, h;
  };
  // A scale that draws nothing asks for no room; one too large for int32
  // pixels saturates.
  for (Case c : {Case{1.0f, 35, 34}, Case{1.5f, 52, 51}, Case{1.15f, 40, 39}, Case{2.0f, 70, 68},
                 Case{NAN, 0, 0}, Case{0.0f, 0, 0}, Case{-1.0f, 0, 0}, Case{INFINITY, 0, 0},
                 Case{1e30f, INT32_MAX, INT32_MAX}}) {
    Dial* dial = gain_like_dial(0.0f, c.scale);
    int32_t w = 0, h = 0;
    dial_measure(dial->widget, &w, &h);
    EXPECT_EQ(w, c.w) << c.scale;
    EXPECT_EQ(h, c.h) << c.scale;
    dial_free(dial);
  }
}

TEST(DialDrawing, PartialAreaChangesNoPixelOutsideIt) {
  Dial* dial = gain_like_dial(0.3f, 1.5f);
  dial->style_flags |= DIAL_STYLE_ARCS;
  dial->is_hovered = true;
  const cairo_rectangle_t area = {10, 8, 13, 11};
  cairo_surface_t* s = render(dial, &area);
  int changed = 0;
  for (int y = 0; y < cairo_image_surface_get_height(s); y++)
    for (int x = 0; x < cairo_image_surface_get_width(s); x++) {
      const bool inside = x >= 10 && x < 23 && y >= 8 && y < 19;
      if (!inside) {
        EXPECT_EQ(image_pixel(s, x, y), marker) << x << "," << y;
      }
      if (inside && image_pixel(s, x, y) != marker) changed++;
    }
  EXPECT_EQ(changed, 13 * 11);
  cairo_surface_destroy(s);
  dial_free(dial);
}

TEST(DialDrawing, UnusableScalesLeaveTheCallersContextWorking) {
  cairo_surface_t* backdrop = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 35, 34);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 70, 68);
  cairo_t* cr = cairo_create(s);
  cairo_rectangle_t area = {0, 0, 70, 68};
  Dial* dial = gain_like_dial(0.5f);
  dial->backdrop = backdrop;
  for (float backdrop_scale : {0.0f, NAN, -1.0f}) {
    dial->backdrop_scale = backdrop_scale;
    dial_draw(dial->widget, cr, &area);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS) << backdrop_scale;
  }
  for (float scale : {0.0f, INFINITY}) {
    dial->widget->scale = scale;
    dial_draw(dial->widget, cr, &area);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS) << scale;
  }
  dial_free(dial);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  cairo_surface_destroy(backdrop);
}

TEST(DialDrawing, AScaleTooLargeToDrawDrawsNothingAsAtZero) {
  // At 1e30 the cell would span 3.5e31 pixels: cairo cannot hold it, and
  // its curves would take minutes to flatten. Cells within cairo's reach
  // still draw.
  const struct {
    float scale;
    double device_scale;
    bool draws;
  } cases[] = {
      {1e30f, 1.0, false}, {1e6f, 1.0, false}, {2e5f, 2.0, false},
      {1e4f, 1.0, true},   {2e5f, 1.0, true},  {0.0f, 1.0, false},
  };
  for (const auto& c : cases) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_paint(cr);
    cairo_scale(cr, c.device_scale, c.device_scale);
    Dial* dial = gain_like_dial(0.5f, c.scale);
    cairo_rectangle_t area = {0, 0, 8, 8};
    dial_draw(dial->widget, cr, &area);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS) << c.scale;
    cairo_destroy(cr);
    int changed = 0;
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) changed += image_pixel(s, x, y) != marker;
    EXPECT_EQ(changed > 0, c.draws) << c.scale << " at device scale " << c.device_scale;
    cairo_surface_destroy(s);
    dial_free(dial);
  }
}

// The dial drawn at device scale `s` with its origin at (`ox`, `oy`) pixels
// of a marker-filled surface, twice (the second draw copies from the cache
// when the dial has one).
cairo_surface_t* render_at(Dial* dial, double s, int ox, int oy) {
  cairo_surface_t* out =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(s * 35) + 2 * ox, int(s * 34) + 2 * oy);
  for (int pass = 0; pass < 2; pass++) {
    cairo_t* cr = cairo_create(out);
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_paint(cr);
    cairo_translate(cr, ox, oy);
    cairo_scale(cr, s, s);
    cairo_rectangle_t area = {0, 0, 35, 34};
    dial_draw(dial->widget, cr, &area);
    cairo_destroy(cr);
  }
  return out;
}

int pictures(const DialBaseCache& cache) {
  int n = 0;
  for (const DialBaseCache::Entry& e : cache.entries) n += e.image != nullptr;
  return n;
}

// Whether two images of one size hold the same bytes.
bool same_bytes(cairo_surface_t* a, cairo_surface_t* b) {
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  return std::memcmp(
             cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
             size_t(cairo_image_surface_get_stride(a)) * cairo_image_surface_get_height(a)) == 0;
}

TEST(DialDrawing, TheCachedBaseGivesTheBytesOfTheFullDrawing) {
  cairo_surface_t* backdrop = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 70, 68);
  {
    cairo_t* cr = cairo_create(backdrop);
    cairo_set_source_rgba(cr, 0.6, 0.6, 0.6, 1);
    cairo_rectangle(cr, 0, 33, 70, 2);
    cairo_rectangle(cr, 34, 0, 2, 68);
    cairo_fill(cr);
    cairo_destroy(cr);
  }
  const struct {
    double device_scale;
    bool enabled;
    int32_t state;
    int32_t style;
    bool copied;  // the picture is used
  } cases[] = {
      {1, true, 0, DIAL_STYLE_DOT | DIAL_STYLE_DOT_SHADOW, true},
      {2, true, 1, DIAL_STYLE_DOT | DIAL_STYLE_DOT_SHADOW, true},
      {2, true, 2, DIAL_STYLE_ARCS | DIAL_STYLE_ARC_FROM_DEFAULT, true},
      {1, false, 1, DIAL_STYLE_ARCS, true},
      {2, true, 0, DIAL_STYLE_NO_BACKGROUND | DIAL_STYLE_DOT, false},  // shows what lies under it
      {3, true, 0, DIAL_STYLE_DOT, false},
      {1.5, true, 1, DIAL_STYLE_DOT, false},
      {4, true, 0, DIAL_STYLE_DOT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("device scale " + std::to_string(c.device_scale) + ", style " +
                 std::to_string(c.style));
    DialBaseCache cache = {};
    cairo_surface_t* drawn[2];
    for (int cached = 0; cached < 2; cached++) {
      Dial* dial = gain_like_dial(0.3f, 1.0f);
      dial->style_flags = c.style;
      dial->is_enabled = c.enabled;
      dial->is_hovered = true;
      dial->backdrop = backdrop;
      dial->backdrop_scale = 2.0f;
      dial_set_state_max(dial, 3);
      dial_set_state(dial, c.state);
      dial->base_cache = cached ? &cache : nullptr;
      drawn[cached] = render_at(dial, c.device_scale, 7, 5);
      dial_free(dial);
    }
    EXPECT_TRUE(same_bytes(drawn[0], drawn[1]));
    EXPECT_EQ(pictures(cache), c.copied ? 1 : 0);
    dial_base_cache_release(&cache);
    EXPECT_EQ(pictures(cache), 0);
    cairo_surface_destroy(drawn[0]);
    cairo_surface_destroy(drawn[1]);
  }
  cairo_surface_destroy(backdrop);
}

// The dial drawn twice, as render_at does, over `area`, with the caller's
// context set up by `setup`, on a surface of device scale `surface_scale`.
cairo_surface_t* render_with(Dial* dial, cairo_rectangle_t area, void (*setup)(cairo_t*),
                             double surface_scale) {
  cairo_surface_t* out = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, int(35 * surface_scale) + 8, int(34 * surface_scale) + 8);
  cairo_surface_set_device_scale(out, surface_scale, surface_scale);
  for (int pass = 0; pass < 2; pass++) {
    cairo_t* cr = cairo_create(out);
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_paint(cr);
    cairo_translate(cr, 4, 4);
    if (setup) setup(cr);
    dial_draw(dial->widget, cr, &area);
    cairo_destroy(cr);
  }
  return out;
}

cairo_surface_t* striped_backdrop(double r, double g, double b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 70, 68);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_rectangle(cr, 0, 30, 70, 8);
  cairo_fill(cr);
  cairo_destroy(cr);
  return s;
}

// Where the caller's context would make one copy differ from the full
// drawing (a clip off whole pixels or not rectangular, antialiasing other
// than cairo's default, a surface with a device scale), the dial is drawn in
// full, with the same bytes.
TEST(DialDrawing, TheCopyIsLeftWhereTheCallersContextMakesItInexact) {
  const struct {
    const char* name;
    cairo_rectangle_t area;
    void (*setup)(cairo_t*);
    double surface_scale;
  } cases[] = {
      {"fractional area", {0.3, 0.3, 20, 20}, nullptr, 1.0},
      {"area ending between pixels", {0, 0, 35, 33.5}, nullptr, 1.0},
      {"circular clip",
       {0, 0, 35, 34},
       [](cairo_t* cr) {
         cairo_arc(cr, 17, 17, 12.3, 0, 7);
         cairo_clip(cr);
       },
       1.0},
      {"no antialiasing",
       {0, 0, 35, 34},
       [](cairo_t* cr) { cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE); },
       1.0},
      {"surface of device scale 2", {0, 0, 35, 34}, nullptr, 2.0},
  };
  cairo_surface_t* backdrop = striped_backdrop(0.6, 0.6, 0.6);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialBaseCache cache = {};
    cairo_surface_t* drawn[2];
    for (int cached = 0; cached < 2; cached++) {
      Dial* dial = gain_like_dial(0.3f, 1.0f);
      dial->backdrop = backdrop;
      dial->backdrop_scale = 2.0f;
      dial->base_cache = cached ? &cache : nullptr;
      drawn[cached] = render_with(dial, c.area, c.setup, c.surface_scale);
      dial_free(dial);
    }
    EXPECT_TRUE(same_bytes(drawn[0], drawn[1]));
    dial_base_cache_release(&cache);
    cairo_surface_destroy(drawn[0]);
    cairo_surface_destroy(drawn[1]);
  }
  cairo_surface_destroy(backdrop);
}

// A picture keeps its backdrop alive: an image made after the first one was
// destroyed cannot take its address and be mistaken for it.
TEST(DialDrawing, APictureHoldsItsBackdrop) {
  DialBaseCache cache = {};
  Dial* dial = gain_like_dial(0.3f, 1.0f);
  dial->backdrop_scale = 2.0f;
  dial->base_cache = &cache;
  cairo_surface_t* red = striped_backdrop(1, 0, 0);
  dial->backdrop = red;
  cairo_surface_destroy(render_at(dial, 1.0, 4, 4));
  EXPECT_EQ(pictures(cache), 1);
  EXPECT_EQ(cairo_surface_get_reference_count(red), 2u);
  cairo_surface_destroy(red);

  cairo_surface_t* blue = striped_backdrop(0, 0, 1);
  dial->backdrop = blue;
  cairo_surface_t* copied = render_at(dial, 1.0, 4, 4);
  dial->base_cache = nullptr;
  cairo_surface_t* full = render_at(dial, 1.0, 4, 4);
  EXPECT_TRUE(same_bytes(copied, full));
  dial_base_cache_release(&cache);
  EXPECT_EQ(cairo_surface_get_reference_count(blue), 1u);
  cairo_surface_destroy(copied);
  cairo_surface_destroy(full);
  cairo_surface_destroy(blue);
  dial_free(dial);
}

TEST(DialDrawing, APictureThatCannotBeMadeLeavesTheFullDrawing) {
  // A cell of 20000 units is 40000 pixels at scale 2, beyond what a cairo
  // image holds: the picture fails as it would without memory, and the
  // dial is drawn in full.
  DialBaseCache cache = {};
  cairo_surface_t* drawn[2];
  for (int cached = 0; cached < 2; cached++) {
    Dial* dial = gain_like_dial(0.3f, 1.0f);
    dial->width = 20000.0f;
    dial->base_cache = cached ? &cache : nullptr;
    drawn[cached] = render_at(dial, 2.0, 4, 4);
    dial_free(dial);
  }
  EXPECT_TRUE(same_bytes(drawn[0], drawn[1]));
  EXPECT_EQ(pictures(cache), 0);
  cairo_surface_destroy(drawn[0]);
  cairo_surface_destroy(drawn[1]);
}

// A backdrop that covers `scale` times the standard cell, opaque to its
// edges, with a line across it.
cairo_surface_t* full_backdrop(float scale, double grey) {
  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(35 * scale), int(34 * scale));
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, grey, grey, grey);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
  cairo_rectangle(cr, 0, 15 * scale, 35 * scale, 2 * scale);
  cairo_fill(cr);
  cairo_destroy(cr);
  return s;
}

// The dial at device scale `s`, 6 pixels in from the corner of a
// marker-filled surface, through a clip 3 units wider than its cell on every
// side (so that anything the drawing puts past the cell shows).
cairo_surface_t* render_with_margin(Dial* dial, double s) {
  cairo_surface_t* out =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(s * 35) + 12, int(s * 34) + 12);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_rgb(cr, 1, 0, 1);
  cairo_paint(cr);
  cairo_translate(cr, 6, 6);
  cairo_scale(cr, s, s);
  cairo_rectangle_t area = {-3, -3, 41, 40};
  dial_draw(dial->widget, cr, &area);
  cairo_destroy(cr);
  return out;
}

// One cache serves many more kinds of dial than it has slots: pictures are
// replaced, and every drawing, whether it finds its picture, replaces
// another or finds one drawn in a replaced slot, holds the bytes of the full
// drawing. Neighbouring kinds differ in one input each (the device scale,
// the knob's centre or radius, sensitivity, the click state's tint, the
// backdrop), so a key that missed one of them would hand a dial its
// neighbour's picture. Backdrops at other ratios to the device scale than
// 1 and 2 (enlarged, or resampled at a fraction) are never copied.
TEST(DialDrawing, MoreKindsThanSlotsEachGetTheirOwnPicture) {
  struct Kind {
    double device_scale;
    float center_y, radius, backdrop_scale;
    bool enabled;
    int32_t state;
    int backdrop;
  };
  std::vector<Kind> kinds;
  for (int backdrop = 0; backdrop < 2; backdrop++)
    for (double d : {1.0, 2.0})
      for (float radius : {10.0f, 8.0f})
        for (float center_y : {17.5f, 15.0f})
          for (int look = 0; look < 5; look++)  // states 0, 1, 2; insensitive in 0 and 1
            kinds.push_back(
                {d, center_y, radius, 2.0f, look < 3, look < 3 ? look : look - 3, backdrop});
  for (float b : {1.0f, 3.0f, 4.0f})
    for (double d : {1.0, 2.0}) kinds.push_back({d, 17.5f, 10.0f, b, true, 0, 2 + int(b)});
  ASSERT_GT(kinds.size(), size_t(2 * DIAL_BASE_CACHE_ENTRIES));

  cairo_surface_t* backdrops[7] = {
      full_backdrop(2, 0.6), full_backdrop(2, 0.4), nullptr, full_backdrop(1, 0.6), nullptr,
      full_backdrop(3, 0.6), full_backdrop(4, 0.6)};
  Dial* dials[256];
  cairo_surface_t* full[256];
  for (size_t i = 0; i < kinds.size(); i++) {
    const Kind& k = kinds[i];
    Dial* dial = gain_like_dial(0.3f, 1.0f);
    dial->center_y = k.center_y;
    dial->radius = k.radius;
    dial->backdrop = backdrops[k.backdrop];
    dial->backdrop_scale = k.backdrop_scale;
    dial_set_state_max(dial, 3);
    dial_set_state(dial, k.state);
    dial->is_enabled = k.enabled;
    dials[i] = dial;
    full[i] = render_with_margin(dial, k.device_scale);
  }

  // Forwards, then backwards (the last kinds are then found in the slots
  // they replaced, the first ones replace them again), then forwards.
  DialBaseCache cache = {};
  for (int round = 0; round < 3; round++)
    for (size_t n = 0; n < kinds.size(); n++) {
      const size_t i = round == 1 ? kinds.size() - 1 - n : n;
      const Kind& k = kinds[i];
      SCOPED_TRACE("round " + std::to_string(round) + ", kind " + std::to_string(i) +
                   ": device scale " + std::to_string(k.device_scale) + ", backdrop scale " +
                   std::to_string(k.backdrop_scale) + ", centre y " + std::to_string(k.center_y) +
                   ", radius " + std::to_string(k.radius) +
                   (k.enabled ? ", state " + std::to_string(k.state) : ", insensitive"));
      dials[i]->base_cache = &cache;
      cairo_surface_t* copied = render_with_margin(dials[i], k.device_scale);
      dials[i]->base_cache = nullptr;
      EXPECT_TRUE(same_bytes(copied, full[i]));
      cairo_surface_destroy(copied);
    }
  EXPECT_EQ(pictures(cache), DIAL_BASE_CACHE_ENTRIES);
  dial_base_cache_release(&cache);
  for (size_t i = 0; i < kinds.size(); i++) {
    cairo_surface_destroy(full[i]);
    dial_free(dials[i]);
  }
  for (cairo_surface_t* b : backdrops) cairo_surface_destroy(b);
}

TEST(DialDrawing, PictureOfTheStates) {
  // A strip for a person to look at: plain at lower, hovered at the middle,
  // click state 1, insensitive, value arc, arc from the default, wedge.
  constexpr float scale = 4.0f;
  constexpr int n = 7;
  cairo_surface_t* strip = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n * 140, 136);
  cairo_t* cr = cairo_create(strip);
  for (int i = 0; i < n; i++) {
    Dial* dial = gain_like_dial(0.0f, scale);
    dial_set_state_max(dial, 1);
    switch (i) {
      case 1:
        dial_set_value(dial, 0.5f);
        dial->is_hovered = true;
        break;
      case 2:
        dial_set_value(dial, 0.72f);
        dial_set_state(dial, 1);
        break;
      case 3:
        dial_set_value(dial, 0.72f);
        dial->is_enabled = false;
        break;
      case 4:
        dial_set_value(dial, 0.3f);
        dial->style_flags |= DIAL_STYLE_ARCS;
        break;
      case 5:
        dial_set_default(dial, 0.5f);
        dial_set_value(dial, 0.85f);
        dial->style_flags |= DIAL_STYLE_ARCS | DIAL_STYLE_ARC_FROM_DEFAULT;
        break;
      case 6:
        dial_set_value(dial, 0.9f);
        dial->style_flags = 0;
        break;
      default:
        break;
    }
    cairo_rectangle_t area = {0, 0, 140, 136};
    cairo_save(cr);
    cairo_translate(cr, i * 140, 0);
    dial_draw(dial->widget, cr, &area);
    cairo_restore(cr);
    dial_free(dial);
  }
  cairo_destroy(cr);
  write_test_png(strip, "dial_states.png");

  // Each state fills its whole cell (the background covers the dial's
  // rectangle) and looks different from every other one.
  const uint32_t grey = 0xff3d3d3du;  // the background, 0.24
  auto px = [&](int cell, int x, int y) { return image_pixel(strip, cell * 140 + x, y); };
  for (int y = 0; y < 136; y++)
    for (int x = 0; x < n * 140; x++)
      ASSERT_EQ(image_pixel(strip, x, y) >> 24, 0xffu) << x << "," << y;
  for (int i = 0; i < n; i++) EXPECT_EQ(px(i, 2, 2), grey) << "corner of state " << i;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      bool differ = false;
      for (int y = 0; y < 136 && !differ; y++)
        for (int x = 0; x < 140 && !differ; x++) differ = px(i, x, y) != px(j, x, y);
      EXPECT_TRUE(differ) << "states " << i << " and " << j << " look the same";
    }
  // Below the knob's centre, away from every indicator: the shaded face on
  // an enabled knob, a little lighter when hovered, tinted in click state 1,
  // and the plain grey on an insensitive one, which keeps no face.
  const int bx = 70, by = 90;  // 5 units below the centre (17.5, 17.5) at scale 4
  EXPECT_NE(px(0, bx, by), grey);
  EXPECT_GT((px(1, bx, by) >> 16) & 0xff, (px(0, bx, by) >> 16) & 0xff);
  EXPECT_EQ(px(3, bx, by), grey);
  EXPECT_NE(px(2, bx, by), px(0, bx, by)) << "click state 1 tints the knob";
  // Left of the knob, on the track 1.5 units outside the rim: arcs only
  // where asked for.
  EXPECT_EQ(px(0, 70 - 46, 70), grey);
  EXPECT_NE(px(4, 70 - 46, 70), grey);
  cairo_surface_destroy(strip);
}

// ---- Interaction -------------------------------------------------------------

namespace {

// A dial shown in a tree, with its on_change calls and touch notices logged in
// one sequence, so that their order can be checked.
class ShownDial : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock([this] { return now; });
    shown_tree_init(&tree, 200, 100);
    dial = dial_new(0.0f, 1.0f, 0.01f);
    shown_tree_add(&tree, tree.root, dial->widget, 40, 30);
    dial->widget->rect.width = 35;
    dial->widget->rect.height = 34;
    dial->on_change = [](Widget* w, void* data) {
      const Dial* d = static_cast<const Dial*>(w->priv);
      static_cast<ShownDial*>(data)->log.push_back("change " + std::to_string(d->value) + " " +
                                                   std::to_string(d->toggle_state));
      return true;
    };
    dial->on_change_data = this;
    dial->touch_fn = [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
      static_cast<ShownDial*>(h)->log.push_back("touch " + std::to_string(port) +
                                                (grabbed ? " on" : " off"));
    };
    dial->touch_handle = this;
    dial->touch_port = 71;
    shown_tree_settle(&tree);
  }
  void TearDown() override {
    dial_free(dial);
    shown_tree_free(&tree);
    platform::set_clock({});
    EXPECT_EQ(platform::clock_ports_held(), 0) << "every clock port given back";
  }

  static WidgetEvent press_event(int32_t button, int32_t modifiers = 0, int32_t x = 10,
                                 int32_t y = 10) {
    return {x, y, modifiers, WIDGET_SCROLL_NONE, button};
  }
  Widget* press(int32_t button, int32_t modifiers = 0, int32_t x = 10, int32_t y = 10) {
    const WidgetEvent e = press_event(button, modifiers, x, y);
    return dial_press(dial->widget, &e);
  }
  Widget* release(int32_t button = 1) {
    const WidgetEvent e = press_event(button);
    return dial_release(dial->widget, &e);
  }
  Widget* move(int32_t x, int32_t y, int32_t modifiers = 0) {
    const WidgetEvent e = {x, y, modifiers, WIDGET_SCROLL_NONE, -1};
    return dial_drag(dial->widget, &e);
  }
  void scroll(int32_t dir, int64_t after_ms, int32_t modifiers = 0) {
    const int64_t ns = static_cast<int64_t>(now.tv_nsec) + after_ms * 1000000;
    now.tv_sec += static_cast<unsigned int>(ns / 1000000000);
    now.tv_nsec = static_cast<clock_res_t>(ns % 1000000000);
    const WidgetEvent e = {10, 10, modifiers, dir, -1};
    EXPECT_EQ(dial_scroll(dial->widget, &e), nullptr);
  }
  // A drag that starts at `value`, without snapping, with one detent at 0.5.
  void start_detent_drag(float value, int32_t y) {
    dial->snap_to_step = false;
    const float detent = 0.5f;
    dial_set_detents(dial, 1, &detent);
    dial_set_value(dial, value);
    press(1, 0, 0, y);
    log.clear();
  }

  ShownTree tree;
  Dial* dial = nullptr;
  std::vector<std::string> log;
  mach_timespec_t now = {1000, 0};
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(ShownDial, ValueRuleWrapsOrClampsThenSnaps) {
  struct Case {
    bool wraps;
    bool snap;
    float step;
    float in;
    float out;
  };
  const Case cases[] = {
      {false, false, 0.01f, -0.5f, 0.0f},    {false, false, 0.01f, 1.5f, 1.0f},
      {true, false, 0.01f, 1.25f, 0.25f},    {true, false, 0.01f, -0.25f, 0.75f},
      {true, false, 0.01f, 1.0f, 1.0f},      {true, false, 0.01f, 3.5f, 0.5f},
      {false, true, 0.3f, 0.95f, 0.9f},      {false, true, 0.3f, 1.0f, 0.9f},
      {false, true, 0.6f, 1.0f, 1.2f},  // the grid comes after the range
      {false, false, 0.01f, INFINITY, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.in << (c.wraps ? " wrapping" : "") << (c.snap ? " snapped" : ""));
    dial->wraps = c.wraps;
    dial->snap_to_step = c.snap;
    dial->step = c.step;
    dial_set_value(dial, 0.125f);
    shown_tree_settle(&tree);
    log.clear();
    dial_set_value(dial, c.in);
    EXPECT_FLOAT_EQ(dial->value, c.out);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(tree.view.needs_display);
    EXPECT_EQ(tree.instance.dirty_rect.width, 35);

    // The same value again: no on_change, no redraw.
    shown_tree_settle(&tree);
    dial_set_value(dial, c.in);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(tree.view.needs_display);
  }
}

TEST_F(ShownDial, ValuesWithoutAPlaceOnTheDialAreIgnoredOrBroughtIn) {
  dial->snap_to_step = false;
  dial_set_value(dial, 0.25f);
  log.clear();
  dial_set_value(dial, NAN);
  dial->wraps = true;
  dial_set_value(dial, INFINITY);
  dial_set_value(dial, -INFINITY);
  EXPECT_EQ(dial->value, 0.25f);
  EXPECT_TRUE(log.empty());
  // So far out that adding a range changes nothing: still ends in the range.
  dial_set_value(dial, 1e30f);
  EXPECT_GE(dial->value, 0.0f);
  EXPECT_LE(dial->value, 1.0f);
  dial_set_value(dial, -1e30f);
  EXPECT_GE(dial->value, 0.0f);
  EXPECT_LE(dial->value, 1.0f);
}

TEST_F(ShownDial, PlainClickStepsTheStateOnceBetweenTouchStartAndEnd) {
  dial_set_state_max(dial, 1);
  EXPECT_EQ(press(1), dial->widget);
  EXPECT_EQ(release(), nullptr);
  EXPECT_EQ(log, (Log{"touch 71 on", "change 0.000000 1", "touch 71 off"}));
  log.clear();
  press(1);
  release();
  EXPECT_EQ(dial->toggle_state, 0);
  EXPECT_EQ(log, (Log{"touch 71 on", "change 0.000000 0", "touch 71 off"}));

  // With a single state a click changes nothing but is still announced.
  dial_set_state_max(dial, 0);
  log.clear();
  press(1);
  release();
  EXPECT_EQ(log, (Log{"touch 71 on", "touch 71 off"}));
}

TEST_F(ShownDial, AnyMotionDuringThePressMakesItADrag) {
  dial_set_state_max(dial, 1);
  press(1, 0, 10, 10);
  EXPECT_EQ(move(10, 10), dial->widget) << "the drag keeps the grab";
  release();
  EXPECT_EQ(dial->toggle_state, 0);
  EXPECT_EQ(log, (Log{"touch 71 on", "touch 71 off"}));
  EXPECT_EQ(move(10, 0), nullptr) << "no drag after the release";
  EXPECT_EQ(dial->value, 0.0f);
}

TEST_F(ShownDial, ShiftPressRestoresDefaultsAndStartsNoDrag) {
  dial_set_state_max(dial, 1);
  dial_set_default(dial, 0.5f);
  for (int32_t button : {1, 3}) {
    SCOPED_TRACE(button);
    dial_set_value(dial, 0.2f);
    dial_set_state(dial, 1);
    log.clear();
    EXPECT_EQ(press(button, PANE_MOD_SHIFT), dial->widget);
    EXPECT_FLOAT_EQ(dial->value, 0.5f);
    EXPECT_EQ(dial->toggle_state, 0);
    EXPECT_EQ(log, (Log{"touch 71 on", "change 0.500000 1", "change 0.500000 0"}));
    EXPECT_FALSE(dial->is_dragging);
    EXPECT_FALSE(dial->is_click);
    release();
  }
}

TEST_F(ShownDial, RightClickSwapsBetweenTheDefaultAndTheLastOtherValue) {
  const auto right_click = [this] {
    EXPECT_EQ(press(3), dial->widget);
    release(3);
  };
  dial_set_default(dial, 0.5f);
  right_click();  // at 0 (not the default): remember 0, go to the default
  EXPECT_FLOAT_EQ(dial->value, 0.5f);
  dial_set_value(dial, 0.2f);
  right_click();
  EXPECT_FLOAT_EQ(dial->value, 0.5f);
  EXPECT_FLOAT_EQ(dial->alternate_value, 0.2f);
  right_click();
  EXPECT_FLOAT_EQ(dial->value, 0.2f);
  right_click();
  EXPECT_FLOAT_EQ(dial->value, 0.5f);
  EXPECT_FALSE(dial->is_dragging);

  dial_set_default(dial, 0.5f);  // alternate becomes the default too
  log.clear();
  right_click();
  EXPECT_EQ(log, (Log{"touch 71 on", "touch 71 off"}));
  log.clear();
  EXPECT_EQ(press(2), dial->widget);  // another button changes nothing but takes the grab
  EXPECT_FLOAT_EQ(dial->value, 0.5f);
  // A second press while the first is held (its release lost) is the same
  // gesture: no second start; the one release ends it.
  press(1);
  release();
  EXPECT_EQ(log, (Log{"touch 71 on", "touch 71 off"}));
}

TEST_F(ShownDial, DragCountsRightAndUpWithTheDragGain) {
  dial->snap_to_step = false;
  dial->lower = -4.0f;
  dial->upper = 4.0f;
  struct Case {
    int32_t dx, dy, modifiers;
    float change;
  };
  const Case cases[] = {
      {0, -250, 0, 1.0f}, {250, 0, 0, 1.0f}, {0, 250, 0, -1.0f}, {0, -2500, PANE_MOD_CONTROL, 1.0f},
      {10, 10, 0, 0.0f},  // right and down cancel out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    dial_set_value(dial, 0.0f);
    press(1, 0, 100, 100);
    EXPECT_EQ(move(100 + c.dx, 100 + c.dy, c.modifiers), dial->widget);
    EXPECT_NEAR(dial->value, c.change, 1e-5);
    release();
  }
}

TEST_F(ShownDial, SnappedDragAddsUpMotionTooSmallToChangeTheValue) {
  // 0.004 of the range per pixel is 0.4 of a step: one pixel moves nothing,
  // the second one completes a step.
  press(1, 0, 0, 100);
  move(0, 99);
  EXPECT_EQ(dial->value, 0.0f);
  move(0, 98);
  EXPECT_FLOAT_EQ(dial->value, 0.01f);
  move(0, 97);
  EXPECT_FLOAT_EQ(dial->value, 0.01f);
}

TEST_F(ShownDial, LongMotionAcrossADetentIsShortenedByHalfADeadZone) {
  start_detent_drag(0.5f - 10 * 0.004f, 100);
  move(0, 50);  // 50 up from 10 below: 50 - 16.5 -> 33, ending 23 past the detent
  EXPECT_NEAR(dial->value, 0.5f + 23 * 0.004f, 1e-5);
  EXPECT_EQ(dial->detent_hold, 0.0f);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(ShownDial, ShortMotionAcrossADetentStopsThereUntilAFullDeadZone) {
  start_detent_drag(0.5f - 10 * 0.004f, 100);
  move(0, 70);  // 30 up: stops at the detent
  EXPECT_EQ(dial->value, 0.5f);
  EXPECT_FLOAT_EQ(dial->detent_hold, 30.0f / 33.0f);
  move(0, 65);  // 35 of 33 pushed: still resting
  EXPECT_EQ(dial->value, 0.5f);
  move(0, 64);  // the next motion leaves
  EXPECT_NEAR(dial->value, 0.504f, 1e-6);
  EXPECT_EQ(dial->detent_hold, 0.0f);

  // The same stop, left downwards once the travel is a dead zone below.
  release();
  start_detent_drag(0.5f - 10 * 0.004f, 100);
  move(0, 70);
  move(0, 134);  // 64 down from the stop: 30 - 64 = -34 of 33
  EXPECT_EQ(dial->value, 0.5f);
  move(0, 135);
  EXPECT_NEAR(dial->value, 0.496f, 1e-6);
}

TEST_F(ShownDial, MotionBeyondTheInt32RangeAcrossADetentStillJumpsIt) {
  // Between the extreme int32 points the drag distance is far beyond the
  // int32 range: it saturates, is more than a dead zone, and so jumps.
  struct Case {
    float from;
    int32_t press_y, to_x, to_y;
    float to;
  };
  const Case cases[] = {
      {0.45f, INT32_MAX, INT32_MAX, INT32_MIN, 1.0f},  // up and right: to upper
      {0.55f, INT32_MIN, INT32_MIN, INT32_MAX, 0.0f},  // down and left: to lower
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    start_detent_drag(c.from, c.press_y);
    EXPECT_EQ(move(c.to_x, c.to_y), dial->widget);
    EXPECT_EQ(dial->value, c.to);
    EXPECT_EQ(dial->detent_hold, 0.0f);
    release();
  }
}

TEST_F(ShownDial, SlowDragRestsOnTheDetent) {
  start_detent_drag(0.45f, 200);
  std::vector<float> values;
  for (int i = 1; i <= 60; i++) {
    move(0, 200 - i);
    values.push_back(dial->value);
  }
  int resting = 0;
  for (size_t i = 0; i < values.size(); i++) {
    if (i > 0) {
      EXPECT_GE(values[i], values[i - 1]);
    }
    if (values[i] == 0.5f) resting++;
  }
  EXPECT_GE(resting, 30);
  EXPECT_LE(resting, 36);
  EXPECT_GT(values.back(), 0.5f);
}

TEST_F(ShownDial, QuickScrollsAccelerateAfterElevenAndResetOnPauseReverseOrLeave) {
  dial->snap_to_step = false;
  dial->upper = 100.0f;
  auto run_up = [&](int events) {
    scroll(WIDGET_SCROLL_UP, 1000);  // after a pause
    for (int i = 1; i < events; i++) scroll(WIDGET_SCROLL_UP, 50);
  };
  auto step_of = [&](int32_t dir, int64_t after_ms) {
    const float before = dial->value;
    scroll(dir, after_ms);
    return (dial->value - before) / 0.01f;
  };

  // Twelve events 50 ms apart: eleven single steps, then 1.025.
  std::vector<float> steps;
  scroll(WIDGET_SCROLL_UP, 1000);
  steps.push_back(dial->value / 0.01f);
  for (int i = 1; i < 12; i++) steps.push_back(step_of(WIDGET_SCROLL_UP, 50));
  for (int i = 0; i < 11; i++) EXPECT_NEAR(steps[i], 1.0f, 1e-3) << i;
  EXPECT_NEAR(steps[11], 1.025f, 1e-3);
  EXPECT_NEAR(step_of(WIDGET_SCROLL_UP, 99), 1.05f, 1e-3) << "99 ms still counts as quick";
  EXPECT_NEAR(step_of(WIDGET_SCROLL_UP, 100), 1.0f, 1e-3) << "100 ms is a pause";

  run_up(12);
  EXPECT_NEAR(step_of(WIDGET_SCROLL_DOWN, 50), -1.0f, 1e-3) << "a reverse is not boosted";
  EXPECT_EQ(dial->scroll_streak, 0);

  run_up(12);
  dial_enter(dial->widget);
  dial_leave(dial->widget);
  EXPECT_NEAR(step_of(WIDGET_SCROLL_UP, 50), 1.0f, 1e-3) << "leaving resets";

  // The boost climbs to 4 and stays; the step is the scroll factor times the
  // boost. A reverse with Control ends the streak: one plain step back.
  dial_set_value(dial, 0.0f);
  run_up(200);
  EXPECT_GE(dial->scroll_boost, 4.0f);
  EXPECT_LT(dial->scroll_boost, 4.001f);
  EXPECT_EQ(dial->scroll_streak, 11);
  dial->scroll_step_factor = 3.0f;
  EXPECT_NEAR(step_of(WIDGET_SCROLL_UP, 10), 12.0f, 1e-2);
  const float before = dial->value;
  scroll(WIDGET_SCROLL_LEFT, 10, PANE_MOD_CONTROL);
  EXPECT_NEAR((dial->value - before) / 0.01f, -1.0f, 1e-2);
}

TEST_F(ShownDial, ScrollAnnouncesOneTouchThatLeavingEnds) {
  dial_set_value(dial, 0.5f);
  log.clear();
  scroll(WIDGET_SCROLL_NONE, 1000);  // no value change, but the touch starts
  scroll(WIDGET_SCROLL_RIGHT, 50);
  scroll(WIDGET_SCROLL_DOWN, 50);
  EXPECT_EQ(log, (Log{"touch 71 on", "change 0.510000 0", "change 0.500000 0"}));
  log.clear();
  dial_leave(dial->widget);  // not hovered: only the touch ends
  dial_leave(dial->widget);
  EXPECT_EQ(log, (Log{"touch 71 off"}));
}

TEST_F(ShownDial, HoverRedrawsOnlyWhenItChanges) {
  dial_enter(dial->widget);
  EXPECT_TRUE(dial->is_hovered);
  EXPECT_TRUE(tree.view.needs_display);
  shown_tree_settle(&tree);
  dial_enter(dial->widget);
  EXPECT_FALSE(tree.view.needs_display);
  dial_leave(dial->widget);
  EXPECT_FALSE(dial->is_hovered);
  EXPECT_TRUE(tree.view.needs_display);
  EXPECT_EQ(tree.instance.dirty_rect.x, 40);
  EXPECT_EQ(tree.instance.dirty_rect.y, 30);
  EXPECT_TRUE(log.empty());
}

// An insensitive dial takes nothing new, but the gesture its press began
// while it was sensitive still ends at the release.
TEST_F(ShownDial, InsensitiveDialTakesNoGrabAndEndsOnlyWhatItBegan) {
  dial_set_state_max(dial, 1);
  press(1);  // a drag under way when the dial turns insensitive
  log.clear();
  dial->is_enabled = false;
  shown_tree_settle(&tree);
  EXPECT_EQ(move(10, 0), nullptr);
  EXPECT_FALSE(dial->is_dragging);
  EXPECT_TRUE(tree.view.needs_display);
  EXPECT_EQ(press(1), nullptr);
  EXPECT_EQ(release(), nullptr);
  EXPECT_EQ(log, (Log{"touch 71 off"}));
  log.clear();
  EXPECT_EQ(release(), nullptr);
  scroll(WIDGET_SCROLL_UP, 1000);
  dial_leave(dial->widget);
  EXPECT_EQ(dial->value, 0.0f);
  EXPECT_EQ(dial->toggle_state, 0);
  EXPECT_TRUE(log.empty());
}

// Only the left button's own release completes a click: a release handed
// over because the grab was taken away, or another button's, ends the
// press's gesture and leaves the click state.
TEST_F(ShownDial, OnlyTheLeftButtonsOwnReleaseCompletesAClick) {
  dial_set_state_max(dial, 1);
  for (int32_t button : {WIDGET_BUTTON_NONE, 3, 2}) {
    SCOPED_TRACE(button);
    log.clear();
    press(1);
    release(button);
    EXPECT_EQ(dial->toggle_state, 0);
    EXPECT_FALSE(dial->is_click);
    EXPECT_EQ(log, (Log{"touch 71 on", "touch 71 off"}));
  }
}

// Scrolling and pressing are two reasons for one gesture: the start comes
// with the first, the end with the last, and every change lies between.
TEST_F(ShownDial, ScrollAndPressShareOneGesture) {
  dial_set_state_max(dial, 1);
  scroll(WIDGET_SCROLL_UP, 1000);
  press(1);
  release();  // a click inside the scroll's gesture
  scroll(WIDGET_SCROLL_UP, 1000);
  dial_leave(dial->widget);
  EXPECT_EQ(log, (Log{"touch 71 on", "change 0.010000 0", "change 0.010000 1", "change 0.020000 1",
                      "touch 71 off"}));
  log.clear();
  press(1);  // pressed, then scrolled: the scroll's leave does not end the press
  scroll(WIDGET_SCROLL_UP, 1000);
  dial_leave(dial->widget);
  EXPECT_EQ(log, (Log{"touch 71 on", "change 0.030000 1"}));
  log.clear();
  release(WIDGET_BUTTON_NONE);
  EXPECT_EQ(log, (Log{"touch 71 off"}));
  EXPECT_EQ(dial->toggle_state, 1) << "no click after the scroll";

  // An owner going away ends whatever is open, once.
  log.clear();
  scroll(WIDGET_SCROLL_UP, 1000);
  press(1);
  dial_end_gesture(dial);
  dial_end_gesture(dial);
  release();
  EXPECT_FALSE(dial->is_dragging);
  EXPECT_EQ(dial->toggle_state, 1);
  EXPECT_EQ(log, (Log{"touch 71 on", "change 0.040000 1", "touch 71 off"}));
}

TEST_F(ShownDial, StateRulesClampAndReduce) {
  dial_set_state_max(dial, 3);
  dial_set_state(dial, 7);
  EXPECT_EQ(dial->toggle_state, 3);
  dial_set_state(dial, -2);
  EXPECT_EQ(dial->toggle_state, 0);
  dial_set_state(dial, 3);
  dial_set_state_max(dial, 1);  // 3 mod 2
  EXPECT_EQ(dial->toggle_state, 1);
  dial_set_state_max(dial, 9);
  EXPECT_EQ(dial->toggle_state_max, 3);
  EXPECT_EQ(log, (Log{"change 0.000000 3", "change 0.000000 0", "change 0.000000 3",
                      "change 0.000000 1"}));

  // A new tint redraws only a dial that shows that state.
  shown_tree_settle(&tree);
  dial_set_state_color(dial, 2, 1, 1, 0, 0.3f);
  EXPECT_FALSE(tree.view.needs_display);
  dial_set_state_color(dial, 1, 1, 0, 0, 0.3f);
  EXPECT_TRUE(tree.view.needs_display);
  EXPECT_EQ(dial->state_colors[3], 0.3f);
}

TEST(Dial, BadRangesAndOutOfMemoryGiveNoDial) {
  struct Range {
    float lower, upper, step;
  };
  for (Range r : {Range{1, 1, 0.1f}, Range{1, 0, 0.1f}, Range{0, 1, 0}, Range{0, 1, -1},
                  Range{0, NAN, 0.1f}, Range{-INFINITY, 1, 0.1f}, Range{-3e38f, 3e38f, 1}})
    EXPECT_EQ(dial_new(r.lower, r.upper, r.step), nullptr)
        << r.lower << " " << r.upper << " " << r.step;

  const long allocations = for_each_failing_allocation([] { return dial_new(0.0f, 1.0f, 0.01f); },
                                                       [](Dial* dial, bool hit, long leaked) {
                                                         if (hit) {
                                                           EXPECT_EQ(dial, nullptr);
                                                           EXPECT_EQ(leaked, 0);
                                                         }
                                                         dial_free(dial);
                                                       });
  EXPECT_GT(allocations, 0);

  Dial* dial = dial_new(0.0f, 1.0f, 0.01f);
  const float detents[2] = {0.25f, 0.75f};
  EXPECT_TRUE(dial_set_detents(dial, 2, detents));
  alloc_fail::fail_nth(1);
  EXPECT_FALSE(dial_set_detents(dial, 1, detents));
  alloc_fail::fail_nth(0);
  EXPECT_FALSE(dial_set_detents(dial, 34, detents));
  EXPECT_FALSE(dial_set_detents(dial, 1, nullptr));
  EXPECT_EQ(dial->detent_count, 2);
  EXPECT_EQ(dial->detent_values[1], 0.75f);
  EXPECT_TRUE(dial_set_detents(dial, 0, nullptr));
  EXPECT_EQ(dial->detent_values, nullptr);
  dial_free(dial);
}
