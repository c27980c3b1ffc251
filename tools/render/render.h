// Rendering a Standard MIDI file through a VST 2 instrument: the file's notes and controller
// changes become sample-exact events (following the file's tempo changes), which a VstHost
// hands to the plug-in block by block; the output is written to a WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/vsthost/vst_host.h"

namespace VMusic {
class VScore;
}

namespace render {

// One MIDI event at an absolute sample position.
struct TimedEvent {
  int64_t frame;
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
};

// A tempo change: from `quarter` (in quarter notes) on, `microsPerQuarter`.
struct TempoChange {
  double quarter;
  uint32_t microsPerQuarter;
};

// The tempo changes of a Standard MIDI file, in time order (empty for none or a file that
// cannot be read). Reads only what the data holds; malformed tracks end the scan.
std::vector<TempoChange> ReadTempoMap(const std::vector<uint8_t>& bytes);
// Seconds at a time in quarter notes under the tempo map (120 BPM before the first change).
double QuarterToSeconds(const std::vector<TempoChange>& map, double quarter);

// The events of the file at the sample rate, sorted by frame (releases before starts at the
// same frame); false with a message when the file cannot be read as a MIDI file.
bool LoadMidiEvents(const std::string& path, double sampleRate, std::vector<TimedEvent>* events,
                    std::string* error);
// The events of a score under a tempo map, as LoadMidiEvents gives them. Notes whose key lies
// outside 0 to 127 send nothing.
void ScoreToEvents(const VMusic::VScore& score, const std::vector<TempoChange>& map,
                   double sampleRate, std::vector<TimedEvent>* events);

struct Options {
  double sampleRate = 44100.0;
  int32_t blockSize = 512;
  double tailSeconds = 2.0;
  // Block sizes taken in turn when not empty (tests use varying host blocks).
  std::vector<int32_t> blockPattern;
  // Called after every block with the frames done and the total.
  std::function<void(int64_t done, int64_t total)> progress;
};

struct Result {
  std::vector<float> left;
  std::vector<float> right;
  double processSeconds = 0.0;  // time spent in the plug-in's processReplacing
};

// Plays the events through the loaded plug-in (already started at the options' rate and
// block size) and renders until the last event plus the tail.
Result RenderEvents(vsthost::VstHost& host, const std::vector<TimedEvent>& events,
                    const Options& options);

// Writes a 32-bit float stereo WAV file through a temporary file beside it, so that a
// failed write leaves no file; false with a message.
bool WriteWav(const std::string& path, const Result& result, double sampleRate, std::string* error);

// Hands a preset file to the plug-in as a host restoring a session does: its bytes as a
// program chunk (effSetChunk with index 1). Call it after effOpen and before resume. False
// with a message when the file cannot be read or is empty.
bool ApplyPresetFile(vsthost::VstHost& host, const std::string& path, std::string* error);

// Peak and RMS of a channel.
struct Level {
  float peak = 0.0f;
  double rms = 0.0;
};
Level Measure(const std::vector<float>& channel);

}  // namespace render
