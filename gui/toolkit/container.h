// What both container kinds (the boxes and the table) share: drawing their
// children, forwarding pointer events to the child under the pointer, and
// the container test.
#pragma once

#include "widget.h"

// Draw every visible child that overlaps `area` (container coordinates) by
// more than an edge. With `needs_full_repaint` set, first paint the whole
// container grey and hand the area unchanged to each overlapping child;
// the flag is then cleared. Returns true.
bool container_draw(Widget* container, cairo_t* cr, cairo_rectangle_t* area);

// Forward an event to the first child under the point, rebased into the
// child's coordinates, and return the child's answer. None when events are
// blocked, when no child is hit, or when the child hit has no handler for
// this event (later children are not tried).
Widget* container_forward_press(Widget* container, const WidgetEvent* event);
Widget* container_forward_release(Widget* container, const WidgetEvent* event);
Widget* container_forward_motion(Widget* container, const WidgetEvent* event);
Widget* container_forward_scroll(Widget* container, const WidgetEvent* event);

// A widget is a container exactly when its allocate handler is one of the
// three container layouts, compared by identity.
bool widget_is_container(const Widget* widget);

// The `grows` flag of a container's layout record; none for other widgets.
bool* container_grows(Widget* widget);
