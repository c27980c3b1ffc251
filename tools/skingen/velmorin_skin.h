// The instrument's skin: its layout (one knob for each of the machine's 42 parameters,
// grouped Oscillators / Filter / Filter envelope / Amp envelope / LFO / Effects, the preset
// bar, the voice counts and lamps, the modulation slots, the wheels and the keyboard), the
// skin XML written from that layout and the images drawn for it. The XML is committed as
// plugin/resources/Velmorin.skin.xml (a test checks it is what this writes); the images are
// drawn at build time into the plug-in's Resources folder beside the tagged skin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skingen/images.h"

namespace skingen {

// The window's size.
constexpr int32_t kVelmorinWidth = 1000;
constexpr int32_t kVelmorinHeight = 616;

// One group of knobs: its title, box and the parameters in reading order, `columns` a row.
struct KnobGroup {
  const char* title;
  int32_t x;
  int32_t y;
  int32_t columns;
  std::vector<const char*> parameters;  // "" leaves a cell empty
};

// The six groups, in the order a musician reads them.
const std::vector<KnobGroup>& VelmorinGroups();
// A group's box (width and height from its columns and rows).
int32_t GroupWidth(const KnobGroup& group);
int32_t GroupHeight(const KnobGroup& group);
// Whether the parameter picks one of a few modes (drawn as a selector, not a dial).
bool IsSelectorParameter(const std::string& name);
// The steps between a selector's first and last position (its choices less one); 0 for a
// parameter that is no selector. A selector's style turns the wheel one step a notch.
int32_t SelectorSteps(const std::string& name);

// The skin XML (plain, with the "root" element).
std::string VelmorinSkinXml();
// The skin's images.
std::vector<Picture> DrawVelmorinImages();

}  // namespace skingen
