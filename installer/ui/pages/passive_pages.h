// The passive pages: the image page ("ImageView", one picture under a title of its own) and
// the completion page ("CompletionView", the last page, which says whether the install
// succeeded). Neither reacts to the user nor stops Next.
#pragma once

#include "foundation/core/string.h"
#include "installer/ui/pages/page.h"

namespace VCtrl {
class CtrlImageView;
class CtrlLabel;
}  // namespace VCtrl

// Options: the title, then an image file (script variables substituted) shown at its own size
// from the page's top left; an image that cannot be loaded leaves the view empty.
class CImageViewPanel : public IInstallerUIPanel {
  VDECLARE_CLASS(CImageViewPanel)  // Create: the options " " and no parser
  using IInstallerUIPanel::Create;

  static constexpr int32_t kImageViewId = 0;

  explicit CImageViewPanel(const VFoundation::VString& options = VFoundation::VString(" "),
                           CInstallScript* parser = nullptr);
  ~CImageViewPanel() override;

  bool PageWillAppear() override { return true; }
  bool PageDidAppear() override { return true; }
  bool CanLeavePage() override { return true; }
  // The title option, "Complete" without one.
  VFoundation::VString GetTitle() override { return m_title; }

  VCtrl::CtrlImageView* GetImageView() const { return m_imageView; }

 private:
  VFoundation::VString m_title;
  VCtrl::CtrlImageView* m_imageView;
};

// No options. Its labels stay " " until the window shows the page with the install's result:
// whether it succeeded and, when instructions failed, how many did.
class CCompletionViewPanel : public IInstallerUIPanel {
  VDECLARE_CLASS(CCompletionViewPanel)  // Create: the options " " and no parser
  using IInstallerUIPanel::Create;

  static constexpr int32_t kResultLabelId = 0;
  static constexpr int32_t kFailureLabelId = 1;
  static constexpr const char* kSucceeded = "Installation has completed sucessfully";
  static constexpr const char* kFailed =
      "Installation was either aborted or failed. More details can be found in the log file";

  explicit CCompletionViewPanel(const VFoundation::VString& options = VFoundation::VString(" "),
                                CInstallScript* parser = nullptr);
  ~CCompletionViewPanel() override;

  bool PageWillAppear() override { return true; }
  bool PageDidAppear() override { return true; }
  bool CanLeavePage() override { return true; }
  VFoundation::VString GetTitle() override { return VFoundation::VString("Complete"); }

  // Says whether the install succeeded and redraws the labels. An install whose job ran to its
  // end but wrote failure rows (`failures`, the install log's count) has failed too; the
  // second label then says how many failed ("Installation finished with 2 failures").
  void SetInstallResult(bool succeeded, int32_t failures = 0);
  VCtrl::CtrlLabel* GetResultLabel() const { return m_resultLabel; }
  VCtrl::CtrlLabel* GetFailureLabel() const { return m_failureLabel; }

 private:
  VCtrl::CtrlLabel* m_resultLabel;
  VCtrl::CtrlLabel* m_failureLabel;
};
