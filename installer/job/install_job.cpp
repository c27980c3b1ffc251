#include "installer/job/install_job.h"

#include "foundation/core/exception.h"
#include "installer/script/ploven_copy.h"
#include "installer/script/script_model.h"

using VFoundation::VString;

VIMPLEMENT_CLASS(CInstallerThread, VInstall::VJob)

namespace {

// A section of the install as its instructions see it: a failure gets a row naming the
// instruction and the section, an exception becomes a row and the walk goes on.
class CSectionRun final : public IInstructionRun {
 public:
  CSectionRun(CInstallLog* log, IPlovenInstallHost* host, const VString& section)
      : m_log(log), m_host(host), m_section(section) {}

  bool InSection() const override { return true; }
  IPlovenInstallHost* GetPlovenHost() const override { return m_host; }
  void StepProblem(const VString& text) override { Exception(text); }

  bool Attempt(IInstallerInstruction& instruction, bool& result) override {
    try {
      result = instruction.Execute();
      // A record that stopped taking lines has its own row already.
      if (!result && !(m_log != nullptr && m_log->WriteFailed())) {
        VString row;
        row.Format("Failed to execute %s instruction properly, in section %s",
                   instruction.GetClassName(), m_section.CString());
        Exception(row);
      }
      return true;
    } catch (VFoundation::VException& exception) {
      Exception(exception.GetDescriptionText());
    } catch (...) {
      VString row;
      row.Format("Caught unknown exception whilst processing %s instruction",
                 instruction.GetClassName());
      Exception(row);
    }
    result = false;
    return false;
  }

 private:
  void Exception(const VString& text) {
    if (m_log != nullptr) m_log->WriteException(text);
  }

  CInstallLog* m_log;
  IPlovenInstallHost* m_host;
  const VString& m_section;
};

}  // namespace

CInstallerThread::CInstallerThread(VInstall::IVJobDelegate* delegate, CInstallScript* script,
                                   CInstallLog* log)
    : VJob(nullptr, delegate, GetClass()), m_script(script), m_log(log) {}

CInstallerThread::~CInstallerThread() = default;

bool CInstallerThread::Cancel() {
  m_cancelled.store(true);
  if (IInstallerInstruction* current = m_current.load()) current->Cancel();
  return true;
}

float CInstallerThread::GetInstructionProgress() {
  IInstallerInstruction* current = m_current.load();
  return current != nullptr ? current->GetProgress() : 0.0f;
}

void CInstallerThread::Exception(const VString& text) {
  if (m_log) m_log->WriteException(text);
}

bool CInstallerThread::Run() {
  if (m_script == nullptr) return false;
  // However the walk ends (a result, an abort, a cancel, an exception), the run ends here, on
  // the job's thread: what the run's end settles is written while the log is open, its rows are
  // counted before anyone hears that the job has ended, and the ledger is let go before the
  // wizard shows what comes next.
  bool walked = false;
  // A wait for the ledger another run holds ends with the run's cancel or stop signal.
  if (m_log) m_log->SetLedgerWait({}, [this] { return Stopping(); });
  try {
    walked = Walk();
  } catch (...) {
    if (m_log) m_log->Close();
    throw;
  }
  if (!m_log) return walked;
  // The install succeeded only when its record is whole on the disk.
  const bool synced = walked && m_log->Sync();
  m_log->Close();
  return synced && !m_log->WriteFailed();
}

bool CInstallerThread::Walk() {
  m_plovenSnapshot = m_plovenHost != nullptr ? m_plovenHost->Snapshot() : nullptr;
  m_runHost = m_plovenSnapshot ? m_plovenSnapshot.get() : m_plovenHost;
  VFoundation::VObjectArrayTmpl<CInstallerSection>& sections = m_script->GetSections();
  const int32_t count = sections.Count();
  const float sectionShare = count > 0 ? static_cast<float>(1.0 / count) : 0.0f;
  m_progress.store(0.0f);
  for (int32_t index = 0; index < count; ++index) {
    bool result = true;
    if (!RunSection(index, sectionShare, result)) return result;
  }
  // A cancel that came during the last instruction still ends the run as cancelled: the
  // install did not complete.
  if (Stopping()) {
    Exception(VString("Installation cancelled"));
    return false;
  }
  return true;
}

bool CInstallerThread::RunSection(int32_t index, float sectionShare, bool& result) {
  if (Stopping()) {
    Exception(VString("Installation cancelled"));
    result = false;
    return false;
  }
  CInstallerSection* section = m_script->GetSections().At(index);
  if (section == nullptr || !section->IsSelected()) {
    m_progress.store(m_progress.load() + sectionShare);
    return true;
  }
  VFoundation::VObjectArrayTmpl<IInstallerInstruction>& instructions = section->GetInstructions();
  const int32_t count = instructions.Count();
  const float share = count > 0 ? sectionShare / static_cast<float>(count) : 0.0f;
  CSectionRun run(m_log.Get(), m_runHost, section->GetName());
  int32_t step = 1;
  for (int32_t i = 0; i < count; i += step) {
    if (Stopping()) {
      Exception(VString("Installation cancelled"));
      result = false;
      return false;
    }
    IInstallerInstruction* instruction = instructions.At(i);
    if (instruction == nullptr) {
      m_progress.store(m_progress.load() + share);
      continue;
    }
    m_current.store(instruction);
    instruction->SetLog(m_log.Get());
    InstructionOutcome outcome;
    try {
      outcome = instruction->Execute(run);
    } catch (...) {
      m_current.store(nullptr);
      throw;
    }
    if (outcome.step == InstructionStep::kLeaveSection) {
      m_current.store(nullptr);
      return true;
    }
    if (outcome.step == InstructionStep::kAbort) {
      result = outcome.succeeded;
      m_current.store(nullptr);
      return false;
    }
    step = outcome.step == InstructionStep::kSkip ? outcome.count : 1;
    m_progress.store(m_progress.load() + share);
    m_current.store(nullptr);
    // A record that cannot be written any more (a full disk) ends the install: what it would
    // install next could not be uninstalled. The log holds the failure's row already.
    if (m_log && m_log->WriteFailed()) {
      result = false;
      return false;
    }
  }
  return true;
}
