// Every module read from a machine file: made by its class and read from its element, it holds
// what a module reading the same element into ports declared afresh holds.
#include <gtest/gtest.h>

#include <string>

#include "dsp/engine/node.h"
#include "dsp/engine/xml_text_support.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/machine/library.h"
#include "foundation/core/xml_file.h"

namespace VDSP {
namespace {

class ModuleXml : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::testing::internal::CaptureStderr();
    InitializeLibrary();
    ::testing::internal::GetCapturedStderr();
  }
  static void TearDownTestSuite() { UninitializeLibrary(); }
};

// The element a module writes of itself.
std::string Written(VDSPNode* node) {
  return xmltest::WriteDocument(
      [&](VFoundation::VXMLFile& file) { file.WriteObject("dsp_node", node); });
}

// Where two texts first differ, with a little of each around it (a module's element can run to
// thousands of lines).
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t from = at > 40 ? at - 40 : 0;
  return "at " + std::to_string(at) + ": ..." + a.substr(from, 120) + "\n versus ..." +
         b.substr(from, 120);
}

// For each module class, the element of a module whose knobs were all moved off their defaults, and
// an element that stores no knob at all: the module the file makes while it reads, which keeps the
// ports it was built with, writes the same element again as a module of the class made before and
// read as any existing module is read.
TEST_F(ModuleXml, AModuleMadeWhileReadingHoldsWhatAReadModuleHolds) {
  int32_t modules = 0;
  for (VClassGetter getter : RegisteredClassGetters()) {
    VFoundation::VClass* cls = getter();
    VFoundation::VObjectRef<VFoundation::VObject> instance;
    instance.Attach(cls->CreateInstance());
    VFoundation::VObjectRef<VDSPNode> original(dynamic_cast<VDSPNode*>(instance.Get()));
    if (original.Get() == nullptr || !original->DeclaresFixedPorts()) continue;
    ++modules;
    SCOPED_TRACE(cls->GetName());
    for (int32_t i = 0; i < original->GetControlInCount(); ++i) {
      VDSPPortControlIn* in = original->GetControlIn(i);
      in->SetValue(harness::RoundTrippableValue(in));
    }
    original->SetDisplayName("Named");
    const std::string knobs = Written(original.Get());
    const std::string bare =
        std::string("<root><") + cls->GetName() + " name=\"dsp_node\" /></root>";
    for (const std::string& element : {knobs, bare}) {
      VFoundation::VObjectRef<VDSPNode> made;
      VFoundation::VObjectRef<VDSPNode> existing;
      existing.Attach(dynamic_cast<VDSPNode*>(cls->CreateInstance()));
      ASSERT_TRUE(xmltest::ReadDocument(element, [&](VFoundation::VXMLFile& file) {
        made.Attach(dynamic_cast<VDSPNode*>(file.ReadNewObject("dsp_node", nullptr)));
        return made.Get() != nullptr;
      }));
      ASSERT_TRUE(xmltest::ReadDocument(element, [&](VFoundation::VXMLFile& file) {
        return file.ReadObject("dsp_node", existing.Get());
      }));
      const std::string fromMade = Written(made.Get());
      const std::string fromExisting = Written(existing.Get());
      EXPECT_TRUE(fromMade == fromExisting) << FirstDifference(fromMade, fromExisting);
    }
  }
  EXPECT_GT(modules, 100);
}

}  // namespace
}  // namespace VDSP
