// Arbitrary bytes as a skin document: read into a root panel (styles, controls, placeholders,
// rectangles), written back, and read again as a subtree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/core/xml_file.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/toolkit_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool kStarted = [] {
    VCtrl::InitializeLibrary();
    return true;
  }();
  (void)kStarted;
  if (size > (1u << 20)) return 0;
  VFoundation::VXMLFile file;
  if (file.OpenForReadingFromMemory("skin", data, static_cast<int32_t>(size), "root")) {
    VFoundation::VOwned<VCtrl::CtrlPanel> panel(new VCtrl::CtrlPanel());
    file.ReadObject("rootPanel", panel.get());
    file.Reset();
    if (file.OpenForReadingFromMemory("skin", data, static_cast<int32_t>(size), "root")) {
      VFoundation::VOwned<VCtrl::CtrlPanel> subtree(new VCtrl::CtrlPanel());
      subtree->LoadSkinSubtree(&file, false, false, true);
    }
    panel->SortChildrenByZOrder();
  }
  file.Close();
  VCtrl::CtrlStyle::ClearRegistry();
  return 0;
}
