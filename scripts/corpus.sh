#!/usr/bin/env bash
# Runs the parser and the derive over the sources of real crates (Debian's
# librust-*-dev packages, which install them under /usr/share/cargo/registry):
# every struct, enum and union at any depth, with and without the manual-proof
# attribute. Prints counts and every failure; exits 1 on any.
#   scripts/corpus.sh [--no-install] [PATH...]   (default: the registry)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
registry=/usr/share/cargo/registry
crates=(serde syn quote proc-macro2 regex memchr itoa ryu log bitflags libc cfg-if once-cell
        smallvec either hashbrown indexmap arrayvec bytes rand)

install=1
if [ "${1:-}" = "--no-install" ]; then install=0; shift; fi
if [ $install -eq 1 ]; then
  missing=()
  for c in "${crates[@]}"; do
    dpkg -s "librust-$c-dev" >/dev/null 2>&1 || missing+=("librust-$c-dev")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]}"
    apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

# The tool comes from the sanitized build of the C++ tests (scripts/sanitize.sh
# builds it too, so after that this builds nothing).
build="$(bash "$root/scripts/asan_build.sh" velk_corpus)"
paths=("$@")
[ ${#paths[@]} -eq 0 ] && paths=("$registry")
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$build/velk_corpus" "${paths[@]}"
