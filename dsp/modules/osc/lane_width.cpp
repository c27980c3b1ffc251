#include "dsp/modules/osc/lane_width.h"

#include <atomic>

#include "dsp/kernels/voice_lanes.h"

namespace VDSP {

namespace {

// Eight where the lane helpers run wide groups (the processor has AVX2 and no test forbade
// them), else four.
int32_t WidestLanes() noexcept { return lanes::WideLanesEnabled() ? 8 : 4; }

std::atomic<int32_t> laneWidth{0};  // 0: the widest
std::atomic<bool> sixteenAllowed{true};

// The processor runs AVX-512 (the foundation, the 128- and 256-bit forms, the double-word
// and byte-word masks) and the system saves its registers.
bool ProcessorHasAvx512() noexcept {
#if VELMORIN_HAS_WIDE_LANES && defined(__x86_64__)
  static const bool kHas = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
           __builtin_cpu_supports("avx512dq") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  }();
  return kHas;
#else
  return false;
#endif
}

}  // namespace

int32_t OscLaneWidth() noexcept {
  const int32_t width = laneWidth.load(std::memory_order_relaxed);
  const int32_t widest = WidestLanes();
  return width == 0 || width > widest ? widest : width;
}

bool OscSixteenLanes() noexcept {
  return OscLaneWidth() == 8 && ProcessorHasAvx512() &&
         sixteenAllowed.load(std::memory_order_relaxed);
}

void AllowOscSixteenLanes(bool allow) noexcept {
  sixteenAllowed.store(allow, std::memory_order_relaxed);
}

void SetOscLaneWidth(int32_t width) noexcept {
  width = width <= 0 ? 0 : (width < 4 ? 1 : (width < 8 ? 4 : 8));
  laneWidth.store(width, std::memory_order_relaxed);
}

}  // namespace VDSP
