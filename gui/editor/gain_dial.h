// The gain dials' side of the editor: the mapping between a dial position
// and a linear gain, and the callbacks every gain dial of the panel carries
// (value changed, dB annotation, press). The host's port events, which put
// a reported gain back onto its dial, are the editor's entry points
// (gl_ui_descriptor.h).
//
// A gain dial's position only ever holds the magnitude of its gain; the
// polarity travels as its click state (1 = inverted). Its matrix index,
// 24 x input + output, sits in the first four bytes of its widget's
// kind_name, and its control port is GAIN_PORT_FIRST plus that index.
#pragma once

#include <cairo.h>
#include <lv2/ui/ui.h>

#include <cstdint>

#include "dial.h"
#include "quillon_ports.h"
#include "widget.h"

// The matrix as the module's ports lay it out: one dial per route, a row per
// input and a column per output, which the panel draws as a square.
static_assert(quillon::num_inputs == quillon::num_outputs);
constexpr uint32_t GAIN_CHANNELS = quillon::num_inputs;
constexpr uint32_t GAIN_DIAL_COUNT = quillon::num_gains;
constexpr uint32_t GAIN_PORT_FIRST = quillon::first_gain_port;

// The position of unity gain: 0.96^8, so that 2^(25 p^(1/8) - 24) is exactly
// 1; worked in double, and rounded to single only where it is used.
constexpr double GAIN_DIAL_UNITY_POWER = 0.96 * 0.96 * 0.96 * 0.96 * 0.96 * 0.96 * 0.96 * 0.96;
constexpr float GAIN_DIAL_UNITY_POSITION = static_cast<float>(GAIN_DIAL_UNITY_POWER);
// The dial grid: unity lies on step 192 exactly; the highest step inside
// 0..1 is 266 (gain 1.9975).
constexpr uint32_t GAIN_DIAL_UNITY_STEP = 192;
constexpr float GAIN_DIAL_STEP = static_cast<float>(GAIN_DIAL_UNITY_POWER / GAIN_DIAL_UNITY_STEP);

// The linear gain 2^(25 |p|^(1/8) - 24) of position p, worked in double and
// rounded to single; position 0 is silence (exactly 0).
float gain_dial_position_to_gain(float position);

// The position whose gain is |gain|: 0 for a zero gain or one below 2^-24,
// above 1 for magnitudes above 2 (the dial clamps it); a NaN gives a NaN.
float gain_dial_gain_to_position(float gain);

// The matrix index kept in a gain dial's kind name.
uint32_t gain_dial_index(const Widget* dial_widget);
void gain_dial_set_index(Widget* dial_widget, uint32_t index);

// The annotation text of a dial: its gain in dB with one decimal, behind a
// "Ø" when its polarity is inverted; "-infdB" at position 0. At most 15
// bytes and its terminator.
constexpr int GAIN_DIAL_ANNOTATION_BYTES = 16;
void gain_dial_annotation_text(const Dial* dial, char text[GAIN_DIAL_ANNOTATION_BYTES]);

// The dial's on_change, with the panel as data: recolours the indicator
// (near-black at silence, green at exactly unity, near-white otherwise) and,
// unless the panel suppresses writes, writes the signed gain to the dial's
// port. Always true.
bool gain_dial_changed(Widget* dial_widget, void* panel);

// The dial's on_annotate, with the panel as data: the annotation text in
// white on a translucent black box, centred on the dial's bottom edge.
// Leaves the context's state as it found it, with an empty path.
void gain_dial_annotate(Dial* dial, cairo_t* cr, void* panel);

// The dial widget's on_press. The middle button routes the dial's input row
// exclusively: a silent dial goes to unity and every other dial of its row
// to silence; a sounding dial silences the whole row. It takes the grab and
// starts no drag, click or touch. Every other button is the dial's own
// press. An insensitive dial takes nothing.
Widget* gain_dial_press(Widget* dial_widget, const WidgetEvent* event);
