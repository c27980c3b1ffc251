// The vector shapers: a transfer curve drawn as a breakpoint curve. Each module holds two
// curves, "env1" and "env2", and a morph table of R rows of 1024 values that morph step by
// step from the first curve to the second; "PWM" picks the row, the input picks the position
// along it ("AmpClip" spreads the input range across the row and holds its ends, "AmpSync"
// wraps around it once per unit, "AmpBounce" runs there and back once per 4 units), read with
// a 4-point cubic.
//   VAudioVectorShaper "Tevrand/Shaper/A-VectShaper"    audio, per sample; curve levels
//                                                        0..1 mapped to -1..+1
//   VControlVectorShaper "Tevrand/Shaper/C-VectShaper"  control, once per block; levels as
//                                                        they are
//
// The table is built only when the module is read from XML or copied, never on the audio
// thread: a complete new table is published with one atomic store, and the table it
// replaces is kept (not freed) until the next build or the module's destruction, so a voice
// that took the old one for its block reads it unchanged to the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/modules/env/env_common.h"
#include "dsp/modules/port_vocabulary.h"
#include "dsp/modules/shaper/tanh.h"

namespace VFoundation {
class VXMLFile;
}

namespace VDSP {

// R rows of kLength values, each with two guard values on either side that repeat the row's
// other end, so a cubic read anywhere in [0, kLength) stays inside.
struct VectorMorphTable {
  static constexpr int32_t kLength = 1024;
  static constexpr int32_t kGuard = 2;
  static constexpr int32_t kStride = kLength + 2 * kGuard;
  int32_t rows = 0;
  std::vector<float> data;
  const float* Row(int32_t k) const { return data.data() + k * kStride + kGuard; }
};

// The node-wide part of both vector shapers: the curves, the morph step count and the table.
class VectorShaperCurves {
 public:
  static constexpr int32_t kDefaultSteps = 128;
  static constexpr int32_t kMinSteps = 2;
  static constexpr int32_t kMaxSteps = 256;

  // `bipolar`: the table holds 2 level - 1 (the audio shaper) instead of the level.
  explicit VectorShaperCurves(bool bipolar);
  ~VectorShaperCurves();
  VectorShaperCurves(const VectorShaperCurves&) = delete;
  VectorShaperCurves& operator=(const VectorShaperCurves&) = delete;

  // Renders both curves into a new table and publishes it. Not for the audio thread.
  bool BuildMorphTable();
  // The curves and step count of `other`, then a table of their own.
  void AssignFrom(const VectorShaperCurves& other);
  // "morph_steps" and the curves "env1" and "env2"; after reading, the step count is held in
  // [2, 256] and the table is built.
  void Serialize(VFoundation::VXMLFile* file);

  // The table a block reads (null before the first build).
  const VectorMorphTable* Table() const { return m_table.load(std::memory_order_acquire); }

  int32_t m_steps = kDefaultSteps;
  VEnvCommon m_env1;
  VEnvCommon m_env2;

 private:
  bool m_bipolar;
  std::atomic<const VectorMorphTable*> m_table{nullptr};
  const VectorMorphTable* m_retired = nullptr;
};

template <bool kBipolar>
struct VectorShaperShared : VectorShaperCurves {
  VectorShaperShared() : VectorShaperCurves(kBipolar) {}
};

// The read position along a row for the input u in mode 0 (clip), 1 (sync) or 2 (bounce);
// a row spans u from 0 to 1. Every u, however large, gives a position inside the row.
float VectorShaperPosition(int32_t mode, float u) noexcept;

class VAudioVectorShaper : public VDSPModule<VAudioVectorShaper> {
  VDSP_MODULE(VAudioVectorShaper, "Tevrand/Shaper/A-VectShaper")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,
      port::kPhase,
      ControlIn("PWM", 0.5f, 0.0f, 1.0f),
      kDriveLevel,
      kAmpOutLevel,
      port::kIn,
      port::kOut,
  };
  VDSP_INPUTS(kPorts, Mode, Phase, PWM, Drive, Amp)

  using Shared = VectorShaperShared<true>;
  struct State {
    float o = 0.0f;  // phase offset
    float g = 1.0f;  // drive gain
    float a = 1.0f;  // output gain
  };
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
  static void CopyShared(const Shared& from, Shared& to) { to.AssignFrom(from); }
  static void SerializeShared(Shared& shared, VFoundation::VXMLFile* file) {
    shared.Serialize(file);
  }
  bool BuildMorphTable() { return GetShared().BuildMorphTable(); }
};

class VControlVectorShaper : public VDSPModule<VControlVectorShaper> {
  VDSP_MODULE(VControlVectorShaper, "Tevrand/Shaper/C-VectShaper")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);
  static constexpr PortSpec kPorts[] = {
      port::kMode<ConvertMode>,          port::kPhase,      ControlIn("PWM", 0.5f, 0.0f, 1.0f),
      ControlIn("In", 0.0f, 0.0f, 1.0f), port::kControlOut,
  };
  VDSP_INPUTS(kPorts, Mode, PWM, In)

  using Shared = VectorShaperShared<false>;
  struct State {};
  static void Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept;
  static void CopyShared(const Shared& from, Shared& to) { to.AssignFrom(from); }
  static void SerializeShared(Shared& shared, VFoundation::VXMLFile* file) {
    shared.Serialize(file);
  }
  bool BuildMorphTable() { return GetShared().BuildMorphTable(); }
};

}  // namespace VDSP
