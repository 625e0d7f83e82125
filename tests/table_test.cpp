// The table: line shares, padding, attach order, spare space, centring, the
// layout messages and the blocks it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "table.h"
#include "toolkit_probe.h"
#include "vbox.h"

// A table of probe children, each attached as it is made.
struct Grid {
  Widget* table;
  std::deque<Probe> probes;  // stable addresses
  std::vector<Widget*> kids;
  Grid(uint32_t rows, uint32_t cols) : table(table_new(rows, cols)) {}
  ~Grid() {
    for (Widget* w : kids) widget_free(w);
    table_free(table);
  }
  TableLayout* layout() { return static_cast<TableLayout*>(table->priv); }
  Widget* add(int32_t w, int32_t h, int32_t left, int32_t right, int32_t top, int32_t bottom,
              int32_t pad_x = 0, int32_t pad_y = 0) {
    probes.emplace_back();
    Widget* kid = probe_new(&probes.back(), w, h);
    kids.push_back(kid);
    EXPECT_TRUE(table_add_child(table, kid, left, right, top, bottom, pad_x, pad_y));
    return kid;
  }
  std::vector<int32_t> col_needs() {
    std::vector<int32_t> v;
    for (uint32_t i = 0; i < layout()->col_count; i++) v.push_back(layout()->col_info[i].need_w);
    return v;
  }
  std::vector<int32_t> col_spares() {
    std::vector<int32_t> v;
    for (uint32_t i = 0; i < layout()->col_count; i++) v.push_back(layout()->col_info[i].spare);
    return v;
  }
  void measure(int32_t* w = nullptr, int32_t* h = nullptr) {
    int32_t mw, mh;
    table_measure(table, w ? w : &mw, h ? h : &mh);
  }
  // Measure, then lay out at (w, h); returns what was printed.
  std::string layout_at(int32_t w, int32_t h) {
    measure();
    return captured_stdout([&] { table_layout(table, w, h); });
  }
};

struct ShareCase {
  int32_t amount, lines;
  std::vector<int32_t> shares;
};
static const ShareCase share_cases[] = {
    {5, 2, {2, 3}}, {3, 2, {2, 1}}, {1, 2, {0, 1}}, {7, 4, {2, 2, 1, 2}}, {10, 4, {2, 3, 3, 2}},
};

TEST(Table, AChildsExcessIsSharedOverItsColumnsByRoundedSteps) {
  for (const ShareCase& c : share_cases) {
    Grid g(1, c.lines);
    g.add(c.amount, 1, 0, c.lines, 0, 1);
    int32_t w;
    g.measure(&w);
    EXPECT_EQ(c.shares, g.col_needs()) << c.amount << " over " << c.lines;
    EXPECT_EQ(c.amount, w);
  }
}

TEST(Table, SpareSpaceIsSharedOverStretchableLinesByTheSameRule) {
  for (const ShareCase& c : share_cases) {
    Grid g(1, c.lines);
    for (int32_t i = 0; i < c.lines; i++) {
      g.add(1, 1, i, i + 1, 0, 1);
      g.layout()->cells[i].opts_x = TABLE_EXPAND;
    }
    EXPECT_EQ("", g.layout_at(c.lines + c.amount, 1));
    EXPECT_EQ(c.shares, g.col_spares()) << c.amount << " over " << c.lines;
    EXPECT_EQ(c.shares[0] + 1, g.layout()->col_info[0].give_w);
  }
}

TEST(Table, PaddingCountsOnBothSides) {
  Grid g(1, 1);
  Widget* kid = g.add(10, 10, 0, 1, 0, 1, 2, 2);
  int32_t w, h;
  g.measure(&w, &h);
  EXPECT_EQ(14, w);
  EXPECT_EQ(14, h);
  EXPECT_EQ("", g.layout_at(14, 14));
  EXPECT_RECT(kid->rect, 2, 2, 10, 10);
}

TEST(Table, AttachOrderDecidesTheNeeds) {
  // A 10 wide child over two columns, and children 4 and 6 wide in one each.
  Grid spanning_first(1, 2);
  spanning_first.add(10, 1, 0, 2, 0, 1);
  spanning_first.add(4, 1, 0, 1, 0, 1);
  spanning_first.add(6, 1, 1, 2, 0, 1);
  spanning_first.measure();
  EXPECT_EQ((std::vector<int32_t>{5, 6}), spanning_first.col_needs());

  Grid spanning_last(1, 2);
  spanning_last.add(4, 1, 0, 1, 0, 1);
  spanning_last.add(6, 1, 1, 2, 0, 1);
  spanning_last.add(10, 1, 0, 2, 0, 1);
  spanning_last.measure();
  EXPECT_EQ((std::vector<int32_t>{4, 6}), spanning_last.col_needs());
}

TEST(Table, AGridNarrowerThanItsAllocationIsCentred) {
  const struct { int32_t extra, shift; } cases[] = {{0, 0}, {3, 1}, {4, 2}};
  for (const auto& c : cases) {
    Grid g(1, 2);
    Widget* a = g.add(5, 5, 0, 1, 0, 1);
    Widget* b = g.add(5, 5, 1, 2, 0, 1);
    // A hidden child is neither placed in its block nor shifted with the grid.
    Widget* hidden = g.add(3, 4, 0, 1, 0, 1);
    hidden->is_hidden = true;
    hidden->rect = {50, 60, 3, 4};
    EXPECT_EQ("", g.layout_at(10 + c.extra, 5 + c.extra));
    EXPECT_RECT(a->rect, c.shift, c.shift, 5, 5);
    EXPECT_RECT(b->rect, 5 + c.shift, c.shift, 5, 5);
    EXPECT_RECT(hidden->rect, 50, 60, 3, 4);
    EXPECT_RECT(g.table->rect, 0, 0, 10 + c.extra, 5 + c.extra);
  }
}

TEST(Table, ALineThatNeedsNothingGetsNoSpare) {
  Grid g(1, 2);  // column 1 stays empty, and stretchable
  Widget* kid = g.add(5, 5, 0, 1, 0, 1);
  g.layout()->cells[0].opts_x = TABLE_EXPAND;
  EXPECT_EQ("", g.layout_at(15, 5));
  EXPECT_EQ((std::vector<int32_t>{10, 0}), g.col_spares());
  // Centred in its 15 wide block (5), and then its extent of 10 is
  // centred in the table's 15 (+2).
  EXPECT_RECT(kid->rect, 7, 0, 5, 5);
}

TEST(Table, AFillingContainerChildIsAllocatedAtLeastItsBlock) {
  Grid g(2, 1);
  g.add(30, 5, 0, 1, 0, 1);
  Widget* inner = g.add(10, 5, 0, 1, 1, 2, 2, 0);
  inner->on_allocate = probe_allocate;
  g.layout()->cells[1].opts_x = TABLE_FILL;
  EXPECT_EQ("", g.layout_at(30, 10));
  ASSERT_EQ(1u, g.probes[1].allocated.size());
  EXPECT_EQ(std::make_pair(26, 5), g.probes[1].allocated[0]);
  EXPECT_RECT(inner->rect, 2, 5, 26, 5);

  // Down the rows the same, with the vertical padding: filling both ways,
  // padded 2 across and 0 down, in a row that a 9 high sibling makes 9 high.
  Grid v(2, 1);
  v.add(30, 5, 0, 1, 0, 1);
  Widget* both = v.add(10, 5, 0, 1, 1, 2, 2, 0);
  both->on_allocate = probe_allocate;
  v.layout()->cells[1].opts_x = TABLE_FILL;
  v.layout()->cells[1].opts_y = TABLE_FILL;
  v.add(1, 9, 0, 1, 1, 2);
  EXPECT_EQ("", v.layout_at(30, 14));
  ASSERT_EQ(1u, v.probes[1].allocated.size());
  EXPECT_EQ(std::make_pair(26, 9), v.probes[1].allocated[0]);
  EXPECT_RECT(both->rect, 2, 5, 26, 9);
}

TEST(Table, AlignmentPlacesAChildAcrossAndDownItsPaddedBlock) {
  // A 20 × 16 child makes the block; a 10 × 10 child padded 1 on each side
  // has 8 spare across and 4 down: x = rint(halign × 8) + 1 and
  // y = rint(valign × 4) + 1.
  const struct {
    float halign, valign;
    double x, y;
  } cases[] = {{0, 1, 1, 5}, {1, 0, 9, 1}, {0.25f, 0.75f, 3, 4}};
  for (const auto& c : cases) {
    Grid g(1, 1);
    g.add(20, 16, 0, 1, 0, 1);
    Widget* small = g.add(10, 10, 0, 1, 0, 1, 1, 1);
    small->halign = c.halign;
    small->valign = c.valign;
    EXPECT_EQ("", g.layout_at(20, 16));
    EXPECT_RECT(small->rect, c.x, c.y, 10, 10) << c.halign << " " << c.valign;
  }
}

TEST(Table, AnAllocationBelowTheRequestGivesNeedsAndReportsTheOverflow) {
  Grid g(1, 2);
  Widget* a = g.add(10, 10, 0, 1, 0, 1);
  Widget* b = g.add(10, 10, 1, 2, 0, 1);
  EXPECT_EQ(
      " !!! table size request error. want 20.0x10.0 got 15x10\n"
      "TABLE OVERFLOW total 20x10  (given: 15x10)\n",
      g.layout_at(15, 10));
  EXPECT_EQ(10, g.layout()->col_info[1].give_w);
  EXPECT_RECT(a->rect, 0, 0, 10, 10);  // not centred
  EXPECT_RECT(b->rect, 10, 0, 10, 10);
  EXPECT_RECT(g.table->rect, 0, 0, 15, 10);
}

TEST(Table, TheSixMessagesCountHiddenChildrenInTheirIndex) {
  // A hidden child first: it asks for nothing but takes index 0. Then a
  // container child that measures 8 × 8 with padding 1, but makes itself
  // 15 × 15 when allocated, in a table given 8 × 8 for its 10 × 10.
  Grid g(1, 1);
  g.add(100, 100, 0, 1, 0, 1)->is_hidden = true;
  Widget* big = g.add(8, 8, 0, 1, 0, 1, 1, 1);
  big->on_allocate = probe_allocate;
  g.probes[1].forced_w = g.probes[1].forced_h = 15;
  EXPECT_EQ(
      " !!! table size request error. want 10.0x10.0 got 8x8\n"
      "TABLE child 1 WIDTH 15 > 10\n"
      "TABLE child 1 HEIGHT 15 > 10 \n"
      "!!!! Table Padding:1 + cell 15 < widget-width 10\n"
      "!!!! Table Padding:1 + cell 15 < widget-height 10\n"
      "TABLE OVERFLOW total 13x13  (given: 8x8)\n",
      g.layout_at(8, 8));
  // rint(0.5 × (8 − 15)) = −4 (halves to even), then + padding 1.
  EXPECT_RECT(big->rect, -3, -3, 15, 15);
  EXPECT_TRUE(g.probes[0].allocated.empty());
  EXPECT_EQ(0, g.probes[0].measures);
}

TEST(Table, AChildWiderThanItsBlockGetsANegativeOffset) {
  Grid g(1, 1);
  Widget* wide = g.add(10, 10, 0, 1, 0, 1);
  wide->on_allocate = probe_allocate;
  g.probes[0].forced_w = 15;
  EXPECT_EQ(
      "TABLE child 0 WIDTH 15 > 10\n"
      "TABLE OVERFLOW total 13x10  (given: 10x10)\n",
      g.layout_at(10, 10));
  EXPECT_EQ(-2, wide->rect.x);  // rint(0.5 × −5)
}

TEST(Table, ABlockSpanningNoColumnSitsAfterTheColumnsBeforeIt) {
  Grid g(1, 2);
  g.add(10, 10, 0, 1, 0, 1);
  g.add(20, 10, 1, 2, 0, 1);
  Widget* none = g.add(6, 4, 2, 2, 0, 1);
  EXPECT_EQ((std::vector<int32_t>{10, 20}), (g.measure(), g.col_needs()));
  EXPECT_EQ(
      "TABLE child 2 WIDTH 6 > 0\n"
      "TABLE OVERFLOW total 33x10  (given: 30x10)\n",
      g.layout_at(30, 10));
  EXPECT_RECT(none->rect, 27, 3, 6, 4);  // x0 = 30, rint(0.5 × (0 − 6)) = −3
}

TEST(Table, AnEmptyTableMeasuresNothingAndTakesItsAllocation) {
  Grid g(3, 3);
  int32_t w = -1, h = -1;
  g.measure(&w, &h);
  EXPECT_EQ(0, w);
  EXPECT_EQ(0, h);
  EXPECT_RECT(g.table->rect, 0, 0, 0, 0);
  EXPECT_EQ("", captured_stdout([&] { table_layout(g.table, 40, 30); }));
  EXPECT_RECT(g.table->rect, 0, 0, 40, 30);
}

TEST(Table, ChildrenMarkedBeforeTheTreeWasShownAreRedrawnBeforeCentring) {
  ShownTree shown;
  Grid g(1, 1);
  shown_tree_adopt(&shown, g.table);
  g.add(10, 10, 0, 1, 0, 1)->needs_redraw = true;
  g.layout_at(20, 20);
  // Asked for at its place in the grid, (0, 0); the shift by 5 comes after.
  EXPECT_RECT(shown.instance.dirty_rect, 0, 0, 10, 10);
  EXPECT_RECT(g.kids[0]->rect, 5, 5, 10, 10);
}

TEST(Table, BlocksBeforeLineZeroOrRunningBackwardsAreRefused) {
  const struct {
    int32_t left, right, top, bottom;
  } refused[] = {{-1, 1, 0, 1}, {0, 1, -1, 1}, {2, 1, 0, 1}, {0, 1, 3, 2}};
  for (const auto& c : refused) {
    Grid g(1, 1);
    Widget* box = vbox_new(false, 0);
    box->pack_flags = 1;
    EXPECT_FALSE(table_add_child(g.table, box, c.left, c.right, c.top, c.bottom, 0, 0));
    EXPECT_EQ(0u, g.table->n_children);
    EXPECT_EQ(0u, g.layout()->cell_count);
    EXPECT_EQ(1u, g.layout()->col_count);
    EXPECT_EQ(1u, g.layout()->row_count);
    EXPECT_EQ(nullptr, box->parent);
    EXPECT_EQ(1u, box->pack_flags);
    EXPECT_TRUE(static_cast<BoxLayout*>(box->priv)->grows);
    vbox_free(box);
  }
}

TEST(Table, ABlockPastTheCountsGrowsTheTableAndAContainerStopsGrowing) {
  Grid g(1, 1);
  Widget* box = vbox_new(false, 0);
  ASSERT_TRUE(table_add_child(g.table, box, 3, 5, 0, 7, 0, 0));
  EXPECT_EQ(5u, g.layout()->col_count);
  EXPECT_EQ(7u, g.layout()->row_count);
  EXPECT_EQ(g.table, box->parent);
  EXPECT_EQ(2u, box->pack_flags);
  EXPECT_FALSE(static_cast<BoxLayout*>(box->priv)->grows);
  // The new lines are measured like the old ones.
  g.add(4, 4, 4, 5, 6, 7);
  int32_t w, h;
  g.measure(&w, &h);
  EXPECT_EQ(4, w);
  EXPECT_EQ(4, h);
  vbox_free(box);
}

// Sizes and padding near the end of the int32 range: every need, sum and
// padded size saturates at INT32_MAX instead of wrapping (a line share of
// 2^31 or more used to become INT32_MIN).
TEST(Table, NeedsBeyondTheInt32RangeSaturate) {
  struct Case {
    int32_t w, pad_x, left, right;
  };
  const Case cases[] = {
      {INT32_MAX, 0, 0, 1},        // one share of 2^31 after rounding to float
      {INT32_MAX - 10, 10, 0, 1},  // the padding pushes it over
      {INT32_MAX, 0, 0, 2},        // shared over two columns
      {INT32_MAX, INT32_MAX, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " pad " + std::to_string(c.pad_x));
    Grid g(1, 2);
    g.add(c.w, 5, c.left, c.right, 0, 1, c.pad_x, 0);
    g.add(INT32_MAX, 5, 1, 2, 0, 1);  // the second column's sum adds to the first
    int32_t w = 0, h = 0;
    g.measure(&w, &h);
    for (int32_t need : g.col_needs()) EXPECT_GE(need, 0);
    EXPECT_EQ(w, INT32_MAX);
    EXPECT_EQ(g.table->rect.width, INT32_MAX);
    const std::string out = captured_stdout([&] { table_layout(g.table, w, h); });
    for (Widget* kid : g.kids) {
      EXPECT_GE(kid->rect.width, 0);
      EXPECT_TRUE(std::isfinite(kid->rect.x));
    }
  }
}
