#!/usr/bin/env bash
# Runs every benchmark and prints the figures and target checks:
#   bash bench/run.sh            (ROUNDS=5 COLD_ROUNDS=3 by default)
# Build dirs: build-bench-core-O1/-O2 (core), build-bench (velk-expand),
# build-bench-e2e (generated crates), build-bench-cold (cold builds).
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$HOME/.cargo/bin:$PATH"
ROUNDS=${ROUNDS:-5}
COLD_ROUNDS=${COLD_ROUNDS:-3}
OUT=build-bench-results
mkdir -p "$OUT"

core_build() {  # $1: optimisation flag, as the crate's build script uses it
  local dir=build-bench-core$1
  mkdir -p "$dir"
  # Objects older than any core file (headers included) are rebuilt: a stale
  # object compiled against an old header breaks the layout silently.
  local newest
  newest=$(ls -t src/*/* | head -1)
  ls src/*/*.cpp | xargs -P "$(nproc)" -I{} sh -c \
    'o='"$dir"'/$(echo {} | tr / _).o; [ "$o" -nt '"$newest"' ] || g++ -std=c++20 '"$1"' -fPIC -Isrc -c {} -o "$o"'
  g++ -std=c++20 -O2 -Isrc bench/core_bench.cpp "$dir"/*.o -lbenchmark -lpthread -o "$dir/core_bench"
}

echo "== building the core benchmark (-O1 as shipped, -O2 for comparison) and velk-expand"
core_build -O1
core_build -O2
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target velk-expand >/dev/null

echo "== generating the end-to-end workspace"
python3 bench/e2e/gen.py . build-bench-e2e
build-bench/velk-expand build-bench-e2e/decls.rs >build-bench-e2e/expansions.rs
python3 bench/e2e/gen.py . build-bench-e2e --expansions build-bench-e2e/expansions.rs

echo "== core benchmarks"
build-bench-core-O1/core_bench --corpus=build-bench-e2e/decls.rs \
  --benchmark_out="$OUT/core-O1.json" --benchmark_out_format=json >/dev/null
build-bench-core-O2/core_bench --corpus=build-bench-e2e/decls.rs \
  --benchmark_filter='outcome|corpus|struct_fields/1000$' \
  --benchmark_out="$OUT/core-O2.json" --benchmark_out_format=json >/dev/null

echo "== end to end ($ROUNDS interleaved rounds)"
python3 bench/e2e/measure.py build-bench-e2e "$ROUNDS" >"$OUT/e2e.json"

echo "== cold build of the plug-in crate, dev profile, 2 CPUs ($COLD_ROUNDS rounds)"
: >"$OUT/cold.txt"
for _ in $(seq "$COLD_ROUNDS"); do
  rm -rf build-bench-cold
  start=$(date +%s.%N)
  taskset -c 0,1 cargo build --offline -q -p velk_derive -j2 --target-dir build-bench-cold
  echo "$(date +%s.%N) - $start" | bc >>"$OUT/cold.txt"
done

python3 bench/summarize.py "$OUT"
