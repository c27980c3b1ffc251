/*
 * Builds signals, scans rendered samples and reduces whole renders to one comparable number for
 * the delay tests. ExtremeSettingsDigest joins most of this: it drives a single node through the
 * settings table in order, cuts each part into blocks with BlockSizes and chains BitDigest from
 * part to part. The seeds and the block sequence start from constants, so a repeated call feeds
 * the node the same input in the same cuts.
 */
#include "dsp/modules/delay/delay_test_support.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <string>

#include "dsp/engine/song_info.h"
#include "dsp/harness/module_conformance.h"
#include "foundation/core/types.h"

namespace VDSP::delay_test {

std::vector<float> Impulse(int32_t frames, int32_t at) {
  std::vector<float> signal(static_cast<size_t>(frames), 0.0f);
  if (at >= 0 && at < frames) signal[at] = 1.0f;
  return signal;
}

std::vector<float> Sine(int32_t frames, float hz, float rate) {
  std::vector<float> signal(static_cast<size_t>(frames));
  const double w = 2.0 * M_PI * hz / rate;
  // The phase comes from the index in double precision, not from a running sum, so rounding does
  // not build up over long signals.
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
  // The sample at `from` serves only as the left neighbour, and `to` must not exceed the signal's
  // size.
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
    // The identifier is copied into the list before Release gives up the instance.
    ids.push_back(node->GetClassID());
    node->Release();
  }
  return ids;
}

void SetTempo(harness::ModuleHarness& h, float bpm) { SongInfoSetter(h.Context()).SetTempo(bpm); }

uint64_t BitDigest(const harness::Rendered& rendered, uint64_t digest) {
  for (const auto& output : rendered.audio) {
    for (const auto& voice : output) {
      for (const float sample : voice) {
        uint32_t bits = std::bit_cast<uint32_t>(sample);
        for (int byte = 0; byte < 4; ++byte, bits >>= 8) {
          // Bytes are taken from the value, lowest first, so the machine's byte order does not
          // matter; 0.0 and -0.0 give different digests.
          digest = (digest ^ (bits & 0xFFu)) * 0x100000001B3u;
        }
      }
    }
  }
  return digest;
}

std::string DigestText(uint64_t digest) {
  char text[24];
  VFoundation::VSPrintf(text, sizeof(text), "0x%016" PRIX64, digest);
  return text;
}

std::vector<int32_t> BlockSizes(int32_t frames, int32_t block, int32_t largest) {
  std::vector<int32_t> sizes;
  uint32_t state = 12345u;
  for (int32_t done = 0; done < frames;) {
    int32_t size = block;
    if (block <= 0) {
      state = state * 1664525u + 1013904223u;  // a plain LCG: the same sizes everywhere
      // The low bits of such a generator repeat quickly, so they are shifted out. With `largest`
      // 256 the first state is 87628868, shifted 342300, remainder 28, size 29. `largest` must be
      // above 0 here.
      size = 1 + static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(largest));
    }
    // Trimming the last block makes the sizes add up to exactly `frames`.
    size = std::min(size, frames - done);
    sizes.push_back(size);
    done += size;
  }
  return sizes;
}

const DelaySetting kExtremeDelaySettings[6] = {
    {1.0f, 0.0f, 1.5f, 1.0f, 0.0f, 1.0f, 1e6f, 1.0f, -8.0f, 0.3f},
    {2.0f, 0.0f, 1.5f, 1.0f, 0.0f, 1.0f, 1e6f, 1.0f, 8.0f, 2.3f},
    {-6.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.0f, 20.0f, 0.5f, 0.0f, 0.4f},
    {2.0f, 0.0f, 0.7f, 0.0f, 0.5f, 0.5f, 5.0f, 0.8f, 2.0f, 0.5f},
    {3.0f, 1.0f, 1.5f, 1.0f, 0.2f, 0.8f, 1e6f, 1.0f, -2.0f, 2.2f},
    {-20.0f, 0.0f, 2.0f, 0.3f, 0.0f, 1.0f, 1e6f, 1.0f, 0.0f, 0.2f},
};

uint64_t ExtremeSettingsDigest(
    VDSPNode* node, float rate, int32_t block, int32_t largest,
    const std::function<void(harness::ModuleHarness&, const DelaySetting&)>& apply) {
  harness::HarnessSettings settings;
  settings.sampleRate = rate;
  settings.maxBlockFrames = std::max(block, largest);
  harness::ModuleHarness h(node, settings);
  SetTempo(h, 30.0f);
  int32_t total = 0;
  for (const DelaySetting& part : kExtremeDelaySettings) {
    // Truncated per part, as in the render loop below, so the inputs last exactly as long as all
    // parts together.
    total += static_cast<int32_t>(part.seconds * rate);
  }
  uint32_t seed = 11;
  for (int32_t input = 0; input < h.Node()->GetAudioInCount(); ++input) {
    h.SetAudioInput(input, harness::TestSignal(total, seed++));
  }
  uint64_t digest = kDigestStart;
  // The harness is kept across parts: each one starts from the line contents and glides the
  // previous one left, so the table's order affects the digest.
  for (const DelaySetting& part : kExtremeDelaySettings) {
    apply(h, part);
    const auto sizes = BlockSizes(static_cast<int32_t>(part.seconds * rate), block, largest);
    digest = BitDigest(h.RenderBlocks(sizes), digest);
  }
  return digest;
}

}  // namespace VDSP::delay_test
