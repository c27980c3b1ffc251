// Rendering a Standard MIDI file through a VST 2 instrument: the file's notes and controller
// changes become sample-exact events (following the file's tempo changes), which a VstHost
// hands to the plug-in block by block; the output is written to a WAV file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

// The tempo changes of a Standard MIDI file, in time order (empty for none, for SMPTE time or
// for a file that cannot be read). Reads only what the data holds.
std::vector<TempoChange> ReadTempoMap(const std::vector<uint8_t>& bytes);
// Seconds at a time in quarter notes under the tempo map (120 BPM before the first change).
double QuarterToSeconds(const std::vector<TempoChange>& map, double quarter);

// What a MIDI file holds beside its events.
struct MidiSummary {
  int32_t notes = 0;  // note starts
  bool smpte = false;
};

// The notes and controller changes of the file at the sample rate, in time order; events at
// the same time keep the file's order (by track, then within the track). Ticks become
// seconds under the file's tempo changes, or under its SMPTE frame rate. False with a
// message naming the damage when the file cannot be read as a MIDI file, when a track ends
// before its announced length or the file holds fewer tracks than its header announces. A
// track whose last event is cut inside its own length is read as far as it goes; notes the
// file never releases end with its last event of any kind (a text or the end of a track
// counts).
bool LoadMidiEvents(const std::string& path, double sampleRate, std::vector<TimedEvent>* events,
                    std::string* error, MidiSummary* summary = nullptr);

// The events of a score under a tempo map: notes and controller changes, in time order (at
// one frame in the score's order). Notes whose key lies outside 0 to 127 send nothing.
void ScoreToEvents(const VMusic::VScore& score, const std::vector<TempoChange>& map,
                   double sampleRate, std::vector<TimedEvent>* events);

// The longest render the tool makes, events and tail together.
constexpr double kMaxRenderSeconds = 3600.0;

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

// Peak and RMS of a channel.
struct Level {
  float peak = 0.0f;
  double rms = 0.0;
};
Level Measure(const std::vector<float>& channel);

// Peak and RMS gathered block by block.
class LevelMeter {
 public:
  void Add(const float* samples, int32_t count);
  Level Get() const;

 private:
  float m_peak = 0.0f;
  double m_sum = 0.0;
  int64_t m_count = 0;
};

// What a streamed render produced.
struct Summary {
  int64_t frames = 0;
  double processSeconds = 0.0;
  Level left;
  Level right;
};

// Receives each rendered block's two channels; false stops the render.
using BlockSink = std::function<bool(const float* left, const float* right, int32_t frames)>;

// The frames a render of the events takes: to the last event plus the tail.
int64_t RenderLength(const std::vector<TimedEvent>& events, const Options& options);

// Plays the events through the loaded plug-in (already started at the options' rate and
// block size) until the last event plus the tail, handing every block to the sink: memory
// does not grow with the render's length. The plug-in gets a zeroed buffer for each input
// and a buffer for each output it declares; the first two outputs are the sink's channels
// (a single output feeds both). False when the sink refuses a block.
bool StreamEvents(vsthost::VstHost& host, const std::vector<TimedEvent>& events,
                  const Options& options, const BlockSink& sink, Summary* summary);

// StreamEvents into memory, for tests and short renders.
Result RenderEvents(vsthost::VstHost& host, const std::vector<TimedEvent>& events,
                    const Options& options);

// The header of a 32-bit float stereo WAV file of that many frames: a RIFF file while its
// sizes fit 32 bits, an RF64 file (with the 64-bit sizes in its "ds64" chunk) beyond 4 GiB.
// Both forms have the same length, so the samples start at one place whatever the length.
constexpr size_t kWavHeaderBytes = 94;
std::array<uint8_t, kWavHeaderBytes> WavHeader(int64_t frames, int32_t sampleRate);

// A 32-bit float stereo WAV file written block by block through a temporary file beside the
// target, so that a failed or abandoned write leaves what was there and no partial file. A
// device (/dev/null) is written in place.
class WavStream {
 public:
  WavStream();
  WavStream(const WavStream&) = delete;
  WavStream& operator=(const WavStream&) = delete;
  ~WavStream();

  bool Open(const std::string& path, double sampleRate, std::string* error);
  bool Write(const float* left, const float* right, int32_t frames);
  // Completes the file and replaces the target; false with a message (a full disk says so).
  bool Finish(std::string* error);
  void Abandon();
  const std::string& Error() const { return m_error; }

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::string m_error;
};

// Writes a whole render as WavStream does; false with a message.
bool WriteWav(const std::string& path, const Result& result, double sampleRate, std::string* error);

// Hands a preset file to the plug-in as a host restoring a session does: its bytes as a
// program chunk (effSetChunk with index 1). Call it after effOpen and before resume. False
// with a message when the file cannot be read or is empty, or the plug-in did not take it.
bool ApplyPresetFile(vsthost::VstHost& host, const std::string& path, std::string* error);

}  // namespace render
