// The DSP library start: every registered class can be created by name, the counts, and the
// shared objects it sets up and releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "dsp/engine/converters.h"
#include "dsp/engine/node.h"
#include "dsp/engine/shared_converters.h"
#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"
#include "dsp/harness/module_harness.h"
#include "dsp/machine/library.h"

namespace VDSP {
namespace {

TEST(DSPLibrary, RegistersEveryClassAndCountsStarts) {
  ::testing::internal::CaptureStderr();
  InitializeLibrary();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("VDSP classes failed"), std::string::npos);
  EXPECT_TRUE(IsLibraryInitialized());
  ASSERT_NE(SilenceBuffer(), nullptr);
  EXPECT_EQ(SilenceBufferLength(), 4096);

  std::set<std::string> names;
  for (VClassGetter getter : RegisteredClassGetters()) {
    VFoundation::VClass* cls = getter();
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(names.insert(cls->GetName()).second) << cls->GetName();
    EXPECT_EQ(VFoundation::VClass::ClassWithName(cls->GetName()), cls);
  }

  InitializeLibrary();  // only counts
  EXPECT_EQ(GetLibraryInitCount(), 2);
  UninitializeLibrary();
  EXPECT_TRUE(IsLibraryInitialized());
  EXPECT_EQ(SilenceBufferLength(), 4096);
  UninitializeLibrary();
  EXPECT_FALSE(IsLibraryInitialized());
}

// The classes register in a fixed order: ports and graph, the node that hosts a sub-graph, then
// the modules by identifier category. The class table dump lists them in this order.
TEST(DSPLibrary, RegistersTheClassesInTheirCallOrder) {
  // clang-format off
  const char* const kOrder[] = {
      "VDSPPortEventIn",
      "VDSPPortEventOut",
      "VDSPPortAudioIn",
      "VDSPPortAudioOut",
      "VDSPPortControlIn",
      "VDSPPortControlInProxy",
      "VDSPPortControlOut",
      "VDSPGraph",
      "VDSPGraphEdge",
      "VDSPGraphNode",
      "VDSPPort",
      "VDSPPortID",
      "VMidiMapping",
      "VDSPNodeGraphHost",
      "VAudioPolyToMono",
      "VAudioToControl",
      "VControlPolyToMono",
      "VControlToAudio",
      "VControlDelay",
      "VControlDelayFeed",
      "VDelay",
      "VDelayFeed",
      "VDelayFeedComp",
      "VDelayExt",
      "VDelayGrain",
      "VDelayMulti4Ext",
      "VDelayPP",
      "VDelayPPComp",
      "VDelayPPExt",
      "VEnvADSR",
      "VEnvADSRAmp",
      "VEnvADSRCurved",
      "VEnvAR",
      "VEnvARAmp",
      "VEnvSHADSR",
      "VEnvSHADSRAmp",
      "VEnvMultistage",
      "VEnvSequence",
      "VFilterBandlimit",
      "VFilterBandlimitFIR",
      "VControlFilterSVF2",
      "VControlSmooth",
      "VEqCutting",
      "VEqShelving",
      "VFilterBiquad4",
      "VFilterComb",
      "VFilterCombExt",
      "VFilterCrossover4",
      "VFilterEQ2",
      "VFilterFIR",
      "VFilterJupiter6OTA",
      "VFilterJupiter6",
      "VFilterJuno106",
      "VFilterLadder4",
      "VFilterMoog4",
      "VFilterMoog4Mix",
      "VFilterMS20",
      "VFilterPhaser8",
      "VFilterPhaserOTA8",
      "VFilterMoogProdigy",
      "VFilterSH101",
      "VFilterSVF1",
      "VFilterSVF1Tone",
      "VFilterSVF2Multi",
      "VFilterSVF4",
      "VFilterSVF4Clean",
      "VFilterSVF4Mix",
      "VFilterMoogTaurus",
      "VFilterTB303",
      "VSSLEq",
      "VSSLEqS",
      "VAudioAdd2",
      "VAudioAdd4",
      "VAudioDCAdd",
      "VAudioDCBlock",
      "VAudioMult2",
      "VAudioMult4",
      "VAudioFunc1",
      "VControlConst",
      "VControlMult2",
      "VControlMult2Mod",
      "VControlMult4",
      "VControlCubeMult2",
      "VControlPitchMult2",
      "VControlAdd2",
      "VControlAdd4",
      "VControlFunc1",
      "VControlFunc2",
      "VControlModulo",
      "VControlQuantizer",
      "VAudioFreeze",
      "VCompressor",
      "VCompressorS",
      "VCompressorSSLMixbusS",
      "VCompressorUrei1176S",
      "VChorusS",
      "VFlangerS",
      "VFreqShifter",
      "VScratch",
      "VReverbS",
      "VTranceGateAuto",
      "VRingMod",
      "VAudioInPort",
      "VAudioOutPort",
      "VControlInPort",
      "VControlOutPort",
      "VMidiIn",
      "VMidiKeyGate",
      "VEnvFollower",
      "VLFO",
      "VLFOPhase",
      "VLFOSwing",
      "VLFOSwingDR",
      "VControlGateAlt",
      "VControlGateQuantizer",
      "VGateCounter",
      "VAmpM",
      "VAmp",
      "VAmp2",
      "VAmpS",
      "VAmpOTA",
      "VAmpOTAS",
      "VAudioMix2",
      "VAudioMix4",
      "VAudioMixPan4",
      "VControlMix2",
      "VControlMix4",
      "VControlXFade2",
      "VControlXFade4",
      "VControlMatrixMixer88",
      "VCrossfade",
      "VCrossfade4",
      "VMatrixMixer88",
      "VMultiPan4",
      "VMultiPan8",
      "VSurroundPan",
      "VAudioDisplay",
      "VControlDisplay",
      "VPitchTable",
      "VOscFM",
      "VOscFMSync",
      "VOscHyperSaw",
      "VOscMega",
      "VOscPhase",
      "VOscSinCos",
      "VOscSinBank",
      "VOscSample",
      "VOscSH101",
      "VOscTrapezoid",
      "VOscVector",
      "VOscVectorShaper",
      "VStringResonator",
      "VArpeggiator",
      "VChord",
      "VSequencer",
      "VSequencer4",
      "VSequencer8",
      "VSongClock",
      "VXY",
      "VAudioDiode",
      "VAudioDiodeShaper",
      "VAudioDiodeShaperS",
      "VAudioOTAShaper",
      "VAudioShredder",
      "VAudioTanh",
      "VAudioTanhS",
      "VAudioTanhSoftclip",
      "VAudioTransformer",
      "VAudioVectorShaper",
      "VControlVectorShaper",
      "VDistort",
      "TubeStageKettu2",
      "VControlBypass",
      "VSampleAndHold",
  };
  // clang-format on
  InitializeLibrary();
  const std::span<const VClassGetter> getters = RegisteredClassGetters();
  EXPECT_EQ(getters.size(), std::size(kOrder));
  for (size_t i = 0; i < getters.size() && i < std::size(kOrder); ++i) {
    EXPECT_STREQ(getters[i]()->GetName(), kOrder[i]) << i;
  }
  UninitializeLibrary();
}

// Every module class on the list is made by its registered name and renders one block of
// default inputs through the harness without NaN.
TEST(DSPLibrary, EveryModuleRendersOneBlock) {
  InitializeLibrary();
  int32_t modules = 0;
  for (VClassGetter getter : RegisteredClassGetters()) {
    VFoundation::VClass* cls = getter();
    if (!cls->IsSubclassOfClass(VDSPNode::GetClass())) continue;
    VFoundation::VObject* object =
        VFoundation::VClass::ClassWithName(cls->GetName())->CreateInstance();
    ASSERT_NE(object, nullptr) << cls->GetName();
    ++modules;
    harness::ModuleHarness h(static_cast<VDSPNode*>(object), {.voices = 2});
    const harness::Rendered out = h.Render(64, 64);
    for (const auto& kind : {out.audio, out.control}) {
      for (const auto& output : kind) {
        for (const auto& voice : output) {
          for (float x : voice) ASSERT_FALSE(std::isnan(x)) << cls->GetName();
        }
      }
    }
  }
  EXPECT_GT(modules, 0);
  UninitializeLibrary();
}

TEST(DSPLibrary, CreatedByNameWithTheirDisplayNames) {
  InitializeLibrary();
  struct Case {
    const char* name;
    const char* displayName;
  };
  for (const Case& c :
       {Case{"VEnvADSR", "C-ADSR"}, Case{"VMidiIn", "C-MidiIn"}, Case{"VLFOSwing", "C-LFOSwing"},
        Case{"VLFOSwingDR", "C-LFOSwing"}, Case{"VDSPNodeGraphHost", ""}}) {
    VFoundation::VClass* cls = VFoundation::VClass::ClassWithName(c.name);
    ASSERT_NE(cls, nullptr) << c.name;
    auto* node = static_cast<VDSPNode*>(cls->CreateInstance());
    ASSERT_NE(node, nullptr) << c.name;
    EXPECT_STREQ(node->GetObjectClass()->GetName(), c.name);
    node->SetDefaultDisplayName();
    EXPECT_STREQ(node->GetDisplayName(), c.displayName) << c.name;
    node->Release();
  }
  UninitializeLibrary();
}

// Module classes come in the order of their identifier categories.
TEST(DSPLibrary, ModulesFollowTheCategoryOrder) {
  const std::vector<std::string> order = {"Convert", "Delay", "Env",  "Filter", "Func",   "FX",
                                          "InOut",   "Level", "LFO",  "Logic",  "Mixer",  "Monitor",
                                          "Note",    "Osc",   "Phys", "Seq",    "Shaper", "Switch"};
  InitializeLibrary();
  size_t last = 0;
  for (VClassGetter getter : RegisteredClassGetters()) {
    VFoundation::VClass* cls = getter();
    if (!cls->IsSubclassOfClass(VDSPNode::GetClass())) continue;
    VFoundation::VObject* object = cls->CreateInstance();
    const std::string id = static_cast<VDSPNode*>(object)->GetClassID();
    object->Release();
    if (id.empty()) continue;  // the graph host, registered before the modules
    ASSERT_EQ(id.rfind("Tevrand/", 0), 0u) << id;
    const std::string category = id.substr(8, id.find('/', 8) - 8);
    const auto at = std::find(order.begin(), order.end(), category);
    ASSERT_NE(at, order.end()) << id;
    const size_t position = static_cast<size_t>(at - order.begin());
    EXPECT_GE(position, last) << id;
    last = position;
  }
  UninitializeLibrary();
}

// The last shut-down releases the control inputs' default converter with the rest (a host
// that unloads the plug-in must not see a VConvertFloat left alive), and a new start makes it
// again. The converter itself is followed, not the class's count of live objects, which
// counts every converter of the process (and none at all once another test tore the class
// registry down).
TEST(DSPLibrary, LastShutDownReleasesTheDefaultConverter) {
  InitializeLibrary();
  VDSPPortConvert* converter = GetDefaultFloatConverter();
  ASSERT_NE(converter, nullptr);
  converter->Retain();
  UninitializeLibrary();
  EXPECT_EQ(GetDefaultFloatConverter(), nullptr);
  // Nothing of the library holds it any more: the reference taken here is the last one.
  EXPECT_EQ(converter->Release(), 0);
  InitializeLibrary();
  EXPECT_NE(GetDefaultFloatConverter(), nullptr);
  UninitializeLibrary();
}

TEST(DSPLibrary, UninitializeWithoutStartDoesNotFail) {
  EXPECT_NO_THROW(UninitializeLibrary());
  EXPECT_FALSE(IsLibraryInitialized());
  InitializeLibrary();  // counts back to a start
  EXPECT_TRUE(IsLibraryInitialized());
}

}  // namespace
}  // namespace VDSP
