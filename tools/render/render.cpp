#include "tools/render/render.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "foundation/core/object.h"
#include "foundation/music/midi_file.h"
#include "foundation/music/midi_status.h"
#include "foundation/music/note.h"
#include "foundation/music/score.h"
#include "platform/atomic_file.h"

namespace render {

namespace {

constexpr uint32_t kDefaultMicrosPerQuarter = 500000;  // 120 BPM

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

// Scans one track's events for tempo changes.
void ScanTrack(const uint8_t* p, const uint8_t* end, double division,
               std::vector<TempoChange>* map) {
  uint64_t tick = 0;
  uint8_t running = 0;
  while (p < end) {
    uint32_t delta = 0;
    if (!ReadVarLen(p, end, &delta) || p >= end) return;
    tick += delta;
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
        if (micros != 0) map->push_back({static_cast<double>(tick) / division, micros});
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
      p += dataBytes;
    }
  }
}

}  // namespace

std::vector<TempoChange> ReadTempoMap(const std::vector<uint8_t>& bytes) {
  std::vector<TempoChange> map;
  const uint8_t* p = bytes.data();
  const uint8_t* end = p + bytes.size();
  if (bytes.size() < 14 || std::string(reinterpret_cast<const char*>(p), 4) != "MThd") return map;
  const uint32_t headerLength = ReadBig(p + 4, 4);
  const uint32_t division = ReadBig(p + 12, 2);
  // SMPTE time divisions carry no tempo: quarter-note times do not apply.
  if (division == 0 || (division & 0x8000u) != 0 || headerLength > bytes.size() - 8) return map;
  p += 8 + headerLength;
  while (end - p >= 8) {
    const uint32_t length =
        std::min<uint32_t>(ReadBig(p + 4, 4), static_cast<uint32_t>(end - p - 8));
    if (std::string(reinterpret_cast<const char*>(p), 4) == "MTrk") {
      ScanTrack(p + 8, p + 8 + length, division, &map);
    }
    p += 8 + length;
  }
  std::stable_sort(map.begin(), map.end(), [](const TempoChange& a, const TempoChange& b) {
    return a.quarter < b.quarter;
  });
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
                    std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open MIDI file " + path;
    return false;
  }
  std::vector<uint8_t> bytes;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (bytes.size() > VMusic::VMidiFile::kMaxFileBytes) {
      *error = "MIDI file " + path + " is too large";
      return false;
    }
  }
  VFoundation::VObjectRef<VMusic::VMidiFile> reader;
  reader.Attach(new VMusic::VMidiFile());
  VFoundation::VObjectRef<VMusic::VScore> score;
  score.Attach(reader->LoadScoreFromBytes(bytes.data(), bytes.size()));
  if (!score) {
    *error = "cannot read " + path + " as a Standard MIDI file";
    return false;
  }
  ScoreToEvents(*score, ReadTempoMap(bytes), sampleRate, events);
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
  // Releases before starts at the same frame, so a repeated key starts again.
  std::stable_sort(events->begin(), events->end(), [](const TimedEvent& a, const TimedEvent& b) {
    if (a.frame != b.frame) return a.frame < b.frame;
    return (a.status & 0xF0) == 0x80 && (b.status & 0xF0) != 0x80;
  });
}

Result RenderEvents(vsthost::VstHost& host, const std::vector<TimedEvent>& events,
                    const Options& options) {
  Result result;
  const int64_t lastFrame = events.empty() ? 0 : events.back().frame + 1;
  const int64_t total =
      lastFrame +
      static_cast<int64_t>(std::ceil(std::max(options.tailSeconds, 0.0) * options.sampleRate));
  result.left.assign(static_cast<size_t>(total), 0.0f);
  result.right.assign(static_cast<size_t>(total), 0.0f);
  std::vector<vsthost::MidiEvent> block;
  block.reserve(vsthost::VstHost::kMaxEvents);
  size_t next = 0;
  size_t patternIndex = 0;
  int64_t position = 0;
  using Clock = std::chrono::steady_clock;
  Clock::duration spent{};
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
    float* outputs[] = {result.left.data() + position, result.right.data() + position};
    const Clock::time_point start = Clock::now();
    host.ProcessReplacing(nullptr, outputs, frames);
    spent += Clock::now() - start;
    position += frames;
    if (options.progress) options.progress(position, total);
  }
  result.processSeconds = std::chrono::duration<double>(spent).count();
  return result;
}

bool WriteWav(const std::string& path, const Result& result, double sampleRate,
              std::string* error) {
  // The file is replaced in one step: a failed write leaves what was there.
  platform::AtomicFile out;
  if (!out.Begin(path)) {
    *error = "cannot write " + path + ": " + out.Error();
    return false;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open_fd(out.Descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + sf_strerror(nullptr);
    out.Abandon();
    return false;
  }
  std::vector<float> frames(result.left.size() * 2);
  for (size_t i = 0; i < result.left.size(); ++i) {
    frames[2 * i] = result.left[i];
    frames[2 * i + 1] = result.right[i];
  }
  const auto count = static_cast<sf_count_t>(result.left.size());
  const bool written = sf_writef_float(file, frames.data(), count) == count;
  const bool closed = sf_close(file) == 0;
  if (!written || !closed) {
    out.Abandon();
    *error = "cannot write " + path;
    return false;
  }
  if (!out.Commit()) {
    *error = "cannot write " + path + ": " + out.Error();
    return false;
  }
  return true;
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
  constexpr std::streamoff kMaxPresetBytes = 64 << 20;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size <= 0 || size > kMaxPresetBytes) {
    *error = "cannot read the preset " + path;
    return false;
  }
  std::vector<char> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(bytes.data(), size)) {
    *error = "cannot read the preset " + path;
    return false;
  }
  host.Dispatch(vst::effSetChunk, 1, static_cast<intptr_t>(bytes.size()), bytes.data());
  return true;
}

}  // namespace render
