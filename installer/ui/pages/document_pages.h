// The text pages: the document page ("DocumentView", a welcome or information page with three
// lines of text and a text file) and the licence agreement page ("LicenceView", the licence
// text with a box the user ticks to agree before Next lets them on).
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "gui/toolkit/ctrl.h"
#include "installer/ui/pages/page.h"

namespace VCtrl {
class CtrlButton;
class CtrlLabel;
class CtrlListBox;
}  // namespace VCtrl

// The largest text file a document or licence page shows (1 MB); a larger one is not read
// and the list says so (kTextFileTooLarge: the path, its size in MB and the limit in MB).
inline constexpr int64_t kMaxTextFileBytes = 1024 * 1024;
inline constexpr const char* kTextFileTooLarge =
    "The file %s is too large to show here (%.1f MB; this page shows files of up to %d MB).";

// Options: the title (required), the heading, a second line, a bottom line and a text file
// whose lines fill the list (script variables substituted in all but the title). A missing
// file leaves the list empty; a file past kMaxTextFileBytes is not read.
class CDocumentViewPanel : public IInstallerUIPanel {
  VDECLARE_CLASS(CDocumentViewPanel)  // Create: the options " " and no parser
  using IInstallerUIPanel::Create;

  static constexpr int32_t kSecondLabelId = 1;
  static constexpr int32_t kBottomLabelId = 2;
  static constexpr int32_t kTextListId = 3;
  static constexpr const char* kNoTitle =
      "DocumentViewPanels must have at least a title in their options";

  // Throws a VFoundation::VException (kNoTitle) for an option text without any token.
  explicit CDocumentViewPanel(const VFoundation::VString& options = VFoundation::VString(" "),
                              CInstallScript* parser = nullptr);
  ~CDocumentViewPanel() override;

  bool PageWillAppear() override { return true; }
  bool PageDidAppear() override { return true; }
  bool CanLeavePage() override { return true; }
  VFoundation::VString GetTitle() override { return m_title; }

  VCtrl::CtrlLabel* GetHeadingLabel() const { return m_headingLabel.get(); }
  VCtrl::CtrlLabel* GetSecondLabel() const { return m_secondLabel.get(); }
  VCtrl::CtrlLabel* GetBottomLabel() const { return m_bottomLabel.get(); }
  VCtrl::CtrlListBox* GetTextList() const { return m_textList.get(); }

 private:
  VFoundation::VOwned<VCtrl::CtrlLabel> m_headingLabel;
  VFoundation::VOwned<VCtrl::CtrlLabel> m_secondLabel;
  VFoundation::VOwned<VCtrl::CtrlLabel> m_bottomLabel;
  VFoundation::VOwned<VCtrl::CtrlListBox> m_textList;
  VFoundation::VString m_title;
};

// Options: the licence text file (the text before the first comma, script variables
// substituted). Next is refused with an alert until the box is ticked; a click on the
// sentence beside the box ticks or unticks it as a click on the box does.
class CLicenceViewPanel : public IInstallerUIPanel, public VCtrl::ICtrlListener {
  VDECLARE_CLASS(CLicenceViewPanel)  // Create: the options " " and no parser
  using IInstallerUIPanel::Create;

  static constexpr int32_t kAgreeLabelId = 1;
  static constexpr int32_t kLicenceListId = 3;
  static constexpr int32_t kCheckBoxId = 4;
  static constexpr const char* kHeading = "Please read and agree to the licence conditions below";
  static constexpr const char* kAgreeText = "I agree with the terms and conditions detailed above";
  static constexpr const char* kNotAgreed =
      "To continue the installation you must agree to the terms and conditions detailed on the "
      "licence page\n\nPlease click the check box to agree then click the 'next' button again "
      "to continue";

  explicit CLicenceViewPanel(const VFoundation::VString& options = VFoundation::VString(" "),
                             CInstallScript* parser = nullptr);
  ~CLicenceViewPanel() override;

  bool PageWillAppear() override { return true; }
  bool PageDidAppear() override { return true; }
  // True once the box is ticked; otherwise the alert, and false.
  bool CanLeavePage() override;
  VFoundation::VString GetTitle() override { return VFoundation::VString("Licence Agreement"); }

  // A press on the agree sentence flips the box.
  void OnCtrlEvent(VCtrl::CtrlEvent* event) override;

  bool IsAgreed() const;
  VCtrl::CtrlLabel* GetHeadingLabel() const { return m_headingLabel.get(); }
  VCtrl::CtrlLabel* GetAgreeLabel() const { return m_agreeLabel.get(); }
  VCtrl::CtrlListBox* GetLicenceList() const { return m_licenceList.get(); }
  VCtrl::CtrlButton* GetCheckBox() const { return m_checkBox.get(); }

 private:
  VFoundation::VOwned<VCtrl::CtrlLabel> m_headingLabel;
  VFoundation::VOwned<VCtrl::CtrlLabel> m_agreeLabel;
  VFoundation::VOwned<VCtrl::CtrlListBox> m_licenceList;
  VFoundation::VOwned<VCtrl::CtrlButton> m_checkBox;
};
