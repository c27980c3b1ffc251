/*
 * Switches both the C library and the C++ global locale to a decimal comma for a test and restores
 * both afterwards.
 */
#include "foundation/support/locale_test_support.h"

#include <clocale>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string>

namespace localetest {

void DecimalCommaTest::SetUp() {
  if (std::setlocale(LC_ALL, kDecimalCommaLocale) == nullptr) {
    GTEST_SKIP() << "the locale " << kDecimalCommaLocale
                 << " is not installed (scripts/install-deps generates it)";
  }
  try {
    // Building the locale throws when the C++ library does not know the name, even if setlocale
    // accepted it.
    std::locale::global(std::locale(kDecimalCommaLocale));
  } catch (const std::runtime_error&) {
    // The C library has already switched by this point.
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "the C++ library cannot make the locale " << kDecimalCommaLocale;
  }
  // The fault the tests guard against must be there to see.
  char text[16];
  std::snprintf(text, sizeof text, "%g", 0.5);
  ASSERT_EQ(std::string(text), "0,5");
}

void DecimalCommaTest::TearDown() {
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
}

}  // namespace localetest
