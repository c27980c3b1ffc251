#include "dsp/modules/env/envelopes.h"

#include <cmath>

#include "dsp/core/math.h"
#include "dsp/engine/song_info.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

VIMPLEMENT_CLASS(VEnvADSR, VDSPNode)
VIMPLEMENT_CLASS(VEnvADSRAmp, VDSPNode)
VIMPLEMENT_CLASS(VEnvAR, VDSPNode)
VIMPLEMENT_CLASS(VEnvARAmp, VDSPNode)
VIMPLEMENT_CLASS(VEnvSHADSR, VDSPNode)
VIMPLEMENT_CLASS(VEnvSHADSRAmp, VDSPNode)
VIMPLEMENT_CLASS(VEnvADSRCurved, VDSPNode)
VIMPLEMENT_CLASS(VEnvMultistage, VDSPNode)
VIMPLEMENT_CLASS(VEnvSequence, VEnvMultistage)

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

// The linear level of an amplitude "Sus" (its cube), for the audio-rate envelopes.
float CubedSustain(const VDSPBlock& block, int32_t i) {
  const float sus = NonNegative(Read(block, i, 1.0f));
  return sus * sus * sus;
}

// The two control outputs: the input times the envelope at "Out", the envelope at "EnvOut".
void WriteControlOutputs(const VDSPBlock& block, int32_t in, float output) {
  block.SetControlOut(0, Read(block, in) * output);
  block.SetControlOut(1, output);
}

// True when two modules number a port alike.
constexpr bool SameIndex(int32_t a, int32_t b) { return a == b; }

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
        EnvStageStepSample(local, p, kLastStage, target);
        out[i] = in[i] * local.output;
        envOut[i] = local.output;
      }
      continue;
    }
    const float c = local.coefficient;
    float y = local.output;
    const bool release = local.stage == kLastStage;
    const float aim = release ? target + local.releaseAim : target;
    auto step = [&](float x) {
      x += c * (aim - x);
      return release && x < target ? target : x;
    };
    if (step(y) == y) {
      // Settled: every further step gives the same value (a held sustain, a finished release).
      for (; i < frames; ++i) {
        out[i] = in[i] * y;
        envOut[i] = y;
      }
    } else if (release) {
      for (; i < frames; ++i) {
        y += c * (aim - y);
        y = y < target ? target : y;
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

namespace {

// The knobs both ADSRs read alike (their port indices agree); "Sus" is each one's own.
static_assert(SameIndex(VEnvADSR::kModDepth, VEnvADSRAmp::kModDepth) &&
              SameIndex(VEnvADSR::kRel, VEnvADSRAmp::kRel));

VEnvStageParams ADSRParams(const VDSPBlock& block) {
  VEnvStageParams p;
  p.period = block.context->period;
  p.frames = block.frames;
  p.gate = Read(block, VEnvADSR::kGate);
  p.mode = env::Select(block.Control(VEnvADSR::kMode), 3);
  p.attack = env::CubeTime(block.Control(VEnvADSR::kAtk));
  p.decay = env::CubeTime(block.Control(VEnvADSR::kDec));
  p.release = env::CubeTime(block.Control(VEnvADSR::kRel));
  p.scale = env::LevelScale(block.Control(VEnvADSR::kMod), block.Control(VEnvADSR::kModDepth));
  return p;
}

}  // namespace

void VEnvADSR::ResetState(State& state) noexcept { ResetStage(state, 0.5f); }

void VEnvADSR::Render(State& s, const VDSPBlock& block) noexcept {
  VEnvStageParams p = ADSRParams(block);
  p.sustain = Read(block, kSus, 1.0f);
  p.repeat = env::GateOn(Read(block, kRepeat)) && env::GateOn(p.gate);
  EnvStageBlockStart(s, p, 2, p.frames);
  EnvStageStepBlock(s, p, 2);
  WriteControlOutputs(block, kIn, s.output);
}

void VEnvADSRAmp::ResetState(State& state) noexcept { ResetStage(state, 1.0f); }

void VEnvADSRAmp::Render(State& s, const VDSPBlock& block) noexcept {
  VEnvStageParams p = ADSRParams(block);
  p.sustain = CubedSustain(block, kSus);
  RenderStageAudio<2>(s, p, block);
}

// --- AR -----------------------------------------------------------------------------------

namespace {

static_assert(SameIndex(VEnvAR::kModDepth, VEnvARAmp::kModDepth) &&
              SameIndex(VEnvAR::kRel, VEnvARAmp::kRel));

void ResetAR(VEnvStageState& state) {
  ResetStage(state, 0.0f);
  state.stage = 1;
  state.stageTarget[2] = 0.0f;
}

VEnvStageParams ARParams(const VDSPBlock& block) {
  VEnvStageParams p;
  p.period = block.context->period;
  p.frames = block.frames;
  p.gate = Read(block, VEnvAR::kGate);
  p.mode = env::Select(block.Control(VEnvAR::kMode), 3);
  p.attack = env::CubeTime(block.Control(VEnvAR::kAtk));
  p.release = env::CubeTime(block.Control(VEnvAR::kRel));
  p.scale = env::LevelScale(block.Control(VEnvAR::kMod), block.Control(VEnvAR::kModDepth));
  return p;
}

}  // namespace

void VEnvAR::ResetState(State& state) noexcept { ResetAR(state); }

void VEnvAR::Render(State& s, const VDSPBlock& block) noexcept {
  const VEnvStageParams p = ARParams(block);
  EnvStageBlockStart(s, p, 1, p.frames);
  EnvStageStepBlock(s, p, 1);
  WriteControlOutputs(block, kIn, s.output);
}

void VEnvARAmp::ResetState(State& state) noexcept { ResetAR(state); }

void VEnvARAmp::Render(State& s, const VDSPBlock& block) noexcept {
  RenderStageAudio<1>(s, ARParams(block), block);
}

// --- SH-style ADSR ------------------------------------------------------------------------

namespace {

static_assert(SameIndex(VEnvSHADSR::kRepeat, VEnvSHADSRAmp::kRepeat) &&
              SameIndex(VEnvSHADSR::kRel, VEnvSHADSRAmp::kRel));

void ResetSH(VEnvSHState& state, float decayTarget) {
  state = VEnvSHState{};
  state.stageTarget[1] = decayTarget;
}

// The knobs both SH-style ADSRs read alike; "Sus" is each one's own.
VEnvSHParams SHParams(const VDSPBlock& block) {
  VEnvSHParams p;
  p.period = block.context->period;
  p.frames = block.frames;
  p.gate = Read(block, VEnvSHADSR::kGate);
  p.attack = env::LogTime(block.Control(VEnvSHADSR::kAtk));
  p.decay = env::LogTime(block.Control(VEnvSHADSR::kDec));
  p.release = env::LogTime(block.Control(VEnvSHADSR::kRel));
  p.repeat = env::GateOn(Read(block, VEnvSHADSR::kRepeat));
  return p;
}

}  // namespace

void VEnvSHADSR::ResetState(State& state) noexcept { ResetSH(state, 0.5f); }

void VEnvSHADSR::Render(State& s, const VDSPBlock& block) noexcept {
  VEnvSHParams p = SHParams(block);
  p.sustain = Read(block, kSus, 1.0f);
  EnvSHBlockStart(s, p);
  EnvSHStep(s, p);
  WriteControlOutputs(block, kIn, s.output);
}

bool VEnvSHADSR::RenderPlot(VFoundation::VArray2<float>* plot) {
  if (plot == nullptr || plot->GetRows() < 2) return false;
  // The knobs of the most recently started voice; any index that is not a voice reads voice 0,
  // and a node without voices reads its own knobs.
  float knobs[kIn + 1];
  int32_t voice = m_context ? m_context->lastVoice : 0;
  if (voice < 0 || voice >= GetVoiceCount()) voice = 0;
  for (int32_t i = 0; i <= kIn; ++i) {
    const float* bound = GetVoiceCount() > 0 ? GetVoice(voice)->GetControlInput(i) : nullptr;
    knobs[i] = FiniteOr(bound ? *bound : GetControlIn(i)->GetValue(), 0.0f);
  }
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

void VEnvSHADSRAmp::ResetState(State& state) noexcept { ResetSH(state, 1.0f); }

void VEnvSHADSRAmp::Render(State& s, const VDSPBlock& block) noexcept {
  VEnvSHParams p = SHParams(block);
  p.audioRate = true;
  p.sustain = CubedSustain(block, kSus);
  EnvSHBlockStart(s, p);
  RenderAudio(s, block, [&](VEnvSHState& local) { EnvSHStep(local, p); });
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

void WriteOutputs(VDSPNode::VDSPVoice* voice, float in, float value, float scale) {
  *voice->GetControlOutput(0) = in * value * scale;
  *voice->GetControlOutput(1) = value * scale;
}

float Control(const VDSPNode::VDSPVoice* voice, int32_t i, float fallback = 0.0f) {
  return FiniteOr(*voice->GetControlInput(i), fallback);
}

// A copy of a node that plays its own curve: ports, values and texts, and the curve.
template <class Node>
VFoundation::VObject* CopyWithCurve(Node* node) {
  auto* copy = new Node();
  copy->AssignFrom(node);
  *copy->GetCurve() = *node->GetCurve();
  return copy;
}

// One block of a voice that plays its node's curve. steer(curve) sets the cursor up (gates,
// loop) while the curve's points are held; without them the last value is given again.
template <class Module, class Steer>
void PlayNodeCurve(VDSPNode::VDSPVoiceTmpl<Module>* voice, VEnvCursor& cursor, Steer steer) {
  VEnvCommon* curve = voice->GetModule()->GetCurve();
  const float scale = env::LevelScale(*voice->GetControlInput(Module::kMod),
                                      *voice->GetControlInput(Module::kModDepth));
  const float in = Control(voice, Module::kIn);
  PointsTry hold(curve);
  if (!hold.Held()) {
    WriteOutputs(voice, in, cursor.value, scale);
    return;
  }
  steer(curve);
  const float value = cursor.Advance(NonNegative(Control(voice, Module::kTimeScale)));
  WriteOutputs(voice, in, value, scale);
}

}  // namespace

VEnvADSRCurved::Voice::Voice(VEnvADSRCurved* node, int32_t index)
    : VDSPVoiceTmpl(node, index), m_curve(new VEnvCommon()) {
  m_cursor.curveObject = m_curve;
  m_cursor.Reset();
  Reset();
}

VEnvADSRCurved::Voice::~Voice() { m_curve->Release(); }

void VEnvADSRCurved::Voice::Prepare(SongInfo* context) {
  VDSPVoiceTmpl::Prepare(context);
  m_curve->SetContext(context);
}

void VEnvADSRCurved::Voice::Reset() {
  VFoundation::VScopedLock hold(m_curve->GetLock());
  m_curve->SetPointCount(3);
  const float levels[3] = {1.0f, 0.75f, 0.0f};
  const float durations[3] = {0.01f, 0.2f, 0.1f};
  for (int32_t i = 0; i < 3; ++i) {
    VEnvPoint* point = m_curve->GetPoint(i);
    point->m_level = levels[i];
    point->m_curve = 0.0f;
    point->m_cosness = 0.0f;
    point->m_duration = durations[i];
  }
  m_curve->SetLoop(VEnvCommon::kLoopSustain, 1, 1);
  m_cursor.SetLoopRange(0.0f, 0.0f);
}

void VEnvADSRCurved::Voice::Process(SongInfo* /*context*/) {
  const float scale = env::LevelScale(*GetControlInput(kMod), *GetControlInput(kModDepth));
  const float in = Control(this, kIn);
  PointsTry hold(m_curve);
  if (!hold.Held()) {
    WriteOutputs(this, in, m_cursor.value, 1.0f);
    return;
  }
  float sustain = Control(this, kSus, 1.0f) * scale;
  sustain = sustain < 0.0f ? 0.0f : (sustain > 1.0f ? 1.0f : sustain);
  const int32_t times[3] = {kAtk, kDec, kRel};
  const int32_t curves[3] = {kAtkCurve, kDecCurve, kRelCurve};
  for (int32_t i = 0; i < 3; ++i) {
    VEnvPoint* point = m_curve->GetPoint(i);
    point->m_duration = env::CubeTime(*GetControlInput(times[i]));
    point->m_curve = Control(this, curves[i]);
  }
  m_curve->GetPoint(1)->m_level = sustain;
  m_cursor.HandleGate(Control(this, kGate));
  m_cursor.SyncSegment();
  WriteOutputs(this, in, m_cursor.Advance(1.0f), 1.0f);
}

VFoundation::VObject* VEnvADSRCurved::Copy() {
  auto* copy = new VEnvADSRCurved();
  copy->AssignFrom(this);
  return copy;
}

// --- Multistage ---------------------------------------------------------------------------

VEnvMultistage::VEnvMultistage() : VEnvMultistage(GetClass(), false) { Init(); }

VEnvMultistage::VEnvMultistage(VFoundation::VClass* cls, bool sequence)
    : VEnvCurveNode(cls), m_curve(new VEnvCommon()) {
  if (sequence) {
    // Sixteen rising steps, each reached at its start, an eighth of a beat long; the last
    // step returns to 0.
    for (int32_t i = 0; i < 16; ++i) {
      const float level = static_cast<float>((i + 1) % 16) / 16.0f;
      m_curve->AddPoint(level, 1.0f, 0.0f, 0.125f);
    }
    m_curve->SetLoop(VEnvCommon::kLoop, 0, 0);
  } else {
    // A tempo-synced cycle: up over a beat, down over a beat, raised-cosine shaped.
    m_curve->AddPoint(1.0f, 0.0f, 1.0f, 1.0f);
    m_curve->AddPoint(0.0f, 0.0f, 1.0f, 1.0f);
    m_curve->SetLoop(VEnvCommon::kLoop, 0, 1);
  }
  m_curve->SetTempoSync(true);
}

VEnvMultistage::~VEnvMultistage() {
  DeleteVoices();  // the voices' cursors point at the curve
  m_curve->Release();
}

void VEnvMultistage::Prepare(SongInfo* context) {
  VDSPNode::Prepare(context);
  m_curve->SetContext(context);
}

VFoundation::VObject* VEnvMultistage::Copy() { return CopyWithCurve(this); }

bool VEnvMultistage::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool ok = VDSPNode::SerializeAsXML(file);
  if (file != nullptr) file->SerializeObject("env", m_curve);
  return ok;
}

VEnvMultistage::Voice::Voice(VEnvMultistage* node, int32_t index) : VDSPVoiceTmpl(node, index) {
  m_cursor.curveObject = node->GetCurve();
  m_cursor.Reset();
}

void VEnvMultistage::Voice::Process(SongInfo* /*context*/) {
  PlayNodeCurve(this, m_cursor, [this](VEnvCommon* curve) {
    m_cursor.HandleGate(Control(this, kGate));
    const float start = Control(this, kStart);
    if (start != m_cursor.startFraction) {
      m_cursor.startFraction = start;
      m_cursor.startIndex = curve->FindPoint(curve->GetTotalTime() * start, 2);
    }
    m_cursor.SetLoopRange(Control(this, kLoopStart), Control(this, kLoopLength));
  });
}

// --- Sequencer ----------------------------------------------------------------------------

VEnvSequence::VEnvSequence() : VEnvMultistage(GetClass(), true) { Init(); }

VFoundation::VObject* VEnvSequence::Copy() { return CopyWithCurve(this); }

VEnvSequence::Voice::Voice(VEnvSequence* node, int32_t index) : VDSPVoiceTmpl(node, index) {
  m_cursor.curveObject = node->GetCurve();
  Reset();
}

void VEnvSequence::Voice::Reset() {
  m_cursor.Reset();
  m_cursor.SetLoopIndices(0, 0);
  m_stepIndex = 0;
  m_previousGate = 0.0f;
  m_previousGateStep = 0.0f;
}

void VEnvSequence::Voice::Process(SongInfo* /*context*/) {
  PlayNodeCurve(this, m_cursor, [this](VEnvCommon* curve) {
    const float gate = Control(this, kGate);
    const float gateStep = Control(this, kGateStep);
    const int32_t count = curve->GetPointCount();
    auto play = [&](int32_t step) {
      m_stepIndex = step;
      m_cursor.EnterSegment(step, true, true);
      m_cursor.SetLoopIndices(step, step);
      m_cursor.time = 0.0f;
    };
    if (env::GateOn(gateStep) && !env::GateOn(m_previousGateStep)) {
      // At or past the end (also after the curve lost points) the sequence starts again.
      const int32_t next = m_stepIndex + 1;
      play(next >= count || next < 0 ? 0 : next);
    }
    if (env::GateOn(gate) && !env::GateOn(m_previousGate)) play(count - 1);
    m_previousGate = gate;
    m_previousGateStep = gateStep;
  });
}

}  // namespace VDSP
