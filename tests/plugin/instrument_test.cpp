// The instrument in-process: identity, creation through the host callback, the MIDI map file,
// the queue of event lists, a library without its machine, and what host MIDI may hold.
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "app/sandbox_support.h"
#include "dsp/engine/graph.h"
#include "dsp/engine/graph_node.h"
#include "dsp/machine/graph_root.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/lfo/lfos.h"
#include "foundation/core/log.h"
#include "foundation/core/object.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"
#include "platform/interaction.h"
#include "plugin/instrument_fixture.h"
#include "plugin/midi_map.h"
#include "plugin/synth_info.h"
#include "plugin/velmorin.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;

using plugintest::VersionHost;
intptr_t SilentHost(vst::AEffect*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

TEST(SynthIdentity, UniqueIdentifierFromTheProductName) {
  EXPECT_EQ(MakeFourLetterID(HashProductName("Velmorin")), 0x4C756655);  // "UfuL"
  for (const char* name : {"", "A.B", "Velmorin2", "\xC3\xA9t\xC3\xA9", "x"}) {
    const auto id = static_cast<uint32_t>(MakeFourLetterID(HashProductName(name)));
    for (int i = 0; i < 4; ++i) {
      const char c = static_cast<char>(id >> (8 * i));
      EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << name;
    }
    EXPECT_EQ(MakeFourLetterID(HashProductName(name)), static_cast<int32_t>(id));
  }
  EXPECT_EQ(HashProductName("Velmorin") & 0x80000000u, 0u);
}

// A null host callback is never called; a host that answers 0 to the version gets nothing.
TEST(SynthCreation, NoInstrumentWithoutAHostThatAnswers) {
  EXPECT_EQ(CreatePluginInstance(nullptr, 2300), nullptr);
  EXPECT_EQ(CreatePluginInstance(&SilentHost, 2300), nullptr);
}

class MidiMapFile : public ::testing::Test {
 protected:
  // Parameters "Cutoff", "Amp" and "Rel", found without regard to letter case.
  static int32_t Lookup(const char* name) {
    const char* names[] = {"Cutoff", "Amp", "Rel"};
    for (int32_t i = 0; i < 3; ++i) {
      if (strcasecmp(names[i], name) == 0) return i;
    }
    return -1;
  }
  MidiMap Load(const std::string& xml) {
    const fs::path path = m_sandbox.Root() / "midimap.xml";
    std::ofstream(path) << xml;
    MidiMap map;
    map.Load(path.c_str(), &Lookup);
    return map;
  }
  testsupport::Sandbox m_sandbox;
};

TEST_F(MidiMapFile, TuplesMapControllersToParameters) {
  const MidiMap map = Load(R"(<root><map name="MidiMap">
      <tuple key="CUTOFF" value="CC74"/>
      <tuple key="Amp" value="cc1"/>
      <tuple key="Rel" value="CC1"/>
      <tuple key="Amp" value="CC200"/>
      <tuple key="Amp" value="cc99999999999999999999"/>
      <tuple key="Rel" value="cc"/>
      <tuple key="Nothing" value="CC5"/>
      <tuple key="Amp" value="MonoBend"/>
      <tuple key="Amp" value="Wheel"/>
    </map></root>)");
  ASSERT_EQ(map.GetSize(), MidiMap::kSize);
  struct Case {
    int32_t controller;
    int32_t parameter;
  };
  // CC1: the later tuple wins; "cc" alone names no controller; a name without parameter maps
  // to none; numbers past 127 and unknown names map nothing.
  for (const Case& c : {Case{74, 0}, Case{1, 2}, Case{0, -1}, Case{5, -1}, Case{133, 1},
                        Case{127, -1}, Case{200, -1}, Case{-1, -1}}) {
    EXPECT_EQ(map.ParameterOf(c.controller), c.parameter) << c.controller;
  }
  MidiMapItem item;
  EXPECT_TRUE(map.GetItem(5, &item));
  EXPECT_EQ(item.controller, 5);
  EXPECT_FALSE(map.GetItem(141, &item));
}

// A typo maps nothing (and says so in the log) rather than bank select or a neighbour.
TEST_F(MidiMapFile, MistypedControllerNamesMapNothing) {
  const MidiMap map = Load(R"(<root><map name="MidiMap">
      <tuple key="Amp" value="CC-1"/>
      <tuple key="Amp" value="CCx"/>
      <tuple key="Amp" value="CC"/>
      <tuple key="Rel" value="CC7abc"/>
      <tuple key="Rel" value="CC 7"/>
      <tuple key="Cutoff" value="cc0074"/>
      <tuple key="Cutoff" value="cc074"/>
    </map></root>)");
  for (int32_t c = 0; c < MidiMap::kSize; ++c) {
    EXPECT_EQ(map.ParameterOf(c), c == 74 ? 0 : -1) << c;
  }
}

// Instances of a process share the parsed map while the file is unchanged; each still looks
// up its own parameters, and a rewritten file is read anew.
TEST_F(MidiMapFile, AnUnchangedFileIsParsedOnce) {
  const int64_t parses = MidiMap::FileParseCount();
  const MidiMap first =
      Load(R"(<root><map name="midimap"><tuple key="Amp" value="CC7"/></map></root>)");
  MidiMap second;
  second.Load((m_sandbox.Root() / "midimap.xml").c_str(),
              [](const char* name) { return strcasecmp(name, "Amp") == 0 ? 9 : -1; });
  EXPECT_EQ(MidiMap::FileParseCount(), parses + 1);
  EXPECT_EQ(first.ParameterOf(7), 1);
  EXPECT_EQ(second.ParameterOf(7), 9);
  const MidiMap third =
      Load(R"(<root><map name="midimap"><tuple key="Amp" value="CC8"/></map></root>)");
  EXPECT_EQ(MidiMap::FileParseCount(), parses + 2);
  EXPECT_EQ(third.ParameterOf(7), -1);
  EXPECT_EQ(third.ParameterOf(8), 1);
}

TEST_F(MidiMapFile, UnusableFilesLeaveEveryControllerUnassigned) {
  for (const std::string& xml :
       {std::string(""), std::string("<root>"),
        std::string("<other><map name=\"midimap\">"
                    "<tuple key=\"Amp\" value=\"CC7\"/>"
                    "</map></other>"),
        std::string(R"(<root><map name="settings"><tuple key="Amp" value="CC7"/></map></root>)")}) {
    const MidiMap map = Load(xml);
    EXPECT_EQ(map.GetSize(), MidiMap::kSize) << xml;
    for (int32_t c = 0; c < MidiMap::kSize; ++c) EXPECT_EQ(map.ParameterOf(c), -1) << xml;
  }
  MidiMap missing;
  missing.Load((m_sandbox.Root() / "none.xml").c_str(), &Lookup);
  EXPECT_EQ(missing.GetSize(), MidiMap::kSize);
}

// The instrument created in this process, its library folder given by the test.
using InstrumentInProcess = plugintest::InstrumentFixture;

// The library's start lists the saved state's kinds in the class table, and an older
// document's "SynthProgram" names the preset's record.
TEST_F(InstrumentInProcess, TheSavedStateKindsHaveClassRecords) {
  for (const char* name : {"SynthParamTuple", "SynthPreset", "SynthBank"}) {
    const VFoundation::VClass* record = VFoundation::VClass::ClassWithName(name);
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(record->GetParent(), VFoundation::VObject::GetClass()) << name;
    EXPECT_EQ(record->GetVersion(), 1) << name;
    EXPECT_EQ(record->CreateInstance(), nullptr) << name;
  }
  EXPECT_EQ(VFoundation::VClass::ClassForAlias("SynthProgram"),
            VFoundation::VClass::ClassWithName("SynthPreset"));
}

TEST_F(InstrumentInProcess, MissingMachineAlertsWithoutBlockingAndRendersSilence) {
  platform::RecordingInteraction interaction;
  platform::ScopedInteraction scope(&interaction);
  std::unique_ptr<Velmorin> synth(new Velmorin(&VersionHost));
  const std::vector<platform::RecordingInteraction::Call> calls = interaction.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, platform::RecordingInteraction::Kind::kAlert);
  EXPECT_NE(calls[0].text.find("QOR definition not found: " + m_library.parent_path().string() +
                               "/Resources/Velmorin.qor"),
            std::string::npos)
      << calls[0].text;
  EXPECT_EQ(synth->getAeffect()->numParams, 0);
  // The log names the missing machine and the folders the data folder lacks.
  std::ifstream logFile(m_library.parent_path() / "Velmorin_runtime.log");
  const std::string log((std::istreambuf_iterator<char>(logFile)),
                        std::istreambuf_iterator<char>());
  const std::string data = m_library.parent_path().string();
  for (const std::string& line : {"QOR definition not found: " + data + "/Resources/Velmorin.qor\n",
                                  "Data folder not found: " + data + "/Resources\n",
                                  "Data folder not found: " + data + "/Presets\n",
                                  "Data folder not found: " + data + "/Settings\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
  float left[64], right[64];
  std::fill(std::begin(left), std::end(left), 1.0f);
  std::fill(std::begin(right), std::end(right), 1.0f);
  float* outputs[] = {left, right};
  synth->resume();
  synth->processReplacing(nullptr, outputs, 64);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(left[i] + right[i], 0.0f);
}

// The whole text of a file (empty when there is none).
std::string ReadText(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Two instruments of one process log into the one runtime log file, which the second starts
// afresh with the date; lines of either instrument then reach it.
TEST_F(InstrumentInProcess, ASecondInstrumentStartsTheLogFileAfresh) {
  LayOutData();
  const fs::path path = m_library.parent_path() / "Velmorin_runtime.log";
  auto read = [&] { return ReadText(path); };
  std::unique_ptr<Velmorin> first(new Velmorin(&VersionHost));
  VFoundation::VLog::Printf("before the second\n");
  ASSERT_NE(read().find("before the second\n"), std::string::npos);
  std::unique_ptr<Velmorin> second(new Velmorin(&VersionHost));
  VFoundation::VLog::Printf("after the second\n");
  const std::string text = read();
  EXPECT_EQ(text.find("before the second"), std::string::npos) << text;
  EXPECT_NE(text.find("after the second\n"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(
      text,
      std::regex(
          R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4}\n\[ Velmorin - Constructor START \])")))
      << text;
}

// The runtime log holds an instance's set-up lines once the host has the instance, and its
// closing lines once the host has closed it.
TEST_F(InstrumentInProcess, TheLogHoldsEachSetUpAndEachCloseOnceDone) {
  LayOutData();
  const fs::path path = m_library.parent_path() / "Velmorin_runtime.log";
  auto read = [&] { return ReadText(path); };
  for (int32_t instance = 0; instance < 2; ++instance) {
    SCOPED_TRACE(instance);
    vst::AEffect* effect = CreatePluginInstance(&VersionHost, 2400);
    ASSERT_NE(effect, nullptr);
    const std::string made = read();
    EXPECT_NE(made.find("Loading Graph...\n"), std::string::npos) << made;
    EXPECT_NE(made.find("[ Velmorin - Constructor END ]\n"), std::string::npos) << made;
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    const std::string closed = read();
    EXPECT_NE(closed.find("[ Velmorin - Destructor END ]\n"), std::string::npos) << closed;
    EXPECT_NE(closed.find("SynthBase [Destructor] END\n"), std::string::npos) << closed;
  }
}

// A process that dies while an instance sets up leaves every line the set-up logged until
// then in the runtime log: here it ends, without running any exit handler, as the editor is
// about to be made, after the instance's first logged line and after it loaded its machine.
// The first instance of a process opens the file; a later one begins the open file again.
TEST_F(InstrumentInProcess, ADeathDuringSetUpLeavesEveryLineLoggedUntilThen) {
  LayOutData();
  const fs::path path = m_library.parent_path() / "Velmorin_runtime.log";
  constexpr int kDied = 7;
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "a later instance" : "the first instance");
    fs::remove(path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      VFoundation::VLog::ReleaseSharedLog();  // no log file open yet in this process
      if (later && CreatePluginInstance(&VersionHost, 2400) == nullptr) _exit(1);
      SynthBase::SetEditorFactory([](IEditorHost&) { _exit(kDied); });
      CreatePluginInstance(&VersionHost, 2400);
      _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), kDied);
    const std::string text = ReadText(path);
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4})"
                         R"(\n\[ Velmorin - Constructor START \]\n[\s\S]*)"
                         R"(\n Loading Graph\.\.\.\n[\s\S]*\n Creating VelmorinEditor\.\.\.\n)")))
        << text;
    EXPECT_EQ(text.find("Constructor START"), text.rfind("Constructor START")) << text;
  }
}

// The runtime log file of a process that already has one, which reads its file as each line
// comes, before writing it: the file should then hold exactly the lines written since it was
// last begun (a line of the date begins it), every earlier line having reached it before this
// one was made. It counts the lines so checked and keeps the first one that found the file
// short.
class LogFileReadAtEachLine : public VFoundation::VLogFile {
 public:
  explicit LogFileReadAtEachLine(const fs::path& path) : VLogFile(path.c_str()), m_path(path) {}

  void WriteString(const char* line) override {
    if (line == nullptr) return;
    const std::lock_guard<std::mutex> guard(m_mutex);
    static const std::regex kDate(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4})");
    if (std::regex_match(line, kDate)) m_written.clear();
    const std::string text = ReadText(m_path);
    if (text != m_written && m_late.empty()) {
      m_late = "as \"" + std::string(line) + "\" was logged the file held\n" + text +
               "\ninstead of\n" + m_written;
    }
    ++m_lines;
    VLogFile::WriteString(line);
    m_written += line;
  }
  int32_t Lines() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_lines;
  }
  std::string Written() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_written;
  }
  // The first line that found the file short since the last call, or nothing.
  std::string TakeLate() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return std::exchange(m_late, std::string());
  }

 private:
  const fs::path m_path;
  std::mutex m_mutex;
  std::string m_written;
  std::string m_late;
  int32_t m_lines = 0;
};

// Each line an instance logs while it sets up, and while it closes, is in the runtime log
// before the next line is made: a later instance of the process begins the open file again and
// writes every line of its set-up and closing to it at once.
TEST_F(InstrumentInProcess, EachLineOfSetUpAndClosingIsInTheLogBeforeTheNext) {
  LayOutData();
  const fs::path path = m_library.parent_path() / "Velmorin_runtime.log";
  VFoundation::VObjectRef<LogFileReadAtEachLine> file;
  file.Attach(new LogFileReadAtEachLine(path));
  ASSERT_TRUE(file->IsOpen());
  VFoundation::VLog::SetSharedLog(file.Get());
  // Later tests' instances open a log file of their own.
  struct Uninstall {
    ~Uninstall() { VFoundation::VLog::ReleaseSharedLog(); }
  } uninstall;
  vst::AEffect* effect = CreatePluginInstance(&VersionHost, 2400);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(file->TakeLate(), "");
  const int32_t setUp = file->Lines();
  const std::string made = file->Written();
  EXPECT_TRUE(std::regex_match(
      made, std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4})"
                       R"(\n\[ Velmorin - Constructor START \]\n[\s\S]*)"
                       R"(\n Loading Graph\.\.\.\n[\s\S]*\n\[ Velmorin - Constructor END \]\n\n)")))
      << made;
  EXPECT_GE(setUp, 20);
  effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(file->TakeLate(), "");
  const std::string closed = file->Written();
  EXPECT_NE(closed.find("[ Velmorin - Destructor END ]\n"), std::string::npos) << closed;
  EXPECT_NE(closed.find("SynthBase [Destructor] END\n"), std::string::npos) << closed;
  EXPECT_GE(file->Lines() - setUp, 5);
  EXPECT_EQ(ReadText(path), closed);
}

// Host lists are merged by time: {0, 10} and {5} dispatch as 0, 5, 10; an event at the
// block's end is not dispatched.
TEST_F(InstrumentInProcess, EventListsAreDispatchedInTimeOrder) {
  LayOutData();
  std::unique_ptr<Velmorin> synth(new Velmorin(&VersionHost));
  auto makeEvent = [](int32_t delta, uint8_t key) {
    vst::VstMidiEvent e{};
    e.type = vst::kVstMidiType;
    e.byteSize = vst::kVstMidiEventByteSize;
    e.deltaFrames = delta;
    e.midiData[0] = static_cast<char>(0x90);
    e.midiData[1] = static_cast<char>(key);
    e.midiData[2] = 100;
    return e;
  };
  vst::VstMidiEvent a[] = {makeEvent(0, 60), makeEvent(10, 62), makeEvent(64, 70)};
  vst::VstMidiEvent b[] = {makeEvent(5, 61)};
  struct List {
    int32_t numEvents;
    intptr_t reserved;
    vst::VstEvent* events[3];
  };
  List first{3,
             0,
             {reinterpret_cast<vst::VstEvent*>(&a[0]), reinterpret_cast<vst::VstEvent*>(&a[1]),
              reinterpret_cast<vst::VstEvent*>(&a[2])}};
  List second{1, 0, {reinterpret_cast<vst::VstEvent*>(&b[0]), nullptr, nullptr}};
  synth->SynthBase::processEvents(reinterpret_cast<vst::VstEvents*>(&first));
  synth->SynthBase::processEvents(reinterpret_cast<vst::VstEvents*>(&second));
  EXPECT_TRUE(synth->DispatchEvents(64));
  const VMusic::VMIDIPartState* state = synth->GetPartState(0);
  for (int key : {60, 61, 62}) EXPECT_EQ(state->keysDown[key], 1) << key;
  EXPECT_EQ(state->keysDown[70], 0);
  EXPECT_FALSE(synth->DispatchEvents(64));  // the queue was emptied
}

// Controller bytes past 127 find no map entry; values past 127 count as 127; pitch bend and
// the own controllers keep to their ranges.
TEST_F(InstrumentInProcess, OutOfRangeMidiIsClamped) {
  LayOutData();
  std::unique_ptr<Velmorin> synth(new Velmorin(&VersionHost));
  const int32_t amp = synth->FindParameter("level");  // controller 7 in the shipped map
  ASSERT_GE(amp, 0);
  auto controller = [&](uint8_t number, uint8_t value) {
    const uint8_t bytes[] = {0xB3, number, value};
    synth->HandleMidiEvent(bytes, 3, 0);
  };
  synth->setParameter(amp, 0.5f);
  controller(7 + 128, 127);  // not controller 7
  EXPECT_FLOAT_EQ(synth->getParameter(amp), 0.5f);
  controller(7, 255);
  EXPECT_FLOAT_EQ(synth->getParameter(amp), 1.0f);
  controller(7, 64);
  EXPECT_FLOAT_EQ(synth->getParameter(amp), 0.5f);
  for (const float value : {-1.0f, 2.0f, NAN}) {
    synth->setParameter(amp, value);
    const float read = synth->getParameter(amp);
    EXPECT_TRUE(read >= 0.0f && read <= 1.0f) << value;
  }
  // The editor's wheel: 0, 0.5 and 1 give 1, 8192 and 16383; values outside 0..1 the ends.
  struct Bend {
    float value;
    int lsb, msb;
  };
  for (const Bend& b : {Bend{0.5f, 0, 64}, Bend{0.0f, 1, 0}, Bend{1.0f, 127, 127},
                        Bend{-4.0f, 1, 0}, Bend{9.0f, 127, 127}}) {
    const int32_t before = synth->GetOwnEventCount();
    ASSERT_TRUE(synth->SendPitchBend(b.value, 0.0));
    ASSERT_EQ(synth->GetOwnEventCount(), before + 1);
  }
  EXPECT_FALSE(synth->SendController(128, 0.5f, 0.0));
  EXPECT_TRUE(synth->SendController(1, 7.0f, 0.0));
}

TEST_F(InstrumentInProcess, OwnEventBlockHoldsAtMost4096Events) {
  LayOutData();
  std::unique_ptr<Velmorin> synth(new Velmorin(&VersionHost));
  for (int32_t i = 0; i < Velmorin::kOwnEventCapacity; ++i) {
    ASSERT_TRUE(synth->AddMidiEvent(0, 0x90, 60, 100));
  }
  EXPECT_FALSE(synth->AddMidiEvent(0, 0x90, 61, 100));
  float left[32], right[32];
  float* outputs[] = {left, right};
  synth->resume();
  synth->processReplacing(nullptr, outputs, 32);
  EXPECT_EQ(synth->GetOwnEventCount(), 0);
  EXPECT_EQ(synth->GetPartState(0)->keysDown[60], 1);
}

TEST_F(InstrumentInProcess, VoiceCountReachesTheEngine) {
  LayOutData();
  std::unique_ptr<Velmorin> synth(new Velmorin(&VersionHost));
  EXPECT_EQ(synth->GetVoiceCount(), 8);  // as the first factory preset, "00 Init", sets
  synth->SetVoiceCount(16);
  EXPECT_EQ(synth->GetVoiceCount(), 16);
  EXPECT_EQ(synth->GetEngine().GetVoices(), 16);
  synth->SetUnisonCount(2);
  EXPECT_EQ(synth->GetUnisonCount(), 2);
}

// Writes a machine of one LFO whose "Freq" and "Sync" are host parameters 0 and 1.
bool WriteLfoMachine(const std::filesystem::path& path) {
  VFoundation::VObjectRef<VDSP::VDSPGraphRoot> root;
  root.Attach(new VDSP::VDSPGraphRoot());
  VDSP::VDSPGraph* graph = root->GetGraph();
  auto add = [&](VDSP::VDSPNode* module, const char* name, const char* id) {
    module->SetDisplayName(name);
    module->SetDisplayIdentifier(id);
    module->SetPoly(true);
    VDSP::VDSPGraphNode* node = graph->AddDSPNode(module);
    module->Release();
    return node;
  };
  VDSP::VDSPGraphNode* lfo = add(new VDSP::VLFO(), "LFO", "");
  bool linked = true;
  for (const char* input : {"Freq", "Sync"}) {
    VDSP::VDSPGraphNode* in =
        add(new VDSP::VControlInPort(), input, std::string(input) == "Freq" ? "1" : "2");
    VFoundation::VObjectRef<VDSP::VDSPGraphEdge> edge;
    edge.Attach(new VDSP::VDSPGraphEdge());
    edge->SetLinkType(VDSP::kLinkSignal);
    linked = linked && edge->Connect(in, in->GetDSPNode()->FindOutputPort("Out"), lfo,
                                     lfo->GetDSPNode()->FindInputPort(input));
    graph->AddEdge(edge.Get());
  }
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  const bool written = file->OpenForWriting(path.c_str(), "root") &&
                       file->SerializeNamedObject("QOR_Machine", root.Get());
  return file->Close() && written && linked;
}

// A time-or-beat input shows the host its value, and reads typed texts, in the mode its
// "Sync" input selects, and so do its slots.
TEST_F(InstrumentInProcess, HostTextsFollowTheInputsMode) {
  LayOutData();
  RemovePresets();  // the machine's own sound
  ASSERT_TRUE(WriteLfoMachine(Data() / "Resources" / "Velmorin.qor"));
  auto synth = std::make_unique<Velmorin>(&VersionHost);
  const int32_t freq = synth->FindParameter("Freq");
  const int32_t sync = synth->FindParameter("Sync");
  ASSERT_GE(freq, 0);
  ASSERT_GE(sync, 0);
  auto display = [&] {
    char text[64] = {};
    synth->dispatcher(vst::effGetParamDisplay, freq, 0, text, 0.0f);
    return std::string(text);
  };
  auto typed = [&](const char* text) {
    VDSP::VDSPParameterInfo info;
    info.index = freq;
    VFoundation::VSPrintf(info.text, sizeof info.text, "%s", text);
    synth->GetEngine().ParseParameterText(&info);
    return info.value;
  };
  auto slotText = [&] {
    VDSP::VDSPParameterInfo info;
    info.index = freq;
    synth->GetEngine().GetModTargetInfo(3, &info);
    return std::string(info.text);
  };
  // "Freq" runs from -6 to 6: 2^value beats in beat mode, 2^(1 - value) Hz in free mode.
  constexpr float kEighth = (-1.0f + 6.0f) / 12.0f;  // 1/8 note: half a beat
  constexpr float kHertz = (4.0f + 6.0f) / 12.0f;    // 0.125 Hz
  // "Sync" starts on "Beats".
  synth->setParameter(freq, kEighth);
  EXPECT_NE(display().find("note"), std::string::npos) << display();
  EXPECT_EQ(display().find("Hz"), std::string::npos) << display();
  EXPECT_NE(slotText().find("note"), std::string::npos) << slotText();
  EXPECT_NEAR(typed("1/8"), kEighth, 1e-4f);
  EXPECT_NEAR(typed("0.125 Hz"), kHertz, 1e-4f);  // a unit names its own mode

  // A preset's unit-less text is read in the mode too.
  const std::string preset = R"(<root><SynthPreset version="101"><VObjectArray name="params">
      <SynthParamTuple name="Freq" val="1/8"/></VObjectArray></SynthPreset></root>)";
  synth->setParameter(freq, 0.0f);
  EXPECT_EQ(synth->dispatcher(vst::effSetChunk, 1, static_cast<intptr_t>(preset.size()),
                              const_cast<char*>(preset.data()), 0.0f),
            1);
  EXPECT_NEAR(synth->getParameter(freq), kEighth, 1e-4f);

  synth->setParameter(sync, 0.0f);  // "Freq"
  EXPECT_NE(display().find("Hz"), std::string::npos) << display();
  EXPECT_EQ(display().find("note"), std::string::npos) << display();
  EXPECT_NE(slotText().find("Hz"), std::string::npos) << slotText();
  EXPECT_NEAR(typed("1/8"), kHertz, 1e-4f);
  EXPECT_NEAR(typed("1/8 note"), kEighth, 1e-4f);
}

}  // namespace
}  // namespace VPlugin
