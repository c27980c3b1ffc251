// CtrlHolographicPanel: a pop-up panel that opens by growing out of an anchor point while
// fading in, and closes the reverse way, on a 50 ms control timer in steps of 0.2. It draws
// a background image (or a white box with a black frame), carries a Close and a Help button,
// and draws its children only while fully open. A press of Close hides it.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/media/geometry.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"

namespace VCtrl {

class CtrlButton;

class CtrlHolographicPanelStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlHolographicPanelStyle)
  static constexpr uint32_t kOptNoHelpButton = 8;
  static constexpr uint32_t kOptNoCloseButton = 16;
  static constexpr uint32_t kOptSubClassFirst = 32;

  // Retains the image and the two button styles.
  explicit CtrlHolographicPanelStyle(VFoundation::VImage* background = nullptr,
                                     CtrlStyle* closeStyle = nullptr,
                                     const SPoint& dismissLocation = SPoint(0, 0),
                                     CtrlStyle* helpStyle = nullptr,
                                     const SPoint& helpLocation = SPoint(20, 0),
                                     uint32_t options = 0, VFoundation::VClass* cls = nullptr);
  ~CtrlHolographicPanelStyle() override;

  VFoundation::VObjectRef<VFoundation::VImage> m_background;
  VFoundation::VObjectRef<CtrlStyle> m_closeStyle;
  SPoint m_dismissLocation;
  VFoundation::VObjectRef<CtrlStyle> m_helpStyle;
  SPoint m_helpLocation;

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();
};

class CtrlHolographicPanel : public Ctrl, public ICtrlListener {
  VDECLARE_CLASS(CtrlHolographicPanel)
  using Ctrl::Create;
  using Ctrl::SerializeAsXML;
  static constexpr int32_t kTickMs = 50;

  explicit CtrlHolographicPanel(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlHolographicPanel() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  bool HitTest(const SPoint& point) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  bool OnTimer(uint32_t timerId) override;
  void ApplyStyle() override;
  void OnCtrlEvent(CtrlEvent* event) override;

  virtual void DrawPanel(IGraphicsContext* context);
  virtual void Show();
  virtual void Hide();
  virtual void SetShownZOrder(int16_t zOrder);

  float GetOpacity() const { return m_opacity; }
  // Sets the fade state directly (a frame of the fade, for tools and tests).
  void SetOpacity(float opacity) { m_opacity = opacity; }
  bool IsOpening() const { return m_opening; }
  SRect GetHitArea() const { return m_hitArea; }
  void SetAnchor(const SPoint& anchor) { m_anchor = anchor; }
  void SetCloseOnDismiss(bool close) { m_closeOnDismiss = close; }
  CtrlButton* GetCloseButton() const { return m_closeButton; }
  CtrlButton* GetHelpButton() const { return m_helpButton; }

 private:
  CtrlHolographicPanelStyle* PanelStyle() const;
  void PlaceButtons();

  SPoint m_anchor;
  float m_opacity;
  float m_step;
  bool m_opening;
  bool m_framePending;
  bool m_closeOnDismiss;
  SRect m_hitArea;
  CtrlButton* m_closeButton;
  CtrlButton* m_helpButton;
  int16_t m_shownZOrder;
};

}  // namespace VCtrl
