// The DSP library start: every registered class can be created by name, the counts, and the
// shared objects it sets up and releases.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "dsp/engine/SongInfo.h"
#include "dsp/engine/VDSPNode.h"
#include "dsp/engine/VDSPSilence.h"
#include "dsp/machine/VDSPLibrary.h"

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

// Every module class on the list is made by name and renders one block of default inputs
// without NaN.
TEST(DSPLibrary, EveryModuleRendersOneBlock) {
  InitializeLibrary();
  SongInfo context(8);
  SongInfoSetter setter(&context);
  setter.SetDefaults();
  const int32_t active[] = {0};
  for (VClassGetter getter : RegisteredClassGetters()) {
    VFoundation::VClass* cls = getter();
    if (!cls->IsSubclassOfClass(VDSPNode::GetClass())) continue;
    VFoundation::VObject* object = cls->CreateInstance();
    ASSERT_NE(object, nullptr) << cls->GetName();
    auto* node = static_cast<VDSPNode*>(object);
    node->Prepare(&context);
    node->Process(&context, VDSPVoiceList{active, 1});
    for (int32_t v = 0; v < node->GetVoiceCount(); ++v) {
      VDSPNode::VDSPVoice* voice = node->GetVoice(v);
      for (int32_t o = 0; o < voice->GetControlOutputCount(); ++o) {
        EXPECT_FALSE(std::isnan(*voice->GetControlOutput(o))) << cls->GetName();
      }
    }
    object->Release();
  }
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
