// The gain panel: building the widget tree, drawing the six cell images and
// tearing it all down again.
#include "gain_panel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scale_menu.h"
#include "table.h"
#include "vbox.h"

namespace {

// The table: the heading row, one row per input, the output label row; the
// input label column, one column per output.
constexpr uint32_t table_rows = GAIN_CHANNELS + 2;
constexpr uint32_t table_cols = GAIN_CHANNELS + 1;
constexpr uint32_t output_label_row = GAIN_CHANNELS + 1;

constexpr int32_t root_spacing = 2;
constexpr int32_t label_padding = 2;  // around every label; dials touch each other

// Click states 0 and 1: state 1, the highest, inverts the route's polarity,
// shown as a red tint.
constexpr int32_t polarity_state_max = 1;
constexpr float polarity_tint[4] = {1.0f, 0.0f, 0.0f, 0.3f};

constexpr int32_t dial_style = DIAL_STYLE_DOT | DIAL_STYLE_DOT_SHADOW;

// Indicator colours before the first change: unity on the diagonal, silence
// elsewhere (the colours gain_dial_changed gives those positions).
constexpr float diagonal_indicator[3] = {0.2f, 1.0f, 0.2f};
constexpr float off_diagonal_indicator[3] = {0.05f, 0.05f, 0.05f};

// Cell images cover a dial's standard cell at twice its resolution, so that
// they stay sharp at backing scale 2; the lines run through the knob's centre.
constexpr double cell_w = DIAL_CELL_WIDTH;
constexpr double cell_h = DIAL_CELL_HEIGHT;
constexpr float backdrop_scale = 2.0f;
constexpr int cell_image_w = static_cast<int>(DIAL_CELL_WIDTH * backdrop_scale);
constexpr int cell_image_h = static_cast<int>(DIAL_CELL_HEIGHT * backdrop_scale);
constexpr double cell_grey = DIAL_BACKGROUND_GREY;
constexpr double line_grey = 0.6;
constexpr double line_x = DIAL_KNOB_CENTER;  // the vertical line, the exit arrow's tip
constexpr double line_y = DIAL_KNOB_CENTER;  // the horizontal line, the entry arrow's tip

// What each cell image draws. Output 0 has no entry arrow (its row line
// starts at the label); the last output's row line ends at its centre; the
// first input's column line starts at its centre.
struct CellImage {
  bool entry_arrow;
  bool full_row_line;     // otherwise the left half only
  bool full_column_line;  // otherwise the lower half only
};
constexpr CellImage cell_image_kinds[GAIN_PANEL_CELL_IMAGES] = {
    {true, true, true},    // 0: inner cells
    {true, true, false},   // 1: first input
    {false, true, true},   // 2: first output
    {true, false, true},   // 3: last output
    {false, true, false},  // 4: first input, first output
    {true, false, false},  // 5: first input, last output
};

int cell_image_for(uint32_t input, uint32_t output) {
  const uint32_t last = GAIN_CHANNELS - 1;
  if (input == 0) return output == 0 ? 4 : output == last ? 5 : 1;
  return output == 0 ? 2 : output == last ? 3 : 0;
}

void fill_triangle(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void stroke_line(cairo_t* cr, double x0, double y0, double x1, double y1) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

// Cairo reports a failed image as a surface in an error state, which
// draws nothing; the panel does not test for it.
cairo_surface_t* draw_cell_image(const CellImage& kind) {
  cairo_surface_t* image =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cell_image_w, cell_image_h);
  cairo_t* cr = cairo_create(image);
  cairo_scale(cr, backdrop_scale, backdrop_scale);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, cell_grey, cell_grey, cell_grey, 1);
  cairo_rectangle(cr, 0, 0, cell_w, cell_h);
  cairo_fill(cr);

  cairo_set_source_rgba(cr, line_grey, line_grey, line_grey, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, 1);
  if (kind.entry_arrow) fill_triangle(cr, 5, line_y, 0, line_y - 4, 0, line_y + 4);
  fill_triangle(cr, line_x, cell_h, line_x - 4, cell_h - 5, line_x + 4, cell_h - 5);  // exit arrow
  stroke_line(cr, 0, line_y, kind.full_row_line ? cell_w : line_x, line_y);
  stroke_line(cr, line_x, kind.full_column_line ? 0 : line_y, line_x, cell_h);
  cairo_destroy(cr);
  return image;
}

// A label with default settings and `text`, attached over one block of the
// table; stored in *slot first, so that a failure leaves it to the caller's
// teardown.
bool add_label(GainPanel* panel, Label** slot, const char* text, int32_t left, int32_t right,
               int32_t top, int32_t bottom) {
  *slot = label_new();
  return *slot && label_set_text(*slot, text) &&
         table_add_child(panel->table, (*slot)->widget, left, right, top, bottom, label_padding,
                         label_padding);
}

// The gain dial of one route, stored in its slot first like the labels.
bool add_gain_dial(GainPanel* panel, uint32_t input, uint32_t output) {
  const uint32_t index = input * GAIN_CHANNELS + output;
  Dial* dial = dial_new(0.0f, 1.0f, GAIN_DIAL_STEP);
  panel->dials[index] = dial;
  if (!dial) return false;

  const bool diagonal = input == output;
  dial_set_default(dial, diagonal ? GAIN_DIAL_UNITY_POSITION : 0.0f);
  dial->on_change = gain_dial_changed;
  dial->on_change_data = panel;
  dial->on_annotate = gain_dial_annotate;
  dial->on_annotate_data = panel;
  const float detent = GAIN_DIAL_UNITY_POSITION;
  if (!dial_set_detents(dial, 1, &detent)) return false;
  dial_set_state_max(dial, polarity_state_max);
  dial_set_state_color(dial, 1, polarity_tint[0], polarity_tint[1], polarity_tint[2],
                       polarity_tint[3]);
  dial->toggle_state_default = 0;
  dial->widget->on_press = gain_dial_press;
  std::memcpy(dial->palette[0], diagonal ? diagonal_indicator : off_diagonal_indicator,
              sizeof diagonal_indicator);
  dial->style_flags = dial_style;
  if (panel->touch) {
    dial->touch_fn = panel->touch->touch;
    dial->touch_handle = panel->touch->handle;
    dial->touch_port = GAIN_PORT_FIRST + index;
  }
  dial->backdrop = panel->cell_images[cell_image_for(input, output)];
  dial->backdrop_scale = backdrop_scale;
  dial->base_cache = &panel->dial_cache;
  if (!table_add_child(panel->table, dial->widget, output + 1, output + 2, input + 1, input + 2, 0,
                       0))
    return false;
  gain_dial_set_index(dial->widget, index);
  return true;
}

// Everything after the record; false when memory ran out part way.
bool build(GainPanel* panel, GlUiInstance* instance) {
  panel->root = vbox_new(false, root_spacing);
  if (!panel->root) return false;
  panel->root->instance = instance;
  panel->root->parent = panel->root;
  panel->root->on_press = root_press;

  panel->annotation_font = pango_font_description_from_string("Mono 9px");
  for (int i = 0; i < GAIN_PANEL_CELL_IMAGES; i++)
    panel->cell_images[i] = draw_cell_image(cell_image_kinds[i]);

  panel->table = table_new(table_rows, table_cols);
  if (!panel->table) return false;
  if (!add_label(panel, &panel->heading, "Quillon", 1, table_cols, 0, 1)) return false;

  char text[16];
  for (uint32_t i = 0; i < GAIN_CHANNELS; i++) {
    std::snprintf(text, sizeof text, "In %d", static_cast<int>(i + 1));
    if (!add_label(panel, &panel->input_labels[i], text, 0, 1, i + 1, i + 2)) return false;
    for (uint32_t o = 0; o < GAIN_CHANNELS; o++)
      if (!add_gain_dial(panel, i, o)) return false;
  }
  for (uint32_t o = 0; o < GAIN_CHANNELS; o++) {
    std::snprintf(text, sizeof text, "Out\n%d", static_cast<int>(o + 1));
    if (!add_label(panel, &panel->output_labels[o], text, o + 1, o + 2, output_label_row,
                   output_label_row + 1))
      return false;
  }
  return vbox_pack(panel->root, panel->table, true, true);
}

}  // namespace

GainPanel* gain_panel_new(GlUiInstance* instance, const LV2_Feature* const* features,
                          LV2UI_Write_Function write_fn, LV2UI_Controller controller) {
  GainPanel* panel = static_cast<GainPanel*>(std::calloc(1, sizeof(GainPanel)));
  if (!panel) return nullptr;
  for (const LV2_Feature* const* f = features; f && *f; f++)
    if (std::strcmp((*f)->URI, LV2_UI__touch) == 0)
      panel->touch = static_cast<const LV2UI_Touch*>((*f)->data);
  panel->write_fn = write_fn;
  panel->controller = controller;
  // Nothing the construction does may reach the host.
  panel->suppress_writes = true;
  if (!build(panel, instance)) {
    gain_panel_free(panel);
    return nullptr;
  }
  panel->suppress_writes = false;
  return panel;
}

void gain_panel_free(GainPanel* panel) {
  if (!panel) return;
  for (uint32_t i = 0; i < GAIN_CHANNELS; i++) {
    label_free(panel->input_labels[i]);
    for (uint32_t o = 0; o < GAIN_CHANNELS; o++) dial_free(panel->dials[i * GAIN_CHANNELS + o]);
  }
  for (Label* label : panel->output_labels) label_free(label);
  label_free(panel->heading);
  for (cairo_surface_t* image : panel->cell_images) cairo_surface_destroy(image);
  dial_base_cache_release(&panel->dial_cache);
  if (panel->annotation_font) pango_font_description_free(panel->annotation_font);
  table_free(panel->table);
  vbox_free(panel->root);
  std::free(panel);
}
