// The registration lists of the module folders: one list per identifier category of the
// class registry ("Tevrand/<Category>/..."), each in its folder's registry.cpp. The DSP
// library runs the categories in the order of ModuleCategoryLists.
#pragma once

#include <span>

#include "foundation/core/object.h"

namespace VDSP {

using VClassGetter = VFoundation::VClass* (*)();
using VClassList = std::span<const VClassGetter> (*)();

std::span<const VClassGetter> ConvertModuleClasses();  // Tevrand/Convert/
std::span<const VClassGetter> DelayModuleClasses();    // Tevrand/Delay/
std::span<const VClassGetter> EnvModuleClasses();      // Tevrand/Env/
std::span<const VClassGetter> FilterModuleClasses();   // Tevrand/Filter/
std::span<const VClassGetter> FuncModuleClasses();     // Tevrand/Func/
std::span<const VClassGetter> FXModuleClasses();       // Tevrand/FX/
std::span<const VClassGetter> InOutModuleClasses();    // Tevrand/InOut/
std::span<const VClassGetter> LevelModuleClasses();    // Tevrand/Level/
std::span<const VClassGetter> LFOModuleClasses();      // Tevrand/LFO/
std::span<const VClassGetter> LogicModuleClasses();    // Tevrand/Logic/
std::span<const VClassGetter> MixerModuleClasses();    // Tevrand/Mixer/
std::span<const VClassGetter> MonitorModuleClasses();  // Tevrand/Monitor/
std::span<const VClassGetter> NoteModuleClasses();     // Tevrand/Note/
std::span<const VClassGetter> OscModuleClasses();      // Tevrand/Osc/
std::span<const VClassGetter> PhysModuleClasses();     // Tevrand/Phys/
std::span<const VClassGetter> SeqModuleClasses();      // Tevrand/Seq/
std::span<const VClassGetter> ShaperModuleClasses();   // Tevrand/Shaper/
std::span<const VClassGetter> SwitchModuleClasses();   // Tevrand/Switch/

// Every category's list, in registration order (alphabetical by category).
std::span<const VClassList> ModuleCategoryLists();

}  // namespace VDSP
