/*
 * Measures the loudness of decoded audio, stores and reads the resulting gain and peak as tags,
 * and applies a gain while converting samples to output bytes. Analysis runs on one process-wide
 * state: Start, then Feed for each block, TitleResult at the end of each title, and AlbumResult
 * after the last, because a title's histogram joins the album only in TitleResult. Tags pass
 * through SetTags and ReadTags. For playback, ScaleFactor turns tag values into a multiplier, and
 * ApplyGain scales, limits, dithers and packs samples using a DitherState prepared by
 * Dither::Init. Neither the analysis state nor the random generator is locked, so concurrent use
 * would mix their data.
 */
#include "installer/ploven/decoder/replaygain.h"

#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "installer/ploven/codec/metadata_editor.h"
#include "installer/ploven/decoder/file_utils.h"

using namespace ploven::codec;

namespace ploven {

namespace {

// ---------------------------------------------------------------------------------------------
// The equal-loudness filter of the ReplayGain proposal: a 10th-order Yule-Walker IIR followed
// by a 2nd-order Butterworth high-pass at 150 Hz. Coefficients are interleaved
// b0, a1, b1, a2, b2, ... (a0 = 1), in rate order 48000, 44100, 32000, 24000, 22050, 16000,
// 12000, 11025, 8000.

constexpr int kYuleOrder = 10;
constexpr int kButterOrder = 2;
constexpr int kRateCount = 9;

// The position of a rate in this list is also its row in kYule and kButter, so all three must keep
// the same order.
const unsigned kRates[kRateCount] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

const float kYule[kRateCount][2 * kYuleOrder + 1] = {
    {0.03857599435200f,  -3.84664617118067f,  -0.02160367184185f, 7.81501653005538f,
     -0.00123395316851f, -11.34170355132042f, -0.00009291677959f, 13.05504219327545f,
     -0.01655260341619f, -12.28759895145294f, 0.02161526843274f,  9.48293806319790f,
     -0.02074045215285f, -5.87257861775999f,  0.00594298065125f,  2.75465861874613f,
     0.00306428023191f,  -0.86984376593551f,  0.00012025322027f,  0.13919314567432f,
     0.00288463683916f},
    {0.05418656406430f,  -3.47845948550071f, -0.02911007808948f, 6.36317777566148f,
     -0.00848709379851f, -8.54751527471874f, -0.00851165645469f, 9.47693607801280f,
     -0.00834990904936f, -8.81498681370155f, 0.02245293253339f,  6.85401540936998f,
     -0.02596338512915f, -4.39470996079559f, 0.01624864962975f,  2.19611684890774f,
     -0.00240879051584f, -0.75104302451432f, 0.00674613682247f,  0.13149317958808f,
     -0.00187763777362f},
    {0.15457299681924f,  -2.37898834973084f, -0.09331049056315f, 2.84868151156327f,
     -0.06247880153653f, -2.64577170229825f, 0.02163541888798f,  2.23697657451713f,
     -0.05588393329856f, -1.67148153367602f, 0.04781476674921f,  1.00595954808547f,
     0.00222312597743f,  -0.45953458054983f, 0.03174092540049f,  0.16378164858596f,
     -0.01390589421898f, -0.05032077717131f, 0.00651420667831f,  0.02347897407020f,
     -0.00881362733839f},
    {0.30296907319327f,  -1.61273165137247f, -0.22613988682123f, 1.07977492259970f,
     -0.08587323730772f, -0.25656257754070f, 0.03282930172664f,  -0.16276719120440f,
     -0.00915702933434f, -0.22638893773906f, -0.02364141202522f, 0.39120800788284f,
     -0.00584456039913f, -0.22138138954925f, 0.06276101321749f,  0.04500235387352f,
     -0.00000828086748f, 0.02005851806501f,  0.00205861885564f,  0.00302439095741f,
     -0.02950134983287f},
    {0.33642304856132f,  -1.49858979367799f, -0.25572241425570f, 0.87350271418188f,
     -0.11828570177555f, 0.12205022308084f,  0.11921148675203f,  -0.80774944671438f,
     -0.07834489609479f, 0.47854794562326f,  -0.00469977914380f, -0.12453458140019f,
     -0.00589500224440f, -0.04067510197014f, 0.05724228140351f,  0.08333755284107f,
     0.00832043980773f,  -0.04237348025746f, -0.01635381384540f, 0.02977207319925f,
     -0.01760176568150f},
    {0.44915256608450f,  -0.62820619233671f, -0.14351757464547f, 0.29661783706366f,
     -0.22784394429749f, -0.37256372942400f, -0.01419140100551f, 0.00213767857124f,
     0.04078262797139f,  -0.42029820170918f, -0.12398163381748f, 0.22199650564824f,
     0.04097565135648f,  0.00613424350682f,  0.10478503600251f,  0.06747620744683f,
     -0.01863887810927f, 0.05784820375801f,  -0.03193428438915f, 0.03222754072173f,
     0.00541907748707f},
    {0.56619470757641f,  -1.04800335126349f, -0.75464456939302f, 0.29156311971249f,
     0.16242137742230f,  -0.26806001042947f, 0.16744243493672f,  0.00819999645858f,
     -0.18901604199609f, 0.45054734505008f,  0.30931782841830f,  -0.33032403314006f,
     -0.27562961986224f, 0.06739368333110f,  0.00647310677246f,  -0.04784254229033f,
     0.08647503780351f,  0.01639907836189f,  -0.03788984554840f, 0.01807364323573f,
     -0.00588215443421f},
    {0.58100494960553f,  -0.51035327095184f, -0.53174909058578f, -0.31863563325245f,
     -0.14289799034253f, -0.20256413484477f, 0.17520704835522f,  0.14728154134330f,
     0.02377945217615f,  0.38952639978999f,  0.15558449135573f,  -0.23313271880868f,
     -0.25344790059353f, -0.05246019024463f, 0.01628462406333f,  -0.02505961724053f,
     0.06920467763959f,  0.02442357316099f,  -0.03721611395801f, 0.01818801111503f,
     -0.00749618797172f},
    {0.53648789255105f,  -0.25049871956020f, -0.42163034350696f, -0.43193942311114f,
     -0.00275953611929f, -0.03424681017675f, 0.04267842219415f,  -0.04678328784242f,
     -0.10214864179676f, 0.26408300200955f,  0.14590772289388f,  0.15113130533216f,
     -0.02459864859345f, -0.17556493366449f, -0.11202315195388f, -0.18823009262115f,
     -0.04060034127000f, 0.05477720428674f,  0.04788665548180f,  0.04704409688120f,
     -0.02217936801134f},
};

// Laid out like kYule: the even positions 0, 2, 4 weigh inputs and the odd positions 1, 3 weigh
// earlier outputs.
const float kButter[kRateCount][2 * kButterOrder + 1] = {
    {0.98621192462708f, -1.97223372919527f, -1.97242384925416f, 0.97261396931306f,
     0.98621192462708f},
    {0.98500175787242f, -1.96977855582618f, -1.97000351574484f, 0.97022847566350f,
     0.98500175787242f},
    {0.97938932735214f, -1.95835380975398f, -1.95877865470428f, 0.95920349965459f,
     0.97938932735214f},
    {0.97531843204928f, -1.95002759149878f, -1.95063686409857f, 0.95124613669835f,
     0.97531843204928f},
    {0.97316523498161f, -1.94561023566527f, -1.94633046996323f, 0.94705070426118f,
     0.97316523498161f},
    {0.96454515552826f, -1.92783286977036f, -1.92909031105652f, 0.93034775234268f,
     0.96454515552826f},
    {0.96009142950541f, -1.91858953033784f, -1.92018285901082f, 0.92177618768381f,
     0.96009142950541f},
    {0.95856916599601f, -1.91542108074780f, -1.91713833199203f, 0.91885558323625f,
     0.95856916599601f},
    {0.94597685600279f, -1.88903307939452f, -1.89195371200558f, 0.89487434461664f,
     0.94597685600279f},
};

// One histogram bin covers 0.01 dB, and 120 dB makes 12000 bins.
constexpr int kStepsPerDb = 100;
constexpr int kMaxDb = 120;
constexpr size_t kHistogramBins = static_cast<size_t>(kStepsPerDb) * kMaxDb;
// The loudness in dB that needs no correction: a result in bin 6482 gives a gain of 0 dB.
constexpr double kPinkReference = 64.82;
// The loudness of a title is the level that about 5 percent of its windows reach or exceed, so
// quiet passages do not pull the result down.
constexpr double kRmsPercentile = 0.95;
constexpr double kRmsWindowSeconds = 0.050;
// Samples converted per step in Feed. Windows continue from one chunk to the next, so this size
// does not affect the result.
constexpr size_t kChunk = 2048;

// One channel's filter memory: the last inputs and outputs of both stages, newest first.
struct ChannelFilter {
  double yule_in[kYuleOrder];
  double yule_out[kYuleOrder];
  double butter_out[kButterOrder];

  // Filters one sample through both stages and returns the second stage's output. Both sums must
  // be formed before the histories move, because index 0 has to mean the previous sample while
  // they are computed.
  double Run(double x, const float* yule, const float* butter) {
    double y = yule[0] * x;
    for (int j = 1; j <= kYuleOrder; ++j) {
      y += yule[2 * j] * yule_in[j - 1] - yule[2 * j - 1] * yule_out[j - 1];
    }
    // The Butterworth stage reads the Yule stage's outputs as its inputs.
    double z = butter[0] * y + butter[2] * yule_out[0] + butter[4] * yule_out[1] -
               butter[1] * butter_out[0] - butter[3] * butter_out[1];
    // The regions overlap, so memmove is required; the oldest value drops off the end.
    std::memmove(yule_in + 1, yule_in, sizeof(double) * (kYuleOrder - 1));
    yule_in[0] = x;
    std::memmove(yule_out + 1, yule_out, sizeof(double) * (kYuleOrder - 1));
    yule_out[0] = y;
    butter_out[1] = butter_out[0];
    butter_out[0] = z;
    return z;
  }
};

// Everything one analysis run holds. The window sums, filters and title histogram belong to the
// current title, while the album histogram and peak gather over titles until Start clears them. A
// rate_index of -1 means that no usable rate is set, and Analyze then refuses its input.
struct AnalysisState {
  int rate_index = -1;
  size_t window_length = 0;
  size_t window_count = 0;
  double left_sum = 0.0, right_sum = 0.0;
  ChannelFilter filter[2] = {};
  uint32_t title[kHistogramBins] = {};
  uint32_t album[kHistogramBins] = {};
  float left[kChunk] = {};
  float right[kChunk] = {};
  double title_peak = 0.0;
  double album_peak = 0.0;
};

AnalysisState g_analysis;

// Drops an unfinished window together with the filter memory, so that nothing from one title leaks
// into the next.
void RestartWindowAndFilters() {
  g_analysis.window_count = 0;
  g_analysis.left_sum = 0.0;
  g_analysis.right_sum = 0.0;
  g_analysis.filter[0] = ChannelFilter{};
  g_analysis.filter[1] = ChannelFilter{};
}

// Filters the samples, sums their squares, and adds one count to the title histogram for each full
// window. A window may span several calls, since its count and sums live in the shared state. For
// one channel, right is not read and may be null.
bool Analyze(const float* left, const float* right, size_t samples, int channels) {
  AnalysisState& a = g_analysis;
  if (a.rate_index < 0) return false;
  if (channels != 1 && channels != 2) return false;
  const float* yule = kYule[a.rate_index];
  const float* butter = kButter[a.rate_index];
  for (size_t i = 0; i < samples; ++i) {
    const double l = a.filter[0].Run(left[i], yule, butter);
    // Mono counts as two equal channels, so the 0.5 factor below gives the plain mean square for
    // mono and the average of both channels for stereo.
    const double r = channels == 2 ? a.filter[1].Run(right[i], yule, butter) : l;
    a.left_sum += l * l;
    a.right_sum += r * r;
    if (++a.window_count == a.window_length) {
      // The mean square in hundredths of a dB. An RMS of 1000 has mean square 1000000, so log10
      // gives 6 and the value is 6000, that is 60 dB. The tiny addend keeps the logarithm finite
      // for silence, which comes out near -37000 and is clamped to bin 0 below.
      const double value =
          kStepsPerDb * 10.0 *
          std::log10((a.left_sum + a.right_sum) / static_cast<double>(a.window_length) * 0.5 +
                     1.e-37);
      // Converting an infinite or NaN double to an integer is undefined, so such windows go to bin
      // 0; the clamp then keeps louder windows inside the array.
      long bin = std::isfinite(value) ? static_cast<long>(value) : 0;
      bin = std::clamp(bin, 0L, static_cast<long>(kHistogramBins) - 1);
      a.title[bin]++;
      a.window_count = 0;
      a.left_sum = a.right_sum = 0.0;
    }
  }
  return true;
}

// The "C" number format for this thread while it lives, whatever the process locale is.
class CNumericLocale {
 public:
  CNumericLocale() {
    locale_ = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    // uselocale affects only the calling thread, unlike setlocale. If newlocale failed, the thread
    // keeps its present number format.
    if (locale_ != static_cast<locale_t>(0)) previous_ = uselocale(locale_);
  }
  ~CNumericLocale() {
    if (locale_ != static_cast<locale_t>(0)) {
      // The previous locale must be back in place before this one is freed, as a locale in use
      // must not be freed.
      uselocale(previous_);
      freelocale(locale_);
    }
  }
  // A copy would free the same locale a second time.
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  locale_t locale_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

// The format must take a string and then a double. With a comma as decimal separator the tag would
// not read back correctly, hence the "C" format. The entry points into a local buffer, so the
// block has to make its own copy.
bool AppendFormatted(StreamMetadata* block, const char* format, const char* name, double value) {
  char buffer[256];
  {
    CNumericLocale c_numbers;
    std::snprintf(buffer, sizeof buffer, format, name, value);
  }
  StreamMetadata::VorbisCommentEntry entry;
  entry.length = static_cast<uint32_t>(std::strlen(buffer));
  entry.entry = reinterpret_cast<uint8_t*>(buffer);
  return MetadataObject::VorbisCommentAppendComment(block, entry, /*copy=*/true);
}

// The number after "NAME=" of the first entry of that name.
bool ReadTagValue(const StreamMetadata* block, const char* name, double* value) {
  const int index = MetadataObject::VorbisCommentFindEntryFrom(block, 0, name);
  if (index < 0) return false;
  const StreamMetadata::VorbisCommentEntry& e = block->data.vorbis_comment.comments[index];
  const char* equals = static_cast<const char*>(std::memchr(e.entry, '=', e.length));
  if (equals == nullptr) return false;
  const size_t offset = static_cast<size_t>(equals + 1 - reinterpret_cast<const char*>(e.entry));
  char text[32];
  // The entry is bounded by its length and is not assumed to end in a zero, so up to 31 characters
  // are copied and terminated for strtod. Parsing stops at the first character that is not part of
  // the number: "-7.89 dB" gives -7.89.
  const size_t length = std::min<size_t>(e.length - offset, sizeof text - 1);
  std::memcpy(text, equals + 1, length);
  text[length] = '\0';
  char* end = nullptr;
  {
    CNumericLocale c_numbers;
    *value = std::strtod(text, &end);
  }
  // Without any number strtod leaves end at the start of the text.
  return end != text;
}

// ---------------------------------------------------------------------------------------------
// Dither.

// Sixteen noise-shaping coefficients per shaping type, written three times so that a window
// of 16 may start at any of the first 32 positions.
#define PLOVEN_SHAPING_ROW(...) \
  { __VA_ARGS__, __VA_ARGS__, __VA_ARGS__ }
// The tripled row lets Output take coefficients from i to i + 15 without wrapping: at i = 31 the
// last one read is at position 46 of 48.
const float kShapingFilters[4][48] = {
    PLOVEN_SHAPING_ROW(0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f,
                       0.f),
    PLOVEN_SHAPING_ROW(0.85018295f, 0.290895969f, -0.0502186604f, -0.235454559f, -0.583627284f,
                       -0.670389771f, -0.385668606f, -0.152186632f, -0.0257754307f, 0.141192958f,
                       0.223988488f, 0.15401727f, 0.0521616116f, -0.00282237818f, -0.0304279458f,
                       -0.0310978089f),
    PLOVEN_SHAPING_ROW(1.78827596f, 0.955082119f, -0.184476271f, -0.441981256f, -0.884040534f,
                       -1.42218912f, -1.02037561f, -0.348617554f, -0.114902303f, 0.124988995f,
                       0.380658865f, 0.318834901f, 0.10486839f, -0.0310536176f, -0.0645052493f,
                       -0.0293919835f),
    PLOVEN_SHAPING_ROW(2.89072132f, 2.68932819f, 0.210833594f, -0.983850718f, -1.11047828f,
                       -2.18954086f, -2.36498022f, -0.954841316f, -0.239240572f, -0.138652354f,
                       0.435878426f, 0.659032583f, 0.24361816f, -0.00235974952f, 0.0184416659f,
                       0.0172294602f),
};
#undef PLOVEN_SHAPING_ROW

// Dither strength, picked in Init by bits - 11 - shaping_type held to 0 through 9, then scaled by
// 0.01. Output of 16 bits without shaping takes 78; 24 bits takes 0 for each shaping type, so no
// noise is added there.
const float kDefaultDither[10] = {92, 92, 88, 84, 81, 78, 74, 67, 0, 0};

// The random generator: two shift registers, never reset during the process.
uint32_t g_random1 = 1, g_random2 = 1;

unsigned Parity(uint32_t value) { return static_cast<unsigned>(__builtin_parity(value & 0xFF)); }

// Each register moves one bit, in opposite directions, and takes in the parity of a few of its own
// bits; the XOR of both is the random value, spread over the 32-bit signed range. The registers
// must not start at zero: the parity of zero is 0, so such a register would stay there. From the
// starting values the first step gives 0x80000000 and 2.
int32_t RandomStep() {
  g_random1 = (static_cast<uint32_t>(Parity(g_random1 & 0xF5)) << 31) | (g_random1 >> 1);
  g_random2 = static_cast<uint32_t>(Parity((g_random2 >> 25) & 0x63)) | (g_random2 << 1);
  return static_cast<int32_t>(g_random1 ^ g_random2);
}

double RectangularValue(const DitherState* state) {
  return static_cast<double>(RandomStep()) * state->dither;
}

// The sum of two independent draws favours small values, giving a triangular distribution. It is
// formed in double, where two 32-bit values cannot overflow.
double TriangularValue(const DitherState* state) {
  const double first = RandomStep();
  const double second = RandomStep();
  return (first + second) * state->dither;
}

double Dot16(const float* history, const float* coefficients) {
  double sum = 0.0;
  for (int j = 0; j < 16; ++j) sum += static_cast<double>(history[j]) * coefficients[j];
  return sum;
}

// Rounds to the nearest integer (ties to even) after the rounding offset. Values beyond the
// 64-bit range (a huge preamp) are held at its edge instead of overflowing.
int64_t Round64(const DitherState* state, double x) {
  double v = std::nearbyint(x + state->add);
  // True only for NaN, which clamp would pass through to an undefined conversion.
  if (!(v == v)) return 0;
  constexpr double kLimit = 4611686018427387904.0;  // 2^62
  v = std::clamp(v, -kLimit, kLimit);
  return static_cast<int64_t>(v);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Analysis.

bool ReplayGain::RateIsValid(unsigned sample_rate) {
  for (unsigned rate : kRates) {
    if (rate == sample_rate) return true;
  }
  return false;
}

// Begins a new run and clears both title and album data, even when the rate is then refused. After
// a refusal rate_index stays at -1, so feeding samples fails until a later Start succeeds.
bool ReplayGain::Start(unsigned sample_rate) {
  AnalysisState& a = g_analysis;
  a.title_peak = 0.0;
  a.album_peak = 0.0;
  RestartWindowAndFilters();
  std::fill(std::begin(a.title), std::end(a.title), 0u);
  std::fill(std::begin(a.album), std::end(a.album), 0u);
  a.rate_index = -1;
  for (int i = 0; i < kRateCount; ++i) {
    if (kRates[i] == sample_rate) a.rate_index = i;
  }
  if (a.rate_index < 0) return false;
  // Rounded up to whole samples: 2205 at 44100 Hz, and 552 at 11025 Hz, where the product is
  // 551.25.
  a.window_length =
      static_cast<size_t>(std::ceil(static_cast<double>(sample_rate) * kRmsWindowSeconds));
  return true;
}

// Converts the input chunk by chunk and passes it to Analyze, tracking the peak on the unscaled
// integers. The peaks are updated only if every chunk was accepted. An empty block changes
// nothing.
bool ReplayGain::Feed(const int32_t* const input[], bool is_stereo, unsigned bps, size_t samples) {
  AnalysisState& a = g_analysis;
  if (bps < 1 || bps > 32) return false;
  const int channels = is_stereo ? 2 : 1;
  // Brings every width to the 16-bit range that the loudness reference expects: 8-bit samples are
  // multiplied by 256 and 24-bit samples divided by 256.
  const double scale = bps == 16  ? 1.0
                       : bps < 16 ? static_cast<double>(1u << (16 - bps))
                                  : 1.0 / std::ldexp(1.0, static_cast<int>(bps) - 16);
  uint64_t largest = 0;
  for (size_t done = 0; done < samples;) {
    const size_t n = std::min(kChunk, samples - done);
    for (int c = 0; c < channels; ++c) {
      float* out = c == 0 ? a.left : a.right;
      const int32_t* in = input[c] + done;
      for (size_t i = 0; i < n; ++i) {
        // Widened first, because the most negative 32-bit value has no positive counterpart in 32
        // bits.
        const int64_t s = in[i];
        const uint64_t magnitude = static_cast<uint64_t>(s < 0 ? -s : s);
        largest = std::max(largest, magnitude);
        out[i] = static_cast<float>(static_cast<double>(s) * scale);
      }
    }
    if (!Analyze(a.left, is_stereo ? a.right : nullptr, n, channels)) return false;
    done += n;
  }
  // Full scale is 1.0: in 16 bits a magnitude of 16384 gives 0.5 and 32768 gives 1.0.
  const double peak = static_cast<double>(largest) / std::ldexp(1.0, static_cast<int>(bps) - 1);
  a.title_peak = std::max(a.title_peak, peak);
  a.album_peak = std::max(a.album_peak, peak);
  return true;
}

// Walks down from the loudest bin until the loudest 5 percent of windows, rounded up, are covered;
// the bin reached is the loudness. For 30 windows the target is 2, so the second loudest window
// decides. If it lies in bin 6000, the gain is 64.82 - 60 = 4.82 dB. An empty histogram returns a
// marker that callers must tell apart from a real gain.
float ReplayGain::HistogramResult(const uint32_t* histogram, size_t bins) {
  uint64_t total = 0;
  for (size_t i = 0; i < bins; ++i) total += histogram[i];
  if (total == 0) return kReplayGainNotEnoughSamples;
  int64_t upper =
      static_cast<int64_t>(std::ceil(static_cast<double>(total) * (1.0 - kRmsPercentile)));
  size_t i = bins;
  // The loop ends through the break: the target never exceeds the total, so some bin brings upper
  // to 0 or below. upper is signed because a full bin can take it past zero.
  while (i-- > 0) {
    upper -= histogram[i];
    if (upper <= 0) break;
  }
  return static_cast<float>(kPinkReference - static_cast<double>(i) / kStepsPerDb);
}

// Closes the current title. The gain has to be read before the loop empties the histogram, and a
// title shorter than one window yields the not-enough-samples marker. The rate stays set, so the
// next title can be fed without another Start.
void ReplayGain::TitleResult(float* gain, float* peak) {
  AnalysisState& a = g_analysis;
  *gain = HistogramResult(a.title, kHistogramBins);
  *peak = static_cast<float>(a.title_peak);
  a.title_peak = 0.0;
  for (size_t i = 0; i < kHistogramBins; ++i) {
    a.album[i] += a.title[i];
    a.title[i] = 0;
  }
  RestartWindowAndFilters();
}

// Covers the windows of titles already closed by TitleResult, whereas the album peak is raised
// directly by Feed. Reading the result clears the peak, but the album histogram stays until the
// next Start.
void ReplayGain::AlbumResult(float* gain, float* peak) {
  AnalysisState& a = g_analysis;
  *gain = HistogramResult(a.album, kHistogramBins);
  *peak = static_cast<float>(a.album_peak);
  a.album_peak = 0.0;
}

// ---------------------------------------------------------------------------------------------
// Tags.

bool ReplayGain::SetTags(StreamMetadata* block, bool album, float gain, float peak) {
  const char* gain_name = album ? kReplayGainAlbumGain : kReplayGainTrackGain;
  const char* peak_name = album ? kReplayGainAlbumPeak : kReplayGainTrackPeak;
  // Removing the old entries first keeps repeated runs from piling up duplicates. If an append
  // fails afterwards, the old values are already gone from the block in memory.
  if (MetadataObject::VorbisCommentRemoveEntriesMatching(block, gain_name) < 0 ||
      MetadataObject::VorbisCommentRemoveEntriesMatching(block, peak_name) < 0) {
    return false;
  }
  // A peak of 0.5 is written as 0.50000000, and a gain of 4.82 as "+4.82 dB", with the sign always
  // present.
  return AppendFormatted(block, "%s=%1.8f", peak_name, peak) &&
         AppendFormatted(block, "%s=%+2.2f dB", gain_name, gain);
}

namespace {

// Loads the file's metadata, updates the first comment block or adds one at the end, and writes
// the chain back. Returns null on success, otherwise an error text that the caller must not free.
// Failures before the write leave the file as it was.
const char* StoreInFile(const char* filename, bool album, float gain, float peak,
                        bool preserve_modtime) {
  MetadataChain* chain = MetadataChain::New();
  if (chain == nullptr) return "memory allocation error";
  // Declared ahead of the first goto, since C++ does not allow a jump past an initialisation into
  // its scope.
  const char* error = nullptr;
  MetadataIterator* iterator = nullptr;
  StreamMetadata* block = nullptr;
  struct stat st;
  bool have_stats = false;
  if (!MetadataChain::Read(chain, filename)) {
    error = MetadataChainStatusString[metadata_chain_status(chain)];
    goto done;
  }
  iterator = MetadataIterator::New();
  if (iterator == nullptr) {
    error = "memory allocation error";
    goto done;
  }
  MetadataIterator::Init(iterator, chain);
  do {
    if (MetadataIterator::GetBlockType(iterator) == PLOVEN__METADATA_TYPE_VORBIS_COMMENT) {
      block = MetadataIterator::GetBlock(iterator);
      break;
    }
  } while (MetadataIterator::Next(iterator));
  if (block == nullptr) {
    // After the last block.
    while (MetadataIterator::Next(iterator)) {
    }
    block = MetadataObject::New(PLOVEN__METADATA_TYPE_VORBIS_COMMENT);
    if (block == nullptr) {
      error = "memory allocation error";
      goto done;
    }
    // Until the insert succeeds the new block belongs to this function, which deletes it on
    // failure; afterwards it is released with the chain.
    if (!MetadataIterator::InsertBlockAfter(iterator, block)) {
      MetadataObject::Delete(block);
      error = MetadataChainStatusString[metadata_chain_status(chain)];
      goto done;
    }
  }
  if (!ReplayGain::SetTags(block, album, gain, peak)) {
    error = "memory allocation error";
    goto done;
  }
  // The mode is recorded before the owner's write permission is added, so that the original one
  // can be put back below.
  have_stats = stat(filename, &st) == 0;
  (void)FileSetWritable(filename, false);
  // Has to precede the write, which is asked to use the padding to take up the change in tag size.
  MetadataChain::SortPadding(chain);
  if (!MetadataChain::Write(chain, /*use_padding=*/true, preserve_modtime)) {
    error = MetadataChainStatusString[metadata_chain_status(chain)];
  }
  // Runs after a failed write too, so a read-only file does not stay writable.
  if (have_stats) (void)chmod(filename, st.st_mode & 07777);
done:
  // The iterator walks the chain, so it goes first. It is still null here if the metadata could
  // not be read.
  MetadataIterator::Delete(iterator);
  MetadataChain::Delete(chain);
  return error;
}

}  // namespace

const char* ReplayGain::StoreTitleInFile(const char* filename, float gain, float peak,
                                         bool preserve_modtime) {
  return StoreInFile(filename, /*album=*/false, gain, peak, preserve_modtime);
}

const char* ReplayGain::StoreAlbumInFile(const char* filename, float gain, float peak,
                                         bool preserve_modtime) {
  return StoreInFile(filename, /*album=*/true, gain, peak, preserve_modtime);
}

// Succeeds only when both gain and peak are present and numeric. They are parsed into locals
// first, so the caller's values stay untouched on failure. There is no fallback between album and
// title tags.
bool ReplayGain::ReadTags(const StreamMetadata* block, bool album_mode, double* gain,
                          double* peak) {
  if (block == nullptr || block->type != PLOVEN__METADATA_TYPE_VORBIS_COMMENT) return false;
  const char* gain_name = album_mode ? kReplayGainAlbumGain : kReplayGainTrackGain;
  const char* peak_name = album_mode ? kReplayGainAlbumPeak : kReplayGainTrackPeak;
  double g = 0.0, p = 0.0;
  if (!ReadTagValue(block, gain_name, &g) || !ReadTagValue(block, peak_name, &p)) return false;
  *gain = g;
  *peak = p;
  return true;
}

// Converts decibels to an amplitude factor, 10^(dB / 20). A total of +6 dB gives about 1.995; with
// a peak of 0.9 and clipping prevention it is cut to 1 / 0.9, about 1.111. A peak of 0 sets no
// bound, which also avoids dividing by zero.
float ReplayGain::ScaleFactor(double peak, double gain, double preamp, bool prevent_clipping) {
  float scale = static_cast<float>(std::pow(10.0, (gain + preamp) * 0.05));
  if (prevent_clipping && peak > 0.0) {
    const float max_scale = static_cast<float>(1.0 / peak);
    if (scale > max_scale) scale = max_scale;
  }
  return scale;
}

// ---------------------------------------------------------------------------------------------
// Synthesis.

void Dither::Init(DitherState* state, unsigned bits, int shaping_type) {
  shaping_type = std::clamp(shaping_type, 0, 3);
  const int index = std::clamp(static_cast<int>(bits) - 11 - shaping_type, 0, 9);
  *state = DitherState{};
  state->shaping_type = shaping_type;
  state->filter_coeff = kShapingFilters[shaping_type];
  // Samples are processed on a 32-bit scale, so this is the number of low bits the target format
  // drops. For 16 bits it is 16, the mask clears those bits, and add becomes 32767.5.
  const unsigned shift = 32u - std::clamp(bits, 1u, 32u);
  state->mask = ~uint64_t{0} << shift;
  // Half an output step, less half a unit: dropping the low bits rounds down, and this offset
  // turns that into rounding to the nearest step.
  state->add = 0.5 * (std::ldexp(1.0, static_cast<int>(shift)) - 1.0);
  // The random values span the 32-bit range, so dividing by 2^bits sizes the noise in output
  // steps. For 16 bits without shaping the peak is 2^31 * 0.78 / 65536, about 25559, or 0.39 of a
  // step.
  state->dither =
      static_cast<float>(0.01f * kDefaultDither[index] / std::ldexp(1.0, static_cast<int>(bits)));
  state->last_history_index = 0;
}

// Rounds one sample on the 32-bit scale, adding noise if asked. k selects the channel's history
// and i must be 0 to 31, advancing by one per sample, or the histories no longer line up with the
// coefficients. The dithered result has its low bits cleared; the plain one does not, and relies
// on the caller's shift to drop them.
int64_t Dither::Output(DitherState* state, bool do_dithering, unsigned k, unsigned i,
                       double value) {
  if (!do_dithering) return Round64(state, value);
  const uint64_t mask = state->mask;
  if (state->shaping_type == 0) {
    const double t = RectangularValue(state);
    // Subtracting the previous random value moves the noise towards high frequencies, as slow
    // parts of it cancel between neighbouring samples.
    value += t - state->last_random_number[k];
    state->last_random_number[k] = static_cast<int>(t);
    return static_cast<int64_t>(static_cast<uint64_t>(Round64(state, value)) & mask);
  }
  const float* coefficients = state->filter_coeff + i;
  const double d = TriangularValue(state) - Dot16(state->dither_history[k], coefficients);
  // The histories are rings of 16 filled backwards, so values never have to be moved. At i = 0 the
  // slot is 15; at i = 1 that entry meets coefficient 1 + 15 = 16, which is the row's first one
  // again. The newest value thus meets the first coefficient each time.
  const unsigned slot = (0u - 1u - i) & 15u;
  state->dither_history[k][slot] = static_cast<float>(d);
  value += static_cast<float>(d);
  const int64_t result = static_cast<int64_t>(
      static_cast<uint64_t>(Round64(state, value + Dot16(state->error_history[k], coefficients))) &
      mask);
  // The error is taken against the value before the shaping term was added, and later samples pick
  // it up through Dot16. It must be stored after the history was read, as it replaces the oldest
  // entry.
  state->error_history[k][slot] = static_cast<float>(value - static_cast<double>(result));
  return result;
}

// Scales one block and writes it interleaved, returning the byte count. target_bps must be 8, 16
// or 24. The same state has to be passed for successive blocks, because the dither histories
// continue across calls.
size_t ApplyGain(uint8_t* out, bool little_endian, bool unsigned_out, const int32_t* const input[],
                 unsigned wide_samples, unsigned channels, unsigned source_bps, unsigned target_bps,
                 double scale, bool hard_limit, bool do_dithering, DitherState* state) {
  const unsigned bytes_per_sample = target_bps / 8;
  const unsigned stride = bytes_per_sample * channels;
  const double full_scale = std::ldexp(1.0, static_cast<int>(source_bps) - 1);
  const int64_t low = -(int64_t{1} << (target_bps - 1));
  const int64_t high = (int64_t{1} << (target_bps - 1)) - 1;
  const unsigned shift = 32u - target_bps;
  channels = std::min(channels, PLOVEN__MAX_CHANNELS);
  // Each channel is finished before the next begins, so the shared random generator is drawn from
  // in that order; swapping the loops would change the dithered output.
  for (unsigned c = 0; c < channels; ++c) {
    uint8_t* p = out + c * bytes_per_sample;
    for (unsigned s = 0; s < wide_samples; ++s, p += stride) {
      // Every channel starts from the same stored position, which moves on only once the whole
      // block is done.
      const unsigned position = (s + state->last_history_index) & 31u;
      double v = static_cast<double>(input[c][s]) * scale / full_scale;
      // Levels up to half of full scale pass unchanged; above that tanh bends them smoothly
      // towards 1.0 without reaching a hard edge. The curve joins at 0.5 with slope 1, and an
      // input of 1.0 comes out near 0.881.
      if (hard_limit) {
        if (v < -0.5) {
          v = std::tanh((v + 0.5) / 0.5) * 0.5 - 0.5;
        } else if (v > 0.5) {
          v = std::tanh((v - 0.5) / 0.5) * 0.5 + 0.5;
        }
      }
      // From full scale 1.0 to the 32-bit scale of Dither::Output. A 16-bit sample of 16384 at
      // scale 1 becomes 0.5, then 1073741824, and the shift by 16 returns 16384.
      v *= 2147483648.0;
      // Arithmetic shift: the rounding offset of Round64 then gives round-to-nearest for
      // negative values as well as positive ones (a division would round them toward zero).
      int64_t sample = Dither::Output(state, do_dithering, c, position, v) >> shift;
      // Needed even without gain, since rounding or noise can push a sample over the edge: 1.0 in
      // 16 bits gives 32768 and is held at 32767.
      sample = std::clamp(sample, low, high);
      uint32_t bits = static_cast<uint32_t>(sample);
      // Flipping the sign bit equals adding half the range: in 8 bits -128 becomes 0 and 0 becomes
      // 128.
      if (unsigned_out) bits ^= 1u << (target_bps - 1);
      switch (bytes_per_sample) {
        case 1:
          p[0] = static_cast<uint8_t>(bits);
          break;
        case 2:
          p[little_endian ? 0 : 1] = static_cast<uint8_t>(bits);
          p[little_endian ? 1 : 0] = static_cast<uint8_t>(bits >> 8);
          break;
        case 3:
          p[little_endian ? 0 : 2] = static_cast<uint8_t>(bits);
          p[1] = static_cast<uint8_t>(bits >> 8);
          p[little_endian ? 2 : 0] = static_cast<uint8_t>(bits >> 16);
          break;
        default:
          break;
      }
    }
  }
  // Carries the position into the next block: after 1000 samples from 0 it is 1000 mod 32 = 8.
  // Without this the ring slots and coefficients would fall out of step at block borders.
  state->last_history_index = (state->last_history_index + wide_samples) & 31u;
  return static_cast<size_t>(wide_samples) * channels * bytes_per_sample;
}

}  // namespace ploven
