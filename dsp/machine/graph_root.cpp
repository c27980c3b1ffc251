#include "dsp/machine/graph_root.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "dsp/engine/node_graph_host.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/engine/silence.h"
#include "dsp/modules/inout/boundary.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "foundation/music/midi_status.h"

namespace VDSP {

VIMPLEMENT_CLASS(VDSPGraphRoot, VFoundation::VObject)

namespace {
constexpr int32_t kDefaultSources[VDSPGraphRoot::kSlots] = {145, 130, 134, 167, 169, 151, 165, 148};
constexpr int32_t kOneSource = 129;

// The unit texts of every module of a graph (and of the graphs its modules host) onto the
// modules of the same positions in its copy.
void CopyControlInTexts(VDSPGraph* copy, VDSPGraph* original) {
  if (copy == nullptr || original == nullptr) return;
  const int32_t count = std::min(copy->NodeCount(), original->NodeCount());
  for (int32_t i = 0; i < count; ++i) {
    auto* to = dynamic_cast<VDSPGraphNode*>(copy->NodeAtIndex(i));
    auto* from = dynamic_cast<VDSPGraphNode*>(original->NodeAtIndex(i));
    VDSPNode* module = to != nullptr ? to->GetDSPNode() : nullptr;
    VDSPNode* source = from != nullptr ? from->GetDSPNode() : nullptr;
    if (module == nullptr || source == nullptr) continue;
    module->CopyControlInTexts(*source);
    if (!module->IsKindOfClass(VDSPNodeGraphHost::GetClass())) continue;
    auto* host = static_cast<VDSPNodeGraphHost*>(module);
    auto* sourceHost = dynamic_cast<VDSPNodeGraphHost*>(source);
    if (sourceHost != nullptr) {
      CopyControlInTexts(host->GetHostedGraph(), sourceHost->GetHostedGraph());
    }
  }
}
}  // namespace

VDSPGraphRoot::VDSPGraphRoot(VFoundation::VClass* cls)
    : VObject(cls ? cls : GetClass()), m_songInfo(kVoiceCapacity), m_songInfoSetter(&m_songInfo) {
  m_graph.Attach(new VDSPGraph());
  m_midiRoot.Attach(new VMidiInRoot());
  m_songInfoSetter.SetDefaults();
  m_voices = m_unisonVoices = 1;
  m_graph->SetMidiRootOnNodes(m_midiRoot.Get());
  m_graph->SetRoot(this);
  for (int32_t s = 0; s < kSlots; ++s) {
    m_defaults[0][s] = kDefaultSources[s];
    m_defaults[1][s] = kOneSource;
  }
  std::memcpy(m_current, m_defaults, sizeof m_current);
}

VDSPGraphRoot::~VDSPGraphRoot() {
  m_modNodes.clear();
  m_controlInputs.clear();
  m_controlOutputs.clear();
  if (m_graph) m_graph->SetRoot(nullptr);
}

VFoundation::VObject* VDSPGraphRoot::Copy() {
  auto* copy = static_cast<VDSPGraphRoot*>(GetObjectClass()->CreateInstance());
  if (copy) copy->CopyFrom(this);
  return copy;
}

VDSPGraphRoot* VDSPGraphRoot::CopyFrom(VDSPGraphRoot* other) {
  if (other == nullptr || other == this) return this;
  m_songInfo = other->m_songInfo;
  m_midiRoot->AssignFrom(other->m_midiRoot.Get());
  return this;
}

VDSPGraphRoot* VDSPGraphRoot::Duplicate() {
  auto* copy = new VDSPGraphRoot();
  copy->CopyFrom(this);
  // The graph's own copy: nodes and edges, the copies' graph being the new root's graph (the
  // base copy keeps the graph's root, which the new root's constructor set to itself).
  VDSPGraph* graph = copy->m_graph.Get();
  graph->VFoundation::VGraph::CopyFrom(m_graph.Get());
  for (int32_t i = 0; i < graph->NodeCount(); ++i) {
    if (VFoundation::VGraphNode* node = graph->NodeAtIndex(i)) node->SetGraph(graph);
  }
  // A port's copy leaves out the texts read and not yet resolved, which a reset resolves.
  CopyControlInTexts(graph, m_graph.Get());
  copy->m_midiRoot->CopyControlInTexts(*m_midiRoot);
  graph->SetReadAutomation(m_graph->GetReadAutomation());
  copy->m_voices = m_voices;
  copy->m_unisonVoices = m_unisonVoices;
  copy->m_oversampleRealtime = m_oversampleRealtime;
  copy->m_oversampleRender = m_oversampleRender;
  copy->m_modMatrixEnabled = m_modMatrixEnabled;
  return copy;
}

bool VDSPGraphRoot::SerializeAsXML(VFoundation::VXMLFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    file->WriteObjectByName("midi", m_midiRoot.Get());
    file->WriteObjectByName("graph", m_graph.Get());
    file->SetIntAttribute("voices", m_voices);
    file->SetIntAttribute("unison_voices", m_unisonVoices);
    file->SetIntAttribute("oversample_realtime", m_oversampleRealtime);
    return file->SetIntAttribute("oversample_render", m_oversampleRender);
  }
  file->ReadObjectByName("midi", m_midiRoot.Get());
  if (m_modMatrixEnabled) m_graph->SetReadAutomation(false);
  file->ReadObjectByName("graph", m_graph.Get());
  file->GetIntAttribute("voices", &m_voices);
  file->GetIntAttribute("unison_voices", &m_unisonVoices);
  if (!file->GetIntAttribute("oversample_realtime", &m_oversampleRealtime)) {
    file->GetIntAttribute("oversample", &m_oversampleRealtime);
  }
  bool result = file->GetIntAttribute("oversample_render", &m_oversampleRender);
  if (!result) result = file->GetIntAttribute("oversample_bounce", &m_oversampleRender);
  // A stored shift beyond what the resampling chains can do would make unbounded buffers.
  // A stored shift beyond the engine's range is limited, and the log says so.
  for (int32_t* shift : {&m_oversampleRealtime, &m_oversampleRender}) {
    const int32_t limited = std::clamp(*shift, 0, 4);
    if (limited != *shift) {
      VFoundation::VLog::Printf(
          "Oversampling shift %d is outside what the engine supports (0 to 4): using %d.\n",
          static_cast<int>(*shift), static_cast<int>(limited));
      *shift = limited;
    }
  }
  return result;
}

void VDSPGraphRoot::SetVoices(int32_t n) {
  m_songInfo.lastVoice = 0;
  m_songInfo.firstVoice = 0;
  m_songInfo.voiceCount = std::clamp(n, 0, m_songInfo.voiceCapacity);
  m_songInfo.unisonCount = std::min(m_songInfo.unisonCount, m_songInfo.voiceCount);
  m_voices = m_songInfo.voiceCount;
  m_unisonVoices = m_songInfo.unisonCount;
}

void VDSPGraphRoot::SetUnisonVoices(int32_t n) {
  const int32_t u = std::clamp(n, 0, m_songInfo.voiceCapacity);
  m_songInfo.voiceCount = std::max(m_songInfo.voiceCount, u);
  m_songInfo.unisonCount = u;
  m_voices = m_songInfo.voiceCount;
  m_unisonVoices = m_songInfo.unisonCount;
}

void VDSPGraphRoot::ResetVoices() {
  Wake();
  m_midiRoot->ResetVoices();
  m_graph->ResetAllVoices();
  m_startedCount = 0;
}

void VDSPGraphRoot::Reset() {
  Wake();
  // The graph's boundaries, found in one walk of it: the parameters, the audio inputs and
  // outputs, and the control outputs when the modulation matrix reads them.
  VDSPGraph::NodeList inputs;
  VDSPGraph::NodeList audioIn;
  VDSPGraph::NodeList audioOut;
  VDSPGraph::NodeList outputs;
  const VDSPGraph::ClassSearch searches[] = {
      {VControlInPort::GetClass(), &inputs, false},
      {VAudioInPort::GetClass(), &audioIn, false},
      {VAudioOutPort::GetClass(), &audioOut, false},
      {VControlOutPort::GetClass(), &outputs, false},
  };
  m_graph->NodesOfClasses(searches, m_modMatrixEnabled ? 4 : 3);
  m_audioInputs.clear();
  m_audioOutputs.clear();
  for (int32_t i = 0; i < audioIn.Count(); ++i) {
    m_audioInputs.emplace_back(static_cast<VAudioInPort*>(audioIn.At(i)->GetDSPNode()));
  }
  for (int32_t i = 0; i < audioOut.Count(); ++i) {
    m_audioOutputs.emplace_back(static_cast<VAudioOutPort*>(audioOut.At(i)->GetDSPNode()));
  }
  if (m_modMatrixEnabled) {
    m_controlOutputs.clear();
    for (int32_t i = 0; i < outputs.Count(); ++i) {
      m_controlOutputs.emplace_back(outputs.At(i)->GetDSPNode());
    }
    m_midiRoot->SetMRandColumnCount(inputs.Count());
    m_midiRoot->SetModSourceCount(GetControlOutCount());
    for (int32_t j = 0; j < GetControlOutCount(); ++j) {
      m_midiRoot->SetModSourceName(j, m_controlOutputs[j]->GetDisplayName());
    }
  }
  // Voice counts within the context's capacity.
  m_songInfo.voiceCount = std::clamp(m_voices, 0, m_songInfo.voiceCapacity);
  m_songInfo.unisonCount = std::min(m_songInfo.unisonCount, m_songInfo.voiceCount);
  const int32_t u = std::clamp(m_unisonVoices, 0, m_songInfo.voiceCapacity);
  m_songInfo.voiceCount = std::max(m_songInfo.voiceCount, u);
  m_songInfo.unisonCount = u;
  m_voices = m_songInfo.voiceCount;
  m_unisonVoices = m_songInfo.unisonCount;
  m_midiRoot->GetPool().SetVoiceCount(m_songInfo.voiceCount);
  m_startedCount = 0;

  m_midiRoot->Prepare(&m_songInfo);
  m_midiRoot->ResolveControlInTexts();
  m_graph->SetRoot(this);  // prepares the graph with the context and compiles it
  m_graph->ResolveAllControlInTexts();

  // The modulation nodes of parameters that stay are kept and set up again: every reset of an
  // unchanged machine would otherwise build them all anew.
  std::vector<VFoundation::VObjectRef<VDSPNode>> previousInputs;
  std::vector<VFoundation::VObjectRef<VControlInPortMod>> previousMods;
  previousInputs.swap(m_controlInputs);
  previousMods.swap(m_modNodes);
  for (int32_t i = 0; i < inputs.Count(); ++i) {
    VDSPNode* module = inputs.At(i)->GetDSPNode();
    m_controlInputs.emplace_back(module);
    if (!m_modMatrixEnabled) continue;
    // The parameter's modulation node: its base is the parameter, its eight targets start
    // as copies of it (range, value, converter) and carry the parameter's name + "ModK".
    const char* name = module->GetDisplayName();
    auto* control = dynamic_cast<VControlInPort*>(module);
    VDSPPortControlIn* port = control ? control->GetInnerTargetPort() : nullptr;
    VFoundation::VObjectRef<VControlInPortMod> mod;
    for (size_t j = 0; j < previousInputs.size() && j < previousMods.size(); ++j) {
      if (previousInputs[j].Get() == module && previousMods[j].Get() != nullptr) {
        mod = std::move(previousMods[j]);
        break;
      }
    }
    if (mod.Get() == nullptr) mod.Attach(new VControlInPortMod());
    mod->SetPoly(true);
    mod->SetTarget(port);
    mod->Prepare(&m_songInfo);
    mod->SetupTargets(port, name);
    mod->Refresh();
    m_modNodes.push_back(mod);
  }
  // The modulation nodes a resting block runs: found at the first resting block.
  m_restMods.clear();
  m_restMods.reserve(m_modNodes.size());
  m_restModsGeneration = m_graph->GetStepsGeneration() - 1;
  ApplyModAssignments();
}

namespace {

// Whether the first frames of the samples all stay below the level (a null buffer does).
bool BelowLevel(const float* samples, int32_t frames, float level) {
  if (samples == nullptr) return true;
  for (int32_t n = 0; n < frames; ++n) {
    if (!(std::fabs(samples[n]) < level)) return false;
  }
  return true;
}

}  // namespace

int32_t VDSPGraphRoot::BoundaryFrames(VDSPNode::VDSPVoice* voice) const {
  return std::clamp(m_songInfo.blockFrames, 0, voice->GetBufferFrames());
}

bool VDSPGraphRoot::InputsQuiet() const {
  for (const auto& node : m_audioInputs) {
    if (node->GetVoiceCount() == 0) continue;
    auto* voice = static_cast<VAudioInPort::Voice*>(node->GetVoice(0));
    if (!BelowLevel(voice->GetSource(), BoundaryFrames(voice), kQuietLevel)) return false;
  }
  return true;
}

bool VDSPGraphRoot::BoundariesQuiet() const {
  if (!InputsQuiet()) return false;
  for (const auto& node : m_audioOutputs) {
    if (node->GetVoiceCount() == 0) continue;
    auto* voice = static_cast<VAudioOutPort::Voice*>(node->GetVoice(0));
    if (!BelowLevel(voice->GetDestination(), BoundaryFrames(voice), kQuietLevel)) return false;
  }
  return true;
}

void VDSPGraphRoot::SilenceOutputs() {
  for (const auto& node : m_audioOutputs) {
    if (node->GetVoiceCount() == 0) continue;
    auto* voice = static_cast<VAudioOutPort::Voice*>(node->GetVoice(0));
    float* destination = voice->GetDestination();
    if (destination != nullptr) std::fill(destination, destination + BoundaryFrames(voice), 0.0f);
  }
}

void VDSPGraphRoot::StartBlock(const VDSPVoiceList& list) {
  std::fill(m_songInfo.voiceActive, m_songInfo.voiceActive + m_songInfo.voiceCount, 0);
  m_midiRoot->SetProcessed(false);
  for (auto& mod : m_modNodes) mod->Process(&m_songInfo, list);
}

void VDSPGraphRoot::StartRestingBlock(const VDSPVoiceList& list) {
  std::fill(m_songInfo.voiceActive, m_songInfo.voiceActive + m_songInfo.voiceCount, 0);
  m_midiRoot->SetProcessed(false);
  // A parameter's modulation is a function of its sources in this block: it runs only where
  // a node that runs at rest reads it. The list is found again after the graph's steps were
  // built anew, within the room Reset gave it.
  if (m_restModsGeneration != m_graph->GetStepsGeneration()) {
    m_restModsGeneration = m_graph->GetStepsGeneration();
    m_restMods.clear();
    const size_t mods = std::min(m_modNodes.size(), m_controlInputs.size());
    for (size_t i = 0; i < mods && m_restMods.size() < m_restMods.capacity(); ++i) {
      VDSPNode* destination = nullptr;
      static_cast<VControlInPort*>(m_controlInputs[i].Get())->GetInnerTarget(&destination, nullptr);
      if (destination != nullptr && m_graph->RunsAtRest(destination)) {
        m_restMods.push_back(m_modNodes[i].Get());
      }
    }
  }
  for (VControlInPortMod* mod : m_restMods) mod->Process(&m_songInfo, list);
}

bool VDSPGraphRoot::ProcessBlock() {
  const bool wasResting = m_resting;
  m_resting = false;
  if (m_songInfo.voiceCount <= 0) return true;
  const int32_t* active = nullptr;
  int32_t count = 0;
  bool allIdle = false;
  m_midiRoot->GetPool().BuildActiveList(active, count, allIdle);
  // A tempo, tuning, metre or transport change may change what the machine renders. The
  // transport stopping does not end a rest: nothing starts sound from a transport that stops,
  // and a rest that began while the transport played goes on as the standing one.
  const float settings[] = {m_songInfo.tempo, m_songInfo.referenceFrequency,
                            static_cast<float>(m_songInfo.timeSigNumerator),
                            static_cast<float>(m_songInfo.timeSigDenominator), m_songInfo.songGate};
  constexpr size_t kTransport = std::size(settings) - 1;
  const bool playing = m_songInfo.songGate != 0.0f;
  const bool transportChanged = settings[kTransport] != m_settings[kTransport];
  const bool settingsChanged =
      !std::equal(std::begin(settings), std::begin(settings) + kTransport, m_settings) ||
      (transportChanged && (playing || !wasResting));
  std::copy(std::begin(settings), std::end(settings), m_settings);
  // A running transport drives the song clock and synced modules, which may start sound
  // without a voice: a sequencer, an arpeggiator or a clock-driven gate keeps the machine
  // awake while the transport plays, and so does the transport alone where the machine may
  // not rest while playing.
  const bool transportSound = playing && (!m_restWhilePlaying || m_graph->HasTransportSound());
  if (!allIdle || settingsChanged || transportSound || m_graph->IsDirty() ||
      m_graph->IsPortRebuildRequested()) {
    Wake();
  }
  const VDSPVoiceList list{active, count};

  const auto restFrames = static_cast<int64_t>(kRestSeconds * m_songInfo.rate);
  if (m_restAllowed && m_quietFrames >= restFrames && restFrames > 0) {
    // With no voice, no input sound and nothing changed for a while, every sound has decayed
    // below the smallest step of 24-bit audio: the block writes exact zeros. (The outputs are
    // the machine's own; only sound at the inputs can end the rest from here.)
    if (!InputsQuiet()) {
      Wake();
    } else if (playing) {
      // Resting while the transport plays: the block runs only the nodes without audio (LFOs,
      // control arithmetic, the MIDI inputs and the parameters' modulation), so that their
      // phases and song positions go on as if the block had been rendered. The nodes that
      // render audio stand until the machine wakes.
      StartRestingBlock(list);
      // An edit holding the graph lock: the block renders nothing, as Process would.
      if (!m_graph->Rest(&m_songInfo, list)) return false;
      if (!m_midiRoot->IsProcessed()) m_midiRoot->Process(&m_songInfo, list);
      SilenceOutputs();
      m_graphRestarted = false;
      m_resting = true;
      return true;
    } else if (m_graphRestarted || m_graph->RestartAllVoices()) {
      // Resting, the transport standing: every module has settled to what the anti-denormal
      // offsets leave, far below the smallest step of 24-bit audio; the block writes exact
      // zeros instead of running the graph. The first resting block restarts the voices of
      // the graph and of the MIDI root, so that what follows the rest renders as it does after
      // a fresh start, however long the machine rested (free-running oscillators and
      // generators would otherwise stand wherever the rest found them).
      if (!m_graphRestarted) m_midiRoot->RestartVoices();
      m_graphRestarted = true;
      SilenceOutputs();
      m_resting = true;
      return true;
    }
  }

  StartBlock(list);
  const bool rendered = m_graph->Process(&m_songInfo, list);
  m_graphRestarted = m_graphRestarted && !rendered;
  if (!m_midiRoot->IsProcessed()) m_midiRoot->Process(&m_songInfo, list);
  if (allIdle && rendered && BoundariesQuiet()) {
    // Nothing sounds: what reaches the outputs is what the modules' alternating anti-denormal
    // offsets leave (the idle amplifier envelope's offset times voice 0's free-running
    // oscillators, some 1e-9), which the block replaces by exact zeros.
    SilenceOutputs();
    m_quietFrames += std::max(m_songInfo.blockFrames, 0);
  } else {
    Wake();
  }
  // A block the graph did not render marked no voice active: its voices stay as they were.
  if (allIdle || !rendered) return rendered;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t v = active[i];
    const bool marked = v < m_songInfo.voiceCount && m_songInfo.voiceActive[v] != 0;
    VMidiInRoot::Voice* voice = m_midiRoot->GetRootVoice(v);
    if (!marked && (voice == nullptr || !voice->IsGateOn())) {
      m_midiRoot->GetPool().ReleaseVoice(v);
    }
  }
  return true;
}

VControlInPortMod* VDSPGraphRoot::GetModNode(int32_t i) const {
  if (i < 0 || i >= static_cast<int32_t>(m_modNodes.size())) return nullptr;
  return m_modNodes[i].Get();
}

VDSPPortControlIn* VDSPGraphRoot::GetModTargetPort(int32_t i, int32_t k) const {
  VControlInPortMod* mod = GetModNode(i);
  return mod != nullptr ? mod->GetTargetPort(k) : nullptr;
}

VDSPPortControlIn* VDSPGraphRoot::GetHostControl(int32_t i) const {
  if (i < 0 || i >= GetHostControlCount()) return nullptr;
  if (VControlInPortMod* mod = GetModNode(i)) {
    return mod->GetControlIn(VControlInPortMod::kBaseInput);
  }
  // The input the parameter module feeds, as the graph last bound it.
  auto* control = dynamic_cast<VControlInPort*>(m_controlInputs[i].Get());
  return control ? control->GetInnerTargetPort() : nullptr;
}

VDSPNode* VDSPGraphRoot::GetControlOutNode(int32_t index) const {
  if (index < 0 || index >= GetControlOutCount()) return nullptr;
  return m_controlOutputs[index].Get();
}

const float* VDSPGraphRoot::GetControlOutValue(int32_t voice, int32_t index) const {
  VDSPNode* node = GetControlOutNode(index);
  if (node == nullptr || voice < 0 || voice >= node->GetVoiceCount()) return nullptr;
  VDSPNode::VDSPVoice* v = node->GetVoice(voice);
  return v->GetControlInputCount() > 0 ? v->GetControlInput(0) : nullptr;
}

// --- MIDI ---------------------------------------------------------------------------------

void VDSPGraphRoot::HandleMidiEvent(const uint8_t* bytes, int32_t length, int32_t) {
  Wake();
  const VMusic::MidiMessage message = VMusic::DecodeMidiMessage(bytes, length);
  if (!message.IsChannelMessage()) return;
  const int32_t channel = message.channel;
  const int32_t d1 = message.data1;
  const int32_t d2 = message.data2;
  switch (message.kind) {
    case VMusic::MidiKind::kNoteOff:
      NoteOff(channel, d1 & 127, d2 & 127);
      break;
    case VMusic::MidiKind::kNoteOn:
      if ((d2 & 127) == 0) {
        NoteOff(channel, d1 & 127, 0);
      } else {
        NoteOn(channel, d1 & 127, d2 & 127);
      }
      break;
    case VMusic::MidiKind::kPolyPressure:
      HandlePolyPressure(channel, d1 & 127, d2 & 127);
      break;
    case VMusic::MidiKind::kControlChange:
      if (d1 == 123) {
        AllNotesOff();
      } else {
        HandleControlChange(channel, d1 & 127, d2 & 127);
      }
      break;
    case VMusic::MidiKind::kChannelPressure:
      m_midiRoot->SetPressureTarget(d1 & 127);
      break;
    case VMusic::MidiKind::kPitchBend:
      m_midiRoot->SetBendTarget(message.PitchBend());
      break;
    default:  // program change and system messages
      break;
  }
}

float VDSPGraphRoot::AltSpread(int32_t i, int32_t n) {
  float s = (i % 2 == 0) ? 1.0f : -1.0f;
  const int32_t h = n / 2;
  int32_t m = i;
  if (i > h - 1) {
    m = n - i - 1;
    if (n % 2 != 0) s = -s;
  }
  if (!(n % 2 != 0 && m == h)) m = h - m - 1;
  return (2.0f * static_cast<float>(m) / static_cast<float>(n - 1) - 1.0f) * s;
}

void VDSPGraphRoot::NoteOn(int32_t channel, int32_t key, int32_t velocity) {
  const int32_t u = m_songInfo.unisonCount;
  const int32_t v = m_songInfo.voiceCount;
  for (int32_t i = 0; i < u; ++i) {
    const int32_t voice = m_midiRoot->NoteOn(channel, key, velocity);
    if (voice < 0) continue;
    if (voice < m_songInfo.voiceCapacity) {
      if (u > 1) {
        m_songInfo.unisonSpread[voice] =
            2.0f * static_cast<float>(i) / static_cast<float>(u - 1) - 1.0f;
        m_songInfo.unisonSpreadAlt[voice] = AltSpread(i, u);
      } else {
        m_songInfo.unisonSpread[voice] = m_songInfo.unisonSpreadAlt[voice] = 0.0f;
      }
      if (v > 1) {
        m_songInfo.voiceSpread[voice] =
            2.0f * static_cast<float>(voice) / static_cast<float>(v - 1) - 1.0f;
        m_songInfo.voiceSpreadAlt[voice] = AltSpread(voice, v);
      } else {
        m_songInfo.voiceSpread[voice] = m_songInfo.voiceSpreadAlt[voice] = 0.0f;
      }
      m_midiRoot->SetUnisonSpread(voice, m_songInfo.unisonSpread[voice],
                                  m_songInfo.unisonSpreadAlt[voice]);
      m_midiRoot->SetVoiceSpread(voice, m_songInfo.voiceSpread[voice],
                                 m_songInfo.voiceSpreadAlt[voice]);
    }
  }
  // Remember how many pool notes this key started; when the table is full the note-off falls
  // back to the unison count in force then.
  if (u > 0 && m_startedCount < kMaxStartedNotes) {
    m_started[m_startedCount++] = StartedNote{channel, key, u};
  }
  const VVoiceIndexPool& pool = m_midiRoot->GetPool();
  const int32_t notes = pool.GetNoteCount();
  m_songInfo.lastVoice = notes > 0 ? pool.GetNote(notes - 1).voice : -1;
  m_songInfo.firstVoice = notes > 0 ? pool.GetNote(0).voice : -1;
}

void VDSPGraphRoot::NoteOff(int32_t channel, int32_t key, int32_t velocity) {
  int32_t count = m_songInfo.unisonCount;
  for (int32_t i = 0; i < m_startedCount; ++i) {
    if (m_started[i].channel == channel && m_started[i].key == key) {
      count = m_started[i].count;
      std::copy(m_started + i + 1, m_started + m_startedCount, m_started + i);
      --m_startedCount;
      break;
    }
  }
  for (int32_t i = 0; i < count; ++i) m_midiRoot->NoteOff(channel, key, velocity);
}

void VDSPGraphRoot::HandlePolyPressure(int32_t channel, int32_t key, int32_t value) {
  int32_t position = 0;
  for (;;) {
    const int32_t voice = m_midiRoot->GetPool().FindVoice(channel, key, -1, position);
    if (voice < 0) break;
    if (VMidiInRoot::Voice* v = m_midiRoot->GetRootVoice(voice)) v->SetPressureTarget(value);
  }
}

void VDSPGraphRoot::HandleControlChange(int32_t, int32_t controller, int32_t value) {
  m_midiRoot->SetControllerValue(controller, value);
  if (m_midiLearnArmed) {
    m_midiLearnArmed = false;
    SetModAssignment(m_midiLearnRow, m_midiLearnSlot, controller);
    ApplyModAssignments();
  }
}

void VDSPGraphRoot::AllNotesOff() {
  m_midiRoot->AllNotesOff();
  m_startedCount = 0;
}

void VDSPGraphRoot::StartMidiLearn(int32_t row, int32_t slot) {
  if (!ValidCell(row, slot)) return;
  m_midiLearnArmed = true;
  m_midiLearnRow = row;
  m_midiLearnSlot = slot;
}

// --- sources and assignments -------------------------------------------------------------

void VDSPGraphRoot::GetModSourceName(int32_t source, char* buffer, int32_t size) const {
  m_midiRoot->GetModSourceName(source, buffer, size);
}

bool VDSPGraphRoot::FindModSource(const char* name, int32_t* source) const {
  return m_midiRoot->FindModSource(name, source);
}

int32_t VDSPGraphRoot::GetModAssignment(int32_t row, int32_t slot) const {
  return ValidCell(row, slot) ? Cell(m_current, row, slot) : 0;
}

void VDSPGraphRoot::SetModAssignment(int32_t row, int32_t slot, int32_t source) {
  if (!ValidCell(row, slot)) return;
  SetCell(m_current, row, slot, source);
  SetModAssignmentsChanged(true);
}

int32_t VDSPGraphRoot::GetDefaultModAssignment(int32_t row, int32_t slot) const {
  return ValidCell(row, slot) ? Cell(m_defaults, row, slot) : 0;
}

void VDSPGraphRoot::SetDefaultModAssignment(int32_t row, int32_t slot, int32_t source) {
  if (ValidCell(row, slot)) SetCell(m_defaults, row, slot, source);
}

void VDSPGraphRoot::GetModSourceMenuName(int32_t row, int32_t slot, int32_t source, char* buffer,
                                         int32_t size) const {
  if (buffer == nullptr || size <= 0) return;
  if (!ValidCell(row, slot) || source != Cell(m_defaults, row, slot) || size < 2) {
    GetModSourceName(source, buffer, size);
    return;
  }
  buffer[0] = '[';
  GetModSourceName(source, buffer + 1, size - 1);
  const size_t length = std::strlen(buffer);
  if (length + 1 < static_cast<size_t>(size)) {
    buffer[length] = ']';
    buffer[length + 1] = 0;
  }
}

void VDSPGraphRoot::ApplyModAssignments() {
  Wake();
  if (!m_modMatrixEnabled) return;
  const int32_t voices = m_midiRoot->GetPool().GetVoiceCount();
  for (int32_t w = 0; w < voices; ++w) {
    // The MIDI root's voice reads the machine's own sources through the source modules.
    for (int32_t j = 0; j < GetControlOutCount(); ++j) {
      VDSPNode* node = m_controlOutputs[j].Get();
      float* value = ZeroControlValue();
      if (w < node->GetVoiceCount()) {
        VDSPNode::VDSPVoice* v = node->GetVoice(w);
        if (v->GetControlInputCount() > 0) value = const_cast<float*>(v->GetControlInput(0));
      }
      m_midiRoot->SetVoiceModSourcePointer(w, j, value);
    }
  }
  // A slot's source value is the same for every parameter, except the per-parameter random
  // sources: it is looked up once per voice and slot, not once per parameter as well.
  const auto perParameter = [](int32_t source) {
    return source == VMidiInRoot::kMRand1 || source == VMidiInRoot::kMRand2;
  };
  const float* shared[kRows][kVoiceCapacity][VControlInPortMod::kSlots] = {};
  const int32_t looked = std::min(voices, kVoiceCapacity);
  for (int32_t row = 0; row < kRows; ++row) {
    for (int32_t w = 0; w < looked; ++w) {
      for (int32_t k = 0; k < VControlInPortMod::kSlots; ++k) {
        const int32_t assigned = Cell(m_current, row, k);
        if (!perParameter(assigned)) {
          shared[row][w][k] = m_midiRoot->GetModSourceValue(w, assigned, 0);
        }
      }
    }
  }
  const auto source = [&](int32_t row, int32_t w, int32_t k, int32_t i) -> const float* {
    const int32_t assigned = Cell(m_current, row, k);
    if (w < looked && !perParameter(assigned)) return shared[row][w][k];
    return m_midiRoot->GetModSourceValue(w, assigned, i);
  };
  for (int32_t i = 0; i < static_cast<int32_t>(m_modNodes.size()); ++i) {
    VControlInPortMod* mod = m_modNodes[i].Get();
    VDSPNode* destination = nullptr;
    int32_t input = -1;
    if (auto* control = dynamic_cast<VControlInPort*>(m_controlInputs[i].Get())) {
      control->GetInnerTarget(&destination, &input);
    }
    for (int32_t w = 0; w < voices && w < mod->GetModVoiceCount(); ++w) {
      for (int32_t k = 0; k < VControlInPortMod::kSlots; ++k) {
        mod->SetVoiceSources(w, k, source(0, w, k, i), source(1, w, k, i));
      }
      // The modulated value replaces the parameter's plain value at its destination, per
      // voice; a monophonic destination takes voice 0's.
      if (destination == nullptr || input < 0 || w >= destination->GetVoiceCount()) continue;
      if (w != 0 && !destination->IsPoly()) continue;
      VDSPNode::VDSPVoice* target = destination->GetVoice(w);
      if (input < target->GetControlInputCount()) {
        target->SetControlInput(input, mod->GetVoiceOutput(w));
      }
    }
  }
}

}  // namespace VDSP
