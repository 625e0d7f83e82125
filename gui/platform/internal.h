// Shared between the layer's own source files only; nothing outside
// gui/platform/ includes this.
#pragma once

class NSEvent;
class NSObject;
class NSView;
class NSWindow;

namespace platform {

void reset_darwin_settings();

// Records a platform call for tests (run_loop.h, calls()).
void note_call(const NSObject* receiver, const char* selector);

// A view is going away: windows drop it as first responder and press target.
void forget_view(NSView* view);

// The live windows, in the order they were made.
void register_window(NSWindow* window);
void unregister_window(NSWindow* window);

// The settings that objects of the layer consult without a platform call.
double main_screen_scale();
bool pixel_formats_refused();
bool gl_contexts_fail();
void count_backing_scale_query();

// The event being dispatched (NSApplication::currentEvent), none between events.
void set_current_event(NSEvent* event);

}  // namespace platform
