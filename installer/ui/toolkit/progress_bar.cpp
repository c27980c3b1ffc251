#include "installer/ui/toolkit/progress_bar.h"

#include <algorithm>
#include <cmath>

#include "foundation/core/types.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::VColour;

namespace {

const VColour kBlack(0, 0, 0, 255);
const VColour kWhite(255, 255, 255, 255);
constexpr float kPen = 1.0f;

}  // namespace

VIMPLEMENT_CLASS(VProgressBar, Ctrl)

VProgressBar::VProgressBar(VFoundation::VClass* cls, CtrlStyle* style)
    : Ctrl(cls ? cls : GetClass(), style),
      m_value(0.0f),
      m_colour(0, 0, 0, 255),
      m_gradient(true) {}

void VProgressBar::SetValue(float value) {
  m_value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 100.0f);
  Invalidate();
}

float VProgressBar::GetValue() { return m_value; }

void VProgressBar::SetColour(const VColour& colour) { m_colour = colour; }

int32_t VProgressBar::BarWidth() const {
  const int32_t room = std::max(m_width - 4, 0);
  const double length = std::trunc(static_cast<double>(m_value) * 0.01 * (m_width - 4));
  return static_cast<int32_t>(std::clamp(length, 0.0, static_cast<double>(room)));
}

void VProgressBar::FormatPercent(float value, char* text, int32_t size) {
  VFoundation::VSPrintf(text, static_cast<size_t>(size), "%ld%%", static_cast<long>(value));
}

void VProgressBar::Draw(IGraphicsContext* context) {
  if (m_style == nullptr || !m_style->HasOption(CtrlStyle::kOptNoDefaultDrawing)) {
    context->FillRect(0, 0, m_width, m_height, kWhite);
    context->DrawRect(0, 0, m_width, m_height, kBlack, 0, kPen);
  }
  if (m_value != 0.0f) {
    const int32_t bar = BarWidth();
    const int32_t half = (m_height - 4) / 2;
    // Below 6 pixels of height the shading has no rows to step over: a plain bar.
    if (m_gradient && half > 0) {
      const int32_t base[3] = {m_colour.GetRed(), m_colour.GetGreen(), m_colour.GetBlue()};
      int32_t step[3];
      int32_t working[3];
      for (int i = 0; i < 3; ++i) {
        step[i] = (255 - base[i]) / half;
        working[i] = base[i];
      }
      for (int32_t y = 2; y <= m_height - 4; ++y) {
        // Components saturate at 0 and 255: the last rows step below the bar colour.
        const VColour row(working[0], working[1], working[2], 255);
        context->DrawLine(2, y, bar + 1, y, row, 0, kPen);
        const int32_t sign = y < half ? 1 : -1;
        for (int i = 0; i < 3; ++i) working[i] += sign * step[i];
      }
    } else {
      context->FillRect(2, 2, bar, m_height - 4, m_colour);
    }
    context->DrawRect(2, 2, bar, m_height - 4, kBlack, 0, kPen);
  }
  char text[50];
  FormatPercent(m_value, text, sizeof(text));
  // Centred in the box: drawn from its left edge the first digit would run into the frame
  // (a 6 read as an 8).
  context->DrawTextCentred(0, 0, m_width, m_height, text, kBlack);
}

}  // namespace VCtrl
