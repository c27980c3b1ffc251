// The ploven front end: a command-line style converter between Ploven streams and PCM files
// that runs inside the calling process. FrontEndMain parses an argument vector like a
// command line (program name first, then options and file names), checks the option
// combination and converts every named file. Results: 0 success, 1 failure.
//
// The front end keeps its state in statics; a process-wide lock lets one call run at a
// time, and every call starts from the defaults (the verbosity level excepted: it stays
// as the previous call left it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/decoder/decoder_session.h"

namespace ploven {

inline constexpr const char* kFrontEndVersion = "1.1.2";

int FrontEndMain(int argc, char* argv[]);

// The option store: filled with defaults at every entry, changed by the options.
struct FrontEndOptions {
  bool show_help = false;
  bool show_explain = false;
  bool show_version = false;
  bool mode_decode = false;
  bool verify = false;
  bool force_file_overwrite = false;
  bool continue_through_decode_errors = false;
  ReplayGainSpec replaygain_synthesis_spec;
  bool lax = false;
  bool test_only = false;
  bool analyze = false;
  bool use_ogg = false;
  bool do_mid_side = true;
  bool loose_mid_side = false;
  bool do_exhaustive_model_search = false;
  bool do_escape_coding = false;
  bool do_qlp_coeff_prec_search = false;
  bool force_to_stdout = false;
  bool force_aiff_format = false;
  bool force_raw_format = false;
  bool delete_input = false;
  bool replay_gain = false;
  bool sector_align = false;
  const char* cmdline_forced_outfilename = nullptr;  // the argument text itself
  const char* output_prefix = nullptr;
  bool do_residual_text = false;
  bool do_residual_gnuplot = false;
  int padding = 4096;
  int max_lpc_order = 8;
  int qlp_coeff_precision = 0;
  const char* skip_point = nullptr;
  const char* until_point = nullptr;
  const char* cue_range = nullptr;
  int format_is_big_endian = -1;
  int format_is_unsigned_samples = -1;
  int format_channels = -1;
  int format_bps = -1;
  int format_sample_rate = -1;
  int64_t format_input_size = -1;
  int blocksize = -1;
  int min_residual_partition_order = -1;
  int max_residual_partition_order = -1;
  int rice_parameter_search_dist = -1;
  std::string requested_seek_points;
  int num_requested_seek_points = -1;
  const char* cuesheet_filename = nullptr;
  bool cued_seekpoints = true;
  int num_files = 0;
  char** filenames = nullptr;
  codec::StreamMetadata* vorbis_comment = nullptr;
  bool disable_constant_subframes = false;
  bool disable_fixed_subframes = false;
  bool disable_verbatim_subframes = false;
  // The texts of the numeric options as given, checked in full before anything runs.
  struct NumberText {
    const char* option;
    const char* text;
  };
  std::vector<NumberText> number_texts;
};

// The one option store of the process.
extern FrontEndOptions g_options;

// Longest text that requested_seek_points may reach.
inline constexpr size_t kSeekPointTextCapacity = 50000;

bool InitOptions();
void FreeOptions();
int ParseOptions(int argc, char* argv[]);
int ParseOption(int short_option, const char* long_option, const char* option_argument);
int RunCommand();
int DecodeFile(const char* infilename);
int EncodeFile(const char* infilename, bool is_first_file, bool is_last_file);

// Output names. The result points into a static buffer (or at the "-o" argument) and stays
// valid until the next naming; nullptr when the name would not fit.
const char* BuildEncodedOutputName(const char* infilename);
const char* BuildDecodedOutputName(const char* infilename);
const char* MakeOutputName(const char* infilename, const char* suffix);

// Screens.
void ShowVersion();
void ShowUsage(FILE* out = stdout);
void ShowHelp();
void ShowExplain();

// Prints a usage error's message (level 1) and the usage hint line; returns 1.
int UsageError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ploven
