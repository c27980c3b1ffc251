#include "installer/script/instruction.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/core/exception.h"
#include "installer/framework/string_additions.h"
#include "installer/script/conditionals.h"
#include "installer/script/install_paths.h"
#include "installer/script/instructions.h"
#include "installer/script/parser.h"
#include "installer/script/ploven_copy.h"

using VFoundation::VString;

VIMPLEMENT_CLASS_NOCREATE(IInstallerInstruction, VFoundation::VObject)

IInstallerInstruction::IInstallerInstruction(VFoundation::VClass* cls)
    : VObject(cls ? cls : GetClass()) {}

void IInstallerInstruction::Substitute(VString& text) {
  if (m_parser != nullptr) m_parser->SubstituteVariables(text);
}

bool IInstallerInstruction::PreparePath(VString& path) {
  Substitute(path);
  if (NormaliseInstallPath(path)) return true;
  Row(false, "%s. Refusing a path that holds a line break", GetClassName());
  return false;
}

void IInstallerInstruction::Row(bool success, const char* format, ...) {
  if (m_log == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1);
  std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  m_log->WriteRow(VString(text.data()), success);
}

void IInstallerInstruction::Entry(const VString& text, int32_t kind) {
  if (m_log != nullptr) m_log->WriteUninstallEntry(text, kind);
}

namespace {

// One object of each instruction class, made the first time a construction of that class
// fails and kept for the program's life: what a construction exception names as its source.
VFoundation::VObject* ClassToken(VFoundation::VClass* cls) {
  static std::mutex lock;
  static auto* tokens = new std::map<VFoundation::VClass*, VFoundation::VObject*>();
  std::lock_guard<std::mutex> hold(lock);
  VFoundation::VObject*& token = (*tokens)[cls];
  if (token == nullptr) token = new VFoundation::VObject(cls);
  return token;
}

}  // namespace

void IInstallerInstruction::ThrowConstruction(const char* message) const {
  throw VFoundation::VException(0, ClassToken(GetObjectClass()), message);
}

VString TrimmedText(const VString& text) {
  VString trimmed(text);
  VInstall::Trim(trimmed);
  return trimmed;
}

CArgumentFields::CArgumentFields(const VString& text) {
  VFoundation::VStringTokenizer tokenizer(text.CString(), ',');
  VString field;
  while (tokenizer.NextToken(field)) m_fields.emplace_back(field.CString(), field.Length());
}

VString CArgumentFields::Field(int32_t index) const {
  VString field;
  Get(index, field);
  return field;
}

bool CArgumentFields::Get(int32_t index, VString& out) const {
  if (index < 0 || index >= Count()) {
    out = "";
    return false;
  }
  const std::string& field = m_fields[static_cast<size_t>(index)];
  out = TrimmedText(VString(field.data(), static_cast<uint32_t>(field.size())));
  return true;
}

uint16_t PermissionModeForText(const VString& text) {
  static constexpr struct {
    const char* text;
    uint16_t mode;
  } kModes[] = {{"00400", 256}, {"00200", 128}, {"00100", 64}, {"00040", 32},
                {"00020", 16},  {"00010", 8},   {"00004", 4},  {"00002", 2},
                {"00001", 1},   {"00700", 448}, {"00777", 511}};
  for (const auto& row : kModes) {
    if (text.IsEqualToCString(row.text)) return row.mode;
  }
  return 511;
}

const std::vector<CInstructionKeyword>& InstructionKeywords() {
  static const std::vector<CInstructionKeyword> kKeywords = {
      {"NoOp", &CNoOpInstruction::Make},
      {"ExecuteApplication", &CExecuteApplicationInstruction::Make},
      {"ExecuteApplicationSync", &CExecuteApplicationSyncInstruction::Make},
      {"ExecuteFile", &CExecuteFileInstruction::Make},
      {"CopyFile", &CCopyFileInstruction::Make},
      {"CopyDirectory", &CCopyDirectoryInstruction::Make},
      {"AddQuickLaunchShortCut", nullptr},
      {"CreateDirectory", &CCreateDirectoryInstruction::Make},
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
  return row != nullptr && row->create != nullptr ? row->create(arguments) : nullptr;
}

bool SplitInstructionLine(const VString& line, VString& keyword, VString& arguments) {
  const int32_t comma = line.IndexOfChar(',');
  if (comma < 0) {
    keyword = line;
    arguments = "";
  } else {
    keyword = line.Left(static_cast<uint32_t>(comma));
    arguments =
        VString(line.CString() + comma + 1, line.Length() - static_cast<uint32_t>(comma) - 1);
  }
  return IsInstructionKeyword(keyword);
}

IInstallerInstruction* ParseInstructionLine(const VString& line, CInstallScriptParser* parser) {
  VString text(line);
  if (VInstall::HasPrefix(text, "If ")) text = VString(line.CString() + 3, line.Length() - 3);
  VString keyword;
  VString arguments;
  if (!SplitInstructionLine(text, keyword, arguments)) return nullptr;
  IInstallerInstruction* instruction = CreateInstruction(keyword, arguments);
  if (instruction != nullptr) instruction->SetParser(parser);
  return instruction;
}
