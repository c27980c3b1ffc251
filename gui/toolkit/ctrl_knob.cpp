/*
 * Turns drags, wheel steps and calls into one value and draws it as a frame of an image strip or
 * as a circle with a notch. The mouse handlers keep m_value within 0 to 1 and report changes,
 * while SetValueDouble stores any finite value, so drawing clamps again. Draw tries DrawStrip
 * first and uses DrawPlain if there is no usable strip; it also starts or stops the observer whose
 * ticks move the wobble and the highlight level. A drag has to begin with OnMouseDown, because
 * moves without the capture leave the value alone.
 */
#include "gui/toolkit/ctrl_knob.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/mouse_cursor.h"
#include "gui/toolkit/window_root.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;

namespace {

constexpr double kPi = std::numbers::pi;

constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kKeyGreen{&ConstantColour<0, 128, 0>};

// Beyond the null check, the positive sizes matter because the strip and needle code divide by
// them.
bool Usable(VFoundation::VImage* image) {
  return image != nullptr && image->GetWidth() > 0 && image->GetHeight() > 0;
}

// Process-wide drag state: one control holds the capture at a time.
SPoint g_downPoint;
// Advances with each captured move, so vertical drags add up step by step, while g_downPoint stays
// at the press to measure sideways distance.
SPoint g_lastPoint;
// Where the pointer was in the window when a drag that hides it began.
SPoint g_savedPointer;
bool g_pointerSaved = false;

}  // namespace

// --- CtrlKnobStyle ---

VIMPLEMENT_CLASS_INIT(CtrlKnobStyle, CtrlStyle, &CtrlKnobStyle::InitializeClass,
                      &CtrlKnobStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlKnobStyle::Fields() {
  // Properties list the images, the colours, the switch positions and the scalers, in that
  // order.
  static StyleField fields[] = {
      OptionField("optVectorBehaviour", kOptVectorBehaviour, false),
      OptionField("optShiftFineBehaviour", kOptShiftFineBehaviour, true),
      OptionField("optXFineBehaviour", kOptXFineBehaviour, false),
      OptionField("optHideCursor", kOptHideCursor, false),
      OptionField("optAlphaBlit", kOptAlphaBlit, false),
      OptionField("optStripInverted", kOptStripInverted, false),
      OptionField("optRotarySwitch", kOptRotarySwitch, false),
      OptionField("optNotchWobble", kOptNotchWobble, false),
      OptionField("optAnimateHighlight", kOptAnimateHighlight, false),
      OptionField("optAnimate", kOptAnimate, false),
      ImageField<&CtrlKnobStyle::m_background>("imKnobBackground"),
      ImageField<&CtrlKnobStyle::m_normal>("imKnobNormal"),
      ImageField<&CtrlKnobStyle::m_focused>("imKnobFocused"),
      ImageField<&CtrlKnobStyle::m_needle>("imNeedle"),
      DoubleField<&CtrlKnobStyle::m_macroScaler>("macroValueScaler", kMacroScaler)
          .InXML(FieldForm::kAttributeUnlessDefault)
          .Rank(3)
          .KeepWhenAbsent(),
      DoubleField<&CtrlKnobStyle::m_microScaler>("microValueScaler", kMicroScaler)
          .InXML(FieldForm::kAttributeUnlessDefault)
          .Rank(3)
          .KeepWhenAbsent(),
      IntField<&CtrlKnobStyle::m_switchCount>("rotarySwitchPositionCount", 2)
          .InXML(FieldForm::kAttributeUnlessDefault)
          .Rank(2)
          .KeepWhenAbsent(),
      IntField<&CtrlKnobStyle::m_switchStart>("rotarySwitchPositionStart", 0)
          .InXML(FieldForm::kAttributeUnlessDefault)
          .Rank(2)
          .KeepWhenAbsent(),
      IntField<&CtrlKnobStyle::m_switchSkip>("rotarySwitchPositionSkip", 0)
          .InXML(FieldForm::kAttributeUnlessDefault)
          .Rank(2)
          .KeepWhenAbsent(),
      ColourField<&CtrlKnobStyle::m_notch>("colNotch", kBlack).InXML(FieldForm::kElement).Rank(1),
      ColourField<&CtrlKnobStyle::m_fill>("colFill", {&CtrlKnobStyle::DefaultFill})
          .InXML(FieldForm::kElement)
          .Rank(1),
      ColourField<&CtrlKnobStyle::m_border>("colBorder", kBlack).InXML(FieldForm::kElement).Rank(1),
  };
  return fields;
}

void CtrlKnobStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlKnobStyle::FinalizeClass() { UnregisterFields(Fields()); }

// Built on first use. Its alpha of 0 makes DrawPlain skip the fill, so a plain knob with the
// default colour is just an outline and a notch.
const VColour& CtrlKnobStyle::DefaultFill() {
  static const VColour kFill(128, 128, 128, 0);
  return kFill;
}

CtrlKnobStyle::CtrlKnobStyle(VFoundation::VImage* normal, VFoundation::VImage* focused,
                             VApplication::VMouseCursor* cursor, const VColour& notch,
                             MapFunction map, uint32_t options, double macroScaler,
                             double microScaler, VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), options),
      m_notch(notch),
      m_fill(DefaultFill()),
      m_border(kBlack),
      m_macroScaler(macroScaler),
      m_microScaler(microScaler),
      m_switchCount(2),
      m_switchStart(0),
      m_switchSkip(0),
      m_normal(normal),
      m_focused(focused),
      m_cursor(cursor),
      m_map(map) {}

// The style releases the cursor it was given, so a caller that still needs it has to hold a
// reference of its own.
CtrlKnobStyle::~CtrlKnobStyle() {
  if (m_cursor) m_cursor->Release();
}

void CtrlKnobStyle::SetBackgroundImage(VFoundation::VImage* image) { m_background = image; }
void CtrlKnobStyle::SetNormalImage(VFoundation::VImage* image) { m_normal = image; }
void CtrlKnobStyle::SetFocusedImage(VFoundation::VImage* image) { m_focused = image; }
void CtrlKnobStyle::SetNeedleImage(VFoundation::VImage* image) { m_needle = image; }

// --- CtrlKnob ---

VIMPLEMENT_CLASS(CtrlKnob, Ctrl)

CtrlKnob::CtrlKnob(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style),
      m_value(0.5),
      m_fine(false),
      m_wobblePhase(0.0f),
      m_highlightLevel(0.0f),
      m_observing(false),
      m_observer(this, &CtrlKnob::OnAnimate, "CtrlAnimate", nullptr,
                 VFoundation::VNotificationCenter::DefaultCenter()) {}

CtrlKnob::~CtrlKnob() {
  if (m_observing) m_observer.Stop();
  m_observing = false;
}

CtrlKnobStyle* CtrlKnob::KnobStyle() const {
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlKnobStyle::GetClass())) return nullptr;
  return static_cast<CtrlKnobStyle*>(m_style);
}

// May replace the requested size. A usable normal image gives its shorter side, which is one frame
// of a strip: 64 by 640 makes a knob of 64 by 64. Otherwise only a 0 by 0 request with a knob
// style is changed.
bool CtrlKnob::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  SRect squared = rect;
  CtrlKnobStyle* style = KnobStyle();
  if (style != nullptr && Usable(style->GetNormalImage())) {
    const int32_t side =
        std::min(style->GetNormalImage()->GetWidth(), style->GetNormalImage()->GetHeight());
    squared.width = side;
    squared.height = side;
  } else if (style != nullptr && rect.width == 0 && rect.height == 0) {
    squared.width = 32;
    squared.height = 32;
  }
  return Ctrl::Create(id, squared, parent, listener);
}

void CtrlKnob::SetHighlighted(bool highlighted) {
  Ctrl::SetHighlighted(highlighted);
  ICtrlRoot* root = GetRoot();
  // With animation off in the root the level jumps to its end value here, instead of easing
  // towards it in OnAnimate.
  if (root != nullptr && !root->IsAnimationEnabled()) {
    m_highlightLevel = IsHighlighted() ? 1.0f : 0.0f;
  }
}

// Stores the value unclamped and sends no kValueChanged; that event comes from the drag and wheel
// handlers. NaN and infinities become 0, which keeps NaN out of later comparisons and clamps.
void CtrlKnob::SetValueDouble(double value) {
  if (!std::isfinite(value)) value = 0.0;
  if (value == m_value) return;
  m_value = value;
  Invalidate();
}

int32_t CtrlKnob::GetValueInt() {
  CtrlKnobStyle* style = KnobStyle();
  if (style != nullptr && style->HasOption(CtrlKnobStyle::kOptRotarySwitch)) {
    return GetSwitchPosition();
  }
  return static_cast<int32_t>(m_value);
}

int32_t CtrlKnob::GetSwitchPosition() {
  CtrlKnobStyle* style = KnobStyle();
  // Fewer than two positions cannot be told apart: such a switch counts two.
  const int32_t count = style != nullptr ? std::max(style->m_switchCount, 2) : 2;
  const double n = count - 1;
  const double value = std::clamp(m_value, 0.0, 1.0);
  return static_cast<int32_t>(std::round(n * value));
}

double CtrlKnob::GetSwitchValue() {
  CtrlKnobStyle* style = KnobStyle();
  const int32_t count = style != nullptr ? std::max(style->m_switchCount, 2) : 2;
  // Spreads the positions evenly over 0 to 1. With 4 positions a value of 0.4 rounds from 1.2 to
  // position 1, which gives 1/3.
  return static_cast<double>(GetSwitchPosition()) / (count - 1);
}

// The order matters: a switch is snapped first, the style's map function gets the snapped value,
// and the wobble is added to the mapped result.
double CtrlKnob::GetDisplayValue() {
  CtrlKnobStyle* style = KnobStyle();
  double value = style != nullptr && style->HasOption(CtrlKnobStyle::kOptRotarySwitch)
                     ? GetSwitchValue()
                     : GetValueDouble();
  if (style != nullptr && style->GetMapFunction() != nullptr)
    value = style->GetMapFunction()(value);
  if (style != nullptr && style->HasOption(CtrlKnobStyle::kOptNotchWobble)) {
    const float angle = static_cast<float>(2.0 * kPi * m_wobblePhase);
    value += static_cast<float>(std::sin(angle)) * 0.025;
  }
  // A map function may return NaN, which std::clamp would let through, so it is caught first. The
  // clamp also holds the wobble inside the range at both ends.
  if (!std::isfinite(value)) return 0.0;
  return std::clamp(value, 0.0, 1.0);
}

// A hit function in the style decides alone. Otherwise the hit area is a circle, edge included: in
// a 40 by 40 knob (20, 0) hits and the corner (0, 0) misses.
bool CtrlKnob::HitTest(const SPoint& point) {
  if (m_style != nullptr && m_style->GetHitFunction() != nullptr) {
    return m_style->GetHitFunction()(this, point);
  }
  const double r = std::min(m_width, m_height) * 0.5;
  const double dx = point.x - r;
  const double dy = point.y - r;
  return dx * dx + dy * dy <= r * r;
}

bool CtrlKnob::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  // Without the capture OnMouseMove would not change the value and OnMouseUp would not end the
  // drag.
  SetCaptureCtrl(this);
  g_downPoint = point;
  g_lastPoint = point;
  CtrlKnobStyle* style = KnobStyle();
  if (style != nullptr && style->HasOption(CtrlKnobStyle::kOptHideCursor)) {
    if (auto* root = dynamic_cast<CtrlRoot*>(GetRoot())) {
      // The pinned pointer is put back at each move, so it stays where it was pressed.
      root->HidePointer();
      g_pointerSaved = root->GetPointerPosition(&g_savedPointer);
      CtrlRoot::PinPointer(true, true);
    }
  }
  SendPointEvent(CtrlEvent::kMouseDown, point, modifiers);
  return true;
}

bool CtrlKnob::OnMouseUp(const SPoint& point, uint32_t modifiers) {
  if (IsCaptured()) {
    SetCaptureCtrl(nullptr);
    const bool inside = point.x >= 0 && point.x <= m_width && point.y >= 0 && point.y <= m_height;
    if (!inside && m_style != nullptr && m_style->HasOption(CtrlStyle::kOptHighlight)) {
      SetHighlighted(false);
    }
    CtrlKnobStyle* style = KnobStyle();
    if (style != nullptr && style->HasOption(CtrlKnobStyle::kOptHideCursor)) {
      if (auto* root = dynamic_cast<CtrlRoot*>(GetRoot())) {
        if (g_pointerSaved) root->MovePointer(g_savedPointer);
        root->ShowHiddenCursor();
      }
      // Cleared so that a later release cannot move the pointer to this old position.
      g_pointerSaved = false;
      CtrlRoot::PinPointer(false, false);
    }
  }
  SendPointEvent(CtrlEvent::kMouseUp, point, modifiers);
  return true;
}

bool CtrlKnob::OnRightMouseDown(const SPoint& point, uint32_t modifiers) {
  if (m_listener == nullptr) return false;
  SendPointEvent(CtrlEvent::kRightMouseDown, point, modifiers);
  return true;
}

bool CtrlKnob::OnRightMouseUp(const SPoint& point, uint32_t modifiers) {
  if (m_listener == nullptr) return false;
  SendPointEvent(CtrlEvent::kRightMouseUp, point, modifiers);
  return true;
}

bool CtrlKnob::OnDoubleClick(const SPoint& point, uint32_t modifiers) {
  if (m_listener == nullptr) return true;
  SendPointEvent(CtrlEvent::kDoubleClick, point, modifiers);
  CtrlRoot::PinPointer(false, false);
  if (auto* root = dynamic_cast<CtrlRoot*>(GetRoot())) root->ShowHiddenCursor();
  return true;
}

bool CtrlKnob::OnMouseMove(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return true;
  if (m_flags & kFlagMouseOverReporting) ReportMouseOver(nullptr);
  CtrlKnobStyle* style = KnobStyle();
  VApplication::VMouseCursor::Set(style != nullptr && style->GetCursor() != nullptr
                                      ? style->GetCursor()
                                      : VApplication::VMouseCursor::GetStandardCursor(0));
  if (!IsCaptured()) return true;
  // Fine mode follows bit 0 of the modifiers and stays as it was when the option is off.
  // OnMouseWheel uses the m_fine left by the last such move.
  if (style == nullptr || style->HasOption(CtrlKnobStyle::kOptShiftFineBehaviour)) {
    m_fine = (modifiers & 1) != 0;
  }
  const double before = m_value;
  if (style != nullptr && style->HasOption(CtrlKnobStyle::kOptVectorBehaviour)) {
    // The angle runs counter-clockwise from the right, shifted by 45 degrees so that the full
    // value lies at 0: straight up gives 135 degrees, and 1 - 135 / 270 = 0.5. Of the 90-degree
    // gap at the bottom, the right half gives 1 and the left half 0.
    const double a = std::atan2(m_height / 2.0 - point.y, point.x - m_width / 2.0) + kPi / 4.0;
    if (a >= -kPi / 4.0 && a < 0.0) {
      m_value = 1.0;
    } else if (a >= -kPi / 2.0 && a < -kPi / 4.0) {
      m_value = 0.0;
    } else {
      // Angles left of the gap can come out negative and are turned once round: -100 degrees
      // becomes 260, a value of about 0.04.
      const double turned = a < 0.0 ? a + 2.0 * kPi : a;
      m_value = static_cast<float>(1.0 - turned / (3.0 * kPi / 2.0));
    }
  } else {
    float factor = 1.0f;
    if (style != nullptr && style->HasOption(CtrlKnobStyle::kOptXFineBehaviour)) {
      const float dx = static_cast<float>(point.x - g_downPoint.x);
      // Sideways distance from the press slows the drag: 100 pixels give 1 / (10 + 1), one
      // eleventh of the normal speed.
      factor = 1.0f / (dx * dx * 0.001f + 1.0f);
    }
    const float dy = static_cast<float>(point.y - g_lastPoint.y) * factor;
    double scaler = m_fine ? CtrlKnobStyle::kMicroScaler : CtrlKnobStyle::kMacroScaler;
    if (style != nullptr) scaler = m_fine ? style->m_microScaler : style->m_macroScaler;
    // A scaler of 0 (or a broken one) would divide by zero: the default stands in.
    if (!(scaler > 0.0) || !std::isfinite(scaler)) scaler = CtrlKnobStyle::kMacroScaler;
    // y grows downwards, so moving up raises the value. With a scaler of 200, 10 pixels up add
    // 0.05.
    m_value = std::clamp(m_value - dy / scaler, 0.0, 1.0);
  }
  g_lastPoint = point;
  // Compared after the clamp, so pushing on at either end sends no events. The new value is
  // already stored when the event goes out.
  if (m_value != before) {
    Invalidate();
    SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
  }
  return true;
}

bool CtrlKnob::OnMouseWheel(const SPoint& point, float notches, uint32_t modifiers) {
  CtrlKnobStyle* style = KnobStyle();
  double scaler = m_fine ? CtrlKnobStyle::kMicroScaler : 2.0;
  if (style != nullptr) scaler = m_fine ? style->m_microScaler : style->m_macroScaler;
  // Unlike a drag, the wheel does nothing with an unusable scaler. The negated test also catches
  // NaN.
  if (!(scaler > 0.0) || !std::isfinite(scaler) || !std::isfinite(notches)) return true;
  const double before = m_value;
  m_value = std::clamp(m_value + notches / scaler, 0.0, 1.0);
  if (m_value != before) {
    Invalidate();
    SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
  }
  return true;
}

// The wobble phase takes about 100 ticks for a full cycle. The highlight level covers a fifth of
// its remaining distance per tick, so from 0 it goes 0.2, 0.36, 0.488.
void CtrlKnob::OnAnimate(VFoundation::VNotification*) {
  m_wobblePhase += 0.01f;
  if (m_wobblePhase > 1.0f) m_wobblePhase -= 1.0f;
  const float target = IsHighlighted() ? 1.0f : 0.0f;
  m_highlightLevel += (target - m_highlightLevel) * 0.2f;
  // The volatile keeps the compiler from cancelling the addition against the subtraction. A float
  // near 0.0001 cannot hold a far smaller addend, so a fading level ends at 0 instead of shrinking
  // on.
  volatile float flushed = m_highlightLevel + 0.0001f;  // tiny levels become 0
  m_highlightLevel = flushed - 0.0001f;
  Invalidate();
}

// Called from each Draw, so a changed option takes effect at the next redraw. If Start fails,
// m_observing stays false and the next Draw tries again.
void CtrlKnob::UpdateObserver() {
  CtrlKnobStyle* style = KnobStyle();
  const bool wanted = style != nullptr && style->HasOption(CtrlKnobStyle::kOptAnimate);
  if (wanted && !m_observing) {
    ICtrlRoot* root = GetRoot();
    m_observer.SetSender(root != nullptr ? root->GetRootCtrl() : nullptr);
    m_observing = m_observer.Start();
  } else if (!wanted && m_observing) {
    m_observer.Stop();
    m_observing = false;
  }
}

void CtrlKnob::Draw(IGraphicsContext* context) {
  UpdateObserver();
  CtrlKnobStyle* style = KnobStyle();
  // DrawStrip needs a style, so the null test comes first; a false result means it drew nothing.
  if (style == nullptr || !DrawStrip(context, style)) DrawPlain(context, style);
}

bool CtrlKnob::DrawStrip(IGraphicsContext* context, CtrlKnobStyle* style) {
  VFoundation::VImage* main = style->GetNormalImage();
  VFoundation::VImage* overlay = nullptr;
  if (m_highlightLevel > 0.0001f) {
    VFoundation::VImage* candidate = style->GetFocusedImage() ? style->GetFocusedImage() : main;
    // A candidate that is a vertical strip replaces the normal image, so it also follows the
    // value. Any other becomes an overlay whose alpha is the highlight level.
    if (Usable(candidate) && candidate->GetHeight() >= 2 * candidate->GetWidth()) {
      main = candidate;
    } else {
      overlay = candidate;
    }
  }
  if (!Usable(main)) return false;
  // Frames are squares along the longer side: 64 by 640 gives size 64 and 10 frames. A remainder
  // too short for a frame is ignored.
  const bool vertical = main->GetHeight() >= main->GetWidth();
  const int32_t size = vertical ? main->GetWidth() : main->GetHeight();
  const int32_t count = vertical ? main->GetHeight() / size : main->GetWidth() / size;
  if (count == 1) {
    context->DrawImage(main, 0, 0);
    return true;
  }
  float span = static_cast<float>(count - 1);
  float start = 0.0f;
  // With 3 positions, start 4 and skip 5 the span is 10, so the values 0, 0.5 and 1 show frames 4,
  // 9 and 14. With a skip of 0 the span stays the whole strip, and the clamp below catches what
  // start pushes past the end.
  if (style->HasOption(CtrlKnobStyle::kOptRotarySwitch)) {
    start = static_cast<float>(style->m_switchStart);
    if (style->m_switchSkip != 0) {
      span = static_cast<float>((std::max(style->m_switchCount, 2) - 1) * style->m_switchSkip);
    }
  }
  double value = GetDisplayValue();
  if (style->HasOption(CtrlKnobStyle::kOptStripInverted)) value = 1.0 - value;
  const float pos = static_cast<float>(value) * span + start;
  const int32_t index = std::clamp(static_cast<int32_t>(pos), 0, count - 1);
  // Position 3.7 shows frame 3 with a fraction of 0.7, used only for the wobble's blend towards
  // frame 4.
  const float fraction = std::max(pos - static_cast<float>(index), 0.0f);
  const int32_t next = std::min(index + 1, count - 1);
  auto source = [&](int32_t frame) {
    return vertical ? SPoint(0, frame * size) : SPoint(frame * size, 0);
  };
  // Dims a disabled knob, but only through the calls that take an alpha; images without alpha use
  // the green colour key instead.
  const float alpha = IsEnabled() ? 1.0f : 0.5f;
  VFoundation::VImage* background = style->GetBackgroundImage();
  if (Usable(background)) {
    if (background->HasAlpha()) {
      context->DrawImageAlpha(background, 0, 0, size, size, 0, 0, size, size, alpha);
    } else {
      context->DrawImageTransparent(background, 0, 0, size, size, 0, 0, kKeyGreen);
    }
  }
  const SPoint from = source(index);
  if (main->HasAlpha()) {
    context->DrawImageAlpha(main, 0, 0, size, size, from.x, from.y, size, size, alpha);
    if (style->HasOption(CtrlKnobStyle::kOptNotchWobble) && fraction > 0.0f) {
      const SPoint to = source(next);
      context->DrawImageAlpha(main, 0, 0, size, size, to.x, to.y, size, size, alpha * fraction);
    }
  } else {
    context->DrawImageTransparent(main, 0, 0, size, size, from.x, from.y, kKeyGreen);
  }
  if (overlay != nullptr && Usable(overlay) && IsEnabled()) {
    context->DrawImageAlpha(overlay, 0, 0, size, size, 0, 0, size, size, m_highlightLevel);
  }
  return true;
}

void CtrlKnob::DrawPlain(IGraphicsContext* context, CtrlKnobStyle* style) {
  // The centre of the middle pixel.
  const int32_t halfWidth = m_width / 2;
  const int32_t halfHeight = m_height / 2;
  const double cx = halfWidth + 0.5;
  const double cy = halfHeight + 0.5;
  // The halves are whole numbers: 33 by 33 gives r 16, d 32 and corner (0, 0), and 40 by 20 gives
  // r 10 and corner (10, 0).
  const double r = std::min(halfWidth, halfHeight);
  const int32_t d = static_cast<int32_t>(2.0 * r);
  const VColour& fill = style != nullptr ? style->m_fill : CtrlKnobStyle::DefaultFill();
  const VColour& border = style != nullptr ? style->m_border : kBlack;
  const int32_t x = static_cast<int32_t>(cx - r);
  const int32_t y = static_cast<int32_t>(cy - r);
  if (fill.GetAlpha() > 0) context->FillEllipse(x, y, d, d, fill);
  context->FrameEllipse(x, y, d, d, border, 0);
  DrawNotch(context);
}

void CtrlKnob::DrawNotch(IGraphicsContext* context) {
  CtrlKnobStyle* style = KnobStyle();
  VFoundation::VImage* needle = style != nullptr ? style->GetNeedleImage() : nullptr;
  if (Usable(needle)) {
    // The needle image is a vertical strip of squares, picked by m_value itself without snapping,
    // mapping or wobble. With 11 frames, 0.5 picks frame 5.
    const int32_t size = needle->GetWidth();
    const int32_t count = std::max(needle->GetHeight() / size, 1);
    const double value = std::isfinite(m_value) ? std::clamp(m_value, 0.0, 1.0) : 0.0;
    const int32_t k = static_cast<int32_t>((count - 1) * value);
    const int32_t o = (m_width - size) / 2;
    if (size <= m_width) {
      context->DrawImage(needle, o, o, size, size, 0, k * size, size, size);
    } else {
      // A needle wider than the knob has a negative o and is cropped around its middle: 60 on 40
      // gives o = -10, so copying starts 10 pixels into the frame.
      context->DrawImage(needle, 0, 0, m_width, m_height, -o, k * size - o, m_width, m_height);
    }
    return;
  }
  const double v = GetDisplayValue();
  // The value sweeps 270 degrees clockwise: 0 points to 225 degrees (lower left), 0.5 straight up
  // and 1 to -45 degrees (lower right). The vector drag uses the same scale, so the two must
  // change together.
  const double a = 5.0 * kPi / 4.0 - v * 3.0 * kPi / 2.0;
  const int32_t cx = static_cast<int32_t>(m_width * 0.5 + 0.4);
  const int32_t cy = static_cast<int32_t>(m_height * 0.5 + 0.4);
  const double r = std::min(m_width, m_height) * 0.5;
  const VColour& colour = style != nullptr ? style->m_notch : kBlack;
  context->DrawLine(cx, cy, cx + static_cast<int32_t>(r * std::cos(a) + 0.49),
                    cy - static_cast<int32_t>(r * std::sin(a) + 0.49), colour, 0);
}

}  // namespace VCtrl
