#include "dsp/modules/osc/lane_width.h"

#include <atomic>

namespace VDSP {

namespace {

int32_t WidestLanes() noexcept {
  static const int32_t kWidest = OscHasAVX2() ? 8 : 4;
  return kWidest;
}

std::atomic<int32_t> laneWidth{0};  // 0: the widest

}  // namespace

bool OscHasAVX2() noexcept {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

int32_t OscLaneWidth() noexcept {
  const int32_t width = laneWidth.load(std::memory_order_relaxed);
  return width == 0 ? WidestLanes() : width;
}

void SetOscLaneWidth(int32_t width) noexcept {
  width = width <= 0 ? 0 : (width < 4 ? 1 : (width < 8 ? 4 : 8));
  laneWidth.store(width > WidestLanes() ? WidestLanes() : width, std::memory_order_relaxed);
}

}  // namespace VDSP
