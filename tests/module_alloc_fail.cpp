// The interposed allocator of tests/module_alloc_fail.h. An allocation counts
// when its caller's return address lies in the watched module's code. The
// live count is kept exactly: every counted block's address sits in a fixed
// table until it is freed or moved by realloc, whoever frees it.
#include "module_alloc_fail.h"

#include "alloc_fail_counter.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);

MallocFn next_malloc;
CallocFn next_calloc;
ReallocFn next_realloc;
FreeFn next_free;

// dlsym may allocate while the next allocator is being looked up; those few
// blocks come from here and are never released.
alignas(16) unsigned char bootstrap[16384];
size_t bootstrap_used;
bool resolving;

void* bootstrap_alloc(size_t size) {
  size = (size + 15) & ~size_t(15);
  if (bootstrap_used + size > sizeof bootstrap) return nullptr;
  void* p = bootstrap + bootstrap_used;
  bootstrap_used += size;
  return p;
}

bool in_bootstrap(const void* p) { return p >= bootstrap && p < bootstrap + sizeof bootstrap; }

bool resolve() {
  if (next_malloc) return true;
  if (resolving) return false;
  resolving = true;
  next_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
  next_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
  next_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
  next_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
  resolving = false;
  return true;
}

// The watched module's executable segments.
struct Range {
  uintptr_t begin, end;
};
Range code[8];
int code_ranges;

bool from_module(const void* caller) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(caller);
  for (int i = 0; i < code_ranges; ++i)
    if (a >= code[i].begin && a < code[i].end) return true;
  return false;
}

// Open addressing over the addresses of counted live blocks.
constexpr size_t table_size = 1 << 18;
const void* table[table_size];
const void* const tombstone = reinterpret_cast<const void*>(1);
// Frees come from every thread (Mesa's among them).
std::atomic_flag table_lock = ATOMIC_FLAG_INIT;

struct TableGuard {
  TableGuard() {
    while (table_lock.test_and_set(std::memory_order_acquire)) {}
  }
  ~TableGuard() { table_lock.clear(std::memory_order_release); }
};

size_t slot_of(const void* p) {
  return (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 46;
}

void track(const void* p) {
  TableGuard guard;
  for (size_t i = slot_of(p);; i = (i + 1) & (table_size - 1)) {
    if (!table[i] || table[i] == tombstone) {
      table[i] = p;
      live_count++;
      return;
    }
  }
}

bool untrack(const void* p) {
  TableGuard guard;
  for (size_t i = slot_of(p); table[i]; i = (i + 1) & (table_size - 1)) {
    if (table[i] == p) {
      table[i] = tombstone;
      live_count--;
      return true;
    }
  }
  return false;
}

// True when this counted allocation is the one that must fail.
bool fail_now(const void* caller) { return from_module(caller) && count_down(); }

}  // namespace

namespace alloc_fail {
bool watch_module(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);  // kept open for good
  if (!handle) return false;
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
  struct Search {
    const char* name;
    int found;
  } search = {map->l_name, 0};
  code_ranges = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        Search* s = static_cast<Search*>(data);
        if (!info->dlpi_name || std::strcmp(info->dlpi_name, s->name) != 0) return 0;
        for (int i = 0; i < info->dlpi_phnum && code_ranges < 8; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
          const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
          code[code_ranges++] = {begin, begin + ph.p_memsz};
        }
        s->found = 1;
        return 1;
      },
      &search);
  return search.found && code_ranges > 0;
}
}  // namespace alloc_fail

extern "C" {
void* malloc(size_t size) {
  if (!resolve()) return bootstrap_alloc(size);
  const void* caller = __builtin_return_address(0);
  if (fail_now(caller)) return nullptr;
  void* p = next_malloc(size);
  if (p && from_module(caller)) track(p);
  return p;
}

void* calloc(size_t count, size_t size) {
  if (!resolve()) return bootstrap_alloc(count * size);  // the bootstrap area starts zeroed
  const void* caller = __builtin_return_address(0);
  if (fail_now(caller)) return nullptr;
  void* p = next_calloc(count, size);
  if (p && from_module(caller)) track(p);
  return p;
}

void* realloc(void* old, size_t size) {
  if (!resolve()) return nullptr;
  const void* caller = __builtin_return_address(0);
  if (fail_now(caller)) return nullptr;
  void* p = next_realloc(old, size);
  if (!p && old && size == 0) untrack(old);  // released
  if (p) {
    const bool was_tracked = old && untrack(old);
    if (was_tracked || from_module(caller)) track(p);
  }
  return p;
}

void free(void* p) {
  if (!p || in_bootstrap(p)) return;
  untrack(p);
  if (resolve()) next_free(p);
}
}
