/*
 * Switches the toolkit's flavour and root context factory to the installer's, and back again.
 */
#include "installer/ui/toolkit/library.h"

#include "gui/toolkit/port_root.h"
#include "gui/toolkit/toolkit_library.h"
#include "installer/ui/toolkit/graphics_context.h"
#include "installer/ui/toolkit/progress_bar.h"

namespace VCtrl {

void InitializeInstallerToolkit() {
  SetToolkitFlavour(ToolkitFlavour::kInstaller);
  PortRoot::SetContextFactory(&InstallerGraphicsContext::MakeForRoot);
  // The results are dropped: these calls serve only to get the classes registered.
  VProgressBar::GetClass();
  InstallerGraphicsContext::GetClass();
}

void UninitializeInstallerToolkit() {
  PortRoot::SetContextFactory(nullptr);
  SetToolkitFlavour(ToolkitFlavour::kPlugin);
}

}  // namespace VCtrl
