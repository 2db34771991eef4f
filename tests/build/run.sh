#!/usr/bin/env bash
# The plug-in's build under the settings Rust users give native builds:
# which compiler, flags and archiver the variables select and in what order,
# compiler caches named in CXX or RUSTC_WRAPPER (and their hits, also across
# checkouts), reruns when a variable changes, cargo's jobserver, a build for
# the host under --target, and the one message each failure gives.
#   bash tests/build/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
export PATH="$HOME/.cargo/bin:$PATH"
repo=$PWD
here=$repo/tests/build
T=$repo/build-buildcheck
work=$(mktemp -d "${TMPDIR:-/tmp}/velk-build.XXXXXX")
trap 'sccache --stop-server >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
host=$(rustc -vV | sed -n 's/^host: //p')
host_u=${host//-/_}
export CCACHE_DIR=$work/ccache SCCACHE_DIR=$work/sccache SCCACHE_SERVER_PORT=4227 CARGO_INCREMENTAL=0

fail() {
  echo "build: FAIL: $*"
  [ -f "$work/log" ] && sed 's/^/    /' "$work/log" | tail -40
  exit 1
}

# Every variable the build reads, unset, so that each case sets its own.
vars=()
for v in CXX CXXFLAGS AR; do
  vars+=("${v}_$host" "${v}_$host_u" "HOST_$v" "$v")
done
vars+=(RUSTC_WRAPPER VELK_BUILD_WITH_CMAKE CCACHE_BASEDIR)
clean_env=()
for v in "${vars[@]}"; do clean_env+=(-u "$v"); done

objects() { ls "$T"/debug/build/velk_derive-*/out/obj/unit*.o 2>/dev/null || true; }

# build [VAR=value ...] [-- cargo arguments]: builds the plug-in into $T with
# just these variables; the output in $work/log.
build() {
  local assign=() extra=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do assign+=("$1"); shift; done
  [ $# -gt 0 ] && shift && extra=("$@")
  rm -f $(objects)
  env "${clean_env[@]}" "${assign[@]}" cargo build --offline -vv -p velk_derive --target-dir "$T" "${extra[@]}" \
    >"$work/log" 2>&1
}

# Which compiler made the core, from the objects' .comment section.
compiler_of() {
  local o
  o=$(objects | head -1)
  [ -n "$o" ] || { echo none; return; }
  readelf -p .comment "$o" >"$work/comment"
  if grep -q 'clang version' "$work/comment"; then echo clang; else echo gcc; fi
}

# expect_ok NAME COMPILER VAR=value...: builds, and the core is COMPILER's.
expect_ok() {
  local name=$1 want=$2
  shift 2
  build "$@" || fail "$name: the build failed"
  local got
  got=$(compiler_of)
  [ "$got" = "$want" ] || fail "$name: the core was built by $got, not $want"
  echo "build: ok: $name"
}

# expect_fail NAME PATTERN VAR=value...: the build fails with one message
# matching PATTERN (extended regular expression), without the noise of a
# unity build's warnings, template errors or CMake.
expect_fail() {
  local name=$1 pattern=$2
  shift 2
  if build "$@"; then fail "$name: the build succeeded"; fi
  grep -qE -- "$pattern" "$work/log" || fail "$name: no message matching /$pattern/"
  if grep -E 'cargo:warning|unity|CMake Error|required from here' "$work/log"; then
    fail "$name: the message comes with other noise"
  fi
  echo "build: ok: $name (fails with: $(grep -m1 -oE -- "$pattern" "$work/log"))"
}

bad=/nonexistent/velk-no-such-tool

echo "== which compiler, flags and archiver: the first of VAR_<target>, VAR_<target_underscored>, HOST_VAR, VAR"
# The selected value names ccache before the compiler, so the wrapper form is
# read in every case; the cache also makes the repeated builds quick.
expect_ok "CXX_<target> first" clang "CXX_$host=ccache clang++" "CXX_$host_u=$bad" "HOST_CXX=$bad" "CXX=$bad"
expect_ok "CXX_<target_underscored> second" clang "CXX_$host_u=ccache clang++" "HOST_CXX=$bad" "CXX=$bad"
expect_ok "HOST_CXX before CXX" clang "HOST_CXX=ccache clang++" "CXX=$bad"
expect_ok "CXX" clang "CXX=ccache clang++"
expect_ok "c++ by default" gcc
nf=--velk-no-such-flag
expect_ok "CXXFLAGS_<target> first" gcc "CXX=ccache g++" "CXXFLAGS_$host=-DVELK_FLAGS=1" "CXXFLAGS_$host_u=$nf" \
  "HOST_CXXFLAGS=$nf" "CXXFLAGS=$nf"
expect_ok "CXXFLAGS_<target_underscored> second" gcc "CXX=ccache g++" "CXXFLAGS_$host_u=-DVELK_FLAGS=2" \
  "HOST_CXXFLAGS=$nf" "CXXFLAGS=$nf"
expect_ok "HOST_CXXFLAGS before CXXFLAGS" gcc "CXX=ccache g++" "HOST_CXXFLAGS=-DVELK_FLAGS=3" "CXXFLAGS=$nf"
expect_fail "CXXFLAGS is read" "$nf" "CXX=ccache g++" "CXXFLAGS=$nf"
# The flags reach the compiles themselves, after the build's own.
build "CXX=g++" "CXXFLAGS=-frecord-gcc-switches -O2" || fail "CXXFLAGS=-frecord-gcc-switches: the build failed"
readelf -p .GCC.command.line "$(objects | head -1)" >"$work/switches"
grep -q -- '-O2' "$work/switches" ||
  fail "CXXFLAGS did not reach the compiler's command line"
echo "build: ok: CXXFLAGS reach the compiles"
expect_ok "AR_<target> first" gcc "CXX=ccache g++" "AR_$host=ar" "AR_$host_u=$bad" "HOST_AR=$bad" "AR=$bad"
expect_ok "HOST_AR before AR" gcc "CXX=ccache g++" "HOST_AR=ar" "AR=$bad"
expect_fail "AR is read" "archiver \`$bad\` \(from AR\)" "CXX=ccache g++" "AR=$bad"

echo "== the host's compiler, also under --target"
cross="clang++ --target=aarch64-linux-gnu"
expect_ok "--target of the host" gcc "CXX=ccache g++" -- --target "$host"
expect_ok "HOST_CXX beside a CXX for another machine, --target" gcc "CXX=$cross" "HOST_CXX=ccache g++" -- --target "$host"
expect_fail "a CXX for another machine alone" "does not build for this machine .*HOST_CXX" "CXX=$cross"

echo "== failures that say what to do"
expect_fail "no compiler" "$bad\` \(from CXX\), was not found.*" "CXX=$bad"
grep -q "Tested compilers: g++ 11 and 12, clang 13, 14 and 16" "$work/log" || fail "no compiler: the tested compilers are not named"
grep -q 'CXX=g++-12 cargo build' "$work/log" || fail "no compiler: how to set CXX is not said"
expect_fail "a compiler without C++20" "old_cxx.sh\` \(from CXX\), does not take C\+\+20" "CXX=$here/old_cxx.sh"
grep -q "unrecognized command-line option '-std=c++20'" "$work/log" || fail "without C++20: the compiler's words are not shown"
expect_fail "a compile error in the core" "the C\+\+ core did not compile with" "CXX=g++" "CXXFLAGS=-include $here/broken.h"
grep -q "broken.h:3:.*error" "$work/log" || fail "compile error: the compiler's first lines are not shown"
[ "$(grep -c 'error' "$work/log")" -lt 30 ] || fail "compile error: more than the first lines are shown"
# CMake only when asked for, and a missing one is said so. PATH then holds
# what the build needs but cmake.
mkdir -p "$work/bin"
for t in cc c++ g++ gcc ar as ld readelf; do ln -sf "$(command -v $t)" "$work/bin/$t"; done
expect_fail "CMake asked for and missing" "built with CMake as VELK_BUILD_WITH_CMAKE asks, and \`cmake\` was not found" \
  "PATH=$work/bin:$HOME/.cargo/bin" "VELK_BUILD_WITH_CMAKE=1"
build "VELK_BUILD_WITH_CMAKE=1" || fail "CMake asked for: the build failed"
ls "$T"/debug/build/velk_derive-*/out/cmake-build/CMakeCache.txt >/dev/null && [ -z "$(objects)" ] ||
  fail "CMake asked for: the core was not built by CMake"
echo "build: ok: CMake asked for"

echo "== reruns: every variable read"
build "CXX=ccache g++" || fail "rerun: first build"
build "CXX=ccache g++" || fail "rerun: second build"
grep -q 'Fresh velk_derive' "$work/log" || fail "rerun: an unchanged environment rebuilt the plug-in"
for v in "CXX_$host" "CXX_$host_u" HOST_CXX "CXXFLAGS_$host" HOST_CXXFLAGS CXXFLAGS "AR_$host_u" HOST_AR AR; do
  grep -q "cargo:rerun-if-env-changed=$v\$" "$T"/debug/build/velk_derive-*/output || fail "rerun: $v is not watched"
done
build "CXX=ccache g++" "HOST_CXXFLAGS=-DVELK_RERUN" || fail "rerun: third build"
grep -q 'Running .*build-script-main' "$work/log" || fail "rerun: HOST_CXXFLAGS changed, the build script did not run"
echo "build: ok: reruns when a variable changes, not otherwise"

echo "== compiler caches: a second clean build hits"
ccache -z >/dev/null
build "CXX=ccache g++" || fail "ccache: build"
cargo clean --offline -q -p velk_derive --target-dir "$T"
ccache -z >/dev/null
build "CXX=ccache g++" || fail "ccache: second build"
units=$(objects | wc -l)
ccache --print-stats | grep -q "^direct_cache_hit	$units\$" || { ccache -s; fail "ccache: not every unit hit"; }
echo "build: ok: ccache, $units of $units units hit"
# Two checkouts in different folders: with base_dir set above them, the
# second hits what the first compiled.
for d in one checkout-two; do
  mkdir -p "$work/$d/user/src"
  cp -r crates/velk_derive "$work/$d/velk_derive"
  printf '[package]\nname = "user"\nversion = "0.1.0"\nedition = "2021"\n[dependencies]\nvelk_derive = { path = "../velk_derive" }\n[workspace]\n' \
    >"$work/$d/user/Cargo.toml"
  echo 'fn main() {}' >"$work/$d/user/src/main.rs"
done
export CCACHE_DIR=$work/ccache-checkouts
(cd "$work/one/user" && env "${clean_env[@]}" CXX="ccache g++" CCACHE_BASEDIR="$work" cargo build --offline -q)
ccache -z >/dev/null
(cd "$work/checkout-two/user" && env "${clean_env[@]}" CXX="ccache g++" CCACHE_BASEDIR="$work" cargo build --offline -q)
ccache --print-stats | grep -q "^direct_cache_miss	0\$" || { ccache -s; fail "ccache: the second checkout missed"; }
echo "build: ok: ccache with base_dir, a second checkout hits"
export CCACHE_DIR=$work/ccache
sccache --start-server >/dev/null
build "RUSTC_WRAPPER=sccache" || fail "sccache: build"
cargo clean --offline -q -p velk_derive --target-dir "$T"
sccache --zero-stats >/dev/null
build "RUSTC_WRAPPER=sccache" || fail "sccache: second build"
grep -q "cargo:rerun-if-env-changed=RUSTC_WRAPPER\$" "$T"/debug/build/velk_derive-*/output ||
  fail "rerun: RUSTC_WRAPPER is not watched"
hits=$(sccache --show-stats | sed -n 's/^Cache hits (C\/C++) *//p')
[ "${hits:-0}" = "$units" ] || { sccache --show-stats; fail "sccache: $hits of $units units hit"; }
sccache --stop-server >/dev/null
echo "build: ok: RUSTC_WRAPPER=sccache wraps the C++ compiles, $units of $units units hit"

echo "== cargo's jobserver: no more compilers at once than granted"
js=$work/js
mkdir -p "$js/src"
cat >"$js/Cargo.toml" <<TOML
[package]
name = "js"
version = "0.1.0"
edition = "2021"
[dependencies]
velk_derive = { path = "$repo/crates/velk_derive" }
busy = { path = "$here/busy" }
[workspace]
TOML
echo 'fn main() {}' >"$js/src/main.rs"
# check_jobs JOBS BUSY MAX: -j JOBS, with the busy crate holding a token
# while the plug-in builds (BUSY=1) or without it: exactly MAX compiles ran
# at once (never more than granted, and what is granted is used).
check_jobs() {
  local j=$1 busy=$2 want=$3 count=$work/count-$1-$2 pid
  mkdir -p "$count"
  local packages=(-p velk_derive)
  [ "$busy" = 1 ] && packages=(-p js -p busy)
  rm -rf "$js"/target/debug/build/velk_derive-*
  (cd "$js" && exec env "${clean_env[@]}" CXX="$here/count_cxx.sh g++" VELK_COUNT_DIR="$count" \
    VELK_BUSY_UNTIL="$count/done" cargo build --offline -q -j "$j" "${packages[@]}") >"$work/log" 2>&1 &
  pid=$!
  # The archive is made once every compile is done: then the busy crate may go.
  while kill -0 "$pid" 2>/dev/null && ! ls "$js"/target/debug/build/velk_derive-*/out/lib/libvelk_core.a >/dev/null 2>&1; do
    sleep 0.05
  done
  touch "$count/done"
  wait "$pid" || fail "jobserver -j$j: the build failed"
  local got
  got=$(cat "$count/max" 2>/dev/null || echo 0)
  [ "$got" = "$want" ] || fail "jobserver -j$j (busy crate: $busy): $got compiles at once, expected $want"
  echo "build: ok: -j$j$([ "$busy" = 1 ] && echo ', a busy crate beside'): $got compiles at once"
}
check_jobs 1 0 1
check_jobs 2 0 2
check_jobs 2 1 1
check_jobs 4 1 3

echo "build: all checks passed"
