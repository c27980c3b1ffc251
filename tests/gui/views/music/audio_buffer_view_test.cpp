/*
 * Tests a view that shows a sound buffer with one lane for each channel, a header above and a
 * footer ruler below. Time and pixels are tied by two values, the start of the view and the
 * visible range, which the ruler drag, the keys and the setters change within limits. Edits and
 * saves go through dialogs, answered here by a recording interaction, and dropped files replace
 * the buffer. The sample rate of 1000 Hz keeps the numbers plain: a frame is a millisecond.
 */
#include "gui/views/music/audio_buffer_view.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/core/string.h"
#include "foundation/media/sound.h"
#include "foundation/media/sound_io_file.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"
#include "gui/views/drawing_recorder.h"
#include "platform/interaction.h"

namespace VCtrlView {
namespace {

using platform::RecordingInteraction;
using viewtest::DrawingRecorder;

// A stereo float buffer of that many seconds at 1000 Hz: a ramp in channel 0, silence in 1.
VAudio::VAudioBuffer* MakeBuffer(double seconds) {
  // The ramp repeats every 100 frames from 0 to 0.99, so a sample names its own frame: frame 42
  // holds 0.42. The caller owns the returned reference.
  const auto frames = static_cast<uint32_t>(seconds * 1000);
  auto* buffer = new VAudio::VAudioBuffer(2, frames);
  buffer->SetSampleRate(1000.0f);
  for (uint32_t f = 0; f < frames; ++f) {
    buffer->SetSampleFromDouble(0, static_cast<int32_t>(f), (f % 100) / 100.0);
  }
  return buffer;
}

// A 402-pixel-wide view: 400 pixels between the first and the last column.
class AudioBufferViewTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // The sound file reader and writer must be in place before a test loads or saves.
    VAudio::VSoundIOFile::InstallAsDefault();
    m_view = new CtrlAudioBufferView();
    m_view->Create(1, SRect(0, 0, 402, 200), &m_root, &m_events);
    m_view->Release();
  }
  void SetBuffer(double seconds) {
    VAudio::VAudioBuffer* buffer = MakeBuffer(seconds);
    // The view keeps the buffer, so the local reference can go.
    m_view->SetBuffer(buffer);
    buffer->Release();
  }
  std::string Path(const char* name) { return ::testing::TempDir() + name; }

  toolkittest::TestRoot m_root{420, 220};
  toolkittest::EventRecorder m_events;
  CtrlAudioBufferView* m_view = nullptr;
  RecordingInteraction m_interaction;
  // Must stay below m_interaction, which it points to, so that it is destroyed first.
  platform::ScopedInteraction m_scope{&m_interaction};
};

TEST_F(AudioBufferViewTest, WithoutABufferItDrawsTheFrameAndCountsAt44100) {
  DrawingRecorder recorder;
  m_view->Draw(&recorder);
  EXPECT_NE(recorder.FindText("File:"), nullptr);
  EXPECT_FALSE(recorder.Of(DrawingRecorder::Kind::kFrame).empty());
  // Pixel 201 lies 200 of 400 pixels past column 1, so it is half of 44100 frames.
  EXPECT_EQ(m_view->FrameAtX(201), 22050);
}

TEST_F(AudioBufferViewTest, SetBufferMakesOneLanePerChannel) {
  SetBuffer(10.0);
  EXPECT_EQ(m_view->GetChildCount(), 2);
  EXPECT_DOUBLE_EQ(m_view->GetVisibleRange(), 10.0);
  // A header and a footer of 15 pixels each leave 170 of the 200 pixels, 85 for each lane; the
  // second starts at 100.
  EXPECT_EQ(m_view->GetChildAt(1)->GetRect(), SRect(0, 15 + 85, 402, 85));
}

TEST_F(AudioBufferViewTest, AVerticalRulerDragZoomsAroundThePressedTime) {
  SetBuffer(10.0);
  m_view->SetVisibleRange(1.0);
  m_view->SetViewStart(2.0);
  // The pressed time is 2.0 + 200 / 400 of the 1 second range.
  m_view->OnMouseDown(SPoint(201, 190), 0);   // the footer: 2.5 s
  m_view->OnMouseMove(SPoint(201, -10), 16);  // 200 pixels up
  // 200 pixels up double the range. To keep 2.5 s under the pointer, the view must start at 1.5 s.
  EXPECT_DOUBLE_EQ(m_view->GetVisibleRange(), 2.0);
  EXPECT_NEAR(m_view->TimeAtX(201), 2.5, 0.01);
  m_view->OnMouseMove(SPoint(201, 5000), 16);
  // A drag far down stops at the smallest range, so it can reach neither zero nor a negative
  // value.
  EXPECT_DOUBLE_EQ(m_view->GetVisibleRange(), 0.0001);
  m_view->OnMouseUp(SPoint(201, 5000), 0);
  EXPECT_EQ(VCtrl::Ctrl::GetCaptureCtrl(), nullptr);
}

TEST_F(AudioBufferViewTest, ScrollingStopsAtTheEnd) {
  SetBuffer(10.0);
  m_view->SetVisibleRange(1.0);
  m_view->OnKeyDown(35, 0);  // End
  // The last start that still fills the view is the length less the range: 10 - 1 = 9. The setter
  // below is held to the same limit.
  EXPECT_DOUBLE_EQ(m_view->GetViewStart(), 9.0);
  m_view->SetViewStart(50.0);
  EXPECT_DOUBLE_EQ(m_view->GetViewStart(), 9.0);
  m_view->OnKeyDown(36, 0);  // Home
  EXPECT_DOUBLE_EQ(m_view->GetViewStart(), 0.0);
}

TEST_F(AudioBufferViewTest, EditsNeedASelectionABufferAndAConfirmation) {
  SetBuffer(1.0);
  auto* buffer = m_view->GetBuffer();
  m_view->SetSelection(0, 0);
  m_view->DeleteSelection();
  // An empty selection ends the edit before the user is asked anything.
  EXPECT_TRUE(m_interaction.Calls().empty());
  m_view->SetSelection(0, 500);
  m_interaction.QueueAnswer(platform::Answer::kCancel);
  m_view->FadeInSelection();
  // A cancelled edit leaves the ramp as it was: frame 10 is still 0.1.
  EXPECT_NEAR(buffer->GetSampleAsDouble(0, 10), 0.1, 1e-6);
  m_interaction.QueueAnswer(platform::Answer::kOk);
  m_view->FadeInSelection();
  // Frame 10 is near the start of the 500 selected, where the fade leaves almost nothing; a linear
  // gain of 10 / 500 would give 0.002. The edit changes this same buffer in place.
  EXPECT_LT(buffer->GetSampleAsDouble(0, 10), 0.01);
}

TEST_F(AudioBufferViewTest, ColumnsAreSizedForTheWidthAndFlatStretchesJoin) {
  SetBuffer(1.0);
  // Lane 1 is the silent channel, so its line must lie flat on the centre.
  auto* lane = static_cast<CtrlAudioBufferView::CtrlAudioBufferChanView*>(m_view->GetChildAt(1));
  lane->ComputeColumns();
  EXPECT_EQ(lane->ColumnCount(), 402);
  int32_t x1, y1, x2, y2;
  lane->ColumnLine(401, &x1, &y1, &x2, &y2);  // the last column exists
  EXPECT_EQ(x1, 401);
  EXPECT_EQ(y1, 85 / 2);
  DrawingRecorder recorder;
  lane->Draw(&recorder);
  // The silent channel: every blue line runs along the centre from the previous column.
  int32_t blue = 0;
  for (const auto& op : recorder.Of(DrawingRecorder::Kind::kLine)) {
    // Blue without red picks the wave out of the other lines of the lane.
    if (op.colour.GetBlue() == 255 && op.colour.GetRed() == 0) {
      ++blue;
      EXPECT_EQ(op.y, 42);
      EXPECT_EQ(op.h, 42);
    }
  }
  // One line fewer than the 402 columns, since each joins a column to the one before.
  EXPECT_EQ(blue, 401);
}

TEST_F(AudioBufferViewTest, TinyViewsDivideByNothing) {
  for (int32_t width : {0, 1, 2, 3}) {
    // The size is set before the buffer, so the lanes are made for the tiny width.
    m_view->SetRect(0, 0, width, 40);
    SetBuffer(1.0);
    DrawingRecorder recorder;
    m_view->Draw(&recorder);
    for (int32_t i = 0; i < m_view->GetChildCount(); ++i) m_view->GetChildAt(i)->Draw(&recorder);
    // y = 39 is in the footer of the 40-pixel view, so this starts a ruler drag. It comes after
    // the drawing, so it only has to run through.
    m_view->OnMouseDown(SPoint(1, 39), 0);
    m_view->OnMouseMove(SPoint(0, 0), 16);
    m_view->OnMouseUp(SPoint(0, 0), 0);
    // A division by a width of nothing would throw the drawing far off the view.
    for (const DrawingRecorder::Op& op : recorder.m_ops) {
      for (int32_t coordinate : {op.x, op.y, op.w, op.h}) {
        EXPECT_LE(std::abs(coordinate), 1000) << "width " << width;
      }
    }
  }
}

TEST_F(AudioBufferViewTest, SoundFilesThatDoNotLoadAreRefused) {
  SetBuffer(1.0);
  VAudio::VAudioBuffer* before = m_view->GetBuffer();
  // The name ends in ".wav", so the view does try to load it and fails on the contents.
  const std::string bad = Path("audio_view_bad.wav");
  std::ofstream(bad) << "RIFF but not a sound";
  VFoundation::VOwned<VFoundation::VString> badName(new VFoundation::VString(bad.c_str()));
  EXPECT_FALSE(m_view->DropObject(0, 7, badName.get()));
  ASSERT_EQ(m_interaction.Calls().size(), 1u);
  EXPECT_EQ(m_interaction.Calls()[0].text, "Error loading sound file");
  EXPECT_EQ(m_view->GetBuffer(), before);
  // The extension test is case-sensitive: ".WAV" is refused without a try.
  ASSERT_TRUE(
      CtrlAudioBufferView::WriteWavFile(before, Path("audio_view_upper.WAV").c_str(), nullptr));
  VFoundation::VOwned<VFoundation::VString> upper(
      new VFoundation::VString(Path("audio_view_upper.WAV").c_str()));
  EXPECT_FALSE(m_view->DropObject(0, 7, upper.get()));
  // Still the one alert from before: a refused extension is silent, though the file itself is a
  // sound that was written without error.
  EXPECT_EQ(m_interaction.Calls().size(), 1u);
  EXPECT_TRUE(m_events.m_events.empty());
}

TEST_F(AudioBufferViewTest, SavingWritesAFloatWaveThatLoadsBackAndDrops) {
  SetBuffer(0.5);
  const std::string path = Path("audio_view_saved.wav");
  m_interaction.QueuePath(RecordingInteraction::Kind::kSaveFile, path);
  m_view->SaveWavFile();
  ASSERT_EQ(m_interaction.Calls().size(), 1u);  // the dialog only, no alert
  VFoundation::VOwned<VFoundation::VString> name(new VFoundation::VString(path.c_str()));
  ASSERT_TRUE(m_view->DropObject(0, 7, name.get()));
  // Asked for again, since the drop has put a new buffer in place of the one saved.
  VAudio::VAudioBuffer* loaded = m_view->GetBuffer();
  EXPECT_EQ(loaded->GetChannels(), 2u);
  EXPECT_EQ(loaded->GetFrames(), 500u);
  EXPECT_FLOAT_EQ(loaded->GetSampleRate(), 1000.0f);
  // The tolerance is finer than 16-bit samples allow: 0.42 would come back as 13763 / 32768, about
  // 0.000013 off.
  EXPECT_NEAR(loaded->GetSampleAsDouble(0, 42), 0.42, 1e-6);
  ASSERT_EQ(m_events.m_events.size(), 1u);
  EXPECT_EQ(m_events.m_events[0].type, VCtrl::CtrlEvent::kDropFiles);
  // The index is the second argument of DropObject, passed on to the listener.
  EXPECT_EQ(m_events.m_events[0].index, 7);
  EXPECT_STREQ(m_view->GetFileName().CString(), path.c_str());
}

TEST_F(AudioBufferViewTest, AFailedSaveAlertsAndKeepsTheOldFile) {
  SetBuffer(0.5);
  const std::string folder = Path("audio_view_locked");
  ::mkdir(folder.c_str(), 0755);
  // The folder is made read-only below, but the file in it stays writable. The old text therefore
  // survives only if the save writes a new file first instead of opening this one.
  const std::string path = folder + "/kept.wav";
  std::ofstream(path) << "old";
  ::chmod(folder.c_str(), 0555);
  m_interaction.QueuePath(RecordingInteraction::Kind::kSaveFile, path);
  m_view->SaveWavFile();
  m_interaction.QueuePath(RecordingInteraction::Kind::kSaveFile, Path("no/such/folder.wav"));
  m_view->SaveWavFile();
  ::chmod(folder.c_str(), 0755);
  const auto calls = m_interaction.Calls();
  int32_t alerts = 0;
  for (const auto& call : calls) {
    if (call.kind == RecordingInteraction::Kind::kAlert) {
      ++alerts;
      // A search from position 0 that must match at 0: the alert has to start with these words,
      // and more may follow.
      EXPECT_EQ(call.text.rfind("Error saving sound file", 0), 0u) << call.text;
    }
  }
  std::ifstream in(path);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The superuser is not stopped by folder permissions, so the first save would succeed and these
  // counts would not hold.
  if (::geteuid() != 0) {
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(kept, "old");
  }
}

}  // namespace
}  // namespace VCtrlView
