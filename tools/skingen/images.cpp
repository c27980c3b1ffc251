#include "tools/skingen/images.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <numbers>

#include "platform/gui/canvas.h"
#include "tools/skingen/drawing.h"

namespace skingen {

namespace {

constexpr double kPi = std::numbers::pi;

// The demo panel's colour, behind every image without alpha that is not keyed.
constexpr Rgb kPanel = {200 / 255.0, 200 / 255.0, 205 / 255.0};
constexpr Rgb kAccent = {1.0, 0.55, 0.1};

// One knob frame of `size` at (x0, y0) showing `value` (0..1) over 270 degrees, clockwise
// from the lower left. Without alpha the frame's corners are the key green (a knob keys its
// strips' frames) and nothing is blended, so the key stays exact; a single frame is drawn
// as it is, so its corners are the panel's colour.
void KnobFrame(cairo_t* cr, double x0, double y0, double size, double value, bool alpha,
               bool keyed) {
  if (!alpha) {
    cairo_set_antialias(cr, keyed ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
    if (keyed) {
      cairo_set_source_rgb(cr, 0, 128 / 255.0, 0);
    } else {
      SetColour(cr, kPanel);
    }
    cairo_rectangle(cr, x0, y0, size, size);
    cairo_fill(cr);
  }
  const double cx = x0 + size / 2;
  const double cy = y0 + size / 2;
  const double start = 0.75 * kPi;  // cairo angles run clockwise on the screen
  const double angle = start + value * 1.5 * kPi;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, size * 0.07);
  cairo_arc(cr, cx, cy, size * 0.45, start, start + 1.5 * kPi);
  SetColour(cr, {0.25, 0.25, 0.28});
  cairo_stroke(cr);
  if (value > 0) {
    cairo_arc(cr, cx, cy, size * 0.45, start, angle);
    SetColour(cr, kAccent);
    cairo_stroke(cr);
  }
  cairo_arc(cr, cx, cy, size * 0.36, 0, 2 * kPi);
  cairo_pattern_t* body = cairo_pattern_create_radial(cx - size * 0.1, cy - size * 0.1, size * 0.05,
                                                      cx, cy, size * 0.36);
  cairo_pattern_add_color_stop_rgb(body, 0, 0.62, 0.63, 0.68);
  cairo_pattern_add_color_stop_rgb(body, 1, 0.16, 0.17, 0.2);
  cairo_set_source(cr, body);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(body);
  cairo_set_line_width(cr, 1.0);
  SetColour(cr, {0.05, 0.05, 0.06});
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, std::max(1.0, size * 0.07));
  cairo_move_to(cr, cx + size * 0.1 * std::cos(angle), cy + size * 0.1 * std::sin(angle));
  cairo_line_to(cr, cx + size * 0.32 * std::cos(angle), cy + size * 0.32 * std::sin(angle));
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_stroke(cr);
}

// A vertical strip of `count` square frames of `size`, evenly spread over 0..1 (one frame
// shows the middle).
Picture KnobStrip(int32_t count, int32_t size, bool alpha) {
  const std::string name =
      "knob_" + std::to_string(count) + (alpha ? "_alpha" : "") + std::string(".tga");
  return Draw(name.c_str(), size, size * count, alpha, [&](cairo_t* cr) {
    for (int32_t k = 0; k < count; ++k) {
      const double value = count == 1 ? 0.5 : static_cast<double>(k) / (count - 1);
      KnobFrame(cr, 0, k * size, size, value, alpha, count > 1);
    }
  });
}

// A push button face: raised, pressed (lit) or under the pointer.
Picture Button(const char* name, const Rgb& top, const Rgb& bottom, const Rgb& border) {
  return Draw(name, 60, 24, false, [&](cairo_t* cr) {
    SetColour(cr, kPanel);
    cairo_paint(cr);
    platform::gui::RoundRectPath(cr, 0.5, 0.5, 59, 23, 5);
    FillGradient(cr, 0, 24, top, bottom);
    SetColour(cr, border);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  });
}

// Eight frames of a lamp button going from dark to lit, stacked.
Picture AnimatedButtonStrip() {
  return Draw("animated_button.tga", 60, 24 * 8, false, [](cairo_t* cr) {
    SetColour(cr, kPanel);
    cairo_paint(cr);
    for (int k = 0; k < 8; ++k) {
      const double y = k * 24;
      const double t = k / 7.0;
      platform::gui::RoundRectPath(cr, 0.5, y + 0.5, 59, 23, 5);
      FillGradient(cr, y, y + 24, {0.35, 0.35, 0.38}, {0.2, 0.2, 0.22});
      SetColour(cr, {0.08, 0.08, 0.1});
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      cairo_arc(cr, 30, y + 12, 7, 0, 2 * kPi);
      SetColour(cr, Mix({0.3, 0.08, 0.05}, {1.0, 0.75, 0.2}, t));
      cairo_fill(cr);
    }
  });
}

// Ten frames of a dot going round, side by side.
Picture AnimationStrip() {
  return Draw("animation_10.tga", 32 * 10, 32, true, [](cairo_t* cr) {
    for (int k = 0; k < 10; ++k) {
      for (int d = 0; d < 10; ++d) {
        const double a = 2 * kPi * d / 10 - kPi / 2;
        const bool lit = d == k;
        cairo_arc(cr, k * 32 + 16 + 11 * std::cos(a), 16 + 11 * std::sin(a), lit ? 3.5 : 2, 0,
                  2 * kPi);
        SetColour(cr, lit ? kAccent : Rgb{0.3, 0.3, 0.33});
        cairo_fill(cr);
      }
    }
  });
}

// A vertical slider's groove, as tall as the demo's sliders.
Picture SliderTrack() {
  return Draw("slider_track.tga", 20, 140, false, [](cairo_t* cr) {
    SetColour(cr, kPanel);
    cairo_paint(cr);
    platform::gui::RoundRectPath(cr, 7, 2, 6, 136, 3);
    SetColour(cr, {0.15, 0.15, 0.17});
    cairo_fill(cr);
    for (int i = 0; i <= 10; ++i) {
      cairo_rectangle(cr, 1, 8 + i * 12.4, 4, 1);
      cairo_rectangle(cr, 15, 8 + i * 12.4, 4, 1);
    }
    SetColour(cr, {0.4, 0.4, 0.45});
    cairo_fill(cr);
  });
}

// A slider cap with alpha; lit while the slider is dragged.
Picture SliderKnob(const char* name, int32_t height, const Rgb& top, const Rgb& bottom) {
  return Draw(name, 20, height, true, [&](cairo_t* cr) {
    platform::gui::RoundRectPath(cr, 0.5, 0.5, 19, height - 1, 5);
    FillGradient(cr, 0, height, top, bottom);
    SetColour(cr, {0.05, 0.05, 0.06});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_rectangle(cr, 3, height / 2.0 - 0.5, 14, 1);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
  });
}

// A level bar's segments, dark (empty) or lit from green to red (full).
Picture LevelStrip(const char* name, bool lit) {
  return Draw(name, 16, 120, false, [lit](cairo_t* cr) {
    SetColour(cr, {0.1, 0.1, 0.11});
    cairo_paint(cr);
    for (int i = 0; i < 20; ++i) {
      const double t = 1.0 - i / 19.0;  // the top is the loudest
      const Rgb colour = t < 0.7 ? Mix({0.1, 0.8, 0.2}, {0.95, 0.9, 0.1}, t / 0.7)
                                 : Mix({0.95, 0.9, 0.1}, {0.95, 0.15, 0.1}, (t - 0.7) / 0.3);
      cairo_rectangle(cr, 2, 1 + i * 6, 12, 4);
      SetColour(cr, lit ? colour : Mix(colour, {0.1, 0.1, 0.11}, 0.8));
      cairo_fill(cr);
    }
  });
}

// A needle meter's face: a scale from the needle's 0 (142.5 degrees) to its 1 (42 degrees)
// round the centre.
Picture MeterBackground() {
  return Draw("meter_background.tga", 120, 80, false, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0.96, 0.93, 0.82);
    cairo_paint(cr);
    cairo_rectangle(cr, 0.5, 0.5, 119, 79);
    SetColour(cr, {0.2, 0.2, 0.2});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (int i = 0; i <= 10; ++i) {
      const double degrees = 142.5 - i * (142.5 - 42.0) / 10;
      const double a = -degrees * kPi / 180;
      const double inner = i % 5 == 0 ? 30 : 34;
      cairo_move_to(cr, 60 + inner * std::cos(a), 40 + inner * std::sin(a));
      cairo_line_to(cr, 60 + 39 * std::cos(a), 40 + 39 * std::sin(a));
      SetColour(cr, i >= 8 ? Rgb{0.8, 0.1, 0.1} : Rgb{0.15, 0.15, 0.15});
      cairo_stroke(cr);
    }
    cairo_arc(cr, 60, 40, 3, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_fill(cr);
  });
}

// Keyboard keys, drawn scaled into each key's rectangle by the keyboard view.
Picture Key(const char* name, int32_t width, int32_t height, const Rgb& top, const Rgb& bottom) {
  return Draw(name, width, height, false, [&](cairo_t* cr) {
    SetColour(cr, {0.1, 0.1, 0.1});
    cairo_paint(cr);
    platform::gui::RoundRectPath(cr, 1, -4, width - 2, height + 3, 3);
    FillGradient(cr, 0, height, top, bottom);
    cairo_new_path(cr);
  });
}

}  // namespace

std::vector<Picture> DrawAll() {
  std::vector<Picture> pictures;
  for (int32_t count : {1, 3, 10, 32}) {
    for (bool alpha : {false, true}) pictures.push_back(KnobStrip(count, 40, alpha));
  }
  pictures.push_back(
      Button("button_up.tga", {0.85, 0.85, 0.88}, {0.6, 0.6, 0.64}, {0.2, 0.2, 0.22}));
  pictures.push_back(
      Button("button_down.tga", {1.0, 0.7, 0.3}, {0.85, 0.45, 0.1}, {0.3, 0.15, 0.05}));
  pictures.push_back(
      Button("button_over.tga", {0.95, 0.95, 0.97}, {0.7, 0.7, 0.74}, {0.2, 0.2, 0.22}));
  pictures.push_back(AnimatedButtonStrip());
  pictures.push_back(AnimationStrip());
  pictures.push_back(SliderTrack());
  pictures.push_back(SliderKnob("slider_knob.tga", 16, {0.8, 0.8, 0.84}, {0.45, 0.45, 0.5}));
  pictures.push_back(SliderKnob("slider_knob_on.tga", 16, {1.0, 0.75, 0.35}, {0.85, 0.45, 0.1}));
  pictures.push_back(SliderKnob("slider_thumb.tga", 48, {0.8, 0.8, 0.84}, {0.45, 0.45, 0.5}));
  pictures.push_back(LevelStrip("level_empty.tga", false));
  pictures.push_back(LevelStrip("level_full.tga", true));
  pictures.push_back(MeterBackground());
  pictures.push_back(Key("keyboard_whiteKey.tga", 24, 120, {0.88, 0.88, 0.86}, {1.0, 1.0, 0.98}));
  pictures.push_back(
      Key("keyboard_whiteKey_pressed.tga", 24, 120, {0.7, 0.72, 0.78}, {0.82, 0.84, 0.9}));
  pictures.push_back(Key("keyboard_blackKey.tga", 14, 72, {0.05, 0.05, 0.06}, {0.3, 0.3, 0.32}));
  pictures.push_back(
      Key("keyboard_blackKey_pressed.tga", 14, 72, {0.2, 0.2, 0.24}, {0.45, 0.45, 0.5}));
  return pictures;
}

bool WriteTga(const Picture& picture, const std::string& path) {
  if (picture.width <= 0 || picture.height <= 0 || picture.width > 0xffff ||
      picture.height > 0xffff ||
      picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height) {
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const int bytes = picture.alpha ? 4 : 3;
  unsigned char header[18] = {};
  header[2] = 2;  // uncompressed true colour
  header[12] = static_cast<unsigned char>(picture.width & 0xff);
  header[13] = static_cast<unsigned char>(picture.width >> 8);
  header[14] = static_cast<unsigned char>(picture.height & 0xff);
  header[15] = static_cast<unsigned char>(picture.height >> 8);
  header[16] = static_cast<unsigned char>(bytes * 8);
  header[17] = picture.alpha ? 8 : 0;  // alpha bits; rows from the bottom
  bool ok = std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
  std::vector<unsigned char> row(static_cast<size_t>(picture.width) * bytes);
  for (int32_t y = picture.height - 1; ok && y >= 0; --y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint32_t p = picture.pixels[static_cast<size_t>(y) * picture.width + x];
      unsigned char* out = &row[static_cast<size_t>(x) * bytes];
      out[0] = p & 0xff;
      out[1] = (p >> 8) & 0xff;
      out[2] = (p >> 16) & 0xff;
      if (picture.alpha) out[3] = p >> 24;
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  static const char kSignature[] = "TRUEVISION-XFILE.";  // with its terminating zero
  unsigned char footer[26] = {};
  std::copy(kSignature, kSignature + sizeof(kSignature), footer + 8);
  ok = ok && std::fwrite(footer, 1, sizeof(footer), file) == sizeof(footer);
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

}  // namespace skingen
