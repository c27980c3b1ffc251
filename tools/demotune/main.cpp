// demotune: writes the short demo tune of examples/ as a Standard MIDI file (format 0).
//
//   demotune out.mid
//
// A melody over held chords, with a tempo change half way and a controller sweep, so that a
// render exercises polyphony, tempo changes and the MIDI map.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDivision = 480;  // ticks per quarter note

struct Event {
  uint32_t tick;
  std::vector<uint8_t> bytes;
};

void PutVarLen(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t buffer[4];
  int n = 0;
  do {
    buffer[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && n < 4);
  while (n > 1) out.push_back(static_cast<uint8_t>(buffer[--n] | 0x80));
  out.push_back(buffer[0]);
}

void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Note(std::vector<Event>& events, uint32_t tick, uint32_t length, uint8_t key, uint8_t vel) {
  events.push_back({tick, {0x90, key, vel}});
  events.push_back({tick + length, {0x80, key, 0}});
}

void Tempo(std::vector<Event>& events, uint32_t tick, uint32_t bpm) {
  const uint32_t micros = 60000000u / bpm;
  events.push_back({tick,
                    {0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16),
                     static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demotune out.mid\n");
    return 2;
  }
  std::vector<Event> events;
  Tempo(events, 0, 110);
  const uint32_t q = kDivision;
  // Chords: C, A minor, F, G (whole notes), played twice; the second time faster.
  const uint8_t chords[4][3] = {{48, 55, 64}, {45, 52, 60}, {41, 48, 57}, {43, 50, 59}};
  const uint8_t melody[16] = {72, 71, 72, 76, 74, 72, 69, 72, 69, 67, 65, 69, 67, 71, 74, 79};
  for (uint32_t round = 0; round < 2; ++round) {
    const uint32_t start = round * 16 * q;
    if (round == 1) Tempo(events, start, 140);
    for (uint32_t c = 0; c < 4; ++c) {
      for (uint8_t key : chords[c]) Note(events, start + c * 4 * q, 4 * q - 20, key, 70);
      for (uint32_t m = 0; m < 4; ++m) {
        Note(events, start + (c * 4 + m) * q, q - 40, melody[c * 4 + m], 100);
      }
    }
  }
  // A release-time sweep on controller 72 during the second round.
  for (uint32_t i = 0; i <= 16; ++i) {
    events.push_back({16 * q + i * q, {0xB0, 72, static_cast<uint8_t>(20 + i * 6)}});
  }
  Note(events, 32 * q, 4 * q, 60, 110);  // the final C
  Note(events, 32 * q, 4 * q, 64, 90);
  Note(events, 32 * q, 4 * q, 67, 90);
  // Stable order by tick; releases before starts at the same tick.
  std::vector<size_t> order(events.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto before = [&](size_t a, size_t b) {
    const Event& x = events[a];
    const Event& y = events[b];
    if (x.tick != y.tick) return x.tick < y.tick;
    const bool xOff = (x.bytes[0] & 0xF0) == 0x80;
    const bool yOff = (y.bytes[0] & 0xF0) == 0x80;
    if (xOff != yOff) return xOff;
    return a < b;
  };
  for (size_t i = 1; i < order.size(); ++i) {
    for (size_t j = i; j > 0 && before(order[j], order[j - 1]); --j)
      std::swap(order[j], order[j - 1]);
  }
  std::vector<uint8_t> track;
  uint32_t now = 0;
  for (size_t i : order) {
    PutVarLen(track, events[i].tick - now);
    now = events[i].tick;
    track.insert(track.end(), events[i].bytes.begin(), events[i].bytes.end());
  }
  PutVarLen(track, 0);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
  PutBig(file, 6, 4);
  PutBig(file, 0, 2);  // format 0
  PutBig(file, 1, 2);  // one track
  PutBig(file, kDivision, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  PutBig(file, static_cast<uint32_t>(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "demotune: cannot write %s\n", argv[1]);
    return 1;
  }
  const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (std::fclose(out) != 0 || !ok) {
    std::fprintf(stderr, "demotune: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
