/*
 * Presents the wrapped instrument to the RTAS host as a process with controls, one state chunk and
 * a MIDI input. The constructor loads the instrument, and CreateControls turns its parameters into
 * controls that follow the master bypass. Host calls for idle, view, rate and chunks go to the
 * base class, the wrapper or both, while the wrapper reports automation, edits and size changes
 * through the callbacks at the end. The MIDI client must outlive its input, and callbacks must be
 * detached before the wrapper is released; PrepareToClose and the destructor keep that order.
 */
#include "plugin/rtas/template_process.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/core/types.h"
#include "plugin/rtas/plugin_group.h"
#include "plugin/rtas/plugin_info.h"

namespace rtas {

namespace {

using rtashost::FourCC;

constexpr int32_t kAllChunk = FourCC("All ");
// Parameter i has the control identifier base + i, and GetParameterIndex undoes the sum. Changing
// the base changes every parameter's identifier.
constexpr int32_t kManufacturerBase = FourCC("tvrd");
constexpr int32_t kMasterBypassIndex = 1;
// Control 1 is the bypass, so parameter i sits at control i + 2: parameter 0 is control 2 and
// parameter 5 is control 7.
constexpr int32_t kFirstParameterControl = 2;

// Writes text as a length-prefixed string.
void SetPascalString(uint8_t* destination, const char* text) {
  // The length has to fit in the single leading byte, so longer texts are cut to 255.
  const size_t length = std::min<size_t>(std::strlen(text), 255);
  destination[0] = static_cast<uint8_t>(length);
  // No terminator is written. The destination needs length + 1 bytes: "Complete State" takes 15.
  std::memcpy(destination + 1, text, length);  // NOLINT(bugprone-not-null-terminated-result)
}

// Stores a four-character code at offset as the little-endian bytes of its number.
void PutCode(uint8_t* record, size_t offset, int32_t code) {
  // Copied as bytes, so the offset need not be aligned for a 32-bit number.
  std::memcpy(record + offset, &code, sizeof code);
}

}  // namespace

// --- CPluginControl_VST --------------------------------------------------------------------

CPluginControl_VST::CPluginControl_VST(CPluginWrapperInterface_RTAS* wrapper, int32_t id,
                                       const char* name, double minimum, double maximum,
                                       double step, double defaultValue, bool automatable,
                                       const rtashost::UnitPrefix* prefixBegin,
                                       const rtashost::UnitPrefix* prefixEnd)
    : CPluginControl_Linear(id, name, minimum, maximum, step, defaultValue, automatable,
                            prefixBegin, prefixEnd),
      m_wrapper(wrapper),
      m_controlId(id) {}

int32_t CPluginControl_VST::GetParameterIndex() const { return m_controlId - kManufacturerBase; }

void CPluginControl_VST::GetValueString(char* text, int32_t maxLength, int32_t value) {
  // A maxLength of 0 is allowed and gives an empty string, as the limit leaves out the terminator.
  if (text == nullptr || maxLength < 0) return;
  const int32_t index = GetParameterIndex();
  const float current = m_wrapper->GetParameter(index);
  const auto v = static_cast<float>(ConvertControlToContinuous(value));
  char shown[kParameterTextSize] = {};
  // The instrument can only put its current value into words, so its text is used when the asked
  // value lies within half a control step of 0.01. With a current value of 0.5, 0.502 shows the
  // instrument's text and 0.75 shows "75%".
  if (std::fabs(v - current) < 0.005f) {
    m_wrapper->GetParameterDisplay(index, shown);
  } else {
    VFoundation::VSPrintf(shown, sizeof shown, "%d%%", static_cast<int32_t>(v * 100.0f));
  }
  // The buffer behind text must hold maxLength + 1 bytes; a longer text is cut.
  VFoundation::VSPrintf(text, static_cast<size_t>(maxLength) + 1, "%s", shown);
}

// --- construction --------------------------------------------------------------------------

CTemplateNoUIProcess::CTemplateNoUIProcess() : m_moduleHandle(rtashost::GetModuleInstance()) {
  // May be null, and the process then goes on without an instrument: the methods below test for
  // it.
  m_wrapper = CreatePluginWrapper();
  if (m_wrapper != nullptr) {
    // Set before loading, because the instrument may call its host while it opens.
    m_wrapper->SetCallback(this, this);
    m_wrapper->LoadPlugin("STATIC LINKED.");
    // Must come after LoadPlugin, which settles the count, and before SizeZeroBuffers, which uses
    // it.
    m_wrapper->GetChannelCount(&m_channelCount);
  }
  SizeZeroBuffers(kZeroBufferBytes / static_cast<int32_t>(sizeof(float)));
  if (m_wrapper != nullptr) {
    // The base class may not have a rate yet; 0 is replaced by 44100.
    const int32_t rate = CProcess::GetSampleRate();
    m_wrapper->SetSampleRate(static_cast<float>(rate != 0 ? rate : 44100));
    m_blockSize = 0;
    // The instrument stays suspended until the deferred start gives it the host's size.
    m_wrapper->SetBlockSize(0);
  }
  // Until now OnParameterAutomated and PulseMasterBypass have returned at once, so requests made
  // during loading do not touch controls that do not exist yet.
  m_ready = true;
}

CTemplateNoUIProcess::~CTemplateNoUIProcess() {
  m_delegate.reset();
  // Detached early: releasing the wrapper closes the editor and pumps messages, and none of that
  // may call back into a process that is being destroyed.
  if (m_wrapper != nullptr) m_wrapper->SetCallback(nullptr, nullptr);
  // The input is removed through the client, so it has to go before the client is unregistered.
  RemoveMidiInput();
  // A host that deletes the process without closing it first still frees its client.
  if (m_midiClient != nullptr) rtashost::FicUnRegisterDirectMIDIClient(m_midiClient);
  m_midiClient = nullptr;
  m_zeroBuffers.clear();
  // Release deletes the wrapper, hence the null right after it.
  if (m_wrapper != nullptr) m_wrapper->Release();
  m_wrapper = nullptr;
}

void CTemplateNoUIProcess::SizeZeroBuffers(int32_t frames) {
  const int32_t channels = std::max(m_channelCount, 1);
  // The buffers never get shorter: after 4096 frames, a request for 1024 keeps 4096. There is
  // always at least one channel.
  frames = std::max(frames, m_zeroBufferFrames);
  // Builds all channels anew, so pointers taken from the old buffers are no longer valid.
  m_zeroBuffers.assign(static_cast<size_t>(channels),
                       std::vector<float>(static_cast<size_t>(frames), 0.0f));
  m_zeroBufferFrames = frames;
}

// --- ITemplateProcess ----------------------------------------------------------------------

int32_t CTemplateNoUIProcess::SetControlValue(int32_t index, int32_t value) {
  // The class name in front is needed here and in the forwarding methods below; without it the
  // method would call itself.
  return CProcess::SetControlValue(index, value);
}

int32_t CTemplateNoUIProcess::GetControlValue(int32_t index, int32_t* value) {
  return CProcess::GetControlValue(index, value);
}

int32_t CTemplateNoUIProcess::GetControlDefaultValue(int32_t index, int32_t* value) {
  return CProcess::GetControlDefaultValue(index, value);
}

void CTemplateNoUIProcess::SetDelegate(ITemplateDelegate* delegate) { m_delegate.reset(delegate); }

int32_t CTemplateNoUIProcess::TouchControl(int32_t index) { return CProcess::TouchControl(index); }

int32_t CTemplateNoUIProcess::ReleaseControl(int32_t index) {
  return CProcess::ReleaseControl(index);
}

int32_t CTemplateNoUIProcess::DoIdle() { return DoIdle(nullptr); }

int16_t CTemplateNoUIProcess::BeginResourceAccess() {
  // Calls have to be paired with EndResourceAccess. The reference is always 0 and is ignored
  // there, so the count alone tracks the nesting.
  IncrementResourceAccess();
  return 0;
}

void CTemplateNoUIProcess::EndResourceAccess(int16_t /*reference*/) { DecrementResourceAccess(); }

// --- controls ------------------------------------------------------------------------------

void CTemplateNoUIProcess::CreateControls() {
  const int32_t count = m_wrapper != nullptr ? m_wrapper->GetNumParameters() : 0;
  // Added first so that it becomes control 1, and added even when there is no instrument. The name
  // carries its long and short forms on separate lines.
  AddControl(new rtashost::CPluginControl_OnOff(FourCC("bypa"), "Master Bypass\nMstr Byp\nMBYP",
                                                false, 1, 0, 0));
  DefineMasterBypassControlIndex(kMasterBypassIndex);
  // The controls must be added in parameter order without gaps, because the callbacks find a
  // control by adding 2 to the parameter index.
  for (int32_t i = 0; i < count; ++i) {
    char name[kParameterTextSize] = {};
    char shortName[kParameterTextSize] = {};
    char shorterName[kParameterTextSize] = {};
    m_wrapper->GetParameterName(i, name);
    // The short forms are the first five and three characters. Parameter 3 named "Cutoff" becomes
    // "3: Cutoff", "Cutof" and "Cut" on three lines.
    VFoundation::VSPrintf(shortName, sizeof shortName, "%.5s", name);
    VFoundation::VSPrintf(shorterName, sizeof shorterName, "%.3s", name);
    // "%d: %s\n%s\n%s" of the index and the three forms, cut to 127 characters.
    const std::string full =
        std::to_string(i) + ": " + name + "\n" + shortName + "\n" + shorterName;
    char text[128] = {};
    // Copies at most 127 characters into a zeroed buffer, so the text always ends with a
    // terminator.
    std::strncpy(text, full.c_str(), sizeof text - 1);
    const int32_t id = kManufacturerBase + i;
    if (m_wrapper->IsParameterSwitch(i)) {
      const bool on = static_cast<int32_t>(m_wrapper->GetParameter(i)) != 0;
      AddControl(new rtashost::CPluginControl_OnOff(id, text, on, 1, 0, 0));
    } else {
      // Runs from 0 to 1 in steps of 0.01, and takes the value the parameter has at this moment as
      // its default.
      AddControl(new CPluginControl_VST(
          m_wrapper, id, text, 0.0, 1.0, 0.01, m_wrapper->GetParameter(i), true,
          std::begin(rtashost::kStandardUnitPrefixes), std::end(rtashost::kStandardUnitPrefixes)));
    }
  }
  CreateMidiInput();
}

int32_t CTemplateNoUIProcess::ControlNotice(int32_t index, int16_t first, int16_t second) {
  // Only the bypass notice reaches the base class. For parameter controls the notice is accepted
  // and nothing is passed to the instrument here.
  if (index == kMasterBypassIndex) return CProcess::ControlNotice(index, first, second);
  return rtashost::kNoErr;
}

// --- idle, view, rate ----------------------------------------------------------------------

int32_t CTemplateNoUIProcess::DoIdle(void* argument) {
  const int32_t result = CProcess::DoIdle(argument);
  // The wrapper idles after the base class, whose result is the one returned.
  if (m_wrapper != nullptr) m_wrapper->Idle();
  return result;
}

void CTemplateNoUIProcess::Idle() {
  CProcess::Idle();
  if (m_wrapper != nullptr) m_wrapper->Idle();
}

int32_t CTemplateNoUIProcess::GetViewRect(rtashost::ViewRect* rect) {
  if (rect == nullptr) return rtashost::kNoErr;
  int32_t width = 0;
  int32_t height = 0;
  // When there is no wrapper or no editor, the rectangle is empty and the call still succeeds. In
  // the rectangle the height stands before the width.
  if (m_wrapper == nullptr || !m_wrapper->GetEditorSize(&width, &height)) width = height = 0;
  *rect = rtashost::ViewRect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
  return rtashost::kNoErr;
}

int32_t CTemplateNoUIProcess::SetViewPort(rtashost::CPlugInView* view) {
  AttachView(view);
  return rtashost::kNoErr;
}

void CTemplateNoUIProcess::AttachView(rtashost::CPlugInView* view) {
  // Being given the same view again changes nothing, so the editor is not reopened.
  if (view == m_view) return;
  m_view = view;
  // The base class learns of the view even when there is no instrument to show.
  CProcess::SetViewPort(view);
  if (m_wrapper == nullptr) return;
  // A null view means the window is going away, so the editor closes and no window is queried.
  if (view == nullptr) {
    m_wrapper->CloseEditor();
    return;
  }
  int32_t width = 0;
  int32_t height = 0;
  m_wrapper->GetEditorSize(&width, &height);
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;
  rtashost::GetClientSize(view->GetWindow(), &clientWidth, &clientHeight);
  // Sets the editor against the lower edge of the window: a client height of 600 and an editor
  // height of 560 put it at y = 40.
  m_wrapper->OpenEditor(view->GetWindow(), 0, clientHeight - height);
}

int32_t CTemplateNoUIProcess::SetSampleRate(int32_t rate) {
  CProcess::SetSampleRate(rate);
  // The base class keeps the rate as given, while the wrapper replaces one outside its range by
  // 44100.
  if (m_wrapper != nullptr) m_wrapper->SetSampleRate(static_cast<float>(rate));
  return rtashost::kNoErr;
}

// --- chunks --------------------------------------------------------------------------------

int32_t CTemplateNoUIProcess::GetNumChunks(int32_t* count) {
  if (count != nullptr) *count = 1;
  return rtashost::kNoErr;
}

int32_t CTemplateNoUIProcess::GetChunkType(int32_t position, int32_t* type) {
  // Positions count from 1, and the single chunk is the first.
  if (position != 1) return CProcess::GetChunkType(position, type);
  if (type != nullptr) *type = kAllChunk;
  return rtashost::kNoErr;
}

int32_t CTemplateNoUIProcess::GetChunkName(int32_t type, uint8_t* name) {
  if (type != kAllChunk) return CProcess::GetChunkName(type, name);
  if (name != nullptr) SetPascalString(name, "Complete State");
  return rtashost::kNoErr;
}

int32_t CTemplateNoUIProcess::GetChunkSize(int32_t type, int32_t* size) {
  if (type != kAllChunk) return CProcess::GetChunkSize(type, size);
  if (size == nullptr) return rtashost::kNoErr;
  // Preset to 0, because the wrapper leaves it alone when it has no instrument; the answer is then
  // the header and the slack. The slack lets a state that grows a little before GetChunk still
  // fit.
  int32_t instrument = 0;
  if (m_wrapper != nullptr) m_wrapper->GetChunkSize(&instrument);
  *size = instrument + kChunkHeaderSize + kChunkSizeSlack;
  return rtashost::kNoErr;
}

int32_t CTemplateNoUIProcess::GetChunk(int32_t type, rtashost::ChunkHeader* record,
                                       int32_t capacity) {
  if (type != kAllChunk) return CProcess::GetChunk(type, record, capacity);
  // A record too small for the header is refused before anything is written, which also keeps the
  // capacity passed on from going negative.
  if (record == nullptr || capacity < kChunkHeaderSize) return rtashost::kUnknownChunkErr;
  auto* bytes = reinterpret_cast<uint8_t*>(record);
  int32_t size = 0;
  if (m_wrapper != nullptr) {
    // The state goes behind the header first. The header is filled in only after that has
    // succeeded, so a failure leaves it as the host had it.
    size = m_wrapper->GetChunk(bytes + kChunkHeaderSize, capacity - kChunkHeaderSize);
    // The instrument's state grew past the room the host made: nothing is written.
    if (size < 0) return rtashost::kUnknownChunkErr;
  }
  // Clears the header alone; the state already lies behind it and must not be touched.
  std::memset(bytes, 0, kChunkHeaderSize);
  // The size counts the header too, and SetChunk subtracts it again.
  record->totalSize = size + kChunkHeaderSize;
  record->version = 1;
  record->manufacturerId = GetRtasPluginID(0);
  record->productId = GetRtasPluginID(1);
  record->pluginId = GetPluginId();
  record->chunkType = kAllChunk;
  SetPascalString(record->name, "VST Plug-In");
  return rtashost::kNoErr;
}

int32_t CTemplateNoUIProcess::VerifyChunkHeader(const rtashost::ChunkHeader* record) {
  // Reads the record without testing it for null, so SetChunk makes that test first.
  return record->chunkType == kAllChunk ? rtashost::kNoErr : rtashost::kUnknownChunkErr;
}

int32_t CTemplateNoUIProcess::SetChunk(int32_t type, const rtashost::ChunkHeader* record,
                                       int32_t recordBytes) {
  if (type != kAllChunk) return CProcess::SetChunk(type, record, recordBytes);
  // The record must hold its header and every byte its size field claims.
  if (record == nullptr || recordBytes < kChunkHeaderSize) return rtashost::kUnknownChunkErr;
  if (VerifyChunkHeader(record) != rtashost::kNoErr) return rtashost::kUnknownChunkErr;
  // A size below the header would make the state's length negative, and one above recordBytes
  // would read past the record: 600 claimed in 500 bytes is refused. Extra bytes after the claimed
  // size are tolerated.
  if (record->totalSize < kChunkHeaderSize || record->totalSize > recordBytes) {
    return rtashost::kUnknownChunkErr;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(record) + kChunkHeaderSize;
  // The wrapper refuses an empty state, so a record with nothing but a header ends in an error as
  // well.
  if (m_wrapper == nullptr || !m_wrapper->SetChunk(data, record->totalSize - kChunkHeaderSize)) {
    return rtashost::kUnknownChunkErr;
  }
  return rtashost::kNoErr;
}

int32_t CTemplateNoUIProcess::CompareChunk(int32_t /*type*/, const rtashost::ChunkHeader*,
                                           bool* equal) {
  // No comparison is made: the answer is always that the states differ, whatever the type or
  // record.
  if (equal != nullptr) *equal = false;
  return rtashost::kNoErr;
}

// --- MIDI ----------------------------------------------------------------------------------

void CTemplateNoUIProcess::DeliverMidiPacket(const uint8_t* packet) {
  if (packet == nullptr || m_wrapper == nullptr) return;
  // The MIDI bytes are read from positions 8 to 11, so a packet must have at least 12 bytes.
  // Offset 0 places the event at the start of the next block.
  m_wrapper->AddMidiEvent(packet[8], packet[9], packet[10], packet[11], 0);
}

namespace {
// Shared by all processes in this library, so that their MIDI nodes get different numbers.
std::atomic<int32_t> g_instanceCounter{0};
}  // namespace

void CTemplateNoUIProcess::CreateMidiInput() {
  if (GetOwner() == nullptr) return;
  // Tries the highest version first and stops at the first one that gives a client: a limit of 3
  // tries 3, 2 and 1. With a client already present the loop does not run.
  for (int32_t version = m_clientVersionLimit; version >= 1 && m_midiClient == nullptr; --version) {
    m_midiClient = RegisterDirectMidiClient(version);
    if (m_midiClient != nullptr) m_clientVersion = version;
  }
  if (m_midiClient == nullptr || m_clientVersion < 1 || GetRtasMidiFlag() == 0) return;
  uint8_t pascalName[64] = {};
  GetOwnerName(pascalName);
  char name[64] = {};
  // Skips the length byte and copies at most 63 characters, which leaves the last byte of the
  // zeroed buffer as the terminator.
  std::memcpy(name, pascalName + 1, std::min<size_t>(pascalName[0], 63));
  // Numbers start at 1, so 0 keeps its meaning of no input having been set up, which
  // PrepareToClose tests.
  m_instanceNumber = g_instanceCounter.fetch_add(1) + 1;
  char nodeName[96] = {};
  VFoundation::VSPrintf(nodeName, sizeof nodeName, "%s %d", name, m_instanceNumber);
  // CreateInput answers 0 on success. The result is kept so that RemoveMidiInput takes back only
  // an input that was made.
  m_inputRegistered = m_midiClient->CreateInput(0, nodeName, m_nodeMask, 0) == 0;
}

void CTemplateNoUIProcess::RemoveMidiInput() {
  // Makes a second call harmless, as happens when the destructor follows PrepareToClose.
  if (!m_inputRegistered) return;
  if (m_midiClient != nullptr && GetRtasMidiFlag() != 0) m_midiClient->RemoveInput(0);
  m_inputRegistered = false;
}

void CTemplateNoUIProcess::PrepareToClose() {
  if (m_instanceNumber != 0) RemoveMidiInput();
  if (m_midiClient != nullptr) rtashost::FicUnRegisterDirectMIDIClient(m_midiClient);
  // Tells the destructor that the client has been unregistered, so it does not do so again.
  m_midiClient = nullptr;
}

// --- wrapper callbacks ---------------------------------------------------------------------

void CTemplateNoUIProcess::OnIdle() {
  // Calls the base class directly: this class's own Idle would idle the wrapper again, from inside
  // a request the wrapper is still handling.
  CProcess::Idle();
  if (rtashost::CEffectGroup* group = GetPluginGroup()) group->DoIdle();
}

void CTemplateNoUIProcess::OnParameterAutomated(int32_t index, float value) {
  if (!m_ready || m_wrapper == nullptr || index < 0 || index >= m_wrapper->GetNumParameters()) {
    return;
  }
  // Null when the control has not been created, for instance before CreateControls has run.
  rtashost::CPluginControl* control = GetControl(index + kFirstParameterControl);
  if (control == nullptr) return;
  // Goes through the control, converted from 0 to 1 into the control's own units, so the host
  // learns of the change.
  SetControlValue(index + kFirstParameterControl, control->ConvertContinuousToControl(value));
}

void CTemplateNoUIProcess::PulseMasterBypass(int32_t /*ignored*/) {
  if (!m_ready) return;
  const int32_t bypass = GetMasterBypassControlIndex();
  int32_t before = rtashost::CPluginControl_OnOff::kOff;
  // If the current state cannot be read, there is nothing to go back to, so the bypass is left
  // alone.
  if (GetControlValue(bypass, &before) != rtashost::kNoErr) return;
  SetControlValue(bypass, rtashost::CPluginControl_OnOff::kOn);
  // Back to where it was: a pulse must not lift a bypass the user set.
  SetControlValue(bypass, rtashost::CPluginControl_OnOff::IsOn(before)
                              ? rtashost::CPluginControl_OnOff::kOn
                              : rtashost::CPluginControl_OnOff::kOff);
}

void CTemplateNoUIProcess::OnParameterTouched(int32_t index, int32_t touched) {
  // Exactly 1 touches the control and any other value releases it; the wrapper sends 1 and 0.
  if (touched == 1) {
    TouchControl(index + kFirstParameterControl);
  } else {
    ReleaseControl(index + kFirstParameterControl);
  }
}

void CTemplateNoUIProcess::OnSizeWindow(int32_t /*width*/, int32_t /*height*/) {
  // A flat record of 40 bytes filled by fixed offsets. It starts zeroed, so positions not written
  // below are 0.
  uint8_t token[40] = {};
  const int32_t id = GetDaeId();
  std::memcpy(token, &id, sizeof id);
  PutCode(token, 4, FourCC("SETV"));
  PutCode(token, 8, FourCC("WNRS"));
  PutCode(token, 12, FourCC("DGDN"));
  PutCode(token, 16, FourCC("Proc"));
  // The same identifier as at the start, repeated at offset 20. The new width and height are not
  // part of the record.
  std::memcpy(token + 20, &id, sizeof id);
  const int16_t zero = 0;
  const int16_t tokenSize = 38;
  std::memcpy(token + 30, &zero, sizeof zero);
  std::memcpy(token + 36, &tokenSize, sizeof tokenSize);
  DispatchToken(token);
}

}  // namespace rtas
