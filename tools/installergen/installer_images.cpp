/*
 * Draws the pictures of an installer window with cairo and packs a picture into an icon file. Each
 * drawing function hands skingen's Draw a name, a size, an alpha flag and a callback that paints,
 * and gets a Picture back; small helpers share the shapes that differ only in colour or symbol.
 * DrawInstallerImages collects the window's pictures in a list. The window icon is not in that
 * list: DrawWindowIcon returns it separately, and WriteIco turns a Picture's pixels into the bytes
 * of an .ico file.
 */
#include "tools/installergen/installer_images.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"
#include "tools/skingen/drawing.h"

namespace installergen {

namespace {

using skingen::Draw;
using skingen::FillGradient;
using skingen::Picture;
using skingen::Rgb;
using skingen::SetColour;

constexpr Rgb kInk = {0.16, 0.18, 0.22};
// Shared by the plain button, the check boxes and the background's separators, so a change here
// recolours them together.
constexpr Rgb kEdge = {0.45, 0.49, 0.56};

// A button face of the window's buttons (75 by 23), over the bottom bar's colour.
Picture ButtonFace(const char* name, const Rgb& top, const Rgb& bottom, const Rgb& edge) {
  return Draw(name, 75, 23, false, [&](cairo_t* cr) {
    // The picture has no alpha, so the corners outside the rounded face need a colour: this is
    // about the middle of the bottom bar's gradient in Background.
    SetColour(cr, {0.86, 0.88, 0.91});
    cairo_paint(cr);
    // Half-pixel coordinates make the 1-wide outline cover whole pixels: from 0.5 to 74.5 across,
    // the stroke reaches exactly 0 to 75.
    platform::gui::RoundRectPath(cr, 0.5, 0.5, 74, 22, 4);
    FillGradient(cr, 0, 23, top, bottom);
    SetColour(cr, edge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  });
}

// The window: a light page area, the stage column on the left, the button bar at the bottom.
Picture Background() {
  return Draw("InstallerBackground.tga", 600, 400, false, [](cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, 600, 400);
    FillGradient(cr, 0, 400, {0.99, 0.99, 1.0}, {0.94, 0.95, 0.97});
    // The filled rectangle is still the current path; without this the next gradient would paint
    // over it as well.
    cairo_new_path(cr);
    // The column is 130 wide and the bar starts at 360. installer-drive builds its page
    // coordinates on the same 130 and clicks buttons at y 379, so a new layout must be carried
    // over there.
    cairo_rectangle(cr, 0, 0, 130, 360);
    FillGradient(cr, 0, 360, {0.90, 0.93, 0.97}, {0.82, 0.86, 0.92});
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 360, 600, 40);
    FillGradient(cr, 360, 400, {0.88, 0.90, 0.93}, {0.84, 0.86, 0.90});
    cairo_new_path(cr);
    cairo_set_line_width(cr, 1);
    // The separators come after all three fills, which would otherwise cover half of each line.
    SetColour(cr, kEdge, 0.6);
    cairo_move_to(cr, 0, 360.5);
    cairo_line_to(cr, 600, 360.5);
    cairo_move_to(cr, 129.5, 0);
    cairo_line_to(cr, 129.5, 360);
    cairo_stroke(cr);
  });
}

// A round stage mark with a symbol drawn by `symbol` in white.
template <class SymbolFn>
Picture StageMark(const char* name, const Rgb& fill, const Rgb& edge, SymbolFn symbol) {
  const double size = kStageMarkSize;
  return Draw(name, kStageMarkSize, kStageMarkSize, true, [&](cairo_t* cr) {
    // The radius stops 1 short of the picture's edge, leaving room for the outline's outer half.
    cairo_arc(cr, size / 2, size / 2, size / 2 - 1, 0, 2 * std::numbers::pi);
    SetColour(cr, fill);
    cairo_fill_preserve(cr);
    SetColour(cr, edge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The symbol starts with an empty path, since the stroke consumed the circle, and with white
    // as the source. The symbols passed in use fixed coordinates centred on 8, 8, so they do not
    // follow a change of kStageMarkSize.
    symbol(cr);
  });
}

// A check-box face (15 by 15), ticked or not.
Picture CheckBox(const char* name, bool ticked) {
  return Draw(name, 15, 15, false, [ticked](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_rectangle(cr, 0.5, 0.5, 14, 14);
    SetColour(cr, kEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (!ticked) return;
    cairo_move_to(cr, 3.5, 7.5);
    cairo_line_to(cr, 6.5, 11);
    cairo_line_to(cr, 11.5, 3.5);
    SetColour(cr, kInk);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  });
}

// The sample install's splash picture: the product's name on a dark band of colour.
Picture Splash() {
  return Draw("Splash.tga", 400, 240, false, [](cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, 400, 240);
    FillGradient(cr, 0, 240, {0.13, 0.20, 0.33}, {0.05, 0.08, 0.15});
    cairo_new_path(cr);
    cairo_set_line_width(cr, 2);
    for (int i = 0; i < 5; ++i) {
      // Five curves, each 9 lower, flatter and fainter than the last: the first starts at 150 with
      // opacity 0.55, the fifth at 186 with 0.19.
      const double y = 150 + i * 9;
      cairo_move_to(cr, 0, y);
      cairo_curve_to(cr, 130, y - 40 + i * 6, 270, y + 30 - i * 4, 400, y - 12);
      SetColour(cr, {0.36, 0.55, 0.86}, 0.55 - i * 0.09);
      cairo_stroke(cr);
    }
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 44);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 36, 96);
    cairo_show_text(cr, "Velmorin");
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 15);
    SetColour(cr, {0.78, 0.84, 0.94});
    cairo_move_to(cr, 38, 124);
    cairo_show_text(cr, "Sample install by Tevrand");
    // Showing text moves the current point, so each line sets its own baseline start. Face and
    // colour carry over from the line above; only the size changes.
    cairo_move_to(cr, 38, 222);
    cairo_set_font_size(cr, 11);
    cairo_show_text(cr, "Preparing the installer...");
  });
}

}  // namespace

Picture DrawWindowIcon() {
  return Draw("Icon.ico", 32, 32, true, [](cairo_t* cr) {
    // The box.
    platform::gui::RoundRectPath(cr, 3.5, 13.5, 25, 16, 3);
    FillGradient(cr, 13, 30, {0.36, 0.55, 0.86}, {0.13, 0.20, 0.33});
    SetColour(cr, {0.05, 0.08, 0.15});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The arrow going into it.
    cairo_move_to(cr, 13, 2);
    cairo_line_to(cr, 19, 2);
    cairo_line_to(cr, 19, 12);
    cairo_line_to(cr, 24, 12);
    cairo_line_to(cr, 16, 21);
    cairo_line_to(cr, 8, 12);
    cairo_line_to(cr, 13, 12);
    cairo_close_path(cr);
    SetColour(cr, {0.20, 0.62, 0.32});
    cairo_fill_preserve(cr);
    SetColour(cr, {0.12, 0.42, 0.20});
    cairo_stroke(cr);
  });
}

// Builds the whole file in memory, then writes it in one go. Answers false for a size outside 1 to
// 256, a pixel count that does not match the size, or a failed write.
bool WriteIco(const Picture& picture, const std::string& path) {
  const int32_t w = picture.width;
  const int32_t h = picture.height;
  if (w <= 0 || h <= 0 || w > 256 || h > 256 ||
      picture.pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) {
    return false;
  }
  std::vector<unsigned char> bytes;
  // Appends the lowest `count` bytes of the value, low byte first, as the format requires.
  auto put = [&bytes](uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
  };
  // Mask rows hold one bit per pixel, padded to 4 bytes: a width of 32 gives 4, 33 gives 8. A 32
  // by 32 icon thus takes 40 + 4096 + 128 = 4264 bytes.
  const uint32_t maskRow = static_cast<uint32_t>((w + 31) / 32 * 4);
  const uint32_t imageBytes = 40 + static_cast<uint32_t>(w * h * 4) + maskRow * h;
  // The directory: one image, 32 bits, right after the directory (6 + 16 bytes).
  put(0, 2);
  put(1, 2);
  put(1, 2);
  put(static_cast<uint32_t>(w & 0xff), 1);  // 256 is written as 0
  put(static_cast<uint32_t>(h & 0xff), 1);
  put(0, 2);
  put(1, 2);
  put(32, 2);
  put(imageBytes, 4);
  put(22, 4);
  // The image's header: its height counts the colour rows and the mask rows.
  put(40, 4);
  put(static_cast<uint32_t>(w), 4);
  put(static_cast<uint32_t>(2 * h), 4);
  put(1, 2);
  put(32, 2);
  put(0, 4);
  put(imageBytes - 40, 4);
  put(0, 4);
  put(0, 4);
  put(0, 4);
  put(0, 4);
  // Rows are stored bottom-up, in the colours and in the mask alike.
  for (int32_t y = h - 1; y >= 0; --y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = picture.pixels[static_cast<size_t>(y) * w + x];
      put(picture.alpha ? p : (p | 0xff000000u), 4);  // blue, green, red, alpha
    }
  }
  // A set mask bit means transparent, leftmost pixel in the high bit: x = 10 is 0x20 in byte 1.
  // Only fully transparent pixels are set; partly transparent ones rely on their alpha byte.
  for (int32_t y = h - 1; y >= 0; --y) {
    std::vector<unsigned char> row(maskRow, 0);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = picture.pixels[static_cast<size_t>(y) * w + x];
      if (picture.alpha && (p >> 24) == 0) row[static_cast<size_t>(x / 8)] |= 0x80 >> (x % 8);
    }
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing comes first so that the file is closed after a short write too, and a failure to flush
  // counts as an error.
  return std::fclose(file) == 0 && written;
}

std::vector<Picture> DrawInstallerImages() {
  std::vector<Picture> pictures;
  pictures.push_back(ButtonFace("UpButton.tga", {0.97, 0.98, 1.0}, {0.83, 0.86, 0.91}, kEdge));
  // The gradient runs from dark to light, the reverse of the other two faces, which makes the
  // button look pressed.
  pictures.push_back(
      ButtonFace("DownButton.tga", {0.74, 0.79, 0.87}, {0.86, 0.89, 0.94}, {0.30, 0.36, 0.46}));
  pictures.push_back(
      ButtonFace("OverButton.tga", {1.0, 1.0, 1.0}, {0.88, 0.92, 0.98}, {0.36, 0.52, 0.78}));
  pictures.push_back(Background());
  pictures.push_back(
      StageMark("StageDone.tga", {0.20, 0.62, 0.32}, {0.12, 0.42, 0.20}, [](cairo_t* cr) {
        cairo_move_to(cr, 4.5, 8.5);
        cairo_line_to(cr, 7, 11);
        cairo_line_to(cr, 11.5, 5);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
      }));
  pictures.push_back(
      StageMark("StageNotDone.tga", {0.86, 0.87, 0.89}, {0.60, 0.62, 0.66}, [](cairo_t*) {}));
  pictures.push_back(
      StageMark("StageCurrent.tga", {0.90, 0.30, 0.18}, {0.62, 0.16, 0.08}, [](cairo_t* cr) {
        cairo_move_to(cr, 6, 4.5);
        cairo_line_to(cr, 11.5, 8);
        cairo_line_to(cr, 6, 11.5);
        cairo_close_path(cr);
        cairo_fill(cr);
      }));
  pictures.push_back(
      StageMark("StageFailed.tga", {0.86, 0.16, 0.14}, {0.55, 0.08, 0.06}, [](cairo_t* cr) {
        cairo_move_to(cr, 5, 5);
        cairo_line_to(cr, 11, 11);
        cairo_move_to(cr, 11, 5);
        cairo_line_to(cr, 5, 11);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
      }));
  pictures.push_back(CheckBox("On.tga", true));
  pictures.push_back(CheckBox("Off.tga", false));
  pictures.push_back(Splash());
  return pictures;
}

}  // namespace installergen
