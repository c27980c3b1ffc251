#include "installer/job/install_job.h"

#include <cstring>

#include "foundation/core/exception.h"
#include "installer/script/conditionals.h"
#include "installer/script/parser.h"
#include "installer/script/ploven_copy.h"

using VFoundation::VString;

VIMPLEMENT_CLASS(CInstallerThread, VInstall::VJob)

namespace {

constexpr const char* kSplashInSection =
    "You cannot use a splash screen inside the installation thread. Splash screens can only be "
    "used in the PreRun script section";

bool IsClass(const IInstallerInstruction& instruction, const char* name) {
  return std::strcmp(instruction.GetClassName(), name) == 0;
}

}  // namespace

CInstallerThread::CInstallerThread(VInstall::IVJobDelegate* delegate, CInstallScriptParser* script,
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
  // The install succeeded only when its record is whole on the disk.
  return !m_log || m_log->Sync();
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
    if (auto* copy = dynamic_cast<CPlovenCopyDirectoryInstruction*>(instruction)) {
      copy->SetHost(m_runHost);
    }
    if (IsClass(*instruction, "CExitSectionInstruction")) {
      instruction->Execute();
      m_current.store(nullptr);
      return true;
    }
    if (IsClass(*instruction, "CShowSplashScreenInstruction")) {
      m_current.store(nullptr);
      throw VFoundation::VException(0, nullptr, kSplashInSection);
    }
    if (IsClass(*instruction, "CAbortInstallationInstruction")) {
      result = instruction->Execute();
      m_current.store(nullptr);
      return false;
    }
    step = ExecuteGuarded(*instruction, section->GetName());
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

int32_t CInstallerThread::ExecuteGuarded(IInstallerInstruction& instruction,
                                         const VString& section) {
  try {
    // A record that stopped taking lines has its own row already.
    if (!instruction.Execute() && !(m_log && m_log->WriteFailed())) {
      VString row;
      row.Format("Failed to execute %s instruction properly, in section %s",
                 instruction.GetClassName(), section.CString());
      Exception(row);
    }
    auto* conditional = dynamic_cast<IConditionalStatement*>(&instruction);
    if (conditional == nullptr) return 1;
    VString problem;
    const int32_t step = RunnerStepCount(*conditional, &problem);
    if (!problem.IsEmpty()) Exception(problem);
    return step;
  } catch (VFoundation::VException& exception) {
    Exception(exception.GetDescriptionText());
  } catch (...) {
    VString row;
    row.Format("Caught unknown exception whilst processing %s instruction",
               instruction.GetClassName());
    Exception(row);
  }
  return 1;
}
