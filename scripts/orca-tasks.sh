#!/usr/bin/env bash
# orca-tasks.sh [BUILD_DIR] [OUT_DIR]: a screen-reader user's day with qar, by keyboard alone,
# heard through the real Orca screen reader. qar starts under Xvfb (with its own D-Bus session,
# accessibility bus and window manager) on a folder made here; each task's keys are pressed and
# what Orca says meanwhile is checked against what the user must hear: the row's name and its
# mark, the options dialog's controls and values, the run's progress, the list after a sort.
# Prints the transcript (OUT_DIR/transcript.txt; Orca's whole debug log is OUT_DIR/orca.debug)
# and exits 1 when a task was not heard as it must be.
#
# Needs the Debian packages orca xvfb at-spi2-core dbus-x11 xdotool openbox x11-utils sox
# (apt-get install --no-install-recommends ...). Only one Orca per user runs at a time, and
# Orca's timing depends on the machine, so this is a tool to run by hand, not a CI test.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-$build/orca-tasks}
qar=$build/app/qar
[ -x "$qar" ] || { echo "orca-tasks: no $qar (build first)" >&2; exit 2; }
for p in orca Xvfb dbus-run-session xdotool openbox xdpyinfo sox; do
  command -v "$p" >/dev/null || { echo "orca-tasks: $p is not installed" >&2; exit 2; }
done

if [ -z "${ORCA_TASKS_INNER:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
  export XDG_DATA_HOME=$work/home/.local/share
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$work/wav"
  chmod 700 "$XDG_RUNTIME_DIR"
  # Three recordings: a and b short, c long enough for its progress to be heard.
  sox -n -r 44100 -c 2 -b 16 "$work/wav/a.wav" synth 3 sine 440 vol 0.3
  sox -n -r 44100 -c 2 -b 16 "$work/wav/b.wav" synth 2 sine 660 vol 0.3
  sox -n -r 44100 -c 2 -b 16 "$work/wav/c.wav" synth 600 pinknoise vol 0.3
  rm -rf "$out"
  mkdir -p "$out"
  ORCA_TASKS_INNER=1 ORCA_TASKS_WAV=$work/wav timeout 600 \
    dbus-run-session -- "$0" "$build" "$out" 2>"$out/session.log"
  exit $?
fi

wav=$ORCA_TASKS_WAV
display=:$((90 + RANDOM % 9))
# No audio device: Orca still writes every utterance to its debug log.
export DISPLAY=$display SPEECHD_CMD=/bin/false
pids=""
trap 'kill $pids 2>/dev/null; sleep 0.5; kill -9 $pids 2>/dev/null' EXIT
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp 2>/dev/null &
pids="$pids $!"
until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done
# A window manager, so that windows are activated and given the focus as on a desktop.
openbox >/dev/null 2>&1 &
pids="$pids $!"
until xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW; do sleep 0.1; done
/usr/libexec/at-spi-bus-launcher --launch-immediately 2>/dev/null &
pids="$pids $!"
until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.a11y.Bus.GetAddress >/dev/null 2>&1; do sleep 0.1; done
gsettings set org.gnome.desktop.a11y.applications screen-reader-enabled true 2>/dev/null
debug=$out/orca.debug
# Orca's debug file is block-buffered: opened line-buffered here, so that each utterance is
# there as soon as it is said.
/usr/bin/python3 - "$debug" >"$out/orca.out" 2>&1 <<'PY' &
import builtins, runpy, sys
debug = sys.argv[1]
real_open = builtins.open
def line_open(f, mode='r', *a, **k):
    if f == debug and ('w' in mode or 'a' in mode):
        return real_open(f, mode, 1, *a[1:], **k)
    return real_open(f, mode, *a, **k)
builtins.open = line_open
sys.argv = ['orca', '-d', 'braille', '-d', 'key-echo', '--debug-file=' + debug]
runpy.run_path('/usr/bin/orca', run_name='__main__')
PY
pids="$pids $!"
until grep -q "ORCA: Starting ATSPI registry" "$debug" 2>/dev/null; do sleep 0.1; done

said() { grep -o "SPEECH OUTPUT: '[^']*'" "$debug" 2>/dev/null | cut -c16- | tr -d "'"; }
heard=0
transcript=$out/transcript.txt
: >"$transcript"
failed=0
# step NAME WAIT EXPECT KEY...: presses the keys (0.4 s apart), waits WAIT seconds (or until
# EXPECT, an extended regular expression, has been said), and records what Orca said.
step() {
  local name=$1 wait=$2 expect=$3
  shift 3
  local k
  for k in "$@"; do
    case $k in
      alt+?|alt+Tab)
        # Held as a person holds it: a quick alt+letter can reach the menu bar only half.
        xdotool keydown alt
        sleep 0.3
        xdotool key "${k#alt+}"
        sleep 0.3
        xdotool keyup alt
        ;;
      *) xdotool key --clearmodifiers "$k" ;;
    esac
    sleep 0.4
  done
  local end=$((SECONDS + wait)) now
  while :; do
    now=$(said | tail -n +$((heard + 1)))
    if [ -n "$expect" ] && grep -Eq "$expect" <<<"$now"; then
      sleep 0.5
      break
    fi
    [ $SECONDS -ge $end ] && break
    sleep 0.2
  done
  now=$(said | tail -n +$((heard + 1)))
  heard=$(said | wc -l)
  local verdict=ok
  if [ -n "$expect" ] && ! grep -Eq "$expect" <<<"$now"; then
    verdict="NOT HEARD: /$expect/"
    failed=1
  fi
  {
    echo "== $name [keys: ${*:-none}] $verdict"
    sed 's/^/   /' <<<"$now"
  } >>"$transcript"
}

QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$qar" --lang en "$wav" >"$out/qar.log" 2>&1 &
q=$!
pids="$pids $q"
w=$(xdotool search --sync --onlyvisible --pid $q | tail -1)
sleep 0.5
xdotool windowactivate --sync "$w" || exit 3

# The keys of each task, and what must be heard (row names and marks, dialog controls and
# values, progress).
# wait_for FILE: until the run has written FILE (at most four minutes).
wait_for() {
  local end=$((SECONDS + 240))
  until [ -e "$1" ] || [ $SECONDS -ge $end ]; do sleep 0.5; done
}

step "start on the folder: the list" 8 'table with 3 rows'
step "down to the second row: its name and its mark" 5 'b\.wav check box not checked' Down
step "tick b.wav: space ticks it and goes on to c.wav" 5 'c\.wav check box not checked' space
step "back up: b.wav is ticked" 5 'b\.wav check box checked' Up
step "down again and tick c.wav (the last row stays current)" 5 '^checked' Down space
step "the Actions menu" 6 'Start Encoding' alt+a
step "its Options item" 8 'Encoding Options dialog' o
step "bitrate: one down from 128 kbps" 4 '112 kbps' Down
step "on to variable bitrate" 4 'Variable bitrate check box' Tab
step "its level box, named by what it sets" 4 'Variable bitrate combo box' Tab
step "on to the mode" 4 'Mode' Tab
step "mode: the next one" 4 'Normal' Down
step "OK: back in the list" 6 'WAV files' Return
step "the Actions menu" 6 'Start Encoding' alt+a
step "encode b.wav and c.wav: the progress" 30 '[0-9]+ percent' e
wait_for "$wav/c.mp3"
step "the run has ended: the keys are the list's" 5 'a\.wav check box not checked' Home
step "tick c.wav again" 5 '^checked' End space
step "the Actions menu" 6 'Start Encoding' alt+a
step "encode c.wav: the status window has the keyboard" 30 'Encoding Status' e
step "its progress" 30 '[0-9]+ percent'
step "abort the run (Abort is the default button)" 10 'WAV files|\.wav' Return
step "the keys are the list's again" 5 'a\.wav' Home
step "the View menu" 6 'Directory Bar' alt+v
step "sort by size" 6 'WAV files' z
step "the first row: the smallest file" 5 'b\.wav' Home
step "the View menu" 6 'Directory Bar' alt+v
step "sort by size again: the other way" 6 'WAV files' z
step "the first row: the largest file" 5 'c\.wav' Home

cat "$transcript"
exit $failed
