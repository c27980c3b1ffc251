#include "installer/script/instruction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "app/registry_ledger.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/types.h"
#include "installer/framework/file_operations.h"
#include "installer/framework/string_additions.h"
#include "installer/script/install_paths.h"
#include "installer/script/message_handler.h"

using VFoundation::VString;

VIMPLEMENT_CLASS_NOCREATE(IInstallerInstruction, VFoundation::VObject)

IInstallerInstruction::IInstallerInstruction(VFoundation::VClass* cls)
    : VObject(cls ? cls : GetClass()) {}

InstructionOutcome IInstallerInstruction::ExecuteIn(IInstructionRun& run) {
  InstructionOutcome outcome;
  run.Attempt(*this, outcome.succeeded);
  return outcome;
}

void IInstallerInstruction::Substitute(VString& text) {
  if (m_context != nullptr) m_context->SubstituteVariables(text);
}

CSetMessageHandler* IInstallerInstruction::MessageHandler() const {
  return m_context != nullptr ? m_context->GetMessageHandler() : ::GetMessageHandler();
}

bool IInstallerInstruction::PreparePath(VString& path, PathUse use) {
  Substitute(path);
  const char* problem = InstallPathProblem(path, use);
  if (problem == nullptr) return true;
  if (std::strcmp(problem, kPathHoldsLineBreak) == 0) {
    Row(false, "%s. Refusing a path that holds a line break", GetClassName());
  } else {
    Row(false, "%s. Refusing the path %s: %s", GetClassName(), path.CString(), problem);
  }
  return false;
}

void IInstallerInstruction::Row(bool success, const char* format, ...) {
  if (m_log == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = VFoundation::VVFormatString(format, arguments);
  va_end(arguments);
  m_log->WriteRow(VString(text.c_str()), success);
}

bool IInstallerInstruction::SaveBeforeReplacing(const VString& path, bool renamedOver) {
  if (m_log == nullptr || m_log->SaveBeforeReplacing(path, renamedOver)) return true;
  Row(false, "%s. Cannot keep a copy of %s, which the install would replace", GetClassName(),
      path.CString());
  return false;
}

void IInstallerInstruction::Entry(const VString& text, int32_t kind) {
  if (m_log != nullptr) m_log->WriteUninstallEntry(text, kind);
}

CHeldFolders& IInstallerInstruction::Folders() {
  if (CHeldFolders* held = m_log != nullptr ? m_log->HeldFolders() : nullptr) return *held;
  if (m_ownFolders == nullptr) m_ownFolders = std::make_unique<CHeldFolders>();
  return *m_ownFolders;
}

std::shared_ptr<const platform::FolderDescriptor> IInstallerInstruction::HeldFolder(
    const std::string& path, int* error, bool absentIsQuiet, bool make) {
  std::string problem;
  auto folder = Folders().Open(path, &problem, make);
  const int code = folder != nullptr ? 0 : errno;
  if (error != nullptr) *error = code;
  if (folder == nullptr && !(absentIsQuiet && (code == ENOENT || code == ENOTDIR))) {
    Row(false, "%s. Refusing the path %s: %s", GetClassName(), path.c_str(), problem.c_str());
  }
  return folder;
}

bool IInstallerInstruction::CreateRecordedFolder(const std::string& path) {
  const VString folder(path.c_str());
  if (m_log != nullptr) {
    m_log->WriteUninstallEntry(folder, kUninstallFolder);
    if (m_log->RecordBroken()) return false;
  }
  // Made in the folder above, held open, never through a link.
  if (HeldFolder(path, nullptr, false, true) != nullptr) return true;
  if (m_log != nullptr) m_log->WithdrawUninstallEntry(folder, kUninstallFolder);
  return false;
}

bool IInstallerInstruction::CopyRecordedFile(const std::string& from, const std::string& to,
                                             const std::atomic<bool>* cancel, bool* copied) {
  *copied = false;
  const VString path(to.c_str());
  // Every act on the file goes through the folder the run holds open: the check that no link
  // stands at its name, the copy kept of it, its move aside, the copy and the mode it gets.
  int error = 0;
  const auto folder = HeldFolder(FolderOfPath(to), &error, true);
  if (folder == nullptr) {
    // A folder that is not there takes no copy: a failed copy, as the copy's own row says.
    const bool absent = error == ENOENT || error == ENOTDIR;
    if (absent) {
      VFoundation::VLog::Printf("Error opening destination file for copying: %s (%s)", to.c_str(),
                                std::strerror(error));
    }
    return absent;
  }
  const std::string name = NameOfPath(to);
  struct stat st {};
  if (folder->Stat(name, &st) && S_ISLNK(st.st_mode)) {
    Row(false, "%s. Refusing the path %s: %s", GetClassName(), to.c_str(),
        HeldFolderProblem(ELOOP));
    return false;
  }
  // The copy is written beside the path and renamed over it: the file there is kept whole.
  if (!SaveBeforeReplacing(path, true)) return false;
  if (m_log != nullptr) {
    if (!m_log->NoteExpectedFile(path, VString(from.c_str()))) {
      if (!m_log->RecordBroken()) NoteRefused(from, to);
      return false;
    }
    m_log->WriteUninstallEntry(path, kUninstallFile);
    if (m_log->RecordBroken()) return false;
  }
  // The file there, kept whole in the record, is taken out of the path first: the copy then
  // writes a new file, which needs no sync for the file it would have replaced.
  const bool aside = m_log != nullptr && m_log->MoveAside(path);
  *copied = VInstall::VFileManager::CopyFileInto(from.c_str(), *folder, name, false, cancel);
  if (m_log != nullptr) {
    if (aside) m_log->EndAside(path, *copied);
    m_log->NoteWriteEnded(path);
    // A copy that failed left the destination as it was: nothing is to be undone.
    if (!*copied) m_log->WithdrawUninstallEntry(path, kUninstallFile);
  }
  return true;
}

void IInstallerInstruction::NoteRefused(const std::string& from, const std::string& to) {
  // The record reads the source as the copy will (a regular file, no link followed) to know
  // what the path will hold; a source it can read leaves the ledger as what refused the note.
  const int fd = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  const int error = fd < 0 ? errno : 0;
  struct stat st {};
  const bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (fd >= 0) close(fd);
  if (fd < 0) {
    Row(false, "%s. Cannot read the source file %s (%s)", GetClassName(), from.c_str(),
        std::strerror(error));
  } else if (!regular) {
    Row(false, "%s. Cannot read the source file %s: it is no regular file", GetClassName(),
        from.c_str());
  } else {
    const std::string ledger = VApplication::VRegistryLedger::LedgerPath();
    std::string problem = m_log->LedgerProblem();
    // (The ledger is named once: the row keeps its reason within its width.)
    const std::string named = "the ledger " + ledger + " ";
    if (problem.compare(0, named.size(), named) == 0)
      problem = "it " + problem.substr(named.size());
    Row(false, "%s. Not copied to %s: the ledger %s cannot note the write%s%s", GetClassName(),
        to.c_str(), ledger.c_str(), problem.empty() ? "" : ": ", problem.c_str());
  }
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
