// Making, resizing and releasing the view record and its native objects.
#include "view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pane_gl_view.h"
#include "platform/darwin.h"

DarwinVersion darwin_version = {0, 0, 0};

// The kernel release, e.g. "20.6.0"; read once: a failure is not retried.
int16_t darwin_version_read(void) {
  if (darwin_version.major == 0) {
    darwin_version.major = -1;
    char release[256];
    size_t size = sizeof release;
    if (sysctlbyname("kern.osrelease", release, &size, nullptr, 0) == 0) {
      release[sizeof release - 1] = '\0';
      std::sscanf(release, "%hd.%hd.%hd", &darwin_version.major, &darwin_version.minor,
                  &darwin_version.micro);
    }
  }
  return darwin_version.major;
}

// Backing scales outside this range (including the 0 of a view that is in no
// window) are refused.
static const float pane_min_backing_scale = 1.0f;
static const float pane_max_backing_scale = 4.0f;

// The style of the top-level window: titled and closable, resizable on request.
static const NSUInteger pane_window_style =
    NSWindowStyleMaskTitled | NSWindowStyleMaskClosable;  // 3

static void pane_apply_min_size(NSWindow* window, int32_t min_w, int32_t min_h, bool keep_aspect) {
  window->setContentMinSize(NSMakeSize(min_w, min_h));
  if (keep_aspect) window->setContentAspectRatio(NSMakeSize(min_w, min_h));
}

// The top-level mode: a window of its own around the OpenGL view.
static void pane_make_window(PaneViewImpl* view, const char* title, int32_t min_w, int32_t min_h,
                             int32_t w, bool resizable, bool keep_above) {
  FennikPaneOpenGLView16770771072718* gl_view = view->internals->gl_view;
  // A missing title is an empty one.
  const char* text = title != nullptr ? title : "";
  NSString* name = (new NSString)->initWithBytes(text, std::strlen(text), NSUTF8StringEncoding);

  NSUInteger style = pane_window_style + (resizable ? NSWindowStyleMaskResizable : 0);
  FennikPaneWindow16770771072718* window =
      (new FennikPaneWindow16770771072718)
          ->initWithContentRect(NSMakeRect(0, 0, min_w, min_h), style, NSBackingStoreBuffered,
                                false);
  // The record holds the window until view_free closes and then releases
  // it: closing must not release it as well.
  window->setReleasedWhenClosed(false);
  window->setPaneview(view);
  window->setTitle(name);
  if (name != nullptr) name->release();  // the window holds its own reference
  pane_apply_min_size(window, min_w, min_h, min_w != w);
  if (keep_above) window->setLevel(NSStatusWindowLevel);
  view->internals->window = window;

  window->setContentView(gl_view);
  NSApp->activateIgnoringOtherApps(true);
  window->makeFirstResponder(gl_view);
  window->makeKeyAndOrderFront(window);
}

PaneViewImpl* view_new(NSView* parent, const char* title, int32_t min_w, int32_t min_h, int32_t w,
                       int32_t h, bool resizable, bool keep_above, int64_t transient_id) {
  (void)transient_id;
  PaneViewImpl* view = static_cast<PaneViewImpl*>(std::calloc(1, sizeof(PaneViewImpl)));
  PaneInternalsImpl* internals =
      static_cast<PaneInternalsImpl*>(std::calloc(1, sizeof(PaneInternalsImpl)));
  if (view == nullptr || internals == nullptr) {
    std::free(view);
    std::free(internals);
    return nullptr;
  }
  view->internals = internals;
  view->w = w;
  view->h = h;
  view->backing_scale = 1.0f;

  // The application object must exist; the pool is never drained here.
  platform_new<NSAutoreleasePool>();
  NSApplication::sharedApplication();

  FennikPaneOpenGLView16770771072718* gl_view = platform_new<FennikPaneOpenGLView16770771072718>();
  if (gl_view == nullptr) {
    std::free(internals);
    std::free(view);
    return nullptr;
  }
  internals->gl_view = gl_view;
  gl_view->paneview = view;
  gl_view->setFrameSize(NSMakeSize(w, h));

  if (parent != nullptr) {
    parent->addSubview(gl_view);
    gl_view->setHidden(false);
    if (!resizable) gl_view->setAutoresizingMask(NSViewNotSizable);
  } else {
    pane_make_window(view, title, min_w, min_h, w, resizable, keep_above);
  }

  if (darwin_version_read() < darwin_best_resolution_major) return view;
  double scale = 0.0;  // nothing to ask: refused below
  if (gl_view->window() != nullptr)
    scale = gl_view->window()->backingScaleFactor();
  else if (parent != nullptr)
    scale = parent->window() != nullptr ? parent->window()->backingScaleFactor() : 0.0;
  else
    scale = NSScreen::mainScreen()->backingScaleFactor();
  float s = static_cast<float>(scale);
  if (s >= pane_min_backing_scale && s <= pane_max_backing_scale) view->backing_scale = s;
  return view;
}

void view_free(PaneViewImpl* view) {
  if (view == nullptr) return;
  FennikPaneOpenGLView16770771072718* gl_view = view->internals->gl_view;
  FennikPaneWindow16770771072718* window = view->internals->window;
  gl_view->paneview = nullptr;  // from here on its methods do nothing
  gl_view->removeFromSuperview();
  if (window != nullptr) window->close();
  gl_view->release();
  if (window != nullptr) window->release();
  std::free(view->internals);
  std::free(view);
}

int32_t view_set_min_size(PaneViewImpl* view, int32_t min_w, int32_t min_h, bool keep_aspect) {
  if (view != nullptr && view->internals->window != nullptr)
    pane_apply_min_size(view->internals->window, min_w, min_h, keep_aspect);
  return 0;
}

int32_t view_flush_redisplay(PaneViewImpl* view) {
  if (view != nullptr && view->needs_display) {
    view->needs_display = false;
    view->internals->gl_view->setNeedsDisplay(true);
  }
  return 0;
}

void view_apply_resize(PaneViewImpl* view) {
  if (view == nullptr || view->on_resize == nullptr) return;
  FennikPaneOpenGLView16770771072718* gl_view = view->internals->gl_view;
  gl_view->openGLContext()->makeCurrentContext();
  int32_t set_hints = 0;  // written by the callback, not read
  view->on_resize(view, &view->w, &view->h, &set_hints);
  if (view->internals->window != nullptr)
    view->internals->window->setContentSize(NSMakeSize(view->w, view->h));
  else
    gl_view->setFrameSize(NSMakeSize(view->w, view->h));
  gl_view->reshape();
  NSOpenGLContext::clearCurrentContext();
}

FennikPaneOpenGLView16770771072718* view_native_handle(PaneViewImpl* view) {
  return view != nullptr ? view->internals->gl_view : nullptr;
}

void view_run_with_context(PaneViewImpl* view, void (*fn)(void* data), void* data) {
  if (view == nullptr) return;
  NSOpenGLContext* previous = NSOpenGLContext::currentContext();
  view->internals->gl_view->openGLContext()->makeCurrentContext();
  fn(data);
  if (previous != nullptr)
    previous->makeCurrentContext();
  else
    NSOpenGLContext::clearCurrentContext();
}
