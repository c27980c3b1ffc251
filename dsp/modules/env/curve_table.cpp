/*
 * Samples a curve by handing its points, through a small read-only view, to the curve kernel: the
 * value of one segment, a whole table, or the mix of two curves. The lock of a viewed curve is
 * held as long as its view is in use. Code that writes durations finishes with UpdatePointTimes,
 * because the stored start times follow from them.
 */
#include "dsp/modules/env/curve_table.h"

#include "dsp/core/tables.h"

namespace VDSP {

using VFoundation::VScopedLock;

namespace {

// The curve's points as the kernel reads them; the owner holds the point lock.
struct VEnvPointsView {
  const VEnvCommon& curve;

  int32_t Count() const { return curve.GetPointCount(); }
  // The index must name an existing point: what GetPoint returns is read unchecked.
  VCurvePoint At(int32_t i) const {
    const VEnvPoint* p = curve.GetPoint(i);
    return {p->m_level, p->m_curve, p->m_cosness, p->m_duration, p->m_startTime};
  }
};

}  // namespace

// The curved segments read the shared sine and arcsine tables: they are built first, as a
// table may be drawn (on reading a machine, say) before any module was prepared.
float VEnvCommon::EvaluateSegment(int32_t fromIndex, int32_t toIndex, float x) {
  InitSharedTables();
  VScopedLock hold(GetLock());
  return CurveSegmentValue(VEnvPointsView{*this}, fromIndex, toIndex, x);
}

bool VEnvCommon::RenderTable(float* table, int32_t n) {
  InitSharedTables();
  VScopedLock hold(GetLock());
  return CurveRenderTable(VEnvPointsView{*this}, table, n);
}

bool VEnvCommon::RenderTable(VFoundation::VArray1<float>& table) {
  return RenderTable(table.GetData(), table.Count());
}

void VEnvCommon::Interpolate(VEnvCommon& a, VEnvCommon& b, float amount) {
  VEnvCommon& target = *this;
  VScopedLock holdA(a.GetLock());
  VScopedLock holdB(b.GetLock());
  const int32_t count = a.GetPointCount();
  target.SetPointCount(count);
  {
    VScopedLock holdTarget(target.GetLock());
    const VEnvPointsView viewA{a};
    const VEnvPointsView viewB{b};
    // SetPointCount(0) leaves one point in a filled curve, so the smaller count bounds the loop.
    const int32_t points = target.GetPointCount() < count ? target.GetPointCount() : count;
    for (int32_t i = 0; i < points; ++i) {
      const VCurvePoint mixed = CurveMixPoint(viewA, viewB, i, amount);
      VEnvPoint* p = target.GetPoint(i);
      p->m_duration = mixed.duration;
      p->m_curve = mixed.curve;
      p->m_cosness = mixed.cosness;
      p->m_level = mixed.level;
    }
  }
  target.UpdatePointTimes();
}

bool VEnvCommon::RenderPaddedTable(float* out, int32_t length, int32_t pad) {
  if (length < 1 || !RenderTable(out + pad, length)) return false;
  // Wraps the table round at both ends: with length 8 and pad 2 it fills out[2..9], out[0..1]
  // repeat out[8..9] and out[10..11] repeat out[2..3]. The buffer needs length + 2 x pad floats,
  // and pad must not exceed length.
  for (int32_t g = 0; g < pad; ++g) {
    out[g] = out[length + g];
    out[pad + length + g] = out[pad + g];
  }
  return true;
}

void EnvSetRisingRamp(VEnvCommon& curve) {
  curve.SetPointCount(2);
  const float levels[] = {1.0f, 0.0f};
  const float durations[] = {2.0f, 0.0f};
  for (int32_t i = 0; i < 2; ++i) {
    VEnvPoint* point = curve.GetPoint(i);
    point->m_level = levels[i];
    point->m_curve = 0.0f;
    point->m_cosness = 0.0f;
    point->m_duration = durations[i];
  }
  // The start times become 0 and 2 here.
  curve.UpdatePointTimes();
  curve.SetTempoSync(true);
}

}  // namespace VDSP
