#!/usr/bin/env bash
# Builds the plug-in and runs the demo program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
. scripts/env.sh
echo "== build the plug-in"
cargo build --offline -p velk_derive
echo "== run the demo"
cargo run --offline -q -p demo
