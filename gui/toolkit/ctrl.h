// Ctrl: the base of every visible element of the toolkit. A user interface is a tree of
// controls: each has a rectangle relative to its parent (with a cached absolute position), an
// optional shared style, names and texts, a 16-bit z-order, a listener that hears its user
// gestures (through the one shared CtrlEvent) and the children it owns. Controls take input
// from a root (ICtrlRoot), draw their children through a graphics context, pass invalidated
// rectangles up to the root and run timers there. Everything runs on the window thread.
//
// Every subclass declares `using Parent::Create;`: the class factory that VDECLARE_CLASS
// declares would otherwise hide the control's Create(id, rectangle, parent, listener).
//
// Process-wide state kept here: the focus and capture controls (one counted reference each)
// and the shared event; two editors in one process share them.
#pragma once

#include <cstdint>

#include "foundation/containers/notification.h"
#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/media/geometry.h"

namespace VFoundation {
class VDictionary;
class VValue;
class VXMLFile;
}  // namespace VFoundation

namespace VApplication {
class VMouseCursor;
}

namespace VCtrl {

using VFoundation::SPoint;
using VFoundation::SRect;
using VFoundation::SSize;

class Ctrl;
class CtrlStyle;
class ICtrlRoot;
class ICtrlDragSource;
class IGraphicsContext;

class CtrlEvent : public VFoundation::VEvent {
  VDECLARE_CLASS(CtrlEvent)
  enum Type : int32_t {
    kMouseDown = 1,
    kMouseUp = 2,
    kDoubleClick = 3,
    kRightMouseDown = 4,
    kRightMouseUp = 5,
    kMouseEnter = 7,
    kMouseLeave = 8,
    kValueChanged = 9,
    kFocus = 10,
    kEndedWithoutValue = 11,
    kDropFiles = 16,
    kDragEnter = 17,
    kDragLeave = 18,
    kDragOver = 19,
    kDragCancel = 20,
    kLayoutSize = 21,
  };

  explicit CtrlEvent(int32_t type = 0, uint32_t modifiers = 0, int32_t keyCode = 0, int32_t x = 0,
                     int32_t y = 0, Ctrl* source = nullptr);

  // The one process-wide event: stores the source (none keeps the previous one), the type
  // (unless -1) and always the modifiers; every other field keeps what it had.
  static CtrlEvent* GetSharedEvent(Ctrl* source, int32_t type, uint32_t modifiers);
  static void FreeSharedEvent();

  void SetPoint(const SPoint& point) {
    m_x = point.x;
    m_y = point.y;
  }
  SPoint GetPoint() const { return SPoint(m_x, m_y); }

  int32_t m_keyCode;
  uint32_t m_modifiers;
  int32_t m_x;
  int32_t m_y;
  Ctrl* m_source;
  int32_t m_index;
  // Travels with the event (a dropped path, a dragged object); not counted.
  VFoundation::VObject* m_object;
};

class ICtrlListener {
 public:
  virtual void OnCtrlEvent(CtrlEvent* event) = 0;
  virtual ~ICtrlListener();
};

class Ctrl : public VFoundation::VObject {
  VDECLARE_CLASS(Ctrl)
  enum Flag : uint32_t {
    kFlagMouseOverReporting = 1,
    kFlagEnabled = 2,
    kFlagVisible = 4,
    kFlagHighlighted = 8,
    kFlagTransient = 16,
  };
  static constexpr int16_t kMaxZOrder = 32767;

  explicit Ctrl(VFoundation::VClass* cls = nullptr, CtrlStyle* style = nullptr);
  Ctrl(const Ctrl&) = delete;
  Ctrl& operator=(const Ctrl&) = delete;
  ~Ctrl() override;

  // Controls cannot be copied: a new default instance of the class, and a log line.
  VFoundation::VObject* Copy() override;
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  VFoundation::VString Description() override;

  // --- input (point in own coordinates; true = handled) ---
  virtual bool OnMouseDown(const SPoint& point, uint32_t modifiers);
  virtual bool OnMouseUp(const SPoint& point, uint32_t modifiers);
  virtual bool OnRightMouseDown(const SPoint& point, uint32_t modifiers);
  virtual bool OnRightMouseUp(const SPoint& point, uint32_t modifiers);
  virtual bool OnMouseMove(const SPoint& point, uint32_t modifiers);
  virtual bool OnDoubleClick(const SPoint& point, uint32_t modifiers);
  virtual bool OnMouseEnter();
  virtual bool OnMouseLeave();
  virtual bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers);
  virtual bool OnDropFiles(const SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                           int32_t unused);
  virtual bool OnKeyDown(int32_t keyCode, uint32_t modifiers);
  virtual bool OnKeyUp(int32_t keyCode, uint32_t modifiers);
  virtual bool OnChar(int32_t character);
  // Whether the control, while it holds the focus, takes the keys of its window also where the
  // root is embedded in a host's window (whose keys otherwise reach the tree only through the
  // holder): a pop-up that Escape closes.
  virtual bool TakesEmbeddedKeys() const { return false; }

  // --- drawing and invalidation ---
  virtual void DrawChildren(IGraphicsContext* context, int16_t lowest, int16_t highest);
  virtual void Draw(IGraphicsContext* context);
  virtual void DrawChildrenReverse(IGraphicsContext* context, int16_t lowest, int16_t highest);
  virtual void DrawReverse(IGraphicsContext* context);
  virtual void InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height, Ctrl* source);
  virtual void InvalidateRect(const SRect& rect, Ctrl* source);
  virtual void Invalidate();
  virtual bool HitTest(const SPoint& point);

  // --- the tree ---
  virtual bool AddChild(Ctrl* child);
  virtual bool RemoveChild(Ctrl* child);
  virtual bool RemoveAllChildren();
  virtual bool SetParent(Ctrl* parent);
  virtual bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener);
  virtual ICtrlRoot* GetRoot();
  virtual VFoundation::VObjectArrayTmpl<Ctrl>* GetChildren() { return m_children; }
  virtual void SetEnabled(bool enabled);
  virtual void SetVisible(bool visible);
  virtual void SetMouseOverReporting(bool on);
  virtual void SetTransient(bool transient);
  virtual const VFoundation::VString& GetName() const;
  virtual void SetName(const char* name);
  virtual const VFoundation::VString& GetDisplayName() const;
  virtual void SetDisplayName(const char* name);
  virtual const VFoundation::VString& GetDisplayDesc() const;
  virtual void SetDisplayDesc(const char* description);
  virtual const VFoundation::VString& GetText() const { return m_text; }
  virtual bool SetText(const char* text);
  virtual void SetHighlighted(bool highlighted);
  virtual SPoint& GetRootOffset(SPoint& point, Ctrl* source);
  virtual void ReportMouseOver(Ctrl* source);
  virtual bool IsFocus() const;
  virtual bool IsCaptured() const;

  // --- the value interface ---
  virtual bool GetValueBool();
  virtual float GetValueFloat();
  virtual double GetValueDouble();
  virtual int32_t GetValueInt();
  virtual const char* GetValueString();
  virtual void SetValueString(const char* text);
  virtual void SetValue(const VFoundation::VValue& value);
  virtual void SetValueInt(int32_t value);
  virtual void SetValueBool(bool value);
  virtual void SetValueDouble(double value);
  virtual void SetValueFloat(float value);

  // --- timers (run by the root) ---
  virtual bool RemoveTimer(uint32_t timerId, Ctrl* target);
  virtual bool AddTimer(uint32_t timerId, int32_t intervalMs, Ctrl* target);
  virtual bool OnTimer(uint32_t timerId);

  virtual void SetStyle(CtrlStyle* style);
  virtual void ApplyStyle() {}

  // --- skins ---
  // Reads or writes one control element (with its children); keepName leaves the name alone
  // when reading.
  virtual bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName);
  // Opens the skin file at the path (its "root" element) and loads it with LoadSkinSubtree,
  // the three flags passed on. Image names in the file resolve against the file's own folder
  // while it loads; the image resource folder is restored afterwards. The path's '\' become
  // '/' (in the caller's string). False, with the log line "Error opening "<path>" for skin
  // serialization", when the file cannot be opened.
  virtual bool LoadSkinFromFile(VFoundation::VString& path, bool keepName, bool keepRect,
                                bool asChildren);
  // Reads the elements below the file's current element into this control.
  virtual bool LoadSkinSubtree(VFoundation::VXMLFile* file, bool keepName, bool keepRect,
                               bool asChildren);
  // The name and rectangle LoadSkinSubtree (nothing kept, not as children) gives this control,
  // read from the document without making a style, image, font or control: true when the
  // element it reads this control from has a "rect" attribute that reads as a rectangle; false
  // when there is no such element or it states its rectangle otherwise.
  bool PeekSkinSubtree(VFoundation::VXMLFile* file, VFoundation::VString* name, SRect* rect);
  // Writes the skin (SaveSkinWithStyles) into a new file at the path under "root". False,
  // with the same log line as LoadSkinFromFile, when the file cannot be made or written.
  virtual bool SaveSkinToFile(const VFoundation::VString& path);
  // Writes every registered style, then this control's element content.
  virtual bool SaveSkinWithStyles(VFoundation::VXMLFile* file);

  // --- properties ---
  virtual VFoundation::VDictionary* GetProperties();
  virtual void SetProperties(VFoundation::VDictionary* properties);
  virtual bool AcceptsChildHit(Ctrl* child);
  virtual void SetAttachment(VFoundation::VObject* attachment);
  virtual VFoundation::VObject* GetAttachment() const { return m_attachment; }

  // --- drags ---
  virtual VApplication::VMouseCursor* GetCursor(ICtrlDragSource* source,
                                                VFoundation::VObject* object);
  virtual bool AcceptsDrag(ICtrlDragSource* source, VFoundation::VObject* object);
  virtual bool StartDrag(ICtrlDragSource* source, VFoundation::VObject* object);
  virtual bool OnDragEnter(ICtrlDragSource* source, VFoundation::VObject* object,
                           const SPoint& point, uint32_t modifiers);
  virtual bool OnDragLeave(ICtrlDragSource* source, VFoundation::VObject* object);
  virtual bool OnDragOver(ICtrlDragSource* source, VFoundation::VObject* object,
                          const SPoint& point, uint32_t modifiers);
  virtual bool OnDragCancel(ICtrlDragSource* source, VFoundation::VObject* object);

  // --- geometry (none of these invalidates) ---
  void SetRect(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetRect(const SRect& rect) { SetRect(rect.x, rect.y, rect.width, rect.height); }
  void SetPosition(int32_t x, int32_t y) { SetRect(x, y, m_width, m_height); }
  void SetPositionPoint(const SPoint& point) { SetPosition(point.x, point.y); }
  void MoveBy(int32_t dx, int32_t dy) { SetRect(m_x + dx, m_y + dy, m_width, m_height); }
  void MoveByPoint(const SPoint& delta) { MoveBy(delta.x, delta.y); }
  // Through the parent chain, computed on every call.
  virtual SPoint GetAbsolutePosition();
  void FillAbsoluteRect(SRect* rect) const { *rect = GetAbsoluteRect(); }
  SRect GetAbsoluteRect() const { return SRect(m_absoluteX, m_absoluteY, m_width, m_height); }
  SRect GetRect() const { return SRect(m_x, m_y, m_width, m_height); }
  int32_t GetX() const { return m_x; }
  int32_t GetY() const { return m_y; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }

  // --- tree helpers ---
  int32_t GetChildCount() const { return m_children ? m_children->Count() : 0; }
  Ctrl* GetChildAt(int32_t index) const {
    return m_children ? static_cast<Ctrl*>(m_children->VObjectContainer::ObjectAtIndex(index))
                      : nullptr;
  }
  Ctrl* GetParent() const { return m_parent; }
  bool SetListener(ICtrlListener* listener) {
    m_listener = listener;
    return true;
  }
  ICtrlListener* GetListener() const { return m_listener; }
  Ctrl* FindChildAt(const SPoint& point);
  Ctrl* FindChildByName(const VFoundation::VString& name, bool recursive);
  Ctrl* FindChildByName(const char* name, bool recursive);
  Ctrl* FindChildById(int32_t id);
  void CollectChildrenOfClass(VFoundation::VClass* cls, VFoundation::VObjectArray* array,
                              bool recursive);
  bool RemoveChildren(VFoundation::VObjectArray* array);
  void SortChildrenByZOrder();
  void SetChildrenEnabled(bool enabled);
  const VFoundation::VString& GetInfoString() const;
  void SetInfoString(const char* text);

  // Finds the named control under the search root and binds it (listener and id); false,
  // with a log line, when it is missing or not exactly of the expected class.
  static bool FindCtrlByName(Ctrl** result, Ctrl* searchRoot, const char* name, int32_t id,
                             VFoundation::VClass* expected, ICtrlListener* listener,
                             int32_t unused = 0);
  // FindCtrlByName, then moves the control under the new parent.
  static bool FindAndBindCtrl(Ctrl** result, Ctrl* searchRoot, Ctrl* newParent, const char* name,
                              int32_t id, VFoundation::VClass* expected, ICtrlListener* listener,
                              int32_t unused = 0);

  // --- focus and capture (process-wide, one counted reference each) ---
  static Ctrl* GetFocusCtrl();
  static void SetFocusCtrl(Ctrl* ctrl);
  static Ctrl* GetCaptureCtrl();
  static void SetCaptureCtrl(Ctrl* ctrl);
  // Whether the drawing failure alert was shown (once per process).
  static bool GetDrawAlertShown();
  static void SetDrawAlertShown(bool shown);

  // --- plain fields ---
  uint32_t GetFlags() const { return m_flags; }
  bool IsEnabled() const { return (m_flags & kFlagEnabled) != 0; }
  bool IsVisible() const { return (m_flags & kFlagVisible) != 0; }
  bool IsHighlighted() const { return (m_flags & kFlagHighlighted) != 0; }
  bool IsTransient() const { return (m_flags & kFlagTransient) != 0; }
  CtrlStyle* GetStyle() const { return m_style; }
  int32_t GetId() const { return m_id; }
  void SetId(int32_t id) { m_id = id; }
  int16_t GetZOrder() const { return m_zOrder; }
  void SetZOrder(int16_t zOrder) { m_zOrder = zOrder; }
  uint32_t GetSerialNumber() const { return m_serialNumber; }
  const VFoundation::VString& GetOverloadClass() const { return m_overloadClass; }
  void SetOverloadClass(const char* name) { m_overloadClass = name; }

  // The interned property keys (valid while the class record lives).
  static VFoundation::VString* sm_keyId;
  static VFoundation::VString* sm_keyName;
  static VFoundation::VString* sm_keyX;
  static VFoundation::VString* sm_keyY;
  static VFoundation::VString* sm_keyWidth;
  static VFoundation::VString* sm_keyHeight;
  static VFoundation::VString* sm_keyZOrder;
  static VFoundation::VString* sm_keyValue;
  static VFoundation::VString* sm_keyText;
  static VFoundation::VString* sm_keyOverload;
  static VFoundation::VString* sm_keyStyleName;
  static VFoundation::VString* sm_keyDispName;
  static VFoundation::VString* sm_keyDispDesc;

  // The class initialiser: interns the property keys (each only when missing).
  static void InternKeys();
  // The class finaliser: the default font, the capture and focus controls and the keys.
  static void FinalizeClass();

 protected:
  // The shared event of that type for the listener; null without a listener.
  CtrlEvent* SendEvent(int32_t type, uint32_t modifiers);
  // Sends the shared event with a point (when given) and an object to the listener.
  void SendObjectEvent(int32_t type, uint32_t modifiers, const SPoint* point,
                       VFoundation::VObject* object);
  // Sends the shared event of that type with the modifiers and the point to the listener.
  void SendPointEvent(int32_t type, const SPoint& point, uint32_t modifiers);
  bool SendHoverEvent(int32_t type);
  // One pass over the children, back to front (front to back when reverse), under the
  // child list's lock; answers the child whose drawing raised (the pass stops there).
  Ctrl* DrawChildPass(IGraphicsContext* context, int16_t lowest, int16_t highest, bool reverse);
  // Refreshes the cached absolute positions of the children, depth first.
  void RefreshChildPositions();
  // The root forgets every descendant of this control.
  void ForgetDescendants(ICtrlRoot* root);
  // Reads the elements below a control element (the skin reader's children).
  void ReadChildElements(VFoundation::VXMLFile* file);

  uint32_t m_flags;
  CtrlStyle* m_style;
  int32_t m_id;
  int32_t m_x;
  int32_t m_y;
  int32_t m_width;
  int32_t m_height;
  int32_t m_absoluteX;
  int32_t m_absoluteY;
  Ctrl* m_parent;
  VFoundation::VObjectArrayTmpl<Ctrl>* m_children;
  ICtrlListener* m_listener;
  VFoundation::VString m_overloadClass;
  VFoundation::VString* m_name;
  VFoundation::VString* m_displayName;
  VFoundation::VString* m_displayDesc;
  VFoundation::VString* m_infoString;
  uint32_t m_serialNumber;
  int16_t m_zOrder;
  VFoundation::VString m_text;
  VFoundation::VObject* m_attachment;
};

// The placeholder that stands in a skin for an element whose class is not registered: its
// text is the class name asked for, and it is written back under that class.
class CtrlClassView : public Ctrl {
  VDECLARE_CLASS(CtrlClassView)
  using Ctrl::Create;
  explicit CtrlClassView(VFoundation::VClass* cls = nullptr, CtrlStyle* style = nullptr);
  using Ctrl::SerializeAsXML;
  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  void Draw(IGraphicsContext* context) override;
};

}  // namespace VCtrl
