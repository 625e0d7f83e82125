// The rendering host on its own, with probe widgets instead of the gain
// panel: what a display draws (queued areas, the dirty rectangle, the
// overlay) and its diagnostics, the canvas and its failures, the relayout's
// choices, the letterbox with the viewport read back from OpenGL, and the
// view callbacks' pointer mapping, grab and hover rules.
//
// Two rigs: a hand-made view record (no platform objects; OpenGL calls made
// without a current context go nowhere) for what the host decides, and a
// real view from view_new inside a platform window for what OpenGL and the
// window are told.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "area_queue.h"
#include "container.h"
#include "gl_ui.h"
#include "gl_ui_instance.h"
#include "pane_gl_view.h"
#include "platform/run_loop.h"
#include "toolkit_probe.h"
#include "view.h"
#include "widget_tree.h"

// cairo_surface_mark_dirty as the toolkit calls it, counted (the test is
// linked with --wrap for it).
static int marked_dirty = 0;
extern "C" void __real_cairo_surface_mark_dirty(cairo_surface_t* surface);
extern "C" void __wrap_cairo_surface_mark_dirty(cairo_surface_t* surface) {
  ++marked_dirty;
  __real_cairo_surface_mark_dirty(surface);
}

// glClear, glTexImage2D and glFlush as the toolkit and the view call them
// (wrapped too), counted when no OpenGL context is current.
static int gl_calls_without_context = 0;
static void note_gl_call() {
  if (NSOpenGLContext::currentContext() == nullptr) ++gl_calls_without_context;
}
extern "C" void __real_glClear(GLbitfield mask);
extern "C" void __wrap_glClear(GLbitfield mask) {
  note_gl_call();
  __real_glClear(mask);
}
extern "C" void __real_glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w,
                                    GLsizei h, GLint border, GLenum format, GLenum type,
                                    const void* pixels);
extern "C" void __wrap_glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w,
                                    GLsizei h, GLint border, GLenum format, GLenum type,
                                    const void* pixels) {
  note_gl_call();
  __real_glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
}
extern "C" void __real_glFlush(void);
extern "C" void __wrap_glFlush(void) {
  note_gl_call();
  __real_glFlush();
}

namespace {

using Log = std::vector<std::string>;
Log events;  // draws, overlay and crossings, in order, named by kind name

std::string rect_text(const cairo_rectangle_t& r) {
  char buf[96];
  snprintf(buf, sizeof buf, "%g,%g,%g,%g", r.x, r.y, r.width, r.height);
  return buf;
}

bool logged_draw(Widget* w, cairo_t* cr, cairo_rectangle_t* area) {
  events.push_back(std::string(w->kind_name) + " " + rect_text(*area));
  return probe_draw(w, cr, area);
}
void overlay_draw(Widget*, cairo_t*, cairo_rectangle_t* area) {
  events.push_back("overlay " + rect_text(*area));
}
void logged_enter(Widget* w) { events.push_back(std::string("enter ") + w->kind_name); }
void logged_leave(Widget* w) { events.push_back(std::string("leave ") + w->kind_name); }

Log take_events() {
  Log out;
  out.swap(events);
  return out;
}

// A UI instance around a probe root that measures want_w x want_h and takes
// whatever size it is allocated, with probe children placed by hand. The view
// is either a hand-made record (no platform) or one made by view_new.
struct Rig {
  PaneInternalsImpl stub_internals{};
  PaneViewImpl stub_view{};
  PaneViewImpl* view = &stub_view;
  GlUiInstance ui{};
  Probe root_probe;
  Widget* root = nullptr;
  std::vector<Widget*> children;
  std::vector<std::pair<int, int>> host_resizes;
  LV2UI_Resize host_resize = {this, [](LV2UI_Feature_Handle h, int w, int hh) {
                                static_cast<Rig*>(h)->host_resizes.push_back({w, hh});
                                return 0;
                              }};

  Rig(int32_t want_w, int32_t want_h, float backing_scale = 1.0f) {
    stub_view.internals = &stub_internals;
    stub_view.backing_scale = backing_scale;
    ui.area_queue = area_queue_new(AREA_QUEUE_CAPACITY);
    ui.user_scale = 1.0f;
    ui.pointer_scale = 1.0f;
    ui.host_resize = &host_resize;
    root = probe_new(&root_probe, want_w, want_h);
    strcpy(root->kind_name, "root");
    root->on_draw = logged_draw;
    root->on_allocate = probe_allocate;
    probe_handle_all_events(root);
    root->parent = root;
    root->instance = &ui;
    ui.root = root;
    use_view(&stub_view);
    events.clear();
    marked_dirty = 0;
  }
  ~Rig() {
    if (ui.cairo) cairo_destroy(ui.cairo);
    if (ui.canvas) cairo_surface_destroy(ui.canvas);
    free(ui.canvas_pixels);
    area_queue_free(ui.area_queue);
    for (Widget* c : children) widget_free(c);
    widget_free(root);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  void use_view(PaneViewImpl* v) {
    view = v;
    ui.view = v;
    view_set_user_data(v, &ui);
  }
  // A named probe child of `parent` at (x, y), w x h.
  Widget* add(Probe* probe, Widget* parent, const char* name, double x, double y, double w,
              double h) {
    Widget* c = probe_new(probe);
    strcpy(c->kind_name, name);
    c->on_draw = logged_draw;
    c->rect = {x, y, w, h};
    widget_add_child(parent, c);
    children.push_back(c);
    tree_update_geometry(root, true);
    return c;
  }
  // The first reshape, as the view's first one: OpenGL set up, the tree laid
  // out in w x h and the canvas made; then nothing pending.
  void show(int32_t w, int32_t h) {
    gl_ui_on_reshape(view, w, h);
    settle();
  }
  void settle() {
    ui.dirty_rect = {0, 0, 0, 0};
    view->needs_display = false;
    root_probe.allocated.clear();
    events.clear();
    marked_dirty = 0;
  }
};

// ---- display ----

TEST(Display, FirstDisplaySetsUpAndDrawsTheWholeContent) {
  Rig rig(300, 200);
  rig.ui.content_w = 300;
  rig.ui.content_h = 200;
  gl_ui_on_display(rig.view);
  EXPECT_TRUE(rig.ui.gl_ready);
  ASSERT_NE(rig.ui.cairo, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(rig.ui.canvas), 300);
  EXPECT_EQ(take_events(), Log{"root 0,0,300,200"});
  EXPECT_EQ(marked_dirty, 1);
}

TEST(Display, QueuedAreasSkipOnlyWhatLiesInTheAreaDrawnJustBefore) {
  struct Entry {
    int widget;  // 0: L1 at (10, 10), 1: L2 at (100, 10), both 40 x 20
    cairo_rectangle_t rect;
  };
  const cairo_rectangle_t whole = {0, 0, 40, 20};
  const struct {
    const char* name;
    std::vector<Entry> entries;
    Log drawn;
  } cases[] = {
      {"the same area twice", {{0, whole}, {0, whole}}, {"L1 0,0,40,20"}},
      {"A, B, A",
       {{0, whole}, {1, whole}, {0, whole}},
       {"L1 0,0,40,20", "L2 0,0,40,20", "L1 0,0,40,20"}},
      {"inside, edges included", {{0, whole}, {0, {5, 5, 35, 15}}}, {"L1 0,0,40,20"}},
      {"one point past the edge",
       {{0, whole}, {0, {5, 5, 36, 15}}},
       {"L1 0,0,40,20", "L1 5,5,36,15"}},
      {"a skipped area does not become the one compared with",
       {{0, whole}, {0, {0, 0, 10, 10}}, {0, {20, 0, 10, 10}}},
       {"L1 0,0,40,20"}},
      {"compared where they land, not in widget coordinates",
       {{0, whole}, {1, {-90, 0, 40, 20}}},
       {"L1 0,0,40,20"}},
      {"a small area first, then a larger one",
       {{0, {0, 0, 10, 10}}, {0, whole}},
       {"L1 0,0,10,10", "L1 0,0,40,20"}},
      {"the first entry is drawn even when empty at the origin",
       {{0, {-10, -10, 0, 0}}},
       {"L1 -10,-10,0,0"}},
  };
  for (const auto& c : cases) {
    Rig rig(600, 400);
    Probe p1, p2;
    Widget* labels[] = {rig.add(&p1, rig.root, "L1", 10, 10, 40, 20),
                        rig.add(&p2, rig.root, "L2", 100, 10, 40, 20)};
    rig.show(600, 400);
    for (const Entry& e : c.entries) area_queue_push(&rig.ui, labels[e.widget], e.rect);
    gl_ui_on_display(rig.view);
    EXPECT_EQ(take_events(), c.drawn) << c.name;
    EXPECT_EQ(area_queue_count(rig.ui.area_queue), 0u) << c.name;
    EXPECT_EQ(marked_dirty, 1) << c.name;
    // Each widget draws at its own origin.
    EXPECT_EQ(image_pixel(rig.ui.canvas, 10, 10), 0xff0000ffu) << c.name;
  }
}

TEST(Display, DirtyRectangleIsClippedToTheRootOrReportedAndDropped) {
  const struct {
    cairo_rectangle_t dirty;
    bool queued;  // an area of L1 waits as well
    const char* message;
    Log drawn;
    int marked;
    cairo_rectangle_t left_pending;
  } cases[] = {
      // The root sits at (5, 7), 600 x 400.
      {{100, 100, 600, 400}, false, "", {"root 95,93,505,307"}, 1, {0, 0, 0, 0}},
      {{5, 7, 600, 400}, false, "", {"root 0,0,600,400"}, 1, {0, 0, 0, 0}},
      {{2, 30, 100, 50},
       false,
       " !!! OUTSIDE DRAW 2.0x30.0 5.0+7.0 600.0x400.0\n",
       {},
       0,
       {0, 0, 0, 0}},
      {{20, 3, 10, 10},
       false,
       " !!! OUTSIDE DRAW 20.0x3.0 5.0+7.0 600.0x400.0\n",
       {},
       0,
       {0, 0, 0, 0}},
      {{2, 30, 100, 50},
       true,
       " !!! OUTSIDE DRAW 2.0x30.0 5.0+7.0 600.0x400.0\n",
       {"L1 0,0,40,20"},
       0,
       {0, 0, 0, 0}},
      {{700, 10, 50, 50}, false, " !!! EMPTY AREA\n", {}, 0, {0, 0, 0, 0}},
      {{-100, 10, 50, 50}, false, " !!! EMPTY AREA\n", {}, 0, {0, 0, 0, 0}},
      {{10, 500, 50, 50}, false, " !!! EMPTY AREA\n", {}, 0, {0, 0, 0, 0}},
      // No dirty rectangle: nothing of the root, nothing reset.
      {{10, 10, 0, 50}, false, "", {}, 0, {10, 10, 0, 50}},
      {{10, 10, 0, 50}, true, "", {"L1 0,0,40,20"}, 1, {10, 10, 0, 50}},
      {{10, 10, 50, 0}, true, "", {"L1 0,0,40,20"}, 1, {10, 10, 50, 0}},
  };
  for (const auto& c : cases) {
    Rig rig(600, 400);
    Probe p1;
    Widget* label = rig.add(&p1, rig.root, "L1", 10, 10, 40, 20);
    rig.show(600, 400);
    rig.root->rect.x = 5;
    rig.root->rect.y = 7;
    if (c.queued) area_queue_push(&rig.ui, label, {0, 0, 40, 20});
    rig.ui.dirty_rect = c.dirty;
    testing::internal::CaptureStderr();
    gl_ui_on_display(rig.view);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string name = rect_text(c.dirty) + (c.queued ? " queued" : "");
    EXPECT_EQ(said, c.message) << name;
    EXPECT_EQ(take_events(), c.drawn) << name;
    EXPECT_EQ(marked_dirty, c.marked) << name;
    EXPECT_RECT(rig.ui.dirty_rect, c.left_pending.x, c.left_pending.y, c.left_pending.width,
                c.left_pending.height)
        << name;
  }
}

TEST(Display, OverlayRepaintsTheWholeRootAndLeavesTheDirtyRectanglePending) {
  Rig rig(600, 400, 2.0f);
  Probe p1;
  Widget* label = rig.add(&p1, rig.root, "L1", 10, 10, 40, 20);
  rig.show(600, 400);
  rig.ui.overlay_draw = overlay_draw;
  for (int k = 0; k < 2; ++k) {
    area_queue_push(&rig.ui, label, {0, 0, 40, 20});
    rig.ui.dirty_rect = {3, 4, 10, 10};
    rig.root->needs_full_repaint = false;
    gl_ui_on_display(rig.view);
    EXPECT_EQ(take_events(), (Log{"root 0,0,600,400", "overlay 0,0,600,400"}));
    EXPECT_EQ(area_queue_count(rig.ui.area_queue), 0u);
    EXPECT_TRUE(rig.root->needs_full_repaint);
    EXPECT_RECT(rig.ui.dirty_rect, 3, 4, 10, 10);
    EXPECT_EQ(marked_dirty, 0);
  }
  // Drawn at the backing scale: the root's origin mark covers 2 x 2 pixels.
  EXPECT_EQ(image_pixel(rig.ui.canvas, 1, 1), 0xff0000ffu);
  EXPECT_EQ(image_pixel(rig.ui.canvas, 2, 2), 0xff000000u);
}

TEST(Canvas, FailureLeavesNoCanvasAndTheNextReshapeTriesAgain) {
  const struct {
    int32_t w, h;
    const char* message;
  } cases[] = {
      {-5, 10, "fennik: opengl surface out of memory.\n"},
      {40000, 1, "fennik: failed to create cairo surface\n"},  // wider than cairo's images go
  };
  for (const auto& c : cases) {
    Rig rig(c.w, c.h);
    testing::internal::CaptureStderr();
    gl_ui_on_reshape(rig.view, c.w, c.h);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, c.message) << c.w;
    EXPECT_EQ(rig.ui.cairo, nullptr);
    EXPECT_EQ(rig.ui.canvas, nullptr);
    EXPECT_EQ(rig.ui.canvas_pixels, nullptr);
    rig.settle();
    rig.ui.dirty_rect = {0, 0, 10, 10};
    gl_ui_on_display(rig.view);
    EXPECT_TRUE(take_events().empty());

    rig.root_probe.want_w = 50;
    rig.root_probe.want_h = 40;
    testing::internal::CaptureStderr();
    gl_ui_on_reshape(rig.view, 50, 40);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(rig.ui.cairo, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(rig.ui.canvas), 50);
    EXPECT_EQ(image_pixel(rig.ui.canvas, 49, 39), 0xff000000u);  // made opaque black
  }
}

TEST(Reshape, CollapsedViewKeepsTheTreeAndMapsPointsOutOfIt) {
  // A host can shrink its view to nothing: the letterbox scale becomes
  // infinite, and points map to the ends of the range, outside the root.
  const struct {
    int32_t w, h;
    int32_t viewport_x, viewport_y;
  } cases[] = {{600, 0, 300, 0}, {0, 300, 0, 150}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    Rig rig(800, 600);
    rig.show(800, 600);
    gl_ui_reshape(rig.view, c.w, c.h);
    EXPECT_EQ(rig.ui.content_w, 800) << c.w << "x" << c.h;
    EXPECT_EQ(rig.ui.content_h, 600) << c.w << "x" << c.h;
    EXPECT_EQ(rig.ui.viewport_x, c.viewport_x) << c.w << "x" << c.h;
    EXPECT_EQ(rig.ui.viewport_y, c.viewport_y) << c.w << "x" << c.h;
    ASSERT_NE(rig.ui.canvas, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(rig.ui.canvas), 800);
    gl_ui_on_button(rig.view, 1, 1, 150, 10);
    EXPECT_TRUE(rig.root_probe.events.empty()) << c.w << "x" << c.h;
    gl_ui_on_display(rig.view);
    EXPECT_EQ(take_events(), Log{"root 0,0,800,600"}) << c.w << "x" << c.h;
  }
}

// ---- the view callbacks ----

TEST(Callbacks, ResizeHandsBackTheContentSizeAndTellsTheHost) {
  const GlUiToplevelOwner owner = {nullptr, "Quillon"};
  const struct {
    bool scale_resize, toplevel, offer_resize;
    int32_t hints;
    size_t host_told;
  } cases[] = {
      {false, false, true, 1, 1},
      {true, false, true, 0, 1},
      {true, false, false, 0, 0},
      {false, true, true, 1, 0},
  };
  for (const auto& c : cases) {
    Rig rig(600, 400);
    rig.ui.content_w = 600;
    rig.ui.content_h = 400;
    rig.ui.scale_resize = c.scale_resize;
    rig.ui.toplevel_owner = c.toplevel ? &owner : nullptr;
    if (!c.offer_resize) rig.ui.host_resize = nullptr;
    int32_t w = 640, h = 480, hints = 1;
    gl_ui_on_resize(rig.view, &w, &h, &hints);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 400);
    EXPECT_EQ(hints, c.hints);
    ASSERT_EQ(rig.host_resizes.size(), c.host_told);
    if (c.host_told) {
      EXPECT_EQ(rig.host_resizes[0], std::make_pair(600, 400));
    }
  }
}

TEST(Callbacks, CrossingCallsTheRootsEnterOnEntryAndItsLeaveOnExit) {
  const struct {
    bool has_enter, has_leave, entered;
    Log want;
  } cases[] = {
      {true, true, true, {"enter root"}},
      {true, true, false, {"leave root"}},
      {true, false, false, {}},
      {false, true, true, {}},
      {false, true, false, {"leave root"}},
  };
  for (const auto& c : cases) {
    Rig rig(100, 50);
    rig.root->on_enter = c.has_enter ? logged_enter : nullptr;
    rig.root->on_leave = c.has_leave ? logged_leave : nullptr;
    gl_ui_on_crossing(rig.view, c.entered);
    EXPECT_EQ(take_events(), c.want) << c.has_enter << c.has_leave << c.entered;
  }
}

TEST(Pointer, MappingUndoesTheLetterboxAndTruncatesTowardZero) {
  const struct {
    int32_t viewport_x, viewport_y;
    float scale;
    int32_t x, y;
    int32_t want_x, want_y;
  } cases[] = {
      {100, 0, 2.0f, 150, 10, 100, 20},
      {100, 0, 2.0f, 99, 10, -2, 20},
      {0, 50, 1.5f, 99, 49, 148, -1},  // 148.5 and -1.5, both toward zero
      {0, 0, 1.0f, 37, 400, 37, 400},
      // Points at the ends of the view's range saturate instead of overflowing.
      {100, 50, 2.0f, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
      {100, 50, 0.5f, INT32_MIN, INT32_MIN, -1073741824, -1073741824},
  };
  for (const auto& c : cases) {
    Rig rig(600, 400);
    rig.show(600, 400);
    rig.ui.viewport_x = c.viewport_x;
    rig.ui.viewport_y = c.viewport_y;
    rig.ui.pointer_scale = c.scale;
    rig.view->modifiers = PANE_MOD_SHIFT | PANE_MOD_COMMAND;
    gl_ui_on_motion(rig.view, c.x, c.y);
    gl_ui_on_button(rig.view, 3, 0, c.x, c.y);
    gl_ui_on_scroll(rig.view, c.x, c.y, 0, 1);
    const std::vector<WidgetEvent>& seen = rig.root_probe.events;
    ASSERT_EQ(seen.size(), 3u);
    const int32_t buttons[] = {-1, 3, -1};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(seen[k].x, c.want_x) << c.x << " scale " << c.scale;
      EXPECT_EQ(seen[k].y, c.want_y) << c.y << " scale " << c.scale;
      EXPECT_EQ(seen[k].modifiers, 9);
      EXPECT_EQ(seen[k].button, buttons[k]);
    }
  }
}

TEST(Pointer, PressOutsideTheRootIsDroppedAndKeepsTheGrab) {
  // Letterbox offset 100, one content point per view unit; the root is
  // 600 x 400 at the origin, its edges inside.
  const struct {
    int32_t x, y;
    bool delivered;
  } cases[] = {
      {99, 10, false},  {100, 10, true}, {700, 10, true},  {701, 10, false},
      {300, -1, false}, {300, 0, true},  {300, 400, true}, {300, 401, false},
  };
  for (const auto& c : cases) {
    Rig rig(600, 400);
    Probe held_probe;
    Widget* held = rig.add(&held_probe, rig.root, "held", 0, 0, 10, 10);
    probe_handle_all_events(held);
    rig.show(600, 400);
    rig.ui.viewport_x = 100;
    rig.ui.grab = held;
    gl_ui_on_button(rig.view, 1, 1, c.x, c.y);
    EXPECT_EQ(rig.root_probe.events.size(), c.delivered ? 1u : 0u) << c.x << "," << c.y;
    EXPECT_EQ(rig.ui.grab, c.delivered ? nullptr : held) << c.x << "," << c.y;
    // The press goes to the root, never to the grab; a delivered one replaces
    // the grab, which is first handed a release.
    EXPECT_EQ(held_probe.events.size(), c.delivered ? 1u : 0u) << c.x << "," << c.y;
  }
}

// A root with a box at (30, 40) holding dials A at (10, 20) and B at (100,
// 20), both 40 x 40 with enter and leave; beside the box C (enter only) at
// (300, 40) and D (no crossing handlers) at (400, 40). Centres in content
// units: A (60, 80), B (150, 80), C (320, 60), D (420, 60).
struct HoverRig : Rig {
  Probe box_probe, a_probe, b_probe, c_probe, d_probe;
  Widget *box, *a, *b, *c, *d;
  HoverRig() : Rig(600, 400) {
    box = add(&box_probe, root, "box", 30, 40, 200, 100);
    a = add(&a_probe, box, "A", 10, 20, 40, 40);
    b = add(&b_probe, box, "B", 100, 20, 40, 40);
    c = add(&c_probe, root, "C", 300, 40, 40, 40);
    d = add(&d_probe, root, "D", 400, 40, 40, 40);
    for (Widget* w : {a, b}) {
      probe_handle_all_events(w);
      w->on_enter = logged_enter;
      w->on_leave = logged_leave;
    }
    c->on_enter = logged_enter;
    show(600, 400);
  }
};

TEST(Pointer, HoverFollowsWidgetsWithALeaveHandlerOnly) {
  HoverRig rig;
  const struct {
    const char* over;
    int32_t x, y;
    Log crossings;
    Widget* HoverRig::*hover;  // none: no hover widget
  } steps[] = {
      {"A", 60, 80, {"enter A"}, &HoverRig::a},
      {"A again", 61, 81, {}, &HoverRig::a},
      {"B", 150, 80, {"leave A", "enter B"}, &HoverRig::b},
      {"C", 320, 60, {"leave B", "enter C"}, nullptr},
      {"C again", 321, 61, {"enter C"}, nullptr},
      {"D", 420, 60, {}, nullptr},
      {"A from D", 60, 80, {"enter A"}, &HoverRig::a},
      {"the box between A and B", 100, 80, {"leave A"}, nullptr},
  };
  for (const auto& s : steps) {
    gl_ui_on_motion(rig.view, s.x, s.y);
    EXPECT_EQ(take_events(), s.crossings) << s.over;
    EXPECT_EQ(rig.ui.hover, s.hover ? rig.*s.hover : nullptr) << s.over;
  }
  EXPECT_EQ(rig.root_probe.events.size(),
            std::size(steps));  // no grab: every motion reaches the root
  // While the root blocks events (the scaling menu), hover stays as it is.
  gl_ui_on_motion(rig.view, 60, 80);
  take_events();
  rig.root->events_blocked = true;
  gl_ui_on_motion(rig.view, 150, 80);
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(rig.ui.hover, rig.a);
}

// Leaving the view leaves the hover widget, menu or not; coming back enters
// nothing until the next motion says where the pointer is.
TEST(Pointer, LeavingTheViewLeavesTheHoverWidget) {
  HoverRig rig;
  for (bool blocked : {false, true}) {
    rig.root->events_blocked = false;
    gl_ui_on_motion(rig.view, 60, 80);
    rig.root->events_blocked = blocked;
    take_events();
    gl_ui_on_crossing(rig.view, false);
    EXPECT_EQ(take_events(), (Log{"leave A"})) << blocked;
    EXPECT_EQ(rig.ui.hover, nullptr);
    gl_ui_on_crossing(rig.view, false);
    gl_ui_on_crossing(rig.view, true);
    EXPECT_TRUE(take_events().empty());
  }
  rig.root->events_blocked = false;
  gl_ui_on_motion(rig.view, 60, 80);
  EXPECT_EQ(take_events(), (Log{"enter A"}));
  EXPECT_EQ(rig.ui.hover, rig.a);
}

TEST(Pointer, GrabTakesRebasedMotionAndHoverRunsWhenItEnds) {
  HoverRig rig;
  rig.ui.grab = rig.a;
  rig.a_probe.answer = rig.a;
  gl_ui_on_motion(rig.view, 50, 70);
  ASSERT_EQ(rig.a_probe.events.size(), 1u);
  EXPECT_EQ(rig.a_probe.events[0].x, 10);  // 50 - 10 - 30
  EXPECT_EQ(rig.a_probe.events[0].y, 10);  // 70 - 20 - 40
  EXPECT_EQ(rig.ui.grab, rig.a);
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(rig.ui.hover, nullptr);

  // The grab's handler lets go over B: the grab is handed a release there
  // (rebased the same way), and B becomes the hover widget at once.
  rig.a_probe.answer = nullptr;
  gl_ui_on_motion(rig.view, 150, 80);
  ASSERT_EQ(rig.a_probe.events.size(), 3u);
  EXPECT_EQ(rig.a_probe.events[1].x, 110);
  EXPECT_EQ(rig.a_probe.events[1].y, 20);
  EXPECT_EQ(rig.a_probe.events[2].x, 110);
  EXPECT_EQ(rig.a_probe.events[2].y, 20);
  EXPECT_EQ(rig.ui.grab, nullptr);
  EXPECT_EQ(take_events(), Log{"enter B"});
  EXPECT_EQ(rig.ui.hover, rig.b);
  EXPECT_TRUE(rig.root_probe.events.empty());

  // A release goes to the grab, rebased the same way.
  rig.ui.grab = rig.a;
  gl_ui_on_button(rig.view, 1, 0, 50, 70);
  ASSERT_EQ(rig.a_probe.events.size(), 4u);
  EXPECT_EQ(rig.a_probe.events[3].x, 10);
  EXPECT_EQ(rig.a_probe.events[3].button, 1);
  EXPECT_EQ(rig.ui.grab, nullptr);
}

TEST(Pointer, ScrollDirectionFromTheDeltasAndEveryScrollEndsTheGrab) {
  const struct {
    float dx, dy;
    int32_t dir;
  } cases[] = {
      {-0.5f, 3, WIDGET_SCROLL_LEFT}, {0.25f, -1, WIDGET_SCROLL_RIGHT}, {0, -1, WIDGET_SCROLL_DOWN},
      {0, 2, WIDGET_SCROLL_UP},       {0, 0, WIDGET_SCROLL_NONE},
  };
  for (const auto& c : cases) {
    HoverRig rig;
    rig.ui.grab = rig.a;
    rig.a_probe.answer = rig.a;
    gl_ui_on_scroll(rig.view, 60, 80, c.dx, c.dy);
    EXPECT_EQ(rig.ui.grab, nullptr);
    ASSERT_EQ(rig.root_probe.events.size(), 1u);
    EXPECT_EQ(rig.root_probe.events[0].scroll_dir, c.dir) << c.dx << " " << c.dy;
    EXPECT_EQ(rig.root_probe.events[0].button, -1);
    // The grab was handed a release; the drag is over: the next motion goes
    // to the root.
    EXPECT_EQ(rig.a_probe.events.size(), 1u);
    gl_ui_on_motion(rig.view, 61, 81);
    EXPECT_EQ(rig.a_probe.events.size(), 1u);
    EXPECT_EQ(rig.root_probe.events.size(), 2u);
  }
}

// The handlers of one probe, each logged by name, so that a test sees which
// of them a widget was handed.
Widget* logged_press(Widget* w, const WidgetEvent* e) {
  events.push_back(std::string("press ") + w->kind_name + " " + std::to_string(e->x) + "," +
                   std::to_string(e->y));
  return w;
}
Widget* logged_release(Widget* w, const WidgetEvent* e) {
  events.push_back(std::string("release ") + w->kind_name + " " + std::to_string(e->x) + "," +
                   std::to_string(e->y) + " " + std::to_string(e->scroll_dir) + " button " +
                   std::to_string(e->button));
  return nullptr;
}
Widget* logged_motion(Widget* w, const WidgetEvent*) {
  events.push_back(std::string("motion ") + w->kind_name);
  return nullptr;
}
Widget* logged_scroll(Widget* w, const WidgetEvent*) {
  events.push_back(std::string("scroll ") + w->kind_name);
  return nullptr;
}

// A grab that a press, a scroll or its own motion handler ends is handed a
// release, rebased to the grab (as a release to the grab always is), so that
// a widget that took the pointer (a dial with its drag and its host touch)
// ends what its press started. The scrolled widget becomes the hover widget.
TEST(Pointer, AGrabEndedOtherwiseThanByAReleaseIsHandedOne) {
  struct Case {
    const char* what;
    Log expected;
  };
  const Case cases[] = {
      // The release handed over names no button, so it completes no click.
      {"press", {"release A 110,20 0 button -1", "press B 20,20"}},
      // After a scroll, so that a widget scrolled while it held the grab can
      // carry on what its press began.
      {"scroll", {"leave A", "enter B", "scroll B", "release A 110,20 0 button -1"}},
      {"motion", {"motion A", "release A 110,20 0 button -1", "leave A", "enter B"}},
  };
  for (const Case& c : cases) {
    HoverRig rig;
    for (Widget* w : {rig.a, rig.b}) {
      w->on_press = logged_press;
      w->on_release = logged_release;
      w->on_scroll = logged_scroll;
      w->on_motion = logged_motion;
    }
    rig.root->on_press = container_forward_press;
    rig.root->on_scroll = container_forward_scroll;
    rig.box->on_press = container_forward_press;
    rig.box->on_scroll = container_forward_scroll;
    gl_ui_on_motion(rig.view, 60, 80);  // over A
    gl_ui_on_button(rig.view, 1, 1, 60, 80);
    ASSERT_EQ(rig.ui.grab, rig.a);
    take_events();
    // Over B (centre 150, 80): A's own coordinates there are 110, 20.
    if (std::string(c.what) == "press")
      gl_ui_on_button(rig.view, 3, 1, 150, 80);
    else if (std::string(c.what) == "scroll")
      gl_ui_on_scroll(rig.view, 150, 80, 0, 1);
    else
      gl_ui_on_motion(rig.view, 150, 80);  // A lets go: its motion answers none
    EXPECT_EQ(take_events(), c.expected) << c.what;
    EXPECT_EQ(rig.ui.grab, std::string(c.what) == "press" ? rig.b : nullptr) << c.what;
    if (std::string(c.what) == "scroll") {
      EXPECT_EQ(rig.ui.hover, rig.b);
    }
  }
}

// ---- with a real view ----

// The root of the 301 x 201 picture: dark grey, a red point at its top-left
// corner and a green one at its bottom-right corner.
bool corners_draw(Widget*, cairo_t* cr, cairo_rectangle_t*) {
  cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 1, 1);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_rectangle(cr, 300, 200, 1, 1);
  cairo_fill(cr);
  return true;
}

// A host window holding a parent view, its backing scale set, and a view
// made by view_new: embedded in the parent or, for what only a window of its
// own shows (the minimum size), top-level.
struct RealView : ::testing::Test {
  NSWindow* window = nullptr;
  NSView* parent = nullptr;
  PaneViewImpl* view = nullptr;

  void SetUp() override {
    platform::reset_settings();
    platform::set_kernel_release("20.6.0");  // a release that reads backing scales
    darwin_version.major = 0;
    NSApplication::sharedApplication();
    window = (new NSWindow)
                 ->initWithContentRect(NSMakeRect(0, 0, 1200, 900), NSWindowStyleMaskTitled,
                                       NSBackingStoreBuffered, false);
    window->makeKeyAndOrderFront(nullptr);  // on screen: its views draw
    parent = (new NSView)->initWithFrame(NSMakeRect(0, 0, 1200, 900));
    window->contentView()->addSubview(parent);
  }
  void TearDown() override {
    NSOpenGLContext::clearCurrentContext();
    view_free(view);
    parent->release();
    window->release();
    platform::reset_settings();
  }
  void open(Rig& rig, int32_t w, int32_t h, double scale, bool toplevel = false) {
    platform::set_window_scale(window, scale);
    view = view_new(toplevel ? nullptr : parent, "Quillon", w, h, w, h, true, false, 0);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view_get_backing_scale(view), float(scale));
    rig.use_view(view);
  }
  // A w x h tree drawing a red corner at the top left and a green one at
  // (300, 200), shown in a view at `scale` with the rendering host's display,
  // reshape and resize callbacks, after two displays.
  void open_corners(Rig& rig, int32_t w, int32_t h, double scale) {
    rig.root->on_draw = corners_draw;
    rig.ui.content_w = w;
    rig.ui.content_h = h;
    open(rig, w, h, scale);
    view_set_on_display(view, gl_ui_on_display);
    view_set_on_reshape(view, gl_ui_on_reshape);
    view_set_on_resize(view, gl_ui_on_resize);
    for (int k = 0; k < 2; ++k) {
      view_request_redisplay(view);
      view_flush_redisplay(view);
      platform::run_turn();
    }
  }
  void make_current() { view_native_handle(view)->openGLContext()->makeCurrentContext(); }
  static std::vector<GLint> gl_viewport() {
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    return {vp[0], vp[1], vp[2], vp[3]};
  }
};

struct Letterbox : RealView, ::testing::WithParamInterface<double> {};

TEST_P(Letterbox, FiguresViewportAndPointer) {
  const double s = GetParam();
  // The tree's natural size is 800 x 600; each view is reached from a view
  // of exactly that size, so the tree's last allocation is 800 x 600.
  const struct {
    int32_t view_w, view_h;
    int32_t content_w, content_h;
    float k;
    std::vector<GLint> viewport;         // in view units; OpenGL gets them times s
    int32_t x, y, content_x, content_y;  // a press in the view and where it lands
  } cases[] = {
      {600, 300, 800, 600, 2.0f, {100, 0, 400, 300}, 150, 10, 100, 20},
      {400, 400, 800, 600, 2.0f, {0, 50, 400, 300}, 399, 349, 798, 598},
      {900, 500, 800, 600, 1.2f, {116, 0, 666, 500}, 450, 250, 400, 300},
      {800, 600, 800, 600, 1.0f, {0, 0, 800, 600}, 150, 10, 150, 10},
      {900, 700, 900, 700, 1.0f, {0, 0, 900, 700}, 850, 650, 850, 650},
  };
  Rig rig(800, 600);
  open(rig, 800, 600, s);
  make_current();
  rig.show(800, 600);
  for (const auto& c : cases) {
    gl_ui_reshape(view, 800, 600);
    rig.settle();
    rig.root_probe.events.clear();
    gl_ui_reshape(view, c.view_w, c.view_h);
    const std::string name = std::to_string(c.view_w) + "x" + std::to_string(c.view_h);
    EXPECT_EQ(rig.ui.content_w, c.content_w) << name;
    EXPECT_EQ(rig.ui.content_h, c.content_h) << name;
    EXPECT_FLOAT_EQ(rig.ui.pointer_scale, c.k) << name;
    EXPECT_EQ(rig.ui.viewport_x, c.viewport[0]) << name;
    EXPECT_EQ(rig.ui.viewport_y, c.viewport[1]) << name;
    std::vector<GLint> device;
    for (GLint v : c.viewport) device.push_back(GLint(v * s));
    EXPECT_EQ(gl_viewport(), device) << name;
    EXPECT_EQ(cairo_image_surface_get_width(rig.ui.canvas), int(c.content_w * s)) << name;
    EXPECT_EQ(cairo_image_surface_get_height(rig.ui.canvas), int(c.content_h * s)) << name;
    EXPECT_RECT(rig.ui.dirty_rect, 0, 0, c.content_w, c.content_h) << name;
    EXPECT_TRUE(view->needs_display) << name;
    gl_ui_on_button(view, 1, 1, c.x, c.y);
    ASSERT_EQ(rig.root_probe.events.size(), 1u) << name;
    EXPECT_EQ(rig.root_probe.events[0].x, c.content_x) << name;
    EXPECT_EQ(rig.root_probe.events[0].y, c.content_y) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(BackingScale, Letterbox, ::testing::Values(1.0, 2.0),
                         [](const auto& info) { return "x" + std::to_string(int(info.param)); });

TEST_F(RealView, BackingScaleTwoMakesCanvasTextureAndFrameInDevicePixels) {
  Rig rig(301, 201);
  open_corners(rig, 301, 201, 2.0);
  ASSERT_TRUE(rig.ui.gl_ready);
  ASSERT_NE(rig.ui.canvas, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(rig.ui.canvas), 602);
  EXPECT_EQ(cairo_image_surface_get_height(rig.ui.canvas), 402);

  make_current();
  EXPECT_EQ(gl_viewport(), (std::vector<GLint>{0, 0, 602, 402}));
  GLint tw = 0, th = 0;
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, rig.ui.texture);
  glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_HEIGHT, &th);
  EXPECT_EQ(tw, 602);
  EXPECT_EQ(th, 402);

  // The quad maps the whole texture onto the whole frame, top row first.
  const NSOpenGLFrontImage& frame = view_native_handle(view)->openGLContext()->frontImage();
  ASSERT_EQ(frame.width, 602);
  ASSERT_EQ(frame.height, 402);
  int differing = 0;
  for (int y = 0; y < 402; ++y)
    for (int x = 0; x < 602; ++x) {
      const uint32_t argb = image_pixel(rig.ui.canvas, x, y);
      if (frame.pixel(x, y) != ((argb << 8) | (argb >> 24))) ++differing;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(frame.pixel(1, 1), 0xff0000ffu);
  EXPECT_EQ(frame.pixel(600, 400), 0x00ff00ffu);
  EXPECT_EQ(frame.pixel(601, 401), 0x00ff00ffu);
}

// A user scale picked in the menu resizes the view inside the display; the
// resize leaves no context current, so the display ends there and the next
// one, which the reshape asked for, draws the frame at the new size.
TEST_F(RealView, ScaleChangeInTheDisplayMakesNoCallWithoutAContext) {
  Rig rig(300, 200);
  open_corners(rig, 300, 200, 1.0);
  ASSERT_TRUE(rig.ui.gl_ready);
  NSOpenGLContext* context = view_native_handle(view)->openGLContext();
  const long swaps = context->swapCount();

  rig.root_probe.want_w = 310;  // the tree's size at the new scale
  rig.root_probe.want_h = 210;
  rig.ui.user_scale = 1.5f;
  gl_calls_without_context = 0;
  view_request_redisplay(view);
  view_flush_redisplay(view);
  platform::run_turn();
  EXPECT_EQ(gl_calls_without_context, 0);
  EXPECT_EQ(context->swapCount(), swaps) << "no frame from the display that resized";
  EXPECT_EQ(view->w, 310);
  EXPECT_TRUE(view->needs_display) << "the reshape asks for the next display";

  view_flush_redisplay(view);
  platform::run_turn();
  EXPECT_EQ(gl_calls_without_context, 0);
  EXPECT_EQ(context->swapCount(), swaps + 1);
  const NSOpenGLFrontImage& frame = context->frontImage();
  ASSERT_EQ(frame.width, 310);
  EXPECT_EQ(frame.pixel(0, 0), 0xff0000ffu);
  EXPECT_EQ(frame.pixel(300, 200), 0x00ff00ffu);
}

TEST_F(RealView, RelayoutRaisesTheMinimumSizeOrAllocatesOrResizes) {
  // The tree's natural size is 600 x 400 throughout.
  const struct {
    bool resize_window;
    int32_t content_w, content_h;
    int min_size_calls;  // each to 600 x 400
    bool allocated;      // the root laid out at the resulting content size
    bool redraw;         // the whole content asked for
    bool resize;         // awaiting_resize set, the view resized, the host told
    int32_t after_w, after_h;
  } cases[] = {
      {false, 500, 450, 1, false, false, false, 500, 450},
      {false, 650, 300, 1, false, false, false, 650, 300},
      {false, 700, 450, 1, true, true, false, 700, 450},
      {false, 600, 450, 1, true, true, false, 600, 450},
      {false, 600, 400, 0, true, true, false, 600, 400},
      {true, 600, 400, 0, true, true, false, 600, 400},
      {true, 500, 300, 0, true, false, true, 600, 400},
  };
  Rig rig(600, 400);
  open(rig, 500, 450, 1.0, true);
  view_set_on_resize(view, gl_ui_on_resize);
  NSWindow* own_window = view->internals->window;
  for (const auto& c : cases) {
    const std::string name = std::string(c.resize_window ? "resize " : "") +
                             std::to_string(c.content_w) + "x" + std::to_string(c.content_h);
    rig.settle();
    rig.host_resizes.clear();
    rig.ui.awaiting_resize = false;
    own_window->setContentMinSize(NSMakeSize(1, 1));
    platform::clear_calls();
    rig.ui.content_w = c.content_w;
    rig.ui.content_h = c.content_h;
    gl_ui_relayout(&rig.ui, c.resize_window, false);

    EXPECT_EQ(platform::count_calls("setContentMinSize:"), c.min_size_calls) << name;
    if (c.min_size_calls) {
      EXPECT_EQ(own_window->contentMinSize().width, 600) << name;
      EXPECT_EQ(own_window->contentMinSize().height, 400) << name;
    }
    EXPECT_EQ(rig.ui.content_w, c.after_w) << name;
    EXPECT_EQ(rig.ui.content_h, c.after_h) << name;
    using Sizes = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(rig.root_probe.allocated, (c.allocated ? Sizes{{c.after_w, c.after_h}} : Sizes{}))
        << name;
    EXPECT_EQ(view->needs_display, c.redraw) << name;
    if (c.redraw) {
      EXPECT_RECT(rig.ui.dirty_rect, 0, 0, c.after_w, c.after_h) << name;
    } else {
      EXPECT_EQ(rig.ui.dirty_rect.width, 0) << name;
    }
    EXPECT_EQ(rig.ui.awaiting_resize, c.resize) << name;
    using Told = std::vector<std::pair<int, int>>;
    EXPECT_EQ(rig.host_resizes, (c.resize ? Told{{600, 400}} : Told{})) << name;
    if (c.resize) {
      EXPECT_EQ(view->w, 600) << name;
      EXPECT_EQ(view->h, 400) << name;
    }
  }
}

}  // namespace
