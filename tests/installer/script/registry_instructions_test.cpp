// The registry instructions over the sandbox's registry store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/registry.h"
#include "foundation/core/exception.h"
#include "foundation/core/object.h"
#include "installer/script/instructions.h"
#include "installer/script/script_test_support.h"

namespace {

using testsupport::WriteFile;
using Rows = std::vector<std::string>;

// Run gives back what Execute returned while m_log keeps rows and uninstall entries, so result,
// log and store can be checked apart.
class RegistryInstructionsTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  RegistryInstructionsTest() {
    // Parse puts a new parser in place, so DIR has to be added after it. kHead declares A as 1,
    // the value the read tests start from.
    EXPECT_TRUE(Parse(scripttest::kHead + "{MainInstall}\n"));
    Parser().AddVariable("DIR", "/opt/Velmorin");
  }
  bool Run(const std::string& line) { return RunLine(line, &m_log); }
  std::string Stored(const char* key, const char* name) {
    VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry(key));
    return registry->GetString(name, "<none>").CString();
  }
  void Clear() { m_log = scripttest::RecordingLog(); }

  scripttest::RecordingLog m_log;
};

TEST_F(RegistryInstructionsTest, WriteThenRead) {
  // The key path written with '/' (or made so by substitution) gets '\' between its keys.
  ASSERT_TRUE(Run("WriteRegistryEntry,$DIR$/Data,Software/Tevrand/Velmorin,DataPath"));
  // Only the key path has its '/' turned: $DIR$/Data expands to /opt/Velmorin/Data and is stored
  // with its slashes.
  EXPECT_EQ(Stored("Software\\Tevrand\\Velmorin", "DataPath"), "/opt/Velmorin/Data");
  EXPECT_EQ(m_log.rows, Rows{"ok: WriteRegistry. Key=DataPath, value=/opt/Velmorin/Data"});
  EXPECT_EQ(m_log.entries, Rows{"2,Software\\Tevrand\\Velmorin,DataPath,/opt/Velmorin/Data"});

  Clear();
  ASSERT_TRUE(Run("ReadRegistryEntry,A,Software\\Tevrand\\Velmorin,DataPath"));
  EXPECT_EQ(Value("A"), "/opt/Velmorin/Data");
  EXPECT_TRUE(m_log.rows.empty());
  EXPECT_TRUE(m_log.entries.empty());

  // "$***$" puts a comma into the value: the entry then has more than three parts.
  Clear();
  // The line is split at its commas before "$***$" is replaced, so a$***$b is still one part here.
  // The value stands last in the entry, so commas after the second belong to it.
  ASSERT_TRUE(Run("WriteRegistryEntry,a$***$b,Software\\Tevrand\\Velmorin,Pair"));
  EXPECT_EQ(m_log.entries, Rows{"2,Software\\Tevrand\\Velmorin,Pair,a,b"});
}

TEST_F(RegistryInstructionsTest, ReadFailures) {
  VFoundation::VOwned<VApplication::VRegistry> registry(
      new VApplication::VRegistry("Software\\Tevrand\\Velmorin"));
  // A stored text of NULL reads as a failure, the same as a value that is not there.
  registry->SetString("Null", "NULL");
  // A text of exactly kValueBytes characters is already too long to be read back.
  registry->SetString("Long", std::string(VApplication::VRegistry::kValueBytes, 'x').c_str());
  // The rows show the order of the checks: the first and last cases also name the unreadable value
  // Null, yet the variable and the key path are what gets reported.
  struct Case {
    const char* line;
    const char* row;
  } cases[] = {
      {"ReadRegistryEntry,NOPE,Software\\Tevrand\\Velmorin,Null",
       "failure: ReadRegistry. Variable NOPE doesnt exist"},
      {"ReadRegistryEntry,A,Software\\Tevrand\\Velmorin,Null",
       "failure: ReadRegistry. Failed to read registry value for key Null properly"},
      {"ReadRegistryEntry,A,Software\\Tevrand\\Velmorin,Long",
       "failure: ReadRegistry. Failed to read registry value for key Long properly"},
      {"ReadRegistryEntry,A,Software\\Tevrand\\Velmorin,Missing",
       "failure: ReadRegistry. Failed to read registry value for key Missing properly"},
      {"ReadRegistryEntry,A,Software\\..\\Velmorin,Null",
       "failure: ReadRegistry. Key path Software\\..\\Velmorin is not a registry key path"},
  };
  for (const Case& c : cases) {
    Clear();
    EXPECT_FALSE(Run(c.line)) << c.line;
    EXPECT_EQ(m_log.rows, Rows{c.row});
    EXPECT_EQ(Value("A"), "1");  // unchanged
  }
}

TEST_F(RegistryInstructionsTest, AFailedWriteFails) {
  // A store that cannot be read is never replaced: the write fails and is not recorded.
  WriteFile(VApplication::VRegistry::StorePath(), "not a store");
  EXPECT_FALSE(Run("WriteRegistryEntry,x,Software\\Tevrand,Value"));
  // The row text is the same as for a write that worked; only the success flag, shown as the
  // prefix, differs.
  EXPECT_EQ(m_log.rows, Rows{"failure: WriteRegistry. Key=Value, value=x"});
  EXPECT_TRUE(m_log.entries.empty());
}

// The uninstall record names a value as "key,name,text": a key or name with a comma is not
// written. A log that cannot note what the value held keeps it from being written.
TEST_F(RegistryInstructionsTest, AValueTheRecordCouldNotGiveBackIsNotWritten) {
  // A comma typed into the line would split it into more parts, so it comes in through a variable
  // and ends up inside one part.
  Parser().AddVariable("COMMA", "a,b");
  EXPECT_FALSE(Run("WriteRegistryEntry,x,Software\\$COMMA$,Value"));
  EXPECT_FALSE(Run("WriteRegistryEntry,x,Software\\Tevrand,$COMMA$"));
  EXPECT_EQ(Stored("Software\\a,b", "Value"), "<none>");
  EXPECT_EQ(Stored("Software\\Tevrand", "a,b"), "<none>");
  EXPECT_TRUE(m_log.entries.empty());

  // Refuses every note. RecordingLog does not override NoteRegistryValue, so the other tests run
  // with the base class's answer, which lets writes go ahead.
  class FullLog : public scripttest::RecordingLog {
   public:
    bool NoteRegistryValue(const VFoundation::VString&, const VFoundation::VString&,
                           const VFoundation::VString&, bool,
                           const VFoundation::VString&) override {
      return false;
    }
  } full;
  VFoundation::VOwned<VApplication::VRegistry> registry(
      new VApplication::VRegistry("Software\\Tevrand"));
  registry->SetString("Value", "the user's");
  EXPECT_FALSE(RunLine("WriteRegistryEntry,x,Software\\Tevrand,Value", &full));
  EXPECT_EQ(Stored("Software\\Tevrand", "Value"), "the user's");
  EXPECT_TRUE(full.entries.empty());
}

TEST_F(RegistryInstructionsTest, Delete) {
  // Setting A makes the key Velmorin below Tevrand, which is what blocks the deletion of Tevrand
  // in the first case.
  VFoundation::VOwned<VApplication::VRegistry> leaf(
      new VApplication::VRegistry("Software\\Tevrand\\Velmorin"));
  leaf->SetString("A", "1");
  VFoundation::VOwned<VApplication::VRegistry> parent(
      new VApplication::VRegistry("Software\\Tevrand"));
  parent->SetString("B", "2");

  // The cases share the store and depend on their order: Velmorin blocks the first, is removed by
  // the second and is gone for the third. The third returns true with a failure row, so both are
  // checked.
  struct Case {
    const char* line;
    bool result;
    const char* row;
  } cases[] = {
      // A key with a key below it is not deleted: that fails.
      {"DeleteRegistryEntry,Software,Tevrand", false, "failure: DeleteRegistry. Key=Tevrand"},
      {"DeleteRegistryEntry,Software/Tevrand,Velmorin", true, "ok: DeleteRegistry. Key=Velmorin"},
      // A key that is not there: the failure row only.
      {"DeleteRegistryEntry,Software\\Tevrand,Velmorin", true,
       "failure: DeleteRegistry. Key=Velmorin"},
  };
  for (const Case& c : cases) {
    Clear();
    EXPECT_EQ(Run(c.line), c.result) << c.line;
    EXPECT_EQ(m_log.rows, Rows{c.row}) << c.line;
  }
  EXPECT_EQ(Stored("Software\\Tevrand\\Velmorin", "A"), "<none>");
  EXPECT_EQ(Stored("Software\\Tevrand", "B"), "2");
}

// Without a sandbox folder the user's own store is used as it is: a store folder that is a link
// is written through.
TEST_F(RegistryInstructionsTest, WithoutASandboxAStoreThatIsALinkKeepsWorking) {
  const std::string root = Root();
  std::filesystem::create_directories(root + "/real");
  std::filesystem::create_directories(root + "/config");
  std::filesystem::create_symlink(root + "/real", root + "/config/Tevrand");
  const char* previous = std::getenv("XDG_CONFIG_HOME");
  // setenv may invalidate the pointer getenv gave, so the text is copied; previous is later only
  // compared with null.
  const std::string kept = previous != nullptr ? previous : "";
  unsetenv("TEVRAND_ROOT");
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  // Both the write and the read back have to run while the environment is changed; the checks wait
  // until it is restored.
  const bool written = Run("WriteRegistryEntry,linked,Software\\Tevrand\\Velmorin,Linked");
  const std::string stored = Stored("Software\\Tevrand\\Velmorin", "Linked");
  if (previous != nullptr) {
    setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  setenv("TEVRAND_ROOT", root.c_str(), 1);
  EXPECT_TRUE(written);
  EXPECT_EQ(stored, "linked");
  // Finding the text under real shows that the link was followed and not replaced by a folder of
  // its own.
  EXPECT_NE(testsupport::ReadFile(root + "/real/registry.xml").find("linked"), std::string::npos);
}

TEST_F(RegistryInstructionsTest, WithoutAParserTheyThrow) {
  // Built directly instead of through ParseInstructionLine, so no parser is attached. The
  // constructor takes only the parts after the instruction's name.
  CReadRegistryInstruction read(VFoundation::VString("A,Software,V"));
  CWriteRegistryInstruction write(VFoundation::VString("x,Software,V"));
  CDeleteRegistryInstruction remove(VFoundation::VString("Software,V"));
  for (IInstallerInstruction* instruction :
       std::vector<IInstallerInstruction*>{&read, &write, &remove}) {
    try {
      instruction->Execute();
      ADD_FAILURE() << instruction->GetClassName() << " did not throw";
    } catch (VFoundation::VException& exception) {
      EXPECT_STREQ(exception.GetDescriptionText().CString(),
                   "Parser is NULL. Cannot continue without the parser");
    }
  }
}

}  // namespace
