#include "dsp/modules/shaper/vect_shaper.h"

#include <cmath>

#include "dsp/core/math.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/curve_table.h"
#include "dsp/kernels/processing_frame.h"
#include "dsp/modules/env/curve_table.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

VIMPLEMENT_CLASS(VAudioVectorShaper, VDSPNode)
VIMPLEMENT_CLASS(VControlVectorShaper, VDSPNode)
VDSP_IMPLEMENT_CONVERT_MODE(VAudioVectorShaper, ConvertMode, "AmpClip", "AmpSync", "AmpBounce")
VDSP_IMPLEMENT_CONVERT_MODE(VControlVectorShaper, ConvertMode, "AmpClip", "AmpSync", "AmpBounce")

namespace {

constexpr int32_t kLength = VectorMorphTable::kLength;

}  // namespace

VectorShaperCurves::VectorShaperCurves(bool bipolar) : m_bipolar(bipolar) {
  EnvSetRisingRamp(m_env1);
  EnvSetRisingRamp(m_env2);
}

VectorShaperCurves::~VectorShaperCurves() {
  delete m_table.load(std::memory_order_acquire);
  delete m_retired;
}

bool VectorShaperCurves::BuildMorphTable() {
  auto* table = new VectorMorphTable();
  const int32_t rows = Clamp(m_steps, kMinSteps, kMaxSteps);
  table->rows = rows;
  table->data.assign(static_cast<size_t>(rows) * VectorMorphTable::kStride, 0.0f);
  VEnvCommon work;
  for (int32_t r = 0; r < rows; ++r) {
    const auto t = static_cast<float>(static_cast<long double>(r) / (rows - 1));
    // Points of env1 beyond env2's last are paired with env2's last point.
    EnvInterpolate(work, m_env1, m_env2, t);
    float* row = table->data.data() + r * VectorMorphTable::kStride;
    EnvRenderPaddedTable(work, row, kLength, VectorMorphTable::kGuard);
    if (m_bipolar) {
      for (int32_t j = 0; j < VectorMorphTable::kStride; ++j) row[j] = 2.0f * row[j] - 1.0f;
    }
  }
  // Publish the complete table; the one it replaces stays alive until the next build.
  const VectorMorphTable* old = m_table.exchange(table, std::memory_order_acq_rel);
  delete m_retired;
  m_retired = old;
  return true;
}

void VectorShaperCurves::AssignFrom(const VectorShaperCurves& other) {
  m_env1 = other.m_env1;
  m_env2 = other.m_env2;
  m_steps = other.m_steps;
  BuildMorphTable();
}

void VectorShaperCurves::Serialize(VFoundation::VXMLFile* file) {
  file->SerializeInt("morph_steps", &m_steps);
  file->SerializeObject("env1", &m_env1);
  file->SerializeObject("env2", &m_env2);
  if (file->IsReading()) {
    m_steps = Clamp(m_steps, kMinSteps, kMaxSteps);
    BuildMorphTable();
  }
}

float VectorShaperPosition(int32_t mode, float u) noexcept {
  constexpr auto kSpan = static_cast<float>(kLength - 3);
  switch (mode) {
    case 1:
      return static_cast<float>(kLength) * Frac(u);
    case 2:
      return kSpan * 2.0f * std::fabs(Frac(u * 0.25f - 0.25f) - 0.5f) + 1.0f;
    default:
      return kSpan * UnitClamp(u) + 1.0f;
  }
}

void VAudioVectorShaper::Render(const Shared& shared, State& state,
                                const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), 3);
  const VectorMorphTable* table = shared.Table();
  float* out = block.Out(0);
  if (table == nullptr) {
    for (int32_t i = 0; i < block.frames; ++i) out[i] = 0.0f;
    return;
  }
  const float o0 = state.o;
  const float g0 = state.g;
  const float a0 = state.a;
  const float dOffset = RampStep(UnitClamp(block.Control(kPhase)), o0, block.framesInv);
  const float dg = RampStep(CubeGain(block.Control(kDrive)), g0, block.framesInv);
  const float da = RampStep(CubeGain(block.Control(kAmp)), a0, block.framesInv);
  const float* row = table->Row(MorphStepIndex(block.Control(kPWM), table->rows));
  const float* in = block.In(0);
  for (int32_t i = 0; i < block.frames; ++i) {
    const float v = (FiniteOr(in[i], 0.0f) + RampAt(o0, dOffset, i)) * RampAt(g0, dg, i);
    const float p = VectorShaperPosition(mode, v + 0.5f);
    out[i] = ReadTableCubicStrided(row, 1, p) * RampAt(a0, da, i);
  }
  const auto frames = static_cast<float>(block.frames);
  state.o = o0 + frames * dOffset;
  state.g = g0 + frames * dg;
  state.a = a0 + frames * da;
}

void VControlVectorShaper::Render(const Shared& shared, State&, const VDSPBlock& block) noexcept {
  const float x = block.Control(kIn);
  const VectorMorphTable* table = shared.Table();
  if (table == nullptr) {
    block.SetControlOut(0, x);
    return;
  }
  const int32_t mode = SelectItem(block.Control(kMode), 3);
  const float* row = table->Row(MorphStepIndex(block.Control(kPWM), table->rows));
  block.SetControlOut(0, ReadTableCubicStrided(row, 1, VectorShaperPosition(mode, x)));
}

}  // namespace VDSP
