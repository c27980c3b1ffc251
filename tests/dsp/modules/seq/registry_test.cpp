/*
 * Creates an instance through each getter in the sequencer and switch class lists and compares the
 * class IDs with the expected ones, in list order, so a missing, extra or reordered entry fails.
 */
#include "dsp/modules/registry.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "dsp/engine/node.h"
#include "dsp/harness/module_harness.h"

namespace VDSP {
namespace {

std::vector<std::string> ClassIDs(std::span<const VClassGetter> classes) {
  std::vector<std::string> ids;
  for (const VClassGetter getter : classes) {
    VFoundation::VObject* object = getter()->CreateInstance();
    EXPECT_NE(object, nullptr);
    // EXPECT_NE does not end the loop, so a null instance has to be skipped before the cast below
    // uses it.
    if (object == nullptr) continue;
    ids.push_back(static_cast<VDSPNode*>(object)->GetClassID());
    // The ID is already copied into a std::string, so dropping the object cannot leave the list
    // with dangling text.
    object->Release();
  }
  return ids;
}

TEST(SequencingRegistry, EveryModuleIsRegisteredUnderItsCategory) {
  harness::SharedBuffersScope buffers;
  EXPECT_EQ(ClassIDs(SeqModuleClasses()),
            (std::vector<std::string>{"Tevrand/Seq/C-Arpeggiator", "Tevrand/Seq/C-ChordStrum",
                                      "Tevrand/Seq/C-Sequencer", "Tevrand/Seq/C-Sequencer4-Ctrl",
                                      "Tevrand/Seq/C-Sequencer8", "Tevrand/Seq/C-SongClock"}));
  EXPECT_EQ(ClassIDs(SwitchModuleClasses()),
            (std::vector<std::string>{"Tevrand/Switch/C-Bypass", "Tevrand/Switch/C-Sample&Hold"}));
}

}  // namespace
}  // namespace VDSP
