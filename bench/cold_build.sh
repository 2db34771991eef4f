#!/usr/bin/env bash
# The marginal cold build of the plug-in as a Rust user's project meets it:
# a project that has everything else built adds velk_derive
# (`cargo clean -p velk_derive && cargo build -p velk_derive`), beside
#   - the floor: a proc-macro crate whose build script compiles one trivial
#     C++ file and links it (bench/cold_build/floor), and
#   - a minimal syn derive of the identity implementation
#     (bench/cold_build/syn_identity), with syn, quote and proc-macro2 from
#     Debian's sources built before the rounds.
# Two CPUs (taskset -c 0,1, -j2), dev profile, not incremental (as cargo
# builds a dependency), ROUNDS (default 5) interleaved rounds in rotating
# order. Prints medians, ratios to the floor and cargo's per-unit split.
#   bash bench/cold_build.sh            (ROUNDS=5; CXX etc. as for any build)
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$HOME/.cargo/bin:$PATH"
ROUNDS=${ROUNDS:-5}
REPO=$PWD
WS=$REPO/build-bench-coldbuild
REGISTRY=/usr/share/cargo/registry
for c in syn quote proc-macro2; do
  ls -d "$REGISTRY/$c"-[0-9]* >/dev/null 2>&1 ||
    { echo "cold_build.sh: Debian's librust-$c-dev is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
done

mkdir -p "$WS/src" "$WS/.cargo"
cat >"$WS/Cargo.toml" <<TOML
[package]
name = "cold_user"
version = "0.1.0"
edition = "2021"
publish = false

[dependencies]
velk_derive = { path = "$REPO/crates/velk_derive" }
cold_floor = { path = "$REPO/bench/cold_build/floor" }
syn_identity = { path = "$REPO/bench/cold_build/syn_identity" }

[workspace]
TOML
cat >"$WS/.cargo/config.toml" <<TOML
[source.crates-io]
replace-with = "debian"

[source.debian]
directory = "$REGISTRY"
TOML
echo 'fn main() {}' >"$WS/src/main.rs"

export CARGO_INCREMENTAL=${CARGO_INCREMENTAL:-0}
cd "$WS"
echo "== building everything once (syn, quote, proc-macro2 stay built)"
taskset -c 0,1 cargo build --offline -q -j2

packages=(velk_derive cold_floor syn_identity)
: >times.txt
for round in $(seq "$ROUNDS"); do
  for k in 0 1 2; do
    p=${packages[$(((round + k) % 3))]}
    cargo clean --offline -q -p "$p"
    start=$(date +%s%N)
    taskset -c 0,1 cargo build --offline -q -j2 -p "$p" --timings 2>/dev/null
    end=$(date +%s%N)
    echo "$round $p $(((end - start) / 1000000)) $(python3 "$REPO/bench/cold_units.py" target/cargo-timings/cargo-timing.html "$p")" >>times.txt
  done
done
python3 "$REPO/bench/cold_summary.py" times.txt
