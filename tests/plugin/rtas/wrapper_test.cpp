// The VST host inside each RTAS process: its host callback, the song position it hands to the
// instrument, its event blocks, its rates, the editor window and the shared timer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "plugin/rtas/host/ui_loop.h"
#include "plugin/rtas/plugin_wrapper.h"
#include "simulated_host.h"

namespace rtastest {
namespace {

using rtas::CPluginWrapperLite_RTAS;
using rtas::HostInfo;

// Records the wrapper's callbacks.
class RecordingCallback : public rtas::CPluginWrapperCallback_RTAS {
 public:
  void OnIdle() override { calls.push_back("idle"); }
  void OnParameterAutomated(int32_t index, float value) override {
    calls.push_back("automated " + std::to_string(index) + " " + std::to_string(value));
  }
  void PulseMasterBypass(int32_t) override { calls.push_back("pulse"); }
  void OnParameterTouched(int32_t index, int32_t touched) override {
    calls.push_back("touched " + std::to_string(index) + " " + std::to_string(touched));
  }
  void OnSizeWindow(int32_t width, int32_t height) override {
    calls.push_back("size " + std::to_string(width) + " " + std::to_string(height));
  }
  // Ticks are counted apart from calls, so a timer that fires in the middle of a test cannot
  // disturb the exact call lists the tests compare.
  void OnTimer() override { ++timerTicks; }
  std::vector<std::string> calls;
  int32_t timerTicks = 0;
};

// A wrapper is given back through Release() instead of delete. The shared timer test depends on
// reset() ending up here, since that is how it unloads one wrapper at a time.
struct WrapperDeleter {
  void operator()(CPluginWrapperLite_RTAS* wrapper) const { wrapper->Release(); }
};
using WrapperPtr = std::unique_ptr<CPluginWrapperLite_RTAS, WrapperDeleter>;

// Each test holds its wrappers as locals of the test body, so they are released before the
// fixture's members are destroyed and m_callback outlives every wrapper that was given its
// address.
class Wrapper : public ::testing::Test {
 protected:
  // Two parameters make 0 and 1 the valid indices; the automation and edit tests use 2 as the
  // first index past the end.
  static FakeConfig TwoParameters() {
    FakeConfig config;
    config.params = {{"Cutoff", 0.5f, false}, {"Mode", 0.0f, true}};
    config.editor = true;
    return config;
  }
  // The callback is installed before the load, so it is in place for whatever the instrument asks
  // from then on. Each call makes a further wrapper, and all of them report to the same
  // m_callback.
  WrapperPtr Load() {
    WrapperPtr wrapper(rtas::CreatePluginWrapper());
    wrapper->SetCallback(nullptr, &m_callback);
    wrapper->LoadPlugin("STATIC LINKED.");
    return wrapper;
  }
  // One block of silence with the host information.
  void Block(CPluginWrapperLite_RTAS& wrapper, HostInfo* info, int32_t frames = 512) {
    // Two channels are processed in place. A null info runs the block without any host
    // information, as the event and timer-independent tests do.
    Buffers buffers(2, frames);
    wrapper.Process(buffers.Pointers(), frames, info);
  }

  ScopedFakeInstrument m_fake{TwoParameters()};
  RecordingCallback m_callback;
};

TEST_F(Wrapper, FixedHostAnswers) {
  WrapperPtr wrapper = Load();
  FakeInstrument* fake = FakeInstrument::Last();
  ASSERT_NE(fake, nullptr);
  char vendor[64] = {};
  char product[64] = {};
  const struct {
    int32_t opcode;
    void* ptr;
    intptr_t answer;
  } cases[] = {
      {1, nullptr, 2200},  {2, nullptr, vst::FourCharCode('T', 'E', 'S', 'T')},
      {4, nullptr, 0},     {6, nullptr, 0},
      {14, nullptr, 1},    {16, nullptr, 44100},
      {17, nullptr, 1024}, {32, vendor, 0},
      {33, product, 1},    {41, nullptr, 0},
      {99, nullptr, 0},    {32, nullptr, 0},
  };
  // Opcode 32 answers 0 although it fills the vendor buffer, so its answer alone does not tell
  // whether text was written; the string comparison below does. The same opcode with a null
  // pointer must answer 0 too.
  for (const auto& c : cases) EXPECT_EQ(fake->Host(c.opcode, 0, 0, c.ptr), c.answer) << c.opcode;
  EXPECT_STREQ(vendor, "Tevrand");
  EXPECT_STREQ(product, "PluginWrapperLite");
  // The time information is answered as a pointer to the wrapper's record.
  EXPECT_EQ(fake->Host(vst::audioMasterGetTime),
            reinterpret_cast<intptr_t>(wrapper->GetTimeInfo()));
  // Without an effect (or before the wrapper is linked to it).
  EXPECT_EQ(rtas::WrapperHostCallback(nullptr, 10, 0, 0, nullptr, 0.0f), 1200000);
  // The callback must not follow a null effect. Opcode 10 still has an answer then, 120 beats
  // times 10000, and opcode 1 gives the same 2200 as with a loaded wrapper.
  EXPECT_EQ(rtas::WrapperHostCallback(nullptr, 7, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(rtas::WrapperHostCallback(nullptr, 15, 10, 20, nullptr, 0.0f), 0);
  EXPECT_EQ(rtas::WrapperHostCallback(nullptr, 1, 0, 0, nullptr, 0.0f), 2200);
}

TEST_F(Wrapper, CanDoTable) {
  WrapperPtr wrapper = Load();
  const struct {
    const char* text;
    intptr_t answer;
  } cases[] = {{"sendVstEvents", 1},
               {"sendVstMidiEvent", 1},
               {"sendVstTimeInfo", 1},
               {"receiveVstEvents", 0},
               {"reportConnectionChanges", 1},
               {"acceptIOChanges", 0},
               {"sizeWindow", 1},
               {"supplyIdle", 1},
               {"offline", 0},
               {"end", 0},
               {"SizeWindow", 0},
               {"sizeWindow ", 0},
               {"", 0}};
  // The comparison is exact: a capital first letter or a trailing blank turns the 1 of
  // "sizeWindow" into 0. The cast is needed only because the request takes its text through a
  // non-const pointer.
  for (const auto& c : cases) {
    EXPECT_EQ(FakeInstrument::Last()->Host(vst::audioMasterCanDo, 0, 0, const_cast<char*>(c.text)),
              c.answer)
        << c.text;
  }
  // A request without a text must be answered before any string comparison.
  EXPECT_EQ(FakeInstrument::Last()->Host(vst::audioMasterCanDo), 0);
}

// The fraction is cut before the multiplication: 120.7 becomes 120 and then 1200000, not 1207000.
// The time record keeps the full 120.7.
TEST_F(Wrapper, TempoAtAnswersWholeBeatsTimes10000) {
  WrapperPtr wrapper = Load();
  HostInfo info;
  info.tempo = 120.7;
  Block(*wrapper, &info);
  EXPECT_EQ(FakeInstrument::Last()->Host(10), 1200000);
  EXPECT_DOUBLE_EQ(wrapper->GetTimeInfo()->tempo, 120.7);
}

TEST_F(Wrapper, PositionOfAPlayingHostThatDoesNotMoveAdvancesByItself) {
  WrapperPtr wrapper = Load();
  wrapper->SetSampleRate(48000.0f);
  // A tempo below 1 counts as 120 before the position advances.
  for (const double tempo : {120.0, 0.5, 0.0, -3.0}) {
    // Each tempo starts from a stopped host at position 0, left by the end of the previous pass,
    // so the jump to 4.0 counts as a move and is taken over as it stands.
    HostInfo info;
    info.playing = 1;
    info.tempo = tempo;
    info.position = 4.0;
    Block(*wrapper, &info);
    EXPECT_DOUBLE_EQ(wrapper->GetTimeInfo()->ppqPos, 4.0) << tempo;
    double expected = 4.0;
    for (int block = 0; block < 3; ++block) {
      // The host stands still at 4.0 while playing. The tempo has to be put back before every
      // block, because Process() writes the corrected 120 into info, as the check below shows.
      info.position = 4.0;
      info.tempo = tempo;
      Block(*wrapper, &info);
      // The wrapper goes on from its own last position and not from the host's 4.0, so the steps
      // add up: three blocks reach about 4.064.
      expected += 512.0 * 2.0 / 48000.0;  // 0.0213333 quarter notes per block at 120
      EXPECT_NEAR(wrapper->GetTimeInfo()->ppqPos, expected, 1e-9) << tempo << " " << block;
      EXPECT_EQ(info.tempo, 120.0);
      EXPECT_EQ(wrapper->GetTimeInfo()->tempo, 120.0);
      // Turning quarter notes into samples divides by a tempo, so a tempo of 0 that got through
      // uncorrected would show up here as an infinite or undefined position.
      EXPECT_TRUE(std::isfinite(wrapper->GetTimeInfo()->samplePos));
    }
    // A host that moves on is followed.
    info.position = 8.0;
    Block(*wrapper, &info);
    EXPECT_DOUBLE_EQ(wrapper->GetTimeInfo()->ppqPos, 8.0);
    // Stopping at 0 separates the cases: without it the next tempo would begin with the host
    // already playing.
    info.position = 0.0;
    info.playing = 0;
    Block(*wrapper, &info);
  }
  // The sample position follows the previous block's tempo: 8 quarters at 120 and 48 kHz.
  HostInfo info;
  // At 120 a quarter note lasts half a second, which is 24000 samples at 48 kHz, so position 8
  // stands at sample 192000. The last tempo the loop left behind is the corrected 120.
  info.position = 8.0;
  Block(*wrapper, &info);
  EXPECT_DOUBLE_EQ(wrapper->GetTimeInfo()->samplePos, 8.0 * 24000.0);
  EXPECT_NE(wrapper->GetTimeInfo()->flags & vst::kVstTimeSigValid, 0);
}

// The flag compares a block with the one before it. The first block is stopped and not flagged, so
// a newly loaded wrapper counts as stopped.
TEST_F(Wrapper, TransportChangeIsFlaggedForOneBlock) {
  WrapperPtr wrapper = Load();
  FakeInstrument* fake = FakeInstrument::Last();
  const int32_t playing[] = {0, 1, 1, 1, 0, 0, 1};
  const int32_t changed[] = {0, 1, 0, 0, 1, 0, 1};
  for (size_t i = 0; i < std::size(playing); ++i) {
    HostInfo info;
    info.playing = playing[i];
    info.position = static_cast<double>(i);
    Block(*wrapper, &info);
    // The flags are read from what the instrument saw during the block, since the wrapper's own
    // record has the change flag cleared again once the block is over.
    const vst::VstTimeInfo& seen = fake->times.back();
    EXPECT_EQ((seen.flags & vst::kVstTransportChanged) != 0, changed[i] != 0) << i;
    EXPECT_EQ((seen.flags & vst::kVstTransportPlaying) != 0, playing[i] != 0) << i;
  }
  // The last block did change the transport, from stopped to playing, so a flag still set here
  // would have survived its block.
  EXPECT_EQ(wrapper->GetTimeInfo()->flags & vst::kVstTransportChanged, 0);
}

TEST_F(Wrapper, EventsOfABlockReachTheInstrumentAndTheSurplusIsDropped) {
  WrapperPtr wrapper = Load();
  FakeInstrument* fake = FakeInstrument::Last();
  // One event more than a block can hold. The first 1024 are kept in order and the last one is
  // lost, so index 1023 is the final entry that arrives.
  for (int32_t i = 0; i < 1025; ++i) {
    wrapper->AddMidiEvent(0x90, static_cast<uint8_t>(i % 128), 100, 7, i % 512);
  }
  EXPECT_EQ(wrapper->GetPendingEventCount(), 1024);
  Block(*wrapper, nullptr);
  ASSERT_EQ(fake->events.size(), 1024u);
  const vst::VstMidiEvent& e = fake->events[1023];
  EXPECT_EQ(e.type, vst::kVstMidiType);
  EXPECT_EQ(e.deltaFrames, 1023 % 512);
  // The casts matter where char is signed: the status byte 0x90 would otherwise read as a negative
  // number and the comparison would fail.
  EXPECT_EQ(static_cast<uint8_t>(e.midiData[0]), 0x90);
  EXPECT_EQ(static_cast<uint8_t>(e.midiData[1]), 1023 % 128);
  EXPECT_EQ(e.midiData[3], 7);
  // The next block sends only what was added since.
  wrapper->AddMidiEvent(0x80, 60, 0, 0, 3);
  // The instrument's list grows over all blocks. The first of these two adds the single new event
  // and the second adds none, which gives 1025; a queue that was not emptied would give more.
  Block(*wrapper, nullptr);
  Block(*wrapper, nullptr);
  ASSERT_EQ(fake->events.size(), 1025u);
  EXPECT_EQ(fake->events.back().deltaFrames, 3);
}

// A rate out of range is replaced, not clamped: 200001 becomes 44100 and not the upper limit. The
// lower limit itself, 15000, is accepted. The instrument, the host answer and the time record must
// all agree on the result.
TEST_F(Wrapper, SampleRatesOutsideTheRangeBecome44100) {
  WrapperPtr wrapper = Load();
  FakeInstrument* fake = FakeInstrument::Last();
  const struct {
    float rate;
    float expected;
  } cases[] = {{10000.0f, 44100.0f}, {14999.0f, 44100.0f},  {15000.0f, 15000.0f},
               {48000.0f, 48000.0f}, {200001.0f, 44100.0f}, {-1.0f, 44100.0f}};
  for (const auto& c : cases) {
    wrapper->SetSampleRate(c.rate);
    EXPECT_EQ(fake->sampleRates.back(), c.expected) << c.rate;
    EXPECT_EQ(fake->Host(vst::audioMasterGetSampleRate), static_cast<intptr_t>(c.expected));
    EXPECT_EQ(wrapper->GetTimeInfo()->sampleRate, c.expected);
  }
}

TEST_F(Wrapper, AutomationOutsideZeroToOneMarksTheParameter) {
  WrapperPtr wrapper = Load();
  FakeInstrument* fake = FakeInstrument::Last();
  fake->setParameterAutomated(0, 0.25f);
  // Indices outside 0 and 1 must leave no trace in the callback's list.
  fake->setParameterAutomated(2, 0.25f);  // not a parameter
  fake->setParameterAutomated(-1, 0.25f);
  EXPECT_EQ(m_callback.calls, std::vector<std::string>{"automated 0 0.250000"});
  // The value 1.5 is not passed on to the callback; it only marks parameter 1, so the list keeps
  // its single entry.
  fake->setParameterAutomated(1, 1.5f);
  EXPECT_EQ(m_callback.calls.size(), 1u);
  // The marked parameter no longer takes values from the RTAS side; the other does.
  fake->setParameterCalls.clear();
  wrapper->SetParameter(1, 0.75f);
  wrapper->SetParameter(0, 0.5f);
  wrapper->SetParameter(0, 0.5f);  // unchanged: not set again
  // The braces make a list holding the single index 0: one call for parameter 0 and none for the
  // marked parameter 1.
  EXPECT_EQ(fake->setParameterCalls, std::vector<int32_t>{0});
}

// Each accepted gesture gives a touch followed by an idle call, in that order, while a resize
// gives no idle. Index 2 is refused with 0 and reaches no callback.
TEST_F(Wrapper, EditGesturesAndWindowSize) {
  WrapperPtr wrapper = Load();
  FakeInstrument* fake = FakeInstrument::Last();
  EXPECT_EQ(fake->Host(vst::audioMasterBeginEdit, 1), 1);
  EXPECT_EQ(fake->Host(vst::audioMasterEndEdit, 1), 1);
  EXPECT_EQ(fake->Host(vst::audioMasterBeginEdit, 2), 0);
  EXPECT_EQ(fake->Host(vst::audioMasterSizeWindow, 640, 480), 1);
  EXPECT_EQ(m_callback.calls, (std::vector<std::string>{"touched 1 1", "idle", "touched 1 0",
                                                        "idle", "size 640 480"}));
}

TEST_F(Wrapper, EditorWindowClosedByTheWindowSystem) {
  WrapperPtr wrapper = Load();
  rtashost::WindowHandle host = rtashost::CreateHostWindow(800, 600);
  // Counted after the host window exists, so the later differences come from the editor window
  // alone.
  const int32_t before = rtashost::CountWindows();
  ASSERT_TRUE(wrapper->OpenEditor(host, 0, 400));
  rtashost::WindowHandle window = wrapper->GetEditorWindow();
  ASSERT_TRUE(rtashost::IsWindow(window));
  EXPECT_EQ(rtashost::GetParentWindow(window), host);
  int32_t width = 0, height = 0, x = 0, y = 0;
  rtashost::GetClientSize(window, &width, &height);
  rtashost::GetWindowPosition(window, &x, &y);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 200);
  EXPECT_EQ(y, 400);
  EXPECT_EQ(FakeInstrument::Last()->getEditor()->isOpen(), true);
  // Opening again keeps the one window.
  ASSERT_TRUE(wrapper->OpenEditor(host, 0, 400));
  EXPECT_EQ(rtashost::CountWindows(), before + 1);
  // The window goes away without CloseEditor() being called. The wrapper has to notice it from the
  // message, close the instrument's editor and forget the window; opening again below shows that
  // nothing stale is left.
  rtashost::SendWindowMessage(window, rtashost::kWmClose);
  EXPECT_FALSE(wrapper->IsEditorOpen());
  EXPECT_FALSE(rtashost::IsWindow(window));
  EXPECT_FALSE(FakeInstrument::Last()->getEditor()->isOpen());
  EXPECT_EQ(rtashost::CountWindows(), before);
  ASSERT_TRUE(wrapper->OpenEditor(host, 0, 0));
  EXPECT_TRUE(rtashost::IsWindow(wrapper->GetEditorWindow()));
  EXPECT_TRUE(wrapper->CloseEditor());
  EXPECT_EQ(rtashost::CountWindows(), before);
  // The host window belongs to the test. The editor inside it is already closed by now, so the
  // wrapper released afterwards has no child window left in it.
  rtashost::DestroyChildWindow(host);
}

TEST_F(Wrapper, SharedTimerRunsWhileAWrapperIsLoaded) {
  // The timer is shared by all wrappers of the process, so this also requires that earlier tests
  // left none loaded.
  ASSERT_EQ(rtas::GetWrapperTimerId(), 0u);
  {
    // Creating a wrapper is not enough to start the timer; it takes a load.
    WrapperPtr unloaded(rtas::CreatePluginWrapper());
    EXPECT_EQ(rtas::GetWrapperTimerId(), 0u);
  }
  WrapperPtr first = Load();
  const uintptr_t timer = rtas::GetWrapperTimerId();
  EXPECT_NE(timer, 0u);
  WrapperPtr second = Load();
  EXPECT_EQ(rtas::GetWrapperTimerId(), timer);
  EXPECT_EQ(rtas::CountLoadedWrappers(), 2);
  rtashost::PumpMessages(30);
  // Both wrappers report to the one m_callback, so a single round of the shared timer already adds
  // two ticks.
  EXPECT_GE(m_callback.timerTicks, 2);  // both wrappers' callbacks
  // The timer must outlast the wrapper that started it and stop only with the last one, which also
  // takes the window class with it.
  first.reset();
  EXPECT_EQ(rtas::GetWrapperTimerId(), timer);
  second.reset();
  EXPECT_EQ(rtas::GetWrapperTimerId(), 0u);
  EXPECT_EQ(rtashost::CountThreadTimers(), 0);
  EXPECT_FALSE(rtashost::IsWindowClassRegistered(rtas::kWrapperWindowClass));
}

TEST_F(Wrapper, AccumulatingInstrumentRunsThroughScratchBuffers) {
  FakeConfig config = TwoParameters();
  config.replacing = false;
  // Takes the place of the fixture's instrument for this test. It is declared before the wrapper,
  // so it is still there when the wrapper is released.
  ScopedFakeInstrument accumulating(config);
  WrapperPtr wrapper = Load();
  wrapper->SetBlockSize(64);
  // A call longer than the scratch buffers runs in pieces.
  for (const int32_t frames : {64, 10, 200}) {
    Buffers buffers(2, frames, 0.25f);
    wrapper->Process(buffers.Pointers(), frames, nullptr);
    for (const auto& channel : buffers.data) {
      // An accumulating instrument adds to its output, so a scratch buffer that kept sound from an
      // earlier piece would make later samples differ from the expected value.
      for (float v : channel) ASSERT_FLOAT_EQ(v, 0.625f) << frames;
    }
  }
}

}  // namespace
}  // namespace rtastest
