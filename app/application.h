// Process-wide services of the plug-in and its GUI: the module (the plug-in library) and its
// path and name, the application and maker names that registry keys and preference folders
// are built from, the owner window of boxes and dialogs, the file and folder choosers and
// the "Alert" and "Confirm:" boxes. Boxes and choosers go through the interaction service
// (platform/interaction.h), which never blocks a host thread when no GUI is installed.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

namespace VApplication {

// The module is named by any address inside it (the library passes one of its own
// functions); its file path is found with dladdr. Fills the module path and name, then sets
// the application names (module name without its extension, "Tevrand").
void SetModuleHandle(const void* module);
const void* GetModuleHandle();
// The same as SetModuleHandle for a known file path (the path is kept as given).
void SetModuleFilePath(const char* path);
// The module's full path and its last component, or empty texts before the module is known.
VFoundation::VString GetModuleFilePath();
VFoundation::VString GetModuleName();

void SetApplicationNames(const char* applicationName, const char* makerName);
// When never set, the names are set first from the module name and "Tevrand".
VFoundation::VString GetApplicationName();
VFoundation::VString GetMakerName();
// A file name without its extension: everything from the last point on is cut, unless that
// point is the first character.
VFoundation::VString NameWithoutExtension(const char* fileName);

// The window that owns boxes and dialogs (an X11 window id in GUI builds; 0 for none).
void SetParentWindow(uintptr_t window);
uintptr_t GetParentWindow();

// Choosers: the chosen path, or an empty text when cancelled (and when nobody can choose). The
// filter is a bare pattern text ("wav", ".wav", "*.wav;*.aif") or the pair form with '|' between
// the texts
// ("Sounds|*.wav;*.aif|All Files (*.*)|*.*"); null or empty means any file.
VFoundation::VString OpenFileDialog(const char* title, const char* defaultPath, const char* filter);
VFoundation::VString SaveFileDialog(const char* title, const char* defaultPath, const char* filter);
VFoundation::VString ChooseFolderDialog(const char* unused1, const char* unused2,
                                        const char* unused3, const char* instruction,
                                        uintptr_t owner);

// The "Alert" box: formats into 1024 bytes (longer texts are cut); answers 1 (OK).
int32_t Alert(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The "Confirm:" boxes. OK/Cancel: true for OK. Yes/No/Cancel: 0 yes, 1 no, 2 anything else.
// A box that nobody can answer (headless) cancels: false, 2.
bool ConfirmOKCancel(const char* text);
int32_t ConfirmYesNoCancel(const char* text);

// Forgets the module and the names, and what the preference managers kept of their files (the
// library's shut-down).
void ReleaseApplicationState();

}  // namespace VApplication
