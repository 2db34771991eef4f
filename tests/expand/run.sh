#!/usr/bin/env bash
# Golden tests of velk-expand: usage: tests/expand/run.sh PATH/TO/velk-expand
#
# For every cases/NAME.rs: the text output as the tool lays it out
# (--no-format) must equal NAME.rs.out, the --tokens output NAME.tokens, and,
# where it exists, the --input output NAME.input. The exit status must be 1
# when an item aborted, 0 otherwise. The default text form, through rustfmt,
# is checked apart, as is the fallback when rustfmt fails.
# Set UPDATE=1 to rewrite the goldens from the current output (then read them);
# an empty NAME.input opts a case into the --input check.
set -u
tool=${1:?usage: run.sh PATH/TO/velk-expand}
case $tool in /*) ;; *) tool=$PWD/$tool ;; esac
here=$(cd "$(dirname "$0")" && pwd)
cases=$here/cases
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*"
}

# check NAME MODE-FLAG GOLDEN: runs the tool on the case, compares stdout to
# the golden file and the exit status to what the goldens imply.
check() {
  local name=$1 flag=$2 golden=$3
  local out=$tmp/out err=$tmp/err status expected=0
  if [ -n "$flag" ]; then
    (cd "$cases" && "$tool" "$flag" "$name.rs") >"$out" 2>"$err"
  else
    (cd "$cases" && "$tool" "$name.rs") >"$out" 2>"$err"
  fi
  status=$?
  if [ "${UPDATE:-0}" = 1 ]; then cp "$out" "$golden"; fi
  if [ "$flag" != --input ] && grep -q '^abort ' "$cases/$name.tokens" 2>/dev/null; then
    expected=1
  fi
  if [ ! -f "$golden" ]; then
    fail "$name ${flag:-text}: no golden file $(basename "$golden")"
  elif ! diff -u "$golden" "$out" >"$tmp/diff"; then
    fail "$name ${flag:-text}: output differs"
    cat "$tmp/diff"
  elif [ "$status" != "$expected" ]; then
    fail "$name ${flag:-text}: exit status $status, expected $expected"
  elif [ -s "$err" ]; then
    fail "$name ${flag:-text}: unexpected standard error"
    cat "$err"
  else
    pass
  fi
}

for src in "$cases"/*.rs; do
  name=$(basename "$src" .rs)
  check "$name" --no-format "$cases/$name.rs.out"
  check "$name" --tokens "$cases/$name.tokens"
  # The finder's own goldens, for the cases that have one.
  if [ -f "$cases/$name.input" ]; then
    check "$name" --input "$cases/$name.input"
  fi
done

# Standard input reads the same as the file (spans included).
for name in covariant union_manual; do
  "$tool" --tokens - <"$cases/$name.rs" >"$tmp/out" 2>/dev/null
  if cmp -s "$tmp/out" "$cases/$name.tokens"; then pass; else fail "$name: standard input differs"; fi
done

# expect_error DESCRIPTION STDERR-PATTERN FILE: no output, status 1, and one
# diagnostic line matching the pattern.
expect_error() {
  local what=$1 pattern=$2 file=$3 status
  (cd "$tmp" && "$tool" "$file") >"$tmp/out" 2>"$tmp/err"
  status=$?
  if [ "$status" != 1 ]; then
    fail "$what: exit status $status, expected 1"
  elif [ -s "$tmp/out" ]; then
    fail "$what: printed on standard output"
  elif [ "$(wc -l <"$tmp/err")" != 1 ] || ! grep -Eq "$pattern" "$tmp/err"; then
    fail "$what: standard error does not match '$pattern':"
    cat "$tmp/err"
  else
    pass
  fi
}

mkdir -p "$tmp/dir"
expect_error "missing file" '^missing\.rs: error: .+' missing.rs
expect_error "directory" '^dir: error: .+' dir

# Lex errors point at the offending character, 1-based, counted in characters.
printf '#[derive(Velkable)]\nstruct S { s: &'"'"'static str = "open }\n' >"$tmp/string.rs"
expect_error "unterminated string" '^string\.rs:2:30: error: .+' string.rs
printf 'mod m {\n    fn f() { (] }\n}\n' >"$tmp/unbalanced.rs"
expect_error "mismatched delimiter" '^unbalanced\.rs:2:15: error: .+' unbalanced.rs
printf '/* é */ struct S {\n' >"$tmp/unclosed.rs"
expect_error "unclosed delimiter" '^unclosed\.rs:1:18: error: .+' unclosed.rs
printf 'fn f() {}\n}\n' >"$tmp/extra.rs"
expect_error "unexpected closing delimiter" '^extra\.rs:2:1: error: .+' extra.rs

# A file without any such item: nothing at all, status 0, in every mode.
for flag in "" --tokens; do
  : >"$tmp/empty.rs"
  for file in "$tmp/empty.rs" "$cases/no_items.rs"; do
    # shellcheck disable=SC2086
    "$tool" $flag "$file" >"$tmp/out" 2>"$tmp/err"
    status=$?
    if [ "$status" = 0 ] && [ ! -s "$tmp/out" ] && [ ! -s "$tmp/err" ]; then
      pass
    else
      fail "$(basename "$file") ${flag:-text}: expected no output and status 0, got $status"
    fi
  done
done

# An item under 50000 nested blocks is still found (the finder is iterative).
python3 -c "n = 50000; print('fn f() ' + '{' * n + ' #[derive(Velkable)] struct Deep; ' + '}' * n)" \
  >"$tmp/deep.rs"
"$tool" --no-format "$tmp/deep.rs" >"$tmp/out" 2>"$tmp/err"
status=$?
if [ "$status" = 0 ] && [ "$(head -1 "$tmp/out")" = "// Deep" ] &&
  grep -q '^unsafe impl<.a,> velk::Velkable<.a> for Deep<> where Self: Sized {$' "$tmp/out"; then
  pass
else
  fail "deep nesting: status $status, output starts '$(head -c 80 "$tmp/out")'"
fi

# The default text form: the golden's items in rustfmt's layout, when rustfmt
# is on PATH.
if command -v rustfmt >/dev/null 2>&1; then
  for name in covariant manual; do
    (cd "$cases" && "$tool" "$name.rs") >"$tmp/out" 2>"$tmp/err"
    status=$?
    rustfmt --edition 2021 <"$cases/$name.rs.out" >"$tmp/want" 2>/dev/null
    if [ "$status" != 0 ] || [ -s "$tmp/err" ]; then
      fail "$name formatted: status $status, standard error: $(head -c 300 "$tmp/err")"
    elif ! cmp -s "$tmp/want" "$tmp/out"; then
      fail "$name formatted: not rustfmt's layout of the golden"
      diff -u "$tmp/want" "$tmp/out" | head -20
    elif cmp -s "$tmp/out" "$cases/$name.rs.out" || ! grep -q '^    #\[inline\]$' "$tmp/out"; then
      fail "$name formatted: the output is not laid out by rustfmt"
    else
      pass
    fi
  done
else
  fail "no rustfmt on PATH: the formatted form cannot be checked"
fi

# A rustfmt that fails: the unformatted text, status 0, and a note; none of
# it with --no-format. Without any rustfmt: the unformatted text, silently.
mkdir -p "$tmp/badfmt" "$tmp/nofmt"
printf '#!/bin/sh\necho "rustfmt: refusing" >&2\nexit 3\n' >"$tmp/badfmt/rustfmt"
chmod +x "$tmp/badfmt/rustfmt"
(cd "$cases" && PATH="$tmp/badfmt:$PATH" "$tool" covariant.rs) >"$tmp/out" 2>"$tmp/err"
status=$?
if [ "$status" = 0 ] && cmp -s "$tmp/out" "$cases/covariant.rs.out" &&
  grep -q '^velk-expand: note: rustfmt failed (exit status 3); the text is unformatted$' "$tmp/err"; then
  pass
else
  fail "failing rustfmt: status $status, standard error: $(cat "$tmp/err")"
fi
(cd "$cases" && PATH="$tmp/badfmt:$PATH" "$tool" --no-format covariant.rs) >"$tmp/out" 2>"$tmp/err"
if [ $? = 0 ] && cmp -s "$tmp/out" "$cases/covariant.rs.out" && [ ! -s "$tmp/err" ]; then
  pass
else
  fail "--no-format ran rustfmt or changed the text"
fi
(cd "$cases" && PATH="$tmp/nofmt" "$tool" covariant.rs) >"$tmp/out" 2>"$tmp/err"
if [ $? = 0 ] && cmp -s "$tmp/out" "$cases/covariant.rs.out" && [ ! -s "$tmp/err" ]; then
  pass
else
  fail "no rustfmt on PATH: expected the unformatted text and no note"
fi

# Usage errors.
"$tool" >/dev/null 2>&1
if [ $? = 2 ]; then pass; else fail "no file: expected status 2"; fi
"$tool" --bogus "$cases/identity.rs" >/dev/null 2>&1
if [ $? = 2 ]; then pass; else fail "unknown option: expected status 2"; fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
