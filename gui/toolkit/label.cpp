// The label kind and draw_centered_text.
#include "label.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "area_queue.h"
#include "gl_ui_instance.h"

namespace {

// The font of a label that was given none.
constexpr const char* default_font = "Sans 11px";

// Room around the text: two pixels on each side, before scaling.
constexpr float text_margin = 4.0f;

// Radius of the rounded frame's corners.
constexpr double frame_radius = 5.0;

// A text that starts with these eight characters is handed whole to Pango's
// markup parser; for Pango the prefix is the opening tag of the root element.
constexpr char markup_prefix[] = "<markup>";

void set_layout_text(PangoLayout* layout, const char* text) {
  if (std::strncmp(text, markup_prefix, sizeof markup_prefix - 1) == 0)
    pango_layout_set_markup(layout, text, -1);
  else
    pango_layout_set_text(layout, text, -1);
}

// True when a re-rendering is due: the scales differ, or either is not a number.
bool scale_changed(float widget_scale, float rendered_scale) {
  return !(widget_scale == rendered_scale);
}

char* copy_text(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

// The label's redraw after a rendering: a label that is not shown yet only
// marks itself; a shown one queues its own area, one pixel higher at the top.
void request_label_redraw(Label* label) {
  Widget* w = label->widget;
  if (!w->effectively_visible) {
    w->needs_redraw = true;
    widget_request_redraw(w, 0, 0, pane_trunc(label->width), pane_trunc(label->height));
    return;
  }
  Widget* root = w;
  while (root && root->parent != root) root = root->parent;
  if (!root || !root->instance || !root->instance->view) {
    w->needs_redraw = true;
    return;
  }
  cairo_rectangle_t area = {0.0, -1.0, label->width, label->height + 1.0f};
  area_queue_push(root->instance, w, area);
}

}  // namespace

Label* label_new() {
  Label* label = static_cast<Label*>(std::calloc(1, sizeof(Label)));
  if (!label) return nullptr;
  label->widget = widget_new("label");
  if (!label->widget) {
    std::free(label);
    return nullptr;
  }
  label->is_enabled = true;
  const float fg[4] = {0.9f, 0.9f, 0.9f, 1.0f};
  const float bg[4] = {0.24f, 0.24f, 0.24f, 1.0f};
  std::memcpy(label->fg_color, fg, sizeof fg);
  std::memcpy(label->bg_color, bg, sizeof bg);
  label->rendered_scale = 1.0f;
  pthread_mutex_init(&label->lock, nullptr);
  label->widget->priv = label;
  label->widget->on_draw = label_draw;
  label->widget->on_measure = label_measure;
  return label;
}

bool label_set_text(Label* label, const char* text) {
  if (!label) return false;
  char* copy = copy_text(text ? text : "");
  if (!copy) return false;
  pthread_mutex_lock(&label->lock);
  std::free(label->text);
  label->text = copy;
  label_render_text(label, copy);
  pthread_mutex_unlock(&label->lock);
  return true;
}

void label_render_text(Label* label, const char* text) {
  if (!text) text = "";
  const float s = label->widget->scale;
  PangoFontDescription* font =
      pango_font_description_from_string(label->font ? label->font : default_font);

  // Measure the text on a scratch context.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* scratch_cr = cairo_create(scratch);
  PangoLayout* layout = pango_cairo_create_layout(scratch_cr);
  pango_layout_set_font_description(layout, font);
  set_layout_text(layout, text);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  g_object_unref(layout);
  cairo_destroy(scratch_cr);
  cairo_surface_destroy(scratch);

  // Size: the text and its margin, scaled and rounded up; never below the
  // floors of this scale, which a scale change restarts from the minimums.
  label->width = static_cast<float>(tw) + text_margin;
  label->height = static_cast<float>(th) + text_margin;
  if (scale_changed(s, label->rendered_scale)) {
    label->min_w_scaled = label->min_w * s;
    label->min_h_scaled = label->min_h * s;
  }
  label->width = std::ceil(label->width * s);
  label->height = std::ceil(label->height * s);
  label->rendered_scale = s;
  label->width = std::fmax(label->width, label->min_w_scaled);
  label->height = std::fmax(label->height, label->min_h_scaled);
  label->min_w_scaled = label->width;
  label->min_h_scaled = label->height;

  // Centre of the text in image pixels; an odd size puts it right of / below
  // the middle.
  const float cx = static_cast<float>(std::ceil(static_cast<double>(label->width) * 0.5) + 1.0);
  const float cy = static_cast<float>(std::ceil(static_cast<double>(label->height) * 0.5) + 1.0);

  cairo_surface_destroy(label->text_surface);
  // A size that is no number or too large for an int gives a surface in
  // cairo's error state (or an empty one), which drawing then skips.
  const int iw = pane_trunc(std::ceil(label->width));
  const int ih = pane_trunc(std::ceil(label->height));
  label->text_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iw, ih);
  cairo_t* cr = cairo_create(label->text_surface);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, 0, 0, iw, ih);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, s, s);
  const float inv_s = 1.0f / s;
  draw_centered_text(cr, text, font, label->fg_color, std::ceil(cx * inv_s), std::ceil(cy * inv_s));
  cairo_surface_flush(label->text_surface);
  cairo_destroy(cr);
  pango_font_description_free(font);

  label->widget->rect.width = pane_trunc(label->width);
  label->widget->rect.height = pane_trunc(label->height);
  request_label_redraw(label);
}

void label_measure(Widget* widget, int32_t* width, int32_t* height) {
  Label* label = static_cast<Label*>(widget->priv);
  if (scale_changed(widget->scale, label->rendered_scale)) {
    pthread_mutex_lock(&label->lock);
    label_render_text(label, label->text);
    pthread_mutex_unlock(&label->lock);
  }
  *width = pane_trunc(label->width);
  *height = pane_trunc(label->height);
}

bool label_draw(Widget* widget, cairo_t* cr, cairo_rectangle_t* area) {
  Label* label = static_cast<Label*>(widget->priv);
  if (pthread_mutex_trylock(&label->lock) != 0) {
    // Someone is changing the text: draw it on a later display instead.
    widget_request_redraw(widget, 0, 0, pane_trunc(widget->rect.width),
                          pane_trunc(widget->rect.height));
    return true;
  }
  if (scale_changed(widget->scale, label->rendered_scale)) label_render_text(label, label->text);

  cairo_rectangle(cr, area->x, area->y, area->width, area->height);
  cairo_clip(cr);
  const float* bg = label->bg_color;
  cairo_set_source_rgba(cr, bg[0], bg[1], bg[2], bg[3]);
  const double w = label->width, h = label->height;
  if (label->framed) {
    // Arcs centred 5.5 in from each corner: the outer edge runs 0.5 inside.
    const double r = frame_radius, in = frame_radius + 0.5;
    cairo_new_sub_path(cr);
    cairo_arc(cr, w - in, in, r, -M_PI / 2, 0);
    cairo_arc(cr, w - in, h - in, r, 0, M_PI / 2);
    cairo_arc(cr, in, h - in, r, M_PI / 2, M_PI);
    cairo_arc(cr, in, in, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.75);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_stroke(cr);
  } else {
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
  }
  // A label that was never given a text has no image, and one too large for
  // a cairo image has an image in an error state: painting either would leave
  // the caller's context in cairo's sticky error state.
  if (label->text_surface && cairo_surface_status(label->text_surface) == CAIRO_STATUS_SUCCESS) {
    cairo_set_operator(cr, label->is_enabled ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_EXCLUSION);
    cairo_set_source_surface(cr, label->text_surface, 0, 0);
    cairo_paint(cr);
  }
  pthread_mutex_unlock(&label->lock);
  return true;
}

void label_free(Label* label) {
  if (!label) return;
  widget_free(label->widget);
  pthread_mutex_destroy(&label->lock);
  cairo_surface_destroy(label->text_surface);
  std::free(label->text);
  std::free(label->font);
  std::free(label);
}

void draw_centered_text(cairo_t* cr, const char* text, const PangoFontDescription* font,
                        const float color[4], float x, float y) {
  if (!text) text = "";
  cairo_save(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, font);
  set_layout_text(layout, text);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  // The layout's top-left corner lands at (rint(x) - floor(tw / 2),
  // rint(y) - floor(th / 2)).
  cairo_translate(cr, std::rint(static_cast<double>(x)), std::rint(static_cast<double>(y)));
  cairo_translate(cr, std::ceil(-tw * 0.5), std::ceil(-th * 0.5));
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  cairo_set_source_rgba(cr, color[0], color[1], color[2], color[3]);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_restore(cr);
  cairo_new_path(cr);
}
