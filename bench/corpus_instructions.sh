#!/usr/bin/env bash
# Instructions the core spends in velk_derive_expand_runs over the benchmark's
# 2,000 generated declarations, each run once (callgrind), with the core as
# the crate's build script builds it (its units and optimisation levels, the
# compiler CXX or the build's default). Prints the count.
#   bench/corpus_instructions.sh [BUILD_DIR]   (default build-bench-count)
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$HOME/.cargo/bin:$PATH"
dir=${1:-build-bench-count}
CORE=crates/velk_derive/core
mkdir -p "$dir"
cargo build --offline -q -p velk_derive --target-dir "$dir/cargo"
lib=$(ls -t "$dir"/cargo/debug/build/velk_derive-*/out/lib/libvelk_core.a | head -1)
# The driver and the lexer that reads the declarations are not counted.
${CXX:-c++} -std=c++20 -O1 -I. -I$CORE -Itools bench/corpus_once.cpp tools/text/*.cpp "$lib" -o "$dir/corpus_once"
python3 bench/e2e/gen.py . "$dir/e2e" >/dev/null
valgrind --tool=callgrind --callgrind-out-file=/dev/null --collect-atstart=no \
  --toggle-collect='velk_derive_expand_runs' "$dir/corpus_once" "$dir/e2e/decls.rs" 2>&1 |
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
