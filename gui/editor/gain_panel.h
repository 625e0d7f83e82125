// The gain panel: the editor's whole content. A root vertical box holds a
// table of 26 rows by 25 columns: the heading over the dial columns in row
// 0, the input labels down column 0, the output labels along row 25, and
// between them one gain dial per route, the dial of input i and output o in
// row 1 + i and column 1 + o. Behind each dial lies one of six cell images
// which together draw the routing diagram: a line along every input row,
// one down every output column, and the arrows where signal enters and
// leaves each cell.
//
// The panel owns the whole widget tree, root included, the cell images with
// the dials' cached knob pictures over them, and the annotation font; the UI instance only refers
// to the root. It is also the data every gain dial hands to its callbacks (gain_dial.h).
#pragma once

#include <cairo.h>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <pango/pango.h>

#include "dial.h"
#include "gain_dial.h"
#include "gl_ui_instance.h"
#include "label.h"
#include "widget.h"

constexpr int GAIN_PANEL_CELL_IMAGES = 6;

struct GainPanel {
  LV2UI_Write_Function write_fn;  // the host's, called for every change
  LV2UI_Controller controller;    // handed back to write_fn
  const LV2UI_Touch* touch;       // ui:touch, or none
  Widget* root;                   // vertical box; its own parent
  Widget* table;
  Dial* dials[GAIN_DIAL_COUNT];         // index 24 x input + output
  Label* input_labels[GAIN_CHANNELS];   // "In 1" .. "In 24"
  Label* output_labels[GAIN_CHANNELS];  // "Out\n1" .. "Out\n24"
  Label* heading;
  cairo_surface_t* cell_images[GAIN_PANEL_CELL_IMAGES];  // dial backdrops, twice a dial's cell
  DialBaseCache dial_cache;  // the dials' knobs over those backdrops, released with them
  PangoFontDescription* annotation_font;  // "Mono 9px"
  bool suppress_writes;                   // dial changes are not written while set
};

// Builds the panel for `instance`, taking ui:touch from the NULL-terminated
// `features` and keeping the write function and controller. The root gets
// the instance and the root press handler; nothing is written to the host.
// Returns none, having released everything it made, when memory runs out.
GainPanel* gain_panel_new(GlUiInstance* instance, const LV2_Feature* const* features,
                          LV2UI_Write_Function write_fn, LV2UI_Controller controller);

// Releases every widget, the cell images, the font and the record (none is
// fine). Also takes a panel that gain_panel_new left half built.
void gain_panel_free(GainPanel* panel);
