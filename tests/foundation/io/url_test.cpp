// URLs and the desktop opener.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/core/log.h"
#include "foundation/core/string.h"
#include "foundation/io/url.h"
#include "platform/open_url.h"

namespace VFoundation {
namespace {

// The opener program is set for the whole process, so the guard replaces it again at the end of
// the scope, also after an early return. It does not remember an earlier program: when an inner
// guard ends, the outer one's setting is gone too.
class OpenerGuard {
 public:
  explicit OpenerGuard(const std::string& program) { platform::SetOpenerProgram(program); }
  ~OpenerGuard() { platform::SetOpenerProgram(""); }
};

TEST(URL, FilePathsAndEquality) {
  VURL url;
  EXPECT_TRUE(url.SetFilePath("C:\\docs\\manual.pdf"));
  EXPECT_STREQ(url.CString(), "file:///C:\\docs\\manual.pdf");
  EXPECT_TRUE(url.SetFilePath("/usr/share/doc/manual.pdf"));
  EXPECT_STREQ(url.CString(), "file:///usr/share/doc/manual.pdf");

  VURL a("https://example.org/"), b("https://example.org/"), c("https://example.org");
  EXPECT_TRUE(a.IsEqual(&b));
  // The texts are compared as written, so a missing last slash makes a different URL.
  EXPECT_FALSE(a.IsEqual(&c));
  VString text("https://example.org/");
  // Equal text is not enough: the other object must be a URL as well.
  EXPECT_FALSE(a.IsEqual(&text));

  VObject* copy = a.Copy();
  EXPECT_TRUE(copy->IsEqual(&a));
  copy->Release();
  c.SetURL(a);
  EXPECT_TRUE(c.IsEqualToURL(a));
}

TEST(URL, OpenHandsTheTextToTheOpener) {
  // The command "true" ignores its arguments and succeeds, so no desktop is needed.
  OpenerGuard opener("true");
  VLogCapture capture;
  VURL url("https://example.org/a b;$(rm -rf x)");
  EXPECT_TRUE(url.OpenURLWithDefaultBrowser());
  EXPECT_EQ(capture.Text(), "");
  VURL empty;
  EXPECT_FALSE(empty.OpenURLWithDefaultBrowser());
}

// libcurl is mapped into the process when the first URL is opened, not before.
bool CurlIsMapped() {
  for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4"}) {
    // RTLD_NOLOAD answers null for a library that is not loaded yet, so asking does not load it.
    void* library = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) {
      // A successful dlopen counts as one more use, even with RTLD_NOLOAD, and must be given back.
      dlclose(library);
      return true;
    }
  }
  return false;
}

// A suite of its own: run alone (as ctest runs each suite) the process has opened no URL
// before it.
TEST(URLLibcurl, IsLoadedWhenTheFirstURLIsOpened) {
  OpenerGuard opener("true");
  VURL url("https://example.org/");
  VURL other(url);
  EXPECT_TRUE(url.SetFilePath("/tmp"));
  // Among other tests, an earlier one may already have opened a URL, and the check would then fail
  // for no reason.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
    EXPECT_FALSE(CurlIsMapped());
  }
  EXPECT_TRUE(other.OpenURLWithDefaultBrowser());
  EXPECT_TRUE(CurlIsMapped());
  EXPECT_TRUE(other.OpenURLWithDefaultBrowser());  // set up once, still working
}

TEST(URL, FailuresAreLoggedWithTheirReason) {
  OpenerGuard opener("velmorin-no-such-opener");
  VLogCapture capture;
  VURL url("https://example.org/");
  EXPECT_FALSE(url.OpenURLWithDefaultBrowser());
  EXPECT_EQ(capture.Text(),
            "Error opening URL: \"https://example.org/\". Reason: There is no application "
            "associated with "
            "the given file name extension. \n");

  capture.Clear();
  VURL missing;
  // The opener is still the missing one, yet the reason names the file: a missing file is reported
  // ahead of a missing opener.
  missing.SetFilePath("/nonexistent/velmorin/manual.pdf");
  EXPECT_FALSE(missing.OpenURLWithDefaultBrowser());
  EXPECT_EQ(capture.Text(),
            "Error opening URL: \"file:///nonexistent/velmorin/manual.pdf\". Reason: The specified "
            "file was "
            "not found. \n");
}

TEST(URL, ReasonTable) {
  const struct {
    int result;
    const char* reason;
  } cases[] = {{2, "The specified file was not found."},
               {5, "The operating system denied access to the specified file."},
               {30,
                "The DDE transaction could not be completed because other DDE transactions were "
                "being processed."},
               {0, ""},
               {4, ""}};
  for (const auto& c : cases)
    EXPECT_STREQ(VURL::ReasonForShellResult(c.result), c.reason) << c.result;
}

}  // namespace
}  // namespace VFoundation
