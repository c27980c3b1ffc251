// velmorin-render: plays a Standard MIDI file through a VST 2 instrument and writes a WAV file.
//
//   velmorin-render [--rate HZ] [--block N] [--tail SECONDS] [--preset FILE] PLUGIN.so IN.mid
//                   OUT.wav
//
// The plug-in is loaded with dlopen and created through its VST 2 entry exactly as a host
// does. Events are placed at their exact sample, following the file's tempo changes; the
// render goes on for the tail after the last event. Prints a summary (length, peak and RMS
// per channel, CPU cost as % of one core). Exit status 0 on success, 1 on any failure (with
// a message; no output file is left behind).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/library/foundation_library.h"
#include "foundation/music/music_library.h"
#include "tools/render/render.h"

namespace {

int Usage(const char* message) {
  if (message) std::fprintf(stderr, "velmorin-render: %s\n", message);
  std::fprintf(stderr,
               "usage: velmorin-render [--rate HZ] [--block N] [--tail SECONDS] [--preset FILE] "
               "PLUGIN.so IN.mid OUT.wav\n");
  return 1;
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

}  // namespace

int main(int argc, char** argv) {
  render::Options options;
  std::string preset;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    double number = 0.0;
    if (arg == "--rate") {
      const char* v = value("--rate");
      if (!v || !ParseNumber(v, 8000.0, 384000.0, &number)) return Usage("bad --rate");
      options.sampleRate = number;
    } else if (arg == "--block") {
      const char* v = value("--block");
      if (!v || !ParseNumber(v, 1.0, 65536.0, &number) || number != std::floor(number)) {
        return Usage("bad --block");
      }
      options.blockSize = static_cast<int32_t>(number);
    } else if (arg == "--tail") {
      const char* v = value("--tail");
      if (!v || !ParseNumber(v, 0.0, 600.0, &number)) return Usage("bad --tail");
      options.tailSeconds = number;
    } else if (arg == "--preset") {
      const char* v = value("--preset");
      if (!v) return Usage("--preset needs a file");
      preset = v;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return Usage(("unknown option " + arg).c_str());
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 3) return Usage(nullptr);
  const std::string& pluginPath = positional[0];
  const std::string& midiPath = positional[1];
  const std::string& outPath = positional[2];

  VFoundation::InitializeLibrary();
  VMusic::InitializeLibrary();
  int status = 1;
  {
    std::vector<render::TimedEvent> events;
    std::string error;
    if (!render::LoadMidiEvents(midiPath, options.sampleRate, &events, &error)) {
      std::fprintf(stderr, "velmorin-render: %s\n", error.c_str());
    } else if (auto host = vsthost::VstHost::Load(pluginPath, &error); !host) {
      std::fprintf(stderr, "velmorin-render: %s\n", error.c_str());
    } else if (!StartHost(*host, options, preset, &error)) {
      std::fprintf(stderr, "velmorin-render: %s\n", error.c_str());
      host->Close();
    } else {
      host->SetTransport(120.0, true);
      const double seconds = events.empty() ? 0.0 : events.back().frame / options.sampleRate;
      int lastTenth = 0;
      if (seconds + options.tailSeconds > 30.0) {
        options.progress = [&](int64_t done, int64_t total) {
          const int tenth = static_cast<int>(10 * done / std::max<int64_t>(total, 1));
          if (tenth > lastTenth) {
            lastTenth = tenth;
            std::printf("rendering %s: %d%%\n", outPath.c_str(), tenth * 10);
            std::fflush(stdout);
          }
        };
      }
      const render::Result result = render::RenderEvents(*host, events, options);
      host->Close();
      if (!render::WriteWav(outPath, result, options.sampleRate, &error)) {
        std::fprintf(stderr, "velmorin-render: %s\n", error.c_str());
      } else {
        const double length = static_cast<double>(result.left.size()) / options.sampleRate;
        std::printf("%s: %.3f s (%zu frames) at %.0f Hz, block %d, %zu events\n", outPath.c_str(),
                    length, result.left.size(), options.sampleRate, options.blockSize,
                    events.size());
        const char* names[] = {"left", "right"};
        const std::vector<float>* channels[] = {&result.left, &result.right};
        for (int c = 0; c < 2; ++c) {
          const render::Level level = render::Measure(*channels[c]);
          std::printf("  %-5s peak %.4f (%.1f dBFS)  RMS %.4f (%.1f dBFS)\n", names[c], level.peak,
                      Decibels(level.peak), level.rms, Decibels(level.rms));
        }
        const double cpu = length > 0.0 ? 100.0 * result.processSeconds / length : 0.0;
        std::printf("  CPU %.3f %% of one core (%.3f s of processing)\n", cpu,
                    result.processSeconds);
        status = 0;
      }
    }
  }
  // The libraries stay up until the process ends (their shut-down reports live objects).
  return status;
}
