// The sample-library copy over generated kit content with the kit-piece choice as its host:
// every stream decodes to the same bytes as the front end's own decode, plain files are
// copied and the uninstall entries name exactly what was installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/job/kit_piece_model.h"
#include "installer/script/ploven_copy.h"
#include "installer/script/ploven_streams.h"
#include "installer/script/script_test_support.h"
#include "tools/kitgen/kitgen.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

class KitInstallTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  // The base class is built first, so Root() can be used in the initialisers. The WEXEL line goes
  // in by replacing the 4 characters "A,1\n" of the shared head; if they were not there, find
  // would return npos and replace would throw.
  KitInstallTest() : m_content(Root() + "/Content"), m_target(Root() + "/Wexel") {
    std::string head = scripttest::kHead;
    head.replace(head.find("A,1\n"), 4, "A,1\nWEXEL," + m_target + "\n");
    EXPECT_TRUE(Parse(head + "{MainInstall}\n"));
    EXPECT_TRUE(kitgen::WriteKitContent(m_content, kitgen::SmallShape()));
    fs::create_directories(m_target);
  }
  // The regular files below the folder, relative, sorted.
  static std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  std::string m_content;
  std::string m_target;
};

TEST_F(KitInstallTest, EveryStreamDecodesAsTheFrontEndDecodesIt) {
  // The argument text gives the install path variable, a size factor of 1, the source folder, a
  // heading and a single install size with a limit of 100 files.
  KitPieceModel model(
      VFoundation::VString(("WEXEL,1," + m_content + ",Pieces,[{100:All:Every hit}]").c_str()),
      &Parser());
  ASSERT_EQ(model.GetKitPieces().size(), 4u);
  CPlovenCopyDirectoryInstruction copy(VFoundation::VString((m_content + "," + m_target).c_str()));
  scripttest::RecordingLog log;
  copy.SetLog(&log);
  copy.SetHost(&model);
  ASSERT_TRUE(copy.Execute());
  EXPECT_FLOAT_EQ(copy.GetProgress(), 1.0f);

  std::vector<std::string> expected;
  for (std::string file : Files(m_content)) {
    if (file == ".DS_Store") continue;
    if (fs::path(file).extension() == ".ploven") file = fs::path(file).replace_extension(".wav");
    expected.push_back(file);
  }
  // Sorted again because the new extension can change the order: a.ploven comes before a.txt, but
  // a.wav comes after it.
  std::sort(expected.begin(), expected.end());
  const std::vector<std::string> installed = Files(m_target);
  EXPECT_EQ(installed, expected);

  const fs::path reference = Root() + "/reference.wav";
  int decoded = 0;
  for (const std::string& file : installed) {
    if (fs::path(file).extension() != ".wav") continue;
    const fs::path source = fs::path(m_content) / fs::path(file).replace_extension(".ploven");
    // The same reference file is written for each stream, so its bytes have to be compared before
    // the next decode.
    ASSERT_EQ(scripttest::CallFrontEnd({" ", "-d", "--totally-silent", "--force",
                                        "--output-name=" + reference.string(), source.string()}),
              0);
    EXPECT_EQ(ReadFile(fs::path(m_target) / file), ReadFile(reference)) << file;
    ++decoded;
  }
  // Holds the loop to 24 decoded streams, so it cannot pass by finding no .wav file.
  EXPECT_EQ(decoded, 2 * 2 * 2 * 3);

  std::vector<std::string> listed;
  // An entry is a kind, a comma and a path. Just those starting with "0," are taken, and substr(2)
  // cuts that prefix off. Comparing sorted lists instead of sets also catches a file recorded
  // twice.
  for (const std::string& entry : log.entries) {
    if (entry.rfind("0,", 0) == 0) listed.push_back(fs::relative(entry.substr(2), m_target));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, installed);
}

}  // namespace
