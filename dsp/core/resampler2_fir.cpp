/*
 * Converts audio up or down by powers of two with cascaded FIR stages, each changing the rate by
 * two. A stage constructor trims its kernel, tests it for the half-band form and stores the taps
 * reversed, so filtering is a forward dot product over samples ordered oldest first. Each call
 * filters a scratch copy of the kept history joined to the first new samples, then the input
 * directly, and last saves the newest samples. After Setup, the chain cuts the signal into chunks
 * that fit its buffers. Histories carry over between calls, so a chain serves one continuous
 * signal.
 */
#include "dsp/core/resampler2_fir.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/fp_guard.h"

namespace VDSP {

namespace {

// Not symmetric: the peak sits at index 6, so the order in which the stages store the taps
// matters. The smallest tap, 4.4e-07, is above the trim limit and 41 mod 4 is 1, so all 41 taps
// run in the full form.
constexpr float kKernel41[41] = {
    0.000907967566f, 0.00761675881f,  0.0324483514f,   0.0913970396f,   0.18662639f,
    0.284769982f,    0.319351137f,    0.236408621f,    0.0560151041f,   -0.116413079f,
    -0.164961562f,   -0.0690885931f,  0.0686532035f,   0.116802335f,    0.042752333f,
    -0.0615584366f,  -0.0847183168f,  -0.0143459877f,  0.0608418807f,   0.0582363233f,
    -0.0110230325f,  -0.0676368177f,  -0.0586633235f,  -0.00693951314f, 0.0291163437f,
    0.0230139755f,   -0.00300372322f, -0.0157633685f,  -0.0078550037f,  0.00463389f,
    0.007491061f,    0.00195866427f,  -0.00300570461f, -0.00301801623f, -0.000443076948f,
    0.00118446909f,  0.0010909735f,   0.000420875498f, 4.80024028e-05f, -1.22777064e-05f,
    4.41498258e-07f};

// The zero at each end must be trimmed before the half-band test: that leaves 23 taps, and 23 mod
// 4 is 3, whereas 25 mod 4 is 1 and would select the full form.
constexpr float kKernel25[25] = {
    0.0f, -0.000407120009f, 0.0f, 0.00277510006f, 0.0f, -0.0107559999f, 0.0f, 0.0314280018f,
    0.0f, -0.0828040019f,   0.0f, 0.309760004f,   0.5f, 0.309760004f,   0.0f, -0.0828040019f,
    0.0f, 0.0314280018f,    0.0f, -0.0107559999f, 0.0f, 0.00277510006f, 0.0f, -0.000407120009f,
    0.0f};

constexpr float kKernel13[13] = {0.0f, 0.00723990006f, 0.0f, -0.0526239984f, 0.0f, 0.295399994f,
                                 0.5f, 0.295399994f,   0.0f, -0.0526239984f, 0.0f, 0.00723990006f,
                                 0.0f};

// Trims to 7 taps, the shortest length the half-band test accepts.
constexpr float kKernel9[9] = {0.0f,         -0.0320822746f, 0.0f,           0.282067806f, 0.5f,
                               0.282067806f, 0.0f,           -0.0320822746f, 0.0f};

// The kernel without its leading and trailing taps of magnitude 1e-8 or less.
ResamplerKernel Trim(const float* taps, int32_t length) {
  int32_t begin = 0;
  int32_t end = length;
  while (begin < end && std::fabs(taps[begin]) <= 1e-8f) ++begin;
  while (end > begin && std::fabs(taps[end - 1]) <= 1e-8f) --end;
  // The result points into the caller's array. Both loops stop where begin meets end, so a kernel
  // of only tiny taps gives length 0, not a negative one.
  return {taps + begin, end - begin};
}

// Dot product of n coefficients with n samples, in two interleaved single-precision sums.
inline float Dot(const float* c, const float* x, int32_t n) {
  float even = 0.0f;
  float odd = 0.0f;
  int32_t i = 0;
  for (; i + 1 < n; i += 2) {
    even += c[i] * x[i];
    odd += c[i + 1] * x[i + 1];
  }
  // An odd n leaves one product over, which joins the even sum.
  if (i < n) even += c[i] * x[i];
  return even + odd;
}

// Keeps the last `kept` samples of history followed by `count` new samples.
void KeepTail(float* history, int32_t kept, const float* input, int32_t count) {
  if (kept <= 0) return;
  if (count >= kept) {
    std::memcpy(history, input + (count - kept), static_cast<size_t>(kept) * sizeof(float));
  } else {
    // A short block replaces only part of the history: with 21 kept and 5 new, the newest 16 old
    // samples move to the front and the 5 go behind them. The two ranges can overlap, hence
    // memmove.
    std::memmove(history, history + count, static_cast<size_t>(kept - count) * sizeof(float));
    std::memcpy(history + (kept - count), input, static_cast<size_t>(count) * sizeof(float));
  }
}

}  // namespace

// Memory from the aligned operator new[] must go back through the matching aligned operator
// delete[], which the default deleter of a float array would not call.
void VAlignedFloats::Free::operator()(float* p) const {
  ::operator delete[](p, std::align_val_t{16});
}

VAlignedFloats::VAlignedFloats(int32_t count) {
  // A count of zero or less still allocates one float, so Get is not null even for a stage that
  // keeps no history.
  const size_t n = static_cast<size_t>(std::max<int32_t>(count, 1));
  float* p = static_cast<float*>(::operator new[](n * sizeof(float), std::align_val_t{16}));
  std::fill(p, p + n, 0.0f);
  m_data.reset(p);
}

ResamplerKernel GetResamplerKernel(int32_t position) {
  switch (position) {
    case 0:
      return {kKernel41, 41};
    case 1:
      return {kKernel25, 25};
    case 2:
      return {kKernel13, 13};
    default:
      return {kKernel9, 9};
  }
}

bool IsHalfBandKernel(const float* taps, int32_t length) {
  // L mod 4 = 3 makes the centre index odd (11 for 23 taps), so the taps at odd distances lie at
  // the even indices, where both stage constructors pick them up as h[2 * m].
  if (length < 7 || length % 2 == 0 || length % 4 != 3) return false;
  const int32_t centre = (length - 1) / 2;
  if (std::fabs(taps[centre]) < 1e-8f) return false;
  for (int32_t distance = 2; distance <= centre; distance += 2) {
    // Compared exactly with zero because the half-band loops leave these taps out altogether.
    if (taps[centre - distance] != 0.0f || taps[centre + distance] != 0.0f) return false;
  }
  return true;
}

// --- Up stage --------------------------------------------------------------------------------

UpsamplerStageFIR::UpsamplerStageFIR(const float* taps, int32_t length) {
  const ResamplerKernel k = Trim(taps, length);
  const float* h = k.taps;
  const int32_t l = k.length;
  m_halfBand = IsHalfBandKernel(h, l);
  if (m_halfBand) {
    // Only the taps at odd distances from the centre; the centre becomes a copy.
    m_phaseLength = (l + 1) / 2;
    // For 23 taps M is 12. The factor 2 makes up for the level lost by spreading each input over
    // two outputs; it turns a centre tap of 0.5 into 1, hence the plain copy.
    m_first = VAlignedFloats(m_phaseLength);
    for (int32_t m = 0; m < m_phaseLength; ++m) m_first[m_phaseLength - 1 - m] = 2.0f * h[2 * m];
  } else {
    // Rounds M up to an even number: 41 taps give 22, though the phases have 21 and 20 taps. The
    // unused places are at the oldest end and stay zero from the allocation.
    m_phaseLength = std::max(((l + 3) / 2) & ~1, (l + 1) / 2);
    m_first = VAlignedFloats(m_phaseLength);
    m_second = VAlignedFloats(m_phaseLength);
    for (int32_t m = 0; 2 * m < l; ++m) m_first[m_phaseLength - 1 - m] = 2.0f * h[2 * m];
    for (int32_t m = 0; 2 * m + 1 < l; ++m) m_second[m_phaseLength - 1 - m] = 2.0f * h[2 * m + 1];
  }
  m_history = VAlignedFloats(m_phaseLength - 1);
  // Room for the M - 1 kept samples and at most M - 1 new ones.
  m_scratch = VAlignedFloats(2 * m_phaseLength);
}

void UpsamplerStageFIR::ProcessFull(float* output, const float* x, int32_t pairs) const {
  const float* first = m_first.Get();
  const float* second = m_second.Get();
  for (int32_t k = 0; k < pairs; ++k) {
    output[2 * k] = Dot(first, x + k, m_phaseLength);
    output[2 * k + 1] = Dot(second, x + k, m_phaseLength);
  }
}

void UpsamplerStageFIR::ProcessHalfBand(float* output, const float* x, int32_t pairs) const {
  const float* c = m_first.Get();
  // With M = 12 this is 5: the first output of a pair copies x[k + 5], and the second is
  // interpolated halfway between x[k + 5] and x[k + 6].
  const int32_t centre = m_phaseLength - 1 - m_phaseLength / 2;
  for (int32_t k = 0; k < pairs; ++k) {
    output[2 * k] = x[k + centre];
    output[2 * k + 1] = Dot(c, x + k, m_phaseLength);
  }
}

void UpsamplerStageFIR::Run(float* output, const float* x, int32_t pairs) const {
  if (m_halfBand) {
    ProcessHalfBand(output, x, pairs);
  } else {
    ProcessFull(output, x, pairs);
  }
}

void UpsamplerStageFIR::Process(float* output, const float* input, int32_t count) {
  if (count <= 0) return;
  // Pair k ends at input[k], so only the first M - 1 pairs reach back into the history. Pair M - 1
  // + j reads input[j .. j + M - 1].
  const int32_t kept = m_phaseLength - 1;
  // The first pairs see kept samples: they run on the history followed by the first inputs.
  const int32_t head = std::min(count, kept);
  float* scratch = m_scratch.Get();
  std::memcpy(scratch, m_history.Get(), static_cast<size_t>(kept) * sizeof(float));
  std::memcpy(scratch + kept, input, static_cast<size_t>(head) * sizeof(float));
  Run(output, scratch, head);
  // The rest straight from the input.
  if (count > head) Run(output + 2 * head, input, count - head);
  // Must follow the copy into scratch, which needs the old history.
  KeepTail(m_history.Get(), kept, input, count);
}

void UpsamplerStageFIR::ClearHistory() noexcept {
  // The scratch needs no clearing, since Process overwrites what it reads there.
  std::fill_n(m_history.Get(), m_phaseLength - 1, 0.0f);
}

// --- Down stage ------------------------------------------------------------------------------

DownsamplerStageFIR::DownsamplerStageFIR(const float* taps, int32_t length) {
  const ResamplerKernel k = Trim(taps, length);
  const float* h = k.taps;
  const int32_t l = k.length;
  m_halfBand = IsHalfBandKernel(h, l);
  // An even length grows by one (4 gives 5), and the added coefficient stays zero at the oldest
  // end.
  m_kernelLength = (l & ~1) + 1;
  if (m_halfBand) {
    // The taps at odd distances from the centre; the centre becomes a halving.
    const int32_t half = m_kernelLength / 2;
    m_coefficients = VAlignedFloats(half + 1);
    for (int32_t m = 0; m <= half; ++m) m_coefficients[half - m] = h[2 * m];
    m_window = m_kernelLength + 1;
    m_kept = m_kernelLength + 1;
  } else {
    m_coefficients = VAlignedFloats(m_kernelLength);
    for (int32_t i = 0; i < l; ++i) m_coefficients[m_kernelLength - 1 - i] = h[i];
    m_window = m_kernelLength;
    m_kept = m_kernelLength - 1;
  }
  m_history = VAlignedFloats(m_kept);
  m_scratch = VAlignedFloats(2 * m_kept + 2 * m_window + 2);
}

void DownsamplerStageFIR::ProcessFull(float* output, const float* x, int32_t count) const {
  const float* c = m_coefficients.Get();
  for (int32_t k = 0; k < count; ++k) output[k] = Dot(c, x + 2 * k, m_kernelLength);
}

void DownsamplerStageFIR::ProcessHalfBand(float* output, const float* x, int32_t count) const {
  const float* c = m_coefficients.Get();
  const int32_t half = m_kernelLength / 2;
  for (int32_t k = 0; k < count; ++k) {
    const float* w = x + 2 * k;
    float even = 0.0f;
    float odd = 0.0f;
    int32_t m = 0;
    for (; m + 1 <= half; m += 2) {
      even += c[m] * w[1 + 2 * m];
      odd += c[m + 1] * w[3 + 2 * m];
    }
    if (m <= half) even += c[m] * w[1 + 2 * m];
    // For N = 23 the centre is w[12], midway through the weighted samples w[1], w[3] .. w[23]; 0.5
    // stands for the centre tap.
    output[k] = 0.5f * w[half + 1] + (even + odd);
  }
}

void DownsamplerStageFIR::Run(float* output, const float* x, int32_t count) const {
  if (m_halfBand) {
    ProcessHalfBand(output, x, count);
  } else {
    ProcessFull(output, x, count);
  }
}

void DownsamplerStageFIR::Process(float* output, const float* input, int32_t count) {
  if (count <= 0) return;
  const int32_t inputs = 2 * count;
  // The outputs whose window starts inside the history run on a scratch copy of the history
  // followed by the first inputs; the others straight from the input.
  const int32_t headOutputs = std::min(count, (m_kept + 1) / 2);
  // Just enough input to fill the last head window. In the full form with N = 41 and 40 kept, 20
  // head outputs need 2 * 19 + 41 - 40 = 39 inputs.
  const int32_t headInputs =
      std::min(inputs, std::max(0, 2 * (headOutputs - 1) + m_window - m_kept));
  float* scratch = m_scratch.Get();
  std::memcpy(scratch, m_history.Get(), static_cast<size_t>(m_kept) * sizeof(float));
  std::memcpy(scratch + m_kept, input, static_cast<size_t>(headInputs) * sizeof(float));
  Run(output, scratch, headOutputs);
  if (count > headOutputs) {
    // Continues with the window after the head: with 40 kept and 20 head outputs it starts at
    // input[0].
    Run(output + headOutputs, input + (2 * headOutputs - m_kept), count - headOutputs);
  }
  KeepTail(m_history.Get(), m_kept, input, inputs);
}

void DownsamplerStageFIR::ClearHistory() noexcept { std::fill_n(m_history.Get(), m_kept, 0.0f); }

// --- Cascade ---------------------------------------------------------------------------------

void ResamplerChainFIR::Setup(int32_t direction, int32_t stageCount, int32_t maximumBlock) {
  for (auto& stage : m_stages) stage.reset();
  m_scratch[0] = VAlignedFloats();
  m_scratch[1] = VAlignedFloats();
  m_stageCount = std::clamp(stageCount, 0, kMaxStages);
  m_direction = direction;
  // Every call must carry at least one low-rate frame per chunk.
  m_maximumBlock = std::max(maximumBlock, 1 << m_stageCount);
  for (int32_t k = 0; k < m_stageCount; ++k) {
    const ResamplerKernel kernel = GetResamplerKernel(k);
    if (m_direction == 0) {
      m_stages[k] = std::make_unique<UpsamplerStageFIR>(kernel.taps, kernel.length);
    } else {
      // Filled backwards so that the 41-tap kernel runs last, at the low rate: three stages run
      // 13, 25, then 41 taps.
      m_stages[m_stageCount - 1 - k] =
          std::make_unique<DownsamplerStageFIR>(kernel.taps, kernel.length);
    }
  }
  m_scratch[0] = VAlignedFloats(m_maximumBlock + 16);
  m_scratch[1] = VAlignedFloats(m_maximumBlock + 16);
}

void ResamplerChainFIR::ClearHistory() noexcept {
  for (int32_t k = 0; k < m_stageCount; ++k) {
    // Moving a chain leaves its stage count behind but empties its stage pointers, hence the test.
    if (m_stages[k]) m_stages[k]->ClearHistory();
  }
}

void ResamplerChainFIR::Process(float* output, const float* input, int32_t frames) {
  if (m_stageCount == 0 || frames <= 0 || output == nullptr || input == nullptr) return;
  platform::ScopedDenormalGuard denormalGuard;
  // Low-rate frames per chunk: a block of 100 with three stages gives 12. Setup keeps this at 1 or
  // more; at 0 the loop would never end.
  const int32_t chunk = m_maximumBlock >> m_stageCount;
  while (frames > 0) {
    const int32_t n = std::min(frames, chunk);
    if (m_direction != 0) {
      ProcessDown(output, input, n);
      input += static_cast<ptrdiff_t>(n) << m_stageCount;
      output += n;
    } else {
      ProcessUp(output, input, n);
      input += n;
      output += static_cast<ptrdiff_t>(n) << m_stageCount;
    }
    frames -= n;
  }
}

void ResamplerChainFIR::ProcessUp(float* output, const float* input, int32_t frames) {
  const float* source = input;
  for (int32_t k = 0; k < m_stageCount; ++k) {
    // Stage k reads the buffer that stage k - 1 wrote and writes the other one, because a stage's
    // input and output must not overlap. The last stage writes straight to the output.
    float* target = k == m_stageCount - 1 ? output : m_scratch[(k + 1) & 1].Get();
    m_stages[k]->Process(target, source, frames << k);
    source = target;
  }
}

void ResamplerChainFIR::ProcessDown(float* output, const float* input, int32_t frames) {
  const float* source = input;
  for (int32_t k = 0; k < m_stageCount; ++k) {
    float* target = k == m_stageCount - 1 ? output : m_scratch[(k + 1) & 1].Get();
    // The count is in outputs of the stage: 12 frames through three stages ask for 48, 24 and 12,
    // from 96 inputs.
    m_stages[k]->Process(target, source, frames << (m_stageCount - k - 1));
    source = target;
  }
}

}  // namespace VDSP
