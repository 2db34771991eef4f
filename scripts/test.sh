#!/usr/bin/env bash
# The whole test suite: the core's include layers, the C++ unit tests under
# sanitizers, the expansion tool's goldens, the Rust workspace's tests
# (derived declarations compiled by rustc and run), the crate's
# documentation, the package and consumers of it (unpacked, vendored, on
# Rust 1.63), the compilers users have, the build's conventions (compiler
# variables, caches, jobserver, failures), the compile-fail and soundness cases, the
# soundness differential over generated declarations, a bounded fuzzing run
# (FUZZ_SECONDS, default 60, the targets side by side) and the run over real
# crates' sources.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage's heading, and the time the one before it took.
last=$SECONDS
stage() {
  [ "$last" -lt "$SECONDS" ] && echo "   ($((SECONDS - last)) s)"
  last=$SECONDS
  echo; echo "== $*"
}

stage "setup"
bash scripts/setup.sh
. scripts/env.sh
# Compiler warnings in the core's own build are errors here, with g++ and
# clang++ alike, in the crate's build script and in CMake.
export VELK_WERROR=1

stage "the core's includes point down the layers"
bash scripts/check_layers.sh
bash scripts/check_layers.sh --self-test

# The unit tests run once, built with clang++ under the sanitizers (a plain
# build of them as well would add a third of the suite's compile time for
# nothing the sanitized run misses); g++ builds the core and the tools.
stage "C++ unit tests under ASan, UBSan and LeakSanitizer"
bash scripts/sanitize.sh

stage "velk-expand (g++)"
cmake -S . -B build-ci -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build build-ci --parallel "$(nproc 2>/dev/null || echo 4)" --target velk-expand

stage "velk-expand golden tests"
bash tests/expand/run.sh build-ci/velk-expand

stage "velk-expand output compiles"
bash tests/expand/compile_check.sh build-ci/velk-expand

stage "cargo test (workspace)"
cargo test --offline --workspace

stage "crate documentation (cargo doc, warnings denied)"
RUSTDOCFLAGS="-D warnings" cargo doc --offline --no-deps -p velk_derive

stage "package: cargo package, and a consumer of the unpacked .crate"
bash scripts/check_package.sh

stage "git dependency vendored (cargo vendor), built offline"
bash scripts/check_vendor.sh

stage "Debian's rustc 1.63 and cargo 0.66"
bash scripts/check_rust163.sh build-ci/velk-expand

stage "the compilers users have: g++ 11 and 12, clang 13, 14 and 16, libc++"
bash scripts/check_compilers.sh

stage "the plug-in's build: variables, caches, jobserver, host builds, failures"
bash tests/build/run.sh

stage "compile-fail cases"
cargo run --offline -q -p compile_fail

stage "soundness corpus (real compiler)"
bash tests/soundness/run.sh

# Generated declarations against the compiler's own variance: a fixed seed
# and a fresh one (printed, for replay), then the check's own test, a
# plug-in built without the covariance check, which it must report unsound.
stage "soundness differential (${SOUNDNESS_COUNT:=500} declarations per seed)"
cargo run --offline -q -p soundness_diff -- --count "$SOUNDNESS_COUNT" --seed 1 --seed fresh \
  --fragments "${SOUNDNESS_FRAGMENTS:=all}"
cargo run --offline -q -p soundness_diff -- --count 100 --seed 2 --fragments "$SOUNDNESS_FRAGMENTS" --broken

stage "fuzzing (${FUZZ_SECONDS:=60} s, the targets side by side)"
FUZZ_SECONDS=$FUZZ_SECONDS bash scripts/fuzz.sh

stage "real crates' sources: parse, print, derive"
bash scripts/corpus.sh --no-install

stage "all stages passed ($SECONDS s)"
