// Running out of memory in the toolkit's constructors and adds: for every
// allocation that can fail, the call reports it, gives back what it took,
// and leaves the tree as it was.
#include <gtest/gtest.h>

#include "alloc_fail.h"
#include "area_queue.h"
#include "table.h"
#include "toolkit_probe.h"
#include "vbox.h"

// Every allocation of `make` failing in turn: none comes back and nothing
// stays allocated; the run that succeeds is released with `release`.
template <typename Make, typename Release>
static void expect_clean_failures(const char* name, Make make, Release release) {
  long allocations = for_each_failing_allocation(make, [&](auto* made, bool hit, long live_delta) {
    if (hit) {
      EXPECT_EQ(nullptr, made) << name;
      EXPECT_EQ(0, live_delta) << name;
    } else {
      ASSERT_NE(nullptr, made) << name;
      release(made);
    }
  });
  EXPECT_GT(allocations, 0) << name;
}

TEST(ToolkitAlloc, ConstructorsReleaseWhatTheyMadeAndReturnNone) {
  expect_clean_failures(
      "widget_new", [] { return widget_new("leaf"); }, widget_free);
  expect_clean_failures(
      "vbox_new", [] { return vbox_new(false, 2); }, vbox_free);
  expect_clean_failures(
      "table_new", [] { return table_new(26, 25); }, table_free);
  expect_clean_failures(
      "table_new without lines", [] { return table_new(0, 0); }, table_free);
  expect_clean_failures(
      "area_queue_new", [] { return area_queue_new(AREA_QUEUE_CAPACITY); }, area_queue_free);
}

TEST(ToolkitAlloc, AFailedPackLeavesBoxAndChildAsTheyWere) {
  Widget* box = vbox_new(false, 2);
  Probe p;
  Widget* first = probe_new(&p);
  ASSERT_TRUE(vbox_pack(box, first, false, false));
  Widget* table = table_new(1, 1);
  for_each_failing_allocation([&] { return vbox_pack(box, table, false, true); },
                              [&](bool packed, bool hit, long live_delta) {
                                if (!hit) return;
                                EXPECT_FALSE(packed);
                                EXPECT_EQ(0, live_delta);
                                EXPECT_EQ(1u, box->n_children);
                                EXPECT_EQ(first, box->children[0]);
                                EXPECT_EQ(nullptr, table->parent);
                                EXPECT_EQ(0u, table->pack_flags);
                                EXPECT_TRUE(static_cast<TableLayout*>(table->priv)->grows);
                              });
  EXPECT_EQ(2u, box->n_children);
  EXPECT_EQ(2u, table->pack_flags);
  table_free(table);
  widget_free(first);
  vbox_free(box);
}

TEST(ToolkitAlloc, AFailedAttachLeavesTableAndChildAsTheyWere) {
  // One cell already in place; the new block reaches past both counts,
  // so the cells and both line arrays have to grow.
  Widget* table = table_new(1, 1);
  Probe p;
  Widget* first = probe_new(&p, 3, 3);
  ASSERT_TRUE(table_add_child(table, first, 0, 1, 0, 1, 0, 0));
  Widget* box = vbox_new(false, 0);
  TableLayout* layout = static_cast<TableLayout*>(table->priv);
  for_each_failing_allocation([&] { return table_add_child(table, box, 1, 3, 2, 4, 1, 1); },
                              [&](bool attached, bool hit, long live_delta) {
                                if (!hit) return;
                                EXPECT_FALSE(attached);
                                EXPECT_EQ(0, live_delta);
                                EXPECT_EQ(1u, table->n_children);
                                EXPECT_EQ(1u, layout->cell_count);
                                EXPECT_EQ(1u, layout->col_count);
                                EXPECT_EQ(1u, layout->row_count);
                                EXPECT_EQ(first, layout->cells[0].widget);
                                EXPECT_EQ(nullptr, box->parent);
                                EXPECT_TRUE(static_cast<BoxLayout*>(box->priv)->grows);
                              });
  EXPECT_EQ(2u, layout->cell_count);
  EXPECT_EQ(3u, layout->col_count);
  EXPECT_EQ(4u, layout->row_count);
  EXPECT_EQ(first, layout->cells[0].widget);
  EXPECT_EQ(box, layout->cells[1].widget);
  int32_t w, h;
  table_measure(table, &w, &h);
  // Column 0 holds the first child's 3; the empty box's padding of 1 on
  // each side is shared 1 and 1 over columns 1 and 2.
  EXPECT_EQ(5, w);
  vbox_free(box);
  widget_free(first);
  table_free(table);
}
