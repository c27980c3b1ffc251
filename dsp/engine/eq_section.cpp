#include "dsp/engine/eq_section.h"

#include <cmath>

namespace VDSP {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

void VFilterEQCommon::ClearHistory() noexcept {
  x1 = x2 = x1b = x2b = 0.0;
  y1 = y2 = y1b = y2b = 0.0;
}

void VFilterEQCommon::Clear() noexcept {
  b0 = b1 = b2 = a1 = a2 = 0.0;
  ClearHistory();
  freq = q = gain = 0.0f;
  shape = -1;
}

void VFilterEQCommon::Reset() noexcept { Clear(); }

namespace {

// x within [lo, hi]; NaN gives lo.
float HeldArgument(float x, float lo, float hi) noexcept { return x > lo ? (x < hi ? x : hi) : lo; }

}  // namespace

void VFilterEQCommon::Design(int32_t newShape, float newFreq, float newQ, float gainDb) noexcept {
  // 32-bit comparisons: a NaN argument never matches, so it is designed (and clamped) anew.
  if (newShape == shape && newFreq == freq && newQ == q && gainDb == gain) return;
  if (newShape != shape) Clear();
  freq = newFreq;
  q = newQ;
  gain = gainDb;
  shape = newShape;

  // Frequency clamped to [a, 0.5 - a] and Q to [0.5, 1000] by sums of absolute values. The
  // arguments are first held within bounds far past those ranges (NaN at the low end): the
  // sums lose every digit of a huge value, and an overflowing gain or a NaN gives a design
  // whose history stays NaN after the argument returns.
  const double f = HeldArgument(newFreq, 0.0f, 1000.0f);
  const double a = static_cast<double>(kMinFreq);
  const double w = kPi * (std::fabs(f - a) + 0.5 - std::fabs(f - (0.5 - a)));
  const double qq = HeldArgument(newQ, 0.0f, static_cast<float>(2.0 * kMaxQ));
  const double qc = (std::fabs(qq - kMinQ) + (kMaxQ + kMinQ) - std::fabs(qq - kMaxQ)) * 0.5;
  const double s = std::sin(w);
  const double c = std::cos(w);
  const double alpha = s / (2.0 * qc);

  double nb0 = 0.0, nb1 = 0.0, nb2 = 0.0, na0 = 1.0, na1 = 0.0, na2 = 0.0;
  if (newShape >= kPeaking && newShape <= kHighShelf) {
    const float exponent = HeldArgument(gainDb, -kMaxGainDb, kMaxGainDb) * 0.025f;
    const double amp = static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
    const double beta = std::sqrt(amp) * s / qc;
    const double ap = amp + 1.0;
    const double am = amp - 1.0;
    switch (newShape) {
      case kPeaking:
        na0 = 1.0 + alpha / amp;
        nb0 = 1.0 + alpha * amp;
        nb1 = -2.0 * c;
        nb2 = 1.0 - alpha * amp;
        na1 = -2.0 * c;
        na2 = 1.0 - alpha / amp;
        break;
      case kLowShelf:
        na0 = ap + am * c + beta;
        nb0 = amp * (ap - am * c + beta);
        nb1 = 2.0 * amp * (am - ap * c);
        nb2 = amp * (ap - am * c - beta);
        na1 = -2.0 * (am + ap * c);
        na2 = ap + am * c - beta;
        break;
      default:
        na0 = ap - am * c + beta;
        nb0 = amp * (ap + am * c + beta);
        nb1 = -2.0 * amp * (am + ap * c);
        nb2 = amp * (ap + am * c - beta);
        na1 = 2.0 * (am - ap * c);
        na2 = ap - am * c - beta;
        break;
    }
  } else {
    na0 = 1.0 + alpha;
    na1 = -2.0 * c;
    na2 = 1.0 - alpha;
    switch (newShape) {
      case kLowPass:
        nb0 = (1.0 - c) * 0.5;
        nb1 = 1.0 - c;
        nb2 = (1.0 - c) * 0.5;
        break;
      case kBandPassQ:
        nb0 = s * 0.5;
        nb1 = 0.0;
        nb2 = -s * 0.5;
        break;
      case kBandPass:
        nb0 = alpha;
        nb1 = 0.0;
        nb2 = -alpha;
        break;
      case kHighPass:
        nb0 = (1.0 + c) * 0.5;
        nb1 = -(1.0 + c);
        nb2 = (1.0 + c) * 0.5;
        break;
      case kNotch:
        nb0 = 1.0;
        nb1 = -2.0 * c;
        nb2 = 1.0;
        break;
      default:  // no such shape: a silent section
        na1 = na2 = 0.0;
        break;
    }
  }
  const double inv = 1.0 / na0;
  b0 = nb0 * inv;
  b1 = nb1 * inv;
  b2 = nb2 * inv;
  a1 = na1 * inv;
  a2 = na2 * inv;
}

}  // namespace VDSP
