#include "dsp/modules/osc/lane_width.h"

#include <atomic>

#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

namespace {

// Eight where the lane helpers run wide groups (the processor has AVX2 and no test forbade
// them), else four.
int32_t WidestLanes() noexcept { return lanes::WideLanesEnabled() ? 8 : 4; }

std::atomic<int32_t> laneWidth{0};  // 0: the widest

}  // namespace

int32_t OscLaneWidth() noexcept {
  const int32_t width = laneWidth.load(std::memory_order_relaxed);
  const int32_t widest = WidestLanes();
  return width == 0 || width > widest ? widest : width;
}

void SetOscLaneWidth(int32_t width) noexcept {
  width = width <= 0 ? 0 : (width < 4 ? 1 : (width < 8 ? 4 : 8));
  laneWidth.store(width, std::memory_order_relaxed);
}

}  // namespace VDSP
