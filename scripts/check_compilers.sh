#!/usr/bin/env bash
# The compilers users have: each builds the plug-in with warnings as errors
# (VELK_WERROR=1), and the objects say that it was that compiler; g++ (the
# workspace's own tests), clang++ 14 with libstdc++ and clang++ 16 with
# libc++ (the standard library macOS uses) then run the derive tests against
# their build.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="$HOME/.cargo/bin:$PATH"
export VELK_WERROR=1 CARGO_INCREMENTAL=0
T=build-compilers

# compiler_check CXX WANT: the core in $T was compiled by a compiler whose
# .comment matches WANT.
compiler_check() {
  local o
  o=$(ls -t "$T"/debug/build/velk_derive-*/out/obj/unit0.o | head -1)
  readelf -p .comment "$o" >"$T/comment.txt"
  grep -qE "$2" "$T/comment.txt" ||
    { echo "compilers: CXX=\"$1\" did not compile the core:"; readelf -p .comment "$o"; exit 1; }
}

# The shipped core's stack at the parser's nesting limit, with the optimisation
# levels the build script uses (the unoptimised parser's frames are the
# largest): the depth test, linked against the build's own library.
depth_check() {
  local lib
  lib=$(ls -t "$T"/debug/build/velk_derive-*/out/lib/libvelk_core.a | head -1)
  ${1%% *} -std=c++20 -O1 -I. -Icrates/velk_derive/core -Itools tests/cpp/depth_test.cpp tools/text/*.cpp "$lib" \
    -lgtest -lgtest_main -lpthread -o "$T/depth_test"
  "$T/depth_test" >"$T/depth.log" 2>&1 || { cat "$T/depth.log"; echo "compilers: the depth test failed with $1"; exit 1; }
  echo "compilers: $1: the shipped core at the nesting limit: $(grep -o 'stack *[0-9]* bytes' "$T/depth.log" | sort -k2 -n | tail -1)"
}

for cxx in g++-11 g++-12 clang++-13 clang++-14 clang++-16 "clang++-16 -stdlib=libc++"; do
  case $cxx in
  g++-*) want="GCC: .* ${cxx#g++-}\." ;;
  clang++-*) want="clang version ${cxx:8:2}\." ;;
  esac
  CXX=$cxx cargo build --offline -q -p velk_derive --target-dir "$T"
  compiler_check "$cxx" "$want"
  echo "compilers: $cxx builds the plug-in without a warning"
  case $cxx in g++-12 | clang++-14) depth_check "$cxx" ;; esac
done

for cxx in clang++-14 "clang++-16 -stdlib=libc++"; do
  if ! CXX=$cxx cargo test --offline -q -p derive_tests -p velk_derive --target-dir "$T" >"$T/test.log" 2>&1; then
    cat "$T/test.log"
    echo "compilers: the derive tests failed with $cxx"
    exit 1
  fi
  compiler_check "$cxx" "clang version ${cxx:8:2}\."
  echo "compilers: $cxx: derive tests: $(grep -c '^test result: ok' "$T/test.log") suites passed"
done
# The last build is the libc++ one: it links LLVM's C++ runtime, not GNU's.
output=$(ls -t "$T"/debug/build/velk_derive-*/output | head -1)
grep -q '^cargo:rustc-link-lib=static:-bundle=c++$' "$output" && ! grep -q 'stdc++' "$output" ||
  { cat "$output"; echo "compilers: the libc++ build does not link libc++"; exit 1; }
echo "compilers: the libc++ build links libc++ and libc++abi"
