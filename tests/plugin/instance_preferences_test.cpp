// The preference files as instances meet them: a later instance reads them and leaves them as
// they are (no rewrite, no scratch file beside them), while a changed preference still
// reaches its file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/preference_manager.h"
#include "plugin/instrument_fixture.h"
#include "plugin/velmorin.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;

class InstancePreferences : public plugintest::InstrumentFixture {
 protected:
  fs::path UserFile() const {
    return m_sandbox.Root() / "home/.config/Tevrand/Velmorin/Velmorin_preferences.pref";
  }
  fs::path GlobalFile() const {
    return m_sandbox.Root() / "opt/Tevrand/Velmorin/Velmorin_preferences.pref";
  }
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

VApplication::VPreference* FindUserPreference(Velmorin& synth, const char* title) {
  auto& list = synth.GetPreferenceManager()->GetUserPreferences();
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (list.At(i)->GetTitle().IsEqualToCString(title)) return list.At(i);
  }
  return nullptr;
}

TEST_F(InstancePreferences, ALaterInstanceLeavesTheFilesAsTheyAre) {
  LayOutData();
  auto first = std::make_unique<Velmorin>(&plugintest::VersionHost);
  // An hour back, so that any write, however soon, shows in the modification time.
  const fs::file_time_type past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const fs::path& file : {UserFile(), GlobalFile()}) {
    ASSERT_TRUE(fs::exists(file)) << file;
    fs::last_write_time(file, past);
  }
  const std::string user = ReadFile(UserFile());
  auto second = std::make_unique<Velmorin>(&plugintest::VersionHost);
  first.reset();
  for (const fs::path& file : {UserFile(), GlobalFile()}) {
    EXPECT_EQ(fs::last_write_time(file), past) << file;
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1) << file;
  }

  // A change is written at once, to the user's file only.
  VApplication::VPreference* text = FindUserPreference(*second, "My string pref");
  ASSERT_NE(text, nullptr);
  text->SetActualValue(VFoundation::VValue(VFoundation::VString("changed")), true);
  EXPECT_NE(fs::last_write_time(UserFile()), past);
  EXPECT_NE(ReadFile(UserFile()), user);
  EXPECT_NE(ReadFile(UserFile()).find("changed"), std::string::npos);
  EXPECT_EQ(fs::last_write_time(GlobalFile()), past);
}

}  // namespace
}  // namespace VPlugin
