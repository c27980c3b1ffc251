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

// A hidden name beside `name` in the folder that no other writer picks, of the form of the
// temporaries a later run recognises and removes (platform::IsTemporaryNameFor).
std::string HiddenPath(const std::string& folder, const std::string& name) {
  static std::atomic<unsigned> counter{0};
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned long mix = static_cast<unsigned long>(getpid()) * 2654435761ul ^
                            static_cast<unsigned long>(now.tv_nsec) ^
                            (static_cast<unsigned long>(counter++) << 20);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08lx.tmp", mix & 0xFFFFFFFFul);
  return (folder == "/" ? "" : folder) + "/." + (name.size() > 200 ? name.substr(0, 200) : name) +
         suffix;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Why the record at the path cannot be locked, named: what stands in its place, or the error.
std::string LockFailure(const std::string& path, int error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return "its uninstall record " + path + " is a folder";
  }
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return "its uninstall record " + path + " is a symbolic link";
  }
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return "its uninstall record " + path + " is no regular file";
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

// Makes the record at `path` in its folder, whole with its first lines and locked before it gets
// its name, so that no process sees it without its head and a process ended at any moment
// leaves it whole or not at all: an unnamed file of the folder is written and then linked to the
// name; where the file system has no unnamed files or no hard links (vfat, exFAT), a hidden file
// (which a later run removes) is written and renamed to the name without replacing anything.
// kThere when another process made the record first (nothing is made); kFailed, with `error`
// set.
Birth BearRecord(const std::string& path, const std::vector<std::string>& lines, CRecordLock& lock,
                 std::string* error) {
  const std::string folder = FolderOf(path);
  platform::FolderDescriptor at;
  for (const bool unnamed : {true, false}) {
    std::string temporary;
    int fd = -1;
    if (unnamed) {
      fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (fd < 0) continue;  // a file system without unnamed files
    } else {
      if (!at.Open(folder)) {
        *error = std::strerror(at.Error());
        return Birth::kFailed;
      }
      for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = NameOf(HiddenPath(folder, NameOf(path)));
        fd = at.OpenEntry(temporary, O_CREAT | O_EXCL | O_RDWR, 0666);
        if (fd < 0 && errno != EEXIST) break;
      }
      if (fd < 0) {
        *error = std::strerror(errno);
        return Birth::kFailed;
      }
    }
    const CRecordLock::Result locked = CRecordLock::LockDescriptor(fd, path);
    if (locked != CRecordLock::Result::kHeld) *error = LockFailure(path, errno);
    int linked = -1;
    int linkError = 0;
    if (locked == CRecordLock::Result::kHeld && WriteFirstLines(fd, path, lines, error)) {
      if (unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
      } else {
        linked =
            platform::RenameWithoutReplacing(at.Get(), temporary, at.Get(), NameOf(path)) ? 0 : -1;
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

// The folders of a staging folder that leads to the record: the staging folder, then one per
// component of `rest` ("/A/B"), deepest last.
std::vector<std::string> StagedChain(const std::string& staging, const std::string& rest) {
  std::vector<std::string> chain = {staging};
  for (size_t at = 1; at <= rest.size();) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    chain.push_back(staging + rest.substr(0, end));
    at = end + 1;
  }
  return chain;
}

// Removes a staging folder that holds nothing but its chain of folders and, in the deepest, the
// record named `record`; one that holds anything else stays.
void RemoveStaging(const std::string& staging, const std::string& rest, const std::string& record) {
  const std::vector<std::string> chain = StagedChain(staging, rest);
  size_t depth = 0;
  for (; depth < chain.size(); ++depth) {
    struct stat st {};
    if (lstat(chain[depth].c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(chain[depth], error)) {
      const std::string name = item.path().filename().string();
      const bool expected =
          depth + 1 < chain.size()
              ? item.path().string() == chain[depth + 1]
              : name == record && item.is_regular_file(error) && !item.is_symlink(error);
      if (!expected) return;
    }
    if (error) return;
  }
  if (depth == chain.size()) unlink((chain.back() + "/" + record).c_str());
  for (size_t i = depth; i-- > 0;) rmdir(chain[i].c_str());
}

// The lock of a staging folder, held by the run that makes it until it is renamed into place or
// removed: a staging folder whose lock can be taken is one a run ended while it made it. The
// descriptor of the locked folder, still at its name; -1 when it cannot be locked (another run
// holds it) or was taken away before it was.
int LockStaging(const std::string& staging) {
  const int fd = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  int locked = 0;
  while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  struct stat held {};
  struct stat named {};
  if (locked != 0 || fstat(fd, &held) != 0 || lstat(staging.c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    close(fd);
    return -1;
  }
  return fd;
}

// Makes the missing folders of the record's folder (`missing`, outermost first) with the record
// in them, whole with its first lines and locked: made under a hidden name beside the outermost
// and renamed into place once the record is written, so that a process ended at any moment
// leaves the folders with their record, or a hidden folder that the next run of the install
// removes. Answers as BearRecord does.
Birth BearRecordWithFolders(const std::string& path, const std::vector<std::string>& missing,
                            const std::vector<std::string>& lines, CRecordLock& lock,
                            std::string* error) {
  const std::string& top = missing.front();
  const std::string parent = FolderOf(top);
  const std::string folder = FolderOf(path);
  const std::string rest = folder.substr(top.size());
  const std::string record = NameOf(path);
  // What a run ended while it made them left.
  std::error_code listing;
  for (const auto& item : std::filesystem::directory_iterator(parent, listing)) {
    const std::string name = item.path().filename().string();
    if (!platform::IsTemporaryNameFor(name, NameOf(top))) continue;
    // One another run is making now holds its lock: it is that run's.
    const int dead = LockStaging(item.path().string());
    if (dead < 0) continue;
    RemoveStaging(item.path().string(), rest, record);
    close(dead);
  }
  std::string staging;
  int held = -1;
  for (int attempt = 0; attempt < 100 && held < 0; ++attempt) {
    staging = HiddenPath(parent, NameOf(top));
    if (mkdir(staging.c_str(), 0777) == 0) {
      // Another run's sweep may take it before it is locked: then another name is tried.
      held = LockStaging(staging);
      if (held < 0) rmdir(staging.c_str());
      continue;
    }
    if (errno != EEXIST) break;
  }
  if (held < 0) {
    *error = std::strerror(errno);
    return Birth::kFailed;
  }
  int fd = -1;
  if (VInstall::VFileManager::CreateDirectoryAtPath((staging + rest).c_str(), 0777)) {
    fd = open((staging + rest + "/" + record).c_str(),
              O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
  }
  bool ready = fd >= 0;
  if (!ready) *error = std::strerror(errno);
  if (ready && CRecordLock::LockDescriptor(fd, path) != CRecordLock::Result::kHeld) {
    *error = LockFailure(path, errno);
    ready = false;
  }
  ready = ready && WriteFirstLines(fd, path, lines, error);
  // Never over a folder another process made meanwhile.
  int renamed = -1;
  platform::FolderDescriptor above;
  if (ready && above.Open(parent)) {
    renamed =
        platform::RenameWithoutReplacing(above.Get(), NameOf(staging), above.Get(), NameOf(top))
            ? 0
            : -1;
  }
  if (renamed == 0) {
    close(held);
    lock.Adopt(fd);
    return Birth::kBorn;
  }
  if (fd >= 0) close(fd);
  RemoveStaging(staging, rest, record);
  close(held);
  if (!ready) return Birth::kFailed;
  // Another process made the folders first: the record is made in them.
  if (!VInstall::VFileManager::CreateDirectoryAtPath(folder.c_str(), 0777)) {
    *error = std::strerror(errno);
    return Birth::kFailed;
  }
  return BearRecord(path, lines, lock, error);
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
  struct stat side {};
  m_sideFolderExisted = lstat(FileRecordFolder(m_uninstallPath).c_str(), &side) == 0;
  m_recordExisted = lstat(m_uninstallPath.c_str(), &side) == 0;
  // The record's first lines: its head and the folders made for the log, outermost first. A
  // record that is not there yet is made with them, and with the missing folders around it.
  const std::vector<std::string> missing =
      VInstall::VFileManager::MissingFolders(FolderOf(m_uninstallPath));
  std::vector<std::string> made = madeBefore;
  made.insert(made.end(), missing.begin(), missing.end());
  std::vector<std::string> first = {UninstallHead(name)};
  for (const std::string& path : made)
    first.push_back(UninstallPrefix(kUninstallFolder) + path + "\n");
  bool born = false;
  if (!m_recordExisted) {
    // The side record of a record removed by hand is marked before the new record is made.
    if (m_sideFolderExisted && !MarkRecordReborn(m_uninstallPath)) {
      m_openError = "its side record cannot be marked";
      return false;
    }
    const Birth birth =
        missing.empty()
            ? BearRecord(m_uninstallPath, first, m_recordLock, &m_openError)
            : BearRecordWithFolders(m_uninstallPath, missing, first, m_recordLock, &m_openError);
    if (birth == Birth::kFailed) return false;  // nothing was made
    born = birth == Birth::kBorn;
    m_recordExisted = !born;
  }
  // One install or uninstall of the record at a time.
  const CRecordLock::Result lock =
      born ? CRecordLock::Result::kHeld : m_recordLock.Take(m_uninstallPath, false);
  if (lock != CRecordLock::Result::kHeld) {
    m_openError = lock == CRecordLock::Result::kBusy
                      ? "an uninstall or another install of " + name +
                            " is running; try again when it has finished"
                      : LockFailure(m_uninstallPath, errno);
    return false;
  }
  // The record first: the folders earlier runs made, which this run may empty again, are
  // read from it once it is known to be a regular file.
  // A record whose last line lost its end (an edit) has it ended before this run's head.
  bool cut = false;
  if (m_uninstall.Open(m_uninstallPath, true)) {
    std::vector<std::string> lines;
    ReadRecordLines(m_uninstallPath, &lines, &cut);
    const std::string prefix = UninstallPrefix(kUninstallFolder);
    for (const std::string& line : lines) {
      if (line.compare(0, prefix.size(), prefix) == 0)
        m_madeFolders.insert(line.substr(prefix.size()));
    }
    if (!m_files.Open(m_uninstallPath, born)) m_openError = "its side record cannot be made";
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
  if (m_files.IsOpen()) m_log.Open(m_logPath, false);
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
  if (!m_recordExisted && !m_uninstallPath.empty()) unlink(m_uninstallPath.c_str());
  m_files.Undo();
  if (!m_sideFolderExisted) rmdir(FileRecordFolder(m_uninstallPath).c_str());
  m_recordLock.Release();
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

std::vector<std::string> LeftLogFolders(const std::string& logFolder, const std::string& name,
                                        const std::function<bool(const std::string&)>& recorded) {
  const std::set<std::string> own = {name + "_installLog.log", name + "_uninstaller.tus",
                                     name + "_uninstaller.files"};
  std::vector<std::string> left;
  std::string below;
  for (std::string at = logFolder;
       at.size() > 1 && !IsProtectedPath(VString(at.c_str())) && !recorded(at);
       at = at.substr(0, std::max<size_t>(at.find_last_of('/'), 1))) {
    std::error_code error;
    bool alone = true;
    for (const auto& item : std::filesystem::directory_iterator(at, error)) {
      const std::string entry = item.path().filename().string();
      alone = alone && (below.empty() ? own.count(entry) != 0 : entry == below);
    }
    if (error || !alone) break;
    left.insert(left.begin(), at);
    below = at.substr(at.find_last_of('/') + 1);
  }
  return left;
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
  // The folders that are missing, outermost first: the log's Open makes them (the mode masked
  // by the umask: not writable for everyone) and records each, so the uninstaller can remove
  // every folder the install made.
  const std::vector<std::string> missing = VInstall::VFileManager::MissingFolders(folder.CString());
  if (!VFoundation::VFileManager::IsDirectoryAtPath(
          missing.empty() ? folder.CString() : FolderOf(missing.front()).c_str())) {
    throw VFoundation::VException(0, nullptr, "Failed to create the log file folder path");
  }
  VFoundation::VOwned<CInstallLog> log(new CInstallLog());
  if (!log->Open(folder, name, madeBefore)) {
    // The folders made for the log go again: a failed start leaves nothing behind.
    VInstall::VFileManager::RemoveEmptyFolders(missing);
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
  if (missing.empty()) {
    for (const std::string& path : LeftLogFolders(
             folder.CString(), name.CString(),
             [&log](const std::string& at) { return log->MadeFolder(VString(at.c_str())); })) {
      log->WriteUninstallEntry(VString(path.c_str()), kUninstallFolder);
    }
  }
  if (log->WriteFailed()) {
    const std::string failure = log->GetFailedFile();
    log->Abandon();
    VInstall::VFileManager::RemoveEmptyFolders(missing);
    VString message;
    message.Format("Cannot write %s. The installation was not started", failure.c_str());
    throw VFoundation::VException(0, nullptr, message.CString());
  }
  return log.release();
}
