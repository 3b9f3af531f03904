#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz/ and runs each from its corpus
# for a fixed time, as many at once as there are processors. Inputs that find new paths are kept
# in build-fuzz/corpus/<name>/ (the tree's corpus is only read); an input that crashes a target is
# written to build-fuzz/crashes/<name>/ and the script fails: add it to tests/fuzz/corpus/<name>/,
# where the ordinary suite replays it, and mend the fault.
#   scripts/fuzz.sh                      every target, FUZZ_SECONDS (30) each
#   scripts/fuzz.sh link_frame ...       only those targets
#   FUZZ_SECONDS=600 FUZZ_JOBS=2 scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-$(nproc)}
# The file targets write their input to a file on every run: in memory that is ten times faster.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DORVIX_BUILD_FUZZ=ON -DORVIX_BUILD_BENCH=OFF >/dev/null
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  mapfile -t names < <(ls tests/fuzz/fuzz_*.cpp | sed 's|.*/fuzz_\(.*\)\.cpp|\1|')
fi
cmake --build "$build" -j "$(nproc)" --target "${names[@]/#/fuzz_}"

run_one() {
  local name=$1
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
  if "$build/bin/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/crashes/$name/" "$build/corpus/$name" "tests/fuzz/corpus/$name" \
       >"$build/fuzz_$name.log" 2>&1; then
    echo "fuzz_$name: $(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$build/fuzz_$name.log" | tail -1 | sed 's/^#\([0-9]*\)[[:space:]]*[A-Z]*[[:space:]]*/\1 runs, /')"
  else
    echo "fuzz_$name FAILED: see $build/fuzz_$name.log and $build/crashes/$name/"
    tail -40 "$build/fuzz_$name.log"
    return 1
  fi
}
export -f run_one
export build seconds
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
