/*
 * Shows how far the install has come in two progress bars, beneath either a log list or a timed
 * slideshow. The constructor makes all the controls, and the options then decide which of them are
 * placed on the page. The toggle button's text is the single record of which view is up: the timer
 * start, the timer tick and the switch read it rather than a flag. Rows and percentages go
 * straight to controls that exist from construction on, so they can arrive whichever view is
 * placed.
 */
#include "installer/ui/pages/install_process_page.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "foundation/io/file_manager.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_image_view.h"
#include "gui/views/ctrl_list_box.h"
#include "installer/ui/toolkit/progress_bar.h"

using VFoundation::SRect;
using VFoundation::VString;

namespace {

// The list and the pictures share this rectangle, so one can replace the other without moving
// anything else.
const SRect kViewRect(10, 8, 450, 300);
const SRect kLogInstructionRect(10, 318, 450, 18);
// Starts at 90 to clear the toggle, which ends at 9 + 75 = 84, and is narrower so that its right
// edge, 90 + 370 = 460, still matches the overall bar's 10 + 450.
const SRect kSlideshowInstructionRect(90, 317, 370, 18);
const SRect kOverallRect(10, 338, 450, 18);
const SRect kToggleRect(9, 315, 75, 23);
const VFoundation::VColour kBarColour(127, 161, 208, 255);

}  // namespace

VIMPLEMENT_CLASS(CInstallProcessPanel, IInstallerUIPanel)

CInstallProcessPanel::CInstallProcessPanel(const VString& options, CInstallScript* parser)
    : IInstallerUIPanel(GetClass()),
      m_logList(new VCtrl::CtrlListBox()),
      m_instructionBar(new VCtrl::VProgressBar()),
      m_overallBar(new VCtrl::VProgressBar()),
      m_imageView(nullptr),
      m_toggle(new VCtrl::CtrlButton()),
      m_slideshowIndex(0),
      m_intervalMs(kDefaultIntervalMs) {
  // The pictures unscaled from the top left, on the page's own ground.
  auto* viewStyle = new VCtrl::CtrlImageViewStyle(VCtrl::CtrlImageViewStyle::kOptNoStretch);
  m_imageView.reset(new VCtrl::CtrlImageView(viewStyle));
  viewStyle->Release();
  // The log's rows are read, not chosen: no row is selected.
  m_logList->SetSelectedIndex(-1, false);
  m_instructionBar->SetColour(kBarColour);
  m_overallBar->SetColour(kBarColour);
  VFoundation::VOwned<VCtrl::CtrlButtonStyle> look(CreateInstallerButtonStyle(parser));
  m_toggle->SetStyle(look.get());
  // Must come last: it places the controls made above, and the image view is null until the reset.
  ReadOptions(options, parser);
}

CInstallProcessPanel::~CInstallProcessPanel() = default;

void CInstallProcessPanel::ReadOptions(const VString& options, CInstallScript* parser) {
  const CPageOptions tokens(options, parser);
  if (!tokens.Has(0)) return;
  // Scripts may write folders with either separator; this system's is '/'.
  std::string path = tokens.Substituted(0).CString();
  // Done before the folder is looked up: "Media\Slides" becomes "Media/Slides".
  std::replace(path.begin(), path.end(), '\\', '/');
  const VString first(path.c_str());
  if (first.IsEqualToCString("LogView")) {
    ShowLogLayout();
    return;
  }
  // Without a second token the constructor's default stays; "2500" changes the picture every two
  // and a half seconds.
  if (tokens.Has(1)) m_intervalMs = std::atoi(tokens.Token(1).CString());
  SetUpSlideshow(first);
}

// Leaves the toggle unplaced and without the "View Log" text, so PageDidAppear starts no timer in
// this layout.
void CInstallProcessPanel::ShowLogLayout() {
  m_logList->Create(kLogListId, kViewRect, this, nullptr);
  m_instructionBar->Create(kInstructionBarId, kLogInstructionRect, this, nullptr);
  m_overallBar->Create(kOverallBarId, kOverallRect, this, nullptr);
}

void CInstallProcessPanel::SetUpSlideshow(const VString& folder) {
  if (!VFoundation::VFileManager::IsDirectoryAtPath(folder.CString())) {
    ShowLogLayout();
    return;
  }
  m_imageView->Create(kImageViewId, kViewRect, this, nullptr);
  // The one control here that is given the page as its listener, which is how its clicks reach
  // OnCtrlEvent.
  m_toggle->Create(kToggleId, kToggleRect, this, this);
  m_instructionBar->Create(kInstructionBarId, kSlideshowInstructionRect, this, nullptr);
  m_overallBar->Create(kOverallBarId, kOverallRect, this, nullptr);
  VFoundation::VOwned<VFoundation::VFileInfoArray> list(
      VFoundation::VFileManager::DirectoryContentsAtPath(folder.CString(), "tga", true, true));
  for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
    const VFoundation::VFileInfo* entry = list->At(i);
    if (entry == nullptr || entry->m_isDirectory) continue;
    VFoundation::VOwned<VFoundation::VImage> image(
        VFoundation::VImage::LoadImageFromFile(entry->GetPath()));
    // A picture that fails to load is left out, so the slideshow index counts loaded pictures, not
    // files in the folder.
    if (image != nullptr) m_images.emplace_back(image.get());
  }
  // The first picture is set here because the first tick comes an interval later and moves on
  // before it draws: three pictures run 0, then 1, 2, 0.
  if (!m_images.empty()) m_imageView->SetImageAt(m_images.front(), VFoundation::SPoint(0, 0));
  // From here on IsSlideshowShown is true, which lets PageDidAppear start the timer.
  m_toggle->SetText(kViewLogText);
}

bool CInstallProcessPanel::IsSlideshowShown() const {
  return m_toggle->GetText().IsEqualToCString(kViewLogText);
}

bool CInstallProcessPanel::PageDidAppear() {
  if (IsSlideshowShown()) AddTimer(kSlideshowTimerId, m_intervalMs, this);
  return true;
}

void CInstallProcessPanel::SetInstructionProgress(float percent) {
  m_instructionBar->SetValue(percent);
}

void CInstallProcessPanel::SetOverallProgress(float percent) { m_overallBar->SetValue(percent); }

void CInstallProcessPanel::AddLogLine(const VString& text) { m_logList->AddItem(text.CString()); }

bool CInstallProcessPanel::OnTimer(uint32_t timerId) {
  if (timerId != kSlideshowTimerId) return IInstallerUIPanel::OnTimer(timerId);
  if (m_toggle->GetText().IsEqualToCString(kSlideshowText)) return false;
  ++m_slideshowIndex;
  // With no pictures the count is 0, so the index goes back to 0 on each tick and the line below
  // passes null instead of reading the empty vector.
  if (m_slideshowIndex >= GetImageCount()) m_slideshowIndex = 0;
  m_imageView->SetImageAt(m_images.empty() ? nullptr : m_images[m_slideshowIndex].Get(),
                          VFoundation::SPoint(0, 0));
  m_imageView->Invalidate();
  return true;
}

void CInstallProcessPanel::OnCtrlEvent(VCtrl::CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  if (event->GetType() != VCtrl::CtrlEvent::kValueChanged) {
    ReportUnhandledEventType(*event);
    return;
  }
  if (event->m_source->GetId() == kToggleId) ToggleView();
}

// The button names the view it would switch to, so its text changes together with the view. The
// removed control stays owned by the page and is placed again by Create on the next switch. The
// picture index is not reset, so the slideshow goes on from where it stopped.
void CInstallProcessPanel::ToggleView() {
  if (IsSlideshowShown()) {
    m_toggle->SetText(kSlideshowText);
    RemoveChild(m_imageView.get());
    m_logList->Create(kLogListId, kViewRect, this, nullptr);
    RemoveTimer(kSlideshowTimerId, this);
  } else {
    m_toggle->SetText(kViewLogText);
    RemoveChild(m_logList.get());
    m_imageView->Create(kImageViewId, kViewRect, this, nullptr);
    AddTimer(kSlideshowTimerId, m_intervalMs, this);
  }
  Invalidate();
}
