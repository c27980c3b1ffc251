#include "dsp/core/resampler2_fir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using VDSP::DownsamplerStageFIR;
using VDSP::ResamplerChainFIR;
using VDSP::UpsamplerStageFIR;

constexpr double kPi = 3.14159265358979323846;

std::vector<float> Impulse(int n, int at) {
  std::vector<float> x(n, 0.0f);
  x[at] = 1.0f;
  return x;
}

TEST(Resampler, KernelFormsAndLengths) {
  struct Case {
    int position;
    bool halfBand;
    int upPhase;
    int downLength;
  };
  const Case cases[] = {
      {0, false, 22, 41}, {1, true, 12, 23}, {2, true, 6, 11}, {3, true, 4, 7}, {7, true, 4, 7}};
  for (const Case& c : cases) {
    const VDSP::ResamplerKernel k = VDSP::GetResamplerKernel(c.position);
    UpsamplerStageFIR up(k.taps, k.length);
    DownsamplerStageFIR down(k.taps, k.length);
    EXPECT_EQ(up.IsHalfBand(), c.halfBand) << c.position;
    EXPECT_EQ(down.IsHalfBand(), c.halfBand) << c.position;
    EXPECT_EQ(up.GetPhaseLength(), c.upPhase) << c.position;
    EXPECT_EQ(down.GetKernelLength(), c.downLength) << c.position;
  }
  const float notHalfBand[7] = {0.1f, 0.0f, 0.3f, 0.5f, 0.3f, 0.01f, 0.1f};
  EXPECT_FALSE(VDSP::IsHalfBandKernel(notHalfBand, 7));
}

TEST(Resampler, HalfBandUpStageImpulse) {
  const VDSP::ResamplerKernel k = VDSP::GetResamplerKernel(1);
  UpsamplerStageFIR up(k.taps, k.length);
  const std::vector<float> in = Impulse(32, 0);
  std::vector<float> out(64);
  up.Process(out.data(), in.data(), 32);
  for (int i = 0; i < 64; i += 2) EXPECT_EQ(out[i], i == 12 ? 1.0f : 0.0f) << i;
  // Odd outputs 1 ... 23 carry twice the taps at odd distances from the centre.
  for (int i = 1; i < 64; i += 2) {
    const int tap = i;  // output 2m+1 holds tap 2m+1 of the 25-tap kernel, doubled
    const float expected = tap < 25 ? 2.0f * k.taps[tap] : 0.0f;
    EXPECT_FLOAT_EQ(out[i], expected) << i;
  }
  EXPECT_FLOAT_EQ(out[11], 0.619520008f);
  EXPECT_FLOAT_EQ(out[13], 0.619520008f);
}

TEST(Resampler, HalfBandDownStageImpulses) {
  const VDSP::ResamplerKernel k = VDSP::GetResamplerKernel(1);
  for (int at : {0, 1}) {
    DownsamplerStageFIR down(k.taps, k.length);
    const std::vector<float> in = Impulse(64, at);
    std::vector<float> out(32);
    down.Process(out.data(), in.data(), 32);
    for (int i = 0; i < 32; ++i) {
      float expected = 0.0f;
      if (at == 0) {
        expected = i == 6 ? 0.5f : 0.0f;
      } else if (i >= 1 && i <= 12) {
        expected = k.taps[2 * i - 1];  // 0.30976 at 6 and 7, -0.0828 at 5 and 8, ...
      }
      EXPECT_FLOAT_EQ(out[i], expected) << at << " " << i;
    }
  }
}

// A DC input of 1 through the 41-tap up stage settles at the kernel's sum on average over each
// output pair.
TEST(Resampler, FullUpStageDcGainIsTheKernelSum) {
  const VDSP::ResamplerKernel k = VDSP::GetResamplerKernel(0);
  UpsamplerStageFIR up(k.taps, k.length);
  const std::vector<float> in(64, 1.0f);
  std::vector<float> out(128);
  up.Process(out.data(), in.data(), 64);
  for (int pair = 30; pair < 64; ++pair) {
    EXPECT_NEAR(0.5f * (out[2 * pair] + out[2 * pair + 1]), 0.94333629f, 2e-6f) << pair;
  }
}

// Up and down, every stage count: a block cut into chunks of any length, short ones included,
// gives exactly the output of the whole block (no chunk is left unwritten).
TEST(Resampler, ChunkedProcessingMatchesWholeBlocks) {
  for (int direction : {0, 1}) {
    for (int stages = 1; stages <= 8; ++stages) {
      const int frames = 40;
      const int high = frames << stages;
      std::vector<float> in(direction == 0 ? frames : high);
      for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.37f * i) + 0.3f * std::cos(1.3f * i);
      const size_t outSize = direction == 0 ? high : frames;
      ResamplerChainFIR whole;
      whole.Setup(direction, stages, 1 << 16);
      std::vector<float> expected(outSize, 0.0f);
      whole.Process(expected.data(), in.data(), frames);
      // A maximum block of 2^stages makes every chunk a single low-rate frame.
      for (int maximum : {1, 3 << stages, 7 << stages}) {
        ResamplerChainFIR chunked;
        chunked.Setup(direction, stages, maximum);
        std::vector<float> got(outSize, 1234.0f);
        const int parts[] = {1, 2, 3, 5, 7, 9, 13};
        int done = 0;
        for (int p = 0; done < frames; ++p) {
          const int n = std::min(parts[p % 7], frames - done);
          const int inStep = direction == 0 ? done : done << stages;
          const int outStep = direction == 0 ? done << stages : done;
          chunked.Process(got.data() + outStep, in.data() + inStep, n);
          done += n;
        }
        for (size_t i = 0; i < outSize; ++i) {
          ASSERT_EQ(got[i], expected[i])
              << direction << " " << stages << " " << maximum << " " << i;
        }
      }
    }
  }
}

// Level of the component at f (cycles per sample) in x, and the level of everything else.
struct Spectrum {
  double tone;
  double rest;
};
Spectrum Measure(const std::vector<float>& x, size_t from, size_t n, double f) {
  double c = 0.0, s = 0.0, total = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double v = x[from + i];
    c += v * std::cos(2.0 * kPi * f * (from + i));
    s += v * std::sin(2.0 * kPi * f * (from + i));
    total += v * v;
  }
  const double amplitude = 2.0 * std::sqrt(c * c + s * s) / n;
  const double restPower = std::max(total / n - amplitude * amplitude / 2.0, 0.0);
  return {amplitude, std::sqrt(2.0 * restPower)};
}

double Db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

// Up cascades of every stage count: a tone in the pass band comes out at the 41-tap kernel's
// gain (between -0.6 and +1.1 dB), with every image more than 70 dB down.
TEST(Resampler, UpCascadesPassTonesAndRejectImages) {
  for (int stages = 1; stages <= 8; ++stages) {
    // Low-rate frequencies whose measuring window holds whole periods.
    for (double f : {1.0 / 64.0, 6.0 / 64.0, 13.0 / 64.0, 19.0 / 64.0}) {
      const int frames = 1024;
      std::vector<float> in(frames);
      for (int i = 0; i < frames; ++i) in[i] = static_cast<float>(std::sin(2.0 * kPi * f * i));
      ResamplerChainFIR up;
      up.Setup(0, stages, 4096);
      std::vector<float> out(static_cast<size_t>(frames) << stages);
      up.Process(out.data(), in.data(), frames);
      const size_t n = static_cast<size_t>(512) << stages;
      const Spectrum sp = Measure(out, out.size() - n, n, f / (1 << stages));
      EXPECT_GT(Db(sp.tone), -0.6) << stages << " " << f;
      EXPECT_LT(Db(sp.tone), 1.1) << stages << " " << f;
      EXPECT_LT(Db(sp.rest / sp.tone), -70.0) << stages << " " << f;
    }
  }
}

// Down cascades of every stage count: a pass-band tone comes through at the kernel's gain, and
// tones that would alias onto it are rejected.
TEST(Resampler, DownCascadesPassTonesAndRejectAliases) {
  for (int stages = 1; stages <= 8; ++stages) {
    const int frames = 1024;
    const size_t high = static_cast<size_t>(frames) << stages;
    auto run = [&](double fLow) {
      std::vector<float> in(high);
      const double f = fLow / (1 << stages);
      for (size_t i = 0; i < high; ++i) in[i] = static_cast<float>(std::sin(2.0 * kPi * f * i));
      ResamplerChainFIR down;
      down.Setup(1, stages, 8192);
      std::vector<float> out(frames);
      down.Process(out.data(), in.data(), frames);
      return Measure(out, 512, 512, fLow - std::floor(fLow + 0.5));
    };
    const Spectrum pass = run(6.0 / 64.0);
    EXPECT_GT(Db(pass.tone), -0.6) << stages;
    EXPECT_LT(Db(pass.tone), 1.1) << stages;
    EXPECT_LT(Db(pass.rest / pass.tone), -70.0) << stages;
    // Frequencies above the low rate's Nyquist frequency, up to the high rate's.
    for (double fLow : {1.0 - 6.0 / 64.0, 0.75, (1 << stages) * 0.5 - 6.0 / 64.0}) {
      if (fLow >= (1 << stages) * 0.5) continue;
      const Spectrum alias = run(fLow);
      EXPECT_LT(Db(alias.tone + alias.rest), -55.0) << stages << " " << fLow;
    }
  }
}

TEST(Resampler, SetupLimitsAndEmptyCascades) {
  ResamplerChainFIR r;
  float out[4] = {5.0f, 5.0f, 5.0f, 5.0f};
  const float in[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  r.Process(out, in, 4);  // never set up: nothing happens
  r.Setup(0, 0, 64);
  r.Process(out, in, 4);  // factor 1: the caller copies
  EXPECT_EQ(out[0], 5.0f);
  r.Setup(1, 12, 16);
  EXPECT_EQ(r.GetStageCount(), 8);
  EXPECT_EQ(r.GetMaximumBlock(), 256);
  EXPECT_TRUE(r.IsDown());
}

}  // namespace
