#include "installer/job/file_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "installer/framework/file_operations.h"
#include "installer/ledger/ledger_lines.h"
#include "installer/script/install_paths.h"

namespace {

constexpr const char* kIndexName = "index";

// 64-bit FNV-1a: a change of the user's is seen, no secret is kept.
constexpr uint64_t kFingerprintStart = 1469598103934665603ull;

uint64_t FingerprintStep(uint64_t value, const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    value = (value ^ static_cast<unsigned char>(data[i])) * 1099511628211ull;
  }
  return value;
}

}  // namespace

std::string FileRecordFolder(const std::string& recordPath) {
  std::string base = recordPath;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".tus") == 0)
    base.resize(base.size() - 4);
  return base + ".files";
}

std::string FileRecordIndex(const std::string& recordPath) {
  return FileRecordFolder(recordPath) + "/" + kIndexName;
}

std::string TargetLine(const std::string& path) { return "target\t" + path; }

std::string DoneLine(const std::string& path) { return "done\t" + path; }

bool CopyWithModeAndTimes(const std::string& from, const std::string& to) {
  const size_t slash = to.find_last_of('/');
  if (slash == std::string::npos) return false;
  platform::FolderDescriptor folder;
  return folder.Open(slash == 0 ? "/" : to.substr(0, slash), SandboxFolder()) &&
         VInstall::VFileManager::CopyFileInto(from.c_str(), folder, to.substr(slash + 1), true);
}

bool FileFingerprint(const std::string& path, int64_t* size, uint64_t* hash) {
  return FileFingerprintOf(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW), size,
                           hash);
}

bool FileFingerprintOf(int fd, int64_t* size, uint64_t* hash) {
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  uint64_t value = kFingerprintStart;
  int64_t total = 0;
  char block[65536];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    value = FingerprintStep(value, block, static_cast<size_t>(n));
    total += n;
  }
  close(fd);
  *size = total;
  *hash = value;
  return true;
}

std::string FingerprintText(const std::string& path) {
  return FingerprintTextOf(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
}

std::string FingerprintTextOf(int fd) {
  int64_t size = 0;
  uint64_t hash = 0;
  if (!FileFingerprintOf(fd, &size, &hash)) return {};
  return std::to_string(size) + ":" + std::to_string(hash);
}

CFileRecordWriter::~CFileRecordWriter() { Close(); }

CHeldFolders& CFileRecordWriter::Folders() {
  if (m_folders == nullptr) {
    m_ownFolders = std::make_unique<CHeldFolders>();
    m_folders = m_ownFolders.get();
  }
  return *m_folders;
}

bool CFileRecordWriter::Open(const platform::FolderDescriptor& recordFolder,
                             const std::string& recordPath, bool born) {
  m_folder = FileRecordFolder(recordPath);
  m_owner = recordPath;
  // The side folder is the install's own, made and opened in the record's folder as the run
  // holds it: a link in its place is not followed.
  if (!m_side.OpenIn(recordFolder, NameOfPath(m_folder), true, 0700)) return false;
  const CFileRecord earlier = ReadFileRecordIn(m_side, recordPath);
  const bool takenOver = born && earlier.present;
  if (!takenOver) {
    m_earlier = earlier.installed;
    m_saved = earlier.saved;
    m_linked = earlier.linked;
  }
  if (!m_index.OpenIn(m_side, kIndexName, m_folder + "/" + kIndexName, true)) return false;
  // A last line cut short is ended and marked, so that no line written now is read as its end.
  std::vector<std::string> lines;
  bool cut = false;
  if (ReadRecordLinesIn(m_side, kIndexName, &lines, &cut) && cut && !m_index.Write("\ncut\n")) {
    return false;
  }
  if (takenOver && !m_index.Write("born\n")) return false;
  // Copies of earlier runs keep their names.
  for (struct stat st{}; m_side.Stat(std::to_string(m_copies), &st);) ++m_copies;
  // A run that was ended while it wrote a file (kill -9, a power cut) left the file's
  // temporary beside it; this run takes it away, listed and removed in the folder it holds.
  std::vector<std::string> targets = earlier.unfinished;
  targets.push_back(recordPath);                       // an uninstall's rewrite of the record
  std::map<std::string, std::set<std::string>> names;  // folder -> its targets' names
  for (const std::string& target : targets) {
    if (target.size() > 1 && target[0] == '/')
      names[FolderOfPath(target)].insert(NameOfPath(target));
  }
  for (const auto& [path, targetNames] : names) {
    const auto folder = Folders().Open(path);
    if (folder == nullptr) continue;
    for (const std::string& temporary :
         VInstall::VFileManager::LeftoverTemporaries(*folder, targetNames)) {
      folder->Remove(temporary);
    }
  }
  return true;
}

bool CFileRecordWriter::Close() {
  m_side.Close();
  return m_index.Close();
}

bool CFileRecordWriter::Line(const std::string& text) {
  if (!m_index.IsOpen()) return !m_index.Failed();
  // A line break would forge lines; the callers refuse such paths before they get here.
  if (text.find_first_of("\r\n") != std::string::npos) return false;
  return m_index.Write(text + "\n");
}

bool CFileRecordWriter::AddRoot(const std::string& path) {
  const std::string root = InstallBaseFolder(path);
  return !m_roots.insert(root).second || Line("root\t" + root);
}

int CFileRecordWriter::OpenHeld(const std::string& path) {
  const auto folder = Folders().Open(FolderOfPath(path));
  return folder != nullptr ? folder->OpenEntry(NameOfPath(path), O_RDONLY | O_NONBLOCK) : -1;
}

int CFileRecordWriter::OpenCopy(const std::string& copy) const {
  return FolderOfPath(copy) == m_folder ? m_side.OpenEntry(NameOfPath(copy), O_RDONLY | O_NONBLOCK)
                                        : -1;
}

bool CFileRecordWriter::AddInstalledFile(const std::string& path) {
  m_before.erase(path);
  if (m_expected.count(path) != 0) return true;
  int64_t size = 0;
  uint64_t hash = 0;
  // Read in the folder the run holds, never through a link.
  if (!FileFingerprintOf(OpenHeld(path), &size, &hash)) return true;
  m_written.insert(path);
  return Line("file\t" + std::to_string(size) + "\t" + std::to_string(hash) + "\t" + path);
}

bool CFileRecordWriter::AddExpectedFile(const std::string& path, const std::string& source) {
  int64_t size = 0;
  uint64_t hash = 0;
  if (!FileFingerprint(source, &size, &hash)) return false;
  return AddExpected(path, size, hash);
}

bool CFileRecordWriter::AddExpectedText(const std::string& path, const std::string& text) {
  return AddExpected(path, static_cast<int64_t>(text.size()),
                     FingerprintStep(kFingerprintStart, text.data(), text.size()));
}

bool CFileRecordWriter::NoteInLedger(const std::string& path, int64_t size, uint64_t hash,
                                     bool* noted) {
  *noted = false;
  CLedger* ledger = m_ledger ? m_ledger() : nullptr;
  // A damaged ledger, or one that may not be opened here: the record's own copies give the
  // user's file back.
  if (ledger == nullptr || !ledger->IsReadable()) return true;
  // What the path holds now, as SaveBeforeReplacing found it just before.
  const auto found = m_before.find(path);
  const std::string before =
      found != m_before.end() ? found->second : FingerprintTextOf(OpenHeld(path));
  if (found != m_before.end()) m_before.erase(found);
  const bool existed = !before.empty();
  // The copy this record keeps of it, if it keeps one.
  std::string copy;
  const auto saved = m_saved.find(path);
  if (existed && saved != m_saved.end()) {
    auto text = m_savedText.find(saved->second);
    if (text == m_savedText.end()) {
      text = m_savedText.emplace(saved->second, FingerprintTextOf(OpenCopy(saved->second))).first;
    }
    if (text->second == before) copy = saved->second;
  }
  // The decision step says what the write replaces; a copy of another product's file (not the
  // user's) is marked first, so that an uninstall that cannot use the ledger may put it back,
  // never beside.
  const CKept kept = copy.empty() ? CKept() : CKept{copy, m_owner, m_linked.count(copy) != 0};
  if (!ledger->NoteInstall(true, path, "", m_owner, existed ? CHeld::Of(before) : CHeld::Nothing(),
                           CHeld::Of(std::to_string(size) + ":" + std::to_string(hash)), kept,
                           [&](bool product) {
                             return copy.empty() || !product ||
                                    Line("product\t" + copy.substr(copy.find_last_of('/') + 1));
                           })) {
    // A write over nothing replaces nothing of anyone's: the record's own line says it is the
    // product's, and its uninstall removes it, when the ledger cannot be written.
    if (existed || !ledger->IsReadable() || ledger->WriteProblem().empty()) return false;
    if (m_unwritten) m_unwritten(ledger->WriteProblem());
    return true;
  }
  *noted = true;
  return true;
}

bool CFileRecordWriter::AddExpected(const std::string& path, int64_t size, uint64_t hash) {
  bool noted = false;
  if (m_index.IsOpen() && !NoteInLedger(path, size, hash, &noted)) return false;
  m_written.insert(path);
  m_expected.insert(path);
  return Line(std::string(noted ? "noted\t" : "expect\t") + std::to_string(size) + "\t" +
              std::to_string(hash) + "\t" + path);
}

bool CFileRecordWriter::AddDone(const std::string& path) {
  m_expected.erase(path);
  return Line(DoneLine(path));
}

bool CFileRecordWriter::SaveBeforeReplacing(const std::string& path, bool renamedOver) {
  if (!m_index.IsOpen()) return !m_index.Failed();
  if (!Line(TargetLine(path))) return false;
  m_before.erase(path);
  // The file there is looked at, kept and linked through the folder the run holds open.
  const auto folder = Folders().Open(FolderOfPath(path));
  const std::string entry = NameOfPath(path);
  struct stat st {};
  if (folder == nullptr || !folder->Stat(entry, &st)) {
    // A folder the install may not act in keeps what it holds: the write is refused there.
    if (folder == nullptr && errno != ENOENT) return false;
    m_before.emplace(path, "");
    return true;
  }
  if (!S_ISREG(st.st_mode)) return true;
  if (m_written.count(path) != 0) return true;
  int64_t size = 0;
  uint64_t hash = 0;
  if (FileFingerprintOf(folder->OpenEntry(entry, O_RDONLY | O_NONBLOCK), &size, &hash)) {
    m_before[path] = std::to_string(size) + ":" + std::to_string(hash);
    const auto earlier = m_earlier.find(path);
    if (earlier != m_earlier.end() && earlier->second.count({size, hash}) != 0) {
      return true;  // the product's own file of an earlier run
    }
    // What the newest copy holds is kept already: the user's file from before, unchanged. A
    // file the user changed since (an edit of the product's file) is kept as well.
    const auto saved = m_saved.find(path);
    int64_t savedSize = 0;
    uint64_t savedHash = 0;
    if (saved != m_saved.end() &&
        FileFingerprintOf(OpenCopy(saved->second), &savedSize, &savedHash) && savedSize == size &&
        savedHash == hash) {
      return true;
    }
  }
  // A name something took since (a link among them) is passed over, and the copy, with the
  // user's mode and times, goes in through the side folder's descriptor: it is never written
  // through a link.
  std::string name = std::to_string(m_copies++);
  for (; m_side.Stat(name, &st); name = std::to_string(m_copies++)) {
  }
  const std::string copy = m_folder + "/" + name;
  // A file the install renames its own over is kept by a hard link into the side folder where
  // the file system has them (the link names what is at the path, never what a link there
  // points at); otherwise it is copied in.
  const bool linked =
      renamedOver && linkat(folder->Get(), entry.c_str(), m_side.Get(), name.c_str(), 0) == 0;
  if (!linked && !VInstall::VFileManager::CopyEntryInto(*folder, entry, m_side, name, true)) {
    return false;
  }
  if (!Line("saved\t" + name + "\t" + path)) return false;
  if (linked) {
    if (!Line("linked\t" + name)) return false;
    m_linked.insert(copy);
  }
  m_saved[path] = copy;
  const auto before = m_before.find(path);
  if (before != m_before.end()) m_savedText[copy] = before->second;
  return true;
}

bool CFileRecordWriter::MoveAside(const std::string& path) {
  const auto saved = m_saved.find(path);
  if (saved == m_saved.end()) return false;
  const auto folder = Folders().Open(FolderOfPath(path));
  struct stat file {};
  struct stat copy {};
  if (folder == nullptr || !folder->Stat(NameOfPath(path), &file) ||
      !m_side.Stat(NameOfPath(saved->second), &copy) || !S_ISREG(file.st_mode) ||
      file.st_dev != copy.st_dev || file.st_ino != copy.st_ino ||
      unlinkat(folder->Get(), NameOfPath(path).c_str(), 0) != 0) {
    return false;
  }
  m_aside[path] = file.st_mode;
  return true;
}

void CFileRecordWriter::EndAside(const std::string& path, bool written) {
  const auto aside = m_aside.find(path);
  if (aside == m_aside.end()) return;
  // In the folder it was taken out of, held open since (a folder that cannot be reached any
  // more leaves it in the record, which gives it back).
  const auto folder = Folders().Open(FolderOfPath(path));
  const std::string entry = NameOfPath(path);
  if (folder != nullptr && written) {
    const int fd = folder->OpenEntry(entry, O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
      (void)fchmod(fd, aside->second & 0777);
      close(fd);
    }
  } else if (folder != nullptr) {
    const std::string& copy = m_saved[path];
    if (linkat(m_side.Get(), NameOfPath(copy).c_str(), folder->Get(), entry.c_str(), 0) != 0) {
      VInstall::VFileManager::CopyFileInto(copy.c_str(), *folder, entry, true);
    }
  }
  m_aside.erase(aside);
}

bool CFileRecordWriter::AddRegistryValue(const std::string& key, const std::string& name,
                                         const std::string& text, bool existed,
                                         const std::string& before) {
  return Line("registry\t" + EscapeLineField(key) + "\t" + EscapeLineField(name) + "\t" +
              EscapeLineField(text) +
              (existed ? "\tvalue\t" + EscapeLineField(before) : "\tabsent") + "\tledger");
}

namespace {

// The side record of the folder `folder` from its index's lines.
CFileRecord RecordOfLines(const std::string& folder, std::vector<std::string> lines, bool lastCut) {
  CFileRecord record;
  record.cut = lastCut;
  record.present = true;
  if (record.cut) lines.pop_back();  // a line cut short is not used
  // A line a "cut" line follows is not used.
  std::vector<std::string> whole;
  for (std::string& line : lines) {
    if (line != "cut") {
      whole.push_back(std::move(line));
    } else {
      record.cut = true;
      if (!whole.empty()) whole.pop_back();
    }
  }
  lines.swap(whole);
  std::set<std::string> unfinished;
  for (const std::string& line : lines) {
    if (line == "born") {
      // What a record removed by hand left: the record made since does not take it over (the
      // writes it began that never finished are still found).
      const bool cut = record.cut;
      record = CFileRecord();
      record.present = true;
      record.cut = cut;
      continue;
    }
    std::vector<std::string> fields;
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
      const size_t tab = line.find('\t', start);
      if (tab == std::string::npos) break;
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    fields.push_back(line.substr(start));  // the path is last and may hold tabs
    if (fields[0] == "root" && fields.size() >= 2) {
      record.roots.push_back(line.substr(5));
    } else if (fields[0] == "target" && fields.size() >= 2) {
      unfinished.insert(line.substr(7));
    } else if ((fields[0] == "file" || fields[0] == "expect" || fields[0] == "noted") &&
               fields.size() == 4) {
      record.installed[fields[3]].insert({std::strtoll(fields[1].c_str(), nullptr, 10),
                                          std::strtoull(fields[2].c_str(), nullptr, 10)});
      if (fields[0] == "file") unfinished.erase(fields[3]);
      if (fields[0] == "noted") record.noted.insert(fields[3]);
    } else if (fields[0] == "done" && fields.size() >= 2) {
      unfinished.erase(line.substr(5));
    } else if (fields[0] == "saved" && fields.size() >= 3) {
      const std::string path = line.substr(6 + fields[1].size() + 1);
      const std::string& copy = fields[1];
      if (copy.find('/') == std::string::npos && copy != "." && copy != ".." && !copy.empty()) {
        std::string& saved = record.saved[path];
        saved.assign(folder).append("/").append(copy);
        record.copies[path].push_back(saved);
      }
    } else if (fields[0] == "product" && fields.size() >= 2 &&
               fields[1].find('/') == std::string::npos) {
      record.productCopies.insert(folder + "/" + fields[1]);
    } else if (fields[0] == "linked" && fields.size() >= 2 &&
               fields[1].find('/') == std::string::npos) {
      record.linked.insert(folder + "/" + fields[1]);
    } else if (fields[0] == "registry") {
      const std::vector<std::string> parts = SplitLineFields(line);
      const bool ledger = !parts.empty() && parts.back() == "ledger";
      const size_t count = parts.size() - (ledger ? 1 : 0);
      const bool absent = count == 5 && parts[4] == "absent";
      const bool value = count == 6 && parts[4] == "value";
      if (absent || value) {
        record.registry.push_back(
            {parts[1], parts[2], parts[3], value, value ? parts[5] : "", ledger});
      }
    }
  }
  record.unfinished.assign(unfinished.begin(), unfinished.end());
  return record;
}

}  // namespace

CFileRecord ReadFileRecord(const std::string& recordPath) {
  const std::string folder = FileRecordFolder(recordPath);
  std::vector<std::string> lines;
  bool cut = false;
  if (!ReadRecordLines(folder + "/" + kIndexName, &lines, &cut)) return {};
  return RecordOfLines(folder, std::move(lines), cut);
}

CFileRecord ReadFileRecordIn(const platform::FolderDescriptor& side,
                             const std::string& recordPath) {
  std::vector<std::string> lines;
  bool cut = false;
  if (!ReadRecordLinesIn(side, kIndexName, &lines, &cut)) return {};
  return RecordOfLines(FileRecordFolder(recordPath), std::move(lines), cut);
}

bool MarkRecordReborn(const platform::FolderDescriptor& recordFolder,
                      const std::string& recordPath) {
  platform::FolderDescriptor side;
  std::vector<std::string> lines;
  bool cut = false;
  if (!side.OpenIn(recordFolder, NameOfPath(FileRecordFolder(recordPath))) ||
      !ReadRecordLinesIn(side, kIndexName, &lines, &cut)) {
    return true;  // no side record
  }
  CRecordFile file;
  if (!file.OpenIn(side, kIndexName, FileRecordIndex(recordPath), true)) return false;
  // A last line cut short is ended and marked first, so that the mark is a line of its own.
  const bool marked = file.Write(cut ? "\ncut\nborn\n" : "born\n");
  return file.Close() && marked;
}
