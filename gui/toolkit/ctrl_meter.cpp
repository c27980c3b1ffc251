/*
 * Shows a value as the angle of a needle over a background. SetValueFloat cleans and stores the
 * value and asks for a redraw; NeedleEnd turns it into a point by way of NeedleAngle, and Draw
 * runs a line from the centre to that point when the style has no needle image. The style is
 * optional, and without one the meter is a framed white box with a black needle.
 */
#include "gui/toolkit/ctrl_meter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/media/image.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;

namespace {

constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};

}  // namespace

VIMPLEMENT_CLASS_INIT(CtrlMeterStyle, CtrlStyle, &CtrlMeterStyle::InitializeClass,
                      &CtrlMeterStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlMeterStyle::Fields() {
  // A static array, so registering and unregistering work on the same entries.
  static StyleField fields[] = {
      ImageField<&CtrlMeterStyle::m_background>("imBackground"),
      ImageField<&CtrlMeterStyle::m_needle>("imNeedle"),
      ColourField<&CtrlMeterStyle::m_needleColour>("colNeedle", kBlack).InXML(FieldForm::kElement),
  };
  return fields;
}

void CtrlMeterStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlMeterStyle::FinalizeClass() { UnregisterFields(Fields()); }

CtrlMeterStyle::CtrlMeterStyle(VFoundation::VImage* background, VFoundation::VImage* needle,
                               const VColour& needleColour, uint32_t options,
                               VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), options),
      m_needleColour(needleColour),
      m_background(background),
      m_needle(needle) {}

CtrlMeterStyle::~CtrlMeterStyle() = default;

VIMPLEMENT_CLASS(CtrlMeter, Ctrl)

CtrlMeter::CtrlMeter(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style), m_value(0.0f) {}

void CtrlMeter::SetValueFloat(float value) {
  // NaN needs its own test because std::clamp would pass it through.
  value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
  // The comparison is with the last stored value, not the last one offered, so slow drift still
  // shows: from 0.5, a call with 0.5005 is ignored but a later 0.5015 is taken.
  if (std::fabs(m_value - value) > 0.001f) {
    m_value = value;
    Invalidate();
  }
}

double CtrlMeter::NeedleAngle(float value) {
  // Value 0 gives 142.5 degrees and value 1 gives 42, so the needle swings 100.5 degrees clockwise
  // as the value rises.
  return std::numbers::pi * (0.7916666666666666 - value * 6.7 / 12.0);
}

SPoint CtrlMeter::NeedleEnd() const {
  const double angle = NeedleAngle(m_value);
  const int32_t r = std::min(m_width, m_height) / 2;
  // Screen y grows downwards, hence the subtraction for the sine. In a 100 by 60 meter at value 0,
  // r is 30 and the offsets are cut to -23 and 18, giving the point (27, 12).
  return SPoint(static_cast<int32_t>(r * std::cos(angle)) + m_width / 2,
                m_height / 2 - static_cast<int32_t>(r * std::sin(angle)));
}

void CtrlMeter::Draw(IGraphicsContext* context) {
  // The meter accepts any kind of style, so the kind is checked at each draw and a foreign style
  // counts as none.
  CtrlMeterStyle* style = m_style != nullptr && m_style->IsKindOfClass(CtrlMeterStyle::GetClass())
                              ? static_cast<CtrlMeterStyle*>(m_style)
                              : nullptr;
  VFoundation::VImage* background = style ? style->GetBackgroundImage() : nullptr;
  // An image without any area counts as no image, so the box is drawn instead.
  if (background != nullptr && background->GetWidth() > 0 && background->GetHeight() > 0) {
    context->DrawImage(background);
  } else {
    context->FillRect(0, 0, m_width, m_height, VColour(255, 255, 255, 255));
    context->FrameRect(0, 0, m_width, m_height, kBlack, 0);
  }
  if (style != nullptr && style->GetNeedleImage() != nullptr) return;
  const SPoint end = NeedleEnd();
  context->Save();
  context->ClipRect(0, 0, m_width, m_height);
  context->DrawLineSmooth(m_width / 2, m_height / 2, end.x, end.y,
                          style ? style->m_needleColour : kBlack, 0);
  context->Restore();
}

}  // namespace VCtrl
