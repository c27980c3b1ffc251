/*
 * Carries out the steps of an install script: starting programs, copying and deleting files,
 * changing registry values, writing shortcuts and steering the run itself. A constructor splits
 * the argument text into members, and many kinds throw there when fields are missing. Execute then
 * fills in variables and prepares paths, tests what it is about to touch, acts, and reports
 * through Row, with a false return for failure. Work that an uninstall must undo is also noted in
 * the log, and for registry writes in a ledger whose lock is let go before another program or the
 * user may be waited for. The kinds that steer the run override ExecuteIn to return a step beside
 * the result.
 */
#include "installer/script/instructions.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/registry.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/io/file_manager.h"
#include "foundation/media/image.h"
#include "installer/framework/file_operations.h"
#include "installer/framework/string_additions.h"
#include "installer/ledger/ledger.h"
#include "installer/script/install_paths.h"
#include "installer/script/message_handler.h"
#include "installer/script/splash_presenter.h"
#include "installer/script/variable.h"
#include "platform/desktop_entry.h"
#include "platform/open_url.h"
#include "platform/process.h"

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
INSTALLER_IMPLEMENT_CLASS(CExitSectionInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CRebootInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CShowSplashScreenInstruction, IInstallerInstruction)
INSTALLER_IMPLEMENT_CLASS(CCreateShortcutInstruction, IInstallerInstruction)

namespace {

// A case-sensitive substring search, so an option is found wherever it stands: "force" is found in
// "recursive,force" with no need to split the list.
bool Contains(const VString& text, const char* word) {
  return std::strstr(text.CString(), word) != nullptr;
}

// The option text: the characters between the first '[' and the next ']'.
VString OptionText(const VString& arguments) {
  // Works on the whole argument text, so a list with a comma in it stays in one piece:
  // "a,b,[recursive,force]" gives "recursive,force". Without a '[' the result stays empty and no
  // option is found in it.
  VString options;
  if (arguments.IndexOfChar('[') >= 0) {
    VInstall::GetTextBetweenCharacters(arguments, '[', ']', options);
  }
  return options;
}

// Reads the first two fields into source and destination, with the kind's two messages.
void ReadTwoPaths(const IInstallerInstruction& instruction, const CArgumentFields& fields,
                  const char* tooFew, const char* unreadable, VString& first, VString& second) {
  // The count is tested before the fields are read, so each of the two failures gets its own
  // message. Fields after the second are left to the caller.
  if (fields.Count() < 2) instruction.ThrowConstruction(tooFew);
  if (!fields.Get(0, first) || !fields.Get(1, second)) instruction.ThrowConstruction(unreadable);
}

using InstallFiles = VInstall::VFileManager;

// What is at the path, without following a symbolic link.
enum class Node { kNone, kFile, kFolder, kLink };

// A path that lstat cannot reach for whatever reason, such as a parent folder that may not be
// searched, is reported as kNone just like a missing one. Devices, sockets and pipes count as
// kFile, since only links and folders are told apart.
Node NodeAt(const std::string& path) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) return Node::kNone;
  if (S_ISLNK(st.st_mode)) return Node::kLink;
  return S_ISDIR(st.st_mode) ? Node::kFolder : Node::kFile;
}

// The names in a folder, sorted; false when it cannot be listed.
bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  // The error_code form reports a folder that cannot be opened without throwing. Names are added
  // to what the vector already holds, so callers pass an empty one; "." and ".." are never among
  // them.
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return false;
    names.push_back(it->path().filename().string());
  }
  // A directory is read in no fixed order; sorting makes a copy handle the names, and write its
  // rows, in the same order on each run.
  std::sort(names.begin(), names.end());
  return true;
}

// Adds a slash only where one is needed: "/opt" and "a" give "/opt/a", "/" and "a" give "/a", and
// an empty folder gives the bare name.
std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

// A regular file, links followed.
bool IsRegularFile(const std::string& path) {
  // stat follows links where NodeAt does not, so a link to a file passes and a link that leads
  // nowhere or to a folder does not.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the path, or the nearest of its folders that exists, is the folder or lies in it
// (compared by device and inode, so another name or a link does not hide it).
bool IsInsideFolder(const std::string& path, const std::string& folder) {
  // Walks from the path up to the root and compares each folder on the way that exists. With
  // folder "/opt/app" and path "/opt/app/sub/new", a missing "new" is passed over, "sub" differs
  // and "/opt/app" matches. A relative path ends when no slash is left. If the folder itself
  // cannot be read, nothing counts as inside it.
  struct stat top {};
  if (stat(folder.c_str(), &top) != 0) return false;
  for (std::string at = path; !at.empty();) {
    struct stat st {};
    if (stat(at.c_str(), &st) == 0 && st.st_dev == top.st_dev && st.st_ino == top.st_ino) {
      return true;
    }
    if (at == "/") break;
    const size_t slash = at.find_last_of('/');
    at = slash == std::string::npos ? "" : slash == 0 ? "/" : at.substr(0, slash);
  }
  return false;
}

// The permission mode as the row shows it (a signed 16-bit decimal).
short ModeText(uint16_t mode) { return static_cast<short>(mode); }

}  // namespace

// --- NoOp, ExitSection, RebootRequired: no arguments ---

CNoOpInstruction::CNoOpInstruction(const VString&, VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {}
bool CNoOpInstruction::Execute() { return true; }

CExitSectionInstruction::CExitSectionInstruction(const VString&, VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {}
bool CExitSectionInstruction::Execute() {
  Row(true, "Section exited");
  return true;
}

// Execute writes the row and gives the result; the step beside it is what asks the run to leave
// the section, so calling Execute alone leaves nothing.
InstructionOutcome CExitSectionInstruction::ExecuteIn(IInstructionRun& /*run*/) {
  return {InstructionStep::kLeaveSection, Execute(), 1};
}

CRebootInstruction::CRebootInstruction(const VString&, VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {}
// Only sets a mark on the message handler; nothing is restarted here. Without a handler the
// instruction still succeeds and the mark is lost.
bool CRebootInstruction::Execute() {
  if (CSetMessageHandler* handler = MessageHandler()) handler->SetRebootRequired();
  return true;
}

// --- programs ---

CExecuteApplicationInstruction::CExecuteApplicationInstruction(const VString& arguments,
                                                               VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  // Text without a comma is the program path exactly as given. With commas the first field is the
  // program and each later one an argument: "tool,-a,-b" runs tool with "-a" and "-b".
  if (arguments.IndexOfChar(',') < 0) {
    m_program = arguments;
    return;
  }
  CArgumentFields fields(arguments);
  m_program = fields.Field(0);
  for (int32_t i = 1; i < fields.Count(); ++i) {
    // The reference made here is given up once the list has the string, which leaves the list as
    // its holder.
    VString* argument = VString::StringWithCString(fields.Field(i).CString());
    m_arguments.Add(argument);
    argument->Release();
  }
}
CExecuteApplicationInstruction::~CExecuteApplicationInstruction() = default;
// The path must be prepared before the existence test, because the test and Start both use
// m_program as it stands afterwards.
bool CExecuteApplicationInstruction::Execute() {
  if (!PreparePath(m_program, PathUse::kRead)) return false;
  if (!VFoundation::VFileManager::FileExistsAtPath(m_program.CString())) {
    Row(false, "ExecuteApplication. Application file %s doesnt exist", m_program.CString());
    return false;
  }
  // The program may be another product's installer, or wait for the user.
  LetLedgerGo();
  // Launch is the step the waiting kind replaces. The row below comes after those written by Start
  // or Launch, so a program that cannot be started leaves two failure rows: one with the reason
  // and this one.
  const bool launched = Launch();
  Row(launched, "ExecuteApplication. Src=%s", m_program.CString());
  return launched;
}

// Starts the program and hands back its process id, which is written only on success. What happens
// to the process next is up to Launch: one version detaches it, the other waits for it.
bool CExecuteApplicationInstruction::Start(int* pid) {
  std::vector<std::string> arguments;
  for (int32_t i = 0; i < m_arguments.Count(); ++i) {
    // Variables are filled in on a copy, so m_arguments keeps the script's text and another run
    // would take the values of that time. Each argument stays its own element and is not joined
    // into a command line here, so spaces in it do not split it.
    VString argument(*m_arguments.At(i));
    Substitute(argument);
    arguments.emplace_back(argument.CString());
  }
  std::string error;
  pid_t started = 0;
  if (!platform::StartProgram(m_program.CString(), arguments, &started, &error)) {
    Row(false, "ExecuteApplication. Cannot start %s: %s", m_program.CString(), error.c_str());
    return false;
  }
  *pid = started;
  return true;
}

// Success means only that the program was started; its exit code is not looked at.
bool CExecuteApplicationInstruction::Launch() {
  int pid = 0;
  if (!Start(&pid)) return false;
  platform::DetachProgram(pid);
  return true;
}

CExecuteApplicationSyncInstruction::CExecuteApplicationSyncInstruction(const VString& arguments,
                                                                       VFoundation::VClass* cls)
    : CExecuteApplicationInstruction(arguments, cls ? cls : GetClass()) {}
// Waits for the end of the program, but the result tells whether the wait worked and not whether
// the program did: exit code 3 gives a success row with the code in it and returns true. The same
// holds for an end by signal. A script that must stop on a failed program cannot rely on this
// result.
bool CExecuteApplicationSyncInstruction::Launch() {
  int pid = 0;
  if (!Start(&pid)) return false;
  int code = 0;
  // The callback lets a cancel of this instruction end the wait. The variable code holds the exit
  // code or the signal number, depending on the outcome, and is read only in those two cases.
  switch (platform::WaitForProgram(
      pid, [this] { return IsCancelled(); }, &code)) {
    case platform::WaitOutcome::kExited:
      Row(true, "ExecuteApplication. %s exited with code %d", GetProgram().CString(), code);
      return true;
    case platform::WaitOutcome::kSignalled:
      Row(true, "ExecuteApplication. %s ended by signal %d", GetProgram().CString(), code);
      return true;
    case platform::WaitOutcome::kCancelled:
      // Cancelling ends the waiting alone: no signal is sent to the program here, and the row says
      // so.
      Row(false, "ExecuteApplication. Cancelled while waiting for %s; the program keeps running",
          GetProgram().CString());
      return false;
    case platform::WaitOutcome::kFailed:
      break;
  }
  Row(false, "ExecuteApplication. Waiting for %s failed", GetProgram().CString());
  return false;
}

// --- whole-text kinds ---

CWholeTextInstruction::CWholeTextInstruction(const VString& arguments, VFoundation::VClass* cls)
    : IInstallerInstruction(cls), m_text(TrimmedText(arguments)) {}

bool CExecuteFileInstruction::Execute() {
  if (!PreparePath(m_text, PathUse::kRead)) return false;
  if (!VFoundation::VFileManager::FileExistsAtPath(m_text.CString())) {
    Row(false, "ExecuteFile. Source file %s doesnt exist", m_text.CString());
    return false;
  }
  // The path goes to the desktop's opener as one argument.
  LetLedgerGo();
  // Only the start of the opener is judged; whether the desktop finds an application for the file,
  // or how that one ends, does not reach the result.
  const bool opened =
      platform::OpenWithDefaultApplication(m_text.CString()) == platform::OpenResult::kStarted;
  Row(opened, "ExecuteFile. Src=%s", m_text.CString());
  return opened;
}

bool CCreateDirectoryInstruction::Execute() {
  if (!PreparePath(m_text)) return false;
  // The folders that are missing are made, each in the one above it held open: this install
  // made them, so it may empty them later.
  std::vector<std::string> made;
  std::string problem;
  // Success is a folder that could be opened, so one that is already there is fine and leaves the
  // list of made folders empty.
  const bool created = Folders().Open(m_text.CString(), &problem, true, &made) != nullptr;
  // errno is taken straight after Open, before the log calls below can overwrite it. The choice of
  // row further down depends on it.
  const int error = created ? 0 : errno;
  if (GetLog() != nullptr) {
    // Runs after a failed Open too: if the first of three missing folders was made and the second
    // could not be, the first is still recorded and can be removed later.
    for (const std::string& path : made) GetLog()->NoteCreatedFolder(VString(path.c_str()));
  }
  // A link in the way, a path outside the root or a replaced folder is named as the reason.
  if (error == ELOOP || error == EXDEV || error == ESTALE) {
    Row(false, "CreateDirectory. Refusing the path %s: %s", m_text.CString(), problem.c_str());
  } else {
    Row(created, "CreateDirectory. DST=%s", m_text.CString());
  }
  return created;
}

// Does the work of both library kinds: load the file, find the entry function, call it and unload.
// The flag picks the function and the name shown in the rows.
bool CLibraryRegistrationInstruction::RegisterLibrary(bool registering) {
  const char* kind = registering ? "CRegisterDLLInstruction" : "CUnRegisterDLLInstruction";
  if (!PreparePath(m_text, PathUse::kRead)) return false;
  if (!VFoundation::VFileManager::FileExistsAtPath(m_text.CString())) {
    Row(false, "%s. Dll at path = %s doesnt exist", kind, m_text.CString());
    return false;
  }
  // The library's code (its constructors, its registration entry) may start a program and wait
  // for it, another product's installer among them.
  LetLedgerGo();
  // Only a regular file is loaded (a folder or a device is no library).
  struct stat st {};
  // RTLD_NOW resolves all function symbols while loading, so a library with a missing dependency
  // fails here and not in the middle of its registration. RTLD_LOCAL keeps its symbols from being
  // used by libraries loaded later.
  void* library = stat(m_text.CString(), &st) == 0 && S_ISREG(st.st_mode)
                      ? dlopen(m_text.CString(), RTLD_NOW | RTLD_LOCAL)
                      : nullptr;
  if (library == nullptr) {
    Row(false, "%s. Failed to aquire library handle", kind);
    return false;
  }
  using Registration = long (*)();
  auto* entry = reinterpret_cast<Registration>(
      dlsym(library, registering ? "DllRegisterServer" : "DllUnregisterServer"));
  if (entry == nullptr) {
    Row(false, "%s. Failed to aquire DllRegisterServer handle", kind);
    dlclose(library);
    return false;
  }
  // The entry function reports success as zero; other values count as failure.
  const bool registered = entry() == 0;
  if (registered) {
    Row(true, "%s. Registered DLL", kind);
    // Only a registration has something to undo, so only it gets an uninstall entry, and only
    // after the library has accepted it.
    if (registering) Entry(m_text, kUninstallRegisterDLL);
  } else {
    Row(false, "%s. Failed to Registered DLL", kind);
  }
  // The library stays loaded until its entry function has returned; after this call the function
  // pointer must not be used again.
  dlclose(library);
  return registered;
}

bool CRegisterDLLInstruction::Execute() { return RegisterLibrary(true); }
bool CUnRegisterDLLInstruction::Execute() { return RegisterLibrary(false); }

bool CNotifyUserInstruction::Execute() {
  Substitute(m_text);
  VInstall::ConvertPathSeparators(m_text);
  // The run may stand here until the user answers, so the ledger is let go before the message is
  // put up.
  LetLedgerGo();
  // The text goes in as an argument of "%s" and not as the format, so a message with "50% done" is
  // shown as it is.
  VApplication::Alert("%s", m_text.CString());
  return true;
}

// The text is passed on as the script gives it, with no variables filled in here. Without a
// handler the instruction does nothing and still succeeds.
bool CSetMessageInstruction::Execute() {
  if (CSetMessageHandler* handler = MessageHandler()) handler->SetMessage(m_text);
  return true;
}

// --- files and folders ---

CCopyFileInstruction::CCopyFileInstruction(const VString& arguments, VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  ReadTwoPaths(*this, fields, "There are not enough arguments for the copy operation to proceed",
               "Failed to extract the source and destination objects for a copy instruction",
               m_source.Text(), m_destination.Text());
  // The mode is read only when there are exactly three fields; otherwise m_mode keeps the value it
  // starts with. It is converted at construction, before variables could be filled in.
  if (fields.Count() == 3) m_mode = PermissionModeForText(fields.Field(2));
}
bool CCopyFileInstruction::Execute() {
  if (!PreparePath(m_source, PathUse::kRead)) return false;
  if (!VFoundation::VFileManager::FileExistsAtPath(m_source.CString())) {
    Row(false, "CopyFile. Source file %s doesnt exist", m_source.CString());
    return false;
  }
  if (!PreparePath(m_destination)) return false;
  bool done = false;
  // NodeAt does not follow links, so only a real folder takes this branch; a link to one goes to
  // CopyRecordedFile. The tree shares this instruction's context, log and cancel flag, so
  // cancelling this copy reaches the inner one.
  if (NodeAt(m_source.CString()) == Node::kFolder) {
    // A folder is copied whole, file by file, each recorded as the uninstall removes it.
    done = CCopyDirectoryInstruction::CopyTree(CInstallFolderPath(m_source.Text()),
                                               CInstallFolderPath(m_destination.Text()), true,
                                               GetContext(), GetLog(), &m_cancelled);
  } else if (!CopyRecordedFile(m_source.CString(), m_destination.CString(), &m_cancelled, &done)) {
    // There are two ways to fail: a false return ends the instruction with no further row, while a
    // false done goes on to the failure row below.
    return false;
  }
  Row(done, "CopyFile. Src=%s, Dst=%s", m_source.CString(), m_destination.CString());
  if (!done) return false;
  // The mode is masked by the umask: nothing is made writable for everyone. It is set through
  // the folder the copy went into.
  const std::string destination(m_destination.CString());
  // Opened after the copy, since for a fresh destination the folder may not have been there
  // earlier. If it cannot be opened, the instruction fails although the copy itself is in place.
  const auto folder = HeldFolder(FolderOfPath(destination));
  // The last argument turns off recursion: after a folder copy the mode goes to the destination
  // folder itself and not to the files in it.
  done = folder != nullptr &&
         InstallFiles::ChangePermissionsIn(*folder, NameOfPath(destination), m_mode, false);
  Row(done, "CopyFile. Permission change Dst=%s to %hi", m_destination.CString(), ModeText(m_mode));
  return done;
}

CCopyDirectoryInstruction::CCopyDirectoryInstruction(const VString& arguments,
                                                     VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  ReadTwoPaths(*this, fields, "CopyDirectory must have at least a source and destination",
               "Failed to get either source or destination tokens", m_source.Text(),
               m_destination.Text());
  // Once there is a third field the bracketed list decides: "a,b,[recursive]" turns recursion on
  // and "a,b,x" turns it off. With two fields m_recursive keeps its initial value.
  if (fields.Count() > 2) m_recursive = Contains(OptionText(arguments), "recursive");
}
// Serves CopyTree, which already has prepared paths and no argument text, so nothing is parsed and
// nothing can throw for missing fields.
CCopyDirectoryInstruction::CCopyDirectoryInstruction(const CInstallFolderPath& source,
                                                     const CInstallFolderPath& destination,
                                                     bool recursive)
    : IInstallerInstruction(GetClass()),
      m_source(source),
      m_destination(destination),
      m_recursive(recursive) {}
bool CCopyDirectoryInstruction::Execute() {
  if (!PreparePath(m_source, PathUse::kRead)) return false;
  // A link to a folder is turned down here too, because NodeAt looks at the link itself.
  if (NodeAt(m_source.CString()) != Node::kFolder) {
    Row(false, "CopyDirectory. Source dir %s doesnt exist", m_source.CString());
    return false;
  }
  if (!PreparePath(m_destination)) return false;
  return CopyPrepared();
}

// Lets another instruction copy a folder as part of its own work. Both paths must already be
// prepared, since this goes straight to CopyPrepared and skips the preparation in Execute.
bool CCopyDirectoryInstruction::CopyTree(const CInstallFolderPath& source,
                                         const CInstallFolderPath& destination, bool recursive,
                                         IInstallScriptContext* context, IInstallLogWriter* log,
                                         const std::atomic<bool>* cancel) {
  VFoundation::VOwned<CCopyDirectoryInstruction> tree(
      new CCopyDirectoryInstruction(source, destination, recursive));
  // The tree watches the caller's flag through a pointer, so a cancel during the copy is seen at
  // once. The flag has to live until this call returns, which it does for a member of the calling
  // instruction.
  if (cancel != nullptr) tree->m_cancel = cancel;
  tree->SetContext(context);
  tree->SetLog(log);
  return tree->CopyPrepared();
}

bool CCopyDirectoryInstruction::CopyPrepared() {
  // Copying "/a" into "/a/b" would make the copy find its own output and go on into it. Equal
  // texts are let through here and are turned down at the start of CopyFolder.
  if (std::strcmp(m_source.CString(), m_destination.CString()) != 0 &&
      IsInsideFolder(m_destination.CString(), m_source.CString())) {
    Row(false, "CopyDirectory. Refusing to copy %s into itself: %s", m_source.CString(),
        m_destination.CString());
    return false;
  }
  SetProgress(0.0f);
  const int32_t files = CountFiles(m_source.CString());
  // Covers an empty folder, an unreadable one, and one with only subfolders when recursion is off.
  // It comes before any destination folder is made, and it keeps the division below from dividing
  // by zero.
  if (files == 0) {
    Row(false, "CopyDirectory, 0 copy paths");
    return false;
  }
  // With 4 files each copy adds 0.25, and progress reaches 1 after the last. Skipped names were
  // counted but add nothing, so a run with skips ends below 1.
  m_fileStep = 1.0f / static_cast<float>(files);
  // Cleared for each run. A skipped name does not stop the copying, but it makes the final result
  // false.
  m_skipped = false;
  return CopyFolder(m_source.CString(), m_destination.CString()) && !m_skipped;
}

// Must follow the same rules as CopyFolder, or the progress steps would not add up: whatever is
// not a folder counts as one, links included, and subfolders count only when recursive. A folder
// that cannot be listed adds 0.
int32_t CCopyDirectoryInstruction::CountFiles(const std::string& folder) const {
  std::vector<std::string> names;
  if (!ListFolder(folder, names)) return 0;
  int32_t count = 0;
  for (const std::string& name : names) {
    const std::string path = Joined(folder, name);
    if (NodeAt(path) != Node::kFolder) {
      ++count;
    } else if (m_recursive) {
      count += CountFiles(path);
    }
  }
  return count;
}

// Copies one level and calls itself for the levels below. A false return ends the work on this
// folder, whereas a skipped name is only marked in m_skipped and the loop goes on.
bool CCopyDirectoryInstruction::CopyFolder(const std::string& source,
                                           const std::string& destination) {
  if (source == destination || NodeAt(source) != Node::kFolder) return false;
  // The destination folder has to exist and be held before the first file is copied into it.
  if (!HoldFolder(destination)) return false;
  std::vector<std::string> names;
  if (!ListFolder(source, names)) return false;
  for (const std::string& name : names) {
    const std::string from = Joined(source, name);
    const std::string to = Joined(destination, name);
    // A null result means the path may be written. The test is made for each name, since a name in
    // the source can make a destination path that is refused although its folder is fine.
    if (const char* problem = WritePathProblem(to)) {
      Row(false, "CopyDirectory. Refusing the path %s: %s", to.c_str(), problem);
      m_skipped = true;
      continue;
    }
    if (NodeAt(from) == Node::kFolder) {
      // Subfolders are made even without recursion, in which case they stay empty.
      if (!HoldFolder(to)) return false;
      if (m_recursive) CopyFolder(from, to);
      continue;
    }
    // Cancelling is noticed before each file, so files already copied stay in place with their
    // records. CopyRecordedFile gets the same flag for a cancel during a file.
    if (m_cancel->load()) return false;
    // A link to a regular file passes this test and is copied like a file.
    if (NodeAt(from) == Node::kLink && !IsRegularFile(from)) {
      // A link that leads nowhere, in a circle or to a folder is left out; the names after
      // it are still copied.
      Row(false, "CopyDirectory, Skipped symbolic link %s", from.c_str());
      m_skipped = true;
      continue;
    }
    bool copied = false;
    if (!CopyRecordedFile(from, to, m_cancel, &copied)) return false;
    Row(copied, "CopyDirectory, Src=%s Dst=%s", from.c_str(), to.c_str());
    if (!copied) return false;
    // Only a finished copy moves the progress on.
    SetProgress(GetProgress() + m_fileStep);
  }
  return true;
}

// Opens the folder, and creates it only when the failure was that it does not exist. With another
// error, something else is in the way at that path and nothing is made.
bool CCopyDirectoryInstruction::HoldFolder(const std::string& folder) {
  int error = 0;
  return HeldFolder(folder, &error, true) != nullptr ||
         (error == ENOENT && CreateRecordedFolder(folder));
}

CDeleteFileInstruction::CDeleteFileInstruction(const VString& arguments, VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  // A single field means there are no options, so the whole trimmed text is the path.
  if (fields.Count() < 2) {
    m_path = TrimmedText(arguments);
    return;
  }
  m_path = fields.Field(0);
  m_force = Contains(arguments, "force");
}
bool CDeleteFileInstruction::Execute() {
  if (!PreparePath(m_path, PathUse::kRemove)) return false;
  // A link that leads nowhere still counts as present, because NodeAt does not follow it, so it
  // can be deleted as well.
  if (NodeAt(m_path.CString()) == Node::kNone) {
    Row(false, "DeleteFile. File %s doesnt exist", m_path.CString());
    return false;
  }
  // Through the folder held open: the file there, never one a swapped folder leads to.
  const std::string path(m_path.CString());
  const auto folder = HeldFolder(FolderOfPath(path));
  if (folder == nullptr) return false;
  const std::string name = NameOfPath(path);
  // 511 is octal 0777: read, write and execute for everyone. If the mode cannot be changed, the
  // file is not removed and no further row is written here.
  if (m_force && !InstallFiles::ChangePermissionsIn(*folder, name, 511, false)) return false;
  const bool removed = folder->Remove(name);
  Row(removed, "DeleteFile. File=%s", m_path.CString());
  return removed;
}

CDeleteDirectoryInstruction::CDeleteDirectoryInstruction(const VString& arguments,
                                                         VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  if (fields.Count() < 2) {
    m_path = TrimmedText(arguments);
    return;
  }
  m_path = fields.Field(0);
  // The options come from the brackets alone, so a path with the word "force" in it does not turn
  // that option on.
  const VString options = OptionText(arguments);
  m_force = Contains(options, "force");
  m_recursive = Contains(options, "recursive");
}
// Runs its tests before the first change: the path must be a real folder, not protected, and then
// either made by this install or empty, depending on the recursive option. Keep new tests above
// the mode change, which is the first step that alters anything.
bool CDeleteDirectoryInstruction::Execute() {
  if (!PreparePath(m_path, PathUse::kRemove)) return false;
  // A link to a folder is not the folder: it is neither followed nor emptied.
  if (NodeAt(m_path.CString()) != Node::kFolder) {
    Row(false, "DeleteDirectory. Directory %s doesnt exist", m_path.CString());
    return false;
  }
  if (IsProtectedPath(m_path.Text())) {
    Row(false, "DeleteDirectory. Refusing to delete the protected folder %s", m_path.CString());
    return false;
  }
  // Emptying a folder takes everything in it: only a folder this install made may be
  // emptied, never one of the user's or another product's.
  if (m_recursive && GetLog() != nullptr && !GetLog()->MadeFolder(m_path.Text())) {
    Row(false, "DeleteDirectory. Refusing to empty %s, which the install did not create",
        m_path.CString());
    return false;
  }
  if (m_recursive && GetLog() != nullptr && GetLog()->HoldsRecord(m_path.Text())) {
    Row(false, "DeleteDirectory. Refusing to empty %s, which holds the install's log and record",
        m_path.CString());
    return false;
  }
  // The folder and the one it lies in, held open: what is removed is what they hold.
  const std::string path(m_path.CString());
  // The folder itself is opened only if its parent could be, because both are needed: the contents
  // are removed through the folder, the folder through its parent.
  const auto parent = HeldFolder(FolderOfPath(path));
  const auto folder = parent != nullptr ? HeldFolder(path) : nullptr;
  if (folder == nullptr) return false;
  std::vector<std::string> names;
  // A folder that cannot be listed is treated as not empty. The list is made only when not
  // recursive; in the other case EmptyFolder makes its own.
  if (!m_recursive && (!folder->List(&names) || !names.empty())) {
    Row(false, "DeleteDirectory. Cannot delete %s as it is not empty and not recursive",
        m_path.CString());
    return false;
  }
  const std::string name = NameOfPath(path);
  // The mode is changed through the parent, which holds the folder's name. When recursive, it also
  // reaches what lies below, before the emptying starts.
  if (m_force && !InstallFiles::ChangePermissionsIn(*parent, name, 511, m_recursive)) {
    return false;
  }
  bool removed = true;
  // The folder goes only after it was emptied; if emptying fails, it stays with whatever is left
  // in it.
  if (m_recursive) removed = EmptyFolder(*folder);
  if (removed) removed = parent->RemoveFolder(name);
  // A folder made at the path from now on is another one.
  if (removed) Folders().Forget(path);
  Row(removed, "DeleteDirectory. Folder=%s, Options=[Rec=%s,Force=%s]", m_path.CString(),
      TrueFalse(m_recursive), TrueFalse(m_force));
  return removed;
}

// Removes the contents depth first, each through the descriptor of the folder it lies in. With
// force, files and folders get their mode changed before removal but links do not, as a mode
// change could reach the file a link points at.
bool CDeleteDirectoryInstruction::EmptyFolder(const platform::FolderDescriptor& folder) {
  std::vector<std::string> names;
  // A folder that cannot be listed is not a failure yet: the caller goes on to remove it, and that
  // step decides.
  if (!folder.List(&names)) return true;
  bool ok = true;
  for (const std::string& name : names) {
    if (!ok) break;  // the first failure ends the removing
    struct stat st {};
    // A name that is gone since the listing needs no removing, so it is passed over and does not
    // end the loop.
    if (!folder.Stat(name, &st)) continue;
    if (S_ISDIR(st.st_mode)) {
      // Opened from this folder, never through a link swapped in since.
      platform::FolderDescriptor below;
      // The order is fixed by the && chain: open, empty, change the mode, remove. The first step
      // that fails skips the rest and leaves the subfolder in place.
      ok = below.OpenIn(folder, name) && EmptyFolder(below) &&
           (!m_force || InstallFiles::ChangePermissionsIn(folder, name, 511, false)) &&
           folder.RemoveFolder(name);
    } else {
      // Files and symbolic links (the link itself, never what it points at).
      ok = (S_ISLNK(st.st_mode) || !m_force ||
            InstallFiles::ChangePermissionsIn(folder, name, 511, false)) &&
           folder.Remove(name);
    }
  }
  return ok;
}

CChangePermissionsInstruction::CChangePermissionsInstruction(const VString& arguments,
                                                             VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  VString mode;
  ReadTwoPaths(*this, fields,
               "There are not enough arguments for the permissions operation to proceed",
               "Failed to extract the source and destination objects for a copy instruction",
               m_path.Text(), mode);
  // The mode is converted at construction, so a variable in that field is not filled in; Execute
  // works with the number alone.
  m_mode = PermissionModeForText(mode);
  // Here the third field must be the bare word as a whole, unlike the copy and delete kinds, which
  // search a bracketed list.
  m_recursive = fields.Field(2).IsEqualToCString("recursive");
}
bool CChangePermissionsInstruction::Execute() {
  if (!PreparePath(m_path, PathUse::kRemove)) return false;
  if (NodeAt(m_path.CString()) == Node::kNone) {
    Row(false, "ChangePermissions. Source file %s doesnt exist", m_path.CString());
    return false;
  }
  // Refused whether or not the change is recursive, because even the mode of the folder alone
  // could shut out what depends on it.
  if (IsProtectedPath(m_path.Text())) {
    Row(false, "ChangePermissions. Refusing to change the protected folder %s", m_path.CString());
    return false;
  }
  const std::string path(m_path.CString());
  const auto folder = HeldFolder(FolderOfPath(path));
  // Applied through the parent folder held open, so the name is looked up in that folder and not
  // by walking the whole path again.
  const bool changed = folder != nullptr && InstallFiles::ChangePermissionsIn(
                                                *folder, NameOfPath(path), m_mode, m_recursive);
  Row(changed, "ChangePermissions. Permission change Dst=%s to %hi", m_path.CString(),
      ModeText(m_mode));
  return changed;
}

CChangeOwnerInstruction::CChangeOwnerInstruction(const VString& arguments, VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  ReadTwoPaths(*this, fields,
               "There are not enough arguments for the permissions operation to proceed",
               "Failed to extract the source and owner objects for a change owner instruction",
               m_path.Text(), m_owner);
  m_recursive = fields.Field(2).IsEqualToCString("recursive");
}
// Fails only when the path cannot be prepared or nothing is there. No ownership call is made, and
// m_recursive has no influence here.
bool CChangeOwnerInstruction::Execute() {
  Substitute(m_owner);
  if (!PreparePath(m_path, PathUse::kRemove)) return false;
  if (NodeAt(m_path.CString()) == Node::kNone) {
    Row(false, "ChangeOwner. Source file %s doesnt exist", m_path.CString());
    return false;
  }
  // Owners are left as they are: an install runs as the user who owns what it makes.
  VFoundation::VLog::Printf("ChangeOwner: the owner of %s is left unchanged\n", m_path.CString());
  Row(true, "ChangeOwner. Owner changed to %s on path %s", m_owner.CString(), m_path.CString());
  return true;
}

// --- registry ---

// Read and write share their message for a field that cannot be read.
constexpr const char* kMissingNameRootOrKey =
    "An argument is missing from the registry read operation. Please check you have given the "
    "Name, Root and Key";

// Takes over the field reading for the registry kinds, which differ in how many fields they need
// and in their messages. Fields beyond the needed number are ignored, and the number must not
// exceed the size of m_fields.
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

// Fills in variables and checks the key path. The position of the key differs by kind, hence the
// key parameter: read and write have it in field 1, delete in field 0. A missing context is thrown
// as an exception, while a bad path only writes a row and returns false.
bool CRegistryInstruction::PrepareFields(int32_t count, int32_t key, const char* kind) {
  if (GetContext() == nullptr) {
    throw VFoundation::VException(0, this, "Parser is NULL. Cannot continue without the parser");
  }
  for (int32_t i = 0; i < count; ++i) Substitute(m_fields[i]);
  // Substitution writes '/' between path parts; registry keys are '\'-separated.
  std::string path(m_fields[key].CString());
  std::replace(path.begin(), path.end(), '/', '\\');
  m_fields[key] = path.c_str();
  // Line breaks are refused because the key becomes part of an uninstall entry that has to stay on
  // one line.
  bool valid = !path.empty() && path.find_first_of("\r\n") == std::string::npos;
  // Checks each part between backslashes. For "Software\App" (12 characters) the parts start at 0
  // and 9, and the next start, 13, ends the loop. The <= matters for a trailing backslash:
  // "Software\" has 9 characters, so start 9 is still examined, finds an empty part and makes the
  // path invalid.
  for (size_t start = 0; valid && start <= path.size();) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    valid = !part.empty() && part != "." && part != "..";
    start = end + 1;
  }
  if (!valid) Row(false, "%s. Key path %s is not a registry key path", kind, path.c_str());
  return valid;
}

// The registry is kept in a file, so a change to a key is a write to that path and has to pass the
// same kind of test as other writes. The read kind does not call this.
bool CRegistryInstruction::StoreWritable(const char* kind) {
  const std::string store = VApplication::VRegistry::StorePath();
  const char* problem = SandboxedWriteProblem(store);
  if (problem != nullptr)
    Row(false, "%s. Refusing the registry store %s: %s", kind, store.c_str(), problem);
  return problem == nullptr;
}

CReadRegistryInstruction::CReadRegistryInstruction(const VString& arguments,
                                                   VFoundation::VClass* cls)
    : CRegistryInstruction(
          arguments, cls ? cls : GetClass(), 3,
          "There are not enough arguments for the read registry operation to proceed",
          kMissingNameRootOrKey) {}
// Fields: 0 is the script variable, 1 the key, 2 the name of the value. The variable must already
// exist, and it keeps its old value on each failure.
bool CReadRegistryInstruction::Execute() {
  if (!PrepareFields(3, 1, "ReadRegistry")) return false;
  CInstallerVariable* variable = GetContext()->FindVariable(m_fields[0].CString());
  if (variable == nullptr) {
    Row(false, "ReadRegistry. Variable %s doesnt exist", m_fields[0].CString());
    return false;
  }
  VFoundation::VOwned<VApplication::VRegistry> registry(
      new VApplication::VRegistry(m_fields[1].CString()));
  VString text;
  // "NULL" is the default handed back when there is no value, so a stored text that reads "NULL"
  // also counts as missing.
  registry->QueryString(m_fields[2].CString(), "NULL", &text);
  if (text.IsEqualToCString("NULL")) {
    Row(false, "ReadRegistry. Failed to read registry value for key %s properly",
        m_fields[2].CString());
    return false;
  }
  variable->SetValue(text.CString());
  return true;
}

CWriteRegistryInstruction::CWriteRegistryInstruction(const VString& arguments,
                                                     VFoundation::VClass* cls)
    : CRegistryInstruction(
          arguments, cls ? cls : GetClass(), 3,
          "There are not enough arguments for the write registry operation to proceed",
          kMissingNameRootOrKey) {}
// Fields: 0 is the text to write, 1 the key, 2 the name. The method refuses what cannot be
// recorded, reads the present value, records it, and writes last; a failure on the way returns
// before the store is changed.
bool CWriteRegistryInstruction::Execute() {
  if (!PrepareFields(3, 1, "WriteRegistry")) return false;
  // A value the uninstall record cannot hold on one line would stay behind after an
  // uninstall: it is not written.
  if (m_fields[0].IndexOfChar('\n') >= 0 || m_fields[0].IndexOfChar('\r') >= 0 ||
      m_fields[2].IndexOfChar('\n') >= 0 || m_fields[2].IndexOfChar('\r') >= 0) {
    Row(false, "WriteRegistry. Refusing a value or name that holds a line break, Key=%s",
        m_fields[1].CString());
    return false;
  }
  // The uninstall record names the value as "key,name,text": a key or name with a comma in it
  // would name another value there.
  if (m_fields[1].IndexOfChar(',') >= 0 || m_fields[2].IndexOfChar(',') >= 0) {
    Row(false, "WriteRegistry. Refusing a key or name that holds a comma, Key=%s",
        m_fields[1].CString());
    return false;
  }
  if (!StoreWritable("WriteRegistry")) return false;
  // Values are mostly paths: written with this system's separators.
  VInstall::ConvertPathSeparators(m_fields[0]);
  VFoundation::VOwned<VApplication::VRegistry> registry(
      new VApplication::VRegistry(m_fields[1].CString()));
  // Copied after the separators were converted, so ledger, uninstall entry and store all get the
  // same text.
  const std::string key(m_fields[1].CString());
  const std::string name(m_fields[2].CString());
  const std::string text(m_fields[0].CString());
  // The store and its ledger are this write's until it is written: the run's ledger holds its
  // lock across the run's acts (let go only while the run waits); a run without one takes it for
  // this write.
  IInstallLogWriter* log = GetLog();
  CLedger* ledger = log != nullptr ? log->RunLedger() : nullptr;
  std::unique_ptr<CLedger> own;
  // The local ledger lives in own until the method returns, which keeps its lock over both the
  // reading of the old value and the write. Without a log it is never asked for anything and is
  // there for the lock alone.
  if (ledger == nullptr) {
    own = std::make_unique<CLedger>();
    ledger = own.get();
  }
  std::string before;
  bool existed = false;
  // If the present value cannot be read, there would be nothing to put back at an uninstall, so
  // the write is given up.
  if (!registry->ReadValue(name.c_str(), &before, &existed)) {
    Row(false, "WriteRegistry. Key=%s, value=%s", name.c_str(), text.c_str());
    return false;
  }
  // Everything the uninstall needs is recorded before the value is written: the ledger's note
  // first (a record that says a write was noted finds it there), then what the value holds now,
  // the entry, and that the store is being saved (a save ended by a kill leaves a temporary
  // beside it, which is then removed).
  if (log != nullptr) {
    const VString storePath(VApplication::VRegistry::StorePath().c_str());
    const std::string owner = log->RecordOwner();
    // Without an owner name the ledger gets no note, and the record in the log alone carries the
    // old value.
    if (!owner.empty() &&
        (!ledger->IsReadable() || !ledger->NoteWrite(owner, key, name, existed, before, text))) {
      // The reason is asked of whichever ledger was used: the local one directly, the run's
      // through the log.
      const std::string problem = own != nullptr ? ledger->Problem() : log->LedgerProblem();
      Row(false, "WriteRegistry. Cannot record what %s held before; it was not written%s%s",
          name.c_str(), problem.empty() ? "" : ": ", problem.c_str());
      return false;
    }
    bool recorded = log->NoteRegistryValue(m_fields[1], m_fields[2], m_fields[0], existed,
                                           VString(before.c_str()));
    // The entry looks like "Software\App,Path,/opt/app". It is added only once the old value is
    // noted, so an uninstall does not find an entry without knowing what was there before.
    if (recorded) Entry(VString((key + "," + name + "," + text).c_str()), kUninstallRegistry);
    // Entry gives no result here, so the state of the record is asked for afterwards to learn
    // whether it could be written.
    recorded = recorded && !log->RecordBroken();
    if (!recorded || !log->NoteWriteBegins(storePath)) {
      Row(false, "WriteRegistry. Cannot record what %s held before; it was not written",
          name.c_str());
      return false;
    }
    const bool written = registry->SetString(name.c_str(), text.c_str());
    // Called whether or not the save worked, so that each begun write is also marked as ended.
    log->NoteWriteEnded(storePath);
    Row(written, "WriteRegistry. Key=%s, value=%s", name.c_str(), text.c_str());
    return written;
  }
  // Reached only without a log: the value is written with nothing recorded.
  const bool written = registry->SetString(name.c_str(), text.c_str());
  Row(written, "WriteRegistry. Key=%s, value=%s", name.c_str(), text.c_str());
  return written;
}

CDeleteRegistryInstruction::CDeleteRegistryInstruction(const VString& arguments,
                                                       VFoundation::VClass* cls)
    : CRegistryInstruction(
          arguments, cls ? cls : GetClass(), 2,
          "There are not enough arguments for the delete registry operation to proceed",
          "An argument is missing from the registry read operation. Please check you have "
          "given the Root and Key") {}
// Field 0 is the key and field 1 the subkey below it. PrepareFields converts the slashes of the
// key alone, so the subkey is converted here.
bool CDeleteRegistryInstruction::Execute() {
  if (!PrepareFields(2, 0, "DeleteRegistry")) return false;
  // The subkey name is a key path below the key too.
  std::string subKey(m_fields[1].CString());
  std::replace(subKey.begin(), subKey.end(), '/', '\\');
  m_fields[1] = subKey.c_str();
  if (!StoreWritable("DeleteRegistry")) return false;
  VFoundation::VOwned<VApplication::VRegistry> registry(
      new VApplication::VRegistry(m_fields[0].CString()));
  // Asked before the deletion, because afterwards a key that was never there looks the same as one
  // just removed. Not there gives true, there but not deleted gives false.
  const bool existed = registry->KeyExists(m_fields[1].CString());
  const bool deleted = registry->DeleteKey(m_fields[1].CString());
  Row(deleted, "DeleteRegistry. Key=%s", m_fields[1].CString());
  // A key that is not there stays a failure row only; one that could not be deleted fails.
  return deleted || !existed;
}

// --- user interface and flow ---

CAbortInstallationInstruction::CAbortInstallationInstruction(const VString& arguments,
                                                             VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()),
      m_exit(TrimmedText(arguments).IsEqualToCString("Exit")) {}
// The row is a failure row in both cases. Only the exact text "Exit" makes the result true, which
// lets the run tell a wanted end from a failed one.
bool CAbortInstallationInstruction::Execute() {
  Row(false, "Installation Aborted!");
  return m_exit;
}

// The step asks for an abort whatever Execute returns; the result only goes along with it.
InstructionOutcome CAbortInstallationInstruction::ExecuteIn(IInstructionRun& /*run*/) {
  return {InstructionStep::kAbort, Execute(), 1};
}

CShowSplashScreenInstruction::CShowSplashScreenInstruction(const VString& arguments,
                                                           VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  // Exactly two fields are accepted, so a comma in the image path makes the construction fail.
  if (fields.Count() != 2)
    ThrowConstruction("Splash screens must have 2 arguments, path and time out");
  m_imagePath = fields.Field(0);
  m_timeout = fields.Field(1).IntValue();
}
// The place is checked before anything is loaded or shown. The check sits here because only the
// run knows whether a section is being carried out; Execute on its own does not ask.
InstructionOutcome CShowSplashScreenInstruction::ExecuteIn(IInstructionRun& run) {
  if (run.InSection()) {
    throw VFoundation::VException(
        0, nullptr,
        "You cannot use a splash screen inside the installation thread. Splash screens can only "
        "be used in the PreRun script section");
  }
  return IInstallerInstruction::ExecuteIn(run);
}

bool CShowSplashScreenInstruction::Execute() {
  Substitute(m_imagePath);
  std::fprintf(stderr, "Splash path = %s\n", m_imagePath.CString());
  VInstall::ConvertPathSeparators(m_imagePath);
  VFoundation::VOwned<VFoundation::VImage> image(
      VFoundation::VImage::LoadImageFromFile(m_imagePath.CString()));
  // The image is loaded before the presenter is looked for, so a missing picture fails in a
  // headless run too and a broken script is noticed there.
  if (!image) return false;
  ISplashScreenPresenter* presenter = GetSplashScreenPresenter();
  if (presenter == nullptr) {
    VFoundation::VLog::Printf("Splash screen %s skipped: no window in a headless run\n",
                              m_imagePath.CString());
    return true;
  }
  // A second run keeps only the newer splash screen.
  bool shown = false;
  // Success is what the presenter reports through shown, not whether it returned an object.
  VFoundation::VOwned<VFoundation::VObject> splash(
      presenter->ShowSplashScreen(image.get(), m_timeout, &shown));
  m_splash = splash.get();
  return shown;
}

CCreateShortcutInstruction::CCreateShortcutInstruction(const VString& arguments,
                                                       VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {
  const CArgumentFields fields(arguments);
  // Three fields are the least: shortcut, target and description. Further ones are ignored.
  if (fields.Count() < 3) {
    ThrowConstruction("There are not enough arguments for the shortcut operation to proceed");
  }
  m_shortcut = fields.Field(0);
  m_target = fields.Field(1);
  m_description = fields.Field(2);
}
bool CCreateShortcutInstruction::Execute() {
  // The shortcut is prepared as a path to write and the target as one to read. Whether the target
  // exists is not tested, so a shortcut may be made before its program.
  if (!PreparePath(m_shortcut) || !PreparePath(m_target, PathUse::kRead)) return false;
  Substitute(m_description);
  VInstall::ConvertPathSeparators(m_description);
  // The file written can have another path than the script names, so the folder, the records and
  // the success row all use this one and not m_shortcut.
  const std::string entry = platform::DesktopEntryPath(m_shortcut.CString());
  const VString path(entry.c_str());
  // The entry is written in the folder held open, as every file of the install.
  int error = 0;
  const auto folder = HeldFolder(FolderOfPath(entry), &error, true);
  if (folder == nullptr) {
    // Only a missing folder, or a file where a folder should be, gets a row here; the instruction
    // fails on the other errors as well.
    if (error == ENOENT || error == ENOTDIR) {
      Row(false, "CreateShortcut. Failed to save output file, Src=%s DST=%s", m_shortcut.CString(),
          m_target.CString());
    }
    return false;
  }
  // An entry already at the path is saved first, while it is still untouched. If that fails, it is
  // not replaced.
  if (!SaveBeforeReplacing(path)) return false;
  // What the entry will hold and its uninstall entry are recorded before it is written.
  IInstallLogWriter* log = GetLog();
  if (log != nullptr) {
    // Built from the same target and description that are passed to the write below. If the two
    // drifted apart, the recorded text would no longer match the file.
    const std::string text =
        platform::DesktopEntryText(m_target.CString(), m_description.CString());
    if (!log->NoteExpectedText(path, text)) return false;
    Entry(path, kUninstallFile);
    // Entry gives no result, so a record that could not be written is noticed here, before the
    // file is made.
    if (log->RecordBroken()) return false;
  }
  std::string problem;
  const bool written = platform::WriteDesktopEntryIn(*folder, NameOfPath(entry), m_target.CString(),
                                                     m_description.CString(), &problem);
  if (log != nullptr) {
    log->NoteWriteEnded(path);
    // Nothing new was put there, so the entry is taken back; otherwise an uninstall could remove a
    // file that this install did not write.
    if (!written) log->WithdrawUninstallEntry(path, kUninstallFile);
  }
  if (!written) {
    Row(false, "CreateShortcut. Failed to save output file, Src=%s DST=%s", m_shortcut.CString(),
        m_target.CString());
    return false;
  }
  Row(true, "CreateShortcut. Src=%s DST=%s", entry.c_str(), m_target.CString());
  return true;
}
