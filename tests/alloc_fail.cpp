// The wrapped allocator of tests/alloc_fail.h.
#include "alloc_fail.h"

#include <cstddef>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);
}

namespace {
long countdown = 0;  // allocations until the failing one; 0: disarmed
bool hit = false;
long live_count = 0;

// True when this allocation is the one that must fail.
bool fail_now() {
  if (countdown == 0) return false;
  if (--countdown > 0) return false;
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

extern "C" {
void* __wrap_malloc(size_t size) {
  if (fail_now()) return nullptr;
  void* p = __real_malloc(size);
  if (p) live_count++;
  return p;
}

void* __wrap_calloc(size_t count, size_t size) {
  if (fail_now()) return nullptr;
  void* p = __real_calloc(count, size);
  if (p) live_count++;
  return p;
}

void* __wrap_realloc(void* old, size_t size) {
  if (fail_now()) return nullptr;
  void* p = __real_realloc(old, size);
  if (p && !old) live_count++;
  return p;
}

void __wrap_free(void* p) {
  if (p) live_count--;
  __real_free(p);
}
}
