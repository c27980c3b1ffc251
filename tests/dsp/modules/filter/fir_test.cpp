// The FIR filter: the conformance suite, convolution against a direct sum for any block
// sizes and in place, impulse files (WAV of each sample format, raw floats, limits, bad
// files), the saved "coef" list, copies sharing the taps, voices and nodes rendered on two
// threads at once.
#include "dsp/modules/filter/fir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"
#include "dsp/modules/filter/signal_support.h"

namespace VDSP::firtest {
// Runs the conformance suite with taps: a short smoothing response.
struct FirTraits : harness::DefaultModuleTraits {
  static void Play(harness::ModuleHarness& h) {
    const float taps[] = {0.1f, -0.2f, 0.3f, 0.5f, 0.25f};
    static_cast<VFilterFIR*>(h.Node())->SetCoefficients(taps, 5);
  }
  static void Idle(harness::ModuleHarness& h) { Play(h); }
  // The test's taps sum to little more than one in magnitude.
  static constexpr float kInRangeGainBound = 2.0f;
  static constexpr float kBeyondRangeGainBound = 2.0f;
};
}  // namespace VDSP::firtest

template <>
struct VDSP::harness::ModuleTraits<VDSP::VFilterFIR> : VDSP::firtest::FirTraits {};

using VDSP::VFilterFIR;
VELMORIN_MODULE_CONFORMANCE(VFilterFIR);

namespace VDSP {
namespace {

using harness::ModuleHarness;
using harness::Rendered;

std::vector<float> Taps(const VFilterFIR* node) {
  const VFilterFIRCommon* set = node->GetTaps();
  auto& coefficients = const_cast<VFilterFIRCommon*>(set)->GetCoefficients();
  return {coefficients.begin(), coefficients.end()};
}

// out[i] = sum of c[j] x[i - (N - 1) + j].
std::vector<float> Convolve(const std::vector<float>& c, const std::vector<float>& x) {
  const auto n = static_cast<int64_t>(c.size());
  std::vector<float> y(x.size(), 0.0f);
  for (int64_t i = 0; i < static_cast<int64_t>(x.size()); ++i) {
    double sum = 0.0;
    for (int64_t j = 0; j < n; ++j) {
      const int64_t k = i - (n - 1) + j;
      if (k >= 0) sum += static_cast<double>(c[j]) * x[k];
    }
    y[i] = static_cast<float>(sum);
  }
  return y;
}

// A file of the test, removed afterwards.
class TempFile {
 public:
  explicit TempFile(const std::string& name)
      : m_path(::testing::TempDir() + std::to_string(getpid()) + "_" + name) {}
  ~TempFile() { std::remove(m_path.c_str()); }
  void Write(const std::vector<uint8_t>& bytes) const {
    std::ofstream(m_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  const char* Path() const { return m_path.c_str(); }

 private:
  std::string m_path;
};

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(std::vector<uint8_t>& b, const char* text) { b.insert(b.end(), text, text + 4); }

// A mono WAV file of the given format tag (1 integer, 3 float) and sample width, its samples
// given as raw words.
std::vector<uint8_t> Wav(int32_t tag, int32_t bits, const std::vector<uint32_t>& words) {
  const auto bytes = static_cast<uint32_t>(words.size()) * static_cast<uint32_t>(bits / 8);
  std::vector<uint8_t> b;
  PutText(b, "RIFF");
  Put32(b, 36 + bytes);
  PutText(b, "WAVE");
  PutText(b, "fmt ");
  Put32(b, 16);
  Put16(b, static_cast<uint32_t>(tag));
  Put16(b, 1);
  Put32(b, 44100);
  Put32(b, 44100u * static_cast<uint32_t>(bits / 8));
  Put16(b, static_cast<uint32_t>(bits / 8));
  Put16(b, static_cast<uint32_t>(bits));
  PutText(b, "data");
  Put32(b, bytes);
  for (uint32_t w : words) (bits == 16 ? Put16 : Put32)(b, w);
  return b;
}

uint32_t Bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

std::vector<uint8_t> RawFloats(const std::vector<float>& samples) {
  std::vector<uint8_t> b;
  for (float f : samples) Put32(b, Bits(f));
  return b;
}

class Fir : public ::testing::Test {
 protected:
  harness::SharedBuffersScope m_buffers;
};

TEST_F(Fir, WithoutTapsTheInputPassesAlsoInPlace) {
  ModuleHarness h(new VFilterFIR());
  const std::vector<float> in = signaltest::Noise(1000, 1.0f, 1);
  h.SetAudioInput(0, in);
  EXPECT_EQ(h.Render(1000, 64).Audio(0), in);

  VFilterFIRCommon set;
  std::vector<float> buffer = in;
  set.Process(buffer.data(), buffer.data(), 1000);
  EXPECT_EQ(buffer, in);
}

TEST_F(Fir, TapsAreTheImpulseResponseReadBackwards) {
  struct Case {
    std::vector<float> taps;
    int32_t delay;
  };
  for (const Case& c : {Case{{1.0f, 0.0f, 0.0f}, 2}, Case{{0.0f, 0.0f, 1.0f}, 0}}) {
    ModuleHarness h(new VFilterFIR());
    static_cast<VFilterFIR*>(h.Node())->SetCoefficients(c.taps.data(), 3);
    const std::vector<float> in = signaltest::Noise(300, 1.0f, 2);
    h.SetAudioInput(0, in);
    const Rendered out = h.Render(300, 7);
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_EQ(out.Audio(0)[i], i >= static_cast<size_t>(c.delay) ? in[i - c.delay] : 0.0f) << i;
    }
  }
}

// Any cut into blocks gives the same samples as one continuous convolution, also with more
// taps than a block and with the output written over the input.
TEST_F(Fir, AnyBlockSizesGiveOneConvolution) {
  for (const int32_t tapCount : {1, 2, 37, 256, 300}) {
    const std::vector<float> taps = signaltest::Noise(tapCount, 1.0f, 3);
    const std::vector<float> in = signaltest::Noise(3000, 1.0f, 4);
    const std::vector<float> expected = Convolve(taps, in);
    ModuleHarness h(new VFilterFIR(), {.maxBlockFrames = 128});
    static_cast<VFilterFIR*>(h.Node())->SetCoefficients(taps.data(), tapCount);
    h.SetAudioInput(0, in);
    const Rendered out = h.RenderBlocks(harness::RandomBlockSizes(3000, 128, 5));
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_NEAR(out.Audio(0)[i], expected[i], 2e-5f * std::sqrt(static_cast<float>(tapCount)))
          << tapCount << " taps, sample " << i;
    }

    VFilterFIRCommon set;
    set.SetCoefficients(taps.data(), tapCount);
    set.ReserveScratch(64);
    std::vector<float> buffer = in;
    for (size_t start = 0; start < buffer.size(); start += 200) {
      set.Process(buffer.data() + start, buffer.data() + start, 200);  // pieces beyond 64
    }
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_NEAR(buffer[i], expected[i], 2e-5f * std::sqrt(static_cast<float>(tapCount))) << i;
    }
  }
}

TEST_F(Fir, ImpulseFilesGiveUnitEnergyTaps) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<float> taps;
  };
  const Case cases[] = {
      {"a.pcm", RawFloats({3.0f, 4.0f}), {0.6f, 0.8f}},
      {"b.PCM", RawFloats({-2.0f}), {-1.0f}},
      {"c.Wav", Wav(3, 32, {Bits(3.0f), Bits(-4.0f)}), {0.6f, -0.8f}},
      {"d.wav", Wav(1, 16, {3 * 1024, 4 * 1024}), {0.6f, 0.8f}},
      {"e.wav", Wav(1, 32, {0x30000000u, 0x40000000u}), {0.6f, 0.8f}},
      {"f.pcm", RawFloats({0.0f, 0.0f, 0.0f}), {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    TempFile file(c.name);
    file.Write(c.bytes);
    VFilterFIR node;
    EXPECT_FALSE(node.LoadFile(file.Path())) << c.name;  // the taps tell the outcome
    const std::vector<float> taps = Taps(&node);
    ASSERT_EQ(taps.size(), c.taps.size()) << c.name;
    for (size_t i = 0; i < taps.size(); ++i) EXPECT_NEAR(taps[i], c.taps[i], 1e-6f) << c.name;
  }
}

TEST_F(Fir, LongFilesAreCutAndBadFilesGiveNoTaps) {
  TempFile longFile("long.pcm");
  longFile.Write(RawFloats(signaltest::Noise(300, 1.0f, 6)));
  VFilterFIR node;
  EXPECT_FALSE(node.LoadFile(longFile.Path()));
  EXPECT_EQ(Taps(&node).size(), 256u);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case bad[] = {
      {"short.pcm", {1, 2, 3}},
      {"nan.pcm", RawFloats({1.0f, NAN, 2.0f})},
      {"inf.wav", Wav(3, 32, {Bits(1.0f), Bits(INFINITY)})},
      {"empty.wav", Wav(1, 16, {})},
      {"garbage.wav", {'R', 'I', 'F', 'F', 0, 0}},
      {"taps.txt", RawFloats({1.0f, 2.0f})},
  };
  for (const Case& c : bad) {
    TempFile file(c.name);
    file.Write(c.bytes);
    EXPECT_FALSE(node.LoadFile(file.Path())) << c.name;
    EXPECT_TRUE(Taps(&node).empty()) << c.name;
    node.LoadFile(longFile.Path());
  }
  EXPECT_FALSE(node.LoadFile("/nonexistent/impulse.wav"));
  EXPECT_TRUE(Taps(&node).empty());
  node.LoadFile(longFile.Path());
  EXPECT_FALSE(node.LoadFile(nullptr));  // changes nothing
  EXPECT_EQ(Taps(&node).size(), 256u);
  // Through the engine's loading entry.
  node.SetCoefficients(nullptr, 0);
  EXPECT_FALSE(node.LoadFromFile(longFile.Path()));
  EXPECT_EQ(Taps(&node).size(), 256u);
}

TEST_F(Fir, CoefficientsTravelAsAListWithSixDigits) {
  std::vector<float> values(300);
  for (size_t i = 0; i < values.size(); ++i) values[i] = std::sin(0.1f * i) * 1.2345678f;
  auto* node = new VFilterFIR();
  node->SetCoefficients(values.data(), 300);
  const std::string xml = harness::WriteXML(node);
  EXPECT_NE(xml.find("<vector name=\"coef\">"), std::string::npos);
  auto* back = new VFilterFIR();
  ASSERT_TRUE(harness::ReadXML(xml, back));
  const std::vector<float> taps = Taps(back);
  ASSERT_EQ(taps.size(), 300u);  // no limit of 256, no scaling
  for (size_t i = 0; i < taps.size(); ++i) {
    EXPECT_NEAR(taps[i], values[i], 5e-6f * std::fabs(values[i]) + 1e-12f) << i;
  }
  // An empty set saves an element without text and reads back as no taps.
  node->SetCoefficients(nullptr, 0);
  const std::string empty = harness::WriteXML(node);
  EXPECT_NE(empty.find("name=\"coef\""), std::string::npos);
  ASSERT_TRUE(harness::ReadXML(empty, back));
  EXPECT_TRUE(Taps(back).empty());
  node->Release();
  back->Release();
}

// A copy has no taps of its own until it reads "coef" or loads a file: it passes its input
// through, while the original keeps filtering.
TEST_F(Fir, CopiesStartWithoutTaps) {
  const float taps[] = {0.5f, 0.25f};
  ModuleHarness h(new VFilterFIR());
  static_cast<VFilterFIR*>(h.Node())->SetCoefficients(taps, 2);
  auto* copy = static_cast<VFilterFIR*>(h.Node()->Copy());
  EXPECT_EQ(copy->GetTaps()->GetTapCount(), 0);
  ModuleHarness copied(copy);
  copied.SetAudioInput(0, signaltest::Impulse(8, 0));
  Rendered out = copied.Render(8, 8);
  EXPECT_EQ(out.Audio(0)[0], 1.0f);
  EXPECT_EQ(out.Audio(0)[1], 0.0f);
  h.SetAudioInput(0, signaltest::Impulse(8, 0));
  out = h.Render(8, 8);
  EXPECT_EQ(out.Audio(0)[0], 0.25f);
  EXPECT_EQ(out.Audio(0)[1], 0.5f);
  // Given a list, the copy filters with it.
  ASSERT_TRUE(harness::ReadXML(harness::WriteXML(h.Node()), copy));
  copied.Prepare();
  copied.SetAudioInput(0, signaltest::Impulse(8, 0));
  out = copied.Render(8, 8);
  EXPECT_EQ(out.Audio(0)[0], 0.25f);
  EXPECT_EQ(out.Audio(0)[1], 0.5f);
}

TEST_F(Fir, ResetClearsOneVoiceOnly) {
  const std::vector<float> taps = signaltest::Noise(16, 1.0f, 9);
  ModuleHarness h(new VFilterFIR(), {.voices = 2});
  static_cast<VFilterFIR*>(h.Node())->SetCoefficients(taps.data(), 16);
  h.SetAudioInput(0, signaltest::Noise(128, 1.0f, 10));
  h.Render(64, 64);
  h.Node()->GetVoice(1)->Reset();
  const Rendered out = h.Render(64, 64);
  const std::vector<float> expected = Convolve(taps, signaltest::Noise(128, 1.0f, 10));
  for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(out.Audio(0, 0)[i], expected[64 + i], 1e-5f);
  // Voice 1 starts from silence: its first output sees only this block's first sample.
  EXPECT_NEAR(out.Audio(0, 1)[0], taps[15] * signaltest::Noise(128, 1.0f, 10)[64], 1e-6f);
}

// Two instruments' FIR nodes rendered on two threads at the same time give what each gives
// alone: every voice works in a buffer of its own.
TEST_F(Fir, NodesRenderConcurrentlyOnTwoThreads) {
  const std::vector<float> taps = signaltest::Noise(256, 0.1f, 11);
  const auto render = [&taps](uint32_t seed) {
    ModuleHarness h(new VFilterFIR(), {.voices = 2});
    static_cast<VFilterFIR*>(h.Node())->SetCoefficients(taps.data(), 256);
    h.SetAudioInput(0, signaltest::Noise(44100, 1.0f, seed));
    return h.Render(44100, 64).audio;
  };
  const auto aloneA = render(1);
  const auto aloneB = render(2);
  decltype(render(1)) a, b;
  std::thread first([&] { a = render(1); });
  std::thread second([&] { b = render(2); });
  first.join();
  second.join();
  EXPECT_EQ(a, aloneA);
  EXPECT_EQ(b, aloneB);
}

}  // namespace
}  // namespace VDSP

namespace VDSP {
namespace {

// Blocks of every length (the outputs computed 16, 8 and 1 at a time) give each output the
// bits of its own dot product.
TEST(FirSums, EveryOutputHasTheBitsOfItsDotProduct) {
  for (const int32_t tapCount : {1, 2, 7, 64, 257}) {
    const std::vector<float> taps = signaltest::Noise(tapCount, 1.0f, 11);
    for (const int32_t frames : {1, 8, 15, 16, 17, 40, 64}) {
      const std::vector<float> in = signaltest::Noise(frames, 1.0f, 12);
      VFilterFIRCommon set;
      set.SetCoefficients(taps.data(), tapCount);
      set.ReserveScratch(64);
      std::vector<float> out(frames);
      set.Process(in.data(), out.data(), frames);
      std::vector<float> padded(tapCount - 1, 0.0f);
      padded.insert(padded.end(), in.begin(), in.end());
      for (int32_t i = 0; i < frames; ++i) {
        ASSERT_EQ(out[i], set.DotProduct(i, padded.data()))
            << tapCount << " " << frames << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace VDSP
