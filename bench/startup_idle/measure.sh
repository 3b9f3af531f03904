#!/usr/bin/env bash
# Figures of the running program, under Xvfb with the tray host and the simulated Wexor arm:
#   - time from the program's start to its icon in the notification area (no splash);
#   - processor use (percent of one core) and resident memory while connected and idle.
# Usage: bench/startup_idle/measure.sh [build folder]   (run after a build; needs xvfb-run, trayer, xdotool)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
if [ "${MEASURE_INSIDE_XVFB:-}" != 1 ]; then
  export MEASURE_INSIDE_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$0" "$build"
fi
unset QT_QPA_PLATFORM
work=$(mktemp -d /tmp/orvix-measure.XXXXXX)
program=$work/program
mkdir -p "$program" "$work/config/Kelmo S.r.l." "$work/dosdevices"
cp "$build"/bin/{orvix,VantuComm.so,Connected.ico,Disconnected.ico,button1.wav,splash.wav} "$program/"
"$build/bin/sampledata" model Wexor "$program"
printf '[General]\nModel=Wexor\nCOM%%20port=1\nTCP%%20local%%20port=1004\nDebug=0\nShow%%20Intro=0\nButtons%%20sounds=0\nActive%%20probe%%20code=-1\nAxis%%20cooX%%20mouse=5\nAxis%%20cooY%%20mouse=6\n' \
  > "$work/config/Kelmo S.r.l./Orvix.conf"
"$build/bin/armsim" --model wexor --link "$work/dosdevices" --port 1 --set "counters 1000 2000 -3000 4000 5000 -6000" \
  --set "temps 21.5 22" --set "zero 0x3f" > "$work/armsim.log" 2>&1 &
armsim=$!
trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
trayer=$!
trap 'kill $armsim $trayer ${orvix:-} 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
panel=$(xdotool search --name '^panel$' | head -1)
children() { xwininfo -children -id "$panel" | grep -c '^ *0x' || true; }
before=$(children)

export XDG_CONFIG_HOME=$work/config ORVIX_DOSDEVICES=$work/dosdevices
start=$(date +%s%N)
"$program/orvix" > "$work/orvix.log" 2>&1 &
orvix=$!
while [ "$(children)" -le "$before" ]; do sleep 0.002; done
shown=$(date +%s%N)
echo "start to tray icon: $(( (shown - start) / 1000000 )) ms"

sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$panel")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
sleep 0.6
xdotool key Down Return  # Open Connection
sleep 3
records=$( (exec 3<>/dev/tcp/127.0.0.1/1004; timeout 1 cat <&3) | grep -o ':A:' | wc -l || true)
echo "connected: $records point records in one second"
ticks() { awk '{print $14 + $15}' "/proc/$orvix/stat"; }
seconds=10
t0=$(ticks)
sleep $seconds
t1=$(ticks)
hz=$(getconf CLK_TCK)
echo "processor while connected and idle: $(awk -v d=$((t1 - t0)) -v hz="$hz" -v s=$seconds 'BEGIN { printf "%.1f", 100 * d / hz / s }') % of one core (over ${seconds} s)"
echo "resident memory: $(awk '/VmRSS/ {print $2, $3}' "/proc/$orvix/status")"
