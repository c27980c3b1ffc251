/*
 * Turns mouse and wheel input into a position from 0 to 1 along a track and draws the track and
 * knob from a shared style or in a plain default look. The mouse handlers change m_position, send
 * events to the listener and invalidate; the next Draw lays the knob out again. That layout is
 * left in m_knob, which the following press is tested against, so a control must have been drawn
 * before knob presses can be judged. Positions run from the left or top end, and the flip option
 * is applied just where a value is set or read. The fader classes reuse this and change the knob
 * length and the transparency.
 */
#include "gui/toolkit/ctrl_slider.h"

#include <algorithm>
#include <cmath>

#include "foundation/media/image.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/mouse_cursor.h"
#include "gui/toolkit/window_root.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;
using VFoundation::VImage;

namespace {

// Being constexpr, these exist before any dynamic initialisation runs, so field tables and
// constructors can use them as defaults at any time.
constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};
constexpr double kDefaultFineScale = 0.05;

// An image with no width or height counts as absent, so layout and drawing fall back to the
// default look together instead of stretching an empty picture.
bool Usable(VImage* image) {
  return image != nullptr && image->GetWidth() > 0 && image->GetHeight() > 0;
}

// The last press on any slider; the cross-track fine mode measures from it.
SPoint g_lastPress;

}  // namespace

// --- CtrlSliderStyle ---

VIMPLEMENT_CLASS_INIT(CtrlSliderStyle, CtrlStyle, &CtrlSliderStyle::InitializeClass,
                      &CtrlSliderStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlSliderStyle::Fields() {
  // Properties list the colours, the images and the two steps, in that order; an absent one
  // keeps the value.
  static StyleField fields[] = {
      OptionField("optFlipDirection", kOptFlipDirection, false, "Flip dir"),
      OptionField("optHistogram", kOptHistogram, false),
      OptionField("optNoDrag", kOptNoDrag, false, kParentName),
      OptionField("optShiftFineBehaviour", kOptShiftFineBehaviour, true, "Scale fine"),
      OptionField("optXFineBehaviour", kOptXFineBehaviour, false, "XScale fine"),
      OptionField("optScaleKnob", kOptScaleKnob, false),
      ImageField<&CtrlSliderStyle::m_knobOff>("imKnobOff").Rank(1).KeepWhenAbsent(),
      ImageField<&CtrlSliderStyle::m_knobOn>("imKnobOn").Rank(1).KeepWhenAbsent(),
      ImageField<&CtrlSliderStyle::m_backing>("imBackingStrip").Rank(1).KeepWhenAbsent(),
      ImageField<&CtrlSliderStyle::m_altBacking>("imAltBackingStrip").Rank(1).KeepWhenAbsent(),
      ColourField<&CtrlSliderStyle::m_border>("colBorder", kBlack)
          .InXML(FieldForm::kElement)
          .KeepWhenAbsent(),
      ColourField<&CtrlSliderStyle::m_slider>("colSlider", kBlack)
          .InXML(FieldForm::kElement)
          .KeepWhenAbsent(),
      ColourField<&CtrlSliderStyle::m_fill>("colFill", kWhite)
          .InXML(FieldForm::kElement)
          .KeepWhenAbsent(),
      IntField<&CtrlSliderStyle::m_snapSteps>("snapSteps", 0)
          .InXML(FieldForm::kElement)
          .Rank(2)
          .KeepWhenAbsent(),
      DoubleField<&CtrlSliderStyle::m_fineScale>("fineScale", kDefaultFineScale)
          .InXML(FieldForm::kElement)
          .Rank(2)
          .KeepWhenAbsent(),
  };
  // The table is a function-local static, so each call returns the same storage. UnregisterFields
  // relies on that: it finds the table to drop by its address.
  return fields;
}

// Must run before a style of this class is serialised or turned into properties, because it
// creates the key strings that those paths read from the table.
void CtrlSliderStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlSliderStyle::FinalizeClass() { UnregisterFields(Fields()); }

// A derived style passes its own class through cls, so that the base registers the object under
// the right class. The head size starts at 0, which DrawKnob takes as "use the track's thickness"
// for the end pieces of a scaled knob.
CtrlSliderStyle::CtrlSliderStyle(const VColour& border, const VColour& slider, uint32_t options,
                                 VApplication::VMouseCursor* cursor, VImage* knobOff,
                                 VImage* backing, VImage* altBacking, VImage* knobOn,
                                 VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), options),
      m_border(border),
      m_slider(slider),
      m_fill(kWhite),
      m_snapSteps(0),
      m_fineScale(kDefaultFineScale),
      m_headSize(0),
      m_cursor(cursor),
      m_knobOff(knobOff),
      m_knobOn(knobOn),
      m_backing(backing),
      m_altBacking(altBacking) {
  // The cursor is a raw pointer, unlike the images held by VObjectRef, so its reference is taken
  // here and given back in the destructor.
  if (m_cursor) m_cursor->Retain();
}

CtrlSliderStyle::~CtrlSliderStyle() {
  if (m_cursor) m_cursor->Release();
}

// Sliders sharing the style are not told. KnobLength and Travel follow the new images at once, but
// each slider's m_knob keeps its old rectangle until it is next laid out, so invalidate them after
// the change.
void CtrlSliderStyle::SetKnobImages(VImage* off, VImage* on) {
  m_knobOff = off;
  m_knobOn = on;
}

// The alternate strip matters with kOptHistogram alone: a usable one stands for the level, and
// DrawKnob then fills no bar.
void CtrlSliderStyle::SetBackingImages(VImage* backing, VImage* alt) {
  m_backing = backing;
  m_altBacking = alt;
}

// --- CtrlFaderStyle ---

VIMPLEMENT_CLASS_INIT(CtrlFaderStyle, CtrlSliderStyle, &CtrlFaderStyle::InitializeClass,
                      &CtrlFaderStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlFaderStyle::Fields() {
  // m_headSize lives in the base style, but this table is what makes it loadable. The base class's
  // table is visited first, so the head size follows the slider's own fields.
  static StyleField fields[] = {
      IntField<&CtrlFaderStyle::m_headSize>("faderHeadSize", 0).KeepWhenAbsent(),
  };
  return fields;
}

void CtrlFaderStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlFaderStyle::FinalizeClass() { UnregisterFields(Fields()); }

// The flip option makes position 0, the top of a vertical fader, read as the range's maximum.
// kOptScaleKnob, part of the base default, is left out, so a knob image keeps its natural length.
CtrlFaderStyle::CtrlFaderStyle(VFoundation::VClass* cls)
    : CtrlSliderStyle(kBlack, kBlack, kOptFlipDirection | kOptShiftFineBehaviour, nullptr, nullptr,
                      nullptr, nullptr, nullptr, cls ? cls : GetClass()) {}

// --- CtrlSlider ---

VIMPLEMENT_CLASS(CtrlSlider, Ctrl)

CtrlSlider::CtrlSlider(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style),
      m_minimum(0.0f),
      m_maximum(1.0f),
      m_position(0.5f),
      m_proportion(0.5f),
      m_dragStart(0.0f),
      m_dragging(false) {}

// Null when the control has no style or one of another kind. Callers must test for it and use the
// default look, as the cast is valid just after this check.
CtrlSliderStyle* CtrlSlider::SliderStyle() const {
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlSliderStyle::GetClass())) return nullptr;
  return static_cast<CtrlSliderStyle*>(m_style);
}

// The longer side is the track. A square control counts as horizontal, since IsVertical needs the
// width to be strictly smaller.
int32_t CtrlSlider::TrackLength() const { return std::max(m_width, m_height); }
int32_t CtrlSlider::Thickness() const { return std::min(m_width, m_height); }

// Length of the knob along the track in pixels. A 100 by 20 slider has a margin of 2, so a
// proportion of 0.5 gives 96.5 * 0.5, cut to 48; a proportion of 0.1 would give 9, and the inner
// thickness of 16 wins, which keeps the knob large enough to grab.
int32_t CtrlSlider::KnobLength() const {
  CtrlSliderStyle* style = SliderStyle();
  // A level bar has no knob of its own, so its travel is the whole inner track.
  if (style != nullptr && style->HasOption(CtrlSliderStyle::kOptHistogram)) return 0;
  if (style != nullptr && Usable(style->GetKnobOffImage()) &&
      !style->HasOption(CtrlSliderStyle::kOptScaleKnob)) {
    // The off image decides even while the on image is shown, so pressing the knob does not alter
    // the travel in the middle of a drag.
    return IsVertical() ? style->GetKnobOffImage()->GetHeight()
                        : style->GetKnobOffImage()->GetWidth();
  }
  const int32_t m = Margin();
  return std::max(Thickness() - 2 * m,
                  static_cast<int32_t>((TrackLength() - 2 * m + 0.5f) * m_proportion));
}

// Pixels the knob's leading edge can cover between positions 0 and 1. The 100 by 20 slider with a
// 48 pixel knob has 100 - 4 - 48 = 48. Image knobs run to the control's edges, so the margins are
// not taken off, matching LayOutKnob. The result can be zero or negative, which callers must check
// before dividing.
int32_t CtrlSlider::Travel() const {
  CtrlSliderStyle* style = SliderStyle();
  const bool images =
      style != nullptr && (Usable(style->GetKnobOffImage()) || Usable(style->GetKnobOnImage()));
  return images ? TrackLength() - KnobLength() : TrackLength() - 2 * Margin() - KnobLength();
}

// Factor applied to pointer or wheel movement; 1 is full speed. Modifier bit 1 takes precedence
// over the cross-track mode.
float CtrlSlider::FineScale(int32_t crossDistance, uint32_t modifiers) const {
  CtrlSliderStyle* style = SliderStyle();
  if (modifiers & 1) {
    // The bit slows movement even without the option or a style; the option just swaps the fixed
    // factor for the style's own.
    return style != nullptr && style->HasOption(CtrlSliderStyle::kOptShiftFineBehaviour)
               ? static_cast<float>(style->m_fineScale)
               : 0.05f;
  }
  if (style != nullptr && style->HasOption(CtrlSliderStyle::kOptXFineBehaviour)) {
    const float d = static_cast<float>(crossDistance);
    // Falls with the square of the distance from the press: 0 pixels gives 1, 100 pixels gives 1 /
    // (1 + 10), about 0.09. The square makes the side the pointer strays to irrelevant.
    return 1.0f / (1.0f + 0.001f * d * d);
  }
  return 1.0f;
}

// A non-finite value becomes 0 before the flip, so a flipped slider then lands at position 1.
// Since no event is sent from here, handlers that must report a change compare m_position before
// and after.
void CtrlSlider::SetNormalizedValue(float value) {
  CtrlSliderStyle* style = SliderStyle();
  if (!std::isfinite(value)) value = 0.0f;
  const float position = style != nullptr && style->HasOption(CtrlSliderStyle::kOptFlipDirection)
                             ? 1.0f - value
                             : value;
  // Setting the same value again costs no redraw.
  if (position == m_position) return;
  m_position = position;
  Invalidate();
}

// Undoes the flip before mapping onto the range: with a range of 0 to 10, a flipped slider at
// position 0.25 gives 0.75 * 10 = 7.5.
float CtrlSlider::GetValueFloat() {
  CtrlSliderStyle* style = SliderStyle();
  const float p = style != nullptr && style->HasOption(CtrlSliderStyle::kOptFlipDirection)
                      ? 1.0f - m_position
                      : m_position;
  return m_minimum + p * (m_maximum - m_minimum);
}

void CtrlSlider::SetValueFloat(float value) {
  // The span may be negative, so a reversed range works: from 10 down to 0, the value 2 gives (2 -
  // 10) / -10 = 0.8.
  const float span = m_maximum - m_minimum;
  // An empty range has no position for any value: the track's start stands in.
  SetNormalizedValue(span != 0.0f && std::isfinite(span) ? (value - m_minimum) / span : 0.0f);
}

// The position stays, so the value changes with the range: 0.5 in 0 to 1 becomes 5 in 0 to 10. To
// keep a value, set it again after this call.
void CtrlSlider::SetRange(float minimum, float maximum) {
  m_minimum = minimum;
  m_maximum = maximum;
  Invalidate();
}

// Computes m_knob by one of three layouts: image knob, level bar or plain block. DrawKnob calls it
// on each drawing, and OnMouseDown reads the stored result for its hit test, so what is seen is
// what can be grabbed.
SRect CtrlSlider::LayOutKnob() {
  CtrlSliderStyle* style = SliderStyle();
  const bool vertical = IsVertical();
  const int32_t track = TrackLength();
  const int32_t thickness = Thickness();
  const int32_t m = Margin();
  const bool histogram = style != nullptr && style->HasOption(CtrlSliderStyle::kOptHistogram);
  const bool flipped = style != nullptr && style->HasOption(CtrlSliderStyle::kOptFlipDirection);
  // With an alternate strip the backing shows the level, so there is no knob to place and the
  // stored rectangle is left alone.
  if (histogram && Usable(style->GetAltBackingImage())) return m_knob;
  VImage* image = nullptr;
  if (style != nullptr && Usable(style->GetKnobOffImage())) {
    image = IsCaptured() && Usable(style->GetKnobOnImage()) ? style->GetKnobOnImage()
                                                            : style->GetKnobOffImage();
  }
  if (image != nullptr) {
    int32_t length = vertical ? image->GetHeight() : image->GetWidth();
    if (style->HasOption(CtrlSliderStyle::kOptScaleKnob)) {
      length = std::max(length, static_cast<int32_t>(m_proportion * track));
    }
    // Centres the image across the track. The offset goes negative when the image is thicker than
    // the control; the clip set in Draw cuts the overhang.
    const int32_t across = (thickness - (vertical ? image->GetWidth() : image->GetHeight())) / 2;
    const int32_t along = static_cast<int32_t>(Travel() * m_position + 0.5f);
    m_knob = vertical ? SRect(across, along, image->GetWidth(), length)
                      : SRect(along, across, length, image->GetHeight());
  } else if (histogram) {
    // The bar starts at the near margin, or ends at the far one when flipped. On a 100 pixel track
    // with margin 2, position 0.25 gives a bar of 24, and flipped it starts at 96 - 24 + 2 = 74
    // and ends at 98.
    const int32_t bar = static_cast<int32_t>(m_position * (track - 2 * m));
    const int32_t start = flipped ? (track - 2 * m) - bar + m : m;
    m_knob = vertical ? SRect(m, start, thickness - 2 * m, bar)
                      : SRect(start, m, bar, thickness - 2 * m);
  } else {
    // Adding 0.5 rounds to the nearest pixel: travel 48 at position 0.5 with margin 2 gives 26.5,
    // cut to 26.
    const int32_t along = static_cast<int32_t>(Travel() * m_position + m + 0.5f);
    const int32_t length = KnobLength();
    m_knob = vertical ? SRect(m, along, thickness - 2 * m, length)
                      : SRect(along, m, length, thickness - 2 * m);
  }
  // Very thin controls make the sizes negative, for example 1 - 2 for a thickness of 1, and
  // neither the fill nor the hit test should see that.
  m_knob.width = std::max(m_knob.width, 0);
  m_knob.height = std::max(m_knob.height, 0);
  return m_knob;
}

// A press on a level bar jumps to the pointer, one far from the knob may snap to a step, and the
// others start a relative drag. The order of events is kMouseDown first, then kValueChanged if the
// position moved.
bool CtrlSlider::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  // Kept apart from m_anchor, which moves with the pointer during a drag and so could not measure
  // the distance strayed from the press.
  g_lastPress = point;
  const float before = m_position;
  CtrlSliderStyle* style = SliderStyle();
  const bool vertical = IsVertical();
  const int32_t track = TrackLength();
  const int32_t along = vertical ? point.y : point.x;
  bool centre = false;
  if (style != nullptr && style->HasOption(CtrlSliderStyle::kOptHistogram)) {
    // With the modifier bit the bar does not jump, so a fine drag starts from the present value.
    if (!(modifiers & 1)) {
      const int32_t e = Thickness() >= 7 ? 2 : 1;
      const int32_t span = track - 2 * e;
      // At pixel 30 of a 100 pixel track with a margin of 2 this gives 28 / 96, about 0.29. A
      // flipped bar stores about 0.71 but is laid from the far end, so its edge still meets the
      // pointer.
      if (span > 0) SetNormalizedValue(static_cast<float>(std::clamp(along - e, 0, span)) / span);
    }
  } else {
    const SRect& k = m_knob;
    const bool inKnob =
        point.x >= k.x && point.x <= k.Right() && point.y >= k.y && point.y <= k.Bottom();
    // Reaches half a knob beyond each side: a knob from 40 to 60 gives 30 to 70. A press in that
    // border is taken as a near miss and drags instead of snapping.
    const SRect doubled(k.x - k.width / 2, k.y - k.height / 2, k.width * 2, k.height * 2);
    const bool nearKnob = point.x >= doubled.x && point.x <= doubled.Right() &&
                          point.y >= doubled.y && point.y <= doubled.Bottom();
    const int32_t knobLength = vertical ? k.height : k.width;
    // Two steps at least keep n from being 0, and the last test keeps the other divisor from being
    // 0.
    if (!inKnob && !nearKnob && style != nullptr && style->m_snapSteps >= 2 && knobLength >= 1 &&
        track >= 1 && track - knobLength != 0) {
      // N steps have N - 1 gaps. Distance counts from the far end, where the low end of the range
      // lies. With 5 steps, track 100 and knob 20, a press at 60 gives 40 * 4 / 80 = 2, so
      // fraction 0.5 and, in a range of 0 to 10, the value 5.
      const int32_t n = style->m_snapSteps - 1;
      const int32_t d = track - along;
      const int32_t step =
          static_cast<int32_t>(static_cast<double>(d) * n / (track - knobLength) + 0.5);
      // The step lies on the track: clamped to its ends and mapped onto the range.
      const float fraction = std::clamp(static_cast<float>(step) / n, 0.0f, 1.0f);
      SetValueFloat(m_minimum + fraction * (m_maximum - m_minimum));
      // A snap is complete in itself: it is reported even if the value stayed the same, and it
      // returns before kMouseDown, the capture and the drag.
      SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
      Invalidate();
      return true;
    }
    centre = !inKnob;
  }
  // Both the capture and m_dragging must be set before the OnMouseMove call below, which drops the
  // drag if either is missing.
  SetCaptureCtrl(this);
  m_dragging = true;
  m_anchor = point;
  m_dragStart = m_position;
  CtrlRoot::PinPointer(vertical, !vertical);
  SendPointEvent(CtrlEvent::kMouseDown, point, modifiers);
  if (m_position != before) {
    SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
    Invalidate();
  }
  if (style != nullptr && style->GetKnobOnImage() != nullptr) Invalidate();
  if (centre) {
    // Pretends the drag began at the knob's centre, so one move brings the knob under the pointer.
    // With travel 80, position 0.5 and the centre at 50, a press at 30 gives 0.5 - 20 / 80 = 0.25.
    // Modifiers are passed as 0 so that this jump is made at full scale.
    m_anchor = SPoint(m_knob.x + m_knob.width / 2, m_knob.y + m_knob.height / 2);
    OnMouseMove(point, 0);
  }
  return true;
}

// Applies a drag step. A knob filling the track (proportion 1) has nowhere to go, as on a scroll
// bar with nothing to scroll, and is ignored like a disabled control.
bool CtrlSlider::OnMouseMove(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled() || m_proportion == 1.0f) return true;
  if (m_flags & kFlagMouseOverReporting) ReportMouseOver(nullptr);
  CtrlSliderStyle* style = SliderStyle();
  if (style != nullptr) {
    // This also stops the jump to the pointer that OnMouseDown asks for, as that passes through
    // here.
    if (style->HasOption(CtrlSliderStyle::kOptNoDrag)) return true;
    if (style->GetCursor() != nullptr) VApplication::VMouseCursor::Set(style->GetCursor());
  }
  // If another control has taken the capture, the drag ends for good; regaining the capture does
  // not resume it without a new press.
  if (!m_dragging || !IsCaptured()) {
    m_dragging = false;
    return true;
  }
  const bool vertical = IsVertical();
  const int32_t c = vertical ? point.y : point.x;
  const int32_t a = vertical ? m_anchor.y : m_anchor.x;
  const int32_t cross = vertical ? g_lastPress.x - point.x : g_lastPress.y - point.y;
  const float s = FineScale(cross, modifiers);
  const int32_t travel = Travel();
  const float before = m_position;
  if (travel > 0) {
    // A plain level bar follows the pointer's place rather than its movement. The modifier bit
    // switches back to movement, the sole form in which a fine scale makes sense.
    const bool absolute = style != nullptr && style->HasOption(CtrlSliderStyle::kOptHistogram) &&
                          !Usable(style->GetKnobOffImage()) && !(modifiers & 1);
    if (absolute) {
      SetNormalizedValue(std::clamp(c * s, 0.0f, static_cast<float>(travel)) / travel);
    } else {
      // Written straight to m_position, without the flip, because pixels and positions run the
      // same way. With travel 80, moving 20 pixels adds 0.25, or 0.0125 at a scale of 0.05.
      m_position = m_dragStart + (c - a) * s / travel;
    }
  }
  // The drag is rebased after each move, so a change of fine scale midway affects later movement
  // alone and causes no jump. Clamping before m_dragStart is stored lets the knob leave an end as
  // soon as the pointer turns back.
  m_anchor = point;
  m_position = std::clamp(m_position, 0.0f, 1.0f);
  m_dragStart = m_position;
  if (m_position != before) {
    SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
    Invalidate();
  }
  return true;
}

// The pointer is freed, m_dragging cleared and the capture dropped before the listener hears of
// it, so its handler finds the slider at rest. kMouseUp is sent even if no drag was running, for
// instance after a snap.
bool CtrlSlider::OnMouseUp(const SPoint& point, uint32_t modifiers) {
  CtrlRoot::PinPointer(false, false);
  CtrlSliderStyle* style = SliderStyle();
  // The on image is shown during capture, so it has to be replaced by the off image.
  if (m_dragging && style != nullptr && style->GetKnobOnImage() != nullptr) Invalidate();
  m_dragging = false;
  if (IsCaptured()) SetCaptureCtrl(nullptr);
  SendPointEvent(CtrlEvent::kMouseUp, point, modifiers);
  return true;
}

bool CtrlSlider::OnRightMouseDown(const SPoint& point, uint32_t modifiers) {
  // Without a listener nobody could act on the press, so it is reported as not handled.
  if (m_listener == nullptr) return false;
  SendPointEvent(CtrlEvent::kRightMouseDown, point, modifiers);
  return true;
}

bool CtrlSlider::OnDoubleClick(const SPoint& point, uint32_t modifiers) {
  CtrlRoot::PinPointer(false, false);
  SendPointEvent(CtrlEvent::kDoubleClick, point, modifiers);
  return true;
}

// Positive delta moves toward the start: 1 takes 0.05 off the position, or 0.0025 at a fine scale
// of 0.05. The cross distance is passed as 0, so the cross-track mode has no effect here.
bool CtrlSlider::OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) {
  // A NaN would pass through the clamp and stay in m_position, so it is dropped first.
  if (!std::isfinite(delta)) return true;
  const float before = m_position;
  m_position = std::clamp(m_position - FineScale(0, modifiers) * delta / 20.0f, 0.0f, 1.0f);
  if (m_position != before) {
    SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
    Invalidate();
  }
  return true;
}

// The backing goes first so that the knob lies on top. Save and Restore confine the clip to this
// control.
void CtrlSlider::Draw(IGraphicsContext* context) {
  context->Save();
  context->ClipRect(0, 0, m_width, m_height);
  DrawBacking(context);
  DrawKnob(context);
  context->Restore();
}

// Draws the level strips, a single strip or the plain frame, in that order of preference. Without
// a usable strip, kOptNoDefaultDrawing leaves the background empty, though the knob is still
// drawn.
void CtrlSlider::DrawBacking(IGraphicsContext* context) {
  CtrlSliderStyle* style = SliderStyle();
  VImage* strip = style ? style->GetBackingImage() : nullptr;
  if (Usable(strip)) {
    const bool flipped = style->HasOption(CtrlSliderStyle::kOptFlipDirection);
    const float p = flipped ? 1.0f - m_position : m_position;
    VImage* alt = style->GetAltBackingImage();
    if (style->HasOption(CtrlSliderStyle::kOptHistogram)) {
      if (IsVertical()) {
        // The level rises from the bottom. In a height of 100 with p = 0.75 the strip covers rows
        // 0 to 25 and the alternate the 75 below, both read from the same rows they are drawn to.
        const float q = 1.0f - p;
        const int32_t k = static_cast<int32_t>(q * m_height);
        context->DrawImage(strip, 0, 0, m_width, k, 0, 0, m_width, k);
        if (Usable(alt)) {
          const int32_t from = static_cast<int32_t>(m_height * q);
          const int32_t rows = static_cast<int32_t>(m_height * p);
          context->DrawImage(alt, 0, from, m_width, rows, 0, from, m_width, rows);
        }
      } else {
        // Horizontally the split follows the raw position, flipped or not: width 200 at 0.25 gives
        // the alternate 50 columns on the left and the strip the other 150.
        const int32_t k = static_cast<int32_t>(m_width * m_position);
        context->DrawImage(strip, k, 0, m_width - k, m_height, k, 0, m_width - k, m_height);
        if (Usable(alt)) context->DrawImage(alt, 0, 0, k, m_height, 0, 0, k, m_height);
      }
      return;
    }
    const int32_t offset = (Thickness() - std::min(strip->GetWidth(), strip->GetHeight())) / 2;
    // A strip at least as long as the track is drawn unscaled and centred across it; a shorter one
    // is passed to the frame drawing, which is given the whole rectangle.
    if (IsVertical() ? strip->GetHeight() >= m_height : strip->GetWidth() >= m_width) {
      context->DrawImage(strip, IsVertical() ? SPoint(offset, 0) : SPoint(0, offset));
    } else {
      context->DrawImageFrame(strip, kBlack, SRect(0, 0, m_width, m_height),
                              IsVertical() ? strip->GetWidth() : strip->GetHeight());
    }
    return;
  }
  if (style != nullptr && style->HasOption(CtrlStyle::kOptNoDefaultDrawing)) return;
  context->FillRect(0, 0, m_width, m_height, Faded(style ? style->m_fill : kWhite));
  context->FrameRect(0, 0, m_width, m_height, Faded(style ? style->m_border : kBlack), 0);
}

// The layout comes first even if nothing is drawn after it, as the mouse code depends on m_knob.
void CtrlSlider::DrawKnob(IGraphicsContext* context) {
  const SRect knob = LayOutKnob();
  CtrlSliderStyle* style = SliderStyle();
  if (style == nullptr) {
    context->FillRect(knob, Faded(kBlack));
    return;
  }
  if (style->HasOption(CtrlSliderStyle::kOptHistogram) && Usable(style->GetAltBackingImage())) {
    return;
  }
  if (!Usable(style->GetKnobOffImage())) {
    context->FillRect(knob, Faded(style->m_slider));
    return;
  }
  // Makes the same choice as LayOutKnob, so the rectangle and the picture belong together.
  VImage* image = IsCaptured() && Usable(style->GetKnobOnImage()) ? style->GetKnobOnImage()
                                                                  : style->GetKnobOffImage();
  // A disabled knob is drawn at half strength. In CtrlFaderAlpha an overall alpha other than 1
  // replaces that half instead of multiplying it.
  const float alpha = ImageAlpha(IsEnabled() ? 1.0f : 0.5f);
  if (!image->HasAlpha() && alpha == 1.0f) {
    context->DrawImage(image, knob.x, knob.y, knob.width, knob.height, 0, 0, image->GetWidth(),
                       image->GetHeight());
  } else if (image->HasAlpha() && style->HasOption(CtrlSliderStyle::kOptScaleKnob)) {
    // A head beyond any screen is as good as one as long as the knob.
    const int32_t head = style->m_headSize > 0 ? std::min(style->m_headSize, 1 << 16) : Thickness();
    DrawScaledKnob(context, image, knob, head, alpha);
  } else {
    // An image without an alpha channel is not halved when disabled; it takes the overall fade
    // alone.
    context->DrawImageAlpha(image, knob.x, knob.y, knob.width, knob.height, 0, 0, image->GetWidth(),
                            image->GetHeight(), image->HasAlpha() ? alpha : ImageAlpha(1.0f));
  }
}

void CtrlSlider::DrawScaledKnob(IGraphicsContext* context, VImage* image, const SRect& knob,
                                int32_t head, float alpha) {
  // Works along the track: "length" is the height of a vertical knob, the width of a
  // horizontal one. Pieces are read only from inside the image: a head longer than the
  // image stretches the whole image over it.
  const bool vertical = IsVertical();
  const int32_t imageLength = vertical ? image->GetHeight() : image->GetWidth();
  const int32_t knobStart = vertical ? knob.y : knob.x;
  const int32_t knobLength = vertical ? knob.height : knob.width;
  // Image 50, head 10 and knob 100 give end 10, middleFrom 10 and middle 30. The heads fill 0 to
  // 10 and 90 to 100, and the middle is drawn at 10, 40 and 70, the last squeezed into 20 pixels.
  const int32_t end = std::min(head, imageLength);
  const int32_t middleFrom = std::min(head, imageLength - 1);
  // At least 1, or the loop below would not advance. middleFrom stops one pixel short of the
  // image's end, so the upper bound is not below 1 either: image 8 with head 10 gives middleFrom 7
  // and middle 1.
  const int32_t middle = std::clamp(imageLength - 2 * head, 1, imageLength - middleFrom);
  // Draws `sourceLength` of the image from `from` into `length` from `to`, along the track.
  auto piece = [&](int32_t to, int32_t length, int32_t from, int32_t sourceLength) {
    if (length <= 0 || sourceLength <= 0) return;
    if (vertical) {
      context->DrawImageAlpha(image, knob.x, to, knob.width, length, 0, from, image->GetWidth(),
                              sourceLength, alpha);
    } else {
      context->DrawImageAlpha(image, to, knob.y, length, knob.height, from, 0, sourceLength,
                              image->GetHeight(), alpha);
    }
  };
  // On a knob shorter than two heads this lies before the first head's end; the ends then overlap
  // and the loop does not run.
  const int32_t tailStart = knobStart + knobLength - head;
  piece(knobStart, head, 0, end);
  piece(tailStart, head, imageLength - end, end);
  for (int32_t at = knobStart + head; at < tailStart; at += middle) {
    piece(at, std::min(middle, tailStart - at), middleFrom, middle);
  }
}

// --- CtrlFader ---

VIMPLEMENT_CLASS(CtrlFader, CtrlSlider)

CtrlFader::CtrlFader(CtrlStyle* style, VFoundation::VClass* cls)
    : CtrlSlider(style, cls ? cls : GetClass()) {}

// Derives the knob proportion from the height, so it suits vertical faders: head size 30 in a
// height of 200 gives 0.15. Without a slider style the knob is taken as 10 pixels, or a tenth of
// heights up to 10. The proportion is computed once, from the rectangle passed in.
bool CtrlFader::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = CtrlSlider::Create(id, rect, parent, listener);
  m_proportion = rect.height > 10 ? 10.0f / rect.height : 0.1f;
  CtrlSliderStyle* style = SliderStyle();
  if (style != nullptr && rect.height > 0) {
    m_proportion = static_cast<float>(style->m_headSize) / rect.height;
  }
  return created;
}

// --- CtrlFaderAlpha ---

VIMPLEMENT_CLASS(CtrlFaderAlpha, CtrlFader)

CtrlFaderAlpha::CtrlFaderAlpha(CtrlStyle* style, VFoundation::VClass* cls)
    : CtrlFader(style, cls ? cls : GetClass()), m_alpha(1.0f) {}

void CtrlFaderAlpha::SetAlpha(float alpha) {
  // NaN and infinities make the fader invisible rather than reaching the drawing calls.
  m_alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
  Invalidate();
}

VColour CtrlFaderAlpha::Faded(const VColour& colour) const {
  // At full alpha the colour is passed on untouched, so its own alpha survives; otherwise a copy
  // gets the fader's alpha.
  if (m_alpha == 1.0f) return colour;
  VColour faded(colour);
  faded.SetAlphaFloat(m_alpha);
  return faded;
}

void CtrlFaderAlpha::Draw(IGraphicsContext* context) {
  // Nothing is laid out either, so m_knob keeps the rectangle of the last visible drawing.
  if (m_alpha == 0.0f) return;
  CtrlSlider::Draw(context);
}

}  // namespace VCtrl
