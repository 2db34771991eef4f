#!/usr/bin/env bash
# A consumer crate outside the repository, built with whatever cargo and
# rustc are on PATH:
#   tests/consumer/run.sh make DIR 'DERIVE_DEP' 'VELK_DEP'
#       writes the crate into DIR (empty or new) with the two dependency
#       entries, e.g. '{ path = "/tmp/x/velk_derive-0.1.0" }';
#   tests/consumer/run.sh check DIR [CARGO_BUILD_ARGS...]
#       builds it, runs it (every method of the three implementations), then
#       compiles each fail/*.rs against the built plug-in and expects the
#       error its `// expect:` line names.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:?make or check}
dir=${2:?consumer folder}

if [ "$mode" = make ]; then
  mkdir -p "$dir"
  cp -r "$here/src" "$dir/"
  cat >"$dir/Cargo.toml" <<TOML
[package]
name = "consumer"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
velk_derive = ${3:?derive dependency}
velk = ${4:?velk dependency}

[workspace]
TOML
  exit 0
fi

[ "$mode" = check ] || { echo "consumer: unknown mode $mode"; exit 2; }
shift 2
cd "$dir"
export CARGO_TARGET_DIR="$dir/target"
cargo build "$@"
./target/debug/consumer

deps=target/debug/deps
derive=$(ls -t "$deps"/libvelk_derive-*.so | head -1)
velk=$(ls -t "$deps"/libvelk-*.rlib | head -1)
passed=0 failed=0
for case in "$here"/fail/*.rs; do
  want=$(sed -n 's|^// expect: ||p' "$case")
  if out=$(rustc --edition 2021 --crate-type lib --emit metadata -o "$dir/fail.rmeta" "$case" \
    --extern velk_derive="$derive" --extern velk="$velk" -L "$deps" 2>&1); then
    echo "consumer: $(basename "$case") compiled, but must fail with: $want"
    failed=$((failed + 1))
  elif ! grep -qF -- "$want" <<<"$out"; then
    echo "consumer: $(basename "$case") failed without \"$want\":"
    echo "$out" | head -20
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done
# The run above counts as one: it stops the script when it fails.
echo "consumer: $((passed + 1)) passed, $failed failed"
[ "$failed" -eq 0 ]
