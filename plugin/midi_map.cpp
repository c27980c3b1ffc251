#include "plugin/midi_map.h"

#include <strings.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsp/modules/inout/midi_in_root.h"
#include "foundation/core/log.h"
#include "foundation/core/object.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/file_cache.h"

namespace VPlugin {

void MidiMap::SetSize(int32_t count) {
  m_items.assign(static_cast<size_t>(count < 0 ? 0 : count), {});
}

void MidiMap::Clear() {
  for (MidiMapItem& item : m_items) item = MidiMapItem{};
}

void MidiMap::SetItem(const MidiMapItem& item) {
  if (item.controller < 0 || item.controller >= GetSize()) return;
  m_items[static_cast<size_t>(item.controller)] = item;
}

bool MidiMap::GetItem(int32_t controller, MidiMapItem* item) const {
  if (controller < 0 || controller >= GetSize()) {
    *item = MidiMapItem{};
    return false;
  }
  *item = m_items[static_cast<size_t>(controller)];
  return true;
}

int32_t MidiMap::ParameterOf(int32_t controller) const {
  MidiMapItem item;
  if (!GetItem(controller, &item) || item.controller < 0) return -1;
  return item.parameter;
}

namespace {

struct MapTuple {
  std::string key;
  std::string value;
  int32_t controller = -1;  // -1: the value names no controller
};

// The map a file holds, as read (before its parameter names are looked up).
struct MapFile {
  std::vector<MapTuple> tuples;
};

// The process's parsed MIDI map files, shared by the instances while a file is unchanged.
VFoundation::VFileCache<MapFile>& MapFiles() {
  static VFoundation::VFileCache<MapFile> files(4);
  return files;
}

// The element "map" named "midimap" (any letter case) inside the root "root", one "tuple" per
// assignment; false when the file holds no such map.
bool ParseMapFile(const char* path, const VFoundation::VFileSnapshot& snapshot, MapFile* map) {
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  if (!file->OpenForReadingFromMemory(path, snapshot.bytes.data(),
                                      static_cast<int32_t>(snapshot.bytes.size()), "root")) {
    return false;
  }
  bool found = false;
  bool first = true;
  while (!found && file->NextChild("map", &first)) {
    const char* name = nullptr;
    found = file->GetCStringAttribute("name", &name) && name && strcasecmp(name, "midimap") == 0;
  }
  if (!found) {
    file->Close();
    return false;
  }
  bool firstTuple = true;
  while (file->NextChild("tuple", &firstTuple)) {
    const char* key = nullptr;
    const char* value = nullptr;
    if (!file->GetCStringAttribute("key", &key) || !file->GetCStringAttribute("value", &value) ||
        key == nullptr || value == nullptr) {
      continue;
    }
    map->tuples.push_back({key, value, VDSP::MidiControllerFromName(value)});
  }
  file->EnterParent();
  file->Close();
  return true;
}

std::shared_ptr<const MapFile> ReadMapFile(const char* path) {
  // The map is parsed from the very bytes the cache keys it by: the file is read once.
  return MapFiles().Load(path, [path](const VFoundation::VFileSnapshot& snapshot) {
    auto map = std::make_shared<MapFile>();
    return ParseMapFile(path, snapshot, map.get()) ? std::shared_ptr<const MapFile>(std::move(map))
                                                   : nullptr;
  });
}

}  // namespace

void MidiMap::Load(const char* path, const ParameterLookup& lookup) {
  SetSize(kSize);
  if (path == nullptr) return;
  const std::shared_ptr<const MapFile> map = ReadMapFile(path);
  if (!map) return;
  Clear();
  for (const MapTuple& tuple : map->tuples) {
    if (tuple.controller < 0) {
      VFoundation::VLog::Printf("MIDI map: \"%s\" names no controller; \"%s\" is not mapped.\n",
                                tuple.value.c_str(), tuple.key.c_str());
      continue;
    }
    MidiMapItem item;
    item.controller = tuple.controller;
    item.parameter = lookup ? lookup(tuple.key.c_str()) : -1;
    SetItem(item);
  }
}

int64_t MidiMap::FileParseCount() { return MapFiles().ParseCount(); }

}  // namespace VPlugin
