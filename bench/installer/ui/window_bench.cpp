// The installer window's costs on a window port that is never shown: opening the window with
// its controls and pages up to its first full paint (target: under 300 ms), and a page change
// (Next or Back) with the repaint it causes (target: under 30 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/application.h"
#include "bench/gui/bench_root.h"
#include "foundation/library/foundation_library.h"
#include "gui/toolkit/window_root.h"
#include "installer/script/parser.h"
#include "installer/ui/installer_run.h"
#include "installer/ui/installer_window.h"
#include "installer/ui/pages/page.h"

namespace {

namespace fs = std::filesystem;

std::unique_ptr<platform::gui::WindowPort> MakePort(const VCtrl::CWindowAttributes&, const char*,
                                                    platform::gui::WindowOwner*) {
  return std::make_unique<guibench::OffscreenPort>();
}

// The sample install's pages over a read-me of a few hundred lines, with the installer's own
// images (the program's folder is the build's installer folder).
class Setup {
 public:
  Setup() : m_folder(fs::temp_directory_path() / "velmorin-window-bench") {
    VFoundation::InitializeLibrary();
    VApplication::SetModuleFilePath(VELMORIN_INSTALLER_PROGRAM_DIR "/tevrand-install");
    fs::create_directories(m_folder);
    {
      std::ofstream text(m_folder / "ReadMe.txt");
      for (int i = 0; i < 300; ++i) text << "Line " << i << " of the read-me that the page shows\n";
    }
    const std::string readMe = (m_folder / "ReadMe.txt").string();
    std::ofstream(m_folder / "Setup.tis")
        << "{TevrandInstallSystem}\n{Variables}\n{GlobalSetup}\nAPPLICATION_NAME,Velmorin\n"
           "APPLICATION_LOGPATH,$TEMP_FOLDER$/logs\n{Pages}\n"
           "DocumentView,Welcome,Welcome to Velmorin,Second line,Bottom line,"
        << readMe << "\nLicenceView," << readMe << "\nDocumentView,Notes,Notes,,," << readMe
        << "\nInstallProcessView,LogView\nCompletionView,\n{MainInstall}\n";
    m_parser.ParseInstallScript((m_folder / "Setup.tis").c_str());
    VCtrl::VWindow::SetPortFactory(&MakePort);
  }
  ~Setup() {
    VCtrl::VWindow::SetPortFactory(nullptr);
    fs::remove_all(m_folder);
  }
  CInstallScriptParser& Parser() { return m_parser; }

 private:
  fs::path m_folder;
  CInstallScriptParser m_parser;
  ScopedInstallerToolkit m_toolkit;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void PaintAll(CInstallerUI& window) {
  window.GetRoot()->Paint(VFoundation::SRect(0, 0, CInstallerUI::kWidth, CInstallerUI::kHeight));
}

void BM_WindowOpenToFirstPaint(benchmark::State& state) {
  Setup& setup = Shared();
  for (auto _ : state) {
    VFoundation::VOwned<CInstallerUI> window(new CInstallerUI(&setup.Parser()));
    window->OpenWindow();
    window->ShowAfterPreRun();
    PaintAll(*window);
    benchmark::DoNotOptimize(window->GetRoot());
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WindowOpenToFirstPaint)->Unit(benchmark::kMillisecond);

// Next and Back between the licence page (its box ticked) and the notes page, each with the
// window's full repaint.
void BM_PageChange(benchmark::State& state) {
  Setup& setup = Shared();
  VFoundation::VOwned<CInstallerUI> window(new CInstallerUI(&setup.Parser()));
  window->OpenWindow();
  window->ShowAfterPreRun();
  PaintAll(*window);
  window->GoNext();                                                // the licence page
  window->GetCurrentPage()->FindChildById(4)->SetValueBool(true);  // its box, ticked
  bool forward = true;
  for (auto _ : state) {
    if (forward) {
      window->GoNext();
    } else {
      window->GoBack();
    }
    forward = !forward;
    PaintAll(*window);
  }
}
BENCHMARK(BM_PageChange)->Unit(benchmark::kMillisecond);

}  // namespace
