// The MIDI map: MIDI controller numbers mapped to host parameters, read once from
// "midimap.xml" in the settings folder and never written.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace VPlugin {

struct MidiMapItem {
  int32_t controller = -1;  // -1: none
  int32_t parameter = -1;   // -1: none
};

class MidiMap {
 public:
  // Controller numbers 0 to 127 are MIDI controllers, 133 and 134 the mono bend and pressure.
  static constexpr int32_t kSize = 141;

  // Answers the index of the first parameter whose name equals the text (any letter case),
  // or -1.
  using ParameterLookup = std::function<int32_t(const char* name)>;

  MidiMap() = default;
  void SetSize(int32_t count);
  int32_t GetSize() const { return static_cast<int32_t>(m_items.size()); }
  // Reads the file: the element "map" named "midimap" (any letter case) inside the root
  // "root", one "tuple" per assignment ("key" a parameter name, "value" a controller name).
  // A missing or unreadable file leaves every controller unassigned. The process keeps what
  // it read from a file and uses it again while the file is unchanged on disk.
  void Load(const char* path, const ParameterLookup& lookup);
  // MIDI map files Load has parsed so far (a file served from memory does not count).
  static int64_t FileParseCount();
  // False (item unassigned) for a number outside the table.
  bool GetItem(int32_t controller, MidiMapItem* item) const;
  void Clear();
  void SetItem(const MidiMapItem& item);
  // The parameter a controller sets, or -1.
  int32_t ParameterOf(int32_t controller) const;

 private:
  std::vector<MidiMapItem> m_items;
};

}  // namespace VPlugin
