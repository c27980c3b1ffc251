// A fixture that runs its tests under a locale writing a decimal comma, as a host may
// switch the process to. Numbers in files and number texts must not notice.
#pragma once

#include <gtest/gtest.h>

namespace localetest {

// The locale the tests switch to; the install script generates it.
inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";

class DecimalCommaTest : public testing::Test {
 protected:
  // Switches the C library and the C++ global locale to kDecimalCommaLocale and checks that
  // printf then writes "0,5"; skips when the locale cannot be set.
  void SetUp() override;
  // Back to the "C" locale.
  void TearDown() override;
};

}  // namespace localetest
