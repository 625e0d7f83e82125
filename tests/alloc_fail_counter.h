// The countdown and the live count behind tests/alloc_fail.h, and its three
// calls, for the two allocators that feed them (tests/alloc_fail.cpp, which
// wraps the allocator of statically linked code, and
// tests/module_alloc_fail.cpp, which interposes it for a loaded module).
// This header defines them: exactly one allocator source of a binary
// includes it.
#pragma once

#include "alloc_fail.h"

namespace {

long countdown = 0;  // counted allocations until the failing one; 0: disarmed
bool hit = false;
long live_count = 0;  // counted blocks not yet released

// Counts one allocation that may fail; true when it is the one that must.
bool count_down() {
  if (countdown == 0 || --countdown > 0) return false;
  hit = true;
  return true;
}

}  // namespace

namespace alloc_fail {
void fail_nth(long n) {
  countdown = n;
  hit = false;
}
bool failed() { return hit; }
long live() { return live_count; }
}  // namespace alloc_fail
