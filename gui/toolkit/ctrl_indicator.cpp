/*
 * Draws a lamp whose level runs from 0 (off look) to 1 (on look), using the style's images where
 * set and its colours otherwise. Setting the level requests no redraw: the first Draw that finds a
 * root subscribes to that root's "CtrlAnimate" notification, and OnAnimate then fades, compares
 * levels and invalidates. Draw reads the level once, so one frame uses a single value throughout.
 */
#include "gui/toolkit/ctrl_indicator.h"

#include <algorithm>

#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;

namespace {

constexpr VConstantColour kGrey{&ConstantColour<128, 128, 128>};
constexpr VConstantColour kRed{&ConstantColour<255, 0, 0>};

}  // namespace

// --- CtrlIndicatorStyle ---

VIMPLEMENT_CLASS_INIT(CtrlIndicatorStyle, CtrlStyle, &CtrlIndicatorStyle::InitializeClass,
                      &CtrlIndicatorStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlIndicatorStyle::Fields() {
  // Static, because registering and unregistering work on this same array and the returned span
  // must outlive the call.
  static StyleField fields[] = {
      ColourField<&CtrlIndicatorStyle::m_off>("colOff", kGrey),
      ColourField<&CtrlIndicatorStyle::m_on>("colOn", kRed),
      ImageField<&CtrlIndicatorStyle::m_offImage>("imOff"),
      ImageField<&CtrlIndicatorStyle::m_onImage>("imOn"),
      OptionField("optAnimate", kOptAnimate, true),
  };
  return fields;
}

void CtrlIndicatorStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlIndicatorStyle::FinalizeClass() { UnregisterFields(Fields()); }

CtrlIndicatorStyle::CtrlIndicatorStyle(uint32_t options, VFoundation::VImage* off,
                                       VFoundation::VImage* on, VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), options),
      m_off(kGrey),
      m_on(kRed),
      m_offImage(off),
      m_onImage(on) {}

CtrlIndicatorStyle::~CtrlIndicatorStyle() = default;

// --- CtrlIndicator ---

VIMPLEMENT_CLASS(CtrlIndicator, Ctrl)

CtrlIndicator::CtrlIndicator(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style),
      m_drawnLevel(0.0f),
      m_level(0.0f),
      m_observer(this, &CtrlIndicator::OnAnimate, "CtrlAnimate", nullptr, nullptr) {}

CtrlIndicator::~CtrlIndicator() { m_observer.Stop(); }

// Yields null for a missing style or one of another class; Draw then falls back to grey and red.
CtrlIndicatorStyle* CtrlIndicator::IndicatorStyle() const {
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlIndicatorStyle::GetClass())) {
    return nullptr;
  }
  return static_cast<CtrlIndicatorStyle*>(m_style);
}

void CtrlIndicator::OnAnimate(VFoundation::VNotification*) {
  float level = GetLevel();
  // Each tick takes a quarter off: 1, 0.75, 0.5, 0.25, 0. Without a style the lamp fades too; a
  // style without the option keeps its level.
  if (level > 0.0f && (m_style == nullptr || m_style->HasOption(CtrlIndicatorStyle::kOptAnimate))) {
    Invalidate();
    level = std::max(level - 0.25f, 0.0f);
    m_level.store(level, std::memory_order_relaxed);
  }
  // Catches jumps made between ticks, such as TurnOff, that the fade above does not see.
  if (level != m_drawnLevel) {
    Invalidate();
    m_drawnLevel = level;
  }
}

void CtrlIndicator::Draw(IGraphicsContext* context) {
  // Tried again at each draw until a root exists, since the root's control is the sender to listen
  // to.
  if (!m_observer.IsStarted()) {
    if (ICtrlRoot* root = GetRoot()) {
      m_observer.SetSender(root->GetRootCtrl());
      m_observer.SetCenter(VFoundation::VNotificationCenter::DefaultCenter());
      m_observer.Start();
    }
  }
  DrawChildren(context, 0, kMaxZOrder);
  const float level = GetLevel();
  CtrlIndicatorStyle* style = IndicatorStyle();
  const VColour& off = style ? style->m_off : kGrey;
  const VColour& on = style ? style->m_on : kRed;
  auto mix = [level](float a, float b) { return a * (1.0f - level) + b * level; };
  m_blend.SetRGBFloat(mix(off.GetRedFloat(), on.GetRedFloat()),
                      mix(off.GetGreenFloat(), on.GetGreenFloat()),
                      mix(off.GetBlueFloat(), on.GetBlueFloat()));
  VFoundation::VImage* offImage = style ? style->GetOffImage() : nullptr;
  VFoundation::VImage* onImage = style ? style->GetOnImage() : nullptr;
  auto draw = [&](VFoundation::VImage* image, float alpha) {
    // Images are cropped to the control from their top left corner, not scaled.
    const int32_t width = std::min(image->GetWidth(), m_width);
    const int32_t height = std::min(image->GetHeight(), m_height);
    if (width <= 0 || height <= 0) return;
    if (alpha >= 1.0f) {
      context->DrawImage(image, 0, 0, width, height, 0, 0, width, height);
    } else {
      context->DrawImageAlpha(image, 0, 0, width, height, 0, 0, width, height, alpha);
    }
  };
  if (level >= 0.0f && level < 1.0f) {
    if (offImage != nullptr) {
      draw(offImage, 1.0f);
    } else {
      context->FillRect(0, 0, m_width, m_height, m_blend);
    }
  }
  // In mid-fade the on image lies over the off look with the level as its alpha.
  if (level > 0.0f && level < 1.0f) {
    if (onImage != nullptr) {
      draw(onImage, level);
    } else {
      context->FillRect(0, 0, m_width, m_height, m_blend);
    }
  }
  // The exact comparison works because TurnOn stores 1 and quarter steps have exact float values.
  if (level == 1.0f) {
    if (onImage != nullptr) {
      draw(onImage, 1.0f);
    } else {
      context->FillRect(0, 0, m_width, m_height, m_blend);
    }
  }
}

}  // namespace VCtrl
