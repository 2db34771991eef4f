#!/usr/bin/env bash
# Instructions the core spends in velk_derive_expand_runs over the benchmark's
# 2,000 generated declarations, each run once (callgrind; the core built at
# -O1, as the crate's build script builds it). Prints the count.
#   bench/corpus_instructions.sh [BUILD_DIR]   (default build-bench-count)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-bench-count}
CORE=crates/velk_derive/core
mkdir -p "$dir/obj"
rm -f "$dir"/obj/*.o
ls $CORE/*/*.cpp tools/text/*.cpp | xargs -P "$(nproc)" -I{} sh -c \
  'g++ -std=c++20 -O1 -fPIC -I'"$CORE"' -Itools -c {} -o '"$dir"'/obj/$(echo {} | tr / _).o'
g++ -std=c++20 -O1 -I. -I$CORE -Itools bench/corpus_once.cpp "$dir"/obj/*.o -o "$dir/corpus_once"
python3 bench/e2e/gen.py . "$dir/e2e" >/dev/null
valgrind --tool=callgrind --callgrind-out-file=/dev/null --collect-atstart=no \
  --toggle-collect='velk_derive_expand_runs' "$dir/corpus_once" "$dir/e2e/decls.rs" 2>&1 |
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
