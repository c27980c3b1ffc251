// What an instruction writes while it runs: rows of the install log and entries of the
// uninstall script. The install log implements it; instructions see only this interface, so
// the script does not depend on the install job that owns the log.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/string.h"

class CHeldFolders;
class CLedger;

// The kinds of uninstall entries, by their line prefixes.
enum UninstallKind : int32_t {
  kUninstallFile = 0,         // "[File],"
  kUninstallFolder = 1,       // "[Folder],"
  kUninstallRegistry = 2,     // "[Registry],"
  kUninstallShared = 3,       // "[Shared],"
  kUninstallRegisterDLL = 4,  // "[RegisterDLL],"
};

class IInstallLogWriter {
 public:
  virtual ~IInstallLogWriter() = default;
  // A success row (`success`) or a failure row.
  virtual void WriteRow(const VFoundation::VString& text, bool success) = 0;
  virtual void WriteException(const VFoundation::VString& text) = 0;
  virtual void WriteUninstallEntry(const VFoundation::VString& text, int32_t kind) = 0;
  // Takes back the entry written last, written before what it records was done, once that
  // failed and left nothing to undo. Nothing when another line followed it.
  virtual void WithdrawUninstallEntry(const VFoundation::VString& /*text*/, int32_t /*kind*/) {}
  // Called before the install replaces the file at the path: a log that keeps the user's
  // files saves a copy for the uninstaller to put back. False when a file is there that
  // could not be saved (the install must then leave it alone). `renamedOver`: the install puts
  // a whole new file in its place (renamed over it), so that the file itself may be kept (linked
  // into the record) rather than copied.
  virtual bool SaveBeforeReplacing(const VFoundation::VString& /*path*/,
                                   bool /*renamedOver*/ = false) {
    return true;
  }
  // Called once the write of a whole new file to the path is recorded, just before it is written:
  // a log whose record keeps the file there whole (linked, not copied) takes it out of the path,
  // so that the install writes a new file where nothing is lost rather than replacing one; true
  // when it did. EndAside then gives the new file the mode of the one it replaced, or, when the
  // write failed (`written` false), puts that file back.
  virtual bool MoveAside(const VFoundation::VString& /*path*/) { return false; }
  virtual void EndAside(const VFoundation::VString& /*path*/, bool /*written*/) {}
  // Called before the install writes `text` into a registry value, with what the value held
  // (`existed` false: it was not there), so that the uninstall can put it back. False when that
  // cannot be recorded (the value must then not be written).
  virtual bool NoteRegistryValue(const VFoundation::VString& /*key*/,
                                 const VFoundation::VString& /*name*/,
                                 const VFoundation::VString& /*text*/, bool /*existed*/,
                                 const VFoundation::VString& /*before*/) {
    return true;
  }
  // Called before the install copies `source` to the path: records what the path will hold,
  // so that a reinstall or an uninstall after the process was ended at any moment knows the
  // file as the product's. False when that cannot be recorded (the copy must then not go on).
  virtual bool NoteExpectedFile(const VFoundation::VString& /*path*/,
                                const VFoundation::VString& /*source*/) {
    return true;
  }
  // The same for a file the install writes with the text.
  virtual bool NoteExpectedText(const VFoundation::VString& /*path*/, const std::string& /*text*/) {
    return true;
  }
  // Called before and after the install writes the file at the path in a way that leaves a
  // temporary beside it when the process is ended (the registry store): the temporary is then
  // found and removed. False when the beginning cannot be recorded.
  virtual bool NoteWriteBegins(const VFoundation::VString& /*path*/) { return true; }
  virtual void NoteWriteEnded(const VFoundation::VString& /*path*/) {}
  // The name the install's registry writes are noted under in the registry ledger (its
  // uninstall record); empty: they are not noted there.
  virtual std::string RecordOwner() const { return {}; }
  // The registry ledger of the run, opened at the first call and held until the run ends (its
  // lock taken again after LetLedgerGo); null for a writer that keeps none, or when it may not be
  // opened here.
  virtual CLedger* RunLedger() { return nullptr; }
  // Called before the install waits for anything but its own acts (a program it runs, the
  // user): the ledger's lock is let go meanwhile, so that other installs and uninstalls act.
  virtual void LetLedgerGo() {}
  // Why the run's ledger cannot be used (it is damaged, or may not be opened); empty when it can.
  virtual std::string LedgerProblem() const { return {}; }
  // The folders the run holds open (held_folders.h), through which every act on a file goes, the
  // log's own copies of the files there too; null for a writer that acts on no file.
  virtual CHeldFolders* HeldFolders() { return nullptr; }
  // True once a write to the record failed: the install must not go on.
  virtual bool RecordBroken() const { return false; }
  // Notes a folder the install made without recording it for the uninstaller.
  virtual void NoteCreatedFolder(const VFoundation::VString& /*path*/) {}
  // Whether the install made the folder (in this run, or in a run its record holds), so that
  // it may be emptied. A writer that keeps no record answers true.
  virtual bool MadeFolder(const VFoundation::VString& /*path*/) { return true; }
  // Whether the folder holds the install's own log and uninstall record.
  virtual bool HoldsRecord(const VFoundation::VString& /*folder*/) { return false; }
};
