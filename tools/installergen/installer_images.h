// The installer window's images, drawn with cairo: the three button faces, the window's
// background, the four stage marks of the stage display and the two check-box faces. Every
// image is our own drawing; they are written as TGA files into the "Installer/Resources"
// folder beside the installer program, where the window looks for them.
#pragma once

#include <string>
#include <vector>

#include "tools/skingen/images.h"

namespace installergen {

// The stage marks' side (all four equally wide, as the stage display needs).
inline constexpr int kStageMarkSize = 16;

// Every image, in a fixed order: "UpButton.tga", "DownButton.tga", "OverButton.tga",
// "InstallerBackground.tga", "StageDone.tga", "StageNotDone.tga", "StageCurrent.tga",
// "StageFailed.tga", "On.tga", "Off.tga", "Splash.tga".
std::vector<skingen::Picture> DrawInstallerImages();

// The installer window's icon, 32 by 32 with alpha: a box with an arrow into it.
skingen::Picture DrawWindowIcon();

// Writes the picture as an icon file holding one 32-bit image (rows bottom first, the mask
// set where the picture is fully transparent). False when the file cannot be written or the
// picture is larger than an icon holds (256 by 256).
bool WriteIco(const skingen::Picture& picture, const std::string& path);

}  // namespace installergen
