/*
 * Checks when a registry key can be deleted: the name is taken relative to the open key, and a key
 * with sub-keys or a malformed path is refused and left in place.
 */
#include <gtest/gtest.h>

#include "app/registry.h"
#include "app/sandbox_support.h"

namespace VApplication {
namespace {

class RegistryDeleteKey : public ::testing::Test {
 protected:
  // Built anew for each test, so keys set by one are not there in the next.
  testsupport::Sandbox m_box;
};

TEST_F(RegistryDeleteKey, DeletesALeafKeyWithItsValues) {
  VRegistry("Software\\Tevrand\\Product").SetString("Path", "/opt/p");
  VRegistry("Software\\Tevrand\\Other").SetString("Path", "/opt/o");
  VRegistry tevrand("Software\\Tevrand");
  EXPECT_TRUE(tevrand.DeleteKey("product"));  // key names ignore letter case
  // The fallback differs from the stored "/opt/p", so getting it proves the value went with its
  // key.
  EXPECT_STREQ(VRegistry("Software\\Tevrand\\Product").GetString("Path", "gone").CString(), "gone");
  EXPECT_STREQ(VRegistry("Software\\Tevrand\\Other").GetString("Path", "").CString(), "/opt/o");
  EXPECT_FALSE(tevrand.DeleteKey("Product"));  // no longer there
}

TEST_F(RegistryDeleteKey, RefusesKeysWithSubKeysAndBadNames) {
  VRegistry("Software\\Tevrand").SetString("Top", "1");
  VRegistry("Software\\Tevrand\\Child").SetString("Value", "2");
  VRegistry software("Software");
  EXPECT_FALSE(software.DeleteKey("Tevrand"));
  // Covers an empty name, parent steps, a doubled separator and a leading one.
  for (const char* name : {"", "..", "Tevrand\\..", "Tevrand\\\\Child", "\\Tevrand"}) {
    EXPECT_FALSE(software.DeleteKey(name)) << name;
  }
  EXPECT_FALSE(software.DeleteKey(nullptr));
  EXPECT_STREQ(VRegistry("Software\\Tevrand").GetString("Top", "").CString(), "1");
  EXPECT_TRUE(software.DeleteKey("Tevrand\\Child"));
  // Works now that Child is gone; the value Top does not prevent it.
  EXPECT_TRUE(software.DeleteKey("Tevrand"));
}

}  // namespace
}  // namespace VApplication
