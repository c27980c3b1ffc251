/*
 * Turns two drawn curves into a row of single-cycle tables and plays one of them per voice. A
 * build sizes the sets, fills every table and publishes last, which raises the generation number
 * that each voice compares at the start of its block. Both oscillators then share one path: read
 * the controls, choose a table, attach or fade to it, set the pitch and render with a gain ramp.
 * The plain oscillator blends the curves; the shaper reads one through the other and keeps a full
 * set of tables per mode.
 */
#include "dsp/modules/osc/vector_osc.h"

#include <cmath>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/kernels/control_select.h"
#include "dsp/kernels/curve_table.h"
#include "dsp/modules/env/curve_table.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VOscVectorShaper, ConvertMode, "AmpClip", "AmpClipBi", "AmpSync",
                            "AmpSyncBi", "AmpSyncExp", "AmpSyncExpBi", "Sync", "SyncBi", "SyncExp",
                            "SyncExpBi")

namespace {

// A drawn waveform plays once per cycle from its first point to its last.
void SetWaveformLoop(VEnvCommon& curve) {
  curve.SetTempoSync(true);
  curve.SetLoop(VEnvCommon::kNoLoop, curve.GetLoopStart(), curve.GetLoopEnd());
}

// log2(x) from the float's exponent and a cubic in its mantissa m in [1, 2) (within about a
// cent); far below any pitch for x <= 0.
float Log2Approx(float x) noexcept {
  // The negated test also sends a NaN here, which a plain x <= 0 would let through.
  if (!(x > 0.0f)) return -64.0f;
  int exponent = 0;
  // frexp gives a mantissa in [0.5, 1), so doubling it needs the exponent less one. For x = 8 it
  // returns 0.5 and 4: m is 1, the cubic cancels to 0 and the result is 3.
  const double m = 2.0 * std::frexp(static_cast<double>(x), &exponent);
  return static_cast<float>(
      (exponent - 1) +
      ((m * 0.15468105905881002 - 1.0388359554215043) * m + 3.0337445033806807) * m -
      2.1495896070179867);
}

// Pitch sums are held here: far below any audible step, far above the 9-octave limit.
constexpr float kLowestOctaves = -64.0f;
constexpr float kHighestOctaves = 9.0f;
constexpr float kMaxAmp = 16.0f;

}  // namespace

VectorWaveTables::VectorWaveTables(int32_t length) : m_length(length) {
  EnvSetRisingRamp(m_env1);
  EnvSetRisingRamp(m_env2);
  SetWaveformLoop(m_env1);
  SetWaveformLoop(m_env2);
}

// Storage is replaced only when the number of maps changes, and then every pointer Table() gave
// out is dead; voices must attach again, so a build has to end in Published(). IsBuilt() turns
// true here, before any table is filled, and set 0 is selected.
void VectorWaveTables::SizeTables(int32_t sets) {
  const int32_t count = Clamp(m_steps, kMinSteps, kMaxSteps);
  const auto size = static_cast<size_t>(count) * static_cast<size_t>(sets);
  if (m_tables.size() != size) m_tables = std::vector<VPeriodicMipMap>(size);
  for (VPeriodicMipMap& map : m_tables) {
    if (map.Length() != m_length) map.Setup(m_length, kLevels);
  }
  m_count = count;
  m_set = 0;
}

// Shifts the caller's buffer in place, so it must be rendered afresh before each call. Sets lie
// one after another: with 64 steps, table 5 of set 3 is map 197.
void VectorWaveTables::FillTable(int32_t set, int32_t k, float* samples) noexcept {
  for (int32_t i = 0; i < m_length; ++i) samples[i] -= 0.5f;
  const int32_t table = set * m_count + k;
  m_tables[static_cast<size_t>(table)].Fill(samples);
}

// Brings over only the curves and the step count. The tables and generation here stay as they
// were, so the caller has to rebuild afterwards.
void VectorWaveTables::AssignCurves(const VectorWaveTables& other) {
  m_env1 = other.m_env1;
  m_env2 = other.m_env2;
  m_steps = Clamp(other.m_steps, kMinSteps, kMaxSteps);
}

bool VectorWaveTables::Serialize(VFoundation::VXMLFile* file) {
  file->SerializeInt("morph_steps", &m_steps);
  file->SerializeObject("env1", &m_env1);
  file->SerializeObject("env2", &m_env2);
  if (!file->IsReading()) return false;
  // Reading can bring in other loop settings, so the one-cycle form is imposed again before any
  // table is rendered.
  SetWaveformLoop(m_env1);
  SetWaveformLoop(m_env2);
  m_steps = Clamp(m_steps, kMinSteps, kMaxSteps);
  return true;
}

// Clearing the gate as well makes a gate that is still held count as a rising edge in the next
// rendered block, which restarts the cycle at "Phase".
void VectorVoice::Reset(uint32_t tablesGeneration) noexcept {
  attachPending = true;
  currentTable = 0;
  previousGate = 0.0f;
  amplitude = 0.0f;
  generation = tablesGeneration;
}

float VectorGain(float amp) noexcept {
  // The clamp comes before the cube, so a negative level gives 0 and the gain tops out at 4096; a
  // level of 0.5 gives 0.125.
  const float a = Clamp(amp, 0.0f, kMaxAmp);
  return a * a * a;
}

void RenderVectorVoice(const VectorWaveTables& tables, VectorVoice& voice, const VectorBlock& in,
                       const VDSPBlock& block) noexcept {
  float* out = block.Out(0);
  // Leaves before the gate is stored, so an edge that arrives while there are no tables still
  // triggers once they exist.
  if (!tables.IsBuilt() || !tables.Table(0)->IsReady()) {
    for (int32_t i = 0; i < block.frames; ++i) out[i] = 0.0f;
    return;
  }
  const SongInfo& c = *block.context;
  const auto length = static_cast<float>(tables.Length());
  // Octaves above a speed of one table sample per output sample. With 2048 samples, 440 Hz and a
  // rate of 48000 the speed at pitch 0 is 18.77, so base is about 4.23.
  const float base = Log2Approx(length * c.referenceFrequency * c.period);
  const int32_t j = MorphStepIndex(in.morph, tables.Count());
  const bool trigger = voice.previousGate <= 0.0f && in.gate > 0.0f;
  if (trigger) voice.attachPending = true;
  voice.previousGate = in.gate;
  if (voice.attachPending) {
    voice.attachPending = false;
    voice.currentTable = j;
    voice.player.Attach(tables.Table(j));
    // Only a gate edge moves the play position; an attach after a reset without one leaves it
    // alone. The position is 32.32 fixed point: phase 0.25 of 2048 samples is 512 times 2^32.
    if (trigger) {
      const double position = static_cast<double>(Clamp(in.phase, 0.0f, 1.0f)) * length;
      voice.player.SetPosition(static_cast<uint64_t>(std::ldexp(position, 32)));
    }
  } else if (j != voice.currentTable) {
    // Stored at once, so the following blocks with the same choice don't start the fade again. At
    // 48000 the fade lasts 120 samples.
    voice.currentTable = j;
    voice.player.CrossFadeTo(tables.Table(j), FloorToInt(c.rate * 0.0025f + 0.5f));
  }
  const float octaves = Clamp(base + in.pitch, kLowestOctaves, kHighestOctaves);
  // The player takes pitch in 1/65536 octave: 4.5 octaves become 294912.
  voice.player.SetPitch(FloorToInt(octaves * 65536.0f + 0.25f));
  voice.amplitude = voice.player.RenderWithGain(out, block.frames, voice.amplitude, in.gainStep);
}

// A-OscVect.

VOscVector::Shared::Shared() : VectorWaveTables(kLength) {}

void VOscVector::BuildTables(Shared& shared) {
  shared.SizeTables();
  VEnvCommon work;
  std::vector<float> samples(kLength, 0.0f);
  const int32_t count = shared.Count();
  for (int32_t k = 0; k < count; ++k) {
    // The step count is held to at least 2, so the divisor is never 0. The first table is exactly
    // env1's end of the blend and the last exactly env2's.
    const auto amount = static_cast<float>(static_cast<long double>(k) / (count - 1));
    work.Interpolate(shared.m_env1, shared.m_env2, amount);
    work.RenderTable(samples.data(), kLength);
    shared.FillTable(0, k, samples.data());
  }
  shared.Published();
}

void VOscVector::CopyShared(const Shared& from, Shared& to) {
  to.AssignCurves(from);
  BuildTables(to);
}

void VOscVector::SerializeShared(Shared& shared, VFoundation::VXMLFile* file) {
  if (shared.Serialize(file)) BuildTables(shared);
}

// Tables don't depend on the sample rate, which enters per block through the pitch, so existing
// ones are kept.
void VOscVector::PrepareShared(Shared& shared, const SongInfo&) {
  if (!shared.IsBuilt()) BuildTables(shared);
}

void VOscVector::ResetState(const Shared& shared, State& state) noexcept {
  state.Reset(shared.Generation());
}

void VOscVector::Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept {
  // Must come first: it resets a voice with an old generation before the gain step is worked out
  // from the voice's amplitude.
  const VectorBlock in = ReadVectorBlock<VOscVector>(shared, state, block);
  RenderVectorVoice(shared, state, in, block);
  // The ramp ends on its target, free of the steps' rounding.
  if (block.frames > 0 && shared.IsBuilt()) state.amplitude = in.target;
}

// A-OscVectShaper.

VOscVectorShaper::Shared::Shared() : VectorWaveTables(kLength) {}

// The order matters: the padded curves and the work buffer must be ready before ShapeTables reads
// them, and SizeTables goes back to set 0, so the playing set is selected after it.
void VOscVectorShaper::PrepareCurves(Shared& shared) {
  shared.shaper.assign(kLength + 2 * kPad, 0.0f);
  shared.wave.assign(kLength + 2 * kPad, 0.0f);
  shared.work.assign(kLength, 0.0f);
  shared.m_env1.RenderPaddedTable(shared.shaper.data(), kLength, kPad);
  shared.m_env2.RenderPaddedTable(shared.wave.data(), kLength, kPad);
  shared.SizeTables(kModes);
  for (int32_t mode = 0; mode < kModes; ++mode) ShapeTables(shared, mode);
  // An undecided mode of -1 selects set 0 but stays -1, so the first rendered block still counts
  // as a mode change.
  shared.SelectSet(Clamp(shared.mode, 0, kModes - 1));
  shared.Published();
}

int32_t VOscVectorShaper::ModeOf(float x) noexcept { return SelectItem(x, kModes); }

void VOscVectorShaper::ShapeTables(Shared& shared, int32_t mode) noexcept {
  if (!shared.IsBuilt() || shared.work.size() != static_cast<size_t>(kLength)) return;
  mode = Clamp(mode, 0, kModes - 1);
  const float* ra = shared.shaper.data() + kPad;
  const float* rb = shared.wave.data() + kPad;
  auto a = [ra](float position) { return ReadTableCubicStrided(ra, 1, position); };
  auto b = [rb](float position) { return ReadTableCubicStrided(rb, 1, position); };
  constexpr auto kLast = static_cast<float>(kLength - 1);
  // Modes 0 and 1 read the wave from 1 to 1022, one sample inside either end.
  constexpr auto kInner = static_cast<float>(kLength - 3);
  const float xStep = 1.0f / kLast;
  const int32_t count = shared.Count();
  const float amountStep = 1.0f / static_cast<float>(count - 1);
  float* out = shared.work.data();
  for (int32_t k = 0; k < count; ++k) {
    const float amount = static_cast<float>(k) * amountStep;
    // From the first table to the last, e3 grows from 1 to 8, e6 from 1 to 64 and d from 0 to 7.
    const float e3 = FastPow2(3.0f * amount);
    const float e6 = FastPow2(6.0f * amount);
    const float d = e3 - 1.0f;
    for (int32_t i = 0; i < kLength; ++i) {
      const float x = static_cast<float>(i) * xStep;
      const float s = i < kLength / 2 ? 1.0f : -1.0f;
      float v = 0.0f;
      switch (mode) {
        case 0:
        case 1: {
          // Amplified around the centre and clipped.
          const float shaped = mode == 0 ? a(kLast * x) : Frac(s * a(kLast * Frac(2.0f * x)));
          // In mode 0 with a shaper value of 0.75, the first table has g = 0.5, u = 0.75 and reads
          // the wave at 766.75; the last has g = 32, clipped to 1, and reads at 1022.
          const float g = 2.0f * e6 * (shaped - 0.5f);
          const float u = Clamp((Clamp(g, -1.0f, 1.0f) + 1.0f) * 0.5f, 0.0f, 1.0f);
          v = b(kInner * u + 1.0f);
          break;
        }
        case 2:
        case 3:
        case 4:
        case 5: {
          // Multiplied (exponentially across the cycle in 4 and 5) and wrapped.
          const bool bi = (mode & 1) != 0;
          const float p = bi ? Frac(2.0f * x) : x;
          // Where e3 is 2 (table 21 of 64), d is 1, so the exponential factor runs from 1 at the
          // start through 1.41 halfway to 2 at the end.
          const float factor = mode >= 4 ? FastPow2(d * p) : e3;
          const float w = Frac(factor * (bi ? s : 1.0f) * a(kLast * p));
          v = b(kLast * Clamp(w, 0.0f, 1.0f));
          break;
        }
        default: {
          // Modes 6..9: the phase multiplied and wrapped before the shaper (hard sync).
          const bool bi = (mode & 1) != 0;
          const float p = bi ? Frac(2.0f * s * x) : x;
          const float factor = mode >= 8 ? FastPow2(d * p) : e3;
          // With a factor of 8 and p = 0.3 the product 2.4 wraps to 0.4, so the shaper is read at
          // 409.2.
          const float w = Frac(factor * p);
          v = b(kLast * Clamp(a(kLast * w), 0.0f, 1.0f));
          break;
        }
      }
      out[i] = v;
    }
    shared.FillTable(mode, k, out);
  }
}

void VOscVectorShaper::CopyShared(const Shared& from, Shared& to) {
  to.AssignCurves(from);
  // Copied before the build, which selects the playing set from it.
  to.mode = from.mode;
  PrepareCurves(to);
}

void VOscVectorShaper::SerializeShared(Shared& shared, VFoundation::VXMLFile* file) {
  if (shared.Serialize(file)) PrepareCurves(shared);
}

void VOscVectorShaper::PrepareShared(Shared& shared, const SongInfo&) {
  if (!shared.IsBuilt()) PrepareCurves(shared);
}

void VOscVectorShaper::ResetState(const Shared& shared, State& state) noexcept {
  state.Reset(shared.Generation());
}

void VOscVectorShaper::Render(Shared& shared, State& state, const VDSPBlock& block) noexcept {
  const VectorBlock in = ReadVectorBlock<VOscVectorShaper>(shared, state, block);
  const int32_t mode = ModeOf(block.Control(kMode));
  // After a switch the voice keeps the gain its block ended on, so the next ramp continues from
  // there instead of jumping to the target.
  bool rebuilt = false;
  if (mode != shared.mode && shared.IsBuilt()) {
    // Every voice starts the new tables from a gain of 0; this one keeps the step it computed,
    // so it stays silent for this block.
    shared.mode = mode;
    shared.SelectSet(mode);
    shared.Published();
    state.Reset(shared.Generation());
    rebuilt = true;
  }
  RenderVectorVoice(shared, state, in, block);
  if (block.frames > 0 && shared.IsBuilt() && !rebuilt) state.amplitude = in.target;
}

}  // namespace VDSP
