// ReplayGain: the loudness analysis, the tags, the synthesis that applies a gain while
// decoding, and both roads through the front end.
#include <gtest/gtest.h>

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/decoder/frontend_utils.h"
#include "installer/ploven/decoder/replaygain.h"
#include "installer/ploven/frontend/frontend_fixture.h"
#include "installer/ploven/frontend/pcm_files.h"

using namespace ploven::codec;

namespace ploven_test {
namespace {

using ploven::ReplayGain;

// Makes a sine on the 16-bit scale whose peak is the given share of 32767, so 0.25 peaks near
// 8192. Each sample is rounded to the nearest integer.
std::vector<int32_t> Tone(double frequency, unsigned rate, size_t samples, double amplitude) {
  std::vector<int32_t> s(samples);
  for (size_t i = 0; i < samples; ++i) {
    s[i] = static_cast<int32_t>(
        std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * frequency * i / rate)));
  }
  return s;
}

// Measures one signal as a single title: start, feed, then read the result. Starting anew each
// time keeps earlier calls out of the gain. Without a right channel the second pointer is null and
// the stereo flag is false.
float TitleGainOf(const std::vector<int32_t>& left, const std::vector<int32_t>* right,
                  unsigned rate, unsigned bps = 16) {
  EXPECT_TRUE(ReplayGain::Start(rate));
  const int32_t* channels[2] = {left.data(), right != nullptr ? right->data() : nullptr};
  EXPECT_TRUE(ReplayGain::Feed(channels, right != nullptr, bps, left.size()));
  float gain, peak;
  ReplayGain::TitleResult(&gain, &peak);
  return gain;
}

TEST(ReplayGainAnalysis, SilenceAndTooFewSamples) {
  const std::vector<int32_t> silence(44100, 0);
  // Silence is long enough to be measured, so it yields a real gain at the top end and not the
  // marker for too few samples.
  EXPECT_NEAR(TitleGainOf(silence, nullptr, 44100), 64.82f, 1e-4);
  // One sample short of a full window, so no loudness value can be formed at all.
  const std::vector<int32_t> short_block(2204, 1000);  // one window at 44100 Hz is 2205
  EXPECT_EQ(TitleGainOf(short_block, nullptr, 44100), ploven::kReplayGainNotEnoughSamples);
  // A rate outside the supported set must be refused by Start as well as by RateIsValid.
  EXPECT_FALSE(ReplayGain::Start(96000));
  EXPECT_FALSE(ReplayGain::RateIsValid(96000));
  EXPECT_TRUE(ReplayGain::RateIsValid(11025));
}

// The equal-loudness filter of every rate approximates the same curve: a tone gives about the
// same gain at every rate that can carry it. A wrong coefficient would bend one rate's curve
// (or make it unstable).
TEST(ReplayGainAnalysis, EveryRateHearsATheSameTone) {
  const unsigned rates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  // All three tones lie below 4000 Hz, half the lowest rate in the list, so each rate can
  // represent them.
  for (double frequency : {150.0, 1000.0, 2500.0}) {
    // The same tone at 48000 Hz is the yardstick, so the test needs no absolute gain values. Every
    // signal lasts three seconds whatever its rate.
    const float reference = TitleGainOf(Tone(frequency, 48000, 48000 * 3, 0.25), nullptr, 48000);
    for (unsigned rate : rates) {
      SCOPED_TRACE(testing::Message() << frequency << " Hz at " << rate);
      // The tolerance is 1.5 dB because the filters approximate the curve and do not match it
      // exactly.
      EXPECT_NEAR(TitleGainOf(Tone(frequency, rate, rate * 3, 0.25), nullptr, rate), reference,
                  1.5);
    }
  }
  // Louder by a factor of two is 6 dB less gain; mono counts as both channels.
  const std::vector<int32_t> quiet = Tone(1000, 44100, 44100 * 2, 0.1);
  const std::vector<int32_t> loud = Tone(1000, 44100, 44100 * 2, 0.2);
  // Doubling the amplitude is 20 * log10(2), about 6.02 dB, and the gain drops by as much.
  EXPECT_NEAR(TitleGainOf(quiet, nullptr, 44100) - TitleGainOf(loud, nullptr, 44100), 6.02, 0.1);
  EXPECT_NEAR(TitleGainOf(quiet, &quiet, 44100), TitleGainOf(quiet, nullptr, 44100), 0.01);
  // Other widths are scaled to the 16-bit range first.
  std::vector<int32_t> wide(quiet);
  // 256 is 2^8, the step from 16 to 24 bits, so the 24-bit signal has the same level relative to
  // full scale.
  for (int32_t& s : wide) s *= 256;
  EXPECT_NEAR(TitleGainOf(wide, nullptr, 44100, 24), TitleGainOf(quiet, nullptr, 44100), 0.01);
}

TEST(ReplayGainAnalysis, AlbumCollectsTitlesAndPeaks) {
  // Start is called once for both titles. A second call would begin a new analysis and lose the
  // first title's part in the album.
  ASSERT_TRUE(ReplayGain::Start(44100));
  const std::vector<int32_t> quiet = Tone(1000, 44100, 44100, 0.1);
  const std::vector<int32_t> loud = Tone(1000, 44100, 44100, 0.5);
  float gain1, peak1, gain2, peak2, album, album_peak;
  const int32_t* q[1] = {quiet.data()};
  ASSERT_TRUE(ReplayGain::Feed(q, false, 16, quiet.size()));
  // Reading the result also closes the title: what is fed next counts for the second title alone,
  // while the album keeps both.
  ReplayGain::TitleResult(&gain1, &peak1);
  const int32_t* l[1] = {loud.data()};
  ASSERT_TRUE(ReplayGain::Feed(l, false, 16, loud.size()));
  ReplayGain::TitleResult(&gain2, &peak2);
  // Read last, when both titles have been closed.
  ReplayGain::AlbumResult(&album, &album_peak);
  // The quieter title needs the larger gain.
  EXPECT_GT(gain1, gain2);
  EXPECT_NEAR(peak1, 0.1, 0.001);
  EXPECT_NEAR(peak2, 0.5, 0.001);
  // The album peak is the larger of the two title peaks.
  EXPECT_NEAR(album_peak, 0.5, 0.001);
  // The 95th percentile of both titles lies in the louder one.
  EXPECT_NEAR(album, gain2, 0.5);
}

TEST(ReplayGainTags, WrittenAndReadInTheCNumberFormat) {
  // A locale with a decimal comma, when the system has one.
  locale_t comma = static_cast<locale_t>(0);
  // Takes the first of these locales that is installed.
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
    comma = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    if (comma != static_cast<locale_t>(0)) break;
  }
  // uselocale changes the calling thread only. With no comma locale found, passing 0 just returns
  // the current one, so previous is valid either way and the test goes on in the existing format.
  const locale_t previous = comma != static_cast<locale_t>(0) ? uselocale(comma) : uselocale(0);
  std::unique_ptr<StreamMetadata, void (*)(StreamMetadata*)> block(
      MetadataObject::New(PLOVEN__METADATA_TYPE_VORBIS_COMMENT), MetadataObject::Delete);
  ASSERT_TRUE(ReplayGain::SetTags(block.get(), false, -3.5f, 0.5f));
  // The same pair is set twice, and the list below must hold just one peak and one gain for the
  // track.
  ASSERT_TRUE(ReplayGain::SetTags(block.get(), false, 2.25f, 0.75f));  // replaces the first
  ASSERT_TRUE(ReplayGain::SetTags(block.get(), true, 1.0f, 1.0f));
  const auto& vc = block->data.vorbis_comment;
  std::vector<std::string> comments;
  // The entries carry an explicit length, which is used here so that nothing depends on a
  // terminating zero.
  for (uint32_t i = 0; i < vc.num_comments; ++i) {
    comments.emplace_back(reinterpret_cast<const char*>(vc.comments[i].entry),
                          vc.comments[i].length);
  }
  // Numbers have a point even under the comma locale. The peak has eight decimals, the gain two
  // with a sign also when positive.
  EXPECT_EQ(comments, (std::vector<std::string>{
                          "REPLAYGAIN_TRACK_PEAK=0.75000000", "REPLAYGAIN_TRACK_GAIN=+2.25 dB",
                          "REPLAYGAIN_ALBUM_PEAK=1.00000000", "REPLAYGAIN_ALBUM_GAIN=+1.00 dB"}));
  double gain = 0, peak = 0;
  // Reading happens while the comma locale is still active. A parser that followed it would stop
  // at the point and return 2 for 2.25.
  ASSERT_TRUE(ReplayGain::ReadTags(block.get(), false, &gain, &peak));
  EXPECT_EQ(gain, 2.25);
  EXPECT_EQ(peak, 0.75);
  // The old locale goes back before the new one is freed, since a locale in use must not be
  // released.
  uselocale(previous);
  if (comma != static_cast<locale_t>(0)) freelocale(comma);

  std::unique_ptr<StreamMetadata, void (*)(StreamMetadata*)> empty(
      MetadataObject::New(PLOVEN__METADATA_TYPE_VORBIS_COMMENT), MetadataObject::Delete);
  // Without any tags the read reports failure and leaves it to the caller to go on without a gain.
  EXPECT_FALSE(ReplayGain::ReadTags(empty.get(), true, &gain, &peak));
  std::unique_ptr<StreamMetadata, void (*)(StreamMetadata*)> bad(
      MetadataObject::New(PLOVEN__METADATA_TYPE_VORBIS_COMMENT), MetadataObject::Delete);
  const char* text[] = {"REPLAYGAIN_ALBUM_GAIN=loud", "REPLAYGAIN_ALBUM_PEAK=0.5"};
  for (const char* t : text) {
    // The length leaves out the terminating zero, as comment entries are counted text.
    StreamMetadata::VorbisCommentEntry e{static_cast<uint32_t>(std::strlen(t)),
                                         reinterpret_cast<uint8_t*>(const_cast<char*>(t))};
    ASSERT_TRUE(MetadataObject::VorbisCommentAppendComment(bad.get(), e, true));
  }
  // The peak is a proper number, but a gain of "loud" is not, and one bad value makes the whole
  // read fail.
  EXPECT_FALSE(ReplayGain::ReadTags(bad.get(), true, &gain, &peak));
}

TEST(ReplayGainSynthesis, ScaleFactor) {
  // -3.5 dB is a factor of 10^(-3.5/20), about 0.668. Times the peak of 0.5 it stays under full
  // scale, so the clipping guard does not act.
  EXPECT_NEAR(ReplayGain::ScaleFactor(0.5, -3.5, 0.0, true), std::pow(10.0, -0.175), 1e-6);
  // 10 dB would be a factor of about 3.16 and lift the peak of 0.9 to 2.85. With the guard on, the
  // factor is held to 1/0.9, which brings the peak to exactly 1.
  EXPECT_NEAR(ReplayGain::ScaleFactor(0.9, 10.0, 0.0, true), 1 / 0.9, 1e-6);
  EXPECT_NEAR(ReplayGain::ScaleFactor(0.9, 10.0, 0.0, false), 3.16228, 1e-4);
  // Gain and preamp add up to 6 dB, about 1.995. A peak of 0 gives no bound to clip against, so
  // the guard must leave the factor alone.
  EXPECT_NEAR(ReplayGain::ScaleFactor(0.0, 4.0, 2.0, true), 1.99526, 1e-4);
}

// Turns packed samples back into signed integers so that results can be compared with the input.
// Bytes after the last whole sample are ignored.
std::vector<int32_t> Unpack(const std::vector<uint8_t>& bytes, unsigned bps, bool little,
                            bool is_unsigned) {
  const unsigned n = bps / 8;
  std::vector<int32_t> out;
  for (size_t i = 0; i + n <= bytes.size(); i += n) {
    uint32_t v = 0;
    // k counts from the least significant byte, and in big-endian data that byte stands last.
    for (unsigned k = 0; k < n; ++k) v |= uint32_t{bytes[i + (little ? k : n - 1 - k)]} << (8 * k);
    // Unsigned samples are offset by half the range; flipping the top bit removes the offset, so
    // 128 in 8 bits becomes 0.
    if (is_unsigned) v ^= 1u << (bps - 1);
    // Moving the sample to the top of the word and back copies its sign bit downwards: 0xFF in 8
    // bits becomes -1.
    out.push_back(static_cast<int32_t>(v << (32 - bps)) >> (32 - bps));
  }
  return out;
}

// At scale 1 without dither every sample comes out as it went in, negative ones included.
TEST(ReplayGainSynthesis, UnitScaleWithoutDitherIsExact) {
  for (unsigned bps : {8u, 16u, 24u}) {
    SCOPED_TRACE(bps);
    // The limits of the width, -128 and 127 for 8 bits, are part of the signal because rounding or
    // clipping errors would show there first.
    const int32_t low = -(1 << (bps - 1)), high = (1 << (bps - 1)) - 1;
    const std::vector<int32_t> left = {low, -5, -1, 0, 1, high};
    const std::vector<int32_t> right = {high, 3, -2, low + 1, 7, -7};
    const int32_t* in[2] = {left.data(), right.data()};
    for (bool little : {true, false}) {
      for (bool is_unsigned : {false, true}) {
        // A new state for each combination, so that no history from an earlier byte order or sign
        // format reaches this one.
        ploven::DitherState state;
        ploven::Dither::Init(&state, bps, 0);
        std::vector<uint8_t> out(left.size() * 2 * bps / 8);
        // Source and target width are equal, and limiting and dither are both off. The return
        // value is the number of bytes written, which must fill the buffer exactly.
        ASSERT_EQ(ploven::ApplyGain(out.data(), little, is_unsigned, in, 6, 2, bps, bps, 1.0, false,
                                    false, &state),
                  out.size());
        const std::vector<int32_t> got = Unpack(out, bps, little, is_unsigned);
        for (size_t i = 0; i < left.size(); ++i) {
          // The output is interleaved: sample i of the left channel is at 2 * i and the right one
          // follows it.
          EXPECT_EQ(got[2 * i], left[i]);
          EXPECT_EQ(got[2 * i + 1], right[i]);
        }
      }
    }
  }
}

// Dither with noise shaping keeps a history per channel: a stream of many channels is shaped
// channel by channel, stays within a few steps of the scaled signal and never clips.
TEST(ReplayGainSynthesis, NoiseShapedDitherForEveryChannel) {
  constexpr unsigned kChannels = PLOVEN__MAX_CHANNELS;
  constexpr unsigned kSamples = 300;
  std::vector<std::vector<int32_t>> pcm(kChannels);
  std::vector<const int32_t*> in;
  for (unsigned c = 0; c < kChannels; ++c) {
    // Each channel gets its own frequency, so a history or sample taken from the wrong channel
    // would show up as an error.
    pcm[c] = Tone(440.0 + 10 * c, 44100, kSamples, 0.5);
    in.push_back(pcm[c].data());
  }
  for (int shaping = 0; shaping <= 3; ++shaping) {
    ploven::DitherState state;
    // One state serves all three blocks of 100 samples. The shaping history has to carry over from
    // call to call, as in a real decode.
    ploven::Dither::Init(&state, 16, shaping);
    std::vector<uint8_t> out(kSamples * kChannels * 2);
    for (unsigned start = 0; start < kSamples; start += 100) {
      std::vector<const int32_t*> part;
      // The input pointers move on to the current block, and the output below moves by the same
      // samples times channels times 2 bytes.
      for (unsigned c = 0; c < kChannels; ++c) part.push_back(in[c] + start);
      ploven::ApplyGain(out.data() + start * kChannels * 2, true, false, part.data(), 100,
                        kChannels, 16, 16, 0.5, true, true, &state);
    }
    // Shaping moves the quantisation noise up in frequency and makes it larger there.
    const double tolerance = shaping == 0 ? 2.0 : 48.0;
    const std::vector<int32_t> got = Unpack(out, 16, true, false);
    double worst = 0;
    for (unsigned c = 0; c < kChannels; ++c) {
      for (unsigned i = 0; i < kSamples; ++i) {
        // The error is measured against the input at half scale, in 16-bit steps, over all
        // channels and blocks.
        worst = std::max(worst, std::fabs(got[i * kChannels + c] - pcm[c][i] * 0.5));
      }
    }
    EXPECT_LE(worst, tolerance) << "shaping " << shaping;
  }
}

TEST(ReplayGainSynthesis, LimitingAndHugeGainsStayInRange) {
  // The values rise strictly, and at four times the level all but the zero go past the 16-bit
  // range.
  const std::vector<int32_t> ramp = {-32768, -20000, -16384, 0, 16383, 20000, 32767};
  const int32_t* in[1] = {ramp.data()};
  ploven::DitherState state;
  ploven::Dither::Init(&state, 16, 0);
  std::vector<uint8_t> out(ramp.size() * 2);
  ploven::ApplyGain(out.data(), true, false, in, 7, 1, 16, 16, 4.0, true, false, &state);
  std::vector<int32_t> got = Unpack(out, 16, true, false);
  // Plain clipping would turn -32768, -20000 and -16384 into the same value. The limiter bends the
  // loud end and so keeps the order.
  for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1], got[i]);  // still monotonic
  EXPECT_LT(got.front(), -32700);  // four times full scale ends just at full scale
  EXPECT_GT(got.back(), 32700);
  EXPECT_EQ(got[3], 0);
  // Scaling by these gives values that no integer type here can hold, or no number at all.
  // Converting such a value directly would be undefined in C++, so it has to be brought into range
  // first.
  for (double scale : {1e30, -1e30, std::nan("")}) {
    ploven::ApplyGain(out.data(), true, false, in, 7, 1, 16, 16, scale, false, true, &state);
    for (int32_t v : Unpack(out, 16, true, false)) {
      EXPECT_GE(v, -32768);
      EXPECT_LE(v, 32767);
    }
  }
}

TEST_F(FrontEndTest, EncodeTagsTitlesAndAlbumThenDecodeAppliesTheGain) {
  const std::vector<int32_t> a = Tone(1000, 44100, 44100, 0.5);
  const std::vector<int32_t> b = Tone(500, 44100, 44100, 0.25);
  // The same tone goes into both channels, so reading one channel is enough to check the result
  // later.
  WriteFileBytes(Path("a.wav"), ExpectedWave({a, a}, 16, 44100));
  WriteFileBytes(Path("b.wav"), ExpectedWave({b, b}, 16, 44100));
  // The album values depend on both files, so they can be known only after the second one has been
  // analysed, yet the first file must carry them too.
  ASSERT_EQ(Run({"-s", "--replay-gain", "-T", "TITLE=x", Path("a.wav"), Path("b.wav")}), 0);
  std::vector<std::string> names;
  double track_gain = 0;
  for (const char* name : {"a.ploven", "b.ploven"}) {
    const std::vector<uint8_t> file = ReadFileBytes(Path(name));
    // FindBlock returns a pointer into a temporary vector. That works because the temporary lives
    // to the end of the statement and VorbisComments returns copies.
    const std::vector<std::string> comments = VorbisComments(*FindBlock(ReadBlocks(file), 4));
    // The given title and four ReplayGain entries, with the user's tag in front.
    ASSERT_EQ(comments.size(), 5u) << name;
    EXPECT_EQ(comments[0], "TITLE=x");
    EXPECT_EQ(comments[1].rfind("REPLAYGAIN_TRACK_PEAK=", 0), 0u);
    EXPECT_EQ(comments[2].rfind("REPLAYGAIN_TRACK_GAIN=", 0), 0u);
    EXPECT_EQ(comments[3].rfind("REPLAYGAIN_ALBUM_PEAK=", 0), 0u);
    // The tag name with its equals sign is 22 characters long, so the number starts there. Both
    // files must show 0.5, the peak of the louder one.
    EXPECT_NEAR(std::atof(comments[3].c_str() + 22), 0.5, 0.001);
    EXPECT_EQ(comments[4].rfind("REPLAYGAIN_ALBUM_GAIN=", 0), 0u);
    // Only the first pass stores a value, so this is the track gain of a.ploven, the file decoded
    // with gain below.
    if (track_gain == 0) track_gain = std::atof(comments[2].c_str() + 22);
    // The stream itself is untouched by the tagging.
    ASSERT_EQ(InstallerDecode(Path(name), Path("plain.wav")), 0);
  }
  // Both passes of the loop write plain.wav, so it now holds the second file.
  EXPECT_TRUE(ReadFileBytes(Path("plain.wav")) == ExpectedWave({b, b}, 16, 44100));

  // Track gain, no preamp, no limiting, no dither: every sample is the scaled input.
  ASSERT_EQ(Run({"-s", "-d", "--apply-replaygain-which-is-not-lossless=0t", "-o", Path("gain.wav"),
                 Path("a.ploven")}),
            0);
  const std::vector<uint8_t> wave = ReadFileBytes(Path("gain.wav"));
  // A header of 44 bytes and 4 bytes for each pair of 16-bit samples, 176444 in all.
  ASSERT_EQ(wave.size(), 44u + 44100u * 4);
  const std::vector<int32_t> got =
      Unpack(std::vector<uint8_t>(wave.begin() + 44, wave.end()), 16, true, false);
  // A gain in dB becomes a factor through 10^(gain/20); -6.02 dB would be about 0.5.
  const double scale = std::pow(10.0, track_gain / 20);
  // A tone at half of full scale is louder than the reference level, so its gain must be negative.
  EXPECT_LT(scale, 1.0);
  // A difference of up to one step is allowed for rounding. Index 2 * i picks the left channel.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(got[2 * i], a[i] * scale, 1.0) << i;
}

TEST_F(FrontEndTest, ReplayGainNeedsOneOrTwoChannelsAndAKnownRate) {
  struct Case {
    unsigned channels, rate;
    const char* message;
  };
  // Each case breaks just one condition: three channels at a rate that is supported, then two
  // channels at one that is not.
  for (const Case& c : {Case{3, 44100, "number of channels (3) must be 1 or 2 for --replay-gain"},
                        Case{2, 96000, "invalid sample rate (96000) for --replay-gain"}}) {
    WriteFileBytes(Path("r.wav"), ExpectedWave(MakeSignal(c.channels, 100, 16), 16, c.rate));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"--replay-gain", Path("r.wav")}), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // The refusal must leave no output file, since an encode without the requested tags is not
    // what was asked for.
    EXPECT_FALSE(FileExists(Path("r.ploven")));
  }
}

}  // namespace
}  // namespace ploven_test
