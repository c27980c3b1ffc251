// CtrlView, a control that holds one content object; CtrlPanel, the plain container of every
// skin (a background image, framed image or fill with a border, then the children, then an
// overlay image); and CtrlPanelStyle, its style.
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

class CtrlView : public Ctrl {
  VDECLARE_CLASS(CtrlView)
  using Ctrl::Create;  // the control's Create beside the class factory
  explicit CtrlView(VFoundation::VClass* cls = nullptr, CtrlStyle* style = nullptr);
  ~CtrlView() override;

  virtual void SetContent(VFoundation::VObject* content);
  virtual VFoundation::VObject* GetContent() const { return m_content; }

 private:
  VFoundation::VObject* m_content;
};

class CtrlPanelStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlPanelStyle)
  static constexpr uint32_t kOptSmartTile = 8;
  static constexpr uint32_t kOptNoCursorChange = 16;
  static constexpr int32_t kDefaultEdgeSize = 5;

  explicit CtrlPanelStyle(VFoundation::VClass* cls = nullptr);
  ~CtrlPanelStyle() override;

  VFoundation::VImage* GetBackgroundImage() const { return m_background; }
  VFoundation::VImage* GetOverlayImage() const { return m_overlay; }
  void SetBackgroundImage(VFoundation::VImage* image);
  void SetOverlayImage(VFoundation::VImage* image);

  VFoundation::VColour m_border;
  VFoundation::VColour m_fill;
  int32_t m_edgeSize;

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();

  VFoundation::VObjectRef<VFoundation::VImage> m_background;
  VFoundation::VObjectRef<VFoundation::VImage> m_overlay;
};

class CtrlPanel : public CtrlView {
  VDECLARE_CLASS(CtrlPanel)
  using CtrlView::Create;
  explicit CtrlPanel(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);

  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  const char* GetValueString() override { return ""; }

  // A new panel (one reference) read from a skin file as a subtree load without children
  // reads it: the skin's styles, then its first panel element into the panel. Null when the
  // file cannot be read as a skin.
  static CtrlPanel* ReadSkinFile(const char* path);

  void DrawBackground(IGraphicsContext* context);
  void DrawOverlay(IGraphicsContext* context);

 private:
  // The style as a panel style, or null.
  CtrlPanelStyle* PanelStyle() const;
};

}  // namespace VCtrl
