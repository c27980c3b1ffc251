/*
 * Provides both ends that the glue is tested between: a host that drives it and an instrument that
 * records what arrives. A scoped object swaps the global synth info for a factory of fake
 * instruments; tests create it before the host, so it also outlives the host. The host's
 * constructor resets the shared host state, registers the plug-in's identity and opens the
 * plug-in, after which processes are created by type code, rendered and ticked. Rendering only
 * notices a new block size, and the restart happens in a tick. The newest instrument is reached
 * through a file-wide pointer.
 */
#include "simulated_host.h"
#include "foundation/core/types.h"

#include <algorithm>
#include <cstring>

#include "plugin/rtas/host/dae.h"
#include "plugin/rtas/host/ui_loop.h"
#include "plugin/rtas/plugin_info.h"

namespace rtastest {

namespace {

// Does not own the instrument. The constructor sets it and the destructor clears it.
FakeInstrument* g_last = nullptr;

class FakeInfo : public VPlugin::ISynthInfo {
 public:
  // Keeps its own copy of the config, so the caller may pass a temporary.
  explicit FakeInfo(const FakeConfig& config) : m_config(config) {}
  const char* GetPresetExtension() override { return "preset"; }
  const char* GetBankExtension() override { return "bank"; }
  const char* GetMakerName() override { return "Tevrand"; }
  const char* GetProductName() override { return "Velmorin"; }
  const char* GetRegistryKey() override { return "Software\\Tevrand\\Velmorin"; }
  int32_t GetVstVersion() override { return 2400; }
  int32_t GetPresetVersion() override { return 101; }
  void InitializeSynth(int32_t) override {}
  void UninitializeSynth() override {}
  void InitializeSynthCustom() override {}
  void UninitializeSynthCustom() override {}
  // Each call makes a new instrument with its own copy of the config. The factory neither keeps
  // nor deletes it.
  vst::AudioEffect* CreateEffect(vst::HostCallback host) override {
    return new FakeInstrument(host, m_config);
  }

 private:
  FakeConfig m_config;
};

}  // namespace

// --- FakeInstrument ------------------------------------------------------------------------

class FakeInstrument::Editor : public vst::AEffEditor {
 public:
  // The rectangle is ordered top, left, bottom, right, so height comes before width: the default
  // 300 by 200 editor gives {0, 0, 200, 300}.
  Editor(AudioEffect* effect, int16_t width, int16_t height)
      : AEffEditor(effect), m_rect{0, 0, height, width} {}
  bool getRect(vst::ERect** rect) override {
    *rect = &m_rect;
    return true;
  }
  bool open(void* parent) override {
    AEffEditor::open(parent);
    return true;
  }

 private:
  vst::ERect m_rect;
};

// The base class takes the parameter count from the argument, because the member config is not yet
// constructed at that point.
FakeInstrument::FakeInstrument(vst::HostCallback host, const FakeConfig& fakeConfig)
    : AudioEffectX(host, 1, static_cast<int32_t>(fakeConfig.params.size())), config(fakeConfig) {
  for (const FakeConfig::Param& p : config.params) values.push_back(p.value);
  setNumInputs(config.inputs);
  setNumOutputs(config.outputs);
  canProcessReplacing(config.replacing);
  programsAreChunks(true);
  setUniqueID(SimulatedHost::kProductCode);
  // The base class gets only a raw pointer, while m_fakeEditor owns the editor. Without the option
  // there is no editor at all.
  if (config.editor) {
    m_fakeEditor = std::make_unique<Editor>(this, config.editorWidth, config.editorHeight);
    setEditor(m_fakeEditor.get());
  }
  // Up to 4096 entries the vectors do not reallocate while blocks are rendered, so references a
  // test holds to earlier entries stay valid.
  events.reserve(4096);
  times.reserve(4096);
  g_last = this;
}

FakeInstrument::~FakeInstrument() {
  // If a newer instrument has been made since, the pointer belongs to that one and must stay.
  if (g_last == this) g_last = nullptr;
}

FakeInstrument* FakeInstrument::Last() { return g_last; }

// Answers only the parameter properties query, and only for a valid index and a non-null record.
// Everything else goes to the base class.
intptr_t FakeInstrument::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt) {
  if (opcode == vst::effGetParameterProperties && ptr != nullptr && index >= 0 &&
      index < static_cast<int32_t>(config.params.size())) {
    // The properties record's flags field follows three floats and a 64-byte label.
    const int32_t flags = config.params[static_cast<size_t>(index)].isSwitch ? 1 : 0;
    // Three 4-byte floats and the 64-byte label give the offset 12 + 64 = 76. Only the flags are
    // written; the rest of the record stays as the caller left it.
    std::memcpy(static_cast<char*>(ptr) + 76, &flags, sizeof flags);
    return 1;
  }
  return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
}

void FakeInstrument::processReplacing(float** inputs, float** outputs, int32_t frames) {
  ++processCalls;
  // The time is stored by value, as the host may reuse its record. When the host has none, nothing
  // is added, so times can be shorter than processCalls.
  if (vst::VstTimeInfo* time = HostTime()) times.push_back(*time);
  for (int32_t c = 0; c < config.outputs; ++c) {
    for (int32_t i = 0; i < frames; ++i) {
      // Outputs without a matching input are fed zero and so carry just kMark.
      const float in = c < config.inputs ? inputs[c][i] : 0.0f;
      outputs[c][i] = 2.0f * in + kMark;
    }
  }
}

void FakeInstrument::process(float** inputs, float** outputs, int32_t frames) {
  ++processCalls;
  for (int32_t c = 0; c < config.outputs; ++c) {
    for (int32_t i = 0; i < frames; ++i) {
      const float in = c < config.inputs ? inputs[c][i] : 0.0f;
      outputs[c][i] += 2.0f * in + kMark;
    }
  }
}

int32_t FakeInstrument::processEvents(vst::VstEvents* list) {
  for (int32_t i = 0; i < list->numEvents; ++i) {
    // Copies the event, since the list belongs to the caller. Entries are read as MIDI events
    // without a look at their type, and they pile up across blocks.
    events.push_back(*reinterpret_cast<vst::VstMidiEvent*>(list->events[i]));
  }
  return 1;
}

void FakeInstrument::setParameter(int32_t index, float value) {
  // The index is logged before the range check, so calls with an invalid index are visible to
  // tests too, although they change no value.
  setParameterCalls.push_back(index);
  if (index >= 0 && index < static_cast<int32_t>(values.size())) {
    values[static_cast<size_t>(index)] = value;
  }
}

float FakeInstrument::getParameter(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(values.size())
             ? values[static_cast<size_t>(index)]
             : 0.0f;
}

// The index must be valid here; unlike getParameter, there is no fallback.
void FakeInstrument::getParameterName(int32_t index, char* text) {
  vst::CopyHostString(text, config.params[static_cast<size_t>(index)].name.c_str(),
                      vst::kVstMaxNameLen);
}

void FakeInstrument::getParameterDisplay(int32_t index, char* text) {
  // A value of 0.5 is shown as "0.500 Hz".
  VFoundation::VSPrintf(text, vst::kVstMaxNameLen, "%.3f Hz", getParameter(index));
}

// Hands out a pointer into config.chunk, not a copy, so it holds only while the instrument lives
// and the chunk is unchanged. The default text gives a size of 10.
int32_t FakeInstrument::getChunk(void** data, bool /*isPreset*/) {
  *data = config.chunk.data();
  return static_cast<int32_t>(config.chunk.size());
}

int32_t FakeInstrument::setChunk(void* data, int32_t byteSize, bool /*isPreset*/) {
  // The explicit length keeps zero bytes inside the data. The bytes are stored even when the
  // configured answer reports a failed read.
  lastSetChunk.assign(static_cast<const char*>(data), static_cast<size_t>(byteSize));
  return config.setChunkAnswer;
}

void FakeInstrument::setSampleRate(float rate) {
  sampleRates.push_back(rate);
  AudioEffectX::setSampleRate(rate);
}

// Remembers the synth info in force before replacing it, so nested objects restore correctly when
// destroyed in reverse order.
ScopedFakeInstrument::ScopedFakeInstrument(const FakeConfig& config)
    : m_info(std::make_unique<FakeInfo>(config)), m_previous(VPlugin::GetSynthInfo()) {
  VPlugin::SetSynthInfo(m_info.get());
}

// The old info is put back before m_info is freed, as members are destroyed after this body; the
// global never points to a deleted object.
ScopedFakeInstrument::~ScopedFakeInstrument() { VPlugin::SetSynthInfo(m_previous); }

// --- host ----------------------------------------------------------------------------------

Buffers::Buffers(int32_t channels, int32_t frames, float value)
    : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), value)) {
  // The pointers lead into the channel vectors, so these must not be resized, and a copy of the
  // struct would still point into the original.
  for (auto& channel : data) pointers.push_back(channel.data());
}

// The reset and the cleared failure setting remove what an earlier test left in the shared state.
// The identity is registered before NewPlugIn, whose result is stored, not checked, so a test can
// examine a failed opening.
SimulatedHost::SimulatedHost() {
  rtashost::Dae::Get().Reset();
  rtashost::SetInitializeFailure(rtashost::InitFailure::kNone);
  rtas::StoreRtasPluginInfo("Tevrand", "Velmorin", kProductCode, 2, 1);
  m_openResult = NewPlugIn(0);
}

// Close removes the process from the list, which is what ends the loop. Processes go before the
// group whose types created them.
SimulatedHost::~SimulatedHost() {
  while (!m_processes.empty()) Close(m_processes.back());
  rtas::DestroyGroup();
  rtas::FreeRtasPluginInfo();
  rtashost::Dae::Get().Reset();
}

rtashost::CEffectType* SimulatedHost::Type(const char* code) const {
  rtas::CTemplateNoUIGroup* group = rtas::GetPluginGroup();
  // The length test comes before the four characters are read, so a shorter code gives null and no
  // read past its end.
  if (group == nullptr || std::strlen(code) != 4) return nullptr;
  const int32_t wanted = vst::FourCharCode(code[0], code[1], code[2], code[3]);
  for (int32_t i = 0; i < group->GetNumTypes(); ++i) {
    if (group->GetType(i)->GetTypeCode() == wanted) return group->GetType(i);
  }
  return nullptr;
}

rtas::CTemplateNoUIProcessRTAS* SimulatedHost::Open(const char* code) {
  rtashost::CEffectType* type = Type(code);
  if (type == nullptr) return nullptr;
  auto* process = dynamic_cast<rtas::CTemplateNoUIProcessRTAS*>(type->CreateProcess());
  // The list lets the destructor close whatever a test leaves open; the caller gets a pointer it
  // must not delete.
  if (process != nullptr) m_processes.push_back(process);
  return process;
}

void SimulatedHost::Close(rtas::CTemplateNoUIProcessRTAS* process) {
  // Taken off the list first, so the destructor will not destroy the same process again.
  std::erase(m_processes, process);
  rtashost::CEffectType::DestroyProcess(static_cast<rtashost::CProcess*>(process));
}

void SimulatedHost::Render(rtas::CTemplateNoUIProcessRTAS* process, float** inputs, float** outputs,
                           int32_t frames) {
  process->RenderAudio(inputs, outputs, frames);
  // Cleared only after the block has consumed the packets. A process without a MIDI client has
  // nothing to clear.
  if (rtashost::CDirectMidiClient* client = process->GetMidiClient()) client->ClearPending();
}

void SimulatedHost::Tick() { rtashost::PumpMessages(30); }

std::vector<uint8_t> SimulatedHost::SaveChunk(rtas::CTemplateNoUIProcessRTAS* process) {
  const int32_t type = rtashost::FourCC("All ");
  int32_t size = 0;
  EXPECT_EQ(process->GetChunkSize(type, &size), 0);
  // The size query comes first so the buffer can hold the whole answer. The record is then cut to
  // the total size its header states. A failed EXPECT marks the test as failed but does not stop
  // this function.
  std::vector<uint8_t> record(static_cast<size_t>(size));
  auto* header = reinterpret_cast<rtashost::ChunkHeader*>(record.data());
  EXPECT_EQ(process->GetChunk(type, header, size), 0);
  record.resize(static_cast<size_t>(header->totalSize));
  return record;
}

// The record must start with a chunk header, as SaveChunk produces it. The result is returned
// unchecked, so tests can also try records that should be refused.
int32_t SimulatedHost::RestoreChunk(rtas::CTemplateNoUIProcessRTAS* process,
                                    const std::vector<uint8_t>& record) {
  return process->SetChunk(rtashost::FourCC("All "),
                           reinterpret_cast<const rtashost::ChunkHeader*>(record.data()),
                           static_cast<int32_t>(record.size()));
}

std::string ValueText(rtashost::CPluginControl* control, int32_t value) {
  char text[64] = {};
  // The length passed is one less than the zeroed buffer, which leaves room for the terminating
  // zero.
  control->GetValueString(text, 63, value);
  return text;
}

}  // namespace rtastest
