// Audio buffers, sound loading and the framework's sound reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/core/range.h"
#include "foundation/media/audio_buffer.h"
#include "foundation/media/sound.h"
#include "foundation/media/sound_file.h"
#include "foundation/media/sound_io_file.h"

namespace VAudio {
namespace {

namespace fs = std::filesystem;
using VFoundation::VRange;

// Fills an interleaved buffer's frames with frame * 10 + channel, as 1/1000ths.
void FillCounting(VAudioBuffer& b) {
  // Frame 4 of channel 1 gets 0.041, so a sample read back tells which frame and channel it came
  // from. The division by 1000 keeps the values below full scale, where SetSampleFromDouble would
  // clamp them and make them alike.
  for (uint32_t f = 0; f < b.GetFrames(); ++f)
    for (uint32_t c = 0; c < b.GetChannels(); ++c)
      b.SetSampleFromDouble(static_cast<int32_t>(c), static_cast<int32_t>(f),
                            (f * 10.0 + c) / 1000.0);
}

TEST(AudioBuffer, ConstructedShape) {
  // Two channels of 100 four-byte floats take 800 bytes, one frame across both channels takes 8,
  // and 100 / 44100 gives the 0.002268 seconds checked below.
  VAudioBuffer b(2, 100);
  EXPECT_EQ(b.GetFormat(), VAudioBuffer::kFormatFloat);
  EXPECT_EQ(b.GetBitsPerSample(), 32u);
  EXPECT_FALSE(b.IsInterleaved());
  EXPECT_EQ(b.GetSampleRate(), 44100.0f);
  EXPECT_EQ(b.GetStorage()->GetLength(), 2 * 100 * 4);
  EXPECT_NEAR(b.GetDuration(), 0.002268, 1e-6);
  for (int f = 0; f < 100; ++f) EXPECT_EQ(b.GetChannelData(1)[f], 0.0f);
  EXPECT_EQ(b.GetBytesPerFrame(), 8u);
  // The typed getters differ on a bad channel index: the float one answers null, while the 16-bit
  // one falls back to channel 0. Callers can't use one null check for both.
  EXPECT_EQ(b.GetChannelData(2), nullptr);
  EXPECT_EQ(b.GetChannelDataInt16(5), b.GetChannelDataInt16(0));  // no such channel: channel 0

  // A buffer that was given no shape has to answer null pointers and a zero duration, so callers
  // may query it before any Allocate.
  VAudioBuffer empty;
  EXPECT_EQ(empty.GetChannelData(0), nullptr);
  EXPECT_EQ(empty.GetChannelDataInt32(0), nullptr);
  EXPECT_EQ(empty.GetDuration(), 0.0f);
}

TEST(AudioBuffer, GuardFrameLayout) {
  VAudioBuffer b;
  ASSERT_TRUE(b.Allocate(VAudioBuffer::kFormatFloat, 2, 10, 48000.0f, 32, false, 2));
  const float* base = static_cast<const float*>(b.GetStorage()->GetPtr());
  // In the planar layout each channel has its own guard frames on both sides, so one channel spans
  // 2 + 10 + 2 = 14 floats. Channel 0 starts at 2 and channel 1 at 14 + 2 = 16.
  EXPECT_EQ(b.GetChannelData(0) - base, 2);
  EXPECT_EQ(b.GetChannelData(1) - base, 16);
  ASSERT_TRUE(b.Allocate(VAudioBuffer::kFormatFloat, 2, 10, 48000.0f, 32, true, 2));
  base = static_cast<const float*>(b.GetStorage()->GetPtr());
  // Interleaved guard frames hold a sample for each channel, so the data starts at 2 * 2 = 4 and
  // channel 1 is one sample further on, at 5.
  EXPECT_EQ(b.GetChannelData(1) - base, 5);
  EXPECT_EQ(b.GetSampleSpacing(), 2u);

  // The storage never shrinks in Allocate, and a shape beyond 32-bit byte lengths fails.
  ASSERT_TRUE(b.Allocate(VAudioBuffer::kFormatInteger, 1, 4, 48000.0f, 16, true, 0));
  // The new shape needs just 4 * 2 = 8 bytes, but the 112 bytes of the earlier stereo float shape
  // stay. The length of the storage therefore can't be used to work out the frame count after
  // Allocate.
  EXPECT_EQ(b.GetStorage()->GetLength(), 14 * 2 * 4);
  EXPECT_FALSE(
      b.Allocate(VAudioBuffer::kFormatFloat, 0xFFFF, 0xFFFFFFFFu, 48000.0f, 64, true, 0xFFFFFFFFu));
  // A failed Allocate leaves some fields already changed, so the buffer's shape must not be relied
  // on after a false result.
  EXPECT_EQ(b.GetGuardFrames(), 0xFFFFFFFFu);  // set before the failure
}

TEST(AudioBuffer, SampleConversions) {
  // Input is clamped to -1..1 before it is scaled, so 1.5 is stored as 32767. Negative full scale
  // reaches -32768, one step further than the positive side, and fractions are cut rather than
  // rounded: 0.5 * 32767 = 16383.5 becomes 16383. A NaN is stored as 0.
  const struct {
    uint32_t format, bits;
    double stored;
    double raw;       // the sample as stored
    double readBack;  // GetSampleAsDouble of it
  } cases[] = {
      {1, 16, 1.5, 32767, 32767 * static_cast<double>(1.0f / 32767.0f)},
      {1, 16, -1.0, -32768, -1.0},
      {1, 16, 0.5, 16383, 16383 * static_cast<double>(1.0f / 32767.0f)},
      {1, 32, 1.0, 2147483647, 1.0},
      {1, 32, -1.0, -2147483648.0, -1.0},
      {1, 32, -0.25, -536870912, -0.25},
      {1, 8, 1.0, 127, 1.0},
      {1, 8, -0.5, -64, -0.5},
      {2, 32, 0.1, 0.1f, 0.1f},
      {2, 64, -2.0, -1.0, -1.0},
      {2, 64, std::nan(""), 0.0, 0.0},
  };
  for (const auto& c : cases) {
    VAudioBuffer b;
    // Two frames with one guard frame on each side: frame 1 is written, frame 0 must stay silent,
    // and frame 2 falls in the trailing guard, which has to read as outside even though memory
    // exists there.
    ASSERT_TRUE(b.Allocate(c.format, 1, 2, 44100.0f, c.bits, false, 1));
    b.SetSampleFromDouble(0, 1, c.stored);
    double raw = 0;
    if (c.format == 1 && c.bits == 16) raw = b.GetChannelDataInt16(0)[1];
    if (c.format == 1 && c.bits == 32) raw = b.GetChannelDataInt32(0)[1];
    if (c.format == 1 && c.bits == 8) raw = b.GetChannelDataInt8(0)[1];
    if (c.format == 2 && c.bits == 32) raw = b.GetChannelData(0)[1];
    if (c.format == 2 && c.bits == 64) raw = b.GetChannelDataDouble(0)[1];
    EXPECT_EQ(raw, c.raw) << c.bits << " " << c.stored;
    EXPECT_EQ(b.GetSampleAsDouble(0, 1), c.readBack) << c.bits << " " << c.stored;
    EXPECT_EQ(b.GetSampleAsDouble(0, 0), 0.0);
    EXPECT_EQ(b.GetSampleAsDouble(0, 2), 0.0);  // outside
    EXPECT_EQ(b.GetSampleAsDouble(1, 0), 0.0);
  }
  EXPECT_EQ(VAudioBuffer(1, 1).GetSampleAsDouble(0, -1), 0.0);
  // The 16-bit read-back multiplies by a reciprocal rounded to float, so a full-scale sample
  // returns slightly less than 1.0. The table above uses the same expression to allow an exact
  // comparison.
  EXPECT_DOUBLE_EQ(32767 * static_cast<double>(1.0f / 32767.0f), 0.9999999990686774);
}

TEST(AudioBuffer, MinMaxRanges) {
  VAudioBuffer b(1, 5);
  const double values[5] = {0.5, -0.25, 0.75, -0.5, 0.125};
  for (int f = 0; f < 5; ++f) b.SetSampleFromDouble(0, f, values[f]);
  // The range covers first through first + count inclusive, so a count of 0 still looks at one
  // frame and {1, 1} looks at frames 1 and 2. Both ends are clamped to the buffer: {-3, 4} becomes
  // frames 0 to 1 and {-10, 2} collapses to frame 0. A start past the last frame gives 0 for both
  // results.
  const struct {
    int first, count;
    double min, max;
  } cases[] = {{0, 0, 0.5, 0.5},    {0, 1, -0.25, 0.5}, {1, 1, -0.25, 0.75}, {2, 100, -0.5, 0.75},
               {-3, 4, -0.25, 0.5}, {-10, 2, 0.5, 0.5}, {5, 2, 0.0, 0.0}};
  for (const auto& c : cases) {
    // The 9s lie outside the sample range, so a result that was not written would show.
    double lo = 9, hi = 9;
    b.GetMinMax(0, c.first, c.count, &lo, &hi);
    EXPECT_EQ(lo, c.min) << c.first << "," << c.count;
    EXPECT_EQ(hi, c.max) << c.first << "," << c.count;
  }
}

TEST(AudioBuffer, GainRamp) {
  VAudioBuffer b(2, 6);
  for (int f = 0; f < 6; ++f) {
    b.SetSampleFromDouble(0, f, 1.0);
    b.SetSampleFromDouble(1, f, -0.5);
  }
  // The range is a start and a length, here frames 1 to 4. The gain falls by 1/4 a frame and stops
  // one step short of the end value: 1.0, 0.75, 0.5, 0.25. Frames 0 and 5 lie outside and keep
  // their level.
  ASSERT_TRUE(b.ApplyGainRamp(VRange(1, 4), 1.0, 0.0));
  const double expected[6] = {1.0, 1.0, 0.75, 0.5, 0.25, 1.0};
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(b.GetSampleAsDouble(0, f), expected[f]) << f;
    EXPECT_EQ(b.GetSampleAsDouble(1, f), -0.5 * expected[f]) << f;
  }
  // Gains above 1.0, negative starts and ranges running past the last frame (3 + 4 > 6) are
  // refused as a whole. Frame 0 is checked afterwards to show that a refused call changes no
  // sample there.
  EXPECT_FALSE(b.ApplyGainRamp(VRange(0, 2), 1.5, 0.0));
  EXPECT_FALSE(b.ApplyGainRamp(VRange(-1, 2), 1.0, 0.0));
  EXPECT_FALSE(b.ApplyGainRamp(VRange(3, 4), 1.0, 0.0));
  EXPECT_EQ(b.GetSampleAsDouble(0, 0), 1.0);

  // Integer samples of 32 bits are read back, not taken as silence.
  VAudioBuffer ints;
  ASSERT_TRUE(ints.Allocate(VAudioBuffer::kFormatInteger, 1, 2, 44100.0f, 32, false, 0));
  ints.SetSampleFromDouble(0, 0, 0.5);
  ints.SetSampleFromDouble(0, 1, 0.5);
  // Over two frames the gains are 1.0 and 0.5, so the second sample becomes 0.25. The 1e-9
  // tolerance leaves room for one 32-bit step, about 4.7e-10.
  ASSERT_TRUE(ints.ApplyGainRamp(VRange(0, 2), 1.0, 0.0));
  EXPECT_NEAR(ints.GetSampleAsDouble(0, 0), 0.5, 1e-9);
  EXPECT_NEAR(ints.GetSampleAsDouble(0, 1), 0.25, 1e-9);
}

TEST(AudioBuffer, DeleteRange) {
  VAudioBuffer planar(2, 10);
  // Planar buffers are refused even when the range itself is valid, which is why the rest of the
  // test allocates an interleaved one.
  EXPECT_FALSE(planar.DeleteRange(VRange(2, 2)));

  VAudioBuffer b;
  ASSERT_TRUE(b.Allocate(VAudioBuffer::kFormatFloat, 2, 10, 44100.0f, 32, true, 0));
  FillCounting(b);
  EXPECT_FALSE(b.DeleteRange(VRange(2, 0)));
  EXPECT_FALSE(b.DeleteRange(VRange(8, 3)));
  EXPECT_FALSE(b.DeleteRange(VRange(-1, 2)));
  // Frames 2 and 3 go and the later ones move down by two: frame 2 now holds what was frame 4
  // (0.041 in channel 1) and frame 7 what was frame 9. Here the storage does shrink, to 64 bytes.
  ASSERT_TRUE(b.DeleteRange(VRange(2, 2)));
  ASSERT_EQ(b.GetFrames(), 8u);
  EXPECT_EQ(b.GetStorage()->GetLength(), 8 * 2 * 4);
  EXPECT_FLOAT_EQ(b.GetSampleAsDouble(0, 1), 0.010f);
  EXPECT_FLOAT_EQ(b.GetSampleAsDouble(1, 2), 0.041f);
  EXPECT_FLOAT_EQ(b.GetSampleAsDouble(1, 7), 0.091f);
}

TEST(AudioBuffer, DeleteRangeKeepsGuardFrames) {
  VAudioBuffer b;
  ASSERT_TRUE(b.Allocate(VAudioBuffer::kFormatInteger, 2, 6, 44100.0f, 16, true, 3));
  int16_t* all = static_cast<int16_t*>(b.GetStorage()->GetPtr());
  // Guard lengths are counted in frames, so three guard frames of two channels are six samples on
  // each side, and the whole block is (3 + 6 + 3) * 2 = 24 samples.
  const int guardSamples = 3 * 2;
  const int total = (6 + 6) * 2;
  for (int i = 0; i < guardSamples; ++i) {
    all[i] = static_cast<int16_t>(-100 - i);             // leading guard
    all[total - 1 - i] = static_cast<int16_t>(100 + i);  // trailing guard
  }
  for (int f = 0; f < 6; ++f)
    for (int c = 0; c < 2; ++c)
      b.GetChannelDataInt16(0)[f * 2 + c] = static_cast<int16_t>(f * 10 + c);

  // Frames 1 to 3 are removed, leaving 0, 4 and 5. The trailing guard has to move down together
  // with the kept frames; if just the audio moved, the marks 100 to 105 would no longer end the
  // shortened block.
  ASSERT_TRUE(b.DeleteRange(VRange(1, 3)));
  ASSERT_EQ(b.GetFrames(), 3u);
  ASSERT_EQ(b.GetStorage()->GetLength(), (3 + 6) * 2 * 2);
  const int16_t* after = static_cast<const int16_t*>(b.GetStorage()->GetPtr());
  const int newTotal = (3 + 6) * 2;
  for (int i = 0; i < guardSamples; ++i) {
    EXPECT_EQ(after[i], -100 - i);
    EXPECT_EQ(after[newTotal - 1 - i], 100 + i);
  }
  const int16_t* data = b.GetChannelDataInt16(0);
  const int16_t expected[6] = {0, 1, 40, 41, 50, 51};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(data[i], expected[i]) << i;
}

TEST(AudioBuffer, CopyIsSilentWithTheSameShape) {
  VAudioBuffer b;
  ASSERT_TRUE(b.Allocate(VAudioBuffer::kFormatInteger, 3, 7, 22050.0f, 16, true, 4));
  FillCounting(b);
  // The copy takes over format, channels, frames and rate, but neither the samples nor the four
  // guard frames. Code that needs the audio itself must copy it separately, and the caller
  // releases the result.
  VAudioBuffer* copy = static_cast<VAudioBuffer*>(b.Copy());
  EXPECT_EQ(copy->GetFormat(), 1u);
  EXPECT_EQ(copy->GetBitsPerSample(), 16u);
  EXPECT_EQ(copy->GetChannels(), 3u);
  EXPECT_EQ(copy->GetFrames(), 7u);
  EXPECT_EQ(copy->GetSampleRate(), 22050.0f);
  EXPECT_TRUE(copy->IsInterleaved());
  EXPECT_EQ(copy->GetGuardFrames(), 0u);
  for (int f = 0; f < 7; ++f) EXPECT_EQ(copy->GetSampleAsDouble(2, f), 0.0);
  copy->Release();

  // A new size empties the buffer.
  ASSERT_TRUE(b.SetSize(1, 3));
  // SetSize keeps the 16-bit format and the guard of four frames on each side, giving 3 + 8 frames
  // of one channel. Unlike Allocate, it cuts the storage down to the new size.
  EXPECT_EQ(b.GetStorage()->GetLength(), (3 + 8) * 2);
  EXPECT_EQ(b.GetSampleAsDouble(0, 0), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Sound loading

class SoundFiles : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmorin_sound_XXXXXX";
    // mkdtemp writes the final name into its argument, so the pattern must be a writable array and
    // not a string literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // The default reader class is shared by the whole process, so it is saved here and put back in
    // TearDown. Otherwise a test that clears it would change the tests that run after it.
    m_savedDefault = VSound::GetDefaultSoundIOClass();
    VSoundIOFile::InstallAsDefault();
  }
  void TearDown() override {
    VSound::SetDefaultSoundIOClass(m_savedDefault);
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  // Writes frames of `channels` interleaved samples (sample = (f + 1) * 0.01 * (c ? -1 : 1)).
  std::string Write(const char* name, SoundFileType type, SampleEncoding encoding, int channels,
                    int frames, int rate) {
    const std::string path = (m_dir / name).string();
    VSoundFileWriter file;
    EXPECT_TRUE(file.Open(path.c_str(), type, encoding, static_cast<uint16_t>(channels),
                          static_cast<uint32_t>(rate)));
    std::vector<double> samples(static_cast<size_t>(frames * channels));
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c)
        samples[static_cast<size_t>(f) * channels + c] = Expected(f, c);
    // The count is in frames, not samples: 50 stereo frames pass 50 with 100 doubles behind the
    // pointer.
    EXPECT_TRUE(file.WriteDouble(samples.data(), static_cast<uint64_t>(frames)));
    // The file is closed before its path is returned because callers open it again for reading
    // straight away.
    EXPECT_TRUE(file.Close());
    return path;
  }
  // Frame 0 is already 0.01, so a loaded sample can be told from silence, and 50 frames peak at
  // 0.5, well below clipping. The negated sign on later channels reveals swapped channels.
  static double Expected(int frame, int channel) { return (frame + 1) * 0.01 * (channel ? -1 : 1); }

  fs::path m_dir;
  VFoundation::VClass* m_savedDefault = nullptr;
};

TEST_F(SoundFiles, WavAndAiffLoadIntoFloatBuffersWithGuardFrames) {
  // Each tolerance is one step of the file's encoding. The float file has none, and the 1e-7 added
  // below covers the rounding from double to float.
  const struct {
    const char* name;
    SoundFileType type;
    SampleEncoding encoding;
    int channels;
    int rate;
    double tolerance;
  } cases[] = {
      {"stereo16.wav", SoundFileType::kWav, SampleEncoding::kPcm16, 2, 44100, 1.0 / 32768},
      {"mono24.aiff", SoundFileType::kAiff, SampleEncoding::kPcm24, 1, 48000, 1.0 / 8388608},
      {"float.wav", SoundFileType::kWavExtensible, SampleEncoding::kFloat32, 3, 96000, 0.0}};
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.type, c.encoding, c.channels, 50, c.rate);
    VSound sound;
    ASSERT_NE(sound.GetSoundIO(), nullptr);
    ASSERT_TRUE(sound.LoadFromFile(path.c_str(), VAudioBuffer::kFormatFloat, 32, 2000)) << c.name;
    const VAudioBuffer* b = sound.GetBuffer();
    EXPECT_EQ(sound.GetFrames(), 50u);
    EXPECT_EQ(b->GetFrames(), 50u);
    EXPECT_EQ(b->GetChannels(), static_cast<uint32_t>(c.channels));
    EXPECT_EQ(b->GetSampleRate(), static_cast<float>(c.rate));
    EXPECT_EQ(b->GetGuardFrames(), 2000u);
    EXPECT_TRUE(b->IsInterleaved());
    ASSERT_EQ(b->GetStorage()->GetLength(), (50 + 4000) * c.channels * 4);
    for (int f = 0; f < 50; ++f)
      for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_NEAR(b->GetSampleAsDouble(ch, f), Expected(f, ch), c.tolerance + 1e-7)
            << c.name << " " << f;
    // The guard frames on both sides stay silent.
    const float* all = static_cast<const float*>(b->GetStorage()->GetPtr());
    const int guardSamples = 2000 * c.channels;
    const int total = (50 + 4000) * c.channels;
    // Every sample of both guards is checked, since a read that starts at the block's base or runs
    // long would spill into them. ASSERT stops at the first bad one instead of reporting
    // thousands.
    for (int i = 0; i < guardSamples; ++i) {
      ASSERT_EQ(all[i], 0.0f) << c.name << " leading " << i;
      ASSERT_EQ(all[total - 1 - i], 0.0f) << c.name << " trailing " << i;
    }
  }
}

TEST_F(SoundFiles, IntegerReads) {
  const std::string path =
      Write("ints.wav", SoundFileType::kWav, SampleEncoding::kPcm16, 2, 10, 22050);
  VSound sound;
  ASSERT_TRUE(sound.LoadFromFile(path.c_str(), VAudioBuffer::kFormatInteger, 16, 0));
  // The first sample is 0.01 * 32767 = 327.67, which the file holds rounded to 328, unlike the
  // cutting done by SetSampleFromDouble.
  EXPECT_EQ(sound.GetBuffer()->GetChannelDataInt16(0)[0],
            static_cast<int16_t>(std::lrint(0.01 * 32767)));
  ASSERT_TRUE(sound.LoadFromFile(path.c_str(), VAudioBuffer::kFormatInteger, 32, 1));
  EXPECT_NEAR(sound.GetBuffer()->GetSampleAsDouble(1, 9), -0.1, 1.0 / 32768);

  // Not readable as asked: the buffer is made, nothing is read.
  ASSERT_FALSE(sound.LoadFromFile(path.c_str(), VAudioBuffer::kFormatFloat, 16, 0));
  EXPECT_EQ(sound.GetBuffer()->GetFrames(), 10u);
  EXPECT_EQ(sound.GetBuffer()->GetSampleAsDouble(0, 0), 0.0);
}

TEST_F(SoundFiles, Failures) {
  VSound sound;
  EXPECT_FALSE(sound.LoadFromFile(nullptr, 2, 32, 0));
  EXPECT_FALSE(sound.LoadFromFile((m_dir / "missing.wav").c_str(), 2, 32, 0));
  EXPECT_EQ(sound.GetFrames(), 0u);

  const std::string text = (m_dir / "text.wav").string();
  FILE* f = std::fopen(text.c_str(), "wb");
  std::fputs("RIFF this is not a wave file at all", f);
  std::fclose(f);
  EXPECT_FALSE(sound.LoadFromFile(text.c_str(), 2, 32, 0));

  // Kinds other than WAV and AIFF are not read.
  const std::string au = (m_dir / "sound.au").string();
  const char kAuHeader[] =
      ".snd\0\0\0\x18\0\0\0\x14\0\0\0\x03\0\0\x1f\x40\0\0\0\x01"
      "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0";
  FILE* auFile = std::fopen(au.c_str(), "wb");
  // The data contains zero bytes, so it is written by length; subtracting 1 leaves out the
  // terminator that the compiler adds to the literal.
  std::fwrite(kAuHeader, 1, sizeof(kAuHeader) - 1, auFile);
  std::fclose(auFile);
  EXPECT_FALSE(sound.LoadFromFile(au.c_str(), 2, 32, 0));

  // Without a reader class the buffer is left alone.
  VSound::SetDefaultSoundIOClass(nullptr);
  VSound bare;
  EXPECT_EQ(bare.GetSoundIO(), nullptr);
  // Four frames differ from the ten in the file, so a load that reshaped the buffer would be
  // noticed.
  ASSERT_TRUE(bare.GetBuffer()->SetSize(1, 4));
  const std::string wav = Write("ok.wav", SoundFileType::kWav, SampleEncoding::kPcm16, 1, 10, 8000);
  EXPECT_FALSE(bare.LoadFromFile(wav.c_str(), 2, 32, 0));
  EXPECT_EQ(bare.GetBuffer()->GetFrames(), 4u);
}

TEST_F(SoundFiles, ReaderReadsPartsOfTheFile) {
  const std::string path =
      Write("part.wav", SoundFileType::kWav, SampleEncoding::kPcm16, 1, 20, 8000);
  VSoundIOFile reader;
  ASSERT_TRUE(reader.Open(path.c_str()));
  EXPECT_EQ(reader.GetFrameCount(), 20u);
  EXPECT_EQ(reader.GetChannelCount(), 1);
  EXPECT_EQ(reader.GetSampleRate(), 8000.0);
  float samples[8] = {};
  // The arguments are start frame, frame count and target, and the result is the number of frames
  // delivered: from 15 in a file of 20, a request for 8 yields 5. Callers must use the result, as
  // a short read is no error.
  EXPECT_EQ(reader.ReadFloat32(15, 8, samples), 5);  // stops at the end
  EXPECT_NEAR(samples[0], 0.16, 1e-4);
  EXPECT_EQ(reader.ReadFloat32(20, 1, samples), 0);
  EXPECT_EQ(reader.ReadFloat32(0, 1, nullptr), 0);
  reader.Close();
  // A closed reader answers 0 frames rather than failing hard, and its frame count goes back to 0.
  EXPECT_EQ(reader.ReadFloat32(0, 1, samples), 0);
  EXPECT_EQ(reader.GetFrameCount(), 0u);
}

}  // namespace
}  // namespace VAudio
