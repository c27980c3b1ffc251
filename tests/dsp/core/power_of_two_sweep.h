// The inputs at which a fast power of two is checked against std::exp2 over its whole range,
// and the largest relative error of its results there.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace VDSP::testsupport {

// For each whole number n from `lo` to `hi` - 1: 1024 evenly spaced points of [n, n + 1), the
// float just below n and the float just above it (where the whole part changes), then `hi`.
inline std::vector<float> PowerOfTwoInputs(int lo, int hi) {
  std::vector<float> x;
  for (int n = lo; n < hi; ++n) {
    const float whole = static_cast<float>(n);
    x.push_back(std::nextafter(whole, -1e30f));
    x.push_back(std::nextafter(whole, 1e30f));
    for (int k = 0; k < 1024; ++k) x.push_back(whole + static_cast<float>(k) / 1024.0f);
  }
  x.push_back(static_cast<float>(hi));
  return x;
}

struct PowerOfTwoError {
  double worst = 0.0;  // |result / 2^x - 1|
  float at = 0.0f;
};

// The largest relative error of out[i] against 2^in[i].
inline PowerOfTwoError WorstPowerOfTwoError(const std::vector<float>& in,
                                            const std::vector<float>& out) {
  PowerOfTwoError e;
  for (size_t i = 0; i < in.size() && i < out.size(); ++i) {
    const double ratio = out[i] / std::exp2(static_cast<double>(in[i]));
    const double error = std::isnan(ratio) ? INFINITY : std::fabs(ratio - 1.0);
    if (error > e.worst) {
      e.worst = error;
      e.at = in[i];
    }
  }
  return e;
}

}  // namespace VDSP::testsupport
