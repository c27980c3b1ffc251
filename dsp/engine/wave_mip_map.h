// Periodic mip-maps of a single-cycle waveform and their player.
//
// VPeriodicMipMap holds a table of N samples (a power of two) and its levels: level j is the
// table at N / 2^j samples, made from level j - 1 by the 81-tap halving kernel (flat within
// 0.02 dB to 0.22 of the level's rate, at least 90 dB down from 0.28) applied around the
// cycle. Every level keeps kGuard samples of the cycle's other end before and after it, so an
// interpolator reads anywhere in [0, length) without wrapping.
//
// VMipMapPlayer reads a mip-map at a 32.32 fixed-point position (in samples of level 0) and a
// pitch in octaves x 65536 (the read step is 2^(pitch / 65536) samples of level 0 per output
// sample). It plays level floor(pitch / 65536) for positive pitches (level 0 otherwise): the
// level is read by a 12-tap windowed-sinc interpolator at twice the output rate and halved by
// the polyphase half-band of dsp/core, so the level's top octave, which the step carries above
// the output's Nyquist frequency, is filtered out instead of folding back. An octave change
// fades from the old level to the new one, a change of table fades from the old mip-map to the
// new one, each over at least kMinFade samples, the position running on. The half-band's
// transition is centred on the output's Nyquist frequency: a harmonic within about 8 % above
// it folds back, partly attenuated, into the top 8 % of the band.
//
// The baseline form runs on any x86-64 (SSE2); on processors with AVX2 and FMA a wide form of
// the same steps is chosen at run time.
//
// Setup allocates; Fill, Attach and everything the player does allocate nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/half_band.h"

namespace VDSP {

// The halving kernel: taps for offsets 0 .. 40 of the symmetric 81-tap low-pass.
inline constexpr int32_t kMipMapKernelHalfLength = 40;
extern const float kMipMapKernel[kMipMapKernelHalfLength + 1];

class VPeriodicMipMap {
 public:
  static constexpr int32_t kGuard = 12;
  static constexpr int32_t kMaxLevels = 16;

  // Sizes the levels for `length` samples (a power of two, 1 .. 2^20) and up to `levels`
  // levels (fewer when the table runs out of samples). False, and nothing playable, for any
  // other length.
  bool Setup(int32_t length, int32_t levels);
  // Copies Length() samples into level 0 and computes the other levels.
  void Fill(const float* samples) noexcept;

  bool IsReady() const { return m_levels > 0; }
  int32_t Length() const { return m_length; }
  int32_t Levels() const { return m_levels; }
  int32_t LevelLength(int32_t level) const { return m_length >> level; }
  // Element 0 of a level; kGuard samples are readable before it and after its end.
  const float* Level(int32_t level) const { return m_data.data() + m_offset[level]; }

 private:
  float* MutableLevel(int32_t level) { return m_data.data() + m_offset[level]; }
  void FillGuards(int32_t level) noexcept;

  int32_t m_length = 0;
  int32_t m_levels = 0;
  int32_t m_offset[kMaxLevels] = {};
  std::vector<float> m_data;
  std::vector<float> m_scratch;  // one level with the kernel's reach around it
};

class VMipMapPlayer {
 public:
  static constexpr int32_t kMinFade = 64;
  // The interpolator: taps, phases between samples, cut-off (of the level's rate) and the
  // Kaiser window's shape.
  static constexpr int32_t kTaps = 12;
  static constexpr int32_t kPhases = 256;
  static constexpr double kCutoff = 0.6;
  static constexpr double kBeta = 7.0;

  // Plays `map` from position 0 at pitch 0, with no fade running. Null (or a map not set up)
  // renders silence.
  void Attach(const VPeriodicMipMap* map) noexcept;
  // The next sample is read at `position` (32.32, samples of level 0), wrapped to the cycle.
  void SetPosition(uint64_t position) noexcept;
  uint64_t Position() const { return m_position; }
  // Octaves x 65536 relative to one sample of level 0 per output sample.
  void SetPitch(int32_t pitch) noexcept;
  // Fades from the table playing now to `map` over max(length, kMinFade) samples.
  void CrossFadeTo(const VPeriodicMipMap* map, int32_t length) noexcept;
  void Render(float* out, int32_t frames) noexcept;
  // Render with each sample times a gain that steps by `gainStep` before it; answers the gain
  // of the last sample.
  float RenderWithGain(float* out, int32_t frames, float gain, float gainStep) noexcept;

  // The level a pitch plays on a map of `levels` levels.
  static int32_t LevelForPitch(int32_t pitch, int32_t levels) noexcept;

 private:
  struct Source {
    const VPeriodicMipMap* map = nullptr;
    int32_t level = 0;
  };
  // Output samples rendered with the half-band's state in registers, its tiny values cleared
  // after each chunk.
  static constexpr int32_t kChunk = 64;

  void StartFade(const Source& from, int32_t length) noexcept;
  // Half the interpolated sample of a source at `position` (the half-band's input scale).
  static float Read(const Source& source, uint64_t position) noexcept;
  void FadePair(const float* level, int32_t shift, uint64_t mask, float* pair) noexcept;
  // RenderWithGain on processors with AVX2 and FMA (chosen at run time, see
  // lanes::WideLanesEnabled): two reads side by side, interleaved with the half-band, whose
  // steps are fused multiply-adds. Its samples differ from the baseline's by rounding only
  // (a few 1e-7 on a table of peak 1).
  float RenderAvx2(float* out, int32_t frames, float gain, float gainStep) noexcept;

  Source m_current;
  Source m_fading;  // the source fading out, while m_fadeLeft > 0
  int32_t m_fadeLeft = 0;
  int32_t m_fadeLength = 0;
  int32_t m_pitch = 0;
  uint64_t m_position = 0;
  // The step at twice the output rate, 32.32 samples of level 0 (pitch 0 until set).
  uint64_t m_halfStep = uint64_t{1} << 31;
  VDownsampler2Flt m_halver;
};

}  // namespace VDSP
