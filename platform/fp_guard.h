// Floating-point state for real-time DSP code.
#pragma once

#include <cfenv>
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

// The floating-point state of a window's event handler: the engine's (flush-to-zero and
// denormals-are-zero, as ScopedDenormalGuard sets them) while it runs, and on every way out
// the caller's whole environment back, the x87 unit's control word included: fesetround
// changes both units and fegetround reports the x87 unit's rounding, so a handler that
// changes the rounding and returns or throws leaves nothing changed behind it.
class ScopedHandlerFloatingPoint {
 public:
  ScopedHandlerFloatingPoint() noexcept;
  ~ScopedHandlerFloatingPoint();
  ScopedHandlerFloatingPoint(const ScopedHandlerFloatingPoint&) = delete;
  ScopedHandlerFloatingPoint& operator=(const ScopedHandlerFloatingPoint&) = delete;

 private:
  std::fenv_t m_saved;
  bool m_haveSaved;
  ScopedDenormalGuard m_denormals;  // set after the environment is kept, restored before it
};

}  // namespace platform
