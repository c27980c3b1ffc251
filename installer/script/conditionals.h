// Conditional instructions: after it runs, a conditional tells the runner how far to move in
// its instruction list: its true step count when its condition held, its false step count
// otherwise (1 goes on with the next instruction, n skips the n - 1 after it).
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "installer/script/instruction.h"

class IConditionalStatement : public IInstallerInstruction {
  VDECLARE_CLASS(IConditionalStatement)  // Create answers null: the class is abstract

  explicit IConditionalStatement(VFoundation::VClass* cls = nullptr);

  virtual int32_t GetStepCount() = 0;

  int32_t GetTrueStepCount() const { return m_trueSteps; }
  int32_t GetFalseStepCount() const { return m_falseSteps; }

 protected:
  // Moves the list by the step count once the work ran to its end; by one otherwise.
  InstructionOutcome ExecuteIn(IInstructionRun& run) override;

  int32_t m_trueSteps = 1;
  int32_t m_falseSteps = 1;
};

// The step a runner takes after a conditional: its step count, or 1 when that is below 1
// (the runner would otherwise stay on the conditional for ever); then `problem`, when
// given, receives a text naming the instruction for the run's exception row.
int32_t RunnerStepCount(IConditionalStatement& conditional, VFoundation::VString* problem);

// FileExists, FolderExists and PromptUser: an argument and two step counts.
class CTestingConditionalStatement : public IConditionalStatement {
 public:
  // The argument text's first field is the argument, the second and third the true and
  // false step counts (leading integers; 0 without digits). Throws "Failed to get both the
  // true and false steps for conditional" when either count is missing.
  CTestingConditionalStatement(const VFoundation::VString& arguments, VFoundation::VClass* cls);

  // Expands the argument's variables (with a parser), normalises its separators, works out
  // the condition and stores it. True.
  bool Execute() override;
  // The true count when the condition held, else the false count.
  int32_t GetStepCount() override { return m_result ? m_trueSteps : m_falseSteps; }

  const VFoundation::VString& GetArgument() const { return m_argument; }
  bool GetResult() const { return m_result; }

 protected:
  virtual bool Test(const VFoundation::VString& argument) = 0;

 private:
  VFoundation::VString m_argument;
  bool m_result = false;
};

#define INSTALLER_TESTING_CONDITIONAL(ClassName)                                                  \
  class ClassName : public CTestingConditionalStatement {                                         \
    VDECLARE_CLASS(ClassName)                                                                     \
    explicit ClassName(const VFoundation::VString& arguments, VFoundation::VClass* cls = nullptr) \
        : CTestingConditionalStatement(arguments, cls ? cls : GetClass()) {}                      \
    static IInstallerInstruction* Make(const VFoundation::VString& arguments) {                   \
      return new ClassName(arguments);                                                            \
    }                                                                                             \
                                                                                                  \
   protected:                                                                                     \
    bool Test(const VFoundation::VString& argument) override;                                     \
  };

// The path names an existing file or folder.
INSTALLER_TESTING_CONDITIONAL(CFileExistsConditionalStatement)
// The path names an existing folder.
INSTALLER_TESTING_CONDITIONAL(CFolderExistsConditionalStatement)
// The user answers OK to the question (a "Confirm:" box with OK and Cancel).
INSTALLER_TESTING_CONDITIONAL(CUserPromptConditionalStatement)

// SkipInstructions: always moves its count forward.
class CScriptJumpConditionalStatement : public IConditionalStatement {
  VDECLARE_CLASS(CScriptJumpConditionalStatement)

  // The whole text, trimmed, read as a decimal integer (0 without digits).
  explicit CScriptJumpConditionalStatement(const VFoundation::VString& arguments,
                                           VFoundation::VClass* cls = nullptr);
  static IInstallerInstruction* Make(const VFoundation::VString& arguments) {
    return new CScriptJumpConditionalStatement(arguments);
  }
  bool Execute() override { return true; }
  int32_t GetStepCount() override { return m_trueSteps; }
};
