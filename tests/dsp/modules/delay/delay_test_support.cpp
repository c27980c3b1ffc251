#include "dsp/modules/delay/delay_test_support.h"

#include <cmath>
#include <string>

#include "dsp/engine/song_info.h"

namespace VDSP::delay_test {

std::vector<float> Impulse(int32_t frames, int32_t at) {
  std::vector<float> signal(static_cast<size_t>(frames), 0.0f);
  if (at >= 0 && at < frames) signal[at] = 1.0f;
  return signal;
}

std::vector<float> Sine(int32_t frames, float hz, float rate) {
  std::vector<float> signal(static_cast<size_t>(frames));
  const double w = 2.0 * M_PI * hz / rate;
  for (int32_t i = 0; i < frames; ++i) signal[i] = static_cast<float>(std::sin(w * i));
  return signal;
}

int32_t FirstAbove(std::span<const float> signal, float threshold, int32_t from) {
  for (size_t i = static_cast<size_t>(from); i < signal.size(); ++i) {
    if (std::fabs(signal[i]) > threshold) return static_cast<int32_t>(i);
  }
  return -1;
}

float LargestStep(std::span<const float> signal, int32_t from, int32_t to) {
  float largest = 0.0f;
  for (int32_t i = from + 1; i < to; ++i) {
    largest = std::fmax(largest, std::fabs(signal[i] - signal[i - 1]));
  }
  return largest;
}

std::string FirstSubnormal(std::span<const float> signal) {
  for (size_t i = 0; i < signal.size(); ++i) {
    if (std::fpclassify(signal[i]) == FP_SUBNORMAL) {
      return "subnormal " + std::to_string(signal[i]) + " at " + std::to_string(i);
    }
  }
  return "";
}

std::vector<std::string> ClassIDs(std::span<const VClassGetter> classes) {
  std::vector<std::string> ids;
  for (const VClassGetter getter : classes) {
    VFoundation::VObject* object = getter()->CreateInstance();
    if (object == nullptr) {
      ids.emplace_back();
      continue;
    }
    auto* node = static_cast<VDSPNode*>(object);
    ids.push_back(node->GetClassID());
    node->Release();
  }
  return ids;
}

void SetTempo(harness::ModuleHarness& h, float bpm) { SongInfoSetter(h.Context()).SetTempo(bpm); }

}  // namespace VDSP::delay_test
