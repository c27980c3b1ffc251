// The test signal of the codec benchmarks: 16-bit stereo 44.1 kHz music-like audio in sections
// of about a third of a second each: chords with slow swells and a little noise, decaying
// noise bursts, and silence, with the two channels offset from each other.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 20;

struct Signal {
  std::vector<int32_t> left, right;
};

// Made once per program.
inline const Signal& MusicLikeSignal() {
  static const Signal signal = [] {
    Signal s;
    const uint32_t n = kRate * kSeconds;
    s.left.resize(n);
    s.right.resize(n);
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto noise = [&] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    };
    for (int c = 0; c < 2; ++c) {
      std::vector<int32_t>& out = c == 0 ? s.left : s.right;
      double phase[4] = {0, 0, 0, 0};
      const double f0 = c == 0 ? 110.0 : 164.8;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t section = (i / 15000 + static_cast<uint32_t>(c)) % 6;
        double v = 0.0;
        if (section == 3) {
          v = 12000.0 * noise() * std::exp(-static_cast<double>(i % 15000) / 3000.0);
        } else if (section != 5) {
          const double ratios[4] = {1.0, 1.25, 1.5, 2.0};
          for (int k = 0; k < 4; ++k) {
            phase[k] += 2.0 * M_PI * f0 * ratios[k] * (1.0 + section * 0.125) / kRate;
            v += 6000.0 * std::sin(phase[k]) / (k + 1);
          }
          v *= 0.6 + 0.4 * std::sin(2.0 * M_PI * i / kRate);
          v += 60.0 * noise();
        }
        out[i] = static_cast<int32_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
      }
    }
    return s;
  }();
  return signal;
}

}  // namespace bench
