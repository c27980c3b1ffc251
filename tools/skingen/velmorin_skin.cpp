/*
 * Draws the images of a synthesizer panel and writes the XML that places controls on top of them.
 * Both halves work from the same table of knob groups and the same box constants, so a plate
 * painted into the background lies under the dials and captions the XML puts there.
 * VelmorinSkinXml and DrawVelmorinImages do not call each other and can run in either order. They
 * are tied by the image file names, which must match between the two, and by sizes such as the
 * knob's and the wheels'. SelectorSteps decides which parameters get a stepped selector in place
 * of a smooth dial.
 */
#include "tools/skingen/velmorin_skin.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <numbers>
#include <set>
#include <sstream>
#include <string>

#include "platform/gui/canvas.h"
#include "tools/skingen/drawing.h"

namespace skingen {

namespace {

constexpr double kPi = std::numbers::pi;

// The grid of a knob group: a cell per knob (the dial and its caption below it).
constexpr int32_t kCellWidth = 60;
// A dial of 40, a gap of 2 and a caption of 14 take 56 of these 70 pixels, which leaves 14 before
// the next row.
constexpr int32_t kCellHeight = 70;
// Serves both as the side of a frame in the strips and as the side of the knob's rectangle in the
// XML, so the two change together.
constexpr int32_t kKnobSize = 40;
// Applied left and right of the cells; GroupWidth counts it twice.
constexpr int32_t kGroupPadding = 8;
constexpr int32_t kGroupTitle = 28;  // the title bar above the first row of knobs
constexpr int32_t kCorner = 7;
// Frame i shows the value i / 63. The positions k / 7 of an eight-way selector therefore fall
// exactly on the frames 9k.
constexpr int32_t kKnobFrames = 64;

// A rectangle in whole panel pixels, measured from the panel's top left corner.
struct Box {
  int32_t x;
  int32_t y;
  int32_t w;
  int32_t h;
};

// The boxes that are not knob groups.
constexpr Box kTopBar = {0, 0, 1000, 44};
// Placed by hand to fit the groups: the filter envelope's box ends at 600 + 136 = 736, and a gap
// of 8 gives 744. The height 172 equals GroupHeight, and the right edge, 988, is shared with the
// boxes below. A change to the cell size or to a group's columns means working these numbers out
// again.
constexpr Box kDisplayBox = {744, 52, 244, 172};
constexpr Box kVoicesBox = {864, 232, 124, 172};
constexpr Box kModBox = {12, 412, 976, 84};
constexpr Box kPlayBox = {12, 504, 976, 104};

// The palette: a dark body, lighter boxes, a teal accent and an amber one for selectors.
constexpr Rgb kBodyTop = {0.16, 0.18, 0.21};
constexpr Rgb kBodyBottom = {0.09, 0.10, 0.12};
constexpr Rgb kBoxTop = {0.20, 0.22, 0.26};
constexpr Rgb kBoxBottom = {0.15, 0.16, 0.19};
constexpr Rgb kBoxEdge = {0.30, 0.33, 0.38};
constexpr Rgb kTeal = {0.25, 0.76, 0.79};
constexpr Rgb kAmber = {0.98, 0.66, 0.22};

// Gives text such as "[r:24 g:27 b:32 a:255]". Four ints at their longest, 11 characters each,
// need 58 bytes with the terminating zero, so the buffer cannot overflow.
std::string Rgba(int r, int g, int b, int a = 255) {
  char text[64];
  std::snprintf(text, sizeof text, "[r:%d g:%d b:%d a:%d]", r, g, b, a);
  return text;
}

// The same bound as in Rgba holds here, negative numbers included.
std::string Rect(int32_t x, int32_t y, int32_t w, int32_t h) {
  char text[64];
  std::snprintf(text, sizeof text, "[x:%d y:%d w:%d h:%d]", x, y, w, h);
  return text;
}

// Returns a whole element, which the callers put between the opening and closing tag of a style.
std::string Font(int size, bool bold) {
  std::string text =
      "<VFont name=\"font\" fontName=\"DejaVu Sans\" vSize=\"" + std::to_string(size) + "\"";
  if (bold) text += " weight=\"bold\"";
  return text + "/>";
}

// A box of the panel: a raised, rounded plate with a title strip.
void DrawBox(cairo_t* cr, const Box& box, bool titled) {
  // The half-pixel shift centres the one-pixel outline on pixel centres. Without it the line would
  // straddle two pixels and come out blurred.
  platform::gui::RoundRectPath(cr, box.x + 0.5, box.y + 0.5, box.w - 1, box.h - 1, kCorner);
  // The gradient keeps the path, and the stroke below outlines that same path and then clears it.
  FillGradient(cr, box.y, box.y + box.h, kBoxTop, kBoxBottom);
  cairo_set_line_width(cr, 1.0);
  SetColour(cr, kBoxEdge);
  cairo_stroke(cr);
  if (!titled) return;
  // The line fills pixel row 22 of the box, between the title text, which ends at row 20, and the
  // first dials at row 28.
  cairo_move_to(cr, box.x + 10, box.y + 22.5);
  cairo_line_to(cr, box.x + box.w - 10, box.y + 22.5);
  SetColour(cr, kTeal, 0.35);
  cairo_stroke(cr);
}

// Used for the painted plate and for the controls' positions alike, which keeps the two aligned.
Box GroupBox(const KnobGroup& group) {
  return {group.x, group.y, GroupWidth(group), GroupHeight(group)};
}

// Paints from back to front: body, top bar, boxes, then the screen inside the display box. A step
// moved earlier would be covered by the later ones.
Picture Background() {
  return Draw("vm_background.tga", kVelmorinWidth, kVelmorinHeight, false, [](cairo_t* cr) {
    // This first rectangle covers the whole image, which Draw requires of a picture without alpha.
    cairo_rectangle(cr, 0, 0, kVelmorinWidth, kVelmorinHeight);
    FillGradient(cr, 0, kVelmorinHeight, kBodyTop, kBodyBottom);
    // FillGradient leaves its path in place. Without this call the body's rectangle would join the
    // top bar's path, and the next fill would repaint the whole image with the bar's colours.
    cairo_new_path(cr);
    // The top bar: darker, with a thin accent line under it.
    cairo_rectangle(cr, kTopBar.x, kTopBar.y, kTopBar.w, kTopBar.h);
    FillGradient(cr, 0, kTopBar.h, {0.07, 0.08, 0.10}, {0.11, 0.12, 0.15});
    cairo_new_path(cr);
    // Half a pixel up from the bar's lower edge, so the accent line fills the bar's last row, 43,
    // and does not spill into the body.
    cairo_move_to(cr, 0, kTopBar.h - 0.5);
    cairo_line_to(cr, kVelmorinWidth, kTopBar.h - 0.5);
    cairo_set_line_width(cr, 1.0);
    SetColour(cr, kTeal, 0.6);
    cairo_stroke(cr);
    for (const KnobGroup& group : VelmorinGroups()) DrawBox(cr, GroupBox(group), true);
    for (const Box& box : {kDisplayBox, kVoicesBox, kModBox}) DrawBox(cr, box, true);
    // No title line, because the XML writes no group title for this box.
    DrawBox(cr, kPlayBox, false);
    // The visualiser's screen: a recessed dark glass.
    platform::gui::RoundRectPath(cr, kDisplayBox.x + 7.5, kDisplayBox.y + 27.5, kDisplayBox.w - 15,
                                 110, 4);
    // The colours run over the glass only, rows 28 to 138 of the box. The plot control is placed
    // at 9, 29 within the box, so a pixel of glass stays visible between it and the outline.
    FillGradient(cr, kDisplayBox.y + 28, kDisplayBox.y + 138, {0.04, 0.07, 0.08},
                 {0.02, 0.04, 0.05});
    SetColour(cr, {0.0, 0.0, 0.0});
    // Drawn with the line width of 1.0 that DrawBox left set on the context.
    cairo_stroke(cr);
  });
}

// One dial frame at value 0..1: a track arc with the value lit in the accent, a machined cap
// and a pointer. A selector has no arc but tick marks and an accent pointer.
void KnobFrame(cairo_t* cr, double y0, double value, bool selector) {
  // Frames touch in the strip and nothing clips them, so whatever is drawn must stay within 20
  // pixels of the centre or it would show in the neighbouring frame. The lit arc reaches 17 + 1.5
  // = 18.5, and the ticks with their round ends 19 + 0.75 = 19.75.
  const double size = kKnobSize;
  const double cx = size / 2;
  const double cy = y0 + size / 2;
  // Angles grow clockwise because y points down, so 0.75 pi is the lower left. The sweep of 1.5 pi
  // ends at the lower right, and value 0.5 gives 1.5 pi, which is straight up.
  const double start = 0.75 * kPi;
  const double angle = start + value * 1.5 * kPi;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (selector) {
    cairo_set_line_width(cr, 1.5);
    // Five ticks 67.5 degrees apart, with one at either end of the sweep. Their number is fixed
    // and does not follow the selector's count of choices.
    for (int32_t i = 0; i < 5; ++i) {
      const double a = start + i * 1.5 * kPi / 4;
      cairo_move_to(cr, cx + 16.5 * std::cos(a), cy + 16.5 * std::sin(a));
      cairo_line_to(cr, cx + 19.0 * std::cos(a), cy + 19.0 * std::sin(a));
    }
    SetColour(cr, {0.55, 0.58, 0.63});
    // The ticks were gathered as separate pieces of one path, so a single stroke draws them
    // together.
    cairo_stroke(cr);
  } else {
    cairo_set_line_width(cr, 3.0);
    cairo_arc(cr, cx, cy, 17.0, start, start + 1.5 * kPi);
    SetColour(cr, {0.07, 0.08, 0.09});
    cairo_stroke(cr);
    // At value 0 the arc has no length, and its round caps could still leave a teal dot at the
    // start. The next frame's value, 1 / 63 or about 0.016, is well above the limit.
    if (value > 0.001) {
      cairo_arc(cr, cx, cy, 17.0, start, angle);
      SetColour(cr, kTeal);
      cairo_stroke(cr);
    }
  }
  // The cap: a shadow, a radial body and a bright rim at the top.
  cairo_arc(cr, cx + 0.8, cy + 1.5, 13.0, 0, 2 * kPi);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, 13.0, 0, 2 * kPi);
  // The inner circle sits up and to the left of the centre, which makes the cap look lit from
  // there.
  cairo_pattern_t* body = cairo_pattern_create_radial(cx - 4, cy - 5, 1, cx, cy, 13);
  cairo_pattern_add_color_stop_rgb(body, 0, 0.52, 0.54, 0.58);
  cairo_pattern_add_color_stop_rgb(body, 0.7, 0.26, 0.27, 0.30);
  cairo_pattern_add_color_stop_rgb(body, 1, 0.15, 0.16, 0.18);
  cairo_set_source(cr, body);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(body);
  cairo_set_line_width(cr, 1.0);
  SetColour(cr, {0.05, 0.05, 0.06});
  cairo_stroke(cr);
  cairo_set_line_width(cr, 2.4);
  // The pointer lies on the cap: its outer end at 11.5 plus the round end of 1.2 stays inside the
  // cap's radius of 13. At value 0.5 it runs from cy - 4 up to cy - 11.5.
  cairo_move_to(cr, cx + 4.0 * std::cos(angle), cy + 4.0 * std::sin(angle));
  cairo_line_to(cr, cx + 11.5 * std::cos(angle), cy + 11.5 * std::sin(angle));
  if (selector) {
    SetColour(cr, kAmber);
  } else {
    cairo_set_source_rgb(cr, 0.95, 0.96, 0.97);
  }
  cairo_stroke(cr);
}

// Stacks the frames downwards into an image of 40 by 2560. Dividing by one less than the frame
// count makes the first frame show exactly 0 and the last exactly 1.
Picture KnobStrip(const char* name, bool selector) {
  return Draw(name, kKnobSize, kKnobSize * kKnobFrames, true, [selector](cairo_t* cr) {
    for (int32_t i = 0; i < kKnobFrames; ++i) {
      KnobFrame(cr, i * kKnobSize, static_cast<double>(i) / (kKnobFrames - 1), selector);
    }
  });
}

// The disc reaches 6.5 pixels from the centre of a 14-pixel image, so the corners stay transparent
// and the panel shows through round the lamp.
Picture Lamp(const char* name, bool on) {
  return Draw(name, 14, 14, true, [on](cairo_t* cr) {
    cairo_arc(cr, 7, 7, 6, 0, 2 * kPi);
    cairo_pattern_t* glass = cairo_pattern_create_radial(5.5, 5, 0.5, 7, 7, 6);
    if (on) {
      cairo_pattern_add_color_stop_rgb(glass, 0, 0.85, 1.0, 0.9);
      cairo_pattern_add_color_stop_rgb(glass, 1, 0.1, 0.75, 0.35);
    } else {
      cairo_pattern_add_color_stop_rgb(glass, 0, 0.25, 0.30, 0.28);
      cairo_pattern_add_color_stop_rgb(glass, 1, 0.06, 0.09, 0.08);
    }
    cairo_set_source(cr, glass);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(glass);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 0.02, 0.02, 0.03);
    cairo_stroke(cr);
  });
}

Picture WheelTrack() {
  return Draw("vm_wheel_track.tga", 26, 84, false, [](cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, 26, 84);
    // This image has no alpha, so the area round the groove is painted in the lower colour of the
    // boxes to blend with the plate the wheel stands on.
    SetColour(cr, kBoxBottom);
    cairo_fill(cr);
    platform::gui::RoundRectPath(cr, 3.5, 0.5, 19, 83, 5);
    FillGradient(cr, 0, 84, {0.03, 0.03, 0.04}, {0.10, 0.11, 0.12});
    SetColour(cr, {0.0, 0.0, 0.0});
    cairo_stroke(cr);
    cairo_move_to(cr, 13, 6);
    cairo_line_to(cr, 13, 78);
    cairo_set_line_width(cr, 1.0);
    SetColour(cr, kTeal, 0.25);
    cairo_stroke(cr);
  });
}

// As wide as the track. The wheel style names this one image for both of its knob states, so a
// thumb looks the same whether held or not.
Picture WheelThumb() {
  return Draw("vm_wheel_thumb.tga", 26, 14, false, [](cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, 26, 14);
    FillGradient(cr, 0, 14, {0.62, 0.64, 0.68}, {0.28, 0.29, 0.32});
    cairo_new_path(cr);
    cairo_move_to(cr, 3, 7.5);
    cairo_line_to(cr, 23, 7.5);
    cairo_set_line_width(cr, 2.0);
    SetColour(cr, kTeal);
    cairo_stroke(cr);
    cairo_rectangle(cr, 0.5, 0.5, 25, 13);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.06);
    cairo_stroke(cr);
  });
}

Picture Key(const char* name, int32_t width, int32_t height, const Rgb& top, const Rgb& bottom) {
  // The arguments are copied into the drawing function, though Draw runs it before returning.
  return Draw(name, width, height, false, [=](cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, width, height);
    FillGradient(cr, 0, height, top, bottom);
    cairo_new_path(cr);
    // The top edge lies above the image, so only the sides and the bottom get a line. With a
    // height of 92 the bottom edge is at 91.5 and fills the last row.
    cairo_rectangle(cr, 0.5, -1, width - 1, height + 0.5);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, 0.08, 0.08, 0.09);
    cairo_stroke(cr);
  });
}

// The XML of one knob group: its title, then a dial (or selector) and a caption per cell.
void WriteGroup(std::ostringstream& out, const KnobGroup& group) {
  const Box box = GroupBox(group);
  out << "  <CtrlLabel name=\"group " << group.title << "\" style=\"group\" rect=\""
      << Rect(box.x + 10, box.y + 4, box.w - 20, 16) << "\" text=\"" << group.title << "\"/>\n";
  for (size_t i = 0; i < group.parameters.size(); ++i) {
    const std::string name = group.parameters[i];
    // An empty name keeps its cell free but still counts as a place: in "Effects" index 10 is
    // empty, so "Level" at index 11 lands in the last column of the second row.
    if (name.empty()) continue;
    // Cells fill row by row. "Osc2 Wave" has index 6 of 6 columns, so it gets column 0 and row 1:
    // x = 12 + 8 = 20 and y = 52 + 28 + 70 = 150.
    const int32_t column = static_cast<int32_t>(i) % group.columns;
    const int32_t row = static_cast<int32_t>(i) / group.columns;
    const int32_t x = box.x + kGroupPadding + column * kCellWidth;
    const int32_t y = box.y + kGroupTitle + row * kCellHeight;
    // The name built here, such as "selector7", must match a style that VelmorinSkinXml has
    // written before the groups.
    const std::string style =
        IsSelectorParameter(name) ? "selector" + std::to_string(SelectorSteps(name)) : "dial";
    // The dial is centred in its cell, (60 - 40) / 2 = 10 pixels in, while the caption below uses
    // the full cell width and centres its text through its style.
    out << "  <CtrlKnob name=\"" << name << "\" style=\"" << style << "\" rect=\""
        << Rect(x + (kCellWidth - kKnobSize) / 2, y, kKnobSize, kKnobSize) << "\"/>\n";
    // The prefix keeps the label's name apart from the knob's, which is the bare parameter name.
    out << "  <CtrlLabel name=\"caption " << name << "\" style=\"caption\" rect=\""
        << Rect(x, y + kKnobSize + 2, kCellWidth, 14) << "\" text=\"" << name << "\"/>\n";
  }
}

void Button(std::ostringstream& out, const char* name, const char* style, const Box& r,
            const char* text) {
  out << "  <CtrlButton name=\"" << name << "\" style=\"" << style << "\" rect=\""
      << Rect(r.x, r.y, r.w, r.h) << "\" text=\"" << text << "\"/>\n";
}

void Label(std::ostringstream& out, const char* name, const char* style, const Box& r,
           const char* text) {
  out << "  <CtrlLabel name=\"" << name << "\" style=\"" << style << "\" rect=\""
      << Rect(r.x, r.y, r.w, r.h) << "\" text=\"" << text << "\"/>\n";
}

}  // namespace

// Built on the first call and kept for the program's life, so the returned reference stays valid.
// Names are listed row by row, and a group should hold at most twice its column count, since the
// boxes have room for two rows. The positions leave 8 pixels between neighbours: "Oscillators"
// ends at 12 + 376 = 388 and "Filter" starts at 396. Changing a column count moves that edge, so
// the x of the groups to its right must follow.
const std::vector<KnobGroup>& VelmorinGroups() {
  static const std::vector<KnobGroup> kGroups = {
      {"Oscillators",
       12,
       52,
       6,
       {"Osc1 Wave", "Osc1 PW", "Osc1 Level", "Noise", "Glide", "Hold Pedal", "Osc2 Wave",
        "Osc2 PW", "Osc2 Level", "Osc2 Oct", "Osc2 Semi", "Osc2 Fine"}},
      {"Filter", 396, 52, 3, {"Cutoff", "Reso", "Flt Drive", "Flt Key", "Flt Env", "Flt LFO"}},
      {"Filter envelope", 600, 52, 2, {"Flt Atk", "Flt Dec", "Flt Sus", "Flt Rel"}},
      {"Amp envelope", 12, 232, 4, {"Attack", "Decay", "Sustain", "Release", "Velocity"}},
      {"LFO", 276, 232, 3, {"LFO Shape", "LFO Sync", "LFO Rate", "Vib Depth", "LFO PWM"}},
      {"Effects",
       480,
       232,
       6,
       {"Chorus Rate", "Chorus Depth", "Chorus Mix", "Delay Time", "Delay Fdbk", "Delay Mix",
        "Reverb Size", "Reverb Decay", "Reverb Damp", "Reverb Mix", "", "Level"}},
  };
  return kGroups;
}

// Six columns give 16 + 360 = 376, two give 136.
int32_t GroupWidth(const KnobGroup& group) {
  return 2 * kGroupPadding + group.columns * kCellWidth;
}

// The result is 28 + 140 + 4 = 172, a number repeated by hand in the display and voices boxes.
int32_t GroupHeight(const KnobGroup& /*group*/) {
  // Every group has two rows, so that the boxes of a row line up.
  return kGroupTitle + 2 * kCellHeight + 4;
}

bool IsSelectorParameter(const std::string& name) { return SelectorSteps(name) > 0; }

// The choices of the machine's selectors: the oscillators' eight waves, the LFO's fifteen
// shapes and its two rate modes.
int32_t SelectorSteps(const std::string& name) {
  // The result is the number of steps between the choices, one less than their count. Eight waves
  // give 7, so neighbouring choices lie 1 / 7 apart on the knob's 0 to 1.
  if (name == "Osc1 Wave" || name == "Osc2 Wave") return 7;
  if (name == "LFO Shape") return 14;
  if (name == "LFO Sync") return 1;
  // Zero marks an ordinary dial, and an empty name ends here too.
  return 0;
}

// Builds the document in one pass: the styles, then one panel element that stays open while the
// controls are written into it. The style names used by the controls further down must match those
// written here, letter for letter.
std::string VelmorinSkinXml() {
  std::ostringstream out;
  out << "<root>\n";
  // The styles come first: a control finds its style by name when it is read.
  out << "<CtrlPanelStyle name=\"main\" imBackground=\"vm_background.tga\" colFill=\""
      << Rgba(24, 27, 32) << "\" colBorder=\"" << Rgba(24, 27, 32) << "\"/>\n";
  out << "<CtrlLabelStyle name=\"brand\" colText=\"" << Rgba(230, 236, 240) << "\">"
      << Font(20, true) << "</CtrlLabelStyle>\n";
  out << "<CtrlLabelStyle name=\"tagline\" colText=\"" << Rgba(110, 190, 196) << "\">"
      << Font(10, false) << "</CtrlLabelStyle>\n";
  out << "<CtrlLabelStyle name=\"group\" colText=\"" << Rgba(120, 205, 210) << "\">"
      << Font(11, true) << "</CtrlLabelStyle>\n";
  out << "<CtrlLabelStyle name=\"caption\" centeredText=\"true\" colText=\"" << Rgba(196, 202, 212)
      << "\">" << Font(9, false) << "</CtrlLabelStyle>\n";
  out << "<CtrlLabelStyle name=\"small\" colText=\"" << Rgba(160, 168, 180) << "\">"
      << Font(9, false) << "</CtrlLabelStyle>\n";
  out << "<CtrlKnobStyle name=\"dial\" imKnobNormal=\"vm_knob.tga\" optXFineBehaviour=\"true\"/>\n";
  // A selector's style for each count of steps: a wheel notch, also a fine one, moves the
  // knob by one step (the notch moves it by one over the scaler).
  std::set<int32_t> counts;
  // Collecting the counts in a set writes a style once even when parameters share it: both
  // oscillator waves give 7. With the present table the set holds 1, 7 and 14.
  for (const KnobGroup& group : VelmorinGroups()) {
    for (const char* name : group.parameters) {
      if (IsSelectorParameter(name)) counts.insert(SelectorSteps(name));
    }
  }
  for (const int32_t steps : counts) {
    out << "<CtrlKnobStyle name=\"selector" << steps
        << "\" imKnobNormal=\"vm_selector.tga\" macroValueScaler=\"" << steps
        << "\" microValueScaler=\"" << steps << "\"/>\n";
  }
  out << "<CtrlButtonStyle name=\"button\" optMomentary=\"true\" optDrawText=\"true\" colFillOff=\""
      << Rgba(44, 49, 57) << "\" colFillOn=\"" << Rgba(64, 190, 198) << "\" colTextOff=\""
      << Rgba(214, 220, 228) << "\" colTextOn=\"" << Rgba(12, 16, 20) << "\" colBorder=\""
      << Rgba(78, 86, 98) << "\">" << Font(10, false) << "</CtrlButtonStyle>\n";
  // "Options" stays down while the preferences are shown: a button that keeps its state.
  out << "<CtrlButtonStyle name=\"toggle\" optMomentary=\"false\" optDrawText=\"true\" "
         "colFillOff=\""
      << Rgba(44, 49, 57) << "\" colFillOn=\"" << Rgba(64, 190, 198) << "\" colTextOff=\""
      << Rgba(214, 220, 228) << "\" colTextOn=\"" << Rgba(12, 16, 20) << "\" colBorder=\""
      << Rgba(78, 86, 98) << "\">" << Font(10, false) << "</CtrlButtonStyle>\n";
  // Lit in the amber of the selectors, 250, 168, 56 being kAmber in bytes, so a chosen slot stands
  // apart from the teal command buttons.
  out << "<CtrlButtonStyle name=\"slot\" optMomentary=\"false\" optDrawText=\"true\" colFillOff=\""
      << Rgba(38, 42, 49) << "\" colFillOn=\"" << Rgba(250, 168, 56) << "\" colTextOff=\""
      << Rgba(200, 206, 214) << "\" colTextOn=\"" << Rgba(20, 16, 10) << "\" colBorder=\""
      << Rgba(78, 86, 98) << "\">" << Font(9, false) << "</CtrlButtonStyle>\n";
  // Shared by the info line and the two count boxes, so a change here shows in all three.
  out << "<CtrlTextBoxStyle name=\"display\" centeredText=\"true\" colBackground=\""
      << Rgba(12, 15, 18) << "\" colBorder=\"" << Rgba(70, 78, 90) << "\" colText=\""
      << Rgba(150, 232, 236) << "\">" << Font(11, false) << "</CtrlTextBoxStyle>\n";
  // The preset's name: the same look, renamed in place by a double click.
  out << "<CtrlTextBoxStyle name=\"nameEdit\" optEditable=\"true\" centeredText=\"true\" "
         "colBackground=\""
      << Rgba(12, 15, 18) << "\" colBorder=\"" << Rgba(70, 78, 90) << "\" colText=\""
      << Rgba(150, 232, 236) << "\">" << Font(11, false) << "</CtrlTextBoxStyle>\n";
  out << "<CtrlTextBoxStyle name=\"slotbox\" centeredText=\"true\" colBackground=\""
      << Rgba(14, 16, 20) << "\" colBorder=\"" << Rgba(56, 62, 72) << "\" colText=\""
      << Rgba(190, 198, 208) << "\">" << Font(9, false) << "</CtrlTextBoxStyle>\n";
  // The MIDI lamp flashes and fades; the audio lamp stays lit while the audio runs.
  out << "<CtrlIndicatorStyle name=\"lamp\" imOff=\"vm_lamp_off.tga\" imOn=\"vm_lamp_on.tga\" "
         "optAnimate=\"true\"/>\n";
  // Uses the same two images as "lamp" and differs only in the animation option.
  out << "<CtrlIndicatorStyle name=\"steadyLamp\" imOff=\"vm_lamp_off.tga\" "
         "imOn=\"vm_lamp_on.tga\" optAnimate=\"false\"/>\n";
  // Wheels rise with their value.
  out << "<CtrlSliderStyle name=\"wheel\" imBackingStrip=\"vm_wheel_track.tga\" "
         "imKnobOff=\"vm_wheel_thumb.tga\" imKnobOn=\"vm_wheel_thumb.tga\" "
         "optFlipDirection=\"true\"/>\n";

  // The panel starts at 0, 0 and has the size of the background image, so box coordinates from the
  // drawing code can be used for controls unchanged.
  out << "<CtrlPanel name=\"MainPanel\" style=\"main\" rect=\""
      << Rect(0, 0, kVelmorinWidth, kVelmorinHeight) << "\">\n";
  // The top bar: the name, the preset bar and the commands.
  Label(out, "brand", "brand", {16, 7, 160, 26}, "VELMORIN");
  Label(out, "tagline", "tagline", {160, 16, 120, 14}, "polyphonic synthesizer");
  Button(out, "PresetPrev", "button", {300, 10, 26, 24}, "<");
  // Written out by hand, since the helpers above produce only buttons and labels. The name field
  // runs from 330 to 580 and leaves 4 pixels to the arrow button on either side.
  out << "  <CtrlTextBox name=\"PresetName\" style=\"nameEdit\" rect=\"" << Rect(330, 10, 250, 24)
      << "\"/>\n";
  Button(out, "PresetNext", "button", {584, 10, 26, 24}, ">");
  Button(out, "PresetLoad", "button", {620, 10, 60, 24}, "Load");
  Button(out, "PresetSave", "button", {684, 10, 60, 24}, "Save");
  Button(out, "Options", "toggle", {780, 10, 64, 24}, "Options");
  Button(out, "AboutButton", "button", {848, 10, 64, 24}, "About");
  // Ends at 916 + 72 = 988, in line with the right edge of the boxes below.
  Button(out, "TevrandButton", "button", {916, 10, 72, 24}, "Tevrand");

  // Reads the same table that Background painted the plates from, so a new group appears in both
  // without further code.
  for (const KnobGroup& group : VelmorinGroups()) WriteGroup(out, group);

  // The display: the visualiser and the info line that names what is under the mouse.
  Label(out, "group Display", "group", {kDisplayBox.x + 10, kDisplayBox.y + 4, 200, 16}, "Display");
  out << "  <CtrlPlot name=\"Visualiser\" rect=\""
      << Rect(kDisplayBox.x + 9, kDisplayBox.y + 29, kDisplayBox.w - 18, 107) << "\"/>\n";
  // Starts at row 142 of the box, just below the painted screen, whose edge is at 137.5.
  out << "  <CtrlTextBox name=\"ContextInfo\" style=\"display\" rect=\""
      << Rect(kDisplayBox.x + 8, kDisplayBox.y + 142, kDisplayBox.w - 16, 22) << "\"/>\n";

  // Voices: the counts and the two lamps.
  const Box v = kVoicesBox;
  Label(out, "group Voices", "group", {v.x + 10, v.y + 4, 100, 16}, "Voices");
  Label(out, "caption VoiceCount", "small", {v.x + 12, v.y + 30, 100, 14}, "Polyphony");
  out << "  <CtrlCountBox name=\"VoiceCount\" style=\"display\" rect=\""
      << Rect(v.x + 12, v.y + 46, 100, 22) << "\"/>\n";
  Label(out, "caption UnisonCount", "small", {v.x + 12, v.y + 74, 100, 14}, "Unison");
  out << "  <CtrlCountBox name=\"UnisonCount\" style=\"display\" rect=\""
      << Rect(v.x + 12, v.y + 90, 100, 22) << "\"/>\n";
  // The rectangle has the lamp image's own size, 14 by 14.
  out << "  <CtrlIndicator name=\"midiIndicator\" style=\"lamp\" rect=\""
      << Rect(v.x + 14, v.y + 124, 14, 14) << "\"/>\n";
  Label(out, "caption midiIndicator", "small", {v.x + 34, v.y + 124, 60, 14}, "MIDI");
  out << "  <CtrlIndicator name=\"audioStreamIndicator\" style=\"steadyLamp\" rect=\""
      << Rect(v.x + 14, v.y + 146, 14, 14) << "\"/>\n";
  Label(out, "caption audioStreamIndicator", "small", {v.x + 34, v.y + 146, 60, 14}, "Audio");

  // Modulation: the selection buttons and each slot's source and scale.
  const Box m = kModBox;
  Label(out, "group Modulation", "group", {m.x + 10, m.y + 4, 300, 16},
        "Modulation slots: source and scale");
  Button(out, "ModSelNone", "slot", {m.x + 10, m.y + 28, 66, 18}, "Off");
  // The slot number becomes part of the control names, "ModSel1" to "ModSel8" and likewise for the
  // source and scale boxes.
  for (int32_t s = 1; s <= 8; ++s) {
    // Columns repeat every 111 pixels, 104 for the control and 7 between. Slot 8 starts at 84 +
    // 777 = 861 and ends at 965, inside the box's width of 976.
    const int32_t x = m.x + 84 + (s - 1) * 111;
    char name[32];
    char text[32];
    std::snprintf(name, sizeof name, "ModSel%d", s);
    std::snprintf(text, sizeof text, "Slot %d", s);
    Button(out, name, "slot", {x, m.y + 28, 104, 18}, text);
    // The buffer is used again for the next name, which works because Button has already written
    // the previous one to the stream.
    std::snprintf(name, sizeof name, "Source%d", s);
    out << "  <CtrlTextBox name=\"" << name << "\" style=\"slotbox\" rect=\""
        << Rect(x, m.y + 48, 104, 15) << "\"/>\n";
    std::snprintf(name, sizeof name, "Scale%d", s);
    out << "  <CtrlTextBox name=\"" << name << "\" style=\"slotbox\" rect=\""
        << Rect(x, m.y + 65, 104, 15) << "\"/>\n";
  }

  // Playing: the wheels and the keyboard.
  const Box p = kPlayBox;
  // The size 26 by 84 is that of the track image and has to change with it.
  out << "  <CtrlSlider name=\"PitchWheel\" style=\"wheel\" rect=\""
      << Rect(p.x + 8, p.y + 6, 26, 84) << "\"/>\n";
  // Wider than the wheel but centred on it: 2 + 19 and 8 + 13 both give 21.
  Label(out, "caption PitchWheel", "caption", {p.x + 2, p.y + 90, 38, 12}, "Pitch");
  out << "  <CtrlSlider name=\"ModWheel\" style=\"wheel\" rect=\""
      << Rect(p.x + 40, p.y + 6, 26, 84) << "\"/>\n";
  Label(out, "caption ModWheel", "caption", {p.x + 34, p.y + 90, 38, 12}, "Mod");
  // The width leaves 8 pixels at the right end of the box, 76 + 892 = 968 of 976. The height of 92
  // equals that of the white key images.
  out << "  <CtrlKeyboard name=\"Keyboard\" rect=\"" << Rect(p.x + 76, p.y + 6, p.w - 84, 92)
      << "\"/>\n";
  out << "</CtrlPanel>\n</root>\n";
  return out.str();
}

// The names passed here are those the XML refers to, so renaming an image means changing the style
// that names it as well.
std::vector<Picture> DrawVelmorinImages() {
  std::vector<Picture> pictures;
  pictures.push_back(Background());
  pictures.push_back(KnobStrip("vm_knob.tga", false));
  pictures.push_back(KnobStrip("vm_selector.tga", true));
  pictures.push_back(Lamp("vm_lamp_off.tga", false));
  pictures.push_back(Lamp("vm_lamp_on.tga", true));
  pictures.push_back(WheelTrack());
  pictures.push_back(WheelThumb());
  // The keyboard's default style reads its keys under these names.
  pictures.push_back(Key("keyboard_whiteKey.tga", 22, 92, {0.86, 0.87, 0.86}, {0.99, 0.99, 0.97}));
  // Pressed keys have the size of their released counterparts and differ only in colour, here a
  // teal tint.
  pictures.push_back(
      Key("keyboard_whiteKey_pressed.tga", 22, 92, {0.45, 0.78, 0.80}, {0.70, 0.90, 0.91}));
  pictures.push_back(Key("keyboard_blackKey.tga", 13, 56, {0.04, 0.04, 0.05}, {0.26, 0.27, 0.30}));
  pictures.push_back(
      Key("keyboard_blackKey_pressed.tga", 13, 56, {0.10, 0.35, 0.37}, {0.25, 0.60, 0.62}));
  return pictures;
}

}  // namespace skingen
