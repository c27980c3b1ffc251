/*
 * Collects signals on the audio thread and hands finished results over for display. Each Render
 * counts a timer down by the block's duration: the audio monitor starts a capture when it runs out
 * and publishes once the capture is full, while the control monitor publishes its extremes and
 * starts collecting afresh. VMonitorNotifier compares publication stamps on the caller's side,
 * which keeps posting out of Render.
 */
#include "dsp/modules/monitor/displays.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/delay_time.h"
#include "dsp/kernels/processing_frame.h"

namespace VDSP {

namespace {

// The seconds between publications: 10 v^3 of the cube-law "UpdateTime", at least 1e-16 and
// at most a day, so that a modulated value far beyond the range keeps the timer finite.
float UpdateSeconds(float updateTime) noexcept {
  return Clamp(CubeTimeSeconds(updateTime), 1e-16f, 86400.0f);
}

}  // namespace

// --- Notifications ---------------------------------------------------------------------------

VMonitorNotifier::VMonitorNotifier(const char* name, VFoundation::VObject* node)
    : m_notification(new VFoundation::VNotification(name, node)) {}

VMonitorNotifier::~VMonitorNotifier() { m_notification->Release(); }

bool VMonitorNotifier::PostIfNew(uint32_t stamp) {
  // Stamp 0 means nothing was published yet. The exchange compares and records in one step, so of
  // two callers with the same new stamp just one posts.
  if (stamp == 0 || m_posted.exchange(stamp, std::memory_order_acq_rel) == stamp) return false;
  VFoundation::VNotificationCenter::DefaultCenter()->PostNotification(m_notification);
  return true;
}

// --- A-Display -------------------------------------------------------------------------------

int32_t VAudioDisplay::CaptureLength(float rate) noexcept {
  // At 48000 Hz this is 4800 samples, which the loop rounds up to 8192.
  const int32_t count = IndexRound(rate * kBufferTime);
  if (count < 1) return 0;
  int32_t length = 1;
  while (length < count && length < kMaxCaptureLength) length <<= 1;
  return length;
}

void VAudioDisplay::PrepareShared(Shared& shared, const SongInfo& context) {
  const int32_t length = CaptureLength(context.rate);
  // Below one sample the capture keeps the length it had (none at first).
  if (length > 0 && length != shared.capture.GetLength()) shared.capture.Resize(length);
}

void VAudioDisplay::Render(Shared& shared, State& state, const VDSPBlock& block) noexcept {
  const int32_t frames = block.frames;
  const float t = UpdateSeconds(block.Control(kUpdateTime));
  const float s = std::max(block.Control(kSmoothing), 0.0f);
  state.timer -= static_cast<float>(frames) * block.context->period;
  // The timer also runs during a capture, so the interval counts from start to start; if it runs
  // out early, the next capture waits until the current one is full.
  if (!state.capturing && state.timer <= 0.0f) {
    state.capturing = true;
    state.timer = t;
    state.writeIndex = 0;
    state.trigger = 0;
    state.last = 1.0f;  // so the first sample is never a crossing
  }
  const float rest = 1.0f - s;
  // A smoothing above 1 makes the cube negative, which the clamp turns into 0. Smoothing 0.5 with
  // t = 1 gives 0.125 / 2 = 0.0625.
  shared.smoothing.store(Clamp(rest * rest * rest / (t + 1.0f), 0.0f, 1.0f),
                         std::memory_order_relaxed);
  VPublishedCapture& capture = shared.capture;
  const int32_t length = capture.GetLength();
  if (!state.capturing || length <= 0) return;
  const float* in = block.In(0);
  // A capture can span several blocks. With a length of 8192, 8000 samples written and a block of
  // 256, n is 192 and the last 64 frames are left out.
  const int32_t n = std::min(frames, length - state.writeIndex);
  int32_t index = state.writeIndex;
  float last = state.last;
  int32_t trigger = state.trigger;
  for (int32_t i = 0; i < n; ++i, ++index) {
    const float x = in[i];
    if (trigger == 0 && last < 0.0f && x >= 0.0f) trigger = index;
    last = x;
    capture.Write(index, x);
  }
  state.writeIndex = index;
  state.last = last;
  state.trigger = trigger;
  if (index >= length) {
    state.capturing = false;
    capture.Publish(trigger);
  }
}

// --- C-Display -------------------------------------------------------------------------------

void VControlDisplay::Render(Shared& shared, State& state, const VDSPBlock& block) noexcept {
  const float t = UpdateSeconds(block.Control(kUpdateTime));
  const float in[2] = {block.Control(kIn1), block.Control(kIn2)};
  float* found = state.found;
  for (int32_t k = 0; k < 2; ++k) {
    // Strict comparisons: a tie keeps the older value.
    if (std::fabs(in[k]) > std::fabs(found[kPeak1 + k])) found[kPeak1 + k] = in[k];
    if (std::fabs(found[kMinimum1 + k]) > std::fabs(in[k])) found[kMinimum1 + k] = in[k];
  }
  state.timer -= static_cast<float>(block.frames) * block.context->period;
  if (state.timer <= 0.0f) {
    state.timer = t;
    shared.values.Publish(found);
    found[kPeak1] = found[kPeak2] = 0.0f;
    // Large enough for the next ordinary value to replace it, as the 0 does for the peaks.
    found[kMinimum1] = found[kMinimum2] = 1e10f;
  }
}

}  // namespace VDSP
