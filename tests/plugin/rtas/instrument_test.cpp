// The instrument itself behind the RTAS glue: sound after the first restart, MIDI packets at
// the same frames as the VST road plays them (velmorin-render's rendering), a second instance
// restored from the first's chunk that renders the same, and a render path that allocates
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dsp/harness/allocation_counter.h"
#include "dsp/harness/module_conformance.h"
#include "platform/random.h"
#include "plugin/instrument_fixture.h"
#include "plugin/rtas/host/dae.h"
#include "simulated_host.h"
#include "tools/render/render.h"

namespace rtastest {
namespace {

constexpr int32_t kBlock = 512;

class RtasInstrument : public VPlugin::plugintest::InstrumentFixture {
 protected:
  void SetUp() override {
    InstrumentFixture::SetUp();
    LayOutData();
    m_host = std::make_unique<SimulatedHost>();
  }
  void TearDown() override { m_host.reset(); }

  // Opens a process and renders its first (silent) block and the timer's restart.
  rtas::CTemplateNoUIProcessRTAS* Started(const char* type = "ster") {
    rtas::CTemplateNoUIProcessRTAS* process = m_host->Open(type);
    EXPECT_NE(process, nullptr);
    Buffers in(2, kBlock), out(2, kBlock);
    testing::internal::CaptureStderr();
    m_host->Render(process, in.Pointers(), out.Pointers(), kBlock);
    testing::internal::GetCapturedStderr();
    m_host->Tick();
    return process;
  }

  // Plays the events (absolute frames) through the process; the stereo output.
  std::vector<float> Play(rtas::CTemplateNoUIProcessRTAS* process,
                          const std::vector<render::TimedEvent>& events, int32_t blocks) {
    std::vector<float> left;
    Buffers in(2, kBlock), out(2, kBlock);
    for (int32_t b = 0; b < blocks; ++b) {
      for (const render::TimedEvent& e : events) {
        if (e.frame / kBlock == b) {
          process->GetMidiClient()->QueuePacket(static_cast<int32_t>(e.frame % kBlock), e.status,
                                                e.data1, e.data2);
        }
      }
      m_host->Render(process, in.Pointers(), out.Pointers(), kBlock);
      left.insert(left.end(), out.data[0].begin(), out.data[0].end());
      left.insert(left.end(), out.data[1].begin(), out.data[1].end());
    }
    return left;
  }

  std::unique_ptr<SimulatedHost> m_host;
};

const std::vector<render::TimedEvent> kEvents = {{100, 0x90, 60, 100}, {700, 0x90, 64, 90},
                                                 {1023, 0xB0, 1, 64},  {1535, 0x80, 60, 0},
                                                 {2100, 0x80, 64, 0},  {2600, 0x90, 67, 110}};

float Peak(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

TEST_F(RtasInstrument, SoundsAfterTheRestart) {
  rtas::CTemplateNoUIProcessRTAS* process = Started();
  ASSERT_NE(process->GetMidiClient(), nullptr);
  EXPECT_GT(process->GetNumControls(), 1);
  const std::vector<float> out = Play(process, kEvents, 12);
  EXPECT_GT(Peak(out), 0.01f);
  for (float s : out) ASSERT_TRUE(std::isfinite(s));
}

// The first sounding frame of one note played at an absolute frame, through the VST road
// (velmorin-render's rendering of the plug-in file) and through the glue: the same, so every
// packet lands on its own frame. (Two instances of the instrument do not render the same
// samples, so the onsets are compared, not the waveforms. Their oscillators start at random
// phases, so a note's first sample can by chance be too quiet to count for one of them: the
// onsets may differ by a frame or two. A packet on another frame moves the onset by a whole
// processing block of the engine, 64 frames.)
TEST_F(RtasInstrument, NoteOnsetsMatchTheVstRoad) {
  auto firstSound = [](const std::vector<float>& samples) {
    const auto found =
        std::find_if(samples.begin(), samples.end(), [](float s) { return std::fabs(s) > 1e-6f; });
    return static_cast<int64_t>(found - samples.begin());
  };
  int64_t previous = -1;
  for (const int64_t frame :
       {int64_t{100}, int64_t{511}, int64_t{512}, int64_t{700}, int64_t{1535}}) {
    std::string error;
    std::unique_ptr<vsthost::VstHost> vst = vsthost::VstHost::Load(VELMORIN_PLUGIN, &error);
    ASSERT_TRUE(vst) << error;
    vst->Start(44100.0f, kBlock);
    vst->SetTransport(120.0, false);
    render::Options options;
    options.blockSize = kBlock;
    options.tailSeconds = 0.0;
    const std::vector<render::TimedEvent> events = {{frame, 0x90, 60, 100},
                                                    {6 * kBlock - 1, 0x80, 60, 0}};
    const render::Result reference = render::RenderEvents(*vst, events, options);
    ASSERT_EQ(reference.left.size(), static_cast<size_t>(6 * kBlock));

    rtas::CTemplateNoUIProcessRTAS* process = Started();
    const std::vector<float> both = Play(process, events, 6);
    std::vector<float> left;
    for (int32_t b = 0; b < 6; ++b) {
      left.insert(left.end(), both.begin() + b * 2 * kBlock,
                  both.begin() + b * 2 * kBlock + kBlock);
    }
    const int64_t onset = firstSound(reference.left);
    EXPECT_NEAR(static_cast<double>(firstSound(left)), static_cast<double>(onset), 2.0) << frame;
    EXPECT_GE(onset, frame);
    EXPECT_GT(onset, previous) << frame;
    previous = onset;
    m_host->Close(process);
  }
}

// Level of a stretch of samples.
double Rms(const std::vector<float>& samples) {
  double sum = 0.0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(std::max<size_t>(samples.size(), 1)));
}

TEST_F(RtasInstrument, SecondInstanceRestoredFromTheChunk) {
  // The noise and drift generators take repeatable seeds, so that the two levels compared do
  // not depend on the clock: from the clock alone they differ by up to about 10 %.
  const VDSP::harness::RepeatableSeeds seeds;
  rtas::CTemplateNoUIProcessRTAS* saved = m_host->Open("ster");
  for (int32_t control = 2; control <= std::min(saved->GetNumControls(), 12); ++control) {
    rtashost::CPluginControl* c = saved->GetControl(control);
    saved->SetControlValue(control, c->ConvertContinuousToControl(0.2 + 0.05 * control));
  }
  // Values travel as their display texts: the saved instance takes its own record first, so
  // that both hold exactly what the record says.
  m_host->RestoreChunk(saved, m_host->SaveChunk(saved));
  const std::vector<uint8_t> record = m_host->SaveChunk(saved);
  ASSERT_GT(record.size(), 56u);
  platform::rng::RestartSeeds(1);
  rtas::CTemplateNoUIProcessRTAS* restored = m_host->Open("ster");
  rtas::CTemplateNoUIProcessRTAS* fresh = m_host->Open("ster");
  // The instrument's own answer is checked with the small instrument; here its state.
  m_host->RestoreChunk(restored, record);
  EXPECT_EQ(m_host->SaveChunk(restored), record);
  EXPECT_NE(m_host->SaveChunk(fresh), record);
  for (int32_t control = 2; control <= saved->GetNumControls(); ++control) {
    EXPECT_EQ(restored->GetWrapper()->GetParameter(control - 2),
              saved->GetWrapper()->GetParameter(control - 2))
        << control;
  }
  // Each instance's first block and restart, then the same notes at the same level.
  Buffers in(2, kBlock), out(2, kBlock);
  testing::internal::CaptureStderr();
  for (auto* p : {saved, restored}) m_host->Render(p, in.Pointers(), out.Pointers(), kBlock);
  testing::internal::GetCapturedStderr();
  m_host->Tick();
  const double a = Rms(Play(saved, kEvents, 10));
  const double b = Rms(Play(restored, kEvents, 10));
  EXPECT_GT(a, 1e-4);
  EXPECT_NEAR(b, a, 0.1 * a);
}

TEST_F(RtasInstrument, RenderAllocatesNothing) {
  rtas::CTemplateNoUIProcessRTAS* process = Started("mtos");
  rtashost::CDirectMidiClient* client = process->GetMidiClient();
  client->SetTransport(128.0, true, 960, 0);
  Buffers in(1, kBlock, 0.1f), out(2, kBlock);
  for (int block = 0; block < 8; ++block)
    m_host->Render(process, in.Pointers(), out.Pointers(), kBlock);
  const int64_t before = VDSP::harness::AllocationCount();
  for (int block = 0; block < 1000; ++block) {
    const auto key = static_cast<uint8_t>(48 + block % 24);
    client->QueuePacket(0, 0x90, key, 100);
    client->QueuePacket(200, 0x80, static_cast<uint8_t>(key - 1), 0);
    client->QueuePacket(300, 0xB0, 1, static_cast<uint8_t>(block % 128));
    client->SetTransport(128.0, true, 960, block * 960);
    m_host->Render(process, in.Pointers(), out.Pointers(), kBlock);
  }
  EXPECT_EQ(VDSP::harness::AllocationCount(), before);
}

}  // namespace
}  // namespace rtastest
