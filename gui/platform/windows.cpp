// Windows, the main screen and the application object.
#include "windows.h"

#include <algorithm>
#include <vector>

#include "internal.h"

namespace {

std::vector<NSWindow*>& live_windows() {
  // Built on the first call, so a window made during static initialisation still finds a
  // constructed list.
  static std::vector<NSWindow*> windows;
  return windows;
}

}  // namespace

namespace platform {

// Linear search keeps each window in the list once, since initWithContentRect registers on each
// run; order is that of first registration.
void register_window(NSWindow* window) {
  auto& w = live_windows();
  if (std::find(w.begin(), w.end(), window) == w.end()) w.push_back(window);
}

void unregister_window(NSWindow* window) {
  auto& w = live_windows();
  w.erase(std::remove(w.begin(), w.end(), window), w.end());
}

// A live reference, not a snapshot: registering or unregistering a window invalidates iterators
// held over it.
const std::vector<NSWindow*>& windows() { return live_windows(); }

// Asks each registered window to drop its unretained pointers to the view; a window outside the
// list is not reached.
void forget_view(NSView* view) {
  for (NSWindow* w : live_windows()) w->platformForgetView(view);
}

namespace {
NSEvent* current_event = nullptr;
}

void set_current_event(NSEvent* event) { current_event = event; }

}  // namespace platform

NSObject* NSWindow::init() {
  return initWithContentRect(NSZeroRect, NSWindowStyleMaskBorderless, NSBackingStoreBuffered,
                             false);
}

// The size must be stored before setContentView, which reads it back. Only the size reaches the
// view: a rectangle at (100, 50) of 300 by 200 gives a view at (0, 0) of 300 by 200.
NSWindow* NSWindow::initWithContentRect(NSRect contentRect, NSUInteger styleMask, NSUInteger,
                                        bool) {
  contentRect_ = contentRect;
  styleMask_ = styleMask;
  NSView* content = (new NSView)->initWithFrame(NSRect{{0.0, 0.0}, contentRect.size});
  platform::register_window(this);
  setContentView(content);
  // Drops the creation reference; the one setContentView took keeps the view alive.
  content->release();
  return this;
}

void NSWindow::setContentSize(NSSize size) {
  platform::note_call(this, "setContentSize:");
  contentRect_.size = size;
  if (contentView_ != nullptr) contentView_->setFrameSize(size);
}

void NSWindow::setContentMinSize(NSSize size) {
  platform::note_call(this, "setContentMinSize:");
  contentMinSize_ = size;
}

void NSWindow::setContentAspectRatio(NSSize ratio) {
  platform::note_call(this, "setContentAspectRatio:");
  contentAspectRatio_ = ratio;
}

void NSWindow::setTitle(NSString* title) {
  platform::note_call(this, "setTitle:");
  // Retain comes before release, so setting the same title again cannot free it in between.
  if (title != nullptr) title->retain();
  if (title_ != nullptr) title_->release();
  title_ = title;
}

void NSWindow::setLevel(NSInteger level) {
  platform::note_call(this, "setLevel:");
  level_ = level;
}

void NSWindow::setContentView(NSView* view) {
  platform::note_call(this, "setContentView:");
  if (view == contentView_) return;
  if (view != nullptr) {
    // Taken before the view leaves its old superview, whose release could otherwise drop the last
    // reference.
    view->retain();
    view->removeFromSuperview();
    view->setFrameOrigin(NSPoint{0.0, 0.0});
    view->setFrameSize(contentRect_.size);
    view->platformSetWindow(this);
  }
  // With a null view the window ends up without a content view, and setContentSize then changes
  // only the stored rectangle.
  if (contentView_ != nullptr) {
    contentView_->platformSetWindow(nullptr);
    contentView_->release();
  }
  contentView_ = view;
}

bool NSWindow::makeFirstResponder(NSResponder* responder) {
  platform::note_call(this, "makeFirstResponder:");
  firstResponder_ = responder;
  return true;
}

void NSWindow::makeKeyAndOrderFront(NSObject*) {
  platform::note_call(this, "makeKeyAndOrderFront:");
  visible_ = true;
  if (canBecomeKeyWindow()) {
    // Set before the hook runs, so an override of becomeKeyWindow already sees isKeyWindow() as
    // true.
    key_ = true;
    becomeKeyWindow();
  }
}

void NSWindow::close() {
  platform::note_call(this, "close");
  visible_ = false;
  key_ = false;
  // Must stay last: this may destroy the window, so no member can be touched afterwards.
  // performClose likewise does nothing after close().
  if (releasedWhenClosed_) release();
}

void NSWindow::setReleasedWhenClosed(bool released) {
  platform::note_call(this, "setReleasedWhenClosed:");
  releasedWhenClosed_ = released;
}

void NSWindow::setAcceptsMouseMovedEvents(bool accepts) {
  platform::note_call(this, "setAcceptsMouseMovedEvents:");
  acceptsMouseMoved_ = accepts;
}

// Reads the scale without recording a call or counting a query, unlike backingScaleFactor. A
// platformScale of 2.0 gives 2.0; 0.0 falls through to the main screen.
CGFloat NSWindow::platformBackingScale() const {
  return platformScale != 0.0 ? platformScale : platform::main_screen_scale();
}

CGFloat NSWindow::backingScaleFactor() const {
  platform::note_call(this, "backingScaleFactor");
  platform::count_backing_scale_query();
  return platformBackingScale();
}

void NSWindow::performClose(NSObject* sender) {
  platform::note_call(this, "performClose:");
  if (windowShouldClose(sender)) close();
}

bool NSWindow::windowShouldClose(NSObject*) { return true; }

void NSWindow::becomeKeyWindow() {}

bool NSWindow::canBecomeKeyWindow() { return true; }

void NSWindow::platformForgetView(NSView* view) {
  if (firstResponder_ == view) firstResponder_ = nullptr;
  // Iterates by reference so that the null lands in the array itself, not in a copy.
  for (NSView*& v : platformPressTarget)
    if (v == view) v = nullptr;
}

bool NSWindow::platformPointer(NSPoint* location) const {
  // Before the first pointer event the caller's location is left untouched, so the result must be
  // checked first.
  if (pointerSeen_) *location = pointer_;
  return pointerSeen_;
}

void NSWindow::platformNotePointer(NSPoint location) {
  pointerSeen_ = true;
  pointer_ = location;
}

NSWindow::~NSWindow() {
  // Done first, so forget_view no longer reaches this window while its views are released.
  platform::unregister_window(this);
  if (contentView_ != nullptr) {
    // Another owner may keep the view alive, and its unretained window pointer would then dangle.
    contentView_->platformSetWindow(nullptr);
    contentView_->release();
  }
  if (title_ != nullptr) title_->release();
}

// ---- Screen and application ---------------------------------------------------

NSScreen* NSScreen::mainScreen() {
  static NSScreen* screen = platform_new<NSScreen>();
  return screen;
}

CGFloat NSScreen::backingScaleFactor() const {
  platform::note_call(this, "backingScaleFactor");
  platform::count_backing_scale_query();
  return platform::main_screen_scale();
}

NSApplication* NSApp = nullptr;

NSApplication* NSApplication::sharedApplication() {
  platform::note_call(nullptr, "sharedApplication");
  if (NSApp == nullptr) NSApp = platform_new<NSApplication>();
  return NSApp;
}

NSEvent* NSApplication::currentEvent() const { return platform::current_event; }

void NSApplication::activateIgnoringOtherApps(bool flag) {
  platform::note_call(this, "activateIgnoringOtherApps:");
  // Passing false leaves the active state as it was.
  if (flag) active_ = true;
}
