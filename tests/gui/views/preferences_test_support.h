// Test support for the preference panels: a fixture with a preference manager whose two
// files live in a folder of the test's own (made empty first, removed afterwards), a
// headless root and a recording interaction service; and values made in one line.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>

#include "app/preference_manager.h"
#include "foundation/text/value.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"
#include "platform/interaction.h"

namespace prefstest {

VFoundation::VValue BoolValue(bool on);
VFoundation::VValue DoubleValue(double number);
// An object value holding a new list of strings with the texts.
VFoundation::VValue ListValue(std::initializer_list<const char*> texts);

class PreferencesTest : public toolkittest::ControlTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path GlobalFile() const { return m_folder / "global.xml"; }
  std::filesystem::path UserFile() const { return m_folder / "user.xml"; }
  bool AnyFileWritten() const;

  std::filesystem::path m_folder;
  std::unique_ptr<VApplication::VPreferenceManager> m_manager;
  toolkittest::TestRoot m_root{800, 600};
  platform::RecordingInteraction m_interaction;
  platform::ScopedInteraction m_scoped{&m_interaction};
};

}  // namespace prefstest
