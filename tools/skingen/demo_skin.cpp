/*
 * Builds the text of a skin that lays out one panel of sample controls: knobs, sliders, faders,
 * meters and buttons, many drawn from image files and some given no style at all. Two constant
 * fragments hold the markup, one for the styles and one for the controls, and a single function
 * joins them inside a root element and a panel. The fragments are tied together by name only, so
 * renaming a style means changing each control that uses it, and the compiler notices no mismatch.
 * Images are likewise just file names here; nothing in this code opens or checks them.
 */
#include "tools/skingen/demo_skin.h"

#include <string>

namespace skingen {

namespace {

// The styles come first: a control finds its style by name when it is read.
constexpr const char* kStyles = R"(
<CtrlPanelStyle name="panel" colFill="[r:200 g:200 b:205 a:255]" colBorder="[r:90 g:90 b:100 a:255]"/>
<CtrlLabelStyle name="title" centeredText="true" colText="[r:30 g:30 b:40 a:255]"/>
<CtrlLabelStyle name="caption" colText="[r:60 g:60 b:70 a:255]"/>
<CtrlKnobStyle name="knob1" imKnobNormal="knob_1.tga"/>
<CtrlKnobStyle name="knob1alpha" imKnobNormal="knob_1_alpha.tga"/>
<CtrlKnobStyle name="switch3" imKnobNormal="knob_3.tga" optRotarySwitch="true" rotarySwitchPositionCount="3"/>
<CtrlKnobStyle name="switch3alpha" imKnobNormal="knob_3_alpha.tga" optRotarySwitch="true" rotarySwitchPositionCount="3"/>
<CtrlKnobStyle name="knob10" imKnobNormal="knob_10.tga"/>
<CtrlKnobStyle name="knob10alpha" imKnobNormal="knob_10_alpha.tga"/>
<CtrlKnobStyle name="knob32" imKnobNormal="knob_32.tga"/>
<CtrlKnobStyle name="knob32alpha" imKnobNormal="knob_32_alpha.tga" optXFineBehaviour="true"/>
<CtrlKnobStyle name="knobAnimated" imKnobNormal="knob_32_alpha.tga" highlight="true" optAnimate="true" optAnimateHighlight="true" optNotchWobble="true"/>
<CtrlKnobStyle name="animation" imKnobNormal="animation_10.tga"/>
<CtrlSliderStyle name="slider" imKnobOff="slider_knob.tga" imKnobOn="slider_knob_on.tga" imBackingStrip="slider_track.tga"/>
<CtrlSliderStyle name="thumb" imKnobOff="slider_thumb.tga" imBackingStrip="slider_track.tga" optScaleKnob="true"/>
<CtrlSliderStyle name="level" imBackingStrip="level_empty.tga" imAltBackingStrip="level_full.tga" optHistogram="true"/>
<CtrlFaderStyle name="fader" imKnobOff="slider_knob.tga" imKnobOn="slider_knob_on.tga" imBackingStrip="slider_track.tga" faderHeadSize="16"/>
<CtrlButtonStyle name="toggle" imUp="button_up.tga" imDown="button_down.tga" imMouseOver="button_over.tga" optMomentary="false" optDrawText="true"/>
<CtrlButtonStyle name="choice" imUp="button_up.tga" imDown="button_down.tga" optMomentary="false" optDrawText="true"/>
<CtrlAnimatedButtonStyle name="lamp" imUp="animated_button.tga" optMomentary="false" optAnimateTowardOn="true" optAnimateTowardOff="true"/>
<CtrlMeterStyle name="meter" imBackground="meter_background.tga" colNeedle="[r:180 g:20 b:20 a:255]"/>
)";

// This fragment has no enclosing element, because DemoSkin wraps it in the 720 by 380 panel; its
// own tags must balance or the panel's closing tag no longer matches. Positions are written by
// hand: the styled knobs advance by 50 for a width of 40, leaving gaps of 10, and the image view
// ends lowest, at 280 + 90 = 370. The group's buttons count x from the group's own edge: groupC
// ends at 140 + 60 = 200, the group's width. A text ending in a closing parenthesis right before
// its quote would end the raw string early.
constexpr const char* kControls = R"(
<CtrlLabel name="heading" style="title" rect="[x:0 y:4 w:720 h:18]" text="Velmorin value controls"/>
<CtrlLabel name="knobsCaption" style="caption" rect="[x:10 y:26 w:700 h:14]" text="Knobs: 1, 3 (switch), 10 and 32 frames; keyed and alpha; default; animated"/>
<CtrlKnob name="knob1" style="knob1" rect="[x:10 y:44 w:40 h:40]"/>
<CtrlKnob name="knob1alpha" style="knob1alpha" rect="[x:60 y:44 w:40 h:40]"/>
<CtrlKnob name="switch3" style="switch3" rect="[x:110 y:44 w:40 h:40]"/>
<CtrlKnob name="switch3alpha" style="switch3alpha" rect="[x:160 y:44 w:40 h:40]"/>
<CtrlKnob name="knob10" style="knob10" rect="[x:210 y:44 w:40 h:40]"/>
<CtrlKnob name="knob10alpha" style="knob10alpha" rect="[x:260 y:44 w:40 h:40]"/>
<CtrlKnob name="knob32" style="knob32" rect="[x:310 y:44 w:40 h:40]"/>
<CtrlKnob name="knob32alpha" style="knob32alpha" rect="[x:360 y:44 w:40 h:40]"/>
<CtrlKnob name="knobPlain" rect="[x:410 y:44 w:40 h:40]"/>
<CtrlKnob name="knobAnimated" style="knobAnimated" rect="[x:460 y:44 w:40 h:40]"/>
<CtrlAnimation name="animation" style="animation" rect="[x:520 y:48 w:32 h:32]"/>
<CtrlIndicator name="indicator" rect="[x:570 y:56 w:16 h:16]"/>
<CtrlLabel name="slidersCaption" style="caption" rect="[x:10 y:100 w:700 h:14]" text="Sliders: images, scaled knob, level bar, faders, default; modulation"/>
<CtrlSlider name="slider" style="slider" rect="[x:10 y:120 w:20 h:140]"/>
<CtrlSlider name="sliderScaled" style="thumb" rect="[x:40 y:120 w:20 h:140]"/>
<CtrlSlider name="level" style="level" rect="[x:72 y:130 w:16 h:120]"/>
<CtrlFader name="fader" style="fader" rect="[x:100 y:120 w:20 h:140]"/>
<CtrlFaderAlpha name="faderAlpha" style="fader" rect="[x:130 y:120 w:20 h:140]"/>
<CtrlSlider name="sliderPlain" rect="[x:170 y:120 w:140 h:20]"/>
<CtrlSlider name="sliderPlainVertical" rect="[x:170 y:150 w:20 h:110]"/>
<CtrlModFader name="modFader" rect="[x:210 y:150 w:40 h:110]"/>
<CtrlModKnob name="modKnob" rect="[x:270 y:150 w:40 h:40]"/>
<CtrlMeter name="meter" style="meter" rect="[x:340 y:120 w:120 h:80]"/>
<CtrlMeter name="meterPlain" rect="[x:470 y:120 w:100 h:40]"/>
<CtrlPlot name="plot" rect="[x:340 y:210 w:230 h:50]"/>
<CtrlLabel name="buttonsCaption" style="caption" rect="[x:10 y:276 w:700 h:14]" text="Buttons: latching, springing, animated, a group; an image view"/>
<CtrlButton name="toggle" style="toggle" rect="[x:10 y:296 w:60 h:24]" text="Latch"/>
<CtrlButton name="momentary" rect="[x:80 y:296 w:60 h:24]" text="Spring"/>
<CtrlAnimatedButton name="lamp" style="lamp" rect="[x:150 y:296 w:60 h:24]"/>
<CtrlButtonGroup name="group" rect="[x:220 y:296 w:200 h:24]">
  <CtrlButton name="groupA" style="choice" rect="[x:0 y:0 w:60 h:24]" text="A"/>
  <CtrlButton name="groupB" style="choice" rect="[x:70 y:0 w:60 h:24]" text="B"/>
  <CtrlButton name="groupC" style="choice" rect="[x:140 y:0 w:60 h:24]" text="C"/>
</CtrlButtonGroup>
<CtrlImageView name="imageView" rect="[x:440 y:280 w:130 h:90]" image="meter_background.tga"/>
<CtrlLabel name="plainLabel" rect="[x:10 y:340 w:400 h:16]" text="A label without a style"/>
)";

}  // namespace

// Joins the pieces in reading order: root, styles, then the panel around the controls, so that the
// panel's own style is also defined before it is used. The first piece has to be a std::string:
// the fragments are plain pointers, which cannot be added to each other, while each + here,
// working from the left, appends to the string made so far. The caller gets a new string on each
// call. A control added beyond x 720 or y 380 needs the panel's rect enlarged here too, since the
// size is not computed from the controls.
std::string DemoSkin() {
  return std::string("<root>") + kStyles +
         "<CtrlPanel name=\"rootPanel\" style=\"panel\" rect=\"[x:0 y:0 w:720 h:380]\">" +
         kControls + "</CtrlPanel></root>\n";
}

}  // namespace skingen
