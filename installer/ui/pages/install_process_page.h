// The install progress page ("InstallProcessView"): reaching it starts the install. Two bars
// show the current instruction's progress (upper) and the whole install's (lower); above them
// either the list of the install log's rows or a slideshow of the pictures of a folder, with a
// button that switches between the two. The window's progress timer feeds the bars; the
// window hands the log's rows to the list on the window thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "gui/toolkit/ctrl.h"
#include "installer/ui/pages/page.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {
class CtrlButton;
class CtrlImageView;
class CtrlListBox;
class VProgressBar;
}  // namespace VCtrl

// Options: "LogView" for the list alone, or a folder of "*.tga" pictures (script variables
// substituted) and an optional interval in milliseconds between pictures (1000 without one).
// A folder that does not exist gives the list alone; no option at all places nothing.
class CInstallProcessPanel : public IInstallerUIPanel, public VCtrl::ICtrlListener {
  VDECLARE_CLASS(CInstallProcessPanel)  // Create: the options " " and no parser
  using IInstallerUIPanel::Create;

  static constexpr int32_t kLogListId = 0;
  static constexpr int32_t kInstructionBarId = 1;
  static constexpr int32_t kOverallBarId = 2;
  static constexpr int32_t kImageViewId = 3;
  static constexpr int32_t kToggleId = 4;
  static constexpr uint32_t kSlideshowTimerId = 8523;
  static constexpr int32_t kDefaultIntervalMs = 1000;
  // The toggle button's texts, which also say what is shown.
  static constexpr const char* kViewLogText = "View Log";
  static constexpr const char* kSlideshowText = "Slideshow";

  explicit CInstallProcessPanel(const VFoundation::VString& options = VFoundation::VString(" "),
                                CInstallScript* parser = nullptr);
  ~CInstallProcessPanel() override;

  bool PageWillAppear() override { return true; }
  // Starts the slideshow's timer while the slideshow is shown.
  bool PageDidAppear() override;
  bool CanLeavePage() override { return true; }
  VFoundation::VString GetTitle() override { return VFoundation::VString("Install"); }

  // Percentages; the bars keep them within 0 to 100.
  void SetInstructionProgress(float percent);
  void SetOverallProgress(float percent);
  // Appends a row to the log list, also while the list is not shown.
  void AddLogLine(const VFoundation::VString& text);

  // The slideshow's tick: the next picture (after the last, the first); false ends the timer
  // while the list is shown.
  bool OnTimer(uint32_t timerId) override;
  // The toggle button.
  void OnCtrlEvent(VCtrl::CtrlEvent* event) override;
  // Switches between the slideshow and the list.
  void ToggleView();

  VCtrl::CtrlListBox* GetLogList() const { return m_logList.get(); }
  VCtrl::VProgressBar* GetInstructionBar() const { return m_instructionBar.get(); }
  VCtrl::VProgressBar* GetOverallBar() const { return m_overallBar.get(); }
  VCtrl::CtrlImageView* GetImageView() const { return m_imageView.get(); }
  VCtrl::CtrlButton* GetToggleButton() const { return m_toggle.get(); }
  int32_t GetImageCount() const { return static_cast<int32_t>(m_images.size()); }
  VFoundation::VImage* GetImage(int32_t index) const { return m_images.at(index).Get(); }
  int32_t GetSlideshowIndex() const { return m_slideshowIndex; }
  int32_t GetSlideshowInterval() const { return m_intervalMs; }
  // Whether the slideshow is shown (the toggle button reads "View Log").
  bool IsSlideshowShown() const;

 private:
  void ReadOptions(const VFoundation::VString& options, CInstallScript* parser);
  void ShowLogLayout();
  void SetUpSlideshow(const VFoundation::VString& folder);

  VFoundation::VOwned<VCtrl::CtrlListBox> m_logList;
  VFoundation::VOwned<VCtrl::VProgressBar> m_instructionBar;
  VFoundation::VOwned<VCtrl::VProgressBar> m_overallBar;
  VFoundation::VOwned<VCtrl::CtrlImageView> m_imageView;
  VFoundation::VOwned<VCtrl::CtrlButton> m_toggle;
  std::vector<VFoundation::VObjectRef<VFoundation::VImage>> m_images;
  int32_t m_slideshowIndex;
  int32_t m_intervalMs;
};
