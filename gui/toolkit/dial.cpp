// The dial kind: construction, configuration, drawing, and the value and
// click-state rules with the pointer handlers that use them.
#include "dial.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pane_view.h"
#include "platform/darwin.h"

namespace {

// The standard knob's radius (the cell and the centre are in dial.h).
constexpr float knob_radius = 10.0f;

// The dead zone of a detent is this many pixels less the number of detents.
constexpr int32_t dead_zone_base = 34;

// Scroll acceleration: events at most 99 ms apart count as quick; after 11
// quick events one way every further one raises the boost by 0.025, up to 4.
constexpr int64_t quick_scroll_ms = 99;
constexpr int32_t streak_limit = 11;
constexpr float boost_limit = 4.0f;
constexpr double boost_increment = 0.025;

// Half the wedge indicator's opening along the rim: pi / 90 (2 degrees).
constexpr float wedge_half_angle = static_cast<float>(M_PI / 90.0);

// Start and end of the (non-wrapping) track.
constexpr double track_start = 3.0 * M_PI / 4.0;
constexpr double track_end = 9.0 * M_PI / 4.0;

constexpr int32_t max_click_states = 3;  // state_colors holds three tints

// Device coordinates cairo can hold: its fixed point has 24 integer bits.
constexpr double cairo_coordinate_limit = 8388607.0;

Dial* dial_of(Widget* widget) { return static_cast<Dial*>(widget->priv); }

// Whether a factor can scale a cairo context: finite and above 0.
bool scale_usable(float factor) { return std::isfinite(factor) && factor > 0.0f; }

// Redraws the dial's whole rectangle.
void redraw(Dial* dial) {
  Widget* w = dial->widget;
  widget_request_redraw(w, 0, 0, static_cast<int32_t>(w->rect.width),
                        static_cast<int32_t>(w->rect.height));
}

// Reads the Mach system clock; false when it cannot be read.
bool read_clock(DialTime* time) {
  clock_serv_t clock;
  if (host_get_clock_service(mach_host_self(), SYSTEM_CLOCK, &clock) != KERN_SUCCESS) return false;
  mach_timespec_t now;
  const bool ok = clock_get_time(clock, &now) == KERN_SUCCESS;
  mach_port_deallocate(mach_task_self(), clock);
  if (ok) {
    time->seconds = now.tv_sec;
    time->nanoseconds = now.tv_nsec;
  }
  return ok;
}

// The angle of value v in cairo's angles (0 right, clockwise): from 3pi/4
// (down-left) through 3pi/2 (up) to 9pi/4 (down-right), or on a wrapping dial
// a full turn from pi/2 (down). Differences in single precision, the rest in
// double, rounded to single.
float angle_of(const Dial* dial, float v) {
  const float offset = v - dial->lower;
  const float range = dial->upper - dial->lower;
  if (dial->wraps)
    return static_cast<float>(M_PI / 2.0 + static_cast<double>(offset) * (2.0 * M_PI) / range);
  return static_cast<float>(track_start + static_cast<double>(offset) * (3.0 * M_PI / 2.0) / range);
}

void set_source(cairo_t* cr, const float c[4]) {
  cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3]);
}

void circle(cairo_t* cr, const Dial* dial, double radius) {
  cairo_arc(cr, dial->center_x, dial->center_y, radius, 0.0, 2.0 * M_PI);
}

// The knob face: a vertical grey gradient across the knob, shaded darker to
// the right unless NO_METER_SHADE is set and not empty. The shaded face is
// rendered once into an image of the unscaled cell; cairo scales it.
cairo_pattern_t* make_face(const Dial* dial) {
  const float inv_h = 1.0f / dial->height;
  cairo_pattern_t* vertical = cairo_pattern_create_linear(0, 0, 0, dial->height);
  const float top = (dial->center_y - dial->radius) * inv_h;
  const float bottom = (dial->center_y + dial->radius) * inv_h;
  cairo_pattern_add_color_stop_rgb(vertical, top, 0.576, 0.576, 0.576);
  cairo_pattern_add_color_stop_rgb(vertical, bottom, 0.228, 0.228, 0.228);

  const char* plain = std::getenv("NO_METER_SHADE");
  if (plain && plain[0]) return vertical;

  // Stops b and c lie 7 units past the knob's left edge fraction; cairo keeps
  // them at offset 1, after d, so across the knob the shade goes evenly from
  // alpha 0.15 to 0.25.
  const float inv_w = 1.0f / dial->width;
  const float left = (dial->center_x - dial->radius) * inv_w;
  const float right = (dial->center_x + dial->radius) * inv_w;
  const float past = 0.7f * dial->radius + left;
  cairo_pattern_t* horizontal = cairo_pattern_create_linear(0, 0, dial->width, 0);
  cairo_pattern_add_color_stop_rgba(horizontal, left, 0, 0, 0, 0.15);
  cairo_pattern_add_color_stop_rgba(horizontal, past, 1, 1, 1, 0.1);
  cairo_pattern_add_color_stop_rgba(horizontal, past, 0, 0, 0, 0.05);
  cairo_pattern_add_color_stop_rgba(horizontal, right, 0, 0, 0, 0.25);

  cairo_surface_t* image = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(dial->width), static_cast<int>(dial->height));
  cairo_t* cr = cairo_create(image);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source(cr, vertical);
  cairo_rectangle(cr, 0, 0, dial->width, dial->height);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source(cr, horizontal);
  cairo_rectangle(cr, 0, 0, dial->width, dial->height);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_pattern_destroy(vertical);
  cairo_pattern_destroy(horizontal);
  cairo_pattern_t* face = cairo_pattern_create_for_surface(image);
  cairo_surface_destroy(image);  // the pattern holds its own reference
  return face;
}

// Background, backdrop, knob with its outline, click-state tint: what a
// draw paints before the indicator, in dial units. Leaves the operator OVER
// and the line width 0.75.
void draw_base(const Dial* dial, cairo_t* cr) {
  cairo_set_source_rgb(cr, DIAL_BACKGROUND_GREY, DIAL_BACKGROUND_GREY, DIAL_BACKGROUND_GREY);
  if (!(dial->style_flags & DIAL_STYLE_NO_BACKGROUND)) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, 0, 0, dial->width, dial->height);
    cairo_fill(cr);
  }
  if (dial->backdrop && scale_usable(dial->backdrop_scale)) {
    cairo_set_operator(cr, dial->is_enabled ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOFT_LIGHT);
    cairo_save(cr);
    cairo_scale(cr, 1.0 / dial->backdrop_scale, 1.0 / dial->backdrop_scale);
    cairo_set_source_surface(cr, dial->backdrop, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_source_rgb(cr, DIAL_BACKGROUND_GREY, DIAL_BACKGROUND_GREY, DIAL_BACKGROUND_GREY);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  // Knob with its outline; an insensitive knob stays grey.
  if (dial->is_enabled) cairo_set_source(cr, dial->face_pattern);
  circle(cr, dial, dial->radius);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 0.75);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_stroke(cr);

  if (dial->is_enabled && dial->toggle_state > 0) {
    set_source(cr, dial->state_colors + 4 * (dial->toggle_state - 1));
    circle(cr, dial, dial->radius - 1.0);
    cairo_fill(cr);
  }
}

// Whether v is a whole number of small size (a pixel position or extent).
bool whole(double v) { return std::fabs(v) < 1048576.0 && v == std::floor(v); }

// The device scales at which a picture copied from the cache is the very
// picture the full drawing makes: the backdrop is drawn at its own size or
// halved, never enlarged or resampled at a fraction, and the background
// covers whole pixels. (Elsewhere pixman's fixed-point sampling makes the
// backdrop depend on the cell's position, and an enlarged backdrop's
// filtered edge reaches past the cell.)
bool exact_scale(const Dial* dial, double d) {
  if (d != 1.0 && d != 2.0) return false;
  if (!whole(d * dial->width) || !whole(d * dial->height)) return false;
  if (dial->backdrop && scale_usable(dial->backdrop_scale)) {
    const double ratio = dial->backdrop_scale / d;
    if (ratio != 1.0 && ratio != 2.0) return false;
  }
  return true;
}

DialBaseKey base_key(const Dial* dial, double d) {
  DialBaseKey key = {};
  key.backdrop = dial->backdrop && scale_usable(dial->backdrop_scale) ? dial->backdrop : nullptr;
  key.backdrop_scale = key.backdrop ? dial->backdrop_scale : 0.0f;
  key.device_scale = d;
  key.width = dial->width;
  key.height = dial->height;
  key.center_x = dial->center_x;
  key.center_y = dial->center_y;
  key.radius = dial->radius;
  key.style_flags = dial->style_flags;
  key.face_kind = cairo_pattern_get_type(dial->face_pattern);
  key.is_enabled = dial->is_enabled;
  if (dial->is_enabled && dial->toggle_state > 0)
    std::memcpy(key.tint, dial->state_colors + 4 * (dial->toggle_state - 1), sizeof key.tint);
  return key;
}

// Whether two keys name the same picture. Member by member: the record has
// padding, which neither a copy nor an initialiser need set. A key with a
// member that is not a number matches none, and is drawn each time.
bool same_key(const DialBaseKey& a, const DialBaseKey& b) {
  return a.backdrop == b.backdrop && a.backdrop_scale == b.backdrop_scale &&
         a.device_scale == b.device_scale && a.width == b.width && a.height == b.height &&
         a.center_x == b.center_x && a.center_y == b.center_y && a.radius == b.radius &&
         a.style_flags == b.style_flags && a.face_kind == b.face_kind &&
         a.is_enabled == b.is_enabled && a.tint[0] == b.tint[0] && a.tint[1] == b.tint[1] &&
         a.tint[2] == b.tint[2] && a.tint[3] == b.tint[3];
}

// The cached picture for `key`, drawn now if there is none; none when
// memory runs out.
cairo_surface_t* base_picture(DialBaseCache* cache, const Dial* dial, const DialBaseKey& key) {
  for (DialBaseCache::Entry& e : cache->entries)
    if (e.image && same_key(e.key, key)) return e.image;
  const double d = key.device_scale;
  cairo_surface_t* image = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(d * dial->width), static_cast<int>(d * dial->height));
  cairo_t* cr = cairo_create(image);
  cairo_scale(cr, d, d);
  draw_base(dial, cr);
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(image);
  if (!ok || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  DialBaseCache::Entry* slot = nullptr;
  for (DialBaseCache::Entry& e : cache->entries)
    if (!e.image) {
      slot = &e;
      break;
    }
  if (!slot) {
    slot = &cache->entries[cache->next];
    cache->next = (cache->next + 1) % DIAL_BASE_CACHE_ENTRIES;
    cairo_surface_destroy(slot->image);
    cairo_surface_destroy(slot->backdrop);
  }
  slot->key = key;
  slot->image = image;
  slot->backdrop = key.backdrop ? cairo_surface_reference(dial->backdrop) : nullptr;
  return image;
}

// Whether the context's clip is a set of rectangles on whole device pixels
// (or none at all), through which one copy gives what the full drawing's
// operations give.
bool clip_on_whole_pixels(cairo_t* cr) {
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  bool whole_pixels = list->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; whole_pixels && i < list->num_rectangles; ++i) {
    const cairo_rectangle_t& r = list->rectangles[i];
    double x1 = r.x, y1 = r.y, x2 = r.x + r.width, y2 = r.y + r.height;
    cairo_user_to_device(cr, &x1, &y1);
    cairo_user_to_device(cr, &x2, &y2);
    whole_pixels = whole(x1) && whole(y1) && whole(x2) && whole(y2);
  }
  cairo_rectangle_list_destroy(list);
  return whole_pixels;
}

// Copies the dial's base from its cache where that is exact: the context
// maps dial units to whole device pixels at an exact scale on a target of
// device scale 1, with cairo's default antialiasing, the clip is rectangles
// on whole pixels, and the background is drawn. False (nothing drawn) where
// the base has to be drawn in full.
bool copy_base(const Dial* dial, cairo_t* cr) {
  DialBaseCache* cache = dial->base_cache;
  if (!cache || (dial->style_flags & DIAL_STYLE_NO_BACKGROUND)) return false;
  if (cairo_get_antialias(cr) != CAIRO_ANTIALIAS_DEFAULT) return false;
  double sx = 0, sy = 0;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  if (sx != 1.0 || sy != 1.0) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double d = m.xx;
  if (m.xy != 0.0 || m.yx != 0.0 || m.yy != d || !whole(m.x0) || !whole(m.y0) ||
      !exact_scale(dial, d))
    return false;
  if (!clip_on_whole_pixels(cr)) return false;
  cairo_surface_t* image = base_picture(cache, dial, base_key(dial, d));
  if (!image) return false;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, m.x0, m.y0);
  cairo_rectangle(cr, m.x0, m.y0, d * dial->width, d * dial->height);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);  // as the full drawing leaves it
  cairo_set_line_width(cr, 0.75);
  return true;
}

// Host notification of a gesture's start (true) or end (false).
void touch(const Dial* dial, bool grabbed) {
  if (dial->touch_fn) dial->touch_fn(dial->touch_handle, dial->touch_port, grabbed);
}

// Whether the host has been told that the dial holds its port.
bool gesture_open(const Dial* dial) { return dial->press_touch_active || dial->touch_active; }

// Opens or closes one reason for holding the port (`reason` is the press's
// or the scroll's flag). The host hears one gesture per dial: its start when
// the first reason opens, its end when the last one closes, so a scroll
// during a press, or a click during a scroll gesture, never nests a second
// start inside the first nor ends it early.
void hold_port(Dial* dial, bool* reason, bool open) {
  const bool was_open = gesture_open(dial);
  *reason = open;
  if (gesture_open(dial) != was_open) touch(dial, !was_open);
}

// The value's distance from detent d; on a wrapping dial taken round the circle.
float detent_distance(const Dial* dial, float value, float d) {
  if (!dial->wraps) return value - d;
  return std::fmod(value - (dial->lower + d), dial->upper - dial->lower) + dial->lower;
}

// Moves v into [lower, upper] a range at a time. When v is so far out that a
// range no longer changes it, the remainder is taken in one step instead.
float wrap_into_range(const Dial* dial, float v) {
  const float range = dial->upper - dial->lower;
  while (v < dial->lower) {
    const float next = v + range;
    if (next == v) return dial->lower + (std::fmod(v - dial->lower, range) + range);
    v = next;
  }
  while (v > dial->upper) {
    const float next = v - range;
    if (next == v) return dial->lower + std::fmod(v - dial->lower, range);
    v = next;
  }
  return v;
}

// The nearest grid point lower + k * step, in single precision, ties to even.
float snap(const Dial* dial, float v) {
  return dial->lower + std::rint((v - dial->lower) / dial->step) * dial->step;
}

// After a change of value or click state: tell the owner, then redraw.
void announce_change(Dial* dial) {
  if (dial->on_change) dial->on_change(dial->widget, dial->on_change_data);
  redraw(dial);
}

// Back to unaccelerated scrolling: no streak, boost 1.
void restart_boost(Dial* dial) {
  dial->scroll_streak = 0;
  dial->scroll_boost = 1.0f;
}

// The click state after `state` (0 ... max): one on, back to 0 after max.
int32_t next_state(int32_t state, int32_t max) { return (state + 1) % (max + 1); }

}  // namespace

Dial* dial_new(float lower, float upper, float step) {
  if (!std::isfinite(lower) || !std::isfinite(upper) || !(lower < upper) ||
      !std::isfinite(upper - lower) || !std::isfinite(step) || !(step > 0.0f))
    return nullptr;
  Dial* dial = static_cast<Dial*>(std::calloc(1, sizeof(Dial)));
  if (!dial) return nullptr;
  dial->width = DIAL_CELL_WIDTH;
  dial->height = DIAL_CELL_HEIGHT;
  dial->center_x = DIAL_KNOB_CENTER;
  dial->center_y = DIAL_KNOB_CENTER;
  dial->radius = knob_radius;

  static const float tints[3][4] = {{1, 0, 0, 0.2f}, {0, 1, 0, 0.2f}, {0, 0, 1, 0.25f}};
  dial->state_colors = static_cast<float*>(std::malloc(sizeof tints));
  dial->widget = widget_new("dial");
  if (!dial->state_colors || !dial->widget) {
    widget_free(dial->widget);
    std::free(dial->state_colors);
    std::free(dial);
    return nullptr;
  }
  std::memcpy(dial->state_colors, tints, sizeof tints);

  Widget* w = dial->widget;
  w->priv = dial;
  w->on_draw = dial_draw;
  w->on_measure = dial_measure;
  w->on_press = dial_press;
  w->on_release = dial_release;
  w->on_motion = dial_drag;
  w->on_scroll = dial_scroll;
  w->on_enter = dial_enter;
  w->on_leave = dial_leave;

  dial->lower = lower;
  dial->upper = upper;
  dial->step = step;
  dial->drag_gain = 0.004f;
  dial->scroll_step_factor = 1.0f;
  dial->snap_to_step = true;
  dial->scroll_boost = 1.0f;
  dial->scroll_boost_enabled = true;
  dial->is_enabled = true;
  dial->backdrop_scale = 1.0f;
  read_clock(&dial->last_scroll_time);
  dial->face_pattern = make_face(dial);
  static const float palette[4][4] = {
      {0.95f, 0.95f, 0.95f, 1.0f},  // indicator
      {0.55f, 0.55f, 0.55f, 0.7f},  // indicator of an insensitive dial
      {0.0f, 0.75f, 1.0f, 0.8f},    // value arc
      {0.5f, 0.5f, 0.5f, 0.5f},     // arc track, value arc of an insensitive dial
  };
  std::memcpy(dial->palette, palette, sizeof palette);
  return dial;
}

void dial_free(Dial* dial) {
  if (!dial) return;
  widget_free(dial->widget);
  cairo_pattern_destroy(dial->face_pattern);
  std::free(dial->state_colors);
  std::free(dial->detent_values);
  std::free(dial);
}

void dial_base_cache_release(DialBaseCache* cache) {
  if (!cache) return;
  for (DialBaseCache::Entry& e : cache->entries) {
    cairo_surface_destroy(e.image);
    cairo_surface_destroy(e.backdrop);
    e.image = e.backdrop = nullptr;
  }
  cache->next = 0;
}

void dial_measure(Widget* widget, int32_t* width, int32_t* height) {
  const Dial* dial = dial_of(widget);
  // A scale that draws nothing asks for no room.
  const bool usable = scale_usable(widget->scale);
  *width = usable ? pane_trunc(dial->width * widget->scale) : 0;
  *height = usable ? pane_trunc(dial->height * widget->scale) : 0;
}

bool dial_draw(Widget* widget, cairo_t* cr, cairo_rectangle_t* area) {
  Dial* dial = dial_of(widget);
  // A scale of 0 (or no number) would leave the caller's context in cairo's
  // sticky error state, and with it every later drawing on the canvas. A
  // cell larger than cairo's coordinates reach cannot be drawn either (its
  // curves would be flattened into countless segments): it draws nothing.
  if (!scale_usable(widget->scale)) return true;
  double cell_w = static_cast<double>(dial->width) * widget->scale;
  double cell_h = static_cast<double>(dial->height) * widget->scale;
  cairo_user_to_device_distance(cr, &cell_w, &cell_h);
  if (!(std::fabs(cell_w) <= cairo_coordinate_limit && std::fabs(cell_h) <= cairo_coordinate_limit))
    return true;
  cairo_rectangle(cr, area->x, area->y, area->width, area->height);
  cairo_clip(cr);
  cairo_scale(cr, widget->scale, widget->scale);  // dial units from here on

  if (!copy_base(dial, cr)) draw_base(dial, cr);

  set_source(cr, dial->palette[dial->is_enabled ? 0 : 1]);
  const float angle = angle_of(dial, dial->value);
  if (dial->style_flags & DIAL_STYLE_DOT) {
    // A closed one-point path with round caps strokes as a dot.
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_translate(cr, dial->center_x, dial->center_y);
    cairo_rotate(cr, angle);
    cairo_set_line_width(cr, 3.5);
    cairo_move_to(cr, dial->radius - 5.0, 0);
    cairo_close_path(cr);
    cairo_stroke(cr);
    if (dial->style_flags & DIAL_STYLE_DOT_SHADOW) {
      cairo_set_source_rgba(cr, 0.2, 0.2, 0.2, 0.1);
      cairo_set_line_width(cr, 1.5);
      cairo_move_to(cr, dial->radius - 4.75, 0);
      cairo_close_path(cr);
      cairo_stroke(cr);
    }
    cairo_restore(cr);
  } else {
    // From the centre out to the rim and 4 degrees along it.
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, dial->center_x, dial->center_y);
    cairo_arc(cr, dial->center_x, dial->center_y, dial->radius, angle - wedge_half_angle,
              angle + wedge_half_angle);
    cairo_stroke(cr);
  }

  if ((dial->style_flags & DIAL_STYLE_ARCS) && !dial->wraps) {
    const double arc_radius = dial->radius + 1.5;
    cairo_set_line_width(cr, 1.5);
    set_source(cr, dial->palette[3]);
    cairo_arc(cr, dial->center_x, dial->center_y, arc_radius, track_start, track_end);
    cairo_stroke(cr);
    set_source(cr, dial->palette[dial->is_enabled ? 2 : 3]);
    if (dial->style_flags & DIAL_STYLE_ARC_FROM_DEFAULT) {
      const float from = angle_of(dial, dial->default_value);
      if (angle != from) {
        // The default is not held to the range, so its angle may lie many
        // turns (or infinitely far) away. An arc of more than a turn covers
        // no more of the ring, but cairo would trace every turn, taking
        // seconds, or forever; so it ends a turn away at most.
        double end = from;
        if (end > angle + 2.0 * M_PI) end = angle + 2.0 * M_PI;
        if (end < angle - 2.0 * M_PI) end = angle - 2.0 * M_PI;
        cairo_arc(cr, dial->center_x, dial->center_y, arc_radius, std::fmin(angle, end),
                  std::fmax(angle, end));
        cairo_stroke(cr);
      }
    } else {
      cairo_arc(cr, dial->center_x, dial->center_y, arc_radius, track_start, angle);
      cairo_stroke(cr);
    }
  }

  if (dial->is_enabled && (dial->is_hovered || dial->is_dragging)) {
    cairo_set_source_rgba(cr, 1, 1, 1, 0.15);
    circle(cr, dial, dial->radius - 1.0);
    cairo_fill(cr);
    if (dial->on_annotate) dial->on_annotate(dial, cr, dial->on_annotate_data);
  }
  return true;
}

void dial_set_default(Dial* dial, float v) {
  if (dial->snap_to_step) v = snap(dial, v);
  dial->default_value = v;
  dial->alternate_value = v;
}

bool dial_set_detents(Dial* dial, int32_t count, const float* values) {
  if (count < 0 || count >= dead_zone_base || (count > 0 && !values)) return false;
  float* copy = nullptr;
  if (count > 0) {
    copy = static_cast<float*>(std::malloc(sizeof(float) * count));
    if (!copy) return false;
    std::memcpy(copy, values, sizeof(float) * count);
  }
  std::free(dial->detent_values);
  dial->detent_values = copy;
  dial->detent_count = count;
  return true;
}

void dial_set_state_color(Dial* dial, int32_t state, float r, float g, float b, float a) {
  if (state < 1 || state > max_click_states) return;
  float* tint = dial->state_colors + 4 * (state - 1);
  tint[0] = r;
  tint[1] = g;
  tint[2] = b;
  tint[3] = a;
  if (dial->toggle_state == state) redraw(dial);
}

void dial_set_value(Dial* dial, float v) {
  if (std::isnan(v) || (dial->wraps && !std::isfinite(v))) return;
  if (dial->wraps) {
    v = wrap_into_range(dial, v);
  } else {
    if (v < dial->lower) v = dial->lower;
    if (v > dial->upper) v = dial->upper;
  }
  // The grid comes after the range: near upper a value may end up to half a
  // step above it when the range is not a whole number of steps.
  if (dial->snap_to_step) v = snap(dial, v);
  if (v == dial->value) return;
  dial->value = v;
  announce_change(dial);
}

void dial_set_state(Dial* dial, int32_t s) {
  if (s < 0) s = 0;
  if (s > dial->toggle_state_max) s = dial->toggle_state_max;
  if (s == dial->toggle_state) return;
  dial->toggle_state = s;
  announce_change(dial);
}

void dial_set_state_max(Dial* dial, int32_t max) {
  if (max < 0) max = 0;
  if (max > max_click_states) max = max_click_states;
  dial->toggle_state_max = max;
  dial_set_state(dial, dial->toggle_state % (max + 1));
}

Widget* dial_press(Widget* widget, const WidgetEvent* event) {
  Dial* dial = dial_of(widget);
  if (!dial->is_enabled) return nullptr;
  hold_port(dial, &dial->press_touch_active, true);
  if (event->modifiers & PANE_MOD_SHIFT) {
    dial_set_value(dial, dial->default_value);
    dial_set_state(dial, dial->toggle_state_default);
  } else if (event->button == 1) {
    dial->is_dragging = true;
    dial->is_click = true;
    dial->drag_origin_x = static_cast<float>(event->x);
    dial->drag_origin_y = static_cast<float>(event->y);
    dial->drag_origin_value = dial->value;
  } else if (event->button == 3) {
    // Alternate between the default and the last value away from it.
    if (dial->value == dial->default_value) {
      dial_set_value(dial, dial->alternate_value);
    } else {
      dial->alternate_value = dial->value;
      dial_set_value(dial, dial->default_value);
    }
  }
  redraw(dial);
  return widget;
}

// A click is a left press and the left button's own release with no motion
// between. A release handed over because something else took the grab (its
// button is WIDGET_BUTTON_NONE) ends the press without completing the click.
// Either way the press's reason to hold the port closes, also when the dial
// turned insensitive meanwhile; the gesture ends unless a scroll over the
// dial keeps it open. A release that reaches a dial it was not pressed on
// changes nothing.
Widget* dial_release(Widget* widget, const WidgetEvent* event) {
  Dial* dial = dial_of(widget);
  dial->is_dragging = false;
  const bool left = !event || event->button == 1;
  if (dial->is_enabled && dial->is_click && left)
    dial_set_state(dial, next_state(dial->toggle_state, dial->toggle_state_max));
  dial->is_click = false;
  hold_port(dial, &dial->press_touch_active, false);
  if (dial->is_enabled) redraw(dial);
  return nullptr;
}

// Each motion moves the value by the pixels since the value last changed
// (the anchor follows every change), so slow motion on a snapped dial still
// gets somewhere. A detent holds the value until the pointer has pushed on
// by the dead zone, which lets the user find it blind; a fast flick of more
// than the dead zone goes past it, losing half the zone, rather than
// sticking.
Widget* dial_drag(Widget* widget, const WidgetEvent* event) {
  Dial* dial = dial_of(widget);
  if (!dial->is_dragging) return nullptr;
  dial->is_click = false;
  if (!dial->is_enabled) {
    dial->is_dragging = false;
    redraw(dial);
    return nullptr;
  }
  const float x = static_cast<float>(event->x), y = static_cast<float>(event->y);
  const float g = (event->modifiers & PANE_MOD_CONTROL) ? static_cast<float>(dial->drag_gain * 0.1)
                                                        : dial->drag_gain;
  float delta = (dial->drag_origin_y - y) + (x - dial->drag_origin_x);
  if (delta == 0.0f) return widget;

  const int32_t dead = dead_zone_base - dial->detent_count;
  const float range = dial->upper - dial->lower;
  bool stopped = false;
  for (int32_t i = 0; i < dial->detent_count && !stopped; i++) {
    const float d = dial->detent_values[i];
    const float a = detent_distance(dial, dial->value, d);
    const float moved =
        dial->wraps ? std::fmod(dial->value + delta * g - (dial->lower + d), range) + dial->lower
                    : a + delta * g;
    if (moved * a < 0.0f) {
      // A motion between far-apart int32 points can exceed the int32 range:
      // it saturates, and still jumps the detent.
      const int32_t r = pane_trunc(delta - std::trunc(a * g));
      if (std::abs(static_cast<int64_t>(r)) > dead) {
        const int32_t shortened = r > 0 ? pane_trunc(r - dead / 2.0) : pane_trunc(r + dead / 2.0);
        delta = static_cast<float>(static_cast<int64_t>(shortened) + pane_trunc(a * g));
        dial->detent_hold = 0.0f;
      } else {
        dial_set_value(dial, d);
        dial->detent_hold = static_cast<float>(r) / static_cast<float>(dead);
        dial->drag_origin_x = x;
        dial->drag_origin_y = y;
        stopped = true;
        continue;
      }
    }
    const float pixels = a * (1.0f / g);
    if (std::fabs(std::rint(pixels) + dial->detent_hold) < 1.0f) {
      dial_set_value(dial, d);
      dial->detent_hold = dial->detent_hold + delta / static_cast<float>(dead);
      dial->drag_origin_x = x;
      dial->drag_origin_y = y;
      stopped = true;
    }
  }
  if (!stopped) {
    // With snapping the gain counts in fractions of the range, else in value units.
    float dv = delta * g;
    if (dial->snap_to_step) dv = std::rint(dv * range / dial->step) * dial->step;
    if (dv != 0.0f) dial->detent_hold = 0.0f;
    dial_set_value(dial, dial->drag_origin_value + dv);
  }
  if (dial->value != dial->drag_origin_value) {
    dial->drag_origin_x = x;
    dial->drag_origin_y = y;
    dial->drag_origin_value = dial->value;
  }
  return widget;
}

// Quick scrolls one way (at most 99 ms apart) build a streak of up to 11;
// from then on each event raises the boost a little. A pause, a reverse or
// leaving the dial starts again at 1.
Widget* dial_scroll(Widget* widget, const WidgetEvent* event) {
  Dial* dial = dial_of(widget);
  if (!dial->is_enabled) return nullptr;
  dial->is_dragging = false;
  if (dial->scroll_boost_enabled) {
    DialTime now;
    if (!read_clock(&now)) {
      restart_boost(dial);  // no clock: never accelerate
    } else {
      const DialTime& last = dial->last_scroll_time;
      const int64_t elapsed = (now.seconds - last.seconds) * 1000 +
                              (now.nanoseconds / 1000000 - last.nanoseconds / 1000000);
      if (elapsed > quick_scroll_ms) {
        restart_boost(dial);
      } else if (std::abs(dial->scroll_streak) >= streak_limit &&
                 dial->scroll_boost < boost_limit) {
        dial->scroll_boost = static_cast<float>(dial->scroll_boost + boost_increment);
      }
      dial->last_scroll_time = now;
    }
  } else {
    restart_boost(dial);
  }
  const float s =
      (event->modifiers & PANE_MOD_CONTROL) ? dial->step : dial->scroll_step_factor * dial->step;
  float v = dial->value;
  switch (event->scroll_dir) {
    case WIDGET_SCROLL_UP:
    case WIDGET_SCROLL_RIGHT:
      if (dial->scroll_streak < 0) {
        restart_boost(dial);
      } else if (dial->scroll_streak < streak_limit) {
        dial->scroll_streak += 1;
      }
      v = dial->value + s * dial->scroll_boost;
      break;
    case WIDGET_SCROLL_DOWN:
    case WIDGET_SCROLL_LEFT:
      if (dial->scroll_streak > 0) {
        restart_boost(dial);
      } else if (dial->scroll_streak > -streak_limit) {
        dial->scroll_streak -= 1;
      }
      v = dial->value - s * dial->scroll_boost;
      break;
    default:
      break;
  }
  hold_port(dial, &dial->touch_active, true);
  dial_set_value(dial, v);
  return nullptr;
}

void dial_enter(Widget* widget) {
  Dial* dial = dial_of(widget);
  if (dial->is_hovered) return;
  dial->is_hovered = true;
  redraw(dial);
}

void dial_leave(Widget* widget) {
  Dial* dial = dial_of(widget);
  hold_port(dial, &dial->touch_active, false);
  if (!dial->is_hovered) return;
  dial->is_hovered = false;
  restart_boost(dial);
  redraw(dial);
}

void dial_end_gesture(Dial* dial) {
  dial->is_dragging = false;
  dial->is_click = false;
  hold_port(dial, &dial->press_touch_active, false);
  hold_port(dial, &dial->touch_active, false);
}
