#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quillon need.
# Idempotent: does nothing when every package is already there.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev libopenblas-dev
  lv2-dev lilv-utils liblilv-dev sordi sox libsndfile1-dev
  libcairo2-dev libpango1.0-dev libglib2.0-dev fonts-dejavu-core
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  python3 valgrind
  clang-14 libclang-rt-14-dev clang-format-14
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
