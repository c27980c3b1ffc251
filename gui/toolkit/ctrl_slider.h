// CtrlSlider: the linear value control (also every scroll bar). A knob travels along a
// track, horizontal or vertical by the rectangle's shape, holding a position from 0 to 1
// that maps onto a range. Relative drags with fine modes, the wheel, snap positions and a
// level-bar mode; a default look or images from its style. CtrlFader takes its knob length
// from its style's head size; CtrlFaderAlpha draws with an overall transparency.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {

class CtrlSliderStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlSliderStyle)
  static constexpr uint32_t kOptFlipDirection = 8;
  static constexpr uint32_t kOptHistogram = 16;
  static constexpr uint32_t kOptShiftFineBehaviour = 32;
  static constexpr uint32_t kOptScaleKnob = 64;
  static constexpr uint32_t kOptNoDrag = 128;
  static constexpr uint32_t kOptXFineBehaviour = 256;

  // Retains the images and the cursor.
  explicit CtrlSliderStyle(const VFoundation::VColour& border = VFoundation::VColour(0, 0, 0, 255),
                           const VFoundation::VColour& slider = VFoundation::VColour(0, 0, 0, 255),
                           uint32_t options = kOptShiftFineBehaviour | kOptScaleKnob,
                           VApplication::VMouseCursor* cursor = nullptr,
                           VFoundation::VImage* knobOff = nullptr,
                           VFoundation::VImage* backing = nullptr,
                           VFoundation::VImage* altBacking = nullptr,
                           VFoundation::VImage* knobOn = nullptr,
                           VFoundation::VClass* cls = nullptr);
  ~CtrlSliderStyle() override;

  VFoundation::VImage* GetKnobOffImage() const { return m_knobOff; }
  VFoundation::VImage* GetKnobOnImage() const { return m_knobOn; }
  VFoundation::VImage* GetBackingImage() const { return m_backing; }
  VFoundation::VImage* GetAltBackingImage() const { return m_altBacking; }
  VApplication::VMouseCursor* GetCursor() const { return m_cursor; }
  void SetKnobImages(VFoundation::VImage* off, VFoundation::VImage* on);
  void SetBackingImages(VFoundation::VImage* backing, VFoundation::VImage* alt);

  VFoundation::VColour m_border;
  VFoundation::VColour m_slider;
  VFoundation::VColour m_fill;
  int32_t m_snapSteps;
  double m_fineScale;
  int32_t m_headSize;

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();

  VApplication::VMouseCursor* m_cursor;
  VFoundation::VObjectRef<VFoundation::VImage> m_knobOff;
  VFoundation::VObjectRef<VFoundation::VImage> m_knobOn;
  VFoundation::VObjectRef<VFoundation::VImage> m_backing;
  VFoundation::VObjectRef<VFoundation::VImage> m_altBacking;
};

class CtrlFaderStyle : public CtrlSliderStyle {
  VDECLARE_CLASS(CtrlFaderStyle)
  explicit CtrlFaderStyle(VFoundation::VClass* cls = nullptr);

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();
};

class CtrlSlider : public Ctrl {
  VDECLARE_CLASS(CtrlSlider)
  using Ctrl::Create;
  explicit CtrlSlider(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);

  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  float GetValueFloat() override;
  // Maps the value onto the track; NaN and infinities, and any value of an empty range,
  // give 0.
  void SetValueFloat(float value) override;

  virtual void DrawKnob(IGraphicsContext* context);
  virtual void DrawBacking(IGraphicsContext* context);
  // The stored position (flipped with "optFlipDirection"); silent, unclamped.
  virtual void SetNormalizedValue(float value);
  virtual void SetRange(float minimum, float maximum);

  void SetKnobProportion(float proportion) { m_proportion = proportion; }
  float GetKnobProportion() const { return m_proportion; }
  float GetPosition() const { return m_position; }
  bool IsVertical() const { return m_width < m_height; }
  int32_t TrackLength() const;
  int32_t Thickness() const;
  int32_t Margin() const { return Thickness() >= 7 ? 2 : 1; }
  int32_t KnobLength() const;
  int32_t Travel() const;
  // Lays the knob out (as every drawing does) and answers its rectangle.
  SRect LayOutKnob();
  SRect GetKnobRect() const { return m_knob; }

 protected:
  CtrlSliderStyle* SliderStyle() const;
  float FineScale(int32_t crossDistance, uint32_t modifiers) const;
  // A knob image with alpha, lengthened along the track: its two end pieces of `head`
  // pixels at the knob's ends, its middle repeated between them (the last copy squeezed).
  void DrawScaledKnob(IGraphicsContext* context, VFoundation::VImage* image, const SRect& knob,
                      int32_t head, float alpha);
  // The colour of a default fill: the fader alpha's fades it.
  virtual VFoundation::VColour Faded(const VFoundation::VColour& colour) const { return colour; }
  virtual float ImageAlpha(float alpha) const { return alpha; }

  float m_minimum;
  float m_maximum;
  float m_position;
  float m_proportion;
  float m_dragStart;
  bool m_dragging;
  SPoint m_anchor;
  SRect m_knob;
};

class CtrlFader : public CtrlSlider {
  VDECLARE_CLASS(CtrlFader)
  using CtrlSlider::Create;
  explicit CtrlFader(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
};

class CtrlFaderAlpha : public CtrlFader {
  VDECLARE_CLASS(CtrlFaderAlpha)
  using CtrlFader::Create;
  explicit CtrlFaderAlpha(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  void Draw(IGraphicsContext* context) override;
  virtual void SetAlpha(float alpha);
  float GetAlpha() const { return m_alpha; }

 protected:
  VFoundation::VColour Faded(const VFoundation::VColour& colour) const override;
  float ImageAlpha(float alpha) const override { return m_alpha == 1.0f ? alpha : m_alpha; }

 private:
  float m_alpha;
};

}  // namespace VCtrl
