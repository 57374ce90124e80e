#!/usr/bin/env bash
# Runs the Windows test suite N times in a row and prints every failed test with its output, to show whether
# any test fails by chance. Builds the windows preset once, then starts the first run from a fresh Wine prefix.
#   tools/repeat-windows-tests.sh [N]      N runs, 30 when left out; every run's log stays in build/windows/repeat/
set -uo pipefail
cd "$(dirname "$0")/.."
runs="${1:-30}"
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: tools/repeat-windows-tests.sh [number of runs]" >&2
  exit 2
fi
cmake --preset windows >/dev/null && cmake --build --preset windows || exit 1

prefix="$PWD/build/windows/wine-prefix"
logs=build/windows/repeat
tools/wine/stop-server.sh "$prefix"
rm -rf "$prefix" "$prefix.lock" "$logs"
mkdir -p "$logs"

# The output CTest kept of one test in its last run.
test_output() {
  awk -v name="$1" '$0 ~ "^[0-9]+/[0-9]+ Testing: " name "$" { show = 1 }
                    show { print }
                    show && index($0, "\"" name "\" time elapsed:") == 1 { exit }' \
    build/windows/Testing/Temporary/LastTest.log
}

declare -A failures=()
green=0
for ((run = 1; run <= runs; run++)); do
  log="$logs/run-$run.log"
  started=$SECONDS
  if tools/wine/windows-ctest.sh >"$log" 2>&1; then
    green=$((green + 1))
    echo "run $run/$runs: passed ($((SECONDS - started)) s)"
    continue
  fi
  # CTest lists the failed tests as "  4 - launcher_log_tests (Failed)".
  mapfile -t failed < <(sed -n 's/^[[:space:]]*[0-9]\+ - \(.*\) (.*)$/\1/p' "$log")
  echo "run $run/$runs: FAILED ${failed[*]:-(no test named; see $log)}"
  for name in "${failed[@]}"; do
    failures[$name]=$((${failures[$name]:-0} + 1))
    echo "---- $name, run $run"
    test_output "$name"
  done
done

echo "== $green of $runs runs passed"
for name in "${!failures[@]}"; do
  echo "   $name failed in ${failures[$name]} of $runs runs"
done
[ "$green" -eq "$runs" ]
