#include "installer/script/instructions.h"

#include <cstring>

#include "foundation/core/log.h"
#include "installer/framework/string_additions.h"

using VFoundation::VString;

// The class record and a create function that makes the kind from one blank, so that a
// kind which needs arguments throws its construction message when made by name.
#define INSTALLER_IMPLEMENT_CLASS(ClassName, ParentName)                       \
  VIMPLEMENT_CLASS_GETTER(ClassName, #ClassName, ParentName, nullptr, nullptr) \
  VFoundation::VObject* ClassName::Create() { return new ClassName(VString(" ")); }

INSTALLER_IMPLEMENT_CLASS(CNoOpInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CExecuteApplicationInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CExecuteApplicationSyncInstruction, CExecuteApplicationInstruction)
INSTALLER_IMPLEMENT_CLASS(CExecuteFileInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CCreateDirectoryInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CRegisterDLLInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CUnRegisterDLLInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CNotifyUserInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CSetMessageInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CCopyFileInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CCopyDirectoryInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CDeleteFileInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CDeleteDirectoryInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CReadRegistryInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CWriteRegistryInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CDeleteRegistryInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CAbortInstallationInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CChangePermissionsInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CChangeOwnerInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CPlovenCopyDirectoryInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CExitSectionInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CRebootInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CShowSplashScreenInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CCreateShortcutInstruction, IInstallerInstruction)

namespace {

bool Contains(const VString& text, const char* word) {
  return std::strstr(text.CString(), word) != nullptr;
}

// The option text: the characters between the first '[' and the next ']'.
VString OptionText(const VString& arguments) {
  VString options;
  if (arguments.IndexOfChar('[') >= 0) {
    VInstall::GetTextBetweenCharacters(arguments, '[', ']', options);
  }
  return options;
}

// Reads the first two fields into source and destination, with the kind's two messages.
void ReadTwoPaths(const CArgumentFields& fields, const char* tooFew, const char* unreadable,
                  VString& first, VString& second) {
  if (fields.Count() < 2) IInstallerInstruction::ThrowConstruction(tooFew);
  if (!fields.Get(0, first) || !fields.Get(1, second))
    IInstallerInstruction::ThrowConstruction(unreadable);
}

// The work of each kind comes with its execution support; until then a kind reports
// failure and says why.
bool NotExecutable(const IInstallerInstruction* instruction) {
  VFoundation::VLog::Printf("%s cannot be executed in this build\n", instruction->GetClassName());
  return false;
}

}  // namespace

// --- NoOp, ExitSection, RebootRequired: no arguments ---

CNoOpInstruction::CNoOpInstruction(const VString&, VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {}
bool CNoOpInstruction::Execute() { return NotExecutable(this); }

CExitSectionInstruction::CExitSectionInstruction(const VString&, VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {}
bool CExitSectionInstruction::Execute() { return NotExecutable(this); }

CRebootInstruction::CRebootInstruction(const VString&, VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {}
bool CRebootInstruction::Execute() { return NotExecutable(this); }

// --- programs ---

CExecuteApplicationInstruction::CExecuteApplicationInstruction(const VString& arguments,
                                                               VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  if (arguments.IndexOfChar(',') < 0) {
    m_program = arguments;
    return;
  }
  CArgumentFields fields(arguments);
  m_program = fields.Field(0);
  for (int32_t i = 1; i < fields.Count(); ++i) {
    VString* argument = VString::StringWithCString(fields.Field(i).CString());
    m_arguments.Add(argument);
    argument->Release();
  }
}
CExecuteApplicationInstruction::~CExecuteApplicationInstruction() = default;
bool CExecuteApplicationInstruction::Execute() { return NotExecutable(this); }
bool CExecuteApplicationInstruction::Launch() { return NotExecutable(this); }

CExecuteApplicationSyncInstruction::CExecuteApplicationSyncInstruction(const VString& arguments,
                                                                       VFoundation::VClass* cls)
    : CExecuteApplicationInstruction(arguments, cls ? cls : GetClass()) {}
bool CExecuteApplicationSyncInstruction::Launch() { return NotExecutable(this); }

// --- whole-text kinds ---

CWholeTextInstruction::CWholeTextInstruction(const VString& arguments, VFoundation::VClass* cls)
    : IInstallerInstruction(cls), m_text(TrimmedText(arguments)) {}

bool CExecuteFileInstruction::Execute() { return NotExecutable(this); }
bool CCreateDirectoryInstruction::Execute() { return NotExecutable(this); }
bool CRegisterDLLInstruction::Execute() { return NotExecutable(this); }
bool CUnRegisterDLLInstruction::Execute() { return NotExecutable(this); }
bool CNotifyUserInstruction::Execute() { return NotExecutable(this); }
bool CSetMessageInstruction::Execute() { return NotExecutable(this); }

// --- files and folders ---

CCopyFileInstruction::CCopyFileInstruction(const VString& arguments, VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  ReadTwoPaths(fields, "There are not enough arguments for the copy operation to proceed",
               "Failed to extract the source and destination objects for a copy instruction",
               m_source, m_destination);
  if (fields.Count() == 3) m_mode = PermissionModeForText(fields.Field(2));
}
bool CCopyFileInstruction::Execute() { return NotExecutable(this); }

CCopyDirectoryInstruction::CCopyDirectoryInstruction(const VString& arguments,
                                                     VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  ReadTwoPaths(fields, "CopyDirectory must have at least a source and destination",
               "Failed to get either source or destination tokens", m_source, m_destination);
  if (fields.Count() > 2) m_recursive = Contains(OptionText(arguments), "recursive");
}
bool CCopyDirectoryInstruction::Execute() { return NotExecutable(this); }

CDeleteFileInstruction::CDeleteFileInstruction(const VString& arguments, VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  if (fields.Count() < 2) {
    m_path = TrimmedText(arguments);
    return;
  }
  m_path = fields.Field(0);
  m_force = Contains(arguments, "force");
}
bool CDeleteFileInstruction::Execute() { return NotExecutable(this); }

CDeleteDirectoryInstruction::CDeleteDirectoryInstruction(const VString& arguments,
                                                         VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  if (fields.Count() < 2) {
    m_path = TrimmedText(arguments);
    return;
  }
  m_path = fields.Field(0);
  const VString options = OptionText(arguments);
  m_force = Contains(options, "force");
  m_recursive = Contains(options, "recursive");
}
bool CDeleteDirectoryInstruction::Execute() { return NotExecutable(this); }

CChangePermissionsInstruction::CChangePermissionsInstruction(const VString& arguments,
                                                             VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  VString mode;
  ReadTwoPaths(fields, "There are not enough arguments for the permissions operation to proceed",
               "Failed to extract the source and destination objects for a copy instruction",
               m_path, mode);
  m_mode = PermissionModeForText(mode);
  m_recursive = fields.Field(2).IsEqualToCString("recursive");
}
bool CChangePermissionsInstruction::Execute() { return NotExecutable(this); }

CChangeOwnerInstruction::CChangeOwnerInstruction(const VString& arguments, VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  ReadTwoPaths(fields, "There are not enough arguments for the permissions operation to proceed",
               "Failed to extract the source and owner objects for a change owner instruction",
               m_path, m_owner);
  m_recursive = fields.Field(2).IsEqualToCString("recursive");
}
bool CChangeOwnerInstruction::Execute() { return NotExecutable(this); }

CPlovenCopyDirectoryInstruction::CPlovenCopyDirectoryInstruction(const VString& arguments,
                                                                 VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  ReadTwoPaths(CArgumentFields(arguments),
               "PlovenCopyDirectory must have at least a source and destination",
               "Failed to get either source or destination tokens", m_source, m_destination);
}
bool CPlovenCopyDirectoryInstruction::Execute() { return NotExecutable(this); }

// --- registry ---

// Read and write share their message for a field that cannot be read.
constexpr const char* kMissingNameRootOrKey =
    "An argument is missing from the registry read operation. Please check you have given the "
    "Name, Root and Key";

CRegistryInstruction::CRegistryInstruction(const VString& arguments, VFoundation::VClass* cls,
                                           int32_t needed, const char* tooFew,
                                           const char* unreadable)
    : IInstallerInstruction(cls) {
  const CArgumentFields fields(arguments);
  if (fields.Count() < needed) ThrowConstruction(tooFew);
  for (int32_t i = 0; i < needed; ++i) {
    if (!fields.Get(i, m_fields[i])) ThrowConstruction(unreadable);
  }
}

CReadRegistryInstruction::CReadRegistryInstruction(const VString& arguments,
                                                   VFoundation::VClass* cls)
    : CRegistryInstruction(
          arguments, cls ? cls : GetClass(), 3,
          "There are not enough arguments for the read registry operation to proceed",
          kMissingNameRootOrKey) {}
bool CReadRegistryInstruction::Execute() { return NotExecutable(this); }

CWriteRegistryInstruction::CWriteRegistryInstruction(const VString& arguments,
                                                     VFoundation::VClass* cls)
    : CRegistryInstruction(
          arguments, cls ? cls : GetClass(), 3,
          "There are not enough arguments for the write registry operation to proceed",
          kMissingNameRootOrKey) {}
bool CWriteRegistryInstruction::Execute() { return NotExecutable(this); }

CDeleteRegistryInstruction::CDeleteRegistryInstruction(const VString& arguments,
                                                       VFoundation::VClass* cls)
    : CRegistryInstruction(
          arguments, cls ? cls : GetClass(), 2,
          "There are not enough arguments for the delete registry operation to proceed",
          "An argument is missing from the registry read operation. Please check you have "
          "given the Root and Key") {}
bool CDeleteRegistryInstruction::Execute() { return NotExecutable(this); }

// --- user interface and flow ---

CAbortInstallationInstruction::CAbortInstallationInstruction(const VString& arguments,
                                                             VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()),
      m_exit(TrimmedText(arguments).IsEqualToCString("Exit")) {}
bool CAbortInstallationInstruction::Execute() { return NotExecutable(this); }

CShowSplashScreenInstruction::CShowSplashScreenInstruction(const VString& arguments,
                                                           VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  if (fields.Count() != 2)
    ThrowConstruction("Splash screens must have 2 arguments, path and time out");
  m_imagePath = fields.Field(0);
  m_timeout = fields.Field(1).IntValue();
}
bool CShowSplashScreenInstruction::Execute() { return NotExecutable(this); }

CCreateShortcutInstruction::CCreateShortcutInstruction(const VString& arguments,
                                                       VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  if (fields.Count() < 3) {
    ThrowConstruction("There are not enough arguments for the shortcut operation to proceed");
  }
  m_shortcut = fields.Field(0);
  m_target = fields.Field(1);
  m_description = fields.Field(2);
}
bool CCreateShortcutInstruction::Execute() { return NotExecutable(this); }
