#!/usr/bin/env bash
# Runs every benchmark and prints the figures and target checks:
#   bash bench/run.sh            (ROUNDS=5 EXPAND_ROUNDS=25 COLD_ROUNDS=5 INSTRUCTIONS=1 by default)
# Build dirs: build-bench-core-shipped and -O2 (core), build-bench (velk-expand),
# build-bench-e2e (generated crates), build-bench-coldbuild (cold builds).
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$HOME/.cargo/bin:$PATH"
ROUNDS=${ROUNDS:-5}
EXPAND_ROUNDS=${EXPAND_ROUNDS:-25}
COLD_ROUNDS=${COLD_ROUNDS:-5}
OUT=build-bench-results
mkdir -p "$OUT"

CORE=crates/velk_derive/core
core_build() {  # $1: "shipped" (the core as the crate's build script builds it) or a flag for every source
  local dir=build-bench-core-${1#-} flag=$1 lib=() sources
  mkdir -p "$dir"
  sources=($CORE/*/*.cpp tools/text/*.cpp)
  if [ "$1" = shipped ]; then
    cargo build --offline -q -p velk_derive --target-dir "$dir/cargo"
    lib=("$(ls -t "$dir"/cargo/debug/build/velk_derive-*/out/lib/libvelk_core.a | head -1)")
    sources=(tools/text/*.cpp)
    flag=-O1
  fi
  # Objects older than any core file (headers included) are rebuilt: a stale
  # object compiled against an old header breaks the layout silently.
  local newest
  newest=$(ls -t $CORE/*/* tools/text/* | head -1)
  printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} sh -c \
    'o='"$dir"'/$(echo {} | tr / _).o; [ "$o" -nt '"$newest"' ] || g++ -std=c++20 '"$flag"' -fPIC -I'"$CORE"' -Itools -c {} -o "$o"'
  g++ -std=c++20 -O2 -I. -I$CORE -Itools bench/core_bench.cpp "$dir"/*.o "${lib[@]}" -lbenchmark -lpthread -o "$dir/core_bench"
  g++ -std=c++20 -O1 -I. -I$CORE -Itools bench/growth_count.cpp "$dir"/*.o "${lib[@]}" -o "$dir/growth_count"
  # The recorder of the core's output for the span-keeping replay derive,
  # with velk-expand's item finder.
  g++ -std=c++20 -O1 -I. -I$CORE -Itools -Itools/velk-expand bench/e2e/record.cpp tools/velk-expand/find_items.cpp \
    "$dir"/*.o "${lib[@]}" -o "$dir/record"
}

echo "== building the core benchmark (as shipped, and everything at -O2 for comparison) and velk-expand"
core_build shipped
core_build -O2
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target velk-expand >/dev/null

echo "== generating the end-to-end workspace"
python3 bench/e2e/gen.py . build-bench-e2e
# The pasted variant keeps the compact text its figures were measured with.
build-bench/velk-expand --no-format build-bench-e2e/decls.rs >build-bench-e2e/expansions.rs
mkdir -p build-bench-e2e/recorded
build-bench-core-shipped/record build-bench-e2e/decls.rs build-bench-e2e/recorded >/dev/null
python3 bench/e2e/gen.py . build-bench-e2e --expansions build-bench-e2e/expansions.rs \
  --recorded build-bench-e2e/recorded
# No floor figure unless it hands back exactly our expansion.
python3 bench/e2e/check_spanreplay.py build-bench-e2e build-bench-core-shipped/record

echo "== core benchmarks"
# Medians of 5 repetitions: a wide case runs only a few iterations, and one
# run of it moves with whatever else the machine is doing.
build-bench-core-shipped/core_bench --corpus=build-bench-e2e/decls.rs \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$OUT/core-shipped.json" --benchmark_out_format=json >/dev/null
build-bench-core-O2/core_bench --corpus=build-bench-e2e/decls.rs \
  --benchmark_filter='outcome|corpus|struct_fields/1000$' \
  --benchmark_out="$OUT/core-O2.json" --benchmark_out_format=json >/dev/null

echo "== end to end ($ROUNDS interleaved rounds, then $EXPAND_ROUNDS of the expansion alone)"
python3 bench/e2e/measure.py build-bench-e2e "$ROUNDS" "$EXPAND_ROUNDS" >"$OUT/e2e.json"

if [ "${INSTRUCTIONS:-1}" = 1 ]; then
  echo "== instructions in expand_crate (callgrind; INSTRUCTIONS=0 skips)"
  python3 bench/e2e/instructions.py build-bench-e2e >"$OUT/instructions.json"
  # Instructions per input token of the growth series' 100 and 100,000 cases.
  : >"$OUT/growth-instructions.txt"
  for series in struct enum; do
    for n in 100 100000; do
      collected=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null --collect-atstart=no \
        --toggle-collect='run_derive*' build-bench-core-shipped/growth_count "$series" "$n" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
      read -r in_tokens reps _ < <(build-bench-core-shipped/growth_count "$series" "$n")
      echo "$series $n $collected $in_tokens $reps" >>"$OUT/growth-instructions.txt"
    done
  done
else
  rm -f "$OUT/instructions.json" "$OUT/growth-instructions.txt"
fi

echo "== cold build of the plug-in crate beside the floor and a syn derive, 2 CPUs ($COLD_ROUNDS rounds)"
ROUNDS=$COLD_ROUNDS bash bench/cold_build.sh | tail -n +2 >"$OUT/cold.txt"

python3 bench/summarize.py "$OUT"
