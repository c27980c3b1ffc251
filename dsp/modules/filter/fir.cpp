#include "dsp/modules/filter/fir.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VDSP_FIR_AVX 1
#endif

#include "dsp/engine/fir_file.h"
#include "dsp/engine/float_list.h"
#include "dsp/engine/song_info.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

VIMPLEMENT_CLASS(VFilterFIRCommon, VFoundation::VObject)
// --- the tap set ----------------------------------------------------------------------------

#if defined(VDSP_FIR_AVX)
namespace {
bool UseAvx();
}  // namespace
#endif

bool VFilterFIRCommon::SetCoefficients(const float* taps, int32_t count) {
  m_owner = nullptr;
  count = taps != nullptr && count > 0 ? count : 0;
  if (!m_coefficients.SetSize(count)) {
    m_coefficients.SetSize(0);
    m_scratch.clear();
    return false;
  }
  if (count > 0) std::copy(taps, taps + count, m_coefficients.GetData());
  ReserveScratch(0);
  ClearHistory();
  return true;
}

void VFilterFIRCommon::ShareCoefficients(VFilterFIRCommon* owner) {
  m_coefficients.SetSize(0);  // frees the set's own taps
  if (owner != nullptr) {
    m_coefficients =
        VFoundation::VArray1<float>(owner->m_coefficients.GetData(), owner->m_coefficients.Count());
  }
  m_owner = owner;
  ReserveScratch(0);
  ClearHistory();
}

void VFilterFIRCommon::ReserveScratch(int32_t blockSize) {
#if defined(VDSP_FIR_AVX)
  UseAvx();  // the processor is asked here, before any block, off the audio thread
#endif
  const int32_t taps = GetTapCount();
  if (taps == 0) {
    m_scratch.clear();
    return;
  }
  const size_t needed = static_cast<size_t>(taps - 1) + static_cast<size_t>(std::max(blockSize, 1));
  if (m_scratch.size() < needed) m_scratch.resize(needed, 0.0f);
}

void VFilterFIRCommon::ClearHistory() noexcept {
  const int32_t taps = GetTapCount();
  if (taps > 1) std::fill(m_scratch.begin(), m_scratch.begin() + (taps - 1), 0.0f);
}

float VFilterFIRCommon::DotProduct(int32_t offset, const float* x) const noexcept {
  const float* c = m_coefficients.GetData();
  const int32_t n = GetTapCount();
  x += offset;
  float even = 0.0f;
  float odd = 0.0f;
  int32_t j = 0;
  for (; j + 1 < n; j += 2) {
    even += c[j] * x[j];
    odd += c[j + 1] * x[j + 1];
  }
  if (j < n) even += c[j] * x[j];
  return odd + even;
}

namespace {

// Outputs computed together: each keeps its own even and odd partial sums over the taps in
// increasing order (the sums DotProduct makes), and the lanes run side by side in vector
// registers.
constexpr int32_t kLanes = 8;

void DotProducts(const float* c, int32_t n, const float* x, float* out) noexcept {
  float even[kLanes] = {};
  float odd[kLanes] = {};
  int32_t j = 0;
  for (; j + 1 < n; j += 2) {
    const float ce = c[j];
    const float co = c[j + 1];
    for (int32_t k = 0; k < kLanes; ++k) {
      even[k] += ce * x[j + k];
      odd[k] += co * x[j + 1 + k];
    }
  }
  if (j < n) {
    for (int32_t k = 0; k < kLanes; ++k) even[k] += c[j] * x[j + k];
  }
  for (int32_t k = 0; k < kLanes; ++k) out[k] = odd[k] + even[k];
}

#if defined(VDSP_FIR_AVX)
// The same sums for twice the outputs on processors with AVX: 16 outputs in 8-float vectors,
// each lane with its even and odd partial sums in the same order (multiplies and adds, never
// fused), so every output has the bits DotProduct gives it.
constexpr int32_t kWideLanes = 16;

__attribute__((target("avx"))) void DotProductsWide(const float* c, int32_t n, const float* x,
                                                    float* out) noexcept {
  __m256 even0 = _mm256_setzero_ps();
  __m256 even1 = _mm256_setzero_ps();
  __m256 odd0 = _mm256_setzero_ps();
  __m256 odd1 = _mm256_setzero_ps();
  int32_t j = 0;
  for (; j + 1 < n; j += 2) {
    const __m256 ce = _mm256_set1_ps(c[j]);
    const __m256 co = _mm256_set1_ps(c[j + 1]);
    even0 = _mm256_add_ps(even0, _mm256_mul_ps(ce, _mm256_loadu_ps(x + j)));
    even1 = _mm256_add_ps(even1, _mm256_mul_ps(ce, _mm256_loadu_ps(x + j + 8)));
    odd0 = _mm256_add_ps(odd0, _mm256_mul_ps(co, _mm256_loadu_ps(x + j + 1)));
    odd1 = _mm256_add_ps(odd1, _mm256_mul_ps(co, _mm256_loadu_ps(x + j + 9)));
  }
  if (j < n) {
    const __m256 ce = _mm256_set1_ps(c[j]);
    even0 = _mm256_add_ps(even0, _mm256_mul_ps(ce, _mm256_loadu_ps(x + j)));
    even1 = _mm256_add_ps(even1, _mm256_mul_ps(ce, _mm256_loadu_ps(x + j + 8)));
  }
  _mm256_storeu_ps(out, _mm256_add_ps(odd0, even0));
  _mm256_storeu_ps(out + 8, _mm256_add_ps(odd1, even1));
}

// Whether the processor and the system run AVX (the system saves the wide registers).
bool HasAvx() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  if ((ecx & bit_AVX) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  uint32_t low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 6u) == 6u;  // the SSE and AVX register states
}

bool UseAvx() {
  static const bool kAvx = HasAvx();
  return kAvx;
}
#endif

}  // namespace

void VFilterFIRCommon::Process(const float* in, float* out, int32_t frames) noexcept {
  const int32_t n = GetTapCount();
  if (n == 0 || m_scratch.size() < static_cast<size_t>(n)) {
    if (in != out) std::copy(in, in + frames, out);
    return;
  }
  const int32_t keep = n - 1;
  const int32_t room = static_cast<int32_t>(m_scratch.size()) - keep;
  float* s = m_scratch.data();
  const float* c = m_coefficients.GetData();
  int32_t done = 0;
  while (done < frames) {
    const int32_t f = std::min(frames - done, room);
    // The input goes into the scratch before any output is written (in and out may be one).
    std::copy(in + done, in + done + f, s + keep);
    float* o = out + done;
    int32_t i = 0;
#if defined(VDSP_FIR_AVX)
    if (UseAvx()) {
      for (; i + kWideLanes <= f; i += kWideLanes) DotProductsWide(c, n, s + i, o + i);
    }
#endif
    for (; i + kLanes <= f; i += kLanes) DotProducts(c, n, s + i, o + i);
    for (; i < f; ++i) o[i] = DotProduct(i, s);
    // The last n - 1 samples become the history of the next block.
    std::copy(s + f, s + f + keep, s);
    done += f;
  }
}

// --- the node -------------------------------------------------------------------------------

VFilterFIR::VFilterFIR() : VDSPModule(GetClass()) {
  Init();
  Shared& shared = GetShared();
  shared.node = this;
  shared.taps.Attach(new VFilterFIRCommon());
}

void VFilterFIR::PrepareShared(Shared& shared, const SongInfo& context, VFilterFIR& node) {
  shared.node = &node;
  shared.largestBlock = context.bufferFrames;
}

void VFilterFIR::PrepareState(const Shared& shared, State& state, const SongInfo&) {
  auto* set = new VFilterFIRCommon();
  set->ShareCoefficients(shared.taps);
  set->ReserveScratch(shared.largestBlock);
  state.set.Attach(set);
}

void VFilterFIR::ResetState(const Shared&, State& state) noexcept {
  if (state.set) state.set->ClearHistory();
}

void VFilterFIR::Render(const Shared&, State& state, const VDSPBlock& block) noexcept {
  const float* in = block.In(kIn);
  float* out = block.Out(kOut);
  if (state.set) {
    state.set->Process(in, out, block.frames);
  } else if (in != out) {
    std::copy(in, in + block.frames, out);
  }
}

void VFilterFIR::ShareWithVoices(VFilterFIRCommon* taps) {
  const int32_t largest = GetShared().largestBlock;
  for (int32_t v = 0; v < GetVoiceCount(); ++v) {
    auto* set = new VFilterFIRCommon();
    set->ShareCoefficients(taps);
    set->ReserveScratch(largest);
    GetKernelVoice(v)->GetState().set.Attach(set);
  }
}

void VFilterFIR::SetCoefficients(const float* taps, int32_t count) {
  auto* set = new VFilterFIRCommon();
  set->SetCoefficients(taps, count);
  ShareWithVoices(set);
  GetShared().taps.Attach(set);
}

void VFilterFIR::SerializeShared(Shared& shared, VFoundation::VXMLFile* file) {
  if (file == nullptr) return;
  if (file->IsWriting()) {
    SerializeFloatVector(kCoefficientsKey, shared.taps->GetCoefficients(), *file, true);
    return;
  }
  VFoundation::VArray1<float> values;
  SerializeFloatVector(kCoefficientsKey, values, *file, false);
  shared.node->SetCoefficients(values.GetData(), values.Count());
}

namespace {

// Whether the path ends in "." and the extension, in any mix of capitals and small letters.
bool HasExtension(const char* path, const char* extension) {
  const size_t length = std::strlen(path);
  const size_t wanted = std::strlen(extension);
  if (length < wanted + 1 || path[length - wanted - 1] != '.') return false;
  for (size_t i = 0; i < wanted; ++i) {
    const auto a = static_cast<unsigned char>(path[length - wanted + i]);
    if (std::tolower(a) != extension[i]) return false;
  }
  return true;
}

// Reads up to `max` samples of an impulse file; answers the count (0: no taps).
int32_t ReadImpulse(const char* path, float* samples, int32_t max) {
  if (HasExtension(path, "wav")) {
    FIRWavReader wav;
    if (wav.Open(path)) {
      const int32_t align = wav.GetBlockAlign();
      int32_t n = align > 0 ? wav.GetDataSize() / align : 0;
      n = std::min(n, max);
      return n < 1 ? 0 : wav.Read(samples, n);
    }
    return 0;
  }
  if (HasExtension(path, "pcm")) {
    FIRPcmReader pcm;
    if (!pcm.Open(path)) return 0;
    const int32_t n = std::min(pcm.GetByteCount() / 4, max);
    return n < 1 ? 0 : pcm.Read(samples, n) / 4;
  }
  return 0;
}

}  // namespace

bool VFilterFIR::LoadFile(const char* path) {
  if (path == nullptr) return false;
  float samples[kMaxFileTaps] = {1.0f};
  int32_t n = ReadImpulse(path, samples, kMaxFileTaps);
  // A sample that is not a number (or infinite) makes the whole file unusable.
  if (!std::all_of(samples, samples + n, [](float x) { return std::isfinite(x); })) n = 0;
  if (n < 1) {
    SetCoefficients(nullptr, 0);
    return false;
  }
  // Unit energy; an impulse of (nearly) nothing is not raised beyond 1e4.
  float energy = 0.0f;
  for (int32_t i = 0; i < n; ++i) energy += samples[i] * samples[i];
  const float root = std::max(std::sqrt(energy), 0.0001f);
  const float scale = 1.0f / root;
  for (int32_t i = 0; i < n; ++i) samples[i] *= scale;
  SetCoefficients(samples, n);
  return false;
}

}  // namespace VDSP
