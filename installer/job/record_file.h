// The files of an install's own record (the install log, the uninstall record and its side
// index), written line by line: each text is flushed as it is written, and the first failure
// (a full disk, a file size limit, a failed close) is kept, so an install never goes on as if
// what it did were recorded. Only regular files are opened, never through a symbolic link, and
// without waiting (a pipe put in their place neither blocks nor takes the record).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/folder_descriptor.h"

class CRecordFile {
 public:
  CRecordFile() = default;
  ~CRecordFile();
  CRecordFile(const CRecordFile&) = delete;
  CRecordFile& operator=(const CRecordFile&) = delete;

  // Opens the file for writing, created when missing: emptied, or appended to with `append`.
  // False, with Error() set, when it cannot be opened or is no regular file.
  bool Open(const std::string& path, bool append);
  // The same of the entry `name` of the open folder, never through a link in its place: the
  // file at `path` as the run reaches it. Undo acts in that folder too.
  bool OpenIn(const platform::FolderDescriptor& folder, const std::string& name,
              const std::string& path, bool append);
  // Writes to the open descriptor `fd` (owned from here on) of a file that becomes the file at
  // `path` once it is written (a record made whole before it gets its name): the hook and the
  // errors name `path`, and Undo only closes it.
  void Adopt(int fd, const std::string& path);
  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_path; }

  // Writes the text straight to the file; false when it did not all reach it, and the file is
  // then cut back to where the text began, so it ends with a whole line. After a failure
  // nothing more is written.
  bool Write(const std::string& text);
  // Cuts the file back to where the last write began when that write was `text`; false when
  // it was not, or the file cannot be cut.
  bool TakeBackLast(const std::string& text);
  // Brings what was written to the disk; false when that fails.
  bool Sync();
  // Closes the file; false when closing it or any write before failed.
  bool Close();
  // Closes the file and takes back what this object wrote: a file Open made is removed, an
  // appended one cut back to its size at Open.
  void Undo();

  bool Failed() const { return m_error != 0; }
  // The error of the first failure ("No space left on device"), or empty.
  std::string Error() const;

  // Test support: asked with the file's path before each write; answering false makes the
  // write fail as on a full disk. An empty function removes the hook.
  using WriteHook = std::function<bool(const std::string& path)>;
  static void SetWriteHook(WriteHook hook);

 private:
  bool Fail(int error);
  bool OpenAt(int folder, const std::string& name, const std::string& path, bool append);
  void CloseFolder();

  int m_fd = -1;
  std::string m_path;
  // The folder it was opened in and its name there (-1: opened by its path).
  int m_folder = -1;
  std::string m_name;
  off_t m_openedSize = 0;
  off_t m_size = 0;
  std::string m_last;  // the last text written
  int m_error = 0;
  bool m_created = false;
  bool m_adopted = false;
};

// The lock of a record file, held by one process at a time (an install, or an uninstall of the
// record): an advisory lock of the open file, which the system releases when its holder ends,
// however it ends. The lock is taken without waiting.
class CRecordLock {
 public:
  enum class Result { kHeld, kBusy, kFailed };
  CRecordLock() = default;
  ~CRecordLock() { Release(); }
  CRecordLock(const CRecordLock&) = delete;
  CRecordLock& operator=(const CRecordLock&) = delete;

  // Locks the regular file at the path (made when missing with `create`). kBusy when another
  // process holds its lock; kFailed (errno set) when it cannot be opened. A file that another
  // holder replaced or removed before letting go is opened again, so that the lock is always
  // that of the file at the path.
  Result Take(const std::string& path, bool create);
  // The same of the entry `name` of the open folder (the file at `path`), never through a link.
  Result TakeIn(const platform::FolderDescriptor& folder, const std::string& name,
                const std::string& path, bool create);
  // Locks the open file `fd`, the file that is (or is about to be) at `path`, without waiting:
  // kHeld, kBusy, or kFailed with errno set.
  static Result LockDescriptor(int fd, const std::string& path);
  // Holds the lock of the open file `fd` (owned from here on), locked with LockDescriptor: a
  // record locked before it got its name.
  void Adopt(int fd);
  void Release();

  // Test support: asked with the path before each lock; an answer other than 0 makes the lock
  // fail with that error (ENOLCK: a file system without locks). An empty function removes it.
  using LockHook = std::function<int(const std::string& path)>;
  static void SetLockHook(LockHook hook);

 private:
  Result TakeAt(int folder, const std::string& name, const std::string& path, bool create);

  int m_fd = -1;
};

// Reads the lines of a regular file (without their line ends; a "\r" before "\n" goes too),
// opened without following a link or waiting; false when it cannot be opened or read or is
// no regular file. A last line without its line end is read as a line too; `cut` tells whether
// there was one (a line cut short: a write that never finished, an edit).
bool ReadRecordLines(const std::string& path, std::vector<std::string>* lines, bool* cut = nullptr);
// The same of the entry `name` of the open folder.
bool ReadRecordLinesIn(const platform::FolderDescriptor& folder, const std::string& name,
                       std::vector<std::string>* lines, bool* cut = nullptr);
