// Views: a rectangle of a window with its own coordinates, in a tree.
//
// A view's frame is in its superview's coordinates, its bounds in its own
// (origin 0, the frame's size); both unflipped. A superview retains its
// subviews; a view knows its superview and window without retaining them.
#pragma once

#include <vector>

#include "events.h"
#include "geometry.h"

class NSWindow;

// Autoresizing masks (the editor only ever turns resizing off).
constexpr NSUInteger NSViewNotSizable = 0;

class NSView : public NSResponder {
 public:
  // The default initialiser: an empty frame.
  NSObject* init() override;
  virtual NSView* initWithFrame(NSRect frame);

  NSRect frame() const { return frame_; }
  NSRect bounds() const;
  void setFrameOrigin(NSPoint origin);
  void setFrameSize(NSSize size);

  NSView* superview() const { return superview_; }
  const std::vector<NSView*>& subviews() const { return subviews_; }
  // Retains `view`, taking it out of its old superview first; it goes on top.
  void addSubview(NSView* view);
  // Leaves the superview, which releases its reference (a content view
  // leaves its window).
  void removeFromSuperview();
  NSWindow* window() const { return window_; }

  void setHidden(bool hidden);
  bool isHidden() const { return hidden_; }
  // Hidden itself or below a hidden view.
  bool isHiddenOrHasHiddenAncestor() const;
  void setAutoresizingMask(NSUInteger mask);
  NSUInteger autoresizingMask() const { return autoresizingMask_; }
  void setWantsLayer(bool wants);
  bool wantsLayer() const { return wantsLayer_; }

  // Views here are unflipped: y grows upwards from the bottom edge.
  virtual bool isFlipped() const { return false; }

  void setNeedsDisplay(bool needs);
  bool needsDisplay() const { return needsDisplay_; }
  // Draws the view; the run loop calls it with the bounds.
  virtual void drawRect(NSRect dirtyRect);

  // From `view`'s coordinates (the window's when view is nullptr) into this
  // view's.
  NSPoint convertPoint(NSPoint point, const NSView* fromView) const;
  // From this view's coordinates into the window's.
  NSPoint convertPointToWindow(NSPoint point) const;

  // The view's geometry changed: a subclass replaces its tracking areas here.
  virtual void updateTrackingAreas();
  // Retains `area`, which starts from where the pointer is: inside when the
  // view's window last saw the pointer in the area's rectangle.
  void addTrackingArea(NSTrackingArea* area);
  void removeTrackingArea(NSTrackingArea* area);  // releases it
  const std::vector<NSTrackingArea*>& trackingAreas() const { return trackingAreas_; }

  // The deepest visible view whose frame contains `point` (in the
  // superview's coordinates, its edges as NSMouseInRect takes them), this
  // view included; nullptr when none.
  NSView* hitTest(NSPoint point);

  // The frame for which the run loop last sent reshape and
  // updateTrackingAreas, and the window in which it last sent
  // updateTrackingAreas.
  NSRect platformToldFrame = NSZeroRect;
  NSWindow* platformToldWindow = nullptr;

  // The window sets itself on its content view's tree.
  void platformSetWindow(NSWindow* window);

 protected:
  ~NSView() override;

 private:
  NSRect frame_ = NSZeroRect;
  NSView* superview_ = nullptr;
  std::vector<NSView*> subviews_;
  NSWindow* window_ = nullptr;
  bool hidden_ = false;
  NSUInteger autoresizingMask_ = NSViewNotSizable;
  bool wantsLayer_ = false;
  bool needsDisplay_ = false;
  std::vector<NSTrackingArea*> trackingAreas_;
};
