/*
 * Sets and restores the SSE control register around audio code, and saves a handler's whole
 * floating-point environment; where SSE is missing the denormal guard does nothing.
 */
#include "platform/fp_guard.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VELMORIN_HAVE_MXCSR 1
#endif

namespace platform {

namespace {
constexpr uint32_t kFlushToZero = 0x8000;
constexpr uint32_t kDenormalsAreZero = 0x0040;
}  // namespace

ScopedDenormalGuard::ScopedDenormalGuard() noexcept : m_savedState(0) {
#ifdef VELMORIN_HAVE_MXCSR
  m_savedState = _mm_getcsr();
  _mm_setcsr(m_savedState | kFlushToZero | kDenormalsAreZero);
#endif
}

ScopedDenormalGuard::~ScopedDenormalGuard() {
#ifdef VELMORIN_HAVE_MXCSR
  _mm_setcsr(m_savedState);
#endif
}

ScopedHandlerFloatingPoint::ScopedHandlerFloatingPoint() noexcept
    : m_saved(), m_haveSaved(std::fegetenv(&m_saved) == 0) {}

ScopedHandlerFloatingPoint::~ScopedHandlerFloatingPoint() {
  // An environment that could not be read is not written back.
  if (m_haveSaved) std::fesetenv(&m_saved);
}

}  // namespace platform
