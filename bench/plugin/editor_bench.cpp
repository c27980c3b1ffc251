// The editor's costs on the instrument's own skin (the laid-out Resources folder of the build),
// off-screen, with a small instrument that has the machine's 42 parameter names: making the
// editor, what a host's scan adds to each instrument (no skin, no display);
// loading and binding the skin; a full redraw of the window (goal under 10 ms); one animation
// tick (goal under 1 ms); an idle pass with nothing dirty (goal under 0.1 ms; the window's
// own pump is not part of it: vsthost --editor times the whole idle call in a host); a drag
// step on the "Cutoff" knob through to its redrawn pixels (goal under 2 ms); a modulation
// menu opening through to its pixels (goal under 20 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/registry.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/editor_root.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/views/ctrl_option_menu.h"
#include "gui/views/music/music_library.h"
#include "gui/views/views_library.h"
#include "platform/gui/canvas.h"
#include "plugin/editor/fake_editor_host.h"
#include "plugin/editor/velmorin_editor.h"
#include "tools/skingen/velmorin_skin.h"

namespace {

using VPlugin::editortest::FakeEditorHost;

// The instrument's parameter names, in the skin's reading order.
std::vector<std::string> ParameterNames() {
  std::vector<std::string> names;
  for (const skingen::KnobGroup& group : skingen::VelmorinGroups()) {
    for (const char* name : group.parameters) {
      if (name[0] != '\0') names.emplace_back(name);
    }
  }
  return names;
}

// The machine's modulation sources: 128 controllers, 13 mono and 26 poly sources.
constexpr int32_t kModSources = 167;

struct Editor {
  Editor() {
    VCtrl::InitializeViewsLibrary();
    VCtrlView::InitializeLibrary();
    if (VApplication::VRegistry::GetGlobal() == nullptr) VApplication::VRegistry::CreateGlobal();
    host = std::make_unique<FakeEditorHost>(VELMORIN_BENCH_RESOURCES);
    host->productName = "Velmorin";
    host->SetParameters(ParameterNames());
    host->modSourceCount = kModSources;
    editor = std::make_unique<VPlugin::VelmorinEditor>(host.get());
    vst::ERect* rect = nullptr;
    editor->getRect(&rect);
    width = rect->right;
    height = rect->bottom;
  }
  ~Editor() {
    editor.reset();
    host.reset();
    VCtrlView::UninitializeLibrary();
    VCtrl::UninitializeViewsLibrary();
  }
  std::unique_ptr<FakeEditorHost> host;
  std::unique_ptr<VPlugin::VelmorinEditor> editor;
  int32_t width = 0;
  int32_t height = 0;
};

void BM_EditorConstruction(benchmark::State& state) {
  Editor e;  // the libraries started, as the plug-in file starts them once
  for (auto _ : state) {
    auto editor = std::make_unique<VPlugin::VelmorinEditor>(e.host.get());
    benchmark::DoNotOptimize(editor.get());
  }
  e.host->AttachEditor(e.editor.get(), e.editor.get());
}
BENCHMARK(BM_EditorConstruction)->Unit(benchmark::kMicrosecond);

void BM_SkinLoad(benchmark::State& state) {
  Editor e;
  if (!e.editor->IsSkinLoaded()) state.SkipWithError("the skin did not load");
  for (auto _ : state) e.editor->LoadEditorRootCtrlSkin(true);
}
BENCHMARK(BM_SkinLoad)->Unit(benchmark::kMillisecond);

void BM_FullRedraw(benchmark::State& state) {
  Editor e;
  auto canvas = platform::gui::Canvas::CreateImage(e.width, e.height, false);
  auto* context = new VCtrl::GraphicsContext();
  context->SetDC(0, canvas.get());
  const VFoundation::SRect all(0, 0, e.width, e.height);
  for (auto _ : state) {
    context->SetUpdateRect(all);
    context->SetLocalDirtyRect(all);
    e.editor->GetCtrlRoot()->Draw(context);
  }
  context->ReleaseDC();
  context->Release();
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_AnimationTick(benchmark::State& state) {
  Editor e;
  e.editor->open(reinterpret_cast<void*>(uintptr_t{1}));  // no window: the tick alone
  for (auto _ : state) e.editor->GetCtrlRoot()->AnimationTick();
  e.editor->close();
}
BENCHMARK(BM_AnimationTick)->Unit(benchmark::kMicrosecond);

void BM_IdleNothingDirty(benchmark::State& state) {
  Editor e;
  e.editor->idle();
  for (auto _ : state) e.editor->idle();
}
BENCHMARK(BM_IdleNothingDirty)->Unit(benchmark::kMicrosecond);

// Draws what the window's paint draws for the areas: each through the root, clipped to it.
struct OffscreenPaint {
  OffscreenPaint(int32_t width, int32_t height)
      : canvas(platform::gui::Canvas::CreateImage(width, height, false)),
        context(new VCtrl::GraphicsContext()) {
    context->SetDC(0, canvas.get());
  }
  ~OffscreenPaint() {
    context->ReleaseDC();
    context->Release();
  }
  void Paint(VCtrl::Ctrl* root, const VFoundation::SRect& area) {
    context->SetUpdateRect(area);
    context->SetLocalDirtyRect(area);
    root->Draw(context);
  }
  std::unique_ptr<platform::gui::Canvas> canvas;
  VCtrl::GraphicsContext* context;
};

VFoundation::SRect AbsoluteRect(VCtrl::Ctrl* ctrl) {
  const VFoundation::SPoint at = ctrl->GetAbsolutePosition();
  return VFoundation::SRect(at.x, at.y, ctrl->GetWidth(), ctrl->GetHeight());
}

void BM_KnobDragToRedraw(benchmark::State& state) {
  Editor e;
  const std::vector<std::string> names = ParameterNames();
  const auto cutoff = std::find(names.begin(), names.end(), "Cutoff") - names.begin();
  VCtrl::Ctrl* knob = e.editor->GetMainControl(static_cast<int32_t>(cutoff));
  VCtrl::Ctrl* info = e.editor->GetInfoBox();
  if (knob == nullptr || info == nullptr) {
    state.SkipWithError("no Cutoff knob or info box");
    return;
  }
  OffscreenPaint paint(e.width, e.height);
  VCtrl::Ctrl* root = e.editor->GetCtrlRoot();
  knob->OnMouseDown(VFoundation::SPoint(20, 20), 0);
  int32_t y = 20;
  int32_t step = 1;
  for (auto _ : state) {
    // One pointer move of the drag: the knob's new value reaches the instrument and the info
    // box, then the window repaints the two.
    y += step;
    if (y > 120 || y < -80) step = -step;
    knob->OnMouseMove(VFoundation::SPoint(20, y), 0);
    paint.Paint(root, AbsoluteRect(knob));
    paint.Paint(root, AbsoluteRect(info));
  }
  knob->OnMouseUp(VFoundation::SPoint(20, y), 0);
}
BENCHMARK(BM_KnobDragToRedraw)->Unit(benchmark::kMicrosecond);

void BM_ModMenuOpen(benchmark::State& state) {
  Editor e;
  VCtrl::Ctrl* box = e.editor->GetNamedControl(5001);  // "Source1"
  VCtrl::CtrlOptionMenu* menu = e.editor->GetModMenu(0, 1);
  if (box == nullptr || menu == nullptr || menu->GetItemCount() == 0) {
    state.SkipWithError("no source box or menu");
    return;
  }
  OffscreenPaint paint(e.width, e.height);
  VCtrl::Ctrl* root = e.editor->GetCtrlRoot();
  for (auto _ : state) {
    // The press on the box opens the menu; the window paints it.
    VCtrl::CtrlEvent event(VCtrl::CtrlEvent::kMouseDown, 0, 0, box->GetWidth() / 2,
                           box->GetHeight() / 2, box);
    e.editor->OnCtrlEvent(&event);
    paint.Paint(root, AbsoluteRect(menu));
    state.PauseTiming();
    menu->CloseChain();
    VCtrl::Ctrl::SetCaptureCtrl(nullptr);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ModMenuOpen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
