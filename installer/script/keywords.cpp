/*
 * Turns a line of an install script into an instruction object by way of one static table that
 * pairs keywords with create functions. A line loses its leading "If ", is split at its first
 * comma, and its keyword is looked up by a linear search; the row's create function then gets the
 * argument text. A null result has two meanings, an unknown keyword or a known one without a
 * create function, and only IsInstructionKeyword or the answer of SplitInstructionLine tells them
 * apart.
 */
#include "installer/script/keywords.h"

#include "installer/framework/string_additions.h"
#include "installer/script/conditionals.h"
#include "installer/script/instructions.h"
#include "installer/script/ploven_copy.h"

using VFoundation::VString;

const std::vector<CInstructionKeyword>& InstructionKeywords() {
  // Built at the first call and kept until the program ends, so the row pointers FindKeyword hands
  // out stay valid.
  static const std::vector<CInstructionKeyword> kKeywords = {
      {"NoOp", &CNoOpInstruction::Make},
      {"ExecuteApplication", &CExecuteApplicationInstruction::Make},
      {"ExecuteApplicationSync", &CExecuteApplicationSyncInstruction::Make},
      {"ExecuteFile", &CExecuteFileInstruction::Make},
      {"CopyFile", &CCopyFileInstruction::Make},
      {"CopyDirectory", &CCopyDirectoryInstruction::Make},
      {"AddQuickLaunchShortCut", nullptr},
      {"CreateDirectory", &CCreateDirectoryInstruction::Make},
      // Scripts of both spellings are read: this one is accepted and does nothing, the one
      // with a lower-case "c" further down makes the shortcut.
      {"CreateShortCut", nullptr},
      {"DeleteFile", &CDeleteFileInstruction::Make},
      {"DeleteDirectory", &CDeleteDirectoryInstruction::Make},
      {"ReadRegistryEntry", &CReadRegistryInstruction::Make},
      {"WriteRegistryEntry", &CWriteRegistryInstruction::Make},
      {"DeleteRegistryEntry", &CDeleteRegistryInstruction::Make},
      {"RegisterDLL", &CRegisterDLLInstruction::Make},
      {"AbortInstallation", &CAbortInstallationInstruction::Make},
      {"ChangePermissions", &CChangePermissionsInstruction::Make},
      {"NotifyUser", &CNotifyUserInstruction::Make},
      {"PlovenCopyDirectory", &CPlovenCopyDirectoryInstruction::Make},
      {"ExitSection", &CExitSectionInstruction::Make},
      {"ShowSplashScreen", &CShowSplashScreenInstruction::Make},
      {"CreateShortcut", &CCreateShortcutInstruction::Make},
      // A second row of the same keyword: the first one above always matches before it, so
      // it makes nothing of its own; it stays so the table keeps its rows and their order.
      {"RegisterDLL", &CRegisterDLLInstruction::Make},
      {"UnRegisterDLL", &CUnRegisterDLLInstruction::Make},
      {"ChangeOwner", &CChangeOwnerInstruction::Make},
      {"SetMessage", &CSetMessageInstruction::Make},
      {"RebootRequired", &CRebootInstruction::Make},
      {"FolderExists", &CFolderExistsConditionalStatement::Make},
      {"FileExists", &CFileExistsConditionalStatement::Make},
      {"PromptUser", &CUserPromptConditionalStatement::Make},
      {"SkipInstructions", &CScriptJumpConditionalStatement::Make},
  };
  return kKeywords;
}

namespace {

const CInstructionKeyword* FindKeyword(const VString& word) {
  for (const CInstructionKeyword& row : InstructionKeywords()) {
    if (word.IsEqualToCString(row.keyword)) return &row;
  }
  return nullptr;
}

}  // namespace

bool IsInstructionKeyword(const VString& word) { return FindKeyword(word) != nullptr; }

IInstallerInstruction* CreateInstruction(const VString& keyword, const VString& arguments) {
  const CInstructionKeyword* row = FindKeyword(keyword);
  // The create pointer is tested before the call because rows such as "AddQuickLaunchShortCut"
  // hold null there.
  return row != nullptr && row->create != nullptr ? row->create(arguments) : nullptr;
}

// Both outputs are filled even when the answer is false. `keyword` must not be the same object as
// `line`, since it is assigned before the arguments are read from `line`.
bool SplitInstructionLine(const VString& line, VString& keyword, VString& arguments) {
  const int32_t comma = line.IndexOfChar(',');
  if (comma < 0) {
    keyword = line;
    arguments = "";
  } else {
    keyword = line.Left(static_cast<uint32_t>(comma));
    // Later commas stay in the arguments: "CopyFile,a,b" has its comma at 8 and length 12, so the
    // 3 characters from position 9, "a,b", are taken.
    arguments =
        VString(line.CString() + comma + 1, line.Length() - static_cast<uint32_t>(comma) - 1);
  }
  return IsInstructionKeyword(keyword);
}

IInstallerInstruction* ParseInstructionLine(const VString& line, IInstallScriptContext* context) {
  VString text(line);
  // The prefix goes before the split, or "If FileExists,x" would be looked up as "If FileExists"
  // and not found.
  if (VInstall::HasPrefix(text, "If ")) text = VString(line.CString() + 3, line.Length() - 3);
  VString keyword;
  VString arguments;
  if (!SplitInstructionLine(text, keyword, arguments)) return nullptr;
  IInstallerInstruction* instruction = CreateInstruction(keyword, arguments);
  // The context is set only after construction, so a constructor has just the argument text to
  // work with.
  if (instruction != nullptr) instruction->SetContext(context);
  return instruction;
}
