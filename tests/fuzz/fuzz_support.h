// What the harnesses share: float values of every kind decoded from fuzz
// input (raw bits, the special values a host may hand over: NaN, infinities,
// subnormals, signed zeros, the largest floats; and plain small numbers), and
// the check that stops a run when an invariant breaks.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

inline float float_of_bits(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

inline uint32_t bits_of_float(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

inline float fuzz_float(FuzzedDataProvider& data) {
  const uint8_t kind = data.ConsumeIntegral<uint8_t>();
  const uint32_t raw = data.ConsumeIntegral<uint32_t>();
  const bool negative = kind & 0x80;
  float v;
  switch (kind & 7) {
    case 0:
      return float_of_bits(raw);
    case 1:
      v = static_cast<float>(static_cast<int8_t>(raw)) / 64.0f;
      break;  // exact small steps
    case 2:
      v = 0.0f;
      break;
    case 3:
      v = float_of_bits(0x7f800001u | (raw & 0x007fffffu));
      break;  // NaN, quiet or signalling
    case 4:
      v = std::numeric_limits<float>::infinity();
      break;
    case 5:
      v = float_of_bits(raw & 0x007fffffu);
      break;  // subnormal (or zero)
    case 6:
      v = std::numeric_limits<float>::max();
      break;
    default:
      v = static_cast<float>(static_cast<int16_t>(raw)) / 16384.0f;
      break;  // -2 .. 2
  }
  return negative ? -v : v;
}

// A broken invariant: says which and stops the run, so that libFuzzer keeps
// the input as a crash.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  __builtin_trap();
}
