#include "dsp/machine/adaptor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>

#include "dsp/core/note_division.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/engine/port_convert.h"
#include "dsp/engine/published.h"
#include "dsp/machine/machine_cache.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/monitor/displays.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"
#include "platform/clock.h"
#include "platform/fp_guard.h"

namespace VDSP {

namespace {

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// The set-up lock as host settings and parameters take it: tried once, never waited for.
// Without it they read only atomics and apply their values under the engine lock, which
// every set-up operation holds while it changes the machine.
using SetupTry = std::unique_lock<platform::SetupLock>;

}  // namespace

VDSPAdaptor::VDSPAdaptor()
    : m_setupLock(std::make_shared<platform::SetupLock>()),
      m_pendingTempo(kNone),
      m_pendingTransport(kNone),
      m_marks(platform::MakeUntouchedArray<uint8_t>(kMaxParameters)),
      m_parameterValues(platform::MakeUntouchedArray<float>(kMaxParameters)),
      m_targets(
          platform::MakeUntouchedArray<uint64_t>(static_cast<size_t>(kMaxParameters) * kSlots)),
      m_targetMarks(
          platform::MakeUntouchedArray<uint8_t>(static_cast<size_t>(kMaxParameters) * kSlots)) {}

// The set-up lock, then the engine lock: taken at once when it is free (or this thread holds
// it); else claimed while the block under way ends.
VDSPAdaptor::EngineHold::EngineHold(const VDSPAdaptor& engine)
    : m_engine(engine), m_setup(*engine.m_setupLock) {
  if (engine.m_engineLock.TryEnter(0)) return;
  engine.m_engineClaims.fetch_add(1, std::memory_order_acq_rel);
  engine.m_engineLock.Enter();
  engine.m_engineClaims.fetch_sub(1, std::memory_order_acq_rel);
}

VDSPAdaptor::EngineHold::~EngineHold() { m_engine.m_engineLock.Leave(); }

VDSPAdaptor::~VDSPAdaptor() {
  m_songInfo = nullptr;
  Unload();
  m_root = nullptr;
}

// --- set-up -------------------------------------------------------------------------------

void VDSPAdaptor::RecomputeBlocks() {
  m_blockHostFrames = std::max(1, m_processBlockSize >> m_oversampleShift);
  m_processBlockRounded = m_blockHostFrames << m_oversampleShift;
  m_hostBlockShifted = std::max(1, m_hostBlockSize >> m_oversampleShift);
}

void VDSPAdaptor::ApplyBlockFields() {
  if (m_songInfo == nullptr) return;
  const int32_t factor = 1 << m_oversampleShift;
  m_songInfo->bufferHostFrames = m_hostBlockShifted;
  m_songInfo->bufferFrames = factor * m_hostBlockShifted;
  m_songInfo->blockHostFrames = m_blockHostFrames;
  m_songInfo->blockFrames = factor * m_blockHostFrames;
  m_songInfo->blockFramesInv = 1.0f / static_cast<float>(m_songInfo->blockFrames);
  // The buffers must hold the internal block as well.
  m_songInfo->bufferFrames = std::max(m_songInfo->bufferFrames, m_songInfo->blockFrames);
  m_songInfo->bufferHostFrames = std::max(m_songInfo->bufferHostFrames, m_blockHostFrames);
}

void VDSPAdaptor::Prepare(float sampleRate, float tempo, int32_t numerator, int32_t denominator,
                          int32_t blockSize, int32_t oversampleShift, int32_t inputs,
                          int32_t outputs, bool modMatrix) {
  const EngineHold hold(*this);
  m_inputChannels = std::max(0, inputs);
  m_outputChannels = std::max(0, outputs);
  m_modMatrixEnabled = modMatrix;
  m_prepared = false;
  SetTimeSignatureLocked(numerator, denominator);
  SetTempoLocked(tempo);
  SetOversampleShift(oversampleShift);
  SetSampleRate(sampleRate);
  SetHostBlockSize(blockSize);
  SetProcessBlockSize(blockSize);
  m_blockFill = 0;
  if (static_cast<int32_t>(m_audioInNodes.size()) != m_inputChannels) {
    m_audioInNodes.clear();
    m_audioInNodes.resize(m_inputChannels);
  }
  if (static_cast<int32_t>(m_audioOutNodes.size()) != m_outputChannels.load()) {
    m_audioOutNodes.clear();
    m_audioOutNodes.resize(m_outputChannels.load());
  }
}

void VDSPAdaptor::SetSampleRate(float rate) {
  const EngineHold hold(*this);
  m_prepared = false;
  m_sampleRate = rate;
  if (m_songInfo) m_songInfoSetter.SetHostRate(rate);
}

void VDSPAdaptor::SetHostBlockSize(int32_t n) {
  const EngineHold hold(*this);
  m_prepared = false;
  m_hostBlockSize = std::clamp(n, 0, kMaxBlockSize);
  RecomputeBlocks();
  SetProcessBlockSize(m_hostBlockShifted);
}

void VDSPAdaptor::SetProcessBlockSize(int32_t m) {
  const EngineHold hold(*this);
  m_prepared = false;
  m_processBlockSize = std::clamp(m, 0, kMaxBlockSize);
  RecomputeBlocks();
  ApplyBlockFields();
}

void VDSPAdaptor::SetOversampleShift(int32_t shift) {
  const EngineHold hold(*this);
  m_prepared = false;
  m_oversampleShift = std::clamp(shift, 0, kMaxOversampleShift);
  RecomputeBlocks();
  if (m_songInfo) {
    m_songInfoSetter.SetOversampleFactor(1 << m_oversampleShift);
    if (m_sampleRate > 0.0f) m_songInfoSetter.SetHostRate(m_sampleRate);
    ApplyBlockFields();
  }
}

void VDSPAdaptor::SetTimeSignatureLocked(int32_t numerator, int32_t denominator) {
  m_timeSigNumerator = numerator;
  m_timeSigDenominator = denominator;
  if (m_songInfo) m_songInfoSetter.SetTimeSignature(numerator, denominator);
}

void VDSPAdaptor::SetTempoLocked(float bpm) {
  m_tempo = bpm;
  if (m_songInfo) {
    m_songInfoSetter.SetTempo(bpm);
    m_tempoValue = m_songInfo->tempo;
  }
}

void VDSPAdaptor::ApplyHostSettings() {
  if (m_pendingTimeSignature.exchange(false)) {
    SetTimeSignatureLocked(m_pendingNumerator.load(), m_pendingDenominator.load());
  }
  const float tempo = m_pendingTempo.exchange(kNone);
  if (!std::isnan(tempo)) SetTempoLocked(tempo);
  if (m_songInfo == nullptr) return;
  const float transport = m_pendingTransport.exchange(kNone);
  if (!std::isnan(transport)) m_songInfo->songGate = transport;
  if (m_pendingPositionSet.exchange(false)) m_songInfo->songPosition = m_pendingPosition.load();
  m_positionValue = m_songInfo->songPosition;
  m_transportValue = m_songInfo->songGate;
}

// The host settings below come from any thread, often while a block renders: they are
// handed over and applied at once when the engine is free, else by the next block.
void VDSPAdaptor::SetTimeSignature(int32_t numerator, int32_t denominator) {
  const SetupTry setup(*m_setupLock, std::try_to_lock);
  m_pendingNumerator = numerator;
  m_pendingDenominator = denominator;
  m_pendingTimeSignature = true;
  if (m_engineLock.TryEnter(0)) {
    ApplyHostSettings();
    m_engineLock.Leave();
  }
}

void VDSPAdaptor::SetTempo(float bpm) {
  const SetupTry setup(*m_setupLock, std::try_to_lock);
  if (std::isnan(bpm)) return;
  m_pendingTempo = bpm;
  if (m_engineLock.TryEnter(0)) {
    ApplyHostSettings();
    m_engineLock.Leave();
  }
}

float VDSPAdaptor::GetTempo() const {
  const SetupTry setup(*m_setupLock, std::try_to_lock);
  if (!setup.owns_lock()) return m_tempoValue.load();
  return m_songInfo ? m_tempoValue.load() : 0.0f;
}

void VDSPAdaptor::SetSongPosition(double beats) {
  const SetupTry setup(*m_setupLock, std::try_to_lock);
  if (setup.owns_lock() && m_songInfo == nullptr) return;
  m_pendingPosition = beats;
  m_pendingPositionSet = true;
  if (m_engineLock.TryEnter(0)) {
    ApplyHostSettings();
    m_engineLock.Leave();
  }
}

double VDSPAdaptor::GetSongPosition() const {
  const SetupTry setup(*m_setupLock, std::try_to_lock);
  if (!setup.owns_lock()) return m_positionValue.load();
  return m_songInfo ? m_positionValue.load() : 0.0;
}

void VDSPAdaptor::SetTransportValue(float value) {
  const SetupTry setup(*m_setupLock, std::try_to_lock);
  if ((setup.owns_lock() && m_songInfo == nullptr) || std::isnan(value)) return;
  m_pendingTransport = value;
  if (m_engineLock.TryEnter(0)) {
    ApplyHostSettings();
    m_engineLock.Leave();
  }
}

float VDSPAdaptor::GetTransportValue() const {
  const SetupTry setup(*m_setupLock, std::try_to_lock);
  if (!setup.owns_lock()) return m_transportValue.load();
  return m_songInfo ? m_transportValue.load() : 1.0f;
}

void VDSPAdaptor::SetProcessLevel(int32_t level) {
  const EngineHold hold(*this);
  if (level == m_processLevel) return;
  m_processLevel = level;
  SetOversampleShift(level == 4 ? m_oversampleRender : m_oversampleRealtime);
  Reset();
  CollectPorts();
}

void VDSPAdaptor::Reset() {
  const EngineHold hold(*this);
  m_prepared = false;
  m_lastReset = ResetRecord{};
  if (!m_root) return;
  m_root->Reset();
  m_processedSinceReset.store(false, std::memory_order_relaxed);
  m_lastReset = ResetRecord{m_root.Get(),          m_sampleRate,      m_songInfo->voiceCount,
                            m_processBlockRounded, m_oversampleShift, m_modMatrixEnabled};
}

bool VDSPAdaptor::IsResetCurrent() const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  // A graph changed since it was compiled is marked dirty until its next compilation.
  return m_root && m_songInfo != nullptr && m_lastReset.root == m_root.Get() &&
         !m_processedSinceReset.load(std::memory_order_relaxed) && !m_root->GetGraph()->IsDirty() &&
         m_lastReset.sampleRate == m_sampleRate && m_lastReset.voices == m_songInfo->voiceCount &&
         m_lastReset.blockSize == m_processBlockRounded &&
         m_lastReset.oversampleShift == m_oversampleShift &&
         m_lastReset.modMatrix == m_modMatrixEnabled;
}

// --- machine ------------------------------------------------------------------------------

void VDSPAdaptor::LoadMachine(const char* path) {
  const EngineHold hold(*this);
  m_prepared = false;
  if (path == nullptr) throw VMachineLoadError("File (null) doesnt exist");
  if (std::strlen(path) > 2048) throw VMachineLoadError("Filename is greater than 2048 characters");
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    char text[1024];
    VFoundation::VSPrintf(text, sizeof text, "File %s doesnt exist", path);
    throw VMachineLoadError(text);
  }
  // Later instances copy the machine the first one read, unless the file changed.
  VMachineDefinitionCache::LoadResult result = VMachineDefinitionCache::LoadResult::kNotOpened;
  const VFoundation::VObjectRef<VDSPGraphRoot> root =
      VMachineDefinitionCache::Process().LoadMachine(path, "QOR_Machine", &result);
  if (result == VMachineDefinitionCache::LoadResult::kNotOpened) {
    throw VMachineLoadError("QOR Machine defintion failed to decrypt or load properly");
  }
  if (result != VMachineDefinitionCache::LoadResult::kLoaded) {
    throw VMachineLoadError("Failed to read QOR Machine");
  }
  SetRoot(root.Get());
}

void VDSPAdaptor::SetRoot(VDSPGraphRoot* root) {
  const EngineHold hold(*this);
  m_prepared = false;
  m_lastReset = ResetRecord{};
  if (root != m_root.Get()) {
    // Values handed over or staged for the previous machine's parameters do not reach the new
    // one.
    ClearMarks();
    m_sourceRows.clear();
    m_monitors.clear();
    ForgetPlotNode();
    m_root = root;
    m_monitorLists.fetch_add(1, std::memory_order_release);
  }
  if (root) {
    m_songInfo = root->GetSongInfo();
    m_songInfoSetter.SetSongInfo(m_songInfo);
    m_oversampleRealtime = root->GetOversampleRealtime();
    m_oversampleRender = root->GetOversampleRender();
    root->SetModMatrixEnabled(m_modMatrixEnabled);
    Prepare(m_sampleRate, m_tempo, m_timeSigNumerator, m_timeSigDenominator, m_processBlockRounded,
            m_oversampleRealtime, m_inputChannels, m_outputChannels, m_modMatrixEnabled);
    m_positionValue = m_songInfo->songPosition;
    m_transportValue = m_songInfo->songGate;
  } else {
    m_songInfo = nullptr;
    m_songInfoSetter.SetSongInfo(nullptr);
  }
}

void VDSPAdaptor::Unload() {
  // Always releases the machine, prepared or not.
  const EngineHold hold(*this);
  m_inputBuffers.clear();
  m_outputBuffers.clear();
  m_audioInNodes.assign(m_audioInNodes.size(), nullptr);
  m_audioOutNodes.assign(m_audioOutNodes.size(), nullptr);
  m_monitors.clear();  // before the machine: its nodes go with it
  ForgetPlotNode();
  m_root = nullptr;
  m_monitorLists.fetch_add(1, std::memory_order_release);
  m_lastReset = ResetRecord{};
  m_songInfo = nullptr;
  m_songInfoSetter.SetSongInfo(nullptr);
  m_prepared = false;
  m_blockFill = 0;
  ClearMarks();
  m_sourceRows.clear();
  m_controlCount = 0;
  m_boundInputs = 0;
  m_boundOutputs = 0;
}

// The engine lock held: no block publishes meanwhile.
void VDSPAdaptor::ForgetPlotNode() {
  m_plotNode.store(nullptr, std::memory_order_relaxed);
  m_plotPublished.store(nullptr, std::memory_order_relaxed);
}

// Rows beyond the control count are never marked: every row below it is cleared here before
// the count changes. Relaxed stores: the engine lock held by every caller orders them for the
// audio thread.
void VDSPAdaptor::ClearMarks() {
  m_parametersPending = false;
  m_targetsPending = false;
  for (int32_t i = 0; i < m_controlCount; ++i) {
    MarkAt(m_marks, i).store(kInPorts, std::memory_order_relaxed);
    for (int32_t k = 0; k < kSlots; ++k) {
      MarkAt(m_targetMarks, i * kSlots + k).store(kInPorts, std::memory_order_relaxed);
    }
  }
}

void VDSPAdaptor::CollectPorts() { CollectPortsKeeping(false); }

void VDSPAdaptor::ResetKeepingValues() {
  const EngineHold hold(*this);
  Reset();
  CollectPortsKeeping(true);
}

void VDSPAdaptor::CollectPortsKeeping(bool keepTargets) {
  const EngineHold hold(*this);
  m_blockFill = 0;
  if (!m_root) return;
  ApplyParameters();  // values set since the last block, before the ports are read again
  const int32_t previousCount = m_controlCount;
  VDSPGraph* graph = m_root->GetGraph();
  // The monitors are found here, under the engine lock, so that posting their notifications
  // never walks the graph under its lock while a block may want it. One walk of the graph
  // finds the boundary modules and the monitors (the two kinds of monitor in one list).
  VDSPGraph::NodeList ins, outs, controls, monitors;
  const VDSPGraph::ClassSearch searches[] = {
      {VAudioInPort::GetClass(), &ins, false},        {VAudioOutPort::GetClass(), &outs, false},
      {VControlInPort::GetClass(), &controls, false}, {VAudioDisplay::GetClass(), &monitors, true},
      {VControlDisplay::GetClass(), &monitors, true},
  };
  graph->NodesOfClasses(searches, static_cast<int32_t>(std::size(searches)));
  m_monitors.clear();
  for (int32_t i = 0; i < monitors.Count(); ++i) {
    if (VDSPNode* module = monitors.At(i) != nullptr ? monitors.At(i)->GetDSPNode() : nullptr) {
      m_monitors.emplace_back(module);
    }
  }
  m_monitorLists.fetch_add(1, std::memory_order_release);
  m_boundInputs = std::min(m_inputChannels, ins.Count());
  m_boundOutputs = std::min(m_outputChannels.load(), outs.Count());
  m_controlCount = std::min({controls.Count(), m_root->GetHostControlCount(), kMaxParameters});
  // Another machine's rows (a count that changed) keep nothing.
  keepTargets = keepTargets && m_controlCount == previousCount;
  FindSourceRows();
  for (int32_t i = 0; i < m_controlCount; ++i) {
    // A staged row keeps its values for ApplyStagedValues.
    if (MarkAt(m_marks, i).load() == kStaged) continue;
    MarkAt(m_marks, i) = kInPorts;
    VDSPPortControlIn* port = m_root->GetHostControl(i);
    VControlInPortMod* mod = m_root->GetModNode(i);
    VControlInPortMod* keptMod = keepTargets ? ModNode(i) : nullptr;
    // The targets a reset returned to their parameter take their positions again as the row
    // held them (past the range's end too, where the parameter carried them) before the value
    // is read back.
    for (int32_t k = 0; k < kSlots && keptMod != nullptr; ++k) {
      keptMod->SetTargetNormalised(k, KeptTarget(i, k, At(m_parameterValues, i).load()));
    }
    const float value = mod ? std::clamp(mod->GetBaseNormalised(), 0.0f, 1.0f)
                            : (port ? port->GetNormalised() : 0.0f);
    At(m_parameterValues, i) = value;
    for (int32_t k = 0; k < kSlots; ++k) {
      StoreTarget(i, k, mod ? mod->GetTargetNormalised(k) : 0.0f, value);
    }
  }

  const int32_t stages = m_oversampleShift;
  m_upsamplers.clear();
  m_upsamplers.resize(m_boundInputs);
  for (auto& chain : m_upsamplers) chain.Setup(0, stages, m_processBlockRounded);
  m_downsamplers.clear();
  m_downsamplers.resize(m_boundOutputs);
  for (auto& chain : m_downsamplers) chain.Setup(1, stages, m_processBlockRounded);
  const size_t rows = static_cast<size_t>(m_processBlockRounded);
  m_inputStaging.assign(m_boundInputs, std::vector<float>(rows, 0.0f));
  m_outputStaging.assign(m_boundOutputs, std::vector<float>(rows, 0.0f));

  m_inputBuffers.assign(std::max(m_inputChannels, ins.Count()), std::vector<float>(rows, 0.0f));
  m_audioInNodes.resize(m_inputChannels);
  for (int32_t c = 0; c < m_inputChannels; ++c) {
    VDSPNode* module = c < ins.Count() ? ins.At(c)->GetDSPNode() : nullptr;
    m_audioInNodes[c] = module;
    if (module && module->GetVoiceCount() > 0) {
      module->GetVoice(0)->SetAudioInput(0, m_inputBuffers[c].data());
    }
  }
  m_outputBuffers.assign(std::max(m_outputChannels.load(), outs.Count()),
                         std::vector<float>(rows, 0.0f));
  m_audioOutNodes.resize(m_outputChannels.load());
  for (int32_t c = 0; c < m_outputChannels; ++c) {
    VDSPNode* module = c < outs.Count() ? outs.At(c)->GetDSPNode() : nullptr;
    m_audioOutNodes[c] = module;
    if (module && module->GetVoiceCount() > 0) {
      module->GetVoice(0)->SetAudioOutput(0, m_outputBuffers[c].data());
    }
  }
  m_prepared = true;
  PublishPlotValues();  // the voices may be new, and their inputs
}

// --- audio --------------------------------------------------------------------------------

void VDSPAdaptor::SilenceOutputs(float* const* outputs, int32_t frames) const {
  if (outputs == nullptr || frames <= 0) return;
  for (int32_t c = 0; c < m_outputChannels; ++c) {
    if (outputs[c]) std::fill(outputs[c], outputs[c] + frames, 0.0f);
  }
}

void VDSPAdaptor::ApplyParameters() {
  if (!m_root) return;
  if (m_parametersPending.exchange(false)) ApplyParameterValues();
  // The targets after the values: a value moves its row's targets with it, and a target
  // stored since takes its own position after that.
  if (m_targetsPending.exchange(false)) ApplyModTargets();
}

void VDSPAdaptor::ApplyModTargets() {
  for (int32_t i = 0; i < m_controlCount; ++i) {
    for (int32_t k = 0; k < kSlots; ++k) {
      const std::atomic_ref<uint8_t> mark = MarkAt(m_targetMarks, i * kSlots + k);
      if (mark.load(std::memory_order_relaxed) != kPending) continue;
      uint8_t expected = kPending;
      if (!mark.compare_exchange_strong(expected, kInPorts)) continue;
      if (VControlInPortMod* mod = ModNode(i)) {
        mod->SetTargetNormalised(k, HeldTarget(i, k));
      }
    }
  }
}

void VDSPAdaptor::ApplyParameterValues() {
  for (int32_t i = 0; i < m_controlCount; ++i) {
    // A plain read passes over the parameters with no value waiting (most of them, when a
    // preset sets one parameter after another): only a row marked waiting is taken, its mark
    // cleared before its stored value is read. A value stored after that marks the row and
    // raises the pending flag again for the next pass, so none is lost.
    const std::atomic_ref<uint8_t> mark = MarkAt(m_marks, i);
    if (mark.load(std::memory_order_relaxed) != kPending) continue;
    uint8_t expected = kPending;
    if (!mark.compare_exchange_strong(expected, kInPorts)) continue;
    MoveBase(i, At(m_parameterValues, i).load());
  }
}

// With modulation routing the targets move with the parameter and keep their distances.
void VDSPAdaptor::MoveBase(int32_t i, float value) {
  m_root->Wake();
  if (VControlInPortMod* mod = m_root->GetModNode(i)) {
    mod->MoveBaseNormalised(value);
  } else if (VDSPPortControlIn* port = m_root->GetHostControl(i)) {
    port->SetNormalised(value);
  }
}

void VDSPAdaptor::DeliverEvents(int32_t end) {
  m_events.Deliver(end, [this](const VDSPHostEvent& event) {
    if (event.type != 1) return;
    if (m_midiHandler) m_midiHandler->HandleMidiEvent(event.midiData, 3, event.deltaFrames);
    m_root->HandleMidiEvent(event.midiData, 3, event.deltaFrames);
  });
}

void VDSPAdaptor::Process(const float* const* inputs, float* const* outputs, int32_t frames,
                          bool replacing) {
  m_lastBlockNanos.store(platform::MonotonicNanos(), std::memory_order_relaxed);
  // A set-up holds the engine or waits for it (EngineHold): the block is not rendered.
  if (m_engineClaims.load(std::memory_order_acquire) > 0 || !m_engineLock.TryEnter(0)) {
    if (replacing) SilenceOutputs(outputs, frames);
    return;
  }
  {
    platform::ScopedDenormalGuard guard;
    if (!m_prepared) {
      m_events.Drop();
      m_blockFill = 0;
      if (replacing) SilenceOutputs(outputs, frames);
    } else if (!m_root) {
      if (replacing) SilenceOutputs(outputs, frames);
    } else {
      m_processedSinceReset.store(true, std::memory_order_relaxed);
      ApplyHostSettings();
      ApplyParameters();
      m_events.Take();
      // Events end a rest from the block's first frame, not from their own: the internal
      // blocks before an event then render as in a machine that never rested.
      if (m_events.HasTakenEvents()) m_root->Wake();
      // Outputs the machine does not drive stay silent in a replacing call.
      if (replacing && outputs) {
        for (int32_t c = m_boundOutputs; c < m_outputChannels; ++c) {
          if (outputs[c]) std::fill(outputs[c], outputs[c] + std::max(frames, 0), 0.0f);
        }
      }
      const int32_t factor = 1 << m_oversampleShift;
      int32_t pos = 0;
      while (pos < frames) {
        const int32_t fill = m_blockFill;
        const int32_t end = std::min(pos + (m_blockHostFrames - fill), frames);
        const int32_t n = end - pos;
        for (int32_t c = 0; c < m_boundInputs; ++c) {
          const float* in = inputs ? inputs[c] : nullptr;
          if (m_oversampleShift == 0) {
            if (in) std::copy(in + pos, in + end, m_inputBuffers[c].begin() + fill);
          } else {
            float* staging = m_inputStaging[c].data() + fill;
            if (in) {
              std::copy(in + pos, in + end, staging);
            } else {
              std::fill(staging, staging + n, 0.0f);
            }
            m_upsamplers[c].Process(m_inputBuffers[c].data() + factor * fill, staging, n);
          }
        }
        for (int32_t c = 0; c < m_boundOutputs; ++c) {
          float* out = outputs ? outputs[c] : nullptr;
          const float* source = m_outputBuffers[c].data() + fill;
          if (m_oversampleShift != 0) {
            float* staging = m_outputStaging[c].data() + fill;
            m_downsamplers[c].Process(staging, m_outputBuffers[c].data() + factor * fill, n);
            source = staging;
          }
          if (out == nullptr) continue;
          if (replacing) {
            std::copy(source, source + n, out + pos);
          } else {
            for (int32_t j = 0; j < n; ++j) out[pos + j] += source[j];
          }
        }
        m_blockFill += n;
        pos = end;
        DeliverEvents(end);
        if (m_blockFill == m_blockHostFrames) {
          m_blockFill = 0;
          // A block the graph could not render (an edit held its lock) is silence.
          if (!m_root->ProcessBlock()) {
            for (int32_t c = 0; c < m_boundOutputs; ++c) {
              std::fill(m_outputBuffers[c].begin(), m_outputBuffers[c].end(), 0.0f);
            }
          }
          SongInfo* info = m_songInfo;
          const float advance =
              static_cast<float>(info->blockFrames) * info->beatsPerSecond * info->period;
          info->songPosition += static_cast<double>(advance);
          m_positionValue = info->songPosition;
        }
      }
      m_events.Release();
      PublishPlotValues();
    }
  }
  m_engineLock.Leave();
}

// --- parameters ---------------------------------------------------------------------------

void VDSPAdaptor::StoreTarget(int32_t i, int32_t k, float target, float anchor) {
  const uint64_t word = (static_cast<uint64_t>(std::bit_cast<uint32_t>(target)) << 32) |
                        std::bit_cast<uint32_t>(anchor);
  TargetAt(m_targets, i, k).store(word);
}

float VDSPAdaptor::HeldTarget(int32_t i, int32_t k, float value) const {
  const uint64_t word = TargetAt(m_targets, i, k).load();
  const auto target = std::bit_cast<float>(static_cast<uint32_t>(word >> 32));
  const auto anchor = std::bit_cast<float>(static_cast<uint32_t>(word));
  // Compared bit for bit: the parameter at its anchor reads the target as it was stored.
  if (std::bit_cast<uint32_t>(value) == std::bit_cast<uint32_t>(anchor)) return target;
  return target - anchor + value;
}

float VDSPAdaptor::KeptTarget(int32_t i, int32_t k, float value) const {
  return std::clamp(HeldTarget(i, k, value), kHeldTargetMinimum, kHeldTargetMaximum);
}

VDSPPortControlIn* VDSPAdaptor::GetControlInput(int32_t i) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  if (!m_root || i < 0 || i >= m_controlCount) return nullptr;
  return m_root->GetHostControl(i);
}

// Parameter values go to the audio thread through atomics: the stored value with its row's
// mark, which the next block takes to set the port. Nothing here touches a port or takes the
// engine lock, so a host or an editor automating as fast as it can never costs a block.
bool VDSPAdaptor::SetParameter(int32_t i, float value) {
  const SetupTry setup(*m_setupLock, std::try_to_lock);
  if ((setup.owns_lock() && !m_root) || i < 0 || i >= m_controlCount || std::isnan(value)) {
    return false;
  }
  // Host values are 0..1: a value beyond is limited to that range (an infinity to its end).
  value = std::clamp(value, 0.0f, 1.0f);
  // One store: the slots' targets move with the value as they are read (HeldTarget), as the
  // block will move them (ApplyParameters), so no other write can come between the two.
  At(m_parameterValues, i) = value;
  // A staged row stays staged: its values, this one among them, reach the port together.
  // The mark is raised after the value is stored and the pending flag after the mark, so the
  // next block to start takes this value (or a later one).
  uint8_t inPorts = kInPorts;
  MarkAt(m_marks, i).compare_exchange_strong(inPorts, kPending);
  m_parametersPending = true;
  return true;
}

void VDSPAdaptor::StageParameter(int32_t i, float value) {
  const EngineHold hold(*this);
  if (!m_root || i < 0 || i >= m_controlCount || std::isnan(value)) return;
  value = std::clamp(value, 0.0f, 1.0f);
  At(m_parameterValues, i) = value;
  // A parameter's value moves its slots with it.
  for (int32_t k = 0; k < kSlots; ++k) StoreTarget(i, k, value, value);
  MarkAt(m_marks, i) = kStaged;
}

void VDSPAdaptor::StageModTarget(int32_t i, int32_t k, float value) {
  StageTarget(i, k, value, 0.0f, 1.0f);
}

void VDSPAdaptor::StageHeldModTarget(int32_t i, int32_t k, float value) {
  StageTarget(i, k, value, kHeldTargetMinimum, kHeldTargetMaximum);
}

void VDSPAdaptor::StageTarget(int32_t i, int32_t k, float value, float minimum, float maximum) {
  const EngineHold hold(*this);
  if (!m_root || i < 0 || i >= m_controlCount || k < 0 || k >= kSlots || std::isnan(value)) {
    return;
  }
  StoreTarget(i, k, std::clamp(value, minimum, maximum), At(m_parameterValues, i).load());
  MarkAt(m_marks, i) = kStaged;
}

void VDSPAdaptor::StageCurrentValues(float tolerance) {
  const EngineHold hold(*this);
  if (!m_root) return;
  for (int32_t i = 0; i < m_controlCount; ++i) {
    if (MarkAt(m_marks, i) == kStaged) continue;
    const float value = At(m_parameterValues, i).load();
    for (int32_t k = 0; k < kSlots; ++k) {
      // Without modulation routing a row's targets read as 0 and reach no input.
      const float v = m_modMatrixEnabled ? KeptTarget(i, k, value) : 0.0f;
      StoreTarget(i, k, std::fabs(value - v) <= tolerance ? value : v, value);
    }
    MarkAt(m_marks, i) = kStaged;
  }
}

// The calls a block and SetModTarget make for the row: the base moves (its targets with it),
// then each target takes its own position.
void VDSPAdaptor::ApplyStagedValues() {
  const EngineHold hold(*this);
  if (!m_root) return;
  ApplyParameters();
  for (int32_t i = 0; i < m_controlCount; ++i) {
    if (MarkAt(m_marks, i) != kStaged) continue;
    // The mark before the value: a host value stored after this read marks the row for the
    // next block again. The value is read once, so that the base and the targets anchored at it
    // agree even when a host write comes between them.
    MarkAt(m_marks, i) = kInPorts;
    const float value = At(m_parameterValues, i).load();
    MoveBase(i, value);
    VControlInPortMod* mod = ModNode(i);
    for (int32_t k = 0; k < kSlots && mod != nullptr; ++k) {
      mod->SetTargetNormalised(k, HeldTarget(i, k, value));
      StoreTarget(i, k, mod->GetTargetNormalised(k), value);
    }
  }
  PublishPlotValues();
}

void VDSPAdaptor::ApplyStoredValuesWhileIdle() {
  // Nothing stored since the last block or apply: no lock is taken, so a display asking at
  // every tick neither waits for a set-up nor holds the engine when the host starts again.
  if (!m_parametersPending.load() && !m_targetsPending.load()) return;
  const int64_t last = m_lastBlockNanos.load(std::memory_order_relaxed);
  if (last != 0 && platform::MonotonicNanos() - last < kIdleNanos) return;
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  if (!m_engineLock.TryEnter(0)) return;
  ApplyParameters();
  PublishPlotValues();
  m_engineLock.Leave();
}

// --- the plot a display draws --------------------------------------------------------------

void VDSPAdaptor::SetPlotNode(VDSPNode* node) {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  m_plotNode.store(node, std::memory_order_release);
}

// A sequence count, odd while the values are written. Every value is an atomic of its own,
// stored after the count went odd and read with acquire, so a reader that read any value of a
// copy under way finds the count moved when it looks again, and does not use what it read.
void VDSPAdaptor::PublishPlotValues() {
  VDSPNode* node = m_plotNode.load(std::memory_order_acquire);
  if (node == nullptr) return;
  // The node lays its values out (VDSPNode::WritePlotValues); a node with more than the copy
  // holds writes none and is published as no node, so that its display draws nothing rather
  // than a curve of values cut short.
  const int32_t count = node->WritePlotValues(m_plotScratch.data(), kMaxPlotValues);
  const uint32_t sequence = m_plotSequence.load(std::memory_order_relaxed);
  m_plotSequence.store(sequence + 1, std::memory_order_relaxed);
  m_plotPublished.store(count > 0 ? node : nullptr, std::memory_order_release);
  m_plotCount.store(count, std::memory_order_release);
  for (int32_t j = 0; j < count; ++j) {
    m_plotValues[j].store(m_plotScratch[static_cast<size_t>(j)], std::memory_order_release);
  }
  m_plotSequence.store(sequence + 2, std::memory_order_release);
}

bool VDSPAdaptor::ReadPlotValues(VDSPNode* node, std::vector<float>* values) {
  if (node == nullptr || values == nullptr) return false;
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  if (node->GetPlotValueCount() > kMaxPlotValues) return false;  // never copied
  if (m_plotNode.load(std::memory_order_relaxed) != node) SetPlotNode(node);
  // While no block runs, nothing publishes: the inputs are read here, the engine lock tried.
  const int64_t last = m_lastBlockNanos.load(std::memory_order_relaxed);
  const bool idle = last == 0 || platform::MonotonicNanos() - last >= kIdleNanos;
  if (idle && m_plotPublished.load(std::memory_order_relaxed) != node && m_root &&
      m_engineLock.TryEnter(0)) {
    PublishPlotValues();
    m_engineLock.Leave();
  }
  for (int32_t tries = 0; tries < 4; ++tries) {
    const uint32_t before = m_plotSequence.load(std::memory_order_acquire);
    if ((before & 1u) != 0) continue;
    const VDSPNode* published = m_plotPublished.load(std::memory_order_acquire);
    const int32_t count = m_plotCount.load(std::memory_order_acquire);
    values->resize(static_cast<size_t>(count));
    for (int32_t j = 0; j < count; ++j) {
      (*values)[static_cast<size_t>(j)] = m_plotValues[j].load(std::memory_order_acquire);
    }
    if (m_plotSequence.load(std::memory_order_relaxed) != before) continue;
    return published == node;
  }
  return false;
}

float VDSPAdaptor::GetParameter(int32_t i) const {
  const SetupTry setup(*m_setupLock, std::try_to_lock);
  if ((setup.owns_lock() && !m_root) || i < 0 || i >= m_controlCount) return 0.0f;
  return At(m_parameterValues, i).load();
}

void VDSPAdaptor::FillInfo(VDSPPortControlIn* port, int32_t i, VDSPParameterInfo* info) const {
  std::memset(info->name, 0, sizeof info->name);
  std::memset(info->text, 0, sizeof info->text);
  if (port == nullptr) {
    std::strcpy(info->name, "-");
    std::strcpy(info->text, "-");
    info->value = 0.0f;
    return;
  }
  // The port's range and converter do not change while a machine is installed; the value is
  // the stored one, and the mode a time-or-beat input follows is its source parameter's
  // stored value: no port the audio thread writes is read.
  const float minimum = port->GetMinimum();
  const float value = minimum + (port->GetMaximum() - minimum) * info->value;
  port->FormatValueWith(value, SourceValueOf(i, port), info->text, sizeof info->text);
  FillName(port, info);
}

void VDSPAdaptor::FillName(VDSPPortControlIn* port, VDSPParameterInfo* info) {
  std::memset(info->name, 0, sizeof info->name);
  if (port == nullptr) {
    std::strcpy(info->name, "-");
    return;
  }
  const char* name = port->GetName();
  CopyConvertText(info->name, static_cast<int32_t>(sizeof info->name), name ? name : "");
}

void VDSPAdaptor::GetParameterInfo(VDSPParameterInfo* info) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  if (info == nullptr || !m_root) return;
  const int32_t i = info->index;
  const bool inRange = i >= 0 && i < m_controlCount;
  info->value = inRange ? At(m_parameterValues, i).load() : 0.0f;
  FillInfo(inRange ? m_root->GetHostControl(i) : nullptr, i, info);
}

void VDSPAdaptor::GetParameterName(VDSPParameterInfo* info) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  if (info == nullptr) return;
  FillName(GetControlInput(info->index), info);
}

void VDSPAdaptor::ParseParameterText(VDSPParameterInfo* info) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  if (info == nullptr) return;
  ParseText(GetControlInput(info->index), info->index, info);
}

float VDSPAdaptor::GetTextSourceValue(int32_t i) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  return SourceValueOf(i, GetControlInput(i));
}

void VDSPAdaptor::ParseText(VDSPPortControlIn* port, int32_t i, VDSPParameterInfo* info) const {
  if (port == nullptr || port->GetConverter() == nullptr) {
    info->value = 0.0f;
    return;
  }
  // The host's text may fill all 64 bytes without a terminator.
  char text[sizeof info->text + 1];
  std::memcpy(text, info->text, sizeof info->text);
  text[sizeof info->text] = 0;
  // Read by the port's converter in the port's mode (a typed "1/8" is a note length while a
  // time-or-beat input counts beats).
  float value = port->TextToValueWith(text, SourceValueOf(i, port));
  float normalised = 0.0f;
  port->Clamp(value, normalised);
  info->value = normalised;
}

float VDSPAdaptor::SourceValueOf(int32_t i, const VDSPPortControlIn* port) const {
  const int32_t row =
      i >= 0 && i < static_cast<int32_t>(m_sourceRows.size()) ? m_sourceRows[i] : -1;
  if (row < 0 || !m_root) {
    // An input no parameter moves keeps the value the machine gave it.
    return port != nullptr ? port->GetSourceValue() : 0.0f;
  }
  const VDSPPortControlIn* source = m_root->GetHostControl(row);
  if (source == nullptr) return port != nullptr ? port->GetSourceValue() : 0.0f;
  const float minimum = source->GetMinimum();
  return minimum + (source->GetMaximum() - minimum) * At(m_parameterValues, row).load();
}

void VDSPAdaptor::FindSourceRows() {
  const int32_t count = m_controlCount;
  // The first parameter whose input holds each value: the rows by the address of their
  // input's value, the lowest row first among rows of one address, searched by halving.
  struct ValueRow {
    const float* value;
    int32_t row;
  };
  const auto before = [](const ValueRow& a, const ValueRow& b) {
    return a.value != b.value ? std::less<const float*>()(a.value, b.value) : a.row < b.row;
  };
  std::vector<ValueRow> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int32_t j = 0; j < count; ++j) {
    if (VDSPPortControlIn* port = m_root->GetHostControl(j))
      rows.push_back({port->GetValuePtr(), j});
  }
  std::sort(rows.begin(), rows.end(), before);
  m_sourceRows.assign(static_cast<size_t>(count), -1);
  for (int32_t i = 0; i < count; ++i) {
    VDSPPortControlIn* port = m_root->GetHostControl(i);
    if (port == nullptr) continue;
    const float* source = port->GetValueSource();
    const auto found =
        std::lower_bound(rows.begin(), rows.end(), ValueRow{source, INT32_MIN}, before);
    if (found != rows.end() && found->value == source)
      m_sourceRows[static_cast<size_t>(i)] = found->row;
  }
}

VControlInPortMod* VDSPAdaptor::ModNode(int32_t i) const {
  if (!m_root || !m_modMatrixEnabled || i < 0 || i >= m_controlCount) return nullptr;
  return m_root->GetModNode(i);
}

VDSPPortControlIn* VDSPAdaptor::GetModTargetInput(int32_t i, int32_t k) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  return ModNode(i) ? m_root->GetModTargetPort(i, k) : nullptr;
}

// Like SetParameter: the target is stored and marked for the next block, which gives it to the
// machine after the values waiting with it; nothing here waits for the engine lock, so an
// editor dragging a slot while the instrument plays never costs a block. With no block
// running, the machine takes it at once.
void VDSPAdaptor::SetModTarget(int32_t i, int32_t k, float value) {
  {
    const SetupTry setup(*m_setupLock, std::try_to_lock);
    if ((setup.owns_lock() && ModNode(i) == nullptr) || !m_modMatrixEnabled || i < 0 ||
        i >= m_controlCount || k < 0 || k >= kSlots || std::isnan(value)) {
      return;
    }
    // Held as far from the parameter as a slot can lie (an infinity to its end), as a staged
    // target is.
    StoreTarget(i, k, std::clamp(value, kHeldTargetMinimum, kHeldTargetMaximum),
                At(m_parameterValues, i).load());
    MarkAt(m_targetMarks, i * kSlots + k) = kPending;
    m_targetsPending = true;
  }
  ApplyStoredValuesWhileIdle();
}

// Read from the values handed over, like GetParameter: never waits (the instrument reads the
// targets on the audio thread when a mapped controller moves a parameter).
float VDSPAdaptor::GetModTarget(int32_t i, int32_t k) const {
  const SetupTry setup(*m_setupLock, std::try_to_lock);
  if ((setup.owns_lock() && !m_root) || !m_modMatrixEnabled || i < 0 || i >= m_controlCount ||
      k < 0 || k >= kSlots) {
    return 0.0f;
  }
  return std::clamp(HeldTarget(i, k), 0.0f, 1.0f);
}

float VDSPAdaptor::GetHeldModTarget(int32_t i, int32_t k) const {
  const SetupTry setup(*m_setupLock, std::try_to_lock);
  if ((setup.owns_lock() && !m_root) || !m_modMatrixEnabled || i < 0 || i >= m_controlCount ||
      k < 0 || k >= kSlots) {
    return 0.0f;
  }
  return HeldTarget(i, k);
}

bool VDSPAdaptor::IsParameterModulated(int32_t i) const {
  const EngineHold hold(*this);
  VControlInPortMod* mod = ModNode(i);
  return mod != nullptr && mod->IsActive();
}

bool VDSPAdaptor::HasModTarget(int32_t i, int32_t k) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  return k >= 0 && k < kSlots && ModNode(i) != nullptr;
}

// The records, names and texts of the targets come from the node without building their
// ports: a preset's load asks for every target's name, and its save for every record.
void VDSPAdaptor::GetModTargetInfo(int32_t k, VDSPParameterInfo* info) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  if (info == nullptr || !m_root || !m_modMatrixEnabled) return;
  VControlInPortMod* mod = k >= 0 && k < kSlots ? ModNode(info->index) : nullptr;
  info->value = mod != nullptr ? GetModTarget(info->index, k) : 0.0f;
  FillInfo(mod != nullptr ? mod->GetTargetFormat(k) : nullptr, info->index, info);
  if (mod != nullptr) FillTargetName(mod, k, info);
}

void VDSPAdaptor::GetModTargetName(int32_t k, VDSPParameterInfo* info) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  if (info == nullptr) return;
  VControlInPortMod* mod = k >= 0 && k < kSlots ? ModNode(info->index) : nullptr;
  if (mod == nullptr) {
    FillName(nullptr, info);
    return;
  }
  FillTargetName(mod, k, info);
}

void VDSPAdaptor::GetParameterNames(int32_t count, std::string* names,
                                    std::string* slotNames) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  VDSPParameterInfo info;
  auto name = [&info] {
    info.name[sizeof info.name - 1] = '\0';
    return info.name;
  };
  for (int32_t i = 0; i < count; ++i) {
    FillName(m_root && i >= 0 && i < m_controlCount ? m_root->GetHostControl(i) : nullptr, &info);
    names[i] = name();
    const VControlInPortMod* mod = ModNode(i);
    for (int32_t k = 0; k < kSlots; ++k) {
      if (mod == nullptr) {
        FillName(nullptr, &info);
      } else {
        FillTargetName(mod, k, &info);
      }
      slotNames[i * kSlots + k] = name();
    }
  }
}

void VDSPAdaptor::ParseModTargetText(int32_t k, VDSPParameterInfo* info) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  if (info == nullptr || !m_modMatrixEnabled) return;
  VControlInPortMod* mod = ModNode(info->index);
  ParseText(mod != nullptr ? mod->GetTargetFormat(k) : nullptr, info->index, info);
}

void VDSPAdaptor::FillTargetName(const VControlInPortMod* mod, int32_t k, VDSPParameterInfo* info) {
  std::memset(info->name, 0, sizeof info->name);
  mod->GetTargetName(k, info->name, static_cast<int32_t>(sizeof info->name));
}

// --- voices and forwarders ----------------------------------------------------------------

void VDSPAdaptor::SetVoices(int32_t n) {
  const EngineHold hold(*this);
  if (m_root) m_root->SetVoices(n);
}
int32_t VDSPAdaptor::GetVoices() const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  return m_root ? m_root->GetVoices() : 0;
}
void VDSPAdaptor::SetUnisonVoices(int32_t n) {
  const EngineHold hold(*this);
  if (m_root) m_root->SetUnisonVoices(n);
}
int32_t VDSPAdaptor::GetUnisonVoices() const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  return m_root ? m_root->GetUnisonVoices() : 0;
}
int32_t VDSPAdaptor::GetModSourceCount() const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  return m_root ? m_root->GetModSourceCount() : 0;
}
bool VDSPAdaptor::FindModSource(const char* name, int32_t* source) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  return m_root ? m_root->FindModSource(name, source) : false;
}
// The assignment table is also written by MIDI learn inside a block.
void VDSPAdaptor::SetModAssignment(int32_t row, int32_t slot, int32_t source) {
  const EngineHold hold(*this);
  if (m_root) m_root->SetModAssignment(row, slot, source);
}
// The table's cells are read atomically: a block's MIDI learn is never waited for.
int32_t VDSPAdaptor::GetModAssignment(int32_t row, int32_t slot) const {
  const std::lock_guard<platform::SetupLock> setup(*m_setupLock);
  return m_root ? m_root->GetModAssignment(row, slot) : 0;
}
void VDSPAdaptor::ApplyModAssignments() {
  const EngineHold hold(*this);
  if (m_root) m_root->ApplyModAssignments();
}
void VDSPAdaptor::AllNotesOff() {
  const EngineHold hold(*this);
  if (m_root) m_root->AllNotesOff();
}

// --- event queue --------------------------------------------------------------------------

void VDSPAdaptor::QueueMidiEvent(const VDSPHostEvent* events, int32_t count) {
  m_events.QueueEvents(events, count);
}

void VDSPAdaptor::ClearEventQueue() { m_events.Clear(); }

void VDSPAdaptor::ClearEventsAndResetVoices() {
  ClearEventQueue();
  ResetVoices();
}

void VDSPAdaptor::ResetVoices() {
  const EngineHold hold(*this);
  if (m_root) m_root->ResetVoices();
}

int32_t VDSPAdaptor::GetQueuedEventListCount() const { return m_events.GetListCount(); }

int32_t VDSPAdaptor::PostMonitorNotifications() {
  // Nothing published and no machine installed since the last walk: no monitor has anything
  // to post, and neither the lock is taken nor the machine's nodes walked (the editor's idle
  // asks many times a second).
  const uint64_t published = PublicationCount();
  const uint64_t lists = m_monitorLists.load(std::memory_order_acquire);
  if (m_postedPublications.load(std::memory_order_relaxed) == published &&
      m_postedLists.load(std::memory_order_relaxed) == lists) {
    return 0;
  }
  // The set-up lock keeps the machine and its monitor list while they are read; the audio
  // thread never takes it, and a set-up under way (a load) is not waited for. The graph's lock
  // is not taken: a block finds it free.
  const SetupTry setup(*m_setupLock, std::try_to_lock);
  if (!setup.owns_lock() || m_root.Get() == nullptr) return 0;
  m_postedLists.store(m_monitorLists.load(std::memory_order_relaxed), std::memory_order_relaxed);
  m_postedPublications.store(published, std::memory_order_relaxed);
  int32_t posted = 0;
  for (const auto& monitor : m_monitors) {
    VDSPNode* module = monitor.Get();
    if (auto* audio = dynamic_cast<VAudioDisplay*>(module)) {
      posted += audio->PostNotifications() ? 1 : 0;
    } else if (auto* control = dynamic_cast<VControlDisplay*>(module)) {
      posted += control->PostNotifications() ? 1 : 0;
    }
  }
  return posted;
}

}  // namespace VDSP
