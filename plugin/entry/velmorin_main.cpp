// The plug-in file's entry points. The libraries start on the first entry call (nothing runs
// while a host merely loads the file) and stop when the file is unloaded or the process ends.
#include <cstdlib>
#include <mutex>

#include "app/application.h"
#include "foundation/core/log.h"
#include "plugin/synth_info.h"
#include "plugin/vst/aeffect.h"
#include "plugin/vst/entry.h"

namespace {

std::once_flag g_started;
bool g_running = false;

void StopLibrary();

void StartLibrary() {
  // Any address inside this file names the module; its path is found with dladdr.
  VApplication::SetModuleHandle(reinterpret_cast<const void*>(&StartLibrary));
  VApplication::SetApplicationNames(VPlugin::ProductName(), "Tevrand");
  VPlugin::CreateSynthInfo();
  if (VPlugin::ISynthInfo* info = VPlugin::GetSynthInfo()) info->InitializeSynth(2400);
  g_running = true;
  // Registered after the libraries' own static objects exist, so it runs before they go,
  // whether the file is unloaded or the process ends.
  std::atexit(&StopLibrary);
}

void StopLibrary() {
  if (!g_running) return;
  g_running = false;
  VFoundation::VLog::Printf("Dll process detatch: Shutting down all libraries\n");
  if (VPlugin::ISynthInfo* info = VPlugin::GetSynthInfo()) info->UninitializeSynth();
  VPlugin::DeleteSynthInfo();
}

vst::AEffect* Entry(vst::HostCallback host) {
  std::call_once(g_started, StartLibrary);
  return VPlugin::CreatePluginInstance(host, 2300);
}

}  // namespace

VST_PLUGIN_ENTRY(Entry)
