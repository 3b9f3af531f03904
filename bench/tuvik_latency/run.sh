#!/bin/sh
# Runs the Tuvik stream timing program on a virtual display with a tray host.
#   bench/tuvik_latency/run.sh [build folder] [seconds]
set -e
build=${1:-build}
seconds=${2:-20}
exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" sh -c '
  trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
  tray=$!
  sleep 1
  "$0/bin/bench_tuvik_latency" "$1"
  status=$?
  kill $tray 2>/dev/null
  exit $status' "$build" "$seconds"
