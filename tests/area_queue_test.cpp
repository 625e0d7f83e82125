// The ring of queued areas: capacity, fallback, order, wrap and split entries.
#include <gtest/gtest.h>

#include "area_queue.h"
#include "toolkit_probe.h"

// A shown root of 200 × 200 with a 100 × 100 child at (10, 20) whose areas
// are queued, in a ring of the given capacity.
struct QueueTree {
  ShownTree shown;
  Probe pc;
  Widget* child;
  AreaQueue* queue;
  explicit QueueTree(size_t capacity = AREA_QUEUE_CAPACITY) {
    shown_tree_adopt(&shown, widget_new("root"));
    shown.root->rect = {0, 0, 200, 200};
    child = probe_new(&pc);
    widget_add_child(shown.root, child);
    child->rect = {10, 20, 100, 100};
    queue = area_queue_new(capacity);
    shown.instance.area_queue = queue;
  }
  ~QueueTree() {
    area_queue_free(queue);
    widget_free(child);
    widget_free(shown.root);
  }
  // Push area number i: (i, 0.5, 2.75, 3) in the child's coordinates.
  void push(int i) {
    shown.view.needs_display = false;
    area_queue_push(&shown.instance, child, {static_cast<double>(i), 0.5, 2.75, 3});
    EXPECT_TRUE(shown.view.needs_display) << "push " << i;
  }
  void expect_pop(int i) {
    QueuedArea got = area_queue_pop(queue);
    EXPECT_EQ(child, got.widget) << "pop " << i;
    EXPECT_RECT(got.rect, static_cast<double>(i), 0.5, 2.75, 3);
  }
};

TEST(AreaQueue, HoldsFortySevenAndSendsTheFortyEighthToTheDirtyRectangle) {
  QueueTree t;
  EXPECT_EQ(1920u, area_queue_space(t.queue));
  for (int i = 0; i < 47; i++) t.push(i);
  EXPECT_EQ(47u, area_queue_count(t.queue));
  EXPECT_EQ(0, t.shown.instance.dirty_rect.width);
  EXPECT_EQ(40u, area_queue_space(t.queue));

  t.push(47);  // 40 free bytes are not enough
  EXPECT_EQ(47u, area_queue_count(t.queue));
  // (47, 0.5, 2.75, 3) truncated to (47, 0, 2, 3), moved by the child's offset.
  EXPECT_RECT(t.shown.instance.dirty_rect, 57, 20, 2, 3);

  for (int i = 0; i < 47; i++) t.expect_pop(i);
  EXPECT_EQ(t.queue->read_pos, t.queue->write_pos);
  EXPECT_EQ(1920u, area_queue_space(t.queue));
}

TEST(AreaQueue, WrapsAfterTheLastSlot) {
  QueueTree t;
  for (int i = 0; i < 47; i++) t.push(i);
  t.expect_pop(0);
  EXPECT_EQ(1880u, t.queue->write_pos);
  t.push(47);
  EXPECT_EQ(0u, t.queue->write_pos);
  EXPECT_EQ(47u, area_queue_count(t.queue));
  for (int i = 1; i <= 47; i++) t.expect_pop(i);
  EXPECT_EQ(0, t.shown.instance.dirty_rect.width);
}

TEST(AreaQueue, AnEntryPastTheEndOfAnOddRingIsSplitAndComesBackWhole) {
  // 100 bytes: two entries at 0 and 40, then the third at 80 runs 20
  // bytes past the end and wraps into the start.
  QueueTree t(100);
  t.push(0);
  t.push(1);
  t.expect_pop(0);
  t.expect_pop(1);
  t.push(2);
  EXPECT_EQ(20u, t.queue->write_pos);
  EXPECT_EQ(1u, area_queue_count(t.queue));
  t.expect_pop(2);
  EXPECT_EQ(20u, t.queue->read_pos);
}

TEST(AreaQueue, ClearDropsEverythingAndAnEmptyPopTakesNothing) {
  QueueTree t;
  for (int i = 0; i < 5; i++) t.push(i);
  area_queue_clear(t.queue);
  EXPECT_EQ(0u, area_queue_count(t.queue));
  QueuedArea none = area_queue_pop(t.queue);
  EXPECT_EQ(nullptr, none.widget);
  EXPECT_EQ(t.queue->read_pos, t.queue->write_pos);
  EXPECT_EQ(nullptr, area_queue_new(0));
}
