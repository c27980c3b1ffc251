// The built plug-in file as a host plays it: loaded, started at a rate, with one of its factory
// presets restored as a host restores a session, and its parameters found by name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tools/render/render.h"
#include "tools/vsthost/vst_host.h"

namespace VPlugin::plugintest {

// The plug-in file opened at the rate with blocks of 512 and the factory preset of that file
// name ("00 Init.preset"); not yet resumed. Null (with a test failure) when it cannot load.
inline std::unique_ptr<vsthost::VstHost> OpenWithPreset(const char* preset, double rate) {
  std::string error;
  std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(VELMORIN_PLUGIN, &error);
  EXPECT_TRUE(host) << error;
  if (!host) return nullptr;
  host->Dispatch(vst::effOpen);
  host->SetSampleRate(static_cast<float>(rate));
  host->SetBlockSize(512);
  const std::filesystem::path file =
      std::filesystem::path(VELMORIN_PLUGIN).parent_path() / "Velmorin" / "Presets" / preset;
  EXPECT_TRUE(render::ApplyPresetFile(*host, file.string(), &error)) << error;
  return host;
}

// The index of the host parameter of that name, or -1.
inline int32_t FindParameter(vsthost::VstHost& host, const char* name) {
  for (int32_t i = 0; i < host.Effect()->numParams; ++i) {
    if (host.DispatchString(vst::effGetParamName, i) == name) return i;
  }
  return -1;
}

}  // namespace VPlugin::plugintest
