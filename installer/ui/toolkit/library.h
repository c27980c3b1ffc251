// The start of the installer's build of the toolkit: marks the toolkit as the installer's,
// gives every root made from then on the installer's smooth drawing context and registers the
// installer's own controls (the progress bar) by name for skins. Call it once before any
// window is made; the stop undoes the first two.
#pragma once

namespace VCtrl {

void InitializeInstallerToolkit();
void UninitializeInstallerToolkit();

}  // namespace VCtrl
