#include "dsp/modules/mixer/matrix_mixer.h"

#include "dsp/engine/float_arrays.h"
#include "dsp/kernels/processing_frame.h"

namespace VDSP {

VMatrixMixer88::Shared::Shared() : levelTable(kSize, kSize), levelTableScaled(kSize, kSize) {}

bool VMatrixMixer88::SerializeTables(Shared& shared, VFoundation::VXMLFile& file) {
  SerializeFloatVectorArray("levelTable", shared.levelTable, file);
  return SerializeFloatVectorArray("levelTableScaled", shared.levelTableScaled, file);
}

namespace {

// One output of a block: the sum of the eight inputs under gains that start at `start` and
// move by `step` before each frame. Input by input, so each pass runs over the frames in
// vector registers; inputs whose gain stays 0 are skipped.
void MixOutput(const float* const* in, const float* start, const float* step, float* out,
               int32_t frames) noexcept {
  for (int32_t n = 0; n < frames; ++n) out[n] = 0.0f;
  for (int32_t i = 0; i < VMatrixMixer88::kSize; ++i) {
    const float* x = in[i];
    const float gain = start[i];
    const float delta = step[i];
    if (delta != 0.0f) {
      for (int32_t n = 0; n < frames; ++n) out[n] += x[n] * RampAt(gain, delta, n);
    } else if (gain != 0.0f) {
      for (int32_t n = 0; n < frames; ++n) out[n] += x[n] * gain;
    }
  }
}

}  // namespace

void VMatrixMixer88::Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept {
  const int32_t frames = block.frames;
  if (frames < 1) return;
  const float* table = shared.levelTableScaled.GetData();
  if (shared.levelTableScaled.GetRows() < kSize || shared.levelTableScaled.GetColumns() < kSize) {
    table = nullptr;  // never smaller in practice; read as silence rather than past the end
  }
  const float* in[kSize];
  for (int32_t i = 0; i < kSize; ++i) in[i] = block.In(i);
  for (int32_t k = 0; k < kSize; ++k) {
    // The column of output k: the gains of the eight inputs and their steps.
    float start[kSize];
    float step[kSize];
    for (int32_t i = 0; i < kSize; ++i) {
      const float target = table ? table[i * kSize + k] : 0.0f;
      start[i] = state.gains[i][k];
      step[i] = RampStep(target, start[i], block.framesInv);
      // The glide keeps what it reached (within rounding of the table's value).
      state.gains[i][k] = RampAt(start[i], step[i], frames - 1);
    }
    MixOutput(in, start, step, block.Out(k), frames);
  }
}

}  // namespace VDSP
