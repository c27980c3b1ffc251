// The start and stop of the toolkit: registers the toolkit's classes once, in a fixed order
// (so that skins can create them by name), and on the stop that matches the first start runs
// the finalisers of the shared objects (default font, focus and capture controls, property
// keys, style registry, shared event). Both are counted.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"

namespace VCtrl {

void InitializeLibrary();
void UninitializeLibrary();
bool IsLibraryInitialized();

// The class getters run by InitializeLibrary, in order: the toolkit's own and those the
// libraries above it added, each in its place of the registration order.
using ClassGetter = VFoundation::VClass* (*)();
const ClassGetter* RegisteredClassGetters(int32_t* count);

// The names of the classes the toolkit's start-up registers, in the order of registration.
// Some of them belong to the views built on the toolkit; they are registered when the views
// library has added their getters (AddClassGetters), which its start-up does before it
// starts the toolkit, so a program that links the views gets every class in this order.
const char* const* ClassRegistrationOrder(int32_t* count);

struct ClassEntry {
  const char* name;
  ClassGetter getter;
};
// Adds getters for names of the registration order (others are ignored); when the library is
// already started, the new classes are registered at once, in order.
void AddClassGetters(const ClassEntry* entries, int32_t count);

// Which program's build of the toolkit runs: the instrument's (the default) or the
// installer's. The installer's start sets it once, before it makes any window; it decides the
// few behaviours in which the installer's toolkit differs (a drag's drop target is searched
// up the parents, the combo box draws a drop-down arrow, a pop-up menu fits its width to its
// items when opened, the list box checks a drag-source press against its rows).
enum class ToolkitFlavour { kPlugin, kInstaller };
void SetToolkitFlavour(ToolkitFlavour flavour);
ToolkitFlavour GetToolkitFlavour();
inline bool IsInstallerToolkit() { return GetToolkitFlavour() == ToolkitFlavour::kInstaller; }

// A registered name without a class behind it: its factory makes nothing.
class VApplicationFrame : public VFoundation::VObject {
  VDECLARE_CLASS(VApplicationFrame)
};

}  // namespace VCtrl
