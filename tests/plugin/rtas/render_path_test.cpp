// The RTAS render path over a small instrument that renders 2 * input + 0.125: the restart on
// a new buffer size, buffers the host leaves out, input routing per effect type, the master
// bypass, MIDI packets at their frame offsets and the song position from the MIDI client.
#include <gtest/gtest.h>

#include <string>

#include "foundation/core/types.h"
#include "plugin/rtas/host/dae.h"
#include "simulated_host.h"

namespace rtastest {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Both values have exact binary forms, so the tests can compare floats with EXPECT_EQ. kProcessed
// is 2 * 0.25 + 0.125 = 0.625, which differs from a copied input (0.25), silence (0) and the
// instrument's output for silent input (0.125).
constexpr float kIn = 0.25f;
constexpr float kProcessed = 2.0f * kIn + FakeInstrument::kMark;

// Builds the expected log line, which the tests compare character for character with the captured
// stderr. The process address is narrowed to 32 bits to fit %d, so on a 64-bit build only its low
// half appears.
std::string SizeChangeLine(const void* process, int32_t before, int32_t frames) {
  char line[128];
  VFoundation::VSPrintf(line, sizeof line,
                        "RYVRT: Buf Size Change Detected: Inst %d, Old %d, New %d\n",
                        static_cast<int32_t>(reinterpret_cast<intptr_t>(process)), before, frames);
  return line;
}

class RenderPath : public ::testing::Test {
 protected:
  // Opens a process and brings it past its first restart at the block size.
  rtas::CTemplateNoUIProcessRTAS* Started(const char* type, int32_t frames = 512) {
    rtas::CTemplateNoUIProcessRTAS* process = m_host.Open(type);
    Buffers in(2, frames), out(2, frames);
    // The first block logs a size change. Capturing and dropping that text keeps it out of the
    // test output and out of later captures.
    CaptureStderr();
    m_host.Render(process, in.Pointers(), out.Pointers(), frames);
    GetCapturedStderr();
    m_host.Tick();
    return process;
  }
  // Declared before m_host, so the fake factory is in place when the host opens the plug-in and is
  // removed only after the host has closed its processes.
  ScopedFakeInstrument m_fake{FakeConfig{}};
  SimulatedHost m_host;
};

TEST_F(RenderPath, FirstBlockRestartsAndIsSilent) {
  rtas::CTemplateNoUIProcessRTAS* process = m_host.Open("ster");
  FakeInstrument* fake = FakeInstrument::Last();
  // The output starts at 1.0, so the zeros expected below must have been written by the render
  // call and cannot be left over.
  Buffers in(2, 512), out(2, 512, 1.0f);
  CaptureStderr();
  m_host.Render(process, in.Pointers(), out.Pointers(), 512);
  EXPECT_EQ(GetCapturedStderr(), SizeChangeLine(process, 0, 512));
  for (const auto& channel : out.data) EXPECT_EQ(channel, std::vector<float>(512, 0.0f));
  // A second block of the new size before the timer: silent, no new line.
  Buffers again(2, 512, 1.0f);
  CaptureStderr();
  m_host.Render(process, in.Pointers(), again.Pointers(), 512);
  EXPECT_EQ(GetCapturedStderr(), "");
  for (const auto& channel : again.data) EXPECT_EQ(channel, std::vector<float>(512, 0.0f));
  // The instrument itself was not called for either silent block; the zeros came from the wrapper.
  EXPECT_EQ(fake->processCalls, 0);
  EXPECT_FALSE(process->IsActive());
  // The timer restarts the instrument with the host's size.
  m_host.Tick();
  EXPECT_TRUE(process->IsActive());
  EXPECT_EQ(process->GetBlockSize(), 512);
  EXPECT_EQ(fake->getBlockSize(), 512);
  Buffers sound(2, 512, 1.0f);
  m_host.Render(process, in.Pointers(), sound.Pointers(), 512);
  // The input is zero, so a processed sample is 2 * 0 + 0.125. Plain silence or the old 1.0 would
  // both fail here.
  EXPECT_EQ(sound.data[0][0], FakeInstrument::kMark);
  EXPECT_EQ(fake->processCalls, 1);
  // A different size starts it all again.
  CaptureStderr();
  Buffers other(2, 256, 1.0f);
  m_host.Render(process, in.Pointers(), other.Pointers(), 256);
  // The old size is now 512, the size taken over at the restart, where the first line of this test
  // reported 0.
  EXPECT_EQ(GetCapturedStderr(), SizeChangeLine(process, 512, 256));
  EXPECT_EQ(other.data[0], std::vector<float>(256, 0.0f));
}

TEST_F(RenderPath, InputRoutingAndBypassPerType) {
  const struct {
    const char* type;
    int32_t outputs;
    bool bypass;
    float expected;  // on every host output
  } cases[] = {
      {"mono", 1, false, kProcessed},
      {"mono", 1, true, kIn},
      {"mtos", 2, false, kProcessed},
      {"mtos", 2, true, kIn},
      {"ster", 2, false, FakeInstrument::kMark},  // the host's inputs never reach it
      {"ster", 2, true, 0.0f},
  };
  for (const auto& c : cases) {
    // Each case opens its own process and closes it at the end of the loop, so a bypass set in one
    // case cannot reach the next.
    rtas::CTemplateNoUIProcessRTAS* process = Started(c.type);
    EXPECT_EQ(process->GetNumOutputs(), c.outputs);
    const int32_t bypassValue =
        c.bypass ? rtashost::CPluginControl_OnOff::kOn : rtashost::CPluginControl_OnOff::kOff;
    // Control 1 is the master bypass. It is set after the restart, so the block below is already
    // audible and shows the routing alone.
    process->SetControlValue(1, bypassValue);
    EXPECT_EQ(process->IsBypassed(), c.bypass);
    // The input channel count comes from the process, as it differs per type. The 9.0 in the
    // output matches no expected value, so a channel or sample that was not written is found.
    Buffers in(process->GetNumInputs(), 512, kIn), out(c.outputs, 512, 9.0f);
    m_host.Render(process, in.Pointers(), out.Pointers(), 512);
    for (const auto& channel : out.data) {
      EXPECT_EQ(channel, std::vector<float>(512, c.expected)) << c.type << " " << c.bypass;
    }
    m_host.Close(process);
  }
}

TEST_F(RenderPath, BypassSuspendsAndResumesTheInstrument) {
  rtas::CTemplateNoUIProcessRTAS* process = Started("ster");
  FakeInstrument* fake = FakeInstrument::Last();
  // The count is taken after the start-up, so suspends made while opening or restarting do not
  // matter. Of the two equal "on" values that follow, only the first may suspend the instrument:
  // the count rises by 1, not 2.
  const int32_t suspends = fake->suspends;
  process->SetControlValue(1, rtashost::CPluginControl_OnOff::kOn);
  process->SetControlValue(1, rtashost::CPluginControl_OnOff::kOn);
  EXPECT_EQ(fake->suspends, suspends + 1);
  // A restart while bypassed keeps the bypass the user set.
  Buffers in(2, 128), out(2, 128, 1.0f);
  // 128 differs from the running size of 512, so this block asks for a restart and the tick after
  // it carries the restart out.
  m_host.Render(process, in.Pointers(), out.Pointers(), 128);
  m_host.Tick();
  EXPECT_TRUE(process->IsBypassed());
  int32_t value = 0;
  // The bypass state is checked in the process and in the control value, as a restart must leave
  // both on.
  process->GetControlValue(1, &value);
  EXPECT_TRUE(rtashost::CPluginControl_OnOff::IsOn(value));
  process->SetControlValue(1, rtashost::CPluginControl_OnOff::kOff);
  EXPECT_FALSE(process->IsBypassed());
}

TEST_F(RenderPath, MissingHostBuffersUseTheSpareBuffer) {
  rtas::CTemplateNoUIProcessRTAS* process = Started("mono");
  Buffers out(1, 512, 9.0f);
  float* inputs[] = {nullptr};
  m_host.Render(process, inputs, out.Pointers(), 512);
  // A missing input counts as silence, so every sample is 2 * 0 + 0.125 and not 0.625.
  EXPECT_EQ(out.data[0], std::vector<float>(512, FakeInstrument::kMark));
  float* outputs[] = {nullptr};
  Buffers in(1, 512, kIn);
  m_host.Render(process, in.Pointers(), outputs, 512);  // nothing to write: nothing breaks
}

TEST_F(RenderPath, BlocksLongerThanTheSpareBufferRestartWithLargerBuffers) {
  rtas::CTemplateNoUIProcessRTAS* process = Started("mono");
  const int32_t frames = 8192;
  Buffers in(1, frames, kIn), out(1, frames, 9.0f);
  CaptureStderr();
  m_host.Render(process, in.Pointers(), out.Pointers(), frames);
  EXPECT_EQ(GetCapturedStderr(), SizeChangeLine(process, 512, frames));
  EXPECT_EQ(out.data[0], std::vector<float>(frames, 0.0f));
  m_host.Tick();
  m_host.Render(process, in.Pointers(), out.Pointers(), frames);
  // All 8192 samples are compared, so a block cut off at a smaller buffer size would show up as
  // wrong values at its end.
  EXPECT_EQ(out.data[0], std::vector<float>(frames, kProcessed));
}

TEST_F(RenderPath, MidiPacketsAtTheirFrameOffsets) {
  rtas::CTemplateNoUIProcessRTAS* process = Started("ster");
  FakeInstrument* fake = FakeInstrument::Last();
  rtashost::CDirectMidiClient* client = process->GetMidiClient();
  ASSERT_NE(client, nullptr);
  const struct {
    int32_t offset;
    int32_t delivered;  // offsets outside the block land on its edges
    uint8_t status;
  } cases[] = {{0, 0, 0x90}, {100, 100, 0x80}, {511, 511, 0xB0}, {-5, 0, 0x90}, {600, 511, 0x80}};
  // The packets must be queued before the render call, because the host empties the pending list
  // after each block.
  for (const auto& c : cases) ASSERT_TRUE(client->QueuePacket(c.offset, c.status, 60, 100, 0));
  Buffers in(2, 512), out(2, 512);
  m_host.Render(process, in.Pointers(), out.Pointers(), 512);
  // Events are expected in the order they were queued, not sorted by offset: 0, 100, 511, then -5
  // raised to 0 and 600 lowered to 511, the last frame of a 512-frame block.
  ASSERT_EQ(fake->events.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(fake->events[i].deltaFrames, cases[i].delivered) << i;
    // The cast is needed where char is signed: there 0x90 would read as -112 and never equal the
    // unsigned status.
    EXPECT_EQ(static_cast<uint8_t>(fake->events[i].midiData[0]), cases[i].status);
    EXPECT_EQ(fake->events[i].midiData[1], 60);
    EXPECT_EQ(fake->events[i].midiData[2], 100);
  }
  // A packet handed over outside the render path arrives at the next block's start.
  const uint8_t packet[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0x90, 64, 1, 0, 0, 0};
  // Status, note and velocity sit at indexes 8, 9 and 10 of the packet. Note 64 tells this event
  // from the five before it, which all use 60.
  process->DeliverMidiPacket(packet);
  m_host.Render(process, in.Pointers(), out.Pointers(), 512);
  // Exactly one event is added: the five earlier packets were cleared after their block and must
  // not come a second time.
  ASSERT_EQ(fake->events.size(), std::size(cases) + 1);
  EXPECT_EQ(fake->events.back().deltaFrames, 0);
  EXPECT_EQ(fake->events.back().midiData[1], 64);
}

TEST_F(RenderPath, SongPositionFromTheMidiClient) {
  // The rate is 48000 only while the process opens and restarts, then goes to 44100 before the
  // blocks under test. The 48000 expected below therefore shows that the process keeps the rate it
  // started with.
  rtashost::SetHostSampleRate(48000);
  rtas::CTemplateNoUIProcessRTAS* process = Started("ster");
  rtashost::SetHostSampleRate(44100);
  FakeInstrument* fake = FakeInstrument::Last();
  rtashost::CDirectMidiClient* client = process->GetMidiClient();
  Buffers in(2, 512), out(2, 512);
  // The client's defaults: the host knows no tempo, so the glue's 120 stands.
  m_host.Render(process, in.Pointers(), out.Pointers(), 512);
  EXPECT_EQ(fake->times.back().tempo, 120.0);
  // The position is given in ticks: 960 * 6 = 5760 ticks at 960 per quarter note is the 6.0
  // expected in ppqPos.
  client->SetTransport(90.0, true, 960, 960 * 6);
  client->SetMeter(3, 8);
  m_host.Render(process, in.Pointers(), out.Pointers(), 512);
  const vst::VstTimeInfo& time = fake->times.back();
  EXPECT_EQ(time.tempo, 90.0);
  EXPECT_EQ(time.ppqPos, 6.0);
  EXPECT_EQ(time.timeSigNumerator, 3);
  EXPECT_EQ(time.timeSigDenominator, 8);
  EXPECT_NE(time.flags & vst::kVstTransportPlaying, 0);
  EXPECT_EQ(time.sampleRate, 48000.0);
  // Hosts that report no ticks per quarter or a tempo below 1 give usable values.
  client->SetTransport(0.25, true, 0, 960);
  m_host.Render(process, in.Pointers(), out.Pointers(), 512);
  // A tempo of 0.25 falls back to 120, and with 0 ticks per quarter there is nothing to divide by,
  // so the position is 0 although the tick count is 960.
  EXPECT_EQ(fake->times.back().tempo, 120.0);
  EXPECT_EQ(fake->times.back().ppqPos, 0.0);
}

TEST(RenderPathWithoutClient, DefaultSongPosition) {
  ScopedFakeInstrument fakeInstrument{FakeConfig{}};
  SimulatedHost host;
  // This comes after the host's constructor, which resets the Dae, and before Open, so the process
  // is created without a MIDI client.
  rtashost::Dae::Get().SetMaxClientVersion(0);
  rtas::CTemplateNoUIProcessRTAS* process = host.Open("ster");
  ASSERT_EQ(process->GetMidiClient(), nullptr);
  Buffers in(2, 256), out(2, 256);
  host.Render(process, in.Pointers(), out.Pointers(), 256);
  host.Tick();
  for (int block = 0; block < 3; ++block) {
    host.Render(process, in.Pointers(), out.Pointers(), 256);
  }
  FakeInstrument* fake = FakeInstrument::Last();
  // Four blocks were rendered but only three recorded: the first was the silent one before the
  // restart and never reached the instrument.
  ASSERT_EQ(fake->times.size(), 3u);
  for (const vst::VstTimeInfo& time : fake->times) {
    EXPECT_EQ(time.tempo, 120.0);
    EXPECT_EQ(time.timeSigNumerator, 4);
    EXPECT_EQ(time.timeSigDenominator, 4);
    EXPECT_EQ(time.ppqPos, 0.0);
    EXPECT_EQ(time.flags & vst::kVstTransportPlaying, 0);
  }
}

}  // namespace
}  // namespace rtastest
