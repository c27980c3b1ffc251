/*
 * The tests drive a knob through its press, move, wheel, paint and animation calls, then check its
 * value, the events it sent and the pixels it left. A test usually builds a root, takes a style
 * and a knob from the fixture's helpers and acts on the knob directly; the last test instead sends
 * window events through a real root. Pointer positions given to the knob are relative to its own
 * corner, while painted pixels are read in root coordinates. Styles can be changed after they are
 * made, and one style may serve many knobs.
 */
#include "gui/toolkit/ctrl_knob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/harness/allocation_counter.h"
#include "foundation/support/xml_test_support.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/window_root.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::TestRoot;
using VCtrl::CtrlEvent;
using VCtrl::CtrlKnob;
using VCtrl::CtrlKnobStyle;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::VOwned;

// Passed as the modifiers of a drag, this bit selects the fine speed when the style has
// kOptShiftFineBehaviour.
constexpr uint32_t kShift = 1;

// Frame k of a strip is the grey-blue colour (k * 20, 0, 200).
uint32_t FrameColour(int32_t k) { return 0xff0000c8u | (static_cast<uint32_t>(k * 20) << 16); }

// Knobs and styles are handed out as plain pointers whose creating reference is already released.
// A knob must therefore not be used after its root is gone, nor a style after the registry lets go
// of it.
class KnobTest : public toolkittest::ControlTest {
 protected:
  // A knob at (10, 10) under the root, with that style (none: unstyled), at value 0.
  CtrlKnob* Make(TestRoot& root, CtrlKnobStyle* style, int32_t size = 40) {
    // The listener is attached in Create, before the value is set, so a test that counts events
    // clears m_events after calling this.
    auto* knob = new CtrlKnob(style);
    knob->Create(0, SRect(10, 10, size, size), &root, &m_events);
    knob->Release();
    knob->SetValueDouble(0.0);
    return knob;
  }
  CtrlKnobStyle* Style(uint32_t options = CtrlKnobStyle::kOptShiftFineBehaviour,
                       VFoundation::VImage* strip = nullptr) {
    // The strip is optional here because the image can also be set on the finished style, as the
    // allocation test does.
    auto* style = new CtrlKnobStyle(strip, nullptr, nullptr, VFoundation::VColour(0, 0, 0, 255),
                                    nullptr, options);
    style->Release();  // the registry holds it
    return style;
  }
  // A horizontal strip of `count` square frames of 32 pixels.
  VFoundation::VImage* Strip(int32_t count, bool alpha) {
    // Dividing x by 32 gives the frame index, so every pixel of a frame has one colour and a
    // single sample tells which frame was drawn. Frame 4, for example, covers x 128 to 159 and has
    // red 80.
    return toolkittest::MakeImage(32 * count, 32, alpha,
                                  [](int32_t x, int32_t) { return FrameColour(x / 32); });
  }
  // Drags from (20, 30) by dy, with the x offset and modifiers given.
  void Drag(CtrlKnob* knob, int32_t dx, int32_t dy, uint32_t modifiers) {
    // The whole drag is a single move, so a change of value can be reported at most once per move.
    // The modifiers are the same from press to release.
    knob->OnMouseDown(SPoint(20, 30), modifiers);
    knob->OnMouseMove(SPoint(20 + dx, 30 + dy), modifiers);
    knob->OnMouseUp(SPoint(20 + dx, 30 + dy), modifiers);
  }
  EventRecorder m_events;
};

// At normal speed 200 pixels cover the range, so 100 pixels give 0.5. With shift it takes 2000
// pixels, so 200 give 0.1. In the kOptXFineBehaviour case the sideways offset slows the drag: 110
// pixels up give 0.05 instead of 110 / 200 = 0.55.
TEST_F(KnobTest, VerticalDragsCoverTheRangeAtTheScalersSpeed) {
  struct Case {
    bool styled;
    uint32_t options;
    int32_t dx;
    int32_t dy;
    uint32_t modifiers;
    double expected;
  };
  const Case cases[] = {
      {true, CtrlKnobStyle::kOptShiftFineBehaviour, 0, -200, 0, 1.0},
      {true, CtrlKnobStyle::kOptShiftFineBehaviour, 0, -200, kShift, 0.1},
      {true, CtrlKnobStyle::kOptShiftFineBehaviour, 0, -2000, kShift, 1.0},
      {false, 0, 0, -100, 0, 0.5},
      {true, CtrlKnobStyle::kOptXFineBehaviour, 100, -110, 0, 0.05},
      {true, 0, 0, 50, 0, 0.0},  // held at 0
  };
  for (const Case& c : cases) {
    TestRoot root(100, 100);
    CtrlKnob* knob = Make(root, c.styled ? Style(c.options) : nullptr);
    // Setting up the knob may already have reported something, and the list below must hold the
    // drag's events only.
    m_events.Clear();
    Drag(knob, c.dx, c.dy, c.modifiers);
    EXPECT_NEAR(knob->GetValueDouble(), c.expected, 1e-6) << c.options << " " << c.dy;
    // The downward drag starts at 0 and cannot go lower, so the value stays put and no
    // kValueChanged may appear between the press and the release.
    const bool moved = c.expected != 0.0;
    EXPECT_EQ(m_events.Types(),
              moved ? (std::vector<int32_t>{CtrlEvent::kMouseDown, CtrlEvent::kValueChanged,
                                            CtrlEvent::kMouseUp})
                    : (std::vector<int32_t>{CtrlEvent::kMouseDown, CtrlEvent::kMouseUp}));
  }
}

// The sweep is 270 degrees with its middle at the top. Pointing left is 90 degrees short of the
// top, which gives 0.5 - 90 / 270 = 1/6. The points just right and left of straight down lie in
// the gap between the ends and take the nearer end, 1 or 0.
TEST_F(KnobTest, CircularDragsFollowTheAngle) {
  TestRoot root(100, 100);
  CtrlKnob* knob = Make(root, Style(CtrlKnobStyle::kOptVectorBehaviour));
  const struct {
    SPoint point;
    double value;
  } cases[] = {{SPoint(20, 0), 0.5},
               {SPoint(21, 40), 1.0},
               {SPoint(19, 40), 0.0},
               {SPoint(0, 20), 1.0 / 6.0}};
  // One press serves all the moves. Going from (21, 40) to (19, 40) jumps from 1 to 0, so the
  // value comes from the pointer's present angle and not from the distance travelled.
  knob->OnMouseDown(SPoint(20, 20), 0);
  for (const auto& c : cases) {
    knob->OnMouseMove(c.point, 0);
    EXPECT_NEAR(knob->GetValueDouble(), c.value, 1e-6) << c.point.x << "," << c.point.y;
  }
  knob->OnMouseUp(SPoint(20, 20), 0);
}

// A styled knob moves by one over its scaler, 1 / 200 = 0.005 per wheel step, while a knob without
// a style moves by 0.5.
TEST_F(KnobTest, TheWheelStepsByTheScaler) {
  TestRoot root(100, 100);
  CtrlKnob* styled = Make(root, Style());
  styled->OnMouseWheel(SPoint(5, 5), 1.0f, 0);
  EXPECT_NEAR(styled->GetValueDouble(), 1.0 / 200.0, 1e-9);
  // This knob covers the first one in the root, which does no harm because the wheel calls go
  // straight to each knob without a hit test.
  CtrlKnob* plain = Make(root, nullptr);
  plain->OnMouseWheel(SPoint(5, 5), 1.0f, 0);
  EXPECT_NEAR(plain->GetValueDouble(), 0.5, 1e-9);
  // From 0.5, three more steps of 0.5 would reach 2.0. The value has to stop at exactly 1.0, hence
  // the comparison without a tolerance.
  plain->OnMouseWheel(SPoint(5, 5), 3.0f, 0);
  EXPECT_EQ(plain->GetValueDouble(), 1.0);
}

// A plain strip truncates value * (frames - 1): 0.5 * 9 = 4.5 shows frame 4. A rotary switch
// rounds to the nearest position instead: with three positions 0.2 * 2 = 0.4 gives 0, 0.3 * 2 =
// 0.6 gives 1 and 0.8 * 2 = 1.6 gives 2. An inverted strip runs backwards, so 1.0 shows frame 0.
TEST_F(KnobTest, StripFramesFollowTheValue) {
  struct Case {
    int32_t frames;
    bool alpha;
    uint32_t options;
    double value;
    int32_t shown;
    int32_t blended;  // -1: none
  };
  const Case cases[] = {
      {10, false, 0, 0.5, 4, -1},
      {10, false, 0, 1.0, 9, -1},
      {10, false, CtrlKnobStyle::kOptStripInverted, 1.0, 0, -1},
      {10, true, CtrlKnobStyle::kOptNotchWobble, 0.5, 4, 5},
      {3, false, CtrlKnobStyle::kOptRotarySwitch, 0.2, 0, -1},
      {3, false, CtrlKnobStyle::kOptRotarySwitch, 0.3, 1, -1},
      {3, false, CtrlKnobStyle::kOptRotarySwitch, 0.8, 2, -1},
      {1, false, 0, 0.7, 0, -1},
  };
  for (const Case& c : cases) {
    TestRoot root(100, 100);
    VOwned<VFoundation::VImage> strip(Strip(c.frames, c.alpha));
    CtrlKnobStyle* style = Style(c.options, strip.get());
    // Set for every case, though it only matters to those with kOptRotarySwitch. It equals their
    // frame count, so position and frame number agree.
    style->m_switchCount = 3;
    CtrlKnob* knob = Make(root, style);
    // The knob was created at 40 x 40 and has taken the size of one strip frame.
    EXPECT_EQ(knob->GetRect(), SRect(10, 10, 32, 32));
    knob->SetValueDouble(c.value);
    root.Paint(true);
    // (26, 26) is the middle of the 32 pixel knob at (10, 10). The mask drops the alpha byte.
    const uint32_t pixel = root.Canvas().PixelAt(26, 26) & 0xffffff;
    uint32_t expected = FrameColour(c.shown) & 0xffffff;
    if (c.blended >= 0) {
      // At 4.5 the frames 4 and 5 are mixed half and half: red (80 + 100) / 2 = 90. The tolerance
      // of 2 leaves room for rounding in the blend.
      const int32_t red = (c.shown * 20 + c.blended * 20) / 2;
      EXPECT_NEAR(static_cast<int32_t>(pixel >> 16), red, 2) << c.frames;
      // Red has been checked with its tolerance, so the painted red is copied into the expected
      // colour. The exact comparison below then tests green and blue alone.
      expected = (pixel & 0xff0000) | (expected & 0xffff);
    }
    EXPECT_EQ(pixel, expected) << c.frames << " " << c.value;
    if (c.options == CtrlKnobStyle::kOptRotarySwitch) {
      EXPECT_EQ(knob->GetValueInt(), c.shown);
    }
  }
}

// The odd size of 41 gives the knob a true centre pixel at (30, 30), so a notch pointing up runs
// along column 30.
TEST_F(KnobTest, WithoutImagesAKnobIsAnOutlineAndANotch) {
  TestRoot root(100, 100);
  CtrlKnob* knob = Make(root, Style(), 41);
  knob->SetValueDouble(0.5);  // the notch points straight up
  root.Paint(true);
  auto rgb = [&](int32_t x, int32_t y) { return root.Canvas().PixelAt(x, y) & 0xffffff; };
  // The corner of the root lies outside the knob and supplies the colour that unpainted pixels are
  // compared with.
  const uint32_t background = rgb(0, 0);
  EXPECT_EQ(rgb(30, 18), 0u);          // the notch, above the centre
  EXPECT_EQ(rgb(20, 30), background);  // the transparent fill
  int32_t dark = 0;
  // The scan runs inwards along the centre row. It asks for at least one changed pixel and not for
  // a fixed column or shade, so the exact edge of the outline is left open.
  for (int32_t x = 10; x < 20; ++x) dark += rgb(x, 30) != background;
  EXPECT_GT(dark, 0);  // the outline on the left
}

// Redrawing is tied to a real change of value. NaN and infinity are replaced by 0 when set, but a
// finite value beyond the range is kept as it is and limited only for display.
TEST_F(KnobTest, TheSameValueTwiceInvalidatesOnceAndBrokenValuesAreZero) {
  TestRoot root(100, 100);
  CtrlKnob* knob = Make(root, Style());
  // Creating the knob and setting its first value leave dirty areas behind, which would spoil the
  // counts.
  root.Dirty().Clear();
  knob->SetValueDouble(0.25);
  EXPECT_EQ(root.Dirty().count, 1);
  root.Dirty().Clear();
  knob->SetValueDouble(0.25);
  EXPECT_EQ(root.Dirty().count, 0);
  knob->SetValueDouble(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(knob->GetValueDouble(), 0.0);
  // The value is 0 already after the NaN, so this shows that infinity is not stored.
  knob->SetValueFloat(std::numeric_limits<float>::infinity());
  EXPECT_EQ(knob->GetValueDouble(), 0.0);
  knob->SetValueDouble(3.0);  // stored, drawn clamped
  EXPECT_EQ(knob->GetValueDouble(), 3.0);
  EXPECT_EQ(knob->GetDisplayValue(), 1.0);
}

// Each tick covers a fifth of the distance left to the target: 0 + 0.2 * 1 = 0.2, then 0.2 + 0.2 *
// 0.8 = 0.36. After the highlight is switched off the level shrinks to 0.8 of itself per tick, so
// it nears 0 without a fixed last step.
TEST_F(KnobTest, TheHighlightFadesTwentyPercentPerTick) {
  TestRoot root(100, 100);
  CtrlKnob* knob = Make(root, Style(CtrlKnobStyle::kOptAnimate | VCtrl::CtrlStyle::kOptHighlight));
  // The first paint has to come before the ticks, because a knob starts observing the animation
  // only when it is drawn.
  root.Paint(true);
  EXPECT_TRUE(knob->IsObserving());
  knob->SetHighlighted(true);
  root.AnimationTick();
  EXPECT_NEAR(knob->GetHighlightLevel(), 0.2f, 1e-4);
  root.AnimationTick();
  EXPECT_NEAR(knob->GetHighlightLevel(), 0.36f, 1e-4);
  knob->SetHighlighted(false);
  for (int i = 0; i < 60; ++i) root.AnimationTick();
  EXPECT_LT(knob->GetHighlightLevel(), 0.0001f);  // below what the overlay draws
  // The phase advances by 0.01 on every tick, highlighted or not: 2 + 60 = 62 ticks give 0.62.
  EXPECT_NEAR(knob->GetWobblePhase(), 0.62f, 1e-3);
}

// An image of no size and a switch count of 0 would both end up as divisors. The knob must treat
// the image as absent and still give a usable position: 0.8 yields 1, as a switch with two
// positions would.
TEST_F(KnobTest, BrokenStripsAndSwitchCountsFallBack) {
  TestRoot root(100, 100);
  VOwned<VFoundation::VImage> empty(toolkittest::SolidImage(0, 0, 0xff000000));
  CtrlKnobStyle* style = Style(CtrlKnobStyle::kOptRotarySwitch, empty.get());
  style->m_switchCount = 0;
  style->SetNeedleImage(empty.get());
  CtrlKnob* knob = Make(root, style);
  knob->SetValueDouble(0.8);
  EXPECT_EQ(knob->GetValueInt(), 1);
  root.Paint(true);  // the image-less look, no division by zero
  EXPECT_EQ(root.Canvas().PixelAt(30, 10) & 0xffffff, 0u);  // the outline's top
}

// A scaler left at its default is not written, so the style read back has to supply the 2000
// itself. The fields that were changed must come through the text.
TEST_F(KnobTest, TheStyleSurvivesXml) {
  CtrlKnobStyle* style = Style(CtrlKnobStyle::kOptVectorBehaviour);
  style->m_macroScaler = 150.0;
  style->m_switchCount = 5;
  style->m_notch = VFoundation::VColour(9, 8, 7, 255);
  const std::string xml = VFoundation::xmltest::WriteXML(style);
  EXPECT_EQ(xml.find("microValueScaler"), std::string::npos) << xml;
  VOwned<CtrlKnobStyle> read(new CtrlKnobStyle());
  ASSERT_TRUE(VFoundation::xmltest::ReadXML(xml, read.get()));
  EXPECT_EQ(read->GetOptions(), CtrlKnobStyle::kOptVectorBehaviour);
  EXPECT_EQ(read->m_macroScaler, 150.0);
  EXPECT_EQ(read->m_microScaler, 2000.0);
  EXPECT_EQ(read->m_switchCount, 5);
  EXPECT_EQ(read->m_notch.GetRed(), 9);
}

// The knobs share one style and stand in a grid of six columns and five rows, 48 pixels apart. The
// last one ends at (282, 234), inside the 300 x 250 root, so all of them are painted and animated.
TEST_F(KnobTest, AnAnimationTickOfThirtyKnobsAllocatesNothing) {
  TestRoot root(300, 250);
  // From frame 13 on, k * 20 no longer fits the red byte, so colours do not rise steadily here.
  // That is harmless, as this test reads no pixels.
  VOwned<VFoundation::VImage> strip(Strip(32, true));
  CtrlKnobStyle* style = Style(
      CtrlKnobStyle::kOptAnimate | CtrlKnobStyle::kOptNotchWobble | VCtrl::CtrlStyle::kOptHighlight,
      nullptr);
  style->SetNormalImage(strip.get());
  for (int i = 0; i < 30; ++i) {
    auto* knob = new CtrlKnob(style);
    knob->Create(0, SRect(10 + (i % 6) * 48, 10 + (i / 6) * 48, 32, 32), &root, nullptr);
    knob->Release();
  }
  root.Paint(true);  // the knobs start listening when first drawn
  // One full round of tick and paint runs before counting, so that anything set up on first use is
  // not charged to the loop.
  root.AnimationTick();
  root.Paint();
  const int64_t before = VDSP::harness::AllocationCount();
  for (int tick = 0; tick < 10; ++tick) {
    root.AnimationTick();
    // Every knob has to ask for a redraw on each tick. Without this check the test could pass with
    // an animation that does nothing.
    EXPECT_EQ(root.Dirty().count, 30);
    root.Paint();
  }
  EXPECT_EQ(VDSP::harness::AllocationCount(), before);
}

// While the pointer is hidden it is put back at the press point after a move, so a drag is not
// stopped by the edge of the screen. The release must show it again at that same point, wherever
// the release itself is reported.
TEST_F(KnobTest, AHiddenPointerComesBackWhereItWasPressed) {
  using platform::gui::Event;
  toolkittest::RecordingPort port;
  VOwned<VCtrl::CtrlRoot> root(new VCtrl::CtrlRoot());
  root->AttachWindow(&port, 200, 200);
  auto* knob = new CtrlKnob(Style(CtrlKnobStyle::kOptHideCursor));
  knob->Create(0, SRect(10, 10, 40, 40), root.get(), &m_events);
  knob->Release();
  knob->SetValueDouble(0.0);
  auto send = [&](Event::Kind kind, int32_t x, int32_t y) {
    Event event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.button = 1;
    // The port's pointer is moved before the event is delivered, as a window system would do. A
    // later difference between the two shows that the control moved the pointer back.
    port.m_pointerX = x;
    port.m_pointerY = y;
    root->HandleEvent(event);
  };
  send(Event::kButtonDown, 30, 30);
  EXPECT_TRUE(port.m_hidden);
  // 20 pixels at 200 for the range make the 0.1 expected below.
  send(Event::kMouseMove, 30, 10);  // 20 up, then put back at the press point
  EXPECT_EQ(port.m_pointerY, 30);
  EXPECT_NEAR(knob->GetValueDouble(), 0.1, 1e-6);
  // Saved after the move, which may already have moved the pointer, so that the release can be
  // held to exactly one more.
  const int32_t warps = port.m_warps;
  send(Event::kButtonUp, 150, 150);  // the release is reported somewhere else
  EXPECT_FALSE(port.m_hidden);
  EXPECT_EQ(port.m_warps, warps + 1);
  EXPECT_EQ(port.m_pointerX, 30);
  EXPECT_EQ(port.m_pointerY, 30);
  // The pin is set through the class and not through this root, so it is cleared for the tests
  // that follow.
  VCtrl::CtrlRoot::PinPointer(false, false);
}

}  // namespace
