// The two monitors that feed the editor, mono only and without outputs.
//
// A-Display captures 0.1 s of audio (a power-of-two number of samples) with the position of
// its first rising zero crossing, for an oscilloscope view, starting a new capture each time
// "UpdateTime" has run out after the last one started; it also publishes a smoothing
// coefficient for the view's averaging. C-Display collects, over each "UpdateTime", the value
// of largest and of smallest magnitude of two control signals.
//
// The audio thread never waits and never calls the notification centre: it publishes whole
// captures and value sets through lock-free buffers (dsp/engine/published.h). The editor
// copies them from any thread, and its idle timer calls PostNotifications, which posts
// "NewAudioBuffer" or "NewValue" (object: the node) on the editor's thread when something new
// was published since its last call.
#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/engine/published.h"
#include "dsp/modules/port_vocabulary.h"
#include "foundation/containers/notification.h"

namespace VDSP {

// Posts a node's notification, on the calling thread, when the stamp of what the node
// published moved since the last post.
class VMonitorNotifier {
 public:
  VMonitorNotifier(const char* name, VFoundation::VObject* node);
  ~VMonitorNotifier();
  VMonitorNotifier(const VMonitorNotifier&) = delete;
  VMonitorNotifier& operator=(const VMonitorNotifier&) = delete;

  // True when it posted.
  bool PostIfNew(uint32_t stamp);
  VFoundation::VNotification* GetNotification() const { return m_notification; }

 private:
  VFoundation::VNotification* m_notification;
  std::atomic<uint32_t> m_posted{0};
};

class VAudioDisplay : public VDSPModule<VAudioDisplay> {
  VDSP_MODULE_RECORD(VAudioDisplay, "Tevrand/Monitor/A-Display")
  static constexpr uint32_t kCapabilities = kCapMono;
  static constexpr PortSpec kPorts[] = {
      ControlInText("UpdateTime", "0ms", "0ms", "1s", Shared<SharedConverter::kTimeCube>),
      ControlIn("Smoothing", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kPercentage>),
      port::kIn,
  };
  VDSP_INPUTS(kPorts, UpdateTime, Smoothing)

  // The seconds one capture spans, and the longest capture (0.1 s up to about 10 MHz).
  static constexpr float kBufferTime = 0.1f;
  static constexpr int32_t kMaxCaptureLength = 1 << 20;

  // The capture length for a processing rate: the smallest power of two that holds the
  // buffer time in samples; 0 when that is below one sample.
  static int32_t CaptureLength(float rate) noexcept;

  struct Shared {
    VPublishedCapture capture;
    std::atomic<float> smoothing{1.0f};  // for the view, written every block
  };
  struct State {
    bool capturing = false;
    int32_t writeIndex = 0;
    int32_t trigger = 0;  // the first rising zero crossing of the capture under way, 0: none
    float last = 0.0f;
    float timer = 0.0f;  // seconds until the next capture may start
  };
  // A copy builds its own buffers.
  static void CopyShared(const Shared&, Shared&) noexcept {}
  static void PrepareShared(Shared& shared, const SongInfo& context);
  static void Render(Shared& shared, State& state, const VDSPBlock& block) noexcept;

  // The editor's side, any thread but the audio thread. ReadCapture copies the last whole
  // capture (GetCaptureLength() samples) and its trigger index, answering its stamp (0:
  // none yet).
  int32_t GetCaptureLength() const { return GetShared().capture.GetLength(); }
  uint32_t ReadCapture(float* samples, int32_t capacity, int32_t* trigger) const {
    return GetShared().capture.Read(samples, capacity, trigger);
  }
  float GetSmoothing() const { return GetShared().smoothing.load(std::memory_order_relaxed); }
  bool PostNotifications() { return m_notifier.PostIfNew(GetShared().capture.GetStamp()); }

  VAudioDisplay() : VDSPModule(GetClass()), m_notifier("NewAudioBuffer", this) { Init(); }

 private:
  VMonitorNotifier m_notifier;
};

class VControlDisplay : public VDSPModule<VControlDisplay> {
  VDSP_MODULE_RECORD(VControlDisplay, "Tevrand/Monitor/C-Display")
  static constexpr uint32_t kCapabilities = kCapMono;
  static constexpr PortSpec kPorts[] = {
      ControlInText("UpdateTime", "10ms", "0s", "1s", Shared<SharedConverter::kTimeCube>),
      ControlIn("In1", 0.0f, 0.0f, 1.0f),
      ControlIn("In2", 0.0f, 0.0f, 1.0f),
  };
  VDSP_INPUTS(kPorts, UpdateTime, In1, In2)

  // In1 peak, In2 peak, In1 minimum, In2 minimum: the values of largest and of smallest
  // magnitude (with their signs) since the previous publication.
  enum Value : int32_t { kPeak1, kPeak2, kMinimum1, kMinimum2, kValueCount };
  using Values = VPublishedValues<float, kValueCount>;

  struct Shared {
    Values values;
  };
  struct State {
    float timer = 0.0f;
    float found[kValueCount] = {0.0f, 0.0f, 1e10f, 1e10f};
  };
  static void CopyShared(const Shared&, Shared&) noexcept {}
  static void Render(Shared& shared, State& state, const VDSPBlock& block) noexcept;

  // The editor's side: copies the last published values, answering their stamp (0: none).
  uint32_t ReadValues(float* values) const { return GetShared().values.Read(values); }
  bool PostNotifications() { return m_notifier.PostIfNew(GetShared().values.GetStamp()); }

  VControlDisplay() : VDSPModule(GetClass()), m_notifier("NewValue", this) { Init(); }

 private:
  VMonitorNotifier m_notifier;
};

}  // namespace VDSP
