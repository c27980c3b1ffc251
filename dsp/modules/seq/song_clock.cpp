#include "dsp/modules/seq/song_clock.h"

#include <cmath>

namespace VDSP {

SongClockOutputs StepSongClock(float& lastBpm, float bpm, SongInfo& info) noexcept {
  // A broken upstream value would set a tempo that is not a number: it is ignored.
  if (std::isfinite(bpm) && bpm != lastBpm) {
    lastBpm = bpm;
    SongInfoSetter(&info).SetTempo(bpm);  // at least 1e-8, with its reciprocals
  }
  SongClockOutputs out;
  const double p = info.songPosition;
  const double q = static_cast<double>(info.barBeatsInv) * p;
  out.bps = info.beatsPerSecond;
  out.bpsInv = info.secondsPerBeat;
  out.beatPhase = static_cast<float>(p - std::floor(p));
  out.barPhase = static_cast<float>(q - std::floor(q));
  out.songPhase = static_cast<float>(p);
  out.beatGate = out.beatPhase < 0.5f ? 1.0f : 0.0f;
  out.barGate = out.barPhase < 0.5f ? 1.0f : 0.0f;
  out.songGate = info.songGate;
  return out;
}

void VSongClock::Render(State& state, const VDSPBlock& block) noexcept {
  // The song clock is the one module that writes the song info: the engine hands every voice
  // its writable record, which the block view shows as read-only to the other modules. The
  // raw input is read, so that a value that is not finite is seen (and ignored) as such.
  auto& info = const_cast<SongInfo&>(*block.context);
  const SongClockOutputs out = StepSongClock(state.lastBpm, *block.controlIn[kBPM], info);
  const float values[] = {out.bps,       out.bpsInv,   out.beatPhase, out.barPhase,
                          out.songPhase, out.beatGate, out.barGate,   out.songGate};
  for (int32_t i = 0; i < 8; ++i) block.SetControlOut(i, values[i]);
}

}  // namespace VDSP
