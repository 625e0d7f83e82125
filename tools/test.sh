#!/usr/bin/env bash
# The whole test suite: a normal build with every test and the benchmarks
# compiled, then the same suite once more under AddressSanitizer and UBSan,
# then the libFuzzer harnesses.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/deps.sh"
jobs=$(nproc)

# Every tracked C++ source is in the house format (.clang-format at the top).
(cd "$here" && git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror)

cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$jobs"
(cd "$here/build" && ctest --output-on-failure -j "$jobs")

cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON >/dev/null
cmake --build "$here/build-asan" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$here/build-asan" && ctest --output-on-failure -j "$jobs")

# The libFuzzer harnesses, built with clang: each replays its committed corpus,
# then fuzzes from it for a bounded time (QUILLON_FUZZ_SECONDS, 30 s each).
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$here/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_FUZZ=ON >/dev/null
cmake --build "$here/build-fuzz" -j "$jobs"
(cd "$here/build-fuzz" && ctest --output-on-failure -j "$jobs")
