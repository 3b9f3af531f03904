#!/bin/sh
# Runs a Tuvik stream timing program on a virtual display with a tray host.
#   bench/tuvik_latency/run.sh [build folder] [seconds] [program] [its further arguments]
#   bench/tuvik_latency/run.sh build 20                          the latency (bench_tuvik_latency)
#   bench/tuvik_latency/run.sh build 3600 bench_tuvik_soak       the soak, an hour
#   bench/tuvik_latency/run.sh build 600 bench_tuvik_soak 40     the soak on a line with noise
#   bench/tuvik_latency/run.sh build 600 bench_tuvik_soak 40 dle noise with DLE bytes
#   bench/tuvik_latency/run.sh build 3600 bench_tuvik_soak 0 silent   with a client that never reads
set -e
build=${1:-build}
seconds=${2:-20}
program=${3:-bench_tuvik_latency}
[ $# -gt 3 ] && shift 3 || set --
exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" sh -c '
  trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
  tray=$!
  sleep 1
  folder=$0
  program=$1
  shift
  "$folder/bin/$program" "$@"
  status=$?
  kill $tray 2>/dev/null
  exit $status' "$build" "$program" "$seconds" "$@"
