// The view record's accessors and the redisplay flag.
#include <gtest/gtest.h>

#include <cstring>

#include "pane_view.h"

// These handlers are never called here: the tests store and compare only their addresses, so empty
// bodies do. Each signature has to match its slot's type for the direct assignments below to
// compile.
static void close_fn(PaneViewImpl*) {}
static void display_fn(PaneViewImpl*) {}
static void motion_fn(PaneViewImpl*, int32_t, int32_t) {}
static void button_fn(PaneViewImpl*, int32_t, int32_t, int32_t, int32_t) {}
static void reshape_fn(PaneViewImpl*, int32_t, int32_t) {}
static void resize_fn(PaneViewImpl*, int32_t*, int32_t*, int32_t*) {}
static void scroll_fn(PaneViewImpl*, int32_t, int32_t, float, float) {}
static void crossing_fn(PaneViewImpl*, bool) {}
static void spare_fn(PaneViewImpl*) {}
static int some_data;

// Each case starts two records from the same zeroed state, runs the setter on one and a plain
// field assignment on the other, then requires them to be equal byte for byte.
TEST(PaneView, EachSetterReplacesOnlyItsOwnSlot) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, so a case cannot hold state of
    // its own.
    void (*set)(PaneViewImpl*);
    void (*expect)(PaneViewImpl*);  // the same change made by hand
  };
  const Case cases[] = {
      {"close", [](PaneViewImpl* v) { view_set_on_close(v, close_fn); },
       [](PaneViewImpl* v) { v->on_close = close_fn; }},
      {"display", [](PaneViewImpl* v) { view_set_on_display(v, display_fn); },
       [](PaneViewImpl* v) { v->on_display = display_fn; }},
      {"motion", [](PaneViewImpl* v) { view_set_on_motion(v, motion_fn); },
       [](PaneViewImpl* v) { v->on_motion = motion_fn; }},
      {"button", [](PaneViewImpl* v) { view_set_on_button(v, button_fn); },
       [](PaneViewImpl* v) { v->on_button = button_fn; }},
      {"reshape", [](PaneViewImpl* v) { view_set_on_reshape(v, reshape_fn); },
       [](PaneViewImpl* v) { v->on_reshape = reshape_fn; }},
      {"resize", [](PaneViewImpl* v) { view_set_on_resize(v, resize_fn); },
       [](PaneViewImpl* v) { v->on_resize = resize_fn; }},
      {"scroll", [](PaneViewImpl* v) { view_set_on_scroll(v, scroll_fn); },
       [](PaneViewImpl* v) { v->on_scroll = scroll_fn; }},
      {"crossing", [](PaneViewImpl* v) { view_set_on_crossing(v, crossing_fn); },
       [](PaneViewImpl* v) { v->on_crossing = crossing_fn; }},
      {"spare", [](PaneViewImpl* v) { view_set_on_spare(v, spare_fn); },
       [](PaneViewImpl* v) { v->on_spare = spare_fn; }},
      {"user data", [](PaneViewImpl* v) { view_set_user_data(v, &some_data); },
       [](PaneViewImpl* v) { v->user_data = &some_data; }},
  };
  for (const Case& c : cases) {
    // Zeroing the whole storage, padding included, gives memcmp equal bytes to start from; padding
    // left unset could differ between two equal records.
    PaneViewImpl got, want;
    memset(&got, 0, sizeof got);
    memset(&want, 0, sizeof want);
    c.set(&got);
    c.expect(&want);
    // Comparing the whole record also catches a value put in the wrong place: had the display
    // setter written on_close, both slots would differ from the expected record.
    EXPECT_EQ(0, memcmp(&got, &want, sizeof got)) << c.name;
  }
}

TEST(PaneView, GettersReturnStoredValuesAndRedisplayIsAFlag) {
  PaneViewImpl view{};
  EXPECT_FALSE(view.needs_display);
  view.backing_scale = 2.0f;
  // Two bits at once, 4 | 8 = 12, show that the getter returns the whole mask.
  view.modifiers = 4 | 8;
  int data = 0;
  view_set_user_data(&view, &data);
  EXPECT_EQ(&data, view_get_user_data(&view));
  EXPECT_EQ(2.0f, view_get_backing_scale(&view));
  EXPECT_EQ(12, view_get_modifiers(&view));

  // Asked twice because a toggle would be back at false after the second call, while a flag stays
  // set.
  view_request_redisplay(&view);
  view_request_redisplay(&view);
  EXPECT_TRUE(view.needs_display);
}
