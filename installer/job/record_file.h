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

class CRecordFile {
 public:
  CRecordFile() = default;
  ~CRecordFile();
  CRecordFile(const CRecordFile&) = delete;
  CRecordFile& operator=(const CRecordFile&) = delete;

  // Opens the file for writing, created when missing: emptied, or appended to with `append`.
  // False, with Error() set, when it cannot be opened or is no regular file.
  bool Open(const std::string& path, bool append);
  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_path; }

  // Writes the text straight to the file; false when it did not all reach it, and the file is
  // then cut back to where the text began, so it ends with a whole line. After a failure
  // nothing more is written.
  bool Write(const std::string& text);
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

  int m_fd = -1;
  std::string m_path;
  off_t m_openedSize = 0;
  off_t m_size = 0;
  int m_error = 0;
  bool m_created = false;
};

// Reads the lines of a regular file (without their line ends; a "\r" before "\n" goes too),
// opened without following a link or waiting; false when it cannot be opened or read or is
// no regular file.
bool ReadRecordLines(const std::string& path, std::vector<std::string>* lines);
