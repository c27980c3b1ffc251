// The version, short usage, help and explanation screens of the ploven command.
#include <cstdio>

#include "installer/ploven/frontend/frontend.h"

namespace ploven {

namespace {

// Where Line writes: the standard output, or the error stream for a usage screen that must
// not mix with data on the standard output.
FILE* g_screen = stdout;

// The text goes out exactly as given: fputs adds no newline and reads no format codes. Each caller
// therefore has to end its own line with "\n", and a percent sign may stand in the text undoubled.
// A value that needs formatting has to go through fprintf or printf instead, as the version number
// and the -q minimum do.
void Line(const char* text) { std::fputs(text, g_screen); }

// An option line: the option forms, then the description from column 31 (37 for the
// preset and encoder-tuning lines).
void Option(const char* forms, const char* description, int column = 31) {
  // The "%-*s" takes its width from column and pads the forms on the right: "  -v, --version" has
  // 15 characters, so 16 spaces follow before the description. The width is a minimum, so longer
  // forms are neither cut nor wrapped, and at column characters or more the description follows
  // with no gap. Output goes to the standard output whatever g_screen holds, so only screens that
  // leave g_screen at stdout may call this; otherwise their option lines and headings would land
  // on different streams.
  std::printf("%-*s%s\n", column, forms, description);
}

// Heads the short usage, help and explanation screens alike. Every write here goes through
// g_screen, including the formatted one, because ShowUsage may have pointed it at another stream
// and the whole banner has to follow. No blank line comes after the closing rule; a caller that
// wants one adds it, as ShowUsage does.
void Banner() {
  const char* rule =
      "===============================================================================\n";
  Line(rule);
  // Line cannot insert the version, so this call formats it itself and has to name g_screen
  // explicitly. A plain printf would send this one line to the standard output while the rest of a
  // redirected usage screen went elsewhere.
  std::fprintf(g_screen, "ploven - Command-line Ploven encoder/decoder version %s\n",
               kFrontEndVersion);
  Line("Copyright (C) the Velmorin project\n");
  Line("\n");
  Line("This program is free software; you can redistribute it and/or modify it\n");
  Line("under the terms of the licence it came with. It is distributed in the hope\n");
  Line("that it will be useful, but WITHOUT ANY WARRANTY; without even the implied\n");
  Line("warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n");
  Line(rule);
}

// The synopsis common to the help and explanation screens; the short usage carries its own smaller
// one. The last line is blank, so a caller can print its first heading straight afterwards.
void UsageLines() {
  Line("Usage:\n");
  Line("  Encoding: ploven [<general-options>] [<encoding/format-options>] [INPUTFILE [...]]\n");
  Line("  Decoding: ploven -d [<general-options>] [<format-options>] [PLOVENFILE [...]]\n");
  Line("  Testing:  ploven -t [<general-options>] [PLOVENFILE [...]]\n");
  Line("  Analyzing: ploven -a [<general-options>] [<analysis-options>] [PLOVENFILE [...]]\n");
  Line("\n");
}

// Closes both ShowHelp and ShowExplain, so an entry added here shows up on both screens. Because
// it prints through Option, it must not be called while g_screen points away from the standard
// output.
void NegativeOptions() {
  Line("negative options:\n");
  // The empty description means that only padding follows the forms: "      --no-silent" is 17
  // characters and gets 14 trailing spaces. This entry is 32 characters with its indent, one past
  // the default column, which does no harm here as there is no description for it to run into.
  Option("      --no-decode-through-errors", "");
  Option("      --no-silent", "");
  Option("      --no-force", "");
  Option("      --no-seektable", "");
  Option("      --no-delete-input-file", "");
  Option("      --no-replay-gain", "");
  Option("      --no-sector-align", "");
  Option("      --no-lax", "");
  Option("      --no-exhaustive-model-search", "");
  Option("      --no-mid-side", "");
  Option("      --no-adaptive-mid-side", "");
  Option("      --no-qlp-coeff-prec-search", "");
  Option("      --no-padding", "");
  Option("      --no-verify", "");
  Option("      --no-residual-gnuplot", "");
  Option("      --no-residual-text", "");
}

}  // namespace

// Prints the bare name and number on a single line, "ploven 1.1.2" with the present constant,
// without the banner. It goes straight to the standard output and neither reads nor changes
// g_screen.
void ShowVersion() { std::printf("ploven %s\n", kFrontEndVersion); }

// Points g_screen at the requested stream for the length of this screen, so that Banner and Line
// need no stream parameter. The caller must pass an open stream; with no argument the header's
// default is stdout. Everything printed in between has to go through g_screen, which is why Option
// is not used here. The switch is process-wide state, so two screens must not be printed at the
// same time; the front end's lock provides for that.
void ShowUsage(FILE* out) {
  g_screen = out;
  Banner();
  Line("\n");
  Line("This is the short help; for all options use 'ploven --help'; for even more\n");
  Line("instructions use 'ploven --explain'\n");
  Line("\n");
  Line("To encode:\n");
  Line("  ploven [-#] [INPUTFILE [...]]\n");
  Line("\n");
  // The default named here is fixed text, and it recurs in the explanation screen's preset entry.
  // Changing the default preset means editing both places along with the values in
  // FrontEndOptions, where max_lpc_order starts at 8, the same order that -5 lists on the help
  // screen.
  Line("  -# is -0 (fastest compression) to -8 (highest compression); -5 is the default\n");
  Line("\n");
  Line("To decode:\n");
  Line("  ploven -d [INPUTFILE [...]]\n");
  Line("\n");
  Line("To test:\n");
  Line("  ploven -t [INPUTFILE [...]]\n");
  // Has to run before any other screen is shown. ShowHelp and ShowExplain never set g_screen
  // themselves, so without this their Line output would stay on the stream of the last usage
  // screen while their printf output went to stdout. An early return added above would skip it.
  g_screen = stdout;
}

// Gives one line per option, grouped under headings. Headings go out through Line and entries
// through Option; both reach stdout, and so share one buffer and keep their order, as long as
// g_screen has its resting value. The entries are separate texts from those in ShowExplain, so a
// new or changed option has to be edited in both functions.
void ShowHelp() {
  Banner();
  UsageLines();
  Line("general options:\n");
  Option("  -v, --version", "Show the ploven version number");
  Option("  -h, --help", "Show this screen");
  Option("  -H, --explain", "Show detailed explanation of usage and options");
  Option("  -d, --decode", "Decode (the default behavior is to encode)");
  Option("  -t, --test", "Same as -d except no decoded file is written");
  Option("  -a, --analyze", "Same as -d except an analysis file is written");
  Option("  -c, --stdout", "Write output to stdout");
  Option("  -s, --silent", "Do not write runtime encode/decode statistics");
  Option("      --totally-silent", "Do not print anything, including errors");
  Option("  -f, --force", "Force overwriting of output files");
  Option("  -o, --output-name=FILENAME", "Force the output file name");
  Option("      --output-prefix=STRING", "Prepend STRING to output names");
  Option("      --delete-input-file", "Deletes after a successful encode/decode");
  Option("      --skip={#|mm:ss.ss}", "Skip the given initial samples for each input");
  Option("      --until={#|[+|-]mm:ss.ss}", "Stop at the given sample for each input file");
  Line("analysis options:\n");
  Option("      --residual-text", "Include residual signal in text output");
  Option("      --residual-gnuplot", "Generate gnuplot files of residual distribution");
  Line("decoding options:\n");
  Option("  -F, --decode-through-errors", "Continue decoding through stream errors");
  Option("      --cue=[#.#][-[#.#]]", "Set the beginning and ending cuepoints to decode");
  Line("encoding options:\n");
  Option("  -V, --verify", "Verify a correct encoding");
  Option("      --lax", "Allow encoder to generate non-Subset files");
  Option("      --sector-align", "Align multiple files on sector boundaries");
  Option("      --replay-gain", "Calculate ReplayGain & store in Vorbis comments");
  Option("      --cuesheet=FILENAME", "Import cuesheet and store in CUESHEET block");
  Option("  -T, --tag=FIELD=VALUE", "Add a Vorbis comment; may appear multiple times");
  Option("  -S, --seekpoint={#|X|#x|#s}", "Add seek point(s)");
  Option("  -P, --padding=#", "Write a PADDING block of length #");
  // From here to the end of the encoding group the column is 37, because the forms are longer.
  // This one has 35 characters, which leaves two spaces before the description; at the default 31
  // the two would run together. An entry added to this block needs the explicit 37 to line up with
  // its neighbours.
  Option("  -0, --compression-level-0, --fast", "Synonymous with -l 0 -b 1152 -r 2,2", 37);
  Option("  -1, --compression-level-1", "Synonymous with -l 0 -b 1152 -M -r 2,2", 37);
  Option("  -2, --compression-level-2", "Synonymous with -l 0 -b 1152 -m -r 3", 37);
  Option("  -3, --compression-level-3", "Synonymous with -l 6 -b 4608 -r 3,3", 37);
  Option("  -4, --compression-level-4", "Synonymous with -l 8 -b 4608 -M -r 3,3", 37);
  Option("  -5, --compression-level-5", "Synonymous with -l 8 -b 4608 -m -r 3,3", 37);
  Option("  -6, --compression-level-6", "Synonymous with -l 8 -b 4608 -m -r 4", 37);
  Option("  -7, --compression-level-7", "Synonymous with -l 8 -b 4608 -m -e -r 6", 37);
  Option("  -8, --compression-level-8, --best", "Synonymous with -l 12 -b 4608 -m -e -r 6", 37);
  Option("  -b, --blocksize=#", "Specify blocksize in samples", 37);
  Option("  -m, --mid-side", "Accepted; Ploven codes every channel alone", 37);
  Option("  -M, --adaptive-mid-side", "Accepted; Ploven codes every channel alone", 37);
  Option("  -e, --exhaustive-model-search", "Do exhaustive model search (expensive!)", 37);
  Option("  -l, --max-lpc-order=#", "Max LPC order; 0 => only fixed predictors", 37);
  Option("  -p, --qlp-coeff-precision-search", "Exhaustively search LP coeff quantization", 37);
  Option("  -q, --qlp-coeff-precision=#", "Specify precision in bits", 37);
  // The brackets mark the minimum as optional. Preset -5 with "-r 3,3" gives both bounds and so
  // leaves a single order, while preset -6 with "-r 4" gives the maximum alone.
  Option("  -r, --rice-partition-order=[#,]#", "Set [min,]max residual partition order", 37);
  Line("format options:\n");
  // The argument is left out again from here on, so this group returns to column 31.
  Option("      --endian={big|little}", "Set byte order for samples");
  Option("      --channels=#", "Number of channels");
  Option("      --bps=#", "Number of bits per sample");
  Option("      --sample-rate=#", "Sample rate in Hz");
  Option("      --sign={signed|unsigned}", "Sign of samples");
  Option("      --input-size=#", "Size of the raw input in bytes");
  Option("      --force-aiff-format", "Force decoding to AIFF format");
  Option("      --force-raw-format", "Treat input or output as raw samples");
  NegativeOptions();
}

// Opens like the help screen, then adds prose on inputs and outputs and a longer entry for each
// option. The entries are whole literal lines rather than Option calls, since many descriptions
// run over several lines and Option can lay out just one. The alignment is therefore kept by hand
// inside the strings.
void ShowExplain() {
  Banner();
  UsageLines();
  Line("For encoding:\n");
  Line("  The input file(s) may be a PCM RIFF WAVE file, AIFF file, or raw samples.\n");
  Line("  The output file(s) will be in Ploven format.\n");
  Line("\n");
  Line("For decoding, the reverse is true.\n");
  Line("\n");
  Line("A single INPUTFILE may be - for stdin. No INPUTFILE implies stdin. Use of\n");
  Line("stdin implies -c (write to stdout). Normally you should use:\n");
  Line("   ploven [options] -o outfilename  or  ploven -d [options] -o outfilename\n");
  Line("instead of:\n");
  Line("   ploven [options] > outfilename   or  ploven -d [options] > outfilename\n");
  Line("since the former allows ploven to seek backwards to write the STREAMINFO or\n");
  Line("RIFF WAVE header contents when necessary.\n");
  Line("\n");
  Line("ploven checks for the presence of a AIFF/WAVE header to decide whether or not to\n");
  Line("treat an input file as AIFF/WAVE format or raw samples. If any input file is\n");
  Line("raw you must specify the format options --endian, --sign, --channels, --bps,\n");
  Line("and --sample-rate.\n");
  Line("\n");
  Line("general options:\n");
  // Descriptions start after 31 characters, the same column that Option uses by default: 15
  // characters of forms and 16 typed spaces here. Continuation lines begin with 31 spaces to
  // match, so rewording an entry means counting the spaces again.
  Line("  -v, --version                Show the ploven version number\n");
  Line("  -h, --help                   Show basic usage and a list of all options\n");
  Line("  -H, --explain                Show this screen\n");
  Line("  -d, --decode                 Decode (the default behavior is to encode)\n");
  Line("  -t, --test                   Same as -d except no decoded file is written,\n");
  Line("                               with some additional checks.\n");
  Line("  -a, --analyze                Same as -d except an analysis file is written\n");
  Line("  -c, --stdout                 Write output to stdout\n");
  Line("  -s, --silent                 Do not write runtime encode/decode statistics\n");
  Line("      --totally-silent         Do not print anything of any kind, including\n");
  Line("                               warnings or errors. The exit code will be the\n");
  Line("                               only way to determine successful completion.\n");
  Line("  -f, --force                  Force overwriting of output files\n");
  Line("  -o, --output-name=FILENAME   Force the output file name; usually ploven just\n");
  Line("                               changes the extension. May only be used when\n");
  Line("                               encoding a single file. May not be used in\n");
  Line("                               conjunction with --output-prefix.\n");
  Line("      --output-prefix=STRING   Prefix each output file name with the given\n");
  Line("                               STRING. This can be useful for encoding or\n");
  Line("                               decoding files to a different directory. Make\n");
  Line("                               sure if your STRING is a path name that it ends\n");
  Line("                               with a '/' slash.\n");
  Line("      --delete-input-file      Automatically delete the input file after a\n");
  Line("                               successful encode or decode. If there was an\n");
  Line("                               error (including a verify error) the input file\n");
  Line("                               is left intact.\n");
  Line("      --skip={#|mm:ss.ss}      Skip the first # samples of each input file; can\n");
  Line("                               be used both for encoding and decoding. The\n");
  Line("                               alternative form mm:ss.ss can be used to specify\n");
  Line("                               minutes, seconds, and fractions of a second.\n");
  // These forms fill all 31 characters by themselves, so the description starts two spaces later,
  // at 33, while its continuation lines keep to 31. The long -e, -p and -r entries below are set
  // the same way.
  Line("      --until={#|[+|-]mm:ss.ss}  Stop at the given sample number for each input\n");
  // The end point is exclusive. As worded, --skip=100 with --until=150 leaves samples 100 to 149,
  // which is 50 samples.
  Line("                               file. The given sample number is not included\n");
  Line("                               in the decoded output. A + or - prefix makes\n");
  Line("                               the value relative to the --skip point or the\n");
  Line("                               end of the input.\n");
  Line("analysis options:\n");
  Line("      --residual-text          Include residual signal in text output. This\n");
  Line("                               will make the file very big, much larger than\n");
  Line("                               even the decoded file.\n");
  Line("      --residual-gnuplot       Generate gnuplot files of residual distribution\n");
  Line("                               of each subframe\n");
  Line("decoding options:\n");
  Line("  -F, --decode-through-errors  By default ploven stops decoding with an error\n");
  Line("                               and removes the partially decoded file if it\n");
  Line("                               encounters a bitstream error. With -F, errors are\n");
  Line("                               still printed but ploven will continue decoding\n");
  Line("                               to completion. Note that errors may cause the\n");
  Line("                               decoded audio to be missing some samples or have\n");
  Line("                               silent sections.\n");
  Line("      --cue=[#.#][-[#.#]]      Set the beginning and ending cuepoints to decode.\n");
  Line("                               The optional first #.# is the track and index\n");
  Line("                               point at which decoding will start; the default\n");
  Line("                               is the beginning of the stream. The optional\n");
  Line("                               second #.# is the track and index point at which\n");
  Line("                               decoding will end; the default is the end of the\n");
  Line("                               stream. Needs a CUESHEET block in the stream.\n");
  Line("encoding options:\n");
  Line("  -V, --verify                 Verify a correct encoding by decoding the output\n");
  Line("                               in parallel and comparing to the original\n");
  Line("      --lax                    Allow encoder to generate non-Subset files\n");
  Line("      --sector-align           Align encoding of multiple CD format WAVE files\n");
  Line("                               on sector boundaries.\n");
  Line("      --replay-gain            Calculate ReplayGain values and store them as\n");
  Line("                               Vorbis comments. Only mono and stereo input is\n");
  Line("                               supported.\n");
  Line("      --cuesheet=FILENAME      Import the given cue sheet file and store it in a\n");
  Line("                               CUESHEET metadata block.\n");
  Line("  -T, --tag=FIELD=VALUE        Add a Vorbis comment. Make sure to quote the\n");
  Line("                               comment if necessary. This option may appear\n");
  Line("                               more than once to add several comments.\n");
  Line("  -S, --seekpoint={#|X|#x|#s}  Include a point or points in a SEEKTABLE:\n");
  // The four forms are indented by 7 instead of being set in the description column, so that they
  // read as a small table; the general text then resumes at column 31.
  Line("       #  : a specific sample number for a seek point\n");
  Line("       X  : a placeholder point (always goes at the end of the SEEKTABLE)\n");
  Line("       #x : # evenly spaced seekpoints, the first being at sample 0\n");
  Line("       #s : a seekpoint every # seconds; # does not have to be a whole number\n");
  Line("                               You may use many -S options; the resulting\n");
  Line("                               SEEKTABLE will be the unique-ified union of all\n");
  Line("                               such values. With no -S options, ploven\n");
  Line("                               defaults to '-S 10s'. Use --no-seektable for no\n");
  Line("                               SEEKTABLE at all.\n");
  Line("  -P, --padding=#              Tell the encoder to write a PADDING metadata\n");
  Line("                               block of the given length (in bytes) after the\n");
  // The 4096 is typed into the text, not read from the option store. It agrees with the initial
  // value of padding in FrontEndOptions, and the two have to be changed together.
  Line("                               STREAMINFO block. The default is 4096 bytes.\n");
  // The two defaults fit the preset list on the help screen: -0 to -2 pair -l 0 with 1152, and -3
  // to -8 pair a higher order with 4608.
  Line("  -b, --blocksize=#            Specify the block size in samples; the default\n");
  Line("                               is 1152 for -l 0, else 4608; must be one of 192,\n");
  Line("                               576, 1152, 2304, 4608, 256, 512, 1024, 2048,\n");
  Line("                               4096 (and 8192, 16384, or 32768 with --lax)\n");
  Line("  -0 ... -8                    Compression presets from fastest (-0) to highest\n");
  Line("                               compression (-8); -5 is the default; --fast is\n");
  Line("                               -0 and --best is -8\n");
  Line("  -m, --mid-side               Accepted for compatibility; a Ploven frame codes\n");
  Line("                               every channel on its own\n");
  Line("  -M, --adaptive-mid-side      Accepted for compatibility, like -m\n");
  Line("  -e, --exhaustive-model-search  Do exhaustive model search (expensive!)\n");
  Line("  -l, --max-lpc-order=#        Max LPC order; 0 => only fixed predictors\n");
  Line("  -p, --qlp-coeff-precision-search  Do exhaustive search of LP coefficient\n");
  Line("                               quantization (expensive!); overrides -q\n");
  // The adjacent literals join into one format string, with %u filled by the unsigned 5u, so the
  // screen reads "minimum is 5". Line would print the %u as it stands. Unlike in the Line texts
  // around it, a literal percent sign added here would have to be doubled. The output goes to
  // stdout directly, which is where g_screen points during this screen.
  std::printf(
      "  -q, --qlp-coeff-precision=#  Precision of the quantized linear-predictor\n"
      "                               coefficients, 0 => let encoder decide (the\n"
      "                               minimum is %u, the default is -q 0)\n",
      5u);
  Line("  -r, --rice-partition-order=[#,]#  Set [min,]max residual partition order\n");
  Line("format options:\n");
  Line("      --endian={big|little}    Set byte order for samples\n");
  Line("      --channels=#             Number of channels\n");
  Line("      --bps=#                  Number of bits per sample\n");
  Line("      --sample-rate=#          Sample rate in Hz\n");
  // At 30 characters these forms leave room for a single space before column 31, so a longer value
  // name would push the description out of line.
  Line("      --sign={signed|unsigned} Sign of samples (the default is signed)\n");
  Line("      --input-size=#           Size of the raw input in bytes. If you are\n");
  Line("                               encoding raw samples from stdin, you must set\n");
  Line("                               this option in order to be able to use --skip,\n");
  Line("                               --until, --cuesheet, or other options that need\n");
  Line("                               to know the size of the input beforehand.\n");
  Line("      --force-aiff-format      Force the decoder to output AIFF format. This\n");
  Line("                               option is not needed if the output filename (as\n");
  Line("                               set by -o) ends with .aif or .aiff.\n");
  Line("      --force-raw-format       Force input (when encoding) or output (when\n");
  Line("                               decoding) to be treated as raw samples\n");
  NegativeOptions();
}

}  // namespace ploven
