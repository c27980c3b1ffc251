// CtrlButton: the push button and on/off switch. It holds one boolean state, draws an image
// for the state (up, down, mouse-over) or, without images, a bordered box, can show a
// caption, and reports presses to its listener. Its style decides whether it springs back
// on release (momentary) or keeps the state a press gave it (toggle).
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

class CtrlButtonStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlButtonStyle)
  static constexpr uint32_t kOptMomentary = 8;
  static constexpr uint32_t kOptSendOnMouseDown = 16;
  static constexpr uint32_t kOptTransparent = 32;
  static constexpr uint32_t kOptNoGraphics = 64;
  static constexpr uint32_t kOptNoDrawDisabled = 128;
  static constexpr uint32_t kOptDrawText = 256;
  static constexpr uint32_t kOptTextLeftJustify = 512;
  static constexpr uint32_t kOptSmartTile = 1024;
  static constexpr int32_t kFrameBorder = 5;

  // Retains each image and the cursor given.
  explicit CtrlButtonStyle(VFoundation::VImage* up = nullptr, VFoundation::VImage* down = nullptr,
                           VFoundation::VImage* over = nullptr,
                           VApplication::VMouseCursor* cursor = nullptr,
                           uint32_t options = kOptMomentary, VFoundation::VClass* cls = nullptr);
  ~CtrlButtonStyle() override;

  VFoundation::VImage* GetUpImage() const { return m_up; }
  VFoundation::VImage* GetDownImage() const { return m_down; }
  VFoundation::VImage* GetOverImage() const { return m_over; }
  VApplication::VMouseCursor* GetCursor() const { return m_cursor; }
  void SetImages(VFoundation::VImage* up, VFoundation::VImage* down, VFoundation::VImage* over);

  VFoundation::VColour m_border;
  VFoundation::VColour m_fillOn;
  VFoundation::VColour m_fillOff;
  VFoundation::VColour m_textOn;
  VFoundation::VColour m_textOff;
  int32_t m_textOffset;

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();

  VFoundation::VObjectRef<VFoundation::VImage> m_up;
  VFoundation::VObjectRef<VFoundation::VImage> m_down;
  VFoundation::VObjectRef<VFoundation::VImage> m_over;
  VApplication::VMouseCursor* m_cursor;
};

class CtrlButton : public Ctrl {
  VDECLARE_CLASS(CtrlButton)
  using Ctrl::Create;
  using Ctrl::SerializeAsXML;
  explicit CtrlButton(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  bool HitTest(const SPoint& point) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  bool GetValueBool() override { return m_state; }
  float GetValueFloat() override { return m_state ? 1.0f : 0.0f; }
  const char* GetValueString() override { return m_state ? "true" : "false"; }
  void SetValueBool(bool value) override;
  void SetValueFloat(float value) override;

  // Changes the state silently; switching off gives the capture back unless asked to keep it.
  virtual void SetState(bool on, bool keepCapture);

  // Where in each state's image the drawn section starts.
  void SetSourceOffsets(const SPoint& up, const SPoint& down, const SPoint& over) {
    m_upOffset = up;
    m_downOffset = down;
    m_overOffset = over;
  }
  uint32_t GetPressModifiers() const { return m_pressModifiers; }

 protected:
  // The style when it is a button style, else null.
  CtrlButtonStyle* ButtonStyle() const;

  bool m_state;
  SPoint m_upOffset;
  SPoint m_downOffset;
  SPoint m_overOffset;
  uint32_t m_pressModifiers;
};

}  // namespace VCtrl
