/*
 * Runs a pop-up panel's fade from a control timer and draws each frame from a single value, the
 * opacity. Show enables the panel and starts the timer, OnTimer moves the opacity one step per
 * tick and asks for a redraw, and Draw scales and blends the background to match. Hide runs the
 * same timer the other way, and the panel stays enabled until the last tick. The two buttons
 * belong to the panel for its whole life; PlaceButtons attaches or detaches them as the style
 * demands, and a press of Close comes back through OnCtrlEvent.
 */
#include "gui/views/holographic_panel.h"

#include <algorithm>

#include "foundation/core/xml_file.h"
#include "foundation/media/colour.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/views/view_helpers.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VConstantColour;

namespace {

constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};
// Side of a button that has no image, and the unit of the fallback positions in PlaceButtons.
constexpr int32_t kDefaultButton = 10;

}  // namespace

VIMPLEMENT_CLASS_INIT(CtrlHolographicPanelStyle, CtrlStyle,
                      &CtrlHolographicPanelStyle::InitializeClass,
                      &CtrlHolographicPanelStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlHolographicPanelStyle::Fields() {
  // The two options are named among the properties only; an absent image keeps the one held.
  static StyleField fields[] = {
      OptionField("NoHelpButton", kOptNoHelpButton, false).InXML(FieldForm::kNone),
      OptionField("SubClassFirst", kOptSubClassFirst, false).InXML(FieldForm::kNone),
      ImageField<&CtrlHolographicPanelStyle::m_background>("imBackground").KeepWhenAbsent(),
      PointField<&CtrlHolographicPanelStyle::m_dismissLocation>("dismissButtonLocation"),
      PointField<&CtrlHolographicPanelStyle::m_helpLocation>("helpButtonLocation"),
  };
  // The array is static, so the span outlives the call, and registering and unregistering work on
  // the same entries.
  return fields;
}

void CtrlHolographicPanelStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlHolographicPanelStyle::FinalizeClass() { UnregisterFields(Fields()); }

// A null cls means this class; a derived class passes its own.
CtrlHolographicPanelStyle::CtrlHolographicPanelStyle(
    VFoundation::VImage* background, CtrlStyle* closeStyle, const SPoint& dismissLocation,
    CtrlStyle* helpStyle, const SPoint& helpLocation, uint32_t options, VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), options),
      m_background(background),
      m_closeStyle(closeStyle),
      m_dismissLocation(dismissLocation),
      m_helpStyle(helpStyle),
      m_helpLocation(helpLocation) {}

CtrlHolographicPanelStyle::~CtrlHolographicPanelStyle() = default;

// --- CtrlHolographicPanel ---

VIMPLEMENT_CLASS(CtrlHolographicPanel, Ctrl)

CtrlHolographicPanel::CtrlHolographicPanel(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style),
      m_opacity(0.0f),
      m_step(0.2f),
      m_opening(false),
      m_framePending(false),
      m_closeOnDismiss(true),
      m_hitArea(0, 0, 0, 0),
      m_closeButton(nullptr),
      m_helpButton(nullptr),
      m_shownZOrder(2) {
  // Starts hidden: Draw does nothing for a disabled panel, and the z-order stays 0 until Show
  // raises it.
  m_flags &= ~kFlagEnabled;
  m_zOrder = 0;
  CtrlHolographicPanelStyle* panelStyle = PanelStyle();
  // The panel keeps the reference from new until its destructor, so a button survives removal from
  // the child list and can be attached again.
  m_closeButton = new CtrlButton(panelStyle ? panelStyle->m_closeStyle.Get() : nullptr);
  m_closeButton->SetName("Close");
  m_closeButton->SetTransient(true);
  m_helpButton = new CtrlButton(panelStyle ? panelStyle->m_helpStyle.Get() : nullptr);
  m_helpButton->SetName("Help");
  m_helpButton->SetTransient(true);
}

CtrlHolographicPanel::~CtrlHolographicPanel() {
  // The timer holds this panel as its target under m_id, so it must go before the object does.
  RemoveTimer(static_cast<uint32_t>(m_id), this);
  m_closeButton->Release();
  m_helpButton->Release();
}

// Null stands for no style and for a style of another class alike; the class check is what makes
// the cast valid. Callers then fall back to built-in sizes, positions and colours.
CtrlHolographicPanelStyle* CtrlHolographicPanel::PanelStyle() const {
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlHolographicPanelStyle::GetClass())) {
    return nullptr;
  }
  return static_cast<CtrlHolographicPanelStyle*>(m_style);
}

bool CtrlHolographicPanel::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren,
                                          bool keepName) {
  const bool reading = Ctrl::SerializeAsXML(file, withChildren, keepName);
  if (file != nullptr && file->IsReading()) {
    // Reading leaves the panel without children, the two buttons included; PlaceButtons attaches
    // those at the next Create or ApplyStyle.
    RemoveAllChildren();
    // Begins as the current anchor and is copied back only on success, so a file without the entry
    // changes nothing.
    VFoundation::VPoint anchor(m_anchor);
    if (file->SerializeNamedObject("anchorPoint", &anchor)) m_anchor = anchor;
  }
  return reading;
}

void CtrlHolographicPanel::PlaceButtons() {
  CtrlHolographicPanelStyle* style = PanelStyle();
  // A button is as large as its up image; with no button style or no image it is 10 x 10.
  auto sizeOf = [](CtrlStyle* buttonStyle) {
    if (buttonStyle != nullptr && buttonStyle->IsKindOfClass(CtrlButtonStyle::GetClass())) {
      if (VFoundation::VImage* image = static_cast<CtrlButtonStyle*>(buttonStyle)->GetUpImage()) {
        return SSize(image->GetWidth(), image->GetHeight());
      }
    }
    return SSize(kDefaultButton, kDefaultButton);
  };
  const SSize closeSize = sizeOf(style ? style->m_closeStyle.Get() : nullptr);
  const SSize helpSize = sizeOf(style ? style->m_helpStyle.Get() : nullptr);
  // Without a style the buttons sit at the top right, 5 pixels apart: in a panel 200 wide Close
  // starts at x 185 and Help at x 170.
  const SPoint close = style ? style->m_dismissLocation : SPoint(m_width - kDefaultButton - 5, 5);
  const SPoint help =
      style ? style->m_helpLocation : SPoint(m_width - (2 * kDefaultButton + 10), 5);
  const bool withClose = !(style && style->HasOption(CtrlHolographicPanelStyle::kOptNoCloseButton));
  const bool withHelp = !(style && style->HasOption(CtrlHolographicPanelStyle::kOptNoHelpButton));
  if (withClose) {
    // The ids matter: OnCtrlEvent hides the panel for id 1 and ignores id 2.
    m_closeButton->Create(1, SRect(close.x, close.y, closeSize.width, closeSize.height), this,
                          this);
  } else if (m_closeButton->GetParent() == this) {
    // Reached when a new style drops a button that an earlier call had attached.
    RemoveChild(m_closeButton);
  }
  if (withHelp) {
    m_helpButton->Create(2, SRect(help.x, help.y, helpSize.width, helpSize.height), this, this);
  } else if (m_helpButton->GetParent() == this) {
    RemoveChild(m_helpButton);
  }
}

bool CtrlHolographicPanel::Create(int32_t id, const SRect& rect, Ctrl* parent,
                                  ICtrlListener* listener) {
  // The base goes first because PlaceButtons works from the panel's own width and makes the panel
  // the buttons' parent.
  const bool created = Ctrl::Create(id, rect, parent, listener);
  m_hitArea = SRect(0, 0, rect.width, rect.height);
  PlaceButtons();
  return created;
}

void CtrlHolographicPanel::ApplyStyle() {
  m_hitArea.width = m_width;
  m_hitArea.height = m_height;
  PlaceButtons();
}

// The point is relative to the panel's top left corner. Both edges count, so an area 100 wide
// takes x 0 to 100.
bool CtrlHolographicPanel::HitTest(const SPoint& point) {
  return point.x >= m_hitArea.x && point.x <= m_hitArea.x + m_hitArea.width &&
         point.y >= m_hitArea.y && point.y <= m_hitArea.y + m_hitArea.height;
}

// True through both fades as well, since Hide leaves the panel enabled until its last tick.
bool CtrlHolographicPanel::OnMouseUp(const SPoint&, uint32_t) { return IsEnabled(); }

// The sender is recognised by its id alone, so no other control that reports here may use id 1.
void CtrlHolographicPanel::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->GetType() != CtrlEvent::kValueChanged ||
      event->m_source == nullptr || event->m_source->GetId() != 1) {
    return;
  }
  if (m_closeOnDismiss) Hide();
}

void CtrlHolographicPanel::Show() {
  SetEnabled(true);
  SetChildrenEnabled(true);
  // Must be set before the sort, which places the panel among its siblings by this value.
  m_zOrder = m_shownZOrder;
  if (m_parent != nullptr) m_parent->SortChildrenByZOrder();
  m_opening = true;
  // The first frame starts one step in, because DrawPanel draws nothing for a styled panel at
  // opacity 0.
  m_opacity = m_step;
  AddTimer(static_cast<uint32_t>(m_id), kTickMs, this);
  m_framePending = true;
  Invalidate();
}

// Only the children are disabled at once. The panel must stay enabled, or Draw would skip the
// frames of the closing fade; OnTimer disables it at the end.
void CtrlHolographicPanel::Hide() {
  SetChildrenEnabled(false);
  m_opening = false;
  AddTimer(static_cast<uint32_t>(m_id), kTickMs, this);
}

// A hidden panel stays at z-order 0, and the stored value takes effect at the next Show.
void CtrlHolographicPanel::SetShownZOrder(int16_t zOrder) {
  m_shownZOrder = zOrder;
  if (IsEnabled()) m_zOrder = zOrder;
}

// Returns true while the fade goes on, and false at either end or for another timer's id.
bool CtrlHolographicPanel::OnTimer(uint32_t timerId) {
  if (timerId != static_cast<uint32_t>(m_id)) return false;
  if (m_opening) {
    m_opacity += m_step;
    // The test is strict: a sum of exactly 1.0 runs one more tick, which cuts 1.2 back to 1.0.
    if (m_opacity > 1.0f) {
      m_opacity = 1.0f;
      Invalidate();
      m_hitArea = SRect(0, 0, m_width, m_height);
      m_framePending = true;
      return false;
    }
  } else {
    m_opacity -= m_step;
    if (m_opacity <= 0.0f) {
      SetEnabled(false);
      m_opacity = 0.0f;
      // Emptied so that the closed panel no longer covers the controls beneath it; the end of the
      // next opening restores it.
      m_hitArea = SRect(0, 0, 0, 0);
      Invalidate();
      m_zOrder = 0;
      m_framePending = true;
      return false;
    }
  }
  // At most one redraw is outstanding: when drawing is slower than the ticks, the opacity moves on
  // and the next frame shows the latest value.
  if (!m_framePending) {
    m_framePending = true;
    Invalidate();
  }
  return true;
}

void CtrlHolographicPanel::Draw(IGraphicsContext* context) {
  if (!IsEnabled()) return;
  DrawPanel(context);
  // The exact comparison works because OnTimer assigns 1.0 itself at the end of the opening.
  if (m_opacity == 1.0f) DrawChildren(context, 0, kMaxZOrder);
}

void CtrlHolographicPanel::DrawPanel(IGraphicsContext* context) {
  CtrlHolographicPanelStyle* style = PanelStyle();
  const int32_t w = m_width, h = m_height;
  if (style == nullptr) {
    context->FillRect(0, 0, w, h, kWhite);
    context->FrameRect(0, 0, w, h, kBlack, 0);
    return;
  }
  const float a = m_opacity;
  if (a == 0.0f) return;
  VFoundation::VImage* image = style->m_background;
  // The box scales about the anchor, which stays where it is. With the anchor at (100, 40), a 200
  // x 100 image and opacity 0.5, the box starts at (50, 20) and measures 100 x 50.
  if (a < 1.0f) {
    const int32_t baseW = image ? image->GetWidth() : w;
    const int32_t baseH = image ? image->GetHeight() : h;
    const SRect box(static_cast<int32_t>(m_anchor.x * (1.0f - a)),
                    static_cast<int32_t>(m_anchor.y * (1.0f - a)), static_cast<int32_t>(baseW * a),
                    static_cast<int32_t>(baseH * a));
    if (image != nullptr) {
      context->DrawImageAlpha(image, box.x, box.y, box.width, box.height, 0, 0, baseW, baseH, a);
    } else {
      context->FillRect(box, kWhite);
      context->FrameRect(box, kBlack, 0);
    }
  } else if (image != nullptr) {
    // Only the part of the image inside the update area is drawn. That area is in absolute
    // coordinates, so the panel's position is subtracted: with the panel at (100, 50), an update
    // starting at (120, 60) draws from (20, 10) in both image and panel.
    const SRect absolute(m_absoluteX, m_absoluteY, image->GetWidth(), image->GetHeight());
    SRect part = context->GetUpdateRect().Intersection(absolute);
    part.x -= m_absoluteX;
    part.y -= m_absoluteY;
    if (part.width > 0 && part.height > 0) {
      context->DrawImageAlpha(image, part.x, part.y, part.width, part.height, part.x, part.y,
                              part.width, part.height, 1.0f);
    }
  } else {
    context->FillRect(0, 0, w, h, kWhite);
    context->FrameRect(0, 0, w, h, kBlack, 0);
  }
  // The frame is out, so OnTimer may ask for the next one.
  m_framePending = false;
}

}  // namespace VCtrl
