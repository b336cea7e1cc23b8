#!/usr/bin/env bash
# The layer check on a copy of src/ with one upward include planted (the
# toolkit reaching for the platform's log): it exits 1, names that include,
# and reports nothing else the tree itself does not.
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
check=$root/scripts/check-layers.sh
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$root/src" "$copy/src"

before=$("$check" "$copy")
planted=src/toolkit/ofLog.cpp
echo '#include "platform/SystemLog.h"' >>"$copy/$planted"
line=$(wc -l <"$copy/$planted")
after=$("$check" "$copy")
status=$?

fail() {
  echo "FAIL: $*"
  echo "-- the check's report:"
  echo "$after"
  exit 1
}
[ "$status" = 1 ] || fail "exit status $status, not 1"
added=$(comm -13 <(sort <<<"$before") <(sort <<<"$after"))
gone=$(comm -23 <(sort <<<"$before") <(sort <<<"$after"))
[[ $added == "$planted:$line: platform/SystemLog.h ("* ]] && [ "$(wc -l <<<"$added")" = 1 ] ||
  fail "the planted include $planted:$line is not the one new line: '$added'"
[ -z "$gone" ] || fail "lines gone: $gone"
echo "planted $planted:$line reported"
