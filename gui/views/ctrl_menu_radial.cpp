/*
 * A radial menu that unfolds on the root control and folds back into its old parent, with entries
 * that are radial menus themselves. Open moves the menu to the root and starts a timer; OnTimer
 * runs m_progress between 0 and 1, and Draw places the entries around an ellipse from it. A
 * release only marks the menu as closing, and the tick that brings the progress to 0 calls
 * FinishClose. All menus share the current menu, the z-order counter and the count of open menus,
 * so opening and closing must stay paired.
 */
#include "gui/views/ctrl_menu_radial.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/core/xml_file.h"
#include "foundation/media/colour.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;

namespace {

constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kRed{&ConstantColour<255, 0, 0>};
constexpr VConstantColour kGrey{&ConstantColour<128, 128, 128>};

// The most recently opened or hovered menu (not counted: a menu clears it when it goes).
CtrlMenuRadial* g_current = nullptr;
// The z-order the next opening menu takes. It restarts whenever no menu is open, so that
// it cannot creep up through re-openings and wrap past the highest z-order.
int32_t g_zOrderCounter = CtrlMenuRadial::kFirstZOrder;
// Raised once per opening in Open and lowered in FinishClose, or in the destructor for a menu
// destroyed while open.
int32_t g_openMenus = 0;

// Returns the counter as it was before the change. Short of the limits, an opening menu gets n and
// leaves n + 1, and a closing one gets n + 1 and leaves n.
int16_t TakeZOrder(int32_t delta) {
  const int32_t zOrder = std::clamp(g_zOrderCounter, 0, static_cast<int32_t>(Ctrl::kMaxZOrder));
  g_zOrderCounter = std::clamp(g_zOrderCounter + delta, 0, static_cast<int32_t>(Ctrl::kMaxZOrder));
  return static_cast<int16_t>(zOrder);
}

}  // namespace

VIMPLEMENT_CLASS(CtrlMenuRadial, Ctrl)

CtrlMenuRadial* CtrlMenuRadial::GetCurrentMenu() { return g_current; }
int32_t CtrlMenuRadial::GetZOrderCounter() { return g_zOrderCounter; }
int32_t CtrlMenuRadial::GetOpenMenuCount() { return g_openMenus; }

CtrlMenuRadial::CtrlMenuRadial(const char* title)
    : Ctrl(GetClass(), nullptr),
      m_title(title != nullptr ? title : ""),
      m_radiusX(70.0f),
      m_radiusY(50.0f),
      m_margin(15.0f),
      m_open(false),
      m_opening(false),
      m_closing(false),
      m_progress(0.0),
      m_progressStep(0.25),
      m_wobble(0.0),
      m_wobbleStep(0.25),
      m_entries(new VFoundation::VObjectArrayTmpl<CtrlMenuRadial>()),
      m_homeParent(nullptr) {}

CtrlMenuRadial::~CtrlMenuRadial() {
  if (g_current == this) g_current = nullptr;
  // A menu destroyed while open still gives back its count; otherwise the z-order would not
  // restart.
  if (m_open && --g_openMenus <= 0) {
    g_openMenus = 0;
    g_zOrderCounter = kFirstZOrder;
  }
  RemoveAllChildren();
  m_entries->Release();
}

void CtrlMenuRadial::SetImage(VFoundation::VImage* image) { m_image = image; }

// The entry is only stored here; it becomes a child control when Open creates it.
void CtrlMenuRadial::AddItem(CtrlMenuRadial* entry) {
  if (entry != nullptr) m_entries->Add(entry);
}

void CtrlMenuRadial::RemoveAllItems() { m_entries->RemoveAllObjects(); }

bool CtrlMenuRadial::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) {
  const bool reading = Ctrl::SerializeAsXML(file, withChildren, keepName);
  if (file == nullptr) return reading;
  file->SerializeString("title", &m_title, "");
  if (file->IsReading() || m_image != nullptr)
    VFoundation::SerializeImage(file, "image", &m_image.m_object);
  file->SerializeObject("menuItems", m_entries);
  return reading;
}

// Centres the open area on the given rectangle. With radii 70 and 50, a rectangle at (100, 100) of
// 40 by 20 gives (50, 60) with a size of 140 by 100.
SRect CtrlMenuRadial::OpenRectAround(const SRect& rect) const {
  return SRect(static_cast<int32_t>(rect.x + rect.width / 2 - m_radiusX),
               static_cast<int32_t>(rect.y + rect.height / 2 - m_radiusY),
               static_cast<int32_t>(2 * m_radiusX), static_cast<int32_t>(2 * m_radiusY));
}

bool CtrlMenuRadial::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  m_home = rect;
  // An image sets the size of the folded menu, and only the position of the given rectangle is
  // kept.
  if (m_image != nullptr) {
    m_home.width = m_image->GetWidth();
    m_home.height = m_image->GetHeight();
  }
  const bool created = Ctrl::Create(id, m_home, parent, listener);
  m_openRect = OpenRectAround(m_home);
  return created;
}

bool CtrlMenuRadial::OnMouseEnter() {
  SetHighlighted(true);
  Invalidate();
  return true;
}

bool CtrlMenuRadial::OnMouseLeave() {
  SetHighlighted(false);
  Invalidate();
  return true;
}

bool CtrlMenuRadial::OnMouseDown(const SPoint&, uint32_t) {
  if (m_entries->Count() > 0 && !m_open) Open();
  return true;
}

// With the left button held, moving onto an entry unfolds it without another press.
bool CtrlMenuRadial::OnMouseMove(const SPoint&, uint32_t modifiers) {
  if ((modifiers & kLeftButton) == 0) return true;
  if (m_entries->Count() > 0 && m_parent != nullptr && !m_open) Open();
  // Open has normally made this menu current already, so this switch serves entries without items
  // of their own and menus already open.
  if (g_current != this) {
    if (g_current != nullptr) g_current->CloseOpenEntries();
    g_current = this;
  }
  return true;
}

// Only sets the direction; the timer does the folding, step by step. Open entries are told first
// so that nested menus fold along with this one.
bool CtrlMenuRadial::OnMouseUp(const SPoint&, uint32_t) {
  CloseOpenEntries();
  m_opening = false;
  m_closing = true;
  if (m_parent) m_parent->InvalidateRect(m_openRect, this);
  return true;
}

void CtrlMenuRadial::CloseOpenEntries() {
  for (int32_t i = 0; i < m_entries->Count(); ++i) {
    CtrlMenuRadial* entry = m_entries->At(i);
    if (entry->IsOpen()) entry->OnMouseUp(SPoint(0, 0), 0);
  }
}

void CtrlMenuRadial::Open() {
  if (m_parent == nullptr || GetRoot() == nullptr) return;
  Ctrl* rootCtrl = GetRoot()->GetRootCtrl();
  if (rootCtrl == nullptr) return;
  VFoundation::VObjectRef<Ctrl> hold(this);
  if (auto* parentMenu = dynamic_cast<CtrlMenuRadial*>(m_parent)) parentMenu->CloseOpenEntries();
  // The absolute position is read before RemoveChild, while the menu still has the parent it is
  // measured through.
  const SPoint at = GetAbsolutePosition();
  const SRect now(at.x, at.y, m_width, m_height);
  // A menu opened again while it folds is on the root already: its home stays.
  if (m_parent != rootCtrl || !m_open) m_homeParent = m_parent;
  m_parent->RemoveChild(this);
  // The base class's Create is used because this class's own would overwrite m_home, which
  // FinishClose needs to put the menu back.
  Ctrl::Create(m_id, now, rootCtrl, m_listener);
  SetZOrder(TakeZOrder(+1));
  m_openRect = OpenRectAround(now);
  SetRect(m_openRect);
  m_opening = true;
  m_wobble = 0.0;
  m_closing = false;
  g_current = this;
  // Runs once per opening; a call on a menu that is still open keeps its progress, its place in
  // the count, its entries and its timer.
  if (!m_open) {
    m_progress = 0.0;
    m_open = true;
    ++g_openMenus;
    for (int32_t i = 0; i < m_entries->Count(); ++i) {
      CtrlMenuRadial* entry = m_entries->At(i);
      entry->Create(entry->GetId(), SRect(0, 0, 40, 20), this, m_listener);
    }
    AddTimer(kTimerId, kTimerMs, this);
  }
  Invalidate();
}

void CtrlMenuRadial::FinishClose() {
  if (!m_open) return;
  VFoundation::VObjectRef<Ctrl> hold(this);
  // Entries finish first: an open one sits on the root and returns to this menu as its home, and
  // RemoveAllChildren below then detaches it with the others.
  for (int32_t i = 0; i < m_entries->Count(); ++i) m_entries->At(i)->FinishClose();
  if (m_parent) m_parent->RemoveChild(this);
  m_progress = 0.0;
  m_closing = false;
  m_open = false;
  SetHighlighted(false);
  // The menu this one was opened from becomes current again, or none if its home is not a radial
  // menu.
  g_current = dynamic_cast<CtrlMenuRadial*>(m_homeParent);
  RemoveAllChildren();
  SetZOrder(TakeZOrder(-1));
  if (--g_openMenus <= 0) {
    g_openMenus = 0;
    g_zOrderCounter = kFirstZOrder;
  }
  if (m_homeParent != nullptr) Ctrl::Create(m_id, m_home, m_homeParent, m_listener);
}

bool CtrlMenuRadial::OnTimer(uint32_t timerId) {
  if (timerId != kTimerId) return false;
  m_wobble += m_wobbleStep;
  if (m_opening) {
    // With the step of 0.25 the menu is fully open after four ticks.
    m_progress += m_progressStep;
    if (m_progress >= 1.0) {
      m_progress = 1.0;
      m_opening = false;
    }
    Invalidate();
  } else if (m_closing) {
    m_progress -= m_progressStep;
    if (m_progress <= 0.0) {
      // FinishClose moves the menu to its home parent, so the root control and the open area are
      // noted beforehand to repaint what the menu covered.
      Ctrl* parent = m_parent;
      VFoundation::VObjectRef<Ctrl> holdParent(parent);
      const SRect openRect = m_openRect;
      FinishClose();
      if (parent) parent->InvalidateRect(openRect, this);
    }
  } else {
    Invalidate();
  }
  return m_open;
}

// While another menu is current, images fade to half opacity as it unfolds. The current menu and
// its direct entries stay opaque.
float CtrlMenuRadial::FaceOpacity() const {
  if (g_current == nullptr || g_current == this || g_current == m_parent) return 1.0f;
  return static_cast<float>(1.0 - 0.5 * g_current->GetProgress());
}

void CtrlMenuRadial::Draw(IGraphicsContext* context) {
  const int32_t w = m_width;
  const int32_t h = m_height;
  if (m_open) {
    // An open area of 140 by 100 with margin 15 gives an ellipse of 110 by 70 at full progress and
    // 55 by 35 halfway.
    const auto ew = static_cast<int32_t>((w - 2 * m_margin) * m_progress);
    const auto eh = static_cast<int32_t>((h - 2 * m_margin) * m_progress);
    context->FrameEllipse(w / 2 - ew / 2, h / 2 - eh / 2, ew, eh, kGrey, 0);
    const int32_t n = m_entries->Count();
    if (n > 0) {
      const double step = 2.0 * std::numbers::pi / n;
      // Opening turns the ring from 0 to a quarter turn, and closing goes on from there to a half
      // turn, so it keeps rotating the same way.
      const double base = m_closing ? std::numbers::pi - m_progress * std::numbers::pi / 2.0
                                    : m_progress * std::numbers::pi / 2.0;
      for (int32_t i = 0; i < n; ++i) {
        CtrlMenuRadial* entry = m_entries->At(i);
        // An open entry is on the root control with a rectangle of its own, which must not be
        // overwritten here.
        if (entry->IsOpen()) continue;
        const int32_t iw = entry->GetWidth();
        const int32_t ih = entry->GetHeight();
        const double theta = 0.1 * std::sin(m_wobble) + i * step + base;
        // The entry's half size is taken off the radius so that it stays inside: at full progress
        // and angle 0, an entry 40 wide gets x = 70 + 50 - 20 = 100 and ends at 140, the menu's
        // edge.
        const int32_t x =
            static_cast<int32_t>(m_radiusX + std::cos(theta) * (m_radiusX - iw / 2) * m_progress) -
            iw / 2;
        const int32_t y =
            static_cast<int32_t>(m_radiusY + std::sin(theta) * (m_radiusY - ih / 2) * m_progress) -
            ih / 2;
        entry->SetRect(x, y, iw, ih);
      }
    }
  }
  DrawChildren(context, 0, kMaxZOrder);
  // The face keeps its place on screen while the menu is enlarged: a home of 40 by 20 in an open
  // area of 140 by 100 is drawn at (50, 40).
  const SPoint face = m_open ? SPoint((m_openRect.width - m_home.width) / 2,
                                      (m_openRect.height - m_home.height) / 2)
                             : SPoint(0, 0);
  if (m_image != nullptr) {
    const int32_t iw = m_image->GetWidth();
    const int32_t ih = m_image->GetHeight();
    context->DrawImageAlpha(m_image, face.x, face.y, iw, ih, 0, 0, iw, ih, FaceOpacity());
  } else {
    context->DrawTextCentred(face.x, face.y, m_home.width, m_home.height, m_title.CString(),
                             IsHighlighted() ? kRed : kBlack);
  }
}

}  // namespace VCtrl
