#!/usr/bin/env bash
# Sets everything up and runs every test: a plain build, then the same suite
# under AddressSanitizer+UndefinedBehaviorSanitizer, then the threaded tests
# under ThreadSanitizer, then each fuzz target briefly.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export MESA_SHADER_CACHE_DISABLE=true SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
"$here/scripts/install-deps.sh"

passed=0
failed=0
# Every test stage configures with the tests on (a build folder another
# script configured without them keeps that in its cache otherwise), and a
# stage that finds no tests fails.
run_suite() {  # build folder, ctest filter, cmake args...
  local dir=$1 filter=$2
  shift 2
  echo "== $dir"
  BUILD_DIR="$here/$dir" "$here/scripts/build.sh" -DTAVO_TESTS=ON "$@"
  run_ctest "$dir" "$filter"
}
run_ctest() {  # build folder, ctest filter
  local dir=$1 filter=$2 log
  log="$here/$dir/ctest.log"
  local status=0 xml="$here/$dir/gtest-xml"
  rm -rf "$xml"
  (cd "$here/$dir" && GTEST_OUTPUT="xml:$xml/" ctest --output-on-failure --no-tests=error -j"$(nproc)" ${filter:+-R "$filter"}) 2>&1 \
    | tee "$log" || status=1
  # Count the test cases GoogleTest ran, for the closing line.
  local t f
  for report in "$xml"/*.xml; do
    [ -f "$report" ] || continue
    t=$(grep -m1 -o '<testsuites tests="[0-9]*"' "$report" | grep -o '[0-9]*')
    f=$(grep -m1 -o '<testsuites tests="[0-9]*" failures="[0-9]*"' "$report" | grep -o '[0-9]*"$' | tr -d '"')
    passed=$((passed + t - f))
    failed=$((failed + f))
  done
  if [ "$status" != 0 ] || grep -q '^The following tests FAILED' "$log"; then
    echo "tests: $passed passed, $((failed > 0 ? failed : 1)) failed"
    exit 1
  fi
}

run_suite build "" -DTAVO_SANITIZE=
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 LSAN_OPTIONS=suppressions=$here/tests/lsan.supp UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_suite build-asan "" -DTAVO_SANITIZE=address -DTAVO_BENCH=OFF
# The threaded tests under ThreadSanitizer: each row is a test program (its
# CTest name) and the GoogleTest filter of its tests that run there (Stores/*:
# the backend's tests against the SQLite file and a PostgreSQL server). Tests that
# draw stay out: Mesa's software rasteriser is not instrumented, and its
# threads and JIT look racy to ThreadSanitizer. So do the tests that run the
# game or tavo processes.
service_threads="MatchSession*:PlayerStore*:PlayerScript*:MatchScript*:ServiceThread*"
service_threads+=":Backend*:Stores/*:Analytics*:JsonText*:Parse*:LuaTo*:FoundationTo*"
tsan_runs=(
  # The sound thread and the Pd bridge.
  "audio     -ExampleGame.*"
  # The OSC receiver's listening thread.
  "toolkit   Osc*:-OscProcess.*"
  # Background workers and the main-thread queue.
  "script    Worker*:MainThreadQueue*"
  # The player service's thread, the match sessions' network threads, the
  # backend's service thread and the analytics sender.
  "platform  $service_threads"
  # The same threads and the OSC receiver's, through the script classes.
  "services  Osc*:$service_threads:-OscProcess.*:BackendServerProcess.*:Stores/ExampleGameScores.*"
)
echo "== build-tsan"
BUILD_DIR="$here/build-tsan" "$here/scripts/build.sh" -DTAVO_TESTS=ON -DTAVO_SANITIZE=thread -DTAVO_BENCH=OFF
for row in "${tsan_runs[@]}"; do
  read -r program filter <<<"$row"
  echo "== build-tsan: $program $filter"
  GTEST_FILTER="$filter" \
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/tsan.supp \
    run_ctest build-tsan "^$program\$"
done

# Fuzz targets: a short run each, from an empty corpus.
echo "== build-fuzz"
CC=clang CXX=clang++ BUILD_DIR="$here/build-fuzz" "$here/scripts/build.sh" \
  -DTAVO_FUZZ=ON -DTAVO_TESTS=OFF -DTAVO_BENCH=OFF
shopt -s nullglob
for f in "$here"/build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  echo "fuzzing $(basename "$f") for ${TAVO_FUZZ_SECONDS:-30}s"
  # A per-input timeout, so an input the code loops on is a finding.
  "$f" -max_total_time="${TAVO_FUZZ_SECONDS:-30}" -timeout=10 -print_final_stats=0 >/dev/null 2>"$here/build-fuzz/$(basename "$f").log" \
    || { tail -50 "$here/build-fuzz/$(basename "$f").log"; exit 1; }
done
echo "tests: $passed passed, $failed failed"
