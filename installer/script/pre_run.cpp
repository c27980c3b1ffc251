/*
 * Walks a list of instructions by a step count, handing them a minimal run object without a
 * section or a sample-library host. The outcome of an instruction decides whether the walk ends,
 * jumps ahead or moves on by one.
 */
#include "installer/script/pre_run.h"

using VFoundation::VString;

namespace {

// The {PreRun} list: no log, and an instruction's exception reaches the caller.
class CPreRunList final : public IInstructionRun {
 public:
  bool InSection() const override { return false; }
  IPlovenInstallHost* GetPlovenHost() const override { return nullptr; }
  bool Attempt(IInstallerInstruction& instruction, bool& result) override {
    result = instruction.Execute();
    // Success or failure travels in `result`; the return value is the same for both.
    return true;
  }
  void StepProblem(const VString& /*text*/) override {}
};

}  // namespace

void RunPreRunList(VFoundation::VObjectArrayTmpl<IInstallerInstruction>& list) {
  CPreRunList run;
  int32_t step = 1;
  for (int32_t index = 0; index < list.Count(); index += step) {
    IInstallerInstruction* instruction = list.At(index);
    if (instruction == nullptr) continue;
    const InstructionOutcome outcome = instruction->Execute(run);
    // An abort instruction that succeeded does not stop the list; the walk moves on by one.
    if (outcome.step == InstructionStep::kAbort && !outcome.succeeded) return;
    step = outcome.step == InstructionStep::kSkip ? outcome.count : 1;
  }
}
