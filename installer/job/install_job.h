// The install job: run by the job server's worker thread, it walks the selected sections of
// the parsed script and executes their instructions in order, writes failures to the install
// log, follows the step counts of conditionals and keeps the overall progress fraction.
//
// An instruction that fails or throws gets an exception row and the walk goes on; only an
// abort instruction, a cancel, a splash screen (which belongs in {PreRun}) or a log whose
// record cannot be written any more ends the run early. A run whose record did not reach the
// disk whole fails. The job ends the run itself: the log is closed before its end is heard.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <memory>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "installer/framework/job.h"
#include "installer/job/install_log.h"

class CInstallScript;
class IInstallerInstruction;
class IPlovenInstallHost;

class CInstallerThread : public VInstall::VJob {
  VDECLARE_CLASS(CInstallerThread)  // Create makes a job without delegate, script or log

  // The log is retained; the script is not owned and must outlive the job.
  explicit CInstallerThread(VInstall::IVJobDelegate* delegate = nullptr,
                            CInstallScript* script = nullptr, CInstallLog* log = nullptr);
  ~CInstallerThread() override;

  // Walks the sections, then ends the run: the log is brought to the disk and closed (the run's
  // ledger ends with it), so that its failure count is final once Run returns.
  bool Run() override;
  // The overall fraction, 0..1.
  float GetProgress() override { return m_progress.load(); }
  // Sets the cancel flag and asks the current instruction to stop; true.
  bool Cancel() override;
  // The current instruction's own fraction, or 0 between instructions.
  float GetInstructionProgress();

  bool IsCancelled() const { return m_cancelled.load(); }

  // A flag a signal handler raises (not owned; null: none). The run treats it as a cancel at
  // the next instruction, so a stop requested from a signal never waits for whoever polls it.
  void SetStopSignal(const volatile std::sig_atomic_t* flag) { m_stopSignal = flag; }

  // The kit-piece choice the sample-library copies install (not owned; null: they fail). Run
  // works on a snapshot of its answers taken when it starts, so a choice changed while the
  // install runs does not reach it.
  void SetPlovenInstallHost(IPlovenInstallHost* host) { m_plovenHost = host; }

 private:
  // The walk over the sections; its result.
  bool Walk();
  // Runs one section; false when the run must end (cancel or abort), `result` then holds the
  // run's result.
  bool RunSection(int32_t index, float sectionShare, bool& result);
  void Exception(const VFoundation::VString& text);

  // True once the run is cancelled or the stop signal is raised.
  bool Stopping() const {
    return m_cancelled.load() || (m_stopSignal != nullptr && *m_stopSignal != 0);
  }

  std::atomic<bool> m_cancelled{false};
  const volatile std::sig_atomic_t* m_stopSignal = nullptr;
  std::atomic<float> m_progress{0.0f};
  CInstallScript* m_script;
  VFoundation::VObjectRef<CInstallLog> m_log;
  std::atomic<IInstallerInstruction*> m_current{nullptr};
  IPlovenInstallHost* m_plovenHost = nullptr;
  std::unique_ptr<IPlovenInstallHost> m_plovenSnapshot;
  // The host the instructions of this run get: the snapshot, or the host when it has none.
  IPlovenInstallHost* m_runHost = nullptr;
};
