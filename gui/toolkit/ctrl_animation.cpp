/*
 * Drives film-strip playback from timers. The knob version adds one frame's share to its value at
 * each tick and leaves drawing to its base class. The button version keeps a current and a target
 * frame: a state change reaches SetTargetFrame, which takes the first step at once through
 * StepFrame, and OnTimer takes the rest until the two frames meet. ApplyStyle cuts the strip into
 * frames and has to run before a target can be chosen; Draw only reads the result.
 */
#include "gui/toolkit/ctrl_animation.h"

#include <algorithm>

#include "foundation/core/log.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

// --- CtrlAnimation ---

VIMPLEMENT_CLASS(CtrlAnimation, CtrlKnob)

CtrlAnimation::CtrlAnimation(CtrlStyle* style, VFoundation::VClass* cls)
    : CtrlKnob(style, cls ? cls : GetClass()) {}

bool CtrlAnimation::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = CtrlKnob::Create(id, rect, parent, listener);
  if (created) AddTimer(kTimerId, kIntervalMs, this);
  return created;
}

bool CtrlAnimation::OnTimer(uint32_t) {
  CtrlKnobStyle* style = KnobStyle();
  VFoundation::VImage* strip = style ? style->GetNormalImage() : nullptr;
  // A strip without height has no frames: the animation stops.
  if (strip == nullptr || strip->GetWidth() <= 0 || strip->GetHeight() <= 0) return false;
  // Frames are taken as square, so width over height is the frame count and its inverse the step.
  // A 128 by 32 strip steps by 0.25: 0, 0.25, 0.5, 0.75, 1, and the next sum, 1.25, wraps to 0.
  const float ratio = static_cast<float>(static_cast<uint32_t>(strip->GetWidth())) /
                      static_cast<float>(static_cast<uint32_t>(strip->GetHeight()));
  if (ratio <= 1.0f) return false;
  float value = GetValueFloat() + 1.0f / ratio;
  if (value > 1.0f) value = 0.0f;
  if (value < 0.0f) value = 1.0f;
  SetValueFloat(value);
  Invalidate();
  return true;
}

// --- CtrlAnimatedButtonStyle ---

VIMPLEMENT_CLASS_INIT(CtrlAnimatedButtonStyle, CtrlButtonStyle,
                      &CtrlAnimatedButtonStyle::InitializeClass,
                      &CtrlAnimatedButtonStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlAnimatedButtonStyle::Fields() {
  // Properties list the offsets before the time.
  static StyleField fields[] = {
      OptionField("optAnimateTowardOn", kOptAnimateTowardOn, false),
      OptionField("optAnimateTowardOff", kOptAnimateTowardOff, true),
      IntField<&CtrlAnimatedButtonStyle::m_timeBetweenStates>("timeBetweenStates",
                                                              kDefaultTimeBetweenStates)
          .InXML(FieldForm::kAttributeUnlessDefault)
          .Rank(1),
      IntField<&CtrlAnimatedButtonStyle::m_xOffset>("xOffset", 0)
          .InXML(FieldForm::kAttributeUnlessDefault),
      IntField<&CtrlAnimatedButtonStyle::m_yOffset>("yOffset", 0)
          .InXML(FieldForm::kAttributeUnlessDefault),
      IntField<&CtrlAnimatedButtonStyle::m_xOffsetPerFrame>("xOffsetPerFrame", 0)
          .InXML(FieldForm::kAttributeUnlessDefault),
      IntField<&CtrlAnimatedButtonStyle::m_yOffsetPerFrame>("yOffsetPerFrame", 0)
          .InXML(FieldForm::kAttributeUnlessDefault),
  };
  return fields;
}

void CtrlAnimatedButtonStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlAnimatedButtonStyle::FinalizeClass() { UnregisterFields(Fields()); }

// The strip takes the up-image slot, where ApplyStyle and Draw fetch it through GetUpImage; the
// down, over and cursor slots start as null.
CtrlAnimatedButtonStyle::CtrlAnimatedButtonStyle(VFoundation::VImage* strip, uint32_t options,
                                                 VFoundation::VClass* cls)
    : CtrlButtonStyle(strip, nullptr, nullptr, nullptr, options, cls ? cls : GetClass()),
      m_timeBetweenStates(kDefaultTimeBetweenStates),
      m_xOffset(0),
      m_yOffset(0),
      m_xOffsetPerFrame(0),
      m_yOffsetPerFrame(0) {}

// --- CtrlAnimatedButton ---

VIMPLEMENT_CLASS(CtrlAnimatedButton, CtrlButton)

CtrlAnimatedButton::CtrlAnimatedButton(CtrlStyle* style, VFoundation::VClass* cls)
    : CtrlButton(style, cls ? cls : GetClass()),
      m_frameCount(0),
      m_currentFrame(0),
      m_targetFrame(0),
      m_offFrame(0),
      m_onFrame(0) {}

// Null means no style or one of another kind, such as a plain CtrlButtonStyle. Callers then fall
// back to the control's height, zero offsets and the default time.
CtrlAnimatedButtonStyle* CtrlAnimatedButton::AnimatedStyle() const {
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlAnimatedButtonStyle::GetClass())) {
    return nullptr;
  }
  return static_cast<CtrlAnimatedButtonStyle*>(m_style);
}

int32_t CtrlAnimatedButton::FrameHeight() const {
  CtrlAnimatedButtonStyle* style = AnimatedStyle();
  return style != nullptr && style->m_yOffsetPerFrame != 0 ? style->m_yOffsetPerFrame : m_height;
}

void CtrlAnimatedButton::ApplyStyle() {
  // Zeroed before the early returns, so a style without a usable strip leaves no counts from an
  // earlier one.
  m_frameCount = m_currentFrame = m_targetFrame = m_offFrame = m_onFrame = 0;
  CtrlButtonStyle* style = ButtonStyle();
  VFoundation::VImage* strip = style ? style->GetUpImage() : nullptr;
  if (strip == nullptr) return;
  const int32_t frameHeight = FrameHeight();
  // Without a frame height the strip cannot be cut: no frames.
  if (frameHeight <= 0 || strip->GetHeight() <= 0) return;
  // Whole frames only: a strip 330 high with frames of 32 gives 10, and the on frame is 9. A strip
  // lower than one frame gives 0 and an on frame of -1, which SetTargetFrame clamps.
  m_frameCount = strip->GetHeight() / frameHeight;
  m_onFrame = m_frameCount - 1;
}

bool CtrlAnimatedButton::Create(int32_t id, const SRect& rect, Ctrl* parent,
                                ICtrlListener* listener) {
  m_pressModifiers = 0;
  // FrameHeight can fall back to m_height, so the rectangle has to be set before ApplyStyle counts
  // the frames.
  SetRect(rect);
  ApplyStyle();
  const bool created = CtrlButton::Create(id, rect, parent, listener);
  // CtrlButton::Create turns a 0 by 0 rectangle into 32 by 32 when there is a style; this puts the
  // caller's size back.
  SetRect(rect);
  return created;
}

void CtrlAnimatedButton::SetTargetFrame() {
  int32_t target = m_state ? m_onFrame : m_offFrame;
  // With no frames even target 0 is out of range, so a button without a strip logs too. The inner
  // max keeps the upper clamp bound from falling below 0.
  if (target < 0 || target >= m_frameCount) {
    VFoundation::VLog::Printf("CtrlAnimatedButton::SetTargetFrame - illegal frame (%d, %d)\n",
                              target, m_frameCount);
    // No frame outside the strip is ever drawn.
    target = std::clamp(target, 0, std::max(m_frameCount - 1, 0));
  }
  m_targetFrame = target;
  if (m_currentFrame != m_targetFrame) StepFrame();
}

void CtrlAnimatedButton::StepFrame() {
  CtrlButtonStyle* style = ButtonStyle();
  if (m_currentFrame < 0 || m_currentFrame > m_frameCount) {
    m_currentFrame = m_targetFrame;
    Invalidate();
  }
  if (m_currentFrame == m_targetFrame) return;
  if (m_currentFrame > m_targetFrame) {
    // Without the option for this direction the frame jumps straight to the target. With it, 9 to
    // 0 takes nine steps: 8 at once from SetTargetFrame, then 7 down to 0 on the timer.
    const bool walk =
        style != nullptr && style->HasOption(CtrlAnimatedButtonStyle::kOptAnimateTowardOff);
    m_currentFrame = walk ? m_currentFrame - 1 : m_targetFrame;
  } else {
    const bool walk =
        style != nullptr && style->HasOption(CtrlAnimatedButtonStyle::kOptAnimateTowardOn);
    m_currentFrame = walk ? m_currentFrame + 1 : m_targetFrame;
  }
  Invalidate();
  ICtrlRoot* root = GetRoot();
  // A running walk keeps its timer: a new one would wait for the root's next animation tick.
  const bool running = root != nullptr && root->FindTimer(kTimerId, this).Get() != nullptr &&
                       root->FindTimer(kTimerId, this)->GetQueueId() != 0;
  // Arriving needs no timer. After a reversal in mid-walk, the timer already running carries on
  // towards the new target.
  if (m_currentFrame != m_targetFrame && !running) {
    CtrlAnimatedButtonStyle* animated = AnimatedStyle();
    AddTimer(kTimerId,
             animated ? animated->m_timeBetweenStates
                      : CtrlAnimatedButtonStyle::kDefaultTimeBetweenStates,
             this);
  }
}

bool CtrlAnimatedButton::OnTimer(uint32_t) {
  StepFrame();
  return m_currentFrame != m_targetFrame;
}

void CtrlAnimatedButton::SetState(bool on, bool keepCapture) {
  if (on == m_state) return;
  m_state = on;
  SetTargetFrame();
  if (!on && IsCaptured() && !keepCapture) SetCaptureCtrl(nullptr);
}

bool CtrlAnimatedButton::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  m_pressModifiers = modifiers;
  CtrlButtonStyle* style = ButtonStyle();
  if (style == nullptr) {
    SetCaptureCtrl(this);
    SetState(!m_state, false);
    Invalidate();
    return true;
  }
  if (style->GetHitFunction() != nullptr && !style->GetHitFunction()(this, point)) return false;
  SetCaptureCtrl(this);
  const bool momentary = style->HasOption(CtrlButtonStyle::kOptMomentary);
  // Switching a latched button off passes keepCapture as false, so SetState releases the capture
  // taken just above. CtrlButton::OnMouseDown writes m_state directly and keeps it.
  SetState(momentary ? true : !m_state, false);
  Invalidate();
  // Listeners get kMouseDown before kValueChanged here, the reverse of CtrlButton::OnMouseDown.
  SendPointEvent(CtrlEvent::kMouseDown, point, modifiers);
  if (!momentary || style->HasOption(CtrlButtonStyle::kOptSendOnMouseDown)) {
    SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
  }
  return true;
}

bool CtrlAnimatedButton::OnRightMouseDown(const SPoint& point, uint32_t modifiers) {
  m_pressModifiers = modifiers;
  CtrlButtonStyle* style = ButtonStyle();
  if (style != nullptr && style->GetHitFunction() != nullptr &&
      !style->GetHitFunction()(this, point)) {
    return false;
  }
  SendPointEvent(CtrlEvent::kRightMouseDown, point, modifiers);
  return true;
}

bool CtrlAnimatedButton::OnMouseUp(const SPoint& point, uint32_t modifiers) {
  const bool before = m_state;
  // The base class clears m_state without SetState, so the change is found by comparing, and the
  // walk back starts here. Its kValueChanged, if there is one, goes out before kMouseUp.
  const bool result = CtrlButton::OnMouseUp(point, modifiers);
  SendPointEvent(CtrlEvent::kMouseUp, point, modifiers);
  if (m_state != before) SetTargetFrame();
  if (IsCaptured()) SetCaptureCtrl(nullptr);
  return result;
}

void CtrlAnimatedButton::Draw(IGraphicsContext* context) {
  CtrlButtonStyle* style = ButtonStyle();
  VFoundation::VImage* strip = style ? style->GetUpImage() : nullptr;
  if (style == nullptr ||
      (strip == nullptr && !style->HasOption(CtrlStyle::kOptNoDefaultDrawing))) {
    CtrlButton::Draw(context);
    return;
  }
  if (style->HasOption(CtrlButtonStyle::kOptNoDrawDisabled) && !IsEnabled()) return;
  // Reached only with kOptNoDefaultDrawing set, since the first test took the other case.
  // CtrlButton::Draw may still show a down or over image.
  if (strip == nullptr) {
    if (!style->HasOption(CtrlButtonStyle::kOptNoGraphics)) CtrlButton::Draw(context);
    return;
  }
  if (m_frameCount <= 0) {
    CtrlButton::Draw(context);
    return;
  }
  CtrlAnimatedButtonStyle* animated = AnimatedStyle();
  // std::clamp needs an upper bound no lower than 0, which the frame count test above ensures.
  const int32_t frame = std::clamp(m_currentFrame, 0, m_frameCount - 1);
  const int32_t x =
      frame * (animated ? animated->m_xOffsetPerFrame : 0) + (animated ? animated->m_xOffset : 0);
  // Frame 3 with a frame height of 32 and an m_yOffset of 4 is read from y = 100.
  const int32_t y = frame * FrameHeight() + (animated ? animated->m_yOffset : 0);
  if (strip->HasAlpha() && style->HasOption(CtrlButtonStyle::kOptTransparent)) {
    context->DrawImageAlpha(strip, 0, 0, m_width, m_height, x, y, m_width, m_height, 1.0f);
  } else {
    context->DrawImage(strip, 0, 0, m_width, m_height, x, y, m_width, m_height);
  }
}

}  // namespace VCtrl
