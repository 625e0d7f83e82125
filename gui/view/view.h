// Making, resizing and releasing the view record with its native objects.
//
// The native view is an OpenGL view embedded in the host's view (or, in the
// top-level mode the editor never takes, in a window of its own). These
// functions run on the main thread, where the platform also delivers events
// and draws. This header does not bring in the platform: its objects stay
// opaque here.
#pragma once

#include <cstdint>

#include "pane_view.h"

class NSView;

// The kernel's version, read once per process (view_new or the view class's
// initialiser, whichever comes first). major 0: not read yet; -1: reading
// failed, which counts as older than any version the view asks about.
struct DarwinVersion {
  int16_t major;
  int16_t minor;
  int16_t micro;
};
extern DarwinVersion darwin_version;

// From this major release on (macOS 11), views draw at the display's backing
// scale with a best-resolution surface; older systems draw in points.
constexpr int16_t darwin_best_resolution_major = 11;

// Reads "kern.osrelease" into darwin_version unless that was tried before;
// returns the major number.
int16_t darwin_version_read(void);

// Makes the record and its OpenGL view, embedded in `parent` (or in a new
// top-level window when parent is none), w × h points, and reads the backing
// scale of the display (1 to 4). `title`, `min_w`, `min_h` and `keep_above`
// concern the top-level window only; `transient_id` is not used. Returns none,
// with nothing left behind, when the record or the view cannot be made.
PaneViewImpl* view_new(NSView* parent, const char* title, int32_t min_w, int32_t min_h, int32_t w,
                       int32_t h, bool resizable, bool keep_above, int64_t transient_id);

// Detaches, closes and releases the native objects, then frees the record.
// None does nothing.
void view_free(PaneViewImpl* view);

// Minimum content size, and aspect ratio when keep_aspect, of the top-level
// window; nothing for an embedded view. Returns 0.
int32_t view_set_min_size(PaneViewImpl* view, int32_t min_w, int32_t min_h, bool keep_aspect);

// Passes a pending view_request_redisplay on to the platform as one redraw
// mark. Returns 0.
int32_t view_flush_redisplay(PaneViewImpl* view);

// Asks on_resize (with the OpenGL context current) for the size the view is
// to take, gives it to the view and reshapes. Nothing without on_resize.
void view_apply_resize(PaneViewImpl* view);

// The native view the host receives as the editor's widget.
FennikPaneOpenGLView16770771072718* view_native_handle(PaneViewImpl* view);

// Runs `fn(data)` with the view's OpenGL context current, then makes current
// again whatever context was current before (none included). For work on
// the view's own OpenGL objects outside its draw and reshape calls, such as
// deleting them, so that another context that happens to be current (a
// second editor's, the host's) is never touched. Nothing runs for none.
void view_run_with_context(PaneViewImpl* view, void (*fn)(void* data), void* data);
