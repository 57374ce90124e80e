#!/usr/bin/env bash
# A reader fuzzer killed in the middle of its run leaves nothing in the temporary folder: no input
# file survives a crash or a timeout, which end the process as abruptly.
# Usage: killed_run_leaves_no_file_test.sh FUZZER SEED_FILE
set -u
fuzzer=$1
seed=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" && mkfifo "$work/log" || exit 1

TMPDIR="$work/tmp" "$fuzzer" -runs=1000000000 -seed_inputs="$seed" 2>"$work/log" &
pid=$!
# libFuzzer reports INITED once it has run the seed through the reader, so the input has been written.
started=0
while IFS= read -r line; do
  if [[ $line == *INITED* ]]; then
    started=1
    break
  fi
done <"$work/log"
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

if [ "$started" -ne 1 ]; then
  echo "the fuzzer ended before it had run its seed"
  exit 1
fi
left=$(ls -A "$work/tmp")
if [ -n "$left" ]; then
  echo "left behind in the temporary folder: $left"
  exit 1
fi
echo "nothing left behind"
