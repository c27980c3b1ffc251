// Script variables: a name and a text value, written as $NAME$ in script arguments, and the
// built-in folder variables every script starts with.
#pragma once

#include "foundation/core/object.h"
#include "foundation/core/string.h"

class CInstallerVariable : public VFoundation::VObject {
  VDECLARE_CLASS(CInstallerVariable)  // Create makes the variable "Unknown" = "NULL"

  CInstallerVariable(const char* name = "Unknown", const char* value = "NULL");

  const VFoundation::VString& GetName() const { return m_name; }
  const VFoundation::VString& GetValue() const { return m_value; }
  void SetValue(const char* value) { m_value = value; }

 private:
  VFoundation::VString m_name;
  VFoundation::VString m_value;
};

// The folders behind the built-in variables, without a final separator. Each throws a
// VFoundation::VException with its message when its folder cannot be had.
VFoundation::VString GetWindowsFolder();       // OS_FOLDER: "/"
VFoundation::VString GetUserProfileFolder();   // the home folder
VFoundation::VString GetTempFolder();          // TEMP_FOLDER
VFoundation::VString GetSystemFolder();        // SYSTEM_FOLDER: "/usr/lib", which must exist
VFoundation::VString GetDesktopFolder();       // DESKTOP_FOLDER
VFoundation::VString GetDocumentsFolder();     // DOCUMENTS_FOLDER
VFoundation::VString GetProgramFilesFolder();  // PROGRAMFILES_FOLDER
VFoundation::VString GetRTASFolder();          // RTAS_FOLDER: below the program files folder
VFoundation::VString GetVSTFolder();           // VST_FOLDER: the stored VST path, else ~/.vst
VFoundation::VString GetProgramFolder();       // CWD_FOLDER: the running program's folder
VFoundation::VString GetStartMenuFolder();     // STARTMENU_FOLDER
