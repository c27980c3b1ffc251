// A skin of 500 controls and 50 styles: reading it into a root panel, and finding the
// deepest control under a point of the loaded tree.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/gui/bench_root.h"
#include "foundation/core/xml_file.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/toolkit_library.h"

namespace {

// 50 panel styles, then 50 panels of 9 controls (500 controls with the panels).
std::string MakeSkin() {
  std::string skin = "<root><CtrlPanel name=\"rootPanel\" rect=\"[x:0 y:0 w:800 h:600]\">";
  for (int s = 0; s < 50; ++s) {
    skin += "<CtrlPanelStyle name=\"style" + std::to_string(s) +
            "\" colFill=\"[r:10 g:20 b:30 a:255]\" intSmartTileEdgeSize=\"4\"/>";
  }
  // Panels sit ten to a row on an 80 x 120 pitch but measure 78 x 118, which leaves two-pixel gaps
  // where only the root panel lies. Panel 23 starts at (240, 240). Each panel names the style of
  // its own number, so all 50 styles are referenced.
  for (int p = 0; p < 50; ++p) {
    const int x = (p % 10) * 80;
    const int y = (p / 10) * 120;
    skin += "<CtrlPanel name=\"panel" + std::to_string(p) + "\" rect=\"[x:" + std::to_string(x) +
            " y:" + std::to_string(y) + " w:78 h:118]\" style=\"style" + std::to_string(p) +
            "\" id=\"" + std::to_string(p) + "\">";
    for (int c = 0; c < 9; ++c) {
      // Names run on across panels while ids restart at 0 in each: control 5 of panel 2 is "c23"
      // with id 5, at (52, 39) within its panel.
      skin += "<Ctrl name=\"c" + std::to_string(p * 9 + c) +
              "\" rect=\"[x:" + std::to_string((c % 3) * 26) +
              " y:" + std::to_string((c / 3) * 39) + " w:24 h:36]\" style=\"style" +
              std::to_string(c) + "\" id=\"" + std::to_string(c) + "\"/>";
    }
    skin += "</CtrlPanel>";
  }
  return skin + "</CtrlPanel></root>";
}

// Parses from memory, so no disk access is timed. The two names passed here must match the element
// and the name attribute MakeSkin writes. The caller releases the returned panel.
VCtrl::CtrlPanel* Load(const std::string& skin) {
  VFoundation::VXMLFile file;
  file.OpenForReadingFromMemory("skin", skin.data(), static_cast<int32_t>(skin.size()), "root");
  auto* panel = new VCtrl::CtrlPanel();
  file.ReadObject("rootPanel", panel);
  file.Close();
  return panel;
}

void BM_LoadSkinOf500Controls(benchmark::State& state) {
  VCtrl::InitializeLibrary();
  const std::string skin = MakeSkin();
  for (auto _ : state) {
    // Every pass starts with an empty style registry, so the styles are registered afresh; the
    // clearing is part of the measured time.
    VCtrl::CtrlStyle::ClearRegistry();
    VCtrl::CtrlPanel* panel = Load(skin);
    benchmark::DoNotOptimize(panel->GetChildCount());
    panel->Release();
  }
  VCtrl::CtrlStyle::ClearRegistry();
}
BENCHMARK(BM_LoadSkinOf500Controls)->Unit(benchmark::kMillisecond);

void BM_FindCtrlAtIn500Controls(benchmark::State& state) {
  VCtrl::InitializeLibrary();
  auto* root = new guibench::HeadlessRoot(800, 600);
  VCtrl::CtrlPanel* panel = Load(MakeSkin());
  root->SetRootPanel(panel, nullptr);
  panel->Release();
  int i = 0;
  for (auto _ : state) {
    // The steps share no factor with the width or height, so the points repeat only after 2400
    // lookups; i = 25 gives (125, 125).
    const VCtrl::SPoint point((i * 37) % 800, (i * 53) % 600);
    benchmark::DoNotOptimize(root->FindCtrlAt(point, false));
    ++i;
  }
  root->SetRootPanel(nullptr, nullptr);
  root->Release();
  VCtrl::CtrlStyle::ClearRegistry();
}
BENCHMARK(BM_FindCtrlAtIn500Controls)->Unit(benchmark::kMicrosecond);

}  // namespace
