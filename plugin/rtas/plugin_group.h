// The plug-in group the RTAS entry creates: the maker's and product's identity and the three
// effect types ("ster", "mono", "mtos"), each creating a CTemplateNoUIProcessRTAS.
#pragma once

#include <cstdint>

#include "plugin/rtas/host/plugin_library.h"

namespace rtas {

class CTemplateNoUIGroup : public rtashost::CEffectGroup {
 public:
  CTemplateNoUIGroup();
  ~CTemplateNoUIGroup() override = default;
  void CreateEffectTypes() override;
};

// A new group, or null when it cannot be allocated.
CTemplateNoUIGroup* CreateGroup();
// Deletes the group NewPlugIn created and forgets it.
void DestroyGroup();
// The group NewPlugIn created, or null.
CTemplateNoUIGroup* GetPluginGroup();

}  // namespace rtas

// The RTAS entry: creates and initialises the group. 0; -7003 without memory for the group; a
// library error's code when one is thrown during initialisation; -7401 for any other exception.
extern "C" int16_t NewPlugIn(int32_t unused);
