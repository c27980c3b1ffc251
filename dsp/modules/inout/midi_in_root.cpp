/*
 * Turns notes and controller data into control values that the graph reads through pointers. Note
 * calls change m_pool, and ApplyPoolEvents replays the resulting events on the voices as Trigger
 * and Release; controller, bend and pressure calls store values or targets. Process hands the
 * settings to the pool, smooths the shared targets into m_values and then calls the base class,
 * while each voice's own Process glides its pitch and velocity and updates its outputs. Process
 * works once, then returns early until ResetVoices clears m_processed.
 */
#include "dsp/modules/inout/midi_in_root.h"

#include <strings.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/engine/module.h"
#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"
#include "foundation/core/types.h"

namespace VDSP {

VIMPLEMENT_CLASS(VMidiInRoot, VDSPNode)
VDSP_IMPLEMENT_CONVERT_MODE(VMidiInRoot, ConvertGlide, "LinTime", "LinRate", "Exp1", "Exp2")
VDSP_IMPLEMENT_CONVERT_MODE(VMidiInRoot, ConvertSteal, "Newest", "Oldest", "Nearest", "Furthest")
VDSP_IMPLEMENT_CONVERT_MODE(VMidiInRoot, ConvertPriority, "Newest", "Oldest", "Highest", "Lowest",
                            "Hardest")

namespace {

// Sources 0 to 127 are the controllers and these names follow from 128, so a name's place is its
// source number: MonoBend, at place 5, is 133. PortTable adds the outputs in the same order, which
// lets GetModSourceName use a source number as an output index. The assertion below notices a
// changed count but not a changed order.
constexpr const char* kNamedOutputs[] = {
    "Zero",     "One",     "Mod",      "Breath",  "Expr",     "MonoBend", "MonoPress", "MonoGate",
    "SongGate", "Phase1",  "Phase1+",  "Phase2",  "Phase2+",  "Gate",     "Pitch",     "KeyTrk1",
    "KeyTrk2",  "OnVel",   "OffVel",   "Press",   "Drift",    "Alt1",     "Alt1+",     "Alt2",
    "Alt2+",    "Unison1", "Unison1+", "Unison2", "Unison2+", "Voice1",   "Voice1+",   "Voice2",
    "Voice2+",  "Noise1",  "Noise2",   "Rand1",   "Rand2",    "MRand1",   "MRand2"};
static_assert(128 + std::size(kNamedOutputs) == VMidiInRoot::kSourceCount);

constexpr int32_t kPortCount = VMidiInRoot::kInputCount + VMidiInRoot::kSourceCount;

// The node's port table, built once: the controller outputs' names are formed at run time.
const std::array<PortSpec, kPortCount>& PortTable() {
  // Static, like the table whose entries are made from these names, so both last equally long.
  static char ccNames[128][8];
  static std::array<PortSpec, kPortCount> table = [] {
    std::array<PortSpec, kPortCount> t{};
    t[0] = ControlIn("Tune", 440.0f, 420.0f, 460.0f, Shared<SharedConverter::kFrequency>);
    t[1] = ControlIn("Suspend", 0.0f, 0.0f, 1.0f);
    t[2] = ControlIn("AutoSus", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kSwitch>);
    t[3] =
        ControlInText("BendUp", "12 st", "0 st", "12 st", Shared<SharedConverter::kPitchRelative>);
    t[4] = ControlInText("BendDn", "-12 st", "0 st", "-12 st",
                         Shared<SharedConverter::kPitchRelative>);
    t[5] = ControlInText("VelGlide", "0 s", "0 s", "10 s", Shared<SharedConverter::kTimeCube>);
    t[6] = ControlInText("PitchGlide", "0 s", "0 s", "10 s", Shared<SharedConverter::kTimeCube>);
    t[7] = EnumIn("GlideMode", 0, SharedOf<VMidiInRoot::ConvertGlide>);
    t[8] = ControlIn("Legato", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kSwitch>);
    t[9] = ControlIn("Retrigger", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kSwitch>);
    t[10] = EnumIn("Steal", 0, SharedOf<VMidiInRoot::ConvertSteal>);
    t[11] = EnumIn("Priority", 0, SharedOf<VMidiInRoot::ConvertPriority>);
    for (int32_t i = 0; i < 128; ++i) {
      VFoundation::VSPrintf(ccNames[i], sizeof ccNames[i], "CC%03d", static_cast<int>(i));
      t[VMidiInRoot::kInputCount + i] = ControlOut(ccNames[i]);
    }
    for (size_t i = 0; i < std::size(kNamedOutputs); ++i) {
      t[VMidiInRoot::kInputCount + 128 + i] = ControlOut(kNamedOutputs[i]);
    }
    return t;
  }();
  return table;
}

// e^x as 2^(x log2 e) by the fast power of two.
float FastExp(float x) { return FastPow2(x * 1.44269504f); }

float Clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

bool EqualNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

// Returns a source number, or -1 for an unknown name. "cc7" and "CC007" both give 7; "CC0007"
// fails at its fourth digit and "CC128" at the final range check. Bend and pressure give their
// places in kNamedOutputs plus 128.
int32_t MidiControllerFromName(const char* name) {
  if (name == nullptr) return -1;
  if (strncasecmp(name, "cc", 2) != 0) {
    if (EqualNoCase(name, "PitchBend") || EqualNoCase(name, "MonoBend")) return 133;
    if (EqualNoCase(name, "MonoPress") || EqualNoCase(name, "ChannelPressure")) return 134;
    return -1;
  }
  // "cc" and one to three digits naming 0 to 127, nothing else: a typo ("CC", "CC-1",
  // "CC7abc") names no controller rather than bank select or a neighbour.
  const char* digits = name + 2;
  int32_t value = 0;
  int32_t count = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || ++count > 3) return -1;
    value = value * 10 + (*p - '0');
  }
  return count > 0 && value <= 127 ? value : -1;
}

VFoundation::VString MidiControllerName(int32_t index) {
  if (index >= 0 && index <= 127) {
    char text[8];
    VFoundation::VSPrintf(text, sizeof text, "CC%d", static_cast<int>(index));
    return VFoundation::VString(text);
  }
  if (index == 133) return VFoundation::VString("MonoBend");
  if (index == 134) return VFoundation::VString("MonoPress");
  return VFoundation::VString("");
}

// ---------------------------------------------------------------------------------------------

VMidiInRoot::VMidiInRoot() : VDSPNode(GetClass()) { Init(); }

VMidiInRoot::~VMidiInRoot() = default;

void VMidiInRoot::Init() {
  VDSPNode::Init();
  BuildPorts(this, PortTable());
}

void VMidiInRoot::Prepare(SongInfo* context) { VDSPNode::Prepare(context); }

// Resets what the voices share and leaves the voices themselves alone. The fill also wipes the
// constant kOne, so it is written again. With the counters at -1, the next AdvanceAlternation
// yields 1 and 0.
void VMidiInRoot::ResetVoices() {
  std::fill(std::begin(m_values), std::end(m_values), 0.0f);
  m_values[kZero] = 0.0f;
  m_values[kOne] = 1.0f;
  m_a1 = m_a2 = m_a3 = -1.0f;
  m_processed = false;
  std::fill(std::begin(m_smooth), std::end(m_smooth), 0.0f);
  m_bendTarget = 0.0f;
  m_pressureTarget = 0.0f;
}

void VMidiInRoot::RestartVoices() {
  for (int32_t i = 0; i < GetVoiceCount(); ++i) GetVoice(i)->Restart();
  // What Process smooths towards, with the offset's sign of a fresh start.
  const float targets[5] = {m_values[1], m_values[2], m_values[11], m_bendTarget, m_pressureTarget};
  std::copy(std::begin(targets), std::end(targets), m_smooth);
  m_offset = 1e-8f;
}

VDSPNode::VDSPVoice* VMidiInRoot::CreateVoice(int32_t index) { return new Voice(this, index); }

VFoundation::VObject* VMidiInRoot::Copy() {
  auto* copy = new VMidiInRoot();
  copy->AssignFrom(this);
  return copy;
}

VMidiInRoot::Voice* VMidiInRoot::GetRootVoice(int32_t index) const {
  if (index < 0 || index >= GetVoiceCount()) return nullptr;
  return static_cast<Voice*>(GetVoice(index));
}

float VMidiInRoot::InputWithoutVoices(int32_t i) const {
  return GetControlIn(i) ? GetControlIn(i)->GetValue() : 0.0f;
}

// One-pole factor for a whole block, derived from its duration so that the smoothing time does not
// depend on the block length. With 64 frames at 48 kHz, t is about 1.33 ms, the exponent about
// -0.168 and the result about 0.154.
float VMidiInRoot::SmoothingCoefficient(const SongInfo* context) {
  const float t = static_cast<float>(context->blockFrames) * context->period;
  return 1.0f - FastExp(-40.0f * 3.14159265f * t);
}

// A glide setting g stands for 10 * g^3 seconds, so 0.5 means 1.25 s; with 64 frames at 48 kHz,
// pitchGlide is then about 0.00107 per block. The 1e-16 floor prevents a division by zero at
// setting 0 and makes the rate huge instead. velocityGlide and drift are capped at 1 so that their
// filters cannot overshoot; pitchGlide is not, so the voice has to limit its own steps.
VMidiInRoot::BlockRates VMidiInRoot::ComputeBlockRates(const SongInfo* context, float pitchGlide,
                                                       float velGlide) {
  const float n = static_cast<float>(context->blockFrames);
  const float period = context->period;
  BlockRates rates;
  rates.smoothing = SmoothingCoefficient(context);
  rates.pitchGlide = n * period / std::max(pitchGlide * pitchGlide * pitchGlide * 10.0f, 1e-16f);
  rates.velocityGlide =
      std::min(2.0f * n * period / std::max(velGlide * velGlide * velGlide * 10.0f, 1e-16f), 1.0f);
  rates.drift = std::min(n * period * 0.62831855f, 1.0f);
  return rates;
}

// Used by the root and by its voices. The four values after the lambda are the cache keys:
// anything else ComputeBlockRates comes to depend on must join them, or old rates would be
// returned.
const VMidiInRoot::BlockRates& VMidiInRoot::Rates(const SongInfo* context) {
  const float pitchGlide = Input(kPitchGlide);
  const float velGlide = Input(kVelGlide);
  return m_rates.Get([&] { return ComputeBlockRates(context, pitchGlide, velGlide); },
                     context->blockFrames, context->period, pitchGlide, velGlide);
}

// The counters belong to the root, so successive triggers alternate across voices and not within
// one. From a reset, alt1 runs 1, -1, 1 and alt2 runs 0, 1, -1. A voice's Reset advances them too,
// through its Trigger.
void VMidiInRoot::AdvanceAlternation(float* alt1, float* alt2) {
  m_a1 += 2.0f;
  if (m_a1 > 1.0f) m_a1 = -1.0f;
  m_a2 += 1.0f;
  if (m_a2 > 1.0f) m_a2 = -1.0f;
  m_a3 += 0.5f;
  if (m_a3 > 1.0f) m_a3 = -1.0f;
  *alt1 = m_a1;
  *alt2 = m_a2;
}

// Replays the pool's event list in order. Callers clear that list before they change the pool,
// otherwise old events would trigger their voices again. A negative releaseVelocity makes each
// release use the velocity in its own record. The mono gate is updated even when the list is
// empty.
void VMidiInRoot::ApplyPoolEvents(int32_t releaseVelocity) {
  for (int32_t e = 0; e < m_pool.GetEventCount(); ++e) {
    const VVoiceNoteRecord& event = m_pool.GetEvent(e);
    Voice* voice = GetRootVoice(event.voice);
    if (voice == nullptr) continue;
    if (event.held) {
      voice->Trigger(event.key, event.velocity);
    } else {
      voice->Release(releaseVelocity >= 0 ? releaseVelocity : event.velocity);
    }
  }
  if (m_context) m_context->monoGate = m_pool.GetHeldCount() > 0 ? 1.0f : 0.0f;
}

int32_t VMidiInRoot::NoteOn(int32_t channel, int32_t note, int32_t velocity) {
  m_pool.ClearEvents();
  const int32_t voice = m_pool.NoteOn(channel, note, velocity);
  ApplyPoolEvents();
  return voice;
}

void VMidiInRoot::NoteOff(int32_t channel, int32_t note, int32_t velocity) {
  m_pool.ClearEvents();
  m_pool.NoteOff(channel, note, velocity);
  // The pool's release records carry the velocity the note started with; the voice's
  // release velocity is the note-off's.
  ApplyPoolEvents(velocity);
}

void VMidiInRoot::AllNotesOff() {
  m_pool.ClearEvents();
  m_pool.AllNotesOff();
  ApplyPoolEvents();
}

// Data 1 to 127 become 0 to 1, which puts 64 exactly at 0.5 (63 / 126); data 0 would come out
// negative and is held at 0. The slot changes at once, without smoothing.
int32_t VMidiInRoot::SetControllerValue(int32_t controller, int32_t data) {
  if (controller >= 0 && controller <= 127) {
    m_values[controller] = std::max(0.0f, static_cast<float>(data - 1) / 126.0f);
  }
  return data - 1;
}

void VMidiInRoot::SetUnisonSpread(int32_t voice, float a, float b) {
  if (Voice* v = GetRootVoice(voice)) v->SetUnisonSpread(a, b);
}

void VMidiInRoot::SetVoiceSpread(int32_t voice, float a, float b) {
  if (Voice* v = GetRootVoice(voice)) v->SetVoiceSpread(a, b);
}

void VMidiInRoot::SetPressureTarget(int32_t value) {
  m_pressureTarget = static_cast<float>(value) / 127.0f;
}

// Centres a 14-bit bend value: 8192 gives 0 and 16383 gives 1, while 0 gives -16384 / 16382,
// slightly below -1, hence the clamp.
void VMidiInRoot::SetBendTarget(int32_t value) {
  m_bendTarget = std::max(-1.0f, static_cast<float>(2 * value - 16384) / 16382.0f);
}

// Returns an address to read from later, not a value. Unknown sources, voices and columns get the
// shared zero value, so callers need no null check for them. Global sources ignore the voice
// number. MRand addresses must be fetched again after a voice's Prepare, which reassigns that
// storage.
float* VMidiInRoot::GetModSourceValue(int32_t voice, int32_t source, int32_t column) {
  if (source >= 0 && source < kGlobalSources) return &m_values[source];
  Voice* v = GetRootVoice(voice);
  if (v == nullptr) return ZeroControlValue();
  if (source >= kVoiceFirst && source < kVoiceFirst + kVoiceOutputs) {
    return v->Output(source - kVoiceFirst);
  }
  if (source == kMRand1 || source == kMRand2) {
    if (column >= 0 && column < v->GetMRandColumns()) return v->MRand(source - kMRand1, column);
    return ZeroControlValue();
  }
  const int32_t j = source - kSourceCount;
  // Both counts are tested because a voice sizes its list in Prepare, and the root's count may
  // have changed since.
  if (j >= 0 && j < m_machineSourceCount && j < v->GetMachineSourceCount()) {
    return v->GetMachineSource(j);
  }
  return ZeroControlValue();
}

void VMidiInRoot::GetModSourceName(int32_t source, char* buffer, int32_t size) const {
  if (buffer == nullptr || size <= 0) return;
  const char* name = "";
  if (source >= 0 && source < kMRand1) {
    const VDSPPortControlOut* port = GetControlOut(source);
    name = port && port->GetName() ? port->GetName() : "";
  } else if (source == kMRand1) {
    name = "MRand1";
  } else if (source == kMRand2) {
    name = "MRand2";
  } else if (source >= kSourceCount && source - kSourceCount < m_machineSourceCount) {
    name = m_machineSourceNames[source - kSourceCount].c_str();
  }
  VFoundation::VSPrintf(buffer, static_cast<size_t>(size), "%s", name);
}

// Ignores case. The order of the tests settles clashes: "Bend", the output ports, the other
// aliases, then machine sources, so a machine source that shares a built-in name cannot be found
// by it. On failure *source is -1; source itself may be null.
bool VMidiInRoot::FindModSource(const char* name, int32_t* source) const {
  if (source) *source = -1;
  if (name == nullptr) return false;
  // The searched name with a final "Uni" replaced by "+" matches the "+" outputs.
  char alternative[130] = {};
  const size_t length = std::strlen(name);
  bool hasAlternative = false;
  if (length >= 3 && strcasecmp(name + length - 3, "Uni") == 0) {
    // At most 127 characters are kept, which leaves room for the "+" and the terminator. "Alt1Uni"
    // becomes "Alt1+".
    const size_t kept = std::min<size_t>(length - 3, 127);
    std::memcpy(alternative, name, kept);
    alternative[kept] = '+';
    alternative[kept + 1] = 0;
    hasAlternative = true;
  }
  auto matches = [&](const char* candidate) {
    return EqualNoCase(name, candidate) || (hasAlternative && EqualNoCase(alternative, candidate));
  };
  auto answer = [&](int32_t index) {
    if (source) *source = index;
    return true;
  };
  if (EqualNoCase(name, "Bend")) return answer(kMonoBend);
  char buffer[64];
  for (int32_t i = 0; i < kMRand1; ++i) {
    GetModSourceName(i, buffer, sizeof buffer);
    if (matches(buffer)) return answer(i);
  }
  if (EqualNoCase(name, "Rand3")) return answer(kMRand1);
  if (EqualNoCase(name, "Alt3") || EqualNoCase(name, "Alt5")) return answer(kVoiceFirst + kAlt2);
  if (matches("MRand1")) return answer(kMRand1);
  if (matches("MRand2")) return answer(kMRand2);
  for (int32_t j = 0; j < m_machineSourceCount; ++j) {
    if (matches(m_machineSourceNames[j].c_str())) return answer(kSourceCount + j);
  }
  return false;
}

// A changed count drops all names, so names have to be set after it; repeating the same count
// keeps them.
void VMidiInRoot::SetModSourceCount(int32_t count) {
  count = std::max(0, count);
  if (count != m_machineSourceCount) {
    m_machineSourceNames.assign(static_cast<size_t>(count), std::string());
  }
  m_machineSourceCount = count;
}

void VMidiInRoot::SetModSourceName(int32_t source, const char* name) {
  if (source < 0 || source >= m_machineSourceCount) return;
  m_machineSourceNames[source] = name ? name : "";
}

// Call this after the voice's Prepare, which sizes the list and points each entry at zero. A null
// value points the source back at zero.
void VMidiInRoot::SetVoiceModSourcePointer(int32_t voice, int32_t source, float* value) {
  Voice* v = GetRootVoice(voice);
  if (v == nullptr || source < 0 || source >= v->GetMachineSourceCount()) return;
  v->SetMachineSource(source, value ? value : ZeroControlValue());
}

void VMidiInRoot::AddAutomationPort(VDSPPortControlIn* port, int32_t source) {
  if (port == nullptr || source < 0 || source >= kGlobalSources) return;
  const bool listed = std::any_of(m_automation.begin(), m_automation.end(), [&](const auto& a) {
    return a.source == source && a.port == port;
  });
  if (!listed) m_automation.push_back({source, port});
}

void VMidiInRoot::RemoveAutomationPort(VDSPPortControlIn* port) {
  std::erase_if(m_automation, [port](const Automation& a) { return a.port == port; });
}

// A port listed under several sources reports the lowest: under 11 and 1, it gives 1.
int32_t VMidiInRoot::FindAutomationSource(VDSPPortControlIn* port) const {
  int32_t found = -1;
  for (const Automation& a : m_automation) {
    if (a.port == port && (found < 0 || a.source < found)) found = a.source;
  }
  return found;
}

int32_t VMidiInRoot::GetControllerPortCount(int32_t controller) const {
  return static_cast<int32_t>(std::count_if(m_automation.begin(), m_automation.end(),
                                            [&](const auto& a) { return a.source == controller; }));
}

VDSPPortControlIn* VMidiInRoot::GetControllerPort(int32_t controller, int32_t index) const {
  if (index < 0) return nullptr;
  for (const Automation& a : m_automation) {
    // The test order matters: index counts down only on entries of this controller, so 0 means its
    // first port in order of addition.
    if (a.source == controller && index-- == 0) return a.port;
  }
  return nullptr;
}

void VMidiInRoot::Process(SongInfo* context, const VDSPVoiceList& voices) {
  if (m_processed) return;
  m_processed = true;
  if (context == nullptr) return;
  // Pitch 0 is note 60, nine semitones below note 69, and 0.59460354 is 2^(-9/12): a Tune of 440
  // gives about 261.63 Hz.
  context->referenceFrequency = Input(kTune) * 0.59460354f;
  context->referenceFrequencyInv =
      context->referenceFrequency > 0.0f ? 1.0f / context->referenceFrequency : 0.0f;

  // The list is emptied first so that the replay two lines down carries just the events of the
  // sustain change.
  m_pool.ClearEvents();
  m_pool.SetSustain(Input(kSuspend) >= 0.5f);
  ApplyPoolEvents();
  m_pool.SetAutoSustain(Input(kAutoSus) >= 0.5f);
  m_pool.SetStealMode(ModeIndex(Input(kSteal), 3));
  m_pool.SetPriorityMode(ModeIndex(Input(kPriority), 4));

  const float c = Rates(context).smoothing;
  // The tiny offset changes sign at each run, so it does not build up, yet it keeps a fading value
  // from sinking into denormal numbers, which many processors handle slowly.
  m_offset = -m_offset;
  // The order must match the outputs from kMod on: Mod, Breath, Expr, MonoBend, MonoPress.
  // Controllers 1, 2 and 11 also keep their unsmoothed values in their own slots.
  const float targets[5] = {m_values[1], m_values[2], m_values[11], m_bendTarget, m_pressureTarget};
  for (int32_t i = 0; i < 5; ++i) {
    float s = m_smooth[i] + m_offset;
    s = s + (targets[i] - s) * c;
    m_smooth[i] = s;
    m_values[kMod + i] = s;
  }
  m_values[kSongGate] = context->songGate;
  m_values[kMonoGate] = context->monoGate;
  // Taking floor keeps both fractions from 0 up to 1 for negative positions too. At 5.5, f1 is 0.5
  // and Phase1 is 0; f4 is 0.375 and Phase2 is -0.25.
  const double p = context->songPosition;
  const double f1 = p - std::floor(p);
  const double f4 = p / 4.0 - std::floor(p / 4.0);
  m_values[kPhase1] = static_cast<float>(2.0 * f1 - 1.0);
  m_values[kPhase1Plus] = static_cast<float>(f1);
  m_values[kPhase2] = static_cast<float>(2.0 * f4 - 1.0);
  m_values[kPhase2Plus] = static_cast<float>(f4);
  VDSPNode::Process(context, voices);
}

// ---------------------------------------------------------------------------------------------

VMidiInRoot::Voice::Voice(VMidiInRoot* node, int32_t index) : VDSPVoiceTmpl(node, index) {}

// The arrays are sized before the base call because its Reset triggers a note, which writes the
// MRand columns. The generators are saved before it as well, so that Restart can return to the
// state ahead of those draws.
void VMidiInRoot::Voice::Prepare(SongInfo* context) {
  VMidiInRoot* root = GetModule();
  m_mrandColumns = root->GetMRandColumnCount();
  m_mrand.assign(2 * static_cast<size_t>(m_mrandColumns), 0.0f);
  m_machineSources.assign(static_cast<size_t>(root->GetMachineSourceCount()), ZeroControlValue());
  m_firstG1 = m_g1;
  m_firstG2 = m_g2;
  VDSPVoiceTmpl::Prepare(context);  // ends with Reset
}

// Leaves the voice closed but with usable values. Trigger supplies the pitch target (note 69, so
// 0.75), the velocity target and the random outputs, and the gate is then taken back. The flags
// are cleared beforehand because Trigger reads them. A mode of -1 makes the next Process jump to
// the targets. The unison and voice spreads are wiped with the other outputs, so they have to be
// set again afterwards.
void VMidiInRoot::Voice::Reset() {
  m_driftSample = 0.0f;
  std::fill(std::begin(m_d), std::end(m_d), 0.0f);
  m_mode = -1;
  m_noGlide = true;
  m_gateFlag = m_retrigger = m_gap = m_legato = false;
  m_s1 = m_s2 = m_velocity = m_currentPitch = m_targetPitch = m_slope = 0.0f;
  m_bend = m_pressure = m_pressureTarget = 0.0f;
  m_velocityTarget = 0.5f;
  std::fill(std::begin(m_outputs), std::end(m_outputs), 0.0f);
  Trigger(69, 64);
  m_gateFlag = false;
  m_outputs[kOffVel] = 64.0f / 127.0f;
  m_outputs[kGate] = 0.0f;
}

// The generators go back before Reset, whose trigger already draws from them; in the other order
// the draws would not repeat.
void VMidiInRoot::Voice::Restart() {
  m_g1 = m_firstG1;
  m_g2 = m_firstG2;
  m_offset = 1e-8f;
  Reset();
}

// Uses the legato and retrigger settings as the voice's last Process read them. With legato on, a
// note that arrives while the gate is open does not request a jump, so it glides. Random and
// alternating values are renewed when the gate was closed, or at each note when retrigger is on.
void VMidiInRoot::Voice::Trigger(int32_t note, int32_t velocity) {
  if (!(m_legato && m_gateFlag)) m_noGlide = true;
  if (m_retrigger || !m_gateFlag) {
    for (int32_t c = 0; c < m_mrandColumns; ++c) {
      *MRand(0, c) = (White() + 1.0f) * 0.5f;
      *MRand(1, c) = (White() + 1.0f) * 0.5f;
    }
    m_outputs[kRand1] = White();
    m_outputs[kRand2] = 2.0f * m_g1.NextPink();
    float alt1 = 0.0f, alt2 = 0.0f;
    GetModule()->AdvanceAlternation(&alt1, &alt2);
    m_outputs[kAlt1] = alt1;
    m_outputs[kAlt2] = alt2;
    m_outputs[kAlt1Plus] = alt1 * 0.5f - 0.5f;
    m_outputs[kAlt2Plus] = alt2 * 0.5f - 0.5f;
  }
  // Pitch counts octaves from note 60: note 72 gives 1 and note 57 gives -0.25. The slope is the
  // whole interval left at this moment; glide mode 0 uses its size, mode 1 just its sign.
  m_targetPitch = static_cast<float>(note - 60) / 12.0f;
  m_slope = m_targetPitch - m_currentPitch;
  m_velocityTarget = static_cast<float>(velocity) / 127.0f;
  // With retrigger on, the gate stays 0 through the next Process and opens in the one after, so
  // overlapping notes still show a closed gate between them.
  m_gap = m_retrigger;
  m_gateFlag = true;
  m_outputs[kOffVel] = 0.0f;
  m_outputs[kGate] = m_retrigger ? 0.0f : 1.0f;
}

void VMidiInRoot::Voice::Release(int32_t velocity) {
  m_gateFlag = false;
  m_outputs[kOffVel] = static_cast<float>(velocity) / 127.0f;
  m_outputs[kGate] = 0.0f;
}

// A spread from -1 to 1 also appears as 0 to 1 on the plus outputs: -0.5 becomes 0.25.
void VMidiInRoot::Voice::SetUnisonSpread(float a, float b) {
  m_outputs[kUnison1] = a;
  m_outputs[kUnison1Plus] = (a + 1.0f) * 0.5f;
  m_outputs[kUnison2] = b;
  m_outputs[kUnison2Plus] = (b + 1.0f) * 0.5f;
}

void VMidiInRoot::Voice::SetVoiceSpread(float a, float b) {
  m_outputs[kVoice1] = a;
  m_outputs[kVoice1Plus] = (a + 1.0f) * 0.5f;
  m_outputs[kVoice2] = b;
  m_outputs[kVoice2Plus] = (b + 1.0f) * 0.5f;
}

void VMidiInRoot::Voice::Process(SongInfo* context) {
  VMidiInRoot* root = GetModule();
  m_offset = -m_offset;
  m_legato = root->Input(kLegato) >= 0.5f;
  m_retrigger = root->Input(kRetrigger) >= 0.5f;

  const BlockRates& rates = root->Rates(context);
  const float rP = rates.pitchGlide;
  const float rV = rates.velocityGlide;
  const int32_t mode = ModeIndex(root->Input(kGlideMode), 3);
  // Jumps to the targets after a mode change, in the first run after Reset, and for a detached
  // note under legato. With legato off, m_noGlide has no effect and notes glide. All pitch states
  // are aligned because each mode continues from its own, which may be out of date.
  if ((m_noGlide && m_legato) || mode != m_mode) {
    m_currentPitch = m_s1 = m_s2 = m_targetPitch;
    m_noGlide = false;
    m_mode = mode;
    m_velocity = m_velocityTarget;
  }
  m_velocity = (m_velocityTarget - m_velocity) * rV + m_velocity + m_offset;
  m_outputs[kOnVel] = m_velocity;

  switch (m_mode) {
    case 0:
    case 1: {
      // Mode 0 moves a fixed share of the interval, so all intervals take the same time. Mode 1
      // moves rP octaves, so two octaves take twice as long as one. A step larger than what
      // remains lands on the target, which is also how a glide setting of 0 arrives at once.
      float step = m_mode == 0 ? m_slope * rP : (std::signbit(m_slope) ? -rP : rP);
      const float remaining = m_targetPitch - m_currentPitch;
      if (std::fabs(step) <= std::fabs(remaining)) {
        m_currentPitch += step;
      } else {
        m_currentPitch = m_targetPitch;
      }
      break;
    }
    case 2: {
      const float k = std::min(2.0f * rP, 1.0f);
      m_s1 = (m_targetPitch - m_s1) * k + m_s1 + m_offset;
      m_currentPitch = m_s1;
      break;
    }
    // Two one-pole stages in series, each with twice the share of mode 2, so the pitch starts to
    // move more gently. The cap at 1 prevents overshoot.
    default: {
      const float k = std::min(4.0f * rP, 1.0f);
      m_s1 = (m_targetPitch - m_s1) * k + m_s1 + m_offset;
      m_s2 = (m_s1 - m_s2) * k + m_s2 + m_offset;
      m_currentPitch = m_s2;
      break;
    }
  }

  if (m_gap) {
    m_gap = false;
  } else if (m_gateFlag) {
    m_outputs[kGate] = 1.0f;
  }

  const float c = rates.smoothing;
  m_pressure += m_offset;
  m_pressure = (m_pressureTarget - m_pressure) * c + m_pressure;
  m_outputs[kPress] = m_pressure;

  const float b = root->GetSourceValue(kMonoBend);
  // BendDn runs from 0 st down to -12 st, so its product with a negative bend is positive and
  // needs the minus: -1 and -0.5 give -0.5. The amount is smoothed here on top of the root's
  // smoothing of MonoBend.
  const float amount = b >= 0.0f ? root->Input(kBendUp) * b : -(root->Input(kBendDn) * b);
  m_bend += m_offset;
  m_bend = (amount - m_bend) * c + m_bend;

  m_outputs[kPitch] = m_currentPitch + m_bend;
  // Key tracking follows the glided pitch without the bend. For KeyTrk1, note 48 is pitch -1 and
  // gives 0.5.
  m_outputs[kKeyTrk1] = Clamp(m_currentPitch * 0.5f + 1.0f, 0.0f, 1.0f);
  m_outputs[kKeyTrk2] = Clamp(m_currentPitch * 0.5f - 1.0f, 0.0f, 1.0f);

  m_outputs[kNoise1] = 2.0f * m_g2.NextWhite();
  m_outputs[kNoise2] = 2.0f * m_g2.NextPink();

  // Four one-pole stages in series slow the generator down to a gentle wander. Each stage reads
  // the one updated just before it, so their order matters.
  const float k = rates.drift;
  m_driftSample = m_g1.NextBrown();
  m_d[0] = (m_driftSample - m_d[0]) * k + m_d[0];
  m_d[1] = (m_d[0] - m_d[1]) * k + m_d[1];
  m_d[2] = (m_d[1] - m_d[2]) * k + m_d[2];
  m_d[3] = (m_d[2] - m_d[3]) * k + m_d[3];
  m_outputs[kDrift] = Clamp(m_d[3], -1.0f, 1.0f);
}

}  // namespace VDSP
