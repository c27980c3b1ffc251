// The instruction interface: every action line of an install script becomes an instruction
// object, made by the keyword factory from the line's argument text and run later by the
// install job (sections) or before the window opens ({PreRun}).
//
// Argument texts are split at every comma (an empty field between commas or before the
// first one counts, one after a final comma does not; no quoting), and the fields an
// instruction keeps are trimmed. Keywords and option words compare exactly, letter case
// included.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "installer/script/held_folders.h"
#include "installer/script/install_paths.h"
#include "installer/script/log_writer.h"
#include "installer/script/script_context.h"

class IInstallerInstruction;
class IPlovenInstallHost;

// Where the runner of an instruction list goes after an instruction.
enum class InstructionStep {
  kNext,          // the next instruction
  kSkip,          // `count` forward (a conditional's step)
  kLeaveSection,  // the rest of the section is left out
  kAbort,         // the run ends with `succeeded` as its result
};

struct InstructionOutcome {
  InstructionStep step = InstructionStep::kNext;
  // What the instruction's work answered.
  bool succeeded = true;
  // For kSkip: how far the runner moves, at least 1.
  int32_t count = 1;
};

// The list an instruction runs in, as the instruction sees it: a section of the install job
// (failures and exceptions become rows of its log) or the {PreRun} list before the window
// opens (no log; exceptions reach its caller).
class IInstructionRun {
 public:
  virtual ~IInstructionRun() = default;
  virtual bool InSection() const = 0;
  // The kit-piece choice the sample-library copies of a section install.
  virtual IPlovenInstallHost* GetPlovenHost() const = 0;
  // Does the instruction's work as this list does a plain instruction's; false when the work
  // did not run to its end (an exception the list wrote as a row), otherwise `result` holds
  // what it answered.
  virtual bool Attempt(IInstallerInstruction& instruction, bool& result) = 0;
  // A text about the step a conditional asked for; a section writes it as an exception row.
  virtual void StepProblem(const VFoundation::VString& text) = 0;
};

class IInstallerInstruction : public VFoundation::VObject {
  VDECLARE_CLASS(IInstallerInstruction)  // Create answers null: the class is abstract

  explicit IInstallerInstruction(VFoundation::VClass* cls = nullptr);

  // Does the instruction's work; true for success.
  virtual bool Execute() = 0;
  // Does the instruction's work in the run's list and tells the list where to go next: a
  // plain instruction's work is the list's attempt and the list goes on with the next one.
  InstructionOutcome Execute(IInstructionRun& run) { return ExecuteIn(run); }
  // Asks a running Execute to stop soon; only sets a flag. Nothing here.
  virtual void Cancel() {}

  // The context of the script the instruction was read from (not owned): its variables and
  // services. Null for an instruction made on its own; then nothing is substituted.
  IInstallScriptContext* GetContext() const { return m_context; }
  void SetContext(IInstallScriptContext* context) { m_context = context; }
  // The install log rows and uninstall entries go to; null writes nothing.
  IInstallLogWriter* GetLog() const { return m_log; }
  void SetLog(IInstallLogWriter* log) { m_log = log; }
  // The fraction (0..1) of this instruction's own work that is done.
  float GetProgress() const { return m_progress.load(); }
  void SetProgress(float progress) { m_progress.store(progress); }

  // Throws the construction exception: identifier 0, the message, and as its source an
  // object of the instruction's class that lives as long as the program (the instruction
  // being made does not outlive the exception), so the exception names the instruction.
  [[noreturn]] void ThrowConstruction(const char* message) const;

 protected:
  // What Execute(run) does; instructions that move the list otherwise override it.
  virtual InstructionOutcome ExecuteIn(IInstructionRun& run);
  // Expands the variables of the text when the instruction knows its script.
  void Substitute(VFoundation::VString& text);
  // The script's status and reboot service (the program-wide one without a script), or null.
  CSetMessageHandler* MessageHandler() const;
  // What an instruction does at a path (install_paths.h).
  using PathUse = InstallPathUse;
  // Substitutes the path's variables and makes it absolute and normal. Refused, with false
  // and a failure row naming the instruction: a path holding a line break or a variable
  // reference that substitution left ("$NAME$"); and, for a path written to or removed at, a
  // relative path and one the install may not touch (outside the sandbox folder, or through
  // a symbolic link).
  bool PreparePath(VFoundation::VString& path, PathUse use = PathUse::kWrite);
  template <InstallPathKind Kind>
  bool PreparePath(TInstallPath<Kind>& path, PathUse use = PathUse::kWrite) {
    return PreparePath(path.Text(), use);
  }
  // A row of the log, formatted, when the instruction has a log.
  void Row(bool success, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Before the install replaces what is at the path: the log saves the file that is there for
  // the uninstaller to put back. False, with a failure row, when it could not.
  bool SaveBeforeReplacing(const VFoundation::VString& path, bool renamedOver = false);
  // An uninstall entry, when the instruction has a log.
  void Entry(const VFoundation::VString& text, int32_t kind);
  // Before the instruction waits for something else than the install's own acts (a program,
  // the user): the run's ledger is let go meanwhile, so that other runs are not held.
  void LetLedgerGo() {
    if (m_log != nullptr) m_log->LetLedgerGo();
  }
  // Copies a file as the install's record needs it: the file that is at the destination is
  // kept, what the destination will hold and its uninstall entry are recorded before the copy
  // begins and its end after it, so that after the process is ended at any moment the record
  // knows what was the product's. False, with a failure row, when nothing was copied because
  // the file there could not be kept, the source cannot be read or the record could not take
  // it; otherwise `copied` tells whether the copy succeeded.
  bool CopyRecordedFile(const std::string& from, const std::string& to,
                        const std::atomic<bool>* cancel, bool* copied);
  // Makes the folder (with its missing parents), its uninstall entry written first; false when
  // it cannot be recorded or made.
  bool CreateRecordedFolder(const std::string& path);
  // The folders the run holds open: the log's, or the instruction's own without one.
  CHeldFolders& Folders();
  // The open folder at the path (with `make`, made with its missing folders first), for the
  // acts on its entries; null, with a failure row naming the instruction and the reason, when
  // the install may not act in it. `error` receives the errno (ENOENT or ENOTDIR: it is not
  // there, or a file stands in its place, which gets no row when `absentIsQuiet`).
  std::shared_ptr<const platform::FolderDescriptor> HeldFolder(const std::string& path,
                                                               int* error = nullptr,
                                                               bool absentIsQuiet = false,
                                                               bool make = false);

 private:
  // The failure row of a copy whose write the record could not note: the source it cannot read
  // and why, or the ledger that refused the note.
  void NoteRefused(const std::string& from, const std::string& to);

  IInstallScriptContext* m_context = nullptr;
  IInstallLogWriter* m_log = nullptr;
  std::unique_ptr<CHeldFolders> m_ownFolders;
  std::atomic<float> m_progress{0.0f};
};

// The fields of an argument text, each trimmed.
class CArgumentFields {
 public:
  explicit CArgumentFields(const VFoundation::VString& text);
  int32_t Count() const { return static_cast<int32_t>(m_fields.size()); }
  // The trimmed field, or an empty text past the end.
  VFoundation::VString Field(int32_t index) const;
  // Whether the field exists; fills it trimmed.
  bool Get(int32_t index, VFoundation::VString& out) const;

 private:
  std::vector<std::string> m_fields;
};

// The permission mode of one of the eleven mode texts ("00400" ... "00777"); 511 (octal
// 0777) for any other text.
uint16_t PermissionModeForText(const VFoundation::VString& text);

// The whole text trimmed: leading blanks and tabs, trailing line feeds, blanks and tabs.
VFoundation::VString TrimmedText(const VFoundation::VString& text);
