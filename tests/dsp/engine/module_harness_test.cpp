// The module harness renders what the module computes, voice by voice and block by block,
// and the conformance checks built on it notice the faults they are there for.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/engine/gain_test_node.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

namespace VDSP {

// Faulty modules: one allocates while rendering, one depends on where blocks start.
class XAllocatingGain : public VTestGain {
  VDECLARE_CLASS(XAllocatingGain)
  static constexpr const char* kClassID = "Tevrand/Test/A-AllocatingGain";
  // A static function can't be overridden, so this one hides the base's Render and takes effect
  // through the voice type that CreateVoice names.
  static void Render(State& state, const VDSPBlock& block) noexcept {
    // The extra element keeps the size above zero, so even a block of 0 frames allocates.
    std::vector<float> scratch(static_cast<size_t>(block.frames) + 1);
    VTestGain::Render(state, block);
    // The vector starts zeroed, so adding its first element gives the scratch memory a use while
    // leaving the sound as the base rendered it.
    block.Out(0)[0] += scratch[0];
  }
  VDSPVoice* CreateVoice(int32_t index) override {
    return new VDSPKernelVoice<XAllocatingGain>(this, index);
  }
  XAllocatingGain() : VTestGain() {}
};
VIMPLEMENT_CLASS(XAllocatingGain, VTestGain)

class XBlockCountingGain : public VTestGain {
  VDECLARE_CLASS(XBlockCountingGain)
  static constexpr const char* kClassID = "Tevrand/Test/A-BlockCountingGain";
  // Adds a step at the start of every block.
  static void Render(State& state, const VDSPBlock& block) noexcept {
    VTestGain::Render(state, block);
    // The step lands on the block's first frame: 512 frames as one block get it at frame 0 only,
    // as two blocks of 256 at frames 0 and 256. An empty block has no frame to write.
    if (block.frames > 0) block.Out(0)[0] += 1.0f;
  }
  VDSPVoice* CreateVoice(int32_t index) override {
    return new VDSPKernelVoice<XBlockCountingGain>(this, index);
  }
  XBlockCountingGain() : VTestGain() {}
};
VIMPLEMENT_CLASS(XBlockCountingGain, VTestGain)

// Reports on "Flushed" whether a product below the smallest normal float came out as 0.
class XDenormalProbe : public VDSPModule<XDenormalProbe> {
  VDECLARE_CLASS(XDenormalProbe)
  static constexpr const char* kClassID = "Tevrand/Test/C-DenormalProbe";
  // The default matters: 1e-30 times Render's 1e-10 is 1e-40, below the smallest normal float
  // (about 1.18e-38) but still representable as a denormal, so it is 0 only when flushing is on.
  static constexpr PortSpec kPorts[] = {ControlIn("Scale", 1e-30f, 0.0f, 1.0f),
                                        ControlOut("Flushed")};
  static constexpr uint32_t kCapabilities = kCapMono | kCapPoly | kCapAlwaysKeep;
  struct State {};
  static void Render(State&, const VDSPBlock& block) noexcept {
    // Volatile forces a load at run time, so the product is computed under the floating-point mode
    // of the rendering thread and not folded to a constant beforehand.
    volatile float tiny = block.Control(0);
    const float product = tiny * 1e-10f;
    block.SetControlOut(0, product == 0.0f ? 1.0f : 0.0f);
  }
  XDenormalProbe() : VDSPModule(GetClass()) { Init(); }
};
VIMPLEMENT_CLASS(XDenormalProbe, VDSPNode)

namespace {

class ModuleHarnessTest : public ::testing::Test {
 protected:
  // As a fixture member it is built before the test body and destroyed after it, so it outlives
  // every harness the body declares.
  harness::SharedBuffersScope m_buffers;
};

TEST_F(ModuleHarnessTest, RendersEveryVoiceAndBlockSize) {
  const std::vector<float> signal = harness::TestSignal(1000, 3);
  // Except for 1, these sizes don't divide 1000, so the last block is short: 40 frames for 64, 1
  // for 333, 488 for 512.
  for (const int32_t blockFrames : {1, 64, 333, 512}) {
    harness::ModuleHarness h(new VTestGain(), {.maxBlockFrames = 512, .voices = 3});
    h.SetControl("Gain", 0.5f);
    h.SetAudioInput(0, signal);
    h.SetVoiceAudioInput(2, 0, {1.0f, 2.0f});  // shorter than the render: then silence
    h.SetVoiceControl(1, VTestGain::kOffset, 0.25f);
    const harness::Rendered out = h.Render(1000, blockFrames);
    ASSERT_EQ(out.frames, 1000);
    // Division rounded up, so a short last block counts too: 16 blocks for 64 and 4 for 333.
    EXPECT_EQ(out.blocks, (1000 + blockFrames - 1) / blockFrames);
    for (int32_t i = 0; i < 1000; ++i) {
      ASSERT_FLOAT_EQ(out.Audio(0, 0)[i], 0.5f * signal[i]) << blockFrames << " " << i;
      ASSERT_FLOAT_EQ(out.Audio(0, 1)[i], 0.5f * signal[i] + 0.25f) << blockFrames << " " << i;
      ASSERT_FLOAT_EQ(out.Audio(0, 2)[i], i == 0 ? 0.5f : (i == 1 ? 1.0f : 0.0f));
    }
    EXPECT_FLOAT_EQ(out.LastControl(0, 0), 0.5f);
    // Voice 1 alone has the offset, so its control output is 0.5 + 0.25, while voice 0 stays at
    // 0.5.
    EXPECT_FLOAT_EQ(out.LastControl(0, 1), 0.75f);
    EXPECT_EQ(out.allocations, 0);
  }
}

TEST_F(ModuleHarnessTest, RendersContinueTheInputAndResetRewindsIt) {
  const std::vector<float> signal = harness::TestSignal(300, 5);
  harness::ModuleHarness h(new VTestGain(), {.maxBlockFrames = 64, .voices = 1});
  h.SetAudioInput(0, signal);
  // Rendered as blocks of 64 and 36 frames, so the next render has to resume at frame 100, not at
  // a multiple of the block size.
  const harness::Rendered first = h.Render(100, 64);
  const harness::Rendered second = h.Render(100, 64);
  EXPECT_FLOAT_EQ(second.Audio(0)[0], signal[100]);
  h.Reset();
  EXPECT_EQ(harness::FirstDifference(first, h.Render(100, 64), 0.0f, true), "");
}

TEST_F(ModuleHarnessTest, OnlyTheListedVoicesRender) {
  harness::ModuleHarness h(new VTestGain(), {.maxBlockFrames = 64, .voices = 3});
  // No audio input is set, so a voice that renders puts out the offset alone.
  h.SetControl("Offset", 0.5f);
  h.SetActiveVoices({0, 2});
  const harness::Rendered out = h.Render(64, 64);
  EXPECT_FLOAT_EQ(out.Audio(0, 0)[10], 0.5f);
  EXPECT_FLOAT_EQ(out.Audio(0, 1)[10], 0.0f);  // the prepared buffer, never written
  EXPECT_FLOAT_EQ(out.Audio(0, 2)[10], 0.5f);
}

// What the conformance checks are built on catches the faults they look for.
TEST_F(ModuleHarnessTest, ChecksCatchAllocationAndBlockDependence) {
  harness::ModuleHarness allocating(new XAllocatingGain(), {.maxBlockFrames = 64});
  EXPECT_GT(allocating.Render(640, 64).allocations, 0);

  // Each call builds a new node and harness, so two results can differ only through the block
  // sizes.
  auto render = [](std::vector<int32_t> sizes) {
    harness::ModuleHarness h(new XBlockCountingGain(), {.maxBlockFrames = 512});
    return h.RenderBlocks(sizes);
  };
  const harness::Rendered whole = render({512});
  EXPECT_NE(harness::FirstDifference(whole, render({256, 256}), 1e-5f, false), "");
  // The counterpart to the line above: equal sizes must match with zero tolerance, which pins the
  // difference found there on the block split.
  EXPECT_EQ(harness::FirstDifference(whole, render({512}), 0.0f, true), "");

  // A copy is altered so that the loudness check below still runs on the unmodified render.
  harness::Rendered nan = whole;
  nan.control[0][0].back() = std::nanf("");
  EXPECT_NE(harness::FirstNonFinite(nan), "");
  EXPECT_NE(harness::FirstLoud(whole, 1e-6f), "");
}

// Modules run with denormals flushed, alone in the harness as in a graph.
TEST_F(ModuleHarnessTest, ModulesRenderWithDenormalsFlushed) {
  harness::ModuleHarness alone(new XDenormalProbe(), {.maxBlockFrames = 16});
  EXPECT_EQ(alone.Render(16, 16).LastControl(0), 1.0f);

  auto* graph = new VDSPGraph();
  auto* probe = new XDenormalProbe();
  graph->AddDSPNode(probe);
  harness::GraphHarness inGraph(graph, {.maxBlockFrames = 16, .voices = 2});
  inGraph.Render(16, 16);
  // The probe isn't connected to anything in the graph, so its result is read straight from its
  // first voice.
  EXPECT_EQ(*probe->GetVoice(0)->GetControlOutput(0), 1.0f);
  // Released only after the last read through this pointer.
  probe->Release();
}

TEST_F(ModuleHarnessTest, RandomBlockSizesCoverTheFramesExactly) {
  for (uint32_t seed : {1u, 9u}) {
    // The sizes must add up to exactly 1000 with none above 37, which takes at least 28 blocks.
    const std::vector<int32_t> sizes = harness::RandomBlockSizes(1000, 37, seed);
    int32_t total = 0;
    for (int32_t n : sizes) {
      EXPECT_GE(n, 1);
      EXPECT_LE(n, 37);
      total += n;
    }
    EXPECT_EQ(total, 1000);
  }
}

}  // namespace
}  // namespace VDSP
