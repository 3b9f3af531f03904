#!/usr/bin/env bash
# Starts Orvix with the simulated arm:  scripts/run.sh [Wexor|Tuvik|Pramo] [calibrate]
#
# With "calibrate" (Wexor and Tuvik) the arm touches a reference sphere of diameter 25.4 with the
# first probe, whose true offsets (0.352, -0.198, 85.604) differ from those in the probe database,
# one touch every 400 ms, so that "Calibrate active probe" finds them. Without a display the arm
# touches the sphere all the same, but the headless run calibrates nothing (see below).
#
# Installs what is missing, builds what it runs, takes a free port of the data server's range
# (1001 to 1009) and says which, prepares a program folder with sample files of the model (settings
# and calibration files, a probe database, sounds, icons), starts the simulated arm as COM1 and
# starts Orvix with settings of its own (nothing of yours is touched). When Orvix ends the
# temporary folder goes (a headless run keeps its screenshot in it).
# On a desktop: right-click the Orvix icon in the notification area and choose "Open Connection";
# the TCP client is any program on 127.0.0.1 and the port the script names (e.g. `nc 127.0.0.1 1001`).
# Without a display it runs the same under Xvfb with a tray host, opens the connection through
# the tray menu, prints the first point records a TCP client receives from Orvix and saves a
# screenshot of the test window. When Orvix ends before that, the script shows Orvix's message
# and ends with a non-zero code.
#
# Two runs started together in one clone build one after the other (a lock in build/). Ctrl+C,
# SIGTERM or SIGHUP, whenever it comes, ends Orvix, the simulated arm and (without a display) the X
# server and the tray host, removes the temporary folder and ends the script by that signal.
#
# ORVIX_RUN_BIN=<folder> runs the programs already built in that folder: nothing is installed or
# built.
set -eEuo pipefail
# A command that fails where the script does not expect it ends the script: it says which (once,
# from the script itself, not from a command substitution), unless the script is stopping on a
# signal.
stopping=
trap 'status=$?; [ -n "$stopping" ] || [ "$BASH_SUBSHELL" != 0 ] ||
      echo "run.sh: line $LINENO: \"$BASH_COMMAND\" failed (exit code $status)" >&2' ERR
if [ -n "${ORVIX_RUN_BIN:-}" ]; then
  ORVIX_RUN_BIN=$(cd "$ORVIX_RUN_BIN" 2>/dev/null && pwd) ||
    { echo "run.sh: ORVIX_RUN_BIN names no folder of built programs" >&2; exit 2; }
fi
cd "$(dirname "$0")/.."
self=$PWD/scripts/run.sh
model=${1:-Wexor}
calibrate=0
case "${2:-}" in
  "") ;;
  calibrate) calibrate=1 ;;
  *) echo "run.sh: unknown option \"$2\"; use calibrate" >&2; exit 2 ;;
esac
if [ "$calibrate" = 1 ] && [ "$model" = Pramo ]; then
  echo "run.sh: the Pramo model has no probe calibration" >&2; exit 2
fi
# What differs between the models: the simulated arm's model, its zero-reference bits, how a
# latched point is scripted, and the test window's caption.
case "$model" in
  Wexor) arm=wexor; zero=0x3f; title='Orvix - Wexor' ;;
  Tuvik) arm=tuvik; zero=0x3f; title='Orvix - Tuvik' ;;
  Pramo) arm=pramo; zero=0x1f; title='Test Pramo' ;;
  *) echo "run.sh: no model \"$model\"; use Wexor, Tuvik or Pramo" >&2; exit 2 ;;
esac

# The kernel's lists of TCP sockets: IPv4's, and IPv6's where the kernel has IPv6.
tcp_tables=()
for table in /proc/net/tcp /proc/net/tcp6; do
  [ -r "$table" ] && tcp_tables+=("$table")
done
if [ ${#tcp_tables[@]} = 0 ]; then
  echo "run.sh: cannot read /proc/net/tcp, the kernel's list of TCP sockets (is /proc mounted?)" >&2
  exit 1
fi
# The TCP sockets in state $1 (hexadecimal, as the kernel lists them: 0A listening, 01 connected)
# whose local port is $2, any local address: one line each, "<uid> <inode>".
tcp_sockets() {
  awk -v state="$1" -v port="$(printf '%04X' "$2")" \
      '$4 == state && substr($2, length($2) - 3) == port { print $8, $10 }' "${tcp_tables[@]}"
}

# Ends process $1 as "Exit" does (SIGTERM) and waits for its end; after ten seconds it is killed.
end_process() {
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# Ends what is left of process group $1 once xvfb-run has ended: the X server, which ends a moment
# after it, and the session bus that Qt starts for the display when there is none; waits until
# none is left, and after five seconds kills them.
end_group() {
  [ "$1" -gt 1 ] || return 0
  kill -TERM -- "-$1" 2>/dev/null || return 0
  for _ in $(seq 50); do
    group_lives "$1" || return 0
    sleep 0.1
  done
  kill -KILL -- "-$1" 2>/dev/null || true
}
# A process of group $1 has not ended (one that has ended lingers only until its parent, the
# system's, collects it).
group_lives() {
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    { read -r line < "$stat"; } 2>/dev/null || continue
    read -r -a fields <<< "${line##*) }"  # state, parent, group, ...
    [ "${fields[2]}" = "$1" ] && [ "${fields[0]}" != Z ] && return 0
  done
  return 1
}

if [ "${ORVIX_RUN_HEADLESS_PART:-}" != 1 ]; then
  if [ -n "${ORVIX_RUN_BIN:-}" ]; then
    bin=$ORVIX_RUN_BIN
  else
    scripts/install-deps.sh
    # One build at a time in build/ (two runs started together after a pull would write the same
    # files at once); the lock is held until this run has copied the programs it runs.
    mkdir -p build
    exec {build_lock}>>build/orvix-build.lock
    if ! flock -n "$build_lock"; then
      echo "Waiting for the build of another run in build/ to end ..."
      flock "$build_lock"
    fi
    cmake -S . -B build -G Ninja >/dev/null
    # Only what this script runs: the program, its link libraries and sounds, the simulated arm
    # and the sample-data generator (scripts/test.sh builds the rest).
    cmake --build build -j "$(nproc)" --target orvix VantuComm VantuWiFiComm orvix_sounds armsim sampledata
    bin=$PWD/build/bin
  fi

  # The data server's port: the first of 1001 to 1009 that no other run holds and on which nothing
  # listens. The runs on this machine (this script and the end-to-end tests, of every user and
  # build folder) each hold a port's lock file in /tmp until their Orvix has ended, so that two of
  # them never take the same port; this script's lock goes with it and with the programs it starts.
  # The locks lie in /tmp, not in $TMPDIR, and so do the runs' folders: $TMPDIR may be a user's own
  # (/tmp/user/<uid>), where the runs of other users would not see the lock. A lock file that is
  # missing is made readable by everyone (a lock needs no more); an existing one, whoever made it,
  # is only opened, never waited for; one that cannot be opened is another user's, held as taken.
  port=
  locked=()
  listened=()
  for candidate in $(seq 1001 1009); do
    lock=/tmp/orvix-e2e-port-$candidate.lock
    [ -e "$lock" ] || (umask 022; set -o noclobber; : > "$lock") 2>/dev/null || true
    if ! { exec {port_lock}<"$lock"; } 2>/dev/null; then
      locked+=("$candidate")
      continue
    fi
    if ! flock -n "$port_lock"; then
      locked+=("$candidate")
    elif [ -n "$(tcp_sockets 0A "$candidate")" ]; then
      listened+=("$candidate")
    else
      port=$candidate
      break
    fi
    exec {port_lock}<&-
  done
  if [ -z "$port" ]; then
    echo "run.sh: no port of Orvix's data server is free: of 1001 to 1009, ${listened[*]:-none} have a" \
         "program listening, ${locked[*]:-none} are held by other runs of Orvix or of its tests." \
         "Nothing was started; end one of them and run again." >&2
    exit 1
  fi
  echo "Data server:    127.0.0.1 port $port (the first free port of 1001 to 1009)"

  work=$(mktemp -d /tmp/orvix-run.XXXXXX)
  # When the script ends (Orvix ended, or the script failed or was stopped): the simulated arm is
  # stopped and the temporary folder removed; a headless run keeps its screenshot there.
  armsim=
  orvix=
  xvfb_part=
  cleanup() {
    if [ -n "$armsim" ]; then
      kill "$armsim" 2>/dev/null || true
      wait "$armsim" 2>/dev/null || true
    fi
    if [ -e "$work/orvix-window.png" ]; then
      find "$work" -mindepth 1 -maxdepth 1 ! -name orvix-window.png -exec rm -rf {} +
    else
      rm -rf "$work"
    fi
  }
  trap cleanup EXIT
  # SIGINT (Ctrl+C), SIGTERM or SIGHUP: Orvix ends as on "Exit" (the headless part ends it, its
  # tray host and the X server, quietly), then the simulated arm and the folder go and the script
  # ends by that signal, as a build stopped by Ctrl+C does.
  stop_on() {
    stopping=$1
    trap '' INT TERM HUP
    if [ -n "$orvix" ]; then
      end_process "$orvix"
    fi
    if [ -n "$xvfb_part" ]; then
      : > "$work/stop"
      kill -TERM $(cat "$work/headless.pids" 2>/dev/null) 2>/dev/null || true
      wait "$xvfb_part" 2>/dev/null || true
      end_group "$xvfb_part"
    fi
    cleanup
    trap - EXIT "$1"
    kill -"$1" $$
  }
  for signal in INT TERM HUP; do
    trap "stop_on $signal" "$signal"
  done
  program=$work/program
  mkdir -p "$program" "$work/config/Kelmo S.r.l." "$work/dosdevices"
  for file in orvix VantuComm.so VantuWiFiComm.so Connected.ico Disconnected.ico button1.wav splash.wav; do
    cp "$bin/$file" "$program/"
  done
  "$bin/sampledata" model "$model" "$program"
  # The programs are copied: another run may build.
  [ -n "${build_lock:-}" ] && exec {build_lock}>&-
  # The data server's ports (1001 to 1009) lie below Linux's unprivileged-port limit: a program
  # started by an ordinary user may listen on them only with the capability to bind such ports,
  # unless this script already has it among the capabilities its programs inherit (the tests'
  # runs through setpriv).
  ambient=$(awk '/^CapAmb:/ { print $2 }' /proc/self/status)
  if [ "$(id -u)" -ne 0 ] && [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -gt "$port" ] &&
     [ $(( (16#${ambient:-0} >> 10) & 1 )) = 0 ]; then
    echo "Granting $program/orvix the right to listen on port $port (sudo setcap cap_net_bind_service=+ep)"
    sudo setcap cap_net_bind_service=+ep "$program/orvix"
  fi
  headless=0
  [ -z "${DISPLAY:-}" ] && headless=1
  # The program's settings: the model on COM1, the data server on the port taken, sounds on the latch.
  cat > "$work/config/Kelmo S.r.l./Orvix.conf" <<CONF
[General]
Model=$model
COM%20port=1
TCP%20local%20port=$port
Debug=0
Show%20Intro=$((1 - headless))
Buttons%20sounds=1
Active%20probe%20code=-1
Axis%20cooX%20mouse=5
Axis%20cooY%20mouse=6
CONF
  # The arm moves slowly through its joints (the Pramo arm has five) and latches a point every
  # five seconds: the Wexor board with its latch bit, the Tuvik arm in its next frame, the Pramo
  # boards each with its latched counter.
  awk -v model="$model" 'BEGIN {
         for (t = 0; t <= 3600000; t += 250) {
           s = t / 1000.0
           c = sprintf("%d %d %d %d %d", 4000*sin(s/7), 9000 + 3000*sin(s/5), -6000 + 2500*sin(s/4),
                       1800*sin(s/3), 4500 + 2000*sin(s/6))
           if (model != "Pramo")
             c = c sprintf(" %d", 900*sin(s/2))
           printf "%d counters %s\n", t, c
           if (t % 5000 == 2500)
             printf "%d latch%s\n", t, model == "Tuvik" ? "" : (model == "Wexor" ? " 4 " : " ") c
         }
       }' > "$work/arm.script"
  temps=()
  [ "$model" != Pramo ] && temps=(--set "temps 21.5 22.0")
  if [ "$calibrate" = 1 ]; then
    # The first probe (a 6 mm ball) on a sphere of 25.4, its true offsets 0.352, -0.198, 85.604;
    # the Tuvik arm's button 1 is held, so that "Start stream" makes stream points of the touches.
    "$bin/sampledata" touches "$model" "$program" 25.4 6 0.352 -0.198 85.604 > "$work/arm.script"
    temps=()
    [ "$model" = Tuvik ] && temps=(--set "buttons 0x10" --set "streampoints on")
  fi

  "${ARMSIM:-$bin/armsim}" --model "$arm" --link "$work/dosdevices" --port 1 \
      "${temps[@]}" --set "zero $zero" --script "$work/arm.script" > "$work/armsim.log" 2>&1 &
  armsim=$!
  # Orvix starts once the arm's device is there (the simulated arm makes it first thing; a loaded
  # machine may take a while).
  for _ in $(seq 600); do
    [ -e "$work/dosdevices/com1" ] || ! kill -0 "$armsim" 2>/dev/null && break
    sleep 0.1
  done
  if [ ! -e "$work/dosdevices/com1" ]; then
    echo "run.sh: the simulated arm did not make its device; its log:" >&2
    cat "$work/armsim.log" >&2
    exit 1
  fi
  echo "Program folder: $program"
  echo "Simulated arm:  $(head -1 "$work/armsim.log") as $work/dosdevices/com1"

  export XDG_CONFIG_HOME=$work/config ORVIX_DOSDEVICES=$work/dosdevices
  # Without a session's runtime folder Qt would make one in the temporary folder and leave it.
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR=$work/runtime
  fi
  if [ "$headless" = 0 ]; then
    echo "Right-click the Orvix icon in the notification area and choose \"Open Connection\"."
    echo "Watch the records with a TCP client, e.g.:  cat < /dev/tcp/127.0.0.1/$port   (or: nc 127.0.0.1 $port,"
    echo "nc from Debian's package netcat-openbsd)"
    echo "\"Show test window\" shows the readings; \"Exit\" ends Orvix."
    if [ "$calibrate" = 1 ]; then
      echo "The arm touches a sphere of diameter 25.4: after \"Open Connection\" choose \"Calibrate active probe\","
      echo "type 25.4 and \"OK\"; once the count passes 24 (a whole round of touches; 10 are the least)"
      echo "click \"Calibrate\" and answer \"Yes\"."
    fi
    # Orvix runs beside the script, which waits for it: a signal to the script reaches the trap.
    unset QT_QPA_PLATFORM
    "$program/orvix" &
    orvix=$!
    status=0
    wait "$orvix" || status=$?
    exit "$status"
  fi
  echo "No display: running Orvix under Xvfb with a tray host."
  [ "$calibrate" = 1 ] && echo "The headless run calibrates nothing: it runs as without \"calibrate\"."
  # The X server and all that runs on it in a process group of their own, away from the terminal's
  # Ctrl+C: the script's trap ends them in order (Orvix before the X server goes).
  ORVIX_RUN_HEADLESS_PART=1 ORVIX_RUN_WORK=$work ORVIX_RUN_PORT=$port \
      setsid xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$self" "$model" &
  xvfb_part=$!
  status=0
  wait "$xvfb_part" || status=$?
  end_group "$xvfb_part"
  exit "$status"
fi

# Inside Xvfb: a tray host, Orvix, the tray menu clicked with xdotool, a TCP client.
work=$ORVIX_RUN_WORK
port=$ORVIX_RUN_PORT
unset QT_QPA_PLATFORM
# When this part ends, Orvix ends first (while the X server is still there), then the tray host;
# xvfb-run ends the X server after it. The script, stopped by a signal, sends SIGTERM to this part
# and to its Orvix (the pids in headless.pids): this part ends quietly once the command under way
# has ended. A stop that came before this part wrote its pid left the file "stop".
orvix=
trayer=
end_part() {
  if [ -n "$orvix" ]; then end_process "$orvix"; fi
  if [ -n "$trayer" ]; then end_process "$trayer"; fi
}
trap end_part EXIT
trap 'stopping=TERM; exec >/dev/null 2>&1; exit 143' TERM
echo $$ >> "$work/headless.pids"
if [ -e "$work/stop" ]; then
  stopping=TERM
  exit 143
fi
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
trayer=$!
sleep 0.5
# The private X server has no session bus, and Orvix needs none: Qt would start one for the
# display, which outlives Orvix.
DBUS_SESSION_BUS_ADDRESS=disabled: "$work/program/orvix" > "$work/orvix.log" 2>&1 &
orvix=$!
echo $orvix >> "$work/headless.pids"
# Orvix has ended, or shows the box of an error that ends it (nobody is there to close it): its
# message, from its log (which goes with the temporary folder), and the run fails. When it wrote
# nothing, how it ended: its exit code or the signal that ended it.
orvix_failed() {
  if kill -0 $orvix 2>/dev/null && ! grep -qE '^Orvix: (Run-time error|Unexpected error)' "$work/orvix.log"; then
    return 1
  fi
  echo "Orvix ended before its records were read. Its message:" >&2
  if grep '^Orvix: ' "$work/orvix.log" >&2; then
    :
  elif [ -s "$work/orvix.log" ]; then
    tail -n 20 "$work/orvix.log" >&2
  elif ! kill -0 $orvix 2>/dev/null; then
    local status=0
    wait $orvix 2>/dev/null || status=$?
    orvix=
    if [ "$status" -gt 128 ]; then
      echo "(none: it was ended by signal $((status - 128)), SIG$(kill -l $((status - 128))))" >&2
    else
      echo "(none: it ended with exit code $status)" >&2
    fi
  fi
  return 0
}
# Waits until `$1` holds, for at most `$2` tenths of a second; fails at once when Orvix has ended.
# Orvix writes its message before it shows its box, so a message that came with what `$1` saw is
# found.
wait_until() {
  local held
  for _ in $(seq "$2"); do
    held=0
    eval "$1" && held=1
    orvix_failed && exit 1
    [ "$held" = 1 ] && return 0
    sleep 0.1
  done
  return 1
}
if ! wait_until '[ -n "$(tcp_sockets 0A $port)" ]' 600; then
  echo "Nothing listens on port $port a minute after Orvix started; stopping it." >&2
  exit 1
fi
sleep 0.5
# A right click on the tray host's panel, which holds the icon; the run fails, saying so, when
# the panel is not on the display.
click_tray() {
  local panel
  panel=$(xdotool search --name '^panel$' 2>/dev/null | head -1 || true)
  if [ -z "$panel" ]; then
    echo "The tray host's panel (trayer's window) is not on the display; stopping Orvix." >&2
    exit 1
  fi
  eval "$(xdotool getwindowgeometry --shell "$panel")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
  sleep 0.5
}
# Chooses item n of the tray menu: a right click on the icon, then the keyboard.
tray_menu() {
  click_tray
  xdotool key --delay 80 $(printf 'Down %.0s' $(seq "$1")) Return
  sleep 0.5
}
# "Show test window", chosen again while the window does not show (a click on a loaded machine may
# miss the menu). Orvix's menu works once its start is over, and with it the listen on its port,
# which succeeded (else Orvix would have ended with its message): since then no other program
# can listen there.
shown=0
for _ in 1 2 3; do
  tray_menu 3
  if wait_until 'xdotool search --onlyvisible --name "^$title\$" >/dev/null' 100; then shown=1; break; fi
done
if [ "$shown" = 0 ]; then
  echo "Orvix's tray menu did not show its test window; stopping it." >&2
  exit 1
fi
# The listener on the port is Orvix's: one socket, and not another program's where Orvix's open
# files can be read (a program with capabilities of its own keeps them from its user); no client
# has taken Orvix's one connection, so Orvix still listens there.
listener=$(tcp_sockets 0A "$port")
if [ "$(echo "$listener" | wc -l)" != 1 ] || [ -n "$(tcp_sockets 01 "$port")" ] ||
   { [ -r /proc/$orvix/fd ] && ! find /proc/$orvix/fd -lname "socket:\[${listener#* }\]" | grep -q .; }; then
  echo "Another program listens on port $port or is Orvix's client; no records are read." >&2
  exit 1
fi
# The client connects, then "Open Connection" (again while no record comes).
exec 3<>/dev/tcp/127.0.0.1/$port
records=
for _ in 1 2 3; do
  tray_menu 1
  records=$(timeout 10 cat <&3 | head -c 1400 | sed 's/:Z/:Z\n/g' | head -8 || true)
  [ -n "$records" ] && break
  orvix_failed && exit 1
done
exec 3<&-
if [ -z "$records" ]; then
  echo "No record came from Orvix after \"Open Connection\"; stopping it." >&2
  exit 1
fi
echo "First point records on 127.0.0.1:$port, from Orvix's data server:"
echo "$records"
sleep 1
window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1 || true)
if [ -z "$window" ]; then
  echo "Orvix's test window \"$title\" is no longer on the display; no screenshot; stopping Orvix." >&2
  exit 1
fi
import -window "$window" "$work/orvix-window.png"
echo "Screenshot of the test window: $work/orvix-window.png"
tray_menu 2  # Close Connection
xdotool key Escape
click_tray
xdotool key Up Return  # Exit
for _ in $(seq 50); do kill -0 $orvix 2>/dev/null || break; sleep 0.1; done
if kill -0 $orvix 2>/dev/null; then
  echo "Orvix did not end from its menu; stopping it." >&2
  exit 1
fi
echo "Orvix has ended."
