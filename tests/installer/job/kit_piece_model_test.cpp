// The kit-piece choice over small content trees: the argument text, the sampled size
// estimate, size texts, the folders the copy may enter, pieces already installed and the
// snapshot the install works on.
#include "installer/job/kit_piece_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/registry.h"
#include "app/sandbox_support.h"
#include "foundation/core/exception.h"
#include "foundation/core/object.h"
#include "installer/script/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WriteFile;

class KitPieceModelTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  // INSTALL is the variable that the argument text in Make names first, and ROOT lets that text
  // reach the content through $ROOT$.
  KitPieceModelTest() {
    std::string head = scripttest::kHead;
    head.replace(head.find("A,1\n"), 4, "A,1\nROOT," + Root() + "\nINSTALL," + Root() + "/Out\n");
    EXPECT_TRUE(Parse(head + "{MainInstall}\n"));
    m_content = Root() + "/Content";
  }
  // A piece folder with one stream of the given bytes in each named velocity folder.
  void MakePiece(const std::string& piece, size_t bytes,
                 const std::vector<std::string>& velocities) {
    WriteFile(m_content + "/" + piece + "/Info.txt", "info");
    for (const std::string& velocity : velocities) {
      WriteFile(m_content + "/" + piece + "/" + velocity + "/v.ploven", std::string(bytes, 'x'));
    }
  }
  // The content tree, and a registry value if the test needs one, must be in place before this
  // call, because the tests read the pieces and their selection straight after construction.
  std::unique_ptr<KitPieceModel> Make(
      const std::string& factor = "1",
      const std::string& sizes = "[{3:Small:Three},{10:Full:All}]") {
    const std::string text = "INSTALL, " + factor + ", $ROOT$/Content, Pick pieces, " + sizes;
    return std::make_unique<KitPieceModel>(VFoundation::VString(text.c_str()), &Parser());
  }
  std::string m_content;
};

TEST_F(KitPieceModelTest, InstallSizesNeedThreeFields) {
  // Two of the four entries count. The fourth field of the second is ignored, while {5:Two} with
  // its two fields and junk are dropped. Blanks around a field are trimmed, so " Small " reads as
  // Small.
  auto model = Make("2.5", "[ {3: Small : Three a folder}, {10:Full:All:more}, {5:Two}, junk ]");
  ASSERT_EQ(model->GetInstallSizes().size(), 2u);
  EXPECT_EQ(model->GetInstallSizes()[0].fileLimit, 3);
  EXPECT_STREQ(model->GetInstallSizes()[0].name.CString(), "Small");
  EXPECT_STREQ(model->GetInstallSizes()[0].description.CString(), "Three a folder");
  EXPECT_EQ(model->GetInstallSizes()[1].fileLimit, 10);
  EXPECT_STREQ(model->GetInstallSizes()[1].description.CString(), "All");
  EXPECT_DOUBLE_EQ(model->GetSizeFactor(), 2.5);
  EXPECT_EQ(std::string(model->GetSourceFolder().CString()), m_content);
  EXPECT_STREQ(model->GetHeading().CString(), "Pick pieces");
  try {
    KitPieceModel failing(VFoundation::VString(" "), nullptr);
    ADD_FAILURE() << "a null parser is accepted";
  } catch (VFoundation::VException& exception) {
    EXPECT_STREQ(exception.GetDescriptionText().CString(), KitPieceModel::kNullParser);
  }
}

TEST_F(KitPieceModelTest, SumSamplesLikeTheCopy) {
  // Folders first, then names without letter case: A, b, then f0 ... f7.
  const std::string folder = Root() + "/Sum";
  WriteFile(folder + "/b/x.ploven", std::string(7, 'x'));
  WriteFile(folder + "/A/one.ploven", std::string(1000, 'x'));
  WriteFile(folder + "/A/two.ploven", std::string(2000, 'x'));
  WriteFile(folder + "/A/skip.txt", std::string(4000, 'x'));
  for (int i = 0; i < 8; ++i) {
    // The streams grow from 10 to 1280 bytes by doubling, b holds 7 bytes and A holds thousands,
    // so a wrong total tells which files were counted.
    WriteFile(folder + "/F" + std::to_string(i) + ".ploven", std::string(10u << i, 'x'));
  }
  auto model = Make();
  // The folder has ten sorted entries: A, b and F0 to F7. A limit of 3 takes positions 0, 3 and 6,
  // which gives 3000 + 20 + 160 = 3180 bytes, and skip.txt adds nothing. A limit of 10 takes them
  // all, 5557 bytes. Index 2 is past the two install sizes and leaves both the limit and the sum
  // at 0.
  struct Case {
    int32_t size;
    uint64_t bytes;
  } cases[] = {
      {0, 1000 + 2000 + (10u << 1) + (10u << 4)},  // A (both streams), F1, F4
      {1, 1000 + 2000 + 7 + 10 * 255},             // everything
      {2, 0},                                      // no install size chosen
  };
  for (const Case& c : cases) {
    model->SelectInstallSize(c.size);
    EXPECT_EQ(model->SumPlovenBytes(folder), c.bytes) << c.size;
    EXPECT_EQ(model->GetMaxFilesPerFolder(), c.size == 0 ? 3 : c.size == 1 ? 10 : 0);
  }
}

TEST_F(KitPieceModelTest, SizeTextsAfterRecalculation) {
  MakePiece("Drums/Kit", 1024, {"Soft"});
  // One stream of 1024 bytes times the factor gives 1000, 1000.5 and 1001 MB. The scan rounds up
  // to whole megabytes. After recalculation a piece above 1000 MB is shown in gigabytes (1000.5 /
  // 1024 = 0.98), whereas the label still reads 1000MB for 1000.5 and changes at 1001.
  struct Case {
    const char* factor;
    const char* scanned;
    const char* recalculated;
    const char* label;
  } cases[] = {
      {"1024000", "1000MB", "1000MB", "1000MB / "},
      {"1024512", "1001MB", "0.98GB", "1000MB / "},
      {"1025024", "1001MB", "0.98GB", "0.98GB / "},
  };
  for (const Case& c : cases) {
    auto model = Make(c.factor);
    ASSERT_EQ(model->GetKitPieces().size(), 1u);
    EXPECT_STREQ(model->GetKitPieces()[0].sizeText.CString(), c.scanned) << c.factor;
    EXPECT_EQ(model->GetSizeLabel(), "?GB / ?GB");
    model->SelectInstallSize(0);
    EXPECT_STREQ(model->GetKitPieces()[0].sizeText.CString(), c.recalculated) << c.factor;
    // Only the part before the slash is compared with a fixed text.
    EXPECT_EQ(model->GetSizeLabel().rfind(c.label, 0), 0u) << model->GetSizeLabel();
    // Two clicks give the same label back; deselected pieces count nothing.
    const std::string label = model->GetSizeLabel();
    model->ToggleKitPiece(0);
    EXPECT_EQ(model->GetSizeLabel().rfind("0MB / ", 0), 0u) << model->GetSizeLabel();
    model->ToggleKitPiece(0);
    EXPECT_EQ(model->GetSizeLabel(), label);
  }
}

// A factor that is missing or no positive number leaves the streams' own sizes, with a log
// line; a huge one stops at the largest size instead of overflowing.
TEST_F(KitPieceModelTest, TheSizeFactorDefaultsToOne) {
  MakePiece("Drums/Kit", 1024 * 1024, {"Soft"});  // 1 MB of streams
  // The values nan and inf are refused like zero and negative ones. Sizes of 2.5 and 0.5 MB round
  // up to 3MB and 1MB. One megabyte times 1e300 is far beyond 64 bits, so it has to be limited
  // before it becomes an integer.
  struct Case {
    const char* factor;
    double read;
    bool logged;
    const char* sizeText;
  } cases[] = {
      {"", 1.0, true, "1MB"},
      {"abc", 1.0, true, "1MB"},
      {"0", 1.0, true, "1MB"},
      {"-2", 1.0, true, "1MB"},
      {"nan", 1.0, true, "1MB"},
      {"inf", 1.0, true, "1MB"},
      {"2.5", 2.5, false, "3MB"},
      {"0.5", 0.5, false, "1MB"},
      {"1e300", 1e300, false, "8583068847657MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    // The capture must exist before Make, since the line about a bad factor is expected as soon as
    // the model is built.
    testsupport::ScopedCapture log;
    auto model = Make(c.factor);
    EXPECT_DOUBLE_EQ(model->GetSizeFactor(), c.read);
    EXPECT_EQ(log.Text().find("size factor") != std::string::npos, c.logged) << log.Text();
    ASSERT_EQ(model->GetKitPieces().size(), 1u);
    EXPECT_STREQ(model->GetKitPieces()[0].sizeText.CString(), c.sizeText);
  }
}

TEST_F(KitPieceModelTest, FoldersOnAChosenPiecesPath) {
  MakePiece("Drums/Kit", 10, {"Soft", "Hard"});
  MakePiece("Drums/Kit2", 10, {"Soft"});
  MakePiece("Perc/Shaker", 10, {"Soft"});
  auto model = Make();
  ASSERT_EQ(model->GetKitPieces().size(), 3u);
  EXPECT_STREQ(model->GetKitPieces()[1].name.CString(), "Drums Kit2");
  model->SetKitPieceSelected(1, false);
  model->SetKitPieceSelected(2, false);
  // The field in is true for the chosen piece, its parents and what lies below it; piece is true
  // for the piece folder alone. Kit2 starts with Kit and Drums starts with Dr, so a match has to
  // end at a folder boundary and not just at a common prefix.
  struct Case {
    std::string folder;
    bool in;
    bool piece;
  } cases[] = {
      {m_content, true, false},
      {m_content + "/Drums", true, false},
      {m_content + "/Drums/Kit", true, true},
      {m_content + "/Drums/Kit/Soft", true, false},
      {m_content + "/Drums/Kit2", false, false},
      {m_content + "/Drums/Kit2/Soft", false, false},
      {m_content + "/Perc", false, false},
      {m_content + "/Dr", false, false},
  };
  for (const Case& c : cases) {
    const VFoundation::VString folder(c.folder.c_str());
    EXPECT_EQ(model->IsInSelectedKitPiece(folder), c.in) << c.folder;
    EXPECT_EQ(model->IsKitPieceSelected(folder), c.piece) << c.folder;
  }
  // Kit is the one piece still chosen, and its two velocity folders, Soft and Hard, make the
  // count.
  EXPECT_EQ(model->GetInstallPathCount(), 2);
}

TEST_F(KitPieceModelTest, PiecesInTheDataFolderStartUnselected) {
  MakePiece("Drums/Kit", 10, {"Soft"});
  MakePiece("Drums/Snare", 10, {"Soft"});
  // An empty folder at the piece's relative path below Data is enough for the piece to start
  // unselected. DataPath has to be set before the model is built.
  fs::create_directories(Root() + "/Wexel/Data/Drums/Snare");
  VFoundation::VOwned<VApplication::VRegistry> registry(
      new VApplication::VRegistry("Software\\Tevrand\\Wexel"));
  ASSERT_TRUE(registry->SetString("DataPath", (Root() + "/Wexel").c_str()));
  auto model = Make();
  ASSERT_EQ(model->GetKitPieces().size(), 2u);
  EXPECT_TRUE(model->GetKitPieces()[0].selected);
  EXPECT_FALSE(model->GetKitPieces()[1].selected);
}

TEST_F(KitPieceModelTest, ASnapshotKeepsTheChoiceOfItsTime) {
  MakePiece("Drums/Kit", 10, {"Soft", "Hard"});
  MakePiece("Drums/Snare", 10, {"Soft"});
  auto model = Make();
  model->SelectInstallSize(1);
  std::unique_ptr<IPlovenInstallHost> snapshot = model->Snapshot();
  ASSERT_NE(snapshot, nullptr);
  // Kit is switched off and the limit falls from 10 to 3 after the snapshot was taken, so a
  // snapshot sharing state with the model would fail below. It still counts three paths, two of
  // Kit and one of Snare; the model is left with one.
  model->ToggleKitPiece(0);
  model->SelectInstallSize(0);
  const VFoundation::VString kit((m_content + "/Drums/Kit").c_str());
  EXPECT_FALSE(model->IsKitPieceSelected(kit));
  EXPECT_TRUE(snapshot->IsKitPieceSelected(kit));
  EXPECT_TRUE(snapshot->IsInSelectedKitPiece(VFoundation::VString((m_content + "/Drums").c_str())));
  EXPECT_EQ(snapshot->GetMaxFilesPerFolder(), 10);
  EXPECT_EQ(snapshot->GetInstallPathCount(), 3);
  EXPECT_EQ(model->GetInstallPathCount(), 1);
}

TEST_F(KitPieceModelTest, AMissingInstallPathVariableThrows) {
  MakePiece("Drums/Kit", 10, {"Soft"});
  // The script declares no NOPE. Construction has to succeed all the same, as it stands outside
  // the EXPECT_THROW lines; the missing variable matters only once sizes or free space are worked
  // out.
  KitPieceModel model(VFoundation::VString(("NOPE,1," + m_content + ",h,[{1:a:b}]").c_str()),
                      &Parser());
  EXPECT_THROW(model.RecalculateSizes(), VFoundation::VException);
  EXPECT_THROW(model.HasEnoughSpace(), VFoundation::VException);
}

}  // namespace
