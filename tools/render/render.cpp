#include "tools/render/render.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/music/midi_file.h"
#include "foundation/music/midi_status.h"
#include "foundation/music/note.h"
#include "foundation/music/score.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace render {

namespace {

constexpr uint32_t kDefaultMicrosPerQuarter = 500000;  // 120 BPM
// The most buffers a plug-in may ask for on either side.
constexpr int32_t kMaxChannels = 64;

uint32_t ReadBig(const uint8_t* p, int32_t bytes) {
  uint32_t value = 0;
  for (int32_t i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

// A variable-length quantity; false when it runs past the end or past four bytes.
bool ReadVarLen(const uint8_t*& p, const uint8_t* end, uint32_t* value) {
  uint32_t v = 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (p >= end) return false;
    const uint8_t byte = *p++;
    v = (v << 7) | (byte & 0x7Fu);
    if ((byte & 0x80u) == 0) {
      *value = v;
      return true;
    }
  }
  return false;
}

// The whole regular file, at most `limit` bytes. False with errno's reason as text (a FIFO,
// a device or a folder is refused without waiting for a writer; a longer file is "too large").
bool ReadRegularFile(const std::string& path, size_t limit, std::vector<char>* bytes,
                     std::string* reason) {
  const int descriptor = platform::OpenRegularFile(path.c_str());
  if (descriptor < 0) {
    *reason = errno == EINVAL ? "not a regular file" : std::strerror(errno);
    return false;
  }
  bytes->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = std::strerror(errno);
      ::close(descriptor);
      return false;
    }
    if (n == 0) break;
    if (bytes->size() + static_cast<size_t>(n) > limit) {
      *reason = "too large";
      ::close(descriptor);
      return false;
    }
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  ::close(descriptor);
  return true;
}

struct RawEvent {
  uint64_t tick;
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
};

struct RawTempo {
  uint64_t tick;
  uint32_t microsPerQuarter;
};

// A Standard MIDI file taken apart: its time base, its notes and controller changes and its
// tempo changes, each list in the file's order (track by track).
struct ParsedMidi {
  uint32_t division = 0;  // ticks per quarter note, or the raw SMPTE word
  bool smpte = false;
  double ticksPerSecond = 0.0;  // SMPTE time only
  std::vector<RawEvent> events;
  std::vector<RawTempo> tempos;
  // The time of the file's last event of any kind (meta events and the end of a track too).
  uint64_t lastTick = 0;
};

// Reads one track's events as far as they go inside the track's own length.
void ScanTrack(const uint8_t* p, const uint8_t* end, ParsedMidi* midi) {
  uint64_t tick = 0;
  uint8_t running = 0;
  while (p < end) {
    uint32_t delta = 0;
    if (!ReadVarLen(p, end, &delta) || p >= end) return;
    tick += delta;
    midi->lastTick = std::max(midi->lastTick, tick);
    uint8_t status = *p;
    if (status & 0x80u) {
      ++p;
    } else if (running == 0) {
      return;  // data without a status
    } else {
      status = running;
    }
    if (status == 0xFF) {
      if (p >= end) return;
      const uint8_t type = *p++;
      uint32_t length = 0;
      if (!ReadVarLen(p, end, &length) || length > static_cast<uint32_t>(end - p)) return;
      if (type == 0x51 && length == 3) {
        const uint32_t micros = ReadBig(p, 3);
        if (micros != 0) midi->tempos.push_back({tick, micros});
      }
      if (type == 0x2F) return;
      p += length;
    } else if (status == 0xF0 || status == 0xF7) {
      uint32_t length = 0;
      if (!ReadVarLen(p, end, &length) || length > static_cast<uint32_t>(end - p)) return;
      p += length;
    } else if (status >= 0xF0) {
      // System common messages without data in a file: nothing more to skip.
    } else {
      running = status;
      const int32_t dataBytes = VMusic::MidiDataBytes(status);
      // A running-status event's first data byte is the one already at p.
      if (end - p < dataBytes) return;
      const uint8_t data1 = p[0] & 0x7Fu;
      const uint8_t data2 = dataBytes > 1 ? p[1] & 0x7Fu : 0;
      p += dataBytes;
      const uint8_t kind = status & 0xF0u;
      const uint8_t channel = status & 0x0Fu;
      if (kind == 0x90 && data2 > 0) {
        midi->events.push_back({tick, static_cast<uint8_t>(0x90 | channel), data1, data2});
      } else if (kind == 0x80 || kind == 0x90) {
        midi->events.push_back({tick, static_cast<uint8_t>(0x80 | channel), data1, 0});
      } else if (kind == 0xB0) {
        midi->events.push_back({tick, status, data1, data2});
      }
    }
  }
}

// Takes the file apart. With `strict`, a track that ends before its announced length or a
// missing track is damage (false with a message naming it); otherwise what is there is read.
bool ParseMidi(const std::vector<uint8_t>& bytes, bool strict, ParsedMidi* midi,
               std::string* damage) {
  const uint8_t* p = bytes.data();
  const uint8_t* end = p + bytes.size();
  if (bytes.size() < 14 || std::string(reinterpret_cast<const char*>(p), 4) != "MThd") {
    *damage = "no MIDI header";
    return false;
  }
  const uint32_t headerLength = ReadBig(p + 4, 4);
  const uint32_t announced = ReadBig(p + 10, 2);
  midi->division = ReadBig(p + 12, 2);
  if (headerLength < 6 || headerLength > bytes.size() - 8) {
    *damage = "a damaged MIDI header";
    return false;
  }
  if (midi->division == 0) {
    *damage = "a time division of 0";
    return false;
  }
  if (midi->division & 0x8000u) {
    // SMPTE time: frames per second (a negative byte) and ticks per frame.
    const int32_t fps = -static_cast<int32_t>(static_cast<int8_t>(midi->division >> 8));
    const uint32_t perFrame = midi->division & 0xFFu;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0) {
      *damage = "an unknown SMPTE time division";
      return false;
    }
    midi->smpte = true;
    const double frameRate = fps == 29 ? 30000.0 / 1001.0 : fps;
    midi->ticksPerSecond = frameRate * perFrame;
  }
  p += 8 + headerLength;
  uint32_t tracks = 0;
  while (end - p >= 8) {
    const bool isTrack = std::string(reinterpret_cast<const char*>(p), 4) == "MTrk";
    const uint32_t length = ReadBig(p + 4, 4);
    const auto room = static_cast<uint32_t>(end - p - 8);
    if (length > room) {
      if (strict && isTrack) {
        *damage = "track " + std::to_string(tracks + 1) + " ends before its announced length (" +
                  std::to_string(room) + " of " + std::to_string(length) + " bytes)";
        return false;
      }
      if (isTrack) {
        ++tracks;
        ScanTrack(p + 8, end, midi);
      }
      break;
    }
    if (isTrack) {
      ++tracks;
      ScanTrack(p + 8, p + 8 + length, midi);
    }
    p += 8 + length;
  }
  if (strict && tracks < announced) {
    *damage = "the file holds " + std::to_string(tracks) + " track" + (tracks == 1 ? "" : "s") +
              ", its header announces " + std::to_string(announced);
    return false;
  }
  // Time order; equal times keep the file's order.
  auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
  std::stable_sort(midi->events.begin(), midi->events.end(), byTick);
  std::stable_sort(midi->tempos.begin(), midi->tempos.end(), byTick);
  return true;
}

}  // namespace

std::vector<TempoChange> ReadTempoMap(const std::vector<uint8_t>& bytes) {
  std::vector<TempoChange> map;
  ParsedMidi midi;
  std::string damage;
  // SMPTE time divisions carry no tempo: quarter-note times do not apply.
  if (!ParseMidi(bytes, false, &midi, &damage) || midi.smpte) return map;
  for (const RawTempo& tempo : midi.tempos) {
    map.push_back({static_cast<double>(tempo.tick) / midi.division, tempo.microsPerQuarter});
  }
  return map;
}

double QuarterToSeconds(const std::vector<TempoChange>& map, double quarter) {
  double seconds = 0.0;
  double at = 0.0;
  uint32_t micros = kDefaultMicrosPerQuarter;
  for (const TempoChange& change : map) {
    if (change.quarter >= quarter) break;
    seconds += (change.quarter - at) * micros * 1e-6;
    at = change.quarter;
    micros = change.microsPerQuarter;
  }
  return seconds + (quarter - at) * micros * 1e-6;
}

bool LoadMidiEvents(const std::string& path, double sampleRate, std::vector<TimedEvent>* events,
                    std::string* error, MidiSummary* summary) {
  std::vector<char> text;
  std::string reason;
  if (!ReadRegularFile(path, VMusic::VMidiFile::kMaxFileBytes, &text, &reason)) {
    *error = reason == "too large" ? "MIDI file " + path + " is too large"
                                   : "cannot open MIDI file " + path + ": " + reason;
    return false;
  }
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  ParsedMidi midi;
  std::string damage;
  if (!ParseMidi(bytes, true, &midi, &damage)) {
    *error = "cannot read " + path + " as a Standard MIDI file: " + damage;
    return false;
  }
  // Notes the file never releases end with its last event.
  int32_t open[16][128] = {};
  int32_t notes = 0;
  for (const RawEvent& e : midi.events) {
    int32_t& count = open[e.status & 0x0F][e.data1];
    if ((e.status & 0xF0) == 0x90) {
      ++count;
      ++notes;
    } else if ((e.status & 0xF0) == 0x80 && count > 0) {
      --count;
    }
  }
  // The file's last event may be a meta event (a text, the end of its track) long after the
  // last note: a note never released sounds until then.
  const uint64_t lastTick =
      std::max(midi.lastTick, midi.events.empty() ? uint64_t{0} : midi.events.back().tick);
  for (int32_t channel = 0; channel < 16; ++channel) {
    for (int32_t key = 0; key < 128; ++key) {
      for (int32_t i = 0; i < open[channel][key]; ++i) {
        midi.events.push_back(
            {lastTick, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0});
      }
    }
  }
  // Ticks to frames, walking the tempo map once beside the events (both in time order).
  events->clear();
  events->reserve(midi.events.size());
  size_t nextTempo = 0;
  uint64_t segmentTick = 0;
  double segmentSeconds = 0.0;
  double secondsPerTick = kDefaultMicrosPerQuarter * 1e-6 / midi.division;
  for (const RawEvent& e : midi.events) {
    double seconds = 0.0;
    if (midi.smpte) {
      seconds = static_cast<double>(e.tick) / midi.ticksPerSecond;
    } else {
      while (nextTempo < midi.tempos.size() && midi.tempos[nextTempo].tick <= e.tick) {
        const RawTempo& tempo = midi.tempos[nextTempo++];
        segmentSeconds += static_cast<double>(tempo.tick - segmentTick) * secondsPerTick;
        segmentTick = tempo.tick;
        secondsPerTick = tempo.microsPerQuarter * 1e-6 / midi.division;
      }
      seconds = segmentSeconds + static_cast<double>(e.tick - segmentTick) * secondsPerTick;
    }
    const double frame = std::floor(seconds * sampleRate + 0.5);
    events->push_back(
        {static_cast<int64_t>(std::clamp(frame, 0.0, 9.0e15)), e.status, e.data1, e.data2});
  }
  if (summary) {
    summary->notes = notes;
    summary->smpte = midi.smpte;
  }
  return true;
}

void ScoreToEvents(const VMusic::VScore& score, const std::vector<TempoChange>& map,
                   double sampleRate, std::vector<TimedEvent>* events) {
  auto frameAt = [&](double quarter) {
    const double frame = std::floor(QuarterToSeconds(map, quarter) * sampleRate + 0.5);
    return static_cast<int64_t>(std::clamp(frame, 0.0, 9.0e15));
  };
  events->clear();
  double lastQuarter = 0.0;
  struct Open {
    int64_t start;
    uint8_t channel, key;
  };
  std::vector<Open> open;
  for (int32_t i = 0; i < score.PartCount(); ++i) {
    VMusic::VPart* part = score.PartAtIndex(i);
    const auto channel = static_cast<uint8_t>(part->channel & 0x0F);
    for (int32_t j = 0; j < part->patterns->Count(); ++j) {
      VMusic::VPattern* pattern = part->patterns->At(j);
      for (int32_t k = 0; k < pattern->notes->Count(); ++k) {
        const VMusic::VNote* note = pattern->notes->At(k);
        if (note == nullptr || !std::isfinite(note->time) || note->time < 0.0) continue;
        if (note->type == VMusic::VNote::noteDur) {
          // A key outside the MIDI range names no key: it sends nothing (clamping would play
          // another note).
          const int32_t midiKey = VMusic::MidiKeyIndex(note->key);
          if (midiKey < 0) continue;
          const auto key = static_cast<uint8_t>(midiKey);
          const auto velocity = static_cast<uint8_t>(std::clamp(note->velocity, 1.0f, 127.0f));
          events->push_back(
              {frameAt(note->time), static_cast<uint8_t>(0x90 | channel), key, velocity});
          if (note->duration >= 0.0) {
            const double end = note->time + note->duration;
            events->push_back({frameAt(end), static_cast<uint8_t>(0x80 | channel), key, 0});
            lastQuarter = std::max(lastQuarter, end);
          } else {
            open.push_back({0, channel, key});  // never released in the file
          }
          lastQuarter = std::max(lastQuarter, note->time);
        } else if (note->type == VMusic::VNote::noteUpdate) {
          const auto controller = static_cast<uint8_t>(std::clamp(note->controller, 0, 127));
          const auto value = static_cast<uint8_t>(std::clamp(note->key, 0.0, 127.0));
          events->push_back(
              {frameAt(note->time), static_cast<uint8_t>(0xB0 | channel), controller, value});
          lastQuarter = std::max(lastQuarter, note->time);
        }
      }
    }
  }
  // Notes the file never ends are released with its last event.
  for (const Open& o : open) {
    events->push_back({frameAt(lastQuarter), static_cast<uint8_t>(0x80 | o.channel), o.key, 0});
  }
  // Time order; events at one frame keep the score's order (a note's start before its own
  // release, an earlier note's release before a later start).
  std::stable_sort(events->begin(), events->end(),
                   [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
}

void LevelMeter::Add(const float* samples, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    m_peak = std::max(m_peak, std::fabs(samples[i]));
    m_sum += static_cast<double>(samples[i]) * samples[i];
  }
  m_count += count;
}

Level LevelMeter::Get() const {
  Level level;
  level.peak = m_peak;
  level.rms = m_count > 0 ? std::sqrt(m_sum / static_cast<double>(m_count)) : 0.0;
  return level;
}

int64_t RenderLength(const std::vector<TimedEvent>& events, const Options& options) {
  const int64_t lastFrame = events.empty() ? 0 : events.back().frame + 1;
  const double tail = std::ceil(std::max(options.tailSeconds, 0.0) * options.sampleRate);
  return lastFrame + static_cast<int64_t>(std::min(tail, 9.0e15));
}

bool StreamEvents(vsthost::VstHost& host, const std::vector<TimedEvent>& events,
                  const Options& options, const BlockSink& sink, Summary* summary) {
  const int64_t total = RenderLength(events, options);
  int32_t longest = std::max(options.blockSize, 1);
  for (const int32_t size : options.blockPattern) longest = std::max(longest, size);
  const vst::AEffect* effect = host.Effect();
  const int32_t inputCount = std::clamp(effect ? effect->numInputs : 0, 0, kMaxChannels);
  const int32_t outputCount = std::clamp(effect ? effect->numOutputs : 2, 1, kMaxChannels);
  // Every buffer is made before the first block.
  std::vector<std::vector<float>> inputs(static_cast<size_t>(inputCount),
                                         std::vector<float>(static_cast<size_t>(longest), 0.0f));
  std::vector<std::vector<float>> outputs(static_cast<size_t>(outputCount),
                                          std::vector<float>(static_cast<size_t>(longest), 0.0f));
  std::vector<float*> inputPointers;
  std::vector<float*> outputPointers;
  inputPointers.reserve(inputs.size());
  outputPointers.reserve(outputs.size());
  for (auto& in : inputs) inputPointers.push_back(in.data());
  for (auto& out : outputs) outputPointers.push_back(out.data());
  std::vector<vsthost::MidiEvent> block;
  block.reserve(vsthost::VstHost::kMaxEvents);
  LevelMeter left;
  LevelMeter right;
  size_t next = 0;
  size_t patternIndex = 0;
  int64_t position = 0;
  using Clock = std::chrono::steady_clock;
  Clock::duration spent{};
  bool complete = true;
  while (position < total) {
    int32_t size = options.blockSize;
    if (!options.blockPattern.empty()) {
      size = options.blockPattern[patternIndex++ % options.blockPattern.size()];
    }
    const auto frames =
        static_cast<int32_t>(std::min<int64_t>(std::max(size, 1), total - position));
    block.clear();
    while (next < events.size() && events[next].frame < position + frames &&
           block.size() < static_cast<size_t>(vsthost::VstHost::kMaxEvents)) {
      const TimedEvent& e = events[next++];
      block.push_back({static_cast<int32_t>(std::max<int64_t>(e.frame - position, 0)), e.status,
                       e.data1, e.data2});
    }
    if (!block.empty()) host.SendEvents(block.data(), static_cast<int32_t>(block.size()));
    for (auto& out : outputs) std::fill_n(out.begin(), frames, 0.0f);
    const Clock::time_point start = Clock::now();
    host.ProcessReplacing(inputPointers.empty() ? nullptr : inputPointers.data(),
                          outputPointers.data(), frames);
    spent += Clock::now() - start;
    const float* l = outputs[0].data();
    const float* r = outputs.size() > 1 ? outputs[1].data() : l;
    left.Add(l, frames);
    right.Add(r, frames);
    position += frames;
    if (!sink(l, r, frames)) {
      complete = false;
      break;
    }
    if (options.progress) options.progress(position, total);
  }
  if (summary) {
    summary->frames = position;
    summary->processSeconds = std::chrono::duration<double>(spent).count();
    summary->left = left.Get();
    summary->right = right.Get();
  }
  return complete;
}

Result RenderEvents(vsthost::VstHost& host, const std::vector<TimedEvent>& events,
                    const Options& options) {
  Result result;
  const auto total = static_cast<size_t>(RenderLength(events, options));
  result.left.reserve(total);
  result.right.reserve(total);
  Summary summary;
  StreamEvents(
      host, events, options,
      [&](const float* l, const float* r, int32_t frames) {
        result.left.insert(result.left.end(), l, l + frames);
        result.right.insert(result.right.end(), r, r + frames);
        return true;
      },
      &summary);
  result.processSeconds = summary.processSeconds;
  return result;
}

namespace {

void PutTag(uint8_t* p, const char* tag) { std::memcpy(p, tag, 4); }

void PutLittle(uint8_t* p, uint64_t value, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr int32_t kChannels = 2;
constexpr int32_t kBytesPerFrame = kChannels * 4;

// Writes all the bytes at the offset (or at the descriptor's position for -1); errno on failure.
bool WriteAll(int descriptor, const uint8_t* bytes, size_t size, int64_t offset) {
  while (size > 0) {
    const ssize_t n =
        offset >= 0 ? ::pwrite(descriptor, bytes, size, offset) : ::write(descriptor, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
    if (offset >= 0) offset += n;
  }
  return true;
}

}  // namespace

std::array<uint8_t, kWavHeaderBytes> WavHeader(int64_t frames, int32_t sampleRate) {
  std::array<uint8_t, kWavHeaderBytes> header{};
  uint8_t* p = header.data();
  const auto data = static_cast<uint64_t>(std::max<int64_t>(frames, 0)) * kBytesPerFrame;
  const uint64_t riff = kWavHeaderBytes - 8 + data;
  const bool large = riff > 0xFFFFFFFFu;
  constexpr uint32_t kUnknown = 0xFFFFFFFFu;
  PutTag(p, large ? "RF64" : "RIFF");
  PutLittle(p + 4, large ? kUnknown : riff, 4);
  PutTag(p + 8, "WAVE");
  // The 64-bit sizes of a file beyond 4 GiB; below it, the same room as a chunk readers skip,
  // so the samples start at one place in both forms.
  PutTag(p + 12, large ? "ds64" : "JUNK");
  PutLittle(p + 16, 28, 4);
  if (large) {
    PutLittle(p + 20, riff, 8);
    PutLittle(p + 28, data, 8);
    PutLittle(p + 36, static_cast<uint64_t>(frames), 8);
    PutLittle(p + 44, 0, 4);  // no table of other chunks' sizes
  }
  PutTag(p + 48, "fmt ");
  PutLittle(p + 52, 18, 4);
  PutLittle(p + 56, 3, 2);  // IEEE float
  PutLittle(p + 58, kChannels, 2);
  PutLittle(p + 60, static_cast<uint32_t>(sampleRate), 4);
  PutLittle(p + 64, static_cast<uint64_t>(sampleRate) * kBytesPerFrame, 4);
  PutLittle(p + 68, kBytesPerFrame, 2);
  PutLittle(p + 70, 32, 2);
  PutLittle(p + 72, 0, 2);  // no extension
  PutTag(p + 74, "fact");
  PutLittle(p + 78, 4, 4);
  PutLittle(p + 82, large ? kUnknown : static_cast<uint64_t>(frames), 4);
  PutTag(p + 86, "data");
  PutLittle(p + 90, large ? kUnknown : data, 4);
  return header;
}

struct WavStream::Impl {
  platform::AtomicFile out;
  int descriptor = -1;
  bool ownDescriptor = false;  // a device's descriptor of its own
  int32_t sampleRate = 0;
  int64_t frames = 0;
  std::vector<float> interleaved;
  std::string path;
  int writeError = 0;

  void CloseOwn() {
    if (ownDescriptor && descriptor >= 0) ::close(descriptor);
    descriptor = -1;
    ownDescriptor = false;
  }
};

WavStream::WavStream() = default;
WavStream::~WavStream() { Abandon(); }

bool WavStream::Open(const std::string& path, double sampleRate, std::string* error) {
  Abandon();
  m_impl = std::make_unique<Impl>();
  m_impl->path = path;
  m_impl->sampleRate = static_cast<int32_t>(sampleRate);
  // The file is replaced in one step: a failed write leaves what was there.
  if (!m_impl->out.Begin(path)) {
    *error = "cannot write " + path + ": " + m_impl->out.Error();
    m_impl.reset();
    return false;
  }
  // A device (/dev/null, useful for timing) is written in place through a descriptor of its
  // own; a file goes to the temporary beside it.
  m_impl->descriptor = m_impl->out.Descriptor();
  if (m_impl->out.IsDirect()) {
    m_impl->descriptor = ::open(m_impl->out.WritePath().c_str(), O_WRONLY | O_CLOEXEC);
    if (m_impl->descriptor < 0) {
      *error = "cannot write " + path + ": " + std::strerror(errno);
      Abandon();
      return false;
    }
    m_impl->ownDescriptor = true;
  }
  // The header of an empty file: Finish writes the sizes once they are known.
  const auto header = WavHeader(0, m_impl->sampleRate);
  if (!WriteAll(m_impl->descriptor, header.data(), header.size(), -1)) {
    *error = "cannot write " + path + ": " +
             (errno == ENOSPC ? std::string("the disk is full") : std::strerror(errno));
    Abandon();
    return false;
  }
  return true;
}

bool WavStream::Write(const float* left, const float* right, int32_t frames) {
  if (!m_impl || m_impl->descriptor < 0 || m_impl->writeError != 0 || frames < 0) return false;
  std::vector<float>& buffer = m_impl->interleaved;
  if (buffer.size() < static_cast<size_t>(frames) * 2)
    buffer.resize(static_cast<size_t>(frames) * 2);
  for (int32_t i = 0; i < frames; ++i) {
    buffer[2 * i] = left[i];
    buffer[2 * i + 1] = right[i];
  }
  // Samples are little-endian 32-bit floats, as the machine holds them on the platforms built
  // for.
  static_assert(std::endian::native == std::endian::little);
  if (!WriteAll(m_impl->descriptor, reinterpret_cast<const uint8_t*>(buffer.data()),
                static_cast<size_t>(frames) * kBytesPerFrame, -1)) {
    m_impl->writeError = errno != 0 ? errno : EIO;
    return false;
  }
  m_impl->frames += frames;
  return true;
}

bool WavStream::Finish(std::string* error) {
  if (!m_impl || m_impl->descriptor < 0) {
    *error = "nothing to write";
    return false;
  }
  const std::string path = m_impl->path;
  // A file gets its sizes (RF64 beyond 4 GiB); a device keeps the stream as written.
  if (m_impl->writeError == 0 && !m_impl->out.IsDirect()) {
    const auto header = WavHeader(m_impl->frames, m_impl->sampleRate);
    if (!WriteAll(m_impl->descriptor, header.data(), header.size(), 0)) {
      m_impl->writeError = errno != 0 ? errno : EIO;
    }
  }
  m_impl->CloseOwn();
  if (m_impl->writeError != 0) {
    *error = "cannot write " + path + ": " +
             (m_impl->writeError == ENOSPC ? std::string("the disk is full")
                                           : std::string(std::strerror(m_impl->writeError)));
    Abandon();
    return false;
  }
  if (!m_impl->out.Commit()) {
    *error = "cannot write " + path + ": " + m_impl->out.Error();
    m_impl.reset();
    return false;
  }
  m_impl.reset();
  return true;
}

void WavStream::Abandon() {
  if (!m_impl) return;
  m_impl->CloseOwn();
  m_impl->out.Abandon();
  m_impl.reset();
}

bool WriteWav(const std::string& path, const Result& result, double sampleRate,
              std::string* error) {
  WavStream out;
  if (!out.Open(path, sampleRate, error)) return false;
  const size_t count = std::min(result.left.size(), result.right.size());
  constexpr size_t kChunk = 65536;
  for (size_t at = 0; at < count; at += kChunk) {
    const auto frames = static_cast<int32_t>(std::min(kChunk, count - at));
    if (!out.Write(result.left.data() + at, result.right.data() + at, frames)) break;
  }
  return out.Finish(error);
}

Level Measure(const std::vector<float>& channel) {
  Level level;
  double sum = 0.0;
  for (const float x : channel) {
    level.peak = std::max(level.peak, std::fabs(x));
    sum += static_cast<double>(x) * x;
  }
  level.rms = channel.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(channel.size()));
  return level;
}

bool ApplyPresetFile(vsthost::VstHost& host, const std::string& path, std::string* error) {
  constexpr size_t kMaxPresetBytes = 64 << 20;
  std::vector<char> bytes;
  std::string reason;
  if (!ReadRegularFile(path, kMaxPresetBytes, &bytes, &reason) || bytes.empty()) {
    *error = "cannot read the preset " + path + ": " +
             (bytes.empty() && reason.empty() ? "empty" : reason);
    return false;
  }
  if (host.Dispatch(vst::effSetChunk, 1, static_cast<intptr_t>(bytes.size()), bytes.data()) == 0) {
    *error = "the plug-in did not take the preset " + path;
    return false;
  }
  return true;
}

}  // namespace render
