/*
 * Builds two composite controls, each from a pair of child controls for a main value and a
 * modulation value. The constructors create the children with styles of their own, and Create
 * places them and makes the composite their listener, so their events pass through OnCtrlEvent
 * before reaching the outside. The values live in the children: drawing reads them each time to
 * work out the fader's bar or to choose the knobs' images. The composite's own style supplies only
 * images and may be missing.
 */
#include "gui/toolkit/ctrl_mod.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "foundation/media/colour.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_knob.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::VColour;

namespace {

// These values index m_images in the two styles, so their order and count must match the arrays
// there.
enum FaderImage { kBackground, kMainSmall, kMainLarge, kModHandle, kModLevel };
enum KnobImage { kMainL, kModL, kMainR, kModR };

// The squared distance of the point from the centre of the control's disc, and its radius.
double DistanceSquared(Ctrl* ctrl, const SPoint& point, double* radius) {
  *radius = std::min(ctrl->GetWidth(), ctrl->GetHeight()) / 2.0;
  // The centre is (radius, radius), so in a control that is not square the disc lies against the
  // top left: 60 by 40 gives radius 20 and centre (20, 20).
  const double dx = point.x - *radius;
  const double dy = point.y - *radius;
  return dx * dx + dy * dy;
}

// This test and HitsOuterRing split the disc at 0.6 of its radius without overlap. In a 100 by 100
// control, (70, 50) has squared distance 400, within 900, and hits the inner disc; (90, 50) has
// 1600 and hits the ring; (95, 95) has 4050, beyond 2500, and hits neither.
bool HitsInnerDisc(Ctrl* ctrl, const SPoint& point) {
  double r = 0.0;
  return DistanceSquared(ctrl, point, &r) <= (0.6 * r) * (0.6 * r);
}

bool HitsOuterRing(Ctrl* ctrl, const SPoint& point) {
  double r = 0.0;
  const double d = DistanceSquared(ctrl, point, &r);
  return d > (0.6 * r) * (0.6 * r) && d <= r * r;
}

void NameChildren(Ctrl* main, Ctrl* mod, const char* name) {
  // A null name counts as empty, which leaves the children called "_main" and "_mod".
  const std::string base = name ? name : "";
  main->SetName((base + "_main").c_str());
  mod->SetName((base + "_mod").c_str());
}

}  // namespace

// --- styles ---

VIMPLEMENT_CLASS_INIT(CtrlModFaderStyle, CtrlStyle, &CtrlModFaderStyle::InitializeClass,
                      &CtrlModFaderStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlModFaderStyle::Fields() {
  // Each entry ties one slot of m_images to its key through the enum index, so reordering the enum
  // moves the slots along with it.
  static StyleField fields[] = {
      ImageField<&CtrlModFaderStyle::m_images, kBackground>("imBackground"),
      ImageField<&CtrlModFaderStyle::m_images, kMainSmall>("imMainSliderSmall"),
      ImageField<&CtrlModFaderStyle::m_images, kMainLarge>("imMainSliderLarge"),
      ImageField<&CtrlModFaderStyle::m_images, kModHandle>("imModSlider"),
      ImageField<&CtrlModFaderStyle::m_images, kModLevel>("imModLevel"),
  };
  return fields;
}

void CtrlModFaderStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlModFaderStyle::FinalizeClass() { UnregisterFields(Fields()); }

CtrlModFaderStyle::CtrlModFaderStyle(VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), 0) {}

CtrlModFaderStyle::~CtrlModFaderStyle() = default;

VIMPLEMENT_CLASS_INIT(CtrlModKnobStyle, CtrlStyle, &CtrlModKnobStyle::InitializeClass,
                      &CtrlModKnobStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlModKnobStyle::Fields() {
  static StyleField fields[] = {
      ImageField<&CtrlModKnobStyle::m_images, kMainL>("imMainL"),
      ImageField<&CtrlModKnobStyle::m_images, kModL>("imModL"),
      ImageField<&CtrlModKnobStyle::m_images, kMainR>("imMainR"),
      ImageField<&CtrlModKnobStyle::m_images, kModR>("imModR"),
  };
  return fields;
}

void CtrlModKnobStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlModKnobStyle::FinalizeClass() { UnregisterFields(Fields()); }

CtrlModKnobStyle::CtrlModKnobStyle(VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), 0) {}

CtrlModKnobStyle::~CtrlModKnobStyle() = default;

// --- CtrlModFader ---

VIMPLEMENT_CLASS(CtrlModFader, Ctrl)

CtrlModFader::CtrlModFader(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style) {
  constexpr uint32_t kOptions = CtrlStyle::kOptNoDefaultDrawing |
                                CtrlSliderStyle::kOptFlipDirection |
                                CtrlSliderStyle::kOptXFineBehaviour;
  // Each slider gets a separate style because LayOut gives the two different handle images, which
  // a shared style could not hold.
  for (CtrlSlider** slider : {&m_main, &m_mod}) {
    auto* sliderStyle = new CtrlSliderStyle(VColour(0, 0, 0, 255), VColour(0, 0, 0, 255), kOptions);
    *slider = new CtrlSlider(sliderStyle);
    // Drops the reference from new; the slider keeps the style, and LayOut reaches it through
    // GetStyle.
    sliderStyle->Release();
    (*slider)->SetTransient(true);
    (*slider)->SetKnobProportion(0.1f);
  }
}

CtrlModFader::~CtrlModFader() {
  // These are the references from the constructor, held whether or not Create was ever called.
  m_main->Release();
  m_mod->Release();
}

void CtrlModFader::SetName(const char* name) {
  Ctrl::SetName(name);
  NameChildren(m_main, m_mod, name);
}

void CtrlModFader::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr || m_listener == nullptr) return;
  if (event->GetType() == CtrlEvent::kRightMouseDown) m_listener->OnCtrlEvent(event);
}

void CtrlModFader::LayOut() {
  // LayOut also runs on every Draw, so disabling or hiding the modulation slider from outside
  // lasts only until the next draw.
  m_mod->SetEnabled(true);
  m_mod->SetVisible(true);
  // An odd width gives its spare pixel to the main slider: 41 becomes 21 for main and 20 for
  // modulation.
  const int32_t half = m_width / 2;
  m_main->SetRect(0, 0, m_width - half, m_height);
  m_mod->SetRect(m_width - half, 0, half, m_height);
  auto* style = m_style != nullptr && m_style->IsKindOfClass(CtrlModFaderStyle::GetClass())
                    ? static_cast<CtrlModFaderStyle*>(m_style)
                    : nullptr;
  if (style == nullptr) return;
  // The cast relies on the slider still having the CtrlSliderStyle from the constructor; giving it
  // another kind of style would break this.
  static_cast<CtrlSliderStyle*>(m_main->GetStyle())
      ->SetKnobImages(style->m_images[kMainSmall], style->m_images[kMainSmall]);
  static_cast<CtrlSliderStyle*>(m_mod->GetStyle())
      ->SetKnobImages(style->m_images[kModHandle], style->m_images[kModHandle]);
}

bool CtrlModFader::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = Ctrl::Create(id, rect, parent, listener);
  // Must come before the children are created, since they are created with the rectangles it sets.
  LayOut();
  m_main->Create(1, m_main->GetRect(), this, this);
  m_mod->Create(2, m_mod->GetRect(), this, this);
  return created;
}

SRect CtrlModFader::DepthBarRect() {
  // The handle's centre in floating point: an odd knob length keeps its half pixel.
  auto handleCentre = [](CtrlSlider* slider) {
    // The direction is flipped, so a higher value means a smaller y. With knob length 11, travel
    // 89 and value 0.5 this is 5.5 + 44.5 + 0.5 = 50.5, cut to 50.
    return static_cast<int32_t>(slider->KnobLength() / 2.0 +
                                slider->Travel() * (1.0 - slider->GetValueFloat()) + 0.5);
  };
  const int32_t ym = handleCentre(m_main);
  const int32_t yd = handleCentre(m_mod);
  const float main = m_main->GetValueFloat();
  const float mod = m_mod->GetValueFloat();
  // Both tests are needed: values that differ can round to the same pixel, and those still get a
  // short bar.
  if (std::fabs(main - mod) < 0.0001f && ym == yd) return SRect();
  const int32_t k = m_mod->KnobLength() / 2;
  SRect bar(m_mod->GetX(), 0, m_mod->GetWidth(), 0);
  // Modulation above main: the bar runs from its handle's centre to just past the main handle's
  // lower edge. With k 5, yd 20 and ym 60 it starts at 20 and is 46 high. The other way round, ym
  // 20 and yd 60 give a start of 14 and a height of 41, from just above the main handle to just
  // short of the modulation handle.
  if (mod > main || ym > yd) {
    bar.y = yd;
    bar.height = ym - yd + k + 1;
  } else {
    bar.y = ym - k - 1;
    bar.height = yd - ym + 1;
  }
  return bar;
}

void CtrlModFader::DrawDepthBar(IGraphicsContext* context) {
  const SRect bar = DepthBarRect();
  // Depends on the empty rectangle from DepthBarRect having height 0.
  if (bar.height == 0) return;
  auto* style = m_style != nullptr && m_style->IsKindOfClass(CtrlModFaderStyle::GetClass())
                    ? static_cast<CtrlModFaderStyle*>(m_style)
                    : nullptr;
  if (style != nullptr && style->m_images[kModLevel] != nullptr) {
    // The source starts at the same y as the target, so the bar uncovers part of a fixed picture
    // of the column instead of stretching or shifting it.
    context->DrawImage(style->m_images[kModLevel], bar.x, bar.y, bar.width, bar.height, 0, bar.y,
                       bar.width, bar.height);
  } else {
    VColour red(255, 0, 0, 255);
    red.SetBrightness(red.GetBrightness() * 0.75f);
    context->FillRect(bar, red);
  }
}

void CtrlModFader::Draw(IGraphicsContext* context) {
  // Picks up a size changed since Create, and must precede DrawDepthBar, which reads the sliders'
  // positions.
  LayOut();
  context->Save();
  context->ClipRect(0, 0, m_width, m_height);
  auto* style = m_style != nullptr && m_style->IsKindOfClass(CtrlModFaderStyle::GetClass())
                    ? static_cast<CtrlModFaderStyle*>(m_style)
                    : nullptr;
  if (style != nullptr && style->m_images[kBackground] != nullptr) {
    context->DrawImage(style->m_images[kBackground]);
  } else {
    context->FillRect(0, 0, m_width, m_height, VColour(192, 192, 192, 255));
    context->FrameRect(0, 0, m_width, m_height, VColour(0, 0, 0, 255), 0);
  }
  // Painted before the children so that the handles lie on top of the bar's ends.
  DrawDepthBar(context);
  DrawChildren(context, 0, kMaxZOrder);
  context->Restore();
}

// --- CtrlModKnob ---

VIMPLEMENT_CLASS(CtrlModKnob, Ctrl)

CtrlModKnob::CtrlModKnob(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style) {
  constexpr uint32_t kOptions = CtrlKnobStyle::kOptShiftFineBehaviour |
                                CtrlKnobStyle::kOptXFineBehaviour |
                                CtrlKnobStyle::kOptStripInverted;
  for (CtrlKnob** knob : {&m_mod, &m_main}) {
    auto* knobStyle =
        new CtrlKnobStyle(nullptr, nullptr, nullptr, VColour(0, 0, 0, 255), nullptr, kOptions);
    *knob = new CtrlKnob(knobStyle);
    knobStyle->Release();
    (*knob)->SetTransient(true);
  }
  // Both knobs cover the same rectangle, so these functions decide which one a click belongs to.
  // They are set on the styles, so the two knobs cannot share one.
  m_main->GetStyle()->SetHitFunction(&HitsInnerDisc);
  m_mod->GetStyle()->SetHitFunction(&HitsOuterRing);
}

CtrlModKnob::~CtrlModKnob() {
  m_main->Release();
  m_mod->Release();
}

void CtrlModKnob::SetName(const char* name) {
  Ctrl::SetName(name);
  NameChildren(m_main, m_mod, name);
}

void CtrlModKnob::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr || m_listener == nullptr) return;
  m_listener->OnCtrlEvent(event);
}

bool CtrlModKnob::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = Ctrl::Create(id, rect, parent, listener);
  // The children's rectangle starts at (0, 0) because it is relative to this control, not to its
  // parent.
  const SRect inner(0, 0, m_width, m_height);
  // The ids are 2 for modulation and 1 for main, as in the fader; a listener can also tell the
  // knobs apart by the event's source.
  m_mod->Create(2, inner, this, this);
  m_main->Create(1, inner, this, this);
  m_mod->SetRect(inner);  // a strip's frame size does not shrink the composite's children
  m_main->SetRect(inner);
  // The main knob lies above the modulation knob; both orders are set before the single sort at
  // the end.
  m_mod->SetZOrder(1);
  m_main->SetZOrder(2);
  if (m_style != nullptr && m_style->IsKindOfClass(CtrlModKnobStyle::GetClass())) {
    auto* style = static_cast<CtrlModKnobStyle*>(m_style);
    // Only a starting choice: Draw picks between the left and right images again from the current
    // values.
    static_cast<CtrlKnobStyle*>(m_main->GetStyle())->SetNormalImage(style->m_images[kMainL]);
    static_cast<CtrlKnobStyle*>(m_mod->GetStyle())->SetNormalImage(style->m_images[kModL]);
  }
  SortChildrenByZOrder();
  return created;
}

void CtrlModKnob::Draw(IGraphicsContext* context) {
  // Checking one knob is enough, because Create and this branch size both together.
  if (m_mod->GetWidth() != m_width || m_mod->GetHeight() != m_height) {
    m_mod->SetRect(0, 0, m_width, m_height);
    m_main->SetRect(0, 0, m_width, m_height);
  }
  if (m_style != nullptr && m_style->IsKindOfClass(CtrlModKnobStyle::GetClass())) {
    auto* style = static_cast<CtrlModKnobStyle*>(m_style);
    // Equal values use the left pair. Main 0.6 with modulation 0.5 switches both knobs to the
    // right pair, so the two strips always match; the choice is made at each draw because either
    // value may have changed.
    const bool right = m_main->GetValueFloat() > m_mod->GetValueFloat();
    static_cast<CtrlKnobStyle*>(m_main->GetStyle())
        ->SetNormalImage(style->m_images[right ? kMainR : kMainL]);
    static_cast<CtrlKnobStyle*>(m_mod->GetStyle())
        ->SetNormalImage(style->m_images[right ? kModR : kModL]);
  }
  DrawChildren(context, 0, kMaxZOrder);
}

}  // namespace VCtrl
