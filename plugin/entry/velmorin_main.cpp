// The plug-in file's entry points. The libraries start on the first entry call (nothing runs
// while a host merely loads the file) and stop when the file is unloaded or the process ends.
#include <cstdlib>
#include <mutex>

#include "app/application.h"
#include "foundation/core/log.h"
#include "gui/views/music/music_library.h"
#include "gui/views/views_library.h"
#include "platform/gui/lazy/loader.h"
#include "platform/gui/libraries.h"
#include "plugin/editor/velmorin_editor.h"
#include "plugin/synth_info.h"
#include "plugin/velmorin.h"
#include "plugin/vst/aeffect.h"
#include "plugin/vst/entry.h"

namespace {

std::once_flag g_started;
bool g_running = false;

void StopLibrary();

// Every instrument gets its editor; it registers itself with the instrument, which owns it.
void MakeEditor(VPlugin::IEditorHost& host) { new VPlugin::VelmorinEditor(&host); }

void StartLibrary() {
  VFoundation::VLog::Printf("Dll process attach\n");
  // Any address inside this file names the module; its path is found with dladdr.
  VApplication::SetModuleHandle(reinterpret_cast<const void*>(&StartLibrary));
  VApplication::SetApplicationNames(VPlugin::ProductName(), "Tevrand");
  // The GUI libraries are loaded when an editor first asks for its size or opens.
  platform::gui::SetLibraryLoader(&platform::gui::lazy::LoadLazyLibraries);
  VPlugin::CreateSynthInfo();
  if (VPlugin::ISynthInfo* info = VPlugin::GetSynthInfo()) info->InitializeSynth(2400);
  // The editor's controls are made by class name from the skin; nothing here opens a display.
  VCtrl::InitializeViewsLibrary();
  VCtrlView::InitializeLibrary();
  VPlugin::SynthBase::SetEditorFactory(&MakeEditor);
  g_running = true;
  // Registered after the libraries' own static objects exist, so it runs before they go,
  // whether the file is unloaded or the process ends.
  std::atexit(&StopLibrary);
}

void StopLibrary() {
  if (!g_running) return;
  g_running = false;
  VFoundation::VLog::Printf("Dll process detatch: Shutting down all libraries\n");
  VPlugin::SynthBase::SetEditorFactory(nullptr);
  VCtrlView::UninitializeLibrary();
  VCtrl::UninitializeViewsLibrary();
  if (VPlugin::ISynthInfo* info = VPlugin::GetSynthInfo()) info->UninitializeSynth();
  VPlugin::DeleteSynthInfo();
  // The libraries have stopped the log file: this line goes to the error stream.
  VFoundation::VLog::Printf("Dll process detatch: Complete\n");
}

vst::AEffect* Entry(vst::HostCallback host) {
  std::call_once(g_started, StartLibrary);
  return VPlugin::CreatePluginInstance(host, 2300);
}

}  // namespace

VST_PLUGIN_ENTRY(Entry)
