/*
 * Makes the inputs and the comparisons that the module conformance tests are built from. Signals
 * and block sizes come from seeded generators or plain arithmetic, so a test can build the same
 * input for two renders. The checks walk a render by output, voice and index, and answer a message
 * for the first offending value or an empty string, which a test compares with "". Audio is
 * searched before control values, so a fault in both is reported for the audio.
 */
#include "dsp/harness/module_conformance.h"

#include <algorithm>
#include <sstream>

#include "platform/random.h"

namespace VDSP::harness {

// The seed picks the noise and also multiplies the sine's frequency, so voices differ in both. The
// peak stays within 0.4 + 0.5 = 0.9. A negative frame count gives an empty signal.
std::vector<float> TestSignal(int32_t frames, uint32_t seed) {
  std::vector<float> signal(static_cast<size_t>(std::max(frames, 0)));
  std::minstd_rand random(seed);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (size_t i = 0; i < signal.size(); ++i) {
    signal[i] =
        0.4f * std::sin(0.013f * static_cast<float>(i) * static_cast<float>(seed)) + noise(random);
  }
  return signal;
}

void FeedTestSignal(ModuleHarness& harness, int32_t frames) {
  VDSPNode* node = harness.Node();
  for (int32_t input = 0; input < node->GetAudioInCount(); ++input) {
    for (int32_t voice = 0; voice < harness.Settings().voices; ++voice) {
      // Starts at 1 because a seed of 0 would flatten the sine. Voice 2 of input 1 gets 19; seeds
      // stay distinct for up to 16 voices.
      const auto seed = static_cast<uint32_t>(1 + voice + 16 * input);
      harness.SetVoiceAudioInput(voice, input, TestSignal(frames, seed));
    }
  }
}

void FeedSignal(ModuleHarness& harness, const std::vector<float>& signal) {
  for (int32_t input = 0; input < harness.Node()->GetAudioInCount(); ++input) {
    harness.SetAudioInput(input, signal);
  }
}

std::vector<float> SquareWave(int32_t frames, int32_t period) {
  std::vector<float> wave(static_cast<size_t>(std::max(frames, 0)));
  // Integer halves: a period of 32 gives 16 frames up and 16 down, while 5 gives halves of 2 and
  // so repeats every 4. At least 1, since the loop divides by it.
  const int32_t half = std::max(period / 2, 1);
  for (size_t i = 0; i < wave.size(); ++i) {
    wave[i] = (static_cast<int32_t>(i) / half) % 2 == 0 ? 1.0f : -1.0f;
  }
  return wave;
}

namespace {

// Calls check(kind, output, voice, index, value) for every output value until it answers
// true; the message names the first such value.
template <class Check>
std::string FindValue(const Rendered& rendered, Check check) {
  auto scan = [&](const auto& outputs, const char* kind) -> std::string {
    for (size_t o = 0; o < outputs.size(); ++o) {
      for (size_t v = 0; v < outputs[o].size(); ++v) {
        const auto& values = outputs[o][v];
        for (size_t i = 0; i < values.size(); ++i) {
          if (check(kind, values[i])) {
            std::ostringstream message;
            message << kind << " output " << o << ", voice " << v << ", at " << i << ": "
                    << values[i];
            return message.str();
          }
        }
      }
    }
    return "";
  };
  std::string found = scan(rendered.audio, "audio");
  if (found.empty()) found = scan(rendered.control, "control");
  return found;
}

}  // namespace

std::string FirstNonFinite(const Rendered& rendered) {
  return FindValue(rendered, [](const char*, float x) { return !std::isfinite(x); });
}

std::string FirstLoud(const Rendered& rendered, float limit) {
  return FindValue(rendered, [limit](const char* kind, float x) {
    // The first letter tells "audio" from "control". The negated comparison also catches a NaN,
    // which x > limit would let through.
    return kind[0] == 'a' && !(std::fabs(x) <= limit);
  });
}

std::string FirstBeyond(const Rendered& rendered, float limit) {
  return FindValue(rendered, [limit](const char*, float x) { return !(std::fabs(x) <= limit); });
}

std::string FirstDifference(const Rendered& a, const Rendered& b, float tolerance, bool controls) {
  auto differ = [tolerance](float x, float y) {
    // A NaN agrees only with another NaN; without this line two NaNs would count as a difference.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) != std::isnan(y);
    // Needed for equal infinities, whose difference is NaN and would fail the test below.
    if (x == y) return false;
    // The tolerance is absolute below magnitude 1 and relative above: at 1e-5, values near 0.2 may
    // differ by 1e-5 and values near 200 by 2e-3.
    const float scale = std::max({std::fabs(x), std::fabs(y), 1.0f});
    return !(std::fabs(x - y) <= tolerance * scale);
  };
  std::ostringstream message;
  if (a.audio.size() != b.audio.size() || a.control.size() != b.control.size()) {
    return "different output counts";
  }
  for (size_t o = 0; o < a.audio.size(); ++o) {
    for (size_t v = 0; v < a.audio[o].size() && v < b.audio[o].size(); ++v) {
      const auto& x = a.audio[o][v];
      const auto& y = b.audio[o][v];
      if (x.size() != y.size()) return "different frame counts";
      for (size_t i = 0; i < x.size(); ++i) {
        if (differ(x[i], y[i])) {
          message << "audio output " << o << ", voice " << v << ", frame " << i << ": " << x[i]
                  << " vs " << y[i];
          return message.str();
        }
      }
    }
  }
  if (!controls) return "";
  for (size_t o = 0; o < a.control.size(); ++o) {
    for (size_t v = 0; v < a.control[o].size() && v < b.control[o].size(); ++v) {
      // Control outputs hold a value per block, so renders cut differently have different counts;
      // only the last values can be set side by side.
      const float x = a.LastControl(static_cast<int32_t>(o), static_cast<int32_t>(v));
      const float y = b.LastControl(static_cast<int32_t>(o), static_cast<int32_t>(v));
      if (differ(x, y)) {
        message << "last value of control output " << o << ", voice " << v << ": " << x << " vs "
                << y;
        return message.str();
      }
    }
  }
  return "";
}

std::string FirstUnequal(const Rendered& a, const Rendered& b) {
  auto scan = [](const auto& x, const auto& y, const char* kind) -> std::string {
    if (x.size() != y.size()) return std::string("different ") + kind + " output counts";
    for (size_t o = 0; o < x.size(); ++o) {
      for (size_t v = 0; v < x[o].size() && v < y[o].size(); ++v) {
        const auto& p = x[o][v];
        const auto& q = y[o][v];
        // Control lengths must match too, so both renders have to be cut into the same number of
        // blocks.
        if (p.size() != q.size()) return std::string("different ") + kind + " lengths";
        for (size_t i = 0; i < p.size(); ++i) {
          if (p[i] == q[i] || (std::isnan(p[i]) && std::isnan(q[i]))) continue;
          std::ostringstream message;
          message << kind << " output " << o << ", voice " << v << ", at " << i << ": " << p[i]
                  << " vs " << q[i];
          return message.str();
        }
      }
    }
    return "";
  };
  std::string found = scan(a.audio, b.audio, "audio");
  if (found.empty()) found = scan(a.control, b.control, "control");
  return found;
}

std::vector<int32_t> RandomBlockSizes(int32_t frames, int32_t largest, uint32_t seed) {
  std::vector<int32_t> sizes;
  std::minstd_rand random(seed);
  std::uniform_int_distribution<int32_t> size(1, std::max(largest, 1));
  for (int32_t done = 0; done < frames;) {
    // The last draw is cut to what is left, so the sizes add up to exactly the requested frames.
    const int32_t n = std::min(size(random), frames - done);
    sizes.push_back(n);
    done += n;
  }
  return sizes;
}

void WarmUp(ModuleHarness& harness, int32_t frames, int32_t blockFrames) {
  if (frames > 0) harness.Render(frames, std::min(blockFrames, harness.Settings().maxBlockFrames));
}

float RoundTrippableValue(VDSPPortControlIn* input) {
  if (input->IsEnum()) {
    // Takes the item after the current one, wrapping at the end: with 4 items, 3 gives 0. A single
    // item leaves only 0.
    const int32_t count = input->GetEnumCount();
    const int32_t current = static_cast<int32_t>(input->GetValue());
    return static_cast<float>(count > 1 ? (current + 1) % count : 0);
  }
  // Sorted because a port may run from a high minimum to a low maximum, and std::clamp requires
  // low <= high.
  const float low = std::min(input->GetMinimum(), input->GetMaximum());
  const float high = std::max(input->GetMinimum(), input->GetMaximum());
  float value = low + 0.37f * (high - low);
  // The value the converter's own text stands for, so writing it loses nothing.
  char text[64];
  // The second pass formats what the first one parsed, so a value moved by rounding or clamping is
  // put through its own text once more. Text that parses to a non-finite number leaves the value
  // as it was.
  for (int32_t pass = 0; pass < 2; ++pass) {
    input->FormatValue(value, text, sizeof(text));
    const float parsed = input->TextToValue(text);
    if (std::isfinite(parsed)) value = std::clamp(parsed, low, high);
  }
  return value;
}

// The destructor switches to clock seeds instead of restoring the earlier state, so scopes should
// follow one another: the end of a nested one would also end the outer one's sequence.
RepeatableSeeds::RepeatableSeeds() { platform::rng::RestartSeeds(1); }
RepeatableSeeds::~RepeatableSeeds() { platform::rng::UseClockSeeds(); }

}  // namespace VDSP::harness
