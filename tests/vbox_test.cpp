// The vertical box and hbox_layout: measure, packing error, spare sharing,
// centring and alignment.
#include <gtest/gtest.h>

#include "table.h"
#include "toolkit_probe.h"
#include "vbox.h"

// A box with probe children of the given heights (width = 10 × index + 10).
struct Stack {
  Widget* box;
  Probe probes[4];
  Widget* kids[4] = {};
  int n = 0;
  Stack(bool uniform, int32_t spacing, std::initializer_list<int32_t> heights) {
    box = vbox_new(uniform, spacing);
    for (int32_t h : heights) {
      kids[n] = probe_new(&probes[n], 10 * n + 10, h);
      EXPECT_TRUE(vbox_pack(box, kids[n], false, false));
      n++;
    }
  }
  ~Stack() {
    for (int i = 0; i < n; i++) widget_free(kids[i]);
    vbox_free(box);
  }
  // Give children an allocate handler and the expand bit, so they share spare.
  void expand_all() {
    for (int i = 0; i < n; i++) {
      kids[i]->on_allocate = probe_allocate;
      kids[i]->pack_flags = WIDGET_PACK_EXPAND | WIDGET_PACK_FILL;
    }
  }
  void measure(int32_t* w, int32_t* h) { vbox_measure(box, w, h); }
};

TEST(Vbox, MeasureSumsOrEqualisesVisibleChildrenWithSpacingBetweenThem) {
  struct Case {
    bool uniform;
    bool hide_second;
    int32_t want_h;
    double child_h[3];
  } cases[] = {
      {false, false, 64, {10, 20, 30}},  // 10 + 20 + 30 + 2 × 2
      {true, false, 94, {30, 30, 30}},   // 3 × 30 + 2 × 2
      {false, true, 42, {10, 20, 30}},   // the hidden 20 and one gap drop out
  };
  for (const Case& c : cases) {
    Stack s(c.uniform, 2, {10, 20, 30});
    s.kids[1]->is_hidden = c.hide_second;
    int32_t w = -1, h = -1;
    s.measure(&w, &h);
    EXPECT_EQ(30, w);
    EXPECT_EQ(c.want_h, h);
    EXPECT_RECT(s.box->rect, 0, 0, 30, c.want_h);
    for (int i = 0; i < 3; i++) {
      if (s.kids[i]->is_hidden) continue;
      EXPECT_EQ(c.child_h[i], s.kids[i]->rect.height);
    }
  }
}

TEST(Vbox, AnEmptyBoxMeasuresNothingAndTakesItsWholeAllocation) {
  Stack s(false, 2, {});
  int32_t w = -1, h = -1;
  s.measure(&w, &h);
  EXPECT_EQ(0, w);
  EXPECT_EQ(0, h);
  EXPECT_EQ("", captured_stdout([&] { vbox_layout(s.box, 30, 40); }));
  EXPECT_RECT(s.box->rect, 0, 0, 30, 40);
}

TEST(Vbox, AllocationBelowTheNaturalHeightIsReportedAndIgnored) {
  Stack s(false, 2, {10, 20, 30});
  s.expand_all();
  int32_t w, h;
  s.measure(&w, &h);
  EXPECT_EQ(" !!! vbox packing error alloc:50, widget:64.0\n",
            captured_stdout([&] { vbox_layout(s.box, 40, 50); }));
  for (int i = 0; i < 3; i++) EXPECT_EQ(s.probes[i].want_h, s.probes[i].allocated.at(0).second);
  EXPECT_RECT(s.box->rect, 0, 0, 40, 64);
}

TEST(Vbox, SpareHeightGoesInWholeSharesToExpandingChildren) {
  Stack s(false, 2, {10, 20, 30});
  s.expand_all();
  int32_t w, h;
  s.measure(&w, &h);
  vbox_layout(s.box, 40, 74);  // 10 spare over three: 3 each, one left over
  const double want_y[] = {0, 15, 40}, want_h[] = {13, 23, 33};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(40, s.probes[i].allocated.at(0).first);  // expanding: the whole width
    EXPECT_EQ(want_h[i], s.kids[i]->rect.height);
    EXPECT_EQ(want_y[i], s.kids[i]->rect.y);
  }
  EXPECT_EQ(73, s.kids[2]->rect.y + s.kids[2]->rect.height);
  EXPECT_RECT(s.box->rect, 0, 0, 40, 74);
}

TEST(Vbox, WithoutExpandingChildrenTheBlockIsCentred) {
  // Widths 10 and 20, heights 10 and 20, spacing 2: natural 20 × 32.
  // Allocated 100 × 45, nothing expands, so the column starts at
  // 13 × 0.5 = 6.5. A child that neither fills nor expands is centred on
  // the natural width: rint(0.5 × (100 − 10)) + floor((20 − 100) × 0.5) = 5;
  // one that fills on the allocated width: rint(0.5 × (100 − 20)) = 40.
  Stack s(false, 2, {10, 20});
  s.kids[1]->pack_flags = WIDGET_PACK_FILL;
  int32_t w, h;
  s.measure(&w, &h);
  vbox_layout(s.box, 100, 45);
  EXPECT_RECT(s.kids[0]->rect, 5, 6, 10, 10);
  EXPECT_RECT(s.kids[1]->rect, 40, 18, 20, 20);  // floor(6.5 + 10 + 2)
  EXPECT_RECT(s.box->rect, 0, 0, 100, 45);
  // A box that does not grow ends at the last child: rint(38.5) = 38.
  static_cast<BoxLayout*>(s.box->priv)->grows = false;
  s.measure(&w, &h);
  vbox_layout(s.box, 100, 45);
  EXPECT_RECT(s.box->rect, 0, 0, 100, 38);
}

TEST(Vbox, HiddenChildrenTakeNoPartInAllocationPlacementOrSpacing) {
  // Heights 10, (20), 30 with the middle one hidden, all three expanding,
  // spacing 2: natural 30 × 42. Allocated 40 × 52, the 10 spare units go
  // to the two visible children, 5 each, and one gap lies between them.
  Stack s(false, 2, {10, 20, 30});
  s.expand_all();
  s.kids[1]->is_hidden = true;
  s.kids[1]->rect = {7, 7, 7, 7};
  int32_t w, h;
  s.measure(&w, &h);
  EXPECT_EQ(42, h);
  vbox_layout(s.box, 40, 52);
  EXPECT_TRUE(s.probes[1].allocated.empty());
  EXPECT_RECT(s.kids[1]->rect, 7, 7, 7, 7);  // neither sized nor placed
  ASSERT_EQ(1u, s.probes[0].allocated.size());
  ASSERT_EQ(1u, s.probes[2].allocated.size());
  EXPECT_EQ(std::make_pair(40, 15), s.probes[0].allocated[0]);
  EXPECT_EQ(std::make_pair(40, 35), s.probes[2].allocated[0]);
  EXPECT_RECT(s.kids[0]->rect, 0, 0, 40, 15);
  EXPECT_RECT(s.kids[2]->rect, 0, 17, 40, 35);  // 15 + one gap of 2
  EXPECT_RECT(s.box->rect, 0, 0, 40, 52);
}

static void box_place(Widget*, int32_t, int32_t) {}

TEST(Vbox, PlaceHandlersTakeOverTheChildsPositionAndTheBoxsCentring) {
  // Widths 10 and 20, heights 10 and 20, spacing 2: natural 20 × 32,
  // allocated 100 × 45, so 13 spare units and nothing expands. The first
  // child fills (no natural-width shift) and places itself at (3, 4) of
  // the space it is given: the allocated width and its own height.
  struct Case {
    bool box_places;
    double first_y, second_y;
  } cases[] = {
      {false, 4 + 6, 18},  // the block starts at 13 × 0.5 = 6.5
      {true, 4, 12},       // a box with its own place handler does not centre
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box_places ? "box places itself" : "box centres");
    Stack s(false, 2, {10, 20});
    s.kids[0]->on_place = probe_place;
    s.kids[0]->pack_flags = WIDGET_PACK_FILL;
    s.probes[0].place_x = 3;
    s.probes[0].place_y = 4;
    if (c.box_places) s.box->on_place = box_place;
    int32_t w, h;
    s.measure(&w, &h);
    vbox_layout(s.box, 100, 45);
    ASSERT_EQ(1u, s.probes[0].placed.size());
    EXPECT_EQ(std::make_pair(100, 10), s.probes[0].placed[0]);
    EXPECT_RECT(s.kids[0]->rect, 3, c.first_y, 10, 10);
    EXPECT_EQ(c.second_y, s.kids[1]->rect.y);
  }
}

TEST(Vbox, ATableChildTakesTheWholeWidthAndAllSpareHeight) {
  Widget* box = vbox_new(false, 2);
  Widget* table = table_new(1, 1);
  Probe pc;
  Widget* cell = probe_new(&pc, 30, 20);
  ASSERT_TRUE(table_add_child(table, cell, 0, 1, 0, 1, 0, 0));
  ASSERT_TRUE(vbox_pack(box, table, true, true));
  EXPECT_TRUE(static_cast<TableLayout*>(table->priv)->grows);
  EXPECT_EQ(3u, table->pack_flags);
  int32_t w, h;
  vbox_measure(box, &w, &h);
  EXPECT_EQ(30, w);
  EXPECT_EQ(20, h);
  vbox_layout(box, 130, 95);
  EXPECT_RECT(table->rect, 0, 0, 130, 95);
  EXPECT_RECT(cell->rect, 50, 37, 30, 20);  // centred by the table
  widget_free(cell);
  table_free(table);
  vbox_free(box);
}

TEST(Vbox, AChildMarkedBeforeTheTreeWasShownIsRedrawnWhenPlaced) {
  ShownTree shown;
  Stack s(false, 0, {10, 20});
  shown_tree_adopt(&shown, s.box);
  s.kids[1]->needs_redraw = true;
  int32_t w, h;
  s.measure(&w, &h);
  vbox_layout(s.box, 20, 30);
  // The second child, 20 × 20 at (0, 10).
  EXPECT_RECT(shown.instance.dirty_rect, 0, 10, 20, 20);
  shown.instance.dirty_rect = {0, 0, 0, 0};
  vbox_layout(s.box, 20, 30);
  EXPECT_RECT(shown.instance.dirty_rect, 0, 10, 20, 20);
}

TEST(Hbox, LaysOutLeftToRightWithTheCrossSizeFollowingFill) {
  // Widths 10 and 20, heights 15 and 5, spacing 2: natural 32 × 15.
  Stack s(false, 2, {15, 5});
  s.box->on_allocate = hbox_layout;
  s.expand_all();
  s.kids[1]->pack_flags = WIDGET_PACK_EXPAND;  // expands, does not fill
  // No measure of its own: the natural sizes are put in place by hand.
  auto natural = [&] {
    s.box->rect = {0, 0, 32, 15};
    for (int i = 0; i < 2; i++) {
      s.kids[i]->rect.width = s.probes[i].want_w;
      s.kids[i]->rect.height = s.probes[i].want_h;
    }
  };
  natural();
  EXPECT_EQ(" !!! hbox packing error alloc:20, widget:32.0\n",
            captured_stdout([&] { hbox_layout(s.box, 20, 30); }));

  natural();
  hbox_layout(s.box, 40, 30);  // 8 spare over two: 4 each
  EXPECT_EQ(std::make_pair(14, 30), s.probes[0].allocated.back());
  EXPECT_EQ(std::make_pair(24, 15), s.probes[1].allocated.back());
  EXPECT_RECT(s.kids[0]->rect, 0, 0, 14, 30);
  EXPECT_RECT(s.kids[1]->rect, 16, 8, 24, 15);  // rint(0.5 × (30 − 15)) = 8 (ties to even)
  EXPECT_RECT(s.box->rect, 0, 0, 40, 30);
}

// Heights near the end of the int32 range: the natural height saturates at
// INT32_MAX instead of wrapping to a negative number.
TEST(Vbox, ANaturalHeightBeyondTheInt32RangeSaturates) {
  struct Case {
    bool uniform;
    std::initializer_list<int32_t> heights;
  };
  const Case cases[] = {
      {false, {INT32_MAX, 10}},            // the sum alone
      {false, {INT32_MAX - 1, 0}},         // the spacing pushes it over
      {true, {INT32_MAX / 2, 5, 5}},       // the tallest times the count
      {false, {INT32_MAX, INT32_MAX, 1}},  // far past the range
  };
  for (const Case& c : cases) {
    Stack s(c.uniform, 2, c.heights);
    int32_t w = -1, h = -1;
    s.measure(&w, &h);
    EXPECT_EQ(h, INT32_MAX);
    EXPECT_EQ(s.box->rect.height, INT32_MAX);
  }
}
