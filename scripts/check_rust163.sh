#!/usr/bin/env bash
# The oldest toolchain the crate supports (rust-version): Debian 12's own
# rustc 1.63 and cargo 0.66, as scripts/setup.sh unpacked them, and nothing
# else on PATH. With it: the consumer crate (every outcome derived and run,
# the rejected cases rejected), the workspace's derive tests, and
# velk-expand's output pasted as source, where the lint name that 1.63 does
# not know must stay a warning.
#   bash scripts/check_rust163.sh PATH/TO/velk-expand
set -euo pipefail
cd "$(dirname "$0")/.."
expand=${1:?usage: check_rust163.sh PATH/TO/velk-expand}
case $expand in /*) ;; *) expand=$PWD/$expand ;; esac
old=${VELK_CACHE:-$HOME/.cache/velk_derive}/rust-1.63/root
[ -x "$old/usr/bin/cargo" ] || { echo "rust 1.63: not unpacked; run scripts/setup.sh"; exit 1; }

export PATH="$old/usr/bin:/usr/local/bin:/usr/bin:/bin"
export LD_LIBRARY_PATH="$old/usr/lib/x86_64-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export CARGO_HOME=${VELK_CACHE:-$HOME/.cache/velk_derive}/rust-1.63/cargo-home
rustc -V
cargo -V
case "$(rustc -V)" in "rustc 1.63."*) ;; *) echo "rust 1.63: unexpected rustc"; exit 1 ;; esac
want=$(sed -n 's/^rust-version = "\(.*\)"/\1/p' crates/velk_derive/Cargo.toml)
[ "$want" = 1.63 ] || { echo "rust 1.63: the crate's rust-version is $want"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velk-rust163.XXXXXX")
trap 'rm -rf "$work"' EXIT
bash tests/consumer/run.sh make "$work/consumer" \
  "{ path = \"$PWD/crates/velk_derive\" }" "{ path = \"$PWD/tests/velk\" }"
bash tests/consumer/run.sh check "$work/consumer" --offline

# The derive tests of the workspace (its Cargo.lock is of a format cargo 0.66
# reads and leaves as it is).
cargo test --offline -p derive_tests -p velk --target-dir build-rust-1.63

# Pasted as source, outside any macro, `#[allow(forgetting_copy_types, ...)]`
# names a lint 1.63 does not have: a warning there, never an error.
rlib=$(ls -t "$work"/consumer/target/debug/deps/libvelk-*.rlib | head -1)
for name in covariant manual; do
  {
    echo '#![allow(dead_code)]'
    echo 'extern crate velk;'
    grep -Ev '^[[:space:]]*#\[(derive\(Velkable\)|.*prove_covariance_manually)' "tests/expand/cases/$name.rs"
    "$expand" --no-format "tests/expand/cases/$name.rs"
  } >"$work/$name.rs"
  if ! rustc --edition 2021 --crate-type lib --emit metadata -o "$work/$name.rmeta" \
    --extern velk="$rlib" "$work/$name.rs" 2>"$work/$name.err"; then
    echo "rust 1.63: the pasted expansion of $name does not compile:"
    cat "$work/$name.err"
    exit 1
  fi
  grep -q 'warning: unknown lint: `forgetting_copy_types`' "$work/$name.err" ||
    { echo "rust 1.63: expected the unknown-lint warning for $name:"; cat "$work/$name.err"; exit 1; }
done
echo "rust 1.63: pasted expansions compile; the unknown lint name is a warning"
