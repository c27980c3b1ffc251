// The process class the RTAS effect types create: the real-time render path on top of the
// process glue. It substitutes buffers the host leaves out, routes the host's input, feeds the
// instrument MIDI and song position from the process's DirectMIDI client, applies the master
// bypass, and handles a change of the host's buffer size by going silent until the wrappers'
// timer restarts the instrument with the new size.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "plugin/rtas/template_process.h"

namespace RyShared {

// Buffer-size notices a host library may send (nothing here obtains the interface; the render
// path's own size detection goes through the timer).
class IBufferNotify {
 public:
  virtual ~IBufferNotify() = default;
  virtual void Suspend() = 0;
  virtual void SetBlockSize(int32_t ignored, int32_t frames) = 0;
  virtual void Resume() = 0;
};

}  // namespace RyShared

namespace rtas {

class CTemplateNoUIProcessRTAS : public CTemplateNoUIProcess,
                                 public rtashost::CEffectProcessRTAS,
                                 public RyShared::IBufferNotify {
 public:
  static constexpr int32_t kMaxOutputs = 256;

  CTemplateNoUIProcessRTAS();
  ~CTemplateNoUIProcessRTAS() override = default;

  void RenderAudio(float** inputs, float** outputs, int32_t frames) override;
  void UpdateControlValueInAlgorithm(int32_t index) override;
  int32_t GetDelaySamples(int16_t* samples) override;
  // The deferred start.
  void OnTimer() override;

  void Suspend() override;
  void SetBlockSize(int32_t ignored, int32_t frames) override;
  void Resume() override;

  bool IsActive() const { return m_active.load(std::memory_order_acquire); }
  bool IsBypassed() const { return m_bypassed.load(std::memory_order_acquire); }
  int32_t GetBlockSize() const { return m_blockSize; }

 private:
  std::array<float*, kMaxOutputs> m_outputs{};
  std::atomic<bool> m_bypassed{false};
};

// The process factory of the effect types: a new CTemplateNoUIProcessRTAS, or null.
rtashost::CProcess* CreateTemplateProcess();

}  // namespace rtas
