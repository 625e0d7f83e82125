// Drawing and event forwarding shared by the box and table containers, and
// the container test.
#include "container.h"

#include <cmath>

#include "table.h"
#include "vbox.h"

// The grey a container paints under its children on a full repaint.
static constexpr double FULL_REPAINT_GREY = 0.24;

bool container_draw(Widget* container, cairo_t* cr, cairo_rectangle_t* area) {
  const bool full = container->needs_full_repaint;
  if (full) {
    // The whole rectangle, whatever the area: the children may repaint
    // less than they cover.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, FULL_REPAINT_GREY, FULL_REPAINT_GREY, FULL_REPAINT_GREY);
    cairo_rectangle(cr, 0, 0, container->rect.width, container->rect.height);
    cairo_fill(cr);
    cairo_restore(cr);
  }

  for (uint32_t i = 0; i < container->n_children; i++) {
    Widget* child = container->children[i];
    if (child->is_hidden || !child->on_draw) continue;
    const cairo_rectangle_t* c = &child->rect;
    double x0 = fmax(c->x, area->x), x1 = fmin(c->x + c->width, area->x + area->width);
    double y0 = fmax(c->y, area->y), y1 = fmin(c->y + c->height, area->y + area->height);
    // Compared in single precision; touching along an edge is no overlap.
    if (!(static_cast<float>(x0) < static_cast<float>(x1) &&
          static_cast<float>(y0) < static_cast<float>(y1)))
      continue;

    // On a full repaint every child gets the container's area as it is,
    // so it repaints as far as that area reaches.
    cairo_rectangle_t child_area = *area;
    if (!full)
      child_area = {fmax(0.0, area->x - c->x), fmax(0.0, area->y - c->y), x1 - x0, y1 - y0};

    cairo_save(cr);
    cairo_translate(cr, c->x, c->y);
    child->on_draw(child, cr, &child_area);
    cairo_restore(cr);
  }

  container->needs_full_repaint = false;
  return true;
}

// The rule all four forwarders share: the first child under the point
// decides; it gets the event rebased into its coordinates if it has a
// handler for it, and nothing is tried further otherwise.
static Widget* forward_to_child(Widget* container, const WidgetEvent* event,
                                WidgetEventFunc Widget::*slot) {
  if (container->events_blocked || container->n_children == 0) return nullptr;
  Widget* child = widget_child_at(container, event->x, event->y);
  if (!child || !(child->*slot)) return nullptr;
  WidgetEvent rebased = *event;
  rebased.x = pane_trunc(event->x - child->rect.x);
  rebased.y = pane_trunc(event->y - child->rect.y);
  return (child->*slot)(child, &rebased);
}

Widget* container_forward_press(Widget* container, const WidgetEvent* event) {
  return forward_to_child(container, event, &Widget::on_press);
}

Widget* container_forward_release(Widget* container, const WidgetEvent* event) {
  return forward_to_child(container, event, &Widget::on_release);
}

Widget* container_forward_motion(Widget* container, const WidgetEvent* event) {
  return forward_to_child(container, event, &Widget::on_motion);
}

Widget* container_forward_scroll(Widget* container, const WidgetEvent* event) {
  return forward_to_child(container, event, &Widget::on_scroll);
}

bool widget_is_container(const Widget* widget) {
  return widget->on_allocate == vbox_layout || widget->on_allocate == hbox_layout ||
         widget->on_allocate == table_layout;
}

bool* container_grows(Widget* widget) {
  if (!widget_is_container(widget) || !widget->priv) return nullptr;
  if (widget->on_allocate == table_layout) return &static_cast<TableLayout*>(widget->priv)->grows;
  return &static_cast<BoxLayout*>(widget->priv)->grows;
}
