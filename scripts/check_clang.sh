#!/usr/bin/env bash
# The plug-in built by its build script with clang++ instead of g++, and the
# Rust derive tests run against it. Under CI (VELK_WERROR=1, set by
# scripts/test.sh) a warning of clang's in the core fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$HOME/.cargo/bin:$PATH"
TARGET=build-clang

CXX=clang++ cargo test --offline -p derive_tests -p velk_derive --target-dir "$TARGET"

# The core in the plug-in is clang's: its objects say which compiler made them.
objects=$(ls -t "$TARGET"/debug/build/velk_derive-*/out/obj/*.o 2>/dev/null | head -1)
[ -n "$objects" ] || { echo "clang: no core objects found under $TARGET"; exit 1; }
if ! readelf -p .comment "$objects" | grep -q 'clang version'; then
  echo "clang: the core was not compiled by clang++:"
  readelf -p .comment "$objects"
  exit 1
fi
echo "clang: the plug-in's core is clang's ($(clang++ --version | head -1))"
