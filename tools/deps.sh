#!/usr/bin/env bash
# Installs the Debian packages Quillon needs. Idempotent: does nothing when
# every package is already there.
#   deps.sh           what building the bundle and its tools and running them needs
#   deps.sh --tests   that, plus what the test suite, the benchmarks and the
#                     fuzzing build add (clang-14 and its runtime, Valgrind,
#                     Google Benchmark, OpenBLAS, sord_validate, clang-format-14,
#                     and the aarch64 cross compiler with qemu to run its tests)
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  lv2-dev lilv-utils liblilv-dev sox libsndfile1-dev
  libcairo2-dev libpango1.0-dev libglib2.0-dev fonts-dejavu-core
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  # Configuring declares the test targets, which need GoogleTest's CMake
  # package (about 6 MB); the main command builds none of them.
  libgtest-dev libgmock-dev googletest
)
test_packages=(
  libbenchmark-dev libopenblas-dev sordi
  python3 valgrind
  clang-14 libclang-rt-14-dev clang-format-14
  # The processing module cross-built for aarch64 and tested under qemu.
  g++-aarch64-linux-gnu qemu-user
)
case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: deps.sh [--tests]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
