// The native view as a host sees it: a host window with a parent view, the
// editor's view embedded in it (or in a window of its own), platform events
// posted and the run loop turned, callbacks recorded, frames read back from
// real OpenGL.
#include <gtest/gtest.h>

#include <EGL/egl.h>

#include <cmath>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "pane_gl_view.h"
#include "platform/run_loop.h"
#include "view.h"

namespace {

using platform::EventFields;
using Log = std::vector<std::string>;

// What the callbacks saw. The record's user data points here.
struct Seen {
  Log log;
  bool context_current = false;        // during the latest callback
  int32_t record_w = 0, record_h = 0;  // the record's size during on_reshape
  int32_t resize_to_w = 200, resize_to_h = 100;
  void (*display)() = nullptr;  // drawing done by on_display
};

Seen* seen(PaneViewImpl* v) { return static_cast<Seen*>(v->user_data); }

void note(PaneViewImpl* v, std::string s) {
  seen(v)->context_current = NSOpenGLContext::currentContext() != nullptr;
  seen(v)->log.push_back(std::move(s));
}

void on_close(PaneViewImpl* v) { note(v, "close"); }
void on_display(PaneViewImpl* v) {
  note(v, "display");
  if (seen(v)->display) seen(v)->display();
}
void on_key(PaneViewImpl* v, int32_t press, uint32_t key) {
  note(v, "key " + std::to_string(press) + " " + std::to_string(key));
}
void on_motion(PaneViewImpl* v, int32_t x, int32_t y) {
  note(v, "motion " + std::to_string(x) + "," + std::to_string(y));
}
void on_button(PaneViewImpl* v, int32_t button, int32_t press, int32_t x, int32_t y) {
  note(v, "button " + std::to_string(button) + " " + std::to_string(press) + " " +
              std::to_string(x) + "," + std::to_string(y));
}
void on_reshape(PaneViewImpl* v, int32_t w, int32_t h) {
  seen(v)->record_w = v->w;
  seen(v)->record_h = v->h;
  note(v, "reshape " + std::to_string(w) + "x" + std::to_string(h));
}
void on_resize(PaneViewImpl* v, int32_t* w, int32_t* h, int32_t* set_hints) {
  *w = seen(v)->resize_to_w;
  *h = seen(v)->resize_to_h;
  *set_hints = 1;
  note(v, "resize");
}
void on_scroll(PaneViewImpl* v, int32_t x, int32_t y, float dx, float dy) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "scroll %d,%d %.9g %.9g", x, y, dx, dy);
  note(v, buf);
}
void on_modifier_key(PaneViewImpl* v, int32_t press, int32_t key) {
  note(v, "modkey " + std::to_string(press) + " " + std::to_string(key));
}
void on_crossing(PaneViewImpl* v, bool entered) { note(v, entered ? "entered" : "exited"); }

void install_all(PaneViewImpl* v, Seen* s) {
  view_set_user_data(v, s);
  view_set_on_close(v, on_close);
  view_set_on_display(v, on_display);
  view_set_on_motion(v, on_motion);
  view_set_on_button(v, on_button);
  view_set_on_reshape(v, on_reshape);
  view_set_on_resize(v, on_resize);
  view_set_on_scroll(v, on_scroll);
  view_set_on_crossing(v, on_crossing);
  v->on_key = on_key;  // no setters for these two
  v->on_modifier_key = on_modifier_key;
}

// A host: a window whose content holds the parent view at (20, 30), so that
// window points and view points differ.
struct Host : ::testing::Test {
  NSWindow* window = nullptr;
  NSView* parent = nullptr;
  long live_before = 0;
  Seen s;

  void SetUp() override {
    platform::reset_settings();
    darwin_version.major = 0;  // each test reads the kernel release anew
    NSApplication::sharedApplication();
    NSScreen::mainScreen();
    live_before = platform::live_objects();
    window = (new NSWindow)
                 ->initWithContentRect(NSMakeRect(0, 0, 480, 360), NSWindowStyleMaskTitled,
                                       NSBackingStoreBuffered, false);
    window->makeKeyAndOrderFront(nullptr);  // on screen: its views draw
    parent = (new NSView)->initWithFrame(NSMakeRect(20, 30, 420, 320));
    window->contentView()->addSubview(parent);
  }
  void TearDown() override {
    parent->release();
    window->release();
    platform::reset_settings();
    EXPECT_EQ(platform::live_objects(), live_before) << "platform objects left alive";
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  }

  PaneViewImpl* embed(int32_t w = 400, int32_t h = 300, bool resizable = true) {
    PaneViewImpl* v = view_new(parent, "Quillon", 0, 0, w, h, resizable, false, 0);
    EXPECT_NE(v, nullptr);
    return v;
  }
  // Embedded, placed (its first reshape and tracking area done), then with
  // every slot installed.
  PaneViewImpl* ready(int32_t w = 400, int32_t h = 300) {
    PaneViewImpl* v = embed(w, h);
    platform::run_turn();
    install_all(v, &s);
    return v;
  }
  // Events at view points (origin bottom-left of the editor's view).
  void post(NSEventType type, double x, double y, NSUInteger flags = 0, NSInteger button = 0) {
    EventFields f;
    f.type = type;
    f.location = {x + 20, y + 30};
    f.modifierFlags = flags;
    f.buttonNumber = button;
    platform::post_event(window, f);
  }
  Log turn() {
    platform::run_turn();
    Log out;
    out.swap(s.log);
    return out;
  }
};

// ---- Input -----------------------------------------------------------------

TEST_F(Host, PointsCountDownFromTheTopAndTruncateTowardZero) {
  PaneViewImpl* v = ready(400, 300);
  post(NSEventTypeLeftMouseDown, 10,
       10);  // drags go to the view that was pressed, wherever they are
  turn();
  struct Case {
    double x, y;
    const char* motion;
  };
  const Case cases[] = {
      {5, 299.6, "motion 5,0"},    {5, 300.4, "motion 5,0"},  // trunc(-0.4) = 0
      {5, 0.5, "motion 5,299"},    {-0.9, 5, "motion 0,295"},
      {10.99, 5, "motion 10,295"}, {-1.5, 301.5, "motion -1,-1"},
  };
  for (const Case& c : cases) {
    post(NSEventTypeLeftMouseDragged, c.x, c.y);
    EXPECT_EQ(turn(), Log{c.motion}) << c.x << "," << c.y;
  }
  view_free(v);
}

// In the unflipped view a press on the top edge is inside (y 0) and one on
// the bottom edge outside (it goes to the parent, never arriving as y = h);
// the left edge is inside and the right one outside. Moves cross the
// tracking area by the same rule.
TEST_F(Host, EdgesAreInsideOrOutsideAsOnThePlatform) {
  PaneViewImpl* v = ready(400, 300);
  struct Case {
    double x, y;
    Log seen;
  };
  const Case cases[] = {
      {10, 300, {"button 1 1 10,0", "button 1 0 10,0"}},  // top edge
      {10, 0, {}},                                        // bottom edge
      {0, 10, {"button 1 1 0,290", "button 1 0 0,290"}},  // left edge
      {400, 10, {}},                                      // right edge
      {10, 0.5, {"button 1 1 10,299", "button 1 0 10,299"}},
  };
  for (const Case& c : cases) {
    post(NSEventTypeLeftMouseDown, c.x, c.y);
    post(NSEventTypeLeftMouseUp, c.x, c.y);
    EXPECT_EQ(turn(), c.seen) << c.x << "," << c.y;
  }
  post(NSEventTypeMouseMoved, 10, 300);  // onto the top edge: inside
  post(NSEventTypeMouseMoved, 10, 0);    // onto the bottom edge: outside
  EXPECT_EQ(turn(), (Log{"entered", "motion 10,0", "exited"}));
  view_free(v);
}

TEST_F(Host, PointsBeyondTheIntegersSaturateAndNaNIsZero) {
  PaneViewImpl* v = ready(400, 300);
  post(NSEventTypeLeftMouseDown, 10, 10);
  turn();
  struct Case {
    double x, y;
    const char* motion;
  };
  const double inf = INFINITY;
  const Case cases[] = {
      {1e300, 5, "motion 2147483647,295"},
      {-1e300, 5, "motion -2147483648,295"},
      {inf, -inf, "motion 2147483647,2147483647"},
      {5, 1e10, "motion 5,-2147483648"},
      {NAN, NAN, "motion 0,0"},
  };
  for (const Case& c : cases) {
    post(NSEventTypeLeftMouseDragged, c.x, c.y);
    EXPECT_EQ(turn(), Log{c.motion}) << c.x << "," << c.y;
  }
  view_free(v);
}

TEST_F(Host, ModifierBitsComeFromShiftControlOptionCommandOnly) {
  PaneViewImpl* v = ready();
  struct Case {
    NSUInteger flags;
    int32_t modifiers;
  };
  const Case cases[] = {
      {NSEventModifierFlagShift | NSEventModifierFlagCommand, 9},
      {NSEventModifierFlagCapsLock, 0},
      {NSEventModifierFlagControl | NSEventModifierFlagOption, 6},
      {NSEventModifierFlagNumericPad | NSEventModifierFlagShift, 1},
      {0, 0},
  };
  for (const Case& c : cases) {
    v->modifiers = 77;
    post(NSEventTypeLeftMouseDown, 10, 10, c.flags);
    turn();
    EXPECT_EQ(view_get_modifiers(v), c.modifiers) << c.flags;
  }
  view_free(v);
}

TEST_F(Host, ButtonsAndTheirNumbers) {
  PaneViewImpl* v = ready(400, 300);
  post(NSEventTypeLeftMouseDown, 10, 290);
  post(NSEventTypeLeftMouseUp, 11, 290);
  post(NSEventTypeRightMouseDown, 12, 290);
  post(NSEventTypeRightMouseUp, 13, 290);
  post(NSEventTypeOtherMouseDown, 14, 290, 0, 2);  // the middle button
  post(NSEventTypeOtherMouseUp, 15, 290, 0, 2);
  post(NSEventTypeOtherMouseDown, 16, 290, 0, 3);  // a fourth: the right button's number
  post(NSEventTypeOtherMouseUp, 17, 290, 0, 3);
  EXPECT_EQ(turn(),
            (Log{"button 1 1 10,10", "button 1 0 11,10", "button 3 1 12,10", "button 3 0 13,10",
                 "button 2 1 14,10", "button 2 0 15,10", "button 3 1 16,10", "button 3 0 17,10"}));
  view_free(v);
}

TEST_F(Host, RightDragsMoveWithoutModifiersAndMiddleDragsReachNothing) {
  PaneViewImpl* v = ready(400, 300);
  post(NSEventTypeRightMouseDown, 10, 290, NSEventModifierFlagShift);
  post(NSEventTypeRightMouseDragged, 20, 280, NSEventModifierFlagCommand);
  turn();
  EXPECT_EQ(view_get_modifiers(v), 1);  // still the press's
  post(NSEventTypeOtherMouseDown, 30, 290, 0, 2);
  post(NSEventTypeOtherMouseDragged, 40, 280, NSEventModifierFlagControl, 2);
  EXPECT_EQ(turn(), (Log{"button 2 1 30,10"}));
  EXPECT_EQ(view_get_modifiers(v), 0);
  view_free(v);
}

TEST_F(Host, RightDragReportsMotion) {
  PaneViewImpl* v = ready(400, 300);
  post(NSEventTypeRightMouseDown, 10, 290);
  post(NSEventTypeRightMouseDragged, 20, 280);
  EXPECT_EQ(turn(), (Log{"button 3 1 10,10", "motion 20,20"}));
  view_free(v);
}

TEST_F(Host, FlagsChangedReportsTheFirstChangedModifierOnly) {
  PaneViewImpl* v = ready();
  window->makeFirstResponder(view_native_handle(v));
  const NSUInteger shift = NSEventModifierFlagShift, control = NSEventModifierFlagControl,
                   option = NSEventModifierFlagOption, command = NSEventModifierFlagCommand;
  struct Case {
    int32_t before;
    NSUInteger flags;
    Log calls;
    int32_t after;
  };
  const Case cases[] = {
      {0, shift | option, {"modkey 1 22"}, 5},  // Option's press is never reported
      {1, control, {"modkey 0 22"}, 2},         // Shift's release comes first
      {1, shift | NSEventModifierFlagCapsLock, {}, 1},
      {8, 0, {"modkey 0 25"}, 0},
      {0, command, {"modkey 1 25"}, 8},
  };
  for (const Case& c : cases) {
    v->modifiers = c.before;
    post(NSEventTypeFlagsChanged, 0, 0, c.flags);
    EXPECT_EQ(turn(), c.calls) << c.before << " -> " << c.flags;
    EXPECT_EQ(v->modifiers, c.after);
  }
  view_free(v);
}

TEST_F(Host, KeysPassTheFirstUnitAndRepeatsUnlessDropped) {
  PaneViewImpl* v = ready();
  window->makeFirstResponder(view_native_handle(v));
  auto key = [&](NSEventType type, const char* text, bool repeat) {
    EventFields f;
    f.type = type;
    f.characters = text;
    f.isARepeat = repeat;
    f.modifierFlags = NSEventModifierFlagShift;
    platform::post_event(window, f);
  };
  key(NSEventTypeKeyDown, "q", false);
  key(NSEventTypeKeyDown, "q", true);
  key(NSEventTypeKeyUp, "\xc3\xa9x", false);           // é: one UTF-16 unit
  key(NSEventTypeKeyDown, "\xf0\x9f\x98\x80", false);  // a surrogate pair: the high unit
  key(NSEventTypeKeyDown, "", false);
  EXPECT_EQ(turn(), (Log{"key 1 113", "key 1 113", "key 0 233", "key 1 55357", "key 1 0"}));
  EXPECT_EQ(v->modifiers, 1);
  v->drop_key_repeats = true;
  v->modifiers = 0;
  key(NSEventTypeKeyDown, "q", true);
  key(NSEventTypeKeyUp, "q", true);  // releases are never dropped
  EXPECT_EQ(turn(), (Log{"key 0 113"}));
  view_free(v);
}

TEST_F(Host, ScrollDeltasPassUnchanged) {
  PaneViewImpl* v = ready(400, 300);
  auto scroll = [&](double dx, double dy) {
    EventFields f;
    f.type = NSEventTypeScrollWheel;
    f.location = {20 + 50.5, 30 + 100.25};
    f.deltaX = dx;
    f.deltaY = dy;
    f.modifierFlags = NSEventModifierFlagControl;
    platform::post_event(window, f);
  };
  scroll(0.0, -1.5);
  scroll(2.25, 0.0);
  scroll(0.1, -3.0);  // 0.1 to the nearest float
  EXPECT_EQ(turn(),
            (Log{"scroll 50,199 0 -1.5", "scroll 50,199 2.25 0", "scroll 50,199 0.100000001 -3"}));
  EXPECT_EQ(v->modifiers, 2);
  view_free(v);
}

TEST_F(Host, TrackingAreaBringsMotionAndCrossings) {
  PaneViewImpl* v = embed(400, 300);
  install_all(v, &s);
  turn();  // the size change: reshape, then the tracking area
  FennikPaneOpenGLView16770771072718* gl = view_native_handle(v);
  ASSERT_NE(gl->trackingArea, nullptr);
  EXPECT_EQ(gl->trackingArea->options(), 0x83u);
  EXPECT_EQ(gl->trackingArea->owner(), gl);
  EXPECT_DOUBLE_EQ(gl->trackingArea->rect().size.width, 400);
  post(NSEventTypeMouseMoved, 10, 290, NSEventModifierFlagOption);
  post(NSEventTypeMouseMoved, 405, 290);  // out of the view, still in the parent
  EXPECT_EQ(turn(), (Log{"entered", "motion 10,10", "exited"}));
  EXPECT_EQ(v->modifiers, 4);
  // A new size replaces the area: one area, the old one gone.
  NSTrackingArea* old = static_cast<NSTrackingArea*>(gl->trackingArea->retain());
  gl->setFrameSize(NSMakeSize(300, 200));
  turn();
  EXPECT_NE(gl->trackingArea, old);
  EXPECT_EQ(old->retainCount(), 1u);
  old->release();
  EXPECT_EQ(gl->trackingAreas().size(), 1u);
  view_free(v);
}

// A tracking area made while the pointer is over the view starts inside: a
// resize under the pointer gives no second "entered", and leaving gives one
// "exited".
TEST_F(Host, ANewTrackingAreaStartsWhereThePointerIs) {
  PaneViewImpl* v = ready(400, 300);
  post(NSEventTypeMouseMoved, 10, 290);
  EXPECT_EQ(turn(), (Log{"entered", "motion 10,10"}));
  view_native_handle(v)->setFrameSize(NSMakeSize(300, 290));
  EXPECT_EQ(turn(), Log{"reshape 300x290"});
  post(NSEventTypeMouseMoved, 12, 280);
  post(NSEventTypeMouseMoved, 350, 280);  // out of the smaller view
  EXPECT_EQ(turn(), (Log{"motion 12,10", "exited"}));
  view_free(v);
}

// The platform reshapes the view when its frame moves as well as when it is
// resized, and gives a view that joins a window at its final size a
// tracking area.
TEST_F(Host, AMoveReshapesAndJoiningAWindowBringsTheTrackingArea) {
  PaneViewImpl* v = ready(400, 300);
  FennikPaneOpenGLView16770771072718* gl = view_native_handle(v);
  gl->setFrameOrigin(NSPoint{5, 7});
  EXPECT_EQ(turn(), Log{"reshape 400x300"});
  ASSERT_NE(gl->trackingArea, nullptr);
  NSTrackingArea* area = static_cast<NSTrackingArea*>(gl->trackingArea->retain());

  // Out of the window and back at the same frame: a new tracking area.
  gl->retain();
  gl->removeFromSuperview();
  turn();
  parent->addSubview(gl);
  gl->release();
  EXPECT_EQ(turn(), Log{});
  EXPECT_NE(gl->trackingArea, area);
  area->release();
  ASSERT_EQ(gl->trackingAreas().size(), 1u);
  post(NSEventTypeMouseMoved, 15, 297);  // view point (10, 290)
  EXPECT_EQ(turn(), (Log{"entered", "motion 10,10"}));
  view_free(v);
}

// ---- Drawing and reshaping ---------------------------------------------------

TEST_F(Host, DrawWithoutADisplaySlotStillFlushesAndSwaps) {
  PaneViewImpl* v = embed();
  turn();
  NSOpenGLContext* ctx = view_native_handle(v)->openGLContext();
  view_request_redisplay(v);
  EXPECT_EQ(view_flush_redisplay(v), 0);
  turn();
  EXPECT_EQ(ctx->swapCount(), 1);
  install_all(v, &s);
  view_request_redisplay(v);
  view_flush_redisplay(v);
  EXPECT_EQ(turn(), Log{"display"});
  EXPECT_TRUE(s.context_current);
  EXPECT_EQ(ctx->swapCount(), 2);
  EXPECT_EQ(NSOpenGLContext::currentContext(), nullptr);
  view_free(v);
}

TEST_F(Host, ReshapeWithoutASlotSetsTheDefaultProjectionAndStoresTheSize) {
  PaneViewImpl* v = embed(400, 300);
  FennikPaneOpenGLView16770771072718* gl = view_native_handle(v);
  NSOpenGLContext* ctx = gl->openGLContext();
  // Leave other state behind to see it replaced.
  ctx->makeCurrentContext();
  glViewport(1, 2, 3, 4);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glScalef(5, 5, 5);
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(1, 1, 1);
  glMatrixMode(GL_PROJECTION);
  NSOpenGLContext::clearCurrentContext();
  gl->setFrameSize(NSMakeSize(250.75, 120.5));
  turn();
  EXPECT_EQ(v->w, 250);
  EXPECT_EQ(v->h, 120);
  EXPECT_EQ(NSOpenGLContext::currentContext(), nullptr);
  ctx->makeCurrentContext();
  GLint vp[4], mode = 0;
  GLfloat projection[16], modelview[16];
  glGetIntegerv(GL_VIEWPORT, vp);
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  NSOpenGLContext::clearCurrentContext();
  EXPECT_EQ((std::vector<GLint>(vp, vp + 4)), (std::vector<GLint>{0, 0, 250, 120}));
  EXPECT_EQ(mode, GL_MODELVIEW);
  // glOrtho(-1, 1, -1, 1, -1, 1) flips z only.
  const GLfloat ortho[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; i++) {
    EXPECT_FLOAT_EQ(projection[i], ortho[i]) << i;
    EXPECT_FLOAT_EQ(modelview[i], identity[i]) << i;
  }
  EXPECT_EQ(ctx->drawableWidth(), 250);  // the framebuffer follows the bounds
  view_free(v);
}

TEST_F(Host, ReshapeCallsTheSlotWithTheContextCurrentBeforeStoringTheSize) {
  PaneViewImpl* v = embed(400, 300);
  install_all(v, &s);
  view_native_handle(v)->setFrameSize(NSMakeSize(320, 240));
  EXPECT_EQ(turn(), Log{"reshape 320x240"});
  EXPECT_TRUE(s.context_current);
  EXPECT_EQ(s.record_w, 400);  // the old size while it ran
  EXPECT_EQ(s.record_h, 300);
  EXPECT_EQ(v->w, 320);
  EXPECT_EQ(v->h, 240);
  view_free(v);
}

// A display callback as the rendering host draws: clear, then one textured
// quad from a rectangle texture uploaded as BGRA bytes.
void draw_textured_quad() {
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);  // blue
  glClear(GL_COLOR_BUFFER_BIT);
  // 2 × 2 texels, bottom row first as OpenGL reads them: B, G, R, A bytes.
  const unsigned char texels[16] = {
      0,   0,   255, 255, 0, 255, 0, 255,  // bottom: red, green
      255, 255, 255, 255, 0, 0,   0, 255,  // top: white, black
  };
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, tex);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, 2, 2, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  // The right half of the view (x from 0 to 1 under the default projection).
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(0, -1);
  glTexCoord2f(2, 0);
  glVertex2f(1, -1);
  glTexCoord2f(2, 2);
  glVertex2f(1, 1);
  glTexCoord2f(0, 2);
  glVertex2f(0, 1);
  glEnd();
  glDisable(GL_TEXTURE_RECTANGLE_ARB);
  glDeleteTextures(1, &tex);
}

TEST_F(Host, ADisplayedFrameReadsBackTopRowFirst) {
  PaneViewImpl* v = embed(40, 20);
  turn();  // default projection for 40 × 20
  s.display = draw_textured_quad;
  view_set_user_data(v, &s);
  view_set_on_display(v, on_display);
  view_request_redisplay(v);
  view_flush_redisplay(v);
  EXPECT_EQ(turn(), Log{"display"});
  const NSOpenGLFrontImage& img = view_native_handle(v)->openGLContext()->frontImage();
  ASSERT_EQ(img.width, 40);
  ASSERT_EQ(img.height, 20);
  struct Case {
    int x, y;
    uint32_t rgba;
  };
  const Case cases[] = {
      {0, 0, 0x0000FFFFu},   {19, 19, 0x0000FFFFu},  // the cleared left half
      {20, 0, 0xFFFFFFFFu},  {39, 9, 0x000000FFu},   // the texture's top row on top
      {20, 10, 0xFF0000FFu}, {39, 19, 0x00FF00FFu},  // its bottom row at the bottom
  };
  for (const Case& c : cases) EXPECT_EQ(img.pixel(c.x, c.y), c.rgba) << c.x << "," << c.y;
  view_free(v);
}

// ---- Creation: backing scale and the kernel release ------------------------------

TEST_F(Host, BackingScaleFromTheReleaseAndTheWindow) {
  struct Case {
    const char* release;  // nullptr: the query fails
    double window_scale;
    float expected;
    bool asks;
  };
  const Case cases[] = {
      {"10.8.0", 2.0, 1.0f, false}, {"11.0.0", 2.0, 2.0f, true}, {"20.6.0", 4.0, 4.0f, true},
      {"20.6.0", 1.0, 1.0f, true},  {"20.6.0", 4.5, 1.0f, true}, {"20.6.0", 0.5, 1.0f, true},
      {"20.6.0", 0.0, 1.0f, true},  {nullptr, 2.0, 1.0f, false}, {"garbage", 2.0, 1.0f, false},
  };
  for (const Case& c : cases) {
    darwin_version.major = 0;
    platform::reset_settings();
    platform::set_kernel_release(c.release);
    // The window's scale, not the screen's, is asked; a window scale of 0
    // in the settings means the screen's, so the 0 case sets both.
    platform::set_main_screen_scale(c.window_scale == 0.0 ? 0.0 : 3.0);
    platform::set_window_scale(window, c.window_scale);
    PaneViewImpl* v = embed();
    const char* r = c.release ? c.release : "(fails)";
    EXPECT_EQ(view_get_backing_scale(v), c.expected) << r << " " << c.window_scale;
    EXPECT_EQ(platform::backing_scale_queries() > 0, c.asks) << r << " " << c.window_scale;
    EXPECT_EQ(platform::kernel_release_queries(), 1) << r;
    FennikPaneOpenGLView16770771072718* gl = view_native_handle(v);
    EXPECT_EQ(gl->wantsBestResolutionOpenGLSurface(), c.asks) << r;
    EXPECT_EQ(gl->wantsLayer(), c.asks) << r;
    view_free(v);
  }
}

TEST_F(Host, TheReleaseIsReadOncePerProcess) {
  platform::set_kernel_release("20.6.0");
  platform::set_window_scale(window, 2.0);
  PaneViewImpl* a = embed();
  platform::set_kernel_release("10.8.0");  // too late: already read
  PaneViewImpl* b = embed();
  EXPECT_EQ(platform::kernel_release_queries(), 1);
  EXPECT_EQ(darwin_version.major, 20);
  EXPECT_EQ(darwin_version.minor, 6);
  EXPECT_EQ(view_get_backing_scale(b), 2.0f);
  view_free(a);
  view_free(b);
  // A failure is not retried either.
  darwin_version.major = 0;
  platform::fail_kernel_release_query();
  PaneViewImpl* c = embed();
  platform::set_kernel_release("20.6.0");
  PaneViewImpl* d = embed();
  EXPECT_EQ(darwin_version.major, -1);
  EXPECT_EQ(platform::kernel_release_queries(), 2);
  EXPECT_EQ(view_get_backing_scale(d), 1.0f);
  view_free(c);
  view_free(d);
}

TEST_F(Host, AParentInNoWindowHasNoScaleToGive) {
  platform::set_kernel_release("20.6.0");
  platform::set_main_screen_scale(2.0);
  NSView* loose = (new NSView)->initWithFrame(NSMakeRect(0, 0, 100, 100));
  PaneViewImpl* v = view_new(loose, "", 0, 0, 100, 100, true, false, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(view_get_backing_scale(v), 1.0f);
  EXPECT_EQ(platform::backing_scale_queries(), 0);
  view_free(v);
  loose->release();
}

TEST_F(Host, BestResolutionDrawsAtTheWindowsScale) {
  platform::set_kernel_release("20.6.0");
  platform::set_window_scale(window, 2.0);
  PaneViewImpl* v = embed(40, 20);
  turn();  // reshape: the context takes the new drawable
  NSOpenGLContext* ctx = view_native_handle(v)->openGLContext();
  EXPECT_EQ(ctx->drawableWidth(), 80);
  EXPECT_EQ(ctx->drawableHeight(), 40);
  EXPECT_EQ(v->w, 40);  // the record stays in points
  view_free(v);
}

// ---- Creation: failures and the pixel format ------------------------------------

TEST_F(Host, PixelFormatIsTheEditorsOrTheDefault) {
  PaneViewImpl* v = embed();
  EXPECT_EQ(view_native_handle(v)->pixelFormat()->attributes(),
            (std::vector<NSOpenGLPixelFormatAttribute>{5, 73, 8, 32, 12, 32, 59, 55, 1, 56, 4}));
  view_free(v);
  platform::refuse_pixel_formats(true);
  v = embed();
  ASSERT_NE(v, nullptr);
  EXPECT_NE(view_native_handle(v)->pixelFormat()->attributes().size(),
            11u);  // the platform's default
  view_free(v);
}

TEST_F(Host, FailuresLeaveNothingBehind) {
  platform::fail_gl_contexts(true);
  EXPECT_EQ(view_new(parent, "", 0, 0, 10, 10, true, false, 0), nullptr);
  EXPECT_TRUE(parent->subviews().empty());
  platform::fail_gl_contexts(false);
  long allocations = for_each_failing_allocation(
      [&] { return view_new(parent, "", 0, 0, 10, 10, true, false, 0); },
      [&](PaneViewImpl* v, bool hit, long grown) {
        if (hit) {
          EXPECT_EQ(v, nullptr);
          EXPECT_EQ(grown, 0);
          EXPECT_TRUE(parent->subviews().empty());
        } else {
          ASSERT_NE(v, nullptr);
          view_free(v);
        }
      });
  EXPECT_EQ(allocations, 2);  // the record and its internals
}

// ---- Redisplay, resizing and size limits ------------------------------------------

TEST_F(Host, RequestsCoalesceIntoOneRedrawMark) {
  PaneViewImpl* v = embed();
  FennikPaneOpenGLView16770771072718* gl = view_native_handle(v);
  platform::clear_calls();
  view_request_redisplay(v);
  view_request_redisplay(v);
  EXPECT_EQ(view_flush_redisplay(v), 0);
  EXPECT_EQ(platform::count_calls("setNeedsDisplay:", gl), 1);
  EXPECT_TRUE(gl->needsDisplay());
  EXPECT_FALSE(v->needs_display);
  EXPECT_EQ(view_flush_redisplay(v), 0);
  EXPECT_EQ(platform::count_calls("setNeedsDisplay:", gl), 1);
  view_free(v);
}

TEST_F(Host, ApplyResizeWithoutASlotDoesNothing) {
  PaneViewImpl* v = embed();
  view_set_user_data(v, &s);
  view_set_on_reshape(v, on_reshape);
  platform::clear_calls();
  view_apply_resize(v);
  EXPECT_TRUE(platform::calls().empty());
  EXPECT_TRUE(s.log.empty());
  EXPECT_EQ(view_set_min_size(v, 100, 50, true), 0);  // embedded: nothing either
  EXPECT_TRUE(platform::calls().empty());
  view_free(v);
}

TEST_F(Host, ApplyResizeTakesTheSlotsSizeAndReshapes) {
  PaneViewImpl* v = embed(400, 300);
  install_all(v, &s);
  view_apply_resize(v);
  EXPECT_EQ(s.log, (Log{"resize", "reshape 200x100"}));
  EXPECT_TRUE(s.context_current);
  EXPECT_EQ(NSOpenGLContext::currentContext(), nullptr);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  NSRect frame = view_native_handle(v)->frame();
  EXPECT_DOUBLE_EQ(frame.size.width, 200);
  EXPECT_DOUBLE_EQ(frame.size.height, 100);
  EXPECT_EQ(v->w, 200);
  EXPECT_EQ(v->h, 100);
  view_free(v);
}

TEST_F(Host, EmbeddingAndTheAutoresizingMask) {
  for (bool resizable : {true, false}) {
    platform::clear_calls();
    PaneViewImpl* v = embed(400, 300, resizable);
    FennikPaneOpenGLView16770771072718* gl = view_native_handle(v);
    EXPECT_EQ(gl->superview(), parent);
    EXPECT_EQ(gl->window(), window);
    EXPECT_FALSE(gl->isHidden());
    EXPECT_EQ(platform::count_calls("setHidden:", gl), 1);  // shown, whatever it was made as
    EXPECT_DOUBLE_EQ(gl->frame().size.width, 400);
    EXPECT_EQ(platform::count_calls("setAutoresizingMask:", gl), resizable ? 0 : 1);
    EXPECT_EQ(gl->autoresizingMask(), NSViewNotSizable);
    EXPECT_EQ(gl->paneview, v);
    view_free(v);
  }
}

// ---- After view_free -----------------------------------------------------------

TEST_F(Host, FreeDetachesAndLateEventsCallNothing) {
  view_free(nullptr);
  PaneViewImpl* v = embed(400, 300);
  install_all(v, &s);
  turn();
  s.log.clear();
  FennikPaneOpenGLView16770771072718* gl = view_native_handle(v);
  gl->retain();  // a platform still holding the view after the editor let go
  long swaps = gl->openGLContext()->swapCount();
  view_free(v);
  EXPECT_EQ(gl->superview(), nullptr);
  EXPECT_EQ(gl->paneview, nullptr);
  EXPECT_EQ(gl->retainCount(), 1u);
  EventFields f;
  f.type = NSEventTypeLeftMouseDown;
  f.location = {10, 10};
  NSEvent* e = (new NSEvent)->initWithFields(f, window);
  gl->mouseDown(e);
  gl->mouseMoved(e);
  gl->rightMouseDragged(e);
  gl->scrollWheel(e);
  gl->keyDown(e);
  gl->flagsChanged(e);
  gl->mouseEntered(e);
  gl->drawRect(gl->bounds());
  gl->reshape();
  e->release();
  EXPECT_TRUE(s.log.empty());
  EXPECT_EQ(gl->openGLContext()->swapCount(), swaps);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  gl->release();
}

// ---- The top-level window ------------------------------------------------------------

TEST_F(Host, TopLevelWindowMode) {
  struct Case {
    bool resizable, keep_above;
    int32_t min_w, w;
    NSUInteger style;
    NSInteger level;
    bool aspect;
  };
  const Case cases[] = {
      {true, true, 300, 400, 11, 25, true},
      {false, false, 400, 400, 3, 0, false},  // min_w = w: no aspect ratio
  };
  for (const Case& c : cases) {
    platform::set_kernel_release("20.6.0");
    platform::set_main_screen_scale(2.0);
    darwin_version.major = 0;
    PaneViewImpl* v = view_new(nullptr,
                               "Quillon \xe2\x80\x94 24\xc3\x97"
                               "24",
                               c.min_w, 200, c.w, 300, c.resizable, c.keep_above, 1234);
    ASSERT_NE(v, nullptr);
    install_all(v, &s);
    FennikPaneWindow16770771072718* win = v->internals->window;
    ASSERT_NE(win, nullptr);
    FennikPaneOpenGLView16770771072718* gl = view_native_handle(v);
    EXPECT_EQ(win->paneview, v);
    EXPECT_STREQ(win->title()->UTF8String(),
                 "Quillon \xe2\x80\x94 24\xc3\x97"
                 "24");
    EXPECT_EQ(win->styleMask(), c.style);
    EXPECT_DOUBLE_EQ(win->contentRect().size.width, c.w);
    EXPECT_DOUBLE_EQ(win->contentRect().size.height, 300);
    EXPECT_DOUBLE_EQ(win->contentMinSize().width, c.min_w);
    EXPECT_DOUBLE_EQ(win->contentMinSize().height, 200);
    EXPECT_DOUBLE_EQ(win->contentAspectRatio().width, c.aspect ? c.min_w : 0);
    EXPECT_EQ(win->level(), c.level);
    EXPECT_TRUE(win->acceptsMouseMovedEvents());
    EXPECT_EQ(win->contentView(), gl);
    EXPECT_EQ(win->firstResponder(), gl);
    EXPECT_TRUE(win->isVisible());
    EXPECT_TRUE(NSApp->isActive());
    EXPECT_EQ(view_get_backing_scale(v), 2.0f);  // the new window's (the screen's)
    EXPECT_EQ(view_set_min_size(v, 150, 100, true), 0);
    EXPECT_DOUBLE_EQ(win->contentMinSize().width, 150);
    EXPECT_DOUBLE_EQ(win->contentAspectRatio().height, 100);
    // Resizing goes through the window.
    view_apply_resize(v);
    EXPECT_DOUBLE_EQ(win->contentRect().size.width, 200);
    EXPECT_DOUBLE_EQ(gl->frame().size.width, 200);
    s.log.clear();
    platform::press_close_button(win);
    EXPECT_EQ(s.log, Log{"close"});
    EXPECT_FALSE(win->isVisible());
    view_free(v);
  }
}

// The window the view makes is held by the record and released once, by
// view_free after closing it: closing does not release it too (windows are
// released when closed unless told otherwise).
TEST_F(Host, TopLevelWindowIsReleasedOnceByFree) {
  PaneViewImpl* v = view_new(nullptr, "Quillon", 100, 100, 100, 100, true, false, 0);
  ASSERT_NE(v, nullptr);
  FennikPaneWindow16770771072718* win = v->internals->window;
  EXPECT_FALSE(win->isReleasedWhenClosed());
  win->retain();
  win->retain();  // two references of our own, so that one too many shows
  view_free(v);
  EXPECT_EQ(win->retainCount(), 2u);
  win->release();
  win->release();
}

// A window that accepts mouse-moved events sends them to its first
// responder, the editor's view, which also owns a tracking area that asks
// for them: each move still gives one motion.
TEST_F(Host, TopLevelMovesGiveOneMotionEach) {
  PaneViewImpl* v = view_new(nullptr, "Quillon", 100, 100, 400, 300, true, false, 0);
  ASSERT_NE(v, nullptr);
  install_all(v, &s);
  FennikPaneWindow16770771072718* win = v->internals->window;
  platform::run_turn();
  s.log.clear();
  for (double x : {10.0, 20.0, 20.0}) {  // the last does not move, and still reports
    EventFields f;
    f.type = NSEventTypeMouseMoved;
    f.location = {x, 290};
    platform::post_event(win, f);
  }
  EXPECT_EQ(turn(), (Log{"entered", "motion 10,10", "motion 20,10", "motion 20,10"}));
  view_free(v);
}

TEST_F(Host, TheWindowsKeyQueriesWithAnArgumentAreNeverAsked) {
  PaneViewImpl* v =
      view_new(nullptr, nullptr, 10, 10, 10, 10, true, false, 0);  // no title: an empty one
  ASSERT_NE(v, nullptr);
  FennikPaneWindow16770771072718* win = v->internals->window;
  EXPECT_STREQ(win->title()->UTF8String(), "");
  EXPECT_TRUE(win->isKeyWindow());  // the platform's own query said yes
  EXPECT_FALSE(win->canBecomeKeyWindow(nullptr));
  EXPECT_TRUE(static_cast<NSWindow*>(win)->canBecomeKeyWindow());
  view_free(v);
}

}  // namespace
