// Geometry: points, sizes and rectangles in doubles, unflipped (origin at the
// bottom left, y growing upwards), as AppKit measures views and windows.
#pragma once

#include "objects.h"  // CGFloat

struct NSPoint {
  CGFloat x;
  CGFloat y;
};

struct NSSize {
  CGFloat width;
  CGFloat height;
};

struct NSRect {
  NSPoint origin;
  NSSize size;
};

inline constexpr NSRect NSZeroRect = {{0.0, 0.0}, {0.0, 0.0}};

inline constexpr NSSize NSMakeSize(CGFloat w, CGFloat h) { return NSSize{w, h}; }
inline constexpr NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
  return NSRect{{x, y}, {w, h}};
}

// Whether the pointer at p is in r, as AppKit decides it for hit testing and
// tracking areas: the left edge is inside and the right edge outside; along
// y the edge at the origin is outside and the far edge inside in unflipped
// coordinates (so the top edge of an unflipped view is inside and its bottom
// edge outside), the reverse in flipped ones.
inline constexpr bool NSMouseInRect(NSPoint p, NSRect r, bool flipped) {
  const CGFloat top = r.origin.y + r.size.height;
  const bool in_y = flipped ? p.y >= r.origin.y && p.y < top : p.y > r.origin.y && p.y <= top;
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && in_y;
}

// Foundation's point test: NSMouseInRect for flipped coordinates.
inline constexpr bool NSPointInRect(NSPoint p, NSRect r) { return NSMouseInRect(p, r, true); }

inline constexpr bool NSEqualRects(NSRect a, NSRect b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
         a.size.height == b.size.height;
}
