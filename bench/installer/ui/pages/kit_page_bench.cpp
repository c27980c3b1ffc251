// The kit-piece page over the real-size generated kit content: building the page (the scan of
// the pieces with their sampled sizes, the controls and the table) and its first size
// computation as the page appears (every piece again and the install drive's free space).
// The goal is under 1 s in a Release build; the sampling (three hits a folder for the first
// install size) keeps it far below.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/gui/bench_root.h"
#include "foundation/core/object.h"
#include "gui/toolkit/toolkit_library.h"
#include "installer/script/parser.h"
#include "installer/ui/pages/kit_page.h"
#include "installer/ui/toolkit/library.h"
#include "tools/kitgen/kitgen.h"

namespace {

namespace fs = std::filesystem;

// The content, made once per run in a folder of the system's temporary folder.
struct Content {
  Content() {
    char pattern[] = "/tmp/velmorin_kit_page_bench_XXXXXX";
    const char* made = mkdtemp(pattern);
    root = made != nullptr ? made : "";
    ok = made != nullptr && kitgen::WriteKitContent(root + "/Content", kitgen::RealShape());
  }
  ~Content() {
    std::error_code error;
    fs::remove_all(root, error);
  }
  std::string root;
  bool ok = false;
};

void BM_KitPageScanAndFirstSizes(benchmark::State& state) {
  static Content content;
  if (!content.ok) {
    state.SkipWithError("the kit content could not be generated");
    return;
  }
  VCtrl::InitializeLibrary();
  VCtrl::InitializeInstallerToolkit();
  {
    CInstallScriptParser parser;
    parser.AddVariable("WEXEL_DIR", (content.root + "/Install").c_str());
    const VFoundation::VString options(
        ("WEXEL_DIR,5.9," + content.root +
         "/Content,Choose the kit pieces to install,[{3:Small:Three hits a velocity},{8:Full:"
         "Every hit}]")
            .c_str());
    guibench::HeadlessRoot* root = new guibench::HeadlessRoot(600, 400);
    int32_t pieces = 0;
    for (auto _ : state) {
      VFoundation::VOwned<CWexelKitPieceViewPanel> page(
          new CWexelKitPieceViewPanel(options, &parser));
      page->Create(1, VFoundation::SRect(130, 0, 470, 360), root, nullptr);
      page->PageWillAppear();
      pieces = page->GetRowCount(page->GetTable());
      root->RemoveChild(page.get());
    }
    state.counters["pieces"] = pieces;
    root->Release();
  }
  VCtrl::UninitializeInstallerToolkit();
  VCtrl::UninitializeLibrary();
}
BENCHMARK(BM_KitPageScanAndFirstSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
