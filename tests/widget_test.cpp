// The widget record: construction, hit tests, redraw requests, tree passes.
#include <gtest/gtest.h>

#include <cstring>

#include "toolkit_probe.h"
#include "widget.h"

TEST(Widget, NewHasDefaultsAndAShortenedKindName) {
  Widget* w = widget_new("a-kind-name-longer-than-fourteen");
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(1.0f, w->scale);
  EXPECT_EQ(0.5f, w->halign);
  EXPECT_EQ(0.5f, w->valign);
  // The expected name is the first 14 characters of the argument, so longer kind names are cut
  // rather than refused.
  EXPECT_STREQ("a-kind-name-lo", w->kind_name);
  EXPECT_EQ(nullptr, w->parent);
  EXPECT_EQ(nullptr, w->on_draw);
  EXPECT_EQ(0u, w->n_children);
  EXPECT_FALSE(w->effectively_visible);
  widget_free(w);
  // A null widget must be accepted, so callers can release without checking.
  widget_free(nullptr);
}

TEST(Widget, AddChildAppendsInOrderWithoutChecks) {
  Probe pa, pb;
  Widget* box = widget_new("box");
  Widget* a = probe_new(&pa);
  Widget* b = probe_new(&pb);
  ASSERT_TRUE(widget_add_child(box, a));
  ASSERT_TRUE(widget_add_child(box, b));
  ASSERT_TRUE(widget_add_child(box, a));  // nothing stops a second entry
  ASSERT_EQ(3u, box->n_children);
  EXPECT_EQ(a, box->children[0]);
  EXPECT_EQ(b, box->children[1]);
  EXPECT_EQ(a, box->children[2]);
  EXPECT_EQ(box, a->parent);
  // A null child is refused with false and the count stays at 3; a repeated child is accepted, as
  // above.
  EXPECT_FALSE(widget_add_child(box, nullptr));
  EXPECT_EQ(3u, box->n_children);
  // Each widget is released once by its own pointer, even though box lists a twice. This relies on
  // widget_free(box) leaving its children alone, since they are already gone by then.
  widget_free(a);
  widget_free(b);
  widget_free(box);
}

// Two 10 × 10 children side by side, sharing the edge x = 10.
struct TwoCells : testing::Test {
  // The probes are declared before the widgets because members initialize in declaration order and
  // probe_new takes their addresses. The destructor body runs before the members end, so the
  // probes also outlive the widgets.
  Probe pa, pb;
  Widget* box = widget_new("box");
  Widget* a = probe_new(&pa);
  Widget* b = probe_new(&pb);
  TwoCells() {
    widget_add_child(box, a);
    widget_add_child(box, b);
    a->rect = {0, 0, 10, 10};
    b->rect = {10, 0, 10, 10};
  }
  ~TwoCells() override {
    widget_free(a);
    widget_free(b);
    widget_free(box);
  }
};

TEST_F(TwoCells, ChildAtIncludesAllEdgesAndTheEarlierChildWinsASharedOne) {
  struct Case {
    int32_t x, y;
    Widget* want;
  } cases[] = {
      {0, 0, a},        {5, 10, a},       {10, 5, a},  // left, bottom and the shared edge
      {11, 5, b},       {20, 10, b},                   // b's own inside and far corner
      {21, 5, nullptr}, {-1, 0, nullptr}, {5, 11, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, widget_child_at(box, c.x, c.y)) << c.x << "," << c.y;

  // Hiding a takes it out of the search instead of letting it block the point: (5, 5) now finds
  // nothing, while the shared edge at x = 10 falls through to b.
  a->is_hidden = true;
  EXPECT_EQ(nullptr, widget_child_at(box, 5, 5));
  EXPECT_EQ(b, widget_child_at(box, 10, 5));
}

TEST(Widget, DeepestAtEntersNeitherHiddenNorBlockedChildren) {
  // root ─ mid at (10.5, 10) ─ leaf at (5, 5, 10, 10)
  //                          ─ blocked at (30, 30, 10, 10) ─ inner over all of it
  //      ─ hidden child over all of mid, added first
  Probe pl, pi, ph;
  Widget* root = widget_new("root");
  Widget* hidden = probe_new(&ph);
  Widget* mid = widget_new("mid");
  Widget* blocked = widget_new("blocked");
  Widget* leaf = probe_new(&pl);
  Widget* inner = probe_new(&pi);
  root->parent = root;
  root->rect = {0, 0, 100, 100};
  // Added before mid, so a search that ignored is_hidden would meet this child first at each point
  // tested below.
  widget_add_child(root, hidden);
  widget_add_child(root, mid);
  widget_add_child(mid, leaf);
  widget_add_child(mid, blocked);
  widget_add_child(blocked, inner);
  hidden->is_hidden = true;
  hidden->rect = {0, 0, 100, 100};
  mid->rect = {10.5, 10, 60, 60};
  leaf->rect = {5, 5, 10, 10};
  blocked->rect = {30, 30, 10, 10};
  blocked->events_blocked = true;
  inner->rect = {0, 0, 10, 10};

  // A miss among the children gives null, not the container: (15, 20) lies inside mid yet does not
  // return mid. At (45, 45) the point in mid is (34, 35), within blocked's 30 to 40 span, and
  // neither blocked nor inner is returned.
  struct Case {
    int32_t x, y;
    Widget* want;
  } cases[] = {
      {20, 20, leaf},     // 20 − 10.5 = 9.5 → 9 inside the leaf
      {15, 20, nullptr},  // 4.5 → 4, left of the leaf: between mid's children
      {45, 45, nullptr},  // inside the blocked child
      {5, 5, nullptr},    // under the hidden child only
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, widget_deepest_at(root, c.x, c.y)) << c.x << "," << c.y;

  // A widget without children is its own answer; the starting widget's
  // own flags are not tested.
  EXPECT_EQ(leaf, widget_deepest_at(leaf, 500, 500));
  root->events_blocked = true;
  EXPECT_EQ(leaf, widget_deepest_at(root, 20, 20));

  for (Widget* w : {inner, blocked, leaf, mid, hidden, root}) widget_free(w);
}

// A shown root of 200 × 100 holding a container at (3.6, 10) that holds a
// 20 × 20 leaf at (2.7, 5).
struct RedrawTree {
  ShownTree shown;
  Probe pl;
  Widget* mid = widget_new("mid");
  Widget* leaf = probe_new(&pl);
  RedrawTree() {
    // Adopting an existing root makes no area queue, so the destructor has only the three widgets
    // to release.
    shown_tree_adopt(&shown, widget_new("root"));
    shown.root->rect = {0, 0, 200, 100};
    widget_add_child(shown.root, mid);
    widget_add_child(mid, leaf);
    mid->rect = {3.6, 10, 100, 50};
    leaf->rect = {2.7, 5, 20, 20};
  }
  ~RedrawTree() {
    widget_free(leaf);
    widget_free(mid);
    widget_free(shown.root);
  }
  // Returned by reference so that a test can both read the pending area and overwrite it, for
  // instance with zeros to stand for a display that has consumed it.
  cairo_rectangle_t& dirty() { return shown.instance.dirty_rect; }
};
// The tree is kept apart from the fixture so that a test can also build a new one per case as a
// local variable.
struct Redraw : testing::Test, RedrawTree {};

TEST_F(Redraw, ClampsAtTheTopLeftAndMovesToTopLevelTruncatingEachStep) {
  widget_request_redraw(leaf, -3, 0, 30, 10);
  // x: 0 → trunc(2.7) = 2 → trunc(5.6) = 5 (not trunc(6.3)); width cut to 20.
  EXPECT_RECT(dirty(), 5, 15, 20, 10);
  EXPECT_TRUE(shown.view.needs_display);
  // The widget's own flag stays clear because the request reached a view; it is set only when the
  // climb fails, as the detached cases show.
  EXPECT_FALSE(leaf->needs_redraw);
  // The height is cut to the height, the width to the width: mid is 100 × 50.
  dirty() = {0, 0, 0, 0};
  widget_request_redraw(mid, 0, -4, 10, 80);
  EXPECT_RECT(dirty(), 3, 10, 10, 50);
  dirty() = {0, 0, 0, 0};
  // Starting at 95 leaves 100 − 95 = 5 of the requested 30, and x becomes trunc(95 + 3.6) = 98.
  widget_request_redraw(mid, 95, 0, 30, 20);
  EXPECT_RECT(dirty(), 98, 10, 5, 20);
}

TEST_F(Redraw, RequestsMergeIntoTheirBoundingBoxUntilTheDisplayEmptiesIt) {
  widget_request_redraw(shown.root, 10, 10, 5, 5);
  widget_request_redraw(shown.root, 50, 40, 10, 20);
  // The union spans 10 to 60 on both axes: the right edge is 50 + 10 and the bottom edge 40 + 20.
  EXPECT_RECT(dirty(), 10, 10, 50, 50);
  // An empty rectangle must not take part in the union; counting this one would stretch the next
  // result back to the origin, giving 0, 0, 60, 60.
  dirty() = {0, 0, 0, 0};
  widget_request_redraw(shown.root, 50, 40, 10, 20);
  EXPECT_RECT(dirty(), 50, 40, 10, 20);
  // A pending rectangle with a width but no height is empty too: replaced.
  dirty() = {70, 70, 5, 0};
  // If the flat area were merged, its right edge at 75 and its top at 70 would widen the result to
  // 50, 40, 25, 30.
  widget_request_redraw(shown.root, 50, 40, 10, 20);
  EXPECT_RECT(dirty(), 50, 40, 10, 20);
  dirty() = {70, 70, 0, 5};
  widget_request_redraw(shown.root, 50, 40, 10, 20);
  EXPECT_RECT(dirty(), 50, 40, 10, 20);
}

TEST_F(Redraw, TheMergeTakesEachSideFromWhicheverAreaReachesFurther) {
  // The root sits at the origin and the requests fit inside its 200 × 100, so neither clamping nor
  // offsets affect these numbers. In the first case the right edge comes from 60 + 30 = 90 and the
  // left from the request's 10, hence a width of 80.
  const struct {
    const char* name;
    cairo_rectangle_t pending;
    int32_t x, y, w, h;  // the request
    cairo_rectangle_t merged;
  } cases[] = {
      {"pending right of and below the request", {60, 50, 30, 40}, 10, 10, 5, 5, {10, 10, 80, 80}},
      {"pending left of and above the request", {10, 10, 5, 5}, 50, 40, 10, 20, {10, 10, 50, 50}},
      {"pending around the request", {20, 20, 100, 70}, 30, 30, 10, 10, {20, 20, 100, 70}},
      {"pending inside the request", {30, 30, 10, 10}, 20, 20, 100, 70, {20, 20, 100, 70}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dirty() = c.pending;
    widget_request_redraw(shown.root, c.x, c.y, c.w, c.h);
    EXPECT_RECT(dirty(), c.merged.x, c.merged.y, c.merged.width, c.merged.height);
  }
}

TEST_F(Redraw, EmptyAndOneSidedAreasPassThroughAndStillAskForARedisplay) {
  widget_request_redraw(leaf, 0, 0, 0, 10);
  EXPECT_EQ(0, dirty().width);
  EXPECT_TRUE(shown.view.needs_display);
  // Starting right of the leaf: the width becomes trunc(20 − 25) = −5.
  dirty() = {0, 0, 0, 0};
  // The position still moves up the tree: 25 → trunc(27.7) = 27 → trunc(30.6) = 30.
  widget_request_redraw(leaf, 25, 0, 10, 10);
  EXPECT_RECT(dirty(), 30, 15, -5, 10);
}

TEST(RedrawOutsideAShownTree, OnlyMarksTheWidget) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers that the table can
    // hold.
    void (*arrange)(RedrawTree*);
  } cases[] = {
      {"no view yet", [](RedrawTree* t) { t->shown.instance.view = nullptr; }},
      {"root without instance", [](RedrawTree* t) { t->shown.root->instance = nullptr; }},
      {"detached", [](RedrawTree* t) { t->mid->parent = nullptr; }},
  };
  for (const Case& c : cases) {
    // Each case breaks a link, so it gets its own tree. Cleanup still works because the destructor
    // uses the saved pointers rather than walking parents.
    RedrawTree t;
    c.arrange(&t);
    widget_request_redraw(t.leaf, 0, 0, 20, 20);
    EXPECT_TRUE(t.leaf->needs_redraw) << c.name;
    EXPECT_EQ(0, t.dirty().width) << c.name;
    EXPECT_FALSE(t.shown.view.needs_display) << c.name;
  }
}

TEST_F(Redraw, TreePassesReachHiddenWidgetsForScaleButNotForVisibility) {
  Probe ps;
  Widget* sibling = probe_new(&ps);
  widget_add_child(mid, sibling);
  sibling->rect = {50, 0, 10, 10};
  mid->is_hidden = true;
  Probe pv;
  Widget* visible = probe_new(&pv);
  widget_add_child(shown.root, visible);
  visible->rect = {150.9, 0.5, 10, 10};

  tree_set_scale(shown.root, 1.5f);
  for (Widget* w : {shown.root, mid, leaf, sibling, visible}) EXPECT_EQ(1.5f, w->scale);

  tree_update_geometry(shown.root, true);
  EXPECT_TRUE(shown.root->effectively_visible);
  EXPECT_TRUE(visible->effectively_visible);
  // The leaf and sibling are not hidden themselves; they lose visibility through mid, their hidden
  // parent.
  for (Widget* w : {mid, leaf, sibling}) EXPECT_FALSE(w->effectively_visible);
  for (Widget* w : {shown.root, mid, leaf, sibling, visible}) EXPECT_TRUE(w->needs_full_repaint);
  // Matches the position a redraw request reaches from the leaf. Adding the fractions first would
  // give 3.6 + 2.7 = 6.3 and so 6.
  EXPECT_RECT(leaf->abs_rect, 5, 15, 20, 20);
  EXPECT_RECT(visible->abs_rect, 150, 0, 10, 10);
  // Both are still listed in their parents here, so no tree pass may run between this point and
  // the fixture's destructor.
  widget_free(sibling);
  widget_free(visible);
}
