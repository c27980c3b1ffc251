// CtrlIndicator: a lamp that shows an off and an on look (two colours or two images) and
// blends between them by a level. Code turns it on and off (from any thread: the level is
// one atomic word); with the style's "optAnimate" a lit lamp fades out by itself over four
// animation ticks of its root.
#pragma once

#include <atomic>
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

class CtrlIndicatorStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlIndicatorStyle)
  static constexpr uint32_t kOptAnimate = 8;

  // Retains the images.
  explicit CtrlIndicatorStyle(uint32_t options = kOptAnimate, VFoundation::VImage* off = nullptr,
                              VFoundation::VImage* on = nullptr,
                              VFoundation::VClass* cls = nullptr);
  ~CtrlIndicatorStyle() override;

  VFoundation::VImage* GetOffImage() const { return m_offImage; }
  VFoundation::VImage* GetOnImage() const { return m_onImage; }

  VFoundation::VColour m_off;
  VFoundation::VColour m_on;

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();

  VFoundation::VObjectRef<VFoundation::VImage> m_offImage;
  VFoundation::VObjectRef<VFoundation::VImage> m_onImage;
};

class CtrlIndicator : public Ctrl {
  VDECLARE_CLASS(CtrlIndicator)
  using Ctrl::Create;
  explicit CtrlIndicator(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlIndicator() override;

  void Draw(IGraphicsContext* context) override;

  // Neither invalidates: the next animation tick does.
  void TurnOn() { m_level.store(1.0f, std::memory_order_relaxed); }
  void TurnOff() { m_level.store(0.0f, std::memory_order_relaxed); }
  float GetLevel() const { return m_level.load(std::memory_order_relaxed); }
  bool IsObserving() const { return m_observer.IsStarted(); }

  virtual void OnAnimate(VFoundation::VNotification* notification);

 private:
  CtrlIndicatorStyle* IndicatorStyle() const;

  float m_drawnLevel;
  std::atomic<float> m_level;
  VFoundation::VNotificationObserverScopeTmpl<CtrlIndicator> m_observer;
  VFoundation::VColour m_blend;
};

}  // namespace VCtrl
