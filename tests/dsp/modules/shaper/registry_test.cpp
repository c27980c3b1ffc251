/*
 * Creates one object from each class getter in ShaperModuleClasses, collects the identifiers and
 * checks that the expected ones are among them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dsp/engine/node.h"
#include "dsp/modules/registry.h"

namespace VDSP {
namespace {

TEST(ShaperRegistry, EveryShaperIsRegisteredUnderItsIdentifier) {
  const std::vector<std::string> expected = {
      "Tevrand/Shaper/A-Tanh",
      "Tevrand/Shaper/A-TanhS",
      "Tevrand/Shaper/A-TanhSoftclip",
      "Tevrand/Shaper/A-DiodePlain",
      "Tevrand/Shaper/A-Diode",
      "Tevrand/Shaper/A-DiodeS",
      "Tevrand/Shaper/A-OTA",
      "Tevrand/Shaper/A-Shredder",
      "Tevrand/Shaper/A-Transformer",
      "Tevrand/Shaper/A-Distort",
      "Tevrand/Shaper/A-TubeStageKettu2",
      "Tevrand/Shaper/A-VectShaper",
      "Tevrand/Shaper/C-VectShaper",
      "Tevrand/Shaper/C-XYPad",
  };
  std::vector<std::string> registered;
  for (VClassGetter getter : ShaperModuleClasses()) {
    VFoundation::VObject* object = getter()->CreateInstance();
    ASSERT_NE(object, nullptr);
    // The identifier is stored as a std::string, a copy that stays valid after the object is
    // released below.
    registered.push_back(static_cast<VDSPNode*>(object)->GetClassID());
    object->Release();
  }
  // The check runs one way: order, duplicates and further registered classes do not fail it, and
  // each missing identifier is reported by name.
  for (const std::string& id : expected) {
    EXPECT_NE(std::find(registered.begin(), registered.end(), id), registered.end()) << id;
  }
}

}  // namespace
}  // namespace VDSP
