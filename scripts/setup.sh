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
# The compilers the plug-in's build is tested with, and the compiler caches
# its build supports.
have g++-11 || need+=(g++-11)
have clang++-13 || need+=(clang-13)
have clang++-16 || need+=(clang-16)
[ -f /usr/lib/llvm-16/include/c++/v1/version ] || need+=(libc++-16-dev)
[ -f /usr/lib/llvm-16/lib/libc++abi.a ] || need+=(libc++abi-16-dev)
have ccache || need+=(ccache)
have sccache || need+=(sccache)
have flock || need+=(util-linux)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# libFuzzer and the sanitizer runtimes for clang.
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-14-dev)
# Sources of real crates that the corpus run parses and derives on.
for c in serde syn quote proc-macro2 regex memchr itoa ryu log bitflags libc cfg-if once-cell \
  smallvec either hashbrown indexmap arrayvec bytes rand unicode-ident; do
  dpkg -s "librust-$c-dev" >/dev/null 2>&1 || need+=("librust-$c-dev")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if [ ${#need[@]} -eq 0 ]; then
  echo "setup: all build tools present"
else
  echo "setup: installing ${need[*]}"
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi

# Debian 12's own Rust toolchain (rustc 1.63, cargo 0.66), the oldest the
# crate supports, for scripts/check_rust163.sh: downloaded and unpacked into a
# cache folder, never installed, so it cannot shadow the main toolchain. Its
# cargo needs libgit2 and the libraries behind it from the same archive.
old=${VELK_CACHE:-$HOME/.cache/velk_derive}/rust-1.63
if [ ! -f "$old/unpacked" ]; then
  echo "setup: fetching Debian's rustc and cargo into $old"
  rm -rf "$old"
  mkdir -p "$old/debs"
  pkgs=(rustc cargo libstd-rust-dev libstd-rust-1.63 libgit2-1.5 libhttp-parser2.9 libmbedcrypto7
    libmbedtls14 libmbedx509-1)
  # apt warns that its sandbox user cannot write a root-owned folder; the
  # download then runs unsandboxed, which is what we ask for.
  (cd "$old/debs" && apt-get download "${pkgs[@]}" 2>/dev/null) ||
    { $sudo apt-get update && (cd "$old/debs" && apt-get download "${pkgs[@]}"); }
  for deb in "$old"/debs/*.deb; do dpkg -x "$deb" "$old/root"; done
  rm -rf "$old/debs"
  touch "$old/unpacked"
fi
