#!/usr/bin/env bash
# Soundness corpus: compiles every cases/*.rs with the real compiler against
# the derive and the test runtime.
#   // pass: REASON   must compile, and its main (the round trip) must run
#   // fail: REASON   must be rejected, with every `// error: TEXT` line's
#                    TEXT in the compiler's output
# Then declarations whose field type nests about 3000 deep must end in the
# derive's too-deep error: compile errors, not a crash.
# Prints every verdict and `N passed, M failed`; exits 1 if any failed.
#   tests/soundness/run.sh [NAME_FILTER]
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
here="$root/tests/soundness"
export PATH="$HOME/.cargo/bin:$PATH"
target="${SOUNDNESS_TARGET_DIR:-$root/build-fuzz/cargo}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
filter="${1:-}"

json="$(cargo build --offline --quiet -p velk -p velk_derive --message-format=json \
  --target-dir "$target" --manifest-path "$root/Cargo.toml")" || { echo "cargo build failed"; exit 1; }
rlib="$(grep -o '"[^"]*/libvelk\.rlib"' <<<"$json" | tr -d '"' | tail -1)"
plugin="$(grep -o '"[^"]*/libvelk_derive\.so"' <<<"$json" | tr -d '"' | tail -1)"
[ -f "$rlib" ] && [ -f "$plugin" ] || { echo "no velk rlib or velk_derive library"; exit 1; }

compile() {  # compile SOURCE OUT -> rustc's status; output in $work/out.txt
  rustc --edition 2021 --crate-type bin -o "$2" -L "$(dirname "$rlib")" \
    --extern velk="$rlib" --extern velk_derive="$plugin" "$1" >"$work/out.txt" 2>&1
}

passed=0
failed=0
verdict() {  # verdict OK|FAIL NAME DETAIL
  if [ "$1" = OK ]; then
    passed=$((passed + 1)); echo "ok    $2"
  else
    failed=$((failed + 1)); echo "FAIL  $2: $3"; sed 's/^/      /' "$work/out.txt" | head -40
  fi
}

for case in "$here"/cases/*.rs; do
  name="$(basename "$case" .rs)"
  [[ "$name" == *"$filter"* ]] || continue
  if grep -q '^// pass:' "$case"; then
    if ! compile "$case" "$work/$name"; then
      verdict FAIL "$name" "does not compile"
    elif ! "$work/$name" >"$work/out.txt" 2>&1; then
      verdict FAIL "$name" "compiles, but its round trip fails at run time"
    else
      verdict OK "$name"
    fi
  elif grep -q '^// fail:' "$case"; then
    compile "$case" "$work/$name"
    status=$?
    missing=""
    while IFS= read -r text; do
      grep -qF -- "$text" "$work/out.txt" || missing="$missing \`$text\`"
    done < <(sed -n 's|^// error: ||p' "$case")
    if [ $status -eq 0 ]; then
      verdict FAIL "$name" "compiles, but must be rejected"
    elif [ $status -ne 1 ]; then
      verdict FAIL "$name" "the compiler ended with status $status, not with errors"
    elif [ -n "$missing" ]; then
      verdict FAIL "$name" "rejected, but without$missing"
    else
      verdict OK "$name"
    fi
  else
    failed=$((failed + 1)); echo "FAIL  $name: no \`// pass:\` or \`// fail:\` line"
  fi
done

# rustc by itself survives about 3460 nested references and 2960 nested
# `Option<...>` (this toolchain); below that, the derive must answer.
deep_case() {  # deep_case NAME OPEN CORE CLOSE LEVELS
  local name="deep_$1_$5" deep="$work/deep.rs" i
  {
    echo "use velk_derive::Velkable;"
    echo "#[derive(Velkable)]"
    printf 'pub struct Deep<%s> { pub f: ' "'a"
    for ((i = 0; i < $5; i++)); do printf '%s' "$2"; done
    printf '%s' "$3"
    for ((i = 0; i < $5; i++)); do printf '%s' "$4"; done
    echo " }"
    echo "fn main() {}"
  } >"$deep"
  compile "$deep" "$work/deep"
  local status=$?
  if [ $status -ne 1 ]; then
    verdict FAIL "$name" "the compiler ended with status $status, not with errors"
  elif ! grep -q "nests too deeply" "$work/out.txt"; then
    verdict FAIL "$name" "rejected, but not by the derive's too-deep error"
  else
    verdict OK "$name"
  fi
}
if [[ "deep" == *"$filter"* ]]; then
  deep_case references "&'a " "u8" "" "${DEEP_LEVELS:-3000}"
  deep_case options "Option<" "&'a u8" ">" "${DEEP_OPTION_LEVELS:-2900}"
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
