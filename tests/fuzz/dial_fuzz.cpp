// Hostile input for a lone dial, in configurations the editor does not use
// as well as its own: any range and grid a dial can hold, wrapping or not,
// snapping or not, up to 33 detents, up to three click states, any style;
// then presses, releases, drags and scrolls at any int32 point with any
// button and modifiers, crossings, values and states set directly, and
// drawing on a real cairo image surface at widget scales from 1/4 to 8 and
// at scales that are no positive number.
//
// Invariants after every operation: the value is a finite number, inside
// the range (snapping may put it up to half a step past an end, and wrapping
// round a rounding error past the seam), and on the grid when the dial snaps; the click state lies
// in 0 .. its maximum; the cairo context that the dial drew on is in no error state.
//
// The grids are kept to what single precision can hold: at most 2^16 steps,
// a step no finer than 2^-16 of the largest bound, so that a grid point
// snaps to itself, and a grid point past either end still finite.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <cairo.h>

#include "dial.h"
#include "fuzz_support.h"

namespace {

// A range and step from any floats; false when they are not a grid that
// single precision holds (see above).
bool pick_grid(FuzzedDataProvider& data, float* lower, float* upper, float* step) {
  *lower = fuzz_float(data);
  *upper = fuzz_float(data);
  *step = fuzz_float(data);
  // dial_new refuses exactly what its contract says it refuses.
  const bool valid = std::isfinite(*lower) && std::isfinite(*upper) && *lower < *upper &&
                     std::isfinite(*upper - *lower) && std::isfinite(*step) && *step > 0.0f;
  Dial* probe = dial_new(*lower, *upper, *step);
  require((probe != nullptr) == valid, "dial_new accepted or refused against its contract");
  dial_free(probe);
  if (!valid) return false;
  const float largest = std::fmax(std::fmax(std::fabs(*lower), std::fabs(*upper)), 1e-30f);
  return (*upper - *lower) / *step <= 65536.0f && *step >= largest * 0x1p-16f &&
         std::isfinite(*upper + *step) && std::isfinite(*lower - *step);
}

float sane(FuzzedDataProvider& data, float lo, float hi) {
  return data.ConsumeFloatingPointInRange<float>(lo, hi);
}

void check(const Dial* d) {
  const float v = d->value;
  require(std::isfinite(v), "a dial value that is not finite");
  // Snapping may go half a step past an end; wrapping round may round a
  // value onto the far side of the seam.
  const float slack = (d->snap_to_step ? d->step * 0.5f : 0.0f) +
                      (d->wraps ? (d->upper - d->lower) * 0x1p-20f : 0.0f);
  require(v >= d->lower - slack && v <= d->upper + slack, "a dial value outside its range");
  if (d->snap_to_step)
    require(v == d->lower + std::rint((v - d->lower) / d->step) * d->step,
            "a dial value off its grid");
  require(d->toggle_state >= 0 && d->toggle_state <= d->toggle_state_max,
          "a click state beyond its maximum");
}

int32_t coordinate(FuzzedDataProvider& data) {
  return data.ConsumeBool() ? data.ConsumeIntegralInRange<int32_t>(-60, 120)
                            : data.ConsumeIntegral<int32_t>();
}

WidgetEvent event(FuzzedDataProvider& data) {
  WidgetEvent e;
  e.x = coordinate(data);
  e.y = coordinate(data);
  e.modifiers = data.ConsumeIntegralInRange<int32_t>(0, 15);
  e.scroll_dir = data.ConsumeIntegralInRange<int32_t>(-1, 5);
  e.button = data.ConsumeIntegralInRange<int32_t>(-1, 5);
  return e;
}

float widget_scale(FuzzedDataProvider& data) {
  return data.ConsumeBool() ? sane(data, 0.25f, 8.0f) : data.ConsumeBool() ? 1.0f : 2.0f;
}

void touch(LV2UI_Feature_Handle, uint32_t, bool) {}

constexpr int kMaxSteps = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  float lower, upper, step;
  if (!pick_grid(data, &lower, &upper, &step)) return 0;
  Dial* dial = dial_new(lower, upper, step);
  dial->snap_to_step = data.ConsumeBool();
  dial->wraps = data.ConsumeIntegralInRange<int>(0, 3) == 0;
  dial->style_flags = data.ConsumeIntegralInRange<int32_t>(0, 31);
  dial->drag_gain = sane(data, 1e-6f, 1.0f) * (upper - lower);
  dial->scroll_step_factor = sane(data, 0.1f, 10.0f);
  dial->scroll_boost_enabled = data.ConsumeBool();
  dial->is_enabled = data.ConsumeIntegralInRange<int>(0, 7) != 0;
  if (data.ConsumeBool()) {
    dial->touch_fn = touch;
    dial->touch_port = 48;
  }
  dial_set_state_max(dial, data.ConsumeIntegral<int32_t>());
  // The dial does not clamp its default: near the range, or any finite float
  // at all, so that the arc from a default far outside is drawn too.
  const float default_value = data.ConsumeBool() ? lower + sane(data, -1.0f, 2.0f) * (upper - lower)
                                                 : data.ConsumeFloatingPoint<float>();
  dial_set_default(dial, std::isfinite(default_value) ? default_value : lower);
  std::vector<float> detents(data.ConsumeIntegralInRange<size_t>(0, 34));
  for (float& d : detents) d = lower + sane(data, 0.0f, 1.0f) * (upper - lower);
  dial_set_detents(dial, static_cast<int32_t>(detents.size()), detents.data());
  dial->widget->scale = widget_scale(data);
  int32_t w = 0, h = 0;
  dial_measure(dial->widget, &w, &h);
  dial->widget->rect = {0, 0, double(w), double(h)};
  // A new dial holds 0, inside its range or not; its owner sets a value first.
  dial_set_value(dial, lower);
  dial_set_value(dial, fuzz_float(data));
  check(dial);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 80);
  for (int n = 0; n < kMaxSteps && data.remaining_bytes() > 0; ++n) {
    const WidgetEvent e = event(data);
    switch (data.ConsumeIntegralInRange<int>(0, 8)) {
      case 0:
        dial_press(dial->widget, &e);
        break;
      case 1:
        dial_release(dial->widget, &e);
        break;
      case 2:
      case 3:
        dial_drag(dial->widget, &e);
        break;
      case 4:
        dial_scroll(dial->widget, &e);
        break;
      case 5:
        data.ConsumeBool() ? dial_enter(dial->widget) : dial_leave(dial->widget);
        break;
      case 6:
        dial_set_value(dial, fuzz_float(data));
        break;
      case 7:
        dial_set_state(dial, data.ConsumeIntegral<int32_t>());
        break;
      default: {
        cairo_t* cr = cairo_create(surface);
        cairo_rectangle_t area = {double(e.x % 100), double(e.y % 100),
                                  double(data.ConsumeIntegralInRange<int>(0, 80)),
                                  double(data.ConsumeIntegralInRange<int>(0, 80))};
        // Drawing also takes scales that are not a positive number, and
        // draws nothing at them; measuring is only asked at real scales.
        static const float unusable[] = {NAN, 0.0f, -0.0f, -1.0f, INFINITY, -INFINITY};
        const float scale = dial->widget->scale;
        if (data.ConsumeIntegralInRange<int>(0, 3) == 0)
          dial->widget->scale = unusable[data.ConsumeIntegralInRange<int>(0, 5)];
        dial_draw(dial->widget, cr, &area);
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
          std::fprintf(stderr, "cairo: %s at widget scale %g\n",
                       cairo_status_to_string(cairo_status(cr)), dial->widget->scale);
        dial->widget->scale = scale;
        require(cairo_status(cr) == CAIRO_STATUS_SUCCESS,
                "drawing left the context in an error state");
        cairo_destroy(cr);
        break;
      }
    }
    check(dial);
  }
  cairo_surface_destroy(surface);
  dial_free(dial);
  return 0;
}
