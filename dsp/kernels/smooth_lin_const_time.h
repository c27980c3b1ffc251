// A linear ramp towards a target that takes a fixed time whatever the distance: the owner sets
// the step to (target - current) * rate, and the ramp arrives after 1 / rate samples.
#pragma once

#include <cmath>
#include <cstdint>

namespace VDSP {

class VSmoothLinConstTime {
 public:
  VSmoothLinConstTime() = default;
  virtual ~VSmoothLinConstTime() = default;

  // Advances by a block of frames and returns the new value. A move larger than the remaining
  // distance lands on the target; only the size of the move is compared, so a step pointing
  // away from the target keeps moving away. A move that is not a number snaps to the target.
  float Tick(int32_t frames) noexcept {
    const float move = static_cast<float>(frames) * m_step;
    const float distance = m_target - m_current;
    if (!(std::fabs(move) <= std::fabs(distance))) {
      if (std::isfinite(m_target)) m_current = m_target;
    } else {
      m_current += move;
    }
    return m_current;
  }

  // Written directly by the owner.
  float m_current = 0.0f;
  float m_target = 0.0f;
  float m_step = 0.0f;
  float m_rate = 0.0011337869f;  // 1/882: 20 ms at 44100 Hz
};

}  // namespace VDSP
