// The encode road of the ploven front end: the encode context, which turns the options into
// encoder settings and metadata, runs the encoder for one input file and reports in the front
// end's own words, and the three input readers (WAVE, AIFF and raw samples) that feed it.
//
// The road shares static sample buffers: one encode runs at a time in the process.
#pragma once

#include <cstdint>
#include <cstdio>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/decoder/frontend_utils.h"

namespace ploven::codec {
struct FileEncoder;
struct StreamEncoder;
}  // namespace ploven::codec

namespace ploven {

// CD sector size in stereo samples: the unit of "--sector-align".
inline constexpr unsigned kSectorAlignSamples = 588;

// Samples that "--sector-align" carries from one file to the next of one command line.
struct SectorAlignReservoir {
  int32_t samples[2][kSectorAlignSamples] = {};
  unsigned count = 0;
};

// What a reader and the encode context take from the option store.
struct EncodeOptions {
  bool verify = false;
  bool lax = false;
  bool do_mid_side = false;
  bool loose_mid_side = false;
  bool do_exhaustive_model_search = false;
  bool do_escape_coding = false;
  bool do_qlp_coeff_prec_search = false;
  unsigned min_residual_partition_order = 0;
  unsigned max_residual_partition_order = 0;
  unsigned rice_parameter_search_dist = 0;
  unsigned max_lpc_order = 0;
  unsigned blocksize = 0;
  unsigned qlp_coeff_precision = 0;
  int padding = -1;  // bytes; negative: no PADDING block
  const char* requested_seek_points = "";
  int num_requested_seek_points = -1;  // negative: no "-S" given
  const char* cuesheet_filename = nullptr;
  bool cued_seekpoints = true;
  bool is_first_file = true;
  bool is_last_file = true;
  SectorAlignReservoir* align_reservoir = nullptr;
  bool replay_gain = false;
  bool sector_align = false;
  codec::StreamMetadata* vorbis_comment = nullptr;
  SkipUntilSpec skip_point;
  SkipUntilSpec until_point;
  bool disable_constant_subframes = false;
  bool disable_fixed_subframes = false;
  bool disable_verbatim_subframes = false;
  // The output's name in messages (the stream may go to a temporary file of another name).
  const char* output_display_name = nullptr;
  // Set by a reader when the input ended before the samples its header promised, or held a
  // partial sample: the output then lacks part of the input.
  bool* input_cut_short = nullptr;
  // Layout of raw input.
  bool is_big_endian = false;
  bool is_unsigned_samples = false;
  unsigned channels = 0;
  unsigned bps = 0;
  unsigned sample_rate = 0;
};

// The encode road for one input file.
struct EncodeContext {
  bool verify = false;
  bool is_stdout = false;
  const char* inbasefilename = nullptr;
  const char* outfilename = nullptr;
  const char* outdisplayname = nullptr;
  uint64_t unencoded_size = 0;
  uint64_t total_samples_to_encode = 0;  // 0 when not known
  uint64_t bytes_written = 0;
  uint64_t samples_written = 0;
  uint64_t samples_passed = 0;  // handed to the encoder
  uint64_t skip = 0;
  uint64_t until = 0;
  bool replay_gain = false;
  unsigned channels = 0;
  unsigned bits_per_sample = 0;
  unsigned sample_rate = 0;
  unsigned blocksize = 0;
  unsigned stats_mask = 0;
  bool encoder_started = false;  // the output has been created
  bool write_failed = false;     // a write to the standard output failed
  codec::FileEncoder* file_encoder = nullptr;
  codec::StreamEncoder* stream_encoder = nullptr;
  FILE* fin = nullptr;
  FILE* fout = nullptr;  // only when writing to the standard output
  codec::StreamMetadata* seek_table_template = nullptr;
  codec::StreamMetadata* cuesheet = nullptr;

  static bool Create(EncodeContext* e, bool verify, FILE* infile, const char* infilename,
                     const char* outfilename);
  static bool StartEncoder(EncodeContext* e, const EncodeOptions& options, unsigned channels,
                           unsigned bps, unsigned sample_rate);
  static bool Process(EncodeContext* e, const int32_t* const buffer[], unsigned samples);
  // Finishes the stream; the counts are printed when not negative. 0, or 1 after a verify
  // mismatch or a failure while finishing.
  static int FinishOk(EncodeContext* e, int info_align_carry, int info_align_zero);
  // Reports, destroys the context and removes the partly written output. Always 1.
  static int FinishError(EncodeContext* e);
  static void Destroy(EncodeContext* e);

  // Prints the state report for a message (exposed for the readers).
  static void PrintStateReport(const EncodeContext* e, const char* message);
};

// The readers. The input is open and positioned after the lookahead bytes, which the front
// end has already read (up to 12); infilesize is -1 when not known. Each returns 0 or 1.
int EncodeWavFile(FILE* infile, int64_t infilesize, const char* infilename, const char* outfilename,
                  const uint8_t* lookahead, unsigned lookahead_length,
                  const EncodeOptions& options);
int EncodeAiffFile(FILE* infile, int64_t infilesize, const char* infilename,
                   const char* outfilename, const uint8_t* lookahead, unsigned lookahead_length,
                   const EncodeOptions& options);
int EncodeRawFile(FILE* infile, int64_t infilesize, const char* infilename, const char* outfilename,
                  const uint8_t* lookahead, unsigned lookahead_length,
                  const EncodeOptions& options);

// Sample conversion of interleaved input bytes into channel arrays (exposed for tests).
void ConvertSamples(const uint8_t* bytes, int32_t* const channels_out[], unsigned wide_samples,
                    bool is_big_endian, bool is_unsigned_samples, unsigned channels, unsigned bps);

// Reads the 10-byte big-endian 80-bit extended sample rate of an AIFF COMM chunk. False for a
// negative value or one outside the 64-bit integer range.
bool DecodeExtendedRate(const uint8_t bytes[10], uint32_t* rate);

}  // namespace ploven
