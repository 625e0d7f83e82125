// Windows, the main screen and the application object.
#pragma once

#include "objects.h"
#include "views.h"

// Style masks.
constexpr NSUInteger NSWindowStyleMaskBorderless = 0;
constexpr NSUInteger NSWindowStyleMaskTitled = 1;
constexpr NSUInteger NSWindowStyleMaskClosable = 2;
constexpr NSUInteger NSWindowStyleMaskResizable = 8;

// Backing store.
constexpr NSUInteger NSBackingStoreBuffered = 2;

// Window levels.
constexpr NSInteger NSNormalWindowLevel = 0;
constexpr NSInteger NSStatusWindowLevel = 25;

// A window: a content rectangle (in screen points, no title bar) with a tree
// of views under its content view, which it retains.
class NSWindow : public NSResponder {
 public:
  // The default initialiser: an empty, borderless window.
  NSObject* init() override;
  // Gives the window a plain content view of the rectangle's size. The
  // window counts among windows() once, however often it is initialised.
  virtual NSWindow* initWithContentRect(NSRect contentRect, NSUInteger styleMask,
                                        NSUInteger backing, bool defer);

  NSRect contentRect() const { return contentRect_; }
  NSUInteger styleMask() const { return styleMask_; }
  // Resizes the content rectangle and the content view.
  void setContentSize(NSSize size);
  void setContentMinSize(NSSize size);
  NSSize contentMinSize() const { return contentMinSize_; }
  void setContentAspectRatio(NSSize ratio);
  NSSize contentAspectRatio() const { return contentAspectRatio_; }
  void setTitle(NSString* title);  // retained
  NSString* title() const { return title_; }
  void setLevel(NSInteger level);
  NSInteger level() const { return level_; }

  // Retains `view`, sizes it to the content rectangle, releases the old one.
  void setContentView(NSView* view);
  NSView* contentView() const { return contentView_; }
  // The responder for key and modifier events (not retained).
  bool makeFirstResponder(NSResponder* responder);
  NSResponder* firstResponder() const { return firstResponder_; }
  // Puts the window on screen (only the views of a window on screen draw)
  // and makes it the key window when it can become one.
  void makeKeyAndOrderFront(NSObject* sender);
  bool isVisible() const { return visible_; }
  bool isKeyWindow() const { return key_; }
  // Takes the window off screen; then, while releasedWhenClosed is YES (as
  // it is until set otherwise), releases it, once per close.
  void close();
  void setReleasedWhenClosed(bool released);
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  // With YES, mouse-moved events also go to the first responder.
  void setAcceptsMouseMovedEvents(bool accepts);
  bool acceptsMouseMovedEvents() const { return acceptsMouseMoved_; }
  // The window's own scale when a test set one, else the main screen's.
  CGFloat backingScaleFactor() const;

  // The close button: asks windowShouldClose, closes on YES.
  void performClose(NSObject* sender);
  virtual bool windowShouldClose(NSObject* sender);
  virtual void becomeKeyWindow();
  virtual bool canBecomeKeyWindow();

  // The layer's own state: backing scale set by a test (0 = the screen's),
  // and the views that received the last press of each button class, which
  // get the drags and the release.
  CGFloat platformBackingScale() const;
  CGFloat platformScale = 0.0;
  NSView* platformPressTarget[3] = {nullptr, nullptr, nullptr};
  // A view is going away: drop every weak reference to it.
  void platformForgetView(NSView* view);
  // Where the latest pointer event in this window was (window coordinates);
  // false before the first.
  bool platformPointer(NSPoint* location) const;
  void platformNotePointer(NSPoint location);

 protected:
  ~NSWindow() override;

 private:
  NSRect contentRect_ = NSZeroRect;
  NSUInteger styleMask_ = 0;
  NSSize contentMinSize_ = {0.0, 0.0};
  NSSize contentAspectRatio_ = {0.0, 0.0};
  NSString* title_ = nullptr;
  NSInteger level_ = NSNormalWindowLevel;
  NSView* contentView_ = nullptr;
  NSResponder* firstResponder_ = nullptr;
  bool visible_ = false;
  bool key_ = false;
  bool acceptsMouseMoved_ = false;
  bool releasedWhenClosed_ = true;
  bool pointerSeen_ = false;
  NSPoint pointer_ = {0.0, 0.0};
};

class NSScreen : public NSObject {
 public:
  // The one screen; it lives for the process.
  static NSScreen* mainScreen();
  CGFloat backingScaleFactor() const;
};

class NSApplication : public NSResponder {
 public:
  // Makes the application object on first use and sets NSApp.
  static NSApplication* sharedApplication();
  void activateIgnoringOtherApps(bool flag);
  bool isActive() const { return active_; }
  // The event the run loop is dispatching, none between events.
  NSEvent* currentEvent() const;

 private:
  bool active_ = false;
};

extern NSApplication* NSApp;
