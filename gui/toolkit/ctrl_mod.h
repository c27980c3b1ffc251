// The modulation controls: a main value and a modulation depth side by side. CtrlModFader
// holds two sliders (main left, modulation right) over a background and paints a bar
// between the two handles; CtrlModKnob stacks two knobs of one size, the main knob taking
// clicks in the inner disc and the modulation knob in the outer ring. Each names its
// children after itself ("_main", "_mod") so the editor can find them.
#pragma once

#include <cstdint>
#include <span>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {

class CtrlKnob;
class CtrlSlider;

class CtrlModFaderStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlModFaderStyle)
  explicit CtrlModFaderStyle(VFoundation::VClass* cls = nullptr);
  ~CtrlModFaderStyle() override;

  // Background, main handle small and large, modulation handle, modulation level.
  VFoundation::VObjectRef<VFoundation::VImage> m_images[5];

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();
};

class CtrlModKnobStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlModKnobStyle)
  explicit CtrlModKnobStyle(VFoundation::VClass* cls = nullptr);
  ~CtrlModKnobStyle() override;

  // Main and modulation strips for main <= modulation (left) and main > modulation (right).
  VFoundation::VObjectRef<VFoundation::VImage> m_images[4];

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();
};

class CtrlModFader : public Ctrl, public ICtrlListener {
  VDECLARE_CLASS(CtrlModFader)
  using Ctrl::Create;
  explicit CtrlModFader(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlModFader() override;

  void Draw(IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  void SetName(const char* name) override;
  // Passes right presses on; drops the rest.
  void OnCtrlEvent(CtrlEvent* event) override;

  CtrlSlider* GetMainSlider() const { return m_main; }
  CtrlSlider* GetModSlider() const { return m_mod; }
  // The bar between the two handles in the modulation column (empty when they coincide).
  SRect DepthBarRect();

 private:
  void LayOut();
  void DrawDepthBar(IGraphicsContext* context);

  CtrlSlider* m_main;
  CtrlSlider* m_mod;
};

class CtrlModKnob : public Ctrl, public ICtrlListener {
  VDECLARE_CLASS(CtrlModKnob)
  using Ctrl::Create;
  explicit CtrlModKnob(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlModKnob() override;

  void Draw(IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  void SetName(const char* name) override;
  // Passes every event on, the child as its source.
  void OnCtrlEvent(CtrlEvent* event) override;

  CtrlKnob* GetMainKnob() const { return m_main; }
  CtrlKnob* GetModKnob() const { return m_mod; }

 private:
  CtrlKnob* m_main;
  CtrlKnob* m_mod;
};

}  // namespace VCtrl
