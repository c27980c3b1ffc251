// The button table of the installer window, row by row.
#include "installer/ui/wizard_buttons.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "back next|nextText|cancelText": placed buttons as B and N ("-" when removed), texts as
// given, "=" for a text left as it is.
std::string Describe(const WizardButtons& buttons) {
  auto text = [](const char* t) { return t == nullptr ? std::string("=") : std::string(t); };
  std::string out = buttons.back ? "B" : "-";
  out += buttons.next ? "N" : "-";
  out +=
      "|" + text(buttons.backText) + "|" + text(buttons.nextText) + "|" + text(buttons.cancelText);
  return out;
}

TEST(WizardButtonsTest, TheTableRowByRow) {
  struct Case {
    int32_t current;
    int32_t installPage;
    int32_t count;
    const char* expected;
  };
  const Case cases[] = {
      // Six pages, the install page fourth: welcome, licence, options, install, info, end.
      {0, 3, 6, "-N|=|Next >|="},             // the first page: no Back
      {1, 3, 6, "BN|< Back|Next >|Cancel"},   // before the page before the install
      {2, 3, 6, "BN|< Back|Install|Cancel"},  // right before the install page
      {3, 3, 6, "--|=|=|Abort"},              // the install page
      {4, 3, 6, "-N|=|Next >|Done"},          // right after it (not the last page)
      {5, 3, 6, "--|=|=|Done"},               // the last page
      {6, 3, 6, "--|=|=|Done"},               // past the last page
      {4, 3, 7, "-N|=|Next >|Done"},          // seven pages: right after the install
      {5, 3, 7, "BN|< Back|Next >|Done"},     // further on, not the last page
      // The first page right before the install page reads "Next >", not "Install".
      {0, 1, 3, "-N|=|Next >|="},
      {1, 1, 3, "--|=|=|Abort"},
      {2, 1, 3, "--|=|=|Done"},
      // The install page first, and last.
      {0, 0, 2, "--|=|=|Abort"},  // the install started
      {1, 1, 2, "--|=|=|Abort"},
      {2, 1, 2, "--|=|=|Done"},
      // No install page: the last page ends the wizard.
      {0, -1, 3, "-N|=|Next >|="},
      {1, -1, 3, "BN|< Back|Next >|Cancel"},
      {2, -1, 3, "--|=|=|Done"},
      {0, -1, 1, "--|=|=|Done"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(WizardButtonsFor(c.current, c.installPage, c.count)), c.expected)
        << "page " << c.current << ", install page " << c.installPage << ", " << c.count
        << " pages";
  }
  // Before its install starts, an install page that is the first page has Next.
  EXPECT_EQ(Describe(WizardButtonsFor(0, 0, 2, false)), "-N|=|Next >|=");
}

}  // namespace
