// A full redraw of an installer page (470 x 360) into an image surface through the
// installer's drawing context: a table of 40 rows, a list of 100 word-wrapped rows and two
// progress bars. The goal is under 5 ms a redraw in a Release build.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/gui/bench_root.h"
#include "foundation/core/string.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/views/ctrl_list_box.h"
#include "gui/views/table_view.h"
#include "installer/ui/toolkit/graphics_context.h"
#include "installer/ui/toolkit/library.h"
#include "installer/ui/toolkit/progress_bar.h"
#include "platform/gui/canvas.h"

namespace {

// Gives every cell the same string, so the redraw measures the table's drawing and not the making
// of its data.
class Pieces : public VCtrl::ICtrlTableViewDataSource {
 public:
  int32_t GetRowCount(VCtrl::CtrlTableView*) override { return 40; }
  VFoundation::VObject* GetCellValue(VCtrl::CtrlTableView*, VCtrl::CtrlTableColumn*,
                                     int32_t) override {
    // The address of a member, with no allocation per cell, so this object has to stay alive while
    // a table can still ask it for values.
    return &m_cell;
  }
  void SetCellValue(VCtrl::CtrlTableView*, VCtrl::CtrlTableColumn*, int32_t,
                    const VFoundation::VString&) override {}
  VFoundation::VString m_cell{"Acoustic kit, 24-bit samples"};
};

// The page: a table and a list side by side, two progress bars below.
class Page {
 public:
  Page() : m_root(new guibench::HeadlessRoot(470, 360)) {
    auto* page = new VCtrl::CtrlPanel();
    page->Create(0, VCtrl::SRect(0, 0, 470, 360), m_root, nullptr);
    // The creation reference is given up once the root is the parent. m_page, and m_list below,
    // are plain pointers that are valid only while the root keeps the tree.
    page->Release();
    m_page = page;

    auto* table = new VCtrl::CtrlTableView(new VCtrl::CtrlTableViewStyle());
    table->GetStyle()->Release();
    table->SetDataSource(&m_pieces);
    for (int32_t i = 0; i < 2; ++i) {
      auto* column = new VCtrl::CtrlTableColumn();
      column->SetRect(0, 0, 110, 10);
      table->AddColumn(column);
      column->Release();
    }
    table->Create(1, VCtrl::SRect(10, 10, 230, 280), page, nullptr);
    table->Release();

    m_list = new VCtrl::CtrlListBox();
    m_list->Create(2, VCtrl::SRect(250, 10, 210, 280), page, nullptr);
    m_list->Release();
    // Counts rows and not calls, because one wrapped text can add several. The list can therefore
    // end a little above 100, and the list_rows counter reports the real number.
    while (m_list->GetItemCount() < 100) {
      m_list->AddWrappedText(
          "The installer copies the sounds of every piece you choose into the folder below.");
    }
    m_list->ScrollToRow(0);

    for (int32_t i = 0; i < 2; ++i) {
      auto* bar = new VCtrl::VProgressBar();
      // The bars stand at y = 300 and y = 326, so the second ends at 346, inside the page's 360.
      // Their values are 37.5 and 77.5.
      bar->Create(3 + i, VCtrl::SRect(10, 300 + 26 * i, 450, 20), page, nullptr);
      bar->SetColour(VFoundation::VColour(40, 90, 200, 255));
      bar->SetValue(37.5f + 40.0f * i);
      bar->Release();
    }
  }
  // The body runs before the members are destroyed, so m_pieces is still there while the root lets
  // go of the table that uses it.
  ~Page() { m_root->Release(); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  VCtrl::Ctrl* Panel() const { return m_page; }
  VCtrl::CtrlListBox* List() const { return m_list; }

 private:
  guibench::HeadlessRoot* m_root;
  VCtrl::Ctrl* m_page;
  VCtrl::CtrlListBox* m_list;
  Pieces m_pieces;
};

void BM_InstallerPageFullRedraw(benchmark::State& state) {
  VCtrl::InitializeLibrary();
  VCtrl::InitializeInstallerToolkit();
  {
    // The inner block ends the page, the canvas and the context before the toolkit is
    // uninitialised below.
    Page page;
    auto canvas = platform::gui::Canvas::CreateImage(470, 360, false);
    VCtrl::InstallerGraphicsContext context;
    for (auto _ : state) {
      context.SetDC(0, canvas.get());
      context.SetOrigin(VCtrl::SPoint(0, 0));
      const VCtrl::SRect all(0, 0, 470, 360);
      // Both rectangles span the whole page, so no part of it is left out of the redraw.
      context.SetUpdateRect(all);
      context.SetLocalDirtyRect(all);
      page.Panel()->Draw(&context);
      context.ReleaseDC();
      benchmark::DoNotOptimize(canvas->PixelAt(235, 180));
    }
    state.counters["list_rows"] = page.List()->GetItemCount();
  }
  VCtrl::UninitializeInstallerToolkit();
  VCtrl::UninitializeLibrary();
}
BENCHMARK(BM_InstallerPageFullRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
