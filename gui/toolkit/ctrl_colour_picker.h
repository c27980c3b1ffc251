// CtrlColourPicker: a colour editor of fixed size (200 x 200): a swatch, seven sliders (red,
// green, blue, hue, brightness, saturation, alpha), text boxes for the components and the
// hexadecimal form, "OK", which reports the colour, and "Pick", which takes the colour of the
// screen pixel where the mouse is next released. An edit in one group of widgets is shown in
// the others; the picker reports a change of the colour to its listener.
#pragma once

#include <cstdint>

#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"

namespace VCtrl {

class CtrlButton;
class CtrlLabel;
class CtrlSlider;
class CtrlTextBox;

class CtrlColourPicker : public Ctrl, public ICtrlListener {
  VDECLARE_CLASS(CtrlColourPicker)
  using Ctrl::Create;

  static constexpr int32_t kSize = 200;
  // The children's ids.
  enum : int32_t {
    kRedSlider = 5000,
    kGreenSlider,
    kBlueSlider,
    kHueSlider,
    kBrightnessSlider,
    kSaturationSlider,
    kAlphaSlider,
    kRedText,
    kGreenText,
    kBlueText,
    kAlphaText,
    kHueText,
    kSecondHsbText,
    kThirdHsbText,
    kOkButton = 5016,
    kPickButton = 5017,
  };

  // The swatch: the colour in a black frame.
  class CtrlColourLabel : public Ctrl {
   public:
    CtrlColourLabel();
    void Draw(IGraphicsContext* context) override;
    void SetColour(const VFoundation::VColour& colour);
    const VFoundation::VColour& GetColour() const { return m_colour; }

   private:
    VFoundation::VColour m_colour;
  };

  explicit CtrlColourPicker(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlColourPicker() override;

  // Presses, moves and right clicks are taken and do nothing; a release ends a pick.
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  // Always 200 x 200 at the rectangle's position; the children are built at the first one.
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;

  virtual VFoundation::VColour& GetColour() { return m_colour; }
  // Shows the colour everywhere; reports nothing.
  virtual void SetColour(const VFoundation::VColour& colour);

  // --- ICtrlListener: the children's edits ---
  void OnCtrlEvent(CtrlEvent* event) override;

  bool IsPicking() const { return m_picking; }
  CtrlSlider* GetSlider(int32_t id) const;
  CtrlTextBox* GetTextBox(int32_t id) const;
  CtrlTextBox* GetHexTextBox() const { return m_hexText; }
  CtrlButton* GetButton(int32_t id) const;
  CtrlColourLabel* GetSwatch() const { return m_swatch; }

 private:
  void BuildChildren();
  void ShowRgb();
  void ShowHsb();
  void ShowHex();
  // The colour from the three HSB boxes (hue, saturation, brightness as shown).
  void ReadHsbTexts();
  void Report(const CtrlEvent* cause);

  CtrlSlider* m_sliders[7];
  // Red, green, blue, alpha, then the three HSB boxes.
  CtrlTextBox* m_texts[7];
  CtrlTextBox* m_hexText;
  CtrlLabel* m_labels[15];
  CtrlButton* m_okButton;
  CtrlButton* m_pickButton;
  CtrlColourLabel* m_swatch;
  VFoundation::VColour m_colour;
  bool m_picking;
};

}  // namespace VCtrl
