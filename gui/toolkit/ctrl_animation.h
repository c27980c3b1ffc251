// Two controls that play film strips on their own timers. CtrlAnimation is a knob that
// ignores the mouse and steps through its horizontal strip every 25 ms, looping.
// CtrlAnimatedButton is a button whose off and on looks are the two ends of a vertical
// strip: when its state changes it walks frame by frame towards the other end (in the
// directions its style asks for) instead of switching at once.
#pragma once

#include <cstdint>
#include <span>

#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_knob.h"

namespace VCtrl {

class CtrlAnimation : public CtrlKnob {
  VDECLARE_CLASS(CtrlAnimation)
  using CtrlKnob::Create;
  static constexpr uint32_t kTimerId = 1;
  static constexpr int32_t kIntervalMs = 25;

  explicit CtrlAnimation(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);

  bool OnMouseDown(const SPoint&, uint32_t) override { return true; }
  bool OnMouseUp(const SPoint&, uint32_t) override { return true; }
  bool OnRightMouseDown(const SPoint&, uint32_t) override { return true; }
  bool OnMouseMove(const SPoint&, uint32_t) override { return true; }
  bool OnDoubleClick(const SPoint&, uint32_t) override { return true; }
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  // Advances one frame of a horizontal strip; false (the timer ends) for anything else.
  bool OnTimer(uint32_t timerId) override;
};

class CtrlAnimatedButtonStyle : public CtrlButtonStyle {
  VDECLARE_CLASS(CtrlAnimatedButtonStyle)
  static constexpr uint32_t kOptAnimateTowardOn = 2048;
  static constexpr uint32_t kOptAnimateTowardOff = 4096;
  static constexpr int32_t kDefaultTimeBetweenStates = 25;

  explicit CtrlAnimatedButtonStyle(VFoundation::VImage* strip = nullptr,
                                   uint32_t options = kOptMomentary | kOptAnimateTowardOff,
                                   VFoundation::VClass* cls = nullptr);

  int32_t m_timeBetweenStates;
  int32_t m_xOffset;
  int32_t m_yOffset;
  int32_t m_xOffsetPerFrame;
  int32_t m_yOffsetPerFrame;

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();
};

class CtrlAnimatedButton : public CtrlButton {
  VDECLARE_CLASS(CtrlAnimatedButton)
  using CtrlButton::Create;
  static constexpr uint32_t kTimerId = 1;

  explicit CtrlAnimatedButton(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);

  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  bool OnTimer(uint32_t timerId) override;
  // Counts the frames of the style's strip.
  void ApplyStyle() override;
  void SetState(bool on, bool keepCapture) override;

  int32_t GetFrameCount() const { return m_frameCount; }
  int32_t GetCurrentFrame() const { return m_currentFrame; }
  int32_t GetTargetFrame() const { return m_targetFrame; }

 private:
  CtrlAnimatedButtonStyle* AnimatedStyle() const;
  int32_t FrameHeight() const;
  void SetTargetFrame();
  void StepFrame();

  int32_t m_frameCount;
  int32_t m_currentFrame;
  int32_t m_targetFrame;
  int32_t m_offFrame;
  int32_t m_onFrame;
};

}  // namespace VCtrl
