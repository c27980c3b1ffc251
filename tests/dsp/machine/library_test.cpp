// The DSP library start: every registered class can be created by name, the counts, and the
// shared objects it sets up and releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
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
// again.
TEST(DSPLibrary, LastShutDownReleasesTheDefaultConverter) {
  InitializeLibrary();
  ASSERT_NE(GetDefaultFloatConverter(), nullptr);
  UninitializeLibrary();
  EXPECT_EQ(GetDefaultFloatConverter(), nullptr);
  EXPECT_EQ(VConvertFloat::GetClass()->GetLiveCount(), 0);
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
