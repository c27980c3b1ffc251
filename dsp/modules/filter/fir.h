// VFilterFIR ("A-FIR"): direct-form convolution with taps loaded from an impulse file (WAV or
// raw 32-bit floats, at most 256 taps, scaled to unit energy) or read from the saved "coef"
// list (every value as it is). The taps act as the impulse response read backwards: the last
// tap weights the current sample (taps 1, 0, 0 delay by two samples; 0, 0, 1 pass).
//
// The taps live in one reference-counted set, VFilterFIRCommon, that the node holds and its
// voices view without copying; each voice has a set of its own that views them and carries
// the voice's history and working buffer, so voices (and nodes) may run on different threads
// at the same time. A copied node starts without taps. Without taps the module passes its input
// through. Taps are replaced (a file, "coef") only while the engine holds processing off.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/engine/module.h"
#include "dsp/modules/convert/rate.h"
#include "foundation/containers/array.h"
#include "foundation/core/object.h"

namespace VDSP {

class VFilterFIRCommon : public VFoundation::VObject {
  VDECLARE_CLASS(VFilterFIRCommon)

  VFilterFIRCommon() : VObject(GetClass()) {}

  // Copies the taps into storage of this set's own and zeroes the history. False when the
  // storage cannot be had (the set is then empty).
  bool SetCoefficients(const float* taps, int32_t count);
  // Views the taps of `owner` (kept alive by this set) and zeroes the history.
  void ShareCoefficients(VFilterFIRCommon* owner);
  // Makes room for blocks of up to blockSize frames with the history in front of them.
  void ReserveScratch(int32_t blockSize);
  // Zeroes the history: the next block starts from silence.
  void ClearHistory() noexcept;

  // Convolves a block; `in` and `out` may be the same buffer. Longer blocks than reserved run
  // in pieces.
  void Process(const float* in, float* out, int32_t frames) noexcept;
  // The output for the sample at x[offset + N - 1]: the sum of c[j] x[offset + j], in an even
  // and an odd partial sum.
  float DotProduct(int32_t offset, const float* x) const noexcept;

  int32_t GetTapCount() const { return m_coefficients.Count(); }
  VFoundation::VArray1<float>& GetCoefficients() { return m_coefficients; }

 private:
  VFoundation::VObjectRef<VFilterFIRCommon> m_owner;  // the set whose taps this one views
  VFoundation::VArray1<float> m_coefficients;
  // The last N - 1 input samples before the current block, oldest first, then room for the
  // block itself.
  std::vector<float> m_scratch;
};

class VFilterFIR : public VDSPModule<VFilterFIR> {
  VDSP_MODULE_RECORD(VFilterFIR, "Tevrand/Filter/A-FIR")

  static constexpr auto& kPorts = VAudioPolyToMono::kPorts;
  VDSP_INPUTS(kPorts, In)
  VDSP_OUTPUTS(kPorts, Out)
  // The most taps an impulse file gives.
  static constexpr int32_t kMaxFileTaps = 256;
  // The saved element of the taps.
  static constexpr const char* kCoefficientsKey = "coef";

  struct Shared {
    VFoundation::VObjectRef<VFilterFIRCommon> taps;  // the node's current set
    int32_t largestBlock = 0;                        // the engine's largest block
    VFilterFIR* node = nullptr;                      // whose voices view the taps
  };
  struct State {
    VFoundation::VObjectRef<VFilterFIRCommon> set;  // views the node's taps
  };

  static void PrepareShared(Shared& shared, const SongInfo& context, VFilterFIR& node);
  static void PrepareState(const Shared& shared, State& state, const SongInfo& context);
  static void ResetState(const Shared& shared, State& state) noexcept;
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
  // A copy starts without taps (it passes audio through) until it reads "coef" or loads a
  // file.
  static void CopyShared(const Shared&, Shared&) noexcept {}
  static void SerializeShared(Shared& shared, VFoundation::VXMLFile* file);
  static bool LoadShared(Shared& shared, const char* path) { return shared.node->LoadFile(path); }

  VFilterFIR();

  // Makes the taps the node's and gives every voice a view of them with a zeroed history.
  void SetCoefficients(const float* taps, int32_t count);
  // Loads up to 256 taps from a file ending in ".wav" or ".pcm" (any case), scaled to unit
  // energy; a file that cannot be used leaves the node without taps (a null path changes
  // nothing). The answer is false on every path: the outcome shows in the taps.
  bool LoadFile(const char* path);
  const VFilterFIRCommon* GetTaps() const { return GetShared().taps.Get(); }

 private:
  // Gives every existing voice a new set viewing `taps`.
  void ShareWithVoices(VFilterFIRCommon* taps);
};

}  // namespace VDSP
