#include "dsp/modules/monitor/displays.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "dsp/engine/port_control_in.h"
#include "dsp/engine/silence.h"
#include "dsp/harness/module_conformance.h"
#include "dsp/harness/module_harness.h"

namespace VDSP::harness {

template <>
struct ModuleTraits<VAudioDisplay> : ProcessingModuleTraits {
  static constexpr int32_t kVoices = 1;        // mono only
  static constexpr float kOutputBound = 0.0f;  // no outputs: it only shows its input
};
template <>
struct ModuleTraits<VControlDisplay> : ProcessingModuleTraits {
  static constexpr int32_t kVoices = 1;
  static constexpr float kOutputBound = 0.0f;
};

}  // namespace VDSP::harness

namespace VDSP {
namespace {

VELMORIN_MODULE_CONFORMANCE(VAudioDisplay);
VELMORIN_MODULE_CONFORMANCE(VControlDisplay);

// The "UpdateTime" value of a time in seconds (the port holds the cube root of t / 10).
float UpdateTimeOf(float seconds) { return std::cbrt(seconds / 10.0f); }

// Drives a monitor block by block as the engine does, with one voice at 44.1 kHz.
template <class Module>
class MonitorRig {
 public:
  explicit MonitorRig(float rate = 44100.0f, int32_t frames = 64)
      : m_context(harness::MakeContext(1, frames, rate)), m_node(new Module()) {
    m_node->Prepare(m_context.get());
    m_input.assign(static_cast<size_t>(frames), 0.0f);
    if (m_node->GetAudioInCount() > 0) m_node->GetVoice(0)->SetAudioInput(0, m_input.data());
  }
  ~MonitorRig() { m_node->Release(); }

  Module* Node() const { return m_node; }
  std::vector<float>& Input() { return m_input; }
  // The value of control input `i` for the blocks that follow.
  void SetControl(int32_t i, float value) {
    m_node->GetControlIn(i)->SetValueExtendingRange(value);  // as a connected source could
  }
  void Block() {
    const int32_t voice = 0;
    m_node->Process(m_context.get(), VDSPVoiceList{&voice, 1});
  }

 private:
  harness::SharedBuffersScope m_buffers;
  std::unique_ptr<SongInfo> m_context;
  Module* m_node;
  std::vector<float> m_input;
};

TEST(AudioDisplay, CaptureHoldsATenthOfASecondRoundedUpToAPowerOfTwo) {
  EXPECT_EQ(VAudioDisplay::CaptureLength(44100.0f), 8192);
  EXPECT_EQ(VAudioDisplay::CaptureLength(48000.0f), 8192);
  EXPECT_EQ(VAudioDisplay::CaptureLength(96000.0f), 16384);
  EXPECT_EQ(VAudioDisplay::CaptureLength(5.0f), 0);
  MonitorRig<VAudioDisplay> rig(96000.0f);
  EXPECT_EQ(rig.Node()->GetCaptureLength(), 16384);
}

TEST(AudioDisplay, PublishesEveryCaptureAtItsLastBlock) {
  MonitorRig<VAudioDisplay> rig;
  std::vector<int32_t> published;
  uint32_t stamp = 0;
  for (int32_t b = 1; b <= 400; ++b) {
    rig.Block();
    float dummy[8192];
    int32_t trigger = -1;
    const uint32_t now = rig.Node()->ReadCapture(dummy, 8192, &trigger);
    if (now != stamp) published.push_back(b);
    stamp = now;
  }
  EXPECT_EQ(published, (std::vector<int32_t>{128, 256, 384}));
}

TEST(AudioDisplay, TriggerIsTheFirstRisingZeroCrossing) {
  struct Case {
    const char* name;
    float (*signal)(int32_t n);
    int32_t trigger;
  };
  const Case kCases[] = {
      // -sin starts at -0, falls, and rises through zero half a cycle later (n = 50).
      {"sine starting negative", [](int32_t n) { return -std::sin(0.0628318531f * n); }, 50},
      {"never rises", [](int32_t) { return 0.5f; }, 0},
      {"falling ramp", [](int32_t n) { return 1.0f - 0.001f * n; }, 0},
      // The first sample follows a last sample of 1: never a crossing, even at 0.
      {"zero then negative then zero", [](int32_t n) { return n == 1 ? -0.25f : 0.0f; }, 2},
  };
  for (const Case& c : kCases) {
    MonitorRig<VAudioDisplay> rig;
    std::vector<float> capture(8192);
    int32_t trigger = -1;
    for (int32_t b = 0; b < 128; ++b) {
      for (int32_t i = 0; i < 64; ++i) rig.Input()[i] = c.signal(b * 64 + i);
      rig.Block();
    }
    ASSERT_NE(rig.Node()->ReadCapture(capture.data(), 8192, &trigger), 0u) << c.name;
    EXPECT_EQ(trigger, c.trigger) << c.name;
    EXPECT_EQ(capture[100], c.signal(100)) << c.name;
  }
}

TEST(AudioDisplay, SmoothingCoefficient) {
  struct Case {
    float smoothing;
    float seconds;
    float coefficient;
  };
  const Case kCases[] = {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0625f}};
  for (const Case& c : kCases) {
    MonitorRig<VAudioDisplay> rig;
    rig.SetControl(VAudioDisplay::kSmoothing, c.smoothing);
    rig.SetControl(VAudioDisplay::kUpdateTime, UpdateTimeOf(c.seconds));
    rig.Block();
    EXPECT_NEAR(rig.Node()->GetSmoothing(), c.coefficient, 1e-6f) << c.smoothing;
  }
}

TEST(ControlDisplay, PublishesPeaksAndMinimaEveryUpdateTime) {
  MonitorRig<VControlDisplay> rig;
  float values[4] = {};
  rig.SetControl(VControlDisplay::kIn1, 0.3f);
  rig.Block();  // the first block publishes at once
  ASSERT_EQ(rig.Node()->ReadValues(values), 1u);
  EXPECT_EQ(values[VControlDisplay::kPeak1], 0.3f);
  EXPECT_EQ(values[VControlDisplay::kMinimum1], 0.3f);
  std::vector<int32_t> published;
  for (int32_t b = 2; b <= 15; ++b) {
    rig.SetControl(VControlDisplay::kIn1, b == 2 ? -0.8f : 0.5f);
    rig.SetControl(VControlDisplay::kIn2, b == 2 ? 0.25f : -0.25f);
    rig.Block();
    if (rig.Node()->ReadValues(values) != published.size() + 1) published.push_back(b);
    if (b == 8) {
      EXPECT_EQ(values[VControlDisplay::kPeak1], -0.8f);
      EXPECT_EQ(values[VControlDisplay::kMinimum1], 0.5f);
      EXPECT_EQ(values[VControlDisplay::kPeak2], 0.25f);  // a tie keeps the older value
      EXPECT_EQ(values[VControlDisplay::kMinimum2], 0.25f);
    }
  }
  // 10 ms at 1.4512 ms a block: every seventh block.
  EXPECT_EQ(published, (std::vector<int32_t>{8, 15}));
}

// Counts the notifications it receives and the object they carried.
class Counter : public VFoundation::INotificationObserver {
 public:
  void HandleNotification(VFoundation::VNotification* notification) override {
    ++count;
    object = notification->GetObject();
  }
  int32_t count = 0;
  VFoundation::VObject* object = nullptr;
};

TEST(AudioDisplay, NotificationsArePostedByTheEditorOnlyForNewCaptures) {
  MonitorRig<VAudioDisplay> rig;
  Counter counter;
  auto* center = VFoundation::VNotificationCenter::DefaultCenter();
  ASSERT_TRUE(center->AddObserver(&counter, "NewAudioBuffer", rig.Node()));
  EXPECT_FALSE(rig.Node()->PostNotifications());  // nothing captured yet
  for (int32_t b = 0; b < 128; ++b) rig.Block();
  EXPECT_EQ(counter.count, 0);  // the audio thread never posts
  EXPECT_TRUE(rig.Node()->PostNotifications());
  EXPECT_FALSE(rig.Node()->PostNotifications());  // the same capture
  EXPECT_EQ(counter.count, 1);
  EXPECT_EQ(counter.object, rig.Node());
  center->RemoveObserver(&counter, "NewAudioBuffer", rig.Node());
}

TEST(ControlDisplay, NotificationsArePostedByTheEditor) {
  MonitorRig<VControlDisplay> rig;
  Counter counter;
  auto* center = VFoundation::VNotificationCenter::DefaultCenter();
  ASSERT_TRUE(center->AddObserver(&counter, "NewValue", rig.Node()));
  rig.Block();
  EXPECT_EQ(counter.count, 0);
  EXPECT_TRUE(rig.Node()->PostNotifications());
  EXPECT_EQ(counter.count, 1);
  center->RemoveObserver(&counter, "NewValue", rig.Node());
}

// The audio thread renders captures whose every sample carries the capture's number; an
// editor thread copying all the while must only ever see one number in a copy, the one its
// stamp names. Also run under ThreadSanitizer (make test-tsan).
TEST(AudioDisplay, EditorCopiesOnlyWholeCaptures) {
  MonitorRig<VAudioDisplay> rig(44100.0f, 256);  // 32 blocks a capture
  constexpr int32_t kCaptures = 60;
  std::atomic<bool> done{false};
  std::atomic<int32_t> copies{0};
  std::atomic<int32_t> torn{0};
  std::thread editor([&] {
    std::vector<float> capture(8192);
    while (!done.load(std::memory_order_acquire)) {
      int32_t trigger = 0;
      const uint32_t stamp = rig.Node()->ReadCapture(capture.data(), 8192, &trigger);
      if (stamp == 0) continue;
      copies.fetch_add(1, std::memory_order_relaxed);
      for (float x : capture) {
        if (x != static_cast<float>(stamp)) {
          torn.fetch_add(1, std::memory_order_relaxed);
          break;
        }
      }
    }
  });
  for (int32_t b = 0; b < kCaptures * 32; ++b) {
    std::fill(rig.Input().begin(), rig.Input().end(), static_cast<float>(b / 32 + 1));
    rig.Block();
    if (b % 32 == 31) std::this_thread::yield();
  }
  // Keep the last capture published until the editor has copied something.
  while (copies.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
  done.store(true, std::memory_order_release);
  editor.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(copies.load(), 0);
}

}  // namespace
}  // namespace VDSP
