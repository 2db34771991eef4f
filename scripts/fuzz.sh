#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address + undefined sanitizers), replays
# the recorded regressions, then fuzzes each target for FUZZ_SECONDS (default
# 60) from its seeds. Fails on any crash, sanitizer report or broken property;
# the offending input is left in build-fuzz/findings/<target>/.
#   FUZZ_SECONDS=60 scripts/fuzz.sh [target...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_lexer fuzz_tokens fuzz_text)

CXX="${CXX:-clang++}" cmake -S "$root/fuzz" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

seeds_of() {
  case "$1" in
    fuzz_lexer) echo "$root/fuzz/seeds/lexer" ;;
    fuzz_text) echo "$root/fuzz/seeds/text" ;;
    fuzz_tokens) echo "$root/fuzz/seeds/tokens" ;;
  esac
}

# One target's run; its report goes to $build/$t.report, its status is the
# function's. The targets run side by side, each for the full time, so that
# a machine with more than one CPU fuzzes them all in the time of one.
fuzz_one() {
  local t=$1 bin="$build/$1" report="$build/$1.report"
  : >"$report"
  # Every input that once broke a property is run again first.
  local regress="$root/fuzz/regressions/$t"
  if [ -d "$regress" ] && [ -n "$(ls -A "$regress")" ]; then
    echo "== $t: replaying $(ls "$regress" | wc -l) regression inputs" >>"$report"
    "$bin" "$regress"/* >"$build/$t.replay.log" 2>&1 || {
      { echo "FAIL $t: a recorded regression fails again"; tail -30 "$build/$t.replay.log"; } >>"$report"
      return 1; }
  fi
  local corpus="$build/corpus/$t" findings="$build/findings/$t" seeds
  mkdir -p "$corpus" "$findings"
  seeds="$(seeds_of "$t")"
  [ -d "$seeds" ] || seeds=""
  echo "== $t: fuzzing for ${seconds}s" >>"$report"
  if "$bin" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" $seeds \
       >"$build/$t.log" 2>&1; then
    local execs
    execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$' || true)"
    echo "   ok: ${execs:-?} executions, corpus $(ls "$corpus" | wc -l) inputs" >>"$report"
  else
    { echo "FAIL $t: finding in $findings"
      grep -E 'PROPERTY FAILED|ERROR:|runtime error|input:' "$build/$t.log" | head -10; } >>"$report"
    return 1
  fi
}

pids=()
for t in "${targets[@]}"; do
  fuzz_one "$t" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$build/${targets[$i]}.report"
done
exit $status
