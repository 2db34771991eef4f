#!/usr/bin/env bash
# The whole test suite: C++ unit tests, the Rust workspace's tests (derived
# declarations compiled by rustc and run), and the compile-fail cases.
set -euo pipefail
cd "$(dirname "$0")/.."
stage() { echo; echo "== $*"; }

stage "setup"
bash scripts/setup.sh
. scripts/env.sh

stage "C++ build (tests on)"
cmake -S . -B build-ci -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELK_BUILD_TESTS=ON
cmake --build build-ci --parallel "$(nproc 2>/dev/null || echo 4)"

stage "C++ tests"
ctest --test-dir build-ci --output-on-failure --parallel "$(nproc 2>/dev/null || echo 4)"

stage "velk-expand golden tests"
bash tests/expand/run.sh build-ci/velk-expand

stage "velk-expand output compiles"
bash tests/expand/compile_check.sh build-ci/velk-expand

stage "cargo test (workspace)"
cargo test --offline --workspace

stage "compile-fail cases"
cargo run --offline -q -p compile_fail

stage "all stages passed"
