// A value computed from a few numeric inputs and kept until one of them changes: coefficients
// that cost an exponential or a division are computed once per change of their inputs (block
// length, sample period, a time knob) instead of once per voice and block.
//
// Plain state, no allocation. The keys start as NaN, so the first Get always computes; a NaN
// input never equals its key, so a broken input is recomputed every time rather than frozen.
#pragma once

#include <cstdint>
#include <limits>

namespace VDSP {

template <class Value, int32_t kKeys>
class VCachedValue {
 public:
  VCachedValue() noexcept { Invalidate(); }

  // The cached value when every input equals the one it was computed from, else compute()
  // with the inputs stored as the new keys.
  template <class Compute, class... Inputs>
  const Value& Get(Compute&& compute, Inputs... inputs) noexcept {
    static_assert(sizeof...(Inputs) == kKeys, "one input per key");
    const float keys[kKeys] = {static_cast<float>(inputs)...};
    bool same = true;
    for (int32_t i = 0; i < kKeys; ++i) same = same && keys[i] == m_keys[i];
    if (!same) {
      m_value = compute();
      for (int32_t i = 0; i < kKeys; ++i) m_keys[i] = keys[i];
    }
    return m_value;
  }

  // The next Get computes again.
  void Invalidate() noexcept {
    for (float& key : m_keys) key = std::numeric_limits<float>::quiet_NaN();
  }

 private:
  float m_keys[kKeys];
  Value m_value{};
};

}  // namespace VDSP
