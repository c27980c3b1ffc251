// A decode session turns one Ploven file into one output: a WAVE, AIFF or raw PCM file, an
// analysis text, or nothing (test mode). It drives the file decoder and does its work in
// the decoder's callbacks: it writes the container header before the first frame, packs the
// samples, writes the pad byte, fixes the chunk sizes up when the sample count was not known
// in advance, and removes the output file when anything fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/decoder/frontend_utils.h"
#include "installer/ploven/decoder/replaygain.h"

namespace platform {
class FolderDescriptor;
}

namespace ploven::codec {
struct FileDecoder;
}  // namespace ploven::codec

namespace ploven {

// What "--apply-replaygain-which-is-not-lossless" asks for.
struct ReplayGainSpec {
  bool apply = false;
  bool use_album_gain = true;
  int limit = 2;          // 0 none, 1 peak, 2 hard
  int noise_shaping = 1;  // 0 to 3
  double preamp = 0.0;    // dB
};

struct AnalysisOptions {
  bool do_residual_text = false;
  bool do_residual_gnuplot = false;
  // Where the gnuplot files go (the analysis output's folder; empty for the current one) and
  // whether files of their names may be replaced.
  std::string plot_folder;
  bool overwrite_plots = false;
};

// The container a decode writes.
enum class OutputFormat { kWave, kAiff, kRaw };

// Everything a driver needs besides the file names.
struct DecodeRequest {
  bool analysis_mode = false;
  AnalysisOptions analysis;
  bool continue_through_decode_errors = false;
  ReplayGainSpec replaygain;
  SkipUntilSpec skip;
  SkipUntilSpec until;  // relative 0 means the end of the stream
  const CueRangeSpec* cue = nullptr;
  bool is_big_endian = false;        // raw output only
  bool is_unsigned_samples = false;  // raw output only
  // The output's name in messages (the data may go to a temporary file of another name).
  const char* output_display_name = nullptr;
  // Set when decoding through errors kept an output that holds damaged audio.
  bool* kept_damaged_output = nullptr;
  // The open folder the output is an entry of (its last name), or null: the output is then
  // written, checked and given its attributes through the folder's descriptor, never through a
  // folder swapped in its place (DecodeStreamFile).
  const platform::FolderDescriptor* output_folder = nullptr;
};

// Drivers: 0 success, 1 failure. A null output name means test mode (nothing is written);
// "-" means the standard output.
int DecodeToWave(const char* infilename, const char* outfilename, const DecodeRequest& request);
int DecodeToAiff(const char* infilename, const char* outfilename, const DecodeRequest& request);
int DecodeToRaw(const char* infilename, const char* outfilename, const DecodeRequest& request);

// The error of an input without a stream marker in its first kMarkerSearchBytes (after any
// ID3v2 tag), found before decoding (a file) or by the decoder's search (a pipe).
void ReportMissingStreamMarker(const char* inbasefilename);

struct DecoderSession {
  OutputFormat format = OutputFormat::kWave;
  bool continue_through_decode_errors = false;
  ReplayGainSpec replaygain;
  bool replaygain_apply = false;  // the gain tags were found and the synthesis is ready
  double replaygain_scale = 0.0;
  bool replaygain_tags_missing = false;  // the warning about them has been printed
  DitherState dither;
  bool test_only = false;
  bool analysis_mode = false;
  AnalysisOptions analysis;
  SkipUntilSpec skip_point;
  SkipUntilSpec until_point;
  const CueRangeSpec* cue_range = nullptr;
  const char* inbasefilename = nullptr;
  const char* outfilename = nullptr;
  const char* outdisplayname = nullptr;
  bool* kept_damaged_output = nullptr;
  unsigned decode_errors = 0;  // stream errors passed over with -F
  uint64_t samples_processed = 0;
  uint32_t frame_counter = 0;
  bool abort_flag = false;
  bool aborting_due_to_until = false;
  // The output refused the decoded audio (a full disk, a closed pipe): the stream is fine, and
  // the write error already said what happened.
  bool aborting_due_to_write_error = false;
  bool needs_fixup = false;
  uint32_t riff_offset = 0, data_offset = 0, frames_offset = 0;
  bool is_big_endian = false;
  bool is_unsigned_samples = false;
  uint64_t total_samples = 0;
  bool got_streaminfo = false;
  unsigned bps = 0, channels = 0, sample_rate = 0;
  codec::FileDecoder* decoder = nullptr;
  FILE* fout = nullptr;

  bool IsWave() const { return format == OutputFormat::kWave; }
  bool IsAiff() const { return format == OutputFormat::kAiff; }
  bool IsContainer() const { return format != OutputFormat::kRaw; }

  static bool Construct(DecoderSession* d, OutputFormat format, const char* infilename,
                        const char* outfilename, const DecodeRequest& request);
  static bool InitDecoder(DecoderSession* d, const char* infilename);
  static bool Process(DecoderSession* d);
  static int FinishOk(DecoderSession* d);
  static int FinishError(DecoderSession* d);
};

// True when a data chunk of this many bytes, with its pad byte, fits the 32-bit RIFF (WAVE)
// or FORM (AIFF) size field.
bool IffDataSizeFits(uint64_t data_size, bool is_aiff);

}  // namespace ploven
