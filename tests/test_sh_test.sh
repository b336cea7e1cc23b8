#!/usr/bin/env bash
# scripts/test.sh (with scripts/build.sh) on a stand-in project whose tests
# exist only when configured with TAVO_TESTS=ON, named as the real programs.
# 1. build/ configured with the tests off, as scripts/run-game.sh leaves it:
#    every stage still runs tests, and the script passes.
# 2. A stage that finds no tests at all fails the script.
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir "$copy/scripts"
cp "$root/scripts/test.sh" "$root/scripts/build.sh" "$copy/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$copy/scripts/install-deps.sh"
chmod +x "$copy/scripts/install-deps.sh"
cat >"$copy/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(stand_in NONE)
option(TAVO_TESTS "Build the tests" ON)
enable_testing()
if(TAVO_TESTS AND NOT DEFINED ENV{STAND_IN_NO_TESTS})
  foreach(name toolkit platform app script render audio physics services)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "${name} ran")
  endforeach()
endif()
CMAKE

fail() {
  echo "FAIL: $*"
  echo "-- test.sh said:"
  cat "$copy/out"
  exit 1
}

cmake -S "$copy" -B "$copy/build" -DTAVO_TESTS=OFF >/dev/null || fail "configuring build/"
"$copy/scripts/test.sh" >"$copy/out" 2>&1 || fail "test.sh failed on build/ configured with the tests off"
plain=$(sed -n '/^== build$/,/^== build-asan$/p' "$copy/out")
grep -q '100% tests passed, 0 tests failed out of 8' <<<"$plain" || fail "the plain stage ran no tests"
! grep -q 'No tests were found' "$copy/out" || fail "a stage found no tests"
echo "every stage ran tests on build/ configured with the tests off"

rm -rf "$copy"/build*
STAND_IN_NO_TESTS=1 "$copy/scripts/test.sh" >"$copy/out" 2>&1 && fail "test.sh passed with no tests"
grep -q 'No tests were found' "$copy/out" || fail "test.sh failed, but not for want of tests"
echo "no tests fails the script"
