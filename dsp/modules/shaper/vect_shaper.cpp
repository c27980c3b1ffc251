/*
 * Turns an input into a position along a lookup row and reads the row there with a cubic, for
 * audio frames and for a single control value. The rows are steps of a morph between two
 * envelopes, rendered ahead of time by BuildMorphTable and published through an atomic pointer
 * that the Render methods read. One position rule per mode (clamp, wrap or fold) is written twice,
 * for single floats and for lanes, and the two must stay in step. The audio path also glides
 * offset, drive and output gain across the block and carries their end values in State.
 */
#include "dsp/modules/shaper/vect_shaper.h"

#include <cmath>

#include "dsp/core/math.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/curve_table.h"
#include "dsp/kernels/processing_frame.h"
#include "dsp/kernels/voice_lanes.h"
#include "dsp/modules/env/curve_table.h"
#include "dsp/modules/shaper/frame_lanes.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VAudioVectorShaper, ConvertMode, "AmpClip", "AmpSync", "AmpBounce")
VDSP_IMPLEMENT_CONVERT_MODE(VControlVectorShaper, ConvertMode, "AmpClip", "AmpSync", "AmpBounce")

namespace {

constexpr int32_t kLength = VectorMorphTable::kLength;

}  // namespace

// Only fills both envelopes with a ramp. A table first comes from BuildMorphTable, which
// AssignFrom and a reading Serialize call.
VectorShaperCurves::VectorShaperCurves(bool bipolar) : m_bipolar(bipolar) {
  EnvSetRisingRamp(m_env1);
  EnvSetRisingRamp(m_env2);
}

// The object owns both the published and the retired table, so no Render may still be reading
// either one here.
VectorShaperCurves::~VectorShaperCurves() {
  delete m_table.load(std::memory_order_acquire);
  delete m_retired;
}

// Builds must not overlap, since each one deletes and replaces m_retired. A reader has to finish
// with a table before the second build after it loaded the pointer: the first build retires that
// table, the second deletes it.
bool VectorShaperCurves::BuildMorphTable() {
  auto* table = new VectorMorphTable();
  const int32_t rows = Clamp(m_steps, kMinSteps, kMaxSteps);
  table->rows = rows;
  table->data.assign(static_cast<size_t>(rows) * VectorMorphTable::kStride, 0.0f);
  VEnvCommon work;
  for (int32_t r = 0; r < rows; ++r) {
    // Runs from 0 in the first row to 1 in the last: 5 rows give 0, 0.25, 0.5, 0.75, 1. The
    // division needs kMinSteps to be at least 2.
    const auto t = static_cast<float>(static_cast<long double>(r) / (rows - 1));
    // Points of env1 beyond env2's last are paired with env2's last point.
    work.Interpolate(m_env1, m_env2, t);
    float* row = table->data.data() + r * VectorMorphTable::kStride;
    work.RenderPaddedTable(row, kLength, VectorMorphTable::kGuard);
    if (m_bipolar) {
      // Maps 0..1 to -1..1, so 0.25 becomes -0.5. The whole stride is converted, guard entries
      // included, so that a cubic reaching past the row's ends meets values on the same scale.
      for (int32_t j = 0; j < VectorMorphTable::kStride; ++j) row[j] = 2.0f * row[j] - 1.0f;
    }
  }
  // Publish the complete table; the one it replaces stays alive until the next build.
  const VectorMorphTable* old = m_table.exchange(table, std::memory_order_acq_rel);
  delete m_retired;
  m_retired = old;
  return true;
}

// Copies the shapes and the step count, then builds a table of its own, because each object
// deletes its tables. m_bipolar is not copied: the same shapes are rendered in this object's
// range.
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
    // A stored step count may lie outside the limits, so it is clamped before the rebuild that
    // makes the loaded shapes audible.
    m_steps = Clamp(m_steps, kMinSteps, kMaxSteps);
    BuildMorphTable();
  }
}

// Clamp and fold stay within 1 .. kLength - 2, while wrap runs from 0 to kLength. The cubic reads
// from one entry before the position's whole part to two after it, so wrap relies on entries on
// both sides of the row.
float VectorShaperPosition(int32_t mode, float u) noexcept {
  constexpr auto kSpan = static_cast<float>(kLength - 3);
  switch (mode) {
    case 1:
      return static_cast<float>(kLength) * Frac(u);
    case 2:
      // A triangle of period 4 in u: u = 1 gives kLength - 2, u = 3 gives 1, and u = 5 is back at
      // kLength - 2.
      return kSpan * 2.0f * std::fabs(Frac(u * 0.25f - 0.25f) - 0.5f) + 1.0f;
    default:
      return kSpan * UnitClamp(u) + 1.0f;
  }
}

namespace {

// VectorShaperPosition of one mode on lanes.
template <int32_t kMode, class V>
[[gnu::always_inline]] inline V PositionLanes(V u) noexcept {
  constexpr auto kSpan = static_cast<float>(kLength - 3);
  if constexpr (kMode == 1) {
    return static_cast<float>(kLength) * lanes::Frac(u);
  } else if constexpr (kMode == 2) {
    return kSpan * 2.0f * lanes::Abs(lanes::Frac(u * 0.25f - 0.25f) - 0.5f) + 1.0f;
  } else {
    return kSpan * lanes::Clamp(u, 0.0f, 1.0f) + 1.0f;
  }
}

// ReadTableCubicStrided(row, 1, p) of four positions p >= 0: each lane's four neighbours are
// one unaligned load, transposed into the four points of the cubic.
[[gnu::always_inline]] inline lanes::Floats<4> ReadCubic4(const float* row,
                                                          lanes::Floats<4> p) noexcept {
  using Ints = lanes::IntsLike<lanes::Floats<4>>;
  const Ints whole = __builtin_convertvector(p, Ints);  // p >= 0: truncation is floor
  const lanes::Floats<4> t = p - __builtin_convertvector(whole, lanes::Floats<4>);
  // For p = 10.25 this loads entries 9 to 12, with t = 0.25 between entries 10 and 11.
  const lanes::Floats<4> r0 = lanes::LoadFrames<4>(row + whole[0] - 1);
  const lanes::Floats<4> r1 = lanes::LoadFrames<4>(row + whole[1] - 1);
  const lanes::Floats<4> r2 = lanes::LoadFrames<4>(row + whole[2] - 1);
  const lanes::Floats<4> r3 = lanes::LoadFrames<4>(row + whole[3] - 1);
  // The 4 x 4 transpose by interleaving pairs of rows, then pairs of halves.
  const lanes::Floats<4> lo01 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
  const lanes::Floats<4> lo23 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
  const lanes::Floats<4> hi01 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
  const lanes::Floats<4> hi23 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
  // lo01 holds r0[0], r1[0], r0[1], r1[1], so the low halves of lo01 and lo23 together give the
  // first neighbour of all four lanes.
  const lanes::Floats<4> xm = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
  const lanes::Floats<4> x0 = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
  const lanes::Floats<4> x1 = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
  const lanes::Floats<4> x2 = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
  return LagrangeCubic(xm, x0, x1, x2, t);
}

// The same for four or eight positions (eight as two reads of four, which keeps the cubic's
// calls on four-float vectors).
template <int32_t N>
[[gnu::always_inline]] inline lanes::Floats<N> ReadCubic(const float* row,
                                                         lanes::Floats<N> p) noexcept {
  if constexpr (N == 4) {
    return ReadCubic4(row, p);
  } else {
    static_assert(N == 8);
    const lanes::Floats<4> lo = ReadCubic4(row, __builtin_shufflevector(p, p, 0, 1, 2, 3));
    const lanes::Floats<4> hi = ReadCubic4(row, __builtin_shufflevector(p, p, 4, 5, 6, 7));
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
  }
}

struct ShaperRamps {
  float o0, dOffset, g0, dg, a0, da;
};

// One block of one mode: four or eight frames at a time, then the rest one by one, with the
// same results.
template <int32_t kMode>
void ShapeVectorBlock(const float* row, const ShaperRamps& r, const float* in, float* out,
                      int32_t frames) noexcept {
  // Shared by the wide loops and the single-frame loop, so each resumes where the last stopped: of
  // 70 frames at width 8, 64 run wide and 6 are left.
  int32_t i = 0;
  framelanes::Run([&]<int32_t N>() {
    for (; i + N <= frames; i += N) {
      const lanes::Floats<N> n = lanes::RampSteps<N>(i);
      // A NaN or infinity would reach the conversion to an integer index and read outside the row,
      // so it becomes 0 first.
      const lanes::Floats<N> finite = lanes::FiniteOr(lanes::LoadFrames<N>(in + i), 0.0f);
      const lanes::Floats<N> v = (finite + (r.o0 + n * r.dOffset)) * (r.g0 + n * r.dg);
      // The half centres the input: in clamp mode v = 0 reads the middle of the row, and -0.5 ..
      // 0.5 spans it.
      const lanes::Floats<N> p = PositionLanes<kMode>(v + 0.5f);
      lanes::StoreFrames<N>(out + i, ReadCubic<N>(row, p) * (r.a0 + n * r.da));
    }
  });
  for (; i < frames; ++i) {
    const float v = (FiniteOr(in[i], 0.0f) + RampAt(r.o0, r.dOffset, i)) * RampAt(r.g0, r.dg, i);
    const float p = VectorShaperPosition(kMode, v + 0.5f);
    out[i] = ReadTableCubicStrided(row, 1, p) * RampAt(r.a0, r.da, i);
  }
}

}  // namespace

void VAudioVectorShaper::Render(const Shared& shared, State& state,
                                const VDSPBlock& block) noexcept {
  const int32_t mode = SelectItem(block.Control(kMode), 3);
  const VectorMorphTable* table = shared.Table();
  float* out = block.Out(0);
  if (table == nullptr) {
    for (int32_t i = 0; i < block.frames; ++i) out[i] = 0.0f;
    return;
  }
  ShaperRamps r;
  r.o0 = state.o;
  r.g0 = state.g;
  r.a0 = state.a;
  r.dOffset = RampStep(UnitClamp(block.Control(kPhase)), r.o0, block.framesInv);
  r.dg = RampStep(CubeGain(block.Control(kDrive)), r.g0, block.framesInv);
  r.da = RampStep(CubeGain(block.Control(kAmp)), r.a0, block.framesInv);
  // The row is chosen once per block, so the morph moves in steps between blocks while the other
  // controls glide.
  const float* row = table->Row(MorphStepIndex(block.Control(kPWM), table->rows));
  const float* in = block.In(0);
  if (mode == 1) {
    ShapeVectorBlock<1>(row, r, in, out, block.frames);
  } else if (mode == 2) {
    ShapeVectorBlock<2>(row, r, in, out, block.frames);
  } else {
    ShapeVectorBlock<0>(row, r, in, out, block.frames);
  }
  const auto frames = static_cast<float>(block.frames);
  // Stores where the ramps ended, so the next block continues from there without a jump.
  state.o = r.o0 + frames * r.dOffset;
  state.g = r.g0 + frames * r.dg;
  state.a = r.a0 + frames * r.da;
}

// Uses the control value directly as u, with no drive, ramp or added half. Without a table the
// value passes through unchanged, whereas the audio version writes silence.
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
