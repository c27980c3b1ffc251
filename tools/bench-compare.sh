#!/usr/bin/env bash
# Times the instrument's default patch beside amsynth's default patch in the same host and
# run: 16 held notes at 44.1 kHz in blocks of 512 (BM_HostHeldNotes/16 of
# plugin_instrument_bench, which loads either plug-in file as a host does), the runs of the two
# interleaved, then prints each one's median share of one core and their ratio; then times
# every factory preset as it is (one run each) against 0.35 of amsynth's median.
#
#   tools/bench-compare.sh [--idle | --voices | --instances] [BUILD_DIR [RUNS [SECONDS]]]
#
# With --idle it times instead an instance with no note after a played phrase's tails decayed,
# with the host's transport playing (BM_HostIdlePlaying/1) and standing (BM_HostIdlePlaying/0):
# in each of RUNS rounds every factory preset, each timing beside a timing of amsynth's idle
# instance in the same transport state taken next to it, then prints each preset's median
# ratio to amsynth against 0.15 (playing) and 0.10 (standing).
#
# With --voices it times held notes at three sizes, interleaved with amsynth's: one note and
# 16 notes with our default patch at 16 voices, and 64 notes with it at 64 voices (amsynth
# plays as many of them as its own default patch does), then prints each median and ratio.
#
# With --instances it times instead instances opened one after another in a new process and
# kept open, as a host opens a session (BM_OpenInstancesToFirstBlock, 10 processes a run), each
# from its creation to its first block: the first, the second and the median of the later ones,
# in each of RUNS rounds beside amsynth's, then prints the medians and the ratios of the second
# and later ones to amsynth's against 3.0 (SECONDS is not used).
#
# BUILD_DIR is a Release tree configured with -DVELMORIN_BENCH=ON (default build/bench) in
# which plugin_instrument_bench is built; RUNS runs of each plug-in (default 5), each timing
# SECONDS seconds of blocks (default 3). AMSYNTH_VST names amsynth's VST 2 file (default
# /usr/lib/vst/amsynth_vst.so, from Debian's amsynth, which scripts/install-deps installs).
#
# Our default patch is the first factory preset, the one an instance starts with, with its
# voice count raised to 16 so that every held note sounds, as it does in amsynth, whose
# default is 16 voices. Both plug-ins run with a scratch HOME: neither reads nor writes the
# user's settings.
set -euo pipefail

idle=""
voices=""
instances=""
if [ "${1:-}" = "--idle" ]; then
  idle=1
  shift
elif [ "${1:-}" = "--voices" ]; then
  voices=1
  shift
elif [ "${1:-}" = "--instances" ]; then
  instances=1
  shift
fi
build="${1:-build/bench}"
runs="${2:-5}"
seconds="${3:-3}"
bench="$build/bench/plugin_instrument_bench"
amsynth="${AMSYNTH_VST:-/usr/lib/vst/amsynth_vst.so}"
ours="$build/vst/Velmorin.so"

fail() {
  echo "bench-compare: $*" >&2
  exit 1
}
case "$runs" in '' | *[!0-9]* | 0) fail "RUNS must be a positive whole number" ;; esac
case "$seconds" in '' | *[!0-9.]*) fail "SECONDS must be a number" ;; esac
[ -x "$bench" ] || fail "$bench not found (configure $build with -DVELMORIN_BENCH=ON and build plugin_instrument_bench)"
[ -f "$ours" ] || fail "$ours not found"
[ -f "$amsynth" ] || fail "amsynth's VST 2 plug-in $amsynth not found (scripts/install-deps installs amsynth)"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home/.config" "$scratch/home/.local/share"

presets="$build/vst/Velmorin/Presets"
shopt -s nullglob nocaseglob
files=("$presets"/*.preset)
shopt -u nullglob nocaseglob
first=""
if [ ${#files[@]} -gt 0 ]; then first="${files[0]##*/}"; fi
preset=""
described="the machine's own sound (no presets in $presets)"
if [ -n "$first" ]; then
  preset="$scratch/default.preset"
  sed -E 's/(<SynthParamTuple name="VoiceCount" val=")[^"]*(")/\116\2/' "$presets/$first" >"$preset"
  described="\"${first%.*}\" with 16 voices"
  grep -q 'name="VoiceCount" val="16"' "$preset" ||
    described="\"${first%.*}\" (it sets no voice count: the instrument's own)"
fi

# Prints the share of one core (in %) of one timed run of the plug-in with the preset, of the
# benchmark $3 (default BM_HostHeldNotes/16).
measure() {
  local out form="${3:-BM_HostHeldNotes/16}"
  out="$(HOME="$scratch/home" VELMORIN_BENCH_PLUGIN="$1" VELMORIN_BENCH_PRESET="$2" \
    "$bench" --benchmark_filter="^$form\$" --benchmark_min_time="$seconds" \
    --benchmark_format=csv 2>/dev/null)" || fail "the benchmark failed for $1"
  printf '%s\n' "$out" | awk -F, -v form="$form" '
    /^name,/ { for (i = 1; i <= NF; i++) if ($i ~ /core_percent/) column = i; next }
    column && index($1, form) && $column != "" { print $column; found = 1 }
    END { if (!found) exit 1 }' || fail "no timing for $1 (skipped: $(printf '%s\n' "$out" | grep -o "$form.*" | head -n 1))"
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Prints "first second later" (ms) of one run of BM_OpenInstancesToFirstBlock with the plug-in.
measure_instances() {
  local out
  out="$(HOME="$scratch/home" VELMORIN_BENCH_PLUGIN="$1" \
    "$bench" --benchmark_filter='^BM_OpenInstancesToFirstBlock' --benchmark_format=csv \
    2>/dev/null)" || fail "the benchmark failed for $1"
  printf '%s\n' "$out" | awk -F, '
    /^name,/ { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); column[$i] = i }; next }
    column["first_ms"] && /BM_OpenInstancesToFirstBlock/ && $column["real_time"] != "" {
      print $column["first_ms"], $column["second_ms"], $column["real_time"]; found = 1 }
    END { if (!found) exit 1 }' || fail "no instance timing for $1"
}

if [ -n "$instances" ]; then
  echo "instances opened one after another in a new process and kept open, creation to first"
  echo "block (ms); $runs rounds, each beside amsynth's"
  for ((run = 1; run <= runs; run++)); do
    read -r a1 a2 al <<<"$(measure_instances "$ours")"
    read -r b1 b2 bl <<<"$(measure_instances "$amsynth")"
    for pair in "first $a1 $b1" "second $a2 $b2" "later $al $bl"; do
      read -r kind a b <<<"$pair"
      printf '%s %s\n' "$a" "$b" >>"$scratch/instances_$kind"
      awk -v a="$a" -v b="$b" 'BEGIN { print a / b }' >>"$scratch/instances_ratio_$kind"
    done
    printf 'round %d: Velmorin first %.3f second %.3f later %.3f | amsynth first %.3f second %.3f later %.3f\n' \
      "$run" "$a1" "$a2" "$al" "$b1" "$b2" "$bl"
  done
  for kind in first second later; do
    a="$(cut -d' ' -f1 <"$scratch/instances_$kind" | median)"
    b="$(cut -d' ' -f2 <"$scratch/instances_$kind" | median)"
    r="$(median <"$scratch/instances_ratio_$kind")"
    verdict=""
    [ "$kind" = first ] || verdict="$(awk -v r="$r" 'BEGIN { print (r <= 3.0) ? "within 3.0" : "OVER 3.0" }')"
    printf 'median %-6s Velmorin %.3f ms  amsynth %.3f ms  ratio %.2f  %s\n' "$kind" "$a" "$b" "$r" "$verdict"
  done
  exit 0
fi

if [ -n "$idle" ]; then
  [ ${#files[@]} -gt 0 ] || fail "no factory presets in $presets"
  echo "no note after a phrase's tails decayed; 44.1 kHz, blocks of 512;"
  echo "$runs rounds, each preset timed for $seconds s beside amsynth's idle instance"
  for ((run = 1; run <= runs; run++)); do
    for file in "${files[@]}"; do
      key="$(basename "$file" .preset | tr -c 'A-Za-z0-9\n' _)"
      for state in 1 0; do
        form="BM_HostIdlePlaying/$state"
        a="$(measure "$ours" "$file" "$form")"
        b="$(measure "$amsynth" "" "$form")"
        ratio="$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
        printf '%s\n' "$ratio" >>"$scratch/ratio_${state}_$key"
        printf '%s\n' "$a" >>"$scratch/ours_${state}_$key"
        printf '%s\n' "$b" >>"$scratch/amsynth_${state}_$key"
        printf 'round %d: %-28s %-8s Velmorin %.4f %%  amsynth %.4f %%  ratio %.3f\n' "$run" \
          "$(basename "$file")" "$([ "$state" = 1 ] && echo playing || echo standing)" "$a" "$b" \
          "$ratio"
      done
    done
  done
  echo "median per preset, % of one core and ratio Velmorin / amsynth"
  echo "(goals: playing 0.15 or less, standing 0.10 or less):"
  printf '  %-28s %9s %9s %7s  %9s %9s %7s\n' "preset" "playing" "amsynth" "ratio" \
    "standing" "amsynth" "ratio"
  for file in "${files[@]}"; do
    key="$(basename "$file" .preset | tr -c 'A-Za-z0-9\n' _)"
    line="$(printf '  %-28s' "$(basename "$file" .preset)")"
    verdict="within"
    for state in 1 0; do
      goal="$([ "$state" = 1 ] && echo 0.15 || echo 0.10)"
      r="$(median <"$scratch/ratio_${state}_$key")"
      a="$(median <"$scratch/ours_${state}_$key")"
      b="$(median <"$scratch/amsynth_${state}_$key")"
      line="$line$(printf ' %9.4f %9.4f %7.3f ' "$a" "$b" "$r")"
      awk -v r="$r" -v g="$goal" 'BEGIN { exit !(r > g) }' && verdict="OVER"
    done
    printf '%s %s\n' "$line" "$verdict"
  done
  exit 0
fi

if [ -n "$voices" ]; then
  # The 64 notes are timed at 64 voices, which only a preset's voice count sets.
  [ -n "$preset" ] || fail "--voices needs a factory preset in $presets"
  wide="$scratch/wide.preset"
  sed -E 's/(<SynthParamTuple name="VoiceCount" val=")[^"]*(")/\164\2/' "$presets/$first" >"$wide"
  grep -q 'name="VoiceCount" val="64"' "$wide" || fail "$first sets no voice count to raise to 64"
  echo "held notes, 44.1 kHz, blocks of 512, $runs interleaved runs of $seconds s each"
  echo "  Velmorin: $ours, $described (64 voices for 64 notes)"
  echo "  amsynth:  $amsynth, its default patch"
  for notes in 1 16 64; do
    form="BM_HostHeldNotes/$notes"
    patch="$preset"
    [ "$notes" = 64 ] && patch="$wide"
    : >"$scratch/ours_$notes"
    : >"$scratch/amsynth_$notes"
    for ((run = 1; run <= runs; run++)); do
      measure "$ours" "$patch" "$form" >>"$scratch/ours_$notes"
      measure "$amsynth" "" "$form" >>"$scratch/amsynth_$notes"
    done
    a="$(median <"$scratch/ours_$notes")"
    b="$(median <"$scratch/amsynth_$notes")"
    printf '%2d notes: Velmorin %.3f %%  amsynth %.3f %% of one core  ratio %.3f\n' "$notes" \
      "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
  done
  exit 0
fi

echo "16 held notes, 44.1 kHz, blocks of 512, $runs interleaved runs of $seconds s each"
echo "  Velmorin: $ours, $described"
echo "  amsynth:  $amsynth, its default patch"
: >"$scratch/ours"
: >"$scratch/amsynth"
for ((run = 1; run <= runs; run++)); do
  a="$(measure "$ours" "$preset")"
  b="$(measure "$amsynth" "")"
  echo "$a" >>"$scratch/ours"
  echo "$b" >>"$scratch/amsynth"
  printf 'run %d: Velmorin %.3f %%  amsynth %.3f %% of one core\n' "$run" "$a" "$b"
done
a="$(median <"$scratch/ours")"
b="$(median <"$scratch/amsynth")"
printf 'median: Velmorin %.3f %%  amsynth %.3f %% of one core\n' "$a" "$b"
awk -v a="$a" -v b="$b" 'BEGIN { printf "ratio Velmorin / amsynth: %.3f (goal 0.35 or less)\n", a / b }'

budget="$(awk -v b="$b" 'BEGIN { printf "%.3f", 0.35 * b }')"
echo "factory presets as they are, 16 held notes (budget $budget % of one core):"
for file in "${files[@]}"; do
  cost="$(measure "$ours" "$file")"
  verdict="$(awk -v c="$cost" -v m="$budget" 'BEGIN { print (c <= m) ? "within" : "OVER" }')"
  printf '  %-32s %.3f %%  %s\n' "$(basename "$file")" "$cost" "$verdict"
done
