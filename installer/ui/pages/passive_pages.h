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
                           CInstallScriptParser* parser = nullptr);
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

// No options. Its label stays " " until the window shows the page with the install's result.
class CCompletionViewPanel : public IInstallerUIPanel {
  VDECLARE_CLASS(CCompletionViewPanel)  // Create: the options " " and no parser
  using IInstallerUIPanel::Create;

  static constexpr int32_t kResultLabelId = 0;
  static constexpr const char* kSucceeded = "Installation has completed sucessfully";
  static constexpr const char* kFailed =
      "Installation was either aborted or failed. More details can be found in the log file";

  explicit CCompletionViewPanel(const VFoundation::VString& options = VFoundation::VString(" "),
                                CInstallScriptParser* parser = nullptr);
  ~CCompletionViewPanel() override;

  bool PageWillAppear() override { return true; }
  bool PageDidAppear() override { return true; }
  bool CanLeavePage() override { return true; }
  VFoundation::VString GetTitle() override { return VFoundation::VString("Complete"); }

  // Says whether the install succeeded and redraws the label.
  void SetInstallResult(bool succeeded);
  VCtrl::CtrlLabel* GetResultLabel() const { return m_resultLabel; }

 private:
  VCtrl::CtrlLabel* m_resultLabel;
};
