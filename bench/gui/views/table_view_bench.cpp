// A table of 100,000 rows: Page Down and the redraw of its column that follows.
#include <benchmark/benchmark.h>

#include "bench/gui/bench_root.h"
#include "foundation/core/string.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/views/table_view.h"

namespace {

// Answers for 100,000 rows with one shared cell, so the data costs no storage or lookup and the
// row number is ignored. The cell belongs to this object, which must outlive the table's use of
// it.
class Rows : public VCtrl::ICtrlTableViewDataSource {
 public:
  int32_t GetRowCount(VCtrl::CtrlTableView*) override { return 100000; }
  VFoundation::VObject* GetCellValue(VCtrl::CtrlTableView*, VCtrl::CtrlTableColumn*,
                                     int32_t) override {
    return &m_cell;
  }
  void SetCellValue(VCtrl::CtrlTableView*, VCtrl::CtrlTableColumn*, int32_t,
                    const VFoundation::VString&) override {}
  VFoundation::VString m_cell{"cell"};
};

// Draws nothing: the cost measured is the table's own.
class NullContext : public VCtrl::IGraphicsContext {
 public:
  State* GetState() override { return &m_state; }
  // Both overloads hand back the caller's size untouched, so no text is measured.
  VCtrl::SSize& GetTextExtent(const char*, VCtrl::SSize& size) override { return size; }
  VCtrl::SSize& GetTextExtent(const VFoundation::VString&, VCtrl::SSize& size) override {
    return size;
  }
  VFoundation::VString* AbbreviateText(const VFoundation::VString&, int32_t) override {
    return new VFoundation::VString();
  }
  State m_state;
};

void BM_TablePageDownOf100000Rows(benchmark::State& state) {
  auto* root = new guibench::HeadlessRoot(400, 400);
  Rows rows;
  auto* style = new VCtrl::CtrlTableViewStyle();
  auto* table = new VCtrl::CtrlTableView(style);
  // Gives up the reference from new once the table has been built with the style; the table is
  // used long after this.
  style->Release();
  table->SetDataSource(&rows);
  auto* column = new VCtrl::CtrlTableColumn();
  column->SetRect(0, 0, 200, 10);
  table->AddColumn(column);
  table->Create(1, VCtrl::SRect(0, 0, 300, 390), root, nullptr);
  NullContext context;
  for (auto _ : state) {
    // The last row is 99,999. From 99,990 on, the selection goes back to the top first, so Page
    // Down has rows ahead of it instead of stopping at the end. This rare extra key press is timed
    // too.
    if (table->GetSelectedRow() >= 99990) table->OnKeyDown(36, 0);  // Home
    table->OnKeyDown(34, 0);                                        // Page Down
    column->Draw(&context);
    benchmark::DoNotOptimize(table->GetFirstRow());
  }
  // The loop draws the column directly, so the local reference is kept until the loop is over.
  column->Release();
  table->Release();
  root->Release();
}
BENCHMARK(BM_TablePageDownOf100000Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
