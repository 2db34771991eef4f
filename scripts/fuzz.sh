#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address + undefined sanitizers), replays
# the recorded regressions, then fuzzes each target for FUZZ_SECONDS (default
# 60) from its seeds. Fails on any crash, sanitizer report or broken property;
# the offending input is left in build-fuzz/findings/<target>/.
#   FUZZ_SECONDS=60 FUZZ_JOBS=1 scripts/fuzz.sh [target...]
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

status=0
for t in "${targets[@]}"; do
  bin="$build/$t"
  # Every input that once broke a property is run again first.
  regress="$root/fuzz/regressions/$t"
  if [ -d "$regress" ] && [ -n "$(ls -A "$regress")" ]; then
    echo "== $t: replaying $(ls "$regress" | wc -l) regression inputs"
    "$bin" "$regress"/* >"$build/$t.replay.log" 2>&1 || {
      echo "FAIL $t: a recorded regression fails again"; tail -30 "$build/$t.replay.log"; status=1; continue; }
  fi
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  seeds="$(seeds_of "$t")"
  [ -d "$seeds" ] || seeds=""
  echo "== $t: fuzzing for ${seconds}s"
  if "$bin" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" $seeds \
       >"$build/$t.log" 2>&1; then
    execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$' || true)"
    echo "   ok: ${execs:-?} executions, corpus $(ls "$corpus" | wc -l) inputs"
  else
    echo "FAIL $t: finding in $findings"
    grep -E 'PROPERTY FAILED|ERROR:|runtime error|input:' "$build/$t.log" | head -10
    status=1
  fi
done
exit $status
