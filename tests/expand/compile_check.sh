#!/usr/bin/env bash
# Compiles velk-expand's text output with rustc against the test runtime
# crate `velk`: usage: tests/expand/compile_check.sh PATH/TO/velk-expand
#
# For each case below, the declarations (with their `#[derive(Velkable)]` and
# helper-attribute lines taken out, since no derive runs here) followed by the
# tool's expansion must compile, and its unformatted text must pass through
# rustfmt.
# The multiple-lifetime case must fail with its compile error.
# VELK_RLIB may name a built libvelk.rlib; otherwise it is built with cargo.
set -u
export PATH=$HOME/.cargo/bin:$PATH
tool=${1:?usage: compile_check.sh PATH/TO/velk-expand}
case $tool in /*) ;; *) tool=$PWD/$tool ;; esac
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cases=$here/cases
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rlib=${VELK_RLIB:-}
if [ -z "$rlib" ]; then
  if ! built=$(cd "$root" && cargo build --offline -q -p velk 2>&1); then
    echo "$built"
    echo "cannot build the velk runtime crate"
    echo "0 passed, 1 failed"
    exit 1
  fi
  target=$(cd "$root" && cargo metadata --offline --format-version 1 --no-deps 2>/dev/null |
    sed -n 's/.*"target_directory":"\([^"]*\)".*/\1/p')
  rlib=${target:-$root/target}/debug/libvelk.rlib
fi
if [ ! -f "$rlib" ]; then
  echo "no velk rlib at $rlib"
  echo "0 passed, 1 failed"
  exit 1
fi

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*"
}

# program NAME: the case's declarations without the derive, then its expansion.
program() {
  local name=$1
  {
    echo '#![allow(dead_code)]'
    echo 'extern crate velk;'
    grep -Ev '^[[:space:]]*#\[(derive\(Velkable\)|.*prove_covariance_manually)' "$cases/$name.rs"
    cat "$tmp/$name.expansion"
  } >"$tmp/$name.lib.rs"
}

compile() {
  rustc --edition 2021 --crate-type lib --crate-name "expand_$1" --emit metadata \
    -o "$tmp/$1.rmeta" --extern velk="$rlib" "$tmp/$1.lib.rs" 2>"$tmp/$1.stderr"
}

expand() {
  "$tool" --no-format "$cases/$1.rs" >"$tmp/$1.expansion" 2>/dev/null
}

for name in identity covariant manual manual_macro doc_comments; do
  [ -f "$cases/$name.rs" ] || continue
  if ! expand "$name"; then
    fail "$name: velk-expand failed"
    continue
  fi
  program "$name"
  if compile "$name"; then
    pass
  else
    fail "$name: the expansion does not compile:"
    cat "$tmp/$name.stderr"
  fi
  if rustfmt --edition 2021 --emit stdout <"$tmp/$name.expansion" >/dev/null 2>"$tmp/$name.fmt"; then
    pass
  else
    fail "$name: rustfmt rejects the expansion:"
    cat "$tmp/$name.fmt"
  fi
done

# The compile error is a real compile error, reported with its message.
name=multiple_lifetimes
expand "$name"
program "$name"
if compile "$name"; then
  fail "$name: compiled, expected the multiple-lifetime error"
elif [ "$(grep -c 'error: derive(Velkable) cannot have multiple lifetime parameters' \
  "$tmp/$name.stderr")" = 2 ]; then
  pass
else
  fail "$name: expected two multiple-lifetime errors:"
  cat "$tmp/$name.stderr"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
