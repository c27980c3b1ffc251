/*
 * Runs one ploven command line from argv to exit code: options are parsed into one shared options
 * record, checked together, and then the named files are decoded or encoded in turn. FrontEndMain
 * sets the order, InitOptions, ParseOptions, RunCommand, FreeOptions, and holds a lock because the
 * record and the output name buffer are static. Parsing mostly just stores values; the Check steps
 * of RunCommand judge them once all are known. The per-file functions derive the output name,
 * translate the record into a request for the codec layer, and delete an input only after its
 * conversion succeeded.
 */
#include "installer/ploven/frontend/frontend.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "installer/ploven/codec/stream_decoder.h"
#include "installer/ploven/decoder/decode_file.h"
#include "installer/ploven/decoder/file_utils.h"
#include "installer/ploven/decoder/frontend_utils.h"
#include "installer/ploven/decoder/replaygain.h"
#include "installer/ploven/frontend/encode.h"
#include "platform/atomic_file.h"

using namespace ploven::codec;

namespace ploven {

// Filled by ParseOptions and valid until FreeOptions resets it. The file names and the tag object
// are owned here and freed there, while text options such as the forced output name point into
// argv, so argv must outlive the run. Many numeric fields use a negative value for "not given".
FrontEndOptions g_options;

namespace {

// Samples that "--sector-align" carries from one file to the next of a command line.
SectorAlignReservoir g_align_reservoir;

// A colon after a letter makes getopt_long require an argument for it. ParseShortOption relies on
// this: its cases for b, l, o, P, q, r, S and T use the argument, some without a null test.
const char kShortOptions[] = "0123456789ab:cdefFhHl:mMo:pP:q:r:sS:tT:vV";

// Entries with a letter behave exactly like that short option, so "--best" is -8 and "--fast" is
// -0. Entries with 0 make getopt_long return 0, and ParseOptions then passes the name found here
// to ParseLongOption. A new entry with 0 therefore needs a branch of the same spelling there, or
// using it fails the parse. The row of nulls ends the table and must stay last.
const struct option kLongOptions[] = {
    // Long forms of the short options.
    {"help", no_argument, nullptr, 'h'},
    {"explain", no_argument, nullptr, 'H'},
    {"version", no_argument, nullptr, 'v'},
    {"decode", no_argument, nullptr, 'd'},
    {"analyze", no_argument, nullptr, 'a'},
    {"test", no_argument, nullptr, 't'},
    {"stdout", no_argument, nullptr, 'c'},
    {"silent", no_argument, nullptr, 's'},
    {"force", no_argument, nullptr, 'f'},
    {"output-name", required_argument, nullptr, 'o'},
    {"decode-through-errors", no_argument, nullptr, 'F'},
    {"tag", required_argument, nullptr, 'T'},
    {"compression-level-0", no_argument, nullptr, '0'},
    {"compression-level-1", no_argument, nullptr, '1'},
    {"compression-level-2", no_argument, nullptr, '2'},
    {"compression-level-3", no_argument, nullptr, '3'},
    {"compression-level-4", no_argument, nullptr, '4'},
    {"compression-level-5", no_argument, nullptr, '5'},
    {"compression-level-6", no_argument, nullptr, '6'},
    {"compression-level-7", no_argument, nullptr, '7'},
    {"compression-level-8", no_argument, nullptr, '8'},
    {"compression-level-9", no_argument, nullptr, '9'},
    {"best", no_argument, nullptr, '8'},
    {"fast", no_argument, nullptr, '0'},
    {"verify", no_argument, nullptr, 'V'},
    {"seekpoint", required_argument, nullptr, 'S'},
    {"padding", required_argument, nullptr, 'P'},
    {"blocksize", required_argument, nullptr, 'b'},
    {"exhaustive-model-search", no_argument, nullptr, 'e'},
    {"max-lpc-order", required_argument, nullptr, 'l'},
    {"mid-side", no_argument, nullptr, 'm'},
    {"adaptive-mid-side", no_argument, nullptr, 'M'},
    {"qlp-coeff-precision-search", no_argument, nullptr, 'p'},
    {"qlp-coeff-precision", required_argument, nullptr, 'q'},
    {"rice-partition-order", required_argument, nullptr, 'r'},
    // Options matched by name.
    {"totally-silent", no_argument, nullptr, 0},
    {"delete-input-file", no_argument, nullptr, 0},
    {"output-prefix", required_argument, nullptr, 0},
    {"skip", required_argument, nullptr, 0},
    {"until", required_argument, nullptr, 0},
    {"cue", required_argument, nullptr, 0},
    {"apply-replaygain-which-is-not-lossless", optional_argument, nullptr, 0},
    {"cuesheet", required_argument, nullptr, 0},
    {"no-cued-seekpoints", no_argument, nullptr, 0},
    {"super-secret-totally-impractical-compression-level", no_argument, nullptr, 0},
    {"force-aiff-format", no_argument, nullptr, 0},
    {"force-raw-format", no_argument, nullptr, 0},
    {"lax", no_argument, nullptr, 0},
    {"replay-gain", no_argument, nullptr, 0},
    {"sector-align", no_argument, nullptr, 0},
    {"endian", required_argument, nullptr, 0},
    {"channels", required_argument, nullptr, 0},
    {"bps", required_argument, nullptr, 0},
    {"sample-rate", required_argument, nullptr, 0},
    {"sign", required_argument, nullptr, 0},
    {"input-size", required_argument, nullptr, 0},
    {"residual-gnuplot", no_argument, nullptr, 0},
    {"residual-text", no_argument, nullptr, 0},
    {"no-decode-through-errors", no_argument, nullptr, 0},
    {"no-silent", no_argument, nullptr, 0},
    {"no-force", no_argument, nullptr, 0},
    {"no-seektable", no_argument, nullptr, 0},
    {"no-delete-input-file", no_argument, nullptr, 0},
    {"no-replay-gain", no_argument, nullptr, 0},
    {"no-sector-align", no_argument, nullptr, 0},
    {"no-lax", no_argument, nullptr, 0},
    {"no-exhaustive-model-search", no_argument, nullptr, 0},
    {"no-mid-side", no_argument, nullptr, 0},
    {"no-adaptive-mid-side", no_argument, nullptr, 0},
    {"no-qlp-coeff-prec-search", no_argument, nullptr, 0},
    {"no-padding", no_argument, nullptr, 0},
    {"no-verify", no_argument, nullptr, 0},
    {"no-residual-gnuplot", no_argument, nullptr, 0},
    {"no-residual-text", no_argument, nullptr, 0},
    {"disable-constant-subframes", no_argument, nullptr, 0},
    {"disable-fixed-subframes", no_argument, nullptr, 0},
    {"disable-verbatim-subframes", no_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0}};

// A decimal integer read the way atoi reads it (leading blanks, a sign, digits; no number
// gives 0), saturated to the int range instead of overflowing.
int ReadInt(const char* text) {
  if (text == nullptr) return 0;
  errno = 0;
  const long value = std::strtol(text, nullptr, 10);
  // With a long wider than int, "3000000000" arrives here unchanged and becomes 2147483647. Where
  // long is no wider than int, strtol has already saturated to the same limit.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// ReadInt for a numeric option; the text is kept for the full check before the run.
int ReadNumberOption(const char* option, const char* text) {
  // Each occurrence is recorded, not just the last one, so "-b x -b 4096" is still refused later
  // although the stored block size ends up as 4096. Only the pointer is kept.
  g_options.number_texts.push_back({option, text});
  return ReadInt(text);
}

// A 64-bit size read the same way.
int64_t ReadSizeOption(const char* option, const char* text) {
  // Recorded under its own option name because CheckNumberTexts allows this one the 64-bit range
  // instead of the int range.
  g_options.number_texts.push_back({option, text});
  if (text == nullptr) return 0;
  return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
}

// True when text is a prefix of word (the empty text included).
bool IsPrefixOf(const char* text, const char* word) {
  // "b", "bi" and "big" match "big"; "bigger" does not.
  const size_t n = std::strlen(text);
  return n <= std::strlen(word) && std::strncmp(text, word, n) == 0;
}

// The settings that differ between compression levels. ApplyPreset sets the fields that are the
// same for every level itself.
struct Preset {
  int max_lpc_order;
  bool do_mid_side, loose_mid_side, exhaustive;
  int min_partition_order, max_partition_order;
};

// Indexed by the level digit, so the order is fixed and '9' must never reach it. Columns follow
// Preset: level 5, for example, has LPC order 8, mid-side on but not loose, no exhaustive search,
// and partition orders 3 to 3; level 8 has LPC order 12, the exhaustive search, and partition
// orders 0 to 6.
const Preset kPresets[9] = {
    {0, false, false, false, 2, 2}, {0, true, true, false, 2, 2}, {0, true, false, false, 0, 3},
    {6, false, false, false, 3, 3}, {8, true, true, false, 3, 3}, {8, true, false, false, 3, 3},
    {8, true, false, false, 0, 4},  {8, true, false, true, 0, 6}, {12, true, false, true, 0, 6}};

// Overwrites every setting listed here, so position on the command line counts: "-l 12 -5" ends
// with LPC order 8, "-5 -l 12" with 12, and a --lax given before the level is lost. The block size
// is left alone; ApplyEncodeDefaults derives it later from the LPC order, which gives levels 0 to
// 2 a block size of 1152 and the others 4608 unless -b was used.
void ApplyPreset(const Preset& p) {
  FrontEndOptions& o = g_options;
  o.lax = false;
  o.do_escape_coding = false;
  o.qlp_coeff_precision = 0;
  o.rice_parameter_search_dist = 0;
  o.max_lpc_order = p.max_lpc_order;
  o.do_mid_side = p.do_mid_side;
  o.loose_mid_side = p.loose_mid_side;
  o.do_exhaustive_model_search = p.exhaustive;
  o.do_qlp_coeff_prec_search = false;
  o.min_residual_partition_order = p.min_partition_order;
  o.max_residual_partition_order = p.max_partition_order;
}

// Returns 0 when the option was accepted and 1 when it was not. A refused option may already have
// changed g_options, which does no harm because ParseOptions then fails and nothing is converted.
int ParseShortOption(int letter, const char* arg) {
  FrontEndOptions& o = g_options;
  switch (letter) {
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
      ApplyPreset(kPresets[letter - '0']);
      return 0;
    case '9':
      return UsageError("ERROR: compression level '9' is reserved\n");
    case 'a':
      // Analysis is a kind of decoding: DecodeFile handles it, so both flags are needed. Testing
      // with -t works the same way.
      o.mode_decode = true;
      o.analyze = true;
      return 0;
    case 'b':
      o.blocksize = ReadNumberOption("-b/--blocksize", arg);
      return 0;
    case 'c':
      o.force_to_stdout = true;
      return 0;
    case 'd':
      o.mode_decode = true;
      return 0;
    case 'e':
      o.do_exhaustive_model_search = true;
      return 0;
    case 'F':
      o.continue_through_decode_errors = true;
      return 0;
    case 'f':
      o.force_file_overwrite = true;
      return 0;
    case 'h':
      o.show_help = true;
      return 0;
    case 'H':
      o.show_explain = true;
      return 0;
    case 'l':
      o.max_lpc_order = ReadNumberOption("-l/--max-lpc-order", arg);
      return 0;
    case 'm':
      o.do_mid_side = true;
      // Clearing the loose flag lets the last of -m and -M win.
      o.loose_mid_side = false;
      return 0;
    case 'M':
      o.do_mid_side = true;
      o.loose_mid_side = true;
      return 0;
    case 'o':
      o.cmdline_forced_outfilename = arg;
      return 0;
    case 'p':
      o.do_qlp_coeff_prec_search = true;
      return 0;
    case 'P':
      o.padding = ReadNumberOption("-P/--padding", arg);
      // Refused at once because -1 in this field is how --no-padding is stored; a negative
      // argument would otherwise be taken for that option.
      if (o.padding < 0) return UsageError("ERROR: argument to -P must be >= 0\n");
      return 0;
    case 'q':
      o.qlp_coeff_precision = ReadNumberOption("-q/--qlp-coeff-precision", arg);
      return 0;
    case 'r': {
      // The text is recorded directly since it may hold two numbers; CheckNumberTexts splits it
      // again. "2,5" gives minimum 2 and maximum 5, while a lone "5" gives 0 and 5.
      g_options.number_texts.push_back({"-r/--rice-partition-order", arg});
      const char* comma = std::strchr(arg, ',');
      if (comma != nullptr) {
        o.min_residual_partition_order = ReadInt(arg);
        o.max_residual_partition_order = ReadInt(comma + 1);
      } else {
        o.min_residual_partition_order = 0;
        o.max_residual_partition_order = ReadInt(arg);
      }
      return 0;
    }
    case 's':
      // Level 1 keeps errors and drops the level 2 messages such as the settings line;
      // --totally-silent goes to 0, and --no-silent returns to 2.
      g_verbosity = 1;
      return 0;
    case 'S':
      // A negative count means that no seek point option was seen, while 0 is what --no-seektable
      // stores. Counting must start from 0, or the first request would be lost in the sum.
      if (o.num_requested_seek_points < 0) o.num_requested_seek_points = 0;
      o.num_requested_seek_points++;
      // The 2 covers the ';' added below and a terminating zero, so the list stays within the
      // capacity that InitOptions reserved. "-S 10x -S 30s" gives a count of 2 and the text
      // "10x;30s;".
      if (o.requested_seek_points.size() + std::strlen(arg) + 2 >= kSeekPointTextCapacity) {
        return UsageError("ERROR: too many seekpoints requested\n");
      }
      o.requested_seek_points += arg;
      o.requested_seek_points += ';';
      return 0;
    case 't':
      o.mode_decode = true;
      o.test_only = true;
      return 0;
    case 'T': {
      // A comment without a field name cannot be found by any reader of the tags.
      if (arg[0] == '=') return UsageError("ERROR: (-T/--tag) field name is empty\n");
      const char* violation = nullptr;
      // AddTagOption reports its reason through violation, which goes into the message. Tags pile
      // up in one object that is handed to the encoder for each file.
      if (!AddTagOption(o.vorbis_comment, arg, &violation)) {
        return UsageError("ERROR: (-T/--tag) %s\n", violation);
      }
      return 0;
    }
    case 'v':
      o.show_version = true;
      return 0;
    case 'V':
      o.verify = true;
      return 0;
    default:
      return 1;
  }
}

// Reads an optional specification: a preamp number followed by letters, in any order. "-3.5aLn2"
// gives a preamp of -3.5, album gain, limit 2 and noise shaping 2. Without an argument the option
// just turns the synthesis on and leaves the other fields as they are.
int ParseReplayGainSpecification(const char* name, const char* arg) {
  ReplayGainSpec& rg = g_options.replaygain_synthesis_spec;
  rg.apply = true;
  if (arg == nullptr) return 0;
  // Reset so that a second specification does not inherit limit or shaping from an earlier one.
  rg.limit = 0;
  rg.noise_shaping = 0;
  char* end = nullptr;
  // When the text does not start with a number, strtod returns 0 and leaves end at the start, so a
  // specification of letters alone, such as "al", means a preamp of 0.
  rg.preamp = std::strtod(arg, &end);
  for (const char* p = end; *p != '\0'; ++p) {
    switch (*p) {
      case 'a':
        rg.use_album_gain = true;
        break;
      case 't':
        rg.use_album_gain = false;
        break;
      case 'l':
        rg.limit = 1;
        break;
      case 'L':
        rg.limit = 2;
        break;
      case 'n':
        // The digit belongs to the 'n', so it is skipped here; otherwise the loop would meet it as
        // an unknown letter. An 'n' without a digit from 0 to 3, such as "n7", falls through to
        // the error.
        if (p[1] >= '0' && p[1] <= '3') {
          rg.noise_shaping = p[1] - '0';
          ++p;
          break;
        }
        [[fallthrough]];
      default:
        return UsageError("ERROR: bad specification string \"%s\" for --%s\n", arg, name);
    }
  }
  return 0;
}

// Matches the full name from kLongOptions, not the text typed, so abbreviations that getopt_long
// accepts need no handling here. Returns 1 for a name without a branch.
int ParseLongOption(const char* name, const char* arg) {
  FrontEndOptions& o = g_options;
  auto is = [name](const char* candidate) { return std::strcmp(name, candidate) == 0; };
  if (is("totally-silent")) {
    g_verbosity = 0;
  } else if (is("delete-input-file")) {
    o.delete_input = true;
  } else if (is("output-prefix")) {
    o.output_prefix = arg;
  } else if (is("skip")) {
    o.skip_point = arg;
  } else if (is("until")) {
    o.until_point = arg;
  } else if (is("cue")) {
    o.cue_range = arg;
  } else if (is("apply-replaygain-which-is-not-lossless")) {
    return ParseReplayGainSpecification(name, arg);
  } else if (is("cuesheet")) {
    o.cuesheet_filename = arg;
  } else if (is("no-cued-seekpoints")) {
    o.cued_seekpoints = false;
  } else if (is("super-secret-totally-impractical-compression-level")) {
    // Sets the same fields as ApplyPreset, so of this option and a level digit the later one wins.
    o.lax = true;
    o.do_escape_coding = true;
    o.do_exhaustive_model_search = true;
    o.do_mid_side = true;
    o.loose_mid_side = false;
    o.do_qlp_coeff_prec_search = true;
    o.min_residual_partition_order = 0;
    o.max_residual_partition_order = 16;
    o.rice_parameter_search_dist = 0;
    o.max_lpc_order = 32;
    o.qlp_coeff_precision = 0;
  } else if (is("force-aiff-format")) {
    o.force_aiff_format = true;
  } else if (is("force-raw-format")) {
    o.force_raw_format = true;
  } else if (is("lax")) {
    o.lax = true;
  } else if (is("replay-gain")) {
    o.replay_gain = true;
  } else if (is("sector-align")) {
    o.sector_align = true;
  } else if (is("endian")) {
    // Stored as 1 or 0 so that a negative value can still mean "not given", which
    // CheckFormatOptions, DecodeFile and EncodeFile test for.
    if (IsPrefixOf(arg, "big")) {
      o.format_is_big_endian = 1;
    } else if (IsPrefixOf(arg, "little")) {
      o.format_is_big_endian = 0;
    } else {
      return UsageError("ERROR: argument to --endian must be \"big\" or \"little\"\n");
    }
  } else if (is("channels")) {
    o.format_channels = ReadNumberOption("--channels", arg);
  } else if (is("bps")) {
    o.format_bps = ReadNumberOption("--bps", arg);
  } else if (is("sample-rate")) {
    o.format_sample_rate = ReadNumberOption("--sample-rate", arg);
  } else if (is("sign")) {
    if (IsPrefixOf(arg, "signed")) {
      o.format_is_unsigned_samples = 0;
    } else if (IsPrefixOf(arg, "unsigned")) {
      o.format_is_unsigned_samples = 1;
    } else {
      return UsageError("ERROR: argument to --sign must be \"signed\" or \"unsigned\"\n");
    }
  } else if (is("input-size")) {
    o.format_input_size = ReadSizeOption("--input-size", arg);
  } else if (is("residual-gnuplot")) {
    o.do_residual_gnuplot = true;
  } else if (is("residual-text")) {
    o.do_residual_text = true;
  } else if (is("no-decode-through-errors")) {
    o.continue_through_decode_errors = false;
  } else if (is("no-silent")) {
    g_verbosity = 2;
  } else if (is("no-force")) {
    o.force_file_overwrite = false;
  } else if (is("no-seektable")) {
    // Zero rather than a negative count, so the encoder can tell "none wanted" from "nothing
    // said". The collected text must go as well, or points requested earlier would remain beside a
    // count of 0. A later -S starts a new list.
    o.num_requested_seek_points = 0;
    o.requested_seek_points.clear();
  } else if (is("no-delete-input-file")) {
    o.delete_input = false;
  } else if (is("no-replay-gain")) {
    o.replay_gain = false;
  } else if (is("no-sector-align")) {
    o.sector_align = false;
  } else if (is("no-lax")) {
    o.lax = false;
  } else if (is("no-exhaustive-model-search")) {
    o.do_exhaustive_model_search = false;
  } else if (is("no-mid-side") || is("no-adaptive-mid-side")) {
    // Both negative options clear both flags, so --no-adaptive-mid-side also undoes a plain -m.
    o.do_mid_side = false;
    o.loose_mid_side = false;
  } else if (is("no-qlp-coeff-prec-search")) {
    o.do_qlp_coeff_prec_search = false;
  } else if (is("no-padding")) {
    // CheckEncoderSettings raises this again when --replay-gain is given.
    o.padding = -1;
  } else if (is("no-verify")) {
    o.verify = false;
  } else if (is("no-residual-gnuplot")) {
    o.do_residual_gnuplot = false;
  } else if (is("no-residual-text")) {
    o.do_residual_text = false;
  } else if (is("disable-constant-subframes")) {
    o.disable_constant_subframes = true;
  } else if (is("disable-fixed-subframes")) {
    o.disable_fixed_subframes = true;
  } else if (is("disable-verbatim-subframes")) {
    o.disable_verbatim_subframes = true;
  } else {
    return 1;
  }
  return 0;
}

}  // namespace

// Prints a message in printf style and returns 1 in every case, so that callers can write "return
// UsageError(...)". At verbosity 0 it prints nothing, but the failure is still returned.
int UsageError(const char* format, ...) {
  if (g_verbosity >= 1) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr,
                 "Type \"ploven\" for a usage summary or \"ploven --help\" for all options\n");
  }
  return 1;
}

// Starts from a fresh record, since values from an earlier call in the same process would
// otherwise act as options of this one. Returns false when the tag object could not be allocated;
// FreeOptions may be called even then.
bool InitOptions() {
  g_options = FrontEndOptions{};
  g_options.requested_seek_points.reserve(kSeekPointTextCapacity);
  g_options.vorbis_comment = MetadataObject::New(PLOVEN__METADATA_TYPE_VORBIS_COMMENT);
  return g_options.vorbis_comment != nullptr;
}

// Works on a record at any stage of filling. The name list comes from calloc, so entries that
// ParseOptions did not reach are null, and free ignores them. The final reset clears the freed
// pointers, which makes a second call harmless.
void FreeOptions() {
  if (g_options.filenames != nullptr) {
    for (int i = 0; i < g_options.num_files; ++i) std::free(g_options.filenames[i]);
    std::free(g_options.filenames);
  }
  if (g_options.vorbis_comment != nullptr) MetadataObject::Delete(g_options.vorbis_comment);
  g_options = FrontEndOptions{};
}

// A nonzero short_option selects the letter parser and long_option is then not read; with 0,
// long_option must be a name from kLongOptions.
int ParseOption(int short_option, const char* long_option, const char* option_argument) {
  if (short_option != 0) return ParseShortOption(short_option, option_argument);
  return ParseLongOption(long_option, option_argument);
}

// Applies all options and then copies the remaining arguments as file names. Returns 1 on a bad
// option or when memory runs out; names copied by then are left for FreeOptions.
int ParseOptions(int argc, char* argv[]) {
  bool had_error = false;
  int option_index = 1;
  int c;
  while ((c = getopt_long(argc, argv, kShortOptions, kLongOptions, &option_index)) != -1) {
    // Zero marks an option matched by name. Only then is option_index used, since getopt_long sets
    // it for long options but not for short ones.
    if (c == 0) {
      if (ParseOption(0, kLongOptions[option_index].name, optarg) != 0) had_error = true;
    } else if (c == '?' || c == ':') {
      // getopt_long has already printed its own message for an unknown option or a missing
      // argument. The loop goes on so that one run reports all bad options.
      had_error = true;
    } else if (ParseOption(c, nullptr, optarg) != 0) {
      had_error = true;
    }
  }
  if (had_error) return 1;

  // getopt_long leaves optind at the first argument that is not an option, so the file names run
  // from there to argc.
  g_options.num_files = argc - optind;
  if (g_options.num_files > 0) {
    g_options.filenames =
        static_cast<char**>(std::calloc(static_cast<size_t>(g_options.num_files), sizeof(char*)));
    if (g_options.filenames == nullptr) {
      // Keeps the count in step with the missing list, so nothing loops over a null pointer.
      g_options.num_files = 0;
      PrintAtLevel(stderr, 1, "ERROR: %s\n", "out of memory allocating space for file names list");
      return 1;
    }
    for (int i = 0; i < g_options.num_files; ++i) {
      g_options.filenames[i] = strdup(argv[optind + i]);
      if (g_options.filenames[i] == nullptr) {
        PrintAtLevel(stderr, 1, "ERROR: %s\n", "out of memory during strdup()");
        return 1;
      }
    }
  }
  return 0;
}

namespace {

// A numeric option's text in full: a whole decimal number from 0 to maximum. The parser reads
// numbers leniently (leading digits, saturated); this refuses what it would have bent.
bool NumberTextIsValid(const char* text, long long maximum) {
  // Only digits pass, so a sign, blanks and a decimal point are refused as well as letters: "12x",
  // "-1" and " 5" all fail, although ReadInt turned them into 12, -1 and 5.
  if (text == nullptr || *text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  // strtoll sets errno on overflow but never clears it, so an old error would make a valid number
  // fail. With a maximum of LLONG_MAX, errno is the only sign that the value was too large, as the
  // saturated result still passes the comparison.
  errno = 0;
  const long long value = std::strtoll(text, nullptr, 10);
  return errno == 0 && value <= maximum;
}

// Step: the screens that replace a run. True when one was shown (the result is then set).
bool ShowRequestedScreen(int* result) {
  const FrontEndOptions& o = g_options;
  *result = 0;
  // The order gives the precedence: version, then explain, then help, then the usage for a missing
  // file name. Any of them ends the run, so "ploven -h song.wav" converts nothing.
  if (o.show_version) {
    ShowVersion();
  } else if (o.show_explain) {
    ShowExplain();
  } else if (o.show_help) {
    ShowHelp();
  } else if (o.num_files == 0) {
    // With -c the standard output is meant for data: the usage goes to the error stream and
    // the call fails, so a redirected output never receives the help text.
    if (o.force_to_stdout) {
      if (g_verbosity >= 1) ShowUsage(stderr);
      *result = 1;
    } else if (g_verbosity >= 1) {
      ShowUsage();
    }
  } else {
    return false;
  }
  return true;
}

// Step: every numeric option's text is a plain number in range.
int CheckNumberTexts() {
  // Runs before ApplyEncodeDefaults and the range checks because those take a negative number as
  // "not given". Once this has passed, no numeric option can have stored a negative value from a
  // text like "-l -3".
  for (const FrontEndOptions::NumberText& n : g_options.number_texts) {
    const bool is_size = std::strcmp(n.option, "--input-size") == 0;
    const long long maximum = is_size ? LLONG_MAX : INT_MAX;
    bool valid;
    if (std::strcmp(n.option, "-r/--rice-partition-order") == 0 && n.text != nullptr &&
        std::strchr(n.text, ',') != nullptr) {
      // Each half must be a complete number, so "3," and ",3" are refused. For "5,3" both halves
      // pass but the minimum exceeds the maximum, which has a message of its own.
      const std::string text = n.text;
      const size_t comma = text.find(',');
      const std::string low = text.substr(0, comma), high = text.substr(comma + 1);
      valid = NumberTextIsValid(low.c_str(), INT_MAX) && NumberTextIsValid(high.c_str(), INT_MAX);
      if (valid && std::atoll(low.c_str()) > std::atoll(high.c_str())) {
        return UsageError(
            "ERROR: invalid value '%s' for %s: the minimum order is above the "
            "maximum\n",
            n.text, n.option);
      }
    } else {
      valid = NumberTextIsValid(n.text, maximum);
    }
    if (!valid) {
      return UsageError("ERROR: invalid value '%s' for %s: must be a whole number from 0 to %lld\n",
                        n.text != nullptr ? n.text : "", n.option, maximum);
    }
  }
  return 0;
}

// Step: the encoder settings that the options left open.
void ApplyEncodeDefaults() {
  // Fills only fields that are still negative, so explicit options and levels win. It must come
  // before CheckFormatOptions, which checks the block size as an unsigned number and would see a
  // leftover -1 as a huge one.
  FrontEndOptions& o = g_options;
  if (o.mode_decode) return;
  if (o.blocksize < 0) o.blocksize = o.max_lpc_order != 0 ? 4608 : 1152;
  if (o.max_residual_partition_order < 0) {
    // Larger blocks get a higher partition order: 1152 gives 2, 4608 gives 3, 8192 gives 4. The
    // block size has to be settled first, since the order is derived from it.
    const int order = o.blocksize <= 1152 ? 2 : o.blocksize <= 4608 ? 3 : 4;
    o.min_residual_partition_order = order;
    o.max_residual_partition_order = order;
  }
  if (o.rice_parameter_search_dist < 0) o.rice_parameter_search_dist = 0;
}

// Step: options that the mode (encode, decode, test) does not allow together.
int CheckModeCombinations() {
  const FrontEndOptions& o = g_options;
  if (!o.mode_decode) {
    if (o.cue_range != nullptr) {
      return UsageError("ERROR: --cue is not allowed in test mode\n");
    }
  } else if (!o.test_only) {
    // --cue names both ends of a range by itself, so a separate start or end would compete with
    // it.
    if (o.cue_range != nullptr && (o.skip_point != nullptr || o.until_point != nullptr)) {
      return UsageError("ERROR: --cue may not be combined with --skip or --until\n");
    }
  } else {
    if (o.skip_point != nullptr) {
      return UsageError("ERROR: --skip is not allowed in test mode\n");
    }
    if (o.until_point != nullptr) {
      return UsageError("ERROR: --until is not allowed in test mode\n");
    }
    if (o.cue_range != nullptr) {
      return UsageError("ERROR: --cue is not allowed in test mode\n");
    }
  }
  // Converting a part of the input and then deleting all of it loses the rest.
  if (o.delete_input &&
      (o.skip_point != nullptr || o.until_point != nullptr || o.cue_range != nullptr)) {
    return UsageError(
        "ERROR: --delete-input-file may not be combined with --skip, --until or --cue\n");
  }
  return 0;
}

// Step: the raw format options and the block size.
int CheckFormatOptions() {
  const FrontEndOptions& o = g_options;
  // The negative "not given" value is let through; for a given option, 0 and anything above the
  // limit are refused.
  if (o.format_channels >= 0 &&
      (o.format_channels == 0 ||
       o.format_channels > static_cast<int>(PLOVEN__MAX_FRAME_CHANNELS))) {
    return UsageError("ERROR: invalid number of channels '%u', must be > 0 and <= %u\n",
                      static_cast<unsigned>(o.format_channels), PLOVEN__MAX_FRAME_CHANNELS);
  }
  if (o.format_bps >= 0 && o.format_bps != 8 && o.format_bps != 16 && o.format_bps != 24) {
    return UsageError("ERROR: invalid bits per sample '%u' (must be 8/16/24)\n",
                      static_cast<unsigned>(o.format_bps));
  }
  if (o.format_sample_rate >= 0 &&
      !StreamFormat::SampleRateIsValid(static_cast<uint32_t>(o.format_sample_rate))) {
    return UsageError("ERROR: invalid sample rate '%u', must be > 0 and <= %u\n",
                      static_cast<unsigned>(o.format_sample_rate), PLOVEN__MAX_SAMPLE_RATE);
  }
  if (o.force_raw_format && o.force_aiff_format) {
    return UsageError("ERROR: only one of --force-raw-format and --force-aiff-format allowed\n");
  }
  // An encode run is finished after the block size test. The tests below it refuse the input
  // format options for decoding, apart from --endian and --sign, which describe the raw output
  // there.
  if (!o.mode_decode) {
    if (static_cast<unsigned>(o.blocksize) < PLOVEN__MIN_BLOCK_SIZE ||
        static_cast<unsigned>(o.blocksize) > PLOVEN__MAX_BLOCK_SIZE) {
      return UsageError("ERROR: invalid blocksize '%u', must be >= %u and <= %u\n",
                        static_cast<unsigned>(o.blocksize), PLOVEN__MIN_BLOCK_SIZE,
                        PLOVEN__MAX_BLOCK_SIZE);
    }
    return 0;
  }
  if (!o.force_raw_format) {
    if (o.format_is_big_endian >= 0) {
      return UsageError("ERROR: --endian only allowed with --force-raw-format\n");
    }
    if (o.format_is_unsigned_samples >= 0) {
      return UsageError("ERROR: --sign only allowed with --force-raw-format\n");
    }
  }
  if (o.format_channels >= 0) return UsageError("ERROR: --channels not allowed with --decode\n");
  if (o.format_bps >= 0) return UsageError("ERROR: --bps not allowed with --decode\n");
  if (o.format_sample_rate >= 0) {
    return UsageError("ERROR: --sample-rate not allowed with --decode\n");
  }
  return 0;
}

// Step: precision, sector alignment and ReplayGain (which also reserves its padding).
int CheckEncoderSettings() {
  FrontEndOptions& o = g_options;
  // 0 is a valid setting and passes; values from 1 up to just below the minimum are refused.
  if (o.qlp_coeff_precision >= 1 &&
      o.qlp_coeff_precision < static_cast<int>(PLOVEN__MIN_QLP_COEFF_PRECISION)) {
    return UsageError("ERROR: invalid value '%u' for qlp coeff precision, must be 0 or >= %u\n",
                      static_cast<unsigned>(o.qlp_coeff_precision),
                      PLOVEN__MIN_QLP_COEFF_PRECISION);
  }
  // Sector alignment is tied to CD audio: stereo, 16 bits, 44100 Hz. A format option that was not
  // given passes, because the real format is not known until the input is opened. Partial ranges
  // are refused.
  if (o.sector_align) {
    if (o.mode_decode) return UsageError("ERROR: --sector-align only allowed for encoding\n");
    if (o.skip_point != nullptr) {
      return UsageError("ERROR: --sector-align not allowed with --skip\n");
    }
    if (o.until_point != nullptr) {
      return UsageError("ERROR: --sector-align not allowed with --until\n");
    }
    if (o.cue_range != nullptr) {
      return UsageError("ERROR: --sector-align not allowed with --cue\n");
    }
    if (o.format_channels >= 0 && o.format_channels != 2) {
      return UsageError("ERROR: --sector-align can only be done with stereo input\n");
    }
    if (o.format_bps >= 0 && o.format_bps != 16) {
      return UsageError("ERROR: --sector-align can only be done with 16-bit samples\n");
    }
    if (o.format_sample_rate >= 0 && o.format_sample_rate != 44100) {
      return UsageError("ERROR: --sector-align can only be done with a sample rate of 44100\n");
    }
  }
  if (o.replay_gain) {
    if (o.force_to_stdout) return UsageError("ERROR: --replay-gain not allowed with -c/--stdout\n");
    if (o.mode_decode) return UsageError("ERROR: --replay-gain only allowed for encoding\n");
    // A channel count that was not given is negative and so passes, like the sample rate below.
    if (o.format_channels > 2) {
      return UsageError("ERROR: --replay-gain can only be done with mono/stereo input\n");
    }
    if (o.format_sample_rate >= 0) {
      static const int kRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
      bool valid = false;
      for (int rate : kRates) valid = valid || rate == o.format_sample_rate;
      if (!valid) return UsageError("ERROR: invalid sample rate used with --replay-gain\n");
    }
    // The -1 of --no-padding has to be replaced, not added to: adding would reserve 147 instead of
    // 148. Otherwise the reserve goes on top of the request, so -P 4096 becomes 4244. This step
    // changes the record, so it must run once per command.
    if (o.padding < 0) {
      PrintAtLevel(stderr, 1,
                   "NOTE: --replay-gain may leave a small PADDING block even with --no-padding\n");
      o.padding = 148;
    } else {
      o.padding += 148;
    }
  }
  return 0;
}

// Step: the output names the options ask for.
int CheckOutputNaming() {
  const FrontEndOptions& o = g_options;
  // MakeOutputName returns the forced name for any input, so several files would all be written to
  // the same place. It also returns that name before looking at the prefix, which is why the two
  // options conflict below.
  if (o.num_files > 1 && o.cmdline_forced_outfilename != nullptr) {
    return UsageError("ERROR: -o/--output-name cannot be used with multiple files\n");
  }
  if (o.num_files <= 1 && o.cmdline_forced_outfilename != nullptr && o.output_prefix != nullptr) {
    return UsageError("ERROR: --output-prefix conflicts with -o/--output-name\n");
  }
  if (!o.mode_decode && o.cuesheet_filename != nullptr && o.num_files > 1) {
    return UsageError("ERROR: --cuesheet cannot be used when encoding multiple files\n");
  }
  return 0;
}

// Step: the encoder settings line of the verbose level.
void PrintEncodeSettings() {
  const FrontEndOptions& o = g_options;
  if (o.mode_decode) return;
  char padding[16];
  // The text carries its own leading space, so the line shows "-P 4096" for a size and "-P-" for
  // none. The longest int needs 11 characters with the space, well within the 16.
  if (o.padding >= 0) {
    std::snprintf(padding, sizeof padding, " %d", o.padding);
  } else {
    std::snprintf(padding, sizeof padding, "-");
  }
  // Goes to the error stream because with -c the standard output carries the encoded data.
  PrintAtLevel(stderr, 2, "options:%s%s%s%s -P%s -b %u%s -l %u%s%s%s -q %u -r %u,%u%s\n",
               o.delete_input ? " --delete-input-file" : "",
               o.sector_align ? " --sector-align" : "", o.use_ogg ? " --ogg" : "",
               o.lax ? " --lax" : "", padding, static_cast<unsigned>(o.blocksize),
               o.loose_mid_side ? " -M"
               : o.do_mid_side  ? " -m"
                                : "",
               static_cast<unsigned>(o.max_lpc_order), o.do_exhaustive_model_search ? " -e" : "",
               o.do_escape_coding ? " -E" : "", o.do_qlp_coeff_prec_search ? " -p" : "",
               static_cast<unsigned>(o.qlp_coeff_precision),
               static_cast<unsigned>(o.min_residual_partition_order),
               static_cast<unsigned>(o.max_residual_partition_order), o.verify ? " -V" : "");
}

// Step: every named file, decoded or encoded.
int ConvertFiles() {
  const FrontEndOptions& o = g_options;
  // Results are combined with OR: a failing file does not stop the ones after it, but the total
  // stays nonzero.
  int retval = 0;
  bool converted_any = false;
  // Carried samples belong to the files of one command line only.
  g_align_reservoir.count = 0;
  for (int i = 0; i < o.num_files; ++i) {
    const char* name = o.filenames[i];
    // "-" is accepted only as the first name. "ploven - a.wav" converts both, "ploven a.wav -"
    // skips the stream. A first file that failed counts too, since the flag records the attempt.
    if (converted_any && IsStandardStream(name)) continue;
    if (o.mode_decode) {
      retval |= DecodeFile(name);
    } else {
      retval |= EncodeFile(name, !converted_any, i == o.num_files - 1);
    }
    converted_any = true;
  }
  return retval;
}

// Step: the album gain tags, once every file of the album is encoded.
int StoreAlbumGain() {
  const FrontEndOptions& o = g_options;
  // The album values span all files, so this can only follow a complete ConvertFiles; RunCommand
  // skips it when any file failed.
  if (o.mode_decode || !o.replay_gain) return 0;
  float album_gain, album_peak;
  ReplayGain::AlbumResult(&album_gain, &album_peak);
  int retval = 0;
  for (int i = 0; i < o.num_files; ++i) {
    // The name is worked out again instead of being remembered, which gives the same result
    // because the options have not changed since EncodeFile ran. The pointer may refer to the
    // shared name buffer and holds only until the next round.
    const char* outfilename = BuildEncodedOutputName(o.filenames[i]);
    if (outfilename == nullptr) {
      PrintAtLevel(stderr, 1, "ERROR: filename too long: %s\n", o.filenames[i]);
      return 1;
    }
    if (IsStandardStream(outfilename)) {
      PrintAtLevel(stderr, 1, "internal error\n");
      return 2;
    }
    // A null return means success. A failure is noted, and the remaining files still get their
    // tags.
    if (ReplayGain::StoreAlbumInFile(outfilename, album_gain, album_peak,
                                     /*preserve_modtime=*/true) != nullptr) {
      PrintAtLevel(stderr, 1, "%s: ERROR writing ReplayGain album tags\n", outfilename);
      retval = 1;
    }
  }
  return retval;
}

}  // namespace

// Runs a parsed command line, and the order of steps matters: number texts are checked before
// defaults replace negative fields, defaults are in place before the ranges are checked, and the
// settings are printed after CheckEncoderSettings has made its change to the padding. No file is
// opened for conversion until all checks have passed.
int RunCommand() {
  int result;
  if (ShowRequestedScreen(&result)) return result;
  if (CheckNumberTexts() != 0) return 1;
  ApplyEncodeDefaults();
  if (CheckModeCombinations() != 0 || CheckFormatOptions() != 0 || CheckEncoderSettings() != 0 ||
      CheckOutputNaming() != 0) {
    return 1;
  }
  PrintEncodeSettings();
  const int retval = ConvertFiles();
  if (retval != 0) return retval;
  return StoreAlbumGain();
}

// Decodes, analyzes or tests one input and returns 0 on success. The name from
// BuildDecodedOutputName may live in the shared static buffer, so no other output name may be
// built before this returns.
int DecodeFile(const char* infilename) {
  FrontEndOptions& o = g_options;
  const char* outfilename = BuildDecodedOutputName(infilename);
  if (outfilename == nullptr) {
    PrintAtLevel(stderr, 1, "ERROR: filename too long: %s\n", infilename);
    return 1;
  }
  const bool to_stdout = IsStandardStream(outfilename);
  // Test mode writes nothing, so an existing file of the output name is no obstacle and the raw
  // output settings are not required.
  if (!o.test_only) {
    // Any existing entry of the name, a dangling symbolic link included, needs -f.
    if (!o.force_file_overwrite && !to_stdout && EntryExists(outfilename)) {
      PrintAtLevel(stderr, 1, "ERROR: output file %s already exists, use -f to override\n",
                   outfilename);
      return 1;
    }
    // Raw output has no header to record these two properties, so they must come from the user.
    // Analysis writes text and does not need them.
    if (!o.analyze && o.force_raw_format &&
        (o.format_is_big_endian < 0 || o.format_is_unsigned_samples < 0)) {
      return UsageError(
          "ERROR: for decoding to a raw file you must specify a value for --endian and --sign\n");
    }
  }
  if (o.use_ogg || EndsWithIgnoringCase(infilename, ".ogg")) {
    PrintAtLevel(stderr, 1, "%s: Ogg support has not been built into this copy of ploven\n",
                 infilename);
    return 1;
  }

  DecodeRequest request;
  // --skip counts from the start, so a relative position is refused here while --until may be one.
  if (!ParseSkipUntil(o.skip_point, &request.skip) || request.skip.is_relative) {
    return UsageError("ERROR: invalid value for --skip\n");
  }
  if (!ParseSkipUntil(o.until_point, &request.until)) {
    return UsageError("ERROR: invalid value for --until\n");
  }
  if (o.until_point == nullptr) request.until.is_relative = true;
  CueRangeSpec cue;
  if (o.cue_range != nullptr) {
    if (!ParseCueRange(o.cue_range, &cue)) {
      return UsageError("ERROR: invalid value for --cue\n");
    }
    // The request only points to cue, which is why cue is declared outside this block: it must
    // live until DecodeStreamFile has returned.
    request.cue = &cue;
  }

  bool kept_damaged_output = false;
  request.analysis_mode = o.analyze;
  request.analysis.do_residual_text = o.do_residual_text;
  request.analysis.do_residual_gnuplot = o.do_residual_gnuplot;
  if (!to_stdout) request.analysis.plot_folder = FolderOf(outfilename);
  request.analysis.overwrite_plots = o.force_file_overwrite;
  request.continue_through_decode_errors = o.continue_through_decode_errors;
  request.replaygain = o.replaygain_synthesis_spec;
  // "Not given" becomes false here. Raw output cannot reach this point with that value, as it was
  // refused above.
  request.is_big_endian = o.format_is_big_endian == 1;
  request.is_unsigned_samples = o.format_is_unsigned_samples == 1;
  request.output_display_name = outfilename;
  request.kept_damaged_output = &kept_damaged_output;

  // An explicit format option beats the name, and raw beats the other two. Without one, the ending
  // of the output name decides: "-o song.aif" gives AIFF, any other ending WAVE.
  OutputFormat format = OutputFormat::kWave;
  if (o.force_raw_format) {
    format = OutputFormat::kRaw;
  } else if (o.force_aiff_format || EndsWithIgnoringCase(outfilename, ".aif") ||
             EndsWithIgnoringCase(outfilename, ".aiff")) {
    format = OutputFormat::kAiff;
  }
  const int retval =
      DecodeStreamFile(infilename, o.test_only ? nullptr : outfilename, format, request, nullptr);
  // The input goes only when a complete file replaces it: after success, and not for a test, an
  // analysis or output to a stream. Standard input has no file to remove.
  if (retval == 0 && o.delete_input && !o.test_only && !o.analyze && !to_stdout &&
      !IsStandardStream(infilename)) {
    unlink(infilename);
  }
  return retval;
}

// Encodes one input and returns 0 on success. The input is opened and its kind detected, the
// options are completed for it, and one of three readers then writes to a working path that is
// moved to the final name at the end. Until the reader takes over, each return must close the
// input.
int EncodeFile(const char* infilename, bool is_first_file, bool is_last_file) {
  FrontEndOptions& o = g_options;
  const char* outfilename = BuildEncodedOutputName(infilename);
  if (outfilename == nullptr) {
    PrintAtLevel(stderr, 1, "ERROR: filename too long: %s\n", infilename);
    return 1;
  }
  const bool to_stdout = IsStandardStream(outfilename);
  const bool from_stdin = IsStandardStream(infilename);
  // Any existing entry of the name, a dangling symbolic link included, needs -f.
  if (!o.test_only && !o.force_file_overwrite && !to_stdout && EntryExists(outfilename)) {
    PrintAtLevel(stderr, 1, "ERROR: output file %s already exists, use -f to override\n",
                 outfilename);
    return 1;
  }
  // Writing the output would truncate the input before it is read.
  if (!from_stdin && !to_stdout && IsSameFile(infilename, outfilename)) {
    PrintAtLevel(stderr, 1, "ERROR: output file %s is the same file as the input\n", outfilename);
    return 1;
  }
  if (!InputIsNotAFolder(infilename)) return 1;

  enum class Kind { kRaw, kWave, kAiff };
  int64_t infilesize = -1;
  FILE* encode_infile;
  if (from_stdin) {
    encode_infile = binary_stdin();
  } else {
    infilesize = FileSize(infilename);
    encode_infile = std::fopen(infilename, "rb");
    if (encode_infile == nullptr) {
      PrintAtLevel(stderr, 1, "ERROR: can't open input file %s: %s\n", infilename,
                   std::strerror(errno));
      return 1;
    }
  }
  // Leaves the process's standard input open, since it was not opened here.
  auto close_input = [&]() {
    if (encode_infile != stdin) std::fclose(encode_infile);
  };

  uint8_t lookahead[12];
  unsigned lookahead_length = 0;
  Kind kind = Kind::kRaw;
  if (!o.force_raw_format) {
    // What the name suggests serves only for the warning below; the content decides the kind. WAVE
    // data in "song.bin" is encoded as WAVE, and a "song.wav" without the marks is treated as raw.
    Kind expected = Kind::kRaw;
    if (EndsWithIgnoringCase(infilename, ".wav")) {
      expected = Kind::kWave;
    } else if (EndsWithIgnoringCase(infilename, ".aif") ||
               EndsWithIgnoringCase(infilename, ".aiff")) {
      expected = Kind::kAiff;
    }
    // Twelve bytes cover both marks: the container id in bytes 0 to 3 and the form type in bytes 8
    // to 11, with the size field between them. Standard input may be a pipe that cannot be
    // rewound, so these bytes are passed on to the reader. An input shorter than twelve bytes
    // matches neither kind.
    lookahead_length =
        static_cast<unsigned>(std::fread(lookahead, 1, sizeof lookahead, encode_infile));
    if (lookahead_length == sizeof lookahead && std::memcmp(lookahead, "RIFF", 4) == 0 &&
        std::memcmp(lookahead + 8, "WAVE", 4) == 0) {
      kind = Kind::kWave;
    } else if (lookahead_length == sizeof lookahead && std::memcmp(lookahead, "FORM", 4) == 0 &&
               std::memcmp(lookahead + 8, "AIFF", 4) == 0) {
      kind = Kind::kAiff;
    } else if (expected != Kind::kRaw) {
      PrintAtLevel(stderr, 1, "WARNING: %s is not a %s file; treating as a %s file\n", infilename,
                   expected == Kind::kWave ? "WAVE" : "AIFF", "raw");
    }
  }

  // A named file already has its size from FileSize; only raw data from a stream needs to be told.
  // This must come before the alignment test, which uses the size just set.
  if (o.format_input_size >= 0) {
    if (kind != Kind::kRaw || !from_stdin) {
      PrintAtLevel(stderr, 1,
                   "ERROR: can only use --input-size when encoding raw samples from stdin\n");
      close_input();
      return 1;
    }
    infilesize = o.format_input_size;
  }
  // The size is still -1 here for standard input without --input-size.
  if (o.sector_align && kind == Kind::kRaw && infilesize < 0) {
    PrintAtLevel(stderr, 1, "ERROR: can't --sector-align when the input size is unknown\n");
    close_input();
    return 1;
  }
  // Raw samples have no header, so all five properties must come from the command line. This also
  // keeps the negative "not given" values from being used as unsigned numbers for raw input
  // further down.
  if (kind == Kind::kRaw &&
      (o.format_is_big_endian < 0 || o.format_is_unsigned_samples < 0 || o.format_channels < 0 ||
       o.format_bps < 0 || o.format_sample_rate < 0)) {
    close_input();
    return UsageError(
        "ERROR: for encoding a raw file you must specify a value for --endian, --sign, "
        "--channels, --bps, and --sample-rate\n");
  }
  if (o.replay_gain && (from_stdin || to_stdout)) {
    close_input();
    return UsageError("ERROR: --replay-gain cannot be used when encoding to stdout\n");
  }

  EncodeOptions options;
  if (!ParseSkipUntil(o.skip_point, &options.skip_point) || options.skip_point.is_relative) {
    close_input();
    return UsageError("ERROR: invalid value for --skip\n");
  }
  if (!ParseSkipUntil(o.until_point, &options.until_point)) {
    close_input();
    return UsageError("ERROR: invalid value for --until\n");
  }
  if (o.until_point == nullptr) options.until_point.is_relative = true;

  options.verify = o.verify;
  options.lax = o.lax;
  options.do_mid_side = o.do_mid_side;
  options.loose_mid_side = o.loose_mid_side;
  options.do_exhaustive_model_search = o.do_exhaustive_model_search;
  options.do_escape_coding = o.do_escape_coding;
  options.do_qlp_coeff_prec_search = o.do_qlp_coeff_prec_search;
  options.min_residual_partition_order = static_cast<unsigned>(o.min_residual_partition_order);
  options.max_residual_partition_order = static_cast<unsigned>(o.max_residual_partition_order);
  options.rice_parameter_search_dist = static_cast<unsigned>(o.rice_parameter_search_dist);
  options.max_lpc_order = static_cast<unsigned>(o.max_lpc_order);
  options.blocksize = static_cast<unsigned>(o.blocksize);
  options.qlp_coeff_precision = static_cast<unsigned>(o.qlp_coeff_precision);
  options.padding = o.padding;
  // Points into the string in g_options, so that string must not change during the encode.
  options.requested_seek_points = o.requested_seek_points.c_str();
  options.num_requested_seek_points = o.num_requested_seek_points;
  options.cuesheet_filename = o.cuesheet_filename;
  options.cued_seekpoints = o.cued_seekpoints;
  // The first and last marks and the reservoir connect the files of one command line: samples that
  // sector alignment holds back from one file are carried into the next through the shared
  // reservoir.
  options.is_first_file = is_first_file;
  options.is_last_file = is_last_file;
  options.align_reservoir = &g_align_reservoir;
  options.replay_gain = o.replay_gain;
  options.sector_align = o.sector_align;
  // One tag object serves all files. It stays owned by g_options and is freed by FreeOptions.
  options.vorbis_comment = o.vorbis_comment;
  options.disable_constant_subframes = o.disable_constant_subframes;
  options.disable_fixed_subframes = o.disable_fixed_subframes;
  options.disable_verbatim_subframes = o.disable_verbatim_subframes;
  options.is_big_endian = o.format_is_big_endian == 1;
  options.is_unsigned_samples = o.format_is_unsigned_samples == 1;
  options.channels = static_cast<unsigned>(o.format_channels);
  options.bps = static_cast<unsigned>(o.format_bps);
  options.sample_rate = static_cast<unsigned>(o.format_sample_rate);

  // The stream is written beside its final name and replaces an older file only when the
  // encode succeeded.
  platform::AtomicFile output;
  const char* target = outfilename;
  if (!to_stdout) {
    if (!output.Begin(outfilename)) {
      PrintAtLevel(stderr, 1, "ERROR: can't open output file %s: %s\n", outfilename,
                   output.Error().c_str());
      close_input();
      return 1;
    }
    target = output.WritePath().c_str();
  }
  bool input_cut_short = false;
  // The readers get two names: target is where the bytes go, and this is the one the user asked
  // for, the two differing while a working file is in use.
  options.output_display_name = outfilename;
  options.input_cut_short = &input_cut_short;

  // The reader owns the input from here on and closes it.
  int retval;
  switch (kind) {
    case Kind::kWave:
      retval = EncodeWavFile(encode_infile, infilesize, infilename, target, lookahead,
                             lookahead_length, options);
      break;
    case Kind::kAiff:
      retval = EncodeAiffFile(encode_infile, infilesize, infilename, target, lookahead,
                              lookahead_length, options);
      break;
    default:
      retval = EncodeRawFile(encode_infile, infilesize, infilename, target, lookahead,
                             lookahead_length, options);
      break;
  }
  // Standard output has nothing to move, tag or copy attributes to. Leaving here also means that
  // the input is kept, even with --delete-input-file.
  if (to_stdout) return retval;

  // A reader that found no audio wrote nothing: an older output of the name stays, and so
  // does the input.
  const bool wrote_stream = output.IsDirect() || FileSize(output.WritePath().c_str()) > 0;
  if (retval != 0 || !wrote_stream) {
    output.Abandon();
    return retval;
  }
  if (o.replay_gain) {
    float title_gain, title_peak;
    // The tags go into the working file before Commit, so a failure here leaves an older output of
    // the same name untouched.
    ReplayGain::TitleResult(&title_gain, &title_peak);
    if (ReplayGain::StoreTitleInFile(output.WritePath().c_str(), title_gain, title_peak,
                                     /*preserve_modtime=*/true) != nullptr) {
      PrintAtLevel(stderr, 1, "%s: ERROR writing ReplayGain title tags\n", outfilename);
      output.Abandon();
      return 1;
    }
  }
  if (!output.Commit()) {
    PrintAtLevel(stderr, 1, "ERROR: can't write output file %s: %s\n", outfilename,
                 output.Error().c_str());
    return 1;
  }
  // Follows Commit because only then does the final name refer to the new file.
  if (!from_stdin && !output.IsDirect()) FileCopyAttributes(infilename, outfilename);
  if (o.delete_input && !from_stdin) {
    // Only an output that holds every sample of the input replaces it.
    if (input_cut_short) {
      PrintAtLevel(stderr, 1, "%s: WARNING: not deleting the input: the output lacks part of it\n",
                   infilename);
    } else {
      unlink(infilename);
    }
  }
  return retval;
}

// Builds prefix + input name with its ending replaced: prefix "out/" and "a.wav" give
// "out/a.ploven" for encoding. Returns null when the result would not fit. The result may be the
// static buffer, which the next call overwrites, so callers must be done with it by then and must
// not free it.
const char* MakeOutputName(const char* infilename, const char* suffix) {
  static char buffer[4096];
  const FrontEndOptions& o = g_options;
  // The forced name comes first, so -o wins over -c and applies to standard input too.
  if (o.cmdline_forced_outfilename != nullptr) return o.cmdline_forced_outfilename;
  if (IsStandardStream(infilename) || o.force_to_stdout) return "-";
  const char* prefix = o.output_prefix != nullptr ? o.output_prefix : "";
  // A result as large as the buffer or larger means that the prefix was cut. The tests use >=
  // because one byte is needed for the terminating zero.
  if (BoundedCopy(buffer, prefix, sizeof buffer) >= sizeof buffer) return nullptr;
  const size_t prefix_length = std::strlen(buffer);
  if (prefix_length + std::strlen(infilename) >= sizeof buffer) return nullptr;
  std::strcat(buffer, infilename);
  char* dot = std::strrchr(buffer, '.');
  // A name without a dot just gains the suffix: "song" becomes "song.ploven".
  if (dot == nullptr) {
    if (std::strlen(buffer) + std::strlen(suffix) >= sizeof buffer) return nullptr;
    std::strcat(buffer, suffix);
    return buffer;
  }
  // Compared before the dot is overwritten below, as the old ending is gone afterwards. An equal
  // ending would name the input itself, so "_new" is put in: decoding "b.wav" gives "b_new.wav",
  // not "b.wav".
  const bool same_suffix = std::strcmp(dot, suffix) == 0;
  *dot = '\0';
  // The 4 is the length of "_new". For "b.wav" this is 1 + 4 + 4 = 9 characters, checked before
  // anything is appended.
  const size_t needed = std::strlen(buffer) + (same_suffix ? 4 : 0) + std::strlen(suffix);
  if (needed >= sizeof buffer) return nullptr;
  if (same_suffix) std::strcat(buffer, "_new");
  std::strcat(buffer, suffix);
  return buffer;
}

const char* BuildEncodedOutputName(const char* infilename) {
  return MakeOutputName(infilename, g_options.use_ogg ? ".ogg" : ".ploven");
}

const char* BuildDecodedOutputName(const char* infilename) {
  // The endings follow the same precedence as the output format in DecodeFile, with analysis ahead
  // of both since it writes a report and not audio.
  const FrontEndOptions& o = g_options;
  return MakeOutputName(infilename, o.analyze             ? ".ana"
                                    : o.force_raw_format  ? ".raw"
                                    : o.force_aiff_format ? ".aiff"
                                                          : ".wav");
}

// Runs one command line and returns its exit code. It can be called repeatedly in a process;
// concurrent calls wait for each other.
int FrontEndMain(int argc, char* argv[]) {
  // The front end's state is static: one call at a time in the process.
  static std::mutex call_lock;
  std::lock_guard<std::mutex> hold(call_lock);

  // The process-wide locale is left as the caller has it.
  int retval;
  if (!InitOptions()) {
    PrintAtLevel(stderr, 1, "ERROR: allocating memory\n");
    retval = 1;
  } else {
    // getopt keeps its position in globals, so without this a second call would go on where the
    // first one stopped. Zero is the value that makes the GNU parser reinitialize fully.
    optind = 0;  // a full restart of the argument parser
    retval = ParseOptions(argc, argv);
    if (retval == 0) retval = RunCommand();
  }
  // Reached on every path, including a failed InitOptions, so parsing and running can return early
  // without freeing anything themselves.
  FreeOptions();
  return retval;
}

}  // namespace ploven
