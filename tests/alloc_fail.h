// Out-of-memory tests for code linked statically into a test: the binary is
// linked with --wrap for malloc, calloc and realloc (tests/widgets.cmake), so
// every allocation made by the toolkit's objects goes through these counters
// and the n-th one can be made to fail. free is wrapped too, so that the test
// can see whether a failed constructor gave back everything it took.
#pragma once

namespace alloc_fail {

// Makes the n-th allocation from now on fail (n >= 1); 0 disarms.
void fail_nth(long n);
// True once the armed failure has happened.
bool failed();
// Allocations made minus allocations released through the wrapped calls.
long live();

}  // namespace alloc_fail

// Runs `attempt` with the 1st, 2nd, ... allocation failing until an attempt
// completes without the failure being hit. `check` gets the attempt's result
// and whether the failure was hit; live allocations must not grow across a
// failed attempt. Returns the number of allocations of a successful attempt.
template <typename Attempt, typename Check>
long for_each_failing_allocation(Attempt attempt, Check check) {
  for (long n = 1;; n++) {
    long before = alloc_fail::live();
    alloc_fail::fail_nth(n);
    auto result = attempt();
    bool hit = alloc_fail::failed();
    alloc_fail::fail_nth(0);
    check(result, hit, alloc_fail::live() - before);
    if (!hit) return n - 1;
  }
}
