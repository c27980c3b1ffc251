// The side record of an uninstall record. Beside "<name>_uninstaller.tus" (whose lines keep
// their format, so records written before still read) the folder "<name>_uninstaller.files"
// holds an index and a copy of each file the install replaced. The index lines are
//   "root\t<folder>"                 a folder the install wrote into
//   "target\t<path>"                 a file the install is about to write
//   "expect\t<size>\t<hash>\t<path>" a file the install is about to write, as it will be
//   "noted\t<size>\t<hash>\t<path>"  the same, its write noted in the registry ledger first
//   "file\t<size>\t<hash>\t<path>"   a file the install wrote, as it was written
//   "done\t<path>"                   the write of a "target" finished
//   "saved\t<copy>\t<path>"          the file that was at the path before, kept as <copy>
//   "linked\t<copy>"                 <copy> is that file itself (a hard link): the user's own
//   "registry\t<key>\t<name>\t<text>\tabsent"            a registry value the install made
//   "registry\t<key>\t<name>\t<text>\tvalue\t<before>"   one it replaced, and what it held
// (the registry fields with '%', tabs and line breaks written as "%25", "%09", "%0A", "%0D"); a
// note that ends in "\tledger" was noted in the registry ledger too, which then tells what the
// uninstall gives back.
//   "cut"                            the line before was found cut short: it is not used
//   "born"                           a new record was made beside the side record of one that
//                                    was removed by hand: the lines before it are not used
// Every line is written before what it tells of happens, so that after a process ended at any
// moment the record knows what was the product's. A last line without its end is not used,
// and a record holding such a line keeps its side folder.
// The uninstaller acts only below the recorded folders, keeps a file or value whose content
// changed since the install, puts the saved files and values back, and removes what a write
// that never finished (a "target" without its "file") left beside its target.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "installer/job/record_file.h"
#include "installer/ledger/ledger.h"
#include "installer/script/held_folders.h"
#include "platform/folder_descriptor.h"

// The side folder of an uninstall record's path, and its index.
std::string FileRecordFolder(const std::string& recordPath);
std::string FileRecordIndex(const std::string& recordPath);
// The index lines (without their line end) that say a write begins at the path and that it ended.
std::string TargetLine(const std::string& path);
std::string DoneLine(const std::string& path);

// Copies the file at `from` to `to` (replacing what is there in one step) with its mode and its
// access and modification times (a copy kept of a user's file, and the file put back from it,
// are as the user's was), set on the written descriptor before its rename; through the
// descriptor of the folder of `to`, opened inside the sandbox folder when one is set, and never
// through a link at `to` (which is replaced).
bool CopyWithModeAndTimes(const std::string& from, const std::string& to);

// A file's size and a 64-bit hash of its content; false when it is no regular file or
// cannot be read.
bool FileFingerprint(const std::string& path, int64_t* size, uint64_t* hash);
// The same of the file open as `fd` (read from where it stands), which it closes.
bool FileFingerprintOf(int fd, int64_t* size, uint64_t* hash);
// The same as one text ("<size>:<hash>", as the ledger holds it); empty without a file.
std::string FingerprintText(const std::string& path);
// The same of the file open as `fd`, which it closes.
std::string FingerprintTextOf(int fd);

// Writes the side record while an install runs.
class CFileRecordWriter {
 public:
  CFileRecordWriter() = default;
  ~CFileRecordWriter();
  CFileRecordWriter(const CFileRecordWriter&) = delete;
  CFileRecordWriter& operator=(const CFileRecordWriter&) = delete;

  // Creates the side folder of the record at `recordPath` in `recordFolder` (the record's
  // folder, open) and opens its index to append to, never through a link; false when it cannot.
  // What writes of earlier runs that never finished left beside their targets is removed.
  // `born`: the record was made by this run, so that an index already there is what a record
  // removed by hand left, which the new record does not take over.
  bool Open(const platform::FolderDescriptor& recordFolder, const std::string& recordPath,
            bool born = false);
  bool IsOpen() const { return m_index.IsOpen(); }
  // False when closing the index failed.
  bool Close();
  // Closes the index and takes back what this run wrote to it.
  void Undo() { m_index.Undo(); }
  // Brings the index to the disk; false when that (or any write before) failed.
  bool Sync() { return m_index.Sync(); }
  // The index's first write failure, or empty.
  bool Failed() const { return m_index.Failed(); }
  std::string Error() const { return m_index.Error(); }
  const std::string& IndexPath() const { return m_index.Path(); }
  // Records the folder the path lies in (once per folder).
  bool AddRoot(const std::string& path);
  // Records the size and hash of a file the install wrote; nothing for a file whose content
  // was recorded before it was written (AddExpectedFile).
  bool AddInstalledFile(const std::string& path);
  // Records, before the install copies `source` to the path (or writes `text` there), what
  // the path will hold. False when the source cannot be read or the line cannot be written.
  bool AddExpectedFile(const std::string& path, const std::string& source);
  bool AddExpectedText(const std::string& path, const std::string& text);
  // Records that a write begins at the path (what it leaves when it is ended by a kill is then
  // found and removed), and that it ended.
  bool AddTarget(const std::string& path) { return Line(TargetLine(path)); }
  bool AddDone(const std::string& path);
  // Called before the install writes the file at the path: records the path (so that what an
  // interrupted write leaves beside it can be found) and keeps a copy of the regular file
  // there unless the install wrote it itself (in this run, or unchanged since an earlier one)
  // or it is what this record's newest copy of it holds. False when the path cannot be
  // recorded or a file is there that could not be kept.
  // `renamedOver`: the install renames a whole new file over it, so that the file itself is kept
  // (a hard link in the side folder, where the file system has them): nothing is copied.
  bool SaveBeforeReplacing(const std::string& path, bool renamedOver = false);
  // Once the install's write of the path is recorded: the file there, when this record keeps it
  // whole (its newest copy is that very file, linked), is unlinked from the path, so that the
  // install writes a new file; true when it was. EndAside gives the new file the permission bits
  // of the one it replaced (as a replacement gets them), or puts that one back when the write
  // failed.
  bool MoveAside(const std::string& path);
  void EndAside(const std::string& path, bool written);
  // Records what a registry value held before the install writes `text` into it (`existed`
  // false: it was not there). False when that cannot be recorded.
  bool AddRegistryValue(const std::string& key, const std::string& name, const std::string& text,
                        bool existed, const std::string& before);
  // The ledger of the run (null: none may be used), asked for when a file's write is to be
  // noted in it.
  // `unwritten` is told why, when a write over nothing is noted in the record alone because the
  // ledger cannot be written.
  void SetLedger(std::function<CLedger*()> ledger,
                 std::function<void(const std::string& why)> unwritten = {}) {
    m_ledger = std::move(ledger);
    m_unwritten = std::move(unwritten);
  }
  // The folders the run holds open (not owned), through which the files the install replaces
  // are looked at, kept and moved aside; without them the writer holds its own.
  void SetFolders(CHeldFolders* folders) { m_folders = folders; }

 private:
  bool Line(const std::string& text);
  bool AddExpected(const std::string& path, int64_t size, uint64_t hash);
  // Notes in the ledger what the path holds before the install writes the file of the size and
  // hash there, and the copy this record keeps of it. `noted` tells whether it was noted (a
  // damaged ledger, or one that may not be used, notes nothing: the record's own copies then give
  // the file back). False when a line cannot be written.
  bool NoteInLedger(const std::string& path, int64_t size, uint64_t hash, bool* noted);

  CHeldFolders& Folders();
  // The file at the path opened to read, in the folder the run holds and never through a link;
  // -1 when it cannot be.
  int OpenHeld(const std::string& path);
  // A copy this record keeps opened to read, through the side folder's descriptor; -1 when it
  // cannot be.
  int OpenCopy(const std::string& copy) const;

  std::string m_owner;
  std::function<CLedger*()> m_ledger;
  std::function<void(const std::string& why)> m_unwritten;
  CHeldFolders* m_folders = nullptr;
  std::unique_ptr<CHeldFolders> m_ownFolders;

  std::string m_folder;
  // The side folder, open: copies go into it through its descriptor.
  platform::FolderDescriptor m_side;
  CRecordFile m_index;
  std::set<std::string> m_roots;
  // The newest copy this record keeps of each path, and the fingerprints of copies known.
  std::map<std::string, std::string> m_saved;
  std::map<std::string, std::string> m_savedText;
  // The copies that are the file that was at their path itself (hard links).
  std::set<std::string> m_linked;
  // What the paths about to be written held when SaveBeforeReplacing looked (empty: nothing).
  std::map<std::string, std::string> m_before;
  // The modes of the files MoveAside took out of their paths.
  std::map<std::string, mode_t> m_aside;
  std::set<std::string> m_written;
  // Files recorded as about to be written whose write has not ended.
  std::set<std::string> m_expected;
  // The files earlier runs of this record wrote, as they wrote them.
  std::map<std::string, std::set<std::pair<int64_t, uint64_t>>> m_earlier;
  int32_t m_copies = 0;
};

// What a registry value held before an install wrote it.
struct CRegistryValueBefore {
  std::string key;
  std::string name;
  std::string text;  // what the install wrote
  bool existed = false;
  std::string before;
  bool ledger = false;  // noted in the registry ledger too
};

// The side record as the uninstaller reads it.
struct CFileRecord {
  bool present = false;  // a side record was found
  std::vector<std::string> roots;
  std::map<std::string, std::set<std::pair<int64_t, uint64_t>>> installed;
  std::map<std::string, std::string> saved;  // path -> the newest copy's full path
  // path -> the full paths of every copy kept of it, the oldest (the file that was there
  // before the first install) first, then the user's edits that reinstalls replaced.
  std::map<std::string, std::vector<std::string>> copies;
  // The copies of another product's file (not the user's): never kept beside the path.
  std::set<std::string> productCopies;
  // The copies that are the file that was at the path itself (hard links).
  std::set<std::string> linked;
  // The files whose write was begun and never finished ("target" without a later "file").
  std::vector<std::string> unfinished;
  // The files whose writes were noted in the registry ledger.
  std::set<std::string> noted;
  std::vector<CRegistryValueBefore> registry;  // in the order written
  // A line was cut short (its end missing, or a "cut" line after it): the record is not whole,
  // and its side folder is kept.
  bool cut = false;
};

// Reads the side record of the uninstall record (absent: `present` stays false).
CFileRecord ReadFileRecord(const std::string& recordPath);
// The same, read through the side folder open as `side`.
CFileRecord ReadFileRecordIn(const platform::FolderDescriptor& side, const std::string& recordPath);

// Marks the side record of a record about to be made anew ("born"), when one is there: what it
// holds is the record removed by hand's. Written before the record is made, so that a run ended
// between the two leaves the mark to the run after it. False when the mark cannot be written.
// `recordFolder` is the record's folder, open: the side record is reached through it.
bool MarkRecordReborn(const platform::FolderDescriptor& recordFolder,
                      const std::string& recordPath);
