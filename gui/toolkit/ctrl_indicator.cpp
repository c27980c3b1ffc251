#include "gui/toolkit/ctrl_indicator.h"

#include <algorithm>

#include "foundation/containers/dictionary.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;
using VFoundation::VDictionary;
using VFoundation::VString;

namespace {

VString* g_keyOff = nullptr;
VString* g_keyOn = nullptr;
VString* g_keyOffImage = nullptr;
VString* g_keyOnImage = nullptr;
VString* g_keyAnimate = nullptr;

constexpr VConstantColour kGrey{&ConstantColour<128, 128, 128>};
constexpr VConstantColour kRed{&ConstantColour<255, 0, 0>};

}  // namespace

// --- CtrlIndicatorStyle ---

VIMPLEMENT_CLASS_INIT(CtrlIndicatorStyle, CtrlStyle, &CtrlIndicatorStyle::InitializeClass,
                      &CtrlIndicatorStyle::FinalizeClass)

void CtrlIndicatorStyle::InitializeClass() {
  InternKey(&g_keyOff, "colOff");
  InternKey(&g_keyOn, "colOn");
  InternKey(&g_keyOffImage, "imOff");
  InternKey(&g_keyOnImage, "imOn");
  InternKey(&g_keyAnimate, "optAnimate");
}

void CtrlIndicatorStyle::FinalizeClass() {
  for (VString** key : {&g_keyOff, &g_keyOn, &g_keyOffImage, &g_keyOnImage, &g_keyAnimate}) {
    FreeKey(key);
  }
}

CtrlIndicatorStyle::CtrlIndicatorStyle(uint32_t options, VFoundation::VImage* off,
                                       VFoundation::VImage* on, VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), options),
      m_off(kGrey),
      m_on(kRed),
      m_offImage(nullptr),
      m_onImage(nullptr) {
  AssignImage(&m_offImage, off);
  AssignImage(&m_onImage, on);
}

CtrlIndicatorStyle::~CtrlIndicatorStyle() {
  AssignImage(&m_offImage, nullptr);
  AssignImage(&m_onImage, nullptr);
}

bool CtrlIndicatorStyle::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool reading = CtrlStyle::SerializeAsXML(file);
  SerializeColourAttribute(file, g_keyOff, &m_off, kGrey);
  SerializeColourAttribute(file, g_keyOn, &m_on, kRed);
  SerializeImageAttribute(file, g_keyOffImage, &m_offImage);
  SerializeImageAttribute(file, g_keyOnImage, &m_onImage);
  file->SerializeFlag(g_keyAnimate->CString(), &m_options, kOptAnimate, true);
  return reading;
}

const VString& CtrlIndicatorStyle::GetOptionName(uint32_t bit) {
  if (bit == kOptAnimate) return *g_keyAnimate;
  return CtrlStyle::GetOptionName(bit);
}

VDictionary* CtrlIndicatorStyle::GetProperties() {
  VDictionary* properties = CtrlStyle::GetProperties();
  PutColour(properties, m_off, g_keyOff);
  PutColour(properties, m_on, g_keyOn);
  PutObject(properties, m_offImage, g_keyOffImage);
  PutObject(properties, m_onImage, g_keyOnImage);
  return properties;
}

void CtrlIndicatorStyle::SetProperties(VDictionary* properties) {
  if (properties == nullptr) return;
  CtrlStyle::SetProperties(properties);
  GetColour(properties, &m_off, g_keyOff, kGrey);
  GetColour(properties, &m_on, g_keyOn, kRed);
  GetObject(properties, &m_offImage, g_keyOffImage);
  GetObject(properties, &m_onImage, g_keyOnImage);
}

// --- CtrlIndicator ---

VIMPLEMENT_CLASS(CtrlIndicator, Ctrl)

CtrlIndicator::CtrlIndicator(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style),
      m_drawnLevel(0.0f),
      m_level(0.0f),
      m_observer(this, &CtrlIndicator::OnAnimate, "CtrlAnimate", nullptr, nullptr) {}

CtrlIndicator::~CtrlIndicator() { m_observer.Stop(); }

CtrlIndicatorStyle* CtrlIndicator::IndicatorStyle() const {
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlIndicatorStyle::GetClass())) {
    return nullptr;
  }
  return static_cast<CtrlIndicatorStyle*>(m_style);
}

void CtrlIndicator::OnAnimate(VFoundation::VNotification*) {
  float level = GetLevel();
  if (level > 0.0f && (m_style == nullptr || m_style->HasOption(CtrlIndicatorStyle::kOptAnimate))) {
    Invalidate();
    level = std::max(level - 0.25f, 0.0f);
    m_level.store(level, std::memory_order_relaxed);
  }
  if (level != m_drawnLevel) {
    Invalidate();
    m_drawnLevel = level;
  }
}

void CtrlIndicator::Draw(IGraphicsContext* context) {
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
  if (level > 0.0f && level < 1.0f) {
    if (onImage != nullptr) {
      draw(onImage, level);
    } else {
      context->FillRect(0, 0, m_width, m_height, m_blend);
    }
  }
  if (level == 1.0f) {
    if (onImage != nullptr) {
      draw(onImage, 1.0f);
    } else {
      context->FillRect(0, 0, m_width, m_height, m_blend);
    }
  }
}

}  // namespace VCtrl
