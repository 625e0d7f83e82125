// The widget record: construction, children, hit tests, redraw requests and
// the two passes run over the tree after each layout.
#include "widget.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl_ui_instance.h"
#include "pane_view.h"

Widget* widget_new(const char* kind_name) {
  Widget* widget = static_cast<Widget*>(calloc(1, sizeof(Widget)));
  if (!widget) return nullptr;
  widget->scale = 1.0f;
  widget->halign = 0.5f;
  widget->valign = 0.5f;
  if (kind_name) strncpy(widget->kind_name, kind_name, sizeof widget->kind_name - 1);
  return widget;
}

bool widget_add_child(Widget* container, Widget* child) {
  if (!container || !child || container->n_children == UINT32_MAX) return false;
  // Exactly one more entry each time: containers are built once, at
  // instantiation, so there is no spare capacity to keep.
  size_t count = static_cast<size_t>(container->n_children) + 1;
  Widget** grown = static_cast<Widget**>(realloc(container->children, count * sizeof(Widget*)));
  if (!grown) return false;
  container->children = grown;
  container->children[container->n_children++] = child;
  child->parent = container;
  return true;
}

void widget_free(Widget* widget) {
  if (!widget) return;
  free(widget->children);
  free(widget);
}

// Whether a rectangle holds the point, all four edges included.
static bool rect_holds(const cairo_rectangle_t* r, int32_t x, int32_t y) {
  double px = x, py = y;
  return r->x <= px && px <= r->x + r->width && r->y <= py && py <= r->y + r->height;
}

Widget* widget_child_at(Widget* container, int32_t x, int32_t y) {
  for (uint32_t i = 0; i < container->n_children; i++) {
    Widget* child = container->children[i];
    if (!child->is_hidden && rect_holds(&child->rect, x, y)) return child;
  }
  return nullptr;
}

Widget* widget_deepest_at(Widget* widget, int32_t x, int32_t y) {
  Widget* node = widget;
  while (node->n_children > 0) {
    // The point is in the coordinates of node's rect; move it into node.
    x = pane_trunc(x - node->rect.x);
    y = pane_trunc(y - node->rect.y);
    Widget* next = nullptr;
    for (uint32_t i = 0; i < node->n_children && !next; i++) {
      Widget* child = node->children[i];
      if (!child->is_hidden && !child->events_blocked && rect_holds(&child->rect, x, y))
        next = child;
    }
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

// The root of the widget's tree, or none when a missing parent ends the walk.
static Widget* find_root(Widget* widget) {
  Widget* node = widget;
  while (node->parent != node) {
    if (!node->parent) return nullptr;
    node = node->parent;
  }
  return node;
}

// The widget's origin in top-level coordinates: its own rect position plus
// every ancestor's, the root included, truncated after every addition.
static void top_level_offset(const Widget* widget, int32_t* x, int32_t* y) {
  for (const Widget* node = widget;; node = node->parent) {
    *x = pane_trunc(*x + node->rect.x);
    *y = pane_trunc(*y + node->rect.y);
    if (!node->parent || node->parent == node) break;
  }
}

void widget_request_redraw(Widget* widget, int32_t x, int32_t y, int32_t width, int32_t height) {
  Widget* root = find_root(widget);
  GlUiInstance* instance = root ? root->instance : nullptr;
  if (!instance || !instance->view) {
    widget->needs_redraw = true;
    return;
  }

  // Clamp at the top-left corner and cut to the widget's size; nothing
  // else, so an area starting past the far edge keeps a size of 0 or less.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (static_cast<double>(static_cast<int64_t>(x) + width) > widget->rect.width)
    width = pane_trunc(widget->rect.width - x);
  if (static_cast<double>(static_cast<int64_t>(y) + height) > widget->rect.height)
    height = pane_trunc(widget->rect.height - y);

  top_level_offset(widget, &x, &y);

  // Pending requests merge into one bounding box.
  cairo_rectangle_t* dirty = &instance->dirty_rect;
  if (dirty->width == 0 || dirty->height == 0) {
    *dirty = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
              static_cast<double>(height)};
  } else {
    double left = fmin(dirty->x, x);
    double top = fmin(dirty->y, y);
    double right = fmax(dirty->x + dirty->width, static_cast<double>(x) + width);
    double bottom = fmax(dirty->y + dirty->height, static_cast<double>(y) + height);
    *dirty = {left, top, right - left, bottom - top};
  }
  view_request_redisplay(instance->view);
}

void tree_set_scale(Widget* widget, float scale) {
  for (uint32_t i = 0; i < widget->n_children; i++) tree_set_scale(widget->children[i], scale);
  widget->scale = scale;
}

void tree_update_geometry(Widget* widget, bool visible) {
  for (uint32_t i = 0; i < widget->n_children; i++) {
    Widget* child = widget->children[i];
    tree_update_geometry(child, visible && !child->is_hidden);
  }
  int32_t x = 0, y = 0;
  top_level_offset(widget, &x, &y);
  widget->abs_rect = {static_cast<double>(x), static_cast<double>(y), widget->rect.width,
                      widget->rect.height};
  widget->needs_full_repaint = true;
  widget->effectively_visible = visible;
}
