// The instrument's preferences: the manager with its global and per-user files, the four
// preferences the editor's panel shows, and their groups and categories.
#pragma once

#include "app/preference_manager.h"

namespace VPlugin {

// Builds the manager for the product and loads both preference files (each is rewritten with
// the current set when it could be read). Every preference has the delegate as its first
// delegate. Throws a VFoundation::VException (identifier 3) when there is no user profile
// folder; a preference file or folder that cannot be made or written is logged and never
// fails the set-up. The caller owns the manager.
VApplication::VPreferenceManager* SetupPreferences(const char* productName,
                                                   VApplication::IVPreferenceDelegate* delegate);

// The two folders and files used for the product.
struct PreferencePaths {
  VFoundation::VString userFolder;
  VFoundation::VString globalFolder;
  VFoundation::VString userFile;
  VFoundation::VString globalFile;
};
PreferencePaths GetPreferencePaths(const char* productName);

}  // namespace VPlugin
