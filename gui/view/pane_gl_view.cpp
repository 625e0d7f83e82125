// The OpenGL view class and the window class.
//
// Every input method turns one platform event into at most one slot call,
// storing the event's modifier bits in the record first where the table of
// methods says so. A method that uses the record does nothing once view_free
// has detached it (paneview none). The OpenGL context is current only inside
// initWithFrame, reshape and drawRect, and none of them leaves it current.
#include "pane_gl_view.h"

#include <cstdint>

#include "view.h"

// The editor's pixel format: double-buffered, accelerated, 32-bit colour and
// depth, 4× multisampling.
static const NSOpenGLPixelFormatAttribute pane_pixel_format[] = {
    NSOpenGLPFADoubleBuffer,
    NSOpenGLPFAAccelerated,
    NSOpenGLPFAColorSize,
    32,
    NSOpenGLPFADepthSize,
    32,
    NSOpenGLPFAMultisample,
    NSOpenGLPFASampleBuffers,
    1,
    NSOpenGLPFASamples,
    4,
    0,
};

// Motion, entry and exit, whatever the window's focus.
static const NSUInteger pane_tracking_options =
    NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved | NSTrackingActiveAlways;  // 0x83

// ---- Translation of event fields ------------------------------------------

// Shift, Control, Option and Command sit at bits 17 to 20 of the flags; they
// become the bits 1, 2, 4 and 8. Caps Lock and the flags above are dropped.
static int32_t pane_modifier_bits(NSUInteger flags) {
  return static_cast<int32_t>((flags >> 17) & 0xF);
}

// The key codes reported for the modifier bits 1, 2, 4 and 8.
static const int32_t pane_modifier_keys[4] = {22, 23, 24, 25};  // Shift, Control, Option, Command

// The event's point in view coordinates (origin bottom-left), then measured
// from the top edge with the record's height: both truncated towards zero.
struct PanePoint {
  int32_t x;
  int32_t y;
};

static NSPoint pane_view_point(const FennikPaneOpenGLView16770771072718* v, NSEvent* event) {
  return v->convertPoint(event->locationInWindow(), nullptr);
}

static PanePoint pane_event_point(NSPoint p, int32_t h) {
  PanePoint out;
  out.x = pane_trunc(p.x);
  out.y = pane_trunc(static_cast<double>(h) - p.y);
  return out;
}

// ---- FennikPaneOpenGLView16770771072718 -------------------------------------

FennikPaneOpenGLView16770771072718* FennikPaneOpenGLView16770771072718::initWithFrame(
    NSRect frame) {
  NSOpenGLView* self;
  NSOpenGLPixelFormat* format = (new NSOpenGLPixelFormat)->initWithAttributes(pane_pixel_format);
  if (format != nullptr) {
    self = NSOpenGLView::initWithFrame(frame, format);
    format->release();
  } else {
    self = static_cast<NSOpenGLView*>(NSOpenGLView::initWithFrame(frame));  // the default format
  }
  if (self == nullptr) return nullptr;

  if (darwin_version_read() >= darwin_best_resolution_major) {
    setWantsBestResolutionOpenGLSurface(true);
    setWantsLayer(true);
  }
  // No record yet: this reshape only brings the context up to date.
  openGLContext()->makeCurrentContext();
  reshape();
  NSOpenGLContext::clearCurrentContext();
  return this;
}

void FennikPaneOpenGLView16770771072718::reshape() {
  NSOpenGLView::reshape();
  openGLContext()->update();
  NSRect b = bounds();
  int32_t w = pane_trunc(b.size.width);
  int32_t h = pane_trunc(b.size.height);
  if (paneview == nullptr) return;

  openGLContext()->makeCurrentContext();
  if (paneview->on_reshape != nullptr) {
    paneview->on_reshape(paneview, w, h);
  } else {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  NSOpenGLContext::clearCurrentContext();
  // After the callback: while it ran, the record still held the old size.
  paneview->w = w;
  paneview->h = h;
}

void FennikPaneOpenGLView16770771072718::drawRect(NSRect) {
  if (paneview == nullptr) return;
  NSOpenGLContext* context = openGLContext();
  context->makeCurrentContext();
  if (paneview->on_display != nullptr) paneview->on_display(paneview);
  // A display that resized the view gave the context away (view_apply_resize
  // clears it): there is no frame to flush, and the next display draws one.
  if (NSOpenGLContext::currentContext() != context) return;
  glFlush();
  glSwapAPPLE();
  NSOpenGLContext::clearCurrentContext();
}

void FennikPaneOpenGLView16770771072718::updateTrackingAreas() {
  if (trackingArea != nullptr) {
    removeTrackingArea(trackingArea);
    trackingArea->release();
  }
  trackingArea = (new NSTrackingArea)->initWithRect(bounds(), pane_tracking_options, this, nullptr);
  addTrackingArea(trackingArea);
  NSOpenGLView::updateTrackingAreas();
}

void FennikPaneOpenGLView16770771072718::mouseEntered(NSEvent*) {
  if (paneview == nullptr || paneview->on_crossing == nullptr) return;
  paneview->on_crossing(paneview, true);
}

void FennikPaneOpenGLView16770771072718::mouseExited(NSEvent*) {
  if (paneview == nullptr || paneview->on_crossing == nullptr) return;
  paneview->on_crossing(paneview, false);
}

// The motion methods; `update_modifiers` is false for the right-button drag.
static void pane_motion(FennikPaneOpenGLView16770771072718* v, NSEvent* event,
                        bool update_modifiers) {
  PaneViewImpl* view = v->paneview;
  if (view == nullptr || view->on_motion == nullptr) return;
  NSPoint p = pane_view_point(v, event);
  if (update_modifiers) view->modifiers = pane_modifier_bits(event->modifierFlags());
  PanePoint at = pane_event_point(p, view->h);
  view->on_motion(view, at.x, at.y);
}

void FennikPaneOpenGLView16770771072718::mouseMoved(NSEvent* event) {
  // One move, one motion: a second delivery of the same event (same time)
  // is dropped.
  if (paneview != nullptr && paneview->on_motion != nullptr) {
    if (event->timestamp() == lastMoveTimestamp) return;
    lastMoveTimestamp = event->timestamp();
  }
  pane_motion(this, event, true);
}

void FennikPaneOpenGLView16770771072718::mouseDragged(NSEvent* event) {
  pane_motion(this, event, true);
}

void FennikPaneOpenGLView16770771072718::rightMouseDragged(NSEvent* event) {
  pane_motion(this, event, false);
}

// The button methods. `button` 0 means the event's own button number (the
// other-button methods).
static void pane_button(FennikPaneOpenGLView16770771072718* v, NSEvent* event, int32_t button,
                        int32_t press) {
  PaneViewImpl* view = v->paneview;
  if (view == nullptr || view->on_button == nullptr) return;
  NSPoint p = pane_view_point(v, event);
  view->modifiers = pane_modifier_bits(event->modifierFlags());
  if (button == 0) button = static_cast<int32_t>(event->buttonNumber());
  PanePoint at = pane_event_point(p, view->h);
  view->on_button(view, button, press, at.x, at.y);
}

void FennikPaneOpenGLView16770771072718::mouseDown(NSEvent* event) {
  pane_button(this, event, 1, 1);
}

void FennikPaneOpenGLView16770771072718::mouseUp(NSEvent* event) { pane_button(this, event, 1, 0); }

void FennikPaneOpenGLView16770771072718::rightMouseDown(NSEvent* event) {
  pane_button(this, event, 3, 1);
}

void FennikPaneOpenGLView16770771072718::rightMouseUp(NSEvent* event) {
  pane_button(this, event, 3, 0);
}

void FennikPaneOpenGLView16770771072718::otherMouseDown(NSEvent* event) {
  pane_button(this, event, 0, 1);
}

void FennikPaneOpenGLView16770771072718::otherMouseUp(NSEvent* event) {
  pane_button(this, event, 0, 0);
}

void FennikPaneOpenGLView16770771072718::scrollWheel(NSEvent* event) {
  PaneViewImpl* view = paneview;
  if (view == nullptr || view->on_scroll == nullptr) return;
  NSPoint p = pane_view_point(this, event);
  view->modifiers = pane_modifier_bits(event->modifierFlags());
  float dx = static_cast<float>(event->deltaX());
  float dy = static_cast<float>(event->deltaY());
  PanePoint at = pane_event_point(p, view->h);
  view->on_scroll(view, at.x, at.y, dx, dy);
}

// The key methods: the first UTF-16 unit of the event's text (0 when it has
// none), widened without sign.
static void pane_key(FennikPaneOpenGLView16770771072718* v, NSEvent* event, int32_t press) {
  PaneViewImpl* view = v->paneview;
  if (view == nullptr || view->on_key == nullptr) return;
  if (press == 1 && view->drop_key_repeats && event->isARepeat()) return;
  NSString* characters = event->characters();
  view->modifiers = pane_modifier_bits(event->modifierFlags());
  uint32_t key =
      characters != nullptr ? static_cast<uint32_t>(characters->characterAtIndex(0)) : 0u;
  view->on_key(view, press, key);
}

void FennikPaneOpenGLView16770771072718::keyDown(NSEvent* event) { pane_key(this, event, 1); }

void FennikPaneOpenGLView16770771072718::keyUp(NSEvent* event) { pane_key(this, event, 0); }

// Reports the first modifier, in the order Shift, Control, Option, Command,
// whose state differs from the record's; the others' new state still lands
// in `modifiers`.
void FennikPaneOpenGLView16770771072718::flagsChanged(NSEvent* event) {
  PaneViewImpl* view = paneview;
  if (view == nullptr || view->on_modifier_key == nullptr) return;
  int32_t now = pane_modifier_bits(event->modifierFlags());
  int32_t before = view->modifiers;
  for (int i = 0; i < 4; i++) {
    int32_t bit = 1 << i;
    if ((now & bit) != (before & bit)) {
      view->on_modifier_key(view, (now & bit) != 0 ? 1 : 0, pane_modifier_keys[i]);
      break;
    }
  }
  view->modifiers = now;
}

FennikPaneOpenGLView16770771072718::~FennikPaneOpenGLView16770771072718() {
  if (trackingArea != nullptr) trackingArea->release();
}

// ---- FennikPaneWindow16770771072718 -----------------------------------------

FennikPaneWindow16770771072718* FennikPaneWindow16770771072718::initWithContentRect(
    NSRect contentRect, NSUInteger styleMask, NSUInteger backing, bool) {
  NSWindow* self = NSWindow::initWithContentRect(contentRect, styleMask, backing, false);
  if (self == nullptr) return nullptr;
  setAcceptsMouseMovedEvents(true);
  return this;
}

void FennikPaneWindow16770771072718::setPaneview(PaneViewImpl* view) {
  paneview = view;
  setContentSize(NSMakeSize(view->w, view->h));
}

bool FennikPaneWindow16770771072718::windowShouldClose(NSObject*) {
  if (paneview != nullptr && paneview->on_close != nullptr) paneview->on_close(paneview);
  return true;
}

void FennikPaneWindow16770771072718::becomeKeyWindow(NSObject*) {}

bool FennikPaneWindow16770771072718::canBecomeKeyWindow(NSObject*) { return false; }
