// Drags of objects between the controls of one root, and files dropped from other programs.
// A control offers a drag through ICtrlDragSource; the root's mapper keeps the dragged object
// in memory, tracks the control under the pointer (leave, enter, over) and at the release
// offers the object to that control and then to its ancestors until one takes it. Dropped
// files become objects through drop converters; a drag leaves the process only when a drag
// exporter gives a real file for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "foundation/media/geometry.h"

namespace VApplication {
class VMouseCursor;
}

namespace VCtrl {

class Ctrl;
class ICtrlRoot;
using VFoundation::SPoint;

class ICtrlDragSource {
 public:
  virtual ~ICtrlDragSource() = default;
  // The control the source stands for.
  virtual Ctrl* GetSourceCtrl() = 0;
  // The cursor while the drag is over a control that does not take it.
  virtual VApplication::VMouseCursor* GetDragCursor(ICtrlDragSource* source,
                                                    VFoundation::VObject* object) = 0;
  // A control took the drop.
  virtual void OnDragDone(VFoundation::VObject* object) { (void)object; }
  // The drag ended without a drop.
  virtual void OnDragCancelled(VFoundation::VObject* object) { (void)object; }
};

class CDragMapper {
 public:
  // Makes a new object (one reference, for the caller) from a dropped file, or null.
  using DropConverter = std::function<VFoundation::VObject*(Ctrl* ctrl, const char* path)>;
  // The path of a real file standing for the dragged object, or an empty string.
  using DragExporter =
      std::function<std::string(ICtrlDragSource* source, VFoundation::VObject* object)>;

  explicit CDragMapper(ICtrlRoot* root);
  virtual ~CDragMapper();
  CDragMapper(const CDragMapper&) = delete;
  CDragMapper& operator=(const CDragMapper&) = delete;

  // A converter for one control (ctrl set), for every control of a class (cls set) or for
  // all, for files whose extension (from the last ".", compared without case) is `extension`.
  void AddDropConverter(Ctrl* ctrl, VFoundation::VClass* cls, const char* extension,
                        DropConverter converter);
  // An exporter for drags from one control, from a class of controls, or from all, of
  // objects of the data class.
  void AddDragExporter(Ctrl* ctrl, VFoundation::VClass* ctrlClass, VFoundation::VClass* dataClass,
                       DragExporter exporter);

  // --- a drag between controls ---
  // Keeps the source and the object (retained); false only for a null object.
  bool StartDrag(ICtrlDragSource* source, VFoundation::VObject* object);
  bool IsDragging() const { return m_dragData != nullptr; }
  ICtrlDragSource* GetDragSource() const { return m_dragSource; }
  VFoundation::VObject* GetDragData() const { return m_dragData; }
  // The file an exporter gave for the drag under way; empty when the drag cannot leave the
  // process (then nothing is offered to other programs).
  const std::string& GetExportPath() const { return m_exportPath; }

  // --- files from other programs ---
  // Starts an external drag of these paths at the point (root coordinates).
  void BeginExternal(const std::vector<std::string>& paths, const SPoint& point);
  int32_t GetDroppedFileCount() const { return static_cast<int32_t>(m_files.size()); }

  // --- both kinds ---
  // Follows the pointer: leave to the old control, enter to the new one, over to it.
  void Track(const SPoint& point);
  // Delivers the drop at the point and ends the drag; answers whether a control took it.
  bool Drop(const SPoint& point);
  // Ends the drag without a drop (the pointer left, or the drag was cancelled).
  void End();
  // The object a control is offered for a file (during a drag between controls: the dragged
  // object, whatever the index); null when none.
  VFoundation::VObject* GetDropData(Ctrl* ctrl, int32_t index);
  Ctrl* GetCtrlUnderPointer() const { return m_underPointer; }

  // The drag-out of a file to other programs (the views' file drag); answers 0 when
  // cancelled, 1 copied, 2 moved. Without one, drags never leave the process.
  using FileDragFunction = int32_t (*)(const char* path);
  static void SetFileDragFunction(FileDragFunction function);
  // Hands the drag under way to other programs when an exporter gave a file for it: runs
  // the file drag and ends the drag here. Answers whether it did.
  bool DragOut();

  // A shortcut (a ".desktop" link to a file:// URL) becomes its target; anything else, or
  // a link that cannot be read, stays as it is.
  static std::string ResolveShortcut(const std::string& path);

 private:
  struct Converter {
    Ctrl* ctrl;
    VFoundation::VClass* cls;
    std::string extension;
    DropConverter convert;
  };
  struct Exporter {
    Ctrl* ctrl;
    VFoundation::VClass* ctrlClass;
    VFoundation::VClass* dataClass;
    DragExporter exportFile;
  };
  struct Cached {
    Ctrl* ctrl;  // the control the object was made for (null for the "all" entries)
    int32_t level;
    VFoundation::VObject* object;
    std::string path;
  };

  ICtrlDragSource* ActiveSource() const { return m_dragSource; }
  void DropCacheOf(Ctrl* ctrl);
  void ClearCaches();
  void ClearDrag();

  ICtrlRoot* m_root;
  std::vector<Converter> m_converters;
  std::vector<Exporter> m_exporters;
  std::vector<Cached> m_cache;
  VFoundation::VObject* m_dragData;
  ICtrlDragSource* m_dragSource;
  std::string m_exportPath;
  std::vector<std::string> m_files;
  Ctrl* m_underPointer;
  bool m_external;
};

}  // namespace VCtrl
