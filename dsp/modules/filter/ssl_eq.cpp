/*
 * Runs one or two channels through a cascade of second-order equaliser sections and draws the
 * cascade's frequency response. At the start of a block, Render has the sections with moved knobs
 * redesigned and the whole coefficient set published to a snapshot, then filters sample by sample,
 * each section feeding the next. The voice state holds the coefficients, the remembered knobs and
 * the filter memories, so a section keeps its memories when its coefficients change. The plot
 * never touches those sections: it reads the snapshot, packs it into floats and evaluates the
 * curve from them.
 */
#include "dsp/modules/filter/ssl_eq.h"

#include <complex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/core/fast_math.h"
#include "dsp/engine/song_info.h"

namespace VDSP {

namespace ssleq {

namespace {

// The indices are looked up in the one-channel table, yet DesignBands reads blocks of both channel
// counts through them, so the two-channel table has to give these controls the same indices.
constexpr auto kMonoPorts = Ports<1>();
constexpr int32_t kLFBell = InIndex(kMonoPorts, "LF-Bell");
constexpr int32_t kLFFreq = InIndex(kMonoPorts, "LF-Freq");
constexpr int32_t kLFGain = InIndex(kMonoPorts, "LF-Gain");
constexpr int32_t kLMFFreq = InIndex(kMonoPorts, "LMF-Freq");
constexpr int32_t kLMFGain = InIndex(kMonoPorts, "LMF-Gain");
constexpr int32_t kLMFQ = InIndex(kMonoPorts, "LMF-Q");
constexpr int32_t kHMFFreq = InIndex(kMonoPorts, "HMF-Freq");
constexpr int32_t kHMFGain = InIndex(kMonoPorts, "HMF-Gain");
constexpr int32_t kHMFQ = InIndex(kMonoPorts, "HMF-Q");
constexpr int32_t kHFBell = InIndex(kMonoPorts, "HF-Bell");
constexpr int32_t kHFFreq = InIndex(kMonoPorts, "HF-Freq");
constexpr int32_t kHFGain = InIndex(kMonoPorts, "HF-Gain");

// The frequency in Hz a frequency control shows (log2(Hz) - 1), and a knob's fraction: -100 %
// gives 0, 0 % the centre 0.5, +100 % gives 1.
double Frequency(float value) { return FastPow2(value + 1.0f); }
double Fraction(float value) { return (value + 1.0f) * 0.5f; }

// a[0] is left out because Step never divides by it: the recurrence is right only for designs
// scaled to a[0] = 1.
void SetCoefficients(VFilterEQCommon& band, const double* b, const double* a) {
  band.b0 = b[0];
  band.b1 = b[1];
  band.b2 = b[2];
  band.a1 = a[1];
  band.a2 = a[2];
}

// A knob value differs from the remembered one (not finding them equal counts as a change).
bool Changed(float value, float remembered) { return !(value == remembered); }

// Designs the bands whose knobs changed (every band when the voice asks for it); answers
// whether any was designed.
bool DesignBands(State& state, const VDSPBlock& block) {
  const double rate = block.context->rate;
  double b[3];
  double a[3];
  bool designed = false;
  // The shelf-or-bell bands.
  const struct {
    Band band;
    int32_t bellInput, freqInput, gainInput;
    // Points at the voice's own flag, which remembers the shape last designed; a flip of the
    // switch redesigns the band even when both knobs stand still.
    bool* bell;
    void (*shelf)(double, double, double, double*, double*);
    void (*peak)(double, double, double, double*, double*);
  } kOuter[] = {
      {kLF, kLFBell, kLFFreq, kLFGain, &state.lowBell, &VSSLEqDesigns::DesignLowShelf,
       &VSSLEqDesigns::DesignLowBell},
      {kHF, kHFBell, kHFFreq, kHFGain, &state.highBell, &VSSLEqDesigns::DesignHighShelf,
       &VSSLEqDesigns::DesignHighBell},
  };
  for (const auto& outer : kOuter) {
    // The switch is a float control split at 0.5: 0.49 gives the shelf, 0.5 the bell.
    const bool bell = block.Control(outer.bellInput) >= 0.5f;
    const float freq = block.Control(outer.freqInput);
    const float gain = block.Control(outer.gainInput);
    float* remembered = state.remembered[outer.band];
    // A NaN knob never equals its remembered value, so while it lasts the band is designed anew in
    // every block.
    if (state.needsDesign || bell != *outer.bell || Changed(freq, remembered[0]) ||
        Changed(gain, remembered[1])) {
      *outer.bell = bell;
      remembered[0] = freq;
      remembered[1] = gain;
      (bell ? outer.peak : outer.shelf)(Frequency(freq), Fraction(gain), rate, b, a);
      SetCoefficients(state.bands[outer.band], b, a);
      ++state.designs;
      designed = true;
    }
  }
  // The parametric mid bands.
  const struct {
    Band band;
    int32_t freqInput, gainInput, qInput;
  } kMids[] = {{kLMF, kLMFFreq, kLMFGain, kLMFQ}, {kHMF, kHMFFreq, kHMFGain, kHMFQ}};
  for (const auto& mid : kMids) {
    const float freq = block.Control(mid.freqInput);
    const float gain = block.Control(mid.gainInput);
    const float q = block.Control(mid.qInput);
    float* remembered = state.remembered[mid.band];
    // Each band is tested by itself: moving only LMF-Q redesigns LMF and leaves the coefficients
    // of the others as they were.
    if (state.needsDesign || Changed(freq, remembered[0]) || Changed(gain, remembered[1]) ||
        Changed(q, remembered[2])) {
      remembered[0] = freq;
      remembered[1] = gain;
      remembered[2] = q;
      const double f = Frequency(freq);
      const double gainKnob = Fraction(gain);
      const double qKnob = Fraction(q);
      VSSLEqDesigns::DesignMidBell(f, gainKnob, qKnob, rate, b, a);
      SetCoefficients(state.bands[mid.band], b, a);
      ++state.designs;
      designed = true;
    }
  }
  return designed;
}

// Copies every band, including those not just redesigned, since a reader takes the set as a whole.
// Band k fills values 5k to 5k + 4 in the order b0, b1, b2, a1, a2, so band 2 starts at index 10;
// ResponseCurve relies on this layout.
void PublishCoefficients(State& state) {
  double values[VEQCoefficientSnapshot::kValues];
  for (int32_t k = 0; k < kBandCount; ++k) {
    const VFilterEQCommon& band = state.bands[k];
    double* v = values + 5 * k;
    v[0] = band.b0;
    v[1] = band.b1;
    v[2] = band.b2;
    v[3] = band.a1;
    v[4] = band.a2;
  }
  state.snapshot.Publish(values);
}

// One channel's memories of a section: last inputs, last outputs.
struct Memory {
  double x1, x2, y1, y2;
};

// One sample through a section: the output in double precision; the input stored with the
// section's offset (a float sum) so that silence never leaves subnormal memories.
inline float Step(const VFilterEQCommon& c, Memory& m, float x, float offset) {
  // Direct form: the memories are plain past inputs and outputs, independent of the coefficients.
  // StepPair adds the terms in this same order; regrouping them in one place only would change the
  // rounding and part the two paths.
  const double y = c.b0 * x + c.b1 * m.x1 + c.b2 * m.x2 - c.a1 * m.y1 - c.a2 * m.y2;
  // The older memories are shifted first, or x2 and y2 would receive the current sample. The
  // output's memory keeps the double, while the next section gets it rounded to float.
  m.x2 = m.x1;
  m.y2 = m.y1;
  m.y1 = y;
  m.x1 = static_cast<double>(x + offset);
  return static_cast<float>(y);
}

#if defined(__SSE2__)
// Both channels of a section side by side in double vectors (left in lane 0): the same
// operations lane by lane as Step, so each channel gets Step's bits.
struct PairMemory {
  __m128d x1, x2, y1, y2;
};

inline __m128 StepPair(const VFilterEQCommon& c, PairMemory& m, __m128 x, __m128 offset) {
  // Converts only the two low floats, the left and right samples; the upper two are ignored.
  const __m128d xd = _mm_cvtps_pd(x);
  __m128d y = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(c.b0), xd), _mm_mul_pd(_mm_set1_pd(c.b1), m.x1));
  y = _mm_add_pd(y, _mm_mul_pd(_mm_set1_pd(c.b2), m.x2));
  y = _mm_sub_pd(y, _mm_mul_pd(_mm_set1_pd(c.a1), m.y1));
  y = _mm_sub_pd(y, _mm_mul_pd(_mm_set1_pd(c.a2), m.y2));
  m.x2 = m.x1;
  m.y2 = m.y1;
  m.y1 = y;
  m.x1 = _mm_cvtps_pd(_mm_add_ps(x, offset));
  return _mm_cvtpd_ps(y);
}

// The stereo frames: both channels of every band at once.
void RenderPairs(VFilterEQCommon* bands, Memory* first, Memory* second, float* offsets,
                 const float* in1, const float* in2, float* out1, float* out2,
                 int32_t frames) noexcept {
  // Works on packed copies of the memories, unpacked again after the loop. The offsets are flipped
  // in the caller's array, and the caller stores them.
  PairMemory pairs[kBandCount];
  for (int32_t k = 0; k < kBandCount; ++k) {
    pairs[k] = {_mm_setr_pd(first[k].x1, second[k].x1), _mm_setr_pd(first[k].x2, second[k].x2),
                _mm_setr_pd(first[k].y1, second[k].y1), _mm_setr_pd(first[k].y2, second[k].y2)};
  }
  for (int32_t i = 0; i < frames; ++i) {
    __m128 x = _mm_setr_ps(in1[i], in2[i], 0.0f, 0.0f);
    for (int32_t k = 0; k < kBandCount; ++k) {
      offsets[k] = -offsets[k];  // the sign flips every frame; both channels add the same
      x = StepPair(bands[k], pairs[k], x, _mm_set1_ps(offsets[k]));
    }
    out1[i] = _mm_cvtss_f32(x);
    // The shuffle brings lane 1, the right channel, down to lane 0, the only lane the extraction
    // reads.
    out2[i] = _mm_cvtss_f32(_mm_shuffle_ps(x, x, 0x55));
  }
  for (int32_t k = 0; k < kBandCount; ++k) {
    const auto lanes = [](__m128d v, double& left, double& right) {
      left = _mm_cvtsd_f64(v);
      right = _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
    };
    lanes(pairs[k].x1, first[k].x1, second[k].x1);
    lanes(pairs[k].x2, first[k].x2, second[k].x2);
    lanes(pairs[k].y1, first[k].y1, second[k].y1);
    lanes(pairs[k].y2, first[k].y2, second[k].y2);
  }
}
#endif

}  // namespace

template <int32_t kChannels>
void Render(State& state, const VDSPBlock& block) noexcept {
  // Design comes before the bands are used, so a knob change acts from the block's first frame.
  // The request flag is cleared only afterwards, because it is what makes DesignBands design every
  // band.
  if (DesignBands(state, block)) PublishCoefficients(state);
  state.needsDesign = false;

  VFilterEQCommon* bands = state.bands;
  Memory first[kBandCount];
  Memory second[kBandCount];
  float offsets[kBandCount];
  for (int32_t k = 0; k < kBandCount; ++k) {
    first[k] = {bands[k].x1, bands[k].x2, bands[k].y1, bands[k].y2};
    // With one channel the second memories are loaded and later written back unchanged.
    second[k] = {bands[k].x1b, bands[k].x2b, bands[k].y1b, bands[k].y2b};
    // The sign carries over between blocks, so the alternation goes on unbroken after an odd
    // number of frames.
    offsets[k] = bands[k].offset;
  }
  const float* in1 = block.In(0);
  float* out1 = block.Out(0);
  const float* in2 = kChannels == 2 ? block.In(1) : nullptr;
  float* out2 = kChannels == 2 ? block.Out(1) : nullptr;
#if defined(__SSE2__)
  // The else below takes the scalar loop as its branch. Without SSE2 both lines vanish and the
  // loop serves either channel count.
  if constexpr (kChannels == 2) {
    RenderPairs(bands, first, second, offsets, in1, in2, out1, out2, block.frames);
  } else
#endif
    for (int32_t i = 0; i < block.frames; ++i) {
      // Both inputs of a frame are read before either output is written, so a frame stays right
      // even if an output shares its buffer with an input.
      float x = in1[i];
      float x2 = kChannels == 2 ? in2[i] : 0.0f;
      for (int32_t k = 0; k < kBandCount; ++k) {
        offsets[k] = -offsets[k];  // the sign flips every frame; both channels add the same
        x = Step(bands[k], first[k], x, offsets[k]);
        if constexpr (kChannels == 2) x2 = Step(bands[k], second[k], x2, offsets[k]);
      }
      out1[i] = x;
      if constexpr (kChannels == 2) out2[i] = x2;
    }
  for (int32_t k = 0; k < kBandCount; ++k) {
    bands[k].x1 = first[k].x1;
    bands[k].x2 = first[k].x2;
    bands[k].y1 = first[k].y1;
    bands[k].y2 = first[k].y2;
    bands[k].x1b = second[k].x1;
    bands[k].x2b = second[k].x2;
    bands[k].y1b = second[k].y1;
    bands[k].y2b = second[k].y2;
    bands[k].offset = offsets[k];
  }
}

// The template's body is visible only here, so callers elsewhere link against these two instances.
template void Render<1>(State& state, const VDSPBlock& block) noexcept;
template void Render<2>(State& state, const VDSPBlock& block) noexcept;

// Fills row 0 with the position x from 0 up to, but not reaching, 1, and row 1 with the height. A
// null c draws a flat line at -0.5, the height that -40 dB also gets; +40 dB lands at 1.5. With no
// columns nothing is written and the answer is still true.
bool ResponseCurve(const double* c, float period, VFoundation::VArray2<float>* plot) {
  const int32_t n = plot->GetColumns();
  const bool designed = c != nullptr;
  const float s = 1.0f / static_cast<float>(n > 0 ? n : 1);
  for (int32_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(i) * s;
    (*plot)(0, i) = x;
    if (!designed) {
      (*plot)(1, i) = -0.5f;  // nothing designed yet: the cascade is silent
      continue;
    }
    // The axis is logarithmic, three decades from 20 Hz: x = 0 is 20 Hz, x = 1/3 gives m = 10 and
    // 200 Hz, and x = 2/3 gives 2 kHz.
    const float m = static_cast<float>(std::pow(10.0, static_cast<double>(3.0f * x)));
    const double theta = static_cast<double>(m * -125.66371f * period);
    // The angle is negative, so u is the conjugate of the one-sample delay. With real coefficients
    // that only mirrors the phase, and the magnitude used below is the same.
    const std::complex<double> u = 1.0 / std::polar(1.0, theta);
    const std::complex<double> u2 = u * u;
    std::complex<double> h = 1.0;
    for (int32_t k = 0; k < kBandCount; ++k) {
      const double* v = c + 5 * k;
      // The feedback terms are added here because Step subtracts them in the recurrence.
      h *= (v[0] + v[1] * u + v[2] * u2) / (1.0 + v[3] * u + v[4] * u2);
    }
    // 0.5 for 0 dB, one unit per 40 dB, limited to -40 .. +40 dB (a silent cascade, -oo dB,
    // and a broken one, NaN, draw at the bottom).
    const double db = 20.0 * std::log10(std::abs(h));
    (*plot)(1, i) = static_cast<float>((Clamp(db, -40.0, 40.0) + 20.0) * 0.025);
  }
  return true;
}

}  // namespace ssleq

// Packs the plot's input as floats: whether anything was designed, the sample period, then the
// coefficients in snapshot order. Without a context or a positive period it assumes 44.1 kHz.
void VSSLEqS::WritePlotState(int32_t voice, float* values) const {
  double c[VEQCoefficientSnapshot::kValues] = {};
  const bool designed = GetKernelVoice(voice)->GetState().snapshot.Read(c) != 0;
  const SongInfo* context = GetContext();
  values[0] = designed ? 1.0f : 0.0f;
  values[1] = context && context->period > 0.0f ? context->period : 1.0f / 44100.0f;
  for (int32_t j = 0; j < VEQCoefficientSnapshot::kValues; ++j) {
    values[2 + j] = static_cast<float>(c[j]);
  }
}

// Unpacks what WritePlotState laid out, so the two must change together. A plot with fewer than
// two rows is refused, since the curve writes rows 0 and 1.
bool VSSLEqS::RenderPlot(VFoundation::VArray2<float>* plot) {
  if (plot == nullptr || plot->GetRows() < 2) return false;
  float values[kPlotState];
  ReadPlotState(values);
  double c[VEQCoefficientSnapshot::kValues];
  for (int32_t j = 0; j < VEQCoefficientSnapshot::kValues; ++j) {
    c[j] = static_cast<double>(values[2 + j]);
  }
  // The period is tested again on this side; zero, negative and NaN all fall back to 44.1 kHz.
  const float period = values[1] > 0.0f ? values[1] : 1.0f / 44100.0f;
  return ssleq::ResponseCurve(values[0] != 0.0f ? c : nullptr, period, plot);
}

}  // namespace VDSP
