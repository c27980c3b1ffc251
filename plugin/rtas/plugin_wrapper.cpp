/*
 * Runs one VST 2 effect per wrapper and translates between it and an RTAS process. LoadPlugin
 * creates the effect, stores the wrapper's address in its record and copies its entry points;
 * later calls go down through Dispatcher or those pointers, and the effect's requests come back
 * through WrapperHostCallback, which finds the wrapper by that address. MIDI bytes gather in one
 * event block until Process swaps the two blocks, sends the gathered one and runs the audio. The
 * wrapper list, timer and idle flags are shared between wrappers, so load and teardown order
 * matters. A null m_effect means no effect, and methods then answer neutral values.
 */
#include "plugin/rtas/plugin_wrapper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "plugin/synth_info.h"
#include "plugin/vst/audio_effect.h"

namespace rtas {

namespace {

constexpr int32_t kIdlePumpMs = 20;
constexpr int32_t kClosePumpMs = 200;
constexpr int32_t kTimerPeriodMs = 20;
constexpr double kDefaultTempo = 120.0;
// Host requests our VST layer does not name.
constexpr int32_t kAudioMasterPinConnected = 4;
constexpr int32_t kAudioMasterTempoAt = 10;
constexpr int32_t kAudioMasterGetDirectory = 41;

// The parameter properties record of the VST 2 interface (effGetParameterProperties).
struct ParameterProperties {
  // The effect writes straight into this record through the dispatcher's pointer, so the order,
  // types and sizes of the fields are a binary contract and must not be rearranged.
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  // The one field read in this code: IsParameterSwitch tests its lowest bit.
  int32_t flags;
  int32_t minInteger;
  int32_t maxInteger;
  int32_t stepInteger;
  int32_t largeStepInteger;
  char shortLabel[8];
  int16_t displayIndex;
  char category;
  char numParametersInCategory;
  int16_t reserved;
  char categoryLabel[24];
  char future[16];
};
constexpr int32_t kParameterIsSwitch = 1;

// Counts constructed wrappers, loaded or not, and decides when the window class is registered and
// unregistered. The timer follows g_loaded instead.
std::atomic<int32_t> g_wrapperCount{0};
// Wrappers that have been through LoadPlugin, in load order. A wrapper must leave this list before
// its memory goes, because the timer procedure calls through these pointers.
std::vector<CPluginWrapperLite_RTAS*> g_loaded;
uintptr_t g_timerId = 0;
// Raised by an effect's audioMasterNeedIdle request and kept up or lowered in Idle by what effIdle
// answers.
std::atomic<bool> g_needsIdle{false};
// Stops audioMasterIdle from nesting: pumping messages can run code that makes the same request
// again.
std::atomic<bool> g_inIdlePump{false};

// One capability question an effect may ask, with the answer it gets. The text is matched exactly,
// including case.
struct CanDoEntry {
  const char* text;
  int32_t answer;
};
constexpr CanDoEntry kCanDo[] = {
    {"sendVstEvents", 1},
    {"sendVstMidiEvent", 1},
    {"sendVstTimeInfo", 1},
    {"receiveVstEvents", 0},
    {"receiveVstMidiEvent", 0},
    {"receiveVstTimeInfo", 0},
    {"reportConnectionChanges", 1},
    {"acceptIOChanges", 0},
    {"sizeWindow", 1},
    {"asyncProcessing", 0},
    {"offline", 0},
    {"supplyIdle", 1},
    {"supportShell", 0},
    {"openFileSelector", 0},
    {"editFile", 0},
    {"closeFileSelector", 0},
};

// Searches the table from the top. A null question and a text that is not listed both get 0, the
// same answer as a listed capability that is refused.
int32_t CanDo(const char* text) {
  if (text == nullptr) return 0;
  for (const CanDoEntry& entry : kCanDo) {
    if (std::strcmp(entry.text, text) == 0) return entry.answer;
  }
  return 0;
}

// The effect can call the host before LoadPlugin has written resvd1, for instance while it is
// being created, so callers have to test the result for null.
CPluginWrapperLite_RTAS* WrapperOf(vst::AEffect* effect) {
  return effect != nullptr ? reinterpret_cast<CPluginWrapperLite_RTAS*>(effect->resvd1) : nullptr;
}

// A tempo a block may divide by: anything below 1 (and NaN) counts as the default.
double UsableTempo(double tempo) { return tempo >= 1.0 ? tempo : kDefaultTempo; }

}  // namespace

// --- construction --------------------------------------------------------------------------

CPluginWrapperLite_RTAS::CPluginWrapperLite_RTAS()
    : m_lastHostPosition(std::numeric_limits<double>::quiet_NaN()) {
  // The blocks live on the heap and are swapped by pointer, so the event pointers set below stay
  // valid for the wrapper's whole life.
  m_blocks[0] = std::make_unique<EventBlock>();
  m_blocks[1] = std::make_unique<EventBlock>();
  for (auto& block : m_blocks) {
    // Entry i is tied to record i once, here. Adding an event then needs no pointer work: filling
    // the next record and raising numEvents is enough.
    for (int32_t i = 0; i < kMaxEvents; ++i) {
      block->events[static_cast<size_t>(i)] =
          reinterpret_cast<vst::VstEvent*>(&block->records[static_cast<size_t>(i)]);
    }
  }
  m_filling = m_blocks[0].get();
  m_sending = m_blocks[1].get();
  // Gives an effect that asks for the time before the first Process a usable answer: 44100 Hz, 120
  // beats per minute and 4/4.
  m_timeInfo.sampleRate = 44100.0;
  m_timeInfo.tempo = kDefaultTempo;
  m_timeInfo.timeSigNumerator = 4;
  m_timeInfo.timeSigDenominator = 4;
  // The time signature is not marked valid yet; Process adds that flag once the host has supplied
  // one.
  m_timeInfo.flags = vst::kVstPpqPosValid | vst::kVstTempoValid;
  // fetch_add answers the count before the addition, so 0 identifies the first wrapper, which
  // registers the class that all editor windows use.
  if (g_wrapperCount.fetch_add(1) == 0) {
    rtashost::RegisterWindowClass(kWrapperWindowClass, &WrapperWindowProc);
  }
}

CPluginWrapperLite_RTAS::~CPluginWrapperLite_RTAS() {
  // Has to come before m_effect is cleared, because CloseEditor does nothing without an effect and
  // the window would be left behind.
  if (m_editorOpen) CloseEditor();
  // Skipped after UnloadPlugin, which has already sent effClose and cleared the pointer, so the
  // effect is not closed twice.
  if (m_effect != nullptr) {
    Dispatcher(vst::effClose, 0, 0, nullptr, 0.0f);
    m_effect = nullptr;
  }
  FreeScratch();
  // A previous count of 1 means this was the last wrapper. Its editor window has been closed
  // above, before the class goes.
  if (g_wrapperCount.fetch_sub(1) == 1) rtashost::UnregisterWindowClass(kWrapperWindowClass);
  // A wrapper that never went through LoadPlugin is not in the list, and then the timer is left
  // alone.
  const auto found = std::find(g_loaded.begin(), g_loaded.end(), this);
  if (found != g_loaded.end()) {
    g_loaded.erase(found);
    // The last wrapper to leave stops the timer. Resetting the identifier to 0 lets
    // GetWrapperTimerId report it as stopped.
    if (g_loaded.empty() && g_timerId != 0) {
      rtashost::KillThreadTimer(g_timerId);
      g_timerId = 0;
    }
  }
  // Comes after the removal from g_loaded: a timer tick delivered by this pump can no longer reach
  // the object being destroyed.
  rtashost::PumpMessages(kClosePumpMs);
}

CPluginWrapperLite_RTAS* CreatePluginWrapper() {
  // Allocation of the object itself answers null instead of throwing, so the caller must test the
  // result.
  return new (std::nothrow) CPluginWrapperLite_RTAS();
}

void CPluginWrapperLite_RTAS::SetCallback(ITemplateProcess* /*process*/,
                                          CPluginWrapperCallback_RTAS* callback) {
  // Only the callback is kept; the process argument is not used. Passing null detaches the
  // process, and the host callback then skips its notifications.
  m_callback = callback;
}

// The object deletes itself, so the caller's pointer is dead after this call.
void CPluginWrapperLite_RTAS::Release() { delete this; }

bool CPluginWrapperLite_RTAS::LoadPlugin(const char* path) {
  // The path is stored, cut to 259 characters, but does not select what is created: the instance
  // comes from the library the wrapper itself is linked into.
  m_path = path != nullptr ? std::string(path).substr(0, 259) : std::string();
  vst::AEffect* effect = VPlugin::CreatePluginInstance(&WrapperHostCallback, 2400);
  // Nothing is taken from a record that fails this test. m_effect then stays null, which the other
  // methods check before they use it.
  if (effect != nullptr && effect->dispatcher != nullptr && effect->magic == vst::kEffectMagic) {
    // Must precede effOpen: an effect may call the host while it opens, and WrapperHostCallback
    // finds this wrapper through the field.
    effect->resvd1 = reinterpret_cast<intptr_t>(this);
    m_effect = effect;
    m_dispatcher = effect->dispatcher;
    m_process = effect->process;
    m_processReplacing = effect->processReplacing;
    m_setParameter = effect->setParameter;
    m_getParameter = effect->getParameter;
    m_uniqueId = effect->uniqueID;
    // Sent through Dispatcher, which needs both m_effect and m_dispatcher, so those are assigned
    // first.
    Dispatcher(vst::effOpen, 0, 0, nullptr, 0.0f);
    // Program 0 is selected only for an effect that answers effIdentify with this code; others
    // keep the program they opened with.
    if (Dispatcher(vst::effIdentify, 0, 0, nullptr, 0.0f) ==
        vst::FourCharCode('N', 'v', 'E', 'f')) {
      Dispatcher(vst::effSetProgram, 0, 0, nullptr, 0.0f);
    }
    // Read after effOpen, so channel counts the effect settles while opening are the ones used.
    m_numInputs = effect->numInputs;
    m_numOutputs = effect->numOutputs;
    // One zeroed flag per parameter, with a negative count taken as none. Until this line
    // GetNumParameters answers 0, so automation and edit requests made during effOpen are dropped
    // as out of range.
    m_parameterFlags.assign(static_cast<size_t>(std::max(effect->numParams, 0)), 0);
    // The larger of the two directions, and never below 2. An effect with 0 inputs and 2 outputs
    // gives 2; one with 2 inputs and 6 outputs gives 6.
    m_channelCount = std::max({m_numInputs, m_numOutputs, 2});
    OnPluginLoaded();
  }
  // The list is still empty only for the first wrapper, so the test has to come before push_back
  // or the timer would never start.
  if (g_loaded.empty()) g_timerId = rtashost::SetThreadTimer(kTimerPeriodMs, &WrapperTimerProc);
  g_loaded.push_back(this);
  return true;
}

bool CPluginWrapperLite_RTAS::UnloadPlugin() {
  // The editor goes first, while the effect is still there to receive effEditClose.
  if (m_editorOpen) CloseEditor();
  Dispatcher(vst::effClose, 0, 0, nullptr, 0.0f);
  // From here Dispatcher answers 0 without calling anything. The wrapper stays in g_loaded until
  // it is destroyed, and the timer's Idle relies on that check.
  m_effect = nullptr;
  return true;
}

// --- editor --------------------------------------------------------------------------------

bool CPluginWrapperLite_RTAS::GetEditorSize(int32_t* width, int32_t* height) {
  if (m_effect == nullptr || width == nullptr || height == nullptr) return false;
  // The effect overwrites this pointer with the address of its own rectangle. If it leaves the
  // pointer alone, the last rectangle the wrapper copied is used.
  vst::ERect* rect = &m_editorRect;
  Dispatcher(vst::effEditGetRect, 0, 0, &rect, 0.0f);
  // An editor that answers no rectangle leaves the wrapper's own as the answer.
  if (rect == nullptr) rect = &m_editorRect;
  *width = rect->right;
  *height = rect->bottom;
  return true;
}

bool CPluginWrapperLite_RTAS::OpenEditor(rtashost::WindowHandle parent, int32_t x, int32_t y) {
  if (m_effect == nullptr) return false;
  if (!m_editorOpen) {
    // Starts as a 5 by 5 placeholder, because the effect needs a parent window to open in before
    // it is asked for its size.
    m_editorWindow =
        rtashost::CreateChildWindow(kWrapperWindowClass, "PluginWindow", parent, 0, 30, 5, 5);
    // The link by which WrapperWindowProc gets from a window back to its wrapper.
    rtashost::SetWindowUserData(m_editorWindow, this);
    if ((m_effect->flags & vst::kEffFlagsHasEditor) != 0) {
      Dispatcher(vst::effEditOpen, 0, 0, m_editorWindow, 0.0f);
      // Starts as null so that an effect that gives no rectangle leaves m_editorRect as it was.
      vst::ERect* rect = nullptr;
      Dispatcher(vst::effEditGetRect, 0, 0, &rect, 0.0f);
      // Copied, since the rectangle itself belongs to the effect.
      if (rect != nullptr) m_editorRect = *rect;
    }
    const int32_t width = m_editorRect.right - m_editorRect.left;
    const int32_t height = m_editorRect.bottom - m_editorRect.top;
    rtashost::MoveChildWindow(m_editorWindow, x, y, width, height);
    m_editorWidth = width;
    m_editorHeight = height;
    // Sent by hand because Idle leaves the editor out until m_editorOpen is set.
    Dispatcher(vst::effEditIdle, 0, 0, nullptr, 0.0f);
    // Shown only once the effect has opened in it and it has its position and size.
    rtashost::ShowChildWindow(m_editorWindow);
    m_editorOpen = true;
  }
  // Runs on every call, also when the editor was already open: the size is reported and applied
  // again, while x and y have an effect only on the first opening.
  m_editorWidth = m_editorRect.right;
  m_editorHeight = m_editorRect.bottom;
  if (m_callback != nullptr) m_callback->OnSizeWindow(m_editorWidth, m_editorHeight);
  rtashost::ResizeChildWindow(m_editorWindow, m_editorWidth, m_editorHeight);
  m_editorOpen = true;
  return true;
}

bool CPluginWrapperLite_RTAS::CloseEditor() {
  if (m_effect == nullptr) return false;
  if (m_editorOpen) {
    // Cleared before the effect is told, so an Idle or a second CloseEditor that arrives during
    // the teardown finds the editor closed and does nothing.
    m_editorOpen = false;
    // Goes out while the parent window still exists, so the effect can take down what it put
    // inside it.
    Dispatcher(vst::effEditClose, 0, 0, nullptr, 0.0f);
    rtashost::DestroyChildWindow(m_editorWindow);
    m_editorWindow = nullptr;
  }
  return true;
}

void CPluginWrapperLite_RTAS::SetEditorSize(int32_t width, int32_t height) {
  // Records the size an effect asked for; the window itself is not touched here.
  m_editorWidth = width;
  m_editorHeight = height;
}

intptr_t WrapperWindowProc(rtashost::WindowHandle window, int32_t message) {
  if (message == rtashost::kWmClose) {
    if (auto* wrapper =
            static_cast<CPluginWrapperLite_RTAS*>(rtashost::GetWindowUserData(window))) {
      // Unlinked before closing, so a further close message for the same window gets the default
      // handling instead of reaching the wrapper.
      rtashost::SetWindowUserData(window, nullptr);
      wrapper->CloseEditor();
      // CloseEditor destroyed the window: nothing is left for the default handling.
      return 0;
    }
  }
  return rtashost::DefaultWindowProc(window, message);
}

// --- set-up and parameters -----------------------------------------------------------------

void CPluginWrapperLite_RTAS::GetChannelCount(int32_t* count) {
  if (count != nullptr) *count = m_channelCount;
}

void CPluginWrapperLite_RTAS::SetSampleRate(float rate) {
  // Written as a negated range so that NaN, which fails both comparisons, is also replaced by
  // 44100. A rate of 0 becomes 44100 too, while 96000 passes. Process depends on this, because it
  // divides by m_sampleRate.
  if (!(rate >= 15000.0f && rate <= 200000.0f)) rate = 44100.0f;
  m_sampleRate = static_cast<int32_t>(rate);
  m_timeInfo.sampleRate = rate;
  if (m_effect != nullptr) Dispatcher(vst::effSetSampleRate, 0, 0, nullptr, rate);
}

void CPluginWrapperLite_RTAS::SetBlockSize(int32_t frames) {
  // The scratch buffers are sized from m_blockSize, so they are dropped before the change and
  // built again after it.
  FreeScratch();
  // A negative size becomes 0. With 0, AllocateScratch still makes buffers of one sample.
  m_blockSize = std::max(frames, 0);
  if (m_effect != nullptr)
    Dispatcher(vst::effSetBlockSize, m_blockSize, m_blockSize, nullptr, 0.0f);
  AllocateScratch();
}

int32_t CPluginWrapperLite_RTAS::GetNumParameters() {
  // Counts the flags and not the effect's record, so the number stays as it was at load and
  // matches the range of the flag vector.
  return m_effect != nullptr ? static_cast<int32_t>(m_parameterFlags.size()) : 0;
}

float CPluginWrapperLite_RTAS::GetParameter(int32_t index) {
  if (index < 0 || index >= GetNumParameters()) return 0.0f;
  return GetParameterDirect(index);
}

void CPluginWrapperLite_RTAS::SetParameter(int32_t index, float value) {
  // A flagged parameter is left out without notice; the flag comes from an automation value
  // outside 0 to 1.
  if (index < 0 || index >= GetNumParameters() || IsParameterFlagged(index)) return;
  // A value equal to the effect's current one is not sent, so repeated settings cost the effect
  // nothing.
  if (value != GetParameterDirect(index)) SetParameterDirect(index, value);
}

bool CPluginWrapperLite_RTAS::IsParameterFlagged(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(m_parameterFlags.size()) &&
         m_parameterFlags[static_cast<size_t>(index)] != 0;
}

// Nothing but the next LoadPlugin clears a flag, so a parameter that was flagged once stays closed
// to SetParameter.
void CPluginWrapperLite_RTAS::FlagParameter(int32_t index) {
  if (index >= 0 && index < static_cast<int32_t>(m_parameterFlags.size())) {
    m_parameterFlags[static_cast<size_t>(index)] = 1;
  }
}

void CPluginWrapperLite_RTAS::ReadParameterText(int32_t opcode, int32_t index, char* text) {
  if (text == nullptr) return;
  // Cleared before the index is tested, so a bad index or an effect that writes nothing yields an
  // empty text instead of old bytes.
  std::memset(text, 0, kParameterTextSize);
  if (index >= 0 && index < GetNumParameters()) {
    Dispatcher(opcode, index, 0, text, 0.0f);
    // Ends the text even when the effect filled all 64 bytes without a terminator.
    text[kParameterTextSize - 1] = '\0';
  }
}

void CPluginWrapperLite_RTAS::GetParameterName(int32_t index, char* text) {
  ReadParameterText(vst::effGetParamName, index, text);
}

void CPluginWrapperLite_RTAS::GetParameterLabel(int32_t index, char* text) {
  ReadParameterText(vst::effGetParamLabel, index, text);
}

void CPluginWrapperLite_RTAS::GetParameterDisplay(int32_t index, char* text) {
  ReadParameterText(vst::effGetParamDisplay, index, text);
}

bool CPluginWrapperLite_RTAS::IsParameterSwitch(int32_t index) {
  if (index < 0 || index >= GetNumParameters()) return false;
  // Zeroed first: an effect that does not know the opcode leaves the flags at 0, and the parameter
  // counts as continuous.
  ParameterProperties properties{};
  Dispatcher(vst::effGetParameterProperties, index, 0, &properties, 0.0f);
  return (properties.flags & kParameterIsSwitch) != 0;
}

bool CPluginWrapperLite_RTAS::Resume() {
  if (m_effect == nullptr) return false;
  // The on state is passed in both index and value; Suspend sends 0 in both.
  Dispatcher(vst::effMainsChanged, 1, 1, nullptr, 0.0f);
  return true;
}

bool CPluginWrapperLite_RTAS::Suspend() {
  if (m_effect == nullptr) return false;
  Dispatcher(vst::effMainsChanged, 0, 0, nullptr, 0.0f);
  return true;
}

// Does not check the index. GetParameter and SetParameter test the range first, and other callers
// must do the same.
float CPluginWrapperLite_RTAS::GetParameterDirect(int32_t index) {
  return m_effect != nullptr && m_getParameter != nullptr ? m_getParameter(m_effect, index) : 0.0f;
}

void CPluginWrapperLite_RTAS::SetParameterDirect(int32_t index, float value) {
  if (m_effect != nullptr && m_setParameter != nullptr) m_setParameter(m_effect, index, value);
}

// --- audio ---------------------------------------------------------------------------------

void CPluginWrapperLite_RTAS::AddMidiEvent(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
                                           int32_t offset) {
  EventBlock& block = *m_filling;
  // With 1024 events already waiting, a further one is dropped without a report; those already
  // stored keep their order.
  if (block.numEvents >= kMaxEvents) return;
  vst::VstMidiEvent& event = block.records[static_cast<size_t>(block.numEvents)];
  // Records are reused from block to block, so leftovers of an earlier event are wiped before the
  // fields are set.
  event = vst::VstMidiEvent{};
  event.type = vst::kVstMidiType;
  event.byteSize = vst::kVstMidiEventByteSize;
  event.deltaFrames = offset;
  event.midiData[0] = static_cast<char>(b0);
  event.midiData[1] = static_cast<char>(b1);
  event.midiData[2] = static_cast<char>(b2);
  event.midiData[3] = static_cast<char>(b3);
  // Raised last, after the record is complete.
  ++block.numEvents;
}

void CPluginWrapperLite_RTAS::Process(float** buffers, int32_t frames, HostInfo* info) {
  if (m_effect == nullptr) return;
  if (info != nullptr) {
    m_timeInfo.timeSigNumerator = info->numerator;
    m_timeInfo.timeSigDenominator = info->denominator;
    m_timeInfo.flags |= vst::kVstTimeSigValid;
    // Every tempo below 1 becomes the default before anything divides by it.
    info->tempo = UsableTempo(info->tempo);
    // The last position starts as NaN, which equals nothing, so the first block takes the host's
    // position as given.
    if (info->position == m_lastHostPosition && info->playing != 0) {
      // A playing host that does not move its position: the position moves by itself, block
      // after block, until the host gives a new one.
      m_timeInfo.ppqPos += info->tempo / 60.0 * frames / m_sampleRate;
    } else {
      m_timeInfo.ppqPos = info->position;
    }
    // Keeps what the host said and not the advanced position; otherwise a host that repeats its
    // value would look as if it had moved.
    m_lastHostPosition = info->position;
    m_timeInfo.samplePos =
        m_sampleRate / (UsableTempo(m_timeInfo.tempo) / 60.0) * m_timeInfo.ppqPos;
    m_timeInfo.tempo = info->tempo;
    m_timeInfo.sampleRate = m_sampleRate;
    const bool playing = info->playing != 0;
    // Compares with the state the flags still hold from the previous block, so a change is marked
    // in the block where playback starts or stops.
    if (playing != ((m_timeInfo.flags & vst::kVstTransportPlaying) != 0)) {
      m_timeInfo.flags |= vst::kVstTransportChanged;
      if (playing) {
        m_timeInfo.flags |= vst::kVstTransportPlaying;
      } else {
        m_timeInfo.flags &= ~vst::kVstTransportPlaying;
      }
    }
  }
  // After the swap, events added while this block runs gather for the next one, and the effect
  // reads a list that no longer grows.
  std::swap(m_filling, m_sending);
  if (m_sending->numEvents > 0) {
    // The events are delivered before the audio call because their deltaFrames count from the
    // start of the block that follows.
    Dispatcher(vst::effProcessEvents, 0, 0, AsEvents(m_sending), 0.0f);
  }
  if ((m_effect->flags & vst::kEffFlagsCanReplacing) != 0) {
    ProcessReplacing(buffers, frames);
  } else {
    ProcessAccumulating(buffers, frames);
  }
  // Lasts for one block: without this reset the effect would see a transport change in each later
  // block.
  m_timeInfo.flags &= ~vst::kVstTransportChanged;
  // Emptied here so that the next swap hands AddMidiEvent an empty block.
  m_sending->numEvents = 0;
}

void CPluginWrapperLite_RTAS::ProcessReplacing(float** buffers, int32_t frames) {
  if (m_effect != nullptr && m_processReplacing != nullptr) {
    // The same buffers serve as inputs and outputs, so the effect works in place.
    m_processReplacing(m_effect, buffers, buffers, frames);
  }
}

void CPluginWrapperLite_RTAS::ProcessAccumulating(float** buffers, int32_t frames) {
  // Without scratch buffers, which SetBlockSize creates, the host's buffers are left as they are.
  if (m_effect == nullptr || m_process == nullptr || m_scratch.empty()) return;
  // The scratch buffers hold one block; a longer call runs in pieces of that size.
  const int32_t piece = std::max(m_blockSize, 1);
  // With a block size of 512 and 1200 frames the pieces are 512, 512 and 176 frames, starting at
  // 0, 512 and 1024.
  for (int32_t done = 0; done < frames; done += piece) {
    const int32_t n = std::min(piece, frames - done);
    for (size_t c = 0; c < m_scratch.size(); ++c) {
      // The accumulating call adds to its outputs, so they must start silent or the previous piece
      // would be heard again.
      std::fill_n(m_scratch[c].data(), n, 0.0f);
      m_offsetPointers[c] = buffers[c] + done;
    }
    m_process(m_effect, m_offsetPointers.data(), m_scratchPointers.data(), n);
    // The result replaces the input only after the call, since the effect was still reading from
    // these buffers. The caller must supply m_channelCount of them.
    for (size_t c = 0; c < m_scratch.size(); ++c)
      std::copy_n(m_scratch[c].data(), n, buffers[c] + done);
  }
}

void CPluginWrapperLite_RTAS::AllocateScratch() {
  if (m_channelCount <= 0) return;
  const auto channels = static_cast<size_t>(m_channelCount);
  // At least one sample per channel even for a block size of 0, which matches the smallest piece
  // ProcessAccumulating uses.
  m_scratch.assign(channels, std::vector<float>(static_cast<size_t>(std::max(m_blockSize, 1))));
  m_scratchPointers.resize(channels);
  m_offsetPointers.assign(channels, nullptr);
  // Taken only after the buffers have their final size, because resizing a vector may move its
  // data.
  for (size_t c = 0; c < channels; ++c) m_scratchPointers[c] = m_scratch[c].data();
}

void CPluginWrapperLite_RTAS::FreeScratch() {
  // The pointers are cleared along with the buffers, as they would otherwise refer to released
  // memory.
  m_scratch.clear();
  m_scratchPointers.clear();
  m_offsetPointers.clear();
}

int32_t CPluginWrapperLite_RTAS::GetLatency() {
  // Read from the live record, so a delay the effect changes later is seen at the next call.
  return m_effect != nullptr ? m_effect->initialDelay : 0;
}

// --- chunks --------------------------------------------------------------------------------

void CPluginWrapperLite_RTAS::GetChunkSize(int32_t* size) {
  if (m_effect == nullptr || size == nullptr) return;
  // The effect has to produce its chunk just to tell the size; the data stays its own and is
  // ignored here. Without an effect, size is not written, so callers preset it.
  void* data = nullptr;
  *size = static_cast<int32_t>(Dispatcher(vst::effGetChunk, 0, 0, &data, 0.0f));
}

int32_t CPluginWrapperLite_RTAS::GetChunk(void* destination, int32_t capacity) {
  if (m_effect == nullptr || destination == nullptr) return -1;
  void* data = nullptr;
  // The pointer leads into memory the effect owns, so the bytes are copied out at once.
  const auto size = static_cast<int32_t>(Dispatcher(vst::effGetChunk, 0, 0, &data, 0.0f));
  // An effect with no data gives 0, which is not a failure; -1 is kept for a missing effect, a
  // missing destination or too little room.
  if (data == nullptr || size <= 0) return 0;
  // Tested before the copy, so nothing is written when it does not fit: 900 bytes into a capacity
  // of 800 gives -1.
  if (size > capacity) return -1;
  std::memcpy(destination, data, static_cast<size_t>(size));
  return size;
}

bool CPluginWrapperLite_RTAS::SetChunk(const void* data, int32_t size) {
  if (m_effect == nullptr || size <= 0 || data == nullptr) return false;
  return Dispatcher(vst::effSetChunk, 0, size, const_cast<void*>(data), 0.0f) != 0;
}

// --- idle and dispatch ---------------------------------------------------------------------

void CPluginWrapperLite_RTAS::Idle() {
  // effIdle goes out only after a request. A nonzero answer asks for another round and keeps the
  // flag up; 0 lowers it until the next request.
  if (g_needsIdle.load()) g_needsIdle.store(Dispatcher(vst::effIdle, 0, 0, nullptr, 0.0f) != 0);
  if (m_editorOpen) Dispatcher(vst::effEditIdle, 0, 0, nullptr, 0.0f);
}

intptr_t CPluginWrapperLite_RTAS::DispatchForward(int32_t opcode, int32_t index, intptr_t value,
                                                  void* ptr, float opt) {
  return Dispatcher(opcode, index, value, ptr, opt);
}

bool CPluginWrapperLite_RTAS::HasProgramChunks() {
  return m_effect != nullptr && (m_effect->flags & vst::kEffFlagsProgramChunks) != 0;
}

int32_t CPluginWrapperLite_RTAS::GetUniqueID() { return m_effect != nullptr ? m_uniqueId : 0; }

intptr_t CPluginWrapperLite_RTAS::Dispatcher(int32_t opcode, int32_t index, intptr_t value,
                                             void* ptr, float opt) {
  // Calls for an effect that failed to load or was unloaded end here with 0, so several methods
  // can dispatch without a test of their own.
  if (m_effect == nullptr || m_dispatcher == nullptr) return 0;
  return m_dispatcher(m_effect, opcode, index, value, ptr, opt);
}

intptr_t CPluginWrapperLite_RTAS::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                           float opt) {
  return Dispatcher(opcode, index, value, ptr, opt);
}

// --- the host callback and the timer -------------------------------------------------------

intptr_t WrapperHostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt) {
  CPluginWrapperLite_RTAS* wrapper = WrapperOf(effect);
  CPluginWrapperCallback_RTAS* callback = wrapper != nullptr ? wrapper->GetCallback() : nullptr;
  switch (opcode) {
    case vst::audioMasterAutomate:
      if (wrapper == nullptr || index < 0 || index >= wrapper->GetNumParameters()) return 0;
      // A value inside 0 to 1 is passed on as automation. Anything else, NaN included, flags the
      // parameter and is not reported.
      if (opt >= 0.0f && opt <= 1.0f) {
        if (callback != nullptr) callback->OnParameterAutomated(index, opt);
      } else {
        wrapper->FlagParameter(index);
      }
      return 0;
    case vst::audioMasterVersion:
      return 2200;
    case vst::audioMasterCurrentId:
      return vst::FourCharCode('T', 'E', 'S', 'T');
    case vst::audioMasterIdle:
      if (wrapper == nullptr) return 0;
      // exchange answers the earlier state, so only the outermost request idles and pumps; a
      // nested one goes straight on to OnIdle.
      if (!g_inIdlePump.exchange(true)) {
        wrapper->Idle();
        rtashost::PumpMessages(kIdlePumpMs);
        g_inIdlePump.store(false);
      }
      if (callback != nullptr) callback->OnIdle();
      return 0;
    case kAudioMasterPinConnected:  // every pin is connected
    case vst::audioMasterWantMidi:
      return 0;
    case vst::audioMasterGetTime:
      // Hands out the wrapper's own record, not a copy. Process updates it before it calls the
      // effect, so the effect sees the position of the current block.
      return wrapper != nullptr ? reinterpret_cast<intptr_t>(wrapper->GetTimeInfo()) : 0;
    case kAudioMasterTempoAt:  // whole beats per minute times 10000
      if (wrapper == nullptr) return 1200000;
      // The fraction is cut before the multiplication: 128.7 gives 1280000. Without a wrapper the
      // answer stands for 120.
      return static_cast<intptr_t>(std::trunc(wrapper->GetTimeInfo()->tempo)) * 10000;
    case vst::audioMasterNeedIdle:
      g_needsIdle.store(true);
      return 1;
    case vst::audioMasterSizeWindow:
      if (wrapper == nullptr) return 0;
      // The width arrives in index and the height in value.
      if (callback != nullptr) callback->OnSizeWindow(index, static_cast<int32_t>(value));
      wrapper->SetEditorSize(index, static_cast<int32_t>(value));
      return 1;
    case vst::audioMasterGetSampleRate:
      return wrapper != nullptr && wrapper->GetSampleRate() > 0 ? wrapper->GetSampleRate() : 44100;
    case vst::audioMasterGetBlockSize:
      // The block size is 0 until the process sets a real one, and the effect is told 1024
      // meanwhile.
      return wrapper != nullptr && wrapper->GetBlockSize() > 0 ? wrapper->GetBlockSize() : 1024;
    case vst::audioMasterGetVendorString:
      if (ptr != nullptr)
        vst::CopyHostString(static_cast<char*>(ptr), "Tevrand", vst::kVstMaxVendorStrLen);
      return 0;
    case vst::audioMasterGetProductString:
      if (ptr != nullptr) {
        vst::CopyHostString(static_cast<char*>(ptr), "PluginWrapperLite",
                            vst::kVstMaxProductStrLen);
      }
      return 1;
    case vst::audioMasterCanDo:
      return CanDo(static_cast<const char*>(ptr));
    case kAudioMasterGetDirectory:
      return 0;
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
      // The same range test as for automation, so the process never receives an index beyond its
      // parameters.
      if (wrapper == nullptr || index < 0 || index >= wrapper->GetNumParameters()) return 0;
      if (callback != nullptr) {
        // The second argument is 1 when an edit begins and 0 when it ends.
        callback->OnParameterTouched(index, opcode == vst::audioMasterBeginEdit ? 1 : 0);
        callback->OnIdle();
      }
      return 1;
    default:
      return 0;
  }
}

void WrapperTimerProc() {
  // By index: a procedure may not add or remove wrappers, but the list is read afresh.
  for (size_t i = 0; i < g_loaded.size(); ++i) {
    CPluginWrapperLite_RTAS* wrapper = g_loaded[i];
    wrapper->Idle();
    // The callback is fetched after Idle, and is null once the process has detached itself.
    if (CPluginWrapperCallback_RTAS* callback = wrapper->GetCallback()) callback->OnTimer();
  }
}

uintptr_t GetWrapperTimerId() { return g_timerId; }

int32_t CountLoadedWrappers() { return static_cast<int32_t>(g_loaded.size()); }

}  // namespace rtas
