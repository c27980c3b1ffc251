// Standard MIDI files written byte by byte for the render tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rendertest {

inline void AppendBig(std::vector<uint8_t>& bytes, uint32_t value, int count) {
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// A variable-length quantity (a delta time).
inline void AppendDelta(std::vector<uint8_t>& track, uint32_t delta) {
  uint8_t bytes[4];
  int n = 0;
  do {
    bytes[n++] = static_cast<uint8_t>(delta & 0x7F);
    delta >>= 7;
  } while (delta != 0 && n < 4);
  while (n-- > 0) track.push_back(static_cast<uint8_t>(bytes[n] | (n > 0 ? 0x80 : 0)));
}

// A file holding the given track bodies (format 0 for one track, 1 for more) with the given
// division; its header announces `announced` tracks (by default as many as it holds), and
// `cut` bytes are taken off its end.
inline std::vector<uint8_t> MidiBytes(const std::vector<std::vector<uint8_t>>& tracks,
                                      uint16_t division = 480, int announced = -1, size_t cut = 0) {
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  AppendBig(file, tracks.size() == 1 ? 0 : 1, 2);
  AppendBig(file, static_cast<uint32_t>(announced < 0 ? tracks.size() : announced), 2);
  AppendBig(file, division, 2);
  for (const auto& track : tracks) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    AppendBig(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
  }
  file.resize(file.size() - cut);
  return file;
}

}  // namespace rendertest
