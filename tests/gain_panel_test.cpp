// The gain panel and its dials' callbacks: the tree the panel builds, the
// cell images, the position <-> gain mapping, port events, the writes that
// pointer gestures produce, the dB annotation, teardown after running out of
// memory at every allocation, and a picture of the whole panel.
//
// The host is a recording write function and a recording ui:touch feature;
// the panel is laid out exactly as the editor's instantiation does it and
// pointer presses enter at the root, as the rendering host delivers them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "annotation_picture.h"
#include "area_queue.h"
#include "container.h"
#include "gain_dial.h"
#include "gain_panel.h"
#include "gl_ui_descriptor.h"
#include "pane_view.h"
#include "scale_menu.h"
#include "table.h"
#include "vbox.h"
#include "widget_tree.h"

namespace {

// ---------------------------------------------------------------- the host

struct Write {
  uint32_t port, size, protocol, bits;
};
struct Touch {
  uint32_t port;
  bool grabbed;
};
struct Host {
  std::vector<Write> writes;
  std::vector<Touch> touches;
};

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

void record_write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                  const void* buffer) {
  uint32_t bits;
  std::memcpy(&bits, buffer, sizeof bits);
  static_cast<Host*>(controller)->writes.push_back({port, size, protocol, bits});
}

void record_touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
  static_cast<Host*>(handle)->touches.push_back({port, grabbed});
}

// One float write to the port of matrix index k.
Write write_of(uint32_t k, float gain) { return {48 + k, 4, 0, bits_of(gain)}; }

void expect_writes(const Host& host, const std::vector<Write>& expected) {
  ASSERT_EQ(host.writes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(host.writes[i].port, expected[i].port) << "write " << i;
    EXPECT_EQ(host.writes[i].size, expected[i].size) << "write " << i;
    EXPECT_EQ(host.writes[i].protocol, expected[i].protocol) << "write " << i;
    EXPECT_EQ(host.writes[i].bits, expected[i].bits)
        << "write " << i << " port " << expected[i].port;
  }
}

// ------------------------------------------------------------ the grid

float step_position(int step) { return static_cast<float>(step) * GAIN_DIAL_STEP; }

// The grid step a position lies on; -1 when it lies on none.
int step_of(float position) {
  const int step = static_cast<int>(std::rint(position / GAIN_DIAL_STEP));
  return step_position(step) == position ? step : -1;
}

// The gain 2^(25 p^(1/8) - 24) in long double, for comparing with the
// panel's double-precision route.
long double exact_gain(float position) {
  return std::exp2(25.0L * std::pow(static_cast<long double>(position), 0.125L) - 24.0L);
}

bool within_one_ulp(float got, long double exact) {
  const float nearest = static_cast<float>(exact);
  return got == nearest || got == std::nextafter(nearest, 0.0f) ||
         got == std::nextafter(nearest, 4.0f);
}

// --------------------------------------------------------- the panel

// A shown panel laid out as instantiation lays it out: scale, measure,
// allocate, geometry.
struct Editor {
  Host host;
  LV2UI_Touch touch{&host, record_touch};
  LV2_Feature touch_feature{LV2_UI__touch, &touch};
  PaneViewImpl view{};
  GlUiInstance instance{};
  GainPanel* panel = nullptr;
  int32_t w = 0, h = 0;
};

void editor_open(Editor* e, bool with_touch) {
  e->instance.view = &e->view;
  e->instance.user_scale = 1.0f;
  e->instance.area_queue = area_queue_new(AREA_QUEUE_CAPACITY);
  const LV2_Feature* features[] = {with_touch ? &e->touch_feature : nullptr, nullptr};
  e->panel = gain_panel_new(&e->instance, features, record_write, &e->host);
  ASSERT_NE(e->panel, nullptr);
  e->instance.panel = e->panel;
  e->instance.root = e->panel->root;
  Widget* root = e->panel->root;
  tree_set_scale(root, root->scale);
  root->on_measure(root, &e->w, &e->h);
  root->on_allocate(root, e->w, e->h);
  tree_update_geometry(root, true);
}

void editor_close(Editor* e) {
  gain_panel_free(e->panel);
  area_queue_free(e->instance.area_queue);
}

class GainPanelTest : public testing::Test {
 protected:
  void SetUp() override { editor_open(&e, true); }
  void TearDown() override { editor_close(&e); }

  Dial* dial(uint32_t input, uint32_t output) { return e.panel->dials[input * 24 + output]; }

  void port_event(uint32_t port, float value, uint32_t format = 0) {
    gl_ui_port_update(&e.instance, port, sizeof value, format, &value);
  }

  // A press at the dial's centre, entering at the root; returns the grab.
  Widget* press(Dial* d, int32_t button, int32_t modifiers = 0) {
    const WidgetEvent ev = {static_cast<int32_t>(d->widget->abs_rect.x) + 17,
                            static_cast<int32_t>(d->widget->abs_rect.y) + 17, modifiers, 0, button};
    return e.panel->root->on_press(e.panel->root, &ev);
  }
  // Motion and release go to the grab, in its coordinates.
  void move(Widget* grab, int32_t x, int32_t y) {
    const WidgetEvent ev = {x, y, 0, 0, -1};
    grab->on_motion(grab, &ev);
  }
  void release(Widget* grab, int32_t button) {
    const WidgetEvent ev = {17, 17, 0, 0, button};
    grab->on_release(grab, &ev);
  }

  std::string annotation(Dial* d) {
    char text[GAIN_DIAL_ANNOTATION_BYTES];
    gain_dial_annotation_text(d, text);
    return text;
  }

  Editor e;
};

void expect_rgb(const float* c, float r, float g, float b, const char* what) {
  EXPECT_EQ(c[0], r) << what;
  EXPECT_EQ(c[1], g) << what;
  EXPECT_EQ(c[2], b) << what;
  EXPECT_EQ(c[3], 1.0f) << what;
}

void expect_indicator_silent(const Dial* d) {
  expect_rgb(d->palette[0], 0.05f, 0.05f, 0.05f, "near-black");
}
void expect_indicator_unity(const Dial* d) { expect_rgb(d->palette[0], 0.2f, 1.0f, 0.2f, "green"); }
void expect_indicator_other(const Dial* d) {
  expect_rgb(d->palette[0], 0.95f, 0.95f, 0.95f, "near-white");
}

std::string label_text(const Label* l) { return l->text; }

// ================================================================ tests

TEST_F(GainPanelTest, TableHoldsHeadingLabelsAndDialsInAttachOrder) {
  GainPanel* p = e.panel;
  Widget* root = p->root;
  EXPECT_EQ(root->parent, root);
  EXPECT_EQ(root->instance, &e.instance);
  EXPECT_EQ(root->on_press, root_press);
  EXPECT_EQ(root->on_allocate, vbox_layout);
  EXPECT_EQ(static_cast<BoxLayout*>(root->priv)->spacing, 2);
  EXPECT_FALSE(static_cast<BoxLayout*>(root->priv)->uniform);
  ASSERT_EQ(root->n_children, 1u);
  EXPECT_EQ(root->children[0], p->table);
  EXPECT_EQ(p->table->pack_flags, WIDGET_PACK_EXPAND | WIDGET_PACK_FILL);

  const TableLayout* t = static_cast<TableLayout*>(p->table->priv);
  EXPECT_EQ(t->row_count, 26u);
  EXPECT_EQ(t->col_count, 25u);
  ASSERT_EQ(p->table->n_children, 625u);
  ASSERT_EQ(t->cell_count, 625u);

  // What each child should be and where: widget, columns, rows, padding.
  struct Expected {
    Widget* widget;
    int32_t col0, col1, row0, row1, pad;
  };
  std::vector<Expected> expected = {{p->heading->widget, 1, 25, 0, 1, 2}};
  for (int i = 0; i < 24; i++) {
    expected.push_back({p->input_labels[i]->widget, 0, 1, i + 1, i + 2, 2});
    for (int o = 0; o < 24; o++)
      expected.push_back({p->dials[24 * i + o]->widget, o + 1, o + 2, i + 1, i + 2, 0});
  }
  for (int o = 0; o < 24; o++)
    expected.push_back({p->output_labels[o]->widget, o + 1, o + 2, 25, 26, 2});
  for (size_t n = 0; n < expected.size(); n++) {
    const TableCell& c = t->cells[n];
    EXPECT_EQ(p->table->children[n], expected[n].widget) << "child " << n;
    EXPECT_EQ(c.widget, expected[n].widget) << "cell " << n;
    EXPECT_EQ(c.col_begin, expected[n].col0) << "cell " << n;
    EXPECT_EQ(c.col_end, expected[n].col1) << "cell " << n;
    EXPECT_EQ(c.row_begin, expected[n].row0) << "cell " << n;
    EXPECT_EQ(c.row_end, expected[n].row1) << "cell " << n;
    EXPECT_EQ(c.pad_x, expected[n].pad) << "cell " << n;
    EXPECT_EQ(c.pad_y, expected[n].pad) << "cell " << n;
  }

  EXPECT_EQ(label_text(p->heading), "Quillon");
  for (int n = 0; n < 24; n++) {
    EXPECT_EQ(label_text(p->input_labels[n]), "In " + std::to_string(n + 1));
    EXPECT_EQ(label_text(p->output_labels[n]), "Out\n" + std::to_string(n + 1));
  }

  // Laid out: the dials sit edge to edge, row by row, column by column.
  const cairo_rectangle_t& first = dial(0, 0)->widget->abs_rect;
  EXPECT_EQ(first.width, 35);
  EXPECT_EQ(first.height, 34);
  EXPECT_EQ(dial(23, 23)->widget->abs_rect.x, first.x + 23 * 35);
  EXPECT_EQ(dial(23, 23)->widget->abs_rect.y, first.y + 23 * 34);
  EXPECT_LT(p->input_labels[0]->widget->abs_rect.x, first.x);
  EXPECT_GT(p->output_labels[0]->widget->abs_rect.y, dial(23, 0)->widget->abs_rect.y);
}

TEST_F(GainPanelTest, EveryDialStartsSilentWithItsSettings) {
  const float unity = 0.7213896f;
  EXPECT_EQ(GAIN_DIAL_UNITY_POSITION, unity);
  EXPECT_EQ(GAIN_DIAL_STEP, 0.0037572375f);
  EXPECT_TRUE(e.host.writes.empty());
  EXPECT_FALSE(e.panel->suppress_writes);
  for (uint32_t i = 0; i < 24; i++)
    for (uint32_t o = 0; o < 24; o++) {
      SCOPED_TRACE(testing::Message() << "dial " << i << ", " << o);
      const Dial* d = dial(i, o);
      const uint32_t k = 24 * i + o;
      EXPECT_EQ(gain_dial_index(d->widget), k);
      EXPECT_EQ(d->lower, 0.0f);
      EXPECT_EQ(d->upper, 1.0f);
      EXPECT_EQ(d->step, GAIN_DIAL_STEP);
      EXPECT_EQ(d->value, 0.0f);
      EXPECT_EQ(d->toggle_state, 0);
      EXPECT_EQ(d->toggle_state_max, 1);
      EXPECT_EQ(d->toggle_state_default, 0);
      const float def = i == o ? unity : 0.0f;
      EXPECT_EQ(d->default_value, def);
      EXPECT_EQ(d->alternate_value, def);
      if (i == o)
        expect_indicator_unity(d);
      else
        expect_indicator_silent(d);
      ASSERT_EQ(d->detent_count, 1);
      EXPECT_EQ(d->detent_values[0], unity);
      EXPECT_EQ(d->state_colors[0], 1.0f);
      EXPECT_EQ(d->state_colors[1], 0.0f);
      EXPECT_EQ(d->state_colors[2], 0.0f);
      EXPECT_EQ(d->state_colors[3], 0.3f);
      EXPECT_EQ(d->style_flags, 3);
      EXPECT_EQ(d->widget->on_press, gain_dial_press);
      EXPECT_EQ(d->on_change, gain_dial_changed);
      EXPECT_EQ(d->on_annotate, gain_dial_annotate);
      EXPECT_EQ(d->on_change_data, e.panel);
      EXPECT_EQ(d->on_annotate_data, e.panel);
      EXPECT_EQ(d->touch_fn, record_touch);
      EXPECT_EQ(d->touch_handle, &e.host);
      EXPECT_EQ(d->touch_port, 48 + k);
      EXPECT_EQ(d->backdrop_scale, 2.0f);
    }
}

TEST_F(GainPanelTest, CornerDialsCarryIndexPortAndImage) {
  struct Case {
    uint32_t input, output, index, port;
    int image;
  };
  const Case cases[] = {
      {0, 0, 0, 48, 4}, {0, 23, 23, 71, 5},  {23, 0, 552, 600, 2}, {23, 23, 575, 623, 3},
      {0, 7, 7, 55, 1}, {9, 0, 216, 264, 2}, {9, 7, 223, 271, 0},  {9, 23, 239, 287, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dial " << c.input << ", " << c.output);
    const Dial* d = dial(c.input, c.output);
    EXPECT_EQ(gain_dial_index(d->widget), c.index);
    EXPECT_EQ(d->touch_port, c.port);
    EXPECT_EQ(d->backdrop, e.panel->cell_images[c.image]);
  }
}

TEST(GainPanel, TouchComesFromTheLastTouchFeatureOnly) {
  Host host;
  LV2UI_Touch first{&host, record_touch}, last{&host, record_touch};
  LV2_Feature other{LV2_UI__parent, nullptr}, f1{LV2_UI__touch, &first}, f2{LV2_UI__touch, &last};
  const LV2_Feature* twice[] = {&f1, &other, &f2, nullptr};
  GainPanel* p = gain_panel_new(nullptr, twice, record_write, &host);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->touch, &last);
  gain_panel_free(p);

  const LV2_Feature* none[] = {&other, nullptr};
  p = gain_panel_new(nullptr, none, record_write, &host);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->touch, nullptr);
  for (const Dial* d : p->dials) EXPECT_EQ(d->touch_fn, nullptr);
  gain_panel_free(p);
  EXPECT_TRUE(host.writes.empty());
}

// The six backdrops, pixel by pixel: lines and arrows in grey 0.6 where the
// image's row says, grey 0.24 everywhere else, all opaque. Arrow edges are
// antialiased, so pixels within a pixel of a triangle's edge may lie between.
TEST(GainPanelCellImages, DrawLinesAndArrowsOnGrey) {
  Host host;
  const LV2_Feature* features[] = {nullptr};
  GainPanel* p = gain_panel_new(nullptr, features, record_write, &host);
  ASSERT_NE(p, nullptr);

  struct Kind {
    bool entry, full_row, full_column;
  };
  const Kind kinds[6] = {{true, true, true},  {true, true, false},  {false, true, true},
                         {true, false, true}, {false, true, false}, {true, false, false}};
  // A triangle in image pixels (points doubled) and a point's depth inside
  // it: the smallest signed distance to its edges, negative outside.
  struct Tri {
    double x[3], y[3];
  };
  const Tri entry = {{10, 0, 0}, {35, 27, 43}};
  const Tri exit = {{35, 27, 43}, {68, 58, 58}};
  auto depth = [](const Tri& t, double px, double py) {
    double d = 1e9;
    for (int n = 0; n < 3; n++) {
      const int m = (n + 1) % 3, o = (n + 2) % 3;
      const double ex = t.x[m] - t.x[n], ey = t.y[m] - t.y[n];
      const double len = std::hypot(ex, ey);
      double s = (ex * (py - t.y[n]) - ey * (px - t.x[n])) / len;
      const double so = ex * (t.y[o] - t.y[n]) - ey * (t.x[o] - t.x[n]);
      if (so < 0) s = -s;  // inside is the side of the third corner
      d = std::min(d, s);
    }
    return d;
  };
  const int background = 61, line = 153;  // 0.24 and 0.6 as cairo stores them

  for (int k = 0; k < 6; k++) {
    cairo_surface_t* img = p->cell_images[k];
    ASSERT_EQ(cairo_image_surface_get_format(img), CAIRO_FORMAT_ARGB32);
    ASSERT_EQ(cairo_image_surface_get_width(img), 70);
    ASSERT_EQ(cairo_image_surface_get_height(img), 68);
    int wrong = 0;
    for (int y = 0; y < 68; y++)
      for (int x = 0; x < 70; x++) {
        const uint32_t px = image_pixel(img, x, y);
        const int a = px >> 24, r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
        const double cx = x + 0.5, cy = y + 0.5;
        const bool on_row = y >= 34 && y < 36 && x < (kinds[k].full_row ? 70 : 35);
        const bool on_column = x >= 34 && x < 36 && y >= (kinds[k].full_column ? 0 : 35);
        double inside = depth(exit, cx, cy);
        if (kinds[k].entry) inside = std::max(inside, depth(entry, cx, cy));
        bool ok = a == 255 && r == g && g == b;
        if (on_row || on_column || inside > 0.75)
          ok = ok && r == line;
        else if (inside < -0.75)
          ok = ok && r == background;
        else
          ok = ok && r >= background && r <= line;
        if (!ok && wrong++ < 5)
          ADD_FAILURE() << "image " << k << " pixel " << x << ", " << y << ": " << std::hex << px;
      }
    EXPECT_EQ(wrong, 0) << "image " << k;
  }
  gain_panel_free(p);
}

// ------------------------------------------------------------- mapping

TEST(GainMapping, EveryStepMapsToAGainAndBack) {
  Host host;
  PaneViewImpl view{};
  GlUiInstance instance{};
  instance.view = &view;
  const LV2_Feature* features[] = {nullptr};
  GainPanel* p = gain_panel_new(&instance, features, record_write, &host);
  ASSERT_NE(p, nullptr);
  instance.panel = p;
  Dial* d = p->dials[5];

  EXPECT_EQ(gain_dial_position_to_gain(0.0f), 0.0f);
  for (int s = 1; s <= 266; s++) {
    const float pos = step_position(s);
    const float g = gain_dial_position_to_gain(pos);
    EXPECT_TRUE(within_one_ulp(g, exact_gain(pos))) << "step " << s << " gain " << g;
    // The host reports the gain back, as it would after the write.
    gl_ui_port_update(&instance, 53, 4, 0, &g);
    EXPECT_EQ(d->value, pos) << "step " << s;
  }
  EXPECT_EQ(gain_dial_position_to_gain(step_position(192)), 1.0f);
  EXPECT_NEAR(gain_dial_position_to_gain(step_position(266)), 1.9975f, 5e-5f);
  EXPECT_EQ(gain_dial_position_to_gain(1.0f), 2.0f);
  EXPECT_NEAR(gain_dial_position_to_gain(std::nextafter(0.0f, 1.0f)), std::ldexp(1.0f, -24), 1e-11);
  EXPECT_TRUE(host.writes.empty());
  gain_panel_free(p);
}

TEST(GainMapping, GainsLandOnTheirSteps) {
  struct Case {
    float gain;
    int step;
  };
  const float inf = INFINITY;
  const Case cases[] = {{1.0f, 192},  {0.5f, 137},
                        {0.1f, 58},   {0.0003f, 1},
                        {0.0001f, 0}, {2.0f, 266},
                        {4.0f, 266},  {inf, 266},
                        {0.0f, 0},    {-0.0f, 0},
                        {1e-30f, 0},  {-1.0f, 192},
                        {-inf, 266},  {std::ldexp(1.0f, -25), 0}};
  Dial* d = dial_new(0.0f, 1.0f, GAIN_DIAL_STEP);
  for (const Case& c : cases) {
    dial_set_value(d, gain_dial_gain_to_position(c.gain));
    EXPECT_EQ(step_of(d->value), c.step) << "gain " << c.gain;
  }
  dial_free(d);

  // Exact landing points, and the inverse written out: the eighth root of
  // the position is (6 log2 |g| + 144) / 150.
  EXPECT_EQ(gain_dial_gain_to_position(1.0f), GAIN_DIAL_UNITY_POSITION);
  EXPECT_EQ(gain_dial_gain_to_position(2.0f), 1.0f);
  for (float g = 1e-7f; g < 2.0f; g *= 1.37f) {
    const double root = (6.0 * std::log2(static_cast<double>(g)) + 144.0) / 150.0;
    EXPECT_NEAR(std::pow(static_cast<double>(gain_dial_gain_to_position(g)), 0.125), root, 2e-7)
        << "gain " << g;
    EXPECT_EQ(gain_dial_gain_to_position(-g), gain_dial_gain_to_position(g));
  }
  EXPECT_TRUE(std::isnan(gain_dial_gain_to_position(NAN)));
}

// --------------------------------------------------------- port events

TEST_F(GainPanelTest, PortEventsSetPositionAndPolarityWithoutWriting) {
  struct Case {
    float gain;
    int step;
    int state;
    const char* text;
  };
  const Case cases[] = {
      {1.0f, 192, 0, "+0.0dB"},   {-1.0f, 192, 1, "Ø+0.0dB"}, {0.5f, 137, 0, "-6.0dB"},
      {2.0f, 266, 0, "+6.0dB"},   {4.0f, 266, 0, "+6.0dB"},   {INFINITY, 266, 0, "+6.0dB"},
      {-4.0f, 266, 1, "Ø+6.0dB"}, {0.0003f, 1, 0, "-69.6dB"}, {0.0001f, 0, 0, "-infdB"},
      {0.0f, 0, 0, "-infdB"},     {-0.0f, 0, 0, "-infdB"},    {-1e-9f, 0, 1, "Ø-infdB"},
  };
  Dial* d = dial(0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gain " << c.gain);
    port_event(48, c.gain);
    EXPECT_EQ(step_of(d->value), c.step);
    EXPECT_EQ(d->toggle_state, c.state);
    EXPECT_EQ(annotation(d), c.text);
    EXPECT_FALSE(e.panel->suppress_writes);
  }
  EXPECT_TRUE(e.host.writes.empty());
  EXPECT_NEAR(gain_dial_position_to_gain(step_position(137)), 0.50296f, 5e-6f);

  // The indicator follows the position only: green at exactly unity, in
  // either polarity; near-white elsewhere; near-black at silence.
  port_event(48, -1.0f);
  expect_indicator_unity(d);
  port_event(48, 0.5f);
  expect_indicator_other(d);
  port_event(48, 0.0f);
  expect_indicator_silent(d);
  port_event(48 + 24 * 3 + 9, 1.0f);  // an off-diagonal dial at unity is green too
  expect_indicator_unity(dial(3, 9));
  EXPECT_TRUE(e.host.writes.empty());
}

TEST_F(GainPanelTest, PortEventsOutsideTheGainsOrNotANumberChangeNothing) {
  port_event(48 + 23, -0.5f);  // dial (0, 23): step 137, state 1
  port_event(623, 0.5f);       // dial (23, 23)
  auto snapshot = [&] {
    std::vector<std::pair<float, int32_t>> all;
    for (const Dial* d : e.panel->dials) all.push_back({d->value, d->toggle_state});
    return all;
  };
  const auto before = snapshot();
  port_event(47, 1.0f);
  port_event(0, 1.0f);
  port_event(624, 1.0f);
  port_event(0xffffffffu, 1.0f);
  port_event(48, 1.0f, 1);
  port_event(71, NAN);
  port_event(71, -NAN);
  port_event(623, NAN);
  gl_ui_port_update(&e.instance, 48, 4, 0, nullptr);
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(e.host.writes.empty());
}

// --------------------------------------------------------------- writes

TEST_F(GainPanelTest, DraggingWritesTheSignedGainAgainAfterAPortEvent) {
  Dial* d = dial(2, 5);
  const uint32_t k = 2 * 24 + 5;
  port_event(48 + k, -0.5f);  // state 1 from the host, nothing written
  ASSERT_TRUE(e.host.writes.empty());

  Widget* grab = press(d, 1);
  ASSERT_EQ(grab, d->widget);
  move(grab, 17, 7);  // ten pixels up
  const float up = d->value;
  move(grab, 17, 2);
  const float further = d->value;
  release(grab, 1);
  EXPECT_GT(up, step_position(137));
  EXPECT_GT(further, up);
  expect_writes(e.host, {write_of(k, -gain_dial_position_to_gain(up)),
                         write_of(k, -gain_dial_position_to_gain(further))});
  EXPECT_EQ(d->toggle_state, 1);  // a drag is not a click
  ASSERT_EQ(e.host.touches.size(), 2u);
  EXPECT_EQ(e.host.touches[0].port, 48 + k);
  EXPECT_TRUE(e.host.touches[0].grabbed);
  EXPECT_FALSE(e.host.touches[1].grabbed);
}

TEST_F(GainPanelTest, AClickFlipsThePolarityAndWritesTheOtherSign) {
  Dial* silent = dial(4, 1);
  Dial* unity = dial(4, 4);
  port_event(48 + 4 * 24 + 4, 1.0f);
  for (int n = 0; n < 2; n++) {
    release(press(silent, 1), 1);
    release(press(unity, 1), 1);
  }
  const uint32_t ks = 4 * 24 + 1, ku = 4 * 24 + 4;
  expect_writes(e.host,
                {write_of(ks, -0.0f), write_of(ku, -1.0f), write_of(ks, 0.0f), write_of(ku, 1.0f)});
  EXPECT_EQ(silent->toggle_state, 0);
  EXPECT_EQ(unity->toggle_state, 0);
}

TEST_F(GainPanelTest, ShiftPressReturnsADialToItsDefault) {
  struct Case {
    uint32_t input, output;
    float reset;  // the default position's gain
  };
  const Case cases[] = {{6, 6, 1.0f}, {6, 7, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dial " << c.input << ", " << c.output);
    e.host.writes.clear();
    Dial* d = dial(c.input, c.output);
    const uint32_t k = 24 * c.input + c.output;
    port_event(48 + k, -0.5f);
    const Widget* grab = press(d, 1, 1);  // Shift
    EXPECT_EQ(grab, d->widget);
    EXPECT_FALSE(d->is_dragging);
    EXPECT_EQ(d->value, d->default_value);
    EXPECT_EQ(d->toggle_state, 0);
    // The value is reset first, still inverted, then the polarity.
    expect_writes(e.host, {write_of(k, -c.reset), write_of(k, c.reset)});
  }
}

// A middle click routes a row: in column order, every dial whose value
// changes writes once, negated in polarity state 1.
TEST_F(GainPanelTest, MiddleClickRoutesTheRowExclusively) {
  const uint32_t row = 10 * 24;
  port_event(48 + row + 2, 0.5f);
  port_event(48 + row + 7, -0.25f);  // inverted: zeroing it writes -0
  port_event(48 + row + 20, 2.0f);
  port_event(48 + row + 10, -0.0f);
  Dial* clicked = dial(10, 12);
  port_event(48 + row + 12, -0.0001f);  // silent, but inverted

  Widget* grab = press(clicked, 2);
  EXPECT_EQ(grab, clicked->widget);
  EXPECT_FALSE(clicked->is_dragging);
  EXPECT_FALSE(clicked->is_click);
  EXPECT_TRUE(e.host.touches.empty());
  expect_writes(e.host, {write_of(row + 2, 0.0f), write_of(row + 7, -0.0f),
                         write_of(row + 12, -1.0f), write_of(row + 20, 0.0f)});
  EXPECT_EQ(clicked->value, GAIN_DIAL_UNITY_POSITION);
  EXPECT_EQ(dial(10, 7)->toggle_state, 1);  // polarity states are left alone
  for (uint32_t o = 0; o < 24; o++)
    if (o != 12) {
      EXPECT_EQ(dial(10, o)->value, 0.0f) << "column " << o;
    }

  // Now sounding: a middle click silences the row, which only it was in.
  port_event(48 + row + 3, 0.1f);
  e.host.writes.clear();
  press(clicked, 2);
  expect_writes(e.host, {write_of(row + 3, 0.0f), write_of(row + 12, -0.0f)});

  // Other rows are untouched; an insensitive dial takes no middle click.
  EXPECT_EQ(dial(9, 12)->value, 0.0f);
  e.host.writes.clear();
  clicked->is_enabled = false;
  const WidgetEvent middle = {17, 17, 0, 0, 2};
  EXPECT_EQ(gain_dial_press(clicked->widget, &middle), nullptr);
  EXPECT_TRUE(e.host.writes.empty());
}

// ----------------------------------------------------------- annotation

// Draws one dial alone at its own origin, hovered.
cairo_surface_t* draw_dial(Dial* d) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 35, 34);
  cairo_t* cr = cairo_create(s);
  cairo_rectangle_t area = {0, 0, 35, 34};
  dial_draw(d->widget, cr, &area);
  EXPECT_FALSE(cairo_has_current_point(cr));
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

TEST_F(GainPanelTest, AnnotationSitsCentredOnTheDialsBottomEdge) {
  Dial* d = dial(1, 1);
  port_event(48 + 25, -1.0f);
  d->is_hovered = true;
  cairo_surface_t* with = draw_dial(d);
  d->on_annotate = nullptr;
  cairo_surface_t* without = draw_dial(d);
  d->on_annotate = gain_dial_annotate;

  int x0 = 35, x1 = -1, y0 = 34, y1 = -1, white = 0;
  for (int y = 0; y < 34; y++)
    for (int x = 0; x < 35; x++) {
      const uint32_t a = image_pixel(with, x, y), b = image_pixel(without, x, y);
      if (a == b) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      if ((a & 0xff) > 200 && ((a >> 8) & 0xff) > 200) white++;
    }
  EXPECT_GT(white, 5);                          // the text is white
  EXPECT_EQ(y1, 33);                            // down to the bottom edge
  EXPECT_GT(y0, 17);                            // the box stays below the knob's centre
  EXPECT_NEAR((x0 + x1 + 1) * 0.5, 17.5, 2.0);  // centred
  cairo_surface_destroy(with);
  cairo_surface_destroy(without);
}

TEST_F(GainPanelTest, AnnotationIsItsTextInMono9pxOnAHalfBlackBox) {
  // Annotations that fit the cell, drawn by the panel's annotate callback
  // alone: the box and the white text where they must lie.
  const struct {
    uint32_t input, output;
    float gain;
    const char* text;
  } cases[] = {{0, 0, 1.0f, "+0.0dB"}, {2, 5, 0.5f, "-6.0dB"}, {7, 3, 2.0f, "+6.0dB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Dial* d = dial(c.input, c.output);
    port_event(48 + 24 * c.input + c.output, c.gain);
    ASSERT_EQ(annotation(d), c.text);
    const double squeeze = annotation_picture::expect_picture(
        d, d->on_annotate, d->on_annotate_data, c.text, "Mono 9px", 1.0, 35);
    EXPECT_EQ(squeeze, 1.0) << "it fits";
  }
}

// -------------------------------------------------------- out of memory

TEST(GainPanelOutOfMemory, EveryFailedAllocationReleasesEverything) {
  Host host;
  PaneViewImpl view{};
  GlUiInstance instance{};
  instance.view = &view;
  LV2UI_Touch touch{&host, record_touch};
  LV2_Feature touch_feature{LV2_UI__touch, &touch};
  const LV2_Feature* features[] = {&touch_feature, nullptr};
  const long allocations = for_each_failing_allocation(
      [&] { return gain_panel_new(&instance, features, record_write, &host); },
      [&](GainPanel* panel, bool hit, long leaked) {
        if (hit) {
          EXPECT_EQ(panel, nullptr);
          EXPECT_EQ(leaked, 0);
        } else {
          ASSERT_NE(panel, nullptr);
          gain_panel_free(panel);
        }
      });
  EXPECT_GT(allocations, 576 * 4);
  EXPECT_TRUE(host.writes.empty());
}

// --------------------------------------------------------------- picture

// The whole panel as the display draws it, with dial (2, 3) hovered (its
// annotation showing) and dial (5, 5) inverted at unity, left in the build
// tree for a person to look at; plus the checks a picture allows.
TEST_F(GainPanelTest, WholePanelPicture) {
  port_event(48 + 5 * 24 + 5, -1.0f);
  port_event(48 + 2 * 24 + 3, 0.5f);
  port_event(48 + 7 * 24 + 0, 1.0f);
  dial(2, 3)->widget->on_enter(dial(2, 3)->widget);
  tree_update_geometry(e.panel->root, true);

  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, e.w, e.h);
  cairo_t* cr = cairo_create(s);
  cairo_rectangle_t area = {0, 0, static_cast<double>(e.w), static_cast<double>(e.h)};
  container_draw(e.panel->root, cr, &area);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const std::string path = std::string(QUILLON_TEST_OUTPUT_DIR) + "/gain_panel.png";
  EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);

  auto at = [&](double x, double y) {
    return image_pixel(s, static_cast<int>(x), static_cast<int>(y)) & 0xffffff;
  };
  // The row line runs through the left edge of every dial cell and the
  // column line through the bottom edge, both in grey 0.6.
  for (uint32_t i = 0; i < 24; i++)
    for (uint32_t o = 0; o < 24; o++) {
      const cairo_rectangle_t& r = dial(i, o)->widget->abs_rect;
      EXPECT_EQ(at(r.x + 2, r.y + 17), 0x999999u) << i << ", " << o;
      if (i != 2 || o != 3) {  // the hovered dial's annotation covers its arrow
        EXPECT_EQ(at(r.x + 17, r.y + 31), 0x999999u) << i << ", " << o;
      }
      EXPECT_EQ(at(r.x + 2, r.y + 2), 0x3d3d3du) << i << ", " << o;
    }
  // Inverted: the knob is tinted red.
  const cairo_rectangle_t& inv = dial(5, 5)->widget->abs_rect;
  const cairo_rectangle_t& plain = dial(4, 4)->widget->abs_rect;
  const uint32_t tinted = at(inv.x + 17, inv.y + 24), untinted = at(plain.x + 17, plain.y + 24);
  EXPECT_GT((tinted >> 16) & 0xff, (untinted >> 16) & 0xff);
  EXPECT_LT((tinted >> 8) & 0xff, (untinted >> 8) & 0xff);
  cairo_surface_destroy(s);
}

}  // namespace
