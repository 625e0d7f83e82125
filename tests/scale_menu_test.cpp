// The "GUI Scaling" menu: which presses open it, which pick a factor and
// close it, which leave it open, and what it draws over the content.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "container.h"
#include "dial.h"
#include "label.h"
#include "scale_menu.h"
#include "widget_tree.h"

namespace {

// A 900 x 500 content: the root holds a grid container over all of it, and
// the grid a dial at (100, 100), a label at (300, 100) and an insensitive dial
// at (500, 100).
class ScaleMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    shown_tree_init(&tree, 900, 500);
    tree.root->on_press = root_press;
    grid = widget_new("tbl");
    grid->rect = {0, 0, 900, 500};
    grid->on_press = container_forward_press;
    dial = dial_new(0.0f, 1.0f, 0.01f);
    dial->widget->rect = {0, 0, 35, 34};
    dead_dial = dial_new(0.0f, 1.0f, 0.01f);
    dead_dial->widget->rect = {0, 0, 35, 34};
    dead_dial->is_enabled = false;
    label = label_new();
    label_set_text(label, "In 1");
    widget_add_child(tree.root, grid);
    shown_tree_add(&tree, grid, dial->widget, 100, 100);
    shown_tree_add(&tree, grid, label->widget, 300, 100);
    shown_tree_add(&tree, grid, dead_dial->widget, 500, 100);
    shown_tree_settle(&tree);
  }
  void TearDown() override {
    dial_free(dial);
    dial_free(dead_dial);
    label_free(label);
    widget_free(grid);
    shown_tree_free(&tree);
  }

  Widget* press(int32_t button, int32_t x, int32_t y) {
    const WidgetEvent e = {x, y, 0, WIDGET_SCROLL_NONE, button};
    return tree.root->on_press(tree.root, &e);
  }
  bool open() const {
    return tree.root->events_blocked && tree.instance.overlay_draw == scale_menu_draw;
  }
  bool closed() const {
    return !tree.root->events_blocked && tree.instance.overlay_draw == nullptr;
  }
  void open_menu() {
    press(3, 250, 300);
    ASSERT_TRUE(open());
    shown_tree_settle(&tree);
    tree.root->needs_full_repaint = false;
  }
  // The whole root was marked for a full repaint and asked for.
  void expect_whole_root_redrawn() {
    EXPECT_TRUE(tree.root->needs_full_repaint);
    EXPECT_TRUE(tree.view.needs_display);
    const cairo_rectangle_t& d = tree.instance.dirty_rect;
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.width, 900);
    EXPECT_EQ(d.height, 500);
  }

  ShownTree tree;
  Widget* grid = nullptr;
  Dial* dial = nullptr;
  Dial* dead_dial = nullptr;
  Label* label = nullptr;
};

}  // namespace

TEST_F(ScaleMenu, ClosedMenuOpensOnlyOnASecondaryPressThatNoWidgetTakes) {
  struct Case {
    const char* where;
    int32_t button, x, y;
    bool dial_grabs;
    bool opens;
  };
  const Case cases[] = {
      {"dial, primary", 1, 110, 110, true, false},
      {"dial, secondary", 3, 110, 110, true, false},
      {"insensitive dial, secondary", 3, 510, 110, false, false},  // it has a press handler
      {"label, secondary", 3, 305, 105, false, true},
      {"label, primary", 1, 305, 105, false, false},
      {"label, middle", 2, 305, 105, false, false},
      {"between cells, secondary", 3, 250, 300, false, true},
      {"between cells, primary", 1, 250, 300, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    tree.root->events_blocked = false;
    tree.instance.overlay_draw = nullptr;
    tree.root->needs_full_repaint = false;
    shown_tree_settle(&tree);
    Widget* grab = press(c.button, c.x, c.y);
    EXPECT_EQ(grab, c.dial_grabs ? dial->widget : nullptr);
    EXPECT_EQ(open(), c.opens);
    EXPECT_EQ(closed(), !c.opens);
    if (c.opens) expect_whole_root_redrawn();
    if (c.dial_grabs) dial_release(dial->widget, nullptr);
  }
}

TEST_F(ScaleMenu, ButtonCellsPickTheirFactorWithAnyMouseButton) {
  struct Case {
    int32_t button, x, y;
    float factor;
  };
  const Case cases[] = {
      {1, 350, 150, 1.1f},  // the worked example: column 3, row 1
      {1, 150, 150, 1.0f},
      {1, 550, 150, 1.15f},
      {1, 750, 150, 1.2f},
      {1, 150, 350, 1.25f},
      {1, 350, 350, 1.5f},
      {1, 550, 350, 1.75f},
      {1, 750, 350, 2.0f},
      {2, 100, 100, 1.0f},  // a corner of the cell, outside the rounded
                            // outline
      {3, 799, 399, 2.0f},  // the last pixel of the last cell
      {1, 110, 110, 1.0f},  // over the dial beneath the veil
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    tree.instance.user_scale = 1.0f;
    open_menu();
    EXPECT_EQ(press(c.button, c.x, c.y), nullptr);
    EXPECT_TRUE(closed());
    EXPECT_EQ(tree.instance.user_scale, c.factor);
    EXPECT_EQ(tree.root->scale, 1.0f) << "the display applies the factor, not the menu";
    expect_whole_root_redrawn();
  }
  EXPECT_FALSE(dial->is_dragging) << "no press reaches the tree while the menu is open";
}

TEST_F(ScaleMenu, OtherPressesLeaveTheMenuOpen) {
  struct Case {
    const char* where;
    int32_t x, y;
  };
  const Case cases[] = {
      {"title row", 450, 50},   {"even column", 250, 150}, {"even row", 350, 250},
      {"right edge", 900, 150}, {"column 8", 899, 150},    {"bottom edge", 350, 500},
      {"column 0", 99, 150},
  };
  open_menu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_EQ(press(3, c.x, c.y), nullptr);
    EXPECT_TRUE(open());
    EXPECT_EQ(tree.instance.user_scale, 1.0f);
    EXPECT_FALSE(tree.view.needs_display);
  }
}

TEST_F(ScaleMenu, CellsOfAContentThatIsNoMultipleOfNine) {
  // 901 wide: cells 100.11 wide, so x = 100 still lies in column 0.
  tree.root->rect.width = 901;
  open_menu();
  press(1, 100, 150);
  EXPECT_TRUE(open());
  press(1, 101, 150);
  EXPECT_TRUE(closed());
  EXPECT_EQ(tree.instance.user_scale, 1.0f);

  // A root without a size has no cells at all.
  tree.root->rect.width = 0;
  tree.root->rect.height = 0;
  open_menu();
  press(1, 0, 0);
  press(1, 350, 150);
  EXPECT_TRUE(open());
}

namespace {

int red(uint32_t px) { return (px >> 16) & 0xff; }

// Centre of the bright (red above 200) pixels inside a box; x1 < x0 when none.
struct Box {
  int x0, y0, x1, y1;
};
Box bright_in(cairo_surface_t* s, Box box) {
  Box found = {box.x1, box.y1, box.x0, box.y0};
  for (int y = box.y0; y < box.y1; y++)
    for (int x = box.x0; x < box.x1; x++)
      if (red(image_pixel(s, x, y)) > 200) {
        found.x0 = std::min(found.x0, x);
        found.y0 = std::min(found.y0, y);
        found.x1 = std::max(found.x1, x + 1);
        found.y1 = std::max(found.y1, y + 1);
      }
  return found;
}

}  // namespace

TEST_F(ScaleMenu, OverlayVeilsTheContentAndShowsTitleAndEightEqualButtons) {
  // The content as the display would have repainted it, then the overlay.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 900, 500);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.24, 0.24, 0.24);
  cairo_paint(cr);
  cairo_rectangle_t area = {0, 0, 900, 500};
  for (int i = 0; i < 9; i++) {
    dial_set_value(dial, i / 8.0f);
    cairo_save(cr);
    cairo_translate(cr, 40 + 95 * i, 440);
    cairo_rectangle_t cell = {0, 0, 35, 34};
    dial_draw(dial->widget, cr, &cell);
    cairo_restore(cr);
  }
  scale_menu_draw(tree.root, cr, &area);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  write_test_png(s, "scale_menu_open.png");

  const int veiled = static_cast<int>(0.24 * 0.4 * 255);
  EXPECT_NEAR(red(image_pixel(s, 20, 20)), veiled, 1);
  EXPECT_NEAR(red(image_pixel(s, 100, 100)), veiled, 1)
      << "the cell's corner lies outside the rounded button";
  EXPECT_GT(red(image_pixel(s, 99, 150)), 150) << "white outline, outer half";

  // Title centred on (450, 50).
  const Box title = bright_in(s, {0, 0, 900, 100});
  ASSERT_LT(title.x0, title.x1);
  EXPECT_NEAR((title.x0 + title.x1) / 2.0, 450, 3);
  EXPECT_NEAR((title.y0 + title.y1) / 2.0, 50, 4);
  EXPECT_GT(title.x1 - title.x0, 100) << "\"GUI Scaling\" at 24px";

  // Every button alike: grey inside, a caption centred in its cell.
  const uint32_t inside = image_pixel(s, 110, 190);
  EXPECT_EQ(red(inside), 51);  // grey 0.2
  for (int j = 0; j < 2; j++)
    for (int k = 0; k < 4; k++) {
      SCOPED_TRACE(testing::Message() << "button " << 4 * j + k);
      const int left = (2 * k + 1) * 100, top = (2 * j + 1) * 100;
      EXPECT_EQ(image_pixel(s, left + 10, top + 90), inside) << "no button is marked";
      const Box caption = bright_in(s, {left + 4, top + 4, left + 96, top + 96});
      ASSERT_LT(caption.x0, caption.x1);
      EXPECT_NEAR((caption.x0 + caption.x1) / 2.0, left + 50, 2);
      EXPECT_NEAR((caption.y0 + caption.y1) / 2.0, top + 50, 3);
    }
  cairo_surface_destroy(s);
}
