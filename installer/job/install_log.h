// The install log and the uninstall script of one install run, both in the log folder:
// "<name>_installLog.log", a fixed-width table of what each instruction did after a dump of
// the parsed script, and "<name>_uninstaller.tus", the list of what the install created
// (appended to: every run adds a head and its entries). Every line ends in '\n' and is
// flushed as it is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "installer/job/file_record.h"
#include "installer/job/record_file.h"
#include "installer/job/run_ledger.h"
#include "installer/script/log_writer.h"

class CInstallScript;
class CInstallerVariable;
class CInstallerPage;
class CInstallerSection;

// Where the rows' full texts also go (the install progress page's list).
class IInstallMessageList {
 public:
  virtual ~IInstallMessageList() = default;
  virtual void AddMessage(const VFoundation::VString& text) = 0;
};

class CInstallLog : public VFoundation::VObject, public IInstallLogWriter {
  VDECLARE_CLASS(CInstallLog)  // Create makes an unopened log

  // Width of the text column of a row; the whole row is kRowWidth characters.
  static constexpr int kTextWidth = 240;
  static constexpr int kRowWidth = 252;

  CInstallLog();
  ~CInstallLog() override;

  // Opens the install log (emptied), the uninstall script (appended to) and its side record
  // in the folder and writes the date line and the uninstall head, followed by a "[Folder],"
  // entry for each folder of `madeBefore` (folders made for the install before it started,
  // outermost first) and for each missing folder of the log folder, which it makes. A record
  // that is not there yet is made whole with these lines before it gets its name, and the
  // missing folders with it, so that a process ended at any moment leaves no record without
  // its head and no folder its record does not name. The uninstall record is locked until
  // Close: while another install or an uninstall of it runs, nothing is opened and
  // GetOpenError() says so. True when all are open and took their first lines; otherwise the
  // files this call made are removed again and GetOpenError() tells why (what stands in the
  // record's place, or the error). A name that is empty or holds '/' or a line break opens
  // nothing.
  bool Open(const VFoundation::VString& folder, const VFoundation::VString& applicationName,
            const std::vector<std::string>& madeBefore = {});
  bool IsOpen() const { return m_log.IsOpen() && m_uninstall.IsOpen(); }
  // Why Open failed to write the files it opened ("No space left on device"); empty when it
  // did not get that far.
  const std::string& GetOpenError() const { return m_openError; }

  void DumpVariables(VFoundation::VObjectArrayTmpl<CInstallerVariable>& variables);
  void DumpPages(VFoundation::VObjectArrayTmpl<CInstallerPage>& pages);
  void DumpSections(VFoundation::VObjectArrayTmpl<CInstallerSection>& sections);
  void WriteTableHeader();

  // The list that receives every row's full text (not owned), or null.
  void SetMessageList(IInstallMessageList* list) { m_messages = list; }

  // Rows are cut to kTextWidth characters (never inside a character) and padded with
  // blanks; a line break in the text is written as a blank.
  void WriteRow(const VFoundation::VString& text, bool success) override;
  void WriteException(const VFoundation::VString& text) override;
  // "[File],", "[Folder],", "[Registry],", "[Shared]," or "[RegisterDLL]," and the text;
  // other kinds write nothing. A text holding a line break would forge entries: it is
  // refused with an exception row.
  void WriteUninstallEntry(const VFoundation::VString& text, int32_t kind) override;
  void WithdrawUninstallEntry(const VFoundation::VString& text, int32_t kind) override;
  // Keeps a copy of the file at the path in the side record before the install replaces it.
  bool SaveBeforeReplacing(const VFoundation::VString& path, bool renamedOver = false) override;
  bool MoveAside(const VFoundation::VString& path) override;
  void EndAside(const VFoundation::VString& path, bool written) override;
  bool NoteRegistryValue(const VFoundation::VString& key, const VFoundation::VString& name,
                         const VFoundation::VString& text, bool existed,
                         const VFoundation::VString& before) override;
  bool NoteExpectedFile(const VFoundation::VString& path,
                        const VFoundation::VString& source) override;
  bool NoteExpectedText(const VFoundation::VString& path, const std::string& text) override;
  bool NoteWriteBegins(const VFoundation::VString& path) override;
  void NoteWriteEnded(const VFoundation::VString& path) override;
  std::string RecordOwner() const override { return m_uninstallPath; }
  CLedger* RunLedger() override;
  void LetLedgerGo() override;
  std::string LedgerProblem() const override;
  // A wait for the ledger another run holds is a row of the log, and told to `output` too (the
  // headless program's own output), once a run; it ends, the ledger then unusable, once `stop`
  // answers true (the run is cancelled or stopped by a signal). Set before the run acts.
  void SetLedgerWait(std::function<void(const std::string& line)> output,
                     std::function<bool()> stop);
  CHeldFolders* HeldFolders() override { return &m_folders; }
  // The folders Open found missing above the log and made, outermost first.
  const std::vector<std::string>& MadeForLog() const { return m_madeForLog; }
  bool RecordBroken() const override { return WriteFailed(); }
  void NoteCreatedFolder(const VFoundation::VString& path) override;
  // True for a folder recorded in the uninstall record (by any run) or noted in this one.
  bool MadeFolder(const VFoundation::VString& path) override;
  bool HoldsRecord(const VFoundation::VString& folder) override;
  // The failure and exception rows written since the log was opened.
  int32_t GetFailureCount() const { return m_failures; }
  // True once a write to the install log, the uninstall record or its side record failed (a
  // full disk): what the install does from then on could not be undone, so it must stop and
  // fail. The failure counts as one exception row.
  bool WriteFailed() const { return m_writeFailed.load(); }
  // The text of that failure, naming the file and the error; empty without one.
  std::string GetWriteFailure() const;
  // The file that failed and the error ("<path> (No space left on device)"); empty without one.
  std::string GetFailedFile() const;
  // Brings the three files to the disk; false when that or any write before failed.
  bool Sync();
  // The uninstall record's path.
  const std::string& GetUninstallPath() const { return m_uninstallPath; }
  // The install log's path (empty before Open).
  const std::string& GetLogPath() const { return m_logPath; }

  // Ends the run's ledger (its rows are the log's), writes the final rule line and closes both
  // files. The destructor calls it.
  void Close();
  // Closes the files and takes back what Open wrote: files it made are removed, the record it
  // appended to is cut back, a side folder it made goes, and so do the folders it made for the
  // log (those left empty). For an install that is not started.
  void Abandon();

  // The line prefix of an uninstall kind, or null.
  static const char* UninstallPrefix(int32_t kind);
  // The head each run writes into the uninstall script before its entries.
  static std::string UninstallHead(const std::string& applicationName);

 private:
  void Row(const char* marker, const VFoundation::VString& text);
  // Writes to one of the files; a first failure is noted once.
  bool Put(CRecordFile& file, const std::string& text);
  // Notes the first failure of the files, if any: one exception row.
  bool Check();

  CRecordFile m_log;
  CRecordLock m_recordLock;
  bool m_recordExisted = false;
  CRecordFile m_uninstall;
  IInstallMessageList* m_messages = nullptr;
  // The folders the run acts in, held open until it ends; the side record acts through them.
  CHeldFolders m_folders;
  // The log's folder, held open from Open on: the log, the record and its side folder are in it.
  std::shared_ptr<const platform::FolderDescriptor> m_logFolder;
  std::vector<std::string> m_madeForLog;
  CFileRecordWriter m_files;
  // The run's registry ledger: opened at the first value or file noted in it.
  std::unique_ptr<CRunLedger> m_ledger;
  std::function<void(const std::string& line)> m_waitOutput;
  std::function<bool()> m_waitStop;
  bool m_unwrittenSaid = false;
  std::set<std::string> m_madeFolders;
  std::string m_uninstallPath;
  std::string m_logPath;
  std::string m_openError;
  bool m_sideFolderExisted = false;
  mutable std::mutex m_failureLock;
  std::string m_failedPath;
  std::string m_failedError;
  std::atomic<bool> m_writeFailed{false};
  std::atomic<int32_t> m_failures{0};
};

// The log folder and the folders above it that a run of the product named `name` made and
// left out of its record (`recorded` tells the folders the record holds): a run ended by a
// kill after it made them and before it recorded them, or an uninstall ended after it removed
// the record and before it removed them. The log folder then holds nothing but the product's
// own files (its log, its record and the record's side folder), and each folder above it
// nothing but the one below. Outermost first; protected folders are never among them.
std::vector<std::string> LeftLogFolders(const std::string& logFolder, const std::string& name,
                                        const std::function<bool(const std::string&)>& recorded);
// The same, each folder looked into as the run holds it in `folders`, never through a link.
std::vector<std::string> LeftLogFolders(CHeldFolders& folders, const std::string& logFolder,
                                        const std::string& name,
                                        const std::function<bool(const std::string&)>& recorded);

// Opens the log of an install of the script as the installer does when the install starts:
// the expanded "APPLICATION_LOGPATH" folder (created with its missing parents when missing)
// and the expanded "APPLICATION_NAME"; the script dump and the table head; the list; and a
// "[Folder]," entry for each folder it created, outermost first, after those of `madeBefore`
// (folders the wizard made for the install before it started, outermost first). Throws a
// VFoundation::VException when a variable is missing, the folder cannot be created, or the two
// files cannot be opened (an install without its uninstall record is not started). The caller
// owns the log.
CInstallLog* CreateInstallLog(CInstallScript& parser, IInstallMessageList* list,
                              const std::vector<std::string>& madeBefore = {});
