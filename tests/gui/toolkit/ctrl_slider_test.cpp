/*
 * Checks sliders and faders from layout to value: where the knob lies, how presses, drags and the
 * wheel move it, and how styles change that. A slider keeps a position from 0 to 1, which its
 * range and the flip option turn into the value that callers see. Mouse tests call the handlers
 * directly and first lay the knob out, by painting or through LayOutKnob, because drags are
 * measured against its travel. The rest covers style options, XML and the drawing of scaled knob
 * images, with pixels read from the root's canvas.
 */
#include "gui/toolkit/ctrl_slider.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/containers/dictionary.h"

#include "foundation/support/xml_test_support.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/test_root.h"

namespace {

using toolkittest::EventRecorder;
using toolkittest::TestRoot;
using VCtrl::CtrlFader;
using VCtrl::CtrlFaderAlpha;
using VCtrl::CtrlFaderStyle;
using VCtrl::CtrlSlider;
using VCtrl::CtrlSliderStyle;
using VCtrl::SPoint;
using VCtrl::SRect;
using VFoundation::VOwned;

class SliderTest : public toolkittest::ControlTest {
 protected:
  CtrlSliderStyle* Style(uint32_t options) {
    auto* style = new CtrlSliderStyle(VFoundation::VColour(0, 0, 0, 255),
                                      VFoundation::VColour(0, 0, 0, 255), options);
    style->Release();
    return style;
  }
  // The root keeps the slider after the release, so the returned pointer is valid as long as that
  // root. Events go to the fixture's recorder.
  CtrlSlider* Make(TestRoot& root, CtrlSliderStyle* style, SRect rect) {
    auto* slider = new CtrlSlider(style);
    slider->Create(0, rect, &root, &m_events);
    slider->Release();
    return slider;
  }
  EventRecorder m_events;
};

TEST_F(SliderTest, AnUnstyledHorizontalSliderLaysItsKnobOutInTheMiddle) {
  TestRoot root(120, 40);
  CtrlSlider* slider = Make(root, nullptr, SRect(0, 0, 100, 20));
  // The track is 100 less a margin of 2 at each end, 96. The knob takes half of it, 48, and leaves
  // 48 to travel. At the middle position the knob starts at 2 + 24 = 26.
  EXPECT_EQ(slider->Travel(), 48);
  EXPECT_EQ(slider->LayOutKnob(), SRect(26, 2, 48, 16));
  root.Paint(true);
  EXPECT_EQ(root.Canvas().PixelAt(30, 10) & 0xffffff, 0u);         // the knob
  EXPECT_EQ(root.Canvas().PixelAt(10, 10) & 0xffffff, 0xffffffu);  // the track
}

// Each drag is 24 pixels over a travel of 48, half the range. The modifier scales that by 0.05 to
// 0.025, and moving 100 pixels across with the fine option divides it by 11, to about 0.045.
TEST_F(SliderTest, DragsMoveByTheTravelAndTheFineScales) {
  struct Case {
    uint32_t options;
    int32_t across;
    uint32_t modifiers;
    float expected;
  };
  const Case cases[] = {
      {0, 0, 0, 24.0f / 48.0f},
      {0, 0, 1, 0.05f * 24.0f / 48.0f},
      {CtrlSliderStyle::kOptXFineBehaviour, 100, 0, 24.0f / 48.0f / 11.0f},
  };
  for (const Case& c : cases) {
    TestRoot root(200, 200);
    CtrlSlider* slider = Make(root, Style(c.options), SRect(0, 0, 100, 20));
    // Starting from 0 makes the final value equal to the distance dragged.
    slider->SetValueFloat(0.0f);
    root.Paint(true);  // lays the knob out
    const SRect knob = slider->GetKnobRect();
    // The press is 2 pixels inside the knob, so it takes hold of it.
    const SPoint press(knob.x + 2, 10);
    slider->OnMouseDown(press, 0);
    slider->OnMouseMove(SPoint(press.x + 24, 10 + c.across), c.modifiers);
    slider->OnMouseUp(SPoint(press.x + 24, 10 + c.across), 0);
    EXPECT_NEAR(slider->GetValueFloat(), c.expected, 1e-5) << c.options << " " << c.modifiers;
  }
}

TEST_F(SliderTest, TheWheelAndTheFlippedDirection) {
  TestRoot root(200, 200);
  CtrlSlider* plain = Make(root, nullptr, SRect(0, 0, 100, 20));
  plain->OnMouseWheel(SPoint(1, 1), 1.0f, 0);
  // One wheel step moves the position by 0.05, down from the middle at 0.5.
  EXPECT_NEAR(plain->GetPosition(), 0.45f, 1e-6);
  CtrlSlider* flipped =
      Make(root, Style(CtrlSliderStyle::kOptFlipDirection), SRect(0, 30, 100, 20));
  // Flipping mirrors the position but not the value: 0.75 is kept as 1 - 0.75 = 0.25 and still
  // reads back as 0.75.
  flipped->SetNormalizedValue(0.75f);
  EXPECT_EQ(flipped->GetPosition(), 0.25f);
  EXPECT_EQ(flipped->GetValueFloat(), 0.75f);
}

// With snap steps a press sets the value at once and does not start a drag. The slider is vertical
// with its minimum at the bottom, so y = 100 gives the minimum, and y = -50, above the control, is
// held at the maximum. A range of 10 to 20 turns the step at 0.5 into 15.
TEST_F(SliderTest, SnapPressesLandOnStepsWithinTheRange) {
  const struct {
    int32_t y;
    float minimum;
    float maximum;
    float value;
  } cases[] = {{60, 0.0f, 1.0f, 0.5f},
               {100, 0.0f, 1.0f, 0.0f},
               {60, 10.0f, 20.0f, 15.0f},
               {-50, 0.0f, 1.0f, 1.0f}};
  for (const auto& c : cases) {
    TestRoot root(200, 200);
    CtrlSliderStyle* style = Style(0);
    style->m_snapSteps = 5;
    CtrlSlider* slider = Make(root, style, SRect(0, 0, 20, 100));
    // The track is 96 long, so this proportion makes the knob exactly 20 high, as asserted below.
    slider->SetKnobProportion(20.0f / 96.0f);
    slider->SetRange(c.minimum, c.maximum);
    slider->SetValueFloat(c.minimum);
    ASSERT_EQ(slider->LayOutKnob().height, 20);
    m_events.Clear();
    slider->OnMouseDown(SPoint(10, c.y), 0);
    EXPECT_NEAR(slider->GetValueFloat(), c.value, 1e-5) << c.y;
    EXPECT_FALSE(slider->IsCaptured());
    // One report per press, even for y = 100, where the value already was the minimum.
    EXPECT_EQ(m_events.Types(), std::vector<int32_t>{VCtrl::CtrlEvent::kValueChanged});
  }
}

TEST_F(SliderTest, EmptyRangesAndTracksDoNotDivideByZero) {
  TestRoot root(200, 200);
  CtrlSlider* slider = Make(root, nullptr, SRect(0, 0, 100, 20));
  // A range without width would divide by zero when the value is turned into a position; the
  // position is 0 instead.
  slider->SetRange(3.0f, 3.0f);
  slider->SetValueFloat(3.0f);
  EXPECT_EQ(slider->GetValueFloat(), 3.0f);
  EXPECT_EQ(slider->GetPosition(), 0.0f);
  // NaN must not reach the position, since the layout is worked out from it.
  slider->SetValueFloat(std::nanf(""));
  EXPECT_EQ(slider->GetPosition(), 0.0f);
  CtrlSlider* full = Make(root, nullptr, SRect(0, 30, 100, 20));
  full->SetKnobProportion(1.02f);  // the knob fills the track: no travel
  root.Paint(true);
  // A full drag with nowhere to go: dividing the movement by the travel must not give an infinite
  // or undefined position.
  full->OnMouseDown(SPoint(50, 10), 0);
  full->OnMouseMove(SPoint(90, 10), 0);
  full->OnMouseUp(SPoint(90, 10), 0);
  EXPECT_TRUE(std::isfinite(full->GetPosition()));
}

TEST_F(SliderTest, FadersTakeTheirKnobFromTheHeadSizeAndFadeOut) {
  TestRoot root(200, 200);
  auto* style = new CtrlFaderStyle();
  style->Release();
  style->m_headSize = 20;
  auto* styled = new CtrlFader(style);
  styled->Create(0, SRect(0, 0, 20, 100), &root, nullptr);
  styled->Release();
  // The head of 20 pixels on a fader 100 long gives 0.2; without a style the proportion is 0.1.
  EXPECT_FLOAT_EQ(styled->GetKnobProportion(), 0.2f);
  auto* plain = new CtrlFaderAlpha();
  plain->Create(0, SRect(50, 0, 20, 100), &root, nullptr);
  plain->Release();
  EXPECT_FLOAT_EQ(plain->GetKnobProportion(), 0.1f);
  plain->SetAlpha(0.0f);
  root.Paint(true);
  // A point outside both faders gives the colour that the invisible one must leave untouched along
  // its length.
  const uint32_t background = root.Canvas().PixelAt(150, 150);
  for (int32_t y = 0; y < 100; y += 7) EXPECT_EQ(root.Canvas().PixelAt(55, y), background);
  EXPECT_EQ(root.Canvas().PixelAt(0, 0) & 0xffffff, 0u);  // the styled fader's frame
}

TEST_F(SliderTest, TheStyleSurvivesXml) {
  auto* style = new CtrlFaderStyle();
  style->Release();
  style->m_headSize = 14;
  style->m_snapSteps = 3;
  style->m_fineScale = 0.1;
  const std::string xml = VFoundation::xmltest::WriteXML(style);
  VOwned<CtrlFaderStyle> read(new CtrlFaderStyle());
  ASSERT_TRUE(VFoundation::xmltest::ReadXML(xml, read.get()));
  EXPECT_EQ(read->m_headSize, 14);
  EXPECT_EQ(read->m_snapSteps, 3);
  // Compared with a tolerance, because the number passes through text on its way.
  EXPECT_NEAR(read->m_fineScale, 0.1, 1e-6);
  EXPECT_EQ(read->GetOptions(), style->GetOptions());
}

// An option goes by its short name if it has one and otherwise by its key; bits that belong to the
// base style get their name from there.
TEST_F(SliderTest, OptionNamesAreShortNamesKeysOrTheBase) {
  const struct {
    uint32_t bit;
    const char* name;
  } cases[] = {{CtrlSliderStyle::kOptFlipDirection, "Flip dir"},
               {CtrlSliderStyle::kOptHistogram, "optHistogram"},
               {CtrlSliderStyle::kOptShiftFineBehaviour, "Scale fine"},
               {CtrlSliderStyle::kOptScaleKnob, "optScaleKnob"},
               {CtrlSliderStyle::kOptNoDrag, ""},
               {CtrlSliderStyle::kOptXFineBehaviour, "XScale fine"},
               {VCtrl::CtrlStyle::kOptHighlight, "highlight"}};
  CtrlSliderStyle* style = Style(0);
  for (const auto& c : cases) {
    EXPECT_STREQ(style->GetOptionName(c.bit).CString(), c.name) << c.bit;
  }
  // The properties carry the names as keys, and give the options back.
  style->SetOptions(CtrlSliderStyle::kOptFlipDirection | CtrlSliderStyle::kOptScaleKnob);
  VOwned<VFoundation::VDictionary> properties(style->GetProperties());
  CtrlSliderStyle* other = Style(0);
  // Both styles must agree on the keys, or options would be lost between writing and reading the
  // dictionary.
  other->SetProperties(properties.get());
  EXPECT_EQ(other->GetOptions(), style->GetOptions());
}

TEST_F(SliderTest, AScaledKnobKeepsItsEndsAndRepeatsItsMiddle) {
  // 16 x 12 with alpha: rows 0-3 red, 4-5 green, 6-7 yellow, 8-11 blue.
  VOwned<VFoundation::VImage> knobImage(
      toolkittest::MakeImage(16, 12, true, [](int32_t, int32_t y) {
        // Four colours tell the parts apart: with a head of 4, red is the head, green and yellow
        // the middle that repeats, and blue the tail.
        return y < 4 ? 0xffff0000u : y < 6 ? 0xff00ff00u : y < 8 ? 0xffffff00u : 0xff0000ffu;
      }));
  const struct {
    int32_t head;
    int32_t y;
    uint32_t rgb;
  } cases[] = {{4, 1, 0xff0000},   // the head
               {4, 10, 0xffff00},  // the third copy of the middle (a stretch: red)
               {4, 40, 0x00ff00},  // the tenth (a stretch: blue)
               {4, 48, 0x0000ff},  // the tail
               {4, 55, 0xffffff},  // below the knob: the track
               // No head size: the thickness (20) is the head, longer than the image,
               // which is stretched over each end.
               {0, 5, 0xff0000},
               {0, 35, 0xff0000}};
  // With a head of 4, the tail covers rows 46 to 49. Row 40 lies 36 rows past the head, nine whole
  // copies of the 4-row middle, so it shows that middle's first row, green. With no head size the
  // 12 rows are stretched over 20 at each end: rows 5 and 35 both lie 5 into their end, 5 * 12 /
  // 20 = 3, the last red row.
  for (const auto& c : cases) {
    TestRoot root(100, 120);
    CtrlSliderStyle* style = Style(CtrlSliderStyle::kOptScaleKnob);
    style->m_headSize = c.head;
    style->SetKnobImages(knobImage.get(), nullptr);
    CtrlSlider* slider = Make(root, style, SRect(0, 0, 20, 100));
    slider->SetNormalizedValue(0.0f);
    root.Paint(true);
    // The painted knob is half the slider's length, 50, so row 55 shows the track.
    EXPECT_EQ(slider->GetKnobRect(), SRect(2, 0, 16, 50));
    EXPECT_EQ(root.Canvas().PixelAt(10, c.y) & 0xffffff, c.rgb) << c.head << " " << c.y;
  }
}

}  // namespace
