// velmorin-render: plays a Standard MIDI file through a VST 2 instrument and writes a WAV file.
//
//   velmorin-render [--rate HZ] [--block N] [--tail SECONDS] [--preset FILE] [--stopped]
//                   PLUGIN.so IN.mid OUT.wav
//
// The plug-in is loaded with dlopen and created through its VST 2 entry exactly as a host
// does. Events are placed at their exact sample, following the file's tempo changes; the
// render goes on for the tail after the last event. Prints a summary (length, peak and RMS
// per channel, CPU cost as % of one core). The render streams to the file block by block, so
// its memory does not grow with its length; renders longer than an hour are refused. Exit
// status 0 on success, 1 on any failure (with a message; no output file is left behind).
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/library/foundation_library.h"
#include "foundation/music/music_library.h"
#include "tools/render/render.h"

namespace {

// The usage text on the stream; with a message (to the error stream) the run failed.
int Usage(const char* message, std::FILE* stream = stderr) {
  if (message) std::fprintf(stderr, "velmorin-render: %s\n", message);
  std::fprintf(stream,
               "usage: velmorin-render [--rate HZ] [--block N] [--tail SECONDS] [--preset FILE] "
               "[--stopped] [--] PLUGIN.so IN.mid OUT.wav\n"
               "Plays IN.mid through the VST 2 instrument PLUGIN.so and writes a 32-bit float "
               "stereo WAV.\n"
               "Renders longer than %.0f seconds (the file's events and the tail) are refused.\n"
               "  --rate HZ       the sample rate, a whole number from 8000 to 384000 "
               "(default 44100)\n"
               "  --block N       the host's block size, 1 to 65536 (default 512)\n"
               "  --tail SECONDS  the time rendered after the last event, 0 to 600 (default 2)\n"
               "  --preset FILE   a preset of the instrument, restored as a host restores a "
               "session\n"
               "  --stopped       the host's transport stands, as while a song is stopped "
               "(default: it plays)\n",
               render::kMaxRenderSeconds);
  return 1;
}

// True when both names lead to the same existing file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ParseNumber(const char* text, double minimum, double maximum, double* value) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v) || v < minimum || v > maximum) return false;
  *value = v;
  return true;
}

// As a host restoring a session: open, rate and block size, the saved state, then resume.
bool StartHost(vsthost::VstHost& host, const render::Options& options, const std::string& preset,
               std::string* error) {
  host.Dispatch(vst::effOpen);
  host.SetSampleRate(static_cast<float>(options.sampleRate));
  host.SetBlockSize(options.blockSize);
  if (!preset.empty() && !render::ApplyPresetFile(host, preset, error)) return false;
  host.Resume();
  return true;
}

double Decibels(double x) { return x > 0.0 ? 20.0 * std::log10(x) : -INFINITY; }

int Run(render::Options options, const std::string& preset, bool playing,
        const std::string& pluginPath, const std::string& midiPath, const std::string& outPath) {
  for (const std::string* input : {&pluginPath, &midiPath, &preset}) {
    if (!input->empty() && SameFile(outPath, *input)) {
      std::fprintf(stderr, "velmorin-render: the output %s is the input %s\n", outPath.c_str(),
                   input->c_str());
      return 1;
    }
  }
  std::vector<render::TimedEvent> events;
  render::MidiSummary midi;
  std::string error;
  if (!render::LoadMidiEvents(midiPath, options.sampleRate, &events, &error, &midi)) {
    std::fprintf(stderr, "velmorin-render: %s\n", error.c_str());
    return 1;
  }
  if (midi.notes == 0) {
    std::fprintf(stderr, "velmorin-render: warning: %s holds no notes\n", midiPath.c_str());
  }
  const int64_t total = render::RenderLength(events, options);
  const double seconds = static_cast<double>(total) / options.sampleRate;
  if (seconds > render::kMaxRenderSeconds) {
    std::fprintf(stderr,
                 "velmorin-render: the render would last %.0f s, longer than the limit of %.0f s\n",
                 seconds, render::kMaxRenderSeconds);
    return 1;
  }
  auto host = vsthost::VstHost::Load(pluginPath, &error);
  if (!host) {
    std::fprintf(stderr, "velmorin-render: %s\n", error.c_str());
    return 1;
  }
  const vst::AEffect* effect = host->Effect();
  if ((effect->flags & vst::kEffFlagsIsSynth) == 0 || effect->numOutputs < 1) {
    std::fprintf(stderr,
                 "velmorin-render: %s is not an instrument: it plays no MIDI into audio outputs "
                 "(an effect or analyser cannot render a MIDI file)\n",
                 pluginPath.c_str());
    host->Close();
    return 1;
  }
  if (!StartHost(*host, options, preset, &error)) {
    std::fprintf(stderr, "velmorin-render: %s\n", error.c_str());
    host->Close();
    return 1;
  }
  host->SetTransport(120.0, playing);
  render::WavStream out;
  if (!out.Open(outPath, options.sampleRate, &error)) {
    std::fprintf(stderr, "velmorin-render: %s\n", error.c_str());
    host->Close();
    return 1;
  }
  int lastTenth = 0;
  if (seconds > 30.0) {
    options.progress = [&](int64_t done, int64_t all) {
      const int tenth = static_cast<int>(10 * done / std::max<int64_t>(all, 1));
      if (tenth > lastTenth) {
        lastTenth = tenth;
        std::printf("rendering %s: %d%%\n", outPath.c_str(), tenth * 10);
        std::fflush(stdout);
      }
    };
  }
  render::Summary summary;
  const bool rendered = render::StreamEvents(
      *host, events, options,
      [&](const float* l, const float* r, int32_t frames) { return out.Write(l, r, frames); },
      &summary);
  host->Close();
  // A refused block leaves its reason with the stream; Finish reports it.
  if (!out.Finish(&error) || !rendered) {
    std::fprintf(stderr, "velmorin-render: %s\n",
                 error.empty() ? ("cannot write " + outPath).c_str() : error.c_str());
    return 1;
  }
  const double length = static_cast<double>(summary.frames) / options.sampleRate;
  std::printf("%s: %.3f s (%lld frames) at %.0f Hz, block %d, %zu events\n", outPath.c_str(),
              length, static_cast<long long>(summary.frames), options.sampleRate, options.blockSize,
              events.size());
  const char* names[] = {"left", "right"};
  const render::Level levels[] = {summary.left, summary.right};
  for (int c = 0; c < 2; ++c) {
    std::printf("  %-5s peak %.4f (%.1f dBFS)  RMS %.4f (%.1f dBFS)\n", names[c], levels[c].peak,
                Decibels(levels[c].peak), levels[c].rms, Decibels(levels[c].rms));
  }
  const double cpu = length > 0.0 ? 100.0 * summary.processSeconds / length : 0.0;
  std::printf("  CPU %.3f %% of one core (%.3f s of processing)\n", cpu, summary.processSeconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  render::Options options;
  std::string preset;
  bool playing = true;
  std::vector<std::string> positional;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    double number = 0.0;
    // After "--" every argument is a file name, and so is "-" or anything not led by "-".
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage(nullptr, stdout);
      return 0;
    } else if (arg == "--rate") {
      // Whole rates only: the file's header holds a whole number of frames per second, and
      // events placed at a fractional rate would drift from it.
      const char* v = value();
      if (!v || !ParseNumber(v, 8000.0, 384000.0, &number) || number != std::floor(number)) {
        return Usage("bad --rate (a whole number of hertz from 8000 to 384000)");
      }
      options.sampleRate = number;
    } else if (arg == "--block") {
      const char* v = value();
      if (!v || !ParseNumber(v, 1.0, 65536.0, &number) || number != std::floor(number)) {
        return Usage("bad --block");
      }
      options.blockSize = static_cast<int32_t>(number);
    } else if (arg == "--tail") {
      const char* v = value();
      if (!v || !ParseNumber(v, 0.0, 600.0, &number)) return Usage("bad --tail");
      options.tailSeconds = number;
    } else if (arg == "--preset") {
      const char* v = value();
      if (!v) return Usage("--preset needs a file");
      preset = v;
    } else if (arg == "--stopped") {
      playing = false;
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }
  if (positional.size() != 3) return Usage(nullptr);

  VFoundation::InitializeLibrary();
  VMusic::InitializeLibrary();
  int status = 1;
  try {
    status = Run(options, preset, playing, positional[0], positional[1], positional[2]);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "velmorin-render: out of memory\n");
    status = 1;
  }
  // The libraries stay up until the process ends (their shut-down reports live objects).
  return status;
}
