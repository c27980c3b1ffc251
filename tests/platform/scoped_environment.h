// Test support: an environment variable set, or unset, for a scope; the value it had comes back
// when the scope ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

class ScopedEnvironment {
 public:
  // Without a value (null, or no text) the variable is unset.
  ScopedEnvironment(const char* name, const char* value)
      : ScopedEnvironment(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt) {}
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : m_name(name) {
    if (const char* previous = std::getenv(name)) m_previous = previous;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (m_previous) {
      setenv(m_name, m_previous->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_previous;
};

}  // namespace testsupport
