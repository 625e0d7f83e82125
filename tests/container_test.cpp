// Container drawing on a real image surface, event forwarding, and the
// container test.
#include <gtest/gtest.h>

#include "container.h"
#include "table.h"
#include "toolkit_probe.h"
#include "vbox.h"

// Two overlapping children under a container: `first` at (2.5, 0, 10, 10)
// without handlers, `second` at (0, 0, 40, 40) with all four.
struct Forwarding : testing::Test {
  Probe pf, ps;
  Widget* box = widget_new("box");
  Widget* first = probe_new(&pf);
  Widget* second = probe_new(&ps);
  // Children are searched in the order they are added here: `first` spans x 2.5 to 12.5 and y 0 to
  // 10, so inside that area it is met before `second`.
  Forwarding() {
    widget_add_child(box, first);
    widget_add_child(box, second);
    first->rect = {2.5, 0, 10, 10};
    second->rect = {0, 0, 40, 40};
    probe_handle_all_events(second);
    ps.answer = second;
  }
  // Each widget is freed exactly once, the children before the container that refers to them.
  ~Forwarding() override {
    widget_free(first);
    widget_free(second);
    widget_free(box);
  }
};

typedef Widget* (*Forwarder)(Widget*, const WidgetEvent*);
static const struct {
  const char* name;
  Forwarder forward;
} forwarders[] = {
    {"press", container_forward_press},
    {"release", container_forward_release},
    {"motion", container_forward_motion},
    {"scroll", container_forward_scroll},
};

TEST_F(Forwarding, TheFirstChildUnderThePointDecides) {
  // (5, 5) lies in both rectangles, (30, 20) only in `second`. Modifiers, scroll direction and
  // button get the distinct values 2, 1 and 3, so a swapped field would show.
  const WidgetEvent over_both = {5, 5, 2, 1, 3};
  const WidgetEvent only_second = {30, 20, 2, 1, 3};
  for (const auto& f : forwarders) {
    // The probe's log outlives an iteration; without clearing it the count of 1 below would fail
    // from the second forwarder on.
    ps.events.clear();
    EXPECT_EQ(nullptr, f.forward(box, &over_both)) << f.name;
    // `first` has no handler, yet the event must not fall through to `second` beneath it.
    EXPECT_TRUE(ps.events.empty()) << f.name;
    EXPECT_EQ(second, f.forward(box, &only_second)) << f.name;
    ASSERT_EQ(1u, ps.events.size()) << f.name;
    const WidgetEvent& got = ps.events[0];
    EXPECT_EQ(30, got.x);
    EXPECT_EQ(20, got.y);
    EXPECT_EQ(2, got.modifiers);
    EXPECT_EQ(1, got.scroll_dir);
    EXPECT_EQ(3, got.button);
  }
}

TEST_F(Forwarding, BlockedOrChildlessContainersAnswerNone) {
  // The same point reaches `second` in an unblocked box, so only the flag can explain the null
  // answer.
  const WidgetEvent e = {30, 20, 0, 0, 1};
  box->events_blocked = true;
  Widget* empty = widget_new("empty");
  for (const auto& f : forwarders) {
    EXPECT_EQ(nullptr, f.forward(box, &e)) << f.name;
    EXPECT_EQ(nullptr, f.forward(empty, &e)) << f.name;
  }
  EXPECT_TRUE(ps.events.empty());
  widget_free(empty);
}

// Truncating once at the end would give 10 − 6 = 4 and 10 − 2 = 8, so the expected 3 and 7 tell
// the two ways apart on both axes.
TEST_F(Forwarding, ThroughTwoContainersEachStepTruncates) {
  // box ─ outer at (2.5, 1.5) ─ leaf at (3.5, 0.5)
  Probe pl;
  Widget* outer = widget_new("outer");
  Widget* leaf = probe_new(&pl);
  Widget* top = widget_new("top");
  widget_add_child(top, outer);
  widget_add_child(outer, leaf);
  outer->rect = {2.5, 1.5, 50, 50};
  leaf->rect = {3.5, 0.5, 20, 20};
  // `outer` passes the press on only because the forwarder is its own press handler; `top` is
  // called directly and needs none.
  outer->on_press = container_forward_press;
  probe_handle_all_events(leaf);
  const WidgetEvent e = {10, 10, 0, 0, 1};
  container_forward_press(top, &e);
  ASSERT_EQ(1u, pl.events.size());
  EXPECT_EQ(3, pl.events[0].x);  // 10 − 2.5 → 7, 7 − 3.5 → 3
  EXPECT_EQ(7, pl.events[0].y);  // 10 − 1.5 → 8, 8 − 0.5 → 7
  widget_free(leaf);
  widget_free(outer);
  widget_free(top);
}

// A 40 × 40 container drawn on a real 40 × 40 image surface that starts
// opaque red; child `a` at (10, 10, 10, 10), a hidden child over everything.
struct Drawing : testing::Test {
  // Members are initialised in declaration order, so the surface must stay above the context made
  // from it.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  cairo_t* cr = cairo_create(surface);
  Probe pa, ph;
  Widget* box = widget_new("box");
  Widget* a = probe_new(&pa);
  Widget* hidden = probe_new(&ph);
  Drawing() {
    box->rect = {0, 0, 40, 40};
    widget_add_child(box, hidden);
    widget_add_child(box, a);
    hidden->rect = {0, 0, 40, 40};
    hidden->is_hidden = true;
    a->rect = {10, 10, 10, 10};
    paint_red();
  }
  ~Drawing() override {
    widget_free(a);
    widget_free(hidden);
    widget_free(box);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // Paints through whatever clip `cr` has, so a repaint between draws covers the whole surface
  // only if container_draw leaves no clip behind.
  void paint_red() {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
  }
  void draw(cairo_rectangle_t area) { EXPECT_TRUE(container_draw(box, cr, &area)); }
  uint32_t pixel(int x, int y) {
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface);
    const uint8_t* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
  }
  static constexpr uint32_t RED = 0xffff0000, BLUE = 0xff0000ff, GREY = 0xff3d3d3d;  // 0.24 → 61
};

TEST_F(Drawing, AChildOnlyTouchingTheAreaAlongAnEdgeIsNotDrawn) {
  // `a` spans 10 to 20 on both axes, so an area starting at x = 20 shares only the edge.
  draw({20, 10, 10, 10});  // along a's right edge
  draw({0, 0, 10, 40});    // along its left edge
  draw({10, 20, 10, 5});   // along its bottom edge
  // Overlaps of less than single precision resolves are no overlap: 20 − 1e-7
  // and 20 are the same float.
  draw({20 - 1e-7, 10, 10, 10});
  draw({10, 20 - 1e-7, 10, 5});
  EXPECT_TRUE(pa.drawn.empty());
  EXPECT_TRUE(ph.drawn.empty());
}

TEST_F(Drawing, AnOverlappingChildGetsTheOverlapInItsOwnCoordinates) {
  // The area spans x 15 to 35 and y 12 to 32; cut to `a` that is 15 to 20 and 12 to 20, and less
  // its origin (10, 10) it becomes (5, 2, 5, 8).
  draw({15, 12, 20, 20});
  ASSERT_EQ(1u, pa.drawn.size());
  EXPECT_RECT(pa.drawn[0], 5, 2, 5, 8);
  // This pixel is outside the requested area: the container hands the child the overlap but does
  // not clip it to that.
  EXPECT_EQ(BLUE, pixel(10, 10));  // drawn at its own origin, translated
  EXPECT_EQ(RED, pixel(30, 30));   // no background without the flag
  EXPECT_TRUE(ph.drawn.empty());
}

TEST_F(Drawing, AFullRepaintPaintsTheWholeRectangleGreyOnceAndPassesTheAreaOn) {
  box->needs_full_repaint = true;
  draw({12, 12, 3, 3});
  EXPECT_EQ(GREY, pixel(39, 39));  // far outside the area
  EXPECT_EQ(GREY, pixel(0, 0));
  ASSERT_EQ(1u, pa.drawn.size());
  EXPECT_RECT(pa.drawn[0], 12, 12, 3, 3);  // unchanged, not cut or moved
  // The draw itself clears the flag, which is why the second draw below goes back to partial
  // drawing.
  EXPECT_FALSE(box->needs_full_repaint);

  paint_red();
  draw({12, 12, 3, 3});
  EXPECT_EQ(RED, pixel(39, 39));
  // The log still holds the first draw, hence index 1. The area is now relative to `a`: 12 − 10 =
  // 2.
  EXPECT_RECT(pa.drawn[1], 2, 2, 3, 3);
}

TEST(ContainerTest, IsByAllocateHandlerIdentity) {
  Widget* vbox = vbox_new(false, 0);
  Widget* hbox = vbox_new(false, 0);
  // The handler alone turns this vbox into an hbox; its private data stays a BoxLayout, so
  // vbox_free still fits it.
  hbox->on_allocate = hbox_layout;
  Widget* table = table_new(1, 1);
  Probe p;
  Widget* leaf = probe_new(&p);
  // Having some allocate handler is not enough: it must be one of the container layouts.
  leaf->on_allocate = probe_allocate;
  EXPECT_TRUE(widget_is_container(vbox));
  EXPECT_TRUE(widget_is_container(hbox));
  EXPECT_TRUE(widget_is_container(table));
  EXPECT_FALSE(widget_is_container(leaf));
  // Addresses are compared, so the result must point at the layout's own field, not at a copy.
  EXPECT_EQ(&static_cast<BoxLayout*>(hbox->priv)->grows, container_grows(hbox));
  EXPECT_EQ(&static_cast<TableLayout*>(table->priv)->grows, container_grows(table));
  EXPECT_EQ(nullptr, container_grows(leaf));
  widget_free(leaf);
  table_free(table);
  vbox_free(hbox);
  vbox_free(vbox);
}
