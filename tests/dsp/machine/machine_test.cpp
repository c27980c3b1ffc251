// The machine: the MIDI input root's sources, the machine root's MIDI dispatch and
// assignments, and the adaptor's set-up, block timing, event queue and locking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dsp/engine/port_control_in.h"
#include "dsp/engine/silence.h"
#include "dsp/machine/adaptor.h"
#include "dsp/machine/graph_root.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/inout/midi_in.h"
#include "dsp/modules/inout/midi_in_root.h"
#include "platform/held_lock.h"

namespace VDSP {
namespace {

using VFoundation::VObjectRef;

// Fixture for tests on a bare VDSPGraphRoot, with no adaptor around it. MIDI goes straight into
// HandleMidiEvent and the results are read back from the root or from its MIDI root. NotesTest
// adds voices and a reset on top; AdaptorTest puts the same root behind a VDSPAdaptor.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared buffers exist before the root is created, and TearDown drops the root before it
    // releases them. Keep that nesting in derived fixtures.
    SetupSharedBuffers(4096);
    m_root.Attach(new VDSPGraphRoot());
  }
  void TearDown() override {
    m_root = nullptr;
    ReleaseSharedBuffers();
  }
  // Sends one three-byte message at delta 0. The overload without arguments returns the MIDI root
  // instead.
  void Midi(uint8_t a, uint8_t b, uint8_t c) {
    const uint8_t bytes[3] = {a, b, c};
    m_root->HandleMidiEvent(bytes, 3, 0);
  }
  VMidiInRoot* Midi() { return m_root->GetMidiRoot(); }
  VObjectRef<VDSPGraphRoot> m_root;
};

TEST_F(MachineTest, NewRootHasDefaults) {
  const SongInfo* info = m_root->GetSongInfo();
  EXPECT_EQ(info->hostRate, 44100.0f);
  EXPECT_EQ(info->blockFrames, 64);
  EXPECT_EQ(info->tempo, 132.0f);
  EXPECT_EQ(m_root->GetVoices(), 1);
  EXPECT_EQ(m_root->GetUnisonVoices(), 1);
  EXPECT_EQ(m_root->GetOversampleRealtime(), 0);
  const int32_t defaults[8] = {145, 130, 134, 167, 169, 151, 165, 148};
  for (int32_t s = 0; s < 8; ++s) {
    EXPECT_EQ(m_root->GetModAssignment(0, s), defaults[s]);
    // Row 1 has no per-slot defaults: its eight slots all start at 129.
    EXPECT_EQ(m_root->GetModAssignment(1, s), 129);
    EXPECT_EQ(m_root->GetDefaultModAssignment(0, s), defaults[s]);
  }
}

TEST_F(MachineTest, VoiceCountsAreLimited) {
  m_root->SetVoices(100);
  EXPECT_EQ(m_root->GetVoices(), 64);
  m_root->SetVoices(4);
  m_root->SetUnisonVoices(8);
  // The two counts push each other so that unison never exceeds voices. Asking for 8 unison voices
  // with 4 voices raises the voices to 8, and cutting the voices to 2 below pulls unison down to
  // 2.
  EXPECT_EQ(m_root->GetVoices(), 8);
  EXPECT_EQ(m_root->GetUnisonVoices(), 8);
  m_root->SetVoices(2);
  EXPECT_EQ(m_root->GetVoices(), 2);
  EXPECT_EQ(m_root->GetUnisonVoices(), 2);
}

TEST_F(MachineTest, AltSpreadPlacesNeighboursOnAlternateSides) {
  struct Case {
    int32_t n;
    std::vector<float> expected;
  };
  // Each row holds the evenly spaced positions from -1 to 1, reordered so that neighbouring
  // indices land far apart. For n = 4 the positions -1, -1/3, 1/3, 1 come out in the order -1/3,
  // 1, -1, 1/3.
  const Case cases[] = {{2, {-1.0f, 1.0f}},
                        {3, {-1.0f, 0.0f, 1.0f}},
                        {4, {-1.0f / 3, 1.0f, -1.0f, 1.0f / 3}},
                        {5, {-0.5f, 1.0f, 0.0f, -1.0f, 0.5f}}};
  for (const Case& c : cases) {
    for (int32_t i = 0; i < c.n; ++i) {
      EXPECT_NEAR(VDSPGraphRoot::AltSpread(i, c.n), c.expected[i], 1e-6f) << c.n << " " << i;
    }
  }
}

TEST_F(MachineTest, ControllerBendAndPressureValues) {
  Midi()->SetControllerValue(7, 0);
  EXPECT_EQ(Midi()->GetSourceValue(7), 0.0f);
  // Controller values map as (value - 1) / 126, so 64 gives 63 / 126 = 0.5 exactly. Value 0 would
  // fall just below zero and is held at 0.
  Midi()->SetControllerValue(7, 64);
  EXPECT_FLOAT_EQ(Midi()->GetSourceValue(7), 0.5f);
  struct Bend {
    int32_t value;
    float expected;
  };
  // The bend centre is 8192 and the scale is 8191: 16383 gives 8191 / 8191 = 1 and 1 gives -8191 /
  // 8191 = -1. Value 0 would overshoot to -8192 / 8191, so it is limited to -1 as well.
  for (const Bend& b : {Bend{8192, 0.0f}, Bend{16383, 1.0f}, Bend{0, -1.0f}, Bend{1, -1.0f}}) {
    Midi()->SetBendTarget(b.value);
    EXPECT_FLOAT_EQ(Midi()->GetBendTarget(), b.expected) << b.value;
  }
  // Two data bytes of 0x7F combine into the 14-bit value 16383, the top of the bend range.
  Midi(0xE0, 0x7F, 0x7F);
  EXPECT_FLOAT_EQ(Midi()->GetBendTarget(), 1.0f);
  // The low nibble of the status is the channel. Pressure on channel 4 still reaches the one
  // shared target.
  Midi(0xD3, 127, 0);
  EXPECT_FLOAT_EQ(Midi()->GetPressureTarget(), 1.0f);
}

TEST_F(MachineTest, FindModSourceRules) {
  struct Case {
    const char* name;
    int32_t source;
  };
  // Names match without regard to case, and several names may share a source: alt5 and Alt3 both
  // give 151.
  const Case cases[] = {{"bend", 133},      {"alt5", 151},  {"Alt3", 151},   {"Voice1Uni", 158},
                        {"Phase1Uni", 138}, {"Rand3", 165}, {"MRand2", 166}, {"CC007", 7},
                        {"OnVel", 145},     {"nothing", -1}};
  for (const Case& c : cases) {
    // Starting from 99 shows that a failed lookup writes -1 to the output instead of leaving it
    // alone.
    int32_t source = 99;
    EXPECT_EQ(m_root->FindModSource(c.name, &source), c.source >= 0) << c.name;
    EXPECT_EQ(source, c.source) << c.name;
  }
  char name[32];
  // Brackets mark the default source of the given cell. 145 is the default of row 0, slot 0, so it
  // is bracketed; 130 is the default of slot 1, so here it is shown plain.
  m_root->GetModSourceMenuName(0, 0, 145, name, sizeof name);
  EXPECT_STREQ(name, "[OnVel]");
  m_root->GetModSourceMenuName(0, 0, 130, name, sizeof name);
  EXPECT_STREQ(name, "Mod");
  // Four bytes leave room for three characters and the terminator, so the name is cut but still
  // ends properly.
  char tiny[4];
  m_root->GetModSourceMenuName(0, 0, 145, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "[On");
}

TEST_F(MachineTest, ControllerNames) {
  EXPECT_EQ(MidiControllerFromName("cc74"), 74);
  EXPECT_EQ(MidiControllerFromName("CC128"), -1);
  EXPECT_EQ(MidiControllerFromName("pitchbend"), 133);
  EXPECT_EQ(MidiControllerFromName("ChannelPressure"), 134);
  EXPECT_EQ(MidiControllerFromName("x"), -1);
  // The number after the prefix must be plain digits up to the end of the name. A sign, a space,
  // trailing letters or too many leading zeros make the whole name unknown.
  for (const char* typo : {"cc", "CC-1", "CCx", "CC7abc", "cc0074", "CC 7"}) {
    EXPECT_EQ(MidiControllerFromName(typo), -1) << typo;
  }
  EXPECT_EQ(MidiControllerFromName("CC0"), 0);
  EXPECT_EQ(MidiControllerFromName("cc127"), 127);
  EXPECT_STREQ(MidiControllerName(7).CString(), "CC7");
  EXPECT_STREQ(MidiControllerName(134).CString(), "MonoPress");
  EXPECT_STREQ(MidiControllerName(140).CString(), "");
}

TEST_F(MachineTest, AssignmentsOutsideTheTableAreIgnored) {
  // These cells step just past each edge of the 2 by 8 table, plus one far outside. Reads there
  // return 0, writes are dropped and a learn is not armed.
  const int32_t bad[][2] = {{-1, 0}, {2, 0}, {0, -1}, {0, 8}, {1000, 1000}};
  for (const auto& cell : bad) {
    m_root->SetModAssignment(cell[0], cell[1], 5);
    m_root->SetDefaultModAssignment(cell[0], cell[1], 5);
    EXPECT_EQ(m_root->GetModAssignment(cell[0], cell[1]), 0);
    m_root->StartMidiLearn(cell[0], cell[1]);
    EXPECT_FALSE(m_root->IsMidiLearnArmed());
  }
  // In a table stored row by row, cell (0, 8) would fall on row 1, slot 0. Row 1 is therefore
  // checked again for stray writes.
  for (int32_t s = 0; s < 8; ++s) EXPECT_EQ(m_root->GetModAssignment(1, s), 129);
}

TEST_F(MachineTest, MidiLearnTakesTheNextControllerOnce) {
  // Cleared first, so the flag found set below can only come from the learned assignment.
  m_root->SetModAssignmentsChanged(false);
  m_root->StartMidiLearn(0, 3);
  Midi(0xB5, 123, 0);  // all notes off does not complete a learn
  EXPECT_TRUE(m_root->IsMidiLearnArmed());
  Midi(0xB5, 74, 100);
  EXPECT_EQ(m_root->GetModAssignment(0, 3), 74);
  EXPECT_TRUE(m_root->GetModAssignmentsChanged());
  // The learn disarmed itself on controller 74, so a later controller leaves the assignment as it
  // is.
  Midi(0xB0, 75, 1);
  EXPECT_EQ(m_root->GetModAssignment(0, 3), 74);
}

// A machine of 8 voices prepared for blocks.
class NotesTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m_root->SetVoices(8);
    m_root->SetUnisonVoices(4);
    m_root->SetVoices(8);
    m_root->Reset();
  }
  // Counts voices with an open gate, not notes: with a unison of 4, one note counts as four.
  int32_t HeldVoices() {
    int32_t held = 0;
    for (int32_t v = 0; v < Midi()->GetVoiceCount(); ++v)
      held += Midi()->GetRootVoice(v)->IsGateOn();
    return held;
  }
};

TEST_F(NotesTest, UnisonNoteSpreadsItsVoices) {
  Midi(0x90, 60, 100);
  const SongInfo* info = m_root->GetSongInfo();
  std::vector<float> unison, alt;
  for (int32_t v = 0; v < 8; ++v) {
    if (!Midi()->GetRootVoice(v)->IsGateOn()) continue;
    unison.push_back(info->unisonSpread[v]);
    alt.push_back(info->unisonSpreadAlt[v]);
    // voiceSpread depends only on the voice index over all 8 voices, from -1 at voice 0 to 1 at
    // voice 7. unisonSpread depends on the place of the voice within its note.
    EXPECT_FLOAT_EQ(info->voiceSpread[v], 2.0f * v / 7.0f - 1.0f);
    EXPECT_FLOAT_EQ(Midi()->GetRootVoice(v)->GetOutput(VMidiInRoot::kUnison1),
                    info->unisonSpread[v]);
  }
  ASSERT_EQ(unison.size(), 4u);
  // Which voices the note receives is left open, so the spreads are sorted before the check. Four
  // unison voices sit at -1, -1/3, 1/3 and 1.
  std::sort(unison.begin(), unison.end());
  EXPECT_NEAR(unison[1], -1.0f / 3, 1e-6f);
  EXPECT_NEAR(unison[3], 1.0f, 1e-6f);
}

TEST_F(NotesTest, NoteOffReleasesTheVoicesItsNoteOnStarted) {
  Midi(0x90, 60, 100);
  EXPECT_EQ(HeldVoices(), 4);
  // The note-off has to find the voices by what the note-on started, not by the current unison
  // count. Using the new count of 2 would leave two of the four voices hanging.
  m_root->SetUnisonVoices(2);  // changed while the note is held
  Midi(0x90, 60, 0);           // velocity 0 is a note-off
  EXPECT_EQ(HeldVoices(), 0);
  Midi(0x90, 62, 100);
  EXPECT_EQ(HeldVoices(), 2);
  // The opposite case: two voices were started and the count is now higher. The release must still
  // end with no voice held.
  m_root->SetUnisonVoices(4);
  Midi(0x80, 62, 0);
  EXPECT_EQ(HeldVoices(), 0);
}

TEST_F(NotesTest, ReleaseVelocityIsTheNoteOffs) {
  // With one voice per note, exactly one voice may carry the release velocity 20 / 127. A count
  // above 1 would mean that the note-off reached voices outside its note.
  m_root->SetUnisonVoices(1);
  Midi(0x90, 60, 100);
  Midi(0x80, 60, 20);
  int32_t released = 0;
  for (int32_t v = 0; v < 8; ++v) {
    const float offVel = Midi()->GetRootVoice(v)->GetOutput(VMidiInRoot::kOffVel);
    if (offVel == 20.0f / 127.0f) ++released;
  }
  EXPECT_EQ(released, 1);
}

TEST_F(NotesTest, ControllerOneTwentyThreeReleasesEverything) {
  Midi(0x90, 60, 100);
  Midi(0x91, 64, 100);
  // The notes came in on channels 1 and 2 and this message on channel 16, with a data byte other
  // than 0. Neither the channel nor that value limits the release.
  Midi(0xBF, 123, 55);
  EXPECT_EQ(HeldVoices(), 0);
  // Controller 122 is stored like any ordinary controller: 64 gives (64 - 1) / 126.
  Midi(0xB0, 122, 64);
  EXPECT_FLOAT_EQ(Midi()->GetSourceValue(122), 63.0f / 126.0f);
  Midi(0xC0, 5, 0);  // program change and system messages change nothing
  Midi(0xF0, 1, 2);
  Midi(0x40, 1, 2);  // a data byte without status
  EXPECT_EQ(HeldVoices(), 0);
}

TEST_F(NotesTest, ReleasedVoiceIsFreedAfterTheNextBlock) {
  Midi(0x90, 60, 100);
  m_root->ProcessBlock();
  Midi(0x80, 60, 0);
  m_root->ProcessBlock();
  const int32_t* active = nullptr;
  int32_t count = 0;
  bool idle = false;
  // The voice stays in the pool when its gate closes. It has left the active list only once the
  // block after the note-off has run, which is what idle reports.
  Midi()->GetPool().BuildActiveList(active, count, idle);
  EXPECT_TRUE(idle);
}

TEST_F(NotesTest, RootSourcesPerBlock) {
  SongInfo* info = m_root->GetSongInfo();
  // The position counts beats. At 5.5 the beat phase is 0.5, and the phase over four beats is 1.5
  // / 4 = 0.375. The Plus sources give these directly and the plain ones as 2 * phase - 1, hence 0
  // and -0.25.
  info->songPosition = 5.5;
  m_root->ProcessBlock();
  // The reference is the tuning frequency lowered by nine semitones: 440 * 2^(-9/12) = 261.6256.
  EXPECT_NEAR(info->referenceFrequency, 261.6256f, 1e-3f);
  EXPECT_FLOAT_EQ(Midi()->GetSourceValue(VMidiInRoot::kPhase1), 0.0f);
  EXPECT_FLOAT_EQ(Midi()->GetSourceValue(VMidiInRoot::kPhase1Plus), 0.5f);
  EXPECT_FLOAT_EQ(Midi()->GetSourceValue(VMidiInRoot::kPhase2), -0.25f);
  EXPECT_FLOAT_EQ(Midi()->GetSourceValue(VMidiInRoot::kPhase2Plus), 0.375f);
  // These compare pointers. A source with no value of its own yields the shared zero value, never
  // null, so callers can read through the result without a check.
  EXPECT_EQ(Midi()->GetModSourceValue(0, 165, 0), ZeroControlValue());
  EXPECT_EQ(Midi()->GetModSourceValue(0, -3, 0), ZeroControlValue());
  // The mode is rounded to the nearest index, not truncated, and limited to the second argument: 7
  // with a limit of 4 gives 4.
  EXPECT_EQ(VMidiInRoot::ModeIndex(2.4f, 3), 2);
  EXPECT_EQ(VMidiInRoot::ModeIndex(2.8f, 3), 3);
  EXPECT_EQ(VMidiInRoot::ModeIndex(7.0f, 4), 4);
}

TEST_F(NotesTest, VoiceAfterResetAndGlide) {
  VMidiInRoot::Voice* voice = Midi()->GetRootVoice(1);
  // Pitch is counted in octaves from key 60, so 0.75 after a reset stands for key 69 and the
  // target of 1 below is key 72.
  EXPECT_FLOAT_EQ(voice->GetTargetPitch(), 0.75f);
  EXPECT_FLOAT_EQ(voice->GetOutput(VMidiInRoot::kOffVel), 64.0f / 127.0f);
  EXPECT_EQ(voice->GetOutput(VMidiInRoot::kGate), 0.0f);
  // A linear-time glide of one second from pitch 0 to 1 at 44100 Hz in 64-frame blocks.
  Midi()->GetControlIn(VMidiInRoot::kPitchGlide)->SetValue(std::cbrt(0.1f));
  SongInfo* info = m_root->GetSongInfo();
  // The first note after a reset lands on its pitch within one block despite the glide setting.
  // Only the second trigger, with the gate still open, glides.
  voice->Trigger(60, 100);
  voice->Process(info);
  EXPECT_FLOAT_EQ(voice->GetCurrentPitch(), 0.0f);
  voice->Trigger(72, 100);
  int32_t blocks = 0;
  // The limit of 2000 blocks ends the loop if the glide never arrives, so the check below fails
  // instead of the test hanging.
  while (voice->GetCurrentPitch() < 1.0f && blocks < 2000) {
    voice->Process(info);
    ++blocks;
  }
  // One second is 44100 / 64 = 689.06 blocks, so the target is reached in the 690th.
  EXPECT_NEAR(blocks, 690, 1);
  EXPECT_EQ(voice->GetOutput(VMidiInRoot::kGate), 1.0f);
  EXPECT_LE(std::fabs(voice->GetOutput(VMidiInRoot::kDrift)), 1.0f);
}

TEST_F(NotesTest, MidiInModuleShowsTheRootVoices) {
  VObjectRef<VMidiIn> first, second;
  first.Attach(new VMidiIn());
  second.Attach(new VMidiIn());
  m_root->GetGraph()->AddDSPNode(first.Get());
  m_root->GetGraph()->AddDSPNode(second.Get());
  // The reset after adding the nodes is needed before the modules can show the voices of the root.
  m_root->Reset();
  EXPECT_STREQ(first->GetDisplayName(), "C-MidiIn");
  struct Name {
    const char* name;
    int32_t output;
  };
  // Both word orders, in any case, lead to the same port: output 2 for the on velocity and 3 for
  // the off velocity.
  for (const Name& n : {Name{"VelOn", 2}, Name{"vELoff", 3}, Name{"OnVel", 2}, Name{"OffVel", 3}}) {
    EXPECT_EQ(first->FindOutputPort(n.name), VDSPPortID(kPortControlOut, n.output)) << n.name;
  }
  EXPECT_TRUE(first->IsValidPortID(first->FindInputPort("Sustain")));
  EXPECT_FALSE(first->IsValidPortID(first->FindInputPort("Suspend")));

  // The module does not keep a tuning of its own: a value set through its control arrives at the
  // kTune control of the root.
  first->GetControlIn(0)->SetValue(430.0f);
  EXPECT_EQ(Midi()->GetControlIn(VMidiInRoot::kTune)->GetValue(), 430.0f);
  EXPECT_EQ(first->GetControlIn(0)->GetMaximum(), 460.0f);

  Midi(0x90, 72, 127);
  m_root->ProcessBlock();
  int32_t voice = -1;
  for (int32_t v = 0; v < 8; ++v) {
    if (Midi()->GetRootVoice(v)->IsGateOn()) voice = v;
  }
  ASSERT_GE(voice, 0);
  // Two modules in one graph both present the same root voice, so their outputs must agree.
  for (VMidiIn* module : {first.Get(), second.Get()}) {
    EXPECT_EQ(*module->GetVoice(voice)->GetControlOutput(0), 1.0f);        // Gate
    EXPECT_FLOAT_EQ(*module->GetVoice(voice)->GetControlOutput(1), 1.0f);  // Pitch of key 72
  }
  EXPECT_TRUE(Midi()->IsProcessed());
  // The tuning of 430 set through the module now drives the reference; 0.59460354 is 2^(-9/12).
  EXPECT_NEAR(m_root->GetSongInfo()->referenceFrequency, 430.0f * 0.59460354f, 1e-3f);
}

TEST_F(NotesTest, MachineSourcesFollowTheControlOutputs) {
  for (const char* name : {"Wobble", "Sweep"}) {
    auto* out = new VControlOutPort();
    out->SetDisplayName(name);
    m_root->GetGraph()->AddDSPNode(out);
    // The graph holds its own reference to the node, so the one from new is given up here.
    out->Release();
  }
  m_root->Reset();
  // Sources 0 to 166 are built in. The control outputs follow in the order they were added: Wobble
  // is 167 and Sweep 168, which makes 169.
  EXPECT_EQ(m_root->GetModSourceCount(), 169);
  int32_t source = -1;
  EXPECT_TRUE(m_root->FindModSource("sweep", &source));
  EXPECT_EQ(source, 168);
  char name[16];
  m_root->GetModSourceName(167, name, sizeof name);
  EXPECT_STREQ(name, "Wobble");
  for (int32_t voice : {0, 5}) {
    EXPECT_EQ(m_root->GetControlOutValue(voice, 1), Midi()->GetModSourceValue(voice, 168, 0));
  }
  // Past the last control output the two lookups differ: GetControlOutValue returns null, while
  // GetModSourceValue falls back to the shared zero value.
  EXPECT_EQ(m_root->GetControlOutValue(0, 2), nullptr);
  EXPECT_EQ(Midi()->GetModSourceValue(0, 169, 0), ZeroControlValue());
}

// --- adaptor --------------------------------------------------------------------------------

class CountingHandler : public VDSPMidiHandler {
 public:
  void HandleMidiEvent(const uint8_t* bytes, int32_t, int32_t delta) override {
    events.push_back({bytes[0], delta});
  }
  std::vector<std::pair<int32_t, int32_t>> events;
};

// Puts the root behind an adaptor at 44100 Hz, 120 beats per minute and 64-frame blocks without
// oversampling. SetUp follows the order the adaptor needs: prepare, install the root, reset, then
// collect the ports, after which blocks are rendered.
class AdaptorTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    m_adaptor.Prepare(44100.0f, 120.0f, 4, 4, 64, 0, 0, 2, true);
    m_adaptor.SetRoot(m_root.Get());
    m_adaptor.Reset();
    m_adaptor.CollectPorts();
    m_adaptor.SetMidiHandler(&m_handler);
  }
  void TearDown() override {
    // The adaptor lets go of the machine before the base class drops the root and releases the
    // shared buffers.
    m_adaptor.Unload();
    MachineTest::TearDown();
  }
  void Render(int32_t frames, bool replacing = true) {
    // Both channels start at 7, so a test can tell samples that were cleared from samples that
    // were left untouched.
    m_left.assign(frames, 7.0f);
    m_right.assign(frames, 7.0f);
    float* outputs[2] = {m_left.data(), m_right.data()};
    m_adaptor.Process(nullptr, outputs, frames, replacing);
  }
  // Turns the song position into a count of internal renders. One render advances it by 64 frames
  // * 2 beats per second / 44100, so this holds only for the rate, tempo and block size of SetUp.
  double Renders() const { return m_adaptor.GetSongPosition() / (64.0 * 2.0 / 44100.0); }
  VDSPAdaptor m_adaptor;
  CountingHandler m_handler;
  std::vector<float> m_left, m_right;
};

TEST_F(AdaptorTest, PrepareFillsTheSongInfo) {
  const SongInfo* info = m_adaptor.GetSongInfo();
  EXPECT_EQ(info->hostRate, 44100.0f);
  EXPECT_EQ(info->tempo, 120.0f);
  EXPECT_EQ(info->beatsPerSecond, 2.0f);
  EXPECT_EQ(info->blockFrames, 64);
  EXPECT_EQ(info->oversampleFactor, 1);
  EXPECT_TRUE(m_adaptor.IsPrepared());
  m_adaptor.SetOversampleShift(1);
  m_adaptor.SetProcessBlockSize(64);
  // The block size counts oversampled frames: 64 at a shift of 1 covers 32 host frames.
  EXPECT_EQ(m_adaptor.GetBlockHostFrames(), 32);
  EXPECT_EQ(m_adaptor.GetProcessBlockRounded(), 64);
  EXPECT_EQ(info->blockFrames, 64);
  EXPECT_EQ(info->blockHostFrames, 32);
  EXPECT_FALSE(m_adaptor.IsPrepared());
  m_adaptor.SetProcessBlockSize(1 << 30);  // a hostile size is limited
  EXPECT_EQ(m_adaptor.GetProcessBlockRounded(), VDSPAdaptor::kMaxBlockSize);
  m_adaptor.SetOversampleShift(2);
  m_adaptor.SetProcessBlockSize(1);
  // A block covers at least one host frame, so at a shift of 2 a requested size of 1 is rounded up
  // to 4.
  EXPECT_EQ(m_adaptor.GetBlockHostFrames(), 1);
  EXPECT_EQ(m_adaptor.GetProcessBlockRounded(), 4);
}

// A set-up that changes nothing the last reset prepared for needs no new reset; processed
// audio, or any change of rate, voices, block size, oversampling or machine does.
TEST_F(AdaptorTest, ResetStaysCurrentUntilWhatItPreparedForChanges) {
  struct Case {
    const char* what;
    std::function<void(VDSPAdaptor&)> change;
    bool current;
  };
  const Case cases[] = {
      {"nothing", [](VDSPAdaptor&) {}, true},
      {"the same rate", [](VDSPAdaptor& a) { a.SetSampleRate(44100.0f); }, true},
      {"the same voices", [](VDSPAdaptor& a) { a.SetVoices(a.GetVoices()); }, true},
      {"a tempo", [](VDSPAdaptor& a) { a.SetTempo(90.0f); }, true},
      {"audio processed",
       [](VDSPAdaptor& a) {
         // Sixteen frames do not even fill one internal block, yet processing them already makes
         // the reset stale.
         float left[16], right[16];
         float* outputs[] = {left, right};
         a.Process(nullptr, outputs, 16, true);
       },
       false},
      {"another rate", [](VDSPAdaptor& a) { a.SetSampleRate(48000.0f); }, false},
      {"more voices", [](VDSPAdaptor& a) { a.SetVoices(a.GetVoices() + 3); }, false},
      {"another block", [](VDSPAdaptor& a) { a.SetProcessBlockSize(32); }, false},
      {"oversampling", [](VDSPAdaptor& a) { a.SetOversampleShift(1); }, false},
      {"the machine installed again", [](VDSPAdaptor& a) { a.SetRoot(a.GetRoot()); }, false},
      {"no machine", [](VDSPAdaptor& a) { a.Unload(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier cases changed the rate, voices, block size and shift or unloaded the machine, so
    // each case starts from a full set-up.
    m_adaptor.Prepare(44100.0f, 120.0f, 4, 4, 64, 0, 0, 2, true);
    m_adaptor.SetRoot(m_root.Get());
    m_adaptor.SetVoices(4);
    // Installing the root makes any earlier reset stale, even when it is the same root.
    EXPECT_FALSE(m_adaptor.IsResetCurrent());
    m_adaptor.Reset();
    m_adaptor.CollectPorts();
    EXPECT_TRUE(m_adaptor.IsResetCurrent());
    c.change(m_adaptor);
    EXPECT_EQ(m_adaptor.IsResetCurrent(), c.current);
  }
}

TEST_F(AdaptorTest, HostBlocksThatDoNotDivideTheInternalBlock) {
  const VDSPHostEvent events[] = {{1, 70, {0x90, 60, 100}}};
  m_adaptor.QueueMidiEvent(events, 1);
  Render(100);
  EXPECT_EQ(m_left[99], 0.0f);  // outputs without a machine output are cleared
  // 100 host frames complete one internal block and leave 100 - 64 = 36 frames of the next. After
  // 200 frames three blocks are complete and 200 - 192 = 8 remain.
  EXPECT_EQ(m_adaptor.GetBlockFill(), 36);
  EXPECT_NEAR(Renders(), 1.0, 1e-6);
  ASSERT_EQ(m_handler.events.size(), 1u);  // delivered in the second chunk of the first block
  Render(100);
  EXPECT_EQ(m_adaptor.GetBlockFill(), 8);
  EXPECT_NEAR(Renders(), 3.0, 1e-6);
  EXPECT_EQ(m_adaptor.GetQueuedEventListCount(), 0);
  EXPECT_NEAR(m_adaptor.GetSongPosition(), 3 * 64.0 * 2.0 / 44100.0, 1e-9);
}

TEST_F(AdaptorTest, EventsFallBeforeOrAfterTheRenderAtTheirFrame) {
  // An event at 64 is handled before the render that ends at 64, one at 65 after it: the
  // handler sees the song position of that moment.
  struct Probe : VDSPMidiHandler {
    VDSPAdaptor* adaptor = nullptr;
    std::vector<double> positions;
    void HandleMidiEvent(const uint8_t*, int32_t, int32_t) override {
      positions.push_back(adaptor->GetSongPosition());
    }
  } probe;
  probe.adaptor = &m_adaptor;
  m_adaptor.SetMidiHandler(&probe);
  const VDSPHostEvent events[] = {{1, 64, {0x90, 60, 1}}, {1, 65, {0x80, 60, 1}}};
  m_adaptor.QueueMidiEvent(events, 2);
  Render(128);
  ASSERT_EQ(probe.positions.size(), 2u);
  EXPECT_EQ(probe.positions[0], 0.0);
  EXPECT_GT(probe.positions[1], 0.0);
}

TEST_F(AdaptorTest, QueueKeepsCopiesAndDropsLists) {
  {
    std::vector<VDSPHostEvent> transient(1, VDSPHostEvent{1, 0, {0x90, 61, 1}});
    m_adaptor.QueueMidiEvent(transient.data(), 1);
  }  // the host's list is gone before the block
  // Together with the list above this queues 130 lists. The queue holds 128, so the last two are
  // dropped and the oldest stay.
  for (int32_t i = 1; i < 130; ++i) {
    const VDSPHostEvent event{1, 0, {0xB0, 1, 1}};
    m_adaptor.QueueMidiEvent(&event, 1);
  }
  EXPECT_EQ(m_adaptor.GetQueuedEventListCount(), 128);
  Render(64);
  ASSERT_EQ(m_handler.events.size(), 128u);
  EXPECT_EQ(m_handler.events[0].first, 0x90);
  EXPECT_EQ(m_adaptor.GetQueuedEventListCount(), 0);
}

TEST_F(AdaptorTest, BusyOrUnpreparedBlocksAreSilent) {
  // With the lock held on another thread, Process gives up on the block instead of waiting.
  // Queueing still works meanwhile.
  testing_support::HeldOnAnotherThread holder(m_adaptor.GetLock());
  const VDSPHostEvent early{1, 0, {0x90, 62, 1}};
  m_adaptor.QueueMidiEvent(&early, 1);
  Render(50);
  EXPECT_EQ(m_adaptor.GetQueuedEventListCount(), 1);  // kept for the next block
  EXPECT_EQ(m_left[0], 0.0f);
  EXPECT_EQ(m_right[49], 0.0f);
  // When not replacing, a skipped block leaves the buffers alone, because the host mixes into what
  // is already there.
  Render(50, false);
  EXPECT_EQ(m_left[0], 7.0f);
  holder.Release();
  EXPECT_EQ(Renders(), 0.0);

  const VDSPHostEvent event{1, 0, {0x90, 61, 1}};
  m_adaptor.QueueMidiEvent(&event, 1);
  m_adaptor.SetSampleRate(48000.0f);  // not prepared until the ports are collected
  Render(64);
  EXPECT_EQ(m_left[10], 0.0f);
  // Unlike a busy block, an unprepared one empties the queue, including the event kept from
  // before.
  EXPECT_EQ(m_adaptor.GetQueuedEventListCount(), 0);
  EXPECT_EQ(Renders(), 0.0);
}

TEST_F(AdaptorTest, ParameterRecordsOutOfRange) {
  VDSPParameterInfo info;
  // The count itself is the first index past the end. Such a record gets placeholder texts and a
  // value of 0.
  info.index = m_adaptor.GetControlCount();
  m_adaptor.GetParameterInfo(&info);
  EXPECT_STREQ(info.name, "-");
  EXPECT_STREQ(info.text, "-");
  EXPECT_EQ(info.value, 0.0f);
  // Parsing must not rely on a terminator, as a plain string scan would run past the array.
  std::memset(info.text, 'x', sizeof info.text);  // no terminator
  m_adaptor.ParseParameterText(&info);
  EXPECT_EQ(info.value, 0.0f);
  EXPECT_EQ(m_adaptor.GetParameter(-1), 0.0f);
}

TEST(AdaptorLoad, LoadErrors) {
  SetupSharedBuffers(4096);
  VDSPAdaptor adaptor;
  // Returns the text of the load error, or "loaded" when nothing was thrown, so each case is a
  // single comparison. The adaptor is shared, so a case also sees what the earlier ones left
  // behind.
  auto message = [&](const std::string& path) {
    try {
      adaptor.LoadMachine(path.c_str());
    } catch (const VMachineLoadError& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  EXPECT_EQ(message(std::string(2049, 'a')), "Filename is greater than 2048 characters");
  EXPECT_EQ(message("no/such/machine.qor"), "File no/such/machine.qor doesnt exist");
  const std::string bad = ::testing::TempDir() + "bad_machine.xml";
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before it is loaded.
  std::ofstream(bad) << "<notroot/>";
  EXPECT_EQ(message(bad), "QOR Machine defintion failed to decrypt or load properly");
  const std::string empty = ::testing::TempDir() + "empty_machine.xml";
  // The root element is right this time but holds no machine, which gives a different error from a
  // wrong root element.
  std::ofstream(empty) << "<root></root>";
  EXPECT_EQ(message(empty), "Failed to read QOR Machine");
  const std::string good = ::testing::TempDir() + "machine.xml";
  std::ofstream(good) << "<root><VDSPGraphRoot name=\"QOR_Machine\" voices=\"4\" oversample=\"1\"/>"
                         "</root>";
  EXPECT_EQ(message(good), "loaded");
  ASSERT_NE(adaptor.GetRoot(), nullptr);
  EXPECT_EQ(adaptor.GetRoot()->GetOversampleRealtime(), 1);
  // Loading passes the realtime oversampling of the machine on to the adaptor.
  EXPECT_EQ(adaptor.GetOversampleShift(), 1);
  // A stored shift beyond what the resampling chains do is limited, not allocated.
  const std::string huge = ::testing::TempDir() + "huge_machine.xml";
  std::ofstream(huge) << "<root><VDSPGraphRoot name=\"QOR_Machine\" oversample_realtime=\"40\" "
                         "oversample_render=\"-3\"/></root>";
  EXPECT_EQ(message(huge), "loaded");
  EXPECT_EQ(adaptor.GetRoot()->GetOversampleRealtime(), 4);
  EXPECT_EQ(adaptor.GetRoot()->GetOversampleRender(), 0);
  EXPECT_EQ(adaptor.GetOversampleShift(), 4);
  EXPECT_EQ(message("no/such/machine.qor"), "File no/such/machine.qor doesnt exist");
  EXPECT_NE(adaptor.GetRoot(), nullptr);  // the earlier machine stays
  EXPECT_FALSE(adaptor.IsPrepared());
  adaptor.Unload();  // never prepared: still releases the machine
  EXPECT_EQ(adaptor.GetRoot(), nullptr);
  ReleaseSharedBuffers();
}

}  // namespace
}  // namespace VDSP
