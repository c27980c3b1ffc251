// Presets, banks and the VST chunk: the document layout, the upgrade of version-100
// presets, folder scans, and the instrument's state through files and chunks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/sandbox_support.h"
#include "dsp/engine/control_in_port_mod.h"
#include "dsp/engine/graph.h"
#include "dsp/engine/graph_node.h"
#include "dsp/machine/graph_root.h"
#include "dsp/modules/inout/midi_in_root.h"
#include "foundation/support/locale_test_support.h"
#include "platform/interaction.h"
#include "plugin/instrument_fixture.h"
#include "plugin/synth_info.h"
#include "plugin/synth_preset.h"
#include "plugin/velmorin.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;

using plugintest::VersionHost;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// --- documents -------------------------------------------------------------------------------

TEST(PresetDocument, LayoutLeavesOutEmptyTextsAndReadsBack) {
  SynthPreset preset;
  preset.name = "Lead <1>";
  preset.version = 101;
  preset.params = {{"VoiceCount", "8"}, {"ModSource00", ""}, {"Cutoff", "1.20 kHz"}};
  const std::string text = WritePresetDocument(preset, "Velmorin");
  EXPECT_EQ(text,
            "<root ProductName=\"Velmorin\">\n"
            "    <SynthPreset name=\"Lead &lt;1&gt;\" version=\"101\">\n"
            "        <VObjectArray name=\"params\" count=\"3\">\n"
            "            <SynthParamTuple name=\"VoiceCount\" val=\"8\" />\n"
            "            <SynthParamTuple name=\"ModSource00\" />\n"
            "            <SynthParamTuple name=\"Cutoff\" val=\"1.20 kHz\" />\n"
            "        </VObjectArray>\n"
            "    </SynthPreset>\n"
            "</root>\n");
  SynthPreset back;
  ASSERT_TRUE(ReadPresetDocument(text.data(), text.size(), &back));
  EXPECT_EQ(back.name, preset.name);
  EXPECT_EQ(back.version, 101);
  ASSERT_EQ(back.params.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.params[i].name, preset.params[i].name);
    EXPECT_EQ(back.params[i].value, preset.params[i].value);
  }
  EXPECT_EQ(WritePresetDocument(back, "Velmorin"), text);

  // An empty name is not written and comes back empty.
  preset.name.clear();
  const std::string unnamed = WritePresetDocument(preset, "Velmorin");
  EXPECT_EQ(unnamed.find("SynthPreset name"), std::string::npos);
  ASSERT_TRUE(ReadPresetDocument(unnamed.data(), unnamed.size(), &back));
  EXPECT_EQ(back.name, "");
}

TEST(PresetDocument, BankHoldsOnePresetAndNoCurrentIndex) {
  SynthPreset preset;
  preset.name = "A";
  preset.version = 101;
  preset.params = {{"Amp", "0.5"}};
  const std::string text = WriteBankDocument(preset);
  EXPECT_EQ(text,
            "<root>\n"
            "    <SynthBank current_preset=\"-1\">\n"
            "        <VObjectArray name=\"presets\" count=\"1\">\n"
            "            <SynthPreset name=\"A\" version=\"101\">\n"
            "                <VObjectArray name=\"params\" count=\"1\">\n"
            "                    <SynthParamTuple name=\"Amp\" val=\"0.5\" />\n"
            "                </VObjectArray>\n"
            "            </SynthPreset>\n"
            "        </VObjectArray>\n"
            "    </SynthBank>\n"
            "</root>\n");
  SynthBank bank;
  ASSERT_TRUE(ReadBankDocument(text.data(), text.size(), &bank));
  EXPECT_EQ(bank.currentIndex, -1);
  ASSERT_EQ(bank.presets.size(), 1u);
  EXPECT_EQ(bank.presets[0].name, "A");
  ASSERT_EQ(bank.presets[0].params.size(), 1u);
  EXPECT_EQ(bank.presets[0].params[0].value, "0.5");
}

// What a reader takes from documents written by others, or by nobody.
TEST(PresetDocument, ReadingOtherDocuments) {
  struct Case {
    const char* text;
    bool readable;
    const char* name;
    int32_t version;
    size_t entries;
  };
  const Case cases[] = {
      // no version: version 100; the "count" attribute is not used
      {R"(<root><SynthPreset name="P"><VObjectArray name="params">
          <SynthParamTuple name="a" val="1"/><SynthParamTuple name="b"/></VObjectArray>
          </SynthPreset></root>)",
       true, "P", 100, 2},
      // the older class name, a class attribute, other children skipped
      {R"(<root><Other/><SynthProgram version="101"><VObjectArray name="params" count="9">
          <Unknown name="x" val="1"/><SynthParamTuple name="a" val="1"/></VObjectArray>
          </SynthProgram></root>)",
       true, "", 101, 1},
      {R"(<root><thing class="SynthPreset" name="C"/></root>)", true, "C", 100, 0},
      // a document without a preset is another kind of document
      {"<root/>", false, "", 0, 0},
      {R"(<root><map name="midimap"><tuple key="Amp" value="CC7"/></map></root>)", false, "", 0, 0},
      {R"(<root><SynthBank><VObjectArray name="presets"><SynthPreset name="B"/></VObjectArray>
          </SynthBank></root>)",
       false, "", 0, 0},
      // a version that is no number reads as integers are read in this framework: 0
      {R"(<root><SynthPreset version="abc"/></root>)", true, "", 0, 0},
      // not a preset document at all
      {"<other><SynthPreset/></other>", false, "", 0, 0},
      {"<root><SynthPreset>", false, "", 0, 0},
      {"", false, "", 0, 0},
      {"\xff\xfe<\x00r\x00", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    SynthPreset preset;
    const bool readable = ReadPresetDocument(c.text, std::strlen(c.text), &preset);
    EXPECT_EQ(readable, c.readable) << c.text;
    if (!readable || !c.readable) continue;
    EXPECT_EQ(preset.name, c.name) << c.text;
    EXPECT_EQ(preset.version, c.version) << c.text;
    EXPECT_EQ(preset.params.size(), c.entries) << c.text;
  }
}

TEST(PresetUpgrade, FirstNumberHalved) {
  const std::pair<const char*, const char*> cases[] = {
      {"5.00 Hz", "2.500000Hz"},     {"2.00 Hz", "1.000000Hz"},  {"x -.5 y", "x -0.250000y"},
      {"  4\t\tHz", "  2.000000Hz"}, {"no number", "no number"}, {"", ""},
      {"1.2.3", "0.600000.3"},       {"+-3 Hz", "+-1.500000Hz"}, {"7", "3.500000"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(HalveFirstNumber(in), out) << in;
}

// A host may run under a decimal-comma locale: an old preset's rates still halve, and the
// result keeps the decimal point the preset reader expects.
using PresetUpgradeDecimalComma = localetest::DecimalCommaTest;

TEST_F(PresetUpgradeDecimalComma, FirstNumberHalvedWithDecimalPoint) {
  EXPECT_EQ(HalveFirstNumber("5.00 Hz"), "2.500000Hz");
  EXPECT_EQ(HalveFirstNumber("x -.5 y"), "x -0.250000y");
}

TEST(PresetUpgrade, OldEntriesRenamedAndRescaled) {
  SynthPreset preset;
  preset.params = {{"FreqLFO", "5.00 Hz"}, {"pwmlfomod", "1 Hz"}, {"PitchLFO", "x"},
                   {"OscUnison", "3"},     {"LFOKeyTrig", "On"},  {"lfokeytrig", "off"},
                   {"LFOKeyTrig", "0"},    {"LFOKeyTrig", "yes"}, {"Cutoff", "5.00 Hz"}};
  UpgradePresetEntries(&preset);
  const std::pair<const char*, const char*> expected[] = {
      {"FreqLFO", "2.500000Hz"}, {"pwmlfomod", "0.500000Hz"}, {"PitchLFO", "x"},
      {"OscStack", "3"},         {"LFOMono", "Off"},          {"LFOMono", "On"},
      {"LFOMono", "On"},         {"LFOMono", "Off"},          {"Cutoff", "5.00 Hz"}};
  ASSERT_EQ(preset.params.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(preset.params[i].name, expected[i].first) << i;
    EXPECT_EQ(preset.params[i].value, expected[i].second) << i;
  }
}

// --- the bank of a folder --------------------------------------------------------------------

class BankFolder : public ::testing::Test {
 protected:
  fs::path Touch(const std::string& name, const std::string& text = "x") {
    const fs::path path = m_sandbox.Root() / name;
    std::ofstream(path) << text;
    return path;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < m_bank.GetPresetCount(); ++i) {
      names.push_back(fs::path(*m_bank.GetPresetPathAt(i)).filename().string());
    }
    return names;
  }
  testsupport::Sandbox m_sandbox;
  SynthBank m_bank;
};

// Saving replaces the file in one step: a link to the preset stays a link, no temporary is
// left beside it, and a save that cannot happen leaves nothing behind.
TEST_F(BankFolder, WholeFileReplacedInOneStep) {
  const fs::path target = Touch("real.preset", "old contents");
  const fs::path link = m_sandbox.Root() / "link.preset";
  fs::create_symlink(target.filename(), link);
  ASSERT_TRUE(WriteWholeFile(link.string(), "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(target.string(), &bytes));
  EXPECT_EQ(bytes, "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(m_sandbox.Root()), fs::directory_iterator()), 2);
  EXPECT_FALSE(WriteWholeFile((m_sandbox.Root() / "missing" / "x.preset").string(), "new"));
  EXPECT_FALSE(fs::exists(m_sandbox.Root() / "missing"));
}

TEST_F(BankFolder, ScanSortsWithoutCaseAndSkipsOthers) {
  Touch("b.preset");
  Touch("A.PRESET");
  Touch("c.txt");
  Touch("._d.preset");
  fs::create_directories(m_sandbox.Root() / "e.preset");
  ASSERT_TRUE(m_bank.ScanFolder(m_sandbox.Root().string(), "preset"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.PRESET", "b.preset"}));
  EXPECT_EQ(m_bank.GetCurrentIndex(), 0);
  EXPECT_EQ(m_bank.GetPath(), m_sandbox.Root().string());
  EXPECT_EQ(m_bank.GetPresetPathAt(-1), nullptr);
  EXPECT_EQ(m_bank.GetPresetPathAt(2), nullptr);

  // A file's path makes that file current (any letter case).
  ASSERT_TRUE(m_bank.ScanFolder((m_sandbox.Root() / "B.preset").string(), "preset"));
  EXPECT_EQ(m_bank.GetCurrentIndex(), 1);
  // Neither a folder nor in one: false, bank unchanged.
  EXPECT_FALSE(m_bank.ScanFolder((m_sandbox.Root() / "no" / "x.preset").string(), "preset"));
  EXPECT_FALSE(m_bank.ScanFolder("", "preset"));
  EXPECT_EQ(m_bank.GetPresetCount(), 2);
  EXPECT_EQ(m_bank.GetCurrentIndex(), 1);
}

TEST_F(BankFolder, NextAndPreviousWrap) {
  EXPECT_EQ(m_bank.SelectNext(), -1);
  EXPECT_EQ(m_bank.SelectPrevious(), -1);
  for (const char* name : {"1.preset", "2.preset", "3.preset"}) Touch(name);
  ASSERT_TRUE(m_bank.ScanFolder(m_sandbox.Root().string(), "preset"));
  EXPECT_EQ(m_bank.SelectPrevious(), 2);
  EXPECT_EQ(m_bank.SelectNext(), 0);
  EXPECT_EQ(m_bank.SelectNext(), 1);
  EXPECT_EQ(m_bank.SelectNext(), 2);
  EXPECT_EQ(m_bank.SelectNext(), 0);
}

TEST_F(BankFolder, RescanRebuildsOnlyWhenTheFolderChanged) {
  Touch("a.preset");
  Touch("b.preset");
  ASSERT_TRUE(m_bank.ScanFolder(m_sandbox.Root().string(), "preset"));
  m_bank.presets[0].name = "marked";  // survives a rescan that finds nothing new
  ASSERT_TRUE(m_bank.ScanFolder(m_sandbox.Root().string(), "preset"));
  EXPECT_EQ(m_bank.presets[0].name, "marked");
  Touch("c.preset");
  ASSERT_TRUE(m_bank.ScanFolder(m_sandbox.Root().string(), "preset"));
  EXPECT_EQ(m_bank.presets[0].name, "Unnamed Preset");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.preset", "b.preset", "c.preset"}));
  m_bank.presets[0].name = "marked";
  fs::rename(m_sandbox.Root() / "b.preset", m_sandbox.Root() / "bb.preset");
  ASSERT_TRUE(m_bank.ScanFolder(m_sandbox.Root().string(), "preset"));
  EXPECT_EQ(m_bank.presets[0].name, "Unnamed Preset");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.preset", "bb.preset", "c.preset"}));
}

namespace {

// Sets the folder's modification time an hour back, as a folder installed long ago has.
void AgeFolder(const fs::path& folder) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

}  // namespace

// The banks of a process share the listing of a folder that has not changed; adding,
// removing or renaming a file makes the next scan read the folder again.
TEST_F(BankFolder, BanksShareTheListingOfAnUnchangedFolder) {
  Touch("a.preset");
  Touch("b.preset");
  const std::string folder = m_sandbox.Root().string();
  struct Step {
    const char* change;
    std::function<void()> apply;
    std::vector<std::string> names;
  };
  const Step steps[] = {
      {"none", [] {}, {"a.preset", "b.preset"}},
      {"added", [&] { Touch("c.preset"); }, {"a.preset", "b.preset", "c.preset"}},
      {"removed", [&] { fs::remove(m_sandbox.Root() / "a.preset"); }, {"b.preset", "c.preset"}},
      {"renamed",
       [&] { fs::rename(m_sandbox.Root() / "b.preset", m_sandbox.Root() / "d.preset"); },
       {"c.preset", "d.preset"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    AgeFolder(m_sandbox.Root());
    const int64_t reads = SynthBank::FolderReadCount();
    ASSERT_TRUE(m_bank.ScanFolder(folder, "preset"));
    EXPECT_EQ(SynthBank::FolderReadCount(), reads + 1);
    EXPECT_EQ(Names(), step.names);
    // A second bank (a later instance) gets the same list without reading the folder.
    SynthBank later;
    ASSERT_TRUE(later.ScanFolder(folder, "preset"));
    EXPECT_EQ(SynthBank::FolderReadCount(), reads + 1);
    ASSERT_EQ(later.GetPresetCount(), m_bank.GetPresetCount());
    for (int32_t i = 0; i < later.GetPresetCount(); ++i) {
      EXPECT_EQ(*later.GetPresetPathAt(i), *m_bank.GetPresetPathAt(i));
    }
  }
}

// A folder changed within the last moments is read at every scan: on a file system with
// coarse times a file added in the same tick would not change the folder's times.
TEST_F(BankFolder, AFolderChangedJustNowIsReadEveryTime) {
  Touch("a.preset");
  const int64_t reads = SynthBank::FolderReadCount();
  ASSERT_TRUE(m_bank.ScanFolder(m_sandbox.Root().string(), "preset"));
  Touch("b.preset");
  SynthBank later;
  ASSERT_TRUE(later.ScanFolder(m_sandbox.Root().string(), "preset"));
  EXPECT_EQ(SynthBank::FolderReadCount(), reads + 2);
  EXPECT_EQ(later.GetPresetCount(), 2);
}

// A preset file is parsed once while it is unchanged; a rewritten one (even of the same size
// and time) is read anew, and a file that is gone or is not a preset fails.
TEST_F(BankFolder, PresetFilesAreParsedOnceWhileUnchanged) {
  SynthPreset written;
  written.params = {{"Cutoff", "0.25"}, {"Amp", "0.5"}};
  const fs::path path = Touch("a.preset", WritePresetDocument(written, "Velmorin"));
  const int64_t parses = PresetFileParseCount();
  SynthPreset first;
  SynthPreset second;
  ASSERT_TRUE(ReadPresetFile(path.string(), &first));
  ASSERT_TRUE(ReadPresetFile(path.string(), &second));
  EXPECT_EQ(PresetFileParseCount(), parses + 1);
  ASSERT_NE(second.Find("Cutoff"), nullptr);
  EXPECT_EQ(*second.Find("Cutoff"), "0.25");
  EXPECT_EQ(second.params.size(), first.params.size());

  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  written.params[0].value = "0.75";
  Touch("a.preset", WritePresetDocument(written, "Velmorin"));
  const timespec times[2] = {before.st_mtim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  SynthPreset third;
  ASSERT_TRUE(ReadPresetFile(path.string(), &third));
  EXPECT_EQ(PresetFileParseCount(), parses + 2);
  ASSERT_NE(third.Find("Cutoff"), nullptr);
  EXPECT_EQ(*third.Find("Cutoff"), "0.75");

  Touch("b.preset", "not a document");
  EXPECT_FALSE(ReadPresetFile((m_sandbox.Root() / "b.preset").string(), &third));
  fs::remove(path);
  EXPECT_FALSE(ReadPresetFile(path.string(), &third));
}

// --- the instrument --------------------------------------------------------------------------

// The instrument created in this process from a copy of the built plug-in's data folder.
class InstrumentState : public plugintest::InstrumentFixture {
 protected:
  void SetUp() override {
    InstrumentFixture::SetUp();
    LayOutData();
  }
  void TearDown() override { MakeWritable(m_sandbox.Root()); }
  std::unique_ptr<Velmorin> Make() { return std::make_unique<Velmorin>(&VersionHost); }
  void EmptyPresetsFolder() {
    for (const auto& entry : fs::directory_iterator(Data() / "Presets")) fs::remove(entry.path());
  }
  static void MakeReadOnly(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      fs::permissions(entry.path(),
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
    fs::permissions(root, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  static void MakeWritable(const fs::path& root) {
    std::error_code error;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  static std::string Chunk(Velmorin& synth, bool isPreset) {
    void* data = nullptr;
    const auto size =
        static_cast<int32_t>(synth.dispatcher(vst::effGetChunk, isPreset ? 1 : 0, 0, &data, 0.0f));
    return size > 0 && data != nullptr ? std::string(static_cast<char*>(data), size) : "";
  }
  // The instrument answers 1 for a chunk it read, 0 for one it could not.
  static void Restore(Velmorin& synth, std::string chunk, bool isPreset, intptr_t answer = 1) {
    EXPECT_EQ(synth.dispatcher(vst::effSetChunk, isPreset ? 1 : 0,
                               static_cast<intptr_t>(chunk.size()), chunk.data(), 0.0f),
              answer);
  }
};

// A state that differs from the machine's own in every kind of entry.
void ChangeEverything(Velmorin& synth, float seed) {
  for (int32_t i = 0; i < synth.GetNumParameters(); ++i) {
    synth.setParameter(i, std::fmod(seed + 0.17f * static_cast<float>(i), 1.0f));
  }
  // Two slots of every parameter away from it (before the voice counts change, which must
  // keep them).
  for (int32_t i = 0; i < synth.GetNumParameters(); ++i) {
    synth.GetEngine().SetModTarget(i, i % 8,
                                   std::fmod(seed + 0.31f * static_cast<float>(i + 1), 1.0f));
    synth.GetEngine().SetModTarget(i, (i + 3) % 8, std::fmod(seed + 0.5f, 1.0f));
  }
  synth.SetVoiceCount(8);
  synth.SetUnisonCount(2);
  int32_t press = -1;
  int32_t rand2 = -1;
  ASSERT_TRUE(synth.GetEngine().FindModSource("Press", &press));
  ASSERT_TRUE(synth.GetEngine().FindModSource("Rand2", &rand2));
  synth.GetEngine().SetModAssignment(0, 3, press);
  synth.GetEngine().SetModAssignment(1, 7, rand2);
  synth.GetEngine().SetModAssignment(0, 0, -1);
}

// The instrument's state: each parameter and slot (every parameter's eight) as a Value, the
// voice counts and the sixteen modulation sources.
template <typename Value>
struct State {
  std::vector<Value> params;
  std::vector<Value> slots;
  int32_t voices = 0;
  int32_t unison = 0;
  std::vector<int32_t> sources;
  bool operator==(const State&) const = default;
};

template <typename Value, typename ParamOf, typename SlotOf>
State<Value> Read(Velmorin& synth, ParamOf paramOf, SlotOf slotOf) {
  State<Value> s;
  VDSP::VDSPAdaptor& engine = synth.GetEngine();
  for (int32_t i = 0; i < synth.GetNumParameters(); ++i) {
    s.params.push_back(paramOf(i));
    for (int32_t j = 0; j < 8; ++j) s.slots.push_back(slotOf(i, j));
  }
  s.voices = engine.GetVoices();
  s.unison = engine.GetUnisonVoices();
  for (int32_t row = 0; row < 2; ++row) {
    for (int32_t j = 0; j < 8; ++j) s.sources.push_back(engine.GetModAssignment(row, j));
  }
  return s;
}

// Parameters as their display texts: a preset holds each value as that text.
using Snapshot = State<std::string>;

Snapshot Take(Velmorin& synth) {
  return Read<std::string>(
      synth,
      [&](int32_t i) {
        char text[64] = {};
        synth.getParameterDisplay(i, text);
        return std::string(text);
      },
      [&](int32_t i, int32_t j) {
        VDSP::VDSPParameterInfo slot;
        slot.index = i;
        synth.GetEngine().GetModTargetInfo(j, &slot);
        return std::string(slot.text);
      });
}

// A host session saved and restored into a fresh instance of a read-only installation.
TEST_F(InstrumentState, ChunkRestoresTheWholeStateFromAReadOnlyFolder) {
  MakeReadOnly(m_library.parent_path());
  const std::vector<std::string> before = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(Data())) names.push_back(e.path());
    return names;
  }();
  for (const bool isPreset : {true, false}) {
    std::unique_ptr<Velmorin> saved = Make();
    ChangeEverything(*saved, isPreset ? 0.3f : 0.6f);
    const Snapshot state = Take(*saved);
    ASSERT_EQ(state.voices, 8);
    ASSERT_EQ(state.unison, 2);
    const std::string chunk = Chunk(*saved, isPreset);
    ASSERT_FALSE(chunk.empty()) << isPreset;
    EXPECT_EQ(chunk.find(isPreset ? "<SynthBank" : "ProductName"), std::string::npos);

    std::unique_ptr<Velmorin> restored = Make();
    ASSERT_NE(Take(*restored), state);
    Restore(*restored, chunk, isPreset);
    EXPECT_EQ(Take(*restored), state) << isPreset;
    EXPECT_TRUE(restored->IsModified());
    EXPECT_EQ(Chunk(*restored, isPreset), chunk);
  }
  std::vector<std::string> after;
  for (const auto& e : fs::recursive_directory_iterator(Data())) after.push_back(e.path());
  EXPECT_EQ(after, before);  // no file was made anywhere
}

TEST_F(InstrumentState, TwoInstancesSaveAndRestoreAtOnce) {
  auto session = [&](float seed, bool isPreset, bool* same) {
    *same = true;
    for (int round = 0; round < 20; ++round) {
      std::unique_ptr<Velmorin> saved = Make();
      ChangeEverything(*saved, seed);
      const Snapshot state = Take(*saved);
      const std::string chunk = Chunk(*saved, isPreset);
      std::unique_ptr<Velmorin> restored = Make();
      Restore(*restored, chunk, isPreset);
      *same = *same && Take(*restored) == state && Chunk(*restored, isPreset) == chunk;
    }
  };
  // Build both instances' libraries' state once on this thread before the race.
  Make();
  bool first = false;
  bool second = false;
  std::thread a(session, 0.25f, true, &first);
  std::thread b(session, 0.75f, true, &second);
  a.join();
  b.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

// A state restored while a note sounds cuts it, whether the state keeps the voice count (the
// machine is not prepared again) or changes it.
TEST_F(InstrumentState, RestoringAStateStopsTheSoundingNotes) {
  std::unique_ptr<Velmorin> synth = Make();
  synth->setSampleRate(44100.0f);
  synth->setBlockSize(256);
  synth->resume();
  const std::string same = Chunk(*synth, true);
  std::unique_ptr<Velmorin> other = Make();
  other->SetVoiceCount(synth->GetVoiceCount() + 4);
  const std::string moreVoices = Chunk(*other, true);
  std::vector<float> left(256);
  std::vector<float> right(256);
  float* outputs[] = {left.data(), right.data()};
  auto peak = [&] {
    float p = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
      p = std::max({p, std::fabs(left[i]), std::fabs(right[i])});
    return p;
  };
  for (const std::string* chunk : {&same, &moreVoices}) {
    SCOPED_TRACE(chunk == &same ? "same voices" : "more voices");
    ASSERT_TRUE(synth->AddMidiEvent(0, 0x90, 60, 120));
    for (int32_t block = 0; block < 20; ++block) synth->processReplacing(nullptr, outputs, 256);
    ASSERT_GT(peak(), 1e-3f);
    Restore(*synth, *chunk, true);
    synth->processReplacing(nullptr, outputs, 256);
    EXPECT_LT(peak(), 1e-5f);
  }
}

TEST_F(InstrumentState, ChunksThatCarryNothing) {
  std::unique_ptr<Velmorin> synth = Make();
  ChangeEverything(*synth, 0.4f);
  const Snapshot state = Take(*synth);
  synth->SetModified(false);
  EXPECT_EQ(synth->setChunk(nullptr, 100, true), 0);
  EXPECT_EQ(synth->setChunk(nullptr, 0, false), 0);
  char text[] = "<root/>";
  EXPECT_EQ(synth->setChunk(text, -1, true), 0);
  EXPECT_FALSE(synth->IsModified());
  EXPECT_EQ(Take(*synth), state);
  // Not a document: nothing loads, but the host has touched the state.
  for (const std::string& bytes : {std::string("garbage"), std::string("<root>"),
                                   std::string("<other/>"), std::string("\0\0\0", 3)}) {
    Restore(*synth, bytes, true, 0);
    Restore(*synth, bytes, false, 0);
    EXPECT_EQ(Take(*synth), state) << bytes;
  }
  EXPECT_TRUE(synth->IsModified());
  EXPECT_EQ(synth->getChunk(nullptr, true), 0);
}

// A source text in brackets means the slot's default in a file and the named source in a
// chunk; slots beyond the 2 x 8 table are ignored.
TEST_F(InstrumentState, ModulationEntries) {
  std::unique_ptr<Velmorin> synth = Make();
  int32_t mrand1 = -1;
  int32_t press = -1;
  ASSERT_TRUE(synth->GetEngine().FindModSource("MRand1", &mrand1));
  ASSERT_TRUE(synth->GetEngine().FindModSource("Press", &press));
  VDSP::VDSPGraphRoot* root = synth->GetEngine().GetRoot();
  const int32_t default3 = root->GetDefaultModAssignment(0, 3);
  ASSERT_NE(default3, mrand1);
  const std::string document = R"(<root><SynthPreset version="101"><VObjectArray name="params">
      <SynthParamTuple name="ModSource03" val="[MRand1]"/>
      <SynthParamTuple name="modscale07" val="Press"/>
      <SynthParamTuple name="ModSource08" val="Press"/>
      <SynthParamTuple name="ModSource-1" val="Press"/>
      <SynthParamTuple name="ModScale99999999999999999999" val="Press"/>
      <SynthParamTuple name="ModSource" val="Press"/>
      <SynthParamTuple name="ModSource05" val="NoSuchSource"/>
      </VObjectArray></SynthPreset></root>)";
  const Snapshot machine = Take(*synth);
  const fs::path file = m_sandbox.Root() / "mod.preset";
  std::ofstream(file) << document;
  ASSERT_TRUE(synth->LoadPresetFile(file.c_str(), false));
  Snapshot expected = machine;
  expected.sources[3] = default3;
  expected.sources[8 + 7] = press;
  expected.sources[5] = -1;
  EXPECT_EQ(Take(*synth).sources, expected.sources);
  Restore(*synth, document, true);
  expected.sources[3] = mrand1;
  EXPECT_EQ(Take(*synth).sources, expected.sources);

  // A default without a name cannot be looked up: "[]" keeps the slot's default in a chunk
  // too, and an empty text is no source (not some source without a name).
  Restore(*synth, R"(<root><SynthPreset version="101"><VObjectArray name="params">
      <SynthParamTuple name="ModSource04" val="[]"/><SynthParamTuple name="ModSource01"/>
      </VObjectArray></SynthPreset></root>)",
          true);
  EXPECT_EQ(synth->GetEngine().GetModAssignment(0, 4), root->GetDefaultModAssignment(0, 4));
  EXPECT_EQ(synth->GetEngine().GetModAssignment(0, 1), -1);
}

// The per-slot values: the instrument keeps them in step with the engine, presets store the
// slots that differ from their parameter, and a fresh instance gets every slot back.
TEST_F(InstrumentState, SlotValuesTravelThroughPresetsAndChunks) {
  std::unique_ptr<Velmorin> synth = Make();
  VDSP::VDSPAdaptor& engine = synth->GetEngine();
  const int32_t amp = synth->FindParameter("Osc1 Level");
  const int32_t rel = synth->FindParameter("Release");
  ASSERT_GE(amp, 0);
  ASSERT_GE(rel, 0);
  EXPECT_EQ(synth->GetModSlotCount(), 8);
  synth->setParameter(amp, 0.5f);
  synth->setParameter(rel, 0.25f);
  EXPECT_FALSE(synth->IsModSlotParameter(amp));
  engine.SetModTarget(amp, 2, 0.8f);
  engine.SetModTarget(rel, 7, 0.0f);
  engine.SetModTarget(rel, 0, 0.2505f);  // within 0.001: holds the parameter's value...
  synth->ReadStateFromEngine();
  EXPECT_TRUE(synth->IsModSlotParameter(amp));
  EXPECT_FLOAT_EQ(synth->GetSlotValue(amp, 2), 0.8f);
  EXPECT_FLOAT_EQ(synth->GetSlotValue(amp, 3), 0.5f);
  EXPECT_FLOAT_EQ(synth->GetSlotValue(rel, 0), 0.25f);
  EXPECT_FLOAT_EQ(synth->GetSlotValue(rel, 7), 0.0f);
  EXPECT_FLOAT_EQ(synth->GetModSlotParameter(amp, 2), 0.5f);  // the host value
  EXPECT_EQ(synth->GetSlotValue(amp, 8), 0.0f);
  EXPECT_EQ(synth->GetSlotValue(-1, 0), 0.0f);

  // A parameter change moves its slots by as much; a voice-count change keeps them.
  synth->setParameter(amp, 0.6f);
  EXPECT_NEAR(synth->GetSlotValue(amp, 2), 0.9f, 1e-6f);
  EXPECT_NEAR(synth->GetSlotValue(amp, 3), 0.6f, 1e-6f);
  synth->SetVoiceCount(4);
  EXPECT_NEAR(engine.GetModTarget(amp, 2), 0.9f, 1e-6f);

  // Only the slots away from their parameter are written, after every parameter.
  const fs::path file = m_sandbox.Root() / "slots.preset";
  ASSERT_TRUE(synth->SavePresetFile(file.c_str(), false));
  const std::string text = ReadText(file);
  EXPECT_NE(text.find(R"(name="Osc1 LevelMod3")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(name="ReleaseMod8")"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"(name="Osc1 LevelMod4")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(name="ReleaseMod1")"), std::string::npos) << text;  // ...but reads apart
  EXPECT_LT(text.rfind(R"(name="Release")"), text.find(R"(name="Osc1 LevelMod3")"));

  const Snapshot state = Take(*synth);
  for (const bool isPreset : {true, false}) {
    std::unique_ptr<Velmorin> fresh = Make();
    ASSERT_NE(Take(*fresh).slots, state.slots);
    Restore(*fresh, Chunk(*synth, isPreset), isPreset);
    EXPECT_EQ(Take(*fresh).slots, state.slots) << isPreset;
    EXPECT_NEAR(fresh->GetSlotValue(amp, 2), 0.9f, 1e-3f);
    EXPECT_NEAR(fresh->GetEngine().GetModTarget(amp, 2), 0.9f, 1e-3f);
    EXPECT_EQ(Chunk(*fresh, isPreset), Chunk(*synth, isPreset)) << isPreset;
  }
  std::unique_ptr<Velmorin> fresh = Make();
  ASSERT_TRUE(fresh->LoadPresetFile(file.c_str(), false));
  EXPECT_EQ(Take(*fresh).slots, state.slots);

  // Entries by hand: a parameter entry sets its slots, a slot entry after it one slot (its
  // text read by the slot's converter and limited to its range); slot names that the engine
  // does not have change nothing; a preset without slot entries returns every slot to the
  // machine's own value.
  Restore(*fresh, R"(<root><SynthPreset version="101"><VObjectArray name="params">
      <SynthParamTuple name="Osc1 LevelMod2" val="0 dB"/><SynthParamTuple name="Osc1 Level" val="0 dB"/>
      <SynthParamTuple name="Osc1 LevelMod5" val="+100 dB"/><SynthParamTuple name="Osc1 LevelMod9" val="0 dB"/>
      <SynthParamTuple name="Osc1 LevelMod0" val="0 dB"/></VObjectArray></SynthPreset></root>)",
          true);
  const float own = fresh->GetSlotValue(amp, 0);
  EXPECT_NEAR(fresh->getParameter(amp), own, 1e-6f);
  for (int32_t j = 0; j < 8; ++j) {
    EXPECT_NEAR(fresh->GetEngine().GetModTarget(amp, j), j == 4 ? 1.0f : own, 1e-6f) << j;
  }
  Restore(*fresh, R"(<root><SynthPreset version="101"/></root>)", true);
  for (int32_t j = 0; j < 8; ++j) {
    EXPECT_EQ(fresh->GetSlotValue(amp, j), fresh->getParameter(amp)) << j;
    EXPECT_EQ(fresh->GetSlotValue(rel, j), fresh->getParameter(rel)) << j;
  }
}

// A bank applies its first preset only; one without presets returns to the machine's state.
TEST_F(InstrumentState, BankAppliesItsFirstPresetOnly) {
  EmptyPresetsFolder();  // the machine's own state, which an empty preset returns to
  std::unique_ptr<Velmorin> synth = Make();
  const Snapshot machine = Take(*synth);
  const fs::path file = m_sandbox.Root() / "two.bank";
  std::ofstream(file) << R"(<root><SynthBank current_preset="1"><VObjectArray name="presets">
      <SynthPreset name="First" version="101"><VObjectArray name="params">
        <SynthParamTuple name="VoiceCount" val="4"/><SynthParamTuple name="Release" val="2.00 s"/>
      </VObjectArray></SynthPreset>
      <SynthPreset name="Second" version="101"><VObjectArray name="params">
        <SynthParamTuple name="VoiceCount" val="8"/></VObjectArray></SynthPreset>
      </VObjectArray></SynthBank></root>)";
  synth->SetModified(true);
  ASSERT_TRUE(synth->LoadBankFile(file.c_str(), true));
  EXPECT_TRUE(synth->IsModified());  // bank files leave the flag alone
  EXPECT_EQ(synth->GetPresetName(), "First");
  EXPECT_EQ(synth->GetEngine().GetVoices(), 4);
  char text[64] = {};
  synth->getParameterDisplay(synth->FindParameter("Release"), text);
  EXPECT_STREQ(text, "2.00 s");
  std::ofstream(file, std::ios::trunc) << "<root><SynthBank/></root>";
  ASSERT_TRUE(synth->LoadBankFile(file.c_str(), true));
  EXPECT_EQ(synth->GetPresetName(), "First");
  // A document without a preset is refused and changes nothing; an empty preset returns to
  // the machine's own state.
  const Snapshot before = Take(*synth);
  std::ofstream(file, std::ios::trunc) << "<root><Other/></root>";
  EXPECT_FALSE(synth->LoadPresetFile(file.c_str(), false));
  EXPECT_EQ(Take(*synth), before);
  EXPECT_EQ(synth->GetPresetName(), "First");
  std::ofstream(file, std::ios::trunc) << "<root><SynthPreset/></root>";
  ASSERT_TRUE(synth->LoadPresetFile(file.c_str(), false));
  // With the machine's own voice count, as the factory init sound has it (an instance without
  // any preset starts with one voice).
  Snapshot machineSound = machine;
  machineSound.voices = 8;
  EXPECT_EQ(Take(*synth), machineSound);
  EXPECT_EQ(synth->GetPresetName(), "");
}

// A program, a bank and any other document that has the root element "root" are told apart:
// a document of the wrong kind is refused and leaves the sound as it was.
TEST_F(InstrumentState, DocumentsOfAnotherKindAreRefused) {
  std::unique_ptr<Velmorin> synth = Make();
  ChangeEverything(*synth, 0.3f);
  const std::string program = Chunk(*synth, true);
  const std::string bank = Chunk(*synth, false);
  std::ifstream mapFile(Data() / "Settings" / "midimap.xml");
  const std::string midiMap((std::istreambuf_iterator<char>(mapFile)),
                            std::istreambuf_iterator<char>());
  ASSERT_NE(midiMap.find("<root"), std::string::npos);
  std::unique_ptr<Velmorin> other = Make();
  ChangeEverything(*other, 0.7f);
  const Snapshot state = Take(*other);
  struct Case {
    const char* what;
    const std::string* bytes;
    bool isPreset;
  };
  const std::string empty = "<root/>";
  const Case refused[] = {
      {"the MIDI map as a program", &midiMap, true}, {"the MIDI map as a bank", &midiMap, false},
      {"an empty root as a program", &empty, true},  {"an empty root as a bank", &empty, false},
      {"a bank as a program", &bank, true},          {"a program as a bank", &program, false},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    Restore(*other, *c.bytes, c.isPreset, 0);
    EXPECT_EQ(Take(*other), state);
    EXPECT_EQ(other->GetEngine().GetVoices(), 8);
  }
  // The same files through the preset and bank loaders.
  const fs::path file = m_sandbox.Root() / "wrong.preset";
  std::ofstream(file) << bank;
  EXPECT_FALSE(other->LoadPresetFile(file.c_str(), true));
  std::ofstream(file, std::ios::trunc) << program;
  EXPECT_FALSE(other->LoadBankFile(file.c_str(), true));
  EXPECT_EQ(Take(*other), state);
  // Each of the right kind is taken.
  Restore(*other, program, true);
  EXPECT_EQ(Take(*other), Take(*synth));
  ChangeEverything(*other, 0.7f);
  Restore(*other, bank, false);
  EXPECT_EQ(Take(*other), Take(*synth));
}

// A library whose machine is missing (moved, a drive not mounted) holds the host's chunk and
// gives it back unchanged, so that a session saved again keeps the user's sound.
TEST_F(InstrumentState, WithoutAMachineTheHostsChunkIsKeptAsItCame) {
  std::unique_ptr<Velmorin> synth = Make();
  ChangeEverything(*synth, 0.45f);
  const Snapshot state = Take(*synth);
  const std::string program = Chunk(*synth, true);
  const std::string bank = Chunk(*synth, false);
  const fs::path machine = Data() / "Resources" / "Velmorin.qor";
  const fs::path moved = m_sandbox.Root() / "Velmorin.qor";
  fs::rename(machine, moved);
  platform::RecordingInteraction interaction;
  platform::ScopedInteraction scope(&interaction);
  std::unique_ptr<Velmorin> bare = Make();
  ASSERT_FALSE(bare->HasMachine());
  EXPECT_EQ(Chunk(*bare, true), "");  // nothing held yet: nothing to hand back
  // Bank chunk round trip: verbatim; the program asked of it is its first preset.
  Restore(*bare, bank, false);
  EXPECT_EQ(Chunk(*bare, false), bank);
  const std::string programOfBank = Chunk(*bare, true);
  // Program chunk round trip: verbatim; the bank asked of it holds that program.
  Restore(*bare, program, true);
  EXPECT_EQ(Chunk(*bare, true), program);
  const std::string bankOfProgram = Chunk(*bare, false);
  // A chunk that is no document of its kind is refused and the held one stays.
  Restore(*bare, "garbage", true, 0);
  Restore(*bare, bank, true, 0);
  EXPECT_EQ(Chunk(*bare, true), program);
  std::ifstream logFile(m_library.parent_path() / "Velmorin_runtime.log");
  const std::string log((std::istreambuf_iterator<char>(logFile)),
                        std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("No machine loaded: the program chunk"), std::string::npos) << log;
  bare.reset();
  // With the machine back, every chunk handed back restores the sound.
  fs::rename(moved, machine);
  for (const std::string* chunk : {&program, &programOfBank}) {
    std::unique_ptr<Velmorin> restored = Make();
    Restore(*restored, *chunk, true);
    EXPECT_EQ(Take(*restored), state);
  }
  for (const std::string* chunk : {&bank, &bankOfProgram}) {
    std::unique_ptr<Velmorin> restored = Make();
    Restore(*restored, *chunk, false);
    EXPECT_EQ(Take(*restored), state);
  }
}

// Counts and values from outside: clamped to what the engine has, or the fallback.
TEST_F(InstrumentState, CountsAndValuesFromFiles) {
  std::unique_ptr<Velmorin> synth = Make();
  const int32_t capacity = synth->GetEngine().GetSongInfo()->voiceCapacity;
  const int32_t amp = synth->FindParameter("Level");
  ASSERT_GE(amp, 0);
  struct Case {
    const char* voices;
    const char* unison;
    int32_t expectVoices;
    int32_t expectUnison;
  };
  // A count that is no whole number is the machine's own (8 voices, no unison), as a missing
  // one is; a whole number outside the engine's range is limited to it.
  const Case cases[] = {{"8", "1", 8, 1},     {"3", "2", 3, 2},
                        {"abc", "", 8, 1},    {"-5", "0", 1, 1},
                        {"2", "eight", 2, 1}, {"999999", "1", capacity, 1},
                        {"3", "2", 3, 2},     {"4.5", "2.0", 8, 1},
                        {"3", "2", 3, 2},     {"99999999999999999999", "1", 8, 1},
                        {" 5 ", "1", 5, 1},   {"2", "4", 4, 4}};
  for (const Case& c : cases) {
    const std::string document =
        std::string(R"(<root><SynthPreset version="101">
        <VObjectArray name="params"><SynthParamTuple name="VoiceCount" val=")") +
        c.voices + R"("/><SynthParamTuple name="UnisonCount" val=")" + c.unison +
        R"("/><SynthParamTuple name="Level" val="not a level"/><SynthParamTuple name="Nothing"
        val="1"/></VObjectArray></SynthPreset></root>)";
    Restore(*synth, document, true);
    EXPECT_EQ(synth->GetEngine().GetVoices(), c.expectVoices) << c.voices;
    EXPECT_EQ(synth->GetEngine().GetUnisonVoices(), c.expectUnison) << c.unison;
    const float value = synth->getParameter(amp);
    EXPECT_TRUE(value >= 0.0f && value <= 1.0f);
  }
}

// Every value as the engine holds it: parameters and slots as floats.
using Values = State<float>;

Values Exact(Velmorin& synth) {
  return Read<float>(
      synth, [&](int32_t i) { return synth.getParameter(i); },
      [&](int32_t i, int32_t j) { return synth.GetEngine().GetModTarget(i, j); });
}

// The values a file of tests/plugin/saved_states gave when it was written ("param i value",
// "slot i j value" with hexadecimal floats, "voices n", "unison n", "source row j index").
Values SavedValues(const fs::path& path) {
  Values v;
  std::ifstream in(path);
  std::string word;
  while (in >> word) {
    int32_t a = 0;
    int32_t b = 0;
    std::string number;
    if (word == "param") {
      in >> a >> number;
      v.params.push_back(std::strtof(number.c_str(), nullptr));
    } else if (word == "slot") {
      in >> a >> b >> number;
      v.slots.push_back(std::strtof(number.c_str(), nullptr));
    } else if (word == "source") {
      in >> a >> b >> number;
      v.sources.push_back(std::stoi(number));
    } else if (word == "voices") {
      in >> v.voices;
    } else if (word == "unison") {
      in >> v.unison;
    }
  }
  return v;
}

// A host's session: every parameter at a random value of its range (and slots away from
// their parameters), saved as a preset file, a bank file and both chunks, and restored into a
// new instance, comes back as the same floats: the display texts alone would round them.
TEST_F(InstrumentState, EveryValueComesBackAsTheSameFloat) {
  std::mt19937 random(86);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const fs::path preset = m_sandbox.Root() / "random.preset";
  const fs::path bank = m_sandbox.Root() / "random.bank";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<Velmorin> saved = Make();
    // As a host and a musician set them: through the plug-in's entry and the editor's seam.
    vst::AEffect* effect = saved->getAeffect();
    IEditorHost& editor = saved->GetEditorHost();
    const int32_t n = saved->GetNumParameters();
    ASSERT_GT(n, 40);
    for (int32_t i = 0; i < n; ++i) effect->setParameter(effect, i, unit(random));
    for (int32_t i = 0; i < n; i += 3) {
      editor.GetParameters().GetParameter(i).SetSlotTarget(i % 8, unit(random));
    }
    editor.SetVoiceCount(5);
    saved->ReadStateFromEngine();
    const Values state = Exact(*saved);
    const Snapshot texts = Take(*saved);
    ASSERT_TRUE(saved->SavePresetFile(preset.c_str(), false));
    ASSERT_TRUE(saved->SaveBankFile(bank.c_str(), false));
    const std::function<void(Velmorin&)> restores[] = {
        [&](Velmorin& s) { ASSERT_TRUE(s.LoadPresetFile(preset.c_str(), false)); },
        [&](Velmorin& s) { ASSERT_TRUE(s.LoadBankFile(bank.c_str(), false)); },
        [&](Velmorin& s) { Restore(s, Chunk(*saved, true), true); },
        [&](Velmorin& s) { Restore(s, Chunk(*saved, false), false); },
    };
    for (size_t way = 0; way < std::size(restores); ++way) {
      SCOPED_TRACE(way);
      std::unique_ptr<Velmorin> restored = Make();
      restores[way](*restored);
      const Values back = Exact(*restored);
      for (int32_t i = 0; i < n; ++i) {
        char name[64] = {};
        restored->getParameterName(i, name);
        EXPECT_EQ(back.params[i], state.params[i]) << name;
      }
      EXPECT_EQ(back, state);
      EXPECT_EQ(Take(*restored), texts);
    }
  }
}

// The exact value beside a text counts only while it shows as that text: a text edited by hand
// is read, and so is the text beside an exact value that is no number from 0 to 1.
TEST_F(InstrumentState, AnExactValueCountsOnlyBesideItsOwnText) {
  std::unique_ptr<Velmorin> saved = Make();
  const int32_t release = saved->FindParameter("Release");
  ASSERT_GE(release, 0);
  saved->setParameter(release, 0.4137f);
  const float exact = saved->getParameter(release);
  char shown[64] = {};
  saved->getParameterDisplay(release, shown);
  const std::string chunk = Chunk(*saved, true);
  const std::string entry = std::string(R"(name="Release" val=")") + shown + "\" norm=\"";
  const size_t at = chunk.find(entry);
  ASSERT_NE(at, std::string::npos) << chunk;
  const size_t end = chunk.find('"', at + entry.size());
  // The chunk with the Release entry's attributes replaced.
  const auto with = [&](const std::string& attributes) {
    return chunk.substr(0, at) + R"(name="Release" )" + attributes + chunk.substr(end + 1);
  };
  const auto restored = [&](const std::string& document) {
    std::unique_ptr<Velmorin> synth = Make();
    Restore(*synth, document, true);
    return synth->getParameter(release);
  };
  const std::string written = chunk.substr(at + entry.size(), end - at - entry.size());
  const float textValue = restored(with(std::string("val=\"") + shown + "\""));
  ASSERT_NE(textValue, exact);  // the text alone rounds the value
  EXPECT_EQ(restored(with(R"(val="2.00 s" norm=")" + written + "\"")),
            restored(with(R"(val="2.00 s")")));
  struct Case {
    const char* norm;  // null: the one written
    bool exactCounts;
  };
  for (const Case& c :
       {Case{nullptr, true}, Case{"abc", false}, Case{"2", false}, Case{"-0.5", false},
        Case{"nan", false}, Case{"0.4x", false}, Case{"", false}}) {
    const std::string norm = c.norm != nullptr ? c.norm : written;
    SCOPED_TRACE(norm);
    EXPECT_EQ(restored(with(std::string("val=\"") + shown + "\" norm=\"" + norm + "\"")),
              c.exactCounts ? exact : textValue);
  }
}

// A slot whose parameter carried it past the range's end is saved where the instance holds
// it: restored from the host's chunk and automated back, it plays where the original does, and
// with the parameter where the chunk was saved both give that chunk again, bit for bit. Its
// text shows the range's end; the exact value wins only beside that text.
TEST_F(InstrumentState, ASlotCarriedPastTheRangeComesBackWhereItWas) {
  for (const bool isPreset : {true, false}) {
    SCOPED_TRACE(isPreset);
    std::unique_ptr<Velmorin> original = Make();
    const int32_t cutoff = original->FindParameter("Cutoff");
    ASSERT_GE(cutoff, 0);
    original->setParameter(cutoff, 0.9f);
    original->GetEngine().SetModTarget(cutoff, 0, 0.2f);
    original->setParameter(cutoff, 0.1f);  // the host's automation: the slot is held at -0.6
    EXPECT_EQ(original->GetEngine().GetModTarget(cutoff, 0), 0.0f);
    const std::string chunk = Chunk(*original, isPreset);
    EXPECT_NE(chunk.find(R"(norm="-0.59)"), std::string::npos) << chunk;

    std::unique_ptr<Velmorin> restored = Make();
    Restore(*restored, chunk, isPreset);
    EXPECT_EQ(Chunk(*restored, isPreset), chunk);
    for (Velmorin* synth : {original.get(), restored.get()}) synth->setParameter(cutoff, 0.9f);
    EXPECT_NEAR(original->GetEngine().GetModTarget(cutoff, 0), 0.2f, 1e-6f);
    EXPECT_NEAR(restored->GetEngine().GetModTarget(cutoff, 0), 0.2f, 1e-6f);
    // The original's slot is where it was set (0.2 exactly); the restored one is where its
    // saved place leads, within a rounding of it.
    EXPECT_EQ(original->GetEngine().GetModTarget(cutoff, 0), 0.2f);
    for (Velmorin* synth : {original.get(), restored.get()}) {
      synth->setParameter(cutoff, 0.1f);
      EXPECT_EQ(Chunk(*synth, isPreset), chunk);
    }
  }

  // By hand: the slot's entry with its exact value replaced. A value within the reach of a
  // held target beside the text it shows wins; one beyond it, or beside another text, leaves
  // the text's value (the slot at the range's end, as files written before load).
  std::unique_ptr<Velmorin> saved = Make();
  const int32_t cutoff = saved->FindParameter("Cutoff");
  saved->setParameter(cutoff, 0.9f);
  saved->GetEngine().SetModTarget(cutoff, 0, 0.2f);
  saved->setParameter(cutoff, 0.1f);
  const std::string chunk = Chunk(*saved, true);
  const size_t norm = chunk.find(R"(norm="-0.59)");
  ASSERT_NE(norm, std::string::npos);
  const size_t end = chunk.find('"', norm + 6);
  struct Case {
    const char* norm;
    float heldAfterwards;  // the slot once Cutoff is back at 0.9
  };
  for (const Case& c : {Case{"-0.6", 0.2f}, Case{"-1", -0.2f}, Case{"0", 0.8f}, Case{"-1.5", 0.8f},
                        Case{"0.05", 0.8f}, Case{"x", 0.8f}}) {
    SCOPED_TRACE(c.norm);
    std::unique_ptr<Velmorin> synth = Make();
    Restore(*synth, chunk.substr(0, norm) + "norm=\"" + c.norm + chunk.substr(end), true);
    synth->setParameter(cutoff, 0.9f);
    EXPECT_NEAR(synth->GetEngine().GetHeldModTarget(cutoff, 0), c.heldAfterwards, 1e-5f);
  }
}

// A host that sends the block size (many send it before every resume, the same size too) or a
// rate, then resumes, has the engine rebuilt. A slot the parameter carried past the range's end
// is rebuilt where it is held: with Cutoff back where the slot was set, the slot reads what it
// reads without the rebuild, and the chunk says so.
TEST_F(InstrumentState, ARebuildAtResumeKeepsASlotCarriedPastTheRange) {
  struct Case {
    const char* what;
    int32_t blockSize;  // 0: not sent
    float sampleRate;   // 0: not sent
  };
  std::string unrebuilt;
  for (const Case& c : {Case{"no resume", 0, 0.0f}, Case{"the same block size", 512, 0.0f},
                        Case{"another block size", 128, 0.0f}, Case{"another rate", 0, 48000.0f}}) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Velmorin> synth = Make();
    vst::AEffect* effect = synth->getAeffect();
    const auto dispatch = [&](int32_t opcode, intptr_t value, float opt = 0.0f) {
      effect->dispatcher(effect, opcode, 0, value, nullptr, opt);
    };
    dispatch(vst::effSetSampleRate, 0, 44100.0f);
    dispatch(vst::effSetBlockSize, 512);
    dispatch(vst::effMainsChanged, 1);
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    const int32_t cutoff = synth->FindParameter("Cutoff");
    ASSERT_GE(cutoff, 0);
    ParameterHandle& parameter = synth->GetEditorHost().GetParameters().GetParameter(cutoff);
    effect->setParameter(effect, cutoff, 0.5f);
    parameter.SetSlotTarget(0, 0.8f);  // as the editor sets a slot
    effect->processReplacing(effect, nullptr, outputs, 512);
    effect->setParameter(effect, cutoff, 0.9f);
    effect->processReplacing(effect, nullptr, outputs, 512);
    EXPECT_NEAR(parameter.GetHeldSlotTarget(0), 1.2f, 1e-6f);
    if (c.blockSize != 0 || c.sampleRate != 0.0f) {
      dispatch(vst::effMainsChanged, 0);
      if (c.sampleRate != 0.0f) dispatch(vst::effSetSampleRate, 0, c.sampleRate);
      if (c.blockSize != 0) dispatch(vst::effSetBlockSize, c.blockSize);
      dispatch(vst::effMainsChanged, 1);
      effect->processReplacing(effect, nullptr, outputs, 512);
    }
    EXPECT_NEAR(parameter.GetHeldSlotTarget(0), 1.2f, 1e-6f);
    effect->setParameter(effect, cutoff, 0.5f);
    effect->processReplacing(effect, nullptr, outputs, 512);
    EXPECT_NEAR(parameter.GetSlotTarget(0), 0.8f, 1e-6f);
    const VDSP::VControlInPortMod* mod = synth->GetEngine().GetRoot()->GetModNode(cutoff);
    ASSERT_NE(mod, nullptr);
    EXPECT_NEAR(mod->GetTargetNormalised(0), 0.8f, 1e-6f);
    char text[64] = {};
    parameter.GetDisplay(text, 0);
    const std::string chunk = Chunk(*synth, true);
    // The slot's entry: its text and the exact value beside it.
    const size_t entry = chunk.find(R"(name="CutoffMod1")");
    ASSERT_NE(entry, std::string::npos) << chunk;
    const std::string slotEntry = chunk.substr(entry, chunk.find('>', entry) - entry);
    EXPECT_NE(slotEntry.find(std::string("val=\"") + text + "\""), std::string::npos) << slotEntry;
    const size_t norm = slotEntry.find(R"(norm=")");
    ASSERT_NE(norm, std::string::npos) << slotEntry;
    EXPECT_NEAR(std::strtod(slotEntry.c_str() + norm + 6, nullptr), 0.8, 1e-6) << slotEntry;
    if (unrebuilt.empty()) {
      unrebuilt = text;
    } else {
      EXPECT_EQ(text, unrebuilt);
    }
  }
}

// Presets and banks written before the exact values were kept load with the values they gave
// then, as files and as chunks; a parameter the machine gained after they were written (the
// sustain pedal, last) takes what a new instance has, as an entry a preset lacks does.
TEST_F(InstrumentState, StatesSavedBeforeLoadAsBefore) {
  const fs::path folder = VELMORIN_SAVED_STATES;
  Values expected = SavedValues(folder / "state.values");
  ASSERT_FALSE(expected.params.empty());
  const Values fresh = Exact(*Make());
  ASSERT_GE(fresh.params.size(), expected.params.size());
  expected.params.insert(expected.params.end(),
                         fresh.params.begin() + static_cast<std::ptrdiff_t>(expected.params.size()),
                         fresh.params.end());
  expected.slots.insert(expected.slots.end(),
                        fresh.slots.begin() + static_cast<std::ptrdiff_t>(expected.slots.size()),
                        fresh.slots.end());
  const fs::path preset = folder / "state.preset";
  const fs::path bank = folder / "state.bank";
  const std::function<void(Velmorin&)> loads[] = {
      [&](Velmorin& s) { ASSERT_TRUE(s.LoadPresetFile(preset.c_str(), false)); },
      [&](Velmorin& s) { ASSERT_TRUE(s.LoadBankFile(bank.c_str(), false)); },
      [&](Velmorin& s) { Restore(s, ReadText(preset), true); },
      [&](Velmorin& s) { Restore(s, ReadText(bank), false); },
  };
  for (size_t way = 0; way < std::size(loads); ++way) {
    SCOPED_TRACE(way);
    std::unique_ptr<Velmorin> synth = Make();
    ChangeEverything(*synth, 0.55f);
    loads[way](*synth);
    EXPECT_EQ(Exact(*synth), expected);
  }
}

// An entry a preset does not have gives what the factory init sound has: the preset without
// any one of the init sound's entries, and a preset without entries at all, sound as the init
// sound, whether the instance started from a preset or from the machine alone.
TEST_F(InstrumentState, AnEntryAPresetLacksIsAsTheInitSoundHasIt) {
  const std::string init = ReadText(Data() / "Presets" / "00 Init.preset");
  SynthPreset initPreset;
  ASSERT_TRUE(ReadPresetDocument(init.data(), init.size(), &initPreset));
  ASSERT_GT(initPreset.params.size(), 40u);
  for (const bool withPresets : {true, false}) {
    SCOPED_TRACE(withPresets ? "started from the first preset" : "started from the machine");
    if (!withPresets) EmptyPresetsFolder();
    std::unique_ptr<Velmorin> synth = Make();
    Restore(*synth, init, true);
    const Snapshot expected = Take(*synth);
    ASSERT_EQ(expected.voices, 8);
    std::vector<std::pair<std::string, std::string>> presets = {
        {"no entries", R"(<root><SynthPreset name="x" version="101"/></root>)"}};
    for (size_t k = 0; k < initPreset.params.size(); ++k) {
      SynthPreset lacking = initPreset;
      lacking.params.erase(lacking.params.begin() + static_cast<ptrdiff_t>(k));
      presets.emplace_back("without " + initPreset.params[k].name,
                           WritePresetDocument(lacking, "Velmorin"));
    }
    for (const auto& [what, document] : presets) {
      SCOPED_TRACE(what);
      ChangeEverything(*synth, 0.35f);
      Restore(*synth, document, true);
      EXPECT_EQ(Take(*synth), expected);
    }
  }
}

// Host values that are no numbers of the range: an infinity is the range's end, NaN leaves
// the parameter (and the modified flag) as it was, while a value taken marks the sound modified.
// Through the plug-in's own entry, as a host calls it.
TEST_F(InstrumentState, NonFiniteHostValues) {
  std::unique_ptr<Velmorin> synth = Make();
  vst::AEffect* effect = synth->getAeffect();
  const int32_t n = synth->GetNumParameters();
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int32_t i = 0; i < n; ++i) {
    char name[64] = {};
    synth->getParameterName(i, name);
    SCOPED_TRACE(name);
    effect->setParameter(effect, i, inf);
    EXPECT_EQ(effect->getParameter(effect, i), 1.0f);
    effect->setParameter(effect, i, -inf);
    EXPECT_EQ(effect->getParameter(effect, i), 0.0f);
    synth->SetModified(false);
    effect->setParameter(effect, i, 0.37f);
    EXPECT_TRUE(synth->IsModified());  // a value taken marks the sound modified
    const float before = effect->getParameter(effect, i);
    synth->SetModified(false);
    effect->setParameter(effect, i, nan);
    EXPECT_EQ(effect->getParameter(effect, i), before);
    EXPECT_EQ(synth->GetParameterRecord(i)->handle.GetValue(), before);
    EXPECT_FALSE(synth->IsModified());
  }
}

// A value the host sets is the one every reader finds at once, with no copy step between:
// the host's value and display, the editor's seam, the program chunk, and the machine's input
// after a block. Values beyond 0..1 are limited, NaN changes nothing.
TEST_F(InstrumentState, AHostValueIsWhatEveryReaderFinds) {
  std::unique_ptr<Velmorin> synth = Make();
  vst::AEffect* effect = synth->getAeffect();
  const int32_t cutoff = synth->FindParameter("Cutoff");
  ASSERT_GE(cutoff, 0);
  VDSP::VDSPPortControlIn* input = synth->GetEngine().GetControlInput(cutoff);
  ASSERT_NE(input, nullptr);
  std::vector<float> left(64), right(64);
  float* outputs[2] = {left.data(), right.data()};
  struct Case {
    float given;
    float value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : {Case{0.3f, 0.3f}, Case{0.71f, 0.71f}, Case{1.5f, 1.0f}, Case{nan, 1.0f},
                        Case{-inf, 0.0f}, Case{0.42f, 0.42f}}) {
    SCOPED_TRACE(c.given);
    effect->setParameter(effect, cutoff, c.given);
    EXPECT_EQ(effect->getParameter(effect, cutoff), c.value);
    EXPECT_EQ(synth->GetEditorHost().GetParameters().GetParameter(cutoff).GetValue(), c.value);
    char display[64] = {};
    effect->dispatcher(effect, vst::effGetParamDisplay, cutoff, 0, display, 0.0f);
    char shown[64] = {};
    input->FormatValue(input->GetMinimum() + (input->GetMaximum() - input->GetMinimum()) * c.value,
                       shown, sizeof shown);
    EXPECT_STREQ(display, shown);
    char editorDisplay[64] = {};
    synth->GetEditorHost().GetParameters().GetParameter(cutoff).GetShownDisplay(editorDisplay);
    EXPECT_STREQ(editorDisplay, shown);
    // Every slot moved with it (none was set apart).
    for (int32_t j = 0; j < 8; ++j) {
      EXPECT_EQ(synth->GetEditorHost().GetParameters().GetParameter(cutoff).GetSlotTarget(j),
                c.value)
          << j;
    }
    const std::string chunk = Chunk(*synth, true);
    SynthPreset preset;
    ASSERT_TRUE(ReadPresetDocument(chunk.data(), chunk.size(), &preset));
    const auto entry = std::find_if(preset.params.begin(), preset.params.end(),
                                    [](const SynthParamTuple& t) { return t.name == "Cutoff"; });
    ASSERT_NE(entry, preset.params.end());
    EXPECT_EQ(entry->value, shown);
    EXPECT_EQ(std::strtof(entry->exact.c_str(), nullptr), c.value);
    effect->processReplacing(effect, nullptr, outputs, 64);
    EXPECT_EQ(input->GetNormalised(), c.value);
  }
}

// A voice or unison change rebuilds the engine: every value and every slot's target comes
// back bit for bit, to the host, the editor, the chunk and the machine's inputs, whether the
// count changes alone or inside the editor's capture and restore.
TEST_F(InstrumentState, AVoiceCountChangeKeepsEveryValueAndSlot) {
  std::unique_ptr<Velmorin> synth = Make();
  vst::AEffect* effect = synth->getAeffect();
  IEditorHost& editor = synth->GetEditorHost();
  const int32_t n = synth->GetNumParameters();
  ASSERT_GT(n, 0);
  for (int32_t i = 0; i < n; ++i) {
    effect->setParameter(effect, i, std::fmod(0.13f + 0.37f * static_cast<float>(i), 1.0f));
  }
  // Slots well away from their parameter (a slot within 0.001 of it would take its value).
  for (int32_t i = 0; i < n; ++i) {
    const float value = effect->getParameter(effect, i);
    editor.GetParameters().GetParameter(i).SetSlotTarget(
        i % 8, value < 0.5f ? value + 0.25f : value - 0.25f);
    editor.GetParameters().GetParameter(i).SetSlotTarget((i + 5) % 8, value < 0.5f ? 1.0f : 0.0f);
  }
  const auto values = [&] {
    std::vector<float> all;
    for (int32_t i = 0; i < n; ++i) {
      all.push_back(effect->getParameter(effect, i));
      for (int32_t j = 0; j < 8; ++j)
        all.push_back(editor.GetParameters().GetParameter(i).GetSlotTarget(j));
    }
    return all;
  };
  const std::vector<float> before = values();
  const std::string program = Chunk(*synth, true);
  std::vector<float> left(64), right(64);
  float* outputs[2] = {left.data(), right.data()};
  const std::function<void()> changes[] = {
      [&] { editor.SetVoiceCount(6); },
      [&] { editor.SetUnisonCount(3); },
      [&] {
        editor.GetParameters().CaptureParameterValues();
        editor.SetVoiceCount(2);
        editor.GetParameters().RestoreParameterValues();
      },
  };
  for (size_t c = 0; c < std::size(changes); ++c) {
    SCOPED_TRACE(c);
    changes[c]();
    effect->processReplacing(effect, nullptr, outputs, 64);
    EXPECT_EQ(values(), before);
    // The chunk differs in its counts alone.
    const std::regex counts(R"re((VoiceCount|UnisonCount)" val="\d+")re");
    EXPECT_EQ(std::regex_replace(Chunk(*synth, true), counts, ""),
              std::regex_replace(program, counts, ""));
    for (int32_t i = 0; i < n; ++i) {
      const VDSP::VControlInPortMod* mod = synth->GetEngine().GetRoot()->GetModNode(i);
      ASSERT_NE(mod, nullptr) << i;
      EXPECT_EQ(mod->GetBaseNormalised(), before[static_cast<size_t>(i) * 9]) << i;
      for (int32_t j = 0; j < 8; ++j) {
        EXPECT_EQ(mod->GetTargetNormalised(j), before[static_cast<size_t>(i) * 9 + 1 + j])
            << i << " " << j;
      }
    }
  }
}

TEST_F(InstrumentState, PresetFileSavedLoadedAndSavedAgainIsTheSame) {
  std::unique_ptr<Velmorin> synth = Make();
  ChangeEverything(*synth, 0.8f);
  synth->SetPresetName("Round Trip");
  const Snapshot state = Take(*synth);
  const fs::path first = m_sandbox.Root() / "first.preset";
  const fs::path second = m_sandbox.Root() / "second.preset";
  ASSERT_TRUE(synth->SavePresetFile(first.c_str(), false));
  std::unique_ptr<Velmorin> other = Make();
  ASSERT_TRUE(other->LoadPresetFile(first.c_str(), false));
  EXPECT_FALSE(other->IsModified());
  EXPECT_EQ(Take(*other), state);
  EXPECT_EQ(other->GetPresetName(), "Round Trip");
  ASSERT_TRUE(other->SavePresetFile(second.c_str(), false));
  EXPECT_EQ(ReadText(second), ReadText(first));
  // A file that cannot be read changes nothing.
  EXPECT_FALSE(other->LoadPresetFile((m_sandbox.Root() / "none.preset").c_str(), false));
  EXPECT_FALSE(other->SavePresetFile((m_sandbox.Root() / "no" / "x.preset").c_str(), false));
  EXPECT_EQ(Take(*other), state);
}

// The factory set: the first preset loads at start-up, each preset is in its saved form,
// and stepping through them wraps.
TEST_F(InstrumentState, FactoryPresets) {
  std::unique_ptr<Velmorin> synth = Make();
  std::string name;
  std::string path;
  ASSERT_TRUE(synth->GetCurrentPreset(&name, &path));
  EXPECT_EQ(synth->GetPresetName(), name);
  EXPECT_FALSE(synth->IsModified());
  const int32_t count = synth->GetBank().GetPresetCount();
  ASSERT_GE(count, 4);
  int32_t mostVoices = 0;
  for (int32_t i = 0; i < count; ++i) {
    ASSERT_TRUE(synth->SelectNextPreset(&name, &path));
    ASSERT_TRUE(synth->LoadPresetFile(path.c_str(), false)) << path;
    mostVoices = std::max(mostVoices, synth->GetEngine().GetVoices());
    const fs::path again = m_sandbox.Root() / "again.preset";
    ASSERT_TRUE(synth->SavePresetFile(again.c_str(), false));
    // The same entries and texts; the instrument keeps each value's exact number beside it.
    EXPECT_EQ(std::regex_replace(ReadText(again), std::regex(R"( norm="[^"]*")"), ""),
              ReadText(path))
        << path;
  }
  EXPECT_EQ(mostVoices, 8);
  ASSERT_TRUE(synth->GetCurrentPreset(&name, &path));
  EXPECT_EQ(synth->GetBank().GetCurrentIndex(), 0);
  ASSERT_TRUE(synth->SelectPreviousPreset(&name, &path));
  EXPECT_EQ(synth->GetBank().GetCurrentIndex(), count - 1);
}

TEST_F(InstrumentState, ModSourceFiles) {
  EmptyPresetsFolder();
  const fs::path settings = Data() / "Settings";
  std::ofstream(settings / "defaultmodsources.xml") << R"(<root>
      <map name="ModSources"><tuple key="MRand1" value="3"/><tuple key="Press" value="9"/>
        <tuple key="Press" value="0"/><tuple key="Press" value="x"/><tuple key="None" value="4"/>
        <tuple key="Rand2" value=" 5 "/></map>
      <map name="modscales"><tuple key="Press" value="8"/></map></root>)";
  std::unique_ptr<Velmorin> synth = Make();
  VDSP::VDSPAdaptor& engine = synth->GetEngine();
  int32_t mrand1 = -1, press = -1, rand2 = -1;
  ASSERT_TRUE(engine.FindModSource("MRand1", &mrand1));
  ASSERT_TRUE(engine.FindModSource("Press", &press));
  ASSERT_TRUE(engine.FindModSource("Rand2", &rand2));
  EXPECT_EQ(mrand1, 165);
  EXPECT_EQ(engine.GetModAssignment(0, 2), mrand1);
  EXPECT_EQ(engine.GetModAssignment(0, 4), rand2);
  EXPECT_EQ(engine.GetModAssignment(1, 7), press);
  // They are the defaults: presets mark them with brackets.
  EXPECT_NE(synth->WritePreset(false).find("val=\"[MRand1]\""), std::string::npos);

  // Saved and loaded again: every slot that has a source comes back.
  engine.SetModAssignment(0, 6, press);
  const Snapshot state = Take(*synth);
  synth->SaveDefaultModSources();
  const std::string saved = ReadText(settings / "defaultmodsources.xml");
  EXPECT_NE(saved.find("<map name=\"modsources\">"), std::string::npos);
  EXPECT_NE(saved.find("<tuple key=\"Press\" value=\"7\" />"), std::string::npos);
  engine.SetModAssignment(0, 6, rand2);
  synth->LoadDefaultModSources();
  EXPECT_EQ(Take(*synth).sources, state.sources);
  // Without the file nothing changes.
  fs::remove(settings / "defaultmodsources.xml");
  synth->LoadDefaultModSources();
  EXPECT_EQ(Take(*synth).sources, state.sources);
  std::ofstream(settings / "factorydefaultmodsources.xml") << "<root><map name=\"modsources\">";
  synth->LoadFactoryDefaultModSources();
  EXPECT_EQ(Take(*synth).sources, state.sources);
}

// After start-up the routing in effect is the assignment table's, with a first preset (whose
// write applies the table once) and without one: every slot's depth and scale inputs of every
// voice read the sources the table names.
TEST_F(InstrumentState, StartUpRoutesTheTableInEffect) {
  std::ofstream(Data() / "Settings" / "defaultmodsources.xml") << R"(<root>
      <map name="ModSources"><tuple key="MRand1" value="3"/><tuple key="Rand2" value="5"/></map>
      <map name="modscales"><tuple key="Press" value="8"/></map></root>)";
  for (const bool withPreset : {true, false}) {
    if (!withPreset) EmptyPresetsFolder();
    std::unique_ptr<Velmorin> synth = Make();
    VDSP::VDSPGraphRoot* root = synth->GetEngine().GetRoot();
    ASSERT_NE(root, nullptr);
    int32_t mrand1 = -1;
    ASSERT_TRUE(synth->GetEngine().FindModSource("MRand1", &mrand1));
    ASSERT_EQ(synth->GetEngine().GetModAssignment(0, 2), mrand1) << withPreset;
    int32_t checked = 0;
    for (int32_t i = 0; i < synth->GetEngine().GetControlCount(); ++i) {
      VDSP::VControlInPortMod* mod = root->GetModNode(i);
      if (mod == nullptr) continue;
      for (int32_t w = 0; w < mod->GetModVoiceCount(); ++w) {
        for (int32_t k = 0; k < VDSP::VControlInPortMod::kSlots; ++k) {
          const float* depth = mod->GetVoiceDepth(w, k);
          const float* scale = mod->GetVoiceScale(w, k);
          ASSERT_EQ(depth, root->GetMidiRoot()->GetModSourceValue(
                               w, synth->GetEngine().GetModAssignment(0, k), i))
              << withPreset << " " << i << " " << w << " " << k;
          ASSERT_EQ(scale, root->GetMidiRoot()->GetModSourceValue(
                               w, synth->GetEngine().GetModAssignment(1, k), i))
              << withPreset << " " << i << " " << w << " " << k;
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 0) << withPreset;
  }
}

// A chooser that answers from a list and keeps the requests it was given.
class ScriptedChooser : public platform::HeadlessInteraction {
 public:
  std::optional<std::string> ChooseOpenFile(const platform::FileRequest& request) override {
    return Next(request);
  }
  std::optional<std::string> ChooseSaveFile(const platform::FileRequest& request) override {
    return Next(request);
  }
  std::vector<std::optional<std::string>> answers;
  std::vector<platform::FileRequest> requests;

 private:
  std::optional<std::string> Next(const platform::FileRequest& request) {
    requests.push_back(request);
    std::optional<std::string> answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

TEST_F(InstrumentState, FileDialogsGiveAPathWithTheExtension) {
  std::unique_ptr<Velmorin> synth = Make();
  ScriptedChooser chooser;
  platform::ScopedInteraction scope(&chooser);
  const std::string folder = m_sandbox.Root().string();
  struct Case {
    const char* chosen;
    const char* path;
    const char* name;
  };
  for (const Case& c :
       {Case{"/a/Lead", "/a/Lead.preset", "Lead"}, Case{"/a/Lead.txt", "/a/Lead.preset", "Lead"},
        Case{"/a/Lead.PRESET", "/a/Lead.PRESET", "Lead"},
        Case{"/a/b.c/Pad", "/a/b.c/Pad.preset", "Pad"}}) {
    chooser.answers = {std::string(c.chosen)};
    std::string name;
    std::string path;
    ASSERT_TRUE(synth->GetSaveFilename("Save", "Synth Preset", "preset", nullptr, &name, &path));
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(name, c.name);
  }
  // Cancelled: false, name and path unchanged.
  chooser.answers = {std::nullopt};
  std::string name = "Keep";
  std::string path = folder + "/Keep.preset";
  EXPECT_FALSE(synth->GetLoadFilename("Open", "Synth Preset", "preset", nullptr, &name, &path));
  EXPECT_EQ(name, "Keep");
  // The given path's folder; the open dialog names the file only when it exists.
  EXPECT_EQ(chooser.requests.back().initialFolder, folder);
  EXPECT_EQ(chooser.requests.back().defaultName, "");
  EXPECT_EQ(chooser.requests.back().extensions, std::vector<std::string>{"preset"});
  // A registry value name remembers the choice: the next dialog starts beside it.
  chooser.answers = {folder + "/sub/First"};
  ASSERT_TRUE(synth->GetSaveFilename("Save", "Synth Preset", "preset", "LastPreset", &name, &path));
  chooser.answers = {folder + "/Second.preset"};
  name = "Next";
  ASSERT_TRUE(synth->GetSaveFilename("Save", "Synth Preset", "preset", "LastPreset", &name, &path));
  EXPECT_EQ(chooser.requests.back().initialFolder, folder + "/sub");
  EXPECT_EQ(chooser.requests.back().defaultName, "Next.preset");
}

// settings.xml: the animation switch and the node the editor shows per parameter.
TEST_F(InstrumentState, SettingsFile) {
  std::ofstream(Data() / "Settings" / "settings.xml") << R"(<root>
      <map name="Settings"><tuple key="Animate" value="true"/></map>
      <map name="visualisergroups">
        <map name="Osc1"><tuple key="osc1 wave" value=""/><tuple key="Osc1 PW"/>
          <tuple key="Level"/><tuple key="Default"/></map>
        <map name="NoSuchNode"><tuple key="Attack"/><tuple key="Default"/></map>
        <map name="AmpEnv"><tuple key="Level"/><tuple key="Release"/><tuple key="Unknown"/></map>
      </map></root>)";
  std::unique_ptr<Velmorin> synth = Make();
  EXPECT_TRUE(synth->GetAnimate());
  VDSP::VDSPGraph* graph = synth->GetEngine().GetRoot()->GetGraph();
  VDSP::VDSPNode* osc = graph->FindNodeByDisplayName("Osc1")->GetDSPNode();
  VDSP::VDSPNode* env = graph->FindNodeByDisplayName("AmpEnv")->GetDSPNode();
  const std::pair<const char*, VDSP::VDSPNode*> expected[] = {
      {"Osc1 Wave", osc}, {"Osc1 PW", osc}, {"Level", env}, {"Attack", nullptr}, {"Release", env}};
  for (const auto& [name, node] : expected) {
    EXPECT_EQ(synth->GetGraphNode(synth->FindParameter(name)), node) << name;
  }
  EXPECT_EQ(synth->GetGraphNode(-1), osc);
  EXPECT_EQ(synth->GetGraphNode(1000), nullptr);

  fs::remove(Data() / "Settings" / "settings.xml");
  std::unique_ptr<Velmorin> plain = Make();
  EXPECT_FALSE(plain->GetAnimate());
  EXPECT_EQ(plain->GetGraphNode(-1), nullptr);
  EXPECT_EQ(plain->GetGraphNode(0), nullptr);
}

// The animation switch is a truth text: off only for "false", "off" and "0" in any case, on
// for any other text; its key is found in any case, and the first "Animate" entry counts.
TEST_F(InstrumentState, TheAnimateSettingIsReadAsATruthText) {
  struct Case {
    const char* tuples;
    bool animate;
  };
  const Case cases[] = {
      {R"(<tuple key="Animate" value="true"/>)", true},
      {R"(<tuple key="Animate" value="FALSE"/>)", false},
      {R"(<tuple key="Animate" value="Off"/>)", false},
      {R"(<tuple key="Animate" value="0"/>)", false},
      {R"(<tuple key="Animate" value="on"/>)", true},
      {R"(<tuple key="Animate" value="2"/>)", true},
      {R"(<tuple key="Animate" value="no"/>)", true},
      {R"(<tuple key="Animate" value=""/>)", true},
      {R"(<tuple key="animate" value="yes"/>)", true},
      {R"(<tuple key="ANIMATE" value="off"/>)", false},
      {R"(<tuple key="Animate" value="1"/><tuple key="animate" value="0"/>)", true},
      {R"(<tuple key="Animate" value="false"/><tuple key="Animate" value="true"/>)", false},
      {R"(<tuple key="Animated" value="true"/>)", false},
  };
  for (const Case& c : cases) {
    std::ofstream(Data() / "Settings" / "settings.xml")
        << "<root><map name=\"settings\">" << c.tuples << "</map></root>";
    EXPECT_EQ(Make()->GetAnimate(), c.animate) << c.tuples;
  }
}

}  // namespace
}  // namespace VPlugin
