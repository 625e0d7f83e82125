// The run-loop driver and the platform's settings for tests.
//
// On macOS the host's application runs the loop that delivers events, size
// changes and drawing; here whoever hosts the views (a test, the test host, the
// preview tool) drives it through these functions. The settings replace what
// the machine would answer (kernel release, scales, clock, …) so that tests
// can put the layer into each state the editor must handle.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "darwin.h"
#include "events.h"

class NSObject;
class NSWindow;

namespace platform {

// ---- The loop -------------------------------------------------------------

// Queues an input event for `window` (retained until it is delivered).
void post_event(NSWindow* window, const EventFields& fields);

// One turn, as AppKit's loop would run it:
// 1. deliver the queued events in order: a press goes to the deepest visible
//    view under the point, drags and the matching release to the view that
//    received the press, scrolls to the view under the point; keys and
//    modifier changes to the window's first responder; a move first sends
//    exits and entries for the tracking areas whose rectangle it left or
//    entered, then mouseMoved to the owner of each moved-option area that
//    contains it and, when the window accepts mouse-moved events, to the
//    first responder (a drag crosses no area). Points on edges count as
//    NSMouseInRect has them: in an unflipped view the top edge is inside
//    and the bottom edge outside;
// 2. send reshape (to OpenGL views) and then updateTrackingAreas to every
//    view in a window whose frame (origin or size) changed since it was
//    last told, and updateTrackingAreas alone to one that joined the window
//    since;
// 3. call drawRect once, with its bounds, for each visible view in a window
//    that is on screen (makeKeyAndOrderFront, until closed) and marked as
//    needing display, clearing the mark first.
void run_turn();

// The window's close button: windowShouldClose, then close on YES.
void press_close_button(NSWindow* window);

// The windows that exist, in the order they were made.
const std::vector<NSWindow*>& windows();

// ---- Settings -----------------------------------------------------------

// The text that sysctlbyname answers for "kern.osrelease" (copied); nullptr
// makes the query fail, as fail_kernel_release_query does.
void set_kernel_release(const char* text);
// Makes every later "kern.osrelease" query fail, until the next setting.
void fail_kernel_release_query();
// How many times "kern.osrelease" has been asked for since the last reset.
int kernel_release_queries();

// Replaces the Mach clock's source; an empty function restores the monotonic
// clock. The replacement is called once per clock_get_time.
void set_clock(std::function<mach_timespec_t()> now);
// Clock ports handed out by host_get_clock_service and not yet deallocated.
int clock_ports_held();

// The main screen's backing scale (default 1.0), and one window's (0 gives
// the window the screen's again).
void set_main_screen_scale(double scale);
void set_window_scale(NSWindow* window, double scale);
// How many times a window or the screen was asked for backingScaleFactor.
int backing_scale_queries();

// While set, NSOpenGLPixelFormat::initWithAttributes gives nullptr.
void refuse_pixel_formats(bool refuse);
// While set, no OpenGL context can be made (so no OpenGL view either).
void fail_gl_contexts(bool fail);

// The platform calls made since the last clear: receiver (nullptr for class
// functions) and selector, e.g. "setNeedsDisplay:".
struct Call {
  const NSObject* receiver;
  std::string selector;
};
const std::vector<Call>& calls();
void clear_calls();
// How many of the recorded calls are `selector`, to `receiver` when it is
// given.
int count_calls(const char* selector, const NSObject* receiver = nullptr);

// Restores every setting to its default, zeroes the counters, clears the
// recorded calls and drops queued events.
void reset_settings();

}  // namespace platform
