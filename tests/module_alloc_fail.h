// Out-of-memory tests for a module that a host loads with dlopen: the test
// binary defines malloc, calloc, realloc and free itself, forwarding to the
// next allocator (the C library's, or the sanitizers'), so that it sees every
// allocation in the process. Only the calls made by the watched module's own
// code count and can fail; the libraries it uses allocate as usual. The
// counters of tests/alloc_fail.h (fail_nth, failed, live) and its
// for_each_failing_allocation work on those calls; link this file instead of
// tests/alloc_fail.cpp.
#pragma once

#include "alloc_fail.h"

namespace alloc_fail {

// Loads the module at `path` (and keeps it loaded, so that a host's own
// dlopen gets the same copy) and counts the allocations its code makes from
// now on. False when it cannot be loaded.
bool watch_module(const char* path);

}  // namespace alloc_fail
