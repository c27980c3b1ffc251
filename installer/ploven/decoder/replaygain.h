// ReplayGain for the ploven front end: the loudness analysis that runs while encoding (the
// equal-loudness filter, 50 ms RMS windows and the 95th-percentile statistic of the ReplayGain
// proposal), the gain and peak tags stored in Vorbis comments, and the synthesis that applies
// a stored gain while decoding: scaling, optional limiting, dither with noise shaping and
// packing into bytes.
//
// The analysis keeps one state per process (the front end runs one conversion at a time); the
// title histogram collects one file, the album histogram every file since Start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "installer/ploven/codec/format.h"

namespace ploven {

// Room that the four ReplayGain tags need in a file's metadata.
inline constexpr int kReplayGainTagsRoom = 148;

inline constexpr const char* kReplayGainTrackGain = "REPLAYGAIN_TRACK_GAIN";
inline constexpr const char* kReplayGainTrackPeak = "REPLAYGAIN_TRACK_PEAK";
inline constexpr const char* kReplayGainAlbumGain = "REPLAYGAIN_ALBUM_GAIN";
inline constexpr const char* kReplayGainAlbumPeak = "REPLAYGAIN_ALBUM_PEAK";

// Result of an analysis that saw less than one window of samples.
inline constexpr float kReplayGainNotEnoughSamples = -24601.0f;

struct ReplayGain {
  // True for the nine analysis rates: 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100
  // and 48000 Hz.
  static bool RateIsValid(unsigned sample_rate);

  // Clears the peaks and both histograms and prepares the filters for the rate. False for a
  // rate without filter coefficients (the analysis then rejects every block).
  static bool Start(unsigned sample_rate);

  // Analyses a block: one array per channel (1 or 2 channels), samples of bps bits. False when
  // the analysis rejects it.
  static bool Feed(const int32_t* const input[], bool is_stereo, unsigned bps, size_t samples);

  // The gain of the samples fed since the previous title result and their peak (full scale
  // 1.0). The title's windows then count towards the album; the title peak restarts at 0.
  static void TitleResult(float* gain, float* peak);
  // The gain and peak of everything fed since Start; the album peak restarts at 0.
  static void AlbumResult(float* gain, float* peak);

  // Stores the gain and peak tags of the track or the album into a Ploven file's
  // VORBIS_COMMENT block (created when missing), replacing earlier ones. nullptr on success,
  // else a text that says what failed.
  static const char* StoreTitleInFile(const char* filename, float gain, float peak,
                                      bool preserve_modtime);
  static const char* StoreAlbumInFile(const char* filename, float gain, float peak,
                                      bool preserve_modtime);

  // Adds the two tags of the track (or album) to a VORBIS_COMMENT block, replacing earlier
  // ones. False when the block cannot grow.
  static bool SetTags(codec::StreamMetadata* block, bool album, float gain, float peak);

  // Reads the gain and peak of the album (or the track) from a VORBIS_COMMENT block; true
  // when both tags exist and hold numbers. Numbers are read in the "C" number format whatever
  // the process locale is.
  static bool ReadTags(const codec::StreamMetadata* block, bool album_mode, double* gain,
                       double* peak);

  // The linear factor of gain + preamp (dB); with prevent_clipping it is at most 1 / peak.
  static float ScaleFactor(double peak, double gain, double preamp, bool prevent_clipping);

  // The windows' histogram result (exposed for tests): gain in dB, or the not-enough-samples
  // value for an empty histogram.
  static float HistogramResult(const uint32_t* histogram, size_t bins);
};

// Noise-shaping dither of the synthesis, one per decoded stream. The histories are kept for
// every channel a stream can declare.
struct DitherState {
  const float* filter_coeff = nullptr;
  uint64_t mask = 0;
  double add = 0.0;
  float dither = 0.0f;
  float error_history[codec::PLOVEN__MAX_CHANNELS][16] = {};
  float dither_history[codec::PLOVEN__MAX_CHANNELS][16] = {};
  int last_random_number[codec::PLOVEN__MAX_CHANNELS] = {};
  unsigned last_history_index = 0;
  int shaping_type = 0;
};

struct Dither {
  // Prepares the state for output of bits per sample with shaping type 0 (none) to 3 (high).
  static void Init(DitherState* state, unsigned bits, int shaping_type);
  // One output sample of channel k at history position i (0 to 31); value is in the 32-bit
  // range. The result still carries the 32 - bits low bits (zero when dithering).
  static int64_t Output(DitherState* state, bool do_dithering, unsigned k, unsigned i,
                        double value);
};

// Applies the scale to wide_samples samples of every channel and packs them interleaved into
// out as target_bps / 8 bytes each (8, 16 or 24 bits). Returns the bytes written.
size_t ApplyGain(uint8_t* out, bool little_endian, bool unsigned_out, const int32_t* const input[],
                 unsigned wide_samples, unsigned channels, unsigned source_bps, unsigned target_bps,
                 double scale, bool hard_limit, bool do_dithering, DitherState* state);

}  // namespace ploven
