// Gain dial callbacks and the position <-> gain mapping.
#include "gain_dial.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gain_panel.h"

namespace {

// gain = 2^(25 p^(1/8) - 24) = exp(p^(1/8) x 25 ln 2 - 24 ln 2): the top of
// the range (p = 1) is +6 dB, the smallest position above 0 about -144 dB.
constexpr double gain_ln_slope = 17.32867951399863;    // 25 ln 2
constexpr double gain_ln_offset = 16.635532333438686;  // 24 ln 2

// The inverse: p^(1/8) = (6 log2 g + 144) / 150 = (0.04 / ln 2) ln g + 0.96.
constexpr double root_per_ln_gain = 0.05770780163555853;  // 0.04 / ln 2
constexpr double root_at_unity = 0.9600000000000001;      // 0.96

// What a gain dial sends: one float per write, the float protocol.
constexpr uint32_t float_protocol = 0;

// Indicator colours: silence, exactly unity, anything else.
constexpr float silent_indicator[3] = {0.05f, 0.05f, 0.05f};
constexpr float unity_indicator[3] = {0.2f, 1.0f, 0.2f};
constexpr float sounding_indicator[3] = {0.95f, 0.95f, 0.95f};

// The middle button routes a whole row.
constexpr int32_t route_button = 2;

// Corner radius of the annotation's box.
constexpr double annotation_corner = 3.0;

}  // namespace

float gain_dial_position_to_gain(float position) {
  if (position == 0.0f) return 0.0f;
  const double root = std::pow(static_cast<double>(std::fabs(position)), 0.125);
  return static_cast<float>(std::exp(root * gain_ln_slope - gain_ln_offset));
}

float gain_dial_gain_to_position(float gain) {
  if (gain == 0.0f) return 0.0f;
  const double ln_gain = static_cast<double>(std::log(std::fabs(gain)));  // logf, widened
  const double root = root_per_ln_gain * ln_gain + root_at_unity;
  if (root < 0.0) return 0.0f;  // below 2^-24
  const double squared = root * root;
  const double fourth = squared * squared;
  return static_cast<float>(fourth * fourth);
}

uint32_t gain_dial_index(const Widget* dial_widget) {
  uint32_t index;
  std::memcpy(&index, dial_widget->kind_name, sizeof index);
  return index;
}

void gain_dial_set_index(Widget* dial_widget, uint32_t index) {
  std::memcpy(dial_widget->kind_name, &index, sizeof index);
}

void gain_dial_annotation_text(const Dial* dial, char text[GAIN_DIAL_ANNOTATION_BYTES]) {
  const char* format = dial->toggle_state == 1 ? "Ø%+4.1fdB" : "%+4.1fdB";
  const float gain = gain_dial_position_to_gain(dial->value);
  const float db = 20.0f * std::log10(gain);  // single precision throughout; log10(0) is -inf
  std::snprintf(text, GAIN_DIAL_ANNOTATION_BYTES, format, static_cast<double>(db));
}

bool gain_dial_changed(Widget* dial_widget, void* data) {
  GainPanel* panel = static_cast<GainPanel*>(data);
  const uint32_t index = gain_dial_index(dial_widget);
  if (!panel || index >= GAIN_DIAL_COUNT) return true;
  Dial* dial = panel->dials[index];
  float gain = gain_dial_position_to_gain(dial->value);

  const float* indicator = gain == 0.0f   ? silent_indicator
                           : gain == 1.0f ? unity_indicator
                                          : sounding_indicator;
  std::memcpy(dial->palette[0], indicator, sizeof silent_indicator);  // alpha untouched

  if (!panel->suppress_writes && panel->write_fn) {
    if (dial->toggle_state == 1) gain = -gain;  // the sign bit flips: silence becomes -0
    panel->write_fn(panel->controller, GAIN_PORT_FIRST + index, sizeof gain, float_protocol, &gain);
  }
  return true;
}

void gain_dial_annotate(Dial* dial, cairo_t* cr, void* data) {
  const GainPanel* panel = static_cast<const GainPanel*>(data);
  char text[GAIN_DIAL_ANNOTATION_BYTES];
  gain_dial_annotation_text(dial, text);

  cairo_save(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, panel->annotation_font);
  pango_layout_set_text(layout, text, -1);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);

  // The text's bottom edge on the middle of the dial's bottom edge. A box
  // that would reach past the cell (the dial's width, or less where its
  // widget is narrower) is drawn narrower, scaled about the cell's centre
  // until it fits; one that fits is drawn as it is.
  const double centre = dial->width * 0.5;
  double cell = dial->width;
  const Widget* w = dial->widget;
  if (w && w->rect.width > 0 && w->scale > 0) cell = std::fmin(cell, w->rect.width / w->scale);
  const double left = tw * 0.5 + 1.0, right = tw * 0.5 + 2.0;  // the box about the centre
  const double fit = std::fmin(centre / left, (cell - centre) / right);
  if (fit < 1.0 && fit > 0.0) {
    cairo_translate(cr, centre, 0);
    cairo_scale(cr, fit, 1.0);
    cairo_translate(cr, -centre, 0);
  }
  cairo_translate(cr, centre, dial->height);
  cairo_translate(cr, -tw * 0.5, -th);

  // A box one pixel wider than the text on the left and two on the right,
  // one higher at the top, with rounded corners.
  const double r = annotation_corner;
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_new_sub_path(cr);
  cairo_arc(cr, tw - 1, 2, r, -M_PI / 2.0, 0);
  cairo_arc(cr, tw - 1, th - 3, r, 0, M_PI / 2.0);
  cairo_arc(cr, 2, th - 3, r, M_PI / 2.0, M_PI);
  cairo_arc(cr, 2, 2, r, M_PI, 3.0 * M_PI / 2.0);
  cairo_close_path(cr);
  cairo_fill(cr);

  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_move_to(cr, 0, 0);
  pango_cairo_show_layout(cr, layout);

  g_object_unref(layout);
  cairo_restore(cr);
  cairo_new_path(cr);
}

Widget* gain_dial_press(Widget* dial_widget, const WidgetEvent* event) {
  Dial* dial = static_cast<Dial*>(dial_widget->priv);
  if (!dial->is_enabled) return nullptr;
  if (event->button != route_button) return dial_press(dial_widget, event);

  GainPanel* panel = static_cast<GainPanel*>(dial->on_change_data);
  const uint32_t index = gain_dial_index(dial_widget);
  if (!panel || index >= GAIN_DIAL_COUNT) return dial_widget;
  const uint32_t row = index / GAIN_CHANNELS * GAIN_CHANNELS;
  const uint32_t column = index - row;

  // Silent: route this input to this output alone at unity. Sounding:
  // silence the row. Dials already at their target write nothing.
  const float own_target = dial->value == 0.0f ? GAIN_DIAL_UNITY_POSITION : 0.0f;
  for (uint32_t i = 0; i < GAIN_CHANNELS; i++)
    dial_set_value(panel->dials[row + i], i == column ? own_target : 0.0f);
  return dial_widget;
}
