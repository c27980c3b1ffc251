// Costs of the long lists and menus: a page of a 10,000-row list box (the Page Down key and
// the repaint of the list), and a 500-row option menu opened on an 800 x 600 root (laid out
// into columns, drawn, closed again).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/gui/bench_root.h"
#include "foundation/containers/notification.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/views/ctrl_list_box.h"
#include "gui/views/ctrl_option_menu.h"
#include "gui/views/views_library.h"
#include "platform/gui/canvas.h"

namespace {

using VCtrl::SRect;

// Stands in as the listener each menu item's command event is given; a command that did arrive
// would have no effect.
class NoCommands : public VFoundation::ICmdListener {
 public:
  void OnCmdEvent(VFoundation::CmdEvent*) override {}
};

// Draws a control into an 800 x 600 memory image, without a window. The context draws on the
// canvas, so the canvas is declared first and destroyed last, and the destructor body lets go of
// it while both still exist.
struct Painter {
  Painter() : canvas(platform::gui::Canvas::CreateImage(800, 600, false)) {
    context.SetDC(0, canvas.get());
  }
  ~Painter() { context.ReleaseDC(); }
  void Paint(VCtrl::Ctrl* ctrl) {
    context.SetOrigin({ctrl->GetX(), ctrl->GetY()});
    context.SetUpdateRect(SRect(0, 0, 800, 600));
    // The dirty rectangle is in the control's own coordinates: for a control at (100, 100), the
    // part of the image right of and below it is 700 x 500.
    context.SetLocalDirtyRect(SRect(0, 0, 800 - ctrl->GetX(), 600 - ctrl->GetY()));
    ctrl->Draw(&context);
  }
  std::unique_ptr<platform::gui::Canvas> canvas;
  VCtrl::GraphicsContext context;
};

void ListBoxPage(benchmark::State& state) {
  VCtrl::InitializeViewsLibrary();
  {
    // The inner block destroys the painter and the root before the views library is shut down.
    guibench::HeadlessRoot root(800, 600);
    auto* list = new VCtrl::CtrlListBox();
    list->Create(1, SRect(0, 0, 300, 590), &root, nullptr);
    // From here the root, as the parent, keeps the list alive; the plain pointer is good only
    // while the list stays its child.
    list->Release();
    for (int i = 0; i < 10000; ++i) list->AddItem(("row " + std::to_string(i)).c_str());
    list->ScrollToRow(0);
    list->SetSelectedIndex(0, false);
    Painter painter;
    for (auto _ : state) {
      // At the last row, index 9,999, both the scroll position and the selection go back to the
      // top, so Page Down keeps turning real pages.
      if (list->GetSelectedIndex() >= list->GetItemCount() - 1) {
        list->ScrollToRow(0);
        list->SetSelectedIndex(0, false);
      }
      list->OnKeyDown(34, 0);  // Page Down
      painter.Paint(list);
    }
  }
  VCtrl::UninitializeViewsLibrary();
}
BENCHMARK(ListBoxPage)->Unit(benchmark::kMillisecond);

void OptionMenuOpen(benchmark::State& state) {
  VCtrl::InitializeViewsLibrary();
  {
    guibench::HeadlessRoot root(800, 600);
    NoCommands commands;
    auto* flat = new VCtrl::CtrlOptionMenu();
    flat->SetPathsEnabled(false);
    for (int i = 0; i < 500; ++i) {
      flat->AddItem(nullptr, ("Preset " + std::to_string(i)).c_str(),
                    VFoundation::CmdEvent(i, VFoundation::VValue(), &commands), true);
    }
    Painter painter;
    for (auto _ : state) {
      // Opening, painting and closing are all timed. CloseChain ends each pass so that the next
      // ShowAt starts from a closed menu.
      flat->ShowAt(VCtrl::SPoint(100, 100), 100, &root, 20, 0);
      painter.Paint(flat);
      flat->CloseChain();
    }
    // The capture is static, shared by all controls, so it is cleared before the menu is released
    // and cannot go on pointing to it.
    VCtrl::Ctrl::SetCaptureCtrl(nullptr);
    flat->Release();
  }
  VCtrl::UninitializeViewsLibrary();
}
BENCHMARK(OptionMenuOpen)->Unit(benchmark::kMillisecond);

}  // namespace
