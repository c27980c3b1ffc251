/*
 * Makes the values that preference tests feed in, and surrounds each test with a manager on its
 * own files, set up after the base fixture and taken down before it.
 */
#include "gui/views/preferences_test_support.h"

#include <string>

#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "gui/views/pref_panels.h"

namespace prefstest {

namespace fs = std::filesystem;

VFoundation::VValue BoolValue(bool on) {
  VFoundation::VValue value;
  value.SetBool(on);
  return value;
}

VFoundation::VValue DoubleValue(double number) {
  VFoundation::VValue value;
  value.SetDouble(number);
  return value;
}

// The array keeps its strings and the returned value keeps the array, so both outlive the local
// owners here.
VFoundation::VValue ListValue(std::initializer_list<const char*> texts) {
  VFoundation::VOwned<VFoundation::VObjectArray> list(new VFoundation::VObjectArray());
  for (const char* text : texts) {
    VFoundation::VOwned<VFoundation::VString> item(new VFoundation::VString(text));
    list->AddObject(item.get());
  }
  VFoundation::VValue value;
  value.SetObject(list.get());
  return value;
}

void PreferencesTest::SetUp() {
  ControlTest::SetUp();
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Suite and test name together keep tests that run at the same time out of each other's files.
  m_folder = fs::path(::testing::TempDir()) /
             (std::string("prefs_") + info->test_suite_name() + "_" + info->name());
  fs::remove_all(m_folder);
  fs::create_directories(m_folder);
  m_manager = std::make_unique<VApplication::VPreferenceManager>(
      GlobalFile().c_str(), UserFile().c_str(), "Preferences", "global_preferences",
      "local_preferences");
}

void PreferencesTest::TearDown() {
  // Panels go before the manager they point to, and the shared styles are freed once no panel is
  // left on the root.
  m_root.RemoveAllChildren();
  m_manager.reset();
  VCtrl::prefpanels::FreeSharedStyles();
  ControlTest::TearDown();
  fs::remove_all(m_folder);
}

bool PreferencesTest::AnyFileWritten() const {
  return fs::exists(UserFile()) || fs::exists(GlobalFile());
}

}  // namespace prefstest
