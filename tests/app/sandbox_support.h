// Test support: a fresh sandbox folder that TEVRAND_ROOT points at for the life of a test,
// and a log that keeps every line written to it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/core/log.h"

namespace testsupport {

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  const std::filesystem::path& Root() const { return m_root; }

 private:
  std::filesystem::path m_root;
  std::optional<std::string> m_previous;
};

class CapturingLog : public VFoundation::VLog {
 public:
  void WriteString(const char* line) override { m_text += line; }
  bool WritesToStandardError() const override { return false; }
  std::string m_text;
};

// Installs a capturing log as the shared log for a scope; the previous state comes back.
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  const std::string& Text() const { return m_log->m_text; }

 private:
  CapturingLog* m_log;
  bool m_wasOn;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

}  // namespace testsupport
