// What a running instruction may ask of the script it belongs to: variable substitution and
// lookup, and the front end's status and reboot service. The script's model implements it
// (script_model.h); instructions see only this interface, so they depend on neither the model
// nor the parser.
#pragma once

#include "foundation/core/string.h"

class CInstallerVariable;
class CSetMessageHandler;

class IInstallScriptContext {
 public:
  virtual ~IInstallScriptContext() = default;
  // Expands the $NAME$ references of the text in place.
  virtual void SubstituteVariables(VFoundation::VString& text) = 0;
  // The first variable of that name (exact), or null.
  virtual CInstallerVariable* FindVariable(const char* name) = 0;
  // The front end's status and reboot service, or null when none is installed.
  virtual CSetMessageHandler* GetMessageHandler() = 0;
};
