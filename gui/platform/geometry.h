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

inline constexpr NSPoint NSMakePoint(CGFloat x, CGFloat y) { return NSPoint{x, y}; }
inline constexpr NSSize NSMakeSize(CGFloat w, CGFloat h) { return NSSize{w, h}; }
inline constexpr NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
  return NSRect{{x, y}, {w, h}};
}

// Inside means origin <= p < origin + size on both axes (unflipped).
inline constexpr bool NSPointInRect(NSPoint p, NSRect r) {
  return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
         p.y < r.origin.y + r.size.height;
}

inline constexpr bool NSEqualSizes(NSSize a, NSSize b) {
  return a.width == b.width && a.height == b.height;
}
