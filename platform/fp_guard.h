// Floating-point state for real-time DSP code.
#pragma once

#include <cstdint>

namespace platform {

// Sets flush-to-zero and denormals-are-zero for the lifetime of the object and restores the
// caller's state on exit. Every entry into the audio engine holds one, so decaying feedback
// never falls into slow denormal arithmetic. The rounding direction is left alone.
class ScopedDenormalGuard {
 public:
  ScopedDenormalGuard() noexcept;
  ~ScopedDenormalGuard();
  ScopedDenormalGuard(const ScopedDenormalGuard&) = delete;
  ScopedDenormalGuard& operator=(const ScopedDenormalGuard&) = delete;

 private:
  uint32_t m_savedState;
};

}  // namespace platform
