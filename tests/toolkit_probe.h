// A probe widget for the toolkit's own tests: a leaf (or, with an allocate
// handler, a stand-in container child) that reports a fixed size, records
// what it is asked to draw, allocate and handle, and answers events with a
// chosen widget. Shown trees, with which redraw requests reach a dirty
// rectangle, come from widget_tree.h.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "area_queue.h"
#include "gl_ui_instance.h"
#include "pane_view.h"
#include "widget.h"
#include "widget_tree.h"

struct Probe {
  int32_t want_w = 0, want_h = 0;  // what on_measure reports
  int measures = 0;
  std::vector<cairo_rectangle_t> drawn;  // areas handed to on_draw
  std::vector<std::pair<int32_t, int32_t>> allocated;
  std::vector<std::pair<int32_t, int32_t>> placed;  // what on_place was given
  double place_x = 0, place_y = 0;                  // where on_place puts the widget
  bool allocate_sets_rect = true;                   // on_allocate takes the size given...
  double forced_w = -1, forced_h = -1;              // ...unless forced to one of its own
  std::vector<WidgetEvent> events;
  Widget* answer = nullptr;  // what the event handlers return
};

inline Probe* probe_of(Widget* w) { return static_cast<Probe*>(w->priv); }

inline bool probe_draw(Widget* w, cairo_t* cr, cairo_rectangle_t* area) {
  probe_of(w)->drawn.push_back(*area);
  // Mark the widget's origin, so a test can see where it landed.
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 0, 0, 1, 1);
  cairo_fill(cr);
  return true;
}
inline void probe_measure(Widget* w, int32_t* width, int32_t* height) {
  Probe* p = probe_of(w);
  p->measures++;
  *width = p->want_w;
  *height = p->want_h;
}
inline void probe_allocate(Widget* w, int32_t width, int32_t height) {
  Probe* p = probe_of(w);
  p->allocated.push_back({width, height});
  if (p->allocate_sets_rect) {
    w->rect.width = p->forced_w >= 0 ? p->forced_w : width;
    w->rect.height = p->forced_h >= 0 ? p->forced_h : height;
  }
}
// An on_place handler: records the space given and puts the widget at
// (place_x, place_y) of it.
inline void probe_place(Widget* w, int32_t avail_w, int32_t avail_h) {
  Probe* p = probe_of(w);
  p->placed.push_back({avail_w, avail_h});
  w->rect.x = p->place_x;
  w->rect.y = p->place_y;
}
inline Widget* probe_event(Widget* w, const WidgetEvent* e) {
  probe_of(w)->events.push_back(*e);
  return probe_of(w)->answer;
}

// A probe leaf of the given size request; `probe` must outlive the widget.
inline Widget* probe_new(Probe* probe, int32_t want_w = 0, int32_t want_h = 0) {
  Widget* w = widget_new("probe");
  probe->want_w = want_w;
  probe->want_h = want_h;
  w->priv = probe;
  w->on_draw = probe_draw;
  w->on_measure = probe_measure;
  return w;
}

inline void probe_handle_all_events(Widget* w) {
  w->on_press = w->on_release = w->on_motion = w->on_scroll = probe_event;
}

// Everything printed on standard output while `body` runs.
template <typename Body>
std::string captured_stdout(Body body) {
  testing::internal::CaptureStdout();
  body();
  return testing::internal::GetCapturedStdout();
}

inline bool same_rect(const cairo_rectangle_t& a, const cairo_rectangle_t& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

#define EXPECT_RECT(r, X, Y, W, H)                                                           \
  EXPECT_TRUE(same_rect((r), cairo_rectangle_t{double(X), double(Y), double(W), double(H)})) \
      << "got (" << (r).x << ", " << (r).y << ", " << (r).width << ", " << (r).height << ")"
