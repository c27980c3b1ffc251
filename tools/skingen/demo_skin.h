// The demo skin: one panel with every value control of the toolkit, styled with the images
// of images.h (which it names by file name, so it is read from the folder that holds them),
// beside controls in their default look.
#pragma once

#include <string>

namespace skingen {

// The skin document's text.
std::string DemoSkin();

// The file name the generator writes it under.
constexpr const char* kDemoSkinName = "demo.skin";

}  // namespace skingen
