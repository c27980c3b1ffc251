/*
 * Plays chords from a table of intervals, with the tones of an onset spread in time. Each block
 * Render picks the row from the chord control and, on a gate rise, has ComputeStrumDelays fill one
 * countdown per sounding tone; the following blocks run these down and open each gate when its
 * time comes. The table holds the intervals, each voice its countdowns and random state. Code that
 * changes the offsets must call UpdateActiveNotes, since Render notices only a change of row.
 */
#include "dsp/modules/seq/chord_strum.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/math.h"
#include "dsp/engine/float_arrays.h"
#include "foundation/core/random.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

namespace {

struct Preset {
  const char* name;
  int32_t intervals[3];  // semitones, 0 = silent
};

// Rows 16 to 18 are kept as the saved chord sets know them: "9th" with the intervals of
// "7th", and "Minor 9th" twice.
constexpr Preset kPresets[] = {
    {"Major", {4, 7, 0}},
    {"Minor", {3, 7, 0}},
    {"Diminished", {3, 6, 0}},
    {"Diminished 7th", {3, 6, 9}},
    {"Half Diminished", {3, 6, 10}},
    {"Augmented", {4, 8, 0}},
    {"5th", {7, 0, 0}},
    {"7th", {4, 7, 10}},
    {"Minor 7th", {3, 7, 10}},
    {"Major 7th", {4, 7, 11}},
    {"Suspended 4th", {5, 7, 0}},
    {"Suspended 2nd", {2, 7, 0}},
    {"7th Suspended 4th", {5, 7, 10}},
    {"7th Suspended 2nd", {2, 7, 10}},
    {"6th", {4, 7, 9}},
    {"Minor 6th", {3, 7, 9}},
    {"9th", {4, 7, 10}},
    {"Minor 9th", {3, 7, 10}},
    {"Minor 9th", {4, 7, 11}},
};

// Equals floor(v + 0.25): 4.7 gives 9 >> 1 = 4 and 4.75 gives 10 >> 1 = 5. The shift also floors
// negative values, so -0.3 gives -1.
int32_t RoundHalfDown(float v) noexcept { return FloorToInt(2.0f * v + 0.5f) >> 1; }

// One draw of the voice's generator in [-1, 0).
float Draw(uint32_t& state) noexcept {
  state = VFoundation::VRandom::Step(state);
  return 2.0f * VFoundation::VRandom::UnitFloatFromState(state) - 1.0f;
}

}  // namespace

ChordTable::ChordTable() : offsetData(kChords, kSlots) {
  offsetData.Fill(0.0f);
  for (int32_t c = 0; c < kChords; ++c) {
    const char* name = c < static_cast<int32_t>(std::size(kPresets)) ? kPresets[c].name : "";
    auto* text = new VFoundation::VString(name);
    presetNames.AddObject(text);
    text->Release();
    // Rows past the presets keep an empty name and zero offsets, so names and rows stay aligned
    // and such a chord sounds the root alone.
    if (c >= static_cast<int32_t>(std::size(kPresets))) continue;
    for (int32_t i = 0; i < 3; ++i) {
      offsetData(c, i) = static_cast<float>(kPresets[c].intervals[i]) / 12.0f;
    }
  }
  UpdateActiveNotes();
}

int32_t ChordTable::ChordIndex(float chord) noexcept {
  // Beyond the table (a modulated input) reads its nearest row.
  return std::clamp(RoundHalfDown(std::clamp(chord, -1.0f, 64.0f)), 0, kChords - 1);
}

void ChordTable::UpdateActiveNotes() noexcept {
  activeChord = chordIndex;
  activeCount = 0;
  for (int32_t i = 0; i < kSlots; ++i) {
    const float s = 12.0f * offsetData(chordIndex, i);
    // The finite test and the clamp keep the conversion to an integer in range for any stored
    // offset.
    if (std::isfinite(s) && RoundHalfDown(std::clamp(s, -1e6f, 1e6f)) != 0) {
      activeNotes[activeCount++] = i;
    }
  }
}

void ComputeStrumDelays(const ChordTable& table, ChordVoice& voice, float strum, float randomAmount,
                        float rate) noexcept {
  // The cap keeps the sample count within 32 bits. At 48000 Hz a strum of 0.5 gives 24000 samples
  // and a unit of 4800, whatever the number of tones.
  const float samples = std::min(std::fabs(strum) * rate, 1e9f);
  const int32_t unit = static_cast<int32_t>(samples) / ChordTable::kSlots;
  // Slots silent at the onset keep delay 0, so a tone that a chord change adds under a held gate
  // starts at once.
  std::fill(std::begin(voice.delays), std::end(voice.delays), 0);
  auto jitter = [&] {
    // Each tone draws its own factor, from 1 - randomAmount up to 1, before the multiplication by
    // its place; large amounts can therefore swap neighbouring tones.
    return static_cast<int32_t>((Draw(voice.random) * randomAmount + 1.0f) *
                                static_cast<float>(unit));
  };
  const int32_t count = table.activeCount;
  if (strum > 0.0f) {
    for (int32_t k = 0; k < count; ++k) {
      voice.delays[table.activeNotes[k] + 1] = jitter() * (k + 1);
    }
  } else {
    // Downward, the highest slot starts first: with two tones and a unit of 4800, slot 1 gets 0,
    // slot 0 gets 4800 and the root 9600. A strum of 0 also comes here, with all delays 0.
    int32_t position = 0;
    for (int32_t k = count - 1; k >= 0; --k) {
      voice.delays[table.activeNotes[k] + 1] = jitter() * position;
      ++position;
    }
    voice.delays[0] = jitter() * count;
  }
}

void VChord::CopyShared(const Shared& from, Shared& to) {
  to.offsetData = from.offsetData;
  // The constructor has already filled the names, so adding without clearing would append a second
  // set.
  to.presetNames.RemoveAllObjects();
  for (int32_t i = 0; i < from.presetNames.Count(); ++i) {
    VFoundation::VObject* name = from.presetNames.ObjectAtIndex(i)->Copy();
    to.presetNames.AddObject(name);
    name->Release();
  }
  to.chordIndex = from.chordIndex;
  to.UpdateActiveNotes();
}

void VChord::SerializeShared(Shared& table, VFoundation::VXMLFile* file) {
  if (file == nullptr) return;
  SerializeFloatVectorArray("offsetData", table.offsetData, *file);
  file->SerializeObject("presetNames", &table.presetNames);
  // Reading can change the offsets of the current row without changing its index, which Render
  // would not notice.
  table.UpdateActiveNotes();
}

void VChord::PrepareState(State& state, const SongInfo&) noexcept {
  if (state.random == 0) VFoundation::VRandom::SeedFromClock(state.random);
}

void VChord::Render(Shared& table, State& state, const VDSPBlock& block) noexcept {
  const int32_t frames = block.frames;
  const float pitch = block.Control(kPitch);
  // The table changes only when built, copied or read, each of which updates the list.
  table.chordIndex = ChordTable::ChordIndex(block.Control(kChord));
  if (table.chordIndex != table.activeChord) table.UpdateActiveNotes();
  if (block.Control(kGate) >= 0.5f) {
    if (!state.gateHeld) {
      state.gateHeld = true;
      ComputeStrumDelays(table, state, block.Control(kStrumm), block.Control(kStrummRn),
                         block.context->rate);
    }
  } else {
    state.gateHeld = false;
  }
  if (!state.gateHeld) {
    for (int32_t g = 0; g <= ChordTable::kSlots; ++g) block.SetControlOut(2 * g, 0.0f);
    return;
  }
  if (state.delays[0] < frames) {
    block.SetControlOut(0, 1.0f);
    block.SetControlOut(1, pitch);
  } else {
    state.delays[0] -= frames;
  }
  for (int32_t k = 0; k < table.activeCount; ++k) {
    const int32_t i = table.activeNotes[k];
    int32_t& delay = state.delays[i + 1];
    // Onsets snap to block starts: with 64 frames a delay of 100 waits one block, leaves 36 and
    // sounds in the next.
    if (delay < frames) {
      delay = 0;
      block.SetControlOut(2 + 2 * i, 1.0f);
      block.SetControlOut(3 + 2 * i, table.offsetData(table.chordIndex, i) + pitch);
    } else {
      delay -= frames;
      block.SetControlOut(2 + 2 * i, 0.0f);
    }
  }
}

}  // namespace VDSP
