// The plug-in file's entries: hosts look up "VSTPluginMain" and, older ones, "main"
// (plugin/vst/exports.map keeps both visible and hides everything else). A plug-in names
// the function that creates its effect once:
//
//   VST_PLUGIN_ENTRY(CreateEffect)  // at namespace scope; vst::AEffect* CreateEffect(HostCallback)
#pragma once

#include "plugin/vst/aeffect.h"

// A C++ function cannot be called main, so the older entry's symbol is named with __asm__.
#define VST_PLUGIN_ENTRY(create)                                                 \
  extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain( \
      vst::HostCallback host) {                                                  \
    return create(host);                                                         \
  }                                                                              \
  extern "C" __attribute__((visibility("default"))) vst::AEffect* VstLegacyMain( \
      vst::HostCallback host) __asm__("main");                                   \
  extern "C" vst::AEffect* VstLegacyMain(vst::HostCallback host) { return create(host); }
