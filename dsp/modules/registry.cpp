/*
 * Collects the list getters of the module categories in one constant table and hands it out as a
 * span. Nothing is called here; the table's order is the order callers walk.
 */
#include "dsp/modules/registry.h"

namespace VDSP {

namespace {
constexpr VClassList kCategories[] = {
    &ConvertModuleClasses, &DelayModuleClasses,  &EnvModuleClasses,   &FilterModuleClasses,
    &FuncModuleClasses,    &FXModuleClasses,     &InOutModuleClasses, &LevelModuleClasses,
    &LFOModuleClasses,     &LogicModuleClasses,  &MixerModuleClasses, &MonitorModuleClasses,
    &NoteModuleClasses,    &OscModuleClasses,    &PhysModuleClasses,  &SeqModuleClasses,
    &ShaperModuleClasses,  &SwitchModuleClasses,
};
}  // namespace

std::span<const VClassList> ModuleCategoryLists() { return kCategories; }

}  // namespace VDSP
