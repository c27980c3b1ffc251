#!/bin/sh
# Loads the Release Velmorin.so in Ardour 7 as a user would and renders through it:
#   1. lays the plug-in out in a scratch VST folder (HOME is a scratch folder, so neither
#      ~/.vst nor Ardour's own settings and plug-in cache of the user are touched),
#   2. scans it with Ardour's VST 2 scanner (what Plugin Manager > Rescan runs),
#   3. builds headless sessions with ardour7-lua (dummy audio backend): one MIDI track with a
#      Lua note sequence ahead of the LXVST "Velmorin", and exports each to a WAV,
#   4. checks the WAVs: not silent, held A3/A4/A5 in tune, and the demo at the level of our
#      own velmorin-render,
#   5. checks the sessions reopen with the plug-in state: each session is saved with "Level"
#      halved, reopened by a second ardour7-lua run and exported again, which must be quieter.
#
# usage: tools/host-check/ardour-render.sh [BUILD_DIR [WORK_DIR]]
#   BUILD_DIR defaults to build/release (run `make release` first); WORK_DIR to a new folder
#   under /tmp. Needs the Debian packages ardour and python3; sox is used for a summary when
#   present. RATE=44100 picks another session rate; ATTEMPTS the tries of each ardour7-lua
#   run that dies by a signal (8). Exit status 0 when every check passes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build/release}
work=${2:-$(mktemp -d /tmp/velmorin-ardour.XXXXXX)}
rate=${RATE:-48000}
scanner=/usr/lib/ardour7/ardour-vst-scanner

case "$build" in /*) ;; *) build=$(pwd)/$build ;; esac
case "$work" in /*) ;; *) work=$(pwd)/$work ;; esac

for tool in ardour7-lua python3; do
  command -v "$tool" >/dev/null || { echo "ardour-render: $tool is not installed" >&2; exit 2; }
done
[ -x "$scanner" ] || { echo "ardour-render: $scanner is missing (package ardour)" >&2; exit 2; }
[ -f "$build/vst/Velmorin.so" ] || {
  echo "ardour-render: $build/vst/Velmorin.so is missing (make release)" >&2; exit 2; }

mkdir -p "$work"
HOME=$work/home
export HOME
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME
mkdir -p "$HOME"
echo "== Work folder $work (HOME for Ardour and the plug-in)"

# Install as `make install` does, into the VST folder of the scratch HOME.
vst=$("$build/tools/vstfolder")
mkdir -p "$vst/Velmorin"
cp "$build/vst/Velmorin.so" "$vst/"
cp -R "$build/vst/Velmorin/." "$vst/Velmorin/"
echo "== Installed Velmorin.so and Velmorin/ into $vst"

# Ardour 7 does not look in ~/.vst by default; LXVST_PATH sets its Linux VST search path.
LXVST_PATH=$vst
export LXVST_PATH

# Ardour trusts a scan cache only when it is newer than the plug-in file (whole seconds): a
# scan in the same second as the copy would leave Velmorin marked "updated" and unlisted.
sleep 1
echo "== Scanning with $scanner"
LD_LIBRARY_PATH=/usr/lib/ardour7${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
  timeout 120 "$scanner" -f -v "$vst/Velmorin.so" >"$work/scan.log" 2>&1 || {
  cat "$work/scan.log"; echo "ardour-render: FAIL: the VST scanner failed" >&2; exit 1; }
cat "$work/scan.log"
grep -q 'is_instrument="1"' "$work/scan.log" || {
  echo "ardour-render: FAIL: the scanner did not index Velmorin as an instrument" >&2; exit 1; }

# Ardour finds Lua DSP processors by name in its user script folder.
scripts=$HOME/.config/ardour7/scripts
mkdir -p "$scripts"
python3 "$here/smf_to_sequence.py" --tones "$scripts/velmorin_tones.lua" \
  57:0.5:1.5 69:2.5:1.5 81:4.5:1.5 --name "Velmorin Tones"
python3 "$here/smf_to_sequence.py" "$repo/examples/demo.mid" "$scripts/velmorin_demo.lua" \
  --name "Velmorin Demo"

# Ardour 7's headless session runner sometimes aborts on a corrupted heap of its own (seen in
# sessions without any plug-in too: "double free or corruption" while a session or its export
# set-up is torn down; the evidence is in ardour-heap-corruption.md beside this script). Up
# to a quarter of the runs die that way, so a run that dies by a signal is tried again, up
# to ATTEMPTS times (default 8: with four session runs a check then fails this way about
# once in 30,000); a failure the script reports itself, or a timeout, fails at once.
attempts=${ATTEMPTS:-8}
run_session() { # NAME MODE SEQUENCE SECONDS
  attempt=1
  while :; do
    [ "$2" = create ] && rm -rf "${work:?}/$1"
    code=0
    timeout 300 ardour7-lua "$here/ardour-session.lua" "$work/$1" "$1" "$3" "$4" "$rate" "$2" \
      >"$work/$1-$2.log" 2>&1 || code=$?
    [ $code -eq 0 ] && return 0
    if [ $code -gt 128 ] && [ $code -ne 124 ] && [ $attempt -lt "$attempts" ]; then
      echo "== ardour7-lua died by signal $((code - 128)) ($2 $1, attempt $attempt); trying again"
      cp "$work/$1-$2.log" "$work/$1-$2-attempt$attempt.log"
      attempt=$((attempt + 1))
      continue
    fi
    cat "$work/$1-$2.log"
    echo "ardour-render: FAIL: ardour7-lua failed ($2 $1, status $code)" >&2
    exit 1
  done
}

render() { # NAME SEQUENCE SECONDS
  echo "== Ardour session $1: $2 into Velmorin, $3 s at $rate Hz"
  for mode in create reopen; do
    run_session "$1" "$mode" "$2" "$3"
    grep -E 'ardour-session|Error|argh|too late' "$work/$1-$mode.log" || true
  done
  for wav in "$1" "$1-reloaded"; do
    [ -s "$work/$1/export/$wav.wav" ] || {
      echo "ardour-render: FAIL: no $work/$1/export/$wav.wav" >&2; exit 1; }
  done
  if command -v sox >/dev/null; then
    sox "$work/$1/export/$1.wav" -n stat 2>&1 | grep -E 'Length|Maximum amp|RMS +amp|Rough' || true
  fi
}

render tones "Velmorin Tones" 7
render demo "Velmorin Demo" 19

status=0
echo "== Checks"
python3 "$here/wavcheck.py" "$work/tones/export/tones.wav" \
  --pitch 1.0:220 3.0:440 5.0:880 || status=1
if [ -x "$build/tools/render/velmorin-render" ]; then
  "$build/tools/render/velmorin-render" --rate "$rate" "$build/vst/Velmorin.so" \
    "$repo/examples/demo.mid" "$work/demo-velmorin-render.wav" >"$work/velmorin-render.log" 2>&1
  python3 "$here/wavcheck.py" "$work/demo/export/demo.wav" \
    --compare "$work/demo-velmorin-render.wav" 1.0 || status=1
else
  python3 "$here/wavcheck.py" "$work/demo/export/demo.wav" || status=1
fi
for name in tones demo; do
  python3 "$here/wavcheck.py" "$work/$name/export/$name-reloaded.wav" \
    --below "$work/$name/export/$name.wav" 3 || status=1
done
echo "== Runtime log of the plug-in: $vst/Velmorin_runtime.log"
[ $status -eq 0 ] && echo "== PASS: Velmorin scanned, loaded and rendered in Ardour" ||
  echo "== FAIL: see above"
exit $status
