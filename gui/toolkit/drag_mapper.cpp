/*
 * Carries one drag at a time, either an object from a control or a list of outside files, to the
 * control under the pointer. StartDrag or BeginExternal sets up the state after ending any earlier
 * drag, Track turns pointer moves into leave, enter and over calls, and Drop tracks once more,
 * offers the data and finishes through End. The handlers get their data from GetDropData: the
 * dragged object itself, or an object that a registered converter made from a file and that the
 * cache owns until it is released.
 */
#include "gui/toolkit/drag_mapper.h"

#include <strings.h>

#include <fstream>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_root.h"
#include "platform/gui/uri_list.h"
#include "platform/regular_file.h"

namespace VCtrl {

namespace {

// The text from the last "." of the file name (not of a folder), or empty.
std::string ExtensionOf(const std::string& path) {
  // In "/a.b/c" the last dot is at 2 and the last slash at 4, so the dot belongs to a folder and
  // the answer is empty. "x.tar.gz" gives "gz".
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

bool SameText(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

CDragMapper::FileDragFunction g_fileDrag = nullptr;

}  // namespace

void CDragMapper::SetFileDragFunction(FileDragFunction function) { g_fileDrag = function; }

bool CDragMapper::DragOut() {
  if (!IsDragging() || m_exportPath.empty() || g_fileDrag == nullptr) return false;
  // Copied first because End clears m_exportPath; the drag here is already over when the outside
  // one runs.
  const std::string path = m_exportPath;
  End();
  g_fileDrag(path.c_str());
  return true;
}

CDragMapper::CDragMapper(ICtrlRoot* root)
    : m_root(root),
      m_dragData(nullptr),
      m_dragSource(nullptr),
      m_underPointer(nullptr),
      m_external(false) {}

// Only releases references; no control gets a leave call from here, unlike in End.
CDragMapper::~CDragMapper() {
  ClearCaches();
  ClearDrag();
}

// A given control overrides the class, so an entry sits on exactly one level: control, class or
// all. A null extension is stored as "" and matches files that have none.
void CDragMapper::AddDropConverter(Ctrl* ctrl, VFoundation::VClass* cls, const char* extension,
                                   DropConverter converter) {
  m_converters.push_back(
      {ctrl, ctrl ? nullptr : cls, extension ? extension : "", std::move(converter)});
}

void CDragMapper::AddDragExporter(Ctrl* ctrl, VFoundation::VClass* ctrlClass,
                                  VFoundation::VClass* dataClass, DragExporter exporter) {
  m_exporters.push_back({ctrl, ctrl ? nullptr : ctrlClass, dataClass, std::move(exporter)});
}

bool CDragMapper::StartDrag(ICtrlDragSource* source, VFoundation::VObject* object) {
  if (object == nullptr) return false;
  End();
  object->Retain();
  m_dragData = object;
  m_dragSource = source;
  m_exportPath.clear();
  // Exporters by control, then by the control's class, then for all, each for the object's
  // class. Without one the drag stays inside the process.
  Ctrl* sourceCtrl = source ? source->GetSourceCtrl() : nullptr;
  VFoundation::VClass* dataClass = object->GetObjectClass();
  // An exporter that answers an empty string does not stop the search; the next match, then the
  // next level, is asked. Classes must be equal, so an exporter for a base class does not serve a
  // derived one.
  for (int32_t level = 0; level < 3 && m_exportPath.empty(); ++level) {
    for (const Exporter& exporter : m_exporters) {
      const bool match = exporter.dataClass == dataClass &&
                         (level == 0   ? exporter.ctrl != nullptr && exporter.ctrl == sourceCtrl
                          : level == 1 ? exporter.ctrlClass != nullptr && sourceCtrl != nullptr &&
                                             exporter.ctrlClass == sourceCtrl->GetObjectClass()
                                       : exporter.ctrl == nullptr && exporter.ctrlClass == nullptr);
      if (!match) continue;
      m_exportPath = exporter.exportFile(source, object);
      if (!m_exportPath.empty()) break;
    }
  }
  return true;
}

void CDragMapper::BeginExternal(const std::vector<std::string>& paths, const SPoint& point) {
  End();
  m_external = true;
  for (const std::string& path : paths) {
    // Empty paths are skipped, so GetDroppedFileCount can be smaller than the list passed in, and
    // indexes follow m_files.
    if (!path.empty()) m_files.push_back(ResolveShortcut(path));
  }
  Track(point);
}

// The result is borrowed: the drag or the cache holds the reference, so callers must not release
// it, and must retain it to keep it past the drag.
VFoundation::VObject* CDragMapper::GetDropData(Ctrl* ctrl, int32_t index) {
  if (m_dragData != nullptr) return m_dragData;
  if (ctrl == nullptr || index < 0 || index >= static_cast<int32_t>(m_files.size())) return nullptr;
  const std::string& path = m_files[static_cast<size_t>(index)];
  const std::string extension = ExtensionOf(path);
  // Per control, per class, for all: the cache first, then the converters of that level.
  for (int32_t level = 0; level < 3; ++level) {
    for (const Cached& cached : m_cache) {
      // Objects of levels 0 and 1 are reused only for the control they were made for; a level 2
      // object is shared by all controls.
      if (cached.level == level && cached.path == path && (level == 2 || cached.ctrl == ctrl))
        return cached.object;
    }
    for (const Converter& converter : m_converters) {
      const bool match = level == 0 ? converter.ctrl == ctrl
                         : level == 1
                             ? converter.cls != nullptr && ctrl->GetObjectClass() == converter.cls
                             : converter.ctrl == nullptr && converter.cls == nullptr;
      if (!match || !SameText(converter.extension, extension)) continue;
      // The converter's single reference passes to the cache. A null answer is not remembered, so
      // the search goes on now and that converter is asked again next time.
      if (VFoundation::VObject* object = converter.convert(ctrl, path.c_str())) {
        m_cache.push_back({level == 2 ? nullptr : ctrl, level, object, path});
        return object;
      }
    }
  }
  return nullptr;
}

void CDragMapper::Track(const SPoint& point) {
  if (!IsDragging() && !m_external) return;
  Ctrl* hit = m_root->FindCtrlAt(point, true);
  // The root itself is not a target; over its bare background there is no control under the
  // pointer.
  if (hit == m_root->GetRootCtrl()) hit = nullptr;
  if (hit != m_underPointer) {
    if (Ctrl* old = m_underPointer) {
      // Cleared before the handler runs, so an End called from inside it sends no second leave.
      m_underPointer = nullptr;
      old->OnDragLeave(ActiveSource(), GetDropData(old, 0));
      DropCacheOf(old);
    }
    if (hit != nullptr)
      hit->OnDragEnter(ActiveSource(), GetDropData(hit, 0), ICtrlRoot::LocalPoint(hit, point), 0);
    m_underPointer = hit;
  }
  if (hit != nullptr)
    hit->OnDragOver(ActiveSource(), GetDropData(hit, 0), ICtrlRoot::LocalPoint(hit, point), 0);
}

bool CDragMapper::Drop(const SPoint& point) {
  Track(point);
  bool taken = false;
  if (Ctrl* target = m_underPointer) {
    VFoundation::VObjectRef<Ctrl> hold(target);
    const int32_t count = m_external ? GetDroppedFileCount() : 1;
    // Each file is offered separately, even after one was taken: with three files of which one has
    // no converter, two are offered, and one acceptance is enough for true.
    for (int32_t i = 0; i < count; ++i) {
      VFoundation::VObject* data = GetDropData(target, i);
      if (data == nullptr) continue;
      // The control first, then its ancestors, until one takes it.
      taken |= m_root->WalkUp(target, point, [data](Ctrl* ctrl, const SPoint& local) {
        return ctrl->OnDropFiles(local, 0, data, 0);
      });
    }
  }
  End();
  return taken;
}

void CDragMapper::End() {
  // The leave call must come before the clearing below, since GetDropData still needs the files,
  // the cache or the dragged object.
  if (Ctrl* old = m_underPointer) {
    m_underPointer = nullptr;
    old->OnDragLeave(ActiveSource(), GetDropData(old, 0));
  }
  m_files.clear();
  m_external = false;
  ClearCaches();
  ClearDrag();
}

void CDragMapper::DropCacheOf(Ctrl* ctrl) {
  for (size_t i = 0; i < m_cache.size();) {
    // Erasing moves the next entry to index i, so i advances only when nothing was removed.
    // Entries of levels 1 and 2 stay until the drag ends.
    if (m_cache[i].ctrl == ctrl && m_cache[i].level == 0) {
      m_cache[i].object->Release();
      m_cache.erase(m_cache.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void CDragMapper::ClearCaches() {
  for (Cached& cached : m_cache) cached.object->Release();
  m_cache.clear();
}

void CDragMapper::ClearDrag() {
  if (m_dragData != nullptr) m_dragData->Release();
  m_dragData = nullptr;
  m_dragSource = nullptr;
  m_exportPath.clear();
}

std::string CDragMapper::ResolveShortcut(const std::string& path) {
  if (!SameText(ExtensionOf(path), "desktop")) return path;
  if (!platform::IsRegularFile(path.c_str())) return path;  // a FIFO would wait for a writer
  std::ifstream file(path);
  if (!file) return path;
  std::string line;
  bool isLink = false;
  std::string url;
  // A bounded read: a link file is a few short lines.
  for (int32_t lines = 0; lines < 256 && std::getline(file, line); ++lines) {
    if (line.size() > 8192) return path;
    if (line == "Type=Link") isLink = true;
    if (line.compare(0, 4, "URL=") == 0) url = line.substr(4);
  }
  std::string target;
  // Both lines are needed, in either order, and "Type=Link" must match exactly; if "URL=" appears
  // more than once, the last one read counts.
  if (!isLink || !platform::gui::FileUriToPath(url, &target)) return path;
  return target;
}

}  // namespace VCtrl
