/*
 * Builds the plug-in group and its effect types from the registered identity. NewPlugIn allocates
 * the group, whose constructor reads the names and maker code, and then initialises it, which
 * leads to CreateEffectTypes. The identity must be stored before NewPlugIn runs, or the names are
 * empty and the product code is 0.
 */
#include "plugin/rtas/plugin_group.h"

#include <new>

#include "plugin/rtas/plugin_info.h"
#include "plugin/rtas/template_process_rtas.h"

namespace rtas {

namespace {

CTemplateNoUIGroup* g_group = nullptr;

constexpr int32_t kGroupCode = 14;
constexpr int32_t kTypeCategories = 2048;
constexpr int32_t kTypeProperty = 6;
constexpr int32_t kTypeCodes[] = {8, 48, 30, 7};
constexpr int32_t kExtendedTypeCode = 41;
constexpr int32_t kMonoFormat = 0;
constexpr int32_t kStereoFormat = 1;

struct TypeRow {
  int32_t idIndex;  // of GetRtasPluginID
  int32_t inputs;
  int32_t outputs;
  int32_t inputFormat;
  int32_t outputFormat;
};
// Row order is the order of the types in the group, so GetType(0) is "ster".
constexpr TypeRow kTypes[] = {
    {4, 2, 2, kStereoFormat, kStereoFormat},  // "ster"
    {2, 1, 1, kMonoFormat, kMonoFormat},      // "mono"
    {3, 1, 2, kMonoFormat, kStereoFormat},    // "mtos"
};

}  // namespace

CTemplateNoUIGroup::CTemplateNoUIGroup() {
  DefineManufacturerNamesAndID(GetRtasMakerName(), GetRtasPluginID(0));
  DefinePlugInNamesAndVersion(GetRtasProductName(), 1);
  AddGestalt(kGroupCode);
}

void CTemplateNoUIGroup::CreateEffectTypes() {
  for (const TypeRow& row : kTypes) {
    if (!IsChannelConfigSupported(row.inputs, row.outputs)) continue;
    auto* type = new rtashost::CEffectTypeRTAS(GetRtasPluginID(row.idIndex), GetRtasPluginID(1),
                                               kTypeCategories);
    type->DefineTypeNames(GetRtasProductName());
    type->DefineProperty(kTypeProperty);
    for (int32_t code : kTypeCodes) type->AddGestalt(code);
    // Needs level 3 or more; RegisterRtasPluginInfo stores 2, which leaves this code out.
    if (GetRtasExtendedLevel() > 2) type->AddGestalt(kExtendedTypeCode);
    type->DefineStemFormats(row.inputFormat, row.outputFormat, 0);
    type->SetProcessFactory(&CreateTemplateProcess);
    // Hands ownership to the group, which deletes the type with itself.
    AddEffectType(type);
  }
}

CTemplateNoUIGroup* CreateGroup() { return new (std::nothrow) CTemplateNoUIGroup(); }

void DestroyGroup() {
  delete g_group;
  // Clearing the pointer makes a repeated call harmless and lets GetPluginGroup report null.
  g_group = nullptr;
}

CTemplateNoUIGroup* GetPluginGroup() { return g_group; }

}  // namespace rtas

extern "C" int16_t NewPlugIn(int32_t /*unused*/) {
  rtas::CTemplateNoUIGroup* group = rtas::CreateGroup();
  // Published before initialisation, so GetPluginGroup already works during it; after a failure
  // the group stays here until DestroyGroup.
  rtas::g_group = group;
  if (group == nullptr) return static_cast<int16_t>(rtashost::kOutOfMemoryErr);
  // The library's error is caught first to keep its own code; the catch-all would turn it into the
  // general one.
  try {
    group->Initialize();
  } catch (const rtashost::CDAEError& error) {
    return error.GetErrorCode();
  } catch (...) {
    return static_cast<int16_t>(rtashost::kUnexpectedErr);
  }
  return 0;
}
