// The images of the demo skin and of the keyboard view, drawn with cairo: knob strips of 1,
// 3, 10 and 32 frames (with and without alpha), button states, slider strips, a meter
// background, an animated-button strip, an animation strip and the four keyboard keys.
// Every image is our own drawing; they are written as TGA files, the form the skin loader
// reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skingen {

// One drawn image: straight (not premultiplied) 0xAARRGGBB pixels, top row first.
struct Picture {
  std::string name;  // the file name ("knob_32_alpha.tga")
  int32_t width = 0;
  int32_t height = 0;
  bool alpha = false;  // written with an alpha channel (32 bits), else 24 bits
  std::vector<uint32_t> pixels;
};

// Every image, in a fixed order.
std::vector<Picture> DrawAll();

// Writes an uncompressed true-colour TGA 2.0 file (rows bottom first, with the footer).
// False when the file cannot be written.
bool WriteTga(const Picture& picture, const std::string& path);

// The colour that stands for "transparent" in knob strips without alpha.
constexpr uint32_t kKeyGreen = 0xff008000u;

}  // namespace skingen
