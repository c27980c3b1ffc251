#include "dsp/modules/env/envelopes.h"

#include <cmath>

#include "dsp/core/math.h"
#include "dsp/engine/song_info.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

VDSP_IMPLEMENT_CONVERT_MODE(VEnvADSR, ConvertMode, "Lin", "LinExp", "Exp")
VDSP_IMPLEMENT_CONVERT_MODE(VEnvADSRAmp, ConvertMode, "Lin", "LinExp", "Exp")
VDSP_IMPLEMENT_CONVERT_MODE(VEnvAR, ConvertMode, "Lin", "LinExp", "Exp")
VDSP_IMPLEMENT_CONVERT_MODE(VEnvARAmp, ConvertMode, "Lin", "LinExp", "Exp")

namespace {

// A control value with NaN and infinities replaced, so broken modulation never reaches the
// stage arithmetic.
float Read(const VDSPBlock& block, int32_t i, float fallback = 0.0f) {
  return FiniteOr(block.Control(i), fallback);
}

float NonNegative(float x) { return x > 0.0f ? x : 0.0f; }

// The largest amplitude "Sus" the audio-rate envelopes take (+18 dB, as the oscillators'
// "Amp"): far beyond it the cube overflows, and a stage gliding from an infinite level back
// would stay NaN.
constexpr float kSustainBound = 2.0f;

// The linear level of an amplitude "Sus" (its cube), for the audio-rate envelopes.
float CubedSustain(const VDSPBlock& block, int32_t i) {
  const float sus = std::fmin(NonNegative(Read(block, i, 1.0f)), kSustainBound);
  return sus * sus * sus;
}

// An ADSR's picture across the plot: the attack rising to 1, the decay falling to the sustain
// level, the sustain held, the release falling to 0; each stage as wide as the square root of
// its time (a 1 ms attack stays visible beside a 10 s release), the hold as wide as the three
// stages on average, the levels drawn from 0.05 to 0.95.
void DrawADSRShape(float attack, float decay, float sustain, float release,
                   VFoundation::VArray2<float>* plot) {
  const double a = std::sqrt(static_cast<double>(attack));
  const double d = std::sqrt(static_cast<double>(decay));
  const double r = std::sqrt(static_cast<double>(release));
  const double hold = (a + d + r) / 3.0;
  const double total = a + d + hold + r;
  const int32_t n = plot->GetColumns();
  bool rising = true;
  for (int32_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) / (n - 1);
    double t = x * total;
    double level = 0.0;
    if (t < a) {
      level = t / a;
    } else if (rising) {
      // The first column past the attack shows its top, however short the attack.
      rising = false;
      level = 1.0;
    } else if ((t -= a) < d) {
      level = sustain + (1.0 - sustain) * std::exp(-4.0 * t / d);
    } else if ((t -= d) < hold) {
      level = sustain;
    } else {
      t -= hold;
      level = i == n - 1 ? 0.0 : sustain * std::exp(-4.0 * t / r);
    }
    (*plot)(0, i) = static_cast<float>(x);
    (*plot)(1, i) = static_cast<float>(0.05 + 0.9 * level);
  }
}

// The two control outputs: the input times the envelope at "Out", the envelope at "EnvOut".
void WriteControlOutputs(const VDSPBlock& block, int32_t in, float output) {
  block.SetControlOut(0, Read(block, in) * output);
  block.SetControlOut(1, output);
}

// The per-sample loop of the audio-rate envelopes: step(state) advances a local copy of the
// state by one sample (the output buffers cannot alias it, so it stays in registers).
template <class State, class Step>
void RenderAudio(State& s, const VDSPBlock& block, Step step) {
  State local = s;
  const float* in = block.In(0);
  float* out = block.Out(0);
  float* envOut = block.Out(1);
  for (int32_t i = 0; i < block.frames; ++i) {
    step(local);
    out[i] = in[i] * local.output;
    envOut[i] = local.output;
  }
  s = local;
}

// The per-sample loop shared by the audio-rate ADSR and AR envelopes.
//
// The samples go by runs of one stage: a stage that moves the tracker (straight stages and the
// attack) steps sample by sample until its stage changes; an exponential decay or release
// cannot change stage within a block, so it runs as a plain one-pole loop to the block's end,
// or as a constant once a step no longer moves it. Each run computes exactly what the sample
// step computes.
template <int32_t kLastStage>
void RenderStageAudio(VEnvStageState& s, const VEnvStageParams& p, const VDSPBlock& block) {
  EnvStageBlockStart(s, p, kLastStage, 1);
  VEnvStageState local = s;
  float target = local.target * p.scale;  // follows the stage changes
  const float* in = block.In(0);
  float* out = block.Out(0);
  float* envOut = block.Out(1);
  const int32_t frames = block.frames;
  const bool exponential = p.mode == env::kModeExp || p.mode == env::kModeLinExp;
  int32_t i = 0;
  while (i < frames) {
    if (!exponential || local.stage == 0) {
      const int32_t stage = local.stage;
      for (; i < frames && local.stage == stage; ++i) {
        EnvStageStepSample(local, p, target);
        out[i] = in[i] * local.output;
        envOut[i] = local.output;
      }
      continue;
    }
    const float c = local.coefficient;
    float y = local.output;
    if (y + c * (target - y) == y) {
      // Settled: every further step gives the same value (a held sustain, a finished release).
      for (; i < frames; ++i) {
        out[i] = in[i] * y;
        envOut[i] = y;
      }
    } else {
      for (; i < frames; ++i) {
        y += c * (target - y);
        out[i] = in[i] * y;
        envOut[i] = y;
      }
    }
    local.output = y;
  }
  s = local;
}

// A fresh stage-engine state. Voices are reset only when they are built and prepared (the
// nodes' ResetVoices does nothing), so a reset voice starts exactly like a new one: gate off,
// anti-denormal offset from its first sign.
void ResetStage(VEnvStageState& state, float decayTarget) {
  state = VEnvStageState{};
  state.stageTarget[1] = decayTarget;
}

}  // namespace

// --- ADSR ---------------------------------------------------------------------------------

template <class Module, EnvRate kRate>
void VEnvADSRTwin<Module, kRate>::ResetState(State& state) noexcept {
  ResetStage(state, kRate == EnvRate::kControl ? 0.5f : 1.0f);
}

template <class Module, EnvRate kRate>
void VEnvADSRTwin<Module, kRate>::Render(State& s, const VDSPBlock& block) noexcept {
  VEnvStageParams p;
  p.period = block.context->period;
  p.frames = block.frames;
  p.gate = Read(block, kGate);
  p.mode = env::Select(block.Control(kMode), 3);
  p.attack = env::CubeTime(block.Control(kAtk));
  p.decay = env::CubeTime(block.Control(kDec));
  p.release = env::CubeTime(block.Control(kRel));
  p.scale = env::LevelScale(block.Control(kMod), block.Control(kModDepth));
  if constexpr (kRate == EnvRate::kControl) {
    p.sustain = Read(block, kSus, 1.0f);
    p.repeat = env::GateOn(Read(block, Module::kRepeat)) && env::GateOn(p.gate);
    EnvStageBlockStart(s, p, 2, p.frames);
    EnvStageStepBlock(s, p, 2);
    WriteControlOutputs(block, kIn, s.output);
  } else {
    p.sustain = CubedSustain(block, kSus);
    RenderStageAudio<2>(s, p, block);
  }
}

template <class Module, EnvRate kRate>
bool VEnvADSRTwin<Module, kRate>::RenderPlot(VFoundation::VArray2<float>* plot) {
  if (plot == nullptr || plot->GetRows() < 2 || plot->GetColumns() < 2) return false;
  float sustain = std::fmax(this->PlotControl(kSus), 0.0f);
  // The audio-rate envelope's "Sus" is an amplitude; its level is the cube.
  if constexpr (kRate == EnvRate::kAudio) {
    sustain = std::fmin(sustain, kSustainBound);
    sustain = sustain * sustain * sustain;
  }
  DrawADSRShape(env::CubeTime(this->PlotControl(kAtk)), env::CubeTime(this->PlotControl(kDec)),
                std::fmin(sustain, 1.0f), env::CubeTime(this->PlotControl(kRel)), plot);
  return true;
}

template class VEnvADSRTwin<VEnvADSR, EnvRate::kControl>;
template class VEnvADSRTwin<VEnvADSRAmp, EnvRate::kAudio>;

// --- AR -----------------------------------------------------------------------------------

template <class Module, EnvRate kRate>
void VEnvARTwin<Module, kRate>::ResetState(State& state) noexcept {
  ResetStage(state, 0.0f);
  state.stage = 1;
  state.stageTarget[2] = 0.0f;
}

template <class Module, EnvRate kRate>
void VEnvARTwin<Module, kRate>::Render(State& s, const VDSPBlock& block) noexcept {
  VEnvStageParams p;
  p.period = block.context->period;
  p.frames = block.frames;
  p.gate = Read(block, kGate);
  p.mode = env::Select(block.Control(kMode), 3);
  p.attack = env::CubeTime(block.Control(kAtk));
  p.release = env::CubeTime(block.Control(kRel));
  p.scale = env::LevelScale(block.Control(kMod), block.Control(kModDepth));
  if constexpr (kRate == EnvRate::kControl) {
    EnvStageBlockStart(s, p, 1, p.frames);
    EnvStageStepBlock(s, p, 1);
    WriteControlOutputs(block, kIn, s.output);
  } else {
    RenderStageAudio<1>(s, p, block);
  }
}

template class VEnvARTwin<VEnvAR, EnvRate::kControl>;
template class VEnvARTwin<VEnvARAmp, EnvRate::kAudio>;

// --- SH-style ADSR ------------------------------------------------------------------------

template <class Module, EnvRate kRate>
void VEnvSHADSRTwin<Module, kRate>::ResetState(State& state) noexcept {
  state = VEnvSHState{};
  state.stageTarget[1] = kRate == EnvRate::kControl ? 0.5f : 1.0f;
}

template <class Module, EnvRate kRate>
void VEnvSHADSRTwin<Module, kRate>::Render(State& s, const VDSPBlock& block) noexcept {
  VEnvSHParams p;
  p.period = block.context->period;
  p.frames = block.frames;
  p.gate = Read(block, kGate);
  p.attack = env::LogTime(block.Control(kAtk));
  p.decay = env::LogTime(block.Control(kDec));
  p.release = env::LogTime(block.Control(kRel));
  p.repeat = env::GateOn(Read(block, kRepeat));
  if constexpr (kRate == EnvRate::kControl) {
    p.sustain = Read(block, kSus, 1.0f);
    EnvSHBlockStart(s, p);
    EnvSHStep(s, p);
    WriteControlOutputs(block, kIn, s.output);
  } else {
    p.audioRate = true;
    p.sustain = CubedSustain(block, kSus);
    EnvSHBlockStart(s, p);
    RenderAudio(s, block, [&](VEnvSHState& local) { EnvSHStep(local, p); });
  }
}

template class VEnvSHADSRTwin<VEnvSHADSR, EnvRate::kControl>;
template class VEnvSHADSRTwin<VEnvSHADSRAmp, EnvRate::kAudio>;

bool VEnvSHADSR::RenderPlot(VFoundation::VArray2<float>* plot) {
  if (plot == nullptr || plot->GetRows() < 2) return false;
  // The knobs of the most recently started voice; any index that is not a voice reads voice 0,
  // and a node without voices reads its own knobs.
  float knobs[kIn + 1];
  for (int32_t i = 0; i <= kIn; ++i) knobs[i] = PlotControl(i);
  const float a = knobs[kAtk] + 8.0f;
  const float d = knobs[kDec] + 8.0f;
  const float r = knobs[kRel] + 8.0f;
  const bool repeat = knobs[kRepeat] >= 0.5f;
  float sus = knobs[kSus] < 0.0f ? 0.0f : (knobs[kSus] > 1.0f ? 1.0f : knobs[kSus]);
  if (repeat) sus = 0.0f;
  const double ra = 20.0 / std::max(a, 0.1f);
  const double rd = 20.0 / std::max(d, 0.1f);
  const double rr = 20.0 / std::max(r, 0.1f);
  const int32_t n = plot->GetColumns();
  if (n <= 0) return true;
  const double dx = 1.0 / n;
  const int32_t flat = n < 10 ? n : 10;
  for (int32_t i = 0; i < flat; ++i) {
    (*plot)(0, i) = static_cast<float>(i * dx);
    (*plot)(1, i) = 0.25f;
  }
  enum { kAttack, kDecay, kRelease } stage = kAttack;
  double t = 0.0;
  double level = 0.0;
  double hold = 0.0;
  double previous = 0.0;
  for (int32_t i = flat; i < n; ++i) {
    t += dx;
    double v = 0.0;
    if (stage == kAttack) {
      v = level + (1.5 - level) * (1.0 - std::exp(-1.1 * t * ra));
      if (v > 1.0) {
        v = 1.0;
        level = 1.0;
        t = 0.0;
        stage = kDecay;
      }
    } else if (stage == kDecay) {
      v = sus + (1.0 - sus) * std::exp(-kSHDecay * t * rd);
      if (v < sus + 0.05) {
        v = level = std::min(sus + 0.05, 1.0);
        if (repeat) {
          t = 0.0;
          stage = kAttack;
        } else {
          if (hold == 0.0) hold = t;
          if (t > hold + 0.1) {
            hold = 0.0;
            t = 0.0;
            stage = kRelease;
          }
        }
      }
    } else {
      v = level * std::exp(-kSHDecay * t * rr);
      if (v < 0.05) {
        v = 0.05;
        level = 0.05;
        t = 0.0;
      }
    }
    (*plot)(0, i) = static_cast<float>(i * dx);
    (*plot)(1, i) = static_cast<float>(0.25 + 0.5 * previous);
    previous = v;
  }
  return true;
}

// --- Curved ADSR --------------------------------------------------------------------------

namespace {

// Scoped hold of a curve's points for one block on the audio thread: one try, no wait.
class PointsTry {
 public:
  explicit PointsTry(VEnvCommon* curve) : m_curve(curve), m_held(curve->TryEnterPoints()) {}
  ~PointsTry() {
    if (m_held) m_curve->LeavePoints();
  }
  PointsTry(const PointsTry&) = delete;
  PointsTry& operator=(const PointsTry&) = delete;
  bool Held() const { return m_held; }

 private:
  VEnvCommon* m_curve;
  bool m_held;
};

// A bound control value, with NaN and infinities replaced by the fallback.
float Bound(const VDSPBlock& block, int32_t i, float fallback = 0.0f) {
  return FiniteOr(*block.controlIn[i], fallback);
}

// The two control outputs of a curve envelope: the input times the value at "Out", the value
// at "EnvOut", both scaled.
void WriteOutputs(const VDSPBlock& block, float in, float value, float scale) {
  block.SetControlOut(0, in * value * scale);
  block.SetControlOut(1, value * scale);
}

// One block of a voice that plays its node's curve. steer(curve) sets the cursor up (gates,
// loop) while the curve's points are held; without them the last value is given again.
template <class Module, class Steer>
void PlayNodeCurve(VEnvCommon* curve, VEnvCursor& cursor, const VDSPBlock& block, Steer steer) {
  const float scale =
      env::LevelScale(*block.controlIn[Module::kMod], *block.controlIn[Module::kModDepth]);
  const float in = Bound(block, Module::kIn);
  PointsTry hold(curve);
  if (!hold.Held()) {
    WriteOutputs(block, in, cursor.value, scale);
    return;
  }
  steer(curve);
  const float value = cursor.Advance(NonNegative(Bound(block, Module::kTimeScale)));
  WriteOutputs(block, in, value, scale);
}

// The three points and the sustain loop of a curved ADSR's voice.
void BuildCurvedADSR(VEnvCommon* curve, VEnvCursor& cursor) {
  VFoundation::VScopedLock hold(curve->GetLock());
  curve->SetPointCount(3);
  const float levels[3] = {1.0f, 0.75f, 0.0f};
  const float durations[3] = {0.01f, 0.2f, 0.1f};
  for (int32_t i = 0; i < 3; ++i) {
    VEnvPoint* point = curve->GetPoint(i);
    point->m_level = levels[i];
    point->m_curve = 0.0f;
    point->m_cosness = 0.0f;
    point->m_duration = durations[i];
  }
  curve->SetLoop(VEnvCommon::kLoopSustain, 1, 1);
  cursor.SetLoopRange(0.0f, 0.0f);
}

}  // namespace

VEnvADSRCurved::State::State() : curve(new VEnvCommon()) {
  cursor.curveObject = curve;
  cursor.Reset();
  BuildCurvedADSR(curve, cursor);
}

VEnvADSRCurved::State::~State() { curve->Release(); }

void VEnvADSRCurved::ResetState(State& state) noexcept {
  BuildCurvedADSR(state.curve, state.cursor);
}

void VEnvADSRCurved::RestartState(State& state) noexcept {
  state.cursor.Reset();
  BuildCurvedADSR(state.curve, state.cursor);
}

void VEnvADSRCurved::Render(State& state, const VDSPBlock& block) noexcept {
  const float scale = env::LevelScale(*block.controlIn[kMod], *block.controlIn[kModDepth]);
  const float in = Bound(block, kIn);
  VEnvCommon* curve = state.curve;
  VEnvCursor& cursor = state.cursor;
  PointsTry hold(curve);
  if (!hold.Held()) {
    WriteOutputs(block, in, cursor.value, 1.0f);
    return;
  }
  float sustain = Bound(block, kSus, 1.0f) * scale;
  sustain = sustain < 0.0f ? 0.0f : (sustain > 1.0f ? 1.0f : sustain);
  const int32_t times[3] = {kAtk, kDec, kRel};
  const int32_t curves[3] = {kAtkCurve, kDecCurve, kRelCurve};
  for (int32_t i = 0; i < 3; ++i) {
    VEnvPoint* point = curve->GetPoint(i);
    point->m_duration = env::CubeTime(*block.controlIn[times[i]]);
    point->m_curve = Bound(block, curves[i]);
  }
  curve->GetPoint(1)->m_level = sustain;
  cursor.HandleGate(Bound(block, kGate));
  cursor.SyncSegment();
  WriteOutputs(block, in, cursor.Advance(1.0f), 1.0f);
}

// --- Multistage ---------------------------------------------------------------------------

VEnvNodeCurve::VEnvNodeCurve() : curve(new VEnvCommon()) {}

VEnvNodeCurve::~VEnvNodeCurve() { curve->Release(); }

VEnvNodeCurve& VEnvNodeCurve::operator=(const VEnvNodeCurve& other) {
  if (&other != this) *curve = *other.curve;
  return *this;
}

void SerializeEnvNodeCurve(VEnvNodeCurve& shared, VFoundation::VXMLFile* file) {
  if (file != nullptr) file->SerializeObject("env", shared.curve);
}

VEnvMultistage::Shared::Shared() {
  curve->AddPoint(1.0f, 0.0f, 1.0f, 1.0f);
  curve->AddPoint(0.0f, 0.0f, 1.0f, 1.0f);
  curve->SetLoop(VEnvCommon::kLoop, 0, 1);
  curve->SetTempoSync(true);
}

void VEnvMultistage::ResetState(const Shared& shared, State& state) noexcept {
  state.cursor.curveObject = shared.curve;
  state.cursor.Reset();
}

void VEnvMultistage::Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept {
  VEnvCursor& cursor = state.cursor;
  PlayNodeCurve<VEnvMultistage>(shared.curve, cursor, block, [&](VEnvCommon* curve) {
    cursor.HandleGate(Bound(block, kGate));
    const float start = Bound(block, kStart);
    if (start != cursor.startFraction) {
      cursor.startFraction = start;
      cursor.startIndex = curve->FindPoint(curve->GetTotalTime() * start, 2);
    }
    cursor.SetLoopRange(Bound(block, kLoopStart), Bound(block, kLoopLength));
  });
}

// --- Sequencer ----------------------------------------------------------------------------

VEnvSequence::Shared::Shared() {
  for (int32_t i = 0; i < 16; ++i) {
    const float level = static_cast<float>((i + 1) % 16) / 16.0f;
    curve->AddPoint(level, 1.0f, 0.0f, 0.125f);
  }
  curve->SetLoop(VEnvCommon::kLoop, 0, 0);
  curve->SetTempoSync(true);
}

void VEnvSequence::ResetState(const Shared& shared, State& state) noexcept {
  state.cursor.curveObject = shared.curve;
  state.cursor.Reset();
}

void VEnvSequence::PrepareState(const Shared&, State& state, const SongInfo&) noexcept {
  state.cursor.SetLoopIndices(0, 0);
}

void VEnvSequence::RestartState(State& state) noexcept {
  state.cursor.Reset();
  state.cursor.SetLoopIndices(0, 0);
  state.stepIndex = 0;
  state.previousGate = 0.0f;
  state.previousGateStep = 0.0f;
}

void VEnvSequence::Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept {
  PlayNodeCurve<VEnvSequence>(shared.curve, state.cursor, block, [&](VEnvCommon* curve) {
    const float gate = Bound(block, kGate);
    const float gateStep = Bound(block, kGateStep);
    const int32_t count = curve->GetPointCount();
    auto play = [&](int32_t step) {
      state.stepIndex = step;
      state.cursor.EnterSegment(step, true, true);
      state.cursor.SetLoopIndices(step, step);
      state.cursor.time = 0.0f;
    };
    if (env::GateOn(gateStep) && !env::GateOn(state.previousGateStep)) {
      // At or past the end (also after the curve lost points) the sequence starts again.
      const int32_t next = state.stepIndex + 1;
      play(next >= count || next < 0 ? 0 : next);
    }
    if (env::GateOn(gate) && !env::GateOn(state.previousGate)) play(count - 1);
    state.previousGate = gate;
    state.previousGateStep = gateStep;
  });
}

}  // namespace VDSP
