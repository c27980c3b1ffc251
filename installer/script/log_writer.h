// What an instruction writes while it runs: rows of the install log and entries of the
// uninstall script. The install log implements it; instructions see only this interface, so
// the script does not depend on the install job that owns the log.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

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
  // Called before the install replaces the file at the path: a log that keeps the user's
  // files saves a copy for the uninstaller to put back. False when a file is there that
  // could not be saved (the install must then leave it alone).
  virtual bool SaveBeforeReplacing(const VFoundation::VString& /*path*/) { return true; }
  // Called before the install writes `text` into a registry value, with what the value held
  // (`existed` false: it was not there), so that the uninstall can put it back. False when that
  // cannot be recorded (the value must then not be written).
  virtual bool NoteRegistryValue(const VFoundation::VString& /*key*/,
                                 const VFoundation::VString& /*name*/,
                                 const VFoundation::VString& /*text*/, bool /*existed*/,
                                 const VFoundation::VString& /*before*/) {
    return true;
  }
  // Notes a folder the install made without recording it for the uninstaller.
  virtual void NoteCreatedFolder(const VFoundation::VString& /*path*/) {}
  // Whether the install made the folder (in this run, or in a run its record holds), so that
  // it may be emptied. A writer that keeps no record answers true.
  virtual bool MadeFolder(const VFoundation::VString& /*path*/) { return true; }
  // Whether the folder holds the install's own log and uninstall record.
  virtual bool HoldsRecord(const VFoundation::VString& /*folder*/) { return false; }
};
