// The rendering host (see gl_ui.h): display, reshape, canvas and relayout,
// then the view's input and sizing callbacks.
#include "gl_ui.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "area_queue.h"
#include "view.h"
#include "widget.h"

namespace {

GlUiInstance* instance_of(PaneViewImpl* view) {
  return static_cast<GlUiInstance*>(view_get_user_data(view));
}

// The widget that is its own parent (or has none) above `widget`.
Widget* top_level(Widget* widget) {
  while (widget->parent && widget->parent != widget) widget = widget->parent;
  return widget;
}

// The view of the instance that the root's top level holds, if any.
PaneViewImpl* root_view(Widget* root) {
  GlUiInstance* owner = top_level(root)->instance;
  return owner ? owner->view : nullptr;
}

// Ask for the whole content to be drawn on the next display, or, outside a
// shown tree, remember that the root needs drawing.
void request_full_redraw(GlUiInstance* instance) {
  PaneViewImpl* view = root_view(instance->root);
  if (view) {
    instance->dirty_rect = {0, 0, double(instance->content_w), double(instance->content_h)};
    view_request_redisplay(view);
  } else {
    instance->root->needs_redraw = true;
  }
}

// Canvas size in device pixels: the content size times the backing scale,
// multiplied in single precision and truncated.
int32_t device_pixels(int32_t points, float scale) { return pane_trunc(float(points) * scale); }

// Done once, by whichever of the first display and the first reshape comes
// first, with the context current.
void first_time_setup(GlUiInstance* instance) {
  glClearColor(0, 0, 0, 0);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_RECTANGLE_ARB);
  gl_ui_make_canvas(instance);
  instance->gl_ready = true;
}

void set_projection() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, -1, 1);
}

// Releases whatever of the canvas exists and leaves all three unset.
void drop_canvas(GlUiInstance* instance) {
  if (instance->cairo) cairo_destroy(instance->cairo);
  if (instance->canvas) cairo_surface_destroy(instance->canvas);
  free(instance->canvas_pixels);
  instance->cairo = nullptr;
  instance->canvas = nullptr;
  instance->canvas_pixels = nullptr;
}

// Draws the root over `area` (root coordinates, which are the canvas's) at
// backing scale s.
void draw_root(cairo_t* cr, Widget* root, cairo_rectangle_t* area, float s) {
  cairo_save(cr);
  cairo_scale(cr, s, s);
  root->on_draw(root, cr, area);
  cairo_restore(cr);
}

// Draws `widget` alone over `area` (its own coordinates) where it lies in the
// root, at backing scale s.
void draw_widget_in_place(cairo_t* cr, Widget* widget, cairo_rectangle_t* area, float s) {
  cairo_save(cr);
  cairo_scale(cr, s, s);
  cairo_translate(cr, widget->abs_rect.x, widget->abs_rect.y);
  widget->on_draw(widget, cr, area);
  cairo_restore(cr);
}

// The queued areas, oldest first; an area inside the one drawn just before
// it is skipped. Returns how many entries there were.
size_t draw_queued_areas(GlUiInstance* instance, float s) {
  const size_t n = area_queue_count(instance->area_queue);
  cairo_rectangle_t last = {0, 0, 0, 0};
  for (size_t e = 0; e < n; ++e) {
    QueuedArea q = area_queue_pop(instance->area_queue);
    const cairo_rectangle_t a = {q.widget->abs_rect.x + q.rect.x, q.widget->abs_rect.y + q.rect.y,
                                 q.rect.width, q.rect.height};
    if (e > 0 && a.x >= last.x && a.y >= last.y && a.x + a.width <= last.x + last.width &&
        a.y + a.height <= last.y + last.height)
      continue;
    draw_widget_in_place(instance->cairo, q.widget, &q.rect, s);
    last = a;
  }
  return n;
}

// The pending dirty rectangle, clipped to the root. Returns whether it was
// drawn; a rectangle outside the root is reported and dropped.
bool draw_dirty_rect(GlUiInstance* instance, float s) {
  const cairo_rectangle_t d = instance->dirty_rect;
  instance->dirty_rect = {0, 0, 0, 0};
  Widget* root = instance->root;
  const cairo_rectangle_t r = root->rect;
  cairo_rectangle_t area = {std::max(0.0, d.x - r.x), std::max(0.0, d.y - r.y),
                            std::min(d.x + d.width, r.x + r.width) - std::max(d.x, r.x),
                            std::min(d.y + d.height, r.y + r.height) - std::max(d.y, r.y)};
  if (area.width < 0 || area.height < 0) {
    fputs(" !!! EMPTY AREA\n", stderr);
    return false;
  }
  if (d.x > r.x + r.width || d.y > r.y + r.height || d.x < r.x || d.y < r.y) {
    fprintf(stderr, " !!! OUTSIDE DRAW %.1fx%.1f %.1f+%.1f %.1fx%.1f\n", d.x, d.y, r.x, r.y,
            r.width, r.height);
    return false;
  }
  draw_root(instance->cairo, root, &area, s);
  return true;
}

// The whole canvas as one rectangle texture on one quad, its top row at the
// top of the viewport.
void upload_and_draw(GlUiInstance* instance, float s) {
  const GLsizei tw = device_pixels(instance->content_w, s),
                th = device_pixels(instance->content_h, s);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClear(GL_COLOR_BUFFER_BIT);
  glPushMatrix();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, instance->texture);
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               instance->canvas_pixels);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, GLfloat(th));
  glVertex2f(-1.0f, -1.0f);
  glTexCoord2f(GLfloat(tw), GLfloat(th));
  glVertex2f(1.0f, -1.0f);
  glTexCoord2f(GLfloat(tw), 0.0f);
  glVertex2f(1.0f, 1.0f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(-1.0f, 1.0f);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
}

}  // namespace

void gl_ui_on_display(PaneViewImpl* view) {
  GlUiInstance* instance = instance_of(view);
  if (!instance->gl_ready) {
    first_time_setup(instance);
    gl_ui_reshape(view, instance->content_w, instance->content_h);
  }

  // A user scale picked in the menu: lay out at the new scale, take the new
  // natural size as the content size and have the view resized to it.
  Widget* root = instance->root;
  if (root && instance->user_scale != root->scale) {
    root->scale = instance->user_scale;
    // The instance that the root holds (the root is its own top level): in
    // the editor, the display's own.
    GlUiInstance* owner = top_level(root)->instance;
    if (owner && owner->view) {
      gl_ui_relayout(owner, true, false);
      owner->content_w = pane_trunc(root->rect.width);
      owner->content_h = pane_trunc(root->rect.height);
      gl_ui_relayout(owner, true, false);
      owner->awaiting_resize = true;
      owner->scale_resize = true;
      view_apply_resize(view);
      // The resize leaves no context current, and its reshape has already
      // asked for the next display, which draws at the new size.
      return;
    }
  }

  if (instance->awaiting_resize) return;
  if (!instance->cairo) return;
  if (instance->reshape_requested) {
    instance->reshape_requested = false;
    gl_ui_reshape(view, instance->content_w, instance->content_h);
  }

  float s = view_get_backing_scale(view);
  if (instance->overlay_draw) {
    // The open menu repaints everything under it on every display.
    area_queue_clear(instance->area_queue);
    root->needs_full_repaint = true;
    cairo_rectangle_t area = {0, 0, double(instance->content_w), double(instance->content_h)};
    draw_root(instance->cairo, root, &area, s);
    cairo_save(instance->cairo);
    cairo_scale(instance->cairo, s, s);
    instance->overlay_draw(root, instance->cairo, &area);
    cairo_restore(instance->cairo);
  } else {
    const size_t queued = draw_queued_areas(instance, s);
    if (instance->dirty_rect.width != 0 && instance->dirty_rect.height != 0) {
      if (draw_dirty_rect(instance, s)) cairo_surface_mark_dirty(instance->canvas);
    } else if (queued > 0) {
      cairo_surface_mark_dirty(instance->canvas);
    }
  }
  cairo_surface_flush(instance->canvas);

  s = view_get_backing_scale(view);
  if (!instance->canvas_pixels) return;
  upload_and_draw(instance, s);
}

void gl_ui_reshape(PaneViewImpl* view, int32_t width, int32_t height) {
  GlUiInstance* instance = instance_of(view);
  instance->awaiting_resize = false;
  instance->scale_resize = false;
  instance->viewport_x = 0;
  instance->viewport_y = 0;
  instance->pointer_scale = 1.0f;
  instance->content_w = width;
  instance->content_h = height;
  gl_ui_relayout(instance, false, false);
  instance->content_w = pane_trunc(instance->root->rect.width);
  instance->content_h = pane_trunc(instance->root->rect.height);
  gl_ui_make_canvas(instance);
  tree_update_geometry(instance->root, true);

  // The viewport is computed in view units, as the pointer arrives; the
  // drawable counts device pixels, so it is set at the backing scale and the
  // picture fills the view whatever that scale is.
  const float s = view_get_backing_scale(view);
  if (instance->content_w == width && instance->content_h == height) {
    glViewport(0, 0, device_pixels(width, s), device_pixels(height, s));
  } else {
    // Letterbox: keep the content's shape, centred, k content points per
    // view unit.
    const float wf = float(width), hf = float(height);
    const float cw = float(instance->content_w), ch = float(instance->content_h);
    const float k = (wf / hf > cw / ch) ? ch / hf : cw / wf;
    const float inverse = 1.0f / k;
    const float vw = cw * inverse, vh = ch * inverse;
    instance->viewport_x = pane_trunc((wf - vw) * 0.5f);
    instance->viewport_y = pane_trunc((hf - vh) * 0.5f);
    instance->pointer_scale = k;
    glViewport(pane_trunc(float(instance->viewport_x) * s),
               pane_trunc(float(instance->viewport_y) * s), pane_trunc(pane_trunc(vw) * s),
               pane_trunc(pane_trunc(vh) * s));
  }
  set_projection();
  request_full_redraw(instance);
}

void gl_ui_make_canvas(GlUiInstance* instance) {
  const float s = view_get_backing_scale(instance->view);
  drop_canvas(instance);
  const int32_t tw = device_pixels(instance->content_w, s),
                th = device_pixels(instance->content_h, s);

  glViewport(0, 0, tw, th);
  set_projection();
  glClear(GL_COLOR_BUFFER_BIT);
  glDeleteTextures(1, &instance->texture);
  glGenTextures(1, &instance->texture);
  glBindTexture(GL_TEXTURE_RECTANGLE_ARB, instance->texture);
  glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               nullptr);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);

  // A size that cannot be a canvas (negative, or too large to address)
  // counts as running out of memory.
  const size_t stride = size_t(std::max(tw, 0)) * 4;
  const size_t bytes = stride * size_t(std::max(th, 0));
  instance->canvas_pixels = static_cast<uint8_t*>(calloc(std::max<size_t>(bytes, 1), 1));
  if (!instance->canvas_pixels || tw < 0 || th < 0) {
    fputs("fennik: opengl surface out of memory.\n", stderr);
    drop_canvas(instance);
    return;
  }
  instance->canvas = cairo_image_surface_create_for_data(instance->canvas_pixels,
                                                         CAIRO_FORMAT_ARGB32, tw, th, int(stride));
  if (cairo_surface_status(instance->canvas) != CAIRO_STATUS_SUCCESS) {
    fputs("fennik: failed to create cairo surface\n", stderr);
    drop_canvas(instance);
    return;
  }
  instance->cairo = cairo_create(instance->canvas);
  if (cairo_status(instance->cairo) != CAIRO_STATUS_SUCCESS) {
    fputs("fennik: cannot create cairo context\n", stderr);
    drop_canvas(instance);
    return;
  }
  cairo_save(instance->cairo);
  cairo_set_source_rgba(instance->cairo, 0, 0, 0, 1);
  cairo_set_operator(instance->cairo, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(instance->cairo, 0, 0, float(instance->content_w) * s,
                  float(instance->content_h) * s);
  cairo_fill(instance->cairo);
  cairo_restore(instance->cairo);
}

void gl_ui_relayout(GlUiInstance* instance, bool resize_window, bool layout_only) {
  Widget* root = instance->root;
  const int32_t w0 = instance->content_w, h0 = instance->content_h;
  tree_set_scale(root, root->scale);
  int32_t mw = 0, mh = 0;
  root->on_measure(root, &mw, &mh);

  bool changed = false;
  if (!layout_only && root->on_limit) {
    root->on_limit(root, &instance->content_w, &instance->content_h);
    changed = instance->content_w != w0 || instance->content_h != h0;
  } else if (resize_window) {
    instance->content_w = mw;
    instance->content_h = mh;
    changed = mw != w0 || mh != h0;
  } else if (mw > instance->content_w || mh > instance->content_h) {
    // The view is too small: only its minimum grows; the tree keeps its
    // last allocation and is shown letterboxed.
    view_set_min_size(instance->view, mw, mh, false);
    return;
  } else if (mw < instance->content_w || mh < instance->content_h) {
    view_set_min_size(instance->view, mw, mh, false);
  }

  if (root->on_allocate) root->on_allocate(root, instance->content_w, instance->content_h);
  tree_update_geometry(root, true);
  if (layout_only) return;
  if (resize_window && changed) {
    // The redraw follows from the reshape that the resize brings.
    instance->awaiting_resize = true;
    view_apply_resize(instance->view);
    return;
  }
  request_full_redraw(instance);
}

// ---- the view's callbacks ----

void gl_ui_on_reshape(PaneViewImpl* view, int32_t width, int32_t height) {
  GlUiInstance* instance = instance_of(view);
  if (!instance->gl_ready) first_time_setup(instance);
  gl_ui_reshape(view, width, height);
}

void gl_ui_on_resize(PaneViewImpl* view, int32_t* width, int32_t* height, int32_t* set_hints) {
  GlUiInstance* instance = instance_of(view);
  *width = instance->content_w;
  *height = instance->content_h;
  if (instance->scale_resize) *set_hints = 0;
  if (instance->toplevel_owner) return;
  if (instance->host_resize)
    instance->host_resize->ui_resize(instance->host_resize->handle, instance->content_w,
                                     instance->content_h);
}

void gl_ui_on_spare(PaneViewImpl*) {}

// Leaving the view is leaving the widget under the pointer too: the hover
// widget gets its leave (a dial ends the gesture its scrolling began and
// drops its annotation), and hover follows the next motion that comes back.
void gl_ui_on_crossing(PaneViewImpl* view, bool entered) {
  GlUiInstance* instance = instance_of(view);
  Widget* root = instance->root;
  if (entered && root->on_enter) root->on_enter(root);
  if (entered) return;
  if (Widget* hover = instance->hover) {
    instance->hover = nullptr;
    hover->on_leave(hover);
  }
  if (root->on_leave) root->on_leave(root);
}

void gl_ui_on_close(PaneViewImpl* view) { instance_of(view)->close_requested = true; }

namespace {

// A view point mapped into content units (X, Y), undoing the letterbox, and
// the event relative to the root.
struct MappedPoint {
  int32_t X, Y;
  WidgetEvent event;
};

MappedPoint map_point(PaneViewImpl* view, GlUiInstance* instance, int32_t x, int32_t y,
                      int32_t scroll_dir, int32_t button) {
  MappedPoint m;
  // The offsets are taken off in 64 bits: the view hands over any int32
  // point, and one near the bottom of the range minus a letterbox offset
  // would overflow 32 bits.
  const float fx = float(int64_t(x) - instance->viewport_x) * instance->pointer_scale;
  const float fy = float(int64_t(y) - instance->viewport_y) * instance->pointer_scale;
  m.X = pane_trunc(fx);
  m.Y = pane_trunc(fy);
  const Widget* root = instance->root;
  m.event = {pane_trunc(m.X - root->rect.x), pane_trunc(m.Y - root->rect.y),
             view_get_modifiers(view), scroll_dir, button};
  return m;
}

// The event moved into the grab widget's own coordinates: every origin from
// the grab up to the top level is subtracted, truncating after each.
WidgetEvent rebase_to(Widget* grab, WidgetEvent event) {
  for (Widget* w = grab; w; w = w->parent) {
    event.x = pane_trunc(event.x - w->rect.x);
    event.y = pane_trunc(event.y - w->rect.y);
    if (w->parent == w) break;
  }
  return event;
}

// Tells a widget that lost the grab: it is handed a release at the event's
// point (rebased to it) that no button made, so that what its press began, a
// drag or a host touch gesture, ends with it, and no click completes.
void hand_over(Widget* grab, const WidgetEvent& event) {
  if (!grab || !grab->on_release) return;
  WidgetEvent rebased = rebase_to(grab, event);
  rebased.scroll_dir = WIDGET_SCROLL_NONE;
  rebased.button = WIDGET_BUTTON_NONE;
  grab->on_release(grab, &rebased);
}

// Ends the grab, telling the widget that held it.
void end_grab(GlUiInstance* instance, const WidgetEvent& event) {
  Widget* grab = instance->grab;
  instance->grab = nullptr;
  hand_over(grab, event);
}

// Hover tracking at the mapped point, unless the menu blocks the tree: the
// widget that was under the pointer is left, the one now under it entered.
void track_hover(GlUiInstance* instance, const MappedPoint& m) {
  Widget* root = instance->root;
  if (root->events_blocked) return;
  Widget* target = widget_deepest_at(root, m.X, m.Y);
  Widget* hover = instance->hover;
  if (hover && hover != target && hover->on_leave) hover->on_leave(hover);
  if (target && target != hover && target->on_enter) target->on_enter(target);
  instance->hover = (target && target->on_leave) ? target : nullptr;
}

}  // namespace

void gl_ui_on_motion(PaneViewImpl* view, int32_t x, int32_t y) {
  GlUiInstance* instance = instance_of(view);
  Widget* root = instance->root;
  const MappedPoint m = map_point(view, instance, x, y, 0, WIDGET_BUTTON_NONE);

  if (Widget* grab = instance->grab; grab && grab->on_motion) {
    const WidgetEvent rebased = rebase_to(grab, m.event);
    Widget* next = grab->on_motion(grab, &rebased);
    // A grab that its widget lets go of (a dial pressed without starting a
    // drag) ends like any other: with a release, which ends the press's
    // touch gesture.
    if (next != grab) end_grab(instance, m.event);
    instance->grab = next;
    if (next) return;
  } else {
    if (root->on_motion) root->on_motion(root, &m.event);
    if (instance->grab) return;
  }

  track_hover(instance, m);
}

void gl_ui_on_button(PaneViewImpl* view, int32_t button, int32_t press, int32_t x, int32_t y) {
  GlUiInstance* instance = instance_of(view);
  Widget* root = instance->root;
  const MappedPoint m = map_point(view, instance, x, y, 0, button);
  if (press) {
    // A press in a letterbox bar maps outside the root and is dropped.
    const cairo_rectangle_t r = root->rect;
    if (m.X > r.x + r.width || m.Y < r.y || m.X < r.x || m.Y > r.y + r.height || !root->on_press)
      return;
    // The press replaces the grab: the widget that held it lets go first.
    end_grab(instance, m.event);
    instance->grab = root->on_press(root, &m.event);
    return;
  }
  if (!root->on_release) return;
  if (instance->grab && instance->grab->on_release) {
    const WidgetEvent rebased = rebase_to(instance->grab, m.event);
    instance->grab = instance->grab->on_release(instance->grab, &rebased);
  } else {
    instance->grab = root->on_release(root, &m.event);
  }
}

void gl_ui_on_scroll(PaneViewImpl* view, int32_t x, int32_t y, float dx, float dy) {
  GlUiInstance* instance = instance_of(view);
  int32_t dir = WIDGET_SCROLL_NONE;
  if (dx < 0)
    dir = WIDGET_SCROLL_LEFT;
  else if (dx > 0)
    dir = WIDGET_SCROLL_RIGHT;
  else if (dy < 0)
    dir = WIDGET_SCROLL_DOWN;
  else if (dy > 0)
    dir = WIDGET_SCROLL_UP;
  const MappedPoint m = map_point(view, instance, x, y, dir, WIDGET_BUTTON_NONE);
  // A scroll ends any grab. The widget scrolled is the one under the
  // pointer, also when the pointer got there during a drag (which tracks no
  // hover): it becomes the hover widget, so that leaving it ends what the
  // scroll began. The widget that held the grab is told after the scroll, so
  // that a dial scrolled while pressed carries its gesture on as the
  // scroll's instead of ending it and starting another.
  Widget* grab = instance->grab;
  instance->grab = nullptr;
  track_hover(instance, m);
  Widget* root = instance->root;
  if (root->on_scroll) root->on_scroll(root, &m.event);
  hand_over(grab, m.event);
}
