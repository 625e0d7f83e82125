// Views: frames, the view tree, coordinate conversion and tracking areas.
#include "views.h"

#include <algorithm>

#include "internal.h"
#include "windows.h"

// Goes through the virtual initWithFrame, so a subclass that overrides only that one is set up the
// same way by either initialiser.
NSObject* NSView::init() { return initWithFrame(NSZeroRect); }

NSView* NSView::initWithFrame(NSRect frame) {
  frame_ = frame;
  // The starting frame counts as already told, so the run loop sees a frame change only once the
  // origin or size differs from it.
  platformToldFrame = frame;
  return this;
}

NSRect NSView::bounds() const { return NSRect{{0.0, 0.0}, frame_.size}; }

void NSView::setFrameOrigin(NSPoint origin) {
  platform::note_call(this, "setFrameOrigin:");
  frame_.origin = origin;
}

void NSView::setFrameSize(NSSize size) {
  platform::note_call(this, "setFrameSize:");
  // Only stores the size: subviews keep their frames, and the run loop finds the change by
  // comparing with platformToldFrame.
  frame_.size = size;
}

void NSView::addSubview(NSView* view) {
  platform::note_call(this, "addSubview:");
  if (view == nullptr || view == this) return;
  // Retained before leaving the old superview, whose release could otherwise drop the last
  // reference and destroy the view here.
  view->retain();
  view->removeFromSuperview();
  view->superview_ = this;
  subviews_.push_back(view);
  // Comes after the removal, which set the window to nullptr; a view moved within one window
  // therefore counts as newly joined.
  view->platformSetWindow(window_);
}

void NSView::removeFromSuperview() {
  platform::note_call(this, "removeFromSuperview");
  NSView* parent = superview_;
  if (parent == nullptr) {
    // A content view's superview is its window's frame: leaving it leaves the
    // window.
    if (window_ != nullptr && window_->contentView() == this) window_->setContentView(nullptr);
    return;
  }
  auto& list = parent->subviews_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  superview_ = nullptr;
  platformSetWindow(nullptr);
  // Must stay last: this may be the final reference, and no member can be touched after it.
  release();
}

void NSView::platformSetWindow(NSWindow* window) {
  // Forgetting the told window makes the run loop send updateTrackingAreas again, even if the view
  // later returns to the same window.
  if (window != window_) platformToldWindow = nullptr;  // to be told when it joins one
  window_ = window;
  for (NSView* v : subviews_) v->platformSetWindow(window);
}

void NSView::setHidden(bool hidden) {
  platform::note_call(this, "setHidden:");
  hidden_ = hidden;
}

bool NSView::isHiddenOrHasHiddenAncestor() const {
  for (const NSView* v = this; v != nullptr; v = v->superview_)
    if (v->hidden_) return true;
  return false;
}

void NSView::setAutoresizingMask(NSUInteger mask) {
  platform::note_call(this, "setAutoresizingMask:");
  autoresizingMask_ = mask;
}

void NSView::setWantsLayer(bool wants) {
  platform::note_call(this, "setWantsLayer:");
  wantsLayer_ = wants;
}

void NSView::setNeedsDisplay(bool needs) {
  platform::note_call(this, "setNeedsDisplay:");
  needsDisplay_ = needs;
}

void NSView::drawRect(NSRect) {}

// Adds up the frame origins from this view to the root. A point (1, 2) in a view at (10, 5), whose
// superview is at (20, 30) in a content view at (0, 0), becomes (31, 37).
NSPoint NSView::convertPointToWindow(NSPoint point) const {
  for (const NSView* v = this; v != nullptr; v = v->superview_) {
    point.x += v->frame_.origin.x;
    point.y += v->frame_.origin.y;
  }
  return point;
}

// Goes by way of window coordinates: up from fromView, then down by subtracting every origin on
// this view's own chain. The result has meaning only when both views hang from the same root.
NSPoint NSView::convertPoint(NSPoint point, const NSView* fromView) const {
  NSPoint p = fromView != nullptr ? fromView->convertPointToWindow(point) : point;
  for (const NSView* v = this; v != nullptr; v = v->superview_) {
    p.x -= v->frame_.origin.x;
    p.y -= v->frame_.origin.y;
  }
  return p;
}

void NSView::updateTrackingAreas() {}

void NSView::addTrackingArea(NSTrackingArea* area) {
  platform::note_call(this, "addTrackingArea:");
  if (area == nullptr) return;
  area->retain();
  NSPoint pointer;
  // The order of the tests matters: pointer is filled only when platformPointer returns true, so
  // the conversion must come after it.
  area->pointerInside = window_ != nullptr && window_->platformPointer(&pointer) &&
                        NSMouseInRect(convertPoint(pointer, nullptr), area->rect(), isFlipped());
  trackingAreas_.push_back(area);
}

void NSView::removeTrackingArea(NSTrackingArea* area) {
  platform::note_call(this, "removeTrackingArea:");
  // Removes one entry and drops one reference, matching a single addTrackingArea; an area that was
  // added twice stays listed once.
  auto it = std::find(trackingAreas_.begin(), trackingAreas_.end(), area);
  if (it == trackingAreas_.end()) return;
  trackingAreas_.erase(it);
  area->release();
}

NSView* NSView::hitTest(NSPoint point) {
  // The point and frame_ are both in the superview's coordinates, so the superview's orientation
  // decides which edges count as inside.
  const bool flipped = superview_ != nullptr && superview_->isFlipped();
  if (hidden_ || !NSMouseInRect(point, frame_, flipped)) return nullptr;
  // With the frame's origin at (20, 30), the point (25, 40) becomes (5, 10) for the subviews.
  // Parts of a subview outside this frame are never hit, since the test above has already
  // returned.
  NSPoint local = {point.x - frame_.origin.x, point.y - frame_.origin.y};
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)  // topmost first
    if (NSView* hit = (*it)->hitTest(local)) return hit;
  return this;
}

NSView::~NSView() {
  // Windows hold views as first responder and press targets without retaining them, so those
  // pointers are cleared before the view goes.
  platform::forget_view(this);
  for (NSTrackingArea* a : trackingAreas_) a->release();
  for (NSView* v : subviews_) {
    // A subview may outlive this view if someone else retains it, so its links upwards are cut
    // before the reference is dropped.
    v->superview_ = nullptr;
    v->platformSetWindow(nullptr);
    v->release();
  }
}
