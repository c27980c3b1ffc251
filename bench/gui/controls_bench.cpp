// The value controls in a window root over an off-screen back buffer: a full redraw of the
// demo skin (every value control, styled with skingen's images), and one animation tick of
// 30 animating knobs with the repaint it causes; the tick also counts the allocations it
// makes (counter "allocations": per tick, paint included).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/gui/bench_root.h"
#include "dsp/harness/allocation_counter.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_knob.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/window_root.h"
#include "platform/gui/canvas.h"
#include "tools/skingen/demo_skin.h"
#include "tools/skingen/images.h"

namespace {

using guibench::OffscreenPort;

using VFoundation::SRect;

// skingen's images and demo skin in a folder of their own, the image folder while it lives.
struct SkinFolder {
  SkinFolder()
      : path(std::filesystem::temp_directory_path() /
             ("controls_bench_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path);
    for (const skingen::Picture& picture : skingen::DrawAll()) {
      skingen::WriteTga(picture, (path / picture.name).string());
    }
    std::ofstream(path / skingen::kDemoSkinName) << skingen::DemoSkin();
    VFoundation::VImage::SetResourcePath(path.string().c_str());
  }
  ~SkinFolder() {
    VFoundation::VImage::SetResourcePath("");
    std::filesystem::remove_all(path);
  }
  std::filesystem::path path;
};

// The skin's panel (one reference), written into the folder and read from there.
VCtrl::CtrlPanel* LoadSkin(const SkinFolder& folder, const std::string& text) {
  const std::string path = (folder.path / "bench.skin").string();
  std::ofstream(path) << text;
  return VCtrl::CtrlPanel::ReadSkinFile(path.c_str());
}

// A window root of the panel's size with the panel in it, drawn once.
struct Window {
  explicit Window(VCtrl::CtrlPanel* panel) : root(new VCtrl::CtrlRoot()) {
    root->AttachWindow(&port, panel->GetWidth(), panel->GetHeight());
    panel->SetParent(root);
    root->StartAnimationTimer();
    root->Paint(SRect(0, 0, panel->GetWidth(), panel->GetHeight()));
    port.Take();
  }
  ~Window() {
    root->KillAllTimers();
    root->Release();
  }
  OffscreenPort port;
  VCtrl::CtrlRoot* root;
};

void BM_DemoSkinFullRedraw(benchmark::State& state) {
  VCtrl::InitializeLibrary();
  {
    SkinFolder folder;
    VCtrl::CtrlPanel* panel = LoadSkin(folder, skingen::DemoSkin());
    Window window(panel);
    const SRect all(0, 0, panel->GetWidth(), panel->GetHeight());
    panel->Release();
    for (auto _ : state) window.root->Paint(all);
    // What was drawn: the keyed 32-frame knob's body on the panel's colour.
    const platform::gui::Canvas* drawn = window.root->GetBackBuffer();
    if ((drawn->PixelAt(311, 45) & 0xffffff) != 0xc8c8cd ||
        (drawn->PixelAt(330, 64) & 0xffffff) == 0xc8c8cd) {
      state.SkipWithError("the demo skin was not drawn");
    }
  }
  VCtrl::CtrlStyle::ClearRegistry();
  VCtrl::UninitializeLibrary();
}
BENCHMARK(BM_DemoSkinFullRedraw)->Unit(benchmark::kMillisecond);

void BM_AnimationTickOf30Knobs(benchmark::State& state) {
  VCtrl::InitializeLibrary();
  {
    SkinFolder folder;
    // The demo's animated knob style (strip with alpha, wobble, highlight), 30 times.
    std::string skin = skingen::DemoSkin();
    std::string knobs = "<CtrlPanel name=\"rootPanel\" rect=\"[x:0 y:0 w:300 h:250]\">";
    for (int i = 0; i < 30; ++i) {
      knobs += "<CtrlKnob name=\"k" + std::to_string(i) +
               "\" style=\"knobAnimated\" rect=\"[x:" + std::to_string(10 + (i % 6) * 48) +
               " y:" + std::to_string(10 + (i / 6) * 48) + " w:40 h:40]\"/>";
    }
    skin =
        skin.substr(0, skin.find("<CtrlPanel name=\"rootPanel\"")) + knobs + "</CtrlPanel></root>";
    VCtrl::CtrlPanel* panel = LoadSkin(folder, skin);
    Window window(panel);
    // Every knob animates: a tick repaints all of them.
    window.root->AnimationTick();
    const SRect area = window.port.Take();
    if (panel->GetChildCount() != 30 || area.width < 280 || area.height < 230) {
      state.SkipWithError("the knobs do not animate");
    }
    window.root->Paint(area);
    int64_t allocations = 0;
    for (auto _ : state) {
      const int64_t before = VDSP::harness::AllocationCount();
      window.root->AnimationTick();
      window.root->Paint(window.port.Take());
      allocations += VDSP::harness::AllocationCount() - before;
    }
    panel->Release();
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  }
  VCtrl::CtrlStyle::ClearRegistry();
  VCtrl::UninitializeLibrary();
}
BENCHMARK(BM_AnimationTickOf30Knobs)->Unit(benchmark::kMicrosecond);

}  // namespace
