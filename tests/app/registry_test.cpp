/*
 * Exercises a registry of text values kept in one XML store, from single reads and writes to
 * damaged stores, the global instance and a reader that takes in the whole store. The tests share
 * a fixture whose sandbox gives them a new, empty root, so no value carries over from one test to
 * the next. Several VRegistry objects are open at once to show that they meet in the same store
 * file rather than in memory of their own. Objects made with new end with Release, and those on
 * the stack end with their scope.
 */
#include "app/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/application.h"
#include "app/sandbox_support.h"

namespace {

using VApplication::VRegistry;
namespace fs = std::filesystem;

// Copies the text into a std::string while the object GetString returned is still alive, so the
// EXPECT_EQ calls compare characters and not pointers. No test stores the text "none", so getting
// it back means that the default was used.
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
  // A stored empty text is a value of its own: it reads back as "" and not as the default, unlike
  // a name that was never written.
  EXPECT_EQ(Get(registry, "LastBankFolder"), "");
  registry->SetString("LastPresetFolder", "/presets/leads");
  EXPECT_EQ(Get(registry, "LastPresetFolder"), "/presets/leads");

  // A second object whose key differs only in letter case sees the value written through the
  // first, while a sibling key under the same parent does not.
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
  // A read holds at most 259 characters. A text of 260 is not cut to fit: the read gives the
  // default, as it does for 4000. The three lengths overwrite the same name, so the second case
  // also shows that the earlier 259 characters do not linger.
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
  // Must come before any valid write: the sandbox starts without a store, so a missing file proves
  // that neither null call got as far as making one.
  EXPECT_FALSE(fs::exists(VRegistry::StorePath()));
  EXPECT_EQ(Get(registry, nullptr, "fallback"), "fallback");

  // A store folder that cannot be made: writes are dropped, reads give the default.
  fs::remove_all(m_sandbox.Root() / "home/.config");
  // WriteFile makes the parent "home" first, then puts a regular file at the path where the
  // store's folder would have to be. The removal above clears any folder there, since a file
  // cannot be opened for writing over a folder.
  testsupport::WriteFile(m_sandbox.Root() / "home/.config", "a file where the folder goes");
  EXPECT_FALSE(registry->SetString("Name", "w"));
  EXPECT_EQ(Get(registry, "Name"), "none");
  registry->Release();
}

// The store holds the values of every application (the installer's plug-in folder among
// them): a store that cannot be read is never replaced by the one value being written.
TEST_F(RegistryStore, AStoreThatCannotBeReadIsKeptByteForByte) {
  auto* vst = new VRegistry("Software\\Vst");
  auto* registry = new VRegistry("Software\\Tevrand\\Velmorin");
  ASSERT_TRUE(vst->SetString("VstPluginsPath", "/usr/lib/vst"));
  ASSERT_TRUE(registry->SetString("LastPresetFolder", "/presets"));
  const std::string good = testsupport::ReadFile(VRegistry::StorePath());
  // Finds the name together with its closing quote. The name has 14 characters, so quote + 14 is
  // the index of that quote, and the first case below swaps just this byte for "<", which XML does
  // not allow inside an attribute value. The length of the text stays the same.
  const size_t quote = good.find("VstPluginsPath\"");
  ASSERT_NE(quote, std::string::npos);
  // The third case is well-formed XML with a different root element, so parsing alone is not
  // enough to accept a store. The last one passes its length, 10, because its first byte is a zero
  // that would otherwise end the string at once.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"one damaged byte", good.substr(0, quote + 14) + "<" + good.substr(quote + 15)},
      {"cut short", good.substr(0, good.size() / 2)},
      {"another document", "<?xml version=\"1.0\"?><settings/>\n"},
      {"no XML at all", std::string("\x00\x01registry", 10)},
  };
  for (const auto& c : cases) {
    testsupport::WriteFile(VRegistry::StorePath(), c.text);
    // Made anew for each case, so the messages checked below can only come from this case's calls.
    testsupport::ScopedCapture log;
    EXPECT_FALSE(registry->SetString("LastPresetFolder", "/elsewhere")) << c.what;
    EXPECT_EQ(testsupport::ReadFile(VRegistry::StorePath()), c.text) << c.what;
    EXPECT_NE(log.Text().find("cannot be read; \"LastPresetFolder\" was not written"),
              std::string::npos)
        << log.Text();
    EXPECT_NE(log.Text().find(VRegistry::StorePath()), std::string::npos) << log.Text();
    EXPECT_EQ(Get(registry, "LastPresetFolder"), "none") << c.what;  // reads give the default
  }
  // Once the store reads again, writes keep every other value.
  testsupport::WriteFile(VRegistry::StorePath(), good);
  EXPECT_TRUE(registry->SetString("LastPresetFolder", "/elsewhere"));
  // This value belongs to the other key, so it survives only if the write loaded the whole store
  // and saved it back with one value changed.
  EXPECT_EQ(Get(vst, "VstPluginsPath"), "/usr/lib/vst");
  EXPECT_EQ(Get(registry, "LastPresetFolder"), "/elsewhere");
  registry->Release();
  vst->Release();
}

TEST_F(RegistryStore, TheGlobalInstanceIsMadeOnce) {
  // The names have to be set before CreateGlobal, which builds the key path from them: the second
  // argument comes first in the path, then the first.
  VApplication::SetApplicationNames("Velmorin", "Tevrand");
  EXPECT_EQ(VRegistry::GetGlobal(), nullptr);
  EXPECT_TRUE(VRegistry::CreateGlobal());
  VRegistry* global = VRegistry::GetGlobal();
  ASSERT_NE(global, nullptr);
  EXPECT_STREQ(global->GetKeyPath().CString(), "Software\\Tevrand\\Velmorin");
  // A second call reports false and leaves the existing object in place, so pointers already
  // handed out stay valid until FreeGlobal.
  EXPECT_FALSE(VRegistry::CreateGlobal());
  EXPECT_EQ(VRegistry::GetGlobal(), global);
  VRegistry::FreeGlobal();
  EXPECT_EQ(VRegistry::GetGlobal(), nullptr);
  VApplication::ReleaseApplicationState();
}

}  // namespace

// The whole store read once answers each value as reading it alone does (key and name without
// letter case, the first of two alike, a value without its text, a store that cannot be read),
// and follows this process's writes and deletions made since.
TEST_F(RegistryStore, TheValuesReadOnceAnswerAsEachReadAlone) {
  testsupport::WriteFile(VRegistry::StorePath(),
                         "<?xml version=\"1.0\"?><registry>"
                         "<key path=\"Software\\P1\"><value name=\"Path\" data=\"/opt/P1\"/>"
                         "<value name=\"PATH\" data=\"/second\"/><value name=\"Bare\"/>"
                         "<value name=\"Empty\" data=\"\"/></key>"
                         "<key path=\"software\\p1\"><value name=\"Late\" data=\"hidden\"/></key>"
                         "<key path=\"Software\\P2\"><value name=\"Path\" data=\"/opt/P2\"/></key>"
                         "</registry>\n");
  const std::pair<const char*, const char*> values[] = {
      {"Software\\P1", "Path"},  {"SOFTWARE\\p1", "path"}, {"Software\\P1", "Bare"},
      {"Software\\P1", "Empty"}, {"Software\\P1", "Late"}, {"Software\\P2", "Path"},
      {"Software\\P3", "Path"},  {"Software\\P2", "Other"}};
  // Makes a new VRegistryValues on each call, so the comparison starts from the store as it is at
  // that moment. The return value, the found flag and the text are compared separately, because a
  // value can be absent although the read itself succeeded.
  auto expectSame = [&](const char* when) {
    VApplication::VRegistryValues all;
    for (const auto& [key, name] : values) {
      VRegistry alone(key);
      std::string text;
      bool found = false;
      const bool read = alone.ReadValue(name, &text, &found);
      std::string allText;
      bool allFound = false;
      EXPECT_EQ(all.Read(key, name, &allText, &allFound), read) << when << " " << key << name;
      EXPECT_EQ(allFound, found) << when << " " << key << "," << name;
      EXPECT_EQ(allText, text) << when << " " << key << "," << name;
    }
  };
  expectSame("as written");

  // Read once, then written and deleted by this process.
  VApplication::VRegistryValues all;
  std::string text;
  bool found = false;
  // This first read has to come before the write below, otherwise the test would not show that
  // values already taken in follow later changes.
  ASSERT_TRUE(all.Read("Software\\P2", "Path", &text, &found));
  VRegistry p2("Software\\P2");
  ASSERT_TRUE(p2.SetString("Path", "/opt/P2 again"));
  EXPECT_TRUE(all.Read("Software\\P2", "Path", &text, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(text, "/opt/P2 again");
  ASSERT_TRUE(p2.DeleteValue("Path"));
  // After the deletion Read still returns true and only found turns false: a missing value is not
  // a failed read. The other letter case shows that the deletion is matched like any lookup.
  EXPECT_TRUE(all.Read("software\\p2", "PATH", &text, &found));
  EXPECT_FALSE(found);
  expectSame("after a write and a deletion");

  testsupport::WriteFile(VRegistry::StorePath(), "<?xml version=\"1.0\"?><settings/>\n");
  expectSame("a store that cannot be read");
}
