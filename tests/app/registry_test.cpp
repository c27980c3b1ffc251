#include "app/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/application.h"
#include "app/sandbox_support.h"

namespace {

using VApplication::VRegistry;
namespace fs = std::filesystem;

std::string Get(VRegistry* registry, const char* name, const char* fallback = "none") {
  return registry->GetString(name, fallback).CString();
}

class RegistryStore : public ::testing::Test {
 protected:
  testsupport::Sandbox m_sandbox;
};

TEST_F(RegistryStore, ValuesReadBackUnderTheirKey) {
  auto* registry = new VRegistry("Software\\Tevrand\\Velmorin");
  EXPECT_EQ(Get(registry, "LastPresetFolder"), "none");  // never written
  registry->SetString("LastPresetFolder", "/presets/pads");
  registry->SetString("LastBankFolder", "");
  EXPECT_EQ(Get(registry, "LastPresetFolder"), "/presets/pads");
  EXPECT_EQ(Get(registry, "lastpresetfolder"), "/presets/pads");  // names ignore letter case
  EXPECT_EQ(Get(registry, "LastBankFolder"), "");
  registry->SetString("LastPresetFolder", "/presets/leads");
  EXPECT_EQ(Get(registry, "LastPresetFolder"), "/presets/leads");

  auto* sameKey = new VRegistry("SOFTWARE\\tevrand\\VELMORIN");
  EXPECT_EQ(Get(sameKey, "LastPresetFolder"), "/presets/leads");
  auto* otherKey = new VRegistry("Software\\Tevrand\\Other");
  EXPECT_EQ(Get(otherKey, "LastPresetFolder"), "none");

  const fs::path store = m_sandbox.Root() / "home/.config/Tevrand/registry.xml";
  EXPECT_EQ(VRegistry::StorePath(), store.string());
  EXPECT_TRUE(fs::exists(store));
  EXPECT_EQ(std::distance(fs::directory_iterator(store.parent_path()), {}), 1);  // no leftovers
  otherKey->Release();
  sameKey->Release();
  registry->Release();
}

TEST_F(RegistryStore, TextsLongerThanAReadHoldGiveTheDefault) {
  auto* registry = new VRegistry("Software\\Tevrand\\Velmorin");
  const struct {
    size_t length;
    bool whole;
  } cases[] = {{259, true}, {260, false}, {4000, false}};
  for (const auto& c : cases) {
    const std::string text(c.length, 'p');
    registry->SetString("Long", text.c_str());
    EXPECT_EQ(Get(registry, "Long"), c.whole ? text : "none") << c.length;
  }
  registry->Release();
}

TEST_F(RegistryStore, NullArgumentsAndUnusableStoresChangeNothing) {
  auto* registry = new VRegistry("Software\\Tevrand\\Velmorin");
  registry->SetString(nullptr, "x");
  registry->SetString("Name", nullptr);
  EXPECT_FALSE(fs::exists(VRegistry::StorePath()));
  EXPECT_EQ(Get(registry, nullptr, "fallback"), "fallback");

  // A damaged store reads as empty and is replaced by the next write.
  testsupport::WriteFile(VRegistry::StorePath(), "<registry><key path=");
  EXPECT_EQ(Get(registry, "Name"), "none");
  registry->SetString("Name", "v");
  EXPECT_EQ(Get(registry, "Name"), "v");

  // A store folder that cannot be made: writes are dropped, reads give the default.
  fs::remove_all(m_sandbox.Root() / "home/.config");
  testsupport::WriteFile(m_sandbox.Root() / "home/.config", "a file where the folder goes");
  registry->SetString("Name", "w");
  EXPECT_EQ(Get(registry, "Name"), "none");
  registry->Release();
}

TEST_F(RegistryStore, TheGlobalInstanceIsMadeOnce) {
  VApplication::SetApplicationNames("Velmorin", "Tevrand");
  EXPECT_EQ(VRegistry::GetGlobal(), nullptr);
  EXPECT_TRUE(VRegistry::CreateGlobal());
  VRegistry* global = VRegistry::GetGlobal();
  ASSERT_NE(global, nullptr);
  EXPECT_STREQ(global->GetKeyPath().CString(), "Software\\Tevrand\\Velmorin");
  EXPECT_FALSE(VRegistry::CreateGlobal());
  EXPECT_EQ(VRegistry::GetGlobal(), global);
  VRegistry::FreeGlobal();
  EXPECT_EQ(VRegistry::GetGlobal(), nullptr);
  VApplication::ReleaseApplicationState();
}

}  // namespace
