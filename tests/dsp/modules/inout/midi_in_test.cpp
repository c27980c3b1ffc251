// C-MidiIn in the conformance suite, bound to a MIDI root of its own as a machine binds it, and
// its outputs and inputs through that root.
#include "dsp/modules/inout/midi_in.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/inout/midi_in_root.h"
#include "foundation/core/object.h"

namespace VDSP {
namespace {

// C-MidiIn with the MIDI root a machine gives it: the root is prepared before the node, marked
// unprocessed before every block and restarted with the voices, and its voice pool has the
// context's voices, as the machine's root does.
class VMidiInOnRoot : public VMidiIn {
 public:
  VMidiInOnRoot() {
    m_root.Attach(new VMidiInRoot());
    SetMidiRoot(m_root.Get());
  }
  void Prepare(SongInfo* context) override {
    if (context != nullptr) m_root->GetPool().SetVoiceCount(context->voiceCount);
    m_root->Prepare(context);
    VMidiIn::Prepare(context);
  }
  void Process(SongInfo* context, const VDSPVoiceList& voices) override {
    m_root->SetProcessed(false);
    VMidiIn::Process(context, voices);
  }
  void RestartVoices() override {
    m_root->RestartVoices();
    VMidiIn::RestartVoices();
  }
  VMidiInRoot* Root() const { return m_root.Get(); }

 private:
  VFoundation::VObjectRef<VMidiInRoot> m_root;
};

}  // namespace

template <>
struct harness::ModuleTraits<VMidiInOnRoot> : harness::DefaultModuleTraits {
  // A held note per voice, each its own key and velocity.
  static void Play(ModuleHarness& h) {
    auto* root = static_cast<VMidiInOnRoot*>(h.Node())->Root();
    for (int32_t v = 0; v < h.VoiceCount(); ++v) root->NoteOn(0, 60 + 7 * v, 40 + 30 * v);
  }
  // The node owns no state: its outputs are the root voices', which keep the notes Play
  // holds through a reset or restart of this node's voices (a machine restarts them only at
  // a rest, with no note held).
  static constexpr const char* kResetKeepsSound = "the MIDI root's voices keep the held notes";
  static constexpr const char* kNoExactRestart = "the MIDI root's voices keep the held notes";
  // Gates and velocities within 0 .. 1 and the pitch of the keys Play holds, up to 14
  // semitones above middle C (in octaves; no bend is given).
  static constexpr float kOutputBound = 14.0f / 12.0f;
};

namespace {

VELMORIN_MODULE_CONFORMANCE(VMidiInOnRoot);

class MidiInTest : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

// The outputs are the root voice's values; an input drives the root's input of the same index.
TEST_F(MidiInTest, OutputsAndInputsAreTheRootVoices) {
  auto* node = new VMidiInOnRoot();
  VMidiInRoot* root = node->Root();
  harness::ModuleHarness h(node, {.voices = 2});
  root->NoteOn(0, 64, 127);
  const auto out = h.Render(256, 64);
  int32_t sounding = -1;
  for (int32_t v = 0; v < 2; ++v) {
    if (root->GetRootVoice(v)->IsGateOn()) sounding = v;
  }
  ASSERT_GE(sounding, 0);
  const int32_t other = 1 - sounding;
  const int32_t kOuts[] = {VMidiInRoot::kGate, VMidiInRoot::kPitch, VMidiInRoot::kOnVel,
                           VMidiInRoot::kOffVel};
  for (int32_t i = 0; i < 4; ++i) {
    for (const int32_t v : {sounding, other}) {
      EXPECT_EQ(out.LastControl(i, v), root->GetRootVoice(v)->GetOutput(kOuts[i])) << i << " " << v;
    }
  }
  EXPECT_EQ(out.LastControl(0, sounding), 1.0f);
  EXPECT_EQ(out.LastControl(0, other), 0.0f);

  h.SetAllVoicesControl(VMidiInRoot::kBendUp, 0.25f);
  h.Render(64, 64);
  EXPECT_EQ(*root->GetVoice(sounding)->GetControlInput(VMidiInRoot::kBendUp), 0.25f);
}

}  // namespace
}  // namespace VDSP
