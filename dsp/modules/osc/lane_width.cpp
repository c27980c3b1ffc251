#include "dsp/modules/osc/lane_width.h"

#include <atomic>

#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

namespace {

int32_t WidestLanes() noexcept {
  static const int32_t kWidest = lanes::ProcessorHasAvx2() ? 8 : 4;
  return kWidest;
}

std::atomic<int32_t> laneWidth{0};  // 0: the widest

}  // namespace

int32_t OscLaneWidth() noexcept {
  const int32_t width = laneWidth.load(std::memory_order_relaxed);
  return width == 0 ? WidestLanes() : width;
}

void SetOscLaneWidth(int32_t width) noexcept {
  width = width <= 0 ? 0 : (width < 4 ? 1 : (width < 8 ? 4 : 8));
  laneWidth.store(width > WidestLanes() ? WidestLanes() : width, std::memory_order_relaxed);
}

}  // namespace VDSP
