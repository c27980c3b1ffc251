/*
 * Builds two pages whose child controls are created in the constructor and released in the
 * destructor. The image page reads its options once, while it is constructed, and does not change
 * afterwards. The completion page starts with blank labels, which SetInstallResult fills in when
 * the result is known.
 */
#include "installer/ui/pages/passive_pages.h"

#include <string>

#include "foundation/core/types.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_image_view.h"
#include "gui/toolkit/ctrl_label.h"

using VFoundation::SRect;
using VFoundation::VString;

// --- CImageViewPanel ---

VIMPLEMENT_CLASS(CImageViewPanel, IInstallerUIPanel)

CImageViewPanel::CImageViewPanel(const VString& options, CInstallScript* parser)
    : IInstallerUIPanel(GetClass()), m_title("Complete"), m_imageView(nullptr) {
  // A plain view: no border, no background, the image unscaled from the top left.
  auto* style = new VCtrl::CtrlImageViewStyle(VCtrl::CtrlImageViewStyle::kOptNoStretch);
  m_imageView = new VCtrl::CtrlImageView(style);
  // Drops the constructor's own reference to the style, now that the view has been given it.
  style->Release();
  m_imageView->Create(kImageViewId, SRect(10, 15, 450, 340), this, nullptr);
  const CPageOptions tokens(options, parser);
  // A blank first token (the default options) keeps the default title.
  if (!tokens.Token(0).IsEmpty()) m_title = tokens.Token(0);
  // The path is optional; without a second token no load is tried and the view stays empty.
  if (tokens.Has(1)) {
    const VString path = tokens.Substituted(1);
    VFoundation::VOwned<VFoundation::VImage> image(
        VFoundation::VImage::LoadImageFromFile(path.CString()));
    if (image != nullptr) m_imageView->SetImageAt(image.get(), VFoundation::SPoint(0, 0));
  }
}

CImageViewPanel::~CImageViewPanel() { m_imageView->Release(); }

// --- CCompletionViewPanel ---

VIMPLEMENT_CLASS(CCompletionViewPanel, IInstallerUIPanel)

CCompletionViewPanel::CCompletionViewPanel(const VString&, CInstallScript*)
    : IInstallerUIPanel(GetClass()),
      m_resultLabel(new VCtrl::CtrlLabel()),
      m_failureLabel(new VCtrl::CtrlLabel()) {
  // The rectangles are x, y, width and height: this label covers y 15 to 40, and the failure label
  // starts at 43, leaving a gap of 3.
  m_resultLabel->Create(kResultLabelId, SRect(10, 15, 450, 25), this, nullptr);
  m_resultLabel->SetText(" ");
  m_resultLabel->SetEnabled(false);
  m_failureLabel->Create(kFailureLabelId, SRect(10, 43, 450, 25), this, nullptr);
  m_failureLabel->SetText(" ");
  m_failureLabel->SetEnabled(false);
}

CCompletionViewPanel::~CCompletionViewPanel() {
  m_resultLabel->Release();
  m_failureLabel->Release();
}

void CCompletionViewPanel::SetInstallResult(bool succeeded, int32_t failures) {
  // Success needs both a true flag and no failures: (true, 2) shows the failed text, and so does
  // (false, 0).
  m_resultLabel->SetText(succeeded && failures <= 0 ? kSucceeded : kFailed);
  m_resultLabel->Invalidate();
  // One failure gives "1 failure" and two give "2 failures". Zero or a negative count puts the
  // blank back, which also clears a count from an earlier call.
  const std::string count = failures > 0 ? VFoundation::VFormatString(
                                               "Installation finished with %d failure%s",
                                               static_cast<int>(failures), failures == 1 ? "" : "s")
                                         : std::string(" ");
  m_failureLabel->SetText(count.c_str());
  m_failureLabel->Invalidate();
}
