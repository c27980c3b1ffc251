/*
 * Switches between pages by attaching one of them as a child at a time, and draws a tool grid that
 * tracks the cell under the mouse. A tab and its page share the id kFirstTabId plus the page
 * index, which is how a button's event finds its page in SelectPage. The array keeps the pages
 * alive while they are detached. Create must run before a page is selected, because it sets the
 * page rectangle and fills the tab bar.
 */
#include "gui/views/tab_panel.h"

#include <algorithm>

#include "foundation/media/colour.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::VColour;

namespace {
constexpr int32_t kDefaultTabBarHeight = 15;
// Null until the first tab needs it, and null again after FreeSharedTabStyle.
CtrlButtonStyle* g_tabStyle = nullptr;
}  // namespace

// --- CtrlTabPanelStyle ---

VIMPLEMENT_CLASS(CtrlTabPanelStyle, CtrlStyle)

CtrlTabPanelStyle::CtrlTabPanelStyle(VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), 0), m_tabBarHeight(kDefaultTabBarHeight) {}

// --- CtrlTabPanel ---

VIMPLEMENT_CLASS(CtrlTabPanel, Ctrl)

CtrlButtonStyle* CtrlTabPanel::SharedTabStyle() {
  if (g_tabStyle == nullptr)
    g_tabStyle = new CtrlButtonStyle(nullptr, nullptr, nullptr, nullptr, 0);
  return g_tabStyle;
}

// Gives up the one reference held here. As the pointer is cleared, a second call does nothing and
// a later SharedTabStyle makes a new style.
void CtrlTabPanel::FreeSharedTabStyle() {
  if (g_tabStyle != nullptr) g_tabStyle->Release();
  g_tabStyle = nullptr;
}

CtrlTabPanel::CtrlTabPanel(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style),
      m_tabBar(new CtrlPanel()),
      m_selected(-1),
      m_current(nullptr),
      m_pages(new VFoundation::VObjectArrayTmpl<CtrlPanel>()) {}

CtrlTabPanel::~CtrlTabPanel() {
  m_tabBar->Release();
  m_pages->Release();
}

int32_t CtrlTabPanel::TabBarHeight() const {
  // A style of another class has no bar height to read, so it gets the default, as does no style.
  if (m_style != nullptr && m_style->IsKindOfClass(CtrlTabPanelStyle::GetClass())) {
    return static_cast<CtrlTabPanelStyle*>(m_style)->m_tabBarHeight;
  }
  return kDefaultTabBarHeight;
}

bool CtrlTabPanel::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = Ctrl::Create(id, rect, parent, listener);
  const int32_t h = TabBarHeight();
  // A panel of 200 x 100 with a bar of 15 gives the pages the area from y 15, 200 wide and 85
  // high.
  m_pageRect = SRect(0, h, m_width, m_height - h);
  m_tabBarRect = SRect(0, 0, m_width, h);
  // The bar has to exist before RebuildTabs, which looks up and creates the buttons inside it.
  m_tabBar->Create(1, m_tabBarRect, this, this);
  RebuildTabs();
  Invalidate();
  // A panel that already has a selection keeps it when it is created again.
  if (m_selected < 0 && m_pages->Count() > 0) SelectPage(0);
  return created;
}

void CtrlTabPanel::RebuildTabs() {
  const int32_t count = m_pages->Count();
  // Three pages in a width of 200 get tabs of 66, leaving 2 pixels free at the right. The test
  // avoids a division by zero.
  const int32_t tabWidth = count > 0 ? m_width / count : 0;
  const int32_t h = TabBarHeight();
  for (int32_t i = 0; i < count; ++i) {
    // Looked up by id first, so a repeated call reuses the buttons already in the bar.
    auto* button = static_cast<CtrlButton*>(m_tabBar->FindChildById(kFirstTabId + i));
    // Holds a new button until the end of this pass, by which time Create has put it into the bar.
    VFoundation::VOwned<CtrlButton> made;
    if (button == nullptr) {
      made.reset(new CtrlButton(SharedTabStyle()));
      button = made.get();
    }
    CtrlPanel* page = m_pages->At(i);
    if (page != nullptr) {
      // Placed once in the page rectangle, then kept aside until it is selected.
      page->Retain();
      page->Create(kFirstTabId + i, m_pageRect, this, page->GetListener());
      if (page != m_current) RemoveChild(page);
      page->Release();
    }
    button->SetText(page != nullptr ? page->GetName().CString() : "???");
    button->Create(kFirstTabId + i, SRect(i * tabWidth, 0, tabWidth, h), m_tabBar, this);
  }
}

// An index outside the array is ignored and the current page stays.
void CtrlTabPanel::SelectPage(int32_t index) {
  if (index < 0 || index >= m_pages->Count()) return;
  CtrlPanel* page = m_pages->At(index);
  if (page != nullptr && page == m_current) {
    if (auto* tab = static_cast<CtrlButton*>(m_tabBar->FindChildById(kFirstTabId + index))) {
      tab->SetState(true, false);
    }
  }
  if (m_current != nullptr && m_current != page) RemoveChild(m_current);
  m_current = page;
  if (page != nullptr) {
    // Create attaches the page again with the id and rectangle that RebuildTabs gave it, and with
    // its own listener.
    page->Create(page->GetId(), page->GetRect(), this, page->GetListener());
  }
  m_selected = index;
  // Makes the independent toggles act as a group: for index 1 of three tabs the states become off,
  // on, off.
  for (int32_t i = 0; i < m_pages->Count(); ++i) {
    if (auto* tab = static_cast<CtrlButton*>(m_tabBar->FindChildById(kFirstTabId + i))) {
      tab->SetState(i == index, false);
    }
  }
  Invalidate();
}

void CtrlTabPanel::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->GetType() != CtrlEvent::kValueChanged ||
      event->m_source == nullptr) {
    return;
  }
  // Id 102 gives index 2. Other children fall outside the range, such as the tab bar, whose id 1
  // gives -99.
  const int32_t index = event->m_source->GetId() - kFirstTabId;
  if (index >= 0 && index < m_pages->Count()) SelectPage(index);
}

void CtrlTabPanel::Draw(IGraphicsContext* context) {
  DrawChildren(context, 0, kMaxZOrder);
  // The option drops the frame and the line under the tabs; the children are drawn either way.
  if (m_style != nullptr && m_style->HasOption(CtrlStyle::kOptNoDefaultDrawing)) return;
  const VColour& black = *VColour::BlackColour();
  const int32_t h = TabBarHeight();
  context->FrameRect(0, 0, m_width, m_height, black, 0);
  context->DrawLine(0, h, m_width, h, black, 0);
}

// --- CtrlToolBar ---

VIMPLEMENT_CLASS(CtrlToolBar, Ctrl)

CtrlToolBar::CtrlToolBar(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style), m_hovered(0) {}

bool CtrlToolBar::Create(int32_t, const SRect&, Ctrl* parent, ICtrlListener* listener) {
  return Ctrl::Create(m_id, GetRect(), parent, listener);
}

namespace {
// The bar image and the highlight image: a button style's up and down images.
VFoundation::VImage* StyleImage(CtrlStyle* style, bool highlight) {
  // A style of another class has no such images; null makes the callers skip that image.
  if (style == nullptr || !style->IsKindOfClass(CtrlButtonStyle::GetClass())) return nullptr;
  auto* buttonStyle = static_cast<CtrlButtonStyle*>(style);
  return highlight ? buttonStyle->GetDownImage() : buttonStyle->GetUpImage();
}
}  // namespace

bool CtrlToolBar::OnMouseMove(const SPoint& point, uint32_t) {
  SPoint p = point;
  if (VFoundation::VImage* bar = StyleImage(m_style, false)) {
    // Points outside the image count as its nearest edge pixel. The inner max keeps the upper
    // bound from going below 0, which std::clamp needs.
    p.x = std::clamp(p.x, 0, std::max(bar->GetWidth() - 1, 0));
    p.y = std::clamp(p.y, 0, std::max(bar->GetHeight() - 1, 0));
  }
  // Evaluated left to right: with a width of 60, the point (45, 25) gives 1 * 60 / 20 + 2 = 5.
  const int32_t cell = (p.y / kCell) * m_width / kCell + p.x / kCell;
  // Moves inside one cell cause no repaint.
  if (cell != m_hovered) {
    m_hovered = cell;
    Invalidate();
  }
  return true;
}

void CtrlToolBar::Draw(IGraphicsContext* context) {
  if (m_style == nullptr) return;
  const VColour key(0, 128, 0, 255);
  if (VFoundation::VImage* bar = StyleImage(m_style, false)) {
    context->DrawImageTransparent(bar, 0, 0, kCell, kCell, 0, 0, key);
  }
  if (VFoundation::VImage* highlight = StyleImage(m_style, true)) {
    // Cell 5 gives column 2 and row 1, so the highlight uses the offset (40, 20).
    const int32_t column = m_hovered % 3;
    const int32_t row = m_hovered / 3;
    context->DrawImageTransparent(highlight, 0, 0, kCell, kCell, column * kCell, row * kCell, key);
  }
}

}  // namespace VCtrl
