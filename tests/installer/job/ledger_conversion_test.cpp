// A ledger of an earlier version's lines whose fields hold escapes ('%', a tab, a line break in
// a key, a name or a text) is converted into stacks of the same paths and values: the lines of
// one value are replayed together, whatever their escapes, and each text comes through as it
// was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/sandbox_support.h"
#include "installer/ledger/ledger.h"
#include "installer/ledger/shared_path.h"

namespace {

namespace fs = std::filesystem;

TEST(LedgerConversionTest, EscapedFieldsOfAnEarlierVersionsLinesComeThroughAsTheyWere) {
  // The value's key and name, and the texts before and after the install, as the lines write
  // them (escaped) and as they are.
  const std::string key = "Software\\50%25%09Vst";
  const std::string name = "Path%0A64";
  const std::string before = "a%09b%25c%0Dd";
  const std::string text = "/opt/%25x";
  const std::string plainKey = "Software\\50%\tVst";
  const std::string plainName = "Path\n64";
  const std::string plainBefore = "a\tb%c\rd";
  const std::string plainText = "/opt/%x";
  const struct {
    const char* form;
    std::string lines;  // after the head, with <owner> for the record
  } cases[] = {
      {"an install's note",
       "1\twrite\tvalue\t<owner>\t" + key + "\t" + name + "\t1\t" + before + "\t" + text + "\t\n"},
      {"layers", "1\tlayer\tvalue\t\t" + key + "\t" + name + "\tuser\t1\t" + before +
                     "\toriginal\n2\tlayer\tvalue\t<owner>\t" + key + "\t" + name +
                     "\tproduct\t1\t" + text + "\toriginal\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    testsupport::Sandbox box;
    const std::string owner = (box.Root() / "records" / "P_uninstaller.tus").string();
    testsupport::WriteFile(owner, "the record");
    std::string lines = c.lines;
    for (size_t at = lines.find("<owner>"); at != std::string::npos; at = lines.find("<owner>")) {
      lines.replace(at, 7, owner);
    }
    fs::create_directories(fs::path(CLedger::Path()).parent_path());
    testsupport::WriteFile(CLedger::Path(), "0\tledger\n" + lines);
    { CLedger converting; }
    ASSERT_EQ(testsupport::ReadFile(CLedger::Path()).rfind("0\tledger\tstacks", 0), 0u)
        << testsupport::ReadFile(CLedger::Path());
    CLedger read;
    ASSERT_TRUE(read.IsReadable()) << read.Problem();
    const CSharedPath& stack = read.Stack(false, plainKey, plainName);
    ASSERT_EQ(stack.layers.size(), 2u) << testsupport::ReadFile(CLedger::Path());
    EXPECT_EQ(stack.layers[0].who, CLayer::Who::kUser);
    EXPECT_EQ(stack.layers[0].held, CHeld::Of(plainBefore));
    EXPECT_EQ(stack.layers[1].who, CLayer::Who::kProduct);
    EXPECT_EQ(stack.layers[1].owner, owner);
    EXPECT_EQ(stack.layers[1].held, CHeld::Of(plainText));
  }
}

}  // namespace
