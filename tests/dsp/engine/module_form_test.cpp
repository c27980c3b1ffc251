// The module template's two forms: port indices looked up by name in the table, and the
// second form's node-wide Shared part with its hooks (render, copy, XML, load, prepare,
// reset, once-per-block work).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dsp/engine/module.h"
#include "dsp/harness/module_harness.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

// Adds the node's offset to the input; counts the blocks the node began and the voices
// that read the shared part in them.
class XSharedOffset : public VDSPModule<XSharedOffset> {
  VDECLARE_CLASS(XSharedOffset)

  static constexpr const char* kClassID = "Tevrand/Test/A-SharedOffset";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gain", 1.0f, 0.0f, 2.0f),
      AudioIn("In"),
      EnumIn("Mode", 0, nullptr),
      AudioIn("Side"),
      AudioOut("Out"),
      ControlOut("Blocks"),
      ControlOut("Offset"),
  };
  static constexpr int32_t kGain = InIndex(kPorts, "Gain");
  static constexpr int32_t kMode = InIndex(kPorts, "Mode");
  static constexpr int32_t kIn = InIndex(kPorts, "In");
  static constexpr int32_t kSide = InIndex(kPorts, "Side");
  static constexpr int32_t kOut = OutIndex(kPorts, "Out");
  static constexpr int32_t kBlocks = OutIndex(kPorts, "Blocks");
  static constexpr int32_t kOffsetOut = OutIndex(kPorts, "Offset");

  struct Shared {
    float offset = 0.0f;
    int32_t blocks = 0;
    int32_t resets = 0;
    float rate = 0.0f;
    std::string loaded;
  };
  struct State {};

  static void Render(const Shared& shared, State&, const VDSPBlock& block) noexcept {
    const float gain = block.Control(kGain);
    for (int32_t i = 0; i < block.frames; ++i) {
      block.Out(kOut)[i] = block.In(kIn)[i] * gain + shared.offset;
    }
    block.SetControlOut(kBlocks, static_cast<float>(shared.blocks));
    block.SetControlOut(kOffsetOut, shared.offset);
  }
  static void BeginBlock(Shared& shared, const SongInfo&) { ++shared.blocks; }
  static void PrepareShared(Shared& shared, const SongInfo& context) { shared.rate = context.rate; }
  static void ResetShared(Shared& shared) { ++shared.resets; }
  static void SerializeShared(Shared& shared, VFoundation::VXMLFile* file) {
    if (file->IsReading()) {
      file->GetFloatAttribute("offset", &shared.offset);
    } else {
      file->SetFloatAttribute("offset", shared.offset);
    }
  }
  static bool LoadShared(Shared& shared, const char* path) {
    if (path == nullptr || std::strstr(path, ".offset") == nullptr) return false;
    shared.loaded = path;
    return true;
  }

  XSharedOffset() : VDSPModule(GetClass()) { Init(); }
};
VIMPLEMENT_CLASS(XSharedOffset, VDSPNode)

TEST(ModuleForm, PortIndicesComeFromTheTableByName) {
  // Control and enumerated inputs count together; audio inputs and each output kind apart.
  EXPECT_EQ(XSharedOffset::kGain, 0);
  EXPECT_EQ(XSharedOffset::kMode, 1);
  EXPECT_EQ(XSharedOffset::kIn, 0);
  EXPECT_EQ(XSharedOffset::kSide, 1);
  EXPECT_EQ(XSharedOffset::kOut, 0);
  EXPECT_EQ(XSharedOffset::kBlocks, 0);
  EXPECT_EQ(XSharedOffset::kOffsetOut, 1);
  // The lookup is a constant: usable where the language needs one.
  static_assert(InIndex(XSharedOffset::kPorts, "Side") == 1);
  static_assert(OutIndex(XSharedOffset::kPorts, "Offset") == 1);
}

TEST(ModuleForm, VoicesRenderWithTheNodesSharedPart) {
  harness::SharedBuffersScope buffers;
  auto* node = new XSharedOffset();  // the harness owns it
  node->GetShared().offset = 0.25f;
  harness::HarnessSettings settings;
  settings.voices = 2;
  harness::ModuleHarness h(node, settings);
  EXPECT_GT(node->GetShared().rate, 0.0f);  // prepared with the context
  h.SetAudioInput(0, std::vector<float>(64, 1.0f));
  const auto out = h.Render(64, 32);
  EXPECT_FLOAT_EQ(out.Audio(0, 0)[10], 1.25f);
  EXPECT_FLOAT_EQ(out.Audio(0, 1)[40], 1.25f);
  // Two blocks began once each for the whole node, whatever the number of voices.
  EXPECT_FLOAT_EQ(out.LastControl(0, 1), 2.0f);
  const int32_t resetsBefore = node->GetShared().resets;
  node->ResetVoices();
  EXPECT_EQ(node->GetShared().resets, resetsBefore + 1);
}

TEST(ModuleForm, SharedPartIsCopiedWrittenAndLoaded) {
  harness::SharedBuffersScope buffers;
  VFoundation::VOwned<XSharedOffset> node(new XSharedOffset());
  node->GetShared().offset = 0.5f;
  VFoundation::VOwned<XSharedOffset> copy(static_cast<XSharedOffset*>(node->Copy()));
  EXPECT_FLOAT_EQ(copy->GetShared().offset, 0.5f);

  const std::string xml = harness::WriteXML(node.get());
  EXPECT_NE(xml.find("offset"), std::string::npos) << xml;
  VFoundation::VOwned<XSharedOffset> back(new XSharedOffset());
  ASSERT_TRUE(harness::ReadXML(xml, back.get())) << xml;
  EXPECT_FLOAT_EQ(back->GetShared().offset, 0.5f);

  EXPECT_TRUE(node->LoadFromFile("/tmp/a.offset"));
  EXPECT_EQ(node->GetShared().loaded, "/tmp/a.offset");
  EXPECT_FALSE(node->LoadFromFile("/tmp/a.wav"));
}

}  // namespace VDSP
