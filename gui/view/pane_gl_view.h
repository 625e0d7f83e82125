// The editor's two platform classes: the OpenGL view, which turns platform
// drawing, sizing and input into calls of the view record's slots, and the
// window used in the top-level mode. Only gui/view/ and its tests include
// this header (it brings in the platform).
#pragma once

#include "pane_view.h"
#include "platform/gl.h"
#include "platform/windows.h"

struct FennikPaneOpenGLView16770771072718 : public NSOpenGLView {
  PaneViewImpl* paneview = nullptr;        // the record, not owned; none after view_free
  NSTrackingArea* trackingArea = nullptr;  // owned
  // The time of the last mouse-moved event passed on: in a window that
  // accepts mouse-moved events one move reaches the view twice, through its
  // tracking area and as the first responder.
  double lastMoveTimestamp = -1.0;

  using NSOpenGLView::initWithFrame;
  // Creates the context with the editor's pixel format (or the platform's
  // default when that is not offered) and brings it up to date.
  FennikPaneOpenGLView16770771072718* initWithFrame(NSRect frame) override;
  void reshape() override;
  void drawRect(NSRect dirtyRect) override;
  void updateTrackingAreas() override;
  void mouseEntered(NSEvent* event) override;
  void mouseExited(NSEvent* event) override;
  void mouseMoved(NSEvent* event) override;
  void mouseDragged(NSEvent* event) override;
  void rightMouseDragged(NSEvent* event) override;
  void mouseDown(NSEvent* event) override;
  void mouseUp(NSEvent* event) override;
  void rightMouseDown(NSEvent* event) override;
  void rightMouseUp(NSEvent* event) override;
  void otherMouseDown(NSEvent* event) override;
  void otherMouseUp(NSEvent* event) override;
  void scrollWheel(NSEvent* event) override;
  void keyDown(NSEvent* event) override;
  void keyUp(NSEvent* event) override;
  void flagsChanged(NSEvent* event) override;

 protected:
  ~FennikPaneOpenGLView16770771072718() override;
};

struct FennikPaneWindow16770771072718 : public NSWindow {
  PaneViewImpl* paneview = nullptr;  // the record, not owned

  using NSWindow::becomeKeyWindow;
  using NSWindow::canBecomeKeyWindow;
  // Never deferred; accepts mouse-moved events.
  FennikPaneWindow16770771072718* initWithContentRect(NSRect contentRect, NSUInteger styleMask,
                                                      NSUInteger backing, bool defer) override;
  // Attaches the record and takes its size as the content size.
  void setPaneview(PaneViewImpl* view);
  bool windowShouldClose(NSObject* sender) override;
  // These two take an argument, unlike the platform's key-window queries,
  // so the platform never calls them.
  void becomeKeyWindow(NSObject* sender);
  bool canBecomeKeyWindow(NSObject* sender);
};
