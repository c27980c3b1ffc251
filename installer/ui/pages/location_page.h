// The install location page ("InstallLocationView"): shows the folder the product goes to,
// lets the user choose another one with the folder chooser and, on Next, checks the folder,
// offers to create it and writes it into a script variable that later instructions use as
// the install destination.
#pragma once

#include <string>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "gui/toolkit/ctrl.h"
#include "installer/ui/pages/page.h"

class CInstallerVariable;

namespace VCtrl {
class CtrlButton;
class CtrlLabel;
}  // namespace VCtrl

// Options: variable name, title, heading, folder (or registry value name), a skipped field,
// registry flag. The folder shown first is the fourth token (with "$..$" standing for the
// variable's value), or with the flag "true", "True" or "TRUE" the registry value of that name
// under the script's APPLICATION_REGISTRY key (the variable's value when there is none).
class CInstallLocationPanel : public IInstallerUIPanel, public VCtrl::ICtrlListener {
  VDECLARE_CLASS(CInstallLocationPanel)  // Create: the options " " and no parser (throws)
  using IInstallerUIPanel::Create;

  static constexpr int32_t kFolderLabelId = 1;
  static constexpr int32_t kBrowseId = 1000;

  static constexpr const char* kDefaultTitle = "Install location";
  static constexpr const char* kDefaultHeading = "Please choose the installation location";
  static constexpr const char* kNoVariable =
      "Variable to write install location to is NULL! Cannot continue without a valid variable "
      "name";
  static constexpr const char* kRegistryWithoutParser =
      "Cannot parser registry entry without script parser";
  static constexpr const char* kNoRegistryKey = "Failed to acquire APPLICATION_REGISTRY";
  static constexpr const char* kRootAlert =
      "This is root volume of a drive. You cannot install here. Please select a folder to "
      "install to";
  static constexpr const char* kCreateQuestion =
      "The folder you have selected to install to doesnt exist.\nWould you like to create this "
      "folder?";
  // The folder, then why the install may not write there.
  static constexpr const char* kRefusedFolderAlert =
      "You cannot install to %s: %s.\nPlease select another folder to install to";
  static constexpr const char* kCreateFailed =
      "An error has occurred and we have been unable to create the disk folder.\nPlease check "
      "that you are able to write to the selected disk and that there is enough free space to "
      "create a folder";

  // Throws a VFoundation::VException for options without a usable variable, and for a
  // registry folder without a parser or without APPLICATION_REGISTRY.
  explicit CInstallLocationPanel(const VFoundation::VString& options = VFoundation::VString(" "),
                                 CInstallScript* parser = nullptr);
  ~CInstallLocationPanel() override;

  bool PageWillAppear() override { return true; }
  bool PageDidAppear() override { return true; }
  // The folder checks: refuses the root, the home folder itself and the system's own folders,
  // and what the install's instructions may not write to (outside the --root sandbox, through
  // a link); creates a missing folder when the user agrees; writes the folder into the
  // variable.
  bool CanLeavePage() override;
  VFoundation::VString GetTitle() override { return m_title; }

  // Browse: the folder chooser, started at the program files folder.
  void OnCtrlEvent(VCtrl::CtrlEvent* event) override;

  VCtrl::CtrlLabel* GetHeadingLabel() const { return m_headingLabel.get(); }
  VCtrl::CtrlLabel* GetFolderLabel() const { return m_folderLabel.get(); }
  VCtrl::CtrlButton* GetBrowseButton() const { return m_browseButton.get(); }
  CInstallerVariable* GetLocationVariable() const { return m_variable.m_object; }

  // The folder as the checks see it: '\' separators turned into '/', a relative path made
  // absolute against the working folder, "." and ".." resolved and a final separator dropped.
  // An empty text stays empty.
  static std::string NormalFolder(const std::string& text);
  // True for a folder nobody may install into directly: the root, the home folder and the
  // special folders of the folder provider, and the system's own top folders (/usr, /etc …),
  // also when reached through a symbolic link.
  static bool IsRefusedFolder(const std::string& normalFolder);

  // The folders this page created, outermost first, in the order it made them: the install
  // records them like the folders it makes itself.
  const std::vector<std::string>& GetMadeFolders() const { return m_madeFolders; }
  // Removes the folders this page created that are still empty (innermost first), for a
  // wizard left before its install started.
  void RemoveMadeFolders();

 private:
  void ReadOptions(const VFoundation::VString& options);
  void Browse();
  // Why nobody may install into the folder (normal, absolute), as the alert says it; empty
  // when the install may.
  static std::string RefusalOf(const std::string& folder);
  // Makes the folder with its missing parents and keeps the ones it made; false on failure.
  bool MakeFolder(const std::string& folder);

  VFoundation::VOwned<VCtrl::CtrlButton> m_browseButton;
  VFoundation::VOwned<VCtrl::CtrlLabel> m_folderLabel;
  VFoundation::VOwned<VCtrl::CtrlLabel> m_headingLabel;
  VFoundation::VString m_title;
  VFoundation::VString m_heading;
  CInstallScript* m_parser;
  VFoundation::VObjectRef<CInstallerVariable> m_variable;
  std::vector<std::string> m_madeFolders;
};
