// Two-times FIR resampling stages and their cascade. The engine runs a machine at 2, 4, 8 ...
// times the host rate by converting audio up before the graph and down after it; the
// band-limit filter converts down and up again inside a voice. The stage nearest the low rate
// uses a 41-tap kernel, the faster stages short half-band kernels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace VDSP {

// A float buffer aligned to 16 bytes, allocated once and zeroed.
class VAlignedFloats {
 public:
  VAlignedFloats() = default;
  explicit VAlignedFloats(int32_t count);
  float* Get() const { return m_data.get(); }
  float& operator[](int32_t i) const { return m_data.get()[i]; }

 private:
  struct Free {
    void operator()(float* p) const;
  };
  std::unique_ptr<float[], Free> m_data;
};

// The kernels by cascade position: 0 is the 41-tap kernel of the stage at the low rate, 1 the
// 25-tap, 2 the 13-tap and 3 and above the 9-tap half-band kernel.
struct ResamplerKernel {
  const float* taps;
  int32_t length;
};
ResamplerKernel GetResamplerKernel(int32_t position);

// True for a kernel (already trimmed of near-zero end taps) of odd length L >= 7 with
// L mod 4 = 3, a non-zero centre and exact zeros at every even distance from the centre.
bool IsHalfBandKernel(const float* taps, int32_t length);

class ResamplerStageFIR {
 public:
  virtual ~ResamplerStageFIR() = default;
  // Up stages: count input samples give 2 x count outputs. Down stages: 2 x count input
  // samples give count outputs. Any count works, however short; the stage carries its history
  // from call to call. Output and input must not overlap.
  virtual void Process(float* output, const float* input, int32_t count) = 0;
  // Back to silence, as the stage was built: the history is zeroed. No allocation.
  virtual void ClearHistory() noexcept = 0;
  bool IsHalfBand() const { return m_halfBand; }

 protected:
  bool m_halfBand = false;
};

class UpsamplerStageFIR : public ResamplerStageFIR {
 public:
  UpsamplerStageFIR(const float* taps, int32_t length);
  void Process(float* output, const float* input, int32_t count) override;
  void ClearHistory() noexcept override;
  // The number of input samples each output pair looks at.
  int32_t GetPhaseLength() const { return m_phaseLength; }

 private:
  // Output pairs 0 .. pairs-1 from the contiguous samples x: pair k sees x[k .. k + M - 1].
  void ProcessFull(float* output, const float* x, int32_t pairs) const;
  void ProcessHalfBand(float* output, const float* x, int32_t pairs) const;
  void Run(float* output, const float* x, int32_t pairs) const;

  VAlignedFloats m_first;   // first-phase coefficients (M), oldest sample first
  VAlignedFloats m_second;  // second-phase coefficients (full form only)
  int32_t m_phaseLength = 0;
  VAlignedFloats m_history;  // the last M - 1 input samples, oldest first
  VAlignedFloats m_scratch;  // history followed by the first input samples
};

class DownsamplerStageFIR : public ResamplerStageFIR {
 public:
  DownsamplerStageFIR(const float* taps, int32_t length);
  void Process(float* output, const float* input, int32_t count) override;
  void ClearHistory() noexcept override;
  int32_t GetKernelLength() const { return m_kernelLength; }

 private:
  // Outputs 0 .. count-1 from the contiguous samples x: output k sees x[2k .. 2k + W - 1].
  void ProcessFull(float* output, const float* x, int32_t count) const;
  void ProcessHalfBand(float* output, const float* x, int32_t count) const;
  void Run(float* output, const float* x, int32_t count) const;

  VAlignedFloats m_coefficients;
  int32_t m_kernelLength = 0;  // N
  int32_t m_window = 0;        // samples each output looks at: N (full) or N + 1 (half-band)
  int32_t m_kept = 0;          // samples kept between calls: W - 1
  VAlignedFloats m_history;
  VAlignedFloats m_scratch;
};

// A cascade of up to eight 2x stages converting by 2^count up or down.
class ResamplerChainFIR {
 public:
  static constexpr int32_t kMaxStages = 8;

  ResamplerChainFIR() = default;
  ResamplerChainFIR(ResamplerChainFIR&&) = default;
  ResamplerChainFIR& operator=(ResamplerChainFIR&&) = default;

  // direction 0 converts up, any other value down; the stage count is limited to 0 .. 8;
  // maximumBlock counts high-rate samples per call (raised to at least 2^count). Allocates
  // every buffer; new stages start from silence.
  void Setup(int32_t direction, int32_t stageCount, int32_t maximumBlock);
  // frames counts low-rate samples: up, frames inputs give frames << count outputs; down,
  // frames << count inputs give frames outputs. With no stages nothing is written (the caller
  // copies the signal at factor 1). Real-time safe: no allocation.
  void Process(float* output, const float* input, int32_t frames);
  // Every stage back to silence, as Setup leaves them. Real-time safe: no allocation.
  void ClearHistory() noexcept;

  int32_t GetStageCount() const { return m_stageCount; }
  int32_t GetMaximumBlock() const { return m_maximumBlock; }
  bool IsDown() const { return m_direction != 0; }

 private:
  void ProcessUp(float* output, const float* input, int32_t frames);
  void ProcessDown(float* output, const float* input, int32_t frames);

  std::unique_ptr<ResamplerStageFIR> m_stages[kMaxStages];
  VAlignedFloats m_scratch[2];
  int32_t m_maximumBlock = 0;
  int32_t m_stageCount = 0;
  int32_t m_direction = 0;
};

}  // namespace VDSP
