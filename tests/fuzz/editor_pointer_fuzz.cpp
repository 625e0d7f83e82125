// Hostile pointer input for the editor: sequences of moves, presses,
// drags, releases, scrolls and crossings of any button and modifiers, at
// dial centres, anywhere in and around the view, in the letterbox bars and
// on the "GUI Scaling" menu's cells, at any scroll delta, with window
// resizes, port changes and idle calls in between, on an editor of any
// backing scale. The host model (one grabbed flag per port: no start while
// grabbed, no end while released, no dial write while released) at every
// touch notice and write; the other invariants (EditorRig::check) after
// every idle call; the touch invariants (EditorRig::check_touches) after
// every release and, with every button let go and the pointer gone (which
// leaves nothing grabbed), at the end of every input.
#include <algorithm>
#include <cstdint>

#include "editor_rig.h"

namespace {

// Where the next event happens, in view coordinates.
void pick_point(FuzzedDataProvider& data, const EditorRig& rig, double* x, double* y) {
  const GlUiInstance* in = rig.instance;
  const NSSize size = rig.view_size();
  switch (data.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:  // on or near a dial
      rig.dial_centre(data.ConsumeIntegralInRange<uint32_t>(0, GAIN_DIAL_COUNT - 1), x, y);
      *x += data.ConsumeIntegralInRange<int>(-24, 24);
      *y += data.ConsumeIntegralInRange<int>(-24, 24);
      return;
    case 1:  // anywhere in the view or a little outside
      *x = data.ConsumeFloatingPointInRange<double>(-40.0, size.width + 40.0);
      *y = data.ConsumeFloatingPointInRange<double>(-40.0, size.height + 40.0);
      return;
    case 2:  // in a letterbox bar (left or top; the view's edge when there is none)
      *x = data.ConsumeFloatingPointInRange<double>(0.0, in->viewport_x);
      *y = data.ConsumeFloatingPointInRange<double>(0.0, in->viewport_y);
      return;
    case 3: {  // the centre of one of the menu's 9 x 5 cells
      const double cx = (data.ConsumeIntegralInRange<int>(0, 8) + 0.5) * in->content_w / 9.0;
      const double cy = (data.ConsumeIntegralInRange<int>(0, 4) + 0.5) * in->content_h / 5.0;
      *x = cx / in->pointer_scale + in->viewport_x;
      *y = cy / in->pointer_scale + in->viewport_y;
      return;
    }
    default:  // any double at all: huge, infinite, NaN
      *x = data.ConsumeFloatingPoint<double>();
      *y = data.ConsumeFloatingPoint<double>();
      return;
  }
}

// The event types of one button class: down, dragged, up.
struct ButtonTypes {
  NSEventType down, dragged, up;
};
ButtonTypes types_of(int button) {
  if (button == 0)
    return {NSEventTypeLeftMouseDown, NSEventTypeLeftMouseDragged, NSEventTypeLeftMouseUp};
  if (button == 1)
    return {NSEventTypeRightMouseDown, NSEventTypeRightMouseDragged, NSEventTypeRightMouseUp};
  return {NSEventTypeOtherMouseDown, NSEventTypeOtherMouseDragged, NSEventTypeOtherMouseUp};
}

// What a window can report: 1 and 2 as screens do, any scale from 1 to 4,
// and below 1 (0 when it has no screen), which the editor ignores. Larger
// scales are left out: the platform would make a drawable of that many
// times the view's pixels. A display costs the square of the scale, so the
// odd scales come up less often than 1 and 2.
double backing_scale(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
    case 1:
      return 2.0;
    case 2:
      return data.ConsumeFloatingPointInRange<double>(1.0, 4.0);
    case 3:
      return data.ConsumeFloatingPointInRange<double>(0.0, 1.0);
    default:
      return 1.0;
  }
}

double scroll_delta(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return 0.0;
    case 1:
      return static_cast<double>(fuzz_float(data));
    default:
      return data.ConsumeIntegralInRange<int>(-3, 3);
  }
}

NSUInteger modifiers(FuzzedDataProvider& data) {
  // Shift, Control, Option, Command and Caps Lock, in any combination.
  return static_cast<NSUInteger>(data.ConsumeIntegralInRange<int>(0, 31)) << 16;
}

// Every tick that draws uploads the whole canvas and rasterises it, and a
// resize redraws all of it: both are kept few per input. The end of an
// input draws once (EditorRig::let_go delivers its events without drawing).
constexpr int kMaxSteps = 48;
constexpr int kMaxTicks = 1;
constexpr int kMaxResizes = 1;

// Opening an editor (a GL context above all) costs far more than an input,
// so three stay open: one at backing scale 1, one at 2 and one at the last
// other scale, replaced when another comes. Each serves input after input
// while EditorRig::settle can bring it back; one that cannot is replaced.
EditorRig& editor_for(double scale) {
  struct Kept {
    EditorRig* rig;
    double scale;
  };
  static Kept kept[3] = {};
  Kept& slot = kept[scale == 1.0 ? 0 : scale == 2.0 ? 1 : 2];
  const bool same = slot.rig && std::memcmp(&slot.scale, &scale, sizeof scale) == 0;
  if (!same || !slot.rig->settle()) {
    delete slot.rig;
    slot.rig = new EditorRig(scale);
    slot.scale = scale;
    require(slot.rig->instance != nullptr, "the editor could not be opened");
    slot.rig->tick();
    slot.rig->check();
    slot.rig->snapshot();
  }
  return *slot.rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const double scale = backing_scale(data);
  EditorRig& rig = editor_for(scale);
  // A window up to twice the editor's size each way, within a 5K screen's
  // pixels: the canvas grows with the window, and every display uploads all
  // of it.
  const NSSize natural = rig.natural_view_size();
  const int max_w = std::max(1, int(std::min(2.0 * natural.width, 5120 / std::max(scale, 1.0)))),
            max_h = std::max(1, int(std::min(2.0 * natural.height, 2880 / std::max(scale, 1.0))));

  int ticks = 0, resizes = 0;
  for (int step = 0; step < kMaxSteps && data.remaining_bytes() > 0; ++step) {
    double x = 0, y = 0;
    const int op = data.ConsumeIntegralInRange<int>(0, 9);
    if (op <= 5) pick_point(data, rig, &x, &y);
    const int button = data.ConsumeIntegralInRange<int>(0, 4);
    switch (op) {
      case 0:
        rig.post(NSEventTypeMouseMoved, x, y);
        break;
      case 1:
        rig.post(types_of(button).down, x, y, button, modifiers(data));
        break;
      case 2:
        rig.post(types_of(button).dragged, x, y, button, modifiers(data));
        break;
      case 3:
        // Delivered at once (a turn of the run loop without the idle call,
        // so nothing is drawn), for the touch invariant after a release.
        rig.post(types_of(button).up, x, y, button, modifiers(data));
        platform::run_turn();
        rig.check_touches(false);
        break;
      case 4: {
        const double dx = scroll_delta(data), dy = scroll_delta(data);
        rig.post(NSEventTypeScrollWheel, x, y, 0, modifiers(data), dx, dy);
        break;
      }
      case 5:
        rig.post(data.ConsumeBool() ? NSEventTypeMouseEntered : NSEventTypeMouseExited, x, y);
        break;
      case 6:
        rig.post(NSEventTypeFlagsChanged, 0, 0, 0, modifiers(data));
        break;
      case 7: {  // the user resizes the host's window
        const int w = data.ConsumeIntegralInRange<int>(1, max_w),
                  h = data.ConsumeIntegralInRange<int>(1, max_h);
        if (resizes++ < kMaxResizes) rig.resize_window(w, h);
        break;
      }
      case 8: {  // the host reports a gain
        const float gain = fuzz_float(data);
        rig.port_event(48 + data.ConsumeIntegralInRange<uint32_t>(0, GAIN_DIAL_COUNT - 1),
                       sizeof gain, 0, &gain);
        break;
      }
      default:
        if (ticks < kMaxTicks) {
          ticks++;
          rig.tick();
          rig.check();
        }
        break;
    }
  }
  rig.tick();  // delivers what is still queued
  rig.check();
  rig.let_go();
  return 0;
}
