// The editor's costs on the instrument's own skin (the laid-out Resources folder of the build),
// off-screen, with a small instrument that has the machine's 42 parameter names: making the
// editor, what a host's scan adds to each instrument (no skin, no display);
// loading and binding the skin; a full redraw of the window (goal under 10 ms); one animation
// tick (goal under 1 ms); an idle pass with nothing dirty (goal under 0.1 ms; the window's
// own pump is not part of it: vsthost --editor times the whole idle call in a host).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/registry.h"
#include "gui/toolkit/editor_root.h"
#include "gui/toolkit/graphics_context.h"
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

struct Editor {
  Editor() {
    VCtrl::InitializeViewsLibrary();
    VCtrlView::InitializeLibrary();
    if (VApplication::VRegistry::GetGlobal() == nullptr) VApplication::VRegistry::CreateGlobal();
    host = std::make_unique<FakeEditorHost>(VELMORIN_BENCH_RESOURCES);
    host->productName = "Velmorin";
    host->SetParameters(ParameterNames());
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

}  // namespace

BENCHMARK_MAIN();
