// Fuzz target: the install-script reader over arbitrary text, then variable expansion of every
// variable's value. Script errors are exceptions; anything else (a crash, a hang, unbounded
// memory) is a finding.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/core/exception.h"
#include "installer/script/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every special folder and the registry store inside a private folder, removed at exit.
  static const struct Sandbox {
    Sandbox() {
      char pattern[] = "/tmp/fuzz_install_script_XXXXXX";
      if (mkdtemp(pattern) != nullptr && setenv("TEVRAND_ROOT", pattern, 1) == 0) folder = pattern;
    }
    ~Sandbox() {
      std::error_code ignored;
      if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
  } kSandbox;
  if (kSandbox.folder.empty() || size > (1 << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    CInstallScriptParser parser;
    if (parser.ParseInstallScriptText(text)) {
      auto& variables = parser.GetVariables();
      for (int32_t i = 0; i < variables.Count(); ++i) {
        VFoundation::VString value(variables.At(i)->GetValue());
        parser.SubstituteVariables(value);
      }
    }
  } catch (VFoundation::VException&) {
    // A script error: the program reports it and ends.
  }
  return 0;
}
