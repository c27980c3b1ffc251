// The installer benchmarks' sandbox: a folder made once per process in the system's temporary
// folder ($TMPDIR, else /tmp), named TEVRAND_ROOT for the runs, removed with everything in it at
// the process's end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

class Sandbox {
 public:
  explicit Sandbox(const char* name) {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary == '/' ? temporary : "/tmp") + "/" + name +
        "_XXXXXX";
    const char* made = mkdtemp(pattern.data());
    root = made != nullptr ? made : "";
    if (!root.empty()) setenv("TEVRAND_ROOT", root.c_str(), 1);
  }
  ~Sandbox() {
    std::error_code error;
    std::filesystem::remove_all(root, error);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::string root;
};

}  // namespace bench
