/*
 * Implements the library side of a plug-in host: a group's initialisation creates effect types, a
 * type makes processes through its factory, and a process owns its controls. Control values are
 * 32-bit integers whose whole range maps onto 0 to 1, which the linear control scales to its own
 * units. Setting, touching and releasing a control append notices in call order, leaving a record
 * of what the plug-in did. The host sample rate and the initialisation failure are shared
 * settings, read when a process is constructed and when a group is initialised.
 */
#include "plugin/rtas/host/plugin_library.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace rtashost {

namespace {

std::atomic<int32_t> g_hostSampleRate{44100};
// The atomic increment gives effect processes distinct ids, starting at 1, even when they are
// constructed on several threads.
std::atomic<int32_t> g_nextDaeId{1};
InitFailure g_initFailure = InitFailure::kNone;
int16_t g_initFailureCode = 0;

// Here maxLength counts characters without the terminator, so the buffer needs maxLength + 1
// bytes: with 4, "12.50" becomes "12.5" plus a zero byte. A null buffer or a length of 0 or less
// writes nothing.
void CopyText(char* text, int32_t maxLength, const char* source) {
  if (text == nullptr || maxLength <= 0) return;
  std::snprintf(text, static_cast<size_t>(maxLength) + 1, "%s", source);
}

}  // namespace

// The multipliers must ascend, because the linear control's GetValueString keeps the last entry
// that the value reaches.
const UnitPrefix kStandardUnitPrefixes[6] = {{1.0, ""},  {1e3, "k"},  {1e6, "M"},
                                             {1e9, "G"}, {1e12, "T"}, {1e15, "P"}};

// --- controls ------------------------------------------------------------------------------

CPluginControl::CPluginControl(int32_t id, const char* name, int32_t defaultValue)
    : m_id(id), m_name(name), m_defaultValue(defaultValue), m_value(defaultValue) {}

// Maps -2147483648 to 0.0 and 2147483647 to 1.0. The sum is made in double, since it would not fit
// an int32_t.
double CPluginControl::ConvertControlToContinuous(int32_t value) const {
  return (static_cast<double>(value) + 2147483648.0) / 4294967295.0;
}

int32_t CPluginControl::ConvertContinuousToControl(double continuous) const {
  // NaN is caught first because std::clamp would let it through, and llround has no meaningful
  // result for it. Clamping keeps the product within the int32_t range.
  const double clamped = std::isnan(continuous) ? 0.0 : std::clamp(continuous, 0.0, 1.0);
  // The range has no exact middle: 0.5 gives -0.5 before rounding, and llround rounds halves away
  // from zero, so the result is -1.
  return static_cast<int32_t>(std::llround(clamped * 4294967295.0 - 2147483648.0));
}

void CPluginControl::GetValueString(char* text, int32_t maxLength, int32_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", ConvertControlToContinuous(value));
  CopyText(text, maxLength, buffer);
}

CPluginControl_Linear::CPluginControl_Linear(int32_t id, const char* name, double minimum,
                                             double maximum, double step, double defaultValue,
                                             bool automatable, const UnitPrefix* prefixBegin,
                                             const UnitPrefix* prefixEnd)
    : CPluginControl(id, name, 0),
      m_minimum(minimum),
      m_maximum(maximum),
      m_step(step),
      m_automatable(automatable),
      m_prefixes(prefixBegin, prefixEnd) {
  const double range = maximum - minimum;
  // The base class starts with 0 because the default can only be converted once the range is
  // known. For 0 to 10 with a default of 10 the fraction is 1.0, giving 2147483647. Equal limits
  // would divide by zero, so they use the fraction 0.
  ResetDefault(ConvertContinuousToControl(range != 0.0 ? (defaultValue - minimum) / range : 0.0));
}

double CPluginControl_Linear::ConvertControlToDouble(int32_t value) const {
  return m_minimum + ConvertControlToContinuous(value) * (m_maximum - m_minimum);
}

void CPluginControl_Linear::GetValueString(char* text, int32_t maxLength, int32_t value) {
  double shown = ConvertControlToDouble(value);
  const char* prefix = "";
  // Picks the last prefix whose multiplier the magnitude reaches. With the standard table 1500
  // selects "k" and is shown as "1.50k", and fabs gives -1500 the same prefix. A value below every
  // multiplier gets no prefix.
  for (const UnitPrefix& p : m_prefixes) {
    if (std::fabs(shown) >= p.multiplier) prefix = p.prefix;
  }
  for (const UnitPrefix& p : m_prefixes) {
    // Compares pointers, not text; this finds the chosen entry because prefix was copied from this
    // same table.
    if (p.prefix == prefix) shown /= p.multiplier;
  }
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.2f%s", shown, prefix);
  CopyText(text, maxLength, buffer);
}

CPluginControl_OnOff::CPluginControl_OnOff(int32_t id, const char* name, bool defaultOn,
                                           int32_t /*a*/, int32_t /*b*/, int32_t /*c*/)
    : CPluginControl(id, name, defaultOn ? kOn : kOff) {}

void CPluginControl_OnOff::GetValueString(char* text, int32_t maxLength, int32_t value) {
  CopyText(text, maxLength, IsOn(value) ? "on" : "off");
}

// --- CProcess ------------------------------------------------------------------------------

CProcess::CProcess() : m_sampleRate(g_hostSampleRate.load()) {}

CProcess::~CProcess() = default;

int32_t CProcess::AddControl(CPluginControl* control) {
  // The process takes ownership of the control, so the caller must not delete it. The returned
  // count doubles as the new control's index, as indices start at 1.
  m_controls.emplace_back(control);
  return GetNumControls();
}

CPluginControl* CProcess::GetControl(int32_t index) const {
  // Index 0 is not a control: valid indices run from 1 to the number of controls, and the others
  // give null, which the callers turn into kUnexpectedErr.
  if (index < 1 || index > GetNumControls()) return nullptr;
  return m_controls[static_cast<size_t>(index - 1)].get();
}

int32_t CProcess::SetControlValue(int32_t index, int32_t value) {
  CPluginControl* control = GetControl(index);
  if (control == nullptr) return kUnexpectedErr;
  // The value is stored before UpdateControlValueInAlgorithm runs, so that call can read the new
  // one through GetControlValue. It receives only the index, not the value.
  control->SetValue(value);
  m_notices.push_back({HostNotice::Kind::kSet, index, value});
  UpdateControlValueInAlgorithm(index);
  return kNoErr;
}

int32_t CProcess::GetControlValue(int32_t index, int32_t* value) {
  CPluginControl* control = GetControl(index);
  if (control == nullptr || value == nullptr) return kUnexpectedErr;
  *value = control->GetValue();
  return kNoErr;
}

int32_t CProcess::GetControlDefaultValue(int32_t index, int32_t* value) {
  CPluginControl* control = GetControl(index);
  if (control == nullptr || value == nullptr) return kUnexpectedErr;
  *value = control->GetDefaultValue();
  return kNoErr;
}

int32_t CProcess::TouchControl(int32_t index) {
  if (GetControl(index) == nullptr) return kUnexpectedErr;
  m_notices.push_back({HostNotice::Kind::kTouch, index, 0});
  return kNoErr;
}

int32_t CProcess::ReleaseControl(int32_t index) {
  if (GetControl(index) == nullptr) return kUnexpectedErr;
  m_notices.push_back({HostNotice::Kind::kRelease, index, 0});
  return kNoErr;
}

int32_t CProcess::ControlNotice(int32_t index, int16_t first, int16_t second) {
  // Packs both halves into one value: first = 1 and second = 2 give 65538. The mask stops the sign
  // bits of a negative second from overwriting first. Unlike touch and release, the index is not
  // checked against the controls.
  m_notices.push_back({HostNotice::Kind::kNotice, index, (first << 16) | (second & 0xFFFF)});
  return kNoErr;
}

int32_t CProcess::DoIdle(void* /*argument*/) {
  ++m_idleCount;
  return kNoErr;
}

void CProcess::Idle() { ++m_idleCount; }

int32_t CProcess::GetNumChunks(int32_t* count) {
  // With no chunks reported, the chunk calls below answer kUnknownChunkErr for whatever they are
  // given and leave their output arguments untouched.
  if (count != nullptr) *count = 0;
  return kNoErr;
}

int32_t CProcess::GetChunkType(int32_t, int32_t*) { return kUnknownChunkErr; }
int32_t CProcess::GetChunkName(int32_t, uint8_t*) { return kUnknownChunkErr; }
int32_t CProcess::GetChunkSize(int32_t, int32_t*) { return kUnknownChunkErr; }
int32_t CProcess::GetChunk(int32_t, ChunkHeader*, int32_t) { return kUnknownChunkErr; }
int32_t CProcess::SetChunk(int32_t, const ChunkHeader*, int32_t) { return kUnknownChunkErr; }
int32_t CProcess::CompareChunk(int32_t, const ChunkHeader*, bool*) { return kUnknownChunkErr; }

int32_t CProcess::GetViewRect(ViewRect* rect) {
  if (rect != nullptr) *rect = ViewRect{0, 0, 0, 0};
  return kNoErr;
}

int32_t CProcess::SetViewPort(CPlugInView* view) {
  m_view = view;
  return kNoErr;
}

int32_t CProcess::SetSampleRate(int32_t rate) {
  m_sampleRate = rate;
  return kNoErr;
}

void CProcess::DecrementResourceAccess() {
  // Stops at 0, so a surplus decrement cannot make the count negative and swallow a later
  // increment.
  if (m_resourceAccess > 0) --m_resourceAccess;
}

// --- CEffectProcess ------------------------------------------------------------------------

CEffectProcess::CEffectProcess() : m_daeId(g_nextDaeId.fetch_add(1)) {}

void CEffectProcess::GetOwnerName(uint8_t* name) const {
  const std::string text = m_owner != nullptr ? m_owner->GetName() : std::string();
  // Names are cut to 63 bytes, so with the length byte in front the caller's buffer needs up to
  // 64. A process without an owner yields length 0.
  const size_t length = std::min<size_t>(text.size(), 63);
  name[0] = static_cast<uint8_t>(length);
  // A length-prefixed string: no terminator.
  std::memcpy(name + 1, text.data(), length);  // NOLINT(bugprone-not-null-terminated-result)
}

int32_t CEffectProcess::GetPluginId() const {
  return m_owner != nullptr ? m_owner->GetTypeCode() : 0;
}

CDirectMidiClient* CEffectProcess::RegisterDirectMidiClient(int32_t version) {
  // The process itself is the owner key, so Dae::FindClient finds this client when given the same
  // CEffectProcess pointer.
  return FicRegisterDirectMIDIClient(version, this);
}

// --- CEffectProcessRTAS --------------------------------------------------------------------

void CEffectProcessRTAS::SetChannels(int32_t inputs, int32_t outputs, int32_t additionalOutputs) {
  m_inputs = inputs;
  m_outputs = outputs;
  m_additionalOutputs = additionalOutputs;
}

int32_t CEffectProcessRTAS::GetDelaySamples(int16_t* samples) {
  if (samples != nullptr) *samples = 0;
  return kNoErr;
}

// --- types and the group -------------------------------------------------------------------

CEffectType::CEffectType(int32_t typeCode, int32_t productCode, int32_t categories)
    : m_typeCode(typeCode), m_productCode(productCode), m_categories(categories) {}

void CEffectType::DefineStemFormats(int32_t input, int32_t output, int32_t third) {
  m_inputFormat = input;
  m_outputFormat = output;
  m_thirdFormat = third;
}

// Makes a process and prepares it in a fixed order: owner, channels, then EffectInit, which can
// therefore rely on the first two. A missing factory, or one that returns null, gives null. The
// result is to be ended with DestroyProcess.
CProcess* CEffectType::CreateProcess() {
  if (m_factory == nullptr) return nullptr;
  CProcess* process = m_factory();
  if (process == nullptr) return nullptr;
  if (auto* effect = dynamic_cast<CEffectProcess*>(process)) effect->SetOwner(this);
  if (auto* rtas = dynamic_cast<CEffectProcessRTAS*>(process)) {
    // Format 0 means one channel and any other value two, so an input of 0 and an output of 1 give
    // 1 in and 2 out. The third format plays no part here.
    rtas->SetChannels(m_inputFormat == 0 ? 1 : 2, m_outputFormat == 0 ? 1 : 2, 0);
  }
  process->EffectInit();
  return process;
}

void CEffectType::DestroyProcess(CProcess* process) {
  if (process == nullptr) return;
  // Runs while the whole object still exists; inside the base destructor the derived parts would
  // already be gone.
  process->PrepareToClose();
  delete process;
}

void CEffectGroup::DefineManufacturerNamesAndID(const char* name, int32_t id) {
  m_manufacturerName = name != nullptr ? name : "";
  m_manufacturerId = id;
}

void CEffectGroup::DefinePlugInNamesAndVersion(const char* name, int32_t version) {
  m_productName = name != nullptr ? name : "";
  m_version = version;
}

void CEffectGroup::Initialize() {
  // Both failures are thrown before CreateEffectTypes, so a failed initialisation creates no
  // types. The setting is not cleared by throwing and applies to later calls until it is changed.
  if (g_initFailure == InitFailure::kDaeError) throw CDAEError(g_initFailureCode);
  if (g_initFailure == InitFailure::kOther) throw std::runtime_error("initialisation failed");
  CreateEffectTypes();
}

void SetInitializeFailure(InitFailure failure, int16_t code) {
  g_initFailure = failure;
  g_initFailureCode = code;
}

// Processes copy the rate when constructed, so existing ones keep theirs until SetSampleRate is
// called on them.
void SetHostSampleRate(int32_t rate) { g_hostSampleRate.store(rate); }

// The function's own address serves as a non-null value that stays the same while the module is
// loaded.
void* GetModuleInstance() { return reinterpret_cast<void*>(&GetModuleInstance); }

}  // namespace rtashost
