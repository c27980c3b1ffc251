/*
 * Builds two containers on the toolkit: one scrolls a content control larger than itself, the
 * other folds its content away under a title button. The scroll view puts the content inside a
 * port panel, and the two sliders hold the scroll state as normalized values. A slider's value
 * event reaches OnCtrlEvent, and PositionContent turns the values into a negative offset of the
 * content. A layout event instead goes through LayOutBars, which decides again which bars are
 * attached before positioning. The collapse panel sends such a layout event to its listener when
 * it folds or unfolds, so a scroll view listening to it adapts its bars.
 */
#include "gui/views/ctrl_scroll_view.h"

#include <algorithm>

#include "foundation/core/xml_file.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/toolkit_library.h"

namespace VCtrl {

namespace {

// Holds one reference from the first GetDefault until FreeDefault.
CtrlCollapsePanelStyle* g_defaultCollapseStyle = nullptr;

// These three are null until InitializeClass interns them together, which is why GetOptionName
// tests just the first.
VFoundation::VString* g_keyAlwaysShowV = nullptr;
VFoundation::VString* g_keyAlwaysShowH = nullptr;
VFoundation::VString* g_keyAlwaysHideV = nullptr;

}  // namespace

// --- CtrlScrollViewStyle ---

VIMPLEMENT_CLASS_INIT(CtrlScrollViewStyle, CtrlStyle, &CtrlScrollViewStyle::InitializeClass,
                      &CtrlScrollViewStyle::FinalizeClass)

void CtrlScrollViewStyle::InitializeClass() {
  InternKey(&g_keyAlwaysShowV, "alwaysShowVSlider");
  InternKey(&g_keyAlwaysShowH, "alwaysShowHSlider");
  InternKey(&g_keyAlwaysHideV, "alwaysHideVSlider");
}

void CtrlScrollViewStyle::FinalizeClass() {
  for (VFoundation::VString** key : {&g_keyAlwaysShowV, &g_keyAlwaysShowH, &g_keyAlwaysHideV}) {
    FreeKey(key);
  }
}

const VFoundation::VString& CtrlScrollViewStyle::GetOptionName(uint32_t bit) {
  // Outside the installer's toolkit, or before the keys exist, every bit falls through to the base
  // class's name.
  if (IsInstallerToolkit() && g_keyAlwaysShowV != nullptr) {
    switch (bit) {
      case kOptAlwaysVertical:
        return *g_keyAlwaysShowV;
      case kOptAlwaysHorizontal:
      // Both horizontal bits share one name, so the name alone does not tell them apart.
      case kOptAlwaysHorizontalToo:
        return *g_keyAlwaysShowH;
      case kOptAlwaysHideVertical:
        return *g_keyAlwaysHideV;
      default:
        break;
    }
  }
  return CtrlStyle::GetOptionName(bit);
}

CtrlScrollViewStyle::CtrlScrollViewStyle(VFoundation::VClass* cls, uint32_t options)
    : CtrlStyle(cls ? cls : GetClass(), options),
      m_horizontalBarStyle(nullptr),
      m_verticalBarStyle(nullptr) {}

// --- CtrlScrollView ---

VIMPLEMENT_CLASS(CtrlScrollView, CtrlView)

CtrlScrollView::CtrlScrollView(CtrlStyle* style, VFoundation::VClass* cls)
    : CtrlView(cls ? cls : GetClass(), style),
      m_horizontalBar(nullptr),
      m_verticalBar(nullptr),
      m_port(nullptr) {
  SetName("ScrollView");
  // With a null style, or one of another class, the cast gives null and the sliders are
  // constructed with a null style.
  auto* barStyles = dynamic_cast<CtrlScrollViewStyle*>(style);
  m_horizontalBar = new CtrlSlider(barStyles ? barStyles->m_horizontalBarStyle : nullptr);
  m_verticalBar = new CtrlSlider(barStyles ? barStyles->m_verticalBarStyle : nullptr);
  auto* portStyle = new CtrlPanelStyle();
  portStyle->SetOptions(CtrlStyle::kOptNoDefaultDrawing);  // the port draws no background
  m_port = new CtrlPanel(portStyle);
  // Gives up the creating reference only after the port has been handed the style; released
  // earlier, the style could be gone before the port is built.
  portStyle->Release();
  m_horizontalBar->SetName("ScrollView - hslider");
  m_verticalBar->SetName("ScrollView - vslider");
  m_port->SetName("ScrollPort");
  for (Ctrl* part : {static_cast<Ctrl*>(m_horizontalBar), static_cast<Ctrl*>(m_verticalBar),
                     static_cast<Ctrl*>(m_port)}) {
    part->SetTransient(true);
  }
  // PositionContent reads both values even for a bar that is not attached, so they must start at 0
  // to put the content at the port's top left corner.
  m_horizontalBar->SetNormalizedValue(0.0f);
  m_verticalBar->SetNormalizedValue(0.0f);
}

CtrlScrollView::~CtrlScrollView() {
  // The port and the view are emptied before the members' own references are released, so the
  // control tree no longer lists the parts when they go.
  m_port->RemoveAllChildren();
  RemoveAllChildren();
  m_horizontalBar->Release();
  m_verticalBar->Release();
  m_port->Release();
}

void CtrlScrollView::SetStyle(CtrlStyle* style) {
  // Only the two bar styles are passed on; null or a style of another class changes nothing here.
  if (auto* barStyles = dynamic_cast<CtrlScrollViewStyle*>(style)) {
    m_horizontalBar->SetStyle(barStyles->m_horizontalBarStyle);
    m_verticalBar->SetStyle(barStyles->m_verticalBarStyle);
  }
}

bool CtrlScrollView::NeedsHorizontalBar() const {
  if (m_style != nullptr && m_style->HasOption(CtrlScrollViewStyle::kOptAlwaysHorizontal)) {
    return true;
  }
  // The content is measured against the whole view, not the port, so the horizontal and vertical
  // answers do not depend on each other. Content exactly as wide as the view needs no bar; one
  // pixel more does.
  Ctrl* content = GetContentCtrl();
  return content != nullptr && content->GetWidth() > m_width;
}

bool CtrlScrollView::NeedsVerticalBar() const {
  if (m_style != nullptr && m_style->HasOption(CtrlScrollViewStyle::kOptAlwaysVertical)) {
    return true;
  }
  Ctrl* content = GetContentCtrl();
  return content != nullptr && content->GetHeight() > m_height;
}

void CtrlScrollView::GetHorizontalBarRect(SRect* rect) {
  // Each bar is shortened by the other's thickness so they never overlap. In a 200 by 100 view
  // with both bars 16 thick, this one is at (0, 84) and 184 wide, the vertical one at (184, 0) and
  // 84 high, leaving a 16 by 16 corner free.
  const int32_t b = GetScrollBarWidth();
  *rect = SRect(0, m_height - b, m_width - (NeedsVerticalBar() ? b : 0), b);
}

void CtrlScrollView::GetVerticalBarRect(SRect* rect) {
  const int32_t b = GetScrollBarWidth();
  *rect = SRect(m_width - b, 0, b, m_height - (NeedsHorizontalBar() ? b : 0));
}

bool CtrlScrollView::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  // The base class goes first because the bar decisions and rectangles below read this view's own
  // width and height.
  const bool created = CtrlView::Create(id, rect, parent, listener);
  RemoveChild(m_horizontalBar);
  RemoveChild(m_verticalBar);
  const bool horizontal = NeedsHorizontalBar();
  const bool vertical = NeedsVerticalBar();
  const int32_t b = GetScrollBarWidth();
  m_port->Create(kPortId,
                 SRect(0, 0, m_width - (vertical ? b : 0), m_height - (horizontal ? b : 0)), this,
                 this);
  Ctrl* content = GetContentCtrl();
  // The content becomes a child of the port but reports to this view, so its layout events arrive
  // in OnCtrlEvent.
  if (content != nullptr) content->Create(kContentId, content->GetRect(), m_port, this);
  SRect bar;
  if (horizontal) {
    GetHorizontalBarRect(&bar);
    m_horizontalBar->Create(kHorizontalBarId, bar, this, this);
    // The knob covers the visible share of the content: a port 200 wide over content 400 wide
    // gives 0.5, and no content gives a full knob.
    m_horizontalBar->SetKnobProportion(
        content ? static_cast<float>(m_port->GetWidth()) / content->GetWidth() : 1.0f);
  }
  if (vertical) {
    GetVerticalBarRect(&bar);
    m_verticalBar->Create(kVerticalBarId, bar, this, this);
    m_verticalBar->SetKnobProportion(
        content ? static_cast<float>(m_port->GetHeight()) / content->GetHeight() : 1.0f);
  }
  LayOutBars();
  return created;
}

void CtrlScrollView::SetContentView(Ctrl* content) {
  SetContent(content);
  m_port->RemoveAllChildren();
  // Without a parent the content is only registered; Create attaches it to the port later. Here it
  // keeps its own id and listener, whereas Create assigns kContentId and this view.
  if (m_parent != nullptr && content != nullptr) {
    content->Create(content->GetId(), content->GetRect(), m_port, content->GetListener());
  }
  LayOutBars();
}

void CtrlScrollView::LayOutBars() {
  const bool horizontal = NeedsHorizontalBar();
  const bool vertical = NeedsVerticalBar();
  SRect horizontalRect;
  SRect verticalRect;
  GetHorizontalBarRect(&horizontalRect);
  GetVerticalBarRect(&verticalRect);
  // Bars are attached or removed only while there is content.
  if (GetContentCtrl() != nullptr) {
    if (horizontal) {
      m_horizontalBar->Create(kHorizontalBarId, horizontalRect, this, this);
    } else {
      RemoveChild(m_horizontalBar);
    }
    if (vertical) {
      m_verticalBar->Create(kVerticalBarId, verticalRect, this, this);
    } else {
      RemoveChild(m_verticalBar);
    }
  }
  PositionContent();
}

void CtrlScrollView::PositionContent() {
  const float horizontalValue = m_horizontalBar->GetValueFloat();
  const float verticalValue = m_verticalBar->GetValueFloat();
  if (Ctrl* content = GetContentCtrl()) {
    // The range is the part of the content that does not fit, never below 0, so content smaller
    // than the port stays at 0. Content 500 high in a port 200 high has a range of 300, and a bar
    // value of 0.5 puts it at y -150.
    const int32_t rangeX = std::max(0, content->GetWidth() - m_port->GetWidth());
    const int32_t rangeY = std::max(0, content->GetHeight() - m_port->GetHeight());
    // An always-shown bar can meet content of zero width; the second test avoids dividing by it.
    if (NeedsHorizontalBar() && content->GetWidth() > 0) {
      m_horizontalBar->SetKnobProportion(
          std::min(1.0f, static_cast<float>(m_port->GetWidth()) / content->GetWidth()));
    }
    if (NeedsVerticalBar() && content->GetHeight() > 0) {
      m_verticalBar->SetKnobProportion(
          std::min(1.0f, static_cast<float>(m_port->GetHeight()) / content->GetHeight()));
    }
    content->SetPosition(-static_cast<int32_t>(rangeX * horizontalValue),
                         -static_cast<int32_t>(rangeY * verticalValue));
  }
  Invalidate();
}

bool CtrlScrollView::OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) {
  // Having this view as parent marks the bar as attached. The wheel then counts as handled
  // whatever the bar returns.
  if (m_verticalBar->GetParent() == this) {
    m_verticalBar->OnMouseWheel(point, delta, modifiers);
    return true;
  }
  return CtrlView::OnMouseWheel(point, delta, modifiers);
}

void CtrlScrollView::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr) return;
  if (event->GetType() == CtrlEvent::kValueChanged &&
      (event->m_source == m_horizontalBar || event->m_source == m_verticalBar)) {
    // Moving a bar cannot change which bars are needed, so positioning is enough; a layout event,
    // accepted from any source, needs the full pass.
    PositionContent();
  } else if (event->GetType() == CtrlEvent::kLayoutSize) {
    LayOutBars();
  }
}

// --- CtrlCollapsePanelStyle ---

VIMPLEMENT_CLASS(CtrlCollapsePanelStyle, CtrlPanelStyle)

CtrlCollapsePanelStyle::CtrlCollapsePanelStyle(VFoundation::VClass* cls)
    : CtrlPanelStyle(cls ? cls : GetClass()), m_titleStyle(nullptr) {}

CtrlCollapsePanelStyle::~CtrlCollapsePanelStyle() {
  if (m_titleStyle) m_titleStyle->Release();
}

void CtrlCollapsePanelStyle::SetTitleStyle(CtrlButtonStyle* style) {
  // Retaining before releasing keeps the style alive when the one already held is passed in again.
  if (style) style->Retain();
  if (m_titleStyle) m_titleStyle->Release();
  m_titleStyle = style;
}

CtrlCollapsePanelStyle* CtrlCollapsePanelStyle::GetDefault() {
  if (g_defaultCollapseStyle == nullptr) {
    g_defaultCollapseStyle = new CtrlCollapsePanelStyle();
    auto* title =
        new CtrlButtonStyle(nullptr, nullptr, nullptr, nullptr, CtrlButtonStyle::kOptMomentary);
    title->m_fillOff = VFoundation::VColour(128, 128, 255, 255);
    g_defaultCollapseStyle->SetTitleStyle(title);
    // SetTitleStyle has retained the style, so the creating reference is dropped and the default
    // style is left as its owner.
    title->Release();
  }
  return g_defaultCollapseStyle;
}

void CtrlCollapsePanelStyle::FreeDefault() {
  if (g_defaultCollapseStyle) g_defaultCollapseStyle->Release();
  // Cleared so that a later GetDefault builds a new style instead of returning a released one.
  g_defaultCollapseStyle = nullptr;
}

// --- CtrlCollapsePanel ---

VIMPLEMENT_CLASS(CtrlCollapsePanel, CtrlPanel)

CtrlCollapsePanel::CtrlCollapsePanel(CtrlStyle* style)
    : CtrlPanel(style ? style : CtrlCollapsePanelStyle::GetDefault(), GetClass()),
      m_collapsed(false),
      m_title(nullptr) {
  // Reads m_style rather than the argument, because a null argument has been replaced by the
  // shared default.
  auto* panelStyle = dynamic_cast<CtrlCollapsePanelStyle*>(m_style);
  m_title = new CtrlButton(panelStyle ? panelStyle->GetTitleStyle() : nullptr);
  m_title->SetTransient(true);
  m_title->SetText("title");
}

CtrlCollapsePanel::~CtrlCollapsePanel() {
  RemoveAllChildren();
  m_title->Release();
}

bool CtrlCollapsePanel::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren,
                                       bool keepName) {
  CtrlPanel::SerializeAsXML(file, withChildren, keepName);
  return file != nullptr && file->IsReading();
}

bool CtrlCollapsePanel::Create(int32_t id, const SRect& rect, Ctrl* parent,
                               ICtrlListener* listener) {
  Ctrl* content = GetContentCtrl();
  // The height passed in the rectangle is ignored: the panel is as high as its title plus the
  // content, or the title alone while collapsed.
  const int32_t contentHeight = content != nullptr && !m_collapsed ? content->GetHeight() : 0;
  const bool created = CtrlPanel::Create(
      id, SRect(rect.x, rect.y, rect.width, std::max(0, kTitleHeight + contentHeight)), parent,
      listener);
  m_title->Create(kTitleId, SRect(0, 0, m_width, kTitleHeight), this, this);
  if (content != nullptr) {
    if (m_collapsed) {
      RemoveChild(content);
    } else {
      content->Create(kContentId, SRect(0, kTitleHeight, m_width, content->GetHeight()), this,
                      this);
    }
  }
  Invalidate();
  return created;
}

void CtrlCollapsePanel::SetCollapsed(bool collapsed) {
  m_collapsed = collapsed;
  Ctrl* content = GetContentCtrl();
  // Taken before the resize so that the parent repaints the area given up as well. Folding 100
  // pixels of content under a title 20 high shrinks the panel from 120 to 20, and the union still
  // covers 120.
  const SRect before = GetRect();
  const int32_t contentHeight = content != nullptr && !collapsed ? content->GetHeight() : 0;
  SetRect(m_x, m_y, m_width, std::max(0, m_title->GetHeight() + contentHeight));
  if (content != nullptr) {
    content->SetVisible(!collapsed);
    content->SetEnabled(!collapsed);
  }
  if (m_parent) m_parent->InvalidateRect(UnionRects(before, GetRect()), this);
  // Sent after the resize, so a listener that measures the panel sees its new height.
  if (CtrlEvent* event = SendEvent(CtrlEvent::kLayoutSize, 0)) {
    event->m_index = 0;
    m_listener->OnCtrlEvent(event);
  }
}

void CtrlCollapsePanel::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source != m_title) return;
  // The button's own value is not read; each value event from the title flips m_collapsed, which
  // alone holds the state.
  if (event->GetType() == CtrlEvent::kValueChanged) SetCollapsed(!m_collapsed);
}

}  // namespace VCtrl
