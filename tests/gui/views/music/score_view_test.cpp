/*
 * Checks the score view by recording its drawing operations and comparing pixel positions, and by
 * dropping files on it. Scores are built in memory with one part and one pattern, handed to the
 * view and released, after which the view's own reference keeps them alive. The positions follow
 * from 64 pixels a beat plus fixed margins, so a layout change shows up as changed numbers here.
 */
#include "gui/views/music/score_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/core/string.h"
#include "foundation/music/note.h"
#include "foundation/music/score.h"
#include "gui/views/drawing_recorder.h"

namespace VCtrlView {
namespace {

using VFoundation::SPoint;
using viewtest::DrawingRecorder;
using VMusic::VNote;

// A score of one part whose first pattern holds notes (key, time, duration).
VMusic::VScore* MakeScore(int32_t numerator, int32_t denominator,
                          const std::vector<std::array<double, 3>>& notes) {
  // The caller receives this reference and must release it. The part and the pattern are released
  // here because their containers hold them from then on.
  auto* score = new VMusic::VScore();
  score->timeSignature.numerator = numerator;
  score->timeSignature.denominator = denominator;
  auto* part = new VMusic::VPart();
  VMusic::VPattern* pattern = VMusic::VPattern::New();
  for (const auto& n : notes) {
    // The triple starts with the key, while VNote takes time, duration, key.
    auto* note = new VNote(n[1], n[2], n[0], 100.0f);
    pattern->AddNote(note);
    note->Release();
  }
  part->patterns->AddObject(pattern);
  pattern->Release();
  score->AddPart(part);
  part->Release();
  return score;
}

class ScoreViewTest : public ::testing::Test {
 protected:
  void SetUp() override { m_view->SetRect(0, 0, 600, 200); }
  DrawingRecorder Draw() {
    DrawingRecorder recorder;
    m_view->Draw(&recorder);
    return recorder;
  }
  // Vertical lines of the staff's height (bar lines) by x.
  static std::vector<int32_t> BarLines(const DrawingRecorder& recorder) {
    std::vector<int32_t> xs;
    for (const auto& op : recorder.Of(DrawingRecorder::Kind::kLine)) {
      // For a line the recorder's w and h hold the end point, not a size. Equal x and w therefore
      // mean a vertical line, here from y 20 to y 57.
      if (op.x == op.w && op.y == 20 && op.h == 57) xs.push_back(op.x);
    }
    return xs;
  }
  VFoundation::VOwned<CtrlScoreView> m_view{new CtrlScoreView()};
};

TEST_F(ScoreViewTest, StartsEmptyAndDrawsOnlyTheBackground) {
  EXPECT_EQ(m_view->GetScore(), nullptr);
  EXPECT_EQ(Draw().m_ops.size(), 1u);
  VMusic::VScore* silent = MakeScore(4, 4, {});
  m_view->SetContent(silent);
  silent->Release();
  EXPECT_EQ(Draw().m_ops.size(), 1u);
}

TEST_F(ScoreViewTest, ThreeFourTimePlacesBarsAndNotes) {
  VMusic::VScore* score = MakeScore(3, 4, {{60, 3.0, 1.0}});
  m_view->SetContent(score);
  score->Release();
  const DrawingRecorder recorder = Draw();
  const std::vector<int32_t> bars = BarLines(recorder);
  ASSERT_GE(bars.size(), 2u);
  // Three beats of 64 pixels plus 35 before the first beat give 227. The next bar adds 3 * 64 + 10
  // = 202.
  EXPECT_EQ(bars[0], 227);
  EXPECT_EQ(bars[1], 227 + 202);
  const auto heads = recorder.Of(DrawingRecorder::Kind::kFillEllipse);
  ASSERT_EQ(heads.size(), 1u);
  // In 3/4 a note at beat 3 opens the second bar, so its head stands 5 pixels right of the bar
  // line at 227. With four beats to the bar it would come before that line.
  EXPECT_EQ(heads[0].x, 232);
  EXPECT_NE(recorder.FindText("3"), nullptr);
  EXPECT_NE(recorder.FindText("Part 0"), nullptr);
}

TEST_F(ScoreViewTest, SharpsLedgerLinesAndHeads) {
  struct Case {
    double key;
    double duration;
    bool sharp;
    int32_t ledgersAbove;
    bool hollow;
  };
  const Case cases[] = {
      {61, 1, true, 2, false},   // C sharp: "#", two ledger lines above
      {59, 1, false, 2, false},  // B: two ledger lines above
      {57, 1, false, 1, false},
      {52, 2, false, 0, true},  // a half note: hollow head
  };
  for (const Case& c : cases) {
    VMusic::VScore* score = MakeScore(4, 4, {{c.key, 0.0, c.duration}});
    m_view->SetContent(score);
    score->Release();
    const DrawingRecorder recorder = Draw();
    EXPECT_EQ(recorder.FindText("#") != nullptr, c.sharp) << c.key;
    int32_t ledgers = 0;
    for (const auto& op : recorder.Of(DrawingRecorder::Kind::kLine)) {
      // Ledger lines are told from staff lines by their width of 12 pixels, and y below 20 keeps
      // those above the staff.
      if (op.y == op.h && op.w - op.x == 12 && op.y < 20) ++ledgers;
    }
    EXPECT_EQ(ledgers, c.ledgersAbove) << c.key;
    EXPECT_EQ(recorder.Of(DrawingRecorder::Kind::kFrameEllipse).size(), c.hollow ? 1u : 0u);
  }
}

TEST_F(ScoreViewTest, ADenominatorOfZeroShowsZeroAndCountsAsFour) {
  VMusic::VScore* score = MakeScore(4, 0, {{60, 0.0, 1.0}});
  m_view->SetContent(score);
  score->Release();
  const DrawingRecorder recorder = Draw();
  EXPECT_NE(recorder.FindText("0"), nullptr);
  ASSERT_FALSE(BarLines(recorder).empty());
  // With a beat counted as a quarter the bar is as long as in 4/4, and the line falls at 256 + 35
  // = 291.
  EXPECT_EQ(BarLines(recorder)[0], 4 * 64 + 35);
}

TEST_F(ScoreViewTest, DropsThatDoNotReadKeepTheScore) {
  VMusic::VScore* score = MakeScore(4, 4, {{60, 0.0, 1.0}});
  m_view->SetContent(score);
  score->Release();
  const std::string folder = ::testing::TempDir();
  const std::string bad = folder + "score_view_bad.MID";
  std::ofstream(bad) << "not a midi file";
  const std::string text = folder + "score_view.txt";
  std::ofstream(text) << "MThd";
  // The cases are a MIDI extension with other content, a .txt file that begins with the MIDI
  // signature, and a path this test never creates. The temporary streams above close at the end of
  // their statements, so both files are complete before they are dropped.
  for (const std::string& path : {bad, text, folder + "missing.mid"}) {
    VFoundation::VOwned<VFoundation::VString> object(new VFoundation::VString(path.c_str()));
    EXPECT_FALSE(m_view->OnDropFiles(SPoint(0, 0), 0, object.get(), 0)) << path;
    EXPECT_EQ(m_view->GetScore(), score);
  }
  EXPECT_FALSE(m_view->OnDropFiles(SPoint(0, 0), 0, nullptr, 0));
}

TEST_F(ScoreViewTest, ADroppedMidiFileInCapitalsLoads) {
  // A format 0 file: one track with one note (key 64) and its end.
  const unsigned char bytes[] = {'M', 'T', 'h', 'd',  0,   0,   0, 6,    0,    0,  0, 1,
                                 0,   96,  'M', 'T',  'r', 'k', 0, 0,    0,    13, 0, 0x90,
                                 64,  100, 96,  0x80, 64,  0,   0, 0xFF, 0x2F, 0};
  const std::string path = ::testing::TempDir() + "score_view_good.MID";
  // Binary mode writes the bytes unchanged, without any newline translation.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
  VFoundation::VOwned<VFoundation::VString> object(new VFoundation::VString(path.c_str()));
  ASSERT_TRUE(m_view->OnDropFiles(SPoint(0, 0), 0, object.get(), 0));
  ASSERT_NE(m_view->GetScore(), nullptr);
  EXPECT_GE(m_view->GetScore()->PartCount(), 1);
}

}  // namespace
}  // namespace VCtrlView
