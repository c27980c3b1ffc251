#include "dsp/core/cached_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using VDSP::VCachedValue;

// Each Get either returns the stored value (inputs unchanged) or computes once; the table
// gives the inputs in order and whether that Get must compute.
TEST(CachedValue, ComputesOnlyWhenAnInputChanges) {
  VCachedValue<float, 2> cache;
  int32_t computes = 0;
  const struct {
    int32_t frames;
    float period;
    bool computes;
  } gets[] = {
      {64, 1.0f / 44100.0f, true},
      {64, 1.0f / 44100.0f, false},
      {128, 1.0f / 44100.0f, true},
      {128, 1.0f / 48000.0f, true},
      {128, 1.0f / 48000.0f, false},
      {64, 1.0f / 44100.0f, true},
      {64, NAN, true},
      {64, NAN, true},
  };
  for (const auto& g : gets) {
    const int32_t before = computes;
    const float value = cache.Get(
        [&] {
          ++computes;
          return static_cast<float>(g.frames) * g.period;
        },
        g.frames, g.period);
    EXPECT_EQ(computes - before, g.computes ? 1 : 0) << g.frames << " " << g.period;
    if (!std::isnan(g.period)) {
      EXPECT_EQ(value, static_cast<float>(g.frames) * g.period);
    }
  }
  cache.Invalidate();
  const int32_t before = computes;
  cache.Get([&] { return static_cast<float>(++computes); }, 64, 1.0f / 44100.0f);
  EXPECT_EQ(computes, before + 1);
}

}  // namespace
