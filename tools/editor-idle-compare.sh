#!/usr/bin/env bash
# Times the processor time an open editor with no input costs inside effEditIdle, for one or
# more builds of the plug-in beside amsynth's editor in the same run: vsthost (from the first
# build tree) opens each plug-in's editor for SECONDS seconds under xvfb-run, with no notes
# (unless --chord) and an idle call every 20 ms after each block (50 Hz), and prints the thread
# processor time inside the idle calls per second open. The runs are interleaved (every build, then amsynth, in each
# of RUNS rounds); each build's ratio to amsynth's is formed within its round, and the script
# prints every round's figures and ratios and the median ratio of each build.
#
#   tools/editor-idle-compare.sh [--chord] [RUNS [SECONDS]] BUILD_DIR...
#
# With --chord each run holds vsthost's chord (C E G from a quarter of the time on) while the
# editor stands open, so that the idle calls also draw what the sounding notes move.
#
# BUILD_DIR is a tree in which vsthost and the plug-in are built (Release for figures:
# cmake --build BUILD_DIR --target vsthost Velmorin); RUNS defaults to 9, SECONDS to 10.
# AMSYNTH_VST names amsynth's VST 2 file (default /usr/lib/vst/amsynth_vst.so, from Debian's
# amsynth, which scripts/install-deps installs). Every run has a scratch HOME: no plug-in reads
# or writes the user's settings.
set -euo pipefail

runs=9
seconds=10
notes="--no-notes"
if [ "${1:-}" = "--chord" ]; then
  notes=""
  shift
fi
case "${1:-}" in '' | *[!0-9]*) ;; *) runs="$1" && shift ;; esac
case "${1:-}" in '' | *[!0-9]*) ;; *) seconds="$1" && shift ;; esac
amsynth="${AMSYNTH_VST:-/usr/lib/vst/amsynth_vst.so}"

fail() {
  echo "editor-idle-compare: $*" >&2
  exit 1
}
[ $# -gt 0 ] || fail "name at least one build tree"
[ "$runs" -gt 0 ] || fail "RUNS must be a positive whole number"
[ -f "$amsynth" ] || fail "amsynth's VST 2 plug-in $amsynth not found"
host="$1/tools/vsthost/vsthost"
[ -x "$host" ] || fail "$host not found (build the vsthost target)"
for build in "$@"; do [ -f "$build/vst/Velmorin.so" ] || fail "$build/vst/Velmorin.so not found"; done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home/.config" "$scratch/home/.local/share"

# Prints the processor time (ms per second open) inside the idle calls of one run of plug-in $1.
measure() {
  local out
  # shellcheck disable=SC2086
  out="$(HOME="$scratch/home" xvfb-run -a "$host" --editor "$seconds" $notes \
    --editor-period 20 "$1" 2>&1)" || fail "vsthost failed for $1"
  printf '%s\n' "$out" | sed -n 's/^editor: .* idle calls in .*(\([0-9.]*\) ms per second)$/\1/p' |
    grep . || fail "no idle figure for $1"
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A ratios
for ((round = 1; round <= runs; round++)); do
  line="round $round:"
  figures=()
  for build in "$@"; do figures+=("$(measure "$build/vst/Velmorin.so")"); done
  theirs="$(measure "$amsynth")"
  for i in "${!figures[@]}"; do
    ratio="$(awk -v a="${figures[$i]}" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')"
    ratios[$i]="${ratios[$i]:-} $ratio"
    line="$line ${*:$((i + 1)):1} ${figures[$i]} ms/s (ratio $ratio),"
  done
  echo "$line amsynth $theirs ms/s"
done
i=0
for build in "$@"; do
  # shellcheck disable=SC2086
  echo "$build: median ratio to amsynth $(printf '%s\n' ${ratios[$i]} | median) (rounds:${ratios[$i]})"
  i=$((i + 1))
done
