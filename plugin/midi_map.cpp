#include "plugin/midi_map.h"

#include <strings.h>

#include "dsp/modules/inout/midi_in_root.h"
#include "foundation/core/log.h"
#include "foundation/core/object.h"
#include "foundation/core/xml_file.h"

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

void MidiMap::Load(const char* path, const ParameterLookup& lookup) {
  SetSize(kSize);
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  if (path == nullptr || !file->OpenForReading(path, "root")) return;
  // The map element, found by its name without regard to letter case.
  bool found = false;
  bool first = true;
  while (!found && file->NextChild("map", &first)) {
    const char* name = nullptr;
    found = file->GetCStringAttribute("name", &name) && name && strcasecmp(name, "midimap") == 0;
  }
  if (!found) {
    file->Close();
    return;
  }
  Clear();
  bool firstTuple = true;
  while (file->NextChild("tuple", &firstTuple)) {
    const char* key = nullptr;
    const char* value = nullptr;
    if (!file->GetCStringAttribute("key", &key) || !file->GetCStringAttribute("value", &value)) {
      continue;
    }
    MidiMapItem item;
    item.controller = VDSP::MidiControllerFromName(value);
    if (item.controller < 0) {
      VFoundation::VLog::Printf("MIDI map: \"%s\" names no controller; \"%s\" is not mapped.\n",
                                value, key);
      continue;
    }
    item.parameter = lookup ? lookup(key) : -1;
    SetItem(item);
  }
  file->EnterParent();
  file->Close();
}

}  // namespace VPlugin
