// The sample-library copy over small generated content trees: which files are decoded,
// copied or left out, its rows and uninstall entries, retries, the half-failure stop, cancel,
// progress and status text, and decoded files equal to the front end's own decode.
#include "installer/script/ploven_copy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "installer/framework/file_operations.h"
#include "installer/ploven/frontend/frontend.h"
#include "installer/script/message_handler.h"
#include "installer/script/ploven_streams.h"
#include "installer/script/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using scripttest::CallFrontEnd;
using scripttest::WriteStream;
using scripttest::WriteWave;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The choice of kit pieces as folder paths, compared as texts.
class FakeHost : public IPlovenInstallHost {
 public:
  bool IsKitPieceSelected(const VFoundation::VString& folder) override {
    return std::find(pieces.begin(), pieces.end(), folder.CString()) != pieces.end();
  }
  bool IsInSelectedKitPiece(const VFoundation::VString& folder) override {
    const std::string path = folder.CString();
    for (const std::string& piece : pieces) {
      if (Within(path, piece) || Within(piece, path)) return true;
    }
    return false;
  }
  int32_t GetMaxFilesPerFolder() override { return maxFiles; }
  int32_t GetInstallPathCount() override { return paths; }

  std::vector<std::string> pieces;
  int32_t maxFiles = 100;
  int32_t paths = 2;

 private:
  static bool Within(const std::string& path, const std::string& folder) {
    return path == folder || (path.rfind(folder + "/", 0) == 0);
  }
};

class RecordingHandler : public CSetMessageHandler {
 public:
  void SetMessage(const VFoundation::VString& text) override { texts.push_back(text.CString()); }
  void SetRebootRequired() override {}
  std::vector<std::string> texts;
};

// What the fake decoder does on each call, counted over the test.
struct FakeDecoder {
  static inline int calls = 0;
  static inline int failFirst = 0;           // calls that fail before the others succeed
  static inline std::set<int> failingFiles;  // files (in call order of first attempts) that fail
  static inline std::string lastOutput;
  static inline CPlovenCopyDirectoryInstruction* cancelDuring = nullptr;
  static inline int cancelAtCall = -1;
  static inline int batchedCalls = 0;  // calls whose outputs leave their syncs to a batch

  static void Reset() {
    calls = 0;
    batchedCalls = 0;
    failFirst = 0;
    failingFiles.clear();
    lastOutput.clear();
    cancelDuring = nullptr;
    cancelAtCall = -1;
  }
  // Fails the first `failFirst` calls, writing half a file each time; else the real decode.
  static int Decode(const char* input, const char* output, const ploven::WavDecodeOptions& options,
                    platform::SyncBatch* batch) {
    const int call = calls++;
    if (batch != nullptr) ++batchedCalls;
    lastOutput = output;
    if (call == cancelAtCall && cancelDuring != nullptr) cancelDuring->Cancel();
    if (call < failFirst) {
      WriteFile(lastOutput, "RIFF half");
      return 1;
    }
    return ploven::DecodeToWav(input, output, options, batch);
  }
  // Fails every attempt of the files whose number (counted from 0) is in `failingFiles`.
  static int FailSome(const char*, const char* output, const ploven::WavDecodeOptions&,
                      platform::SyncBatch*) {
    static std::set<std::string> seen;
    if (calls == 0) seen.clear();
    ++calls;
    if (seen.insert(output).second) lastOutput = output;
    const int file = static_cast<int>(seen.size()) - 1;
    if (failingFiles.count(file) != 0) return 1;
    WriteFile(output, "wave");
    return 0;
  }
  // Fails twice, then decodes with the file size limit set so low that the disk is "full".
  static int FullDiskOnThird(const char* input, const char* output,
                             const ploven::WavDecodeOptions& options, platform::SyncBatch* batch) {
    if (calls++ < 2) return 1;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    low.rlim_cur = 1000;
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &low);
    const int result = ploven::DecodeToWav(input, output, options, batch);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    return result;
  }
};

class PlovenCopyTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  PlovenCopyTest() {
    EXPECT_TRUE(Parse(scripttest::kHead + "{MainInstall}\n"));
    m_content = Root() + "/Content";
    m_target = Root() + "/Wexel";
    fs::create_directories(m_target);
    m_host.pieces = {m_content + "/Drums/Kit"};
    FakeDecoder::Reset();
  }
  ~PlovenCopyTest() override { SetMessageHandler(nullptr); }

  // Content/readme.txt, .DS_Store, Drums/Kit/{Info.txt, Soft (10 streams), Hard (3 streams
  // and two look-alikes)}, Drums/Other/Soft (1 stream, not chosen).
  void MakeTree() {
    WriteFile(m_content + "/readme.txt", "read me");
    WriteFile(m_content + "/.DS_Store", "finder");
    WriteFile(m_content + "/Drums/Kit/Info.txt", "kit");
    for (int i = 0; i < 10; ++i) WriteStream(Src("Drums/Kit/Soft/s0" + std::to_string(i)), i);
    for (int i = 0; i < 3; ++i) WriteStream(Src("Drums/Kit/Hard/h" + std::to_string(i)), 10 + i);
    fs::copy_file(Src("Drums/Kit/Hard/h0"), m_content + "/Drums/Kit/Hard/HIT.PLOVEN");
    fs::copy_file(Src("Drums/Kit/Hard/h0"), m_content + "/Drums/Kit/Hard/x.ploven.bak");
    WriteStream(Src("Drums/Other/Soft/o0"), 20);
  }
  std::string Src(const std::string& stem) const { return m_content + "/" + stem + ".ploven"; }

  bool Run(CPlovenCopyDirectoryInstruction::DecodeFunction decoder = nullptr,
           IPlovenInstallHost* host = nullptr, bool withHost = true) {
    m_instruction.reset(new CPlovenCopyDirectoryInstruction(
        VFoundation::VString((m_content + "," + m_target).c_str())));
    m_instruction->SetContext(&Parser());
    m_instruction->SetLog(&m_log);
    if (withHost) m_instruction->SetHost(host != nullptr ? host : &m_host);
    if (decoder != nullptr) m_instruction->SetDecoder(decoder);
    FakeDecoder::cancelDuring = m_instruction.get();
    return m_instruction->Execute();
  }
  // The files below the target, relative, sorted.
  std::vector<std::string> Installed() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(m_target)) {
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), m_target).string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  int RowsStarting(const std::string& prefix) const {
    return static_cast<int>(std::count_if(m_log.rows.begin(), m_log.rows.end(),
                                          [&](auto& row) { return row.rfind(prefix, 0) == 0; }));
  }

  std::string m_content;
  std::string m_target;
  FakeHost m_host;
  scripttest::RecordingLog m_log;
  std::unique_ptr<CPlovenCopyDirectoryInstruction> m_instruction;
};

TEST(PlovenPickTest, PicksSpreadEvenlyFromTheFirstEntry) {
  struct Case {
    int32_t total, maxFiles;
    std::vector<int32_t> picks;
  } cases[] = {
      {10, 3, {0, 3, 6}},    {10, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {4, 12, {0, 1, 2, 3}}, {10, 0, {}},
      {10, -1, {}},          {0, 5, {}},
      {5, 3, {0, 1, 2}},     {100, 4, {0, 24, 49, 74}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlovenPickIndexes(c.total, c.maxFiles), c.picks) << c.total << " " << c.maxFiles;
  }
}

TEST(PlovenPickTest, OnlyTheExactLowerCaseExtensionIsAStream) {
  EXPECT_TRUE(IsPlovenFileName("hit01.ploven"));
  EXPECT_TRUE(IsPlovenFileName(".ploven"));
  EXPECT_FALSE(IsPlovenFileName("HIT.PLOVEN"));
  EXPECT_FALSE(IsPlovenFileName("x.ploven.bak"));
  EXPECT_FALSE(IsPlovenFileName("xploven"));
}

TEST_F(PlovenCopyTest, InstallSizeDecidesWhichStreamsAreDecoded) {
  MakeTree();
  struct Case {
    int32_t maxFiles;
    std::vector<std::string> soft;  // decoded names of the folder of ten
    std::vector<std::string> hard;
  } cases[] = {
      {3, {"s00", "s03", "s06"}, {"h0", "h1"}},
      {10,
       {"s00", "s01", "s02", "s03", "s04", "s05", "s06", "s07", "s08", "s09"},
       {"h0", "h1", "h2"}},
      {0, {}, {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(m_target);
    fs::create_directories(m_target);
    m_log = scripttest::RecordingLog();
    m_host.maxFiles = c.maxFiles;
    EXPECT_TRUE(Run()) << c.maxFiles;
    std::vector<std::string> expected = {"Drums/Kit/Info.txt", "readme.txt"};
    for (const std::string& name : c.hard) expected.push_back("Drums/Kit/Hard/" + name + ".wav");
    for (const std::string& name : c.soft) expected.push_back("Drums/Kit/Soft/" + name + ".wav");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Installed(), expected) << c.maxFiles;
    // Every folder of streams adds its step, decoded or not.
    EXPECT_FLOAT_EQ(m_instruction->GetProgress(), 1.0f) << c.maxFiles;
    EXPECT_EQ(RowsStarting("ok: PlovenCopyDirectory,Attempt=0 "),
              static_cast<int>(c.soft.size() + c.hard.size()));
    EXPECT_EQ(RowsStarting("failure:"), 0) << c.maxFiles;
    // The not chosen piece is neither created nor listed; .DS_Store leaves no trace.
    EXPECT_FALSE(fs::exists(m_target + "/Drums/Other"));
    for (const std::string& row : m_log.rows) {
      EXPECT_EQ(row.find("DS_Store"), std::string::npos) << row;
      EXPECT_EQ(row.find("Other"), std::string::npos) << row;
    }
  }
  // Folders created get their rows and entries before their contents.
  EXPECT_NE(std::find(m_log.entries.begin(), m_log.entries.end(), "1," + m_target + "/Drums"),
            m_log.entries.end());
  EXPECT_NE(std::find(m_log.rows.begin(), m_log.rows.end(),
                      "ok: PlovenCopyDirectory, Created directory " + m_target + "/Drums/Kit"),
            m_log.rows.end());
}

TEST_F(PlovenCopyTest, DecodedFilesEqualTheFrontEndDecode) {
  MakeTree();
  ASSERT_TRUE(Run());
  const fs::path reference = Root() + "/reference.wav";
  int compared = 0;
  for (const std::string& file : Installed()) {
    if (fs::path(file).extension() != ".wav") continue;
    const fs::path source = fs::path(m_content) / fs::path(file).replace_extension(".ploven");
    ASSERT_EQ(CallFrontEnd({" ", "-d", "--totally-silent", "--force",
                            "--output-name=" + reference.string(), source.string()}),
              0);
    EXPECT_EQ(ReadFile(fs::path(m_target) / file), ReadFile(reference)) << file;
    ++compared;
  }
  EXPECT_EQ(compared, 13);
  // Each decoded and copied file is an uninstall entry.
  EXPECT_EQ(m_log.entries.size(), 13u + 2u + 4u);  // files, plain files, folders
}

TEST_F(PlovenCopyTest, ReinstallReplacesEveryWaveWithOneSyncAtTheEnd) {
  MakeTree();
  ASSERT_TRUE(Run());
  std::vector<std::pair<std::string, std::string>> waves;
  for (const std::string& file : Installed()) {
    if (fs::path(file).extension() != ".wav") continue;
    const std::string path = m_target + "/" + file;
    waves.emplace_back(path, ReadFile(path));
    WriteFile(path, "an older install");
  }
  ASSERT_EQ(waves.size(), 13u);
  m_log = scripttest::RecordingLog();
  ASSERT_TRUE(Run(&FakeDecoder::Decode));
  // Every decode ran with its syncs left to the instruction, which dropped the batch after.
  EXPECT_EQ(FakeDecoder::batchedCalls, 13);
  EXPECT_EQ(FakeDecoder::calls, 13);
  for (const auto& [path, contents] : waves) EXPECT_EQ(ReadFile(path), contents) << path;
  // No temporary is left beside the replaced files.
  for (const std::string& file : Installed()) {
    EXPECT_NE(fs::path(file).extension(), ".tmp") << file;
  }
}

TEST_F(PlovenCopyTest, AttemptsAreCountedFromZero) {
  fs::create_directories(m_target + "/Drums/Kit/Soft");
  WriteStream(Src("Drums/Kit/Soft/s00"), 1);
  m_host.paths = 1;
  const std::string input = Src("Drums/Kit/Soft/s00");
  const std::string output = m_target + "/Drums/Kit/Soft/s00.wav";
  struct Case {
    int failFirst;
    bool decoded;
    const char* row;
    int calls;
  } cases[] = {
      {0, true, "ok: PlovenCopyDirectory,Attempt=0 Src=", 1},
      {2, true, "ok: PlovenCopyDirectory,Attempt=2 Src=", 3},
      {3, false, "failure: PlovenCopyDirectory,Attempt=3 Src=", 3},
  };
  for (const Case& c : cases) {
    fs::remove_all(m_target);
    fs::create_directories(m_target);
    m_log = scripttest::RecordingLog();
    FakeDecoder::Reset();
    FakeDecoder::failFirst = c.failFirst;
    Run(&FakeDecoder::Decode);
    EXPECT_EQ(FakeDecoder::calls, c.calls) << c.failFirst;
    const std::string row = std::string(c.row) + input + " Dest=" + output;
    EXPECT_EQ(std::count(m_log.rows.begin(), m_log.rows.end(), row), 1) << row;
    EXPECT_EQ(std::count(m_log.entries.begin(), m_log.entries.end(), "0," + output),
              c.decoded ? 1 : 0);
    // A failed decode leaves nothing of its half-written file.
    EXPECT_EQ(fs::exists(output), c.decoded) << c.failFirst;
  }
}

TEST_F(PlovenCopyTest, AFullDiskOnTheThirdAttemptLeavesNoWave) {
  fs::create_directories(m_target + "/Drums/Kit/Soft");
  // Long enough that its WAV passes the size limit.
  const fs::path wave = m_content + "/long.wav";
  fs::create_directories(m_content + "/Drums/Kit/Soft");
  WriteWave(wave, 40, 2);
  ASSERT_EQ(CallFrontEnd({" ", "--totally-silent", "--force",
                          "--output-name=" + Src("Drums/Kit/Soft/s00"), wave.string()}),
            0);
  fs::remove(wave);
  m_host.paths = 1;
  Run(&FakeDecoder::FullDiskOnThird);
  EXPECT_EQ(FakeDecoder::calls, 3);
  EXPECT_EQ(RowsStarting("failure: PlovenCopyDirectory,Attempt=3 "), 1);
  EXPECT_FALSE(fs::exists(m_target + "/Drums/Kit/Soft/s00.wav"));
  EXPECT_TRUE(m_log.entries.empty());
}

TEST_F(PlovenCopyTest, MoreFailuresThanHalfThePicksStopTheFolder) {
  fs::create_directories(m_content + "/Drums/Kit/Soft");
  for (int i = 0; i < 8; ++i) WriteFile(Src("Drums/Kit/Soft/s0" + std::to_string(i)), "x");
  m_host.paths = 1;
  const std::string stop = "exception: Failure count has reached half the files in the directory " +
                           m_content + "/Drums/Kit/Soft";
  struct Case {
    std::set<int> failing;
    bool stopped;
    int files;  // files started
  } cases[] = {
      {{0, 1, 2, 3}, false, 8},
      {{1, 2, 3, 5, 6}, true, 7},
  };
  for (const Case& c : cases) {
    fs::remove_all(m_target);
    fs::create_directories(m_target);
    m_log = scripttest::RecordingLog();
    FakeDecoder::Reset();
    FakeDecoder::failingFiles = c.failing;
    EXPECT_TRUE(Run(&FakeDecoder::FailSome));
    EXPECT_EQ(FakeDecoder::calls, c.files + 2 * static_cast<int>(c.failing.size()));
    EXPECT_EQ(std::count(m_log.rows.begin(), m_log.rows.end(), stop), c.stopped ? 1 : 0);
    EXPECT_EQ(RowsStarting("failure: PlovenCopyDirectory, Failed Decode, Src=" + m_content +
                           "/Drums/Kit/Soft"),
              c.stopped ? 1 : 0);
    EXPECT_EQ(RowsStarting("failure: PlovenCopyDirectory,Attempt=3 "),
              static_cast<int>(c.failing.size()));
  }
}

TEST_F(PlovenCopyTest, HostProblemsFailTheInstruction) {
  MakeTree();
  EXPECT_FALSE(Run(nullptr, nullptr, false));
  EXPECT_TRUE(m_log.rows.empty());
  m_host.paths = 0;
  EXPECT_FALSE(Run());
  EXPECT_EQ(m_log.rows, std::vector<std::string>{
                            "failure: PlovenCopyDirectory, Host returned 0 install paths"});
  EXPECT_TRUE(Installed().empty());
  m_log = scripttest::RecordingLog();
  m_host.paths = 2;
  m_content += "/missing";
  EXPECT_FALSE(Run());
  EXPECT_EQ(m_log.rows, std::vector<std::string>{"failure: PlovenCopyDirectory. Source dir " +
                                                 m_content + " doesnt exist"});
}

TEST_F(PlovenCopyTest, StatusTextShowsTheLastThreeFolders) {
  fs::create_directories(m_content + "/Samples/Drums/Kit");
  fs::create_directories(m_target + "/Samples/Drums/Kit");
  WriteStream(Src("Samples/Drums/Kit/hit01"), 2);
  WriteFile(m_content + "/Samples/Drums/notes.txt", "n");
  m_host.pieces = {m_content + "/Samples/Drums/Kit"};
  m_host.paths = 1;
  RecordingHandler handler;
  SetMessageHandler(&handler);
  EXPECT_TRUE(Run());
  EXPECT_EQ(handler.texts, (std::vector<std::string>{"Unpacking: Samples/Drums/Kit/hit01.ploven",
                                                     "Unpacking: Wexel/Samples/Drums/notes.txt"}));
}

TEST_F(PlovenCopyTest, LinksLeadingOutOfTheSourceAreSkipped) {
  MakeTree();
  WriteFile(Root() + "/secret.txt", "private");
  fs::create_symlink(Root() + "/secret.txt", m_content + "/Drums/Kit/secret.txt");
  fs::create_symlink(Root(), m_content + "/Drums/Kit/up");
  fs::create_symlink(m_content + "/readme.txt", m_content + "/Drums/Kit/readme.txt");
  EXPECT_TRUE(Run());
  EXPECT_FALSE(fs::exists(m_target + "/Drums/Kit/secret.txt"));
  EXPECT_FALSE(fs::exists(m_target + "/Drums/Kit/up"));
  EXPECT_EQ(ReadFile(m_target + "/Drums/Kit/readme.txt"), "read me");
  EXPECT_EQ(RowsStarting("failure: PlovenCopyDirectory, Skipped symbolic link " + m_content +
                         "/Drums/Kit/"),
            2);
}

TEST_F(PlovenCopyTest, ACancelLetsTheRunningDecodeFinish) {
  MakeTree();
  FakeDecoder::cancelAtCall = 2;
  EXPECT_FALSE(Run(&FakeDecoder::Decode));
  EXPECT_EQ(FakeDecoder::calls, 3);
  // The third decode finished: its WAV and entry exist; nothing after it was started.
  EXPECT_TRUE(fs::exists(FakeDecoder::lastOutput));
  EXPECT_EQ(m_log.entries.back(), "0," + FakeDecoder::lastOutput);
  ASSERT_FALSE(m_log.rows.empty());
  EXPECT_EQ(m_log.rows.back().rfind("ok: PlovenCopyDirectory,Attempt=0 ", 0), 0u);
  EXPECT_NE(m_log.rows.back().find(FakeDecoder::lastOutput), std::string::npos);
  EXPECT_EQ(RowsStarting("ok: PlovenCopyDirectory,Attempt=0 "), 3);
  // The uninstall entries name exactly the files present.
  std::vector<std::string> listed;
  for (const std::string& entry : m_log.entries) {
    if (entry.rfind("0,", 0) == 0) listed.push_back(fs::relative(entry.substr(2), m_target));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, Installed());
  // The flag stays set: the same instruction does nothing more.
  const size_t rows = m_log.rows.size();
  EXPECT_FALSE(m_instruction->Execute());
  EXPECT_EQ(m_log.rows.size(), rows);
}

// A pipe among the kit's files is neither copied nor decoded (it would wait for a writer for
// ever), and a decode that would not fit on the disk is not started; the other files go on.
TEST_F(PlovenCopyTest, PipesAndAFullDiskAreFailureRows) {
  MakeTree();
  ASSERT_EQ(mkfifo((m_content + "/pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((m_content + "/Drums/Kit/Hard/h9.ploven").c_str(), 0600), 0);
  m_host.maxFiles = 10;
  EXPECT_TRUE(Run());
  EXPECT_FALSE(fs::exists(m_target + "/pipe.txt"));
  EXPECT_FALSE(fs::exists(m_target + "/Drums/Kit/Hard/h9.wav"));
  EXPECT_EQ(RowsStarting("failure: PlovenCopyDirectory. Src=" + m_content +
                         "/Drums/Kit/Hard/h9.ploven is not a regular file"),
            1);
  EXPECT_TRUE(fs::exists(m_target + "/Drums/Kit/Hard/h0.wav"));

  // Room for the plain files only: no decode starts, and none leaves a file.
  const int64_t wave = ploven::DecodedWaveBytes(Src("Drums/Kit/Soft/s00").c_str());
  ASSERT_GT(wave, 100);
  fs::remove_all(m_target);
  fs::create_directories(m_target);
  m_log = scripttest::RecordingLog();
  VInstall::VFileManager::SetFreeSpaceHook([](const char*) { return int64_t{100}; });
  Run();  // a folder that fails is a row; the walk above it goes on
  VInstall::VFileManager::SetFreeSpaceHook(nullptr);
  EXPECT_GE(RowsStarting("failure: PlovenCopyDirectory. Not enough free space for Dest="), 1);
  EXPECT_EQ(Installed(), (std::vector<std::string>{"Drums/Kit/Info.txt", "readme.txt"}));
}

// A kit installed into its own source tree would be walked again as it fills: refused.
TEST_F(PlovenCopyTest, AKitIsNotInstalledIntoItsOwnSource) {
  MakeTree();
  m_target = m_content + "/Drums/Kit/Installed";
  fs::create_directories(m_target);
  EXPECT_FALSE(Run());
  EXPECT_EQ(RowsStarting("failure: PlovenCopyDirectory. Refusing to copy " + m_content), 1);
  EXPECT_TRUE(fs::is_empty(m_target));
}

}  // namespace
