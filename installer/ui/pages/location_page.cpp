#include "installer/ui/pages/location_page.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/application.h"
#include "app/registry.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/types.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "installer/framework/file_operations.h"
#include "installer/script/held_folders.h"
#include "installer/script/install_paths.h"
#include "installer/script/script_model.h"
#include "installer/script/variable.h"
#include "platform/folders.h"
#include "platform/interaction.h"

using VFoundation::SRect;
using VFoundation::VString;

namespace {

constexpr const char* kBrowseText = "Browse...";
// The folder token that stands for the location variable's current value.
constexpr const char* kVariableValueToken = "$..$";
// What the registry read gives when the value is not there.
constexpr const char* kNoRegistryValue = "Empty";

bool IsTrueFlag(const VString& flag) {
  return flag.IsEqualToCString("true") || flag.IsEqualToCString("True") ||
         flag.IsEqualToCString("TRUE");
}

// The system's own folders: installing straight into one of them would mix the product's
// files with the system's, and its uninstall would take the folder away.
constexpr const char* kSystemFolders[] = {
    "/bin",
    "/boot",
    "/dev",
    "/etc",
    "/home",
    "/lib",
    "/lib32",
    "/lib64",
    "/libx32",
    "/lost+found",
    "/media",
    "/mnt",
    "/opt",
    "/proc",
    "/root",
    "/run",
    "/sbin",
    "/srv",
    "/sys",
    "/tmp",
    "/usr",
    "/usr/bin",
    "/usr/include",
    "/usr/lib",
    "/usr/lib32",
    "/usr/lib64",
    "/usr/libexec",
    "/usr/local",
    "/usr/local/bin",
    "/usr/local/lib",
    "/usr/local/share",
    "/usr/sbin",
    "/usr/share",
    "/usr/src",
    "/var",
    "/var/lib",
    "/var/log",
    "/var/tmp",
};

bool IsRefusedExactly(const std::string& folder) {
  if (folder.empty() || folder == "/") return true;
  for (const char* system : kSystemFolders) {
    if (folder == system) return true;
  }
  // The home and the special folders of the folder provider (all under TEVRAND_ROOT in a
  // sandbox).
  for (platform::Folder special : {platform::Folder::kProfile, platform::Folder::kApplicationData,
                                   platform::Folder::kTemp, platform::Folder::kStartMenu,
                                   platform::Folder::kDesktop, platform::Folder::kProgramFiles}) {
    const std::string path = CInstallLocationPanel::NormalFolder(platform::FolderPath(special));
    if (!path.empty() && folder == path) return true;
  }
  return false;
}

}  // namespace

VIMPLEMENT_CLASS(CInstallLocationPanel, IInstallerUIPanel)

CInstallLocationPanel::CInstallLocationPanel(const VString& options, CInstallScript* parser)
    : IInstallerUIPanel(GetClass()),
      m_browseButton(new VCtrl::CtrlButton()),
      m_folderLabel(new VCtrl::CtrlLabel()),
      m_headingLabel(new VCtrl::CtrlLabel()),
      m_title(kDefaultTitle),
      m_heading(kDefaultHeading),
      m_parser(parser) {
  m_headingLabel->Create(kHeadingId, SRect(10, 15, 450, 25), this, nullptr);
  m_headingLabel->SetText(m_heading.CString());
  m_headingLabel->SetEnabled(false);
  m_folderLabel->Create(kFolderLabelId, SRect(10, 78, 365, 25), this, nullptr);
  m_browseButton->Create(kBrowseId, SRect(375, 78, 75, 23), this, this);
  m_browseButton->SetText(kBrowseText);
  ReadOptions(options);
  VFoundation::VOwned<VCtrl::CtrlButtonStyle> look(CreateInstallerButtonStyle(parser));
  m_browseButton->SetStyle(look.get());
}

CInstallLocationPanel::~CInstallLocationPanel() = default;

void CInstallLocationPanel::ReadOptions(const VString& options) {
  const CPageOptions tokens(options, m_parser);
  // The exception names no source: the page it would name is gone once its construction
  // failed.
  if (m_parser != nullptr && tokens.Has(0)) {
    const VString name = tokens.Substituted(0);
    m_variable = m_parser->FindVariable(name.CString());
  }
  if (m_variable == nullptr) throw VFoundation::VException(0, nullptr, kNoVariable);
  if (!tokens.Token(1).IsEmpty()) m_title = tokens.Substituted(1);
  if (tokens.Has(2)) m_headingLabel->SetText(tokens.Substituted(2).CString());
  if (!tokens.Has(5)) return;

  VString folder = tokens.Token(3);
  if (!IsTrueFlag(tokens.Token(5))) {
    if (folder.IsEqualToCString(kVariableValueToken)) folder = m_variable->GetValue();
    if (m_parser != nullptr) m_parser->SubstituteVariables(folder);
    m_folderLabel->SetText(folder.CString());
    return;
  }
  if (m_parser == nullptr) throw VFoundation::VException(0, nullptr, kRegistryWithoutParser);
  const CInstallerVariable* key = m_parser->FindVariable("APPLICATION_REGISTRY");
  if (key == nullptr) throw VFoundation::VException(0, nullptr, kNoRegistryKey);
  VFoundation::VOwned<VApplication::VRegistry> registry(
      new VApplication::VRegistry(key->GetValue().CString()));
  VString stored;
  registry->QueryString(folder.CString(), kNoRegistryValue, &stored);
  if (stored.IsEqualToCString(kNoRegistryValue)) {
    stored = m_variable->GetValue();
    m_parser->SubstituteVariables(stored);
  }
  m_folderLabel->SetText(stored.CString());
}

void CInstallLocationPanel::OnCtrlEvent(VCtrl::CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  if (event->GetType() != VCtrl::CtrlEvent::kValueChanged) {
    ReportUnhandledEventType(*event);
    return;
  }
  if (event->m_source->GetId() != kBrowseId) {
    ReportUnhandledControl(*event->m_source);
    return;
  }
  Browse();
}

void CInstallLocationPanel::Browse() {
  const CInstallerVariable* start =
      m_parser != nullptr ? m_parser->FindVariable("PROGRAMFILES_FOLDER") : nullptr;
  platform::FileRequest request;
  request.title = m_heading.CString();
  request.initialFolder = start != nullptr ? start->GetValue().CString() : " ";
  // A folder the user types into the chooser is checked and made as Next makes one, and
  // recorded with the folders this page made.
  request.createFolder = [this](const std::string& typed) {
    const std::string folder = NormalFolder(typed);
    std::string refusal = RefusalOf(folder);
    if (refusal.empty() && !MakeFolder(folder)) refusal = kCreateFailed;
    return refusal;
  };
  const std::optional<std::string> chosen = platform::CurrentInteraction().ChooseFolder(request);
  if (!chosen || chosen->empty()) return;
  m_folderLabel->SetText(chosen->c_str());
  m_folderLabel->Invalidate();
}

std::string CInstallLocationPanel::NormalFolder(const std::string& text) {
  if (text.empty()) return text;
  std::string slashes = text;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  std::filesystem::path path(slashes);
  if (path.is_relative()) {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return std::string();
    path = here / path;
  }
  std::string normal = path.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool CInstallLocationPanel::IsRefusedFolder(const std::string& normalFolder) {
  if (IsRefusedExactly(normalFolder)) return true;
  // The same folder reached through a link ("/lib" on a merged system, a link to the home).
  std::error_code error;
  const std::filesystem::path real = std::filesystem::weakly_canonical(normalFolder, error);
  if (error) return false;
  std::string text = real.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text != normalFolder && IsRefusedExactly(text);
}

std::string CInstallLocationPanel::RefusalOf(const std::string& folder) {
  if (VInstall::VFileManager::IsVolumeRootPath(folder.c_str()) || IsRefusedFolder(folder)) {
    return kRootAlert;
  }
  // The check every instruction's path goes through: nothing is made where the install could
  // not write afterwards.
  VString checked(folder.c_str());
  if (const char* problem = InstallPathProblem(checked, InstallPathUse::kWrite)) {
    return VFoundation::VFormatString(kRefusedFolderAlert, folder.c_str(), problem);
  }
  return std::string();
}

bool CInstallLocationPanel::MakeFolder(const std::string& folder) {
  // Made as the install makes its folders: each missing one in the descriptor of the one above
  // it, inside the root, never through a link below the folder the install writes into, so a
  // folder swapped for a link after the checks leads nowhere. The umask decides the new
  // folders' permissions, as for mkdir(1); nothing is changed afterwards, in the new folder or
  // in what was already there.
  CHeldFolders folders;
  std::vector<std::string> made;
  const bool there = folders.Open(folder, nullptr, true, &made) != nullptr;
  m_madeFolders.insert(m_madeFolders.end(), made.begin(), made.end());
  if (there) VFoundation::VLog::Printf("Created the install folder %s\n", folder.c_str());
  return there;
}

bool CInstallLocationPanel::CanLeavePage() {
  const std::string shown = m_folderLabel->GetText().CString();
  const std::string folder = NormalFolder(shown);
  const std::string refusal = RefusalOf(folder);
  if (!refusal.empty()) {
    VApplication::Alert("%s", refusal.c_str());
    return false;
  }
  // The label shows the folder the checks and the install use.
  if (folder != shown) {
    m_folderLabel->SetText(folder.c_str());
    m_folderLabel->Invalidate();
  }
  if (!VFoundation::VFileManager::IsDirectoryAtPath(folder.c_str())) {
    if (!VApplication::ConfirmOKCancel(kCreateQuestion)) return false;
    if (!MakeFolder(folder)) {
      VApplication::Alert("%s", kCreateFailed);
      return false;
    }
  }
  m_variable->SetValue(folder.c_str());
  return true;
}

void CInstallLocationPanel::RemoveMadeFolders() {
  // Each in the folder above it as the walk from the base reaches it, never through a link.
  CHeldFolders folders;
  folders.RemoveEmpty(m_madeFolders);
  m_madeFolders.clear();
}
