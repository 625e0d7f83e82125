#!/usr/bin/env bash
# The whole test suite: the main command (tools/demo.sh) as a user runs it,
# then a normal build with every test and the benchmarks compiled, then the
# processing module cross-built for 64-bit ARM with its tests under qemu, then
# the same suite once more under AddressSanitizer and UBSan, then the
# libFuzzer harnesses.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/deps.sh" --tests
jobs=$(nproc)

# Every tracked C++ source is in the house format (.clang-format at the top).
(cd "$here" && git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror)

# The README's first command, with the gains it must measure: input 1 inverted
# at -0.5 on output 2, gain_3_3 replacing the unity route of output 3, every
# other output its own input.
demo=$(bash "$here/tools/demo.sh")
echo "$demo"
for line in '  out 1 = 1.000 × in 1' '  out 2 = 1.000 × in 2 − 0.500 × in 1' '  out 3 = 0.250 × in 3' \
  '  out 4 … out 24 = 1.000 × their own input'; do
  grep -qxF "$line" <<<"$demo" || { echo "tools/demo.sh did not print: $line" >&2; exit 1; }
done
[ -s "$here/out/editor.png" ] || { echo "tools/demo.sh left no out/editor.png" >&2; exit 1; }

cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_BENCH=ON >/dev/null
cmake --build "$here/build" -j "$jobs"
(cd "$here/build" && ctest --output-on-failure -j "$jobs")

# The processing module alone for aarch64, as a packager of another
# architecture builds it (-DQUILLON_MODULE_ONLY=ON), with its own tests:
# Debian's cross compiler, GoogleTest built from Debian's source with it, and
# the tests (the bit-exact comparison with the scalar model, run's
# allocations, the imports, the instructions) under qemu-aarch64.
aarch64_start=$SECONDS
cmake -S "$here" -B "$here/build-aarch64" --toolchain "$here/tools/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_MODULE_ONLY=ON -DQUILLON_MODULE_TESTS=ON \
  -DQUILLON_GTEST_SOURCE_DIR=/usr/src/googletest >/dev/null
cmake --build "$here/build-aarch64" -j "$jobs"
(cd "$here/build-aarch64" && ctest --output-on-failure -j "$jobs")
echo "test.sh: the aarch64 module build and its tests took $((SECONDS - aarch64_start)) s"

cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON >/dev/null
cmake --build "$here/build-asan" -j "$jobs"
# GCC 12's leak checker misreads the dynamic TLS table of glibc 2.36 now and
# then and crashes in its tracer ("Tracer caught signal 11") at the exit of
# an editor test; without intercepting __tls_get_addr it does not keep that
# table, and the TLS blocks, allocated from the heap, are still scanned.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$here/build-asan" && ctest --output-on-failure -j "$jobs")

# The libFuzzer harnesses, built with clang: each replays its committed corpus,
# then fuzzes from it for a bounded time (QUILLON_FUZZ_SECONDS, 30 s each).
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$here/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_FUZZ=ON >/dev/null
cmake --build "$here/build-fuzz" -j "$jobs"
(cd "$here/build-fuzz" && ctest --output-on-failure -j "$jobs")
