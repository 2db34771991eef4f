#!/usr/bin/env bash
# Builds the plug-in and the expansion tool, runs the demo program (which
# derives Velkable on every kind of declaration), and shows what the derive
# wrote for one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
. scripts/env.sh
echo "== build the plug-in"
cargo build --offline -p velk_derive
echo "== build velk-expand (into build/)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target velk-expand
echo "== run the demo"
cargo run --offline -q -p demo
echo "== what the derive writes for the demo's field-by-field declaration"
build/velk-expand examples/demo/src/main.rs | awk '/^\/\/ /{p = ($2 == "Catalog")} p' 
