// Arbitrary bytes as a skin file on disk: loaded with LoadSkinFromFile (as controls and as the
// panel's own element), saved with SaveSkinToFile and loaded again. The image folder must be
// the same afterwards. A crash, a hang or unbounded memory is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/core/string.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/toolkit_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string kFolder = [] {
    VCtrl::InitializeLibrary();
    char pattern[] = "/tmp/fuzz_skin_file_XXXXXX";
    return mkdtemp(pattern) != nullptr ? std::string(pattern) : std::string();
  }();
  if (kFolder.empty() || size > (1u << 20)) return 0;
  const std::string path = kFolder + "/fuzz.skin";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  VFoundation::VImage::SetResourcePath("/resources");
  for (const bool asChildren : {true, false}) {
    VFoundation::VOwned<VCtrl::CtrlPanel> panel(new VCtrl::CtrlPanel());
    VFoundation::VString loadPath(path.c_str());
    if (panel->LoadSkinFromFile(loadPath, false, false, asChildren) && asChildren) {
      const VFoundation::VString savePath((kFolder + "/saved.skin").c_str());
      if (panel->SaveSkinToFile(savePath)) {
        VFoundation::VOwned<VCtrl::CtrlPanel> again(new VCtrl::CtrlPanel());
        VFoundation::VString againPath(savePath);
        again->LoadSkinFromFile(againPath, false, false, true);
      }
    }
    if (std::string(VFoundation::VImage::GetResourcePath().CString()) != "/resources") std::abort();
    VCtrl::CtrlStyle::ClearRegistry();
  }
  return 0;
}
