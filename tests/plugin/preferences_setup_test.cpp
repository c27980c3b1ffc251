/*
 * Runs the instrument's preference set-up against a sandbox's folders and checks what it declares,
 * which files it leaves and what a later set-up reads back. The first test inspects one manager in
 * full: paths, values, notifications and panel layout. The other two change a value through one
 * manager, let it go out of scope and look for the value in a second one, so they depend on both
 * using the same sandbox.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/sandbox_support.h"
#include "foundation/core/object_array.h"
#include "plugin/velmorin_preferences.h"

namespace {

using VApplication::VPreference;
using VApplication::VPreferenceManager;
using VFoundation::VValue;
namespace fs = std::filesystem;

// Counts calls without looking at which preference made them, so a test has to notify a known
// number of preferences and compare totals.
struct Delegate : VApplication::IVPreferenceDelegate {
  void PreferenceChanged(VPreference*) override { ++calls; }
  int calls = 0;
};

// Compares whole titles, so the trailing space of "My path pref " counts. Null when no title
// matches; most callers use the result directly and must pass a title the set-up declares.
VPreference* Find(VPreferenceManager& manager, const char* title) {
  auto& list = manager.GetUserPreferences();
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (list.At(i)->GetTitle().IsEqualToCString(title)) {
      return list.At(i);
    }
  }
  return nullptr;
}

class PreferencesSetup : public ::testing::Test {
 protected:
  fs::path UserFile() const {
    return m_sandbox.Root() / "home/.config/Tevrand/Velmorin/Velmorin_preferences.pref";
  }
  fs::path GlobalFile() const {
    return m_sandbox.Root() / "opt/Tevrand/Velmorin/Velmorin_preferences.pref";
  }
  // Both members outlive the managers, which are locals of the test bodies: the folders and the
  // delegate are still there when a manager is destroyed.
  testsupport::Sandbox m_sandbox;
  Delegate m_delegate;
};

TEST_F(PreferencesSetup, DeclaresThePreferencesAndTheirPanelLayout) {
  std::unique_ptr<VPreferenceManager> manager(VPlugin::SetupPreferences("Velmorin", &m_delegate));
  EXPECT_STREQ(manager->GetUserPath().CString(), UserFile().c_str());
  EXPECT_STREQ(manager->GetGlobalPath().CString(), GlobalFile().c_str());
  EXPECT_TRUE(fs::exists(UserFile()));
  EXPECT_TRUE(fs::exists(GlobalFile()));
  EXPECT_EQ(manager->GetGlobalPreferences().Count(), 0);

  // In the order of the user list, since the loop below matches by index. Values are compared as
  // text, so the integer 5 is expected as "5".
  const struct {
    const char* title;
    int32_t type;
    const char* value;
  } cases[] = {
      {"Some Title to display to the user", VPreference::kInteger, "5"},
      {"My option pref", VPreference::kSelection, "1"},
      {"My string pref", VPreference::kString, "My string"},
      {"My path pref ", VPreference::kPath, " "},
  };
  ASSERT_EQ(manager->GetUserPreferences().Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    VPreference* preference = manager->GetUserPreferences().At(i);
    EXPECT_STREQ(preference->GetTitle().CString(), cases[i].title);
    EXPECT_EQ(preference->GetType(), cases[i].type);
    EXPECT_STREQ(preference->GetActualValue().StringValue().CString(), cases[i].value);
    EXPECT_TRUE(preference->IsVisible());
    preference->NotifyDelegates();
  }
  // One notification for each of the four preferences; as the total is exact, a call made during
  // the set-up would also show here.
  EXPECT_EQ(m_delegate.calls, 4);  // the instrument hears every preference
  EXPECT_TRUE(Find(*manager, "My path pref ")->IsRunTimeOnly());
  auto* options =
      static_cast<VFoundation::VObjectArray*>(Find(*manager, "My option pref")->GetUserData());
  ASSERT_EQ(options->Count(), 5);
  EXPECT_STREQ(static_cast<VFoundation::VString*>(options->ObjectAtIndex(4))->CString(),
               "My option 4");

  ASSERT_EQ(manager->GetCategoryCount(), 2);
  EXPECT_STREQ(manager->GetCategoryAt(0)->GetTitle().CString(), "Midi Options");
  EXPECT_STREQ(manager->GetCategoryAt(1)->GetTitle().CString(), "Setup Options");
  auto* midi = manager->GetCategoryAt(0);
  ASSERT_EQ(midi->GetGroupCount(), 2);
  EXPECT_STREQ(midi->GetGroupAt(0)->GetTitle().CString(), "Midi CC's");
  EXPECT_EQ(midi->GetGroupAt(0)->GetPreferenceCount(), 2);
  // Compares pointers: the group refers to the very object in the user list, not to a copy.
  EXPECT_EQ(midi->GetGroupAt(0)->GetPreferenceAt(1), Find(*manager, "My option pref"));
  EXPECT_STREQ(midi->GetGroupAt(1)->GetTitle().CString(), "Midi Notes");
  EXPECT_STREQ(manager->GetCategoryAt(1)->GetGroupAt(0)->GetTitle().CString(), "Other options");
}

TEST_F(PreferencesSetup, AStoredValueWinsAndKeepsItsRange) {
  {
    // The inner scope destroys the first manager before the second is set up. The second must then
    // show 12, not the declared default of 5.
    std::unique_ptr<VPreferenceManager> first(VPlugin::SetupPreferences("Velmorin", nullptr));
    Find(*first, "Some Title to display to the user")->SetActualValue(VValue(12), true);
  }
  std::unique_ptr<VPreferenceManager> second(VPlugin::SetupPreferences("Velmorin", nullptr));
  VPreference* integer = Find(*second, "Some Title to display to the user");
  EXPECT_EQ(integer->GetActualValue().IntValue(), 12);
  // What the user data points to depends on the preference: a range for this integer, an array of
  // options for the selection.
  auto* range = static_cast<VPreference::VLongMinMax*>(integer->GetUserData());
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->m_min, 3);
  EXPECT_EQ(range->m_max, 20);
}

// The shared folder is often not writable by the user: the set-up goes on and the user's
// file still carries the settings.
TEST_F(PreferencesSetup, AnUnwritableGlobalFolderKeepsTheUserSettings) {
  // A plain file named "opt" makes creating any folder below it fail, whatever the user's
  // permissions. It must be there before the first set-up runs.
  testsupport::WriteFile(m_sandbox.Root() / "opt", "a file where the folder goes");
  testsupport::ScopedCapture log;
  {
    std::unique_ptr<VPreferenceManager> first(VPlugin::SetupPreferences("Velmorin", nullptr));
    Find(*first, "My string pref")->SetActualValue(VValue(VFoundation::VString("kept")), true);
  }
  std::unique_ptr<VPreferenceManager> second(VPlugin::SetupPreferences("Velmorin", nullptr));
  EXPECT_STREQ(Find(*second, "My string pref")->GetActualValue().StringValue().CString(), "kept");
  // The log names the folder it could not make.
  EXPECT_NE(log.Text().find("[ V.L.R. Failed to create global preference path " +
                            GlobalFile().parent_path().string() + " ]"),
            std::string::npos)
      << log.Text();
  EXPECT_FALSE(fs::exists(GlobalFile()));
}

}  // namespace
