#!/usr/bin/env bash
# Installs the system packages the build and the tests need, if missing.
set -euo pipefail

need=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || need+=(cmake)
have ninja || need+=(ninja-build)
have g++ || need+=(g++)
have clang || need+=(clang)
have clang-tidy || need+=(clang-tidy)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# libFuzzer and the sanitizer runtimes for clang.
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-14-dev)
# Sources of real crates that the corpus run parses and derives on.
for c in serde syn quote proc-macro2 regex memchr itoa ryu log bitflags libc cfg-if once-cell \
  smallvec either hashbrown indexmap arrayvec bytes rand; do
  dpkg -s "librust-$c-dev" >/dev/null 2>&1 || need+=("librust-$c-dev")
done

if [ ${#need[@]} -eq 0 ]; then
  echo "setup: all build tools present"
  exit 0
fi
echo "setup: installing ${need[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${need[@]}"
