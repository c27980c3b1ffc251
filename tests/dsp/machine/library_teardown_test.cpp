// A full start and stop of the foundation and the DSP library in a program of its own: every
// module made and rendered in between, and afterwards no object and no class record remains.
#include <gtest/gtest.h>

#include <string>

#include "dsp/engine/node.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/harness/module_harness.h"
#include "dsp/machine/library.h"
#include "foundation/core/object.h"
#include "foundation/library/foundation_library.h"

namespace VDSP {
namespace {

TEST(DSPLibraryTeardown, FullStartAndStopLeavesNothingAlive) {
  VFoundation::InitializeLibrary();
  InitializeLibrary();
  for (VClassGetter getter : RegisteredClassGetters()) {
    VFoundation::VClass* cls = getter();
    if (!cls->IsSubclassOfClass(VDSPNode::GetClass())) continue;
    auto* node = static_cast<VDSPNode*>(cls->CreateInstance());
    ASSERT_NE(node, nullptr) << cls->GetName();
    harness::ModuleHarness h(node, {.voices = 2});
    h.Render(128, 64);
  }
  // A control input built without a converter uses the shared default one.
  auto* input = new VDSPPortControlIn("In");
  ASSERT_NE(input->GetConverter(), nullptr);
  input->Release();

  UninitializeLibrary();
  testing::internal::CaptureStderr();
  VFoundation::UninitializeLibrary(true);
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(err.find("instances still exist"), std::string::npos) << err;
  EXPECT_EQ(err.find("VConvert"), std::string::npos) << err;
  EXPECT_EQ(VFoundation::VClass::RegisteredClassCount(), 0);
  EXPECT_EQ(VDSPPortControlIn::sm_vclassRecord, nullptr);
}

}  // namespace
}  // namespace VDSP
