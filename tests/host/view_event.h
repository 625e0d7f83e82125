// An input event at a point of an embedded view, as the platform delivers
// it: view coordinates (origin top left, y down) moved into the window's
// (origin bottom left, y up). The view must be a direct subview of the
// window's content view.
#pragma once

#include "platform/events.h"
#include "platform/views.h"

inline platform::EventFields view_event(const NSView* view, NSEventType type, double x, double y,
                                        int button, NSUInteger modifiers, double dx, double dy) {
  const NSRect frame = view->frame();
  platform::EventFields e;
  e.type = type;
  e.location = {frame.origin.x + x, frame.origin.y + frame.size.height - y};
  e.buttonNumber = button;
  e.modifierFlags = modifiers;
  e.deltaX = dx;
  e.deltaY = dy;
  return e;
}
