// The vertical box: stacks its visible children top to bottom with a fixed
// gap, shares spare height among the children that expand, and aligns each
// child across its width. Its horizontal twin, hbox_layout, lays out a
// horizontal box with the same record.
#pragma once

#include <cstdint>

#include "widget.h"

// The box's private record. Every container record begins with `uniform`
// then `grows`.
struct BoxLayout {
  bool uniform;     // every visible child gets the tallest child's height
  bool grows;       // keep the whole allocated length; read by a parent box
  int32_t spacing;  // gap between visible children, in layout units (not scaled)
};

// A new vertical box with no children, or none when memory runs out. Slots:
// container drawing, vbox measure and layout, and the container release,
// motion and scroll forwarders; the press handler is the owner's choice.
Widget* vbox_new(bool uniform, int32_t spacing);

// Append `child`; a container child's `grows` becomes `expand`, and the
// child's pack flags the expand and fill bits. Returns false, changing
// nothing, when memory runs out.
bool vbox_pack(Widget* box, Widget* child, bool expand, bool fill);

// Measure the visible children and report the natural size, which is also
// left in the box's own rect for the layout that follows.
void vbox_measure(Widget* box, int32_t* width, int32_t* height);

// Lay out at (width, height), expecting the natural size in the box's rect.
void vbox_layout(Widget* box, int32_t width, int32_t height);

// The same, left to right, for a horizontal box.
void hbox_layout(Widget* box, int32_t width, int32_t height);

// Release the record and the widget (none is fine); not the children.
void vbox_free(Widget* box);
