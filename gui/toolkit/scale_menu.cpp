// The "GUI Scaling" menu: the root's press handler and the overlay drawing.
#include "scale_menu.h"

#include <cmath>

#include <pango/pangocairo.h>

#include "container.h"
#include "gl_ui_instance.h"
#include "label.h"

namespace {

// The menu's grid: 9 columns by 5 rows of equal cells. The title fills row 0;
// the buttons sit in the odd columns 1, 3, 5, 7 of the odd rows 1 and 3.
constexpr double column_fraction = 0.1111111111111111;
constexpr double row_fraction = 0.2;
constexpr int buttons_per_row = 4;

struct ScaleButton {
  const char* caption;
  float factor;
};

// Indexed 2 * (row - 1) + (column - 1) / 2.
constexpr ScaleButton scale_buttons[8] = {
    {"100%", 1.0f},  {"110%", 1.1f}, {"115%", 1.15f}, {"120%", 1.2f},
    {"125%", 1.25f}, {"150%", 1.5f}, {"175%", 1.75f}, {"200%", 2.0f},
};

constexpr double button_corner = 8.0;
constexpr float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Cell size of the grid over a content of width w and height h, each product
// taken in double precision and rounded to single.
void cell_size(double w, double h, float* cw, float* ch) {
  *cw = static_cast<float>(w * column_fraction);
  *ch = static_cast<float>(h * row_fraction);
}

bool is_button_column(float c) { return c == 1.0f || c == 3.0f || c == 5.0f || c == 7.0f; }
bool is_button_row(float r) { return r == 1.0f || r == 3.0f; }

void redraw_whole_root(Widget* root) {
  root->needs_full_repaint = true;
  widget_request_redraw(root, 0, 0, static_cast<int32_t>(root->rect.width),
                        static_cast<int32_t>(root->rect.height));
}

// Open menu: a press in a button's cell (any mouse button, anywhere in the
// cell) picks its factor and closes the menu.
void pick_button(Widget* root, const WidgetEvent* event) {
  float cw, ch;
  cell_size(root->rect.width, root->rect.height, &cw, &ch);
  // Kept as floats: a degenerate cell size gives no number, which matches no cell.
  const float column = std::floor(static_cast<float>(event->x) / cw);
  const float row = std::floor(static_cast<float>(event->y) / ch);
  if (!is_button_column(column) || !is_button_row(row)) return;
  const int index = 2 * (static_cast<int>(row) - 1) + (static_cast<int>(column) - 1) / 2;
  GlUiInstance* instance = root->instance;
  instance->user_scale = scale_buttons[index].factor;
  root->events_blocked = false;
  instance->overlay_draw = nullptr;
  redraw_whole_root(root);
}

// A rounded rectangle with corners of radius 8.
void rounded_rect(cairo_t* cr, double left, double top, double right, double bottom) {
  const double r = button_corner;
  cairo_new_sub_path(cr);
  cairo_arc(cr, right - r, top + r, r, -M_PI / 2, 0);
  cairo_arc(cr, right - r, bottom - r, r, 0, M_PI / 2);
  cairo_arc(cr, left + r, bottom - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, left + r, top + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

Widget* root_press(Widget* root, const WidgetEvent* event) {
  GlUiInstance* instance = root->instance;
  if (root->events_blocked) {
    if (instance) pick_button(root, event);
    return nullptr;
  }

  // The child under the point gets the press first, as in any container.
  if (Widget* grab = container_forward_press(root, event)) return grab;
  if (event->button != 3 || !instance) return nullptr;
  // A widget with a press handler owns the press even when it took no grab.
  Widget* under = widget_deepest_at(root, event->x, event->y);
  if (under && under->on_press) return nullptr;

  root->events_blocked = true;
  instance->overlay_draw = scale_menu_draw;
  redraw_whole_root(root);
  return nullptr;
}

void scale_menu_draw(Widget*, cairo_t* cr, cairo_rectangle_t* area) {
  const double w = area->width, h = area->height;
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_rectangle(cr, area->x, area->y, w, h);
  cairo_fill(cr);

  float cw, ch;
  cell_size(w, h, &cw, &ch);

  PangoFontDescription* title_font = pango_font_description_from_string("Sans 24px");
  draw_centered_text(cr, "GUI Scaling", title_font, white, static_cast<float>(std::floor(w * 0.5)),
                     static_cast<float>(std::floor(ch * 0.5)));
  pango_font_description_free(title_font);

  PangoFontDescription* caption_font = pango_font_description_from_string("Sans 14px");
  for (int j = 0; j < 2; j++) {
    const float top = std::floor(static_cast<float>(2 * j + 1) * ch);
    const float bottom = top + std::floor(ch);
    const double caption_y = std::floor(top + ch * 0.5);
    for (int k = 0; k < buttons_per_row; k++) {
      const float left = std::floor(static_cast<float>(2 * k + 1) * cw);
      const float right = left + std::floor(cw);
      const double caption_x = std::floor(left + cw * 0.5);
      rounded_rect(cr, left, top, right, bottom);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, 1.5);
      cairo_stroke_preserve(cr);
      cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);  // covers the inner half of the outline
      cairo_fill(cr);
      draw_centered_text(cr, scale_buttons[buttons_per_row * j + k].caption, caption_font, white,
                         static_cast<float>(caption_x), static_cast<float>(caption_y));
    }
  }
  pango_font_description_free(caption_font);
}
