/*
 * Both filters depend on the oversampling factor that PrepareState stores, so it has to run before
 * Render can do more than copy. The recursive filter works sample by sample on working copies of
 * its section states and writes them back after the block. The FIR filter instead sends each piece
 * of a block through a host-rate scratch buffer, and its two chains carry the history between
 * pieces and blocks.
 */
#include "dsp/modules/filter/bandlimit.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/engine/song_info.h"

namespace VDSP {

namespace {

void CopyThrough(const VDSPBlock& block, int32_t in, int32_t out) noexcept {
  const float* source = block.In(in);
  float* target = block.Out(out);
  // Input and output may be one buffer; std::copy does not allow a target that starts inside its
  // source range.
  if (source != target) std::copy(source, source + block.frames, target);
}

}  // namespace

// --- A-BandlimitIIR -------------------------------------------------------------------------

void VFilterBandlimit::PrepareState(State& s, const SongInfo& context) noexcept {
  // An unchanged factor keeps the section states, so a repeated Prepare does not interrupt the
  // sound.
  if (context.oversampleFactor == s.factor) return;
  s.factor = context.oversampleFactor;
  std::fill(std::begin(s.y1), std::end(s.y1), 0.0f);
  std::fill(std::begin(s.y2), std::end(s.y2), 0.0f);
}

void VFilterBandlimit::RestartState(State& s) noexcept {
  std::fill(std::begin(s.y1), std::end(s.y1), 0.0f);
  std::fill(std::begin(s.y2), std::end(s.y2), 0.0f);
}

void VFilterBandlimit::Render(State& s, const VDSPBlock& block) noexcept {
  if (s.factor <= 1) {
    CopyThrough(block, kIn, kOut);
    return;
  }
  const float hz = FastPow2(block.Control(kFreq) + 1.0f);
  // The pole of every section, e = exp(-2 pi f T).
  const float e =
      static_cast<float>(std::exp(static_cast<double>(block.context->period * hz * -6.2831855f)));
  const float m = (1.0f - e) - 1.0f;
  const float c1 = 2.0f * m;
  const float c2 = m * m;
  // Summed from the rounded c1 and c2 so that it matches the denominator 1 + c1 + c2 at DC. With e
  // = 0.5, c1 = -1, c2 = 0.25 and g = 0.25, so a steady input of 1 settles at 0.25 + 1 - 0.25 = 1.
  const float g = c1 + c2 + 1.0f;  // (1 - e)^2: gain 1 at DC
  float y1[kSections];
  float y2[kSections];
  for (int32_t k = 0; k < kSections; ++k) {
    // Adding and taking away 1e-8 flushes a tiny state to 0.
    y1[k] = (s.y1[k] + 1e-8f) - 1e-8f;
    y2[k] = s.y2[k];
  }
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  for (int32_t i = 0; i < block.frames; ++i) {
    float x = in[i];
    for (int32_t k = 0; k < kSections; ++k) {
      const float y = (g * x - c1 * y1[k]) - c2 * y2[k];
      y2[k] = y1[k];
      y1[k] = y;
      x = y;
    }
    out[i] = x;
  }
  std::copy(y1, y1 + kSections, s.y1);
  std::copy(y2, y2 + kSections, s.y2);
}

// --- A-BandlimitFIR -------------------------------------------------------------------------

int32_t VFilterBandlimitFIR::StagesFor(int32_t factor) noexcept {
  // Factor 8 gives 3 stages, 6 gives 0. Testing for less than 2 first keeps negative factors out
  // of the unsigned cast.
  if (factor < 2 || !std::has_single_bit(static_cast<uint32_t>(factor))) return 0;
  const int32_t stages = std::countr_zero(static_cast<uint32_t>(factor));
  return stages <= ResamplerChainFIR::kMaxStages ? stages : 0;
}

void VFilterBandlimitFIR::PrepareState(State& s, const SongInfo& context) {
  const int32_t largest = context.bufferFrames > 0 ? context.bufferFrames : 0;
  if (context.oversampleFactor != s.factor) {
    s.factor = context.oversampleFactor;
    s.stages = StagesFor(s.factor);
    if (s.stages > 0) {
      s.down.Setup(1, s.stages, largest);
      s.up.Setup(0, s.stages, largest);
    }
  }
  // Resized on every Prepare, while the chains keep their size until the factor changes; Render
  // therefore takes the smaller of the two limits.
  s.scratch.assign(static_cast<size_t>(largest), 0.0f);
}

void VFilterBandlimitFIR::RestartState(State& s) noexcept {
  s.down.ClearHistory();
  s.up.ClearHistory();
}

void VFilterBandlimitFIR::Render(State& s, const VDSPBlock& block) noexcept {
  if (s.stages == 0) {
    CopyThrough(block, kIn, kOut);
    return;
  }
  // The block at the host rate; a block longer than the chains were built for passes through
  // them in pieces.
  const int32_t piece = std::min(s.down.GetMaximumBlock(), static_cast<int32_t>(s.scratch.size()));
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  int32_t done = 0;
  // With 2 stages, a piece of 32 and 70 frames, the passes take 32, 32 and 4 frames, and the last
  // 2 are zeroed. The test on piece prevents an endless loop with length 0.
  while (block.frames - done >= (1 << s.stages) && piece >= (1 << s.stages)) {
    const int32_t length = std::min(block.frames - done, piece) >> s.stages;
    s.down.Process(s.scratch.data(), in + done, length);
    s.up.Process(out + done, s.scratch.data(), length);
    done += length << s.stages;
  }
  // A remainder shorter than one host-rate sample cannot be resampled: it is silent.
  std::fill(out + done, out + block.frames, 0.0f);
}

}  // namespace VDSP
