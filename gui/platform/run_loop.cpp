// The run-loop driver: event dispatch as AppKit does it, geometry updates and
// drawing; and the settings that are not Darwin's.
#include "run_loop.h"

#include <cstring>
#include <ctime>
#include <deque>

#include "gl.h"
#include "internal.h"
#include "views.h"
#include "windows.h"

namespace {

// State that outlives a turn: the answers tests choose, the counters and the recorded calls. The
// functions in namespace platform below read and write it, and the classes of the layer reach it
// through internal.h.
struct LoopSettings {
  double screen_scale = 1.0;
  int scale_queries = 0;
  bool refuse_formats = false;
  bool fail_contexts = false;
  // Latest time post_event made up for an event that came without one; a timestamp given by the
  // caller does not change it. reset_settings leaves it alone, so generated times keep rising
  // across a reset.
  double last_timestamp = 0.0;
  std::vector<platform::Call> calls;
};

// A function-local static is built at first use, so a call made during another file's static
// initialisation still finds it ready.
LoopSettings& settings() {
  static LoopSettings s;
  return s;
}

struct Posted {
  NSWindow* window;  // retained while queued
  platform::EventFields fields;
  // Owned copy of the text. The pointer in fields belongs to the caller and may be dead by
  // delivery, so run_turn points it here first.
  std::string characters;
};

// Each entry owns one reference to its window; whoever takes entries out must release it, as
// run_turn and reset_settings do.
std::deque<Posted>& queue() {
  static std::deque<Posted> q;
  return q;
}

// Views of a window's tree, parents before children, each retained; the
// caller releases them (handlers may change the tree meanwhile).
void collect(NSView* view, std::vector<NSView*>& out) {
  if (view == nullptr) return;
  out.push_back(static_cast<NSView*>(view->retain()));
  // Depth first: a view A with children B and C, where B holds D, gives A, B, D, C.
  for (NSView* v : view->subviews()) collect(v, out);
}

std::vector<NSView*> window_views(NSWindow* window) {
  std::vector<NSView*> views;
  collect(window->contentView(), views);
  return views;
}

void release_all(std::vector<NSView*>& views) {
  for (NSView* v : views) v->release();
  views.clear();
}

// The fields come by value, so setting the type leaves the caller's copy as it was. The caller
// releases the event.
NSEvent* make_event(NSWindow* window, platform::EventFields fields, NSEventType type) {
  fields.type = type;
  return (new NSEvent)->initWithFields(fields, window);
}

// Exits, then entries, for the areas whose rectangle the point left or
// entered. Drags cross nothing: no area here asks for crossings during drags.
void cross(NSWindow* window, const platform::EventFields& f) {
  std::vector<NSView*> views = window_views(window);
  struct Change {
    NSTrackingArea* area;
    bool entered;
  };
  std::vector<Change> changes;
  for (NSView* v : views) {
    // Skipped before pointerInside is touched: an area in a hidden view keeps its old state, and
    // any difference is reported at the first move after the view shows again.
    if (v->isHiddenOrHasHiddenAncestor()) continue;
    NSPoint p = v->convertPoint(f.location, nullptr);
    for (NSTrackingArea* a : v->trackingAreas()) {
      if (!(a->options() & NSTrackingMouseEnteredAndExited)) continue;
      bool inside = NSMouseInRect(p, a->rect(), v->isFlipped());
      if (inside != a->pointerInside) {
        // Updated before any handler runs, so a further move within the same rectangle reports
        // nothing.
        a->pointerInside = inside;
        // A handler may replace its view's tracking areas; this reference keeps the area alive
        // until the loop at the end.
        a->retain();
        changes.push_back({a, inside});
      }
    }
  }
  // Two passes over the same list. Going from area A to area B, A's owner gets mouseExited before
  // B's gets mouseEntered, even when B comes first in the tree.
  for (bool entering : {false, true}) {
    for (const Change& c : changes) {
      if (c.entered != entering || c.area->owner() == nullptr) continue;
      NSEvent* e =
          make_event(window, f, entering ? NSEventTypeMouseEntered : NSEventTypeMouseExited);
      if (entering)
        c.area->owner()->mouseEntered(e);
      else
        c.area->owner()->mouseExited(e);
      e->release();
    }
  }
  for (const Change& c : changes) c.area->release();
  release_all(views);
}

// mouseMoved to the owner of each moved-option area that contains the point,
// then, when the window accepts mouse-moved events, to its first responder.
void send_moved(NSWindow* window, NSEvent* event) {
  std::vector<NSView*> views = window_views(window);
  std::vector<NSTrackingArea*> hits;
  for (NSView* v : views) {
    if (v->isHiddenOrHasHiddenAncestor()) continue;
    NSPoint p = v->convertPoint(event->locationInWindow(), nullptr);
    for (NSTrackingArea* a : v->trackingAreas())
      if ((a->options() & NSTrackingMouseMoved) && NSMouseInRect(p, a->rect(), v->isFlipped()))
        hits.push_back(static_cast<NSTrackingArea*>(a->retain()));
  }
  // The hits were gathered before the first handler ran, so a handler that changes the tree does
  // not change who receives this move.
  for (NSTrackingArea* a : hits) {
    if (a->owner() != nullptr) a->owner()->mouseMoved(event);
    a->release();
  }
  release_all(views);
  // Asked after the owners have run, so their changes count. A first responder that also owns a
  // hit area gets the same event twice.
  if (window->acceptsMouseMovedEvents())
    if (NSResponder* r = window->firstResponder()) r->mouseMoved(event);
}

// 0 left, 1 right, 2 other buttons.
int button_class(NSEventType t) {
  switch (t) {
    case NSEventTypeLeftMouseDown:
    case NSEventTypeLeftMouseUp:
    case NSEventTypeLeftMouseDragged:
      return 0;
    case NSEventTypeRightMouseDown:
    case NSEventTypeRightMouseUp:
    case NSEventTypeRightMouseDragged:
      return 1;
    default:
      return 2;
  }
}

void send_button(NSView* v, NSEvent* e) {
  switch (e->type()) {
    case NSEventTypeLeftMouseDown:
      v->mouseDown(e);
      break;
    case NSEventTypeLeftMouseUp:
      v->mouseUp(e);
      break;
    case NSEventTypeLeftMouseDragged:
      v->mouseDragged(e);
      break;
    case NSEventTypeRightMouseDown:
      v->rightMouseDown(e);
      break;
    case NSEventTypeRightMouseUp:
      v->rightMouseUp(e);
      break;
    case NSEventTypeRightMouseDragged:
      v->rightMouseDragged(e);
      break;
    case NSEventTypeOtherMouseDown:
      v->otherMouseDown(e);
      break;
    case NSEventTypeOtherMouseUp:
      v->otherMouseUp(e);
      break;
    case NSEventTypeOtherMouseDragged:
      v->otherMouseDragged(e);
      break;
    default:
      break;
  }
}

NSView* view_under(NSWindow* window, NSPoint location) {
  NSView* content = window->contentView();
  return content != nullptr ? content->hitTest(location) : nullptr;
}

void dispatch(NSWindow* window, NSEvent* e) {
  NSEventType t = e->type();
  NSPoint loc = e->locationInWindow();
  if (t != NSEventTypeKeyDown && t != NSEventTypeKeyUp && t != NSEventTypeFlagsChanged)
    window->platformNotePointer(loc);
  switch (t) {
    case NSEventTypeLeftMouseDown:
    case NSEventTypeRightMouseDown:
    case NSEventTypeOtherMouseDown: {
      NSView* hit = view_under(window, loc);
      // Stored before the handler runs, so that forget_view can clear the slot if the view goes
      // away during its own mouseDown. A press that hits nothing stores nullptr, and later drags
      // look for the view under the point instead.
      window->platformPressTarget[button_class(t)] = hit;
      if (hit != nullptr) send_button(hit, e);
      break;
    }
    case NSEventTypeLeftMouseUp:
    case NSEventTypeRightMouseUp:
    case NSEventTypeOtherMouseUp: {
      // A reference to the slot itself, so clearing it below ends the press in the window. With a
      // press on A and a release over B, A gets the mouseUp.
      NSView*& pressed = window->platformPressTarget[button_class(t)];
      NSView* target = pressed != nullptr ? pressed : view_under(window, loc);
      pressed = nullptr;
      if (target != nullptr) send_button(target, e);
      break;
    }
    case NSEventTypeLeftMouseDragged:
    case NSEventTypeRightMouseDragged:
    case NSEventTypeOtherMouseDragged: {
      NSView* pressed = window->platformPressTarget[button_class(t)];
      NSView* target = pressed != nullptr ? pressed : view_under(window, loc);
      if (target != nullptr) send_button(target, e);
      break;
    }
    case NSEventTypeMouseMoved: {
      // The type given here is only a filler: make_event replaces it for each crossing, while
      // location, modifiers and timestamp carry over.
      platform::EventFields f{t,  loc,   e->modifierFlags(), e->buttonNumber(), 0.0, 0.0,
                              "", false, e->timestamp()};
      cross(window, f);
      send_moved(window, e);
      break;
    }
    case NSEventTypeMouseEntered:
    case NSEventTypeMouseExited:
      // A posted entry or exit goes straight to the view under the point; it neither consults nor
      // changes the pointerInside state that cross keeps.
      if (NSView* hit = view_under(window, loc)) {
        if (t == NSEventTypeMouseEntered)
          hit->mouseEntered(e);
        else
          hit->mouseExited(e);
      }
      break;
    case NSEventTypeScrollWheel:
      if (NSView* hit = view_under(window, loc)) hit->scrollWheel(e);
      break;
    case NSEventTypeKeyDown:
    case NSEventTypeKeyUp:
    case NSEventTypeFlagsChanged:
      if (NSResponder* r = window->firstResponder()) {
        if (t == NSEventTypeKeyDown)
          r->keyDown(e);
        else if (t == NSEventTypeKeyUp)
          r->keyUp(e);
        else
          r->flagsChanged(e);
      }
      break;
  }
}

}  // namespace

namespace platform {

void post_event(NSWindow* window, const EventFields& fields) {
  if (window == nullptr) return;
  window->retain();
  Posted p{window, fields, fields.characters != nullptr ? fields.characters : ""};
  // A timestamp of 0.0 means none was given.
  if (p.fields.timestamp == 0.0) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    double now = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    LoopSettings& s = settings();
    // Keeps generated times strictly rising when the clock has not advanced: with 12.5 already
    // used and 12.5 read again, the event gets 12.500001.
    if (now <= s.last_timestamp) now = s.last_timestamp + 1e-6;
    s.last_timestamp = now;
    p.fields.timestamp = now;
  }
  queue().push_back(p);
}

void run_turn() {
  // 1. Events, in order (a handler may post more: they wait for the next turn).
  std::deque<Posted> events;
  // Swapping leaves the shared queue empty, so posts from handlers cannot disturb the loop over
  // this local one.
  events.swap(queue());
  for (Posted& p : events) {
    // Set only now, when the string has reached its final place; a pointer taken before the entry
    // was copied into the queue could refer to the earlier copy.
    p.fields.characters = p.characters.c_str();
    NSEvent* e = (new NSEvent)->initWithFields(p.fields, p.window);
    platform::set_current_event(e);
    dispatch(p.window, e);
    platform::set_current_event(nullptr);
    e->release();
    p.window->release();
  }

  // 2. Geometry changes, then 3. drawing, window by window.
  std::vector<NSWindow*> wins;
  // A retained copy of the list: handlers may close or create windows during the loops. A window
  // created from here on waits for the next turn.
  for (NSWindow* w : windows()) wins.push_back(static_cast<NSWindow*>(w->retain()));
  for (NSWindow* w : wins) {
    std::vector<NSView*> views = window_views(w);
    for (NSView* v : views) {
      if (v->window() != w) continue;  // moved elsewhere by a handler meanwhile
      const bool moved = !NSEqualRects(v->frame(), v->platformToldFrame);
      // An unmoved view that has newly joined the window passes this test and gets
      // updateTrackingAreas without reshape.
      if (!moved && v->platformToldWindow == w) continue;
      // Recorded before the calls, so a frame changed inside them is noticed next turn. If the
      // view is told of width 120 and its handler sets 130, 120 stays recorded and differs again.
      v->platformToldFrame = v->frame();
      v->platformToldWindow = w;
      if (moved)
        if (auto* gl = dynamic_cast<NSOpenGLView*>(v)) gl->reshape();
      v->updateTrackingAreas();
    }
    release_all(views);
  }
  // A separate loop, so geometry has been handled for all the listed windows before the first
  // drawRect.
  for (NSWindow* w : wins) {
    if (!w->isVisible()) continue;  // off screen: nothing draws
    std::vector<NSView*> views = window_views(w);
    for (NSView* v : views) {
      // Checked just before each view's turn, since an earlier drawRect may have changed it. A
      // hidden view keeps its mark and draws once shown.
      if (!v->needsDisplay() || v->isHiddenOrHasHiddenAncestor() || v->window() != w) continue;
      // Cleared first so that a view asking for display from within drawRect, as an animation
      // does, stays marked for the next turn; clearing afterwards would lose the request.
      v->setNeedsDisplay(false);
      v->drawRect(v->bounds());
    }
    release_all(views);
  }
  for (NSWindow* w : wins) w->release();
}

void press_close_button(NSWindow* window) {
  if (window != nullptr) window->performClose(window);
}

// ---- Settings -----------------------------------------------------------

void set_main_screen_scale(double scale) { settings().screen_scale = scale; }

void set_window_scale(NSWindow* window, double scale) {
  if (window != nullptr) window->platformScale = scale;
}

int backing_scale_queries() { return settings().scale_queries; }

void refuse_pixel_formats(bool refuse) { settings().refuse_formats = refuse; }

void fail_gl_contexts(bool fail) { settings().fail_contexts = fail; }

const std::vector<Call>& calls() { return settings().calls; }

void clear_calls() { settings().calls.clear(); }

int count_calls(const char* selector, const NSObject* receiver) {
  int n = 0;
  // Selectors compare as text. A null receiver matches every call, including those recorded for
  // class functions.
  for (const Call& c : settings().calls)
    if (c.selector == selector && (receiver == nullptr || c.receiver == receiver)) n++;
  return n;
}

void reset_settings() {
  reset_darwin_settings();
  LoopSettings& s = settings();
  s.screen_scale = 1.0;
  s.scale_queries = 0;
  s.refuse_formats = false;
  s.fail_contexts = false;
  s.calls.clear();
  // Undelivered entries still own their windows, so the references go before the entries do.
  for (Posted& p : queue()) p.window->release();
  queue().clear();
}

// ---- For the layer's own objects -------------------------------------------

void note_call(const NSObject* receiver, const char* selector) {
  // Keeps the receiver's address without retaining it, so the object may be gone by the time the
  // list is read: compare the pointer, do not follow it. The selector text is copied.
  settings().calls.push_back(Call{receiver, selector});
}

double main_screen_scale() { return settings().screen_scale; }

bool pixel_formats_refused() { return settings().refuse_formats; }

bool gl_contexts_fail() { return settings().fail_contexts; }

void count_backing_scale_query() { settings().scale_queries++; }

}  // namespace platform
