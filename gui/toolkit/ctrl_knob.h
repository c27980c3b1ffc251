// CtrlKnob: the rotary value control. It holds a value from 0 to 1 and draws it as one frame
// of a film strip or, without images, as a circle with a notch. Vertical or circular drags
// (Shift for fine steps) and the wheel change it and report to the listener. With its
// style's "optAnimate" it follows the root's animation tick: a highlight overlay that fades
// in and out, and an optional slight wobble of the drawn value.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/containers/notification.h"
#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {

class CtrlKnobStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlKnobStyle)
  using MapFunction = double (*)(double value);

  static constexpr uint32_t kOptVectorBehaviour = 8;
  static constexpr uint32_t kOptShiftFineBehaviour = 16;
  static constexpr uint32_t kOptHideCursor = 32;
  static constexpr uint32_t kOptAlphaBlit = 64;
  static constexpr uint32_t kOptStripInverted = 128;
  static constexpr uint32_t kOptRotarySwitch = 256;
  static constexpr uint32_t kOptNotchWobble = 512;
  static constexpr uint32_t kOptAnimateHighlight = 1024;
  static constexpr uint32_t kOptAnimate = 2048;
  static constexpr uint32_t kOptXFineBehaviour = 4096;
  static constexpr double kMacroScaler = 200.0;
  static constexpr double kMicroScaler = 2000.0;

  // Retains the images; takes over the caller's reference to the cursor.
  explicit CtrlKnobStyle(VFoundation::VImage* normal = nullptr,
                         VFoundation::VImage* focused = nullptr,
                         VApplication::VMouseCursor* cursor = nullptr,
                         const VFoundation::VColour& notch = VFoundation::VColour(0, 0, 0, 255),
                         MapFunction map = nullptr, uint32_t options = kOptShiftFineBehaviour,
                         double macroScaler = kMacroScaler, double microScaler = kMicroScaler,
                         VFoundation::VClass* cls = nullptr);
  ~CtrlKnobStyle() override;

  VFoundation::VImage* GetBackgroundImage() const { return m_background; }
  VFoundation::VImage* GetNormalImage() const { return m_normal; }
  VFoundation::VImage* GetFocusedImage() const { return m_focused; }
  VFoundation::VImage* GetNeedleImage() const { return m_needle; }
  VApplication::VMouseCursor* GetCursor() const { return m_cursor; }
  MapFunction GetMapFunction() const { return m_map; }
  void SetBackgroundImage(VFoundation::VImage* image);
  void SetNormalImage(VFoundation::VImage* image);
  void SetFocusedImage(VFoundation::VImage* image);
  void SetNeedleImage(VFoundation::VImage* image);

  VFoundation::VColour m_notch;
  VFoundation::VColour m_fill;
  VFoundation::VColour m_border;
  double m_macroScaler;
  double m_microScaler;
  int32_t m_switchCount;
  int32_t m_switchStart;
  int32_t m_switchSkip;

  // The fill of the image-less look without a style: grey, fully transparent.
  static const VFoundation::VColour& DefaultFill();

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();

  VFoundation::VObjectRef<VFoundation::VImage> m_background;
  VFoundation::VObjectRef<VFoundation::VImage> m_normal;
  VFoundation::VObjectRef<VFoundation::VImage> m_focused;
  VFoundation::VObjectRef<VFoundation::VImage> m_needle;
  VApplication::VMouseCursor* m_cursor;
  MapFunction m_map;
};

class CtrlKnob : public Ctrl {
  VDECLARE_CLASS(CtrlKnob)
  using Ctrl::Create;
  explicit CtrlKnob(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlKnob() override;

  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseWheel(const SPoint& point, float notches, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  bool HitTest(const SPoint& point) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  void SetHighlighted(bool highlighted) override;
  float GetValueFloat() override { return static_cast<float>(m_value); }
  double GetValueDouble() override { return m_value; }
  int32_t GetValueInt() override;
  // NaN and infinities are stored as 0; other values unclamped (drawing clamps).
  void SetValueDouble(double value) override;
  void SetValueFloat(float value) override { SetValueDouble(value); }

  // The animation tick.
  virtual void OnAnimate(VFoundation::VNotification* notification);

  // The value drawing uses: switched, mapped, wobbled and clamped to 0..1.
  double GetDisplayValue();
  double GetSwitchValue();
  int32_t GetSwitchPosition();
  void DrawNotch(IGraphicsContext* context);

  float GetHighlightLevel() const { return m_highlightLevel; }
  float GetWobblePhase() const { return m_wobblePhase; }
  bool IsObserving() const { return m_observing; }

 protected:
  // The style when it is a knob style, else null.
  CtrlKnobStyle* KnobStyle() const;
  // Starts or stops observing the animation tick as the style asks.
  void UpdateObserver();
  // Draws the frames of a strip; false when the image cannot be cut into frames.
  bool DrawStrip(IGraphicsContext* context, CtrlKnobStyle* style);
  void DrawPlain(IGraphicsContext* context, CtrlKnobStyle* style);

  double m_value;
  bool m_fine;
  float m_wobblePhase;
  float m_highlightLevel;
  bool m_observing;
  VFoundation::VNotificationObserverScopeTmpl<CtrlKnob> m_observer;
};

}  // namespace VCtrl
