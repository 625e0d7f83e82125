// A shown widget tree for the tests of the widget kinds: a UI instance with a
// view record and an area queue, and a root that is its own parent. Children
// are placed by hand at given positions; no layout code runs.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "area_queue.h"
#include "gl_ui_instance.h"
#include "pane_view.h"
#include "widget.h"

struct ShownTree {
  PaneViewImpl view{};
  GlUiInstance instance{};
  Widget* root = nullptr;
};

// Makes `root` the root of the tree: its own parent, holding the instance,
// which holds the view. No queue is made; the root stays the caller's.
inline void shown_tree_adopt(ShownTree* tree, Widget* root) {
  tree->root = root;
  root->parent = root;
  root->instance = &tree->instance;
  tree->instance.view = &tree->view;
  tree->instance.root = root;
}

// A new root of w x h points with an instance, a view and an empty
// 1920-byte queue; shown_tree_free releases the root and the queue.
inline void shown_tree_init(ShownTree* tree, double w, double h) {
  *tree = ShownTree{};
  tree->instance.area_queue = area_queue_new(AREA_QUEUE_CAPACITY);
  tree->instance.user_scale = 1.0f;
  shown_tree_adopt(tree, widget_new("vbox"));
  tree->root->rect = {0, 0, w, h};
}

// Adds `child` to `parent` at (x, y) keeping its size, and shows the tree.
inline void shown_tree_add(ShownTree* tree, Widget* parent, Widget* child, double x, double y) {
  widget_add_child(parent, child);
  child->rect.x = x;
  child->rect.y = y;
  tree_update_geometry(tree->root, true);
}

// Forgets pending redraws: the dirty rectangle and the view's redisplay flag.
inline void shown_tree_settle(ShownTree* tree) {
  tree->instance.dirty_rect = {0, 0, 0, 0};
  tree->view.needs_display = false;
}

// Releases the root and the queue; the children belong to the test.
inline void shown_tree_free(ShownTree* tree) {
  widget_free(tree->root);
  area_queue_free(tree->instance.area_queue);
}

// The ARGB32 pixel at (x, y) of an image surface, as cairo stores it.
inline uint32_t image_pixel(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  uint32_t px;
  std::memcpy(
      &px,
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + 4 * x,
      4);
  return px;
}

// A PNG in the test's build directory, for a person to look at.
inline void write_test_png(cairo_surface_t* surface, const char* name) {
  std::string path = std::string(QUILLON_TEST_OUTPUT_DIR) + "/" + name;
  cairo_surface_write_to_png(surface, path.c_str());
}
