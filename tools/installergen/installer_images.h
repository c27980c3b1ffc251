// The installer window's images, drawn with cairo: the three button faces, the window's
// background, the three stage marks of the stage display and the two check-box faces. Every
// image is our own drawing; they are written as TGA files into the "Installer/Resources"
// folder beside the installer program, where the window looks for them.
#pragma once

#include <vector>

#include "tools/skingen/images.h"

namespace installergen {

// The stage marks' side (all three equally wide, as the stage display needs).
inline constexpr int kStageMarkSize = 16;

// Every image, in a fixed order: "UpButton.tga", "DownButton.tga", "OverButton.tga",
// "InstallerBackground.tga", "StageDone.tga", "StageNotDone.tga", "StageCurrent.tga",
// "On.tga", "Off.tga".
std::vector<skingen::Picture> DrawInstallerImages();

}  // namespace installergen
