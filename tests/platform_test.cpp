// The platform layer's own rules: reference counts, strings, coordinates,
// dispatch as AppKit does it, the run loop's turn, and real OpenGL frames.
#include <gtest/gtest.h>

#include <EGL/egl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gl.h"
#include "platform/objects.h"
#include "platform/run_loop.h"
#include "platform/views.h"
#include "platform/windows.h"

namespace {

using platform::EventFields;

// Every test leaves the layer as it found it: no object left alive.
struct Platform : ::testing::Test {
  long live_before = 0;
  void SetUp() override {
    platform::reset_settings();
    NSApplication::sharedApplication();  // process-lifetime objects, made once
    NSScreen::mainScreen();
    live_before = platform::live_objects();
  }
  void TearDown() override {
    platform::reset_settings();
    EXPECT_EQ(platform::live_objects(), live_before) << "objects left alive";
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  }
};

// ---- Objects and strings ------------------------------------------------------

TEST_F(Platform, ReleaseDestroysAtZeroAndPoolsReleaseOncePerAutorelease) {
  NSObject* o = platform_new<NSObject>();
  EXPECT_EQ(platform::live_objects(), live_before + 1);
  o->retain();
  EXPECT_EQ(o->retainCount(), 2u);
  NSAutoreleasePool* outer = platform_new<NSAutoreleasePool>();
  NSAutoreleasePool* inner = platform_new<NSAutoreleasePool>();
  o->autorelease();  // into the innermost pool
  inner->drain();
  EXPECT_EQ(o->retainCount(), 1u);
  o->autorelease();  // now into the outer one
  EXPECT_EQ(platform::live_objects(), live_before + 1);
  outer->drain();
  EXPECT_EQ(platform::live_objects(), live_before);
}

TEST_F(Platform, StringsFromBytes) {
  struct Case {
    const char* bytes;
    NSUInteger encoding;
    bool valid;
    std::vector<unichar> units;
  };
  const Case cases[] = {
      {"Quillon", NSUTF8StringEncoding, true, {'Q', 'u', 'i', 'l', 'l', 'o', 'n'}},
      {"", NSUTF8StringEncoding, true, {}},
      {"\xc3\xa9", NSUTF8StringEncoding, true, {0xE9}},
      {"\xf0\x9f\x98\x80", NSUTF8StringEncoding, true, {0xD83D, 0xDE00}},  // a surrogate pair
      {"\xc3", NSUTF8StringEncoding, false, {}},                           // cut short
      {"\xc0\xaf", NSUTF8StringEncoding, false, {}},                       // overlong
      {"\xed\xa0\x80", NSUTF8StringEncoding, false, {}},                   // a surrogate
      {"\xc3\xa9", NSASCIIStringEncoding, false, {}},
      {"abc", 99, false, {}},  // an encoding it does not know
  };
  for (const Case& c : cases) {
    NSString* s = (new NSString)->initWithBytes(c.bytes, std::strlen(c.bytes), c.encoding);
    ASSERT_EQ(s != nullptr, c.valid) << c.bytes;
    if (s == nullptr) continue;
    ASSERT_EQ(s->length(), c.units.size()) << c.bytes;
    for (size_t i = 0; i < c.units.size(); i++)
      EXPECT_EQ(s->characterAtIndex(i), c.units[i]) << c.bytes;
    EXPECT_EQ(s->characterAtIndex(c.units.size()), 0) << "beyond the end";
    EXPECT_STREQ(s->UTF8String(), c.bytes);
    s->release();
  }
}

// ---- Views and coordinates ------------------------------------------------------

NSView* make_view(NSRect frame) { return (new NSView)->initWithFrame(frame); }

TEST_F(Platform, ConvertPointWalksTheFramesUnflipped) {
  NSWindow* w = (new NSWindow)
                    ->initWithContentRect(NSMakeRect(500, 300, 400, 300), NSWindowStyleMaskTitled,
                                          NSBackingStoreBuffered, false);
  NSView* a = make_view(NSMakeRect(10, 20, 200, 100));
  NSView* b = make_view(NSMakeRect(5, 7, 50, 50));
  w->contentView()->addSubview(a);
  a->addSubview(b);
  struct Case {
    NSPoint in;
    const NSView* from;
    const NSView* to;
    NSPoint out;
  };
  const Case cases[] = {
      {{15.0, 27.0}, nullptr, b, {0.0, 0.0}},  // the window's point on b's origin
      {{0.5, 0.25}, nullptr, a, {-9.5, -19.75}}, {{1.0, 2.0}, b, a, {6.0, 9.0}},
      {{1.0, 2.0}, a, b, {-4.0, -5.0}},          {{3.0, 4.0}, b, b, {3.0, 4.0}},
  };
  for (const Case& c : cases) {
    NSPoint p = c.to->convertPoint(c.in, c.from);
    EXPECT_DOUBLE_EQ(p.x, c.out.x);
    EXPECT_DOUBLE_EQ(p.y, c.out.y);
  }
  EXPECT_EQ(b->window(), w);
  // Bounds keep the origin at 0 whatever the frame's origin.
  EXPECT_DOUBLE_EQ(b->bounds().origin.x, 0.0);
  EXPECT_DOUBLE_EQ(b->bounds().size.width, 50.0);
  a->release();
  b->release();
  w->release();
}

TEST_F(Platform, SuperviewsRetainTheirSubviews) {
  NSView* parent = make_view(NSMakeRect(0, 0, 100, 100));
  NSView* other = make_view(NSMakeRect(0, 0, 100, 100));
  NSView* child = make_view(NSMakeRect(0, 0, 10, 10));
  parent->addSubview(child);
  EXPECT_EQ(child->retainCount(), 2u);
  other->addSubview(child);  // moves: the old superview lets go
  EXPECT_EQ(child->retainCount(), 2u);
  EXPECT_TRUE(parent->subviews().empty());
  EXPECT_EQ(child->superview(), other);
  child->removeFromSuperview();
  EXPECT_EQ(child->retainCount(), 1u);
  EXPECT_EQ(child->superview(), nullptr);
  child->removeFromSuperview();  // a second time does nothing
  EXPECT_EQ(child->retainCount(), 1u);
  other->addSubview(child);
  child->release();
  other->release();  // takes the child with it
  parent->release();
}

// ---- Dispatch ----------------------------------------------------------------

// A view that logs what reaches it, with a tracking area over its bounds.
struct Recorder : NSView {
  std::vector<std::string>* log = nullptr;
  std::string name;
  NSTrackingArea* area = nullptr;

  void note(const char* what, NSEvent* e) {
    NSPoint p = convertPoint(e->locationInWindow(), nullptr);
    log->push_back(name + " " + what + " " + std::to_string(static_cast<int>(p.x)) + "," +
                   std::to_string(static_cast<int>(p.y)));
  }
  void mouseDown(NSEvent* e) override { note("down", e); }
  void mouseUp(NSEvent* e) override { note("up", e); }
  void mouseDragged(NSEvent* e) override { note("dragged", e); }
  void rightMouseDown(NSEvent* e) override { note("rdown", e); }
  void rightMouseUp(NSEvent* e) override { note("rup", e); }
  void otherMouseDown(NSEvent* e) override { note("odown", e); }
  void mouseMoved(NSEvent* e) override { note("moved", e); }
  void mouseEntered(NSEvent* e) override { note("entered", e); }
  void mouseExited(NSEvent* e) override { note("exited", e); }
  void scrollWheel(NSEvent* e) override { note("scroll", e); }
  void keyDown(NSEvent* e) override {
    log->push_back(name + " key " + e->characters()->UTF8String());
  }
  void flagsChanged(NSEvent* e) override {
    log->push_back(name + " flags " + std::to_string(e->modifierFlags()));
  }
  void updateTrackingAreas() override {
    log->push_back(name + " tracking");
    if (area != nullptr) {
      removeTrackingArea(area);
      area->release();
    }
    area = (new NSTrackingArea)
               ->initWithRect(
                   bounds(),
                   NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved | NSTrackingActiveAlways,
                   this, nullptr);
    addTrackingArea(area);
  }
  void drawRect(NSRect r) override {
    log->push_back(name + " draw " + std::to_string(static_cast<int>(r.size.width)));
  }
  ~Recorder() override {
    if (area != nullptr) area->release();
  }
};

struct Dispatch : Platform {
  std::vector<std::string> log;
  NSWindow* window = nullptr;
  Recorder *left = nullptr, *right = nullptr;

  Recorder* recorder(const char* name, NSRect frame) {
    Recorder* r = new Recorder;
    r->log = &log;
    r->name = name;
    r->initWithFrame(NSZeroRect);
    r->setFrameOrigin(frame.origin);
    r->setFrameSize(frame.size);
    return r;
  }
  void SetUp() override {
    Platform::SetUp();
    window = (new NSWindow)
                 ->initWithContentRect(NSMakeRect(0, 0, 300, 200), NSWindowStyleMaskTitled,
                                       NSBackingStoreBuffered, false);
    window->makeKeyAndOrderFront(nullptr);  // on screen: its views draw
    left = recorder("L", NSMakeRect(0, 0, 150, 200));
    right = recorder("R", NSMakeRect(100, 0, 200, 200));  // overlaps L, on top
    window->contentView()->addSubview(left);
    window->contentView()->addSubview(right);
    platform::run_turn();  // sizes told: tracking areas installed
    log.clear();
  }
  void TearDown() override {
    left->release();
    right->release();
    window->release();
    Platform::TearDown();
  }
  void post(NSEventType type, double x, double y, NSUInteger flags = 0) {
    EventFields f;
    f.type = type;
    f.location = {x, y};
    f.modifierFlags = flags;
    platform::post_event(window, f);
  }
  std::vector<std::string> turn() {
    platform::run_turn();
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
};

using Log = std::vector<std::string>;

TEST_F(Dispatch, PressesGoToTheTopmostViewAndDragsFollowThePress) {
  post(NSEventTypeLeftMouseDown, 120, 50);  // both contain it: R is on top
  post(NSEventTypeLeftMouseDragged, 20, 60);
  post(NSEventTypeLeftMouseUp, 10, 70);  // over L, still R's
  post(NSEventTypeLeftMouseDown, 50, 50);
  post(NSEventTypeRightMouseDown, 250, 10);
  post(NSEventTypeRightMouseUp, 5, 10);
  post(NSEventTypeOtherMouseDown, 400, 10);  // outside every view
  EXPECT_EQ(turn(), (Log{"R down 20,50", "R dragged -80,60", "R up -90,70", "L down 50,50",
                         "R rdown 150,10", "R rup -95,10"}));
}

TEST_F(Dispatch, HiddenViewsGetNoPressesAndScrollsGoUnderThePoint) {
  right->setHidden(true);
  post(NSEventTypeLeftMouseDown, 120, 50);
  post(NSEventTypeScrollWheel, 130, 5);
  post(NSEventTypeScrollWheel, 200, 5);  // only the content view is there
  EXPECT_EQ(turn(), (Log{"L down 120,50", "L scroll 130,5"}));
}

TEST_F(Dispatch, MovesCrossTrackingAreasAndReachTheirOwners) {
  post(NSEventTypeMouseMoved, 50, 50);   // into L
  post(NSEventTypeMouseMoved, 120, 50);  // into R as well
  post(NSEventTypeMouseMoved, 200, 50);  // out of L
  post(NSEventTypeMouseMoved, 350, 50);  // outside the window's views
  EXPECT_EQ(turn(), (Log{"L entered 50,50", "L moved 50,50", "R entered 20,50", "L moved 120,50",
                         "R moved 20,50", "L exited 200,50", "R moved 100,50", "R exited 250,50"}));
}

TEST_F(Dispatch, DragsDoNotCrossAreasThatDoNotAskForIt) {
  post(NSEventTypeLeftMouseDown, 50, 50);
  post(NSEventTypeLeftMouseDragged, 60, 50);
  post(NSEventTypeOtherMouseDragged, 60,
       50);  // no press of that class: to the view under it, which ignores it
  EXPECT_EQ(turn(), (Log{"L down 50,50", "L dragged 60,50"}));
}

TEST_F(Dispatch, KeysAndModifiersGoToTheFirstResponder) {
  EventFields key;
  key.type = NSEventTypeKeyDown;
  key.characters = "q";
  platform::post_event(window, key);
  EXPECT_EQ(turn(), Log{});  // no first responder yet: dropped
  window->makeFirstResponder(left);
  platform::post_event(window, key);
  post(NSEventTypeFlagsChanged, 0, 0, NSEventModifierFlagShift);
  EXPECT_EQ(turn(), (Log{"L key q", "L flags 131072"}));
}

TEST_F(Dispatch, ATurnTellsSizeChangesOnceThenDrawsWhatIsMarked) {
  right->setFrameSize(NSMakeSize(180, 200));
  left->setNeedsDisplay(true);
  right->setNeedsDisplay(true);
  right->setHidden(true);  // hidden: keeps its mark
  EXPECT_EQ(turn(), (Log{"R tracking", "L draw 150"}));
  EXPECT_FALSE(left->needsDisplay());
  EXPECT_TRUE(right->needsDisplay());
  right->setHidden(false);
  EXPECT_EQ(turn(), (Log{"R draw 180"}));
  EXPECT_EQ(turn(), Log{});
}

TEST_F(Dispatch, AViewGoneBetweenPressAndReleaseIsForgotten) {
  post(NSEventTypeLeftMouseDown, 120, 50);
  window->makeFirstResponder(right);
  turn();
  right->removeFromSuperview();
  right->release();
  right = recorder("R2", NSMakeRect(100, 0, 200, 200));  // for TearDown
  post(NSEventTypeLeftMouseUp, 120, 50);                 // to the view now under the point
  post(NSEventTypeFlagsChanged, 0, 0, 0);
  EXPECT_EQ(turn(), (Log{"L up 120,50"}));
  EXPECT_EQ(window->firstResponder(), nullptr);
}

// NSMouseInRect, as hit testing and tracking areas use it: the left edge is
// in and the right one out; unflipped, the bottom edge is out and the top
// one in (flipped, the reverse, as NSPointInRect has it).
TEST(Geometry, EdgesAsThePlatformCountsThem) {
  const NSRect r = {{10, 20}, {100, 50}};
  struct Case {
    NSPoint p;
    bool unflipped, flipped;
  };
  const Case cases[] = {
      {{10, 40}, true, true},     {{110, 40}, false, false}, {{50, 20}, false, true},
      {{50, 70}, true, false},    {{50, 20.5}, true, true},  {{9.9, 40}, false, false},
      {{50, 70.1}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NSMouseInRect(c.p, r, false), c.unflipped) << c.p.x << "," << c.p.y;
    EXPECT_EQ(NSMouseInRect(c.p, r, true), c.flipped) << c.p.x << "," << c.p.y;
    EXPECT_EQ(NSPointInRect(c.p, r), c.flipped) << c.p.x << "," << c.p.y;
  }
}

// A view's edges are counted by the coordinates its frame is given in, its
// superview's: a flipped view in an unflipped superview has its top edge in
// and its bottom edge out, as any unflipped view there; a view flipped or
// not inside a flipped superview the reverse.
TEST(Geometry, HitTestingCountsEdgesByTheSuperviewsFlippedness) {
  struct Flipped : NSView {
    bool isFlipped() const override { return true; }
  };
  const NSRect child_frame = NSMakeRect(10, 20, 100, 50);
  const struct {
    const char* name;
    bool parent_flipped, child_flipped;
  } cases[] = {
      {"flipped child, unflipped parent", false, true},
      {"unflipped child, unflipped parent", false, false},
      {"unflipped child, flipped parent", true, false},
      {"flipped child, flipped parent", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NSView* parent =
        (c.parent_flipped ? new Flipped : new NSView)->initWithFrame(NSMakeRect(0, 0, 200, 200));
    NSView* child = (c.child_flipped ? new Flipped : new NSView)->initWithFrame(child_frame);
    parent->addSubview(child);
    const bool top_in = !c.parent_flipped;
    EXPECT_EQ(parent->hitTest(NSPoint{50, 70}), top_in ? child : parent);  // top edge
    EXPECT_EQ(parent->hitTest(NSPoint{50, 20}), top_in ? parent : child);  // bottom edge
    EXPECT_EQ(parent->hitTest(NSPoint{50, 45}), child);                    // inside
    EXPECT_EQ(parent->hitTest(NSPoint{10, 45}), child);                    // left edge
    EXPECT_EQ(parent->hitTest(NSPoint{110, 45}), parent);                  // right edge
    child->release();
    parent->release();
  }
}

TEST_F(Dispatch, PressesAndMovesOnEdgesFollowTheUnflippedRule) {
  // L is 0 .. 150 x 0 .. 200, R 100 .. 300 on top; the window is 200 high.
  post(NSEventTypeLeftMouseDown, 50, 200);  // L's top edge: inside
  post(NSEventTypeLeftMouseUp, 50, 200);
  post(NSEventTypeLeftMouseDown, 50, 0);  // the bottom edge: in no view
  post(NSEventTypeLeftMouseUp, 50, 0);
  post(NSEventTypeLeftMouseDown, 100, 10);  // R's left edge: R's
  post(NSEventTypeLeftMouseUp, 100, 10);
  post(NSEventTypeMouseMoved, 50, 200);  // into L through its top edge
  post(NSEventTypeMouseMoved, 50, 0);    // out through its bottom edge
  EXPECT_EQ(turn(), (Log{"L down 50,200", "L up 50,200", "R down 0,10", "R up 0,10",
                         "L entered 50,200", "L moved 50,200", "L exited 50,0"}));
}

TEST_F(Dispatch, ANewTrackingAreaStartsFromThePointersPosition) {
  post(NSEventTypeMouseMoved, 50, 50);  // into L
  EXPECT_EQ(turn(), (Log{"L entered 50,50", "L moved 50,50"}));
  left->setFrameSize(NSMakeSize(140, 200));  // a new area, with the pointer inside
  EXPECT_EQ(turn(), Log{"L tracking"});
  post(NSEventTypeMouseMoved, 60, 50);  // no second entry
  post(NSEventTypeMouseMoved, 60, 250);
  EXPECT_EQ(turn(), (Log{"L moved 60,50", "L exited 60,250"}));
}

TEST_F(Dispatch, FrameMovesAndJoiningAWindowUpdateTrackingAreas) {
  left->setFrameOrigin(NSPoint{1, 0});
  EXPECT_EQ(turn(), Log{"L tracking"});
  Recorder* late = new Recorder;
  late->log = &log;
  late->name = "N";
  late->initWithFrame(NSMakeRect(0, 0, 20, 20));  // at its final frame
  window->contentView()->addSubview(late);
  EXPECT_EQ(turn(), Log{"N tracking"});
  EXPECT_EQ(turn(), Log{});
  late->removeFromSuperview();
  late->release();
}

TEST_F(Dispatch, AWindowThatAcceptsMovesSendsThemToItsFirstResponder) {
  window->makeFirstResponder(left);
  post(NSEventTypeMouseMoved, 250, 50);  // R's only
  EXPECT_EQ(turn(), (Log{"R entered 150,50", "R moved 150,50"}));
  window->setAcceptsMouseMovedEvents(true);
  post(NSEventTypeMouseMoved, 260, 50);
  EXPECT_EQ(turn(), (Log{"R moved 160,50", "L moved 260,50"}));
}

TEST_F(Dispatch, OnlyTheViewsOfAWindowOnScreenDraw) {
  NSWindow* hidden = (new NSWindow)
                         ->initWithContentRect(NSMakeRect(0, 0, 50, 50), NSWindowStyleMaskTitled,
                                               NSBackingStoreBuffered, false);
  Recorder* r = recorder("H", NSMakeRect(0, 0, 40, 40));
  hidden->contentView()->addSubview(r);
  r->setNeedsDisplay(true);
  EXPECT_EQ(turn(), Log{"H tracking"});
  EXPECT_TRUE(r->needsDisplay());
  hidden->makeKeyAndOrderFront(nullptr);
  EXPECT_EQ(turn(), Log{"H draw 40"});
  r->release();
  hidden->setReleasedWhenClosed(false);
  hidden->close();
  hidden->release();
}

// Windows are released when closed unless told otherwise, once per close;
// one initialised twice is still one window.
TEST_F(Platform, WindowsAreReleasedWhenClosedAndRegisteredOnce) {
  NSWindow* w = (new NSWindow)
                    ->initWithContentRect(NSMakeRect(0, 0, 10, 10), NSWindowStyleMaskTitled,
                                          NSBackingStoreBuffered, false);
  EXPECT_TRUE(w->isReleasedWhenClosed());
  w->initWithContentRect(NSMakeRect(0, 0, 20, 20), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                         false);
  const auto& all = platform::windows();
  EXPECT_EQ(std::count(all.begin(), all.end(), w), 1);
  w->retain();
  w->makeKeyAndOrderFront(nullptr);
  w->close();
  EXPECT_EQ(w->retainCount(), 1u);
  EXPECT_FALSE(w->isVisible());
  w->setReleasedWhenClosed(false);
  w->close();
  EXPECT_EQ(w->retainCount(), 1u);
  const size_t before = all.size();
  w->release();
  EXPECT_EQ(platform::windows().size(), before - 1);
}

TEST_F(Dispatch, CloseButtonAsksTheWindow) {
  struct Stubborn : NSWindow {
    int asked = 0;
    bool windowShouldClose(NSObject*) override { return ++asked > 1; }
  };
  Stubborn* s = new Stubborn;
  s->initWithContentRect(NSMakeRect(0, 0, 10, 10), NSWindowStyleMaskClosable,
                         NSBackingStoreBuffered, false);
  s->setReleasedWhenClosed(false);  // released below
  s->makeKeyAndOrderFront(nullptr);
  platform::press_close_button(s);
  EXPECT_TRUE(s->isVisible());
  platform::press_close_button(s);
  EXPECT_FALSE(s->isVisible());
  EXPECT_EQ(s->asked, 2);
  s->release();
}

// ---- OpenGL ------------------------------------------------------------------

struct GL : Platform {
  NSWindow* window = nullptr;
  NSOpenGLView* view = nullptr;
  void SetUp() override {
    Platform::SetUp();
    window = (new NSWindow)
                 ->initWithContentRect(NSMakeRect(0, 0, 64, 32), NSWindowStyleMaskTitled,
                                       NSBackingStoreBuffered, false);
    view = (new NSOpenGLView)->initWithFrame(NSMakeRect(0, 0, 64, 32), nullptr);
    ASSERT_NE(view, nullptr);
    window->setContentView(view);
  }
  void TearDown() override {
    if (view != nullptr) view->release();
    window->release();
    Platform::TearDown();
  }
};

// Red with green over the top half (y up in GL) of a w x h drawable, in
// fixed function and immediate mode, swapped, with the context released.
void swap_half_green_frame(NSOpenGLContext* ctx, int w, int h) {
  ctx->makeCurrentContext();
  glViewport(0, 0, w, h);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, -1, 1);
  glColor3f(0, 1, 0);
  glBegin(GL_QUADS);
  glVertex2f(-1, 0);
  glVertex2f(1, 0);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  glSwapAPPLE();
  NSOpenGLContext::clearCurrentContext();
}

TEST_F(GL, ACompatibilityContextDrawsAndTheSwapPublishesTopRowFirst) {
  NSOpenGLContext* ctx = view->openGLContext();
  ctx->makeCurrentContext();
  EXPECT_EQ(NSOpenGLContext::currentContext(), ctx);
  EXPECT_NE(std::strstr(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "Compatibility"),
            nullptr);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], 64);  // the viewport starts as the drawable
  EXPECT_EQ(vp[3], 32);
  swap_half_green_frame(ctx, 64, 32);
  EXPECT_EQ(NSOpenGLContext::currentContext(), nullptr);
  const NSOpenGLFrontImage& img = ctx->frontImage();
  ASSERT_EQ(img.width, 64);
  ASSERT_EQ(img.height, 32);
  EXPECT_EQ(img.pixel(0, 0), 0x00FF00FFu);  // top row: green
  EXPECT_EQ(img.pixel(63, 15), 0x00FF00FFu);
  EXPECT_EQ(img.pixel(0, 16), 0xFF0000FFu);  // bottom half: red
  EXPECT_EQ(img.pixel(63, 31), 0xFF0000FFu);
  EXPECT_EQ(ctx->swapCount(), 1);
  glSwapAPPLE();  // with no context current: nothing
  EXPECT_EQ(ctx->swapCount(), 1);
}

TEST_F(GL, TheDrawableFollowsBoundsAndScaleOnUpdate) {
  NSOpenGLContext* ctx = view->openGLContext();
  platform::set_window_scale(window, 2.0);
  ctx->makeCurrentContext();
  EXPECT_EQ(ctx->drawableWidth(), 64);  // not the best resolution: points
  view->setWantsBestResolutionOpenGLSurface(true);
  view->setFrameSize(NSMakeSize(10, 7));
  EXPECT_EQ(ctx->drawableWidth(), 64);  // until update
  view->update();
  EXPECT_EQ(ctx->drawableWidth(), 20);
  EXPECT_EQ(ctx->drawableHeight(), 14);
  NSOpenGLContext::clearCurrentContext();
  view->setFrameSize(NSMakeSize(3, 2));
  view->update();  // not current: taken at the next makeCurrentContext
  ctx->flushBuffer();
  EXPECT_EQ(ctx->frontImage().width, 20);
  ctx->makeCurrentContext();
  NSOpenGLContext::clearCurrentContext();
  ctx->flushBuffer();  // flushing on its own leaves nothing current
  EXPECT_EQ(ctx->frontImage().width, 6);
  EXPECT_EQ(ctx->frontImage().height, 4);
}

// The front image takes every size of frame, whichever side changes: a
// frame that grew only in height is published and read back whole.
TEST_F(GL, AFrameOfANewSizeIsPublishedWhole) {
  NSOpenGLContext* ctx = view->openGLContext();
  const struct { double w, h; } sizes[] = {{64, 32}, {64, 48}, {80, 48}, {80, 20}, {40, 20}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(int(size.w)) + " x " + std::to_string(int(size.h)));
    view->setFrameSize(NSMakeSize(size.w, size.h));
    ctx->makeCurrentContext();
    view->update();
    const int w = int(size.w), h = int(size.h);
    swap_half_green_frame(ctx, w, h);
    const NSOpenGLFrontImage& img = ctx->frontImage();
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    EXPECT_EQ(img.pixel(0, 0), 0x00FF00FFu);
    EXPECT_EQ(img.pixel(w - 1, h / 2 - 1), 0x00FF00FFu);
    EXPECT_EQ(img.pixel(0, h / 2), 0xFF0000FFu);
    EXPECT_EQ(img.pixel(w - 1, h - 1), 0xFF0000FFu);
  }
}

TEST_F(GL, ASizeChangeReshapesAnOpenGLViewBeforeItsTrackingAreasAreUpdated) {
  // The drawable is brought up to date first, so that the new tracking
  // area and whatever it brings find the view at its new size.
  struct Ordered : NSOpenGLView {
    std::vector<std::string> log;
    void reshape() override {
      log.push_back("reshape " + std::to_string(static_cast<int>(bounds().size.width)));
      NSOpenGLView::reshape();
    }
    void updateTrackingAreas() override {
      log.push_back("tracking " + std::to_string(static_cast<int>(bounds().size.width)));
      NSOpenGLView::updateTrackingAreas();
    }
  };
  Ordered* gl = new Ordered;
  ASSERT_EQ(gl->initWithFrame(NSMakeRect(0, 0, 64, 32), nullptr), gl);
  window->contentView()->addSubview(gl);
  platform::run_turn();
  gl->log.clear();
  gl->setFrameSize(NSMakeSize(40, 20));
  platform::run_turn();
  EXPECT_EQ(gl->log, (std::vector<std::string>{"reshape 40", "tracking 40"}));
  gl->removeFromSuperview();
  gl->release();
}

TEST_F(GL, PixelFormatsAndTheirRefusal) {
  const NSOpenGLPixelFormatAttribute good[] = {
      NSOpenGLPFADoubleBuffer, NSOpenGLPFAColorSize, 32, NSOpenGLPFADepthSize, 0, 0};
  const NSOpenGLPixelFormatAttribute unknown[] = {NSOpenGLPFADoubleBuffer, 1234, 0};
  NSOpenGLPixelFormat* f = (new NSOpenGLPixelFormat)->initWithAttributes(good);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->attributes(), (std::vector<NSOpenGLPixelFormatAttribute>{5, 8, 32, 12, 0}));
  EXPECT_EQ((new NSOpenGLPixelFormat)->initWithAttributes(unknown), nullptr);
  EXPECT_EQ((new NSOpenGLPixelFormat)->initWithAttributes(nullptr), nullptr);
  platform::refuse_pixel_formats(true);
  EXPECT_EQ((new NSOpenGLPixelFormat)->initWithAttributes(good), nullptr);
  platform::fail_gl_contexts(true);
  EXPECT_EQ((new NSOpenGLView)->initWithFrame(NSZeroRect, f), nullptr);  // released, nothing left
  EXPECT_EQ(f->retainCount(), 1u);
  f->release();
}

TEST_F(GL, AViewAndItsContextMadeOnAnotherThreadDraw) {
  // The fixture's context was made on this thread; the bound client API is
  // per thread, so the other thread has to bind its own.
  uint32_t pixel = 0;
  bool made = false;
  std::thread other([&] {
    NSOpenGLView* v = (new NSOpenGLView)->initWithFrame(NSMakeRect(0, 0, 8, 4), nullptr);
    if (v == nullptr) return;
    made = true;
    window->setContentView(v);
    NSOpenGLContext* ctx = v->openGLContext();
    ctx->makeCurrentContext();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glSwapAPPLE();
    NSOpenGLContext::clearCurrentContext();
    pixel = ctx->frontImage().pixel(7, 3);
    window->setContentView(view);
    v->release();
  });
  other.join();
  EXPECT_TRUE(made);
  EXPECT_EQ(pixel, 0x0000FFFFu);
}

// While the thread that drew a frame still holds the context current, the
// frame cannot be read on another: the image is empty there, no GL call
// goes into the reader's own context, and the frame is read once the
// drawing thread lets go.
TEST_F(GL, AFrameIsReadOnlyOnceItsContextIsFree) {
  NSOpenGLContext* ctx = view->openGLContext();
  ctx->makeCurrentContext();  // the reader's own context: it must stay untouched
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glSwapAPPLE();
  NSOpenGLView* v = (new NSOpenGLView)->initWithFrame(NSMakeRect(0, 0, 8, 4), nullptr);
  ASSERT_NE(v, nullptr);
  NSOpenGLContext* drawn = v->openGLContext();
  std::atomic<int> phase{0};
  std::thread other([&] {
    drawn->makeCurrentContext();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glSwapAPPLE();
    phase = 1;
    while (phase != 2) std::this_thread::yield();
    NSOpenGLContext::clearCurrentContext();
  });
  while (phase != 1) std::this_thread::yield();
  GLint fb_before = 0, fb_after = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &fb_before);
  EXPECT_EQ(drawn->frontImage().width, 0);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &fb_after);
  EXPECT_EQ(fb_after, fb_before);
  EXPECT_EQ(eglGetCurrentContext() != EGL_NO_CONTEXT, true);
  phase = 2;
  other.join();
  EXPECT_EQ(drawn->frontImage().width, 8);
  EXPECT_EQ(drawn->frontImage().pixel(7, 3), 0x0000FFFFu);
  NSOpenGLContext::clearCurrentContext();
  EXPECT_EQ(ctx->frontImage().pixel(0, 0), 0xFF0000FFu);
  v->release();
}

TEST_F(GL, DrawableSizesSaturateAndStayWithinWhatOpenGLTakes) {
  NSOpenGLContext* ctx = view->openGLContext();
  ctx->makeCurrentContext();
  GLint max = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max);
  ASSERT_GT(max, 0);
  NSOpenGLContext::clearCurrentContext();
  const struct {
    double w, h;
    int drawable_w, drawable_h;  // what the view reports
    int framebuffer_w, framebuffer_h;
  } cases[] = {
      {NAN, 3, 0, 3, 0, 3},
      {5, -2, 5, 0, 5, 0},
      {1e300, INFINITY, INT_MAX, INT_MAX, max, max},
      {double(max) + 616, 2, max + 616, 2, max, 2},  // 17000 on Mesa's 16384
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    view->setFrameSize(NSMakeSize(c.w, c.h));
    EXPECT_EQ(view->platformDrawableWidth(), c.drawable_w);
    EXPECT_EQ(view->platformDrawableHeight(), c.drawable_h);
    view->update();
    ctx->makeCurrentContext();
    EXPECT_EQ(ctx->drawableWidth(), c.framebuffer_w);
    EXPECT_EQ(ctx->drawableHeight(), c.framebuffer_h);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));  // nothing pending for the view's display
    NSOpenGLContext::clearCurrentContext();
  }
}

}  // namespace
