/*
 * Checks that the timing and voice data in SongInfo stay consistent when changed through
 * SongInfoSetter. The setter works on a SongInfo it does not own and recomputes the derived
 * fields, such as rates, reciprocals and beats per bar, from the basic ones. Values written
 * straight into the fields reach the derived ones only with a later setter call. SongInfo itself
 * owns its per-voice arrays, whose size is fixed by the constructor argument.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/engine/song_info.h"

namespace {

using VDSP::SongInfo;
using VDSP::SongInfoSetter;

TEST(SongInfo, DefaultsDescribeTheStartUpState) {
  // The argument is the voice capacity. The frame counts below are 64 for another reason: a
  // SongInfo made for 4 voices also starts with blocks of 64 frames.
  SongInfo info(64);
  // Filled with a value other than zero, so the last check proves that SetDefaults clears every
  // entry.
  std::fill(info.voiceSpread, info.voiceSpread + 64, 7.0f);
  SongInfoSetter(&info).SetDefaults();
  EXPECT_EQ(info.hostRate, 44100.0f);
  EXPECT_EQ(info.rate, 44100.0f);
  EXPECT_EQ(info.oversampleFactor, 1);
  EXPECT_EQ(info.blockHostFrames, 64);
  EXPECT_EQ(info.blockFrames, 64);
  EXPECT_EQ(info.bufferFrames, 64);
  EXPECT_FLOAT_EQ(info.blockFramesInv, 1.0f / 64);
  EXPECT_EQ(info.tempo, 132.0f);
  // 132 beats per minute / 60 = 2.2 beats per second.
  EXPECT_FLOAT_EQ(info.beatsPerSecond, 2.2f);
  EXPECT_EQ(info.timeSigNumerator, 4);
  EXPECT_EQ(info.timeSigDenominator, 4);
  EXPECT_EQ(info.barBeats, 4.0f);
  EXPECT_EQ(info.songPosition, 0.0);
  EXPECT_EQ(info.voiceCount, 1);
  EXPECT_EQ(info.unisonCount, 1);
  EXPECT_EQ(info.referenceFrequency, 440.0f);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(info.voiceSpread[i], 0.0f);
}

TEST(SongInfo, OversampleFactorScalesRatesAndResetsTheBlock) {
  SongInfo info(8);
  SongInfoSetter setter(&info);
  setter.SetDefaults();
  info.bufferHostFrames = 16;
  info.hostRate = 48000.0f;
  // The new factor is applied to the fields written above: 16 host frames * 4 = 64 and 48000 * 4 =
  // 192000. The block, 64 host frames by default, is set back to the whole buffer of 16.
  setter.SetOversampleFactor(4);
  EXPECT_EQ(info.bufferFrames, 64);
  EXPECT_EQ(info.blockHostFrames, 16);
  EXPECT_EQ(info.blockFrames, 64);
  EXPECT_EQ(info.rate, 192000.0f);
  EXPECT_FLOAT_EQ(info.period, 1.0f / 192000.0f);
  EXPECT_FLOAT_EQ(info.oversampleFactorInv, 0.25f);
}

// Zero or negative host values would make infinite reciprocals; they are ignored.
TEST(SongInfo, IgnoresValuesWithoutAFiniteReciprocal) {
  SongInfo info(4);
  SongInfoSetter setter(&info);
  setter.SetDefaults();
  setter.SetTimeSignature(0, 4);
  // One bad part rejects the whole signature, so the valid 3 is not stored either.
  setter.SetTimeSignature(3, 0);
  setter.SetTimeSignature(-2, 8);
  setter.SetHostRate(0.0f);
  setter.SetHostRate(-48000.0f);
  setter.SetHostRate(std::numeric_limits<float>::infinity());
  setter.SetOversampleFactor(0);
  setter.SetBlockHostFrames(0);
  EXPECT_EQ(info.timeSigNumerator, 4);
  EXPECT_EQ(info.timeSigDenominator, 4);
  EXPECT_EQ(info.hostRate, 44100.0f);
  EXPECT_EQ(info.oversampleFactor, 1);
  EXPECT_EQ(info.blockFrames, 64);
  for (float x : {info.timeSigNumeratorInv, info.timeSigDenominatorInv, info.barBeatsInv,
                  info.period, info.oversampleFactorInv, info.blockFramesInv}) {
    EXPECT_TRUE(std::isfinite(x));
  }

  setter.SetTimeSignature(6, 8);
  // Beats are counted in quarter notes: 6 * 4 / 8 = 3.
  EXPECT_FLOAT_EQ(info.barBeats, 3.0f);
  setter.SetHostRate(48000.0f);
  EXPECT_EQ(info.rate, 48000.0f);
  // Unlike the other setters, this one does not ignore zero but raises it to a tiny positive
  // tempo, which keeps the reciprocals finite.
  setter.SetTempo(0.0f);
  EXPECT_EQ(info.tempo, 1e-8f);
  EXPECT_TRUE(std::isfinite(info.tempoInv));
  EXPECT_TRUE(std::isfinite(info.secondsPerBeat));
}

TEST(SongInfo, AssignmentCopiesContentsIntoItsOwnArrays) {
  SongInfo big(8);
  SongInfoSetter(&big).SetDefaults();
  big.voiceCount = 8;
  big.unisonCount = 6;
  big.songPosition = 12.5;
  for (int i = 0; i < 8; ++i) big.voiceSpread[i] = static_cast<float>(i);
  SongInfo small(4);
  // Both counts are cut to the smaller capacity, 8 to 4 and 6 to 4, so that they never point past
  // the target's arrays.
  small = big;
  EXPECT_NE(small.voiceSpread, big.voiceSpread);
  EXPECT_EQ(small.voiceCapacity, 4);  // its own arrays hold 4 entries
  EXPECT_EQ(small.voiceCount, 4);
  EXPECT_EQ(small.unisonCount, 4);
  EXPECT_EQ(small.songPosition, 12.5);
  EXPECT_EQ(small.voiceSpread[3], 3.0f);
  // The copy constructor takes over the source's capacity, so nothing is cut here.
  SongInfo copy(big);
  EXPECT_EQ(copy.voiceCapacity, 8);
  EXPECT_EQ(copy.voiceSpread[7], 7.0f);
  EXPECT_NE(copy.voiceSpread, big.voiceSpread);
}

}  // namespace
