// The vertical box and the layout of its horizontal twin. Both layouts run
// the same steps along their stacking ("main") axis and across it ("cross"
// axis); only the message and the cross size a child is allocated differ.
#include "vbox.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "container.h"

Widget* vbox_new(bool uniform, int32_t spacing) {
  Widget* box = widget_new("vbox");
  BoxLayout* layout = static_cast<BoxLayout*>(calloc(1, sizeof(BoxLayout)));
  if (!box || !layout) {
    free(layout);
    widget_free(box);
    return nullptr;
  }
  layout->uniform = uniform;
  layout->grows = true;
  layout->spacing = spacing;
  box->priv = layout;
  box->on_draw = container_draw;
  box->on_measure = vbox_measure;
  box->on_allocate = vbox_layout;
  box->on_release = container_forward_release;
  box->on_motion = container_forward_motion;
  box->on_scroll = container_forward_scroll;
  return box;
}

bool vbox_pack(Widget* box, Widget* child, bool expand, bool fill) {
  // Attach first, so that a failed attach leaves the child as it was.
  if (!widget_add_child(box, child)) return false;
  if (bool* grows = container_grows(child)) *grows = expand;
  child->pack_flags = (expand ? WIDGET_PACK_EXPAND : 0u) | (fill ? WIDGET_PACK_FILL : 0u);
  return true;
}

void vbox_measure(Widget* box, int32_t* width, int32_t* height) {
  const BoxLayout* layout = static_cast<const BoxLayout*>(box->priv);
  int32_t widest = 0, tallest = 0, visible = 0;
  int64_t total = 0;
  for (uint32_t i = 0; i < box->n_children; i++) {
    Widget* child = box->children[i];
    if (child->is_hidden) continue;
    int32_t w = 0, h = 0;
    if (child->on_measure) child->on_measure(child, &w, &h);
    child->rect.width = w;
    child->rect.height = h;
    if (w > widest) widest = w;
    if (h > tallest) tallest = h;
    total += h;
    visible++;
  }
  if (layout->uniform) {
    for (uint32_t i = 0; i < box->n_children; i++)
      if (!box->children[i]->is_hidden) box->children[i]->rect.height = tallest;
    total = static_cast<int64_t>(tallest) * visible;
  }
  if (visible > 0) total += static_cast<int64_t>(layout->spacing) * (visible - 1);
  *width = widest;
  *height = pane_trunc(static_cast<double>(total));  // saturated: the sum is taken in 64 bits
  box->rect = {0, 0, static_cast<double>(widest), static_cast<double>(*height)};
}

// A child expands when it is a container whose layout grows, or when it is
// any other widget with an allocate handler and the expand bit.
static bool child_expands(Widget* child) {
  if (bool* grows = container_grows(child)) return *grows;
  return child->on_allocate && (child->pack_flags & WIDGET_PACK_EXPAND);
}

// The two axes of a rectangle, seen from a box's stacking direction.
static double& main_pos(cairo_rectangle_t* r, bool horizontal) { return horizontal ? r->x : r->y; }
static double& cross_pos(cairo_rectangle_t* r, bool horizontal) { return horizontal ? r->y : r->x; }
static double& main_size(cairo_rectangle_t* r, bool horizontal) {
  return horizontal ? r->width : r->height;
}
static double& cross_size(cairo_rectangle_t* r, bool horizontal) {
  return horizontal ? r->height : r->width;
}

// Lay out a box along one axis. `main` and `cross` are the allocated sizes
// along and across the stacking direction; the natural size is in the box's
// rect from the measure that came before.
static void box_layout(Widget* box, int32_t main, int32_t cross, bool horizontal) {
  const BoxLayout* layout = static_cast<const BoxLayout*>(box->priv);
  const double natural_main = main_size(&box->rect, horizontal);
  const double natural_cross = cross_size(&box->rect, horizontal);

  if (natural_main > main) {
    printf(horizontal ? " !!! hbox packing error alloc:%d, widget:%.1f\n"
                      : " !!! vbox packing error alloc:%d, widget:%.1f\n",
           main, natural_main);
    main = pane_trunc(natural_main);
  }

  // Spare length goes in equal whole shares to the expanding children;
  // with none, the children are centred as a block.
  const double spare = main - natural_main;
  float pos = 0.0f, share = 0.0f;
  if (spare > 0) {
    int32_t expanding = 0;
    for (uint32_t i = 0; i < box->n_children; i++) {
      Widget* child = box->children[i];
      if (!child->is_hidden && child->on_allocate && child_expands(child)) expanding++;
    }
    if (expanding > 0)
      share = static_cast<float>(spare / expanding);
    else if (!box->on_place)
      pos = static_cast<float>(spare * 0.5);
  }

  for (uint32_t i = 0; i < box->n_children; i++) {
    Widget* child = box->children[i];
    if (child->is_hidden || !child->on_allocate) continue;
    const bool expands = child_expands(child);
    const double length = main_size(&child->rect, horizontal);
    int32_t child_main = expands ? pane_trunc(length + floorf(share)) : pane_trunc(length);
    // Across the box, the vertical box gives the whole allocation to a
    // child that expands, the horizontal box to one that fills.
    bool takes_cross = horizontal ? (child->pack_flags & WIDGET_PACK_FILL) != 0 : expands;
    int32_t child_cross = takes_cross ? cross : pane_trunc(natural_cross);
    if (horizontal)
      child->on_allocate(child, child_main, child_cross);
    else
      child->on_allocate(child, child_cross, child_main);
  }

  if (box->n_children > 0) {
    // A child that neither fills nor expands is centred on the natural
    // cross size counted from the box's edge, not on the allocation.
    const double centring = floor((pane_trunc(natural_cross) - cross) * 0.5);
    bool first = true;
    for (uint32_t i = 0; i < box->n_children; i++) {
      Widget* child = box->children[i];
      if (child->is_hidden) continue;
      if (!first) pos += layout->spacing;
      first = false;

      cairo_rectangle_t* r = &child->rect;
      const double length = main_size(r, horizontal);
      if (child->on_place) {
        if (horizontal)
          child->on_place(child, pane_trunc(length), cross);
        else
          child->on_place(child, cross, pane_trunc(length));
      } else {
        const double main_align = horizontal ? child->halign : child->valign;
        const double cross_align = horizontal ? child->valign : child->halign;
        cross_pos(r, horizontal) = nearbyint(cross_align * (cross - cross_size(r, horizontal)));
        main_pos(r, horizontal) = nearbyint(main_align * (pane_trunc(length) - length));
      }
      if (!(child->pack_flags & WIDGET_PACK_FILL) && !child_expands(child))
        cross_pos(r, horizontal) += centring;
      main_pos(r, horizontal) += floorf(pos);
      pos = static_cast<float>(static_cast<double>(pos) + main_size(r, horizontal));

      if (child->needs_redraw)
        widget_request_redraw(child, 0, 0, pane_trunc(r->width), pane_trunc(r->height));
    }
  }

  const double own_main = layout->grows ? main : pane_trunc(nearbyint(pos));
  main_pos(&box->rect, horizontal) = 0;
  cross_pos(&box->rect, horizontal) = 0;
  main_size(&box->rect, horizontal) = own_main;
  cross_size(&box->rect, horizontal) = cross;
}

void vbox_layout(Widget* box, int32_t width, int32_t height) {
  box_layout(box, height, width, false);
}

void hbox_layout(Widget* box, int32_t width, int32_t height) {
  box_layout(box, width, height, true);
}

void vbox_free(Widget* box) {
  if (!box) return;
  free(box->priv);
  widget_free(box);
}
