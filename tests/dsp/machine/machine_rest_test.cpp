// An idle machine rests: its blocks stop running the graph once it has had no voice and silent
// outputs for a while, and any event, parameter, transport start or tempo change brings it
// back in the block where it arrives. With the transport standing a rest restarts the voices,
// so that a note after it sounds as in a fresh instance; with the transport playing it runs
// what has no audio (LFOs, tempo-synced phases) through the rest as if every block had
// rendered, and a machine with a sequencer then does not rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/machine/adaptor.h"
#include "dsp/machine/machine_test_modules.h"
#include "dsp/modules/delay/grain_delay.h"
#include "dsp/modules/filter/biquad.h"
#include "dsp/modules/filter/eq.h"
#include "dsp/modules/fx/bus_compressors.h"
#include "dsp/modules/fx/chorus.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/inout/midi_in.h"
#include "dsp/modules/lfo/lfos.h"
#include "dsp/modules/seq/sequencers.h"

namespace VDSP {
namespace {

using VFoundation::VObjectRef;

constexpr int32_t kFrames = 441;  // 10 ms at 44.1 kHz

// The largest difference between the renders against the reference's RMS, in dB (-400 for
// none).
double DifferenceDb(const std::vector<float>& heard, const std::vector<float>& reference) {
  double power = 0.0;
  double largest = 0.0;
  for (size_t i = 0; i < reference.size() && i < heard.size(); ++i) {
    power += static_cast<double>(reference[i]) * reference[i];
    largest = std::max(largest, std::fabs(static_cast<double>(heard[i]) - reference[i]));
  }
  const double rms = std::sqrt(power / static_cast<double>(std::max<size_t>(reference.size(), 1)));
  return largest == 0.0 ? -400.0 : 20.0 * std::log10(largest / rms);
}

// The index of the first sample in which the renders differ (their length when none does).
size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  size_t first = 0;
  while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
  return first;
}

class MachineRest : public ::testing::Test {
 protected:
  void SetUp() override {
    XTestOsc::GetClass();
    XTestOscSync::GetClass();
    VMidiIn::GetClass();
    VObjectRef<VDSPGraphRoot> root;
    root.Attach(BuildSyncTestMachine(4));
    m_path = WriteMachineFile("rest.xml", MachineXML(root.Get()), false);
    Open(m_adaptor);
  }
  void Open(VDSPAdaptor& adaptor) { Open(adaptor, m_path); }
  void Open(VDSPAdaptor& adaptor, const std::string& path) {
    adaptor.Prepare(44100.0f, 120.0f, 4, 4, 64, 0, 0, 2, true);
    adaptor.LoadMachine(path.c_str());
    adaptor.Reset();
    adaptor.CollectPorts();
    adaptor.SetTransportValue(0.0f);
  }
  // Renders the seconds; answers the largest magnitude on the machine's output. Keeps the
  // sounding output's samples in heard.
  float Render(double seconds, VDSPAdaptor* adaptor = nullptr,
               std::vector<float>* heard = nullptr) {
    if (adaptor == nullptr) adaptor = &m_adaptor;
    float peak = 0.0f;
    float* outputs[2] = {m_left.data(), m_right.data()};
    for (long n = std::lround(seconds * 100.0); n > 0; --n) {
      adaptor->Process(nullptr, outputs, kFrames, true);
      if (heard) heard->insert(heard->end(), m_right.begin(), m_right.end());
      for (int32_t c = 0; c < 2; ++c) {
        for (float x : c == 0 ? m_left : m_right) peak = std::max(peak, std::fabs(x));
      }
    }
    return peak;
  }
  bool Resting() { return m_adaptor.GetRoot()->IsResting(); }
  void Midi(uint8_t status, uint8_t d1, uint8_t d2, VDSPAdaptor* adaptor = nullptr) {
    const VDSPHostEvent event{1, 100, {status, d1, d2}};
    (adaptor ? adaptor : &m_adaptor)->QueueMidiEvent(&event, 1);
  }

  harness::SharedBuffersScope m_buffers;
  std::string m_path;
  VDSPAdaptor m_adaptor;
  std::vector<float> m_left = std::vector<float>(kFrames), m_right = std::vector<float>(kFrames);
};

TEST_F(MachineRest, RestsOnlyAfterTheQuietTimeAndWakesForANote) {
  EXPECT_EQ(Render(VDSPGraphRoot::kRestSeconds - 0.5), 0.0f);
  EXPECT_FALSE(Resting());
  EXPECT_EQ(Render(1.0), 0.0f);
  EXPECT_TRUE(Resting());
  Midi(0x90, 60, 100);
  EXPECT_GT(Render(0.01), 0.1f);  // the note sounds in the block it arrives in
  EXPECT_FALSE(Resting());
  Midi(0x80, 60, 0);
  Render(2.0 * VDSPGraphRoot::kRestSeconds);
  EXPECT_TRUE(Resting());
}

// A note played after ten seconds of silence, most of them at rest, and a note played at once
// in another instance give the same samples, including the note-on's block.
TEST_F(MachineRest, ANoteAfterLongSilenceStartsExactlyAsAtOnce) {
  VDSPAdaptor atOnce;
  Open(atOnce);
  std::vector<float> expected, heard;
  Midi(0x90, 60, 100, &atOnce);
  Render(0.5, &atOnce, &expected);
  Midi(0x80, 60, 0, &atOnce);
  Render(0.5, &atOnce, &expected);

  // 10.24 s: a whole number of internal blocks, so the note meets the same block boundary.
  EXPECT_EQ(Render(10.24), 0.0f);
  ASSERT_TRUE(Resting());
  Midi(0x90, 60, 100);
  Render(0.5, nullptr, &heard);
  Midi(0x80, 60, 0);
  Render(0.5, nullptr, &heard);
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.1f);
  size_t first = heard.size();
  for (size_t i = 0; i < heard.size() && first == heard.size(); ++i) {
    if (heard[i] != expected[i]) first = i;
  }
  EXPECT_EQ(first, heard.size()) << "first differing sample";
}

// Modules whose voices keep more than a filter's memory after a note (a delay line read 1.4 s
// back, a flanger's LFO, equaliser and biquad offsets, a bus compressor's core, which a voice
// reset leaves running) all start again when the machine rests: a note played after the note,
// its echoes and ten seconds of silence sounds, echoes and all, as the same note in a fresh
// instance. (A Jupiter filter or a string resonator would keep the machine awake: the filter's
// noise and what the string makes of its anti-denormal offsets stay above the quiet level.)
TEST_F(MachineRest, ANoteAfterARestThroughDelaysAndFiltersSoundsAsInAFreshInstance) {
  InitSharedTables();  // the flanger's sweep reads the shared cosine, as the library's start builds
                       // it
  VEqCutting::GetClass();
  VFilterBiquad4::GetClass();
  VFlangerS::GetClass();
  VDelayGrain::GetClass();
  VCompressorSSLMixbusS::GetClass();
  // The compressor at its lowest threshold and slowest fixed release (1.2 s), so that it
  // still reduces the gain when the rest comes; 5 dB of make-up keep the note well heard.
  auto* compressor = new VCompressorSSLMixbusS();
  compressor->GetControlIn(VCompressorSSLMixbusS::kThreshold)->SetValue(0.0f);
  compressor->GetControlIn(VCompressorSSLMixbusS::kRelease)->SetValue(3.0f);
  compressor->GetControlIn(VCompressorSSLMixbusS::kMakeup)->SetValue(0.5f);
  VObjectRef<VDSPGraphRoot> root;
  root.Attach(BuildChainTestMachine(
      1, {new VEqCutting(), new VFilterBiquad4(), new VFlangerS(), new VDelayGrain(), compressor}));
  const std::string path = WriteMachineFile("rest_chain.xml", MachineXML(root.Get()), false);
  // The note for 0.32 s, its release and first echo for 1.6 s: whole internal blocks.
  const auto play = [this](VDSPAdaptor& adaptor) {
    std::vector<float> heard;
    Midi(0x90, 60, 100, &adaptor);
    Render(0.32, &adaptor, &heard);
    Midi(0x80, 60, 0, &adaptor);
    Render(1.6, &adaptor, &heard);
    return heard;
  };
  std::vector<float> expected;
  {
    const harness::RepeatableSeeds seeds;
    VDSPAdaptor fresh;
    Open(fresh, path);
    expected = play(fresh);
  }
  const harness::RepeatableSeeds seeds;
  VDSPAdaptor played;
  Open(played, path);
  play(played);
  for (int32_t n = 0; n < 100 && !played.GetRoot()->IsResting(); ++n) Render(0.64, &played);
  ASSERT_TRUE(played.GetRoot()->IsResting()) << "still awake after a minute of silence";
  EXPECT_EQ(Render(10.24, &played), 0.0f);
  const std::vector<float> heard = play(played);
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.01f);
  size_t first = heard.size();
  for (size_t i = 0; i < heard.size() && first == heard.size(); ++i) {
    if (heard[i] != expected[i]) first = i;
  }
  EXPECT_EQ(first, heard.size()) << "first differing sample";
}

// Modules whose voices keep more than a filter's memory after a note (a delay line read 1.4 s
// back, equaliser and biquad offsets) have decayed below the quiet level when a machine rests
// while the transport plays, and go on from there when it wakes: a note played after the
// note, its echoes and ten seconds of silence sounds, echoes and all, as in an instance that
// never rested. (A Jupiter filter or a string resonator would keep the machine awake: the
// filter's noise and what the string makes of its anti-denormal offsets stay above the quiet
// level.)
TEST_F(MachineRest, ANoteAfterARestThroughDelaysAndFiltersSoundsAsIfNeverRested) {
  VEqCutting::GetClass();
  VFilterBiquad4::GetClass();
  VDelayGrain::GetClass();
  VObjectRef<VDSPGraphRoot> root;
  root.Attach(
      BuildChainTestMachine(1, {new VEqCutting(), new VFilterBiquad4(), new VDelayGrain()}));
  const std::string path = WriteMachineFile("rest_chain.xml", MachineXML(root.Get()), false);
  // The note for 0.32 s, its release and first echo for 1.6 s: whole internal blocks.
  const auto play = [this](VDSPAdaptor& adaptor, std::vector<float>* heard) {
    Midi(0x90, 60, 100, &adaptor);
    Render(0.32, &adaptor, heard);
    Midi(0x80, 60, 0, &adaptor);
    Render(1.6, &adaptor, heard);
  };
  std::vector<float> renders[2];
  for (const bool rest : {false, true}) {
    const harness::RepeatableSeeds seeds;
    VDSPAdaptor adaptor;
    Open(adaptor, path);
    adaptor.GetRoot()->SetRestAllowed(rest);
    adaptor.SetTransportValue(1.0f);
    play(adaptor, &renders[rest ? 1 : 0]);
    // Half a minute of silence (whole internal blocks), most of it at rest.
    bool rested = false;
    for (int32_t n = 0; n < 50; ++n) {
      Render(0.64, &adaptor);
      rested = rested || adaptor.GetRoot()->IsResting();
    }
    EXPECT_EQ(rested, rest);
    EXPECT_EQ(Render(0.64, &adaptor), 0.0f);
    play(adaptor, &renders[rest ? 1 : 0]);
  }
  ASSERT_EQ(renders[0].size(), renders[1].size());
  EXPECT_GT(*std::max_element(renders[0].begin(), renders[0].end()), 0.01f);
  // What the rest left out had decayed below the quiet level: far below the signal.
  EXPECT_LE(DifferenceDb(renders[1], renders[0]), -100.0);
}

// Whatever may change what the machine renders starts the quiet time again.
TEST_F(MachineRest, ChangesEndTheRest) {
  struct Wake {
    const char* name;
    void (*apply)(VDSPAdaptor&);
  };
  const Wake wakes[] = {
      {"parameter", [](VDSPAdaptor& a) { a.SetParameter(0, 0.25f); }},
      {"controller",
       [](VDSPAdaptor& a) {
         const VDSPHostEvent event{1, 0, {0xB0, 1, 64}};
         a.QueueMidiEvent(&event, 1);
       }},
      {"tempo", [](VDSPAdaptor& a) { a.SetTempo(97.0f); }},
      {"time signature", [](VDSPAdaptor& a) { a.SetTimeSignature(3, 4); }},
  };
  for (const Wake& wake : wakes) {
    SCOPED_TRACE(wake.name);
    Render(VDSPGraphRoot::kRestSeconds + 0.5);
    ASSERT_TRUE(Resting());
    wake.apply(m_adaptor);
    Render(0.01);
    EXPECT_FALSE(Resting());
    Render(VDSPGraphRoot::kRestSeconds - 0.5);
    EXPECT_FALSE(Resting());
  }
}

// A host hands over an event list every block, mostly empty: only events wake the machine.
TEST_F(MachineRest, EmptyEventListsLetTheMachineRest) {
  float* outputs[2] = {m_left.data(), m_right.data()};
  const VDSPHostEvent none{};
  for (long n = std::lround((VDSPGraphRoot::kRestSeconds + 0.5) * 100.0); n > 0; --n) {
    m_adaptor.QueueMidiEvent(&none, 0);
    m_adaptor.Process(nullptr, outputs, kFrames, true);
  }
  EXPECT_TRUE(Resting());
}

// Where the machine may not rest while the transport plays, a running transport keeps it awake;
// it rests once the transport stands.
TEST_F(MachineRest, ARunningTransportKeepsTheMachineAwake) {
  m_adaptor.GetRoot()->SetRestWhilePlaying(false);
  m_adaptor.SetTransportValue(1.0f);
  Render(2.0 * VDSPGraphRoot::kRestSeconds);
  EXPECT_FALSE(Resting());
  m_adaptor.SetTransportValue(0.0f);
  Render(VDSPGraphRoot::kRestSeconds + 0.5);
  EXPECT_TRUE(Resting());
}

// A running transport alone does not keep a machine awake; its start wakes the machine. Its
// stop does not: the rest goes on as the rest of a standing transport, and a note after it
// sounds, sample for sample, as in a fresh instance.
TEST_F(MachineRest, AMachineRestsWhileTheTransportPlays) {
  VDSPAdaptor atOnce;
  Open(atOnce);
  std::vector<float> expected, heard;
  Midi(0x90, 60, 100, &atOnce);
  Render(0.5, &atOnce, &expected);

  // Whole internal blocks throughout, so that the note meets the same block boundary.
  Render(6.4);
  ASSERT_TRUE(Resting());
  m_adaptor.SetTransportValue(1.0f);
  Render(0.64);
  EXPECT_FALSE(Resting());
  // A note while the transport plays, then its rest.
  Midi(0x90, 60, 100);
  EXPECT_GT(Render(0.64), 0.1f);
  Midi(0x80, 60, 0);
  Render(7.68);
  EXPECT_TRUE(Resting());
  m_adaptor.SetTransportValue(0.0f);
  Render(0.64);
  EXPECT_TRUE(Resting());
  Midi(0x90, 60, 100);
  Render(0.5, nullptr, &heard);
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.1f);
  EXPECT_EQ(FirstDifference(heard, expected), heard.size()) << "first differing sample";
}

// A sequencer may start sound from the transport alone: its machine never rests while the
// transport plays, and rests once it stands.
TEST_F(MachineRest, AMachineWithASequencerNeverRestsWhileTheTransportPlays) {
  VObjectRef<VDSPGraphRoot> root;
  root.Attach(BuildModulatedTestMachine(4, new VSequencer()));
  VDSPAdaptor adaptor;
  Open(adaptor, WriteMachineFile("rest_sequencer.xml", MachineXML(root.Get()), false));
  adaptor.SetTransportValue(1.0f);
  bool rested = false;
  for (int32_t n = 0; n < 40; ++n) {
    Render(0.5, &adaptor);
    rested = rested || adaptor.GetRoot()->IsResting();
  }
  EXPECT_FALSE(rested);
  adaptor.SetTransportValue(0.0f);
  Render(VDSPGraphRoot::kRestSeconds + 0.5, &adaptor);
  EXPECT_TRUE(adaptor.GetRoot()->IsResting());
}

// An LFO drives the oscillator's level, synced to the song's beats or free in hertz: a phrase,
// ten seconds of silence with the transport playing (the machine rests through most of them) and a
// phrase again render, sample for sample, as in an instance that never rested, the LFO standing
// where the rendered blocks would have left it.
TEST_F(MachineRest, AnLFOGoesOnThroughARestAsIfEveryBlockHadRendered) {
  VLFO::GetClass();
  for (const bool synced : {true, false}) {
    SCOPED_TRACE(synced ? "synced to the beats" : "free");
    auto* lfo = new VLFO();
    lfo->GetControlIn(VLFO::kSync)->SetValue(synced ? 1.0f : 0.0f);
    lfo->GetControlIn(VLFO::kFreq)->SetValue(synced ? -1.3f : 0.7f);
    VObjectRef<VDSPGraphRoot> root;
    root.Attach(BuildModulatedTestMachine(4, lfo));
    const std::string path = WriteMachineFile("rest_lfo.xml", MachineXML(root.Get()), false);
    std::vector<float> renders[2];
    for (const bool rest : {false, true}) {
      VDSPAdaptor adaptor;
      Open(adaptor, path);
      adaptor.GetRoot()->SetRestAllowed(rest);
      adaptor.SetTransportValue(1.0f);
      std::vector<float>& heard = renders[rest ? 1 : 0];
      const auto phrase = [&] {
        for (const uint8_t key : {60, 64, 67}) {
          Midi(0x90, key, 100, &adaptor);
          Render(0.5, &adaptor, &heard);
          Midi(0x80, key, 0, &adaptor);
        }
        Render(0.5, &adaptor, &heard);
      };
      phrase();
      bool rested = false;
      for (int32_t n = 0; n < 20; ++n) {
        EXPECT_EQ(Render(0.5, &adaptor), 0.0f);
        rested = rested || adaptor.GetRoot()->IsResting();
      }
      EXPECT_EQ(rested, rest);
      phrase();
    }
    ASSERT_EQ(renders[0].size(), renders[1].size());
    EXPECT_GT(*std::max_element(renders[0].begin(), renders[0].end()), 0.1f);
    EXPECT_EQ(FirstDifference(renders[1], renders[0]), renders[0].size())
        << "first differing sample";
  }
}

// A parameter that sets the rate of the LFO on the oscillator's level, modulated by a second
// LFO handed out as a machine source: through a rest with the transport playing the
// modulation goes on, and so the first LFO's phase, as if every block had rendered.
TEST_F(MachineRest, AModulatedLFORateGoesOnThroughARest) {
  VLFO::GetClass();
  VControlOutPort::GetClass();
  auto* level = new VLFO();
  level->GetControlIn(VLFO::kFreq)->SetValue(0.4f);
  VObjectRef<VDSPGraphRoot> built;
  built.Attach(BuildModulatedTestMachine(4, level));
  VDSPGraph* graph = built->GetGraph();
  const auto add = [graph](VDSPNode* module, const char* id, const char* name) {
    module->SetDisplayIdentifier(id);
    if (name != nullptr) module->SetDisplayName(name);
    VDSPGraphNode* node = graph->AddDSPNode(module);
    module->Release();
    return node;
  };
  const auto connect = [graph](VDSPGraphNode* from, VDSPGraphNode* to, int32_t input) {
    auto* edge = new VDSPGraphEdge();
    edge->Connect(from, VDSPPortID(kPortControlOut, 0), to, VDSPPortID(kPortControlIn, input));
    graph->AddEdgeIfValid(edge);
    edge->Release();
  };
  auto* wobble = new VLFO();
  wobble->GetControlIn(VLFO::kFreq)->SetValue(1.1f);
  VDSPGraphNode* source = add(wobble, "", nullptr);
  connect(source, add(new VControlOutPort(), "", "Wobble"), 0);
  connect(add(new VControlInPort(), "2", "Rate"), graph->FindGraphNode(level), VLFO::kFreq);
  const std::string path = WriteMachineFile("rest_rate.xml", MachineXML(built.Get()), false);

  std::vector<float> renders[2];
  for (const bool rest : {false, true}) {
    VDSPAdaptor adaptor;
    Open(adaptor, path);
    VDSPGraphRoot* root = adaptor.GetRoot();
    int32_t wobbleSource = -1;
    ASSERT_TRUE(root->FindModSource("Wobble", &wobbleSource));
    VControlInPortMod* rate = nullptr;
    for (int32_t i = 0; i < root->GetHostControlCount(); ++i) {
      char name[32];
      root->GetModNode(i)->GetTargetName(0, name, sizeof name);
      if (std::string(name).rfind("Rate", 0) == 0) rate = root->GetModNode(i);
    }
    ASSERT_NE(rate, nullptr);
    root->SetModAssignment(0, 0, wobbleSource);
    rate->SetTargetNormalised(0, rate->GetBaseNormalised() + 0.2f);
    root->ApplyModAssignments();
    ASSERT_TRUE(rate->IsActive());
    root->SetRestAllowed(rest);
    adaptor.SetTransportValue(1.0f);
    std::vector<float>& heard = renders[rest ? 1 : 0];
    const auto phrase = [&] {
      Midi(0x90, 60, 100, &adaptor);
      Render(1.0, &adaptor, &heard);
      Midi(0x80, 60, 0, &adaptor);
      Render(0.5, &adaptor, &heard);
    };
    phrase();
    bool rested = false;
    for (int32_t n = 0; n < 20; ++n) {
      Render(0.5, &adaptor);
      rested = rested || root->IsResting();
    }
    EXPECT_EQ(rested, rest);
    phrase();
  }
  ASSERT_EQ(renders[0].size(), renders[1].size());
  EXPECT_GT(*std::max_element(renders[0].begin(), renders[0].end()), 0.05f);
  EXPECT_EQ(FirstDifference(renders[1], renders[0]), renders[0].size()) << "first differing sample";
}

}  // namespace
}  // namespace VDSP
