#!/usr/bin/env bash
# A consumer that depends on the plug-in as a git dependency, vendored the way
# an offline build (a company's, a distribution's) does it: `cargo vendor`
# from a file:// clone of this repository, then the clone and cargo's caches
# are removed and the consumer is built offline from the vendored copy alone.
# The clone is of HEAD: uncommitted changes are not in it.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$HOME/.cargo/bin:$PATH"

work=$(mktemp -d "${TMPDIR:-/tmp}/velk-vendor.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone -q --no-local "file://$PWD" "$work/repo"
url="file://$work/repo"
bash tests/consumer/run.sh make "$work/consumer" "{ git = \"$url\" }" "{ git = \"$url\" }"

# A cargo home of its own, so that the git checkouts land here and not in the
# user's, and nothing is left in a cache that the offline build could use.
# Without --offline: cargo vendor refuses git sources then. A file:// URL
# needs no network.
mkdir -p "$work/consumer/.cargo"
(cd "$work/consumer" && CARGO_HOME="$work/cargo-home" cargo vendor vendor >.cargo/config.toml)
grep -q 'directory = "vendor"' "$work/consumer/.cargo/config.toml"
vendored=$work/consumer/vendor/velk_derive
for need in build/main.rs src/lib.rs core/lib/velk_abi.h LICENSE-MIT LICENSE-APACHE; do
  [ -f "$vendored/$need" ] && [ ! -L "$vendored/$need" ] ||
    { echo "vendor: $need is missing from the vendored velk_derive"; exit 1; }
done
echo "vendor: velk_derive vendored, $(find "$vendored" -type f | wc -l) files"

rm -rf "$work/repo" "$work/cargo-home"
CARGO_HOME="$work/cargo-home-offline" bash tests/consumer/run.sh check "$work/consumer" --offline
