#!/usr/bin/env bash
# Digest of everything the derive writes for the repository's hand-written
# inputs: velk-expand's text and --tokens output (which shows spans) over the
# benchmark's 2,000 generated declarations, the expansion goldens' cases, the
# fuzz seeds, and the soundness and compile-fail cases. A change to the core
# that must not change any output keeps this digest.
#   bench/output_digest.sh PATH/TO/velk-expand   (prints one sha256 line)
set -euo pipefail
tool=${1:?usage: output_digest.sh PATH/TO/velk-expand}
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/e2e/gen.py" "$root" "$work/e2e" >/dev/null
files=("$work/e2e/decls.rs")
for f in "$root"/tests/expand/cases/*.rs "$root"/fuzz/seeds/*/*.rs \
  "$root"/tests/soundness/cases/*.rs "$root"/tests/compile_fail/cases/*.rs; do
  files+=("$f")
done
for f in "${files[@]}"; do
  # Names relative to the repository (the generated file by its own name), so
  # the digest does not depend on where the checkout or temporary files are.
  name=${f#"$root"/}
  name=${name#"$work"/}
  echo "== $name"
  # An aborted item makes the status 1; the output still counts.
  "$tool" "$f" || true
  "$tool" --tokens "$f" || true
done 2>&1 | sha256sum | cut -d' ' -f1
