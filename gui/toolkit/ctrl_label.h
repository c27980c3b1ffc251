// CtrlLabel: one line of static text, left-aligned, centred or right-aligned, in a normal or
// a highlighted colour (or a colour set in code). A label reports plain presses and releases
// to its listener, so a skin can use it as a click target.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"

namespace VCtrl {

class CtrlLabelStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlLabelStyle)
  static constexpr uint32_t kOptCentredText = 8;
  static constexpr uint32_t kOptRightAlignText = 16;

  // Retains the font.
  explicit CtrlLabelStyle(VApplication::VFont* font = nullptr,
                          const VFoundation::VColour& text = VFoundation::VColour(0, 0, 0, 255),
                          const VFoundation::VColour& highlight = VFoundation::VColour(255, 0, 0,
                                                                                       255),
                          VFoundation::VClass* cls = nullptr);

  VFoundation::VColour m_text;
  VFoundation::VColour m_highlight;

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();
};

class CtrlLabel : public Ctrl {
  VDECLARE_CLASS(CtrlLabel)
  using Ctrl::Create;
  using Ctrl::SerializeAsXML;
  explicit CtrlLabel(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlLabel() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  const VFoundation::VString& GetText() const override;
  // Invalidates when the label has a parent.
  bool SetText(const char* text) override;
  // Takes label styles only; any other style leaves the label without one.
  void SetStyle(CtrlStyle* style) override;
  // Wins over the style's colours from now on; does not invalidate.
  virtual void SetTextColour(const VFoundation::VColour& colour);

  bool HasText() const { return m_hasText; }

 private:
  bool m_hasText;
  VFoundation::VColour* m_colour;
};

}  // namespace VCtrl
