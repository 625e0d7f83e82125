// The wrapped allocator of tests/alloc_fail.h.
#include <cstddef>

#include "alloc_fail.h"
#include "alloc_fail_counter.h"

extern "C" {
// The linker's --wrap binds these names to the unwrapped allocator; a plain malloc call inside a
// wrapper would recurse.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void __real_free(void* p);
}

extern "C" {
void* __wrap_malloc(size_t size) {
  if (count_down()) return nullptr;
  void* p = __real_malloc(size);
  if (p) live_count++;
  return p;
}

void* __wrap_calloc(size_t count, size_t size) {
  if (count_down()) return nullptr;
  void* p = __real_calloc(count, size);
  if (p) live_count++;
  return p;
}

void* __wrap_realloc(void* old, size_t size) {
  // A forced failure leaves `old` allocated and still counted.
  if (count_down()) return nullptr;
  void* p = __real_realloc(old, size);
  // Only a null `old` adds a block; resizing keeps the count.
  if (p && !old) live_count++;
  return p;
}

void __wrap_free(void* p) {
  // Freeing null releases nothing, so the count stays.
  if (p) live_count--;
  __real_free(p);
}
}
