// Events: input events as AppKit hands them to views, the responder that
// receives them, and the tracking areas that ask for motion and crossings.
#pragma once

#include "geometry.h"
#include "objects.h"

enum NSEventType : NSUInteger {
  NSEventTypeLeftMouseDown = 1,
  NSEventTypeLeftMouseUp = 2,
  NSEventTypeRightMouseDown = 3,
  NSEventTypeRightMouseUp = 4,
  NSEventTypeMouseMoved = 5,
  NSEventTypeLeftMouseDragged = 6,
  NSEventTypeRightMouseDragged = 7,
  NSEventTypeMouseEntered = 8,
  NSEventTypeMouseExited = 9,
  NSEventTypeKeyDown = 10,
  NSEventTypeKeyUp = 11,
  NSEventTypeFlagsChanged = 12,
  NSEventTypeScrollWheel = 22,
  NSEventTypeOtherMouseDown = 25,
  NSEventTypeOtherMouseUp = 26,
  NSEventTypeOtherMouseDragged = 27,
};

// Modifier flags in the event's modifierFlags.
constexpr NSUInteger NSEventModifierFlagCapsLock = 1ul << 16;
constexpr NSUInteger NSEventModifierFlagShift = 1ul << 17;
constexpr NSUInteger NSEventModifierFlagControl = 1ul << 18;
constexpr NSUInteger NSEventModifierFlagOption = 1ul << 19;
constexpr NSUInteger NSEventModifierFlagCommand = 1ul << 20;
constexpr NSUInteger NSEventModifierFlagNumericPad = 1ul << 21;

class NSWindow;

namespace platform {

// What an event carries; the driver (run_loop.h) and tests fill it in.
struct EventFields {
  NSEventType type = NSEventTypeMouseMoved;
  NSPoint location = {0.0, 0.0};  // in the window's coordinates
  NSUInteger modifierFlags = 0;
  NSInteger buttonNumber = 0;  // 0 left, 1 right, 2 middle, 3 … others
  CGFloat deltaX = 0.0;
  CGFloat deltaY = 0.0;
  const char* characters = "";  // UTF-8, for key events
  bool isARepeat = false;
  // Seconds since an arbitrary start; post_event stamps an event that has
  // none (0) with the time it was posted, each later than the one before.
  double timestamp = 0.0;
};

}  // namespace platform

class NSEvent : public NSObject {
 public:
  // An event with the given fields, in `window` (not retained).
  NSEvent* initWithFields(const platform::EventFields& fields, NSWindow* window);

  NSEventType type() const { return fields_.type; }
  NSPoint locationInWindow() const { return fields_.location; }
  NSUInteger modifierFlags() const { return fields_.modifierFlags; }
  NSInteger buttonNumber() const { return fields_.buttonNumber; }
  CGFloat deltaX() const { return fields_.deltaX; }
  CGFloat deltaY() const { return fields_.deltaY; }
  // The key's text as UTF-16 (an empty string when there is none).
  NSString* characters() const { return characters_; }
  bool isARepeat() const { return fields_.isARepeat; }
  // When the event happened: one input event delivered to several
  // receivers carries the same time.
  double timestamp() const { return fields_.timestamp; }
  NSWindow* window() const { return window_; }

 protected:
  ~NSEvent() override;

 private:
  platform::EventFields fields_;
  NSString* characters_ = nullptr;
  NSWindow* window_ = nullptr;
};

// Receives input. Every method does nothing unless a subclass overrides it.
class NSResponder : public NSObject {
 public:
  virtual void mouseDown(NSEvent*) {}
  virtual void mouseUp(NSEvent*) {}
  virtual void mouseDragged(NSEvent*) {}
  virtual void mouseMoved(NSEvent*) {}
  virtual void rightMouseDown(NSEvent*) {}
  virtual void rightMouseUp(NSEvent*) {}
  virtual void rightMouseDragged(NSEvent*) {}
  virtual void otherMouseDown(NSEvent*) {}
  virtual void otherMouseUp(NSEvent*) {}
  virtual void otherMouseDragged(NSEvent*) {}
  virtual void scrollWheel(NSEvent*) {}
  virtual void keyDown(NSEvent*) {}
  virtual void keyUp(NSEvent*) {}
  virtual void flagsChanged(NSEvent*) {}
  virtual void mouseEntered(NSEvent*) {}
  virtual void mouseExited(NSEvent*) {}
};

// Tracking-area options.
constexpr NSUInteger NSTrackingMouseEnteredAndExited = 0x01;
constexpr NSUInteger NSTrackingMouseMoved = 0x02;
constexpr NSUInteger NSTrackingActiveAlways = 0x80;

// A rectangle of a view (in the view's coordinates) with the events its owner
// wants. The owner is not retained; the user info is.
class NSTrackingArea : public NSObject {
 public:
  NSTrackingArea* initWithRect(NSRect rect, NSUInteger options, NSResponder* owner,
                               NSObject* userInfo);

  NSRect rect() const { return rect_; }
  NSUInteger options() const { return options_; }
  NSResponder* owner() const { return owner_; }
  NSObject* userInfo() const { return userInfo_; }

  // Whether the pointer was last seen inside: set from the pointer's real
  // position when the area is added to a view, then kept by the run loop.
  bool pointerInside = false;

 protected:
  ~NSTrackingArea() override;

 private:
  NSRect rect_ = NSZeroRect;
  NSUInteger options_ = 0;
  NSResponder* owner_ = nullptr;
  NSObject* userInfo_ = nullptr;
};
