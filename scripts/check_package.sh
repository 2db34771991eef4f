#!/usr/bin/env bash
# The velk_derive package stands alone: `cargo package` verifies it offline,
# it holds exactly what its build needs (the build script, the Rust boundary,
# the C++ core, the licences and the README: no tests, benchmarks, fuzz
# targets or tools), and a consumer crate built against the .crate unpacked
# into an empty folder outside the repository derives and runs.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$HOME/.cargo/bin:$PATH"
TARGET=build-package

# --allow-dirty: a developer's run packages the working tree as it is; CI's
# fresh clone is clean anyway.
cargo package -p velk_derive --offline --allow-dirty --target-dir "$TARGET"
version=$(sed -n 's/^version = "\(.*\)"/\1/p' crates/velk_derive/Cargo.toml | head -1)
crate="$TARGET/package/velk_derive-$version.crate"

# What the archive really holds, paths relative to the package root.
files=$(tar tzf "$crate" | sed "s|^velk_derive-$version/||" | grep -v '/$' | sort)
allowed='^(\.cargo_vcs_info\.json|Cargo\.toml|Cargo\.toml\.orig|Cargo\.lock|LICENSE-MIT|LICENSE-APACHE|README\.md|build/[a-z_]+\.rs|src/lib\.rs|core/CMakeLists\.txt|core/(tokens|syntax|visitor|variant_match|lib)/[A-Za-z0-9_]+\.(h|cpp))$'
if stray=$(grep -Ev "$allowed" <<<"$files"); then
  echo "package: files that do not belong in the package:"
  echo "$stray"
  exit 1
fi
for need in Cargo.toml build/main.rs src/lib.rs LICENSE-MIT LICENSE-APACHE README.md core/CMakeLists.txt \
  core/tokens/ core/syntax/ core/visitor/ core/variant_match/ core/lib/ core/lib/velk_abi.h; do
  grep -q "^$need" <<<"$files" || { echo "package: $need is missing"; exit 1; }
done
# Licence texts are files in the archive, not links out of it.
tar tzvf "$crate" | grep -E 'LICENSE-(MIT|APACHE)$' | grep -q '^-' ||
  { echo "package: the licence texts are not regular files"; exit 1; }
echo "package: $(wc -l <<<"$files") files, $(stat -c %s "$crate") bytes compressed,"\
  "$(tar xzf "$crate" -O | wc -c) bytes unpacked"

# The consumer, against the unpacked archive alone. The test runtime `velk`
# (not ours to ship) is copied beside it.
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar xzf "$crate" -C "$work"
cp -r tests/velk "$work/velk"
bash tests/consumer/run.sh make "$work/consumer" \
  "{ path = \"$work/velk_derive-$version\" }" "{ path = \"$work/velk\" }"
bash tests/consumer/run.sh check "$work/consumer" --offline
