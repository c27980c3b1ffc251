#!/bin/sh
# Opens Velmorin's editor in Ardour 7 under Xvfb, as a user would, and saves a screenshot:
#   1. lays the plug-in out in a scratch VST folder and scans it (as ardour-render.sh does),
#   2. makes a session with one MIDI track holding Velmorin (ardour7-lua, dummy backend),
#   3. starts Ardour's GUI on that session on a private Xvfb display, selects the track and
#      opens the plug-in's editor from the editor mixer strip (double click on "Velmorin"),
#   4. waits for a window named like the plug-in and saves it (xwd, converted to PNG).
#
# usage: tools/host-check/ardour-editor.sh [BUILD_DIR [WORK_DIR]]
#   BUILD_DIR defaults to build/release (run `make release` first). Needs the Debian packages
#   ardour, xvfb, xdotool, x11-apps (xwd) and imagemagick (convert). Run by hand; the window
#   positions Ardour chooses may need STRIP_X/STRIP_Y (the plug-in entry of the editor mixer
#   strip, in screen pixels) on another Ardour version or screen size.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build/release}
work=${2:-$(mktemp -d /tmp/velmorin-ardour-editor.XXXXXX)}
rate=${RATE:-48000}
display=${DISPLAY_NUMBER:-97}
scanner=/usr/lib/ardour7/ardour-vst-scanner
case "$build" in /*) ;; *) build=$(pwd)/$build ;; esac
case "$work" in /*) ;; *) work=$(pwd)/$work ;; esac

for tool in ardour7 ardour7-lua Xvfb xdotool xwd convert; do
  command -v "$tool" >/dev/null || { echo "ardour-editor: $tool is not installed" >&2; exit 2; }
done
[ -f "$build/vst/Velmorin.so" ] || {
  echo "ardour-editor: $build/vst/Velmorin.so is missing (make release)" >&2; exit 2; }

mkdir -p "$work"
HOME=$work/home
export HOME
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
mkdir -p "$HOME"
vst=$("$build/tools/vstfolder")
mkdir -p "$vst/Velmorin"
cp "$build/vst/Velmorin.so" "$vst/"
cp -R "$build/vst/Velmorin/." "$vst/Velmorin/"
LXVST_PATH=$vst
export LXVST_PATH
sleep 1
LD_LIBRARY_PATH=/usr/lib/ardour7${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
  timeout 120 "$scanner" -f -v "$vst/Velmorin.so" >"$work/scan.log" 2>&1 || {
  cat "$work/scan.log"; echo "ardour-editor: FAIL: the VST scanner failed" >&2; exit 1; }

echo "== Session with Velmorin on a MIDI track"
timeout 300 ardour7-lua "$here/ardour-editor-session.lua" "$work/editor" editor "$rate" \
  >"$work/session.log" 2>&1 || { cat "$work/session.log"; exit 1; }

echo "== Ardour's GUI on display :$display"
Xvfb ":$display" -screen 0 1366x768x24 >"$work/xvfb.log" 2>&1 &
xvfb=$!
DISPLAY=:$display
export DISPLAY
cleanup() { kill "$ardour" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; }
ardour=0
trap cleanup EXIT
sleep 2
ardour7 --no-splash "$work/editor/editor.ardour" >"$work/ardour.log" 2>&1 &
ardour=$!

# Ardour's main window, then the track selected and its strip's plug-in entry double-clicked.
main=""
for _ in $(seq 1 60); do
  main=$(xdotool search --name "editor - Ardour" 2>/dev/null | head -n 1) && [ -n "$main" ] && break
  sleep 1
done
[ -n "$main" ] || { echo "ardour-editor: FAIL: Ardour's window did not appear" >&2; exit 1; }
xdotool windowactivate --sync "$main" || true
sleep 3
xdotool key --window "$main" shift+e || true   # the editor mixer strip
sleep 2
xdotool mousemove "${STRIP_X:-60}" "${STRIP_Y:-250}" click --repeat 2 1
editor=""
for _ in $(seq 1 30); do
  editor=$(xdotool search --name "Velmorin" 2>/dev/null | head -n 1) && [ -n "$editor" ] && break
  sleep 1
done
[ -n "$editor" ] || {
  xwd -root -silent | convert xwd:- "$work/ardour-screen.png"
  echo "ardour-editor: FAIL: no editor window (the screen: $work/ardour-screen.png)" >&2; exit 1; }
sleep 2
xwd -id "$editor" -silent | convert xwd:- "$work/velmorin-editor.png"
echo "== PASS: the editor opened in Ardour: $work/velmorin-editor.png"
