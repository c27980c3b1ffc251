/*
 * Checks how VApplication derives its names from a module path, and what its boxes and file
 * choosers ask for and answer. Several tests put a recording object in place of the interaction
 * service for one scope, so the requests can be inspected; the last test leaves the default
 * service in place. Module path and names outlive a single test, so the fixture resets them
 * afterwards, besides removing the test's scratch folder.
 */
#include "app/application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/interaction.h"

namespace {

using VFoundation::VString;

std::string S(const VString& text) { return text.CString(); }

// Records the file requests; answers a scripted path.
class RequestRecorder : public platform::HeadlessInteraction {
 public:
  // The request is kept before the answer is given; an unset m_answer plays a user who cancelled.
  std::optional<std::string> ChooseOpenFile(const platform::FileRequest& request) override {
    m_requests.push_back(request);
    return m_answer;
  }
  std::optional<std::string> ChooseSaveFile(const platform::FileRequest& request) override {
    m_requests.push_back(request);
    return m_answer;
  }
  std::vector<platform::FileRequest> m_requests;
  std::optional<std::string> m_answer;
};

class ApplicationGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder name, so tests of this fixture do not share files.
    m_folder =
        std::filesystem::temp_directory_path() /
        ("velmorin_app_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(m_folder);
    // Without this, a path set by one test would still be there when the module handle test
    // expects an empty one.
    VApplication::ReleaseApplicationState();
  }
  std::filesystem::path m_folder;
};

TEST_F(ApplicationGlue, NamesComeFromTheModuleFile) {
  // The last point starts the extension, so A.B.so gives A.B. A point at the very start does not
  // count, which keeps .hidden whole.
  const struct {
    const char* path;
    const char* module;
    const char* application;
  } cases[] = {
      {"/usr/lib/vst/Velmorin.so", "Velmorin.so", "Velmorin"},
      {"/plugins/A.B.so", "A.B.so", "A.B"},
      {"/plugins/.hidden", ".hidden", ".hidden"},
      {"/plugins/NoPoint", "NoPoint", "NoPoint"},
  };
  for (const auto& c : cases) {
    VApplication::SetModuleFilePath(c.path);
    EXPECT_EQ(S(VApplication::GetModuleFilePath()), c.path);
    EXPECT_EQ(S(VApplication::GetModuleName()), c.module);
    EXPECT_EQ(S(VApplication::GetApplicationName()), c.application);
    EXPECT_EQ(S(VApplication::GetMakerName()), "Tevrand");
  }
}

TEST_F(ApplicationGlue, TheModuleHandleFindsTheFileHoldingTheAddress) {
  EXPECT_EQ(S(VApplication::GetModuleFilePath()), "");
  // The handle is an address inside the module, here of a function linked into the test program,
  // so the program itself is the module.
  VApplication::SetModuleHandle(reinterpret_cast<const void*>(&VApplication::Alert));
  const std::string path = S(VApplication::GetModuleFilePath());
  // The address lies in the test program itself.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_NE(path.find(program), std::string::npos) << path;
  // Holds while the test program's file name has no extension, since the application name drops
  // one.
  EXPECT_EQ(S(VApplication::GetApplicationName()), program);
  VApplication::SetApplicationNames("Other", "Maker");
  EXPECT_EQ(S(VApplication::GetApplicationName()), "Other");
  EXPECT_EQ(S(VApplication::GetMakerName()), "Maker");
}

TEST_F(ApplicationGlue, BoxesGoThroughTheInteractionService) {
  platform::RecordingInteraction recorder;
  // Declared after the recorder, so it is destroyed first and the recorder outlives its use as the
  // service.
  platform::ScopedInteraction scoped(&recorder);
  const std::string longText(2000, 'x');
  // The text before the filler has 26 characters and the filler 2000, so 2026 are cut to 1023,
  // leaving 997 of the filler.
  EXPECT_EQ(VApplication::Alert("QOR definition not found: %s", longText.c_str()), 1);
  recorder.QueueAnswer(platform::Answer::kCancel);
  EXPECT_FALSE(VApplication::ConfirmOKCancel("Replace?"));
  recorder.QueueAnswer(platform::Answer::kOk);
  EXPECT_TRUE(VApplication::ConfirmOKCancel("Replace?"));
  // Yes is 0 and No is 1; kOk, which is not among this box's choices, gives 2 just as Cancel does.
  const struct {
    platform::Answer answer;
    int32_t result;
  } cases[] = {{platform::Answer::kYes, 0},
               {platform::Answer::kNo, 1},
               {platform::Answer::kCancel, 2},
               {platform::Answer::kOk, 2}};
  for (const auto& c : cases) {
    recorder.QueueAnswer(c.answer);
    EXPECT_EQ(VApplication::ConfirmYesNoCancel("Save?"), c.result);
  }
  const auto calls = recorder.Calls();
  // One alert, two confirmations and the four cases make 7. A wrong count must stop the test, as
  // the checks below index into the list.
  ASSERT_EQ(calls.size(), 7u);
  // Each box names Cancel as the answer when nobody gives one.
  for (size_t i = 1; i < calls.size(); ++i)
    EXPECT_EQ(calls[i].defaultAnswer, platform::Answer::kCancel);
  EXPECT_EQ(calls[0].title, "Alert");
  EXPECT_EQ(calls[0].text.size(), 1023u);  // cut to the 1024-byte buffer
  EXPECT_EQ(calls[0].text.rfind("QOR definition not found: xx", 0), 0u);
  EXPECT_EQ(calls[1].title, "Confirm:");
  EXPECT_EQ(calls[3].kind, platform::RecordingInteraction::Kind::kYesNoCancel);
}

TEST_F(ApplicationGlue, SaveDialogStartsFromTheDefaultPath) {
  const std::string folder = m_folder.string();
  const std::string existing = folder + "/old.preset";
  std::ofstream(existing) << "x";
  // A path in an existing folder is split into folder and name whether or not the file exists.
  // When the parent is missing, the whole path stays as the folder and the name becomes unnamed,
  // as it does for a bare folder.
  const struct {
    std::string path;
    std::string folder;
    std::string name;
  } cases[] = {
      {folder, folder, "unnamed"},
      {folder + "/new.preset", folder, "new.preset"},
      {existing, folder, "old.preset"},
      {folder + "/missing/new.preset", folder + "/missing/new.preset", "unnamed"},
  };
  RequestRecorder recorder;
  platform::ScopedInteraction scoped(&recorder);
  for (const auto& c : cases) {
    recorder.m_requests.clear();
    EXPECT_EQ(S(VApplication::SaveFileDialog(nullptr, c.path.c_str(), "preset")), "");
    ASSERT_EQ(recorder.m_requests.size(), 1u);
    EXPECT_EQ(recorder.m_requests[0].title, "Choose a file:");
    EXPECT_EQ(recorder.m_requests[0].initialFolder, c.folder) << c.path;
    EXPECT_EQ(recorder.m_requests[0].defaultName, c.name) << c.path;
    EXPECT_EQ(recorder.m_requests[0].extensions, std::vector<std::string>{"preset"});
  }
}

TEST_F(ApplicationGlue, OpenDialogReadsBothFilterForms) {
  const std::string folder = m_folder.string();
  const std::string existing = folder + "/song.mid";
  std::ofstream(existing) << "x";
  RequestRecorder recorder;
  recorder.m_answer = "/chosen/file.wav";
  platform::ScopedInteraction scoped(&recorder);
  // Labels and patterns alternate; *.* adds no extension, so wav and aif are what remains.
  const char pairs[] = "Sounds|*.wav;*.aif|All Files (*.*)|*.*";
  EXPECT_EQ(S(VApplication::OpenFileDialog("Load", existing.c_str(), pairs)), "/chosen/file.wav");
  // This file is missing but its folder exists, and the filter is a bare extension whose point is
  // dropped in the request.
  EXPECT_EQ(S(VApplication::OpenFileDialog(nullptr, (folder + "/gone.wav").c_str(), ".wav")),
            "/chosen/file.wav");
  ASSERT_EQ(recorder.m_requests.size(), 2u);
  EXPECT_EQ(recorder.m_requests[0].title, "Load");
  EXPECT_EQ(recorder.m_requests[0].initialFolder, folder);
  EXPECT_EQ(recorder.m_requests[0].defaultName, "song.mid");
  EXPECT_EQ(recorder.m_requests[0].extensions, (std::vector<std::string>{"wav", "aif"}));
  EXPECT_EQ(recorder.m_requests[1].initialFolder, folder);  // cut back to its folder
  EXPECT_EQ(recorder.m_requests[1].extensions, std::vector<std::string>{"wav"});
}

// Without a GUI nobody can answer a box or choose a file: every box cancels and every
// chooser gives the empty path, never a made-up one.
TEST_F(ApplicationGlue, HeadlessBoxesAndChoosersCancel) {
  const std::string folder = m_folder.string();
  const std::string existing = folder + "/old.preset";
  std::ofstream(existing) << "x";
  // The default service reports boxes on stderr, so the capture has to start before the first one.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(VApplication::ConfirmOKCancel("Installation is in progress, abort?"));
  EXPECT_EQ(VApplication::ConfirmYesNoCancel("Save the bank?"), 2);
  for (const std::string& path : {folder, existing, folder + "/new.preset", std::string()}) {
    EXPECT_EQ(S(VApplication::SaveFileDialog(nullptr, path.c_str(), "preset")), "") << path;
    EXPECT_EQ(S(VApplication::OpenFileDialog(nullptr, path.c_str(), "preset")), "") << path;
  }
  EXPECT_EQ(S(VApplication::ChooseFolderDialog(nullptr, nullptr, nullptr, "Where?", 0)), "");
  const std::string err = testing::internal::GetCapturedStderr();
  // The doubled colon is the title's own followed by the separator.
  EXPECT_NE(err.find("Confirm:: Installation is in progress, abort? [answered Cancel]"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Confirm:: Save the bank? [answered Cancel]"), std::string::npos) << err;
  // The one entry is old.preset, so the choosers created no file for new.preset.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1);
}

}  // namespace
