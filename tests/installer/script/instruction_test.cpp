/*
 * Checks the way from script text to an instruction object, without executing any instruction, so
 * the paths in the cases need not exist. Most tests hand a keyword and its argument text to Make
 * and look at the class, the fields or the exception that comes back; ConstructionError turns that
 * exception into its message. The last test starts one step earlier, with whole script lines that
 * are split into keyword and arguments first.
 */
#include "installer/script/instruction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/core/exception.h"
#include "installer/script/conditionals.h"
#include "installer/script/instructions.h"
#include "installer/script/keywords.h"
#include "installer/script/script_test_support.h"

namespace {

using VFoundation::VString;
using Owned = VFoundation::VOwned<IInstallerInstruction>;

// Gives null when the keyword makes no instruction. An exception from a constructor passes through
// to the caller, so tests of refused arguments catch it themselves or call ConstructionError.
Owned Make(const char* keyword, const char* arguments) {
  return Owned(CreateInstruction(VString(keyword), VString(arguments)));
}

// The construction message, or "" when the instruction was made.
std::string ConstructionError(const char* keyword, const char* arguments) {
  // The instruction itself is dropped at once; only whether its construction throws matters here.
  try {
    Make(keyword, arguments);
  } catch (VFoundation::VException& exception) {
    // The check does not end the function, so a wrong identifier is reported and the message is
    // still returned for comparison.
    EXPECT_EQ(exception.GetIdentifier(), 0);
    return exception.GetDescriptionText().CString();
  }
  // A keyword that makes no instruction ends here too, because Make then returns null without
  // throwing.
  return "";
}

TEST(InstructionTable, KeywordsInOrderAndTheClassesTheyMake) {
  const auto& rows = InstructionKeywords();
  // This must stop the test on a mismatch: index 30 below exists only when there are 31 rows. The
  // first, a middle and the last row are pinned, so a row added, lost or moved across them shows
  // up.
  ASSERT_EQ(rows.size(), 31u);
  EXPECT_STREQ(rows[0].keyword, "NoOp");
  EXPECT_STREQ(rows[22].keyword, "RegisterDLL");
  EXPECT_STREQ(rows[30].keyword, "SkipInstructions");
  struct Case {
    const char* keyword;
    const char* arguments;
    const char* className;  // null: no instruction
  } cases[] = {
      {"NoOp", "", "CNoOpInstruction"},
      {"ExecuteApplication", "/bin/true", "CExecuteApplicationInstruction"},
      {"ExecuteApplicationSync", "/bin/true", "CExecuteApplicationSyncInstruction"},
      {"ExecuteFile", "a", "CExecuteFileInstruction"},
      {"CopyFile", "a,b", "CCopyFileInstruction"},
      {"CopyDirectory", "a,b", "CCopyDirectoryInstruction"},
      {"AddQuickLaunchShortCut", "a,b,c", nullptr},
      {"CreateDirectory", "a", "CCreateDirectoryInstruction"},
      {"CreateShortCut", "a,b,c", nullptr},
      {"DeleteFile", "a", "CDeleteFileInstruction"},
      {"DeleteDirectory", "a", "CDeleteDirectoryInstruction"},
      {"ReadRegistryEntry", "a,b,c", "CReadRegistryInstruction"},
      {"WriteRegistryEntry", "a,b,c", "CWriteRegistryInstruction"},
      {"DeleteRegistryEntry", "a,b", "CDeleteRegistryInstruction"},
      {"RegisterDLL", "a", "CRegisterDLLInstruction"},
      {"AbortInstallation", "", "CAbortInstallationInstruction"},
      {"ChangePermissions", "a,00700", "CChangePermissionsInstruction"},
      {"NotifyUser", "hi", "CNotifyUserInstruction"},
      {"PlovenCopyDirectory", "a,b", "CPlovenCopyDirectoryInstruction"},
      {"ExitSection", "", "CExitSectionInstruction"},
      {"ShowSplashScreen", "a,-1", "CShowSplashScreenInstruction"},
      {"CreateShortcut", "a,b,c", "CCreateShortcutInstruction"},
      {"UnRegisterDLL", "a", "CUnRegisterDLLInstruction"},
      {"ChangeOwner", "a,root", "CChangeOwnerInstruction"},
      {"SetMessage", "hi", "CSetMessageInstruction"},
      {"RebootRequired", "", "CRebootInstruction"},
      {"FolderExists", "a,1,2", "CFolderExistsConditionalStatement"},
      {"FileExists", "a,1,2", "CFileExistsConditionalStatement"},
      {"PromptUser", "a,1,2", "CUserPromptConditionalStatement"},
      {"SkipInstructions", "2", "CScriptJumpConditionalStatement"},
      {"noop", "", nullptr},
      {"NoOp ", "", nullptr},
  };
  // The two ShortCut spellings with a capital C are known keywords that make nothing, while
  // CreateShortcut makes an instruction. "noop" and "NoOp " are not keywords at all: the match is
  // exact in case and takes no trailing blank.
  for (const Case& c : cases) {
    Owned made = Make(c.keyword, c.arguments);
    // Known means that the row has a class or that the keyword contains "ShortCut". CreateShortCut
    // is thus expected to be known with a null class, and "noop" to be unknown.
    EXPECT_EQ(
        IsInstructionKeyword(VString(c.keyword)),
        c.className != nullptr || std::string(c.keyword).find("ShortCut") != std::string::npos)
        << c.keyword;
    // The checks below need an object, so a row without a class ends here.
    if (c.className == nullptr) {
      EXPECT_EQ(made, nullptr) << c.keyword;
      continue;
    }
    ASSERT_NE(made, nullptr) << c.keyword;
    EXPECT_STREQ(made->GetClassName(), c.className);
    EXPECT_TRUE(made->IsKindOfClass(IInstallerInstruction::GetClass()));
    // CreateInstruction is given no context, so none is set yet; progress stands at zero until the
    // instruction runs.
    EXPECT_EQ(made->GetContext(), nullptr);
    EXPECT_FLOAT_EQ(made->GetProgress(), 0.0f);
  }
  // The class objects are compared by pointer, which holds only while each class has a single one.
  EXPECT_EQ(CExecuteApplicationSyncInstruction::GetClass()->GetParent(),
            CExecuteApplicationInstruction::GetClass());
  EXPECT_EQ(CFileExistsConditionalStatement::GetClass()->GetParent(),
            IConditionalStatement::GetClass());
  EXPECT_EQ(IConditionalStatement::GetClass()->GetParent(), IInstallerInstruction::GetClass());
}

// The source has to be the concrete class that refused the arguments, not a shared base such as
// IInstallerInstruction or IConditionalStatement.
TEST(InstructionTable, AConstructionExceptionNamesTheInstructionAsItsSource) {
  const struct {
    const char* keyword;
    const char* arguments;
    const char* source;
  } cases[] = {{"CopyFile", "a,", "CCopyFileInstruction"},
               {"CopyDirectory", "a", "CCopyDirectoryInstruction"},
               {"ReadRegistryEntry", "a,b", "CReadRegistryInstruction"},
               {"FileExists", "a,1", "CFileExistsConditionalStatement"},
               {"PlovenCopyDirectory", "a", "CPlovenCopyDirectoryInstruction"}};
  for (const auto& c : cases) {
    try {
      Make(c.keyword, c.arguments);
      // Reached only when the constructor accepted the arguments; without it a missing exception
      // would pass unnoticed.
      ADD_FAILURE() << c.keyword << " did not throw";
    } catch (VFoundation::VException& exception) {
      ASSERT_NE(exception.GetSource(), nullptr) << c.keyword;
      EXPECT_STREQ(exception.GetSource()->GetClassName(), c.source);
      // Description() is the longer text that also carries the source, as in "src:
      // CCopyFileInstruction"; GetDescriptionText(), used in ConstructionError, is the bare
      // message.
      EXPECT_NE(
          std::string(exception.Description().CString()).find(std::string("src: ") + c.source),
          std::string::npos)
          << exception.Description().CString();
    }
  }
}

// Empty text after the last comma does not count as an argument: "a," is refused for CopyFile,
// while an empty field between commas is accepted, as the "a ,, b" case in the next test shows.
// ShowSplashScreen wants exactly two fields, so both one and three are refused.
TEST(InstructionTable, ConstructionMessages) {
  struct Case {
    const char* keyword;
    const char* arguments;
    const char* message;
  } cases[] = {
      {"CopyFile", "a,", "There are not enough arguments for the copy operation to proceed"},
      {"CopyDirectory", "a", "CopyDirectory must have at least a source and destination"},
      {"PlovenCopyDirectory", "a",
       "PlovenCopyDirectory must have at least a source and destination"},
      {"ChangePermissions", "a",
       "There are not enough arguments for the permissions operation to proceed"},
      {"ChangeOwner", "",
       "There are not enough arguments for the permissions operation to proceed"},
      {"CreateShortcut", "a,b",
       "There are not enough arguments for the shortcut operation to proceed"},
      {"ReadRegistryEntry", "a,b",
       "There are not enough arguments for the read registry operation to proceed"},
      {"WriteRegistryEntry", "a,b",
       "There are not enough arguments for the write registry operation to proceed"},
      {"DeleteRegistryEntry", "a",
       "There are not enough arguments for the delete registry operation to proceed"},
      {"ShowSplashScreen", "a", "Splash screens must have 2 arguments, path and time out"},
      {"ShowSplashScreen", "a,1,2", "Splash screens must have 2 arguments, path and time out"},
      {"FileExists", "a,1", "Failed to get both the true and false steps for conditional"},
      {"FolderExists", "a", "Failed to get both the true and false steps for conditional"},
      {"PromptUser", "", "Failed to get both the true and false steps for conditional"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConstructionError(c.keyword, c.arguments), c.message)
        << c.keyword << "," << c.arguments;
  }
  // These kinds take empty argument text without complaint at construction.
  for (const char* accepting : {"NoOp", "ExecuteFile", "DeleteFile", "DeleteDirectory",
                                "SkipInstructions", "AbortInstallation", "ExecuteApplication"}) {
    EXPECT_EQ(ConstructionError(accepting, ""), "") << accepting;
  }
  // Made by class name, a kind gets one blank and throws its message.
  EXPECT_THROW(VFoundation::VClass::ClassWithName("CCopyFileInstruction")->CreateInstance(),
               VFoundation::VException);
  // CNoOpInstruction needs no arguments, so the same creation by class name succeeds for it.
  VFoundation::VOwned<VFoundation::VObject> noOp(
      VFoundation::VClass::ClassWithName("CNoOpInstruction")->CreateInstance());
  EXPECT_NE(noOp, nullptr);
}

// The casts in this test are unchecked and rely on each keyword making the class that the table
// test above expects.
TEST(InstructionArguments, FieldsOptionsAndModes) {
  {
    Owned copy = Make("CopyFile", " a ,, b ");  // three fields, the second empty
    auto* c = static_cast<CCopyFileInstruction*>(copy.get());
    EXPECT_STREQ(c->GetSource().CString(), "a");
    EXPECT_STREQ(c->GetDestination().CString(), "");
    // 511 is octal 777, the mode used when the third field gives none; "b" is not a mode.
    EXPECT_EQ(c->GetMode(), 511);
  }
  struct ModeCase {
    const char* arguments;
    uint16_t mode;
  } modes[] = {{"a,b,00700", 448},   {"a,b,0777", 511},    {"a,b,00004", 4},
               {"a,b, 00400 ", 256}, {"a,b,00700,x", 511}, {"a,b", 511}};
  // The digits are octal: 00700 is 7 * 64 = 448 and 00400 is 4 * 64 = 256, with blanks around them
  // ignored. The mode counts only as the last of exactly three fields, so "a,b,00700,x" falls back
  // to 511.
  for (const ModeCase& m : modes) {
    Owned copy = Make("CopyFile", m.arguments);
    EXPECT_EQ(static_cast<CCopyFileInstruction*>(copy.get())->GetMode(), m.mode) << m.arguments;
  }
  {
    Owned permissions = Make("ChangePermissions", "dir, 00700 , recursive");
    auto* p = static_cast<CChangePermissionsInstruction*>(permissions.get());
    EXPECT_EQ(p->GetMode(), 448);
    EXPECT_TRUE(p->IsRecursive());
    // The option word is matched with its case, so "Recursive" does not switch it on.
    Owned notRecursive = Make("ChangePermissions", "dir,00700,Recursive");
    EXPECT_FALSE(static_cast<CChangePermissionsInstruction*>(notRecursive.get())->IsRecursive());
  }
  {
    // The comma inside the brackets does not cost an option: both words are found, and the path
    // ends at the first comma.
    Owned both = Make("DeleteDirectory", "$APP$/old,[force,recursive]");
    auto* d = static_cast<CDeleteDirectoryInstruction*>(both.get());
    EXPECT_STREQ(d->GetPath().CString(), "$APP$/old");
    EXPECT_TRUE(d->IsForced());
    EXPECT_TRUE(d->IsRecursive());
    // Without a comma the whole text is the path. Only its outer blanks go, and the bracketed word
    // stays part of the name instead of becoming an option.
    Owned whole = Make("DeleteDirectory", " one path [recursive] ");
    auto* w = static_cast<CDeleteDirectoryInstruction*>(whole.get());
    EXPECT_STREQ(w->GetPath().CString(), "one path [recursive]");
    EXPECT_FALSE(w->IsRecursive());
  }
  {
    Owned copy = Make("CopyDirectory", "a,b,[recursive]");
    EXPECT_TRUE(static_cast<CCopyDirectoryInstruction*>(copy.get())->IsRecursive());
    Owned flat = Make("CopyDirectory", "a,b");
    EXPECT_FALSE(static_cast<CCopyDirectoryInstruction*>(flat.get())->IsRecursive());
    // The brackets are not required, and other words may stand beside the option.
    Owned forced = Make("DeleteFile", "a,anything force");
    EXPECT_TRUE(static_cast<CDeleteFileInstruction*>(forced.get())->IsForced());
  }
  struct AbortCase {
    const char* arguments;
    bool exit;
  } aborts[] = {
      {"Exit", true}, {" Exit\t", true}, {"exit", false}, {"Exit,now", false}, {"", false}};
  // The whole text, trimmed, must equal "Exit". It is not cut at commas, so "Exit,now" does not
  // count.
  for (const AbortCase& a : aborts) {
    Owned abort = Make("AbortInstallation", a.arguments);
    EXPECT_EQ(static_cast<CAbortInstallationInstruction*>(abort.get())->IsExit(), a.exit)
        << a.arguments;
  }
  {
    Owned run = Make("ExecuteApplication", " /bin/prog ");  // no comma: whole and untrimmed
    auto* r = static_cast<CExecuteApplicationInstruction*>(run.get());
    EXPECT_STREQ(r->GetProgram().CString(), " /bin/prog ");
    // With a comma the program and the arguments are trimmed, and the empty field between two
    // commas stays as an empty argument: "-v", "" and "x" make three.
    Owned withArgs = Make("ExecuteApplication", " /bin/prog , -v ,, x");
    auto* w = static_cast<CExecuteApplicationInstruction*>(withArgs.get());
    EXPECT_STREQ(w->GetProgram().CString(), "/bin/prog");
    ASSERT_EQ(w->GetArguments().Count(), 3);
    EXPECT_STREQ(w->GetArguments().At(0)->CString(), "-v");
    EXPECT_STREQ(w->GetArguments().At(1)->CString(), "");
    EXPECT_STREQ(w->GetArguments().At(2)->CString(), "x");
  }
  {
    Owned splash = Make("ShowSplashScreen", " logo.tga , -1 ");
    auto* s = static_cast<CShowSplashScreenInstruction*>(splash.get());
    EXPECT_STREQ(s->GetImagePath().CString(), "logo.tga");
    EXPECT_EQ(s->GetTimeout(), -1);
    // The comma does not split this text; only the outer blanks and the tab are removed.
    Owned message = Make("NotifyUser", "  Hello, world \t");
    EXPECT_STREQ(static_cast<CWholeTextInstruction*>(message.get())->GetText().CString(),
                 "Hello, world");
  }
}

TEST(InstructionLines, SplittingAndTheIfPrefix) {
  VString keyword;
  VString arguments;
  // The cut is at the first comma and the rest keeps its blanks, since trimming is left to the
  // instruction that receives it.
  EXPECT_TRUE(SplitInstructionLine(VString("CopyFile, a ,b"), keyword, arguments));
  EXPECT_STREQ(keyword.CString(), "CopyFile");
  EXPECT_STREQ(arguments.CString(), " a ,b");
  // The blank before the comma stays in the keyword, and "CopyFile " is not one.
  EXPECT_FALSE(SplitInstructionLine(VString("CopyFile ,a,b"), keyword, arguments));
  // Without a comma the whole line is the keyword, and the arguments must come back empty rather
  // than keep text from an earlier call.
  EXPECT_TRUE(SplitInstructionLine(VString("NoOp"), keyword, arguments));
  EXPECT_STREQ(arguments.CString(), "");
  // The prefix is dropped and the rest is read as an ordinary line. It has to be "If" with a
  // capital and a blank after it; the two lines below break one of these rules each and give null.
  Owned conditional(ParseInstructionLine(VString("If FileExists,/a,1,2"), nullptr));
  ASSERT_NE(conditional, nullptr);
  EXPECT_STREQ(conditional->GetClassName(), "CFileExistsConditionalStatement");
  EXPECT_EQ(Owned(ParseInstructionLine(VString("if FileExists,/a,1,2"), nullptr)), nullptr);
  EXPECT_EQ(Owned(ParseInstructionLine(VString("IfFileExists,/a,1,2"), nullptr)), nullptr);
}

}  // namespace
