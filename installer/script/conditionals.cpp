/*
 * Builds conditional instructions from their argument text and turns their outcome into a move of
 * the runner. The testing kinds share one constructor and one Execute, which prepares the argument
 * and hands it to the subclass's Test; the stored result then picks the true or false count.
 * ExecuteIn asks for that count only after the attempt has gone through, because before it the
 * result is still the initial false.
 */
#include "installer/script/conditionals.h"

#include "app/application.h"
#include "foundation/io/file_manager.h"
#include "installer/framework/string_additions.h"

using VFoundation::VString;

VIMPLEMENT_CLASS_NOCREATE(IConditionalStatement, IInstallerInstruction)

#define INSTALLER_IMPLEMENT_CONDITIONAL(ClassName)                                        \
  VIMPLEMENT_CLASS_GETTER(ClassName, #ClassName, IConditionalStatement, nullptr, nullptr) \
  VFoundation::VObject* ClassName::Create() { return new ClassName(VString(" ")); }

INSTALLER_IMPLEMENT_CONDITIONAL(CFileExistsConditionalStatement)
INSTALLER_IMPLEMENT_CONDITIONAL(CFolderExistsConditionalStatement)
INSTALLER_IMPLEMENT_CONDITIONAL(CUserPromptConditionalStatement)
INSTALLER_IMPLEMENT_CONDITIONAL(CScriptJumpConditionalStatement)

IConditionalStatement::IConditionalStatement(VFoundation::VClass* cls)
    : IInstallerInstruction(cls ? cls : GetClass()) {}

InstructionOutcome IConditionalStatement::ExecuteIn(IInstructionRun& run) {
  InstructionOutcome outcome;
  if (!run.Attempt(*this, outcome.succeeded)) return outcome;
  VString problem;
  outcome.step = InstructionStep::kSkip;
  outcome.count = RunnerStepCount(*this, &problem);
  if (!problem.IsEmpty()) run.StepProblem(problem);
  return outcome;
}

// Counts of 1 and up pass unchanged; 0 and -3 both become 1, and the text is written only in that
// case, so an untouched `problem` means the count was good.
int32_t RunnerStepCount(IConditionalStatement& conditional, VString* problem) {
  const int32_t steps = conditional.GetStepCount();
  if (steps >= 1) return steps;
  if (problem != nullptr) {
    problem->Format("Step count %i of %s instruction is below 1; going on with the next one",
                    static_cast<int>(steps), conditional.GetClassName());
  }
  return 1;
}

CTestingConditionalStatement::CTestingConditionalStatement(const VString& arguments,
                                                           VFoundation::VClass* cls)
    : IConditionalStatement(cls) {
  const CArgumentFields fields(arguments);
  // Checked before the fields are read, so a missing count stops construction instead of passing
  // as a number.
  if (fields.Count() < 3) {
    ThrowConstruction("Failed to get both the true and false steps for conditional");
  }
  m_argument = fields.Field(0);
  m_trueSteps = fields.Field(1).IntValue();
  m_falseSteps = fields.Field(2).IntValue();
}

bool CTestingConditionalStatement::Execute() {
  // Expanded here and not in the constructor, so variables have the values they hold when the
  // instruction runs. The member is changed in place, and GetArgument gives the expanded text
  // afterwards.
  Substitute(m_argument);
  VInstall::ConvertPathSeparators(m_argument);
  m_result = Test(m_argument);
  // A condition that does not hold is no failure: it shows only in m_result, and so in the step
  // count.
  return true;
}

bool CFileExistsConditionalStatement::Test(const VString& argument) {
  return VFoundation::VFileManager::FileExistsAtPath(argument.CString());
}

bool CFolderExistsConditionalStatement::Test(const VString& argument) {
  return VFoundation::VFileManager::IsDirectoryAtPath(argument.CString());
}

bool CUserPromptConditionalStatement::Test(const VString& argument) {
  LetLedgerGo();
  return VApplication::ConfirmOKCancel(argument.CString());
}

CScriptJumpConditionalStatement::CScriptJumpConditionalStatement(const VString& arguments,
                                                                 VFoundation::VClass* cls)
    : IConditionalStatement(cls ? cls : GetClass()) {
  // Only the true count is set, as GetStepCount here reads no other; a text of "3" skips the two
  // instructions that follow.
  m_trueSteps = TrimmedText(arguments).IntValue();
}
