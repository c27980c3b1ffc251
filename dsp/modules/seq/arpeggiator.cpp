/*
 * Walks the sorted list of held keys and turns the current one into a gate and a pitch. Render
 * fetches the list and the controls; StepArpeggiator then detects the first key and the rise of
 * the step input and moves the state by the rule of the mode. The position helpers take both a
 * note and its last position, because keys may come and go between blocks. ArpState carries the
 * note, the direction and the previous input levels, so each voice must be stepped once per block.
 */
#include "dsp/modules/seq/arpeggiator.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/math.h"
#include "dsp/engine/voice_index_pool.h"
#include "dsp/modules/inout/midi_in_root.h"

namespace VDSP {

// The order of the names fixes the numbers StepArpeggiator switches on, from "Up" as 0 to "Rnd" as
// 8.
VDSP_IMPLEMENT_CONVERT_MODE(VArpeggiator, ConvertMode, "Up", "Dn", "UpDn", "UpDnRnd", "LowUp",
                            "LowDn", "LowUpDn", "LowUpDnRnd", "Rnd")

namespace {

// The position of `note` in the list: `hint` when it still holds that note, else the first
// entry with it; -1 when the note is not held.
int32_t Locate(const HeldKeys& h, int32_t note, int32_t hint) noexcept {
  // The hint tells doubled keys apart. With 60, 60, 64 and the second 60 playing, hint 1 leads on
  // to 64; a search would find position 0 again and the walk up would stay on 60.
  if (hint >= 0 && hint < h.count && h.keys[hint] == note) return hint;
  for (int32_t i = 0; i < h.count; ++i) {
    if (h.keys[i] == note) return i;
  }
  return -1;
}

// The next position up from the note at `pos` (wrapping to the lowest); from a note that is
// not held, the first key above it.
int32_t UpPos(const HeldKeys& h, int32_t note, int32_t pos) noexcept {
  const int32_t i = Locate(h, note, pos);
  if (i >= 0) return i + 1 < h.count ? i + 1 : 0;
  for (int32_t k = 0; k < h.count; ++k) {
    if (h.keys[k] > note) return k;
  }
  return 0;
}

// The next position down (wrapping to the highest); from a note that is not held, the first
// key below it.
int32_t DownPos(const HeldKeys& h, int32_t note, int32_t pos) noexcept {
  const int32_t i = Locate(h, note, pos);
  if (i >= 0) return i > 0 ? i - 1 : h.count - 1;
  for (int32_t k = h.count - 1; k >= 0; --k) {
    if (h.keys[k] < note) return k;
  }
  return h.count - 1;
}

// A value drawn evenly from 0 .. 1.
float Draw(ArpState& s) noexcept { return 2.0f * VFoundation::VRandom::NextUnitFloat(s.random); }

// With 4 entries a draw of 0.6 gives 2.4 and so index 2; the clamp keeps a draw of 1 from giving
// 4. The count must be at least 1.
int32_t DrawIndex(ArpState& s, int32_t count) noexcept {
  const int32_t i = FloorToInt(Draw(s) * static_cast<float>(count));
  return std::clamp(i, 0, count - 1);
}

void SetCurrent(ArpState& s, const HeldKeys& h, int32_t pos) noexcept {
  s.currentPos = pos;
  s.current = h.keys[pos];
}

// One step of the walk over the keys other than the lowest (position 0) in the alternating
// modes 4 to 6, from the reference.
void AlternatingWalk(ArpState& s, const HeldKeys& h, int32_t mode) noexcept {
  const int32_t ref = s.reference;
  const int32_t refPos = Locate(h, ref, s.referencePos);
  auto up = [&] {
    const int32_t p = UpPos(h, ref, s.referencePos);
    // Landing on the lowest key steps once more, as that key has its own turn between the notes of
    // the walk. This needs two entries, which StepAlternating ensures.
    return p == 0 ? UpPos(h, h.keys[p], p) : p;
  };
  auto down = [&] {
    const int32_t p = DownPos(h, ref, s.referencePos);
    return p == 0 ? DownPos(h, h.keys[p], p) : p;
  };
  int32_t pos = 0;
  if (mode == 4) {
    pos = up();
  } else if (mode == 5) {
    pos = down();
  } else if (s.direction > 0) {
    pos = up();
    // A position that did not rise means the walk wrapped, so it turns. With 48, 60, 64 and the
    // reference at 64, up gives position 1, not above 2, and the walk goes down to 60. A released
    // reference has no position and is compared by note.
    if (!(refPos < 0 ? h.keys[pos] > ref : pos > refPos)) {
      s.direction = -1;
      pos = down();
    }
  } else {
    pos = down();
    if (!(refPos < 0 ? h.keys[pos] < ref : pos < refPos)) {
      s.direction = 1;
      pos = up();
    }
  }
  SetCurrent(s, h, pos);
  s.reference = s.current;
  s.referencePos = pos;
}

// Mode 7's step: a random entry unlike the reference (the lowest key); none keeps the note.
void AlternatingRandom(ArpState& s, const HeldKeys& h) noexcept {
  s.reference = s.current;
  s.referencePos = s.currentPos;
  int32_t unlike = 0;
  for (int32_t i = 0; i < h.count; ++i) unlike += h.keys[i] != s.reference ? 1 : 0;
  if (unlike == 0) return;
  // The pick counts unlike entries only: with 48, 48, 60, 64 and reference 48, a pick of 1 passes
  // over 60 and lands on 64.
  int32_t pick = DrawIndex(s, unlike);
  for (int32_t i = 0; i < h.count; ++i) {
    if (h.keys[i] == s.reference) continue;
    if (pick-- == 0) {
      SetCurrent(s, h, i);
      break;
    }
  }
  s.reference = s.current;
  s.referencePos = s.currentPos;
}

void StepAlternating(ArpState& s, const HeldKeys& h, int32_t mode, bool start, bool edge) {
  // A single key is set on every block, without waiting for a rise. Marking the low key as played
  // sends the next rise with more keys to the walk.
  if (start || h.count == 1) {
    SetCurrent(s, h, 0);
    s.reference = s.current;
    s.referencePos = 0;
    s.onLow = 1;
    if (mode == 6) s.direction = 1;
    return;
  }
  if (!edge) return;
  if (s.onLow == 0) {
    s.onLow = 1;
    // Only the current note moves; in modes 4 to 6 the reference keeps the walk's place for the
    // next rise.
    SetCurrent(s, h, 0);
    return;
  }
  s.onLow = 0;
  if (mode == 7) {
    AlternatingRandom(s, h);
  } else {
    AlternatingWalk(s, h, mode);
  }
}

void StepUpDown(ArpState& s, const HeldKeys& h) {
  const int32_t ref = s.current;
  const int32_t refPos = Locate(h, ref, s.currentPos);
  s.reference = ref;
  s.referencePos = refPos;
  if (s.direction > 0) {
    const int32_t p = UpPos(h, ref, refPos);
    // With 60, 64, 67 the step up from 67 wraps to position 0, so the direction turns and 64 plays
    // next.
    if (refPos < 0 ? h.keys[p] > ref : p > refPos) {
      SetCurrent(s, h, p);
    } else {
      s.direction = -1;
      SetCurrent(s, h, DownPos(h, ref, refPos));
    }
  } else {
    const int32_t p = DownPos(h, ref, refPos);
    if (refPos < 0 ? h.keys[p] < ref : p < refPos) {
      SetCurrent(s, h, p);
    } else {
      s.direction = 1;
      SetCurrent(s, h, UpPos(h, ref, refPos));
    }
  }
}

}  // namespace

ArpOutputs StepArpeggiator(ArpState& s, const HeldKeys& h, float step, float modeValue) noexcept {
  const bool held = h.count > 0;
  const bool high = step >= 0.5f;
  const auto mode = static_cast<int32_t>(std::floor(std::clamp(modeValue, 0.0f, 8.0f)));
  const bool start = held && !s.previousHeld;
  const bool edge = high && !s.previousHigh;
  const float r = mode == 3 ? Draw(s) : 0.0f;  // mode 3 draws on every block
  if (held) {
    switch (mode) {
      case 0:
        if (start) {
          SetCurrent(s, h, 0);
        } else if (edge) {
          SetCurrent(s, h, UpPos(h, s.current, s.currentPos));
        }
        break;
      case 1:
        if (start) {
          SetCurrent(s, h, h.count - 1);
        } else if (edge) {
          SetCurrent(s, h, DownPos(h, s.current, s.currentPos));
        }
        break;
      case 2:
        if (start) {
          s.direction = 1;
          SetCurrent(s, h, 0);
        } else if (edge) {
          StepUpDown(s, h);
        }
        break;
      case 3:
        if (start) {
          // Note 0 serves as a place below the keys: unless key 0 is held, up gives the lowest and
          // down wraps to the highest, so 60, 64, 67 starts on 60 or 67.
          SetCurrent(s, h, r > 0.5f ? UpPos(h, 0, -1) : DownPos(h, 0, -1));
        } else if (edge) {
          SetCurrent(
              s, h,
              r > 0.5f ? UpPos(h, s.current, s.currentPos) : DownPos(h, s.current, s.currentPos));
        }
        break;
      case 8:
        if (start || edge) SetCurrent(s, h, DrawIndex(s, h.count));
        break;
      default:
        StepAlternating(s, h, mode, start, edge);
        break;
    }
  }
  // Both levels are stored even with no key held, so a step input that stays high is not taken for
  // a new rise.
  s.previousHeld = held;
  s.previousHigh = high;
  // The pitch keeps the last note after release while the gate drops. Note 81 gives (81 - 69) / 12
  // = 1 octave.
  return {held && high ? 1.0f : 0.0f, static_cast<float>(s.current - 69) * (1.0f / 12.0f)};
}

void VArpeggiator::PrepareState(State& state, const SongInfo&) noexcept {
  if (state.random.state == 0) VFoundation::VRandom::SeedFromClock(state.random);
}

void VArpeggiator::Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept {
  HeldKeys held;
  if (shared.heldNotes != nullptr) {
    held.keys = shared.heldNotes->GetSortedKeys();
    held.count = std::clamp(shared.heldNotes->GetHeldCount(), 0, VVoiceIndexPool::kMaxNotes);
  }
  const ArpOutputs out = StepArpeggiator(state, held, block.Control(kStep), block.Control(kMode));
  // Output numbers count the outputs alone: "Gate" is 0 although it is the third row of kPorts.
  block.SetControlOut(0, out.gate);
  block.SetControlOut(1, out.pitch);
}

void VArpeggiator::SetMidiRoot(VDSPNode* root) {
  VDSPModule::SetMidiRoot(root);
  auto* midiRoot = dynamic_cast<VMidiInRoot*>(root);
  // Another kind of root, or null, fails the cast and unbinds the list.
  GetShared().heldNotes = midiRoot != nullptr ? &midiRoot->GetPool() : nullptr;
}

}  // namespace VDSP
