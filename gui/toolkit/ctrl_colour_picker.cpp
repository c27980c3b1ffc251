/*
 * Builds a colour editor out of child controls and keeps them in step with one colour, m_colour.
 * The picker is the children's listener, so an edit arrives in OnCtrlEvent, which recomputes
 * m_colour from the edited group, updates the widgets of the other colour model and the hex box,
 * repaints the swatch and reports if a component changed. Create builds the children once; until
 * then m_swatch is null, which the Show methods and OnCtrlEvent take as the sign to do nothing. A
 * screen pick runs from the Pick button to the next mouse release, under a pointer grab.
 */
#include "gui/toolkit/ctrl_colour_picker.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "foundation/core/types.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/graphics_context.h"
#include "platform/gui/x11_window.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;

namespace {

constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};

// Sliders in id order, with their labels.
const char* const kSliderLabels[7] = {"R", "G", "B", "H", "L", "S", "A"};
// The text boxes' labels: red, green, blue, alpha, then the three HSB boxes.
const char* const kTextLabels[7] = {"R", "G", "B", "A", "H", "L", "S"};
// Entry i is the id of m_texts[i]. BuildChildren and GetTextBox both rely on that pairing, so a
// change of order here must be matched in the kText slots below.
const int32_t kTextIds[7] = {CtrlColourPicker::kRedText,     CtrlColourPicker::kGreenText,
                             CtrlColourPicker::kBlueText,    CtrlColourPicker::kAlphaText,
                             CtrlColourPicker::kHueText,     CtrlColourPicker::kSecondHsbText,
                             CtrlColourPicker::kThirdHsbText};
constexpr int32_t kTextTop = 133;
constexpr int32_t kRowStep = 15;

// Slots of the sliders and texts by meaning.
enum { kRed, kGreen, kBlue, kHue, kBrightness, kSaturation, kAlpha };
// Alpha is slot 3 here but slot 6 among the sliders, so code that walks both goes through a small
// table of slider slots.
enum { kTextRed, kTextGreen, kTextBlue, kTextAlpha, kTextHue, kTextSaturation, kTextBrightness };

// Rounds to the nearest step instead of cutting off: 0.5 gives 127.5 and so 128, and anything
// above 1 gives 255.
int32_t Component(float value) {
  return static_cast<int32_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// The child comes back with the reference from its creation still held; the picker stores the
// pointer and its destructor releases it.
template <class T>
T* Built(T* child, Ctrl* parent, int32_t id, const SRect& rect, ICtrlListener* listener) {
  child->SetTransient(true);
  child->Create(id, rect, parent, listener);
  return child;
}

}  // namespace

// --- the swatch ---

CtrlColourPicker::CtrlColourLabel::CtrlColourLabel() : m_colour(kWhite) {}

void CtrlColourPicker::CtrlColourLabel::Draw(IGraphicsContext* context) {
  context->FillRect(0, 0, m_width, m_height, m_colour);
  // Drawn after the fill, which covers the same rectangle and would hide the frame.
  context->FrameRect(0, 0, m_width, m_height, kBlack, 0);
}

void CtrlColourPicker::CtrlColourLabel::SetColour(const VColour& colour) {
  m_colour.SetRGBA(colour.GetRed(), colour.GetGreen(), colour.GetBlue(), colour.GetAlpha());
  m_colour.SetName(colour.GetName());
  Invalidate();
}

// --- the picker ---

VIMPLEMENT_CLASS(CtrlColourPicker, Ctrl)

CtrlColourPicker::CtrlColourPicker(CtrlStyle* style, VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), style),
      m_sliders{},
      m_texts{},
      m_hexText(nullptr),
      m_labels{},
      m_okButton(nullptr),
      m_pickButton(nullptr),
      m_swatch(nullptr),
      m_colour(kWhite),
      m_picking(false) {}

// A pick may still be under way, and the pointer grab must not outlive the picker. The null checks
// matter because a picker that was never created has no children.
CtrlColourPicker::~CtrlColourPicker() {
  if (m_picking) platform::gui::UngrabPointer();
  auto release = [](Ctrl* child) {
    if (child != nullptr) child->Release();
  };
  for (Ctrl* child : m_sliders) release(child);
  for (Ctrl* child : m_texts) release(child);
  for (Ctrl* child : m_labels) release(child);
  release(m_hexText);
  release(m_okButton);
  release(m_pickButton);
  release(m_swatch);
}

CtrlSlider* CtrlColourPicker::GetSlider(int32_t id) const {
  // Slider ids run without gaps in slot order, so the hue slider, 5003, is slot 3. A new id
  // inserted between them would shift this mapping.
  return id >= kRedSlider && id <= kAlphaSlider ? m_sliders[id - kRedSlider] : nullptr;
}

CtrlTextBox* CtrlColourPicker::GetTextBox(int32_t id) const {
  for (size_t i = 0; i < std::size(kTextIds); ++i) {
    if (kTextIds[i] == id) return m_texts[i];
  }
  return nullptr;
}

CtrlButton* CtrlColourPicker::GetButton(int32_t id) const {
  return id == kOkButton ? m_okButton : id == kPickButton ? m_pickButton : nullptr;
}

bool CtrlColourPicker::Create(int32_t id, const SRect& rect, Ctrl* parent,
                              ICtrlListener* listener) {
  // Only the position of the rectangle is used.
  if (!Ctrl::Create(id, SRect(rect.x, rect.y, kSize, kSize), parent, listener)) return false;
  // A second Create must not build a second set: the new pointers would overwrite the old ones,
  // whose references would then never be released.
  if (m_swatch == nullptr) BuildChildren();
  return true;
}

void CtrlColourPicker::BuildChildren() {
  auto* sliderStyle = new CtrlSliderStyle(kBlack, kBlack,
                                          CtrlSliderStyle::kOptFlipDirection |
                                              CtrlSliderStyle::kOptShiftFineBehaviour |
                                              CtrlSliderStyle::kOptScaleKnob);
  auto* textStyle =
      new CtrlTextBoxStyle(kBlack, kBlack, kWhite, kBlack, nullptr, nullptr, nullptr,
                           CtrlStyle::kOptNoMouseOverEvent | CtrlTextBoxStyle::kOptEditable);
  // Next free slot of m_labels. Seven slider labels, four and three text labels and the hex label
  // fill its 15 slots exactly, so another label needs a larger array.
  int32_t label = 0;
  auto addLabel = [&](const char* text, const SRect& rect) {
    m_labels[label] = Built(new CtrlLabel(), this, -1, rect, this);
    m_labels[label]->SetText(text);
    ++label;
  };

  m_swatch = Built(new CtrlColourLabel(), this, -1, SRect(3, 3, 128, 128), this);
  for (int32_t i = 0; i < 7; ++i) {
    // Sliders 8 wide at a step of 9: x runs from 133 to 187, and the last one ends at 195, inside
    // the 200 of the picker.
    const int32_t x = 133 + 9 * i;
    m_sliders[i] =
        Built(new CtrlSlider(sliderStyle), this, kRedSlider + i, SRect(x, 3, 8, 128), this);
    addLabel(kSliderLabels[i], SRect(x, 133, 8, 15));
  }
  for (int32_t k = 0; k < 4; ++k) {
    // Four rows start at 133, 148, 163 and 178; with a height of 14 the last ends at 192.
    const int32_t y = kTextTop + kRowStep * k;
    m_texts[k] = Built(new CtrlTextBox(textStyle), this, kTextIds[k], SRect(18, y, 35, 14), this);
    addLabel(kTextLabels[k], SRect(3, y, 10, 14));
  }
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t y = kTextTop + kRowStep * k;
    m_texts[4 + k] =
        Built(new CtrlTextBox(textStyle), this, kTextIds[4 + k], SRect(73, y, 35, 14), this);
    addLabel(kTextLabels[4 + k], SRect(58, y, 10, 14));
  }
  addLabel("Hex/Web", SRect(113, 148, 35, 14));
  m_hexText = Built(new CtrlTextBox(textStyle), this, -1, SRect(133, 148, 55, 14), this);
  m_okButton = Built(new CtrlButton(), this, kOkButton, SRect(133, 163, 35, 14), this);
  m_okButton->SetText("OK");
  m_pickButton = Built(new CtrlButton(), this, kPickButton, SRect(133, 178, 35, 14), this);
  m_pickButton->SetText("Pick");
  // The children hold the styles now.
  sliderStyle->Release();
  textStyle->Release();

  for (CtrlSlider* slider : m_sliders) {
    slider->SetKnobProportion(0.05f);
    slider->SetValueFloat(1.0f);
  }
  for (int32_t k = 0; k < 4; ++k) m_texts[k]->SetText("255");
  m_texts[kTextHue]->SetText("0.000000");
  m_texts[kTextSaturation]->SetText("1.000000");
  m_texts[kTextBrightness]->SetText("0.000000");
  char hex[16];
  VFoundation::VSPrintf(hex, sizeof hex, "%x%x%x", 255, 255, 255);
  m_hexText->SetText(hex);
}

void CtrlColourPicker::Draw(IGraphicsContext* context) {
  // Children first, so that none of them can paint over the outer frame.
  DrawChildren(context, 0, kMaxZOrder);
  context->FrameRect(0, 0, m_width, m_height, kBlack, 0);
}

// Writes the red, green, blue and alpha boxes and sliders from m_colour. Boxes show whole numbers
// and sliders take the same value over 255, so 51 is shown as "51" and 0.2.
void CtrlColourPicker::ShowRgb() {
  if (m_swatch == nullptr) return;
  const int32_t components[4] = {m_colour.GetRed(), m_colour.GetGreen(), m_colour.GetBlue(),
                                 m_colour.GetAlpha()};
  const int32_t sliders[4] = {kRed, kGreen, kBlue, kAlpha};
  for (int32_t i = 0; i < 4; ++i) {
    char text[16];
    VFoundation::VSPrintf(text, sizeof text, "%d", components[i]);
    m_texts[i]->SetText(text);
    m_sliders[sliders[i]]->SetValueFloat(static_cast<float>(components[i]) / 255.0f);
  }
}

// The loop needs the three HSB text slots to be consecutive and in the order of values. The
// sliders are set one by one because brightness comes before saturation there. The "%f" form, such
// as 0.500000, is what ReadHsbTexts parses.
void CtrlColourPicker::ShowHsb() {
  if (m_swatch == nullptr) return;
  const float values[3] = {m_colour.GetHue(), m_colour.GetSaturation(), m_colour.GetBrightness()};
  for (int32_t i = 0; i < 3; ++i) {
    char text[32];
    VFoundation::VSPrintf(text, sizeof text, "%f", static_cast<double>(values[i]));
    m_texts[kTextHue + i]->SetText(text);
  }
  m_sliders[kHue]->SetValueFloat(values[0]);
  m_sliders[kBrightness]->SetValueFloat(values[2]);
  m_sliders[kSaturation]->SetValueFloat(values[1]);
}

void CtrlColourPicker::ShowHex() {
  if (m_swatch == nullptr) return;
  char text[16];
  // Two digits for each component, alpha last: (255, 128, 0, 255) becomes "ff8000ff". The padding
  // keeps the digits of a small component in their place.
  VFoundation::VSPrintf(
      text, sizeof text, "%.2x%.2x%.2x%.2x", static_cast<unsigned>(m_colour.GetRed()),
      static_cast<unsigned>(m_colour.GetGreen()), static_cast<unsigned>(m_colour.GetBlue()),
      static_cast<unsigned>(m_colour.GetAlpha()));
  m_hexText->SetText(text);
}

void CtrlColourPicker::ReadHsbTexts() {
  // The boxes hold hue, saturation and brightness as ShowHsb writes them, each clamped to
  // 0..1, so that a shown value typed back gives the colour it came from.
  float values[3];
  for (int32_t i = 0; i < 3; ++i) {
    const double typed = m_texts[kTextHue + i]->GetText().DoubleValue();
    // std::clamp lets NaN through, and converting a NaN sector to an integer below would be
    // undefined, so NaN counts as 0.
    values[i] = std::isnan(typed) ? 0.0f : static_cast<float>(std::clamp(typed, 0.0, 1.0));
  }
  // Hue 1 is a full turn and the same colour as 0.
  const float hue = values[0] >= 1.0f ? 0.0f : values[0];
  const float saturation = values[1];
  const float brightness = values[2];
  const float sector = hue * 6.0f;
  // The hue circle is cut into six sectors, one for each row of the table; f is how far the hue
  // lies into its sector. For hue 0.5 with saturation and brightness 1, sector is 3, f is 0, p is
  // 0 and q is 1, so row 3 gives (0, 255, 255). The limit of 5 keeps the index inside the table.
  const int32_t index = std::min(static_cast<int32_t>(sector), 5);
  const float f = sector - static_cast<float>(index);
  const float p = brightness * (1.0f - saturation);
  const float q = brightness * (1.0f - f * saturation);
  const float t = brightness * (1.0f - (1.0f - f) * saturation);
  const float rgb[6][3] = {{brightness, t, p}, {q, brightness, p}, {p, brightness, t},
                           {p, q, brightness}, {t, p, brightness}, {brightness, p, q}};
  // The HSB boxes say nothing about alpha, so the present one is kept.
  m_colour.SetRGBA(Component(rgb[index][0]), Component(rgb[index][1]), Component(rgb[index][2]),
                   m_colour.GetAlpha());
}

void CtrlColourPicker::SetColour(const VColour& colour) {
  m_colour.SetRGBA(colour.GetRed(), colour.GetGreen(), colour.GetBlue(), colour.GetAlpha());
  m_colour.SetName(colour.GetName());
  ShowRgb();
  ShowHsb();
  ShowHex();
  if (m_swatch != nullptr) m_swatch->SetColour(m_colour);
}

// Raises a new event through the picker instead of passing the child's on; only the point is
// carried over.
void CtrlColourPicker::Report(const CtrlEvent* cause) {
  const SPoint point = cause->GetPoint();
  SendPointEvent(CtrlEvent::kValueChanged, point, 0);
}

void CtrlColourPicker::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->GetType() != CtrlEvent::kValueChanged ||
      event->m_source == nullptr || m_swatch == nullptr) {
    return;
  }
  // Kept to tell a real change from an edit that changes nothing: with red at 255, typing 300 is
  // clamped to 255 and nothing is reported.
  const VColour before(m_colour);
  const int32_t id = event->m_source->GetId();
  switch (id) {
    case kRedSlider:
    case kGreenSlider:
    case kBlueSlider:
    case kAlphaSlider:
      m_colour.SetRGBAFloat(m_sliders[kRed]->GetValueFloat(), m_sliders[kGreen]->GetValueFloat(),
                            m_sliders[kBlue]->GetValueFloat(), m_sliders[kAlpha]->GetValueFloat());
      ShowHsb();
      ShowHex();
      break;
    case kHueSlider:
    case kBrightnessSlider:
    case kSaturationSlider:
      // SetHSB takes saturation before brightness, the reverse of the slider slots. The HSB
      // sliders are not written back: every hue at brightness 0 is black, so a hue worked out from
      // the result could differ from the one chosen.
      m_colour.SetHSB(m_sliders[kHue]->GetValueFloat(), m_sliders[kSaturation]->GetValueFloat(),
                      m_sliders[kBrightness]->GetValueFloat(), m_sliders[kAlpha]->GetValueFloat());
      ShowRgb();
      ShowHex();
      break;
    case kRedText:
    case kGreenText:
    case kBlueText:
    case kAlphaText: {
      int32_t components[4];
      for (int32_t i = 0; i < 4; ++i) {
        // All four boxes are read again, whichever was edited, and limited to 0..255, so -5 counts
        // as 0.
        components[i] = std::clamp(m_texts[i]->GetText().IntValue(), 0, 255);
      }
      m_colour.SetRGBA(components[0], components[1], components[2], components[3]);
      const int32_t sliders[4] = {kRed, kGreen, kBlue, kAlpha};
      for (int32_t i = 0; i < 4; ++i) {
        m_sliders[sliders[i]]->SetValueFloat(static_cast<float>(components[i]) / 255.0f);
      }
      ShowHsb();
      ShowHex();
      break;
    }
    case kHueText:
    case kSecondHsbText:
    case kThirdHsbText:
      ReadHsbTexts();
      ShowRgb();
      ShowHex();
      m_sliders[kHue]->SetValueFloat(m_colour.GetHue());
      m_sliders[kBrightness]->SetValueFloat(m_colour.GetBrightness());
      m_sliders[kSaturation]->SetValueFloat(m_colour.GetSaturation());
      break;
    case kOkButton:
      // Returns before the comparison below, so OK reports the colour even when it has not
      // changed.
      Report(event);
      return;
    case kPickButton:
      // From here OnMouseUp treats the next release as the end of the pick. The capture directs
      // the mouse to the picker and the grab covers the pointer outside the window. The colour is
      // still the old one, so the comparison below reports nothing.
      m_picking = true;
      SetCaptureCtrl(this);
      if (ICtrlRoot* root = GetRoot()) platform::gui::GrabPointer(root->GetWindowHandle());
      break;
    default:
      break;
  }
  m_swatch->SetColour(m_colour);
  Invalidate();
  if (m_colour.GetRed() != before.GetRed() || m_colour.GetGreen() != before.GetGreen() ||
      m_colour.GetBlue() != before.GetBlue() || m_colour.GetAlpha() != before.GetAlpha()) {
    Report(event);
  }
}

bool CtrlColourPicker::OnMouseDown(const SPoint&, uint32_t) { return true; }
bool CtrlColourPicker::OnRightMouseDown(const SPoint&, uint32_t) { return true; }
bool CtrlColourPicker::OnRightMouseUp(const SPoint&, uint32_t) { return true; }
bool CtrlColourPicker::OnMouseMove(const SPoint&, uint32_t) { return true; }

bool CtrlColourPicker::OnMouseUp(const SPoint&, uint32_t) {
  if (!m_picking) return true;
  m_picking = false;
  SetCaptureCtrl(nullptr);
  uint32_t rgb = 0;
  // The pixel is packed as 0xRRGGBB: 0x3366cc gives (51, 102, 204), made opaque with alpha 255. If
  // it cannot be read the colour stays as it was, but the pick and the grab end all the same.
  if (platform::gui::ScreenPixelAtPointer(&rgb)) {
    SetColour(VColour(static_cast<int32_t>((rgb >> 16) & 0xff),
                      static_cast<int32_t>((rgb >> 8) & 0xff), static_cast<int32_t>(rgb & 0xff),
                      255));
  }
  platform::gui::UngrabPointer();
  return true;
}

}  // namespace VCtrl
