#include "installer/job/install_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/exception.h"
#include "foundation/io/file_manager.h"
#include "installer/framework/file_operations.h"
#include "installer/script/install_paths.h"
#include "installer/script/script_model.h"
#include "platform/atomic_file.h"
#include "platform/folder_descriptor.h"

using VFoundation::VString;

VIMPLEMENT_CLASS(CInstallLog, VFoundation::VObject)

namespace {

const std::string kRule = "+---------+" + std::string(CInstallLog::kTextWidth, '-') + "+\n";
const std::string kClosingLine = "\n" + std::string(62, '-') + "\n";

// The text cut to `width` bytes without splitting a UTF-8 character, line breaks as blanks,
// padded with blanks to `width`.
std::string Column(const char* text, size_t width) {
  std::string column(text);
  for (char& c : column) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (column.size() > width) {
    size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(column[cut]) & 0xC0) == 0x80) --cut;
    column.resize(cut);
  }
  column.append(width - column.size(), ' ');
  return column;
}

std::string Padded(const VString& text, size_t width) {
  std::string padded(text.CString());
  if (padded.size() < width) padded.append(width - padded.size(), ' ');
  return padded;
}

// A hidden name beside `name` in its folder that no other writer picks, of the form of the
// temporaries a later run recognises and removes (platform::IsTemporaryNameFor).
std::string HiddenName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned long mix = static_cast<unsigned long>(getpid()) * 2654435761ul ^
                            static_cast<unsigned long>(now.tv_nsec) ^
                            (static_cast<unsigned long>(counter++) << 20);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08lx.tmp", mix & 0xFFFFFFFFul);
  return "." + (name.size() > 200 ? name.substr(0, 200) : name) + suffix;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Why the record at the path (the entry `name` of the open folder, when there is one) cannot be
// locked, named: what stands in its place, or the error.
std::string LockFailure(const platform::FolderDescriptor* folder, const std::string& path,
                        int error) {
  struct stat st {};
  if (folder != nullptr && folder->Stat(NameOf(path), &st)) {
    if (S_ISDIR(st.st_mode)) return "its uninstall record " + path + " is a folder";
    if (S_ISLNK(st.st_mode)) return "its uninstall record " + path + " is a symbolic link";
    if (!S_ISREG(st.st_mode)) return "its uninstall record " + path + " is no regular file";
  }
  return "its uninstall record cannot be locked (" + std::string(std::strerror(error)) + ")";
}

// Writes the record's first lines into the open file `fd`, the file that becomes the record at
// `path`, each line one write, and brings them to the disk; false, with `error` set, when that
// fails.
bool WriteFirstLines(int fd, const std::string& path, const std::vector<std::string>& lines,
                     std::string* error) {
  CRecordFile file;
  file.Adopt(dup(fd), path);
  bool written = true;
  for (const std::string& line : lines) written = written && file.Write(line);
  written = written && file.Sync();
  if (!written) *error = file.Error();
  file.Close();
  return written;
}

enum class Birth { kBorn, kThere, kFailed };

// Makes the record at `path` in its folder, open as `at`, whole with its first lines and locked
// before it gets its name, so that no process sees it without its head and a process ended at
// any moment leaves it whole or not at all: an unnamed file of the folder is written and then
// linked to the name; where the file system has no unnamed files or no hard links (vfat,
// exFAT), a hidden file (which a later run removes) is written and renamed to the name without
// replacing anything. kThere when another process made the record first (nothing is made);
// kFailed, with `error` set.
Birth BearRecord(const platform::FolderDescriptor& at, const std::string& path,
                 const std::vector<std::string>& lines, CRecordLock& lock, std::string* error) {
  const std::string name = NameOf(path);
  for (const bool unnamed : {true, false}) {
    std::string temporary;
    int fd = -1;
    if (unnamed) {
      fd = openat(at.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (fd < 0) continue;  // a file system without unnamed files
    } else {
      for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = HiddenName(name);
        fd = at.OpenEntry(temporary, O_CREAT | O_EXCL | O_RDWR, 0666);
        if (fd < 0 && errno != EEXIST) break;
      }
      if (fd < 0) {
        *error = std::strerror(errno);
        return Birth::kFailed;
      }
    }
    const CRecordLock::Result locked = CRecordLock::LockDescriptor(fd, path);
    if (locked != CRecordLock::Result::kHeld) *error = LockFailure(&at, path, errno);
    int linked = -1;
    int linkError = 0;
    if (locked == CRecordLock::Result::kHeld && WriteFirstLines(fd, path, lines, error)) {
      if (unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        linked = linkat(AT_FDCWD, self.c_str(), at.Get(), name.c_str(), AT_SYMLINK_FOLLOW);
      } else {
        linked = platform::RenameWithoutReplacing(at.Get(), temporary, at.Get(), name) ? 0 : -1;
      }
      linkError = linked == 0 ? 0 : errno;
      if (linked == 0) {
        lock.Adopt(fd);
        return Birth::kBorn;
      }
    }
    close(fd);
    if (!temporary.empty()) at.Remove(temporary);
    if (linked != 0 && linkError == EEXIST) return Birth::kThere;
    if (linkError == 0 || !unnamed) {
      if (linkError != 0) *error = std::strerror(linkError);
      return Birth::kFailed;
    }
    // An unnamed file that cannot be given a name here (no /proc, no hard links): a hidden one.
  }
  *error = std::strerror(EINVAL);
  return Birth::kFailed;
}

// Removes a staging folder, the entry `name` of the open folder `above`, open as `staging`,
// that holds nothing but its chain of folders (`below`: their names, outermost first) and, in
// the deepest, the record named `record`; one that holds anything else stays. Each folder is
// looked into and removed through the descriptor of the one above it, never through a link.
void RemoveStaging(const platform::FolderDescriptor& above, const std::string& name,
                   const platform::FolderDescriptor& staging, const std::vector<std::string>& below,
                   const std::string& record) {
  std::vector<platform::FolderDescriptor> chain(below.size());
  const platform::FolderDescriptor* at = &staging;
  size_t depth = 0;  // the folders of the chain below the staging folder that are there
  for (;;) {
    std::vector<std::string> names;
    if (!at->List(&names)) return;
    const bool deepest = depth == below.size();
    for (const std::string& entry : names) {
      struct stat st {};
      const bool expected = deepest ? entry == record && at->Stat(entry, &st) && S_ISREG(st.st_mode)
                                    : entry == below[depth];
      if (!expected) return;
    }
    if (deepest || names.empty()) break;
    // A link or a file in the chain's place is something else: the folder stays.
    if (!chain[depth].OpenIn(*at, below[depth])) return;
    at = &chain[depth++];
  }
  if (depth == below.size()) at->Remove(record);
  for (size_t i = depth; i-- > 0;) (i == 0 ? staging : chain[i - 1]).RemoveFolder(below[i]);
  above.RemoveFolder(name);
}

// The lock of a staging folder, held by the run that makes it until it is renamed into place or
// removed: a staging folder whose lock can be taken is one a run ended while it made it. True
// with `staging` open and locked, the entry `name` of `above`, still at its name; false when it
// cannot be locked (another run holds it) or was taken away before it was.
bool LockStaging(const platform::FolderDescriptor& above, const std::string& name,
                 platform::FolderDescriptor* staging) {
  if (!staging->OpenIn(above, name)) return false;
  int locked = 0;
  while ((locked = flock(staging->Get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  struct stat named {};
  if (locked != 0 || !above.Stat(name, &named) || !platform::SameFile(named, staging->Identity())) {
    staging->Close();
    return false;
  }
  return true;
}

// Makes the missing folders of the record's folder (`missing`, outermost first; `above`, open,
// is the folder the outermost is made in) with the record in them, whole with its first lines
// and locked: made under a hidden name in `above` and renamed into place once the record is
// written, so that a process ended at any moment leaves the folders with their record, or a
// hidden folder that the next run of the install removes. Every folder is made and opened in
// the descriptor of the one above it; once in place they are held in `folders` for the rest of
// the run, and `recordFolder` receives the record's folder. Answers as BearRecord does.
Birth BearRecordWithFolders(CHeldFolders& folders, const platform::FolderDescriptor& above,
                            const std::string& path, const std::vector<std::string>& missing,
                            const std::vector<std::string>& lines, CRecordLock& lock,
                            std::string* error,
                            std::shared_ptr<const platform::FolderDescriptor>* recordFolder) {
  const std::string top = NameOf(missing.front());
  const std::string record = NameOf(path);
  std::vector<std::string> below;
  for (size_t i = 1; i < missing.size(); ++i) below.push_back(NameOf(missing[i]));
  // What a run ended while it made them left.
  std::vector<std::string> names;
  above.List(&names);
  for (const std::string& name : names) {
    if (!platform::IsTemporaryNameFor(name, top)) continue;
    // One another run is making now holds its lock: it is that run's.
    platform::FolderDescriptor dead;
    if (LockStaging(above, name, &dead)) RemoveStaging(above, name, dead, below, record);
  }
  std::string staging;
  auto held = std::make_shared<platform::FolderDescriptor>();
  for (int attempt = 0; attempt < 100 && !held->IsOpen(); ++attempt) {
    staging = HiddenName(top);
    if (mkdirat(above.Get(), staging.c_str(), 0777) == 0) {
      // Another run's sweep may take it before it is locked: then another name is tried.
      if (!LockStaging(above, staging, held.get())) above.RemoveFolder(staging);
      continue;
    }
    if (errno != EEXIST) break;
  }
  if (!held->IsOpen()) {
    *error = std::strerror(errno);
    return Birth::kFailed;
  }
  std::vector<std::shared_ptr<platform::FolderDescriptor>> chain = {held};
  int chainError = 0;
  for (const std::string& name : below) {
    auto folder = std::make_shared<platform::FolderDescriptor>();
    if (!folder->OpenIn(*chain.back(), name, true, 0777)) {
      chainError = folder->Error();
      break;
    }
    chain.push_back(folder);
  }
  int fd = -1;
  if (chainError == 0) {
    fd = chain.back()->OpenEntry(record, O_CREAT | O_EXCL | O_RDWR, 0666);
  } else {
    errno = chainError;
  }
  bool ready = fd >= 0;
  if (!ready) *error = std::strerror(errno);
  if (ready && CRecordLock::LockDescriptor(fd, path) != CRecordLock::Result::kHeld) {
    *error = LockFailure(chain.back().get(), path, errno);
    ready = false;
  }
  ready = ready && WriteFirstLines(fd, path, lines, error);
  // Never over a folder another process made meanwhile.
  if (ready && platform::RenameWithoutReplacing(above.Get(), staging, above.Get(), top)) {
    (void)flock(held->Get(), LOCK_UN);
    for (size_t i = 0; i < chain.size(); ++i) folders.Hold(missing[i], chain[i]);
    *recordFolder = chain.back();
    lock.Adopt(fd);
    return Birth::kBorn;
  }
  if (fd >= 0) close(fd);
  RemoveStaging(above, staging, *held, below, record);
  held->Close();
  if (!ready) return Birth::kFailed;
  // Another process made the folders first: the record is made in them.
  std::string problem;
  const auto made = folders.Open(FolderOf(path), &problem, true);
  if (made == nullptr) {
    *error = problem;
    return Birth::kFailed;
  }
  *recordFolder = made;
  return BearRecord(*made, path, lines, lock, error);
}

}  // namespace

CInstallLog::CInstallLog() : VObject(GetClass()) { m_files.SetFolders(&m_folders); }

CInstallLog::~CInstallLog() { Close(); }

bool CInstallLog::Open(const VString& folder, const VString& applicationName,
                       const std::vector<std::string>& madeBefore) {
  const std::string name(applicationName.CString());
  if (m_log.IsOpen() || m_uninstall.IsOpen() || name.empty() ||
      name.find_first_of("/\r\n") != std::string::npos || name == "." || name == "..") {
    return false;
  }
  std::string base(folder.CString());
  if (!base.empty() && base.back() != '/') base += '/';
  base += name;
  m_logPath = base + "_installLog.log";
  m_uninstallPath = base + "_uninstaller.tus";
  m_openError.clear();
  const std::string recordName = NameOf(m_uninstallPath);
  const std::string sideName = NameOf(FileRecordFolder(m_uninstallPath));
  // The log's folder as the run holds it, or the deepest folder above it that is there: the
  // log, the record and its side folder are made, opened and removed through these descriptors
  // (inside the root, never through a link below the folder the install writes into), so a
  // folder swapped for a link meanwhile leads nowhere.
  std::string problem;
  const auto nearest = m_folders.OpenNearest(FolderOf(m_uninstallPath), &m_madeForLog, &problem);
  if (nearest == nullptr) {
    m_openError = problem;
    return false;
  }
  if (m_madeForLog.empty()) m_logFolder = nearest;
  struct stat side {};
  m_sideFolderExisted = m_logFolder != nullptr && m_logFolder->Stat(sideName, &side);
  m_recordExisted = m_logFolder != nullptr && m_logFolder->Stat(recordName, &side);
  // The record's first lines: its head and the folders made for the log, outermost first. A
  // record that is not there yet is made with them, and with the missing folders around it.
  std::vector<std::string> made = madeBefore;
  made.insert(made.end(), m_madeForLog.begin(), m_madeForLog.end());
  std::vector<std::string> first = {UninstallHead(name)};
  for (const std::string& path : made)
    first.push_back(UninstallPrefix(kUninstallFolder) + path + "\n");
  bool born = false;
  if (!m_recordExisted) {
    // The side record of a record removed by hand is marked before the new record is made.
    if (m_sideFolderExisted && !MarkRecordReborn(*m_logFolder, m_uninstallPath)) {
      m_openError = "its side record cannot be marked";
      return false;
    }
    const Birth birth =
        m_madeForLog.empty()
            ? BearRecord(*m_logFolder, m_uninstallPath, first, m_recordLock, &m_openError)
            : BearRecordWithFolders(m_folders, *nearest, m_uninstallPath, m_madeForLog, first,
                                    m_recordLock, &m_openError, &m_logFolder);
    if (birth == Birth::kFailed) {  // nothing was made but what others may have made the folders
      m_folders.RemoveEmpty(m_madeForLog);
      return false;
    }
    born = birth == Birth::kBorn;
    m_recordExisted = !born;
  }
  // One install or uninstall of the record at a time.
  const CRecordLock::Result lock =
      born ? CRecordLock::Result::kHeld
           : m_recordLock.TakeIn(*m_logFolder, recordName, m_uninstallPath, false);
  if (lock != CRecordLock::Result::kHeld) {
    m_openError = lock == CRecordLock::Result::kBusy
                      ? "an uninstall or another install of " + name +
                            " is running; try again when it has finished"
                      : LockFailure(m_logFolder.get(), m_uninstallPath, errno);
    return false;
  }
  // The record first: the folders earlier runs made, which this run may empty again, are
  // read from it once it is known to be a regular file.
  // A record whose last line lost its end (an edit) has it ended before this run's head.
  bool cut = false;
  if (m_uninstall.OpenIn(*m_logFolder, recordName, m_uninstallPath, true)) {
    std::vector<std::string> lines;
    ReadRecordLinesIn(*m_logFolder, recordName, &lines, &cut);
    const std::string prefix = UninstallPrefix(kUninstallFolder);
    for (const std::string& line : lines) {
      if (line.compare(0, prefix.size(), prefix) == 0)
        m_madeFolders.insert(line.substr(prefix.size()));
    }
    if (!m_files.Open(*m_logFolder, m_uninstallPath, born)) {
      m_openError = "its side record cannot be made";
    }
    // One ledger for the run: what the user's files and values held is noted in it as the
    // install goes, and the pieces of the user's content it gives back are named in the log.
    m_ledger = std::make_unique<CRunLedger>(
        m_uninstallPath,
        [this](const std::string& line, bool failure) {
          // "kept      <name>, <what>" as a row: "Kept <name>, <what>".
          const size_t word = line.find(' ');
          std::string row = line.substr(0, word);
          for (size_t i = 1; i < row.size(); ++i) {
            row[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(row[i])));
          }
          const size_t rest = line.find_first_not_of(' ', word);
          if (rest != std::string::npos) row += " " + line.substr(rest);
          row[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(row[0])));
          WriteRow(VString(row.c_str()), !failure);
        },
        born);
    m_ledger->SetWait({[this](const std::string& line) {
                         std::string row = line;
                         row[0] =
                             static_cast<char>(std::toupper(static_cast<unsigned char>(row[0])));
                         WriteRow(VString(row.c_str()), true);
                         if (m_waitOutput) m_waitOutput(row);
                       },
                       [this] { return m_waitStop && m_waitStop(); }});
    m_files.SetLedger([this] { return RunLedger(); },
                      [this](const std::string& why) {
                        if (m_unwrittenSaid) return;
                        m_unwrittenSaid = true;
                        std::string row = why +
                                          ": the files this install writes over nothing "
                                          "are noted in its record alone";
                        row[0] =
                            static_cast<char>(std::toupper(static_cast<unsigned char>(row[0])));
                        WriteRow(VString(row.c_str()), false);
                      });
  }
  if (m_files.IsOpen()) m_log.OpenIn(*m_logFolder, NameOf(m_logPath), m_logPath, false);
  if (!IsOpen() || !m_files.IsOpen()) {
    Abandon();
    return false;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[64] = {};
  asctime_r(&local, date);
  std::string line(date);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // Both files must take their first lines before anything is installed: a record that
  // cannot be written could not undo the install.
  bool written = m_log.Write(line + "\n");
  if (!born) {
    first.front().insert(0, cut ? "\n" : "");
    for (const std::string& text : first) written = written && m_uninstall.Write(text);
  }
  for (const std::string& path : made) {
    m_madeFolders.insert(path);
    written = written && m_files.AddRoot(path);
  }
  if (!written || !m_uninstall.Sync() || !m_files.Sync()) {
    m_openError = m_uninstall.Failed() ? m_uninstall.Error()
                  : m_files.Failed()   ? m_files.Error()
                                       : m_log.Error();
    Abandon();
    return false;
  }
  return true;
}

CLedger* CInstallLog::RunLedger() { return m_ledger != nullptr ? m_ledger->Get() : nullptr; }

void CInstallLog::LetLedgerGo() {
  if (m_ledger != nullptr) m_ledger->LetGo();
}

void CInstallLog::SetLedgerWait(std::function<void(const std::string& line)> output,
                                std::function<bool()> stop) {
  if (output) m_waitOutput = std::move(output);
  if (stop) m_waitStop = std::move(stop);
}

std::string CInstallLog::LedgerProblem() const {
  return m_ledger != nullptr ? m_ledger->Problem() : std::string();
}

void CInstallLog::Abandon() {
  if (m_ledger != nullptr) m_ledger->End();
  m_log.Undo();
  m_uninstall.Undo();
  if (m_logFolder != nullptr && !m_recordExisted && !m_uninstallPath.empty()) {
    m_logFolder->Remove(NameOf(m_uninstallPath));
  }
  m_files.Undo();
  if (m_logFolder != nullptr && !m_sideFolderExisted) {
    m_logFolder->RemoveFolder(NameOf(FileRecordFolder(m_uninstallPath)));
  }
  m_recordLock.Release();
  // The folders made for the log go again once empty.
  m_folders.RemoveEmpty(m_madeForLog);
}

void CInstallLog::DumpVariables(VFoundation::VObjectArrayTmpl<CInstallerVariable>& variables) {
  std::string text = "\n\n\nVARIABLES DECLARED " + std::string(42, '-') + "\n\n";
  for (int32_t i = 0; i < variables.Count(); ++i) {
    const CInstallerVariable* variable = variables.At(i);
    text += Padded(variable->GetName(), 25) + "\t\t" + variable->GetValue().CString() + "\n";
  }
  Put(m_log, text + kClosingLine);
}

void CInstallLog::DumpPages(VFoundation::VObjectArrayTmpl<CInstallerPage>& pages) {
  std::string text = "\n\n\nPAGES DECLARED " + std::string(46, '-') + "\n\n";
  for (int32_t i = 0; i < pages.Count(); ++i) {
    const CInstallerPage* page = pages.At(i);
    text += Padded(page->GetType(), 25) + "\t\t" + page->GetParameter().CString() + "\n";
  }
  Put(m_log, text + kClosingLine);
}

void CInstallLog::DumpSections(VFoundation::VObjectArrayTmpl<CInstallerSection>& sections) {
  std::string text = "\n\n\nSECTIONS DECLARED " + std::string(43, '-') + "\n\n";
  for (int32_t i = 0; i < sections.Count(); ++i) {
    const CInstallerSection* section = sections.At(i);
    text += Padded(section->GetName(), 25) + "\t\t" + Padded(section->GetDescription(), 75) +
            "\t\t" + Padded(VString(section->IsOptional() ? "Optional" : " "), 25) + "\n";
  }
  Put(m_log, text + kClosingLine + "\n\n\n");
}

bool CInstallLog::Put(CRecordFile& file, const std::string& text) {
  if (file.Write(text)) return true;
  Check();
  return false;
}

bool CInstallLog::Check() {
  const bool index = m_files.Failed();
  const CRecordFile* failed = m_uninstall.Failed() ? &m_uninstall
                              : m_log.Failed()     ? &m_log
                                                   : nullptr;
  if (failed == nullptr && !index) return true;
  {
    std::lock_guard<std::mutex> hold(m_failureLock);
    if (m_writeFailed.load()) return false;
    m_failedPath = failed != nullptr ? failed->Path() : m_files.IndexPath();
    m_failedError = failed != nullptr ? failed->Error() : m_files.Error();
    m_writeFailed.store(true);
  }
  WriteException(VString(GetWriteFailure().c_str()));
  return false;
}

std::string CInstallLog::GetFailedFile() const {
  std::lock_guard<std::mutex> hold(m_failureLock);
  return m_writeFailed.load() ? m_failedPath + " (" + m_failedError + ")" : std::string();
}

std::string CInstallLog::GetWriteFailure() const {
  std::string file = GetFailedFile();
  if (file.empty()) return file;
  return "Cannot write " + file +
         ". The installation stopped: what it would install from here could not be uninstalled";
}

bool CInstallLog::Sync() {
  m_log.Sync();
  m_uninstall.Sync();
  m_files.Sync();
  return Check();
}

void CInstallLog::WriteTableHeader() {
  Put(m_log,
      kRule + "|  Error  |" + Column("  Instruction Description", kTextWidth) + "|\n" + kRule);
}

void CInstallLog::Row(const char* marker, const VString& text) {
  Put(m_log, std::string("|") + marker + "|" + Column(text.CString(), kTextWidth) + "|\n");
  if (m_messages != nullptr) m_messages->AddMessage(text);
}

void CInstallLog::WriteRow(const VString& text, bool success) {
  if (!success) ++m_failures;
  Row(success ? "         " : " Failure ", text);
}

void CInstallLog::WriteException(const VString& text) {
  ++m_failures;
  Row("Exception", text);
}

bool CInstallLog::NoteExpectedFile(const VString& path, const VString& source) {
  const bool noted = m_files.AddExpectedFile(path.CString(), source.CString());
  return Check() && noted;
}

bool CInstallLog::NoteExpectedText(const VString& path, const std::string& text) {
  const bool noted = m_files.AddExpectedText(path.CString(), text);
  return Check() && noted;
}

bool CInstallLog::NoteWriteBegins(const VString& path) {
  const bool noted = m_files.AddTarget(path.CString());
  return Check() && noted;
}

void CInstallLog::NoteWriteEnded(const VString& path) {
  m_files.AddDone(path.CString());
  Check();
}

void CInstallLog::NoteCreatedFolder(const VString& path) { m_madeFolders.insert(path.CString()); }

bool CInstallLog::HoldsRecord(const VString& folder) {
  const std::string path(folder.CString());
  return !path.empty() && m_uninstallPath.size() > path.size() &&
         m_uninstallPath.compare(0, path.size(), path) == 0 &&
         (path.back() == '/' || m_uninstallPath[path.size()] == '/');
}

bool CInstallLog::MadeFolder(const VString& path) {
  return m_madeFolders.count(path.CString()) != 0;
}

bool CInstallLog::MoveAside(const VString& path) { return m_files.MoveAside(path.CString()); }

void CInstallLog::EndAside(const VString& path, bool written) {
  m_files.EndAside(path.CString(), written);
}

bool CInstallLog::SaveBeforeReplacing(const VString& path, bool renamedOver) {
  const bool saved = m_files.SaveBeforeReplacing(path.CString(), renamedOver);
  return Check() && saved;
}

bool CInstallLog::NoteRegistryValue(const VString& key, const VString& name, const VString& text,
                                    bool existed, const VString& before) {
  if (!m_uninstall.IsOpen()) return true;
  const bool noted = m_files.AddRegistryValue(key.CString(), name.CString(), text.CString(),
                                              existed, before.CString());
  return Check() && noted;
}

std::string CInstallLog::UninstallHead(const std::string& applicationName) {
  return "{TevrandInstallSystem}\n{UninstallScript}\nAPPLICATION_NAME," + applicationName +
         "\n\n\n";
}

const char* CInstallLog::UninstallPrefix(int32_t kind) {
  static constexpr const char* kPrefixes[] = {"[File],", "[Folder],", "[Registry],", "[Shared],",
                                              "[RegisterDLL],"};
  return kind >= 0 && kind < 5 ? kPrefixes[kind] : nullptr;
}

void CInstallLog::WriteUninstallEntry(const VString& text, int32_t kind) {
  const char* prefix = UninstallPrefix(kind);
  if (prefix == nullptr) return;
  if (text.IndexOfChar('\n') >= 0 || text.IndexOfChar('\r') >= 0) {
    WriteException(VString("Refused an uninstall entry holding a line break"));
    return;
  }
  if (!m_uninstall.IsOpen() || !Put(m_uninstall, std::string(prefix) + text.CString() + "\n")) {
    return;
  }
  if (kind == kUninstallFile || kind == kUninstallFolder || kind == kUninstallRegisterDLL) {
    m_files.AddRoot(text.CString());
  }
  if (kind == kUninstallFile) m_files.AddInstalledFile(text.CString());
  if (kind == kUninstallFolder) m_madeFolders.insert(text.CString());
  Check();
}

void CInstallLog::WithdrawUninstallEntry(const VString& text, int32_t kind) {
  const char* prefix = UninstallPrefix(kind);
  if (prefix != nullptr) m_uninstall.TakeBackLast(std::string(prefix) + text.CString() + "\n");
}

void CInstallLog::Close() {
  // The run's end first: the rows of what it settles are the log's too.
  if (m_ledger != nullptr) m_ledger->End();
  if (m_log.IsOpen()) Put(m_log, kRule);
  m_log.Close();
  m_uninstall.Close();
  m_files.Close();
  Check();
  m_recordLock.Release();
}

namespace {

// LeftLogFolders, each folder's entries listed by `list` (false: it cannot be read).
std::vector<std::string> LeftFolders(
    const std::string& logFolder, const std::string& name,
    const std::function<bool(const std::string&)>& recorded,
    const std::function<bool(const std::string&, std::vector<std::string>*)>& list) {
  const std::set<std::string> own = {name + "_installLog.log", name + "_uninstaller.tus",
                                     name + "_uninstaller.files"};
  std::vector<std::string> left;
  std::string below;
  for (std::string at = logFolder;
       at.size() > 1 && !IsProtectedPath(VString(at.c_str())) && !recorded(at);
       at = at.substr(0, std::max<size_t>(at.find_last_of('/'), 1))) {
    std::vector<std::string> entries;
    if (!list(at, &entries)) break;
    bool alone = true;
    for (const std::string& entry : entries) {
      alone = alone && (below.empty() ? own.count(entry) != 0 : entry == below);
    }
    if (!alone) break;
    left.insert(left.begin(), at);
    below = at.substr(at.find_last_of('/') + 1);
  }
  return left;
}

}  // namespace

std::vector<std::string> LeftLogFolders(const std::string& logFolder, const std::string& name,
                                        const std::function<bool(const std::string&)>& recorded) {
  return LeftFolders(logFolder, name, recorded,
                     [](const std::string& at, std::vector<std::string>* entries) {
                       std::error_code error;
                       for (const auto& item : std::filesystem::directory_iterator(at, error)) {
                         entries->push_back(item.path().filename().string());
                       }
                       return !error;
                     });
}

std::vector<std::string> LeftLogFolders(CHeldFolders& folders, const std::string& logFolder,
                                        const std::string& name,
                                        const std::function<bool(const std::string&)>& recorded) {
  return LeftFolders(logFolder, name, recorded,
                     [&folders](const std::string& at, std::vector<std::string>* entries) {
                       const auto folder = folders.Open(at);
                       return folder != nullptr && folder->List(entries);
                     });
}

CInstallLog* CreateInstallLog(CInstallScript& parser, IInstallMessageList* list,
                              const std::vector<std::string>& madeBefore) {
  const CInstallerVariable* nameVariable = parser.FindVariable("APPLICATION_NAME");
  const CInstallerVariable* pathVariable = parser.FindVariable("APPLICATION_LOGPATH");
  if (nameVariable == nullptr || pathVariable == nullptr) {
    throw VFoundation::VException(
        0, nullptr,
        "The application name or log path is NULL. Impossible to start thread without it!");
  }
  VString name(nameVariable->GetValue());
  VString folder(pathVariable->GetValue());
  parser.SubstituteVariables(name);
  parser.SubstituteVariables(folder);
  if (!NormaliseInstallPath(folder) || folder.IsEmpty()) {
    throw VFoundation::VException(0, nullptr, "Failed to create the log file folder path");
  }
  // The log and the record are written like any installed file: inside the sandbox, never
  // through a link.
  if (const char* problem = WritePathProblem(folder.CString())) {
    VString message;
    message.Format("Cannot write the install log into %s: %s. The installation was not started",
                   folder.CString(), problem);
    throw VFoundation::VException(0, nullptr, message.CString());
  }
  // The folders that are missing are made by the log's Open (the mode masked by the umask: not
  // writable for everyone), which records each, so the uninstaller can remove every folder the
  // install made; a failed start leaves none of them behind.
  const std::vector<std::string> missing = VInstall::VFileManager::MissingFolders(folder.CString());
  if (!VFoundation::VFileManager::IsDirectoryAtPath(
          missing.empty() ? folder.CString() : FolderOf(missing.front()).c_str())) {
    throw VFoundation::VException(0, nullptr, "Failed to create the log file folder path");
  }
  VFoundation::VOwned<CInstallLog> log(new CInstallLog());
  if (!log->Open(folder, name, madeBefore)) {
    VString message;
    if (log->GetOpenError().empty()) {
      message.Format(
          "Cannot open the install log and the uninstall record of %s in %s. The installation "
          "was not started",
          name.CString(), folder.CString());
    } else {
      message.Format(
          "Cannot write the install log and the uninstall record of %s in %s (%s). The "
          "installation was not started",
          name.CString(), folder.CString(), log->GetOpenError().c_str());
    }
    throw VFoundation::VException(0, nullptr, message.CString());
  }
  log->DumpVariables(parser.GetVariables());
  log->DumpPages(parser.GetPages());
  log->DumpSections(parser.GetSections());
  log->WriteTableHeader();
  log->SetMessageList(list);
  for (const std::string& line : parser.GetUnknownInstructionLines()) {
    VString row;
    row.Format("Skipped a line with an unknown instruction keyword: %s", line.c_str());
    log->WriteRow(row, false);
  }
  if (log->MadeForLog().empty()) {
    for (const std::string& path : LeftLogFolders(
             *log->HeldFolders(), folder.CString(), name.CString(),
             [&log](const std::string& at) { return log->MadeFolder(VString(at.c_str())); })) {
      log->WriteUninstallEntry(VString(path.c_str()), kUninstallFolder);
    }
  }
  if (log->WriteFailed()) {
    const std::string failure = log->GetFailedFile();
    log->Abandon();
    VString message;
    message.Format("Cannot write %s. The installation was not started", failure.c_str());
    throw VFoundation::VException(0, nullptr, message.CString());
  }
  return log.release();
}
