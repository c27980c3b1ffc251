// Arbitrary bytes as a list item file: loaded into a narrow and a wide list box (lines of
// any length word-wrapped into rows). A crash, a hang or unbounded memory is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/core/object.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/views/ctrl_list_box.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string kPath = [] {
    VCtrl::InitializeLibrary();
    char pattern[] = "/tmp/fuzz_list_items_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) return std::string();
    close(fd);
    return std::string(pattern);
  }();
  if (kPath.empty() || size > (1u << 18)) return 0;
  std::FILE* file = std::fopen(kPath.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  for (const int32_t width : {3, 240}) {
    VFoundation::VOwned<VCtrl::CtrlListBox> list(new VCtrl::CtrlListBox());
    list->SetRect(0, 0, width, 120);
    list->LoadItemsFromFile(kPath.c_str());
  }
  return 0;
}
