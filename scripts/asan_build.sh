#!/usr/bin/env bash
# Configures and builds the sanitized tree (clang++ by default; AddressSanitizer
# with leak checking and UndefinedBehaviorSanitizer, every report fatal): the
# C++ unit tests and the corpus tool. Prints the build folder's path last.
#   scripts/asan_build.sh [target...]     (default: all)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SANITIZE_BUILD_DIR:-$root/build-asan}"
jobs="${JOBS:-$(nproc)}"
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"

CXX="${CXX:-clang++}" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DVELK_BUILD_TESTS=ON -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
if [ $# -eq 0 ]; then
  cmake --build "$build" --parallel "$jobs" >&2
else
  cmake --build "$build" --parallel "$jobs" --target "$@" >&2
fi
echo "$build"
