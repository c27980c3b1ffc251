// Costs of the dialogs: a Yes/No/Cancel box from the call to its first paint (built, laid out
// and drawn whole into its back buffer, on a window port that only records, and on a real X
// window when a display is there: until the window's first expose is painted), and the file
// chooser listing a folder of 5,000 files (read, filtered, sorted, the lists laid out and
// drawn). Targets: under 100 ms to the first paint, under 200 ms for the folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/gui/bench_root.h"
#include "foundation/core/types.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/window.h"
#include "gui/toolkit/window_root.h"
#include "gui/views/dialogs.h"
#include "gui/views/views_library.h"
#include "platform/gui/canvas.h"
#include "platform/gui/window_port.h"
#include "platform/gui/x11_window.h"

namespace {

using VCtrl::SRect;

std::unique_ptr<platform::gui::WindowPort> MakeNullPort(const VCtrl::CWindowAttributes&,
                                                        const char*, platform::gui::WindowOwner*) {
  return std::make_unique<guibench::OffscreenPort>();
}

// Paints what the opening invalidated, as the window's first expose does.
void FirstPaint(VCtrl::ModalDialog& dialog) {
  VCtrl::CtrlRoot* root = dialog.GetRoot();
  root->Paint(SRect(0, 0, root->GetWidth(), root->GetHeight()));
}

void BM_ConfirmBoxToFirstPaint(benchmark::State& state) {
  VCtrl::InitializeViewsLibrary();
  VCtrl::VWindow::SetPortFactory(&MakeNullPort);
  for (auto _ : state) {
    VCtrl::MessageDialog dialog("Confirm:", "Save the changes to the preset \"Glass Pad\"?",
                                VCtrl::MessageDialog::Buttons::kYesNoCancel);
    dialog.Open();
    FirstPaint(dialog);
    benchmark::DoNotOptimize(dialog.GetRoot()->GetBackBuffer());
  }
  VCtrl::VWindow::SetPortFactory(nullptr);
  VCtrl::UninitializeViewsLibrary();
}
BENCHMARK(BM_ConfirmBoxToFirstPaint)->Unit(benchmark::kMillisecond);

// On the display: from the call until the window's first expose has been painted.
void BM_ConfirmBoxToFirstPaintOnScreen(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display");
    return;
  }
  VCtrl::InitializeViewsLibrary();
  // The owner's window keeps the display connection open, as a host's editor window does.
  auto* owner = new VCtrl::VWindow();
  owner->Open(VCtrl::CWindowAttributes("Owner", 1, SRect(0, 0, 100, 100)), false);
  for (auto _ : state) {
    VCtrl::MessageDialog dialog("Confirm:", "Save the changes to the preset \"Glass Pad\"?",
                                VCtrl::MessageDialog::Buttons::kYesNoCancel);
    if (!dialog.Open()) {
      state.SkipWithError("no window");
      break;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (dialog.GetRoot()->GetBackBuffer() == nullptr && std::chrono::steady_clock::now() < end) {
      platform::gui::Pump(10);
      if (dialog.GetRoot()->GetBackBuffer() == nullptr) platform::gui::WaitForEvents(1);
    }
  }
  owner->Close();
  owner->Release();
  VCtrl::UninitializeViewsLibrary();
}
BENCHMARK(BM_ConfirmBoxToFirstPaintOnScreen)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FileChooserListsFiveThousandFiles(benchmark::State& state) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("dialogs_bench_" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 5000; ++i) {
    char name[64];
    VFoundation::VSPrintf(name, sizeof(name), "/sample_%04d.%s", (i * 7919) % 5000,
                          i % 5 == 0 ? "txt" : "wav");
    std::FILE* file = std::fopen((folder + name).c_str(), "wb");
    if (file != nullptr) std::fclose(file);
  }
  VCtrl::InitializeViewsLibrary();
  VCtrl::VWindow::SetPortFactory(&MakeNullPort);
  platform::FileRequest request;
  request.initialFolder = "/";
  request.extensions = {"wav"};
  {
    VCtrl::FileDialog dialog(VCtrl::FileDialog::Mode::kOpen, request);
    dialog.Open();
    for (auto _ : state) {
      dialog.ShowFolder(folder);
      FirstPaint(dialog);
      benchmark::DoNotOptimize(dialog.GetFiles().size());
    }
    state.counters["files"] = static_cast<double>(dialog.GetFiles().size());
  }
  VCtrl::VWindow::SetPortFactory(nullptr);
  VCtrl::UninitializeViewsLibrary();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FileChooserListsFiveThousandFiles)->Unit(benchmark::kMillisecond);

}  // namespace
