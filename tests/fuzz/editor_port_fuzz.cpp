// Hostile port events for the editor: any port number, any buffer size, any
// format, a missing buffer, and gain values of every kind (NaN, infinities,
// subnormals, huge values, negative zero), and now and then an idle call.
// Invariants: nothing is written back to the host after any event, the
// dial of the event's port keeps to EditorRig::check_dial, and at the end
// EditorRig::check holds.
//
// One editor serves every input (opening one takes longer than a run of
// events): each input starts by reporting 0 on every gain port, which puts
// each dial's value and polarity, all that port events change, back to
// where a new editor has them.
#include <cstdint>
#include <memory>

#include "editor_rig.h"

namespace {

uint32_t pick_port(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return data.ConsumeIntegralInRange<uint32_t>(0, 47);  // audio ports
    case 1:
      return data.ConsumeIntegral<uint32_t>();
    default:
      return data.ConsumeIntegralInRange<uint32_t>(48, 623);
  }
}

uint32_t pick_format(FuzzedDataProvider& data) {
  return data.ConsumeIntegralInRange<int>(0, 3) == 0 ? data.ConsumeIntegral<uint32_t>() : 0;
}

constexpr int kMaxEvents = 256;
constexpr int kMaxTicks = 1;         // a tick draws, which costs as much as many events
constexpr uint32_t kMaxBuffer = 64;  // bytes actually handed over, whatever the size says

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  // Kept for the life of the process: it must not outlive the platform's
  // own statics at exit.
  static EditorRig& rig = *new EditorRig(1.0);
  require(rig.instance != nullptr, "the editor could not be opened");
  const float zero = 0.0f;
  for (uint32_t k = 0; k < GAIN_DIAL_COUNT; ++k) rig.port_event(48 + k, sizeof zero, 0, &zero);
  rig.check();

  int ticks = 0;
  for (int n = 0; n < kMaxEvents && data.remaining_bytes() > 0; ++n) {
    if (data.ConsumeIntegralInRange<int>(0, 15) == 0) {
      if (ticks++ < kMaxTicks) rig.tick();
      continue;
    }
    const uint32_t port = pick_port(data);
    const uint32_t format = pick_format(data);
    const uint32_t declared = data.ConsumeBool() ? sizeof(float) : data.ConsumeIntegral<uint32_t>();
    // Format 0 is one float, whatever the declared size; another format
    // brings a buffer of its own length.
    const uint32_t length = format == 0 ? sizeof(float) : std::min(declared, kMaxBuffer);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[length ? length : 1]);
    if (format == 0) {
      const float v = fuzz_float(data);
      std::memcpy(buffer.get(), &v, sizeof v);
    } else {
      for (uint32_t i = 0; i < length; ++i) buffer[i] = data.ConsumeIntegral<uint8_t>();
    }
    const bool missing = data.ConsumeIntegralInRange<int>(0, 31) == 0;
    rig.port_event(port, declared, format, missing ? nullptr : buffer.get());
    require(rig.writes.empty(), "a port event was written back to the host");
    if (port - 48 < GAIN_DIAL_COUNT) rig.check_dial(port - 48);
  }
  rig.check();
  return 0;
}
