// Hostile text for a lone label: any bytes as plain text or behind the
// markup prefix (broken markup, invalid UTF-8, long runs, line breaks), in
// several fonts, framed or not, at widget scales from 1/4 to 8
// and with size floors, measured and drawn on a real cairo image surface.
//
// Invariants: the label keeps a copy of exactly the text it was given; its
// size is finite and not negative, and never shrinks while the scale stays
// the same; the context it drew on is in no error state.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cairo.h>

#include "fuzz_support.h"
#include "label.h"

namespace {

std::string text(FuzzedDataProvider& data) {
  std::string t = data.ConsumeRandomLengthString(200);
  if (data.ConsumeBool()) t = "<markup>" + t + (data.ConsumeBool() ? "</markup>" : "");
  return t;
}

// Fonts as the editor names them, and a few beyond: an empty description,
// large and tiny sizes. (Descriptions of random text would test Pango's
// parser and make cairo leak names of faces it cannot find.)
void set_font(Label* label, FuzzedDataProvider& data) {
  static const char* const fonts[] = {"Sans 11px",   "Mono 9px", "Sans Bold 13px",
                                      "Serif 200px", "Sans 1px", ""};
  std::free(label->font);
  label->font = nullptr;
  if (data.ConsumeBool()) label->font = strdup(fonts[data.ConsumeIntegralInRange<int>(0, 5)]);
}

constexpr int kMaxSteps = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  Label* label = label_new();
  require(label != nullptr, "label_new failed with memory to spare");
  label->framed = data.ConsumeBool();
  label->is_enabled = data.ConsumeBool();
  label->min_w = data.ConsumeFloatingPointInRange<float>(0.0f, 300.0f);
  label->min_h = data.ConsumeFloatingPointInRange<float>(0.0f, 100.0f);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 120);

  float last_w = 0.0f, last_h = 0.0f, last_scale = label->widget->scale;
  for (int n = 0; n < kMaxSteps && data.remaining_bytes() > 0; ++n) {
    switch (data.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: {
        const std::string t = text(data);
        require(label_set_text(label, t.c_str()), "label_set_text failed with memory to spare");
        require(std::strcmp(label->text, t.c_str()) == 0,
                "the label keeps another text than it was given");
        break;
      }
      case 1:
        set_font(label, data);
        break;
      case 2:
        label->widget->scale = data.ConsumeFloatingPointInRange<float>(0.25f, 8.0f);
        break;
      case 3: {
        int32_t w = 0, h = 0;
        label_measure(label->widget, &w, &h);
        break;
      }
      default: {
        cairo_t* cr = cairo_create(surface);
        cairo_rectangle_t area = {data.ConsumeFloatingPointInRange<double>(-50, 250),
                                  data.ConsumeFloatingPointInRange<double>(-50, 150),
                                  data.ConsumeFloatingPointInRange<double>(0, 250),
                                  data.ConsumeFloatingPointInRange<double>(0, 150)};
        label_draw(label->widget, cr, &area);
        require(cairo_status(cr) == CAIRO_STATUS_SUCCESS,
                "drawing left the context in an error state");
        cairo_destroy(cr);
        break;
      }
    }
    require(std::isfinite(label->width) && std::isfinite(label->height) && label->width >= 0 &&
                label->height >= 0,
            "a label size that is not a finite size");
    if (label->rendered_scale == last_scale)
      require(label->width >= last_w && label->height >= last_h,
              "the label shrank within one scale");
    last_w = label->width;
    last_h = label->height;
    last_scale = label->rendered_scale;
  }
  cairo_surface_destroy(surface);
  label_free(label);
  return 0;
}
