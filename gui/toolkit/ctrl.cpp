/*
 * Implements the base control: a tree of rectangles, each with a parent pointer, a child list, a
 * style and one listener. Invalidation, timers, drags and the search for the root climb the parent
 * chain, while drawing and searches by name go down through the children. Events leave through one
 * shared CtrlEvent that is refilled for each send, so a listener has to read it before causing
 * another event. Focus and capture are single, file-wide and hold a reference. Positions are
 * relative to the parent; SetRect and RefreshChildPositions keep the absolute ones up to date.
 */
#include "gui/toolkit/ctrl.h"

#include <cctype>
#include <cstdlib>

#include "app/application.h"
#include "foundation/containers/dictionary.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/log.h"
#include "foundation/core/types.h"
#include "foundation/text/value.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/mouse_cursor.h"

namespace VCtrl {

using VFoundation::VDictionary;
using VFoundation::VString;

namespace {

// Handed out by the constructor in rising order, so controls have different numbers until the
// 32-bit count wraps.
uint32_t g_nextSerialNumber = 1;
// Focus and capture each hold a reference while set. Change them through SetFocusCtrl and
// SetCaptureCtrl, which keep the counts balanced.
Ctrl* g_focusCtrl = nullptr;
Ctrl* g_captureCtrl = nullptr;
CtrlEvent* g_sharedEvent = nullptr;
// Set by the first drawing failure that is reported with an alert, so that later failures, which
// can recur with each repaint, are only logged.
bool g_drawAlertShown = false;

constexpr int32_t kLockTryMs = 10;

// The decimal conversion of the property texts: leading blanks, an optional sign, digits;
// text without digits gives 0.
int32_t DecimalValue(const char* text) {
  // Parsing stops at the first character that does not fit: "12px" gives 12. A null text gives 0.
  return text ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0;
}

// A held string assigned from a C text, created on first set; none leaves it.
void AssignString(VString** field, const char* text) {
  if (text == nullptr) return;
  if (*field != nullptr) {
    **field = text;
  } else {
    *field = VString::StringWithCString(text);
  }
}

void ReleaseString(VString** field) {
  if (*field) (*field)->Release();
  *field = nullptr;
}

// Enters a child list's lock: a first try of at most 10 ms, then blocking.
class ListLock {
 public:
  explicit ListLock(VFoundation::VObjectContainer* list)
      : m_lock(list ? list->GetLock() : nullptr) {
    // On either path the lock is entered once, which the single Leave in the destructor balances.
    // Without a list both ends do nothing.
    if (m_lock != nullptr && !m_lock->TryEnter(kLockTryMs)) m_lock->Enter();
  }
  ~ListLock() {
    if (m_lock != nullptr) m_lock->Leave();
  }
  // A copy would leave the lock a second time.
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  VFoundation::VCriticalSection* m_lock;
};

SRect IntersectRects(const SRect& a, const SRect& b) {
  const int32_t left = std::max(a.x, b.x);
  const int32_t top = std::max(a.y, b.y);
  const int32_t width = std::min(a.Right(), b.Right()) - left;
  const int32_t height = std::min(a.Bottom(), b.Bottom()) - top;
  // Rectangles that only touch give a width or height of 0, not a negative one, and pass as an
  // empty strip; LocalDirtyRect sorts those out. With left edges 0 and 6 and right edges 10 and 16
  // the width is 10 - 6 = 4.
  if (width < 0 || height < 0) return SRect();
  return SRect(left, top, width, height);
}

// Overlap or touch, edges inclusive.
bool IntersectsRect(const SRect& a, const SRect& b) {
  // Because the edges count, DrawChildPass also draws a child that merely touches the update
  // rectangle; its local dirty rectangle is then empty.
  return a.x <= b.Right() && b.x <= a.Right() && a.y <= b.Bottom() && b.y <= a.Bottom();
}

// The part of a child that needs drawing, in its own coordinates: all of it when the whole
// window is repainted, else its intersection with the update rectangle (empty when they
// only touch).
SRect LocalDirtyRect(const SRect& absolute, const SRect& update, bool clipping) {
  const SRect dirty = clipping ? IntersectRects(absolute, update) : absolute;
  if (dirty.width == 0 || dirty.height == 0) return SRect();
  // Example: a child at (100, 50) sized 40 by 20 and an update at (110, 40) sized 100 by 20 meet
  // at (110, 50) with 30 by 10, which is (10, 0, 30, 10) in the child's coordinates.
  return SRect(dirty.x - absolute.x, dirty.y - absolute.y, dirty.width, dirty.height);
}

// The sort passes pointers to the array slots, hence the double indirection. Null entries go last;
// for equal z orders the comparison gives 0 and sets no order between them.
int CompareZOrder(const void* a, const void* b) {
  const Ctrl* first = *static_cast<Ctrl* const*>(a);
  const Ctrl* second = *static_cast<Ctrl* const*>(b);
  if (first == second) return 0;
  if (first == nullptr) return 1;
  if (second == nullptr) return -1;
  return first->GetZOrder() < second->GetZOrder()   ? -1
         : first->GetZOrder() > second->GetZOrder() ? 1
                                                    : 0;
}

}  // namespace

// --- CtrlEvent ---

VIMPLEMENT_CLASS_INIT(CtrlEvent, VFoundation::VEvent, nullptr, &CtrlEvent::FreeSharedEvent)

CtrlEvent::CtrlEvent(int32_t type, uint32_t modifiers, int32_t keyCode, int32_t x, int32_t y,
                     Ctrl* source)
    : VFoundation::VEvent(GetClass(), type),
      m_keyCode(keyCode),
      m_modifiers(modifiers),
      m_x(x),
      m_y(y),
      m_source(source),
      m_index(0),
      m_object(nullptr) {}

// A null source or a type of -1 keeps what the last send left; the modifiers are replaced each
// time. Point, key code, index and object are not reset, so they mean something only for kinds of
// event whose sender fills them in.
CtrlEvent* CtrlEvent::GetSharedEvent(Ctrl* source, int32_t type, uint32_t modifiers) {
  if (g_sharedEvent == nullptr) g_sharedEvent = new CtrlEvent();
  if (source != nullptr) g_sharedEvent->m_source = source;
  if (type != -1) g_sharedEvent->SetType(type);
  g_sharedEvent->m_modifiers = modifiers;
  return g_sharedEvent;
}

void CtrlEvent::FreeSharedEvent() {
  if (g_sharedEvent) g_sharedEvent->Release();
  // Back to null, so that a later GetSharedEvent makes a new event rather than use the released
  // one.
  g_sharedEvent = nullptr;
}

ICtrlListener::~ICtrlListener() = default;

// --- Ctrl: class, construction, destruction ---

VString* Ctrl::sm_keyId = nullptr;
VString* Ctrl::sm_keyName = nullptr;
VString* Ctrl::sm_keyX = nullptr;
VString* Ctrl::sm_keyY = nullptr;
VString* Ctrl::sm_keyWidth = nullptr;
VString* Ctrl::sm_keyHeight = nullptr;
VString* Ctrl::sm_keyZOrder = nullptr;
VString* Ctrl::sm_keyValue = nullptr;
VString* Ctrl::sm_keyText = nullptr;
VString* Ctrl::sm_keyOverload = nullptr;
VString* Ctrl::sm_keyStyleName = nullptr;
VString* Ctrl::sm_keyDispName = nullptr;
VString* Ctrl::sm_keyDispDesc = nullptr;

VIMPLEMENT_CLASS_INIT(Ctrl, VFoundation::VObject, &Ctrl::InternKeys, &Ctrl::FinalizeClass)

void Ctrl::InternKeys() {
  // GetProperties writes under these keys and SetProperties looks them up. A new key also needs
  // its definition above and its entry in FinalizeClass.
  CtrlStyle::InternKey(&sm_keyId, "id");
  CtrlStyle::InternKey(&sm_keyName, "name");
  CtrlStyle::InternKey(&sm_keyX, "x");
  CtrlStyle::InternKey(&sm_keyY, "y");
  CtrlStyle::InternKey(&sm_keyWidth, "width");
  CtrlStyle::InternKey(&sm_keyHeight, "height");
  CtrlStyle::InternKey(&sm_keyZOrder, "Z Order");
  CtrlStyle::InternKey(&sm_keyValue, "value");
  CtrlStyle::InternKey(&sm_keyText, "text");
  CtrlStyle::InternKey(&sm_keyOverload, "overld");
  CtrlStyle::InternKey(&sm_keyStyleName, "styleName");
  CtrlStyle::InternKey(&sm_keyDispName, "dispName");
  CtrlStyle::InternKey(&sm_keyDispDesc, "dispDesc");
}

void Ctrl::FinalizeClass() {
  VApplication::VFont::FreeDefaultFont();
  // Gives back the references that capture and focus still hold.
  SetCaptureCtrl(nullptr);
  SetFocusCtrl(nullptr);
  for (VString** key : {&sm_keyId, &sm_keyName, &sm_keyX, &sm_keyY, &sm_keyWidth, &sm_keyHeight,
                        &sm_keyZOrder, &sm_keyValue, &sm_keyText, &sm_keyOverload, &sm_keyStyleName,
                        &sm_keyDispName, &sm_keyDispDesc}) {
    CtrlStyle::FreeKey(key);
  }
}

// A derived class passes its own class record; null means Ctrl's. The child list stays null until
// the first AddChild, which is why the methods below test for it. The z order starts at 1 because
// FindChildAt passes over controls at 0 or below.
Ctrl::Ctrl(VFoundation::VClass* cls, CtrlStyle* style)
    : VFoundation::VObject(cls ? cls : GetClass()),
      m_flags(kFlagEnabled | kFlagVisible),
      m_style(style),
      m_id(0),
      m_x(0),
      m_y(0),
      m_width(0),
      m_height(0),
      m_absoluteX(0),
      m_absoluteY(0),
      m_parent(nullptr),
      m_children(nullptr),
      m_listener(nullptr),
      m_name(nullptr),
      m_displayName(nullptr),
      m_displayDesc(nullptr),
      m_infoString(nullptr),
      m_serialNumber(g_nextSerialNumber++),
      m_zOrder(1),
      m_attachment(nullptr) {
  if (m_style) m_style->Retain();
}

Ctrl::~Ctrl() {
  // Cleared first: without a listener SendEvent gives null, so the teardown below cannot call back
  // into it.
  m_listener = nullptr;
  if (m_children != nullptr) {
    // Detaches the children while the list still exists; one that outlives this control would
    // otherwise keep a pointer to a destroyed parent.
    RemoveAllChildren();
    m_children->Release();
    m_children = nullptr;
  }
  if (m_style) m_style->Release();
  m_style = nullptr;
  if (m_parent != nullptr) {
    ICtrlRoot* root = m_parent->GetRoot();
    // The root is told to drop this control as well, unless this is the root's own control.
    if (root != nullptr && root->GetRootCtrl() != this) root->ForgetCtrl(this);
  }
  if (g_focusCtrl == this) g_focusCtrl = nullptr;  // cleared without a release
  if (g_captureCtrl == this) g_captureCtrl = nullptr;
  ReleaseString(&m_name);
  ReleaseString(&m_displayName);
  ReleaseString(&m_displayDesc);
  ReleaseString(&m_infoString);
  if (m_attachment) m_attachment->Release();
}

VFoundation::VObject* Ctrl::Copy() {
  VFoundation::VObject* copy = GetObjectClass()->CreateInstance();
  VFoundation::VLog::Printf("Don't call Ctrl's operator=, it aint implemented!");
  return copy;
}

bool Ctrl::SerializeAsXML(VFoundation::VXMLFile* file) { return SerializeAsXML(file, true, false); }

VString Ctrl::Description() {
  VString text;
  text.Format("%s (name: %s id:%i, Rect[%i,%i,%i,%i] AbsRect[%i,%i,%i,%i])", GetClassName(),
              GetName().CString(), m_id, m_x, m_y, m_width, m_height, m_absoluteX, m_absoluteY,
              m_width, m_height);
  return text;
}

// --- input ---

CtrlEvent* Ctrl::SendEvent(int32_t type, uint32_t modifiers) {
  // No listener, no event: callers test the result for null, and that test also covers their use
  // of m_listener.
  if (m_listener == nullptr) return nullptr;
  return CtrlEvent::GetSharedEvent(this, type, modifiers);
}

void Ctrl::SendPointEvent(int32_t type, const SPoint& point, uint32_t modifiers) {
  if (CtrlEvent* event = SendEvent(type, modifiers)) {
    event->SetPoint(point);
    m_listener->OnCtrlEvent(event);
  }
}

// Defaults for a control that reacts to no input: nothing is sent and the answer is false.
bool Ctrl::OnMouseDown(const SPoint&, uint32_t) { return false; }
bool Ctrl::OnMouseUp(const SPoint&, uint32_t) { return false; }
bool Ctrl::OnRightMouseDown(const SPoint&, uint32_t) { return false; }
bool Ctrl::OnRightMouseUp(const SPoint&, uint32_t) { return false; }
bool Ctrl::OnDoubleClick(const SPoint&, uint32_t) { return false; }
bool Ctrl::OnMouseWheel(const SPoint&, float, uint32_t) { return false; }
bool Ctrl::OnKeyDown(int32_t, uint32_t) { return false; }
bool Ctrl::OnKeyUp(int32_t, uint32_t) { return false; }
bool Ctrl::OnChar(int32_t) { return false; }

bool Ctrl::OnMouseMove(const SPoint&, uint32_t) {
  if (!IsEnabled() || !IsVisible()) return false;
  // The null source makes ReportMouseOver put this control in its place.
  if (m_flags & kFlagMouseOverReporting) ReportMouseOver(nullptr);
  return true;
}

// Enter and leave: false for a disabled or invisible control; the event unless the style
// asks for none.
bool Ctrl::SendHoverEvent(int32_t type) {
  if (!IsEnabled() || !IsVisible()) return false;
  // A control without a style sends the event. The answer is true even when the style suppresses
  // the event or nobody listens.
  if (m_style == nullptr || !m_style->HasOption(CtrlStyle::kOptNoMouseOverEvent)) {
    if (CtrlEvent* event = SendEvent(type, 0)) m_listener->OnCtrlEvent(event);
  }
  return true;
}

bool Ctrl::OnMouseEnter() { return SendHoverEvent(CtrlEvent::kMouseEnter); }

bool Ctrl::OnMouseLeave() { return SendHoverEvent(CtrlEvent::kMouseLeave); }

bool Ctrl::OnDropFiles(const SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                       int32_t) {
  SendObjectEvent(CtrlEvent::kDropFiles, modifiers, &point, data);
  return true;
}

void Ctrl::ReportMouseOver(Ctrl* source) {
  // The first control in the climb names itself as the source and the name is carried along, so an
  // ancestor that overrides this learns which control the mouse is over. Without such an ancestor
  // the report ends at the top.
  if (m_parent) m_parent->ReportMouseOver(source ? source : this);
}

SPoint& Ctrl::GetRootOffset(SPoint& point, Ctrl* source) {
  // Climbs until an override answers or the parents run out, where the offset is (0, 0). The
  // reference returned is the caller's own point.
  if (m_parent) return m_parent->GetRootOffset(point, source ? source : this);
  point = SPoint(0, 0);
  return point;
}

// --- hit testing ---

bool Ctrl::HitTest(const SPoint& point) {
  if (!IsEnabled()) return false;
  // A hit function in the style replaces the rectangle test altogether; a disabled control has
  // already been turned down.
  if (m_style != nullptr && m_style->GetHitFunction() != nullptr) {
    return m_style->GetHitFunction()(this, point);
  }
  // The point is in the control's own coordinates and both edges count: a width of 10 accepts x
  // from 0 to 10. Neighbours that share an edge are both hit there, and FindChildAt chooses
  // between them.
  return point.x >= 0 && point.x <= m_width && point.y >= 0 && point.y <= m_height;
}

bool Ctrl::AcceptsChildHit(Ctrl*) { return true; }

Ctrl* Ctrl::FindChildAt(const SPoint& point) {
  if (m_children == nullptr) return nullptr;
  Ctrl* found = nullptr;
  int16_t best = 0;
  // The highest z order wins. Walking from the end with a strict comparison lets the later child
  // win a tie: of two hit children of order 1 at indexes 0 and 1, index 1 is found. Only direct
  // children are looked at.
  for (int32_t i = m_children->Count() - 1; i >= 0; --i) {
    Ctrl* child = GetChildAt(i);
    if (child == nullptr || !child->IsVisible()) continue;
    // Moves the point into the child's coordinates: (30, 20) against a child at (25, 15) is tested
    // as (5, 5).
    if (!child->HitTest(SPoint(point.x - child->m_x, point.y - child->m_y))) continue;
    if (child->m_zOrder > best) {
      found = child;
      best = child->m_zOrder;
    }
  }
  return found;
}

// --- drawing ---

void Ctrl::Draw(IGraphicsContext* context) { DrawChildren(context, 0, kMaxZOrder); }

void Ctrl::DrawReverse(IGraphicsContext* context) { DrawChildrenReverse(context, 0, kMaxZOrder); }

// Draws the visible children whose z order lies between lowest and highest, both included, in list
// order or backwards. The first child that throws ends the loop and is returned, not retained, so
// that the caller can report it once the lock is released and the context restored.
Ctrl* Ctrl::DrawChildPass(IGraphicsContext* context, int16_t lowest, int16_t highest,
                          bool reverse) {
  const SRect update = context->GetUpdateRect();
  // An update rectangle of 0 by 0 stands for a repaint of everything, not of nothing.
  const bool clipping = !(update.width == 0 && update.height == 0);
  Ctrl* raised = nullptr;
  context->Save();
  context->ClipRect(0, 0, m_width, m_height);
  {
    // Held through the whole loop, so the list cannot be changed by another thread while its
    // children draw.
    VFoundation::VScopedLock hold(m_children->GetLock());
    const int32_t count = m_children->Count();
    for (int32_t n = 0; n < count && raised == nullptr; ++n) {
      Ctrl* child = GetChildAt(reverse ? count - 1 - n : n);
      if (child == nullptr || !child->IsVisible()) continue;
      if (child->m_zOrder < lowest || child->m_zOrder > highest) continue;
      const SRect absolute = child->GetAbsoluteRect();
      if (clipping && !IntersectsRect(absolute, update)) continue;
      // Puts the origin at the child's corner so that it draws in its own coordinates. The
      // opposite move below also runs after an exception, because the handler falls through to it.
      context->Translate(child->m_x, child->m_y);
      context->SetLocalDirtyRect(LocalDirtyRect(absolute, update, clipping));
      try {
        child->Draw(context);
      } catch (...) {
        // The exception stops here: if it went further, the move back and Restore would be skipped
        // and the context left shifted and clipped.
        raised = child;
      }
      context->Translate(-child->m_x, -child->m_y);
    }
  }
  context->Restore();
  return raised;
}

void Ctrl::DrawChildren(IGraphicsContext* context, int16_t lowest, int16_t highest) {
  if (!IsVisible() || m_children == nullptr || m_children->Count() == 0 || context == nullptr) {
    return;
  }
  try {
    // The pass overwrites the dirty rectangle for each child it draws; putting it back lets
    // whatever is drawn after this call see the parent's own.
    const SRect keptDirty = context->GetLocalDirtyRect();
    Ctrl* raised = DrawChildPass(context, lowest, highest, false);
    context->SetLocalDirtyRect(keptDirty);
    if (raised != nullptr) {
      char text[256];
      VFoundation::VSPrintf(text, sizeof text, "Exception when drawing %s\n",
                            raised->GetClassName());
      VFoundation::VLog::Printf("%s", text);
      if (!g_drawAlertShown) {
        // Set before the alert opens, so that a repaint failing while the alert is up only logs.
        g_drawAlertShown = true;
        VFoundation::VAlert("%s: %s", VApplication::GetModuleName().CString(), text);
      }
    }
  } catch (...) {
    // Reached by exceptions from the context, the lock or the reporting, since DrawChildPass
    // catches those of a child's Draw itself.
    VFoundation::VLog::Printf("Exception when drawing a ctrl: %s\n", GetClassName());
  }
}

void Ctrl::DrawChildrenReverse(IGraphicsContext* context, int16_t lowest, int16_t highest) {
  if (!IsVisible() || m_children == nullptr || m_children->Count() == 0 || context == nullptr) {
    return;
  }
  DrawChildPass(context, lowest, highest, true);  // a raising child ends the pass silently
}

// --- invalidation ---

void Ctrl::InvalidateRect(int32_t x, int32_t y, int32_t width, int32_t height, Ctrl* source) {
  if (!IsVisible() || m_parent == nullptr) return;
  // Each level adds its own position: (5, 5) in a control at (20, 10) becomes (25, 15) for the
  // parent. An invisible control on the way up ends the request, and the source stays the control
  // that first asked.
  m_parent->InvalidateRect(x + m_x, y + m_y, width, height, source ? source : this);
}

void Ctrl::InvalidateRect(const SRect& rect, Ctrl* source) {
  InvalidateRect(rect.x, rect.y, rect.width, rect.height, source ? source : this);
}

void Ctrl::Invalidate() {
  // Goes straight to the parent, past this control's own visibility test. SetVisible(false)
  // depends on that: the flag is already off when it asks for the uncovered area to be repainted.
  if (m_parent) m_parent->InvalidateRect(m_x, m_y, m_width, m_height, this);
}

// --- the tree ---

bool Ctrl::AddChild(Ctrl* child) {
  // Changes the list alone; the child's parent pointer is set by SetParent, the call that links
  // both sides.
  if (child == nullptr) return false;
  if (m_children == nullptr) m_children = new VFoundation::VObjectArrayTmpl<Ctrl>();
  VFoundation::VScopedLock hold(m_children->GetLock());
  // Checked under the same lock as the insertion, so a control cannot be entered twice by two
  // threads.
  if (m_children->ContainsObject(child)) return false;
  return m_children->AddObject(child);
}

void Ctrl::ForgetDescendants(ICtrlRoot* root) {
  if (root == nullptr || m_children == nullptr) return;
  ListLock hold(m_children);
  for (int32_t i = m_children->Count() - 1; i >= 0; --i) {
    Ctrl* child = GetChildAt(i);
    if (child == nullptr) continue;
    // The deeper levels go first, so the root forgets the whole branch and not just the direct
    // children.
    child->ForgetDescendants(root);
    root->ForgetCtrl(child);
  }
}

bool Ctrl::SetParent(Ctrl* parent) {
  if (parent == nullptr) {
    // Has to come before m_parent is cleared, because GetRoot finds the root through it. This
    // branch leaves the old parent's list alone; RemoveChild and RemoveAllChildren take the entry
    // out themselves.
    ForgetDescendants(GetRoot());
    m_parent = nullptr;
    return true;
  }
  // RemoveChild may drop the last reference to this control; the extra one keeps it alive until
  // the new parent has it.
  Retain();
  // Runs even when the parent stays the same: the control is then taken out and added again.
  // RemoveChild comes back into this method with null and clears m_parent, which the next line
  // sets anew.
  if (m_parent != nullptr) m_parent->RemoveChild(this);
  m_parent = parent;
  const bool added = parent->AddChild(this);
  Release();
  return added;
}

bool Ctrl::RemoveChild(Ctrl* child) {
  if (child == nullptr || m_children == nullptr) return true;
  // The child is still used after it has left the list, which may have held the last reference.
  VFoundation::VObjectRef<Ctrl> hold(child);
  ICtrlRoot* root = GetRoot();
  VFoundation::VScopedLock lock(m_children->GetLock());
  const int32_t index = m_children->IndexOfObject(child);
  // A control that is not in the list gives false, whereas a null child or a missing list counts
  // as done and gives true.
  if (index < 0) return false;
  // Uses the child's position in this control's coordinates, so it goes through this control's own
  // InvalidateRect rather than the parent's.
  InvalidateRect(child->m_x, child->m_y, child->m_width, child->m_height, this);
  const bool removed = m_children->RemoveObjectAtIndex(index);
  if (root != nullptr) root->ForgetCtrl(child);
  // The child's parent pointer is still set at this point, which lets SetParent reach the root and
  // have the child's descendants forgotten too.
  if (child->m_parent == this) child->SetParent(nullptr);
  return removed;
}

bool Ctrl::RemoveAllChildren() {
  if (m_children == nullptr) return true;
  ICtrlRoot* root = GetRoot();
  {
    VFoundation::VScopedLock lock(m_children->GetLock());
    Ctrl* focus = g_focusCtrl;
    Ctrl* capture = g_captureCtrl;
    for (int32_t i = m_children->Count() - 1; i >= 0; --i) {
      Ctrl* child = GetChildAt(i);
      if (child == nullptr) continue;
      // Has to precede the SetParent call below: SetFocusCtrl invalidates the old focus control,
      // and that request climbs through its parent pointer.
      if (child == focus) SetFocusCtrl(nullptr);
      if (child == capture && g_captureCtrl != nullptr) SetCaptureCtrl(nullptr);
      if (root != nullptr) root->ForgetCtrl(child);
      child->SetParent(nullptr);
    }
    // The list is emptied in one step after the children are detached, so the indexes of the loop
    // above stay valid.
    m_children->RemoveAllObjects();
  }
  // One repaint of the whole area, asked for after the lock is released, instead of one for each
  // child.
  Invalidate();
  return true;
}

bool Ctrl::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  m_id = id;
  // The parent comes before the rectangle, because SetRect works out the absolute position through
  // it. A null parent leaves the control detached.
  SetParent(parent);
  SetRect(rect);
  m_listener = listener;
  return true;
}

// Climbs until an ancestor answers for itself; null while the control is not in a tree with a
// root.
ICtrlRoot* Ctrl::GetRoot() { return m_parent ? m_parent->GetRoot() : nullptr; }

bool Ctrl::RemoveChildren(VFoundation::VObjectArray* array) {
  if (array == nullptr) return false;
  VFoundation::VScopedLock hold(array->GetLock());
  // Backwards, so that the entries still to come keep their indexes if the array shrinks as
  // children are removed. Entries that are not children of this control are passed over.
  for (int32_t i = array->Count() - 1; i >= 0; --i) {
    RemoveChild(static_cast<Ctrl*>(array->ObjectAtIndex(i)));
  }
  return true;
}

void Ctrl::SortChildrenByZOrder() {
  if (m_children == nullptr) return;
  ListLock hold(m_children);
  for (int32_t i = 0; i < m_children->Count(); ++i) {
    if (Ctrl* child = GetChildAt(i)) child->SortChildrenByZOrder();
  }
  // Forward drawing follows the list order, so after the sort children with a higher z order are
  // painted later and lie on top. The branches below have been sorted first.
  m_children->SortUsingFunction(&CompareZOrder);
}

Ctrl* Ctrl::FindChildByName(const VString& name, bool recursive) {
  if (m_children == nullptr) return nullptr;
  for (int32_t i = 0; i < m_children->Count(); ++i) {
    Ctrl* child = GetChildAt(i);
    if (child == nullptr) continue;
    if (child->GetName().IsEqualToString(name)) return child;
    if (recursive) {
      // Depth first: a child's whole branch is searched before its next sibling. If the first
      // child contains an "ok" and the second child is itself named "ok", the inner one is found.
      if (Ctrl* found = child->FindChildByName(name, true)) return found;
    }
  }
  return nullptr;
}

Ctrl* Ctrl::FindChildByName(const char* name, bool recursive) {
  return FindChildByName(VString(name ? name : ""), recursive);
}

Ctrl* Ctrl::FindChildById(int32_t id) {
  // Looks at direct children only; the first match in list order wins.
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    Ctrl* child = GetChildAt(i);
    if (child != nullptr && child->m_id == id) return child;
  }
  return nullptr;
}

void Ctrl::CollectChildrenOfClass(VFoundation::VClass* cls, VFoundation::VObjectArray* array,
                                  bool recursive) {
  if (array == nullptr || m_children == nullptr) return;
  for (int32_t i = 0; i < m_children->Count(); ++i) {
    Ctrl* child = GetChildAt(i);
    if (child == nullptr) continue;
    // A child is added before its own descendants, so the array follows the tree from the top
    // down. This control itself is not tested.
    if (child->IsKindOfClass(cls)) array->AddObject(child);
    if (recursive) child->CollectChildrenOfClass(cls, array, true);
  }
}

void Ctrl::SetChildrenEnabled(bool enabled) {
  if (m_children == nullptr) return;
  ListLock hold(m_children);
  for (int32_t i = 0; i < m_children->Count(); ++i) {
    // Calls the child's SetEnabled and goes no deeper itself; the base version changes just that
    // child's flag.
    if (Ctrl* child = GetChildAt(i)) child->SetEnabled(enabled);
  }
}

bool Ctrl::FindCtrlByName(Ctrl** result, Ctrl* searchRoot, const char* name, int32_t id,
                          VFoundation::VClass* expected, ICtrlListener* listener, int32_t) {
  // Without a place for the result or a control to search, nothing is looked up and result is not
  // written.
  if (result == nullptr || searchRoot == nullptr) return false;
  Ctrl* found = searchRoot->FindChildByName(name, true);
  if (found == nullptr) {
    VFoundation::VLog::Printf("Failed to find control named %s", name ? name : "");
    *result = nullptr;
    return false;
  }
  if (expected != nullptr && !found->IsMemberOfClass(expected)) {
    VFoundation::VLog::Printf(
        "Control named %s is not of the expected type %s%s", name ? name : "", expected->GetName(),
        found->IsMemberOfClass(Ctrl::GetClass()) ? " (requested class not found in registry)" : "");
    *result = nullptr;
    return false;
  }
  *result = found;
  // Reached only after both the name and the class test; a control that fails either keeps its
  // listener and id, and the caller gets null.
  found->SetListener(listener);
  found->SetId(id);
  return true;
}

bool Ctrl::FindAndBindCtrl(Ctrl** result, Ctrl* searchRoot, Ctrl* newParent, const char* name,
                           int32_t id, VFoundation::VClass* expected, ICtrlListener* listener,
                           int32_t unused) {
  const bool found = FindCtrlByName(result, searchRoot, name, id, expected, listener, unused);
  // SetParent takes the control out of the parent it was found under before adding it to the new
  // one.
  if (result != nullptr && *result != nullptr) (*result)->SetParent(newParent);
  return found;
}

// --- flags, names, texts ---

void Ctrl::SetEnabled(bool enabled) {
  // Only the flag changes; no repaint is requested here.
  m_flags = enabled ? (m_flags | kFlagEnabled) : (m_flags & ~kFlagEnabled);
}

void Ctrl::SetVisible(bool visible) {
  if (visible == IsVisible()) return;
  m_flags = visible ? (m_flags | kFlagVisible) : (m_flags & ~kFlagVisible);
  Invalidate();
}

void Ctrl::SetMouseOverReporting(bool on) {
  m_flags = on ? (m_flags | kFlagMouseOverReporting) : (m_flags & ~kFlagMouseOverReporting);
}

void Ctrl::SetTransient(bool transient) {
  m_flags = transient ? (m_flags | kFlagTransient) : (m_flags & ~kFlagTransient);
}

void Ctrl::SetHighlighted(bool highlighted) {
  // With a style, the option is needed for switching the highlight off as well as on. A control
  // without a style may be highlighted freely.
  if (m_style != nullptr && !m_style->HasOption(CtrlStyle::kOptHighlight)) return;
  if (highlighted == IsHighlighted()) return;
  m_flags = highlighted ? (m_flags | kFlagHighlighted) : (m_flags & ~kFlagHighlighted);
  Invalidate();
}

const VString& Ctrl::GetName() const { return m_name ? *m_name : VString::EmptyString(); }
void Ctrl::SetName(const char* name) { AssignString(&m_name, name); }
// Because of the fallback, GetProperties writes the plain name as the display name when none is
// set.
const VString& Ctrl::GetDisplayName() const { return m_displayName ? *m_displayName : GetName(); }
void Ctrl::SetDisplayName(const char* name) { AssignString(&m_displayName, name); }
const VString& Ctrl::GetDisplayDesc() const {
  return m_displayDesc ? *m_displayDesc : VString::EmptyString();
}
void Ctrl::SetDisplayDesc(const char* description) { AssignString(&m_displayDesc, description); }
const VString& Ctrl::GetInfoString() const {
  return m_infoString ? *m_infoString : VString::EmptyString();
}
void Ctrl::SetInfoString(const char* text) { AssignString(&m_infoString, text); }

bool Ctrl::SetText(const char* text) {
  m_text = text;
  return true;
}

bool Ctrl::IsFocus() const { return g_focusCtrl == this; }
bool Ctrl::IsCaptured() const { return g_captureCtrl == this; }

// --- values ---

bool Ctrl::GetValueBool() { return false; }
float Ctrl::GetValueFloat() { return 0.0f; }
// The double pair runs through the float pair, so a control that overrides just the float methods
// serves both, at float precision.
double Ctrl::GetValueDouble() { return GetValueFloat(); }
int32_t Ctrl::GetValueInt() { return 0; }
const char* Ctrl::GetValueString() { return nullptr; }
void Ctrl::SetValueString(const char*) {}
void Ctrl::SetValueInt(int32_t) {}
void Ctrl::SetValueBool(bool) {}
void Ctrl::SetValueDouble(double value) { SetValueFloat(static_cast<float>(value)); }
void Ctrl::SetValueFloat(float) {}

void Ctrl::SetValue(const VFoundation::VValue& value) {
  // Dispatches on the type held, without converting: strings, chars, objects, pointers and values
  // of type 0 change nothing.
  switch (value.GetType()) {
    case VFoundation::VValue::kBool:
      SetValueBool(value.BoolValue());
      break;
    case VFoundation::VValue::kInt:
      SetValueInt(value.IntValue());
      break;
    case VFoundation::VValue::kDouble:
      SetValueDouble(value.DoubleValue());
      break;
    default:
      break;
  }
}

// --- timers ---

bool Ctrl::AddTimer(uint32_t timerId, int32_t intervalMs, Ctrl* target) {
  ICtrlRoot* root = GetRoot();
  if (root == nullptr) return false;
  // The root keeps the timer; without a target it is set for this control. A control outside a
  // rooted tree cannot have one.
  return root->AddTimer(timerId, intervalMs, target ? target : this, false);
}

bool Ctrl::RemoveTimer(uint32_t timerId, Ctrl* target) {
  if (m_parent == nullptr) return false;
  // Climbs level by level where AddTimer goes straight to the root. The target is fixed at the
  // first step, so the request still names the original control higher up.
  return m_parent->RemoveTimer(timerId, target ? target : this);
}

bool Ctrl::OnTimer(uint32_t) { return false; }

// --- style, attachment ---

void Ctrl::SetStyle(CtrlStyle* style) {
  if (style == m_style) return;
  // Retained before the old style goes, in case that release would drop the last hold on the new
  // one. Null is allowed and leaves the control without a style.
  if (style) style->Retain();
  if (m_style) m_style->Release();
  m_style = style;
}

void Ctrl::SetAttachment(VFoundation::VObject* attachment) {
  if (attachment == m_attachment) return;
  if (attachment) attachment->Retain();
  if (m_attachment) m_attachment->Release();
  m_attachment = attachment;
}

// --- geometry ---

SPoint Ctrl::GetAbsolutePosition() {
  if (m_parent == nullptr) return SPoint(m_x, m_y);
  const SPoint parent = m_parent->GetAbsolutePosition();
  // Adds up the positions along the parent chain: (5, 5) inside (20, 10) inside a top control at
  // (100, 50) gives (125, 65). The stored absolute values are not used.
  return SPoint(parent.x + m_x, parent.y + m_y);
}

void Ctrl::SetRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
  // Worked out afresh from the parent chain, and then handed down, because moving this control
  // moves everything below it. No repaint is requested here.
  const SPoint absolute = GetAbsolutePosition();
  m_absoluteX = absolute.x;
  m_absoluteY = absolute.y;
  RefreshChildPositions();
}

void Ctrl::RefreshChildPositions() {
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    Ctrl* child = GetChildAt(i);
    if (child == nullptr) continue;
    // Builds on this control's stored absolute position, which therefore has to be current before
    // the call. Each child is updated before its own children for the same reason.
    child->m_absoluteX = m_absoluteX + child->m_x;
    child->m_absoluteY = m_absoluteY + child->m_y;
    child->RefreshChildPositions();
  }
}

// --- properties ---

VDictionary* Ctrl::GetProperties() {
  // The caller owns the dictionary and releases it. Numbers are stored as text, since
  // SetProperties accepts nothing but strings.
  auto* properties = new VDictionary();
  auto put = [properties](VString* key, const char* text) {
    VString* value = VString::StringWithCString(text);
    properties->SetObjectForKey(value, key);
    // Gives up the reference from the creation; the dictionary's hold remains.
    value->Release();
  };
  auto putInt = [&put](VString* key, int32_t number) {
    // Large enough for any 32-bit number: "-2147483648" takes 11 characters and the closing zero.
    char text[16];
    VFoundation::VSPrintf(text, sizeof text, "%i", number);
    put(key, text);
  };
  putInt(sm_keyId, m_id);
  put(sm_keyName, GetName().CString());
  putInt(sm_keyX, m_x);
  putInt(sm_keyY, m_y);
  putInt(sm_keyWidth, m_width);
  putInt(sm_keyHeight, m_height);
  putInt(sm_keyZOrder, m_zOrder);
  const char* value = GetValueString();
  put(sm_keyValue, value ? value : "");
  put(sm_keyText, m_text.CString());
  put(sm_keyOverload, m_overloadClass.CString());
  put(sm_keyStyleName, m_style ? m_style->GetName().CString() : "");
  put(sm_keyDispName, GetDisplayName().CString());
  put(sm_keyDispDesc, GetDisplayDesc().CString());
  return properties;
}

void Ctrl::SetProperties(VDictionary* properties) {
  if (properties == nullptr) return;
  auto text = [properties](VString* key) -> const char* {
    // A key that is missing or holds something other than a string gives null, and the matching
    // setting is left as it is. The texts stay inside the dictionary's strings, so the dictionary
    // has to remain unchanged until the end of this method.
    VFoundation::VObject* value = properties->ObjectForKey(key);
    if (value == nullptr || !value->IsKindOfClass(VString::GetClass())) return nullptr;
    return static_cast<VString*>(value)->CString();
  };
  const char* id = text(sm_keyId);
  const char* zOrder = text(sm_keyZOrder);
  const char* name = text(sm_keyName);
  const char* styleName = text(sm_keyStyleName);
  const char* newText = text(sm_keyText);
  const char* overload = text(sm_keyOverload);
  const char* x = text(sm_keyX);
  const char* y = text(sm_keyY);
  const char* width = text(sm_keyWidth);
  const char* height = text(sm_keyHeight);
  const char* displayName = text(sm_keyDispName);
  const char* displayDesc = text(sm_keyDispDesc);
  if (id) m_id = DecimalValue(id);
  if (zOrder) m_zOrder = static_cast<int16_t>(DecimalValue(zOrder));
  // Keeps the z order in the range that FindChildAt can find. A text of "40000" wraps to -25536 in
  // 16 bits and also ends as 1.
  if (m_zOrder < 1) m_zOrder = 1;
  if (name) SetName(name);
  // A control that has no style does not get one here.
  if (styleName && m_style != nullptr) SetStyle(CtrlStyle::FindStyle(styleName));
  if (newText) SetText(newText);
  if (overload) m_overloadClass = overload;
  // Starts from the present rectangle, so a dictionary with just "x" moves the control and keeps
  // its y and its size.
  SRect rect = GetRect();
  if (x) rect.x = DecimalValue(x);
  if (y) rect.y = DecimalValue(y);
  if (width) rect.width = DecimalValue(width);
  if (height) rect.height = DecimalValue(height);
  if (displayName) SetDisplayName(displayName);
  if (displayDesc) SetDisplayDesc(displayDesc);
  // Applies the rectangle through Create. With a parent this takes the control out of the child
  // list and adds it again, which marks the old area for repaint, and SetRect then renews the
  // absolute positions below it.
  Create(m_id, rect, m_parent, m_listener);
}

// --- drags ---

VApplication::VMouseCursor* Ctrl::GetCursor(ICtrlDragSource*, VFoundation::VObject*) {
  return VApplication::VMouseCursor::GetStandardCursor(2);
}

bool Ctrl::AcceptsDrag(ICtrlDragSource* source, VFoundation::VObject* object) {
  // An ancestor that overrides this decides for the controls under it; if none does, the answer is
  // false.
  return m_parent ? m_parent->AcceptsDrag(source, object) : false;
}

bool Ctrl::StartDrag(ICtrlDragSource* source, VFoundation::VObject* object) {
  ICtrlRoot* root = GetRoot();
  return root ? root->StartDrag(source, object) : false;
}

void Ctrl::SendObjectEvent(int32_t type, uint32_t modifiers, const SPoint* point,
                           VFoundation::VObject* object) {
  if (CtrlEvent* event = SendEvent(type, modifiers)) {
    // Leave and cancel come without a point; the event then still carries the one from an earlier
    // send.
    if (point != nullptr) event->SetPoint(*point);
    // Lent without a reference, so a listener that wants to keep the object has to retain it.
    event->m_object = object;
    m_listener->OnCtrlEvent(event);
  }
}

bool Ctrl::OnDragEnter(ICtrlDragSource*, VFoundation::VObject* object, const SPoint& point,
                       uint32_t modifiers) {
  // The answer is true whether or not anyone listens; the drag source is not passed on to the
  // listener.
  SendObjectEvent(CtrlEvent::kDragEnter, modifiers, &point, object);
  return true;
}

bool Ctrl::OnDragOver(ICtrlDragSource*, VFoundation::VObject* object, const SPoint& point,
                      uint32_t modifiers) {
  SendObjectEvent(CtrlEvent::kDragOver, modifiers, &point, object);
  return true;
}

bool Ctrl::OnDragLeave(ICtrlDragSource*, VFoundation::VObject* object) {
  SendObjectEvent(CtrlEvent::kDragLeave, 0, nullptr, object);
  return true;
}

bool Ctrl::OnDragCancel(ICtrlDragSource*, VFoundation::VObject* object) {
  SendObjectEvent(CtrlEvent::kDragCancel, 0, nullptr, object);
  return true;
}

// --- focus and capture ---

Ctrl* Ctrl::GetFocusCtrl() { return g_focusCtrl; }
Ctrl* Ctrl::GetCaptureCtrl() { return g_captureCtrl; }

void Ctrl::SetFocusCtrl(Ctrl* ctrl) {
  if (ctrl == g_focusCtrl) return;
  if (g_focusCtrl != nullptr) {
    // The release on the next line may drop the last reference, yet the old control is still
    // needed for its repaint. The pointer is cleared before that repaint is requested, so IsFocus
    // is already false for it.
    VFoundation::VObjectRef<Ctrl> old(g_focusCtrl);
    g_focusCtrl->Release();
    g_focusCtrl = nullptr;
    old->Invalidate();
  }
  if (ctrl == nullptr) return;
  // Set before the event goes out, so the listener already finds IsFocus true for the new control.
  // The control that lost the focus is repainted but gets no event from here.
  g_focusCtrl = ctrl;
  ctrl->Retain();
  if (CtrlEvent* event = ctrl->SendEvent(CtrlEvent::kFocus, 0)) {
    ctrl->m_listener->OnCtrlEvent(event);
  }
  ctrl->Invalidate();
}

void Ctrl::SetCaptureCtrl(Ctrl* ctrl) {
  if (ctrl == g_captureCtrl) return;
  if (g_captureCtrl) g_captureCtrl->Release();
  // Unlike the focus, the capture moves without an event or a repaint.
  g_captureCtrl = ctrl;
  if (ctrl) ctrl->Retain();
}

bool Ctrl::GetDrawAlertShown() { return g_drawAlertShown; }
// Passing false lets the next drawing failure raise the alert again.
void Ctrl::SetDrawAlertShown(bool shown) { g_drawAlertShown = shown; }

}  // namespace VCtrl
