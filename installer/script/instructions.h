// The instruction kinds of the keyword table: each reads its fields from the argument text
// when it is made and throws its construction message when the text has too few fields.
// Every class's create function makes it from an argument text of one blank.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "installer/script/instruction.h"

// Declares an instruction kind made from an argument text.
#define INSTALLER_INSTRUCTION(ClassName)                                                         \
  VDECLARE_CLASS(ClassName)                                                                      \
  explicit ClassName(const VFoundation::VString& arguments, VFoundation::VClass* cls = nullptr); \
  static IInstallerInstruction* Make(const VFoundation::VString& arguments) {                    \
    return new ClassName(arguments);                                                             \
  }                                                                                              \
  bool Execute() override;

class CNoOpInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CNoOpInstruction)
};

class CExecuteApplicationInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CExecuteApplicationInstruction)
  ~CExecuteApplicationInstruction() override;
  // Starts the program (an absolute path to an executable file) with the arguments as its
  // argument vector, without a shell; does not wait.
  virtual bool Launch();
  // Makes a waiting launch stop waiting (the program keeps running).
  void Cancel() override { m_cancelled.store(true); }
  const VFoundation::VString& GetProgram() const { return m_program; }
  VFoundation::VObjectArrayTmpl<VFoundation::VString>& GetArguments() { return m_arguments; }

 protected:
  // Starts the program; its process id in `pid`. A failure writes its row.
  bool Start(int* pid);
  bool IsCancelled() const { return m_cancelled.load(); }

 private:
  std::atomic<bool> m_cancelled{false};
  VFoundation::VString m_program;
  VFoundation::VObjectArrayTmpl<VFoundation::VString> m_arguments;
};

class CExecuteApplicationSyncInstruction : public CExecuteApplicationInstruction {
  VDECLARE_CLASS(CExecuteApplicationSyncInstruction)
  explicit CExecuteApplicationSyncInstruction(const VFoundation::VString& arguments,
                                              VFoundation::VClass* cls = nullptr);
  static IInstallerInstruction* Make(const VFoundation::VString& arguments) {
    return new CExecuteApplicationSyncInstruction(arguments);
  }
  // Starts the program and waits for it to end, or for a cancel; logs its exit code.
  bool Launch() override;
};

// Kinds whose whole trimmed argument text is their one field.
class CWholeTextInstruction : public IInstallerInstruction {
 public:
  CWholeTextInstruction(const VFoundation::VString& arguments, VFoundation::VClass* cls);
  const VFoundation::VString& GetText() const { return m_text; }

 protected:
  VFoundation::VString m_text;
};

#define INSTALLER_WHOLE_TEXT_INSTRUCTION(ClassName)                                               \
  class ClassName : public CWholeTextInstruction {                                                \
    VDECLARE_CLASS(ClassName)                                                                     \
    explicit ClassName(const VFoundation::VString& arguments, VFoundation::VClass* cls = nullptr) \
        : CWholeTextInstruction(arguments, cls ? cls : GetClass()) {}                             \
    static IInstallerInstruction* Make(const VFoundation::VString& arguments) {                   \
      return new ClassName(arguments);                                                            \
    }                                                                                             \
    bool Execute() override;                                                                      \
  };

INSTALLER_WHOLE_TEXT_INSTRUCTION(CExecuteFileInstruction)
INSTALLER_WHOLE_TEXT_INSTRUCTION(CCreateDirectoryInstruction)
INSTALLER_WHOLE_TEXT_INSTRUCTION(CNotifyUserInstruction)
INSTALLER_WHOLE_TEXT_INSTRUCTION(CSetMessageInstruction)

// RegisterDLL and UnRegisterDLL: the library (an absolute path to a regular file) is loaded
// and its registration entry, a function without arguments answering 0 for success, called.
class CLibraryRegistrationInstruction : public CWholeTextInstruction {
 public:
  using CWholeTextInstruction::CWholeTextInstruction;

 protected:
  // Calls "DllRegisterServer" (and records the library for the uninstaller) or
  // "DllUnregisterServer".
  bool RegisterLibrary(bool registering);
};

#define INSTALLER_REGISTRATION_INSTRUCTION(ClassName)                                             \
  class ClassName : public CLibraryRegistrationInstruction {                                      \
    VDECLARE_CLASS(ClassName)                                                                     \
    explicit ClassName(const VFoundation::VString& arguments, VFoundation::VClass* cls = nullptr) \
        : CLibraryRegistrationInstruction(arguments, cls ? cls : GetClass()) {}                   \
    static IInstallerInstruction* Make(const VFoundation::VString& arguments) {                   \
      return new ClassName(arguments);                                                            \
    }                                                                                             \
    bool Execute() override;                                                                      \
  };

INSTALLER_REGISTRATION_INSTRUCTION(CRegisterDLLInstruction)
INSTALLER_REGISTRATION_INSTRUCTION(CUnRegisterDLLInstruction)

class CCopyFileInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CCopyFileInstruction)
  // Stops a running copy between two blocks; the destination stays as it was.
  void Cancel() override { m_cancelled.store(true); }
  const VFoundation::VString& GetSource() const { return m_source.Text(); }
  const VFoundation::VString& GetDestination() const { return m_destination.Text(); }
  uint16_t GetMode() const { return m_mode; }

 private:
  // A folder given here is copied whole to the destination, each of its files recorded.
  CInstallFileOrFolderPath m_source;
  CInstallFileOrFolderPath m_destination;
  uint16_t m_mode = 511;
  std::atomic<bool> m_cancelled{false};
};

class CCopyDirectoryInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CCopyDirectoryInstruction)
  // Stops a running copy between two blocks; the file being copied stays as it was.
  void Cancel() override { m_cancelled.store(true); }
  const VFoundation::VString& GetSource() const { return m_source.Text(); }
  const VFoundation::VString& GetDestination() const { return m_destination.Text(); }
  bool IsRecursive() const { return m_recursive; }

  // Copies the folder `source` to `destination`, both prepared already (substituted, absolute
  // and normal), with its subfolders' files when `recursive`: each file and folder is recorded,
  // and the rows and entries go to `log`. The copy of a folder that CopyDirectory and CopyFile
  // share, given the two paths themselves (a comma in one stays part of it). `cancel`, when
  // raised, stops it between two blocks.
  static bool CopyTree(const CInstallFolderPath& source, const CInstallFolderPath& destination,
                       bool recursive, IInstallScriptContext* context, IInstallLogWriter* log,
                       const std::atomic<bool>* cancel);

 private:
  // The copy CopyTree makes: from the paths and the flag, no argument text.
  CCopyDirectoryInstruction(const CInstallFolderPath& source, const CInstallFolderPath& destination,
                            bool recursive);
  // The copy of the prepared paths: refused into itself, counted, then copied.
  bool CopyPrepared();
  // The files below the folder (its subfolders' files too when recursive).
  int32_t CountFiles(const std::string& folder) const;
  bool CopyFolder(const std::string& source, const std::string& destination);
  // Holds the destination folder open, made (and recorded) when it is missing; false, with a
  // row, when the install may not act in it.
  bool HoldFolder(const std::string& folder);

  CInstallFolderPath m_source;
  CInstallFolderPath m_destination;
  bool m_recursive = false;
  float m_fileStep = 0.0f;
  std::atomic<bool> m_cancelled{false};
  // The flag that stops the copy: its own, or that of the CopyFile it copies for.
  const std::atomic<bool>* m_cancel = &m_cancelled;
  bool m_skipped = false;  // a link was left out: the copy is not complete
};

class CDeleteFileInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CDeleteFileInstruction)
  const VFoundation::VString& GetPath() const { return m_path.Text(); }
  bool IsForced() const { return m_force; }

 private:
  CInstallFilePath m_path;
  bool m_force = false;
};

class CDeleteDirectoryInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CDeleteDirectoryInstruction)
  const VFoundation::VString& GetPath() const { return m_path.Text(); }
  bool IsForced() const { return m_force; }
  bool IsRecursive() const { return m_recursive; }

 private:
  // Removes everything inside the open folder, stopping at the first failure.
  bool EmptyFolder(const platform::FolderDescriptor& folder);

  CInstallFolderPath m_path;
  bool m_force = false;
  bool m_recursive = false;
};

// Read, write and delete registry entries: three (or two) fields.
class CRegistryInstruction : public IInstallerInstruction {
 public:
  const VFoundation::VString& GetField(int32_t index) const { return m_fields[index]; }

 protected:
  CRegistryInstruction(const VFoundation::VString& arguments, VFoundation::VClass* cls,
                       int32_t needed, const char* tooFew, const char* unreadable);
  // The parser check, then substitution of every field; the key path (field `key`) gets
  // '\' between its keys. False, with a failure row, for a key path the store cannot hold.
  bool PrepareFields(int32_t count, int32_t key, const char* kind);
  // False, with a failure row, when the registry store may not be written (a store file or
  // folder that is a link out of the sandbox folder).
  bool StoreWritable(const char* kind);

  VFoundation::VString m_fields[3];
};

class CReadRegistryInstruction : public CRegistryInstruction {
  INSTALLER_INSTRUCTION(CReadRegistryInstruction)
};

class CWriteRegistryInstruction : public CRegistryInstruction {
  INSTALLER_INSTRUCTION(CWriteRegistryInstruction)
};

class CDeleteRegistryInstruction : public CRegistryInstruction {
  INSTALLER_INSTRUCTION(CDeleteRegistryInstruction)
};

class CAbortInstallationInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CAbortInstallationInstruction)
  bool IsExit() const { return m_exit; }

 protected:
  // Ends the run with the work's answer (outside the list's attempt).
  InstructionOutcome ExecuteIn(IInstructionRun& run) override;

 private:
  bool m_exit = false;
};

class CChangePermissionsInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CChangePermissionsInstruction)
  const VFoundation::VString& GetPath() const { return m_path.Text(); }
  uint16_t GetMode() const { return m_mode; }
  bool IsRecursive() const { return m_recursive; }

 private:
  CInstallFileOrFolderPath m_path;
  uint16_t m_mode = 511;
  bool m_recursive = false;
};

class CChangeOwnerInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CChangeOwnerInstruction)
  const VFoundation::VString& GetPath() const { return m_path.Text(); }
  const VFoundation::VString& GetOwner() const { return m_owner; }
  bool IsRecursive() const { return m_recursive; }

 private:
  CInstallFileOrFolderPath m_path;
  VFoundation::VString m_owner;
  bool m_recursive = false;
};

class CExitSectionInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CExitSectionInstruction)

 protected:
  // Leaves the section (outside the list's attempt).
  InstructionOutcome ExecuteIn(IInstructionRun& run) override;
};

class CRebootInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CRebootInstruction)
};

class CShowSplashScreenInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CShowSplashScreenInstruction)
  const VFoundation::VString& GetImagePath() const { return m_imagePath; }
  int32_t GetTimeout() const { return m_timeout; }
  // The splash screen the last run showed (kept until the next run or the instruction's end).
  VFoundation::VObject* GetSplashScreen() const { return m_splash.Get(); }

 protected:
  // Throws inside a section of the install: a splash screen belongs in {PreRun}.
  InstructionOutcome ExecuteIn(IInstructionRun& run) override;

 private:
  VFoundation::VString m_imagePath;
  int32_t m_timeout = 0;
  VFoundation::VObjectRef<VFoundation::VObject> m_splash;
};

class CCreateShortcutInstruction : public IInstallerInstruction {
  INSTALLER_INSTRUCTION(CCreateShortcutInstruction)
  const VFoundation::VString& GetShortcut() const { return m_shortcut; }
  const VFoundation::VString& GetTarget() const { return m_target; }
  const VFoundation::VString& GetDescriptionText() const { return m_description; }

 private:
  VFoundation::VString m_shortcut;
  VFoundation::VString m_target;
  VFoundation::VString m_description;
};
