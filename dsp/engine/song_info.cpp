/*
 * Holds the timing, tempo and voice state of a song together with per-voice arrays that each
 * record owns, and the setters that keep its derived fields in step. A setter stores a base value
 * and recomputes the products and reciprocals that depend on it, so writing a base field directly
 * leaves those stale. Unusable input, or a setter without a record, changes nothing. Copies are
 * deep, and the target keeps its own voice capacity.
 */
#include "dsp/engine/song_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VDSP {

SongInfo::SongInfo(int32_t capacity) { Allocate(capacity); }

SongInfo::SongInfo(const SongInfo& other) {
  // The arrays must exist first, because assignment copies into them and never changes the
  // capacity.
  Allocate(other.voiceCapacity);
  *this = other;
}

SongInfo::~SongInfo() { Free(); }

// Overwrites the pointers without freeing them, so it is meant for a record that owns no arrays
// yet. A negative capacity counts as 0.
void SongInfo::Allocate(int32_t capacity) {
  voiceCapacity = std::max(capacity, 0);
  const auto n = static_cast<size_t>(voiceCapacity);
  voiceActive = new int32_t[n];
  unisonSpread = new float[n];
  unisonSpreadAlt = new float[n];
  voiceSpread = new float[n];
  voiceSpreadAlt = new float[n];
}

void SongInfo::Free() {
  delete[] voiceActive;
  delete[] unisonSpread;
  delete[] unisonSpreadAlt;
  delete[] voiceSpread;
  delete[] voiceSpreadAlt;
  voiceActive = nullptr;
  unisonSpread = unisonSpreadAlt = voiceSpread = voiceSpreadAlt = nullptr;
}

SongInfo& SongInfo::operator=(const SongInfo& other) {
  if (this == &other) return *this;
  hostRate = other.hostRate;
  blockHostFrames = other.blockHostFrames;
  bufferHostFrames = other.bufferHostFrames;
  oversampleFactor = other.oversampleFactor;
  oversampleFactorInv = other.oversampleFactorInv;
  rate = other.rate;
  period = other.period;
  bufferFrames = other.bufferFrames;
  blockFrames = other.blockFrames;
  blockFramesInv = other.blockFramesInv;
  songGate = other.songGate;
  monoGate = other.monoGate;
  songPosition = other.songPosition;
  tempo = other.tempo;
  tempoInv = other.tempoInv;
  beatsPerSecond = other.beatsPerSecond;
  secondsPerBeat = other.secondsPerBeat;
  referenceFrequency = other.referenceFrequency;
  referenceFrequencyInv = other.referenceFrequencyInv;
  timeSigNumerator = other.timeSigNumerator;
  timeSigNumeratorInv = other.timeSigNumeratorInv;
  timeSigDenominator = other.timeSigDenominator;
  timeSigDenominatorInv = other.timeSigDenominatorInv;
  barBeats = other.barBeats;
  barBeatsInv = other.barBeatsInv;
  lastVoice = other.lastVoice;
  firstVoice = other.firstVoice;
  // The capacity describes this record's own arrays, so it is kept, and the counts are
  // limited to it: a voice count above the capacity would index past the arrays.
  voiceCount = std::min(other.voiceCount, voiceCapacity);
  // Limited by the voice count just reduced: copying 12 voices with a unison of 10 into a capacity
  // of 8 gives 8 and 8.
  unisonCount = std::min(other.unisonCount, voiceCount);
  // Only the part both records have is copied; entries of a larger target beyond it keep their old
  // contents.
  const auto n = static_cast<size_t>(std::min(voiceCapacity, other.voiceCapacity));
  if (n > 0) {
    std::memcpy(voiceActive, other.voiceActive, n * sizeof(int32_t));
    std::memcpy(unisonSpread, other.unisonSpread, n * sizeof(float));
    std::memcpy(unisonSpreadAlt, other.unisonSpreadAlt, n * sizeof(float));
    std::memcpy(voiceSpread, other.voiceSpread, n * sizeof(float));
    std::memcpy(voiceSpreadAlt, other.voiceSpreadAlt, n * sizeof(float));
  }
  return *this;
}

void SongInfoSetter::SetOversampleFactor(int32_t factor) {
  if (m_info == nullptr || factor <= 0) return;
  SongInfo& s = *m_info;
  s.oversampleFactor = factor;
  s.oversampleFactorInv = 1.0f / static_cast<float>(factor);
  s.bufferFrames = factor * s.bufferHostFrames;
  // The block goes back to the whole buffer, so a shorter block set through SetBlockHostFrames is
  // lost and must be set again afterwards. With 64 host frames, factor 2 gives 128 frames for both
  // buffer and block.
  s.blockHostFrames = s.bufferHostFrames;
  s.blockFrames = factor * s.blockHostFrames;
  s.blockFramesInv = s.blockFrames > 0 ? 1.0f / static_cast<float>(s.blockFrames) : 0.0f;
  s.rate = static_cast<float>(factor) * s.hostRate;
  s.period = s.rate > 0.0f ? 1.0f / s.rate : 0.0f;
}

void SongInfoSetter::SetDefaults() {
  if (m_info == nullptr) return;
  SongInfo& s = *m_info;
  s.oversampleFactor = 1;
  s.songPosition = 0.0;
  s.timeSigNumerator = 4;
  s.timeSigDenominator = 4;
  s.timeSigNumeratorInv = 0.25f;
  s.timeSigDenominatorInv = 0.25f;
  s.barBeats = 4.0f;
  s.barBeatsInv = 0.25f;
  s.referenceFrequency = 440.0f;
  s.referenceFrequencyInv = 1.0f / 440.0f;
  s.bufferHostFrames = 64;
  s.bufferFrames = s.oversampleFactor * 64;
  s.blockHostFrames = 64;
  s.blockFrames = 64 * s.oversampleFactor;
  s.blockFramesInv = 1.0f / 64.0f;
  s.hostRate = 44100.0f;
  s.rate = static_cast<float>(s.oversampleFactor) * 44100.0f;
  s.period = 1.0f / s.rate;
  // Relies on the host rate and buffer length stored above, and also fills in the factor's
  // reciprocal, which nothing above sets.
  SetOversampleFactor(1);
  SetTempo(132.0f);
  // The capacity is never negative, so this gives 0. The steps below then raise both counts to one
  // voice, or leave them at 0 when the record has no capacity.
  s.voiceCount = std::min(s.voiceCapacity, 0);
  s.unisonCount = std::min(s.unisonCount, s.voiceCount);
  const int32_t u = std::min(s.voiceCapacity, 1);
  s.voiceCount = std::max(s.voiceCount, u);
  s.unisonCount = u;
  s.lastVoice = 0;
  s.firstVoice = 0;
  const auto n = static_cast<size_t>(s.voiceCapacity);
  std::fill(s.unisonSpread, s.unisonSpread + n, 0.0f);
  std::fill(s.unisonSpreadAlt, s.unisonSpreadAlt + n, 0.0f);
  std::fill(s.voiceSpread, s.voiceSpread + n, 0.0f);
  std::fill(s.voiceSpreadAlt, s.voiceSpreadAlt + n, 0.0f);
}

void SongInfoSetter::SetHostRate(float hostRate) {
  // Written as a negated comparison so that NaN is rejected along with zero and negative rates;
  // infinity needs the second test.
  if (m_info == nullptr || !(hostRate > 0.0f) || !std::isfinite(hostRate)) return;
  SongInfo& s = *m_info;
  s.hostRate = hostRate;
  s.rate = static_cast<float>(s.oversampleFactor) * hostRate;
  s.period = s.rate > 0.0f ? 1.0f / s.rate : 0.0f;
}

void SongInfoSetter::SetTempo(float tempo) {
  // NaN has to be turned away here, since clamping would let it through. Infinity is simply
  // limited to 1e8.
  if (m_info == nullptr || std::isnan(tempo)) return;
  SongInfo& s = *m_info;
  // The lower limit keeps the tempo above zero, so both reciprocals below stay finite.
  s.tempo = std::clamp(tempo, 1e-8f, 1e8f);
  s.tempoInv = 1.0f / s.tempo;
  // The factor is 1/60, from beats per minute to beats per second: a tempo of 120 gives 2 beats
  // per second and 0.5 seconds per beat.
  s.beatsPerSecond = s.tempo * 0.016666668f;
  s.secondsPerBeat = 1.0f / s.beatsPerSecond;
}

void SongInfoSetter::SetTimeSignature(int32_t numerator, int32_t denominator) {
  if (m_info == nullptr || numerator <= 0 || denominator <= 0) return;
  SongInfo& s = *m_info;
  s.timeSigNumerator = numerator;
  s.timeSigNumeratorInv = 1.0f / static_cast<float>(numerator);
  s.timeSigDenominator = denominator;
  s.timeSigDenominatorInv = 1.0f / static_cast<float>(denominator);
  // The bar length is counted in quarter notes, whatever the denominator: 6/8 gives 6 x 0.125 x 4
  // = 3, and 4/4 gives 4.
  s.barBeats = static_cast<float>(numerator) * s.timeSigDenominatorInv * 4.0f;
  s.barBeatsInv = 1.0f / s.barBeats;
}

void SongInfoSetter::SetBlockHostFrames(int32_t frames) {
  if (m_info == nullptr || frames <= 0) return;
  SongInfo& s = *m_info;
  // Multiplied in 64 bits so that a product too large for the 32-bit field is detected before any
  // field changes. A factor below 1 counts as 1; 32 host frames at factor 4 give 128.
  const int64_t processed = static_cast<int64_t>(frames) * std::max(s.oversampleFactor, 1);
  if (processed > INT32_MAX) return;
  s.blockHostFrames = frames;
  s.blockFrames = static_cast<int32_t>(processed);
  s.blockFramesInv = 1.0f / static_cast<float>(s.blockFrames);
}

}  // namespace VDSP
