#!/usr/bin/env bash
# Makes the pictures in docs/screenshots: the main window with a listed folder, the options
# dialog and the status dialog during a run, in Japanese and in English, each taken from the
# real program under Xvfb and driven with the keyboard as a user would.
#   scripts/screenshots.sh [BUILD_DIR]     (after scripts/run.sh or scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
qar=$build/app/qar
cli=$build/cli/qar-cli
out=docs/screenshots
for tool in Xvfb xdotool import sox; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
[ -x "$qar" ] && [ -x "$cli" ] || { echo "screenshots: build first (scripts/run.sh)"; exit 1; }

# A fixed folder, so the pictures show a plain path.
work=/tmp/qar-screenshots
rm -rf "$work"
mkdir -p "$work"
display=":$((70 + RANDOM % 200))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
qarpid=""
cleanup() {
  [ -n "$qarpid" ] && kill "$qarpid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
sleep 1

# A folder a user might have: a long concert, a take already encoded, an old 8-bit memo, a
# name too long for its column and a subfolder.
wav=$work/music/録音
mkdir -p "$wav/ライブ"
sox -q -n -r 44100 -c 2 -b 16 "$wav/録音テイク1.wav" synth 3 pluck C4 pluck E4 vol 0.5
"$cli" -q "$wav" >/dev/null
sox -q -n -r 44100 -c 2 -b 16 "$wav/concert-2026.wav" synth 1200 pinknoise vol 0.3
sox -q -n -r 44100 -c 2 -b 16 "$wav/とても長い名前の録音ファイル_2026年12月12日_スタジオセッション_最終ミックス版.wav" \
  synth 2 sine 330 vol 0.3
sox -q -n -r 22050 -c 1 -b 8 "$wav/古いメモ.wav" synth 1 sine 330 vol 0.3
sox -q -n -r 48000 -c 2 -b 16 "$wav/ライブ/アンコール.wav" synth 2 sine 550 vol 0.3

# Waits for a window whose title matches, and prints its id.
window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "screenshots: no window \"$1\"" >&2; import -window root /tmp/screenshots-failed.png; exit 1; }
  echo "$id"
}

mkdir -p "$out"
for lang in ja en; do
  mkdir -p "$XDG_CONFIG_HOME/lomu-dar"
  printf '[Path]\nWavFileDir=%s\nMp3FileDir=%s\nsubdir=1\nsamedir=1\n[Settings]\nWindowPos=0:1:-1:-1:-1:-1:0:0:1000:520\n' \
    "$wav" "$wav" >"$XDG_CONFIG_HOME/lomu-dar/qar.conf"
  "$qar" --lang "$lang" >/dev/null 2>&1 &
  qarpid=$!
  main=$(window 'qar \(MP3 Encoder\)')
  sleep 1
  # No window manager here: give the window the keyboard as clicking on it would, then
  # Edit > Select all marks every row.
  xdotool mousemove --window "$main" 500 400 windowfocus --sync "$main" key alt+e
  sleep 0.5
  xdotool key l
  sleep 0.5
  import -window "$main" "$out/main-$lang.png"

  xdotool mousemove --window "$main" 500 400 windowfocus --sync "$main" key alt+a
  sleep 0.5
  xdotool key e
  status=$(window 'エンコード状況|Encoding Status')
  # The old 8-bit memo cannot be encoded: its message comes first; OK goes on with the run.
  sleep 1
  xdotool key Return
  sleep 2
  import -window "$status" "$out/status-$lang.png"
  # The abort button; the list is built anew.
  xdotool mousemove --window "$status" 50 20 windowfocus --sync "$status" key Return
  sleep 1
  xdotool mousemove --window "$main" 500 400 windowfocus --sync "$main" key alt+a
  sleep 0.5
  xdotool key o
  options=$(window 'エンコードオプション|Encoding Options')
  sleep 0.5
  import -window "$options" "$out/options-$lang.png"
  xdotool mousemove --window "$options" 100 100 windowfocus --sync "$options" key Escape
  sleep 0.5

  kill "$qarpid"
  wait "$qarpid" 2>/dev/null || true
  qarpid=""
done
echo "screenshots: $(ls "$out" | tr '\n' ' ')in $out"
