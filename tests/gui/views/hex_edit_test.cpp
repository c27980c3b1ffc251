#include "gui/views/hex_edit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"
#include "gui/views/drawing_recorder.h"
#include "platform/interaction.h"

namespace VCtrl {
namespace {

using platform::RecordingInteraction;

// An editor 400 x 166 pixels: 9 rows of 16 bytes above the status line.
class HexEditTest : public toolkittest::ControlTest {
 protected:
  // The base set-up runs first. After Release the tests keep using the plain pointer, so the
  // editor lives by the reference its parent holds.
  void SetUp() override {
    ControlTest::SetUp();
    m_edit = new CtrlHexEdit();
    m_edit->Create(1, SRect(0, 0, 400, 166), &m_root, nullptr);
    m_edit->Release();
  }
  // Byte i holds the value i, so a wrong index shows up as a wrong value. The editor keeps the
  // data after the local reference is released.
  void SetBytes(int32_t count) {
    auto* data = new VFoundation::VData(count);
    for (int32_t i = 0; i < count; ++i) data->GetBytePtr()[i] = static_cast<uint8_t>(i);
    m_edit->SetData(data);
    data->Release();
  }
  uint8_t Byte(int32_t index) { return m_edit->GetData()->GetBytePtr()[index]; }
  std::string Path(const char* name) { return ::testing::TempDir() + name; }

  toolkittest::TestRoot m_root{420, 180};
  CtrlHexEdit* m_edit = nullptr;
  RecordingInteraction m_interaction;
  // Declared after m_interaction, which it points to: members are destroyed in reverse order, so
  // the scope ends while the recorder still exists.
  platform::ScopedInteraction m_scope{&m_interaction};
};

TEST_F(HexEditTest, A166PixelViewShowsNineRowsWithTheirOffsets) {
  SetBytes(20);
  EXPECT_EQ(m_edit->VisibleRows(), 9u);
  viewtest::DrawingRecorder recorder;
  m_edit->Draw(&recorder);
  EXPECT_NE(recorder.FindText("0x00000000:"), nullptr);
  // Offset 0x80 is row 8, the ninth and last. The 20 bytes end in row 1, so rows past the data
  // show their offsets too.
  EXPECT_NE(recorder.FindText("0x00000080:"), nullptr);
  EXPECT_NE(recorder.FindText("13"), nullptr);  // byte 19
  EXPECT_EQ(recorder.FindText("14"), nullptr);  // there is no byte 20
  EXPECT_NE(recorder.FindText("."), nullptr);   // bytes below 0x20
  EXPECT_NE(recorder.FindText("Size: 0x00000014  00000020"), nullptr);
}

TEST_F(HexEditTest, TypingDigitsWritesNibblesAndOtherCharactersOnlyMove) {
  SetBytes(20);
  // The first digit fills the high nibble, the second the low one, and then the cursor steps on: 4
  // and 1 make 0x41.
  m_edit->OnChar('4');
  EXPECT_FALSE(m_edit->OnHighNibble());
  m_edit->OnChar('1');
  EXPECT_EQ(Byte(0), 0x41);
  EXPECT_EQ(m_edit->GetCursor(), 1u);
  EXPECT_TRUE(m_edit->OnHighNibble());
  m_edit->OnChar('A');
  m_edit->OnChar('a');
  EXPECT_EQ(Byte(1), 0xAA);
  // A character that is no hex digit passes over the high nibble of byte 2 and leaves its value
  // alone.
  m_edit->OnChar('x');
  EXPECT_EQ(Byte(2), 0x02);
  EXPECT_FALSE(m_edit->OnHighNibble());
  // At the end position the keys only move.
  EXPECT_TRUE(m_edit->OnKeyDown(35, 0));
  // The end position is 20, one past the last byte, so there is nothing for a typed digit to
  // write.
  EXPECT_EQ(m_edit->GetCursor(), 20u);
  m_edit->OnChar('7');
  m_edit->OnChar('7');
  EXPECT_EQ(m_edit->GetCursor(), 20u);
}

TEST_F(HexEditTest, ClicksLandOnTheDigitUnderThePoint) {
  SetBytes(64);
  struct Case {
    int32_t x;
    uint32_t cursor;
    bool high;
  };
  const Case cases[] = {
      {78 + 16 * 2 + 10, 2, false},     // 10 pixels into cell 2: its low digit
      {78 + 16 * 2 + 3, 2, true},       // 3 pixels in: the high digit
      {78 + 16 * 8 + 4 + 3, 8, false},  // the last eight cells sit 4 pixels further right
      {78 + 16 * 8 + 4 + 12, 9, true},  // 12 pixels in: the next byte's high digit
      {340, 16, true},                  // right of the last cell: the next row
  };
  for (const Case& c : cases) {
    // Rows are 16 pixels high, so y = 21 lies in row 1 and 16 is added to each expected cursor.
    // For x = 340 that makes 32, the start of row 2.
    m_edit->OnMouseDown(SPoint(c.x, 16 + 5), 0);
    EXPECT_TRUE(m_edit->InHexArea());
    EXPECT_EQ(m_edit->GetCursor(), 16 + c.cursor) << c.x;
    EXPECT_EQ(m_edit->OnHighNibble(), c.high) << c.x;
  }
  // The character area starts at x = 350 with 7 pixels a character: 23 pixels in is character 3 of
  // row 0.
  m_edit->OnMouseDown(SPoint(350 + 7 * 3 + 2, 5), 0);
  EXPECT_FALSE(m_edit->InHexArea());
  EXPECT_EQ(m_edit->GetCursor(), 3u);
}

TEST_F(HexEditTest, FilesOver64MegabytesAreRefused) {
  SetBytes(4);
  const std::string path = Path("hex_edit_huge.bin");
  { std::ofstream(path, std::ios::binary) << "x"; }
  // Stretches the one-byte file to one byte over the limit, without the test writing 64 megabytes.
  ASSERT_EQ(::truncate(path.c_str(), CtrlHexEdit::kMaxFileBytes + 1), 0);
  EXPECT_FALSE(m_edit->LoadFile(path.c_str()));
  // A refused load leaves the former data in place.
  EXPECT_EQ(m_edit->GetData()->GetLength(), 4);
  ::unlink(path.c_str());
  EXPECT_FALSE(m_edit->LoadFile(Path("hex_edit_missing.bin").c_str()));
}

TEST_F(HexEditTest, SavesReplaceTheFileAndFailuresAlert) {
  SetBytes(20);
  const std::string path = Path("hex_edit_saved.bin");
  // The stream is a temporary, closed at the end of this statement, so the old contents are on
  // disk before the save.
  std::ofstream(path) << "old contents";
  m_interaction.QueuePath(RecordingInteraction::Kind::kSaveFile, path);
  EXPECT_TRUE(m_edit->OnKeyDown('S', 2));
  std::ifstream in(path, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(saved.size(), 20u);
  EXPECT_EQ(saved[19], 19);
  ASSERT_TRUE(m_edit->LoadFile(path.c_str()));
  EXPECT_STREQ(m_edit->GetFileName().CString(), path.c_str());

  m_interaction.Clear();
  m_interaction.QueuePath(RecordingInteraction::Kind::kSaveFile, Path("no/such/dir/x.bin"));
  EXPECT_FALSE(m_edit->SaveFile());
  // The first call is the save dialog, the second the alert about the folder that does not exist.
  const auto calls = m_interaction.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].kind, RecordingInteraction::Kind::kAlert);
  // An empty answer writes nothing and says nothing.
  m_interaction.Clear();
  EXPECT_FALSE(m_edit->SaveFile());
  EXPECT_EQ(m_interaction.Calls().size(), 1u);
}

TEST_F(HexEditTest, TheBlinkTimerTogglesThePhase) {
  EXPECT_FALSE(m_edit->BlinkPhase());
  m_root.AnimationTick();  // starts the pending timer
  // The phase has flipped once after 510 milliseconds.
  m_root.Advance(510);
  EXPECT_TRUE(m_edit->BlinkPhase());
  EXPECT_FALSE(m_edit->OnTimer(12));
}

}  // namespace
}  // namespace VCtrl
