// The side record of an uninstall record. Beside "<name>_uninstaller.tus" (whose lines keep
// their format, so records written before still read) the folder "<name>_uninstaller.files"
// holds an index and a copy of each file the install replaced. The index lines are
//   "root\t<folder>"                 a folder the install wrote into
//   "file\t<size>\t<hash>\t<path>"   a file the install wrote, as it was written
//   "saved\t<copy>\t<path>"          the file that was at the path before, kept as <copy>
// The uninstaller acts only below the recorded folders, keeps a file whose content changed
// since the install, and puts the saved files back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The side folder of an uninstall record's path.
std::string FileRecordFolder(const std::string& recordPath);

// A file's size and a 64-bit hash of its content; false when it is no regular file or
// cannot be read.
bool FileFingerprint(const std::string& path, int64_t* size, uint64_t* hash);

// Writes the side record while an install runs.
class CFileRecordWriter {
 public:
  CFileRecordWriter() = default;
  ~CFileRecordWriter();
  CFileRecordWriter(const CFileRecordWriter&) = delete;
  CFileRecordWriter& operator=(const CFileRecordWriter&) = delete;

  // Creates the side folder and opens its index to append to; false when it cannot.
  bool Open(const std::string& recordPath);
  void Close();
  // Records the folder the path lies in (once per folder).
  void AddRoot(const std::string& path);
  // Records the size and hash of a file the install wrote.
  void AddInstalledFile(const std::string& path);
  // Keeps a copy of the regular file at the path before the install replaces it, unless
  // this record already holds one of it or the install wrote it itself (in this run, or
  // unchanged since an earlier one). False when a file is there that could not be kept.
  bool SaveBeforeReplacing(const std::string& path);

 private:
  void Line(const std::string& text);

  std::string m_folder;
  std::FILE* m_index = nullptr;
  std::set<std::string> m_roots;
  std::set<std::string> m_saved;
  std::set<std::string> m_written;
  // The files earlier runs of this record wrote, as they wrote them.
  std::map<std::string, std::set<std::pair<int64_t, uint64_t>>> m_earlier;
  int32_t m_copies = 0;
};

// The side record as the uninstaller reads it.
struct CFileRecord {
  bool present = false;  // a side record was found
  std::vector<std::string> roots;
  std::map<std::string, std::set<std::pair<int64_t, uint64_t>>> installed;
  std::map<std::string, std::string> saved;  // path -> copy's full path (the first kept)
};

// Reads the side record of the uninstall record (absent: `present` stays false).
CFileRecord ReadFileRecord(const std::string& recordPath);
