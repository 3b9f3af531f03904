#!/usr/bin/env bash
# Installs what is missing, builds Orvix in build/ and runs every test.
#   scripts/test.sh                 plain build in build/
#   BUILD_DIR=build-asan SANITIZE=address,undefined scripts/test.sh
#   BUILD_DIR=build-tsan SANITIZE=thread TEST_LABEL=threaded scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
# One build at a time in a build folder (scripts/run.sh takes the same lock in build/).
mkdir -p "$build"
exec {build_lock}>>"$build/orvix-build.lock"
if ! flock -n "$build_lock"; then
  echo "Waiting for the build of another run in $build/ to end ..."
  flock "$build_lock"
fi
cmake -S . -B "$build" -G Ninja -DORVIX_SANITIZE="${SANITIZE:-}" ${SANITIZE:+-DORVIX_BUILD_BENCH=OFF}
targets=()
if [ -n "${TEST_LABEL:-}" ]; then
  # Only the test programs of that label, and the programs and libraries they start or load.
  mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\([A-Za-z0-9_.]*\): phony$/\1/p' |
                         grep -E "^[a-z0-9]+_(test|tst)_.*${TEST_LABEL}|^(VantuComm|VantuWiFiComm|armsim)$" |
                         grep -v '_autogen' | sort -u)
  targets=(--target "${targets[@]}")
fi
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
exec {build_lock}>&-
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# The tests listen on ports 1001 to 1009, below Linux's unprivileged-port limit. A user who is not
# root runs them through sudo as that same user, with the one right to bind such ports added and
# passed to every program they start (an ambient capability: it ends with the run, and the programs
# keep their environment and how they find their libraries).
as_tester=()
if [ "$(id -u)" -ne 0 ] && [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -gt 1001 ]; then
  mapfile -d '' -t environment < <(env -0)
  as_tester=(sudo setpriv --reuid="$(id -u)" --regid="$(id -g)" --init-groups --inh-caps=+net_bind_service
             --ambient-caps=+net_bind_service -- env -i "${environment[@]}")
  echo "Running the tests through sudo with the right to listen on ports below 1024 (setpriv --ambient-caps +net_bind_service)"
fi
ctest_args=(--test-dir "$build" --output-on-failure --timeout 300)
retried="$build/retried-tests.txt"
rm -f "$retried"
# Runs the tests that the ctest arguments select, `jobs` at once; a test over pseudo-terminals
# (label "pty") waits for replies within the link's deadlines and, on a heavily loaded machine, may
# miss one: such a test gets one more run. Any other failure fails at once.
run_tests() {
  local jobs=$1
  shift
  if "${as_tester[@]}" ctest "${ctest_args[@]}" "$@" -j "$jobs"; then
    return 0
  fi
  mapfile -t failed < <(sed 's/^[0-9]*://' "$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)
  mapfile -t pty < <(ctest --test-dir "$build" -N -L pty | sed -n 's/^ *Test *#[0-9]*: //p')
  others=()
  for test in "${failed[@]}"; do
    printf '%s\n' "${pty[@]}" | grep -qxF -- "$test" || others+=("$test")
  done
  if [ ${#failed[@]} -eq 0 ] || [ ${#others[@]} -gt 0 ]; then
    echo "Failed, not run again: ${others[*]:-(see above)}"
    exit 1
  fi
  echo "Running again the pseudo-terminal tests that failed once: ${failed[*]}"
  "${as_tester[@]}" ctest "${ctest_args[@]}" -j "$jobs" --rerun-failed
  printf '%s\n' "${failed[@]}" >> "$retried"
  echo "Passed on their second run: ${failed[*]}"
}
if [ -n "${TEST_LABEL:-}" ]; then
  run_tests "$(nproc)" -L "$TEST_LABEL"
else
  run_tests "$(nproc)" -LE e2e
  # The end-to-end tests (label "e2e") spend their time waiting for the program under test, each
  # on a display and a data port of its own: they run after the others, two at once.
  run_tests "${E2E_JOBS:-2}" -L e2e
fi
