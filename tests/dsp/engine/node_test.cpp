// The node and voice protocol, run on the example gain module: voice building for poly and
// mono nodes, mode changes, copies, block processing, knob binding, display names and the
// knob values' XML.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/engine/gain_test_node.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/engine/silence.h"

namespace VDSP {
namespace {

using nodetest::MakeContext;

// The gain module restricted to one voice.
class XMonoGain : public VTestGain {
 public:
  uint32_t GetCapabilities() const override { return kCapMono; }
};

// The gain module restricted to voices per machine voice.
class XPolyOnlyGain : public VTestGain {
 public:
  uint32_t GetCapabilities() const override { return kCapPoly; }
};

// The gain module under a class identifier chosen by the test.
class XNamedGain : public VTestGain {
 public:
  explicit XNamedGain(const char* id) : m_id(id) {}
  const char* GetClassID() const override { return m_id; }
  const char* m_id;
};

class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override { SetupSharedBuffers(4096); }
  void TearDown() override {
    for (VDSPNode* node : m_nodes) node->Release();
    ReleaseSharedBuffers();
  }
  template <class T>
  T* Keep(T* node) {
    m_nodes.push_back(node);
    return node;
  }
  static int64_t FramesOf(VTestGain* node, int32_t voice) {
    return node->GetKernelVoice(voice)->GetState().frames;
  }

  std::vector<VDSPNode*> m_nodes;
};

TEST_F(NodeTest, PrepareBuildsOneVoicePerMachineVoiceOrOne) {
  auto context = MakeContext(8, 64);
  auto* poly = Keep(new VTestGain());
  poly->Prepare(context.get());
  ASSERT_EQ(poly->GetVoiceCount(), 8);
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(poly->GetVoice(i)->GetIndex(), i);
    EXPECT_EQ(poly->GetVoice(i)->GetNode(), poly);
  }
  auto* mono = Keep(new VTestGain());
  mono->SetPoly(false);
  mono->Prepare(context.get());
  EXPECT_EQ(mono->GetVoiceCount(), 1);
  EXPECT_TRUE(poly->AreVoicesCreated());
  EXPECT_TRUE(poly->IsPrepared());
}

TEST_F(NodeTest, SetPolyFollowsTheCapabilities) {
  auto context = MakeContext(8, 64);
  struct Case {
    const char* what;
    VTestGain* node;
    bool prepare;
    bool request;
    bool poly;
    int32_t voices;
  };
  const Case cases[] = {
      {"poly to mono", Keep(new VTestGain()), true, false, false, 1},
      {"mono-only refuses poly", Keep(new XMonoGain()), true, true, false, 1},
      {"poly-only refuses mono", Keep(new XPolyOnlyGain()), true, false, true, 8},
      // Before Prepare there is no context: only the flag changes, and Prepare obeys it.
      {"before prepare", Keep(new VTestGain()), false, false, false, 0},
  };
  for (const Case& c : cases) {
    if (c.prepare) c.node->Prepare(context.get());
    c.node->SetPoly(c.request);
    EXPECT_EQ(c.node->IsPoly(), c.poly) << c.what;
    EXPECT_EQ(c.node->GetVoiceCount(), c.voices) << c.what;
  }
  cases[3].node->Prepare(context.get());
  EXPECT_EQ(cases[3].node->GetVoiceCount(), 1);

  // A request that changes nothing keeps the voices.
  auto* same = Keep(new VTestGain());
  same->Prepare(context.get());
  VDSPNode::VDSPVoice* first = same->GetVoice(0);
  same->SetPoly(true);
  EXPECT_EQ(same->GetVoice(0), first);
  // Back to poly from mono rebuilds for the context's count.
  cases[0].node->SetPoly(true);
  EXPECT_EQ(cases[0].node->GetVoiceCount(), 8);
}

TEST_F(NodeTest, CopiesGetTheirOwnVoicesOnlyWhenPrepared) {
  auto context = MakeContext(4, 32);
  auto* prepared = Keep(new VTestGain());
  prepared->Prepare(context.get());
  prepared->GetControlIn(VTestGain::kGain)->SetValue(1.5f);
  prepared->SetDisplayIdentifier("7");
  VTestGain root;  // stands for a MIDI root; never copied
  prepared->SetMidiRoot(&root);

  auto* copy = Keep(static_cast<VTestGain*>(prepared->Copy()));
  ASSERT_EQ(copy->GetVoiceCount(), 4);
  EXPECT_NE(copy->GetVoice(0), prepared->GetVoice(0));
  EXPECT_EQ(copy->GetVoice(0)->GetNode(), copy);
  EXPECT_EQ(copy->GetContext(), context.get());
  EXPECT_EQ(copy->GetMidiRoot(), nullptr);
  EXPECT_STREQ(copy->GetDisplayIdentifier(), "7");
  EXPECT_EQ(copy->GetControlIn(VTestGain::kGain)->GetValue(), 1.5f);
  // The copy's voices read the copy's knobs.
  EXPECT_EQ(copy->GetVoice(0)->GetControlInput(VTestGain::kGain),
            copy->GetControlIn(VTestGain::kGain)->GetValuePtr());

  // Copied outside any graph: no context, no voices, nothing dereferenced.
  auto* loose = Keep(new VTestGain());
  auto* looseCopy = Keep(static_cast<VTestGain*>(loose->Copy()));
  EXPECT_EQ(looseCopy->GetVoiceCount(), 0);
  EXPECT_EQ(looseCopy->GetContext(), nullptr);
  EXPECT_EQ(looseCopy->GetControlInCount(), 2);
}

TEST_F(NodeTest, ProcessRendersTheListedVoicesOrVoiceZero) {
  auto context = MakeContext(4, 16);
  auto* poly = Keep(new VTestGain());
  auto* mono = Keep(new VTestGain());
  mono->SetPoly(false);
  poly->Prepare(context.get());
  mono->Prepare(context.get());

  poly->Process(context.get(), VDSPVoiceList{});
  for (int32_t v = 0; v < 4; ++v) EXPECT_EQ(FramesOf(poly, v), 0);

  const int32_t list[] = {3, 1, 99, -1};  // entries outside the voices are skipped
  poly->Process(context.get(), VDSPVoiceList{list, 4});
  const int64_t expected[] = {0, 16, 0, 16};
  for (int32_t v = 0; v < 4; ++v) EXPECT_EQ(FramesOf(poly, v), expected[v]) << v;

  mono->Process(context.get(), VDSPVoiceList{list, 2});
  mono->Process(context.get(), VDSPVoiceList{});
  EXPECT_EQ(FramesOf(mono, 0), 32);
}

TEST_F(NodeTest, VoicesReadKnobsAndInputsThroughTheirPointers) {
  auto context = MakeContext(2, 8);
  auto* node = Keep(new VTestGain());
  node->Prepare(context.get());
  VDSPNode::VDSPVoice* voice = node->GetVoice(1);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(voice->GetAudioOutput(0)[i], 0.0f);
  EXPECT_EQ(voice->GetAudioInput(0), SilenceBuffer());  // unbound: silence, not null

  const int32_t one[] = {1};
  node->GetControlIn(VTestGain::kOffset)->SetValue(0.25f);
  node->Process(context.get(), VDSPVoiceList{one, 1});
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(voice->GetAudioOutput(0)[i], 0.25f);

  const float in[8] = {1, 2, 3, 4, -1, -2, 0.5f, 0};
  voice->SetAudioInput(0, in);
  node->GetControlIn(VTestGain::kGain)->SetValue(0.5f);  // no rebinding needed
  node->GetControlIn(VTestGain::kOffset)->SetValue(0.0f);
  node->Process(context.get(), VDSPVoiceList{one, 1});
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(voice->GetAudioOutput(0)[i], in[i] * 0.5f) << i;
  EXPECT_EQ(*voice->GetControlOutput(0), 0.5f);

  // A bound source replaces the knob until the next Prepare.
  const float bound = 2.0f;
  voice->SetControlInput(VTestGain::kGain, &bound);
  node->Process(context.get(), VDSPVoiceList{one, 1});
  EXPECT_EQ(voice->GetAudioOutput(0)[1], 4.0f);
}

// Each voice keeps its bindings and outputs in one block of its own: outputs start at 0, are
// aligned for vector loads, and a block rendered by one voice reaches no other voice's values.
TEST_F(NodeTest, VoiceOutputsAreTheirOwnAlignedAndCleared) {
  auto context = MakeContext(3, 13);
  auto* node = Keep(new VTestGain());
  node->Prepare(context.get());
  for (int32_t v = 0; v < 3; ++v) {
    VDSPNode::VDSPVoice* voice = node->GetVoice(v);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(voice->GetAudioOutput(0)) % 64, 0u) << v;
    EXPECT_EQ(*voice->GetControlOutput(0), 0.0f) << v;
    for (int32_t i = 0; i < 13; ++i) EXPECT_EQ(voice->GetAudioOutput(0)[i], 0.0f) << v;
  }
  node->GetControlIn(VTestGain::kOffset)->SetValue(0.75f);
  const int32_t middle[] = {1};
  node->Process(context.get(), VDSPVoiceList{middle, 1});
  for (int32_t v = 0; v < 3; ++v) {
    VDSPNode::VDSPVoice* voice = node->GetVoice(v);
    const float expected = v == 1 ? 0.75f : 0.0f;
    for (int32_t i = 0; i < 13; ++i) EXPECT_EQ(voice->GetAudioOutput(0)[i], expected) << v;
    const float level = node->GetControlIn(VTestGain::kGain)->GetValue() + 0.75f;
    EXPECT_EQ(*voice->GetControlOutput(0), v == 1 ? level : 0.0f) << v;
  }
  // A restart clears what the voice rendered.
  node->RestartVoices();
  for (int32_t i = 0; i < 13; ++i) EXPECT_EQ(node->GetVoice(1)->GetAudioOutput(0)[i], 0.0f);
}

// The voices' storage stays each voice's own however often and however the node is prepared
// again (other voice counts and block lengths, a voice prepared alone for longer blocks): every
// output aligned and cleared, and what one voice writes reaches no other voice.
TEST_F(NodeTest, VoiceStorageStaysApartThroughPreparesOfEveryShape) {
  struct Shape {
    int32_t voices;
    int32_t frames;
  };
  auto* node = Keep(new VTestGain());
  // `cleared`: the voice just prepared (every voice: -1), whose outputs must read 0.
  auto check = [](VDSPNode* checked, int32_t frames, const char* what, int32_t cleared) {
    const int32_t voices = checked->GetVoiceCount();
    for (int32_t v = 0; v < voices; ++v) {
      VDSPNode::VDSPVoice* voice = checked->GetVoice(v);
      if (cleared >= 0 && v != cleared) continue;
      ASSERT_EQ(reinterpret_cast<uintptr_t>(voice->GetAudioOutput(0)) % 64, 0u) << what << v;
      EXPECT_EQ(*voice->GetControlOutput(0), 0.0f) << what << v;
      for (int32_t i = 0; i < frames; ++i) {
        ASSERT_EQ(voice->GetAudioOutput(0)[i], 0.0f) << what << v;
      }
    }
    // Every voice fills all it owns with its own number; each then reads its number only.
    for (int32_t v = 0; v < voices; ++v) {
      VDSPNode::VDSPVoice* voice = checked->GetVoice(v);
      const auto mark = static_cast<float>(v + 1);
      std::fill(voice->GetAudioOutput(0), voice->GetAudioOutput(0) + frames, mark);
      *voice->GetControlOutput(0) = mark;
    }
    for (int32_t v = 0; v < voices; ++v) {
      VDSPNode::VDSPVoice* voice = checked->GetVoice(v);
      const auto mark = static_cast<float>(v + 1);
      EXPECT_EQ(*voice->GetControlOutput(0), mark) << what << v;
      EXPECT_EQ(voice->GetControlInput(VTestGain::kGain),
                checked->GetControlIn(VTestGain::kGain)->GetValuePtr())
          << what << v;
      for (int32_t i = 0; i < frames; ++i) {
        ASSERT_EQ(voice->GetAudioOutput(0)[i], mark) << what << v;
      }
    }
  };
  for (const Shape& shape : {Shape{3, 13}, Shape{3, 13}, Shape{1, 1}, Shape{6, 64}, Shape{2, 7}}) {
    auto context = MakeContext(shape.voices, shape.frames);
    node->Prepare(context.get());
    ASSERT_EQ(node->GetVoiceCount(), shape.voices);
    check(node, shape.frames, "prepared ", -1);
    // The last voice prepared alone again, for the same blocks, keeps its storage cleared.
    node->GetVoice(shape.voices - 1)->Prepare(context.get());
    check(node, shape.frames, "one voice again ", shape.voices - 1);
    // One voice prepared alone for longer blocks takes a block of its own.
    auto longer = MakeContext(shape.voices, shape.frames * 3);
    node->GetVoice(0)->Prepare(longer.get());
    EXPECT_EQ(node->GetVoice(0)->GetBufferFrames(), shape.frames * 3);
    check(node, shape.frames, "one voice longer ", 0);
  }
  // A copy prepared with the context has voices of its own, apart from the original's.
  auto context = MakeContext(4, 9);
  node->Prepare(context.get());
  auto* copy = Keep(static_cast<VTestGain*>(node->Copy()));
  ASSERT_EQ(copy->GetVoiceCount(), 4);
  check(copy, 9, "copy ", -1);
  for (int32_t v = 0; v < 4; ++v) {
    EXPECT_NE(copy->GetVoice(v)->GetAudioOutput(0), node->GetVoice(v)->GetAudioOutput(0));
  }
}

TEST_F(NodeTest, PrepareCoversLongBlocksWithSilence) {
  auto context = MakeContext(1, 16384);
  auto* node = Keep(new VTestGain());
  node->Prepare(context.get());
  EXPECT_GE(SilenceBufferLength(), 16384);
  VDSPNode::VDSPVoice* voice = node->GetVoice(0);
  EXPECT_EQ(voice->GetAudioInput(0), SilenceBuffer());
  node->GetControlIn(VTestGain::kOffset)->SetValue(-0.5f);
  const int32_t first[] = {0};
  node->Process(context.get(), VDSPVoiceList{first, 1});
  EXPECT_EQ(voice->GetAudioOutput(0)[16383], -0.5f);
}

TEST_F(NodeTest, ABlockLongerThanThePreparedBuffersIsCut) {
  auto context = MakeContext(1, 8);
  auto* node = Keep(new VTestGain());
  node->Prepare(context.get());
  context->blockFrames = 64;  // the host asked for more than the machine was prepared for
  const int32_t first[] = {0};
  node->Process(context.get(), VDSPVoiceList{first, 1});
  EXPECT_EQ(node->GetKernelVoice(0)->GetState().frames, 8);
}

TEST_F(NodeTest, DisplayNamesComeFromClassAndIdentifier) {
  auto* node = Keep(new VTestGain());
  EXPECT_STREQ(node->GetDisplayName(), "VTestGain");
  EXPECT_STREQ(node->GetDisplayIdentifier(), "");
  struct Case {
    const char* id;
    const char* name;
  };
  const Case cases[] = {{"Tevrand/Osc/A-Osc", "A-Osc"},
                        {"Tevrand/Env/C-ADSR", "C-ADSR"},
                        {"NoSlash", "NoSlash"},
                        {"Trailing/", ""},
                        {"", ""}};
  for (const Case& c : cases) {
    auto* named = Keep(new XNamedGain(c.id));
    named->SetDefaultDisplayName();
    EXPECT_STREQ(named->GetDisplayName(), c.name) << c.id;
  }
  EXPECT_FALSE(node->LoadFromFile("anything.wav"));
  EXPECT_FALSE(node->HasPlot());
  VFoundation::VArray2<float> plot;
  EXPECT_FALSE(node->RenderPlot(&plot));
}

TEST_F(NodeTest, ModulesAreMadeByClassNameAndKeepKnobsThroughXml) {
  VTestGain::GetClass();
  VFoundation::VClass* cls = VFoundation::VClass::ClassWithName("VTestGain");
  ASSERT_NE(cls, nullptr);
  auto* node = Keep(static_cast<VTestGain*>(cls->CreateInstance()));
  ASSERT_EQ(node->GetControlInCount(), 2);
  EXPECT_STREQ(node->GetClassID(), "Tevrand/Test/A-Gain");
  EXPECT_EQ(node->GetCapabilities(), 3u);

  node->GetControlIn(VTestGain::kGain)->SetValue(1.75f);
  node->GetControlIn(VTestGain::kOffset)->SetValueExtendingRange(-3.0f);
  node->SetDisplayName("Amp");
  node->SetDisplayIdentifier("12");
  node->SetPoly(false);
  const std::string xml = nodetest::WriteXML(node);

  auto* back = Keep(new VTestGain());
  ASSERT_TRUE(nodetest::ReadXML(xml, back)) << xml;
  back->ResolveControlInTexts();
  EXPECT_FLOAT_EQ(back->GetControlIn(VTestGain::kGain)->GetValue(), 1.75f);
  EXPECT_FLOAT_EQ(back->GetControlIn(VTestGain::kOffset)->GetValue(), -3.0f);
  EXPECT_FLOAT_EQ(back->GetControlIn(VTestGain::kOffset)->GetMinimum(), -3.0f);
  EXPECT_STREQ(back->GetDisplayName(), "Amp");
  EXPECT_STREQ(back->GetDisplayIdentifier(), "12");
  EXPECT_FALSE(back->IsPoly());
  EXPECT_EQ(back->GetAudioInCount(), 1);
  EXPECT_TRUE(back->IsInitialised());
}

TEST_F(NodeTest, ReadingAPreparedNodeKeepsItsVoicesOnTheFreshKnobs) {
  auto context = MakeContext(2, 4);
  auto* source = Keep(new VTestGain());
  source->GetControlIn(VTestGain::kOffset)->SetValue(0.5f);
  source->SetPoly(false);
  const std::string xml = nodetest::WriteXML(source);

  auto* node = Keep(new VTestGain());
  node->Prepare(context.get());
  VDSPNode::VDSPVoice* voice = node->GetVoice(1);
  ASSERT_TRUE(nodetest::ReadXML(xml, node));
  EXPECT_FALSE(node->IsPoly());
  EXPECT_EQ(node->GetVoiceCount(), 2);  // rebuilt only by the next Prepare
  EXPECT_EQ(node->GetVoice(1), voice);
  EXPECT_EQ(voice->GetControlInput(VTestGain::kOffset),
            node->GetControlIn(VTestGain::kOffset)->GetValuePtr());
  node->ResolveControlInTexts();
  voice->Process(context.get());  // reads the knobs that exist now
  EXPECT_EQ(voice->GetAudioOutput(0)[3], 0.5f);
}

TEST_F(NodeTest, VoiceDumpListsEveryPort) {
  auto context = MakeContext(1, 4);
  auto* node = Keep(new VTestGain());
  node->Prepare(context.get());
  std::ostringstream out;
  node->GetVoice(0)->Dump(out, "> ");
  std::istringstream lines(out.str());
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.push_back(line);
  ASSERT_EQ(seen.size(), 5u) << out.str();
  const char* starts[] = {"> Gain control_in (", "> Offset control_in (", "> In audio_in (",
                          "> Level control_out (", "> Out audio_out ("};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(seen[i].rfind(starts[i], 0), 0u) << seen[i];
}

}  // namespace
}  // namespace VDSP
