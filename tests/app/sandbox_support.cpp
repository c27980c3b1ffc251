/*
 * Gives tests a private folder, a log they can inspect and whole-file reads and writes. Sandbox
 * and ScopedCapture change process-wide state, the environment and the shared log, in their
 * constructors and undo it in their destructors, so nested ones must end in reverse order.
 */
#include "app/sandbox_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

Sandbox::Sandbox() {
  if (const char* previous = std::getenv("TEVRAND_ROOT")) {
    m_previous = previous;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "velmorin_sandbox_XXXXXX");
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data())) {
    m_root = pattern;
  }
  setenv("TEVRAND_ROOT", m_root.c_str(), 1);
}

Sandbox::~Sandbox() {
  if (m_previous) {
    setenv("TEVRAND_ROOT", m_previous->c_str(), 1);
  } else {
    unsetenv("TEVRAND_ROOT");
  }
  // A test may have taken rights away from the root, which would block the removal. The error_code
  // overloads keep the destructor from throwing.
  std::error_code ignored;
  std::filesystem::permissions(m_root, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(m_root, ignored);
}

ScopedCapture::ScopedCapture()
    : m_log(new CapturingLog()), m_wasOn(VFoundation::VLog::IsLoggingOn()) {
  VFoundation::VLog::SetSharedLog(m_log);
  VFoundation::VLog::StartLogging();
}

ScopedCapture::~ScopedCapture() {
  if (!m_wasOn) {
    VFoundation::VLog::StopLogging();
  } else {
    VFoundation::VLog::SetSharedLog(nullptr);
  }
  m_log->Release();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace testsupport
