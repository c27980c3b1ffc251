// The preference files as instances meet them: a later instance reads them and leaves them as
// they are (no rewrite, no scratch file beside them), while a changed preference still
// reaches its file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The process keeps what it read from and found in each preference file; a file changed on
// disk while an earlier instance lives is still what a later instance reads, and the later
// instance writes it again only when the file no longer holds its preferences.
TEST_F(InstancePreferences, ALaterInstanceReadsAFileChangedOnDisk) {
  const std::string stored = R"(name="preference_actual_value" type="int" value="5")";
  const std::string stringEntry = "My string pref";
  struct Case {
    const char* what;
    std::function<void(std::string*)> edit;  // the user file's new text; null: removed
    int32_t integer;                         // the value the later instance reads
    bool restored;                           // the later instance writes the first text again
  };
  const Case cases[] = {
      {"a value edited in place, the size kept",
       [&](std::string* text) { (*text)[text->find(stored) + stored.size() - 2] = '7'; }, 7, false},
      {"an entry removed",
       [&](std::string* text) {
         const size_t title = text->find(stringEntry);
         const size_t begin = text->rfind("        <VPreference ", title);
         const size_t end = text->find("</VPreference>\n", title) + 15;
         text->erase(begin, end - begin);
         const size_t count = text->find(R"(count="3")");
         (*text)[count + 7] = '2';
       },
       5, true},
      {"the file removed", nullptr, 5, true},
  };
  LayOutData();
  auto first = std::make_unique<Velmorin>(&plugintest::VersionHost);
  const std::string original = ReadFile(UserFile());
  ASSERT_NE(original.find(stored), std::string::npos) << original;
  // A later instance that changes nothing, with the process's memory of both files.
  auto unchanged = std::make_unique<Velmorin>(&plugintest::VersionHost);
  unchanged.reset();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = original;
    if (c.edit) {
      c.edit(&text);
      ASSERT_NE(text, original);
      std::ofstream(UserFile(), std::ios::binary | std::ios::trunc) << text;
    } else {
      fs::remove(UserFile());
    }
    auto later = std::make_unique<Velmorin>(&plugintest::VersionHost);
    VApplication::VPreference* integer =
        FindUserPreference(*later, "Some Title to display to the user");
    ASSERT_NE(integer, nullptr);
    EXPECT_EQ(integer->GetActualValue().IntValue(), c.integer);
    EXPECT_EQ(ReadFile(UserFile()), c.restored ? original : text);
    // The next file starts from the first text again.
    later.reset();
    std::ofstream(UserFile(), std::ios::binary | std::ios::trunc) << original;
  }
}

}  // namespace
}  // namespace VPlugin
