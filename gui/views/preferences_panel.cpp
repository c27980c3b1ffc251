/*
 * Draws and lays out a preferences screen: a column of category icons and titles inside a scroller
 * on the left, and the chosen category's groups on the right. The main panel measures the
 * categories from the preference manager, places the scroller and the category view, then fills
 * both. The category view stacks one group panel per group, and a group panel stacks one typed
 * panel per visible preference. A value change climbs back the same way, from typed panel to group
 * to category view, which then rebuilds the category it shows. A shared default style, made on
 * first request, serves wherever no preferences style is given.
 */
#include "gui/views/preferences_panel.h"

#include <algorithm>

#include "app/preference.h"
#include "app/preference_manager.h"
#include "foundation/core/log.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_image_view.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/views/ctrl_popup_menu.h"
#include "gui/views/ctrl_scroll_view.h"
#include "gui/views/pref_panels.h"

namespace VCtrl {

using VFoundation::VColour;

namespace {

constexpr const char* kOtherEventType = "Event type other than value changed\n";
constexpr int32_t kCategoryViewMargin = 5;
constexpr int32_t kGroupGap = 10;
// The title bar drawn by Draw ends at 5 + 20 = 25, so the first preference panel starts 5 pixels
// below it.
constexpr int32_t kGroupTitleRoom = 30;
constexpr int32_t kGroupBottom = 10;
constexpr int32_t kGroupInset = 12;
constexpr int32_t kPanelGap = 4;
constexpr int32_t kTitleBarHeight = 20;

CtrlPreferencesPanelStyle* g_defaultStyle = nullptr;

// Swaps a counted reference held in a field. The new object is retained before the old one is
// released, so an old object that holds the last reference to the new one cannot take it along.
// Setting the same pointer again changes no count, and null just empties the slot.
template <class Style>
void Hold(Style** slot, Style* style) {
  if (style == *slot) return;
  if (style) style->Retain();
  if (*slot) (*slot)->Release();
  *slot = style;
}

}  // namespace

// --- CtrlPreferencesPanelStyle ---

VIMPLEMENT_CLASS_INIT(CtrlPreferencesPanelStyle, CtrlPanelStyle, nullptr,
                      &CtrlPreferencesPanelStyle::FinalizeClass)

CtrlPreferencesPanelStyle::CtrlPreferencesPanelStyle(VFoundation::VClass* cls)
    : CtrlPanelStyle(cls ? cls : GetClass()),
      m_titleColour(64, 64, 64, 255),
      m_boxColour(128, 128, 128, 255),
      m_titleTextColour(255, 128, 0, 255),
      m_borderColour(0, 0, 0, 255),
      m_textColour(0, 0, 0, 255),
      m_cornerRadius(0),
      m_rowHeight(16),
      m_margin(2),
      m_labelStyle(nullptr),
      m_checkStyle(nullptr),
      m_buttonStyle(nullptr),
      m_boxStyle(nullptr),
      m_menuStyle(nullptr) {}

// Setting null through the setters releases each sub-style, whether it was handed in or made by
// MakeMissingSubStyles.
CtrlPreferencesPanelStyle::~CtrlPreferencesPanelStyle() {
  SetLabelStyle(nullptr);
  SetCheckStyle(nullptr);
  SetButtonStyle(nullptr);
  SetBoxStyle(nullptr);
  SetMenuStyle(nullptr);
}

// Answers the shared style without adding a reference, so a caller that keeps it must retain it,
// as the category and group panels do. After FreeDefault the next call makes a new one.
CtrlPreferencesPanelStyle* CtrlPreferencesPanelStyle::GetDefault() {
  if (g_defaultStyle == nullptr) g_defaultStyle = new CtrlPreferencesPanelStyle();
  return g_defaultStyle;
}

void CtrlPreferencesPanelStyle::FreeDefault() {
  if (g_defaultStyle != nullptr) g_defaultStyle->Release();
  g_defaultStyle = nullptr;
}

void CtrlPreferencesPanelStyle::FinalizeClass() { FreeDefault(); }

void CtrlPreferencesPanelStyle::SetLabelStyle(CtrlLabelStyle* style) { Hold(&m_labelStyle, style); }
void CtrlPreferencesPanelStyle::SetCheckStyle(CtrlButtonStyle* style) {
  Hold(&m_checkStyle, style);
}
void CtrlPreferencesPanelStyle::SetButtonStyle(CtrlButtonStyle* style) {
  Hold(&m_buttonStyle, style);
}
void CtrlPreferencesPanelStyle::SetBoxStyle(CtrlTextBoxStyle* style) { Hold(&m_boxStyle, style); }
void CtrlPreferencesPanelStyle::SetMenuStyle(CtrlStyle* style) { Hold(&m_menuStyle, style); }

// Fills only the empty slots, so sub-styles set beforehand are kept and repeated calls make
// nothing new. Each new object's first reference becomes the field's own, which is why there is no
// Retain here. The colours and font are taken as they stand at this call; a sub-style that already
// exists is not made again when they change later.
void CtrlPreferencesPanelStyle::MakeMissingSubStyles() {
  VApplication::VFont* font = GetFont();
  if (m_labelStyle == nullptr) {
    m_labelStyle = new CtrlLabelStyle(nullptr, VColour(0, 0, 0, 255), VColour(255, 0, 0, 255));
  }
  if (m_checkStyle == nullptr) {
    m_checkStyle =
        new CtrlButtonStyle(nullptr, nullptr, nullptr, nullptr, CtrlButtonStyle::kOptDrawText);
    m_checkStyle->SetFont(font);
  }
  if (m_buttonStyle == nullptr) {
    m_buttonStyle =
        new CtrlButtonStyle(nullptr, nullptr, nullptr, nullptr,
                            CtrlButtonStyle::kOptDrawText | CtrlButtonStyle::kOptMomentary);
    m_buttonStyle->SetFont(font);
  }
  if (m_boxStyle == nullptr) {
    m_boxStyle =
        new CtrlTextBoxStyle(m_textColour, m_textColour, VColour(255, 255, 255, 255),
                             VColour(0, 0, 0, 255), nullptr, font, nullptr,
                             CtrlTextBoxStyle::kOptEditable | CtrlTextBoxStyle::kOptDragable |
                                 CtrlTextBoxStyle::kOptNoDragSendValue);
  }
  if (m_menuStyle == nullptr) {
    m_menuStyle =
        new CtrlPopUpMenuStyle(&m_borderColour, &m_boxColour, &m_textColour, &m_titleColour, font);
  }
}

// --- CtrlPreferencesPanel ---

VIMPLEMENT_CLASS(CtrlPreferencesPanel, CtrlPanel)

namespace {
// The style the category view and the typed panels use.
CtrlPreferencesPanelStyle* PreferencesStyleOf(CtrlStyle* style) {
  // The cast also gives null for a null style, so a missing style and a style of another kind both
  // end at the default.
  auto* prefStyle = dynamic_cast<CtrlPreferencesPanelStyle*>(style);
  return prefStyle ? prefStyle : CtrlPreferencesPanelStyle::GetDefault();
}
}  // namespace

// The list, the scroller and the category view are made once and kept for the panel's life;
// LayoutPanels only calls Create on them again for each rebuild.
CtrlPreferencesPanel::CtrlPreferencesPanel(CtrlStyle* style, VFoundation::VClass* cls)
    : CtrlPanel(style, cls ? cls : GetClass()),
      m_manager(nullptr),
      m_categoryList(new CtrlPanel()),
      m_categoryView(nullptr),
      m_scroller(new CtrlScrollView()) {
  CtrlPreferencesPanelStyle* prefStyle = PreferencesStyleOf(style);
  prefStyle->MakeMissingSubStyles();
  // Made in the body rather than the initialiser list because it needs the resolved style, with
  // its sub-styles filled in first.
  m_categoryView = new CtrlPreferenceCategoryPanel(prefStyle);
  m_categoryList->SetName("PreferencesCategoryPanel");
  m_categoryView->SetName("PreferencesCategoryDisplayPanel");
}

CtrlPreferencesPanel::~CtrlPreferencesPanel() {
  // The column is the scroller's content; the scroller goes first so nothing points at it.
  RemoveAllChildren();
  m_scroller->Release();
  m_categoryList->Release();
  m_categoryView->Release();
}

void CtrlPreferencesPanel::SetPreferenceManager(VApplication::VPreferenceManager* manager) {
  // Only the pointer is kept and no reference is taken, so the manager must stay alive while this
  // panel uses it.
  m_manager = manager;
  RebuildFromManager();
}

// The order matters: LayoutPanels gives the list and the category view their sizes, which
// RebuildCategoryList and ShowCategory read to place their children. With no manager or no
// categories it returns before touching the layout.
void CtrlPreferencesPanel::RebuildFromManager() {
  if (m_manager == nullptr || m_manager->GetCategoryCount() < 1) return;
  RebuildCategoryList(LayoutPanels());
  m_categoryView->ShowCategory(m_manager->GetCategoryAt(0));
  m_categoryView->Invalidate();
}

// Works out the size the category column needs. The width is the widest title or icon plus 4
// pixels. The height gives each category the tallest icon plus 22, matching the 2 pixels after an
// icon and the 20 for a title in RebuildCategoryList: 5 categories with icons up to 48 high need 5
// * 70 = 350. Without a manager the column takes 16 percent of the panel's width and its full
// height.
SSize CtrlPreferencesPanel::CategoryListSize() {
  if (m_manager == nullptr) return SSize(static_cast<int32_t>(m_width * 0.16), m_height);
  prefpanels::TextMeasure measure(this);
  int32_t widestTitle = 0;
  int32_t widestIcon = 0;
  int32_t tallestIcon = 0;
  const int32_t count = m_manager->GetCategoryCount();
  for (int32_t i = 0; i < count; ++i) {
    VApplication::VPreferenceCategory* category = m_manager->GetCategoryAt(i);
    if (category == nullptr) continue;
    widestTitle = std::max(widestTitle, measure.Width(category->GetTitle().CString()));
    if (VFoundation::VImage* icon = category->GetIcon()) {
      widestIcon = std::max(widestIcon, icon->GetWidth());
      tallestIcon = std::max(tallestIcon, icon->GetHeight());
    }
  }
  return SSize(std::max(widestTitle, widestIcon) + 4, count * (tallestIcon + 22));
}

// Prefers the width of the slider's backing image, then that of its knob, and falls back to the
// bar control's current width when the style offers neither.
int32_t CtrlPreferencesPanel::ScrollBarWidth() const {
  auto* barStyles = dynamic_cast<CtrlScrollViewStyle*>(m_scroller->GetStyle());
  if (auto* slider =
          barStyles ? dynamic_cast<CtrlSliderStyle*>(barStyles->m_verticalBarStyle) : nullptr) {
    if (VFoundation::VImage* backing = slider->GetBackingImage()) return backing->GetWidth();
    if (VFoundation::VImage* knob = slider->GetKnobOnImage()) return knob->GetWidth();
  }
  return m_scroller->GetVerticalBar()->GetWidth();
}

// Places the column and the category view and answers the height left over in the column, which is
// 0 when the categories fill or exceed the panel.
int32_t CtrlPreferencesPanel::LayoutPanels() {
  const SSize size = CategoryListSize();
  int32_t w = size.width;
  int32_t h = size.height;
  int32_t spare = 0;
  if (h < m_height) {
    spare = m_height - h;
    // Stretching a short list to the panel's height also keeps the scroll bar branch below from
    // being taken.
    h = m_height;
  }
  m_categoryList->Create(0, SRect(0, 0, w, h), nullptr, nullptr);
  m_scroller->Create(2, SRect(0, 0, w, m_height), this, nullptr);
  m_scroller->SetContentView(m_categoryList);
  int32_t s = 0;
  // A list taller than the panel needs room for the bar, so the scroller is created again, wider
  // by the bar, and given its content again. With a column of 100, a bar of 16 and a panel 600
  // wide, the category view starts at 116 and is 484 wide.
  if (h > m_height) {
    s = ScrollBarWidth();
    m_scroller->Create(2, SRect(0, 0, w + s, m_height), this, nullptr);
    m_scroller->SetContentView(m_categoryList);
  }
  m_categoryView->Create(1, SRect(w + s, 0, m_width - (w + s), m_height), this, nullptr);
  return spare;
}

// Spreads the spare height evenly, with half a share above the first category. For 150 spare
// pixels and 4 categories the share is 37, the first icon starts at 18, and the remainder of the
// division stays at the bottom.
void CtrlPreferencesPanel::RebuildCategoryList(int32_t spareHeight) {
  m_categoryList->RemoveAllChildren();
  const int32_t count = m_manager != nullptr ? m_manager->GetCategoryCount() : 0;
  if (count < 1) return;
  CtrlStyle* titleStyle = prefpanels::CategoryTitleStyle();
  CtrlStyle* iconStyle = prefpanels::CategoryIconStyle();
  const int32_t extra = spareHeight / count;
  const int32_t listWidth = m_categoryList->GetWidth();
  int32_t y = extra / 2;
  for (int32_t i = 0; i < count; ++i) {
    VApplication::VPreferenceCategory* category = m_manager->GetCategoryAt(i);
    if (category == nullptr) continue;
    if (VFoundation::VImage* icon = category->GetIcon()) {
      VFoundation::VOwned<CtrlImageView> view(new CtrlImageView(iconStyle));
      view->SetImageAt(icon, SPoint(0, 0));
      const int32_t iw = icon->GetWidth();
      const int32_t ih = icon->GetHeight();
      // The id carries the category's index, which OnCtrlEvent gets back by subtracting
      // kFirstIconId. The widest possible icon still fits: 48 wide in a list of 52 gives x = 4 and
      // ends at the right edge.
      view->Create(kFirstIconId + i, SRect((listWidth - iw) / 2 + 2, y, iw, ih), m_categoryList,
                   this);
      // The first category is marked as chosen because RebuildFromManager shows category 0 after
      // this.
      view->SetOpacity(i == 0 ? kChosenOpacity : kOtherOpacity);
      y += ih + 2;
    }
    VFoundation::VOwned<CtrlLabel> title(new CtrlLabel(titleStyle));
    title->SetText(category->GetTitle().CString());
    // Centred over the list itself, so the widest title keeps its two pixels of margin on
    // each side and never runs into the category view beside the list.
    title->Create(kFirstTitleId + i, SRect(0, y, listWidth, 15), m_categoryList, nullptr);
    y += extra + 20;
  }
}

void CtrlPreferencesPanel::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  const int32_t type = event->GetType();
  if (type == CtrlEvent::kMouseDown) {
    const int32_t index = event->m_source->GetId() - kFirstIconId;
    // Only the icons report presses; anything else that does is not a category.
    if (m_manager == nullptr || index < 0 || index >= m_manager->GetCategoryCount()) return;
    m_categoryView->ShowCategory(m_manager->GetCategoryAt(index));
    m_categoryView->Invalidate();
    // Only the opacities change here, so the column keeps its children and its layout. A category
    // without an icon has no such child, and the cast's null skips it.
    for (int32_t i = 0; i < m_manager->GetCategoryCount(); ++i) {
      if (auto* icon =
              dynamic_cast<CtrlImageView*>(m_categoryList->FindChildById(kFirstIconId + i))) {
        icon->SetOpacity(i == index ? kChosenOpacity : kOtherOpacity);
        icon->Invalidate();
      }
    }
  } else if (type == CtrlEvent::kValueChanged) {
    VFoundation::VLog::Printf("Unhandled control value change\n");
  } else {
    VFoundation::VLog::Printf("%s", kOtherEventType);
  }
}

// --- CtrlPreferenceCategoryPanel ---

using CategoryPanel = CtrlPreferencesPanel::CtrlPreferenceCategoryPanel;
using GroupPanel = CtrlPreferencesPanel::CtrlPreferenceGroupPanel;

VIMPLEMENT_CLASS_GETTER(CategoryPanel, "CtrlPreferenceCategoryPanel", CtrlPanel, nullptr, nullptr)
VFoundation::VObject* CategoryPanel::Create() { return new CategoryPanel(); }

// The base panel gets no style; the preferences style is kept beside it with its own reference, to
// be handed on to the group panels.
CategoryPanel::CtrlPreferenceCategoryPanel(CtrlPreferencesPanelStyle* style)
    : CtrlPanel(nullptr, GetClass()),
      m_prefStyle(style ? style : CtrlPreferencesPanelStyle::GetDefault()),
      m_category(nullptr) {
  m_prefStyle->Retain();
}

CategoryPanel::~CtrlPreferenceCategoryPanel() {
  RemoveAllChildren();
  if (m_category) m_category->Release();
  m_prefStyle->Release();
}

// Rebuilds the view from nothing for the given category; null leaves it empty. This view must
// already have its width, since the groups are built to it less a margin on both sides. Each group
// is built before it is created because its height is known only then: a first group 88 high sits
// at y = 5 and the next at 5 + 88 + 10 = 103.
void CategoryPanel::ShowCategory(VApplication::VPreferenceCategory* category) {
  Hold(&m_category, category);
  RemoveAllChildren();
  if (m_category == nullptr) return;
  int32_t y = kCategoryViewMargin;
  for (int32_t i = 0; i < m_category->GetGroupCount(); ++i) {
    VApplication::VPreferenceGroup* group = m_category->GetGroupAt(i);
    if (group == nullptr) continue;
    VFoundation::VOwned<GroupPanel> panel(new GroupPanel(m_prefStyle));
    const SRect size = panel->BuildGroup(group, m_width - 2 * kCategoryViewMargin);
    panel->Create(kFirstGroupId + i, SRect(kCategoryViewMargin, y, size.width, size.height), this,
                  this);
    y += size.height + kGroupGap;
  }
}

void CategoryPanel::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr) return;
  if (event->GetType() != CtrlEvent::kValueChanged) {
    VFoundation::VLog::Printf("%s", kOtherEventType);
    return;
  }
  // Group panels have ids from kFirstGroupId up. A change in one rebuilds the whole category, so
  // visibility and panel heights are asked for again. Passing the current category is harmless to
  // its count, as Hold ignores the same pointer.
  if (event->m_source != nullptr && event->m_source->GetId() >= kFirstGroupId) {
    ShowCategory(m_category);
    Invalidate();
  }
}

// --- CtrlPreferenceGroupPanel ---

VIMPLEMENT_CLASS_GETTER(GroupPanel, "CtrlPreferenceGroupPanel", CtrlPanel, nullptr, nullptr)
VFoundation::VObject* GroupPanel::Create() { return new GroupPanel(); }

GroupPanel::CtrlPreferenceGroupPanel(CtrlPreferencesPanelStyle* style)
    : CtrlPanel(nullptr, GetClass()),
      m_group(nullptr),
      m_prefStyle(style ? style : CtrlPreferencesPanelStyle::GetDefault()) {
  m_prefStyle->Retain();
}

GroupPanel::~CtrlPreferenceGroupPanel() {
  RemoveAllChildren();
  if (m_group) m_group->Release();
  m_prefStyle->Release();
}

// Fills the group with its preference panels and answers the size it needs, with the origin at 0;
// the caller chooses the position. Two panels 20 high at this width land at y = 30 and 54, and the
// height is 30 + 24 + 24 + 10 = 88. A null group gives an empty one, 40 high.
SRect GroupPanel::BuildGroup(VApplication::VPreferenceGroup* group, int32_t width) {
  Hold(&m_group, group);
  RemoveAllChildren();
  int32_t total = kGroupTitleRoom;
  int32_t y = kGroupTitleRoom;
  CtrlPanelStyle* plain = prefpanels::PlainPanelStyle();
  const int32_t count = group != nullptr ? group->GetPreferenceCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    VApplication::VPreference* preference = group->GetPreferenceAt(i);
    if (preference == nullptr || !preference->IsVisible()) continue;
    VFoundation::VOwned<CtrlPrefPanelBase> panel(
        CtrlPrefPanelBase::MakeForType(preference->GetType(), m_prefStyle));
    // Types without a panel take no room, just like hidden preferences. The ids still follow the
    // preference's index, so they can have gaps.
    if (panel == nullptr) continue;
    // Must come before Create, because the rectangle passed there needs this height.
    const int32_t h = panel->SetPreference(preference, width - 2 * kGroupInset);
    // MakeForType has already been given the preferences style for the controls; the plain style
    // replaces only the panel's own look, so the group's box shows behind it.
    panel->SetStyle(plain);
    panel->Create(i, SRect(kGroupInset, y, width - 2 * kGroupInset, h), this, this);
    y += h + kPanelGap;
    total += h + kPanelGap;
  }
  return SRect(0, 0, width, total + kGroupBottom);
}

void GroupPanel::Draw(IGraphicsContext* context) {
  const CtrlPreferencesPanelStyle& style = *m_prefStyle;
  const int32_t r = style.m_cornerRadius;
  const int32_t w = m_width - 10;
  context->FillRoundRect(5, 5, w, m_height - 10, r, style.m_boxColour);
  context->FillRoundRect(5, 5, w, kTitleBarHeight, r, style.m_titleColour);
  // These two squares cover the title bar's rounded lower corners, so that only its top corners
  // look round. The frame is drawn after all the fills so that they do not cover it.
  context->FillRect(5, 14, 10, 10, style.m_titleColour);
  context->FillRect(m_width - 16, 14, 10, 10, style.m_titleColour);
  context->FrameRoundRect(5, 5, w, m_height - 10, r, style.m_borderColour, 0);
  VApplication::VFont* font = style.GetFont();
  const bool saved = font != nullptr && context->Save();
  if (font != nullptr) context->SetFont(font);
  if (m_group != nullptr) {
    context->DrawTextCentred(SRect(5, 5, w, kTitleBarHeight), m_group->GetTitle().CString(),
                             style.m_titleTextColour);
  }
  // Restored before the children are drawn, so the title's font does not carry over to them, and
  // only when a Save succeeded.
  if (saved) context->Restore();
  DrawChildren(context, 0, kMaxZOrder);
}

// Passes a value change on to the category view with its modifiers, point and object; other event
// types are logged and stop here.
void GroupPanel::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr) return;
  if (event->GetType() != CtrlEvent::kValueChanged) {
    VFoundation::VLog::Printf("%s", kOtherEventType);
    return;
  }
  // The listener may rebuild the category and so drop this panel; it stays alive until the
  // event has passed through it.
  VFoundation::VObjectRef<GroupPanel> self(this);
  const SPoint point = event->GetPoint();
  SendObjectEvent(CtrlEvent::kValueChanged, event->m_modifiers, &point, event->m_object);
}

}  // namespace VCtrl
