/*
 * Runs an install script without a window: the choices come from the options, and progress, status
 * texts and errors go to a stdio stream. RunHeadlessInstall settles sections and kit pieces first,
 * then creates the install log and hands parser, log and kit-piece model to a job. The calling
 * thread polls until the job's callbacks report an end, while a signal handler leaves a stop
 * request in a flag that both the loop and the job can read. The result joins what the job
 * reported with the log's write failure and failure count.
 */
#include "installer/job/headless_install.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/core/exception.h"
#include "installer/framework/job_server.h"
#include "installer/job/install_job.h"
#include "installer/job/install_log.h"
#include "installer/script/message_handler.h"
#include "installer/script/parser.h"

namespace {

// Of a type a signal handler may write while other code reads it. The polling loop reads it, and
// the job gets its address.
volatile std::sig_atomic_t g_stopRequested = 0;

// Does no more than set the flag, since printing or taking locks is not allowed in a signal
// handler; the loop in RunHeadlessInstall prints the message and cancels.
void RequestStop(int) { g_stopRequested = 1; }

// Hears the job's end and the instructions' status texts.
class HeadlessFrontEnd : public VInstall::IVJobDelegate, public CSetMessageHandler {
 public:
  explicit HeadlessFrontEnd(std::FILE* out) : m_out(out) {}
  void JobQueued(VInstall::VJobServer*, VInstall::VJob*) override {}
  void JobStarted(VInstall::VJobServer*, VInstall::VJob*) override {}
  void JobSucceeded(VInstall::VJobServer*, VInstall::VJob*) override { Finish(true); }
  void JobFailed(VInstall::VJobServer*, VInstall::VJob*) override { Finish(false); }
  void SetMessage(const VFoundation::VString& text) override {
    std::fprintf(m_out, "Status: %s\n", text.CString());
    std::fflush(m_out);
  }
  // Remembered until the end of the run, where it adds a line to the output; it does not change
  // the return value.
  void SetRebootRequired() override { m_reboot.store(true); }

  bool IsFinished() const { return m_finished.load(); }
  bool Succeeded() const { return m_succeeded.load(); }
  bool RebootRequired() const { return m_reboot.load(); }

 private:
  // The result is stored before the finished flag: a thread that sees IsFinished() return true
  // then also reads the right Succeeded(). Swapped, a good install could be read as failed.
  void Finish(bool succeeded) {
    m_succeeded.store(succeeded);
    m_finished.store(true);
  }
  std::FILE* m_out;
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_succeeded{false};
  std::atomic<bool> m_reboot{false};
};

bool Named(const std::vector<std::string>& names, const VFoundation::VString& name) {
  return std::find(names.begin(), names.end(), std::string(name.CString())) != names.end();
}

// Restores the previous handlers of the stop signals and the message handler.
class ScopedFrontEnd {
 public:
  // The flag is cleared before the handlers go in, so that a signal arriving right after sigaction
  // is not wiped out. Flag and signal handlers belong to the whole process, so two of these must
  // not overlap.
  explicit ScopedFrontEnd(HeadlessFrontEnd* frontEnd) : m_previous(GetMessageHandler()) {
    SetMessageHandler(frontEnd);
    g_stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = RequestStop;
    action.sa_flags = SA_RESTART;  // the copy running on the worker is not interrupted
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_int);
    sigaction(SIGTERM, &action, &m_term);
  }
  ~ScopedFrontEnd() {
    sigaction(SIGINT, &m_int, nullptr);
    sigaction(SIGTERM, &m_term, nullptr);
    SetMessageHandler(m_previous);
  }
  ScopedFrontEnd(const ScopedFrontEnd&) = delete;
  ScopedFrontEnd& operator=(const ScopedFrontEnd&) = delete;

 private:
  CSetMessageHandler* m_previous;
  struct sigaction m_int {};
  struct sigaction m_term {};
};

// Rounds to the nearest whole percent after clamping: 0.126 gives 13.1 and so 13, 0.996 gives 100,
// and 1.2 is held at 100.
int Percent(float fraction) {
  return static_cast<int>(std::clamp(fraction, 0.0f, 1.0f) * 100.0f + 0.5f);
}

// A piece answers to its own name or to the last two parts of its path: one at "/media/kits/rock"
// is also found as "kits/rock", but not as "rock" unless that is its name.
bool IsKitPieceNamed(const KitPieceModel::CKitPieceObject& piece, const std::string& name) {
  if (piece.name.IsEqualToCString(name.c_str())) return true;
  const std::filesystem::path path(piece.path.CString());
  return (path.parent_path().filename() / path.filename()).string() == name;
}

}  // namespace

// With no selected names every section is on; otherwise the named ones and those that are not
// optional are. With A required and B and C optional, selecting B gives A and B; deselecting B
// alone gives A and C. A name in both lists ends up deselected.
bool ChooseSections(CInstallScript& parser, const HeadlessInstallOptions& options,
                    std::FILE* messages) {
  VFoundation::VObjectArrayTmpl<CInstallerSection>& sections = parser.GetSections();
  // Both lists are checked against the script before any section is changed, so a misspelt name
  // stops the run with the selection untouched.
  for (const std::vector<std::string>* names : {&options.selected, &options.deselected}) {
    for (const std::string& name : *names) {
      bool found = false;
      for (int32_t i = 0; i < sections.Count(); ++i) {
        found = found || sections.At(i)->GetName().IsEqualToCString(name.c_str());
      }
      if (!found) {
        std::fprintf(messages, "The script has no section %s\n", name.c_str());
        return false;
      }
    }
  }
  for (int32_t i = 0; i < sections.Count(); ++i) {
    CInstallerSection* section = sections.At(i);
    const bool deselected = Named(options.deselected, section->GetName());
    // Asking to leave out a required section is an error, not ignored. Sections earlier in the
    // list have been set by then, so the caller must give up on false.
    if (deselected && !section->IsOptional()) {
      std::fprintf(messages, "The section %s is not optional\n", section->GetName().CString());
      return false;
    }
    bool selected = options.selected.empty() || Named(options.selected, section->GetName());
    if (!section->IsOptional()) selected = true;
    section->SetSelected(selected && !deselected);
  }
  return true;
}

// Null has two meanings, told apart by `found`: false means the script has no kit-piece page and
// the install may go on, true means the page is there but the choice failed, with the reason
// printed.
std::unique_ptr<KitPieceModel> ChooseKitPieces(CInstallScript& parser,
                                               const HeadlessInstallOptions& options,
                                               std::FILE* messages, bool& found) {
  found = false;
  VFoundation::VObjectArrayTmpl<CInstallerPage>& pages = parser.GetPages();
  CInstallerPage* page = nullptr;
  for (int32_t i = 0; i < pages.Count() && page == nullptr; ++i) {
    if (pages.At(i) != nullptr && pages.At(i)->GetType().IsEqualToCString("WexelKitPieceView")) {
      page = pages.At(i);
    }
  }
  if (page == nullptr) return nullptr;
  found = true;
  try {
    auto model = std::make_unique<KitPieceModel>(page->GetParameter(), &parser);
    const int sizes = static_cast<int>(model->GetInstallSizes().size());
    // A negative size passes here and becomes size 0 below. With three sizes, 0 to 2 are accepted
    // and 3 is refused.
    if (options.kitSize >= sizes) {
      std::fprintf(messages, "The kit-piece page has no install size %d\n", options.kitSize);
      return nullptr;
    }
    const std::vector<KitPieceModel::CKitPieceObject> pieces = model->GetKitPieces();
    // Without names the model's own selection stays. With names, each is checked first and then
    // every row is set on or off, so the list replaces that selection instead of adding to it.
    if (!options.kitPieces.empty()) {
      for (const std::string& name : options.kitPieces) {
        const bool known = std::any_of(pieces.begin(), pieces.end(), [&](const auto& piece) {
          return IsKitPieceNamed(piece, name);
        });
        if (!known) {
          std::fprintf(messages, "The kit-piece page has no kit piece %s\n", name.c_str());
          return nullptr;
        }
      }
      for (size_t row = 0; row < pieces.size(); ++row) {
        const bool named = std::any_of(
            options.kitPieces.begin(), options.kitPieces.end(),
            [&](const std::string& name) { return IsKitPieceNamed(pieces[row], name); });
        model->SetKitPieceSelected(static_cast<int32_t>(row), named);
      }
    }
    model->SelectInstallSize(options.kitSize < 0 ? 0 : options.kitSize);
    std::fprintf(messages, "Kit pieces: %s\n", model->GetSizeLabel().c_str());
    // Asked after both pieces and size are set, so that the answer is about the final choice.
    if (!model->HasEnoughSpace()) {
      std::fprintf(messages,
                   "Your chosen installation is bigger than the amount of space available. "
                   "Please reselect your chosen options.\n");
      return nullptr;
    }
    return model;
  } catch (VFoundation::VException& exception) {
    std::fprintf(messages, "%s\n", exception.GetDescriptionText().CString());
    return nullptr;
  }
}

// Returns -1 when the job was not started, 1 when the install failed or the log counts failures,
// and 0 otherwise.
int RunHeadlessInstall(CInstallScriptParser& parser, const HeadlessInstallOptions& options,
                       std::FILE* out, std::string* installLogPath) {
  HeadlessFrontEnd frontEnd(out);
  // Declared after frontEnd so that it is destroyed first: the message handler is put back before
  // the object it points to is gone.
  ScopedFrontEnd scope(&frontEnd);
  parser.RunPreRunInstructions();
  if (!ChooseSections(parser, options, out)) return -1;
  bool hasKitPage = false;
  std::unique_ptr<KitPieceModel> kitPieces = ChooseKitPieces(parser, options, out, hasKitPage);
  if (hasKitPage && !kitPieces) return -1;
  VFoundation::VObjectRef<CInstallLog> log;
  try {
    log = VFoundation::VOwned<CInstallLog>(CreateInstallLog(parser, nullptr)).get();
  } catch (VFoundation::VException& exception) {
    std::fprintf(out, "%s\n", exception.GetDescriptionText().CString());
    return -1;
  }
  // Handed out before the job starts, so that the caller has the path even when the install fails.
  if (installLogPath != nullptr) *installLogPath = log->GetLogPath();
  log->SetLedgerWait(
      [out](const std::string& line) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fflush(out);
      },
      {});
  bool succeeded = false;
  {
    // The block ends the job and then the server before the log is closed below. The kit-piece
    // model, passed as a plain pointer, is declared outside and outlives both.
    VInstall::VJobServer server("Job Server", 1);
    VFoundation::VOwned<CInstallerThread> job(new CInstallerThread(&frontEnd, &parser, log.Get()));
    // Null when the script has no kit-piece page.
    job->SetPlovenInstallHost(kitPieces.get());
    job->SetStopSignal(&g_stopRequested);
    if (!server.AddJob(job.get())) {
      std::fprintf(out,
                   "Failed to start the installation thread. Please try rerunning the "
                   "installer\n");
      return -1;
    }
    bool cancelling = false;
    auto next = std::chrono::steady_clock::now();
    // Cancelling does not leave the loop: it still waits for JobSucceeded or JobFailed, and
    // `cancelling` keeps the jobs from being killed again on each pass.
    while (!frontEnd.IsFinished()) {
      if (g_stopRequested != 0 && !cancelling) {
        cancelling = true;
        std::fprintf(out, "Cancelling the installation\n");
        server.KillAllJobs();
      }
      const auto now = std::chrono::steady_clock::now();
      // The first report comes at once. The next is counted from this moment, not from when it was
      // due, so a delayed pass is not followed by a burst of lines.
      if (now >= next) {
        std::fprintf(out, "Progress: %3d%% (instruction %3d%%)\n", Percent(job->GetProgress()),
                     Percent(job->GetInstructionProgress()));
        std::fflush(out);
        next = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(options.progressPeriod));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The job may have seen the stop signal itself before this loop looked.
    if (g_stopRequested != 0 && !cancelling) std::fprintf(out, "Cancelling the installation\n");
    succeeded = frontEnd.Succeeded();
    std::fprintf(out, "Progress: %3d%%\n", Percent(job->GetProgress()));
  }
  // The job closed the log as it ended the run; this closes it for a job that never ran.
  log->Close();
  // A record that could not be written fails the install, whatever the job said.
  if (log->WriteFailed()) {
    std::fprintf(out, "%s\n", log->GetWriteFailure().c_str());
    succeeded = false;
  }
  // The walk goes on after a failed instruction; its end still says that something failed.
  const int32_t failures = log->GetFailureCount();
  // A job that succeeded with two counted failures prints "finished with 2 failures" and returns
  // 1; a job that failed prints "failed" whatever the count.
  if (succeeded && failures > 0) {
    std::fprintf(out, "Installation finished with %d failure%s (see %s)\n", failures,
                 failures == 1 ? "" : "s", log->GetLogPath().c_str());
  } else {
    std::fprintf(out, "Installation %s\n", succeeded ? "succeeded" : "failed");
  }
  if (frontEnd.RebootRequired()) std::fprintf(out, "Restart the computer to finish the install\n");
  std::fflush(out);
  return succeeded && failures == 0 ? 0 : 1;
}
