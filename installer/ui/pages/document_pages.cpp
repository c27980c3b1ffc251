#include "installer/ui/pages/document_pages.h"

#include <sys/stat.h>

#include <string>

#include "app/application.h"
#include "foundation/core/exception.h"
#include "foundation/core/types.h"
#include "foundation/io/file_manager.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/views/ctrl_list_box.h"
#include "installer/script/script_model.h"

using VFoundation::SRect;
using VFoundation::VString;

namespace {

// A label of fixed text: disabled, so it draws as static text.
void PlaceStaticLabel(VCtrl::CtrlLabel* label, int32_t id, const SRect& rect, VCtrl::Ctrl* page,
                      const char* text) {
  label->Create(id, rect, page, nullptr);
  label->SetText(text);
  label->SetEnabled(false);
}

// Fills the list with the file's lines when the file is there. The pages are built before
// the window first shows, on its thread: a file past kMaxTextFileBytes would keep the window
// from showing for seconds (a 40 MB file about 8 s), so the list says why it is not shown.
void LoadTextFile(VCtrl::CtrlListBox* list, const VString& path) {
  if (path.IsEmpty() || !VFoundation::VFileManager::FileExistsAtPath(path.CString())) return;
  struct stat info {};
  if (stat(path.CString(), &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_size > kMaxTextFileBytes) {
    const std::string text = VFoundation::VFormatString(
        kTextFileTooLarge, path.CString(), static_cast<double>(info.st_size) / (1024.0 * 1024.0),
        static_cast<int>(kMaxTextFileBytes / (1024 * 1024)));
    list->AddWrappedText(text.c_str());
    return;
  }
  list->LoadItemsFromFile(path.CString());
}

}  // namespace

// --- CDocumentViewPanel ---

VIMPLEMENT_CLASS(CDocumentViewPanel, IInstallerUIPanel)

CDocumentViewPanel::CDocumentViewPanel(const VString& options, CInstallScript* parser)
    : IInstallerUIPanel(GetClass()),
      m_headingLabel(new VCtrl::CtrlLabel()),
      m_secondLabel(new VCtrl::CtrlLabel()),
      m_bottomLabel(new VCtrl::CtrlLabel()),
      m_textList(new VCtrl::CtrlListBox()),
      m_title("Welcome") {
  PlaceStaticLabel(m_headingLabel.get(), kHeadingId, SRect(10, 15, 450, 25), this, "");
  PlaceStaticLabel(m_secondLabel.get(), kSecondLabelId, SRect(10, 43, 450, 25), this, "");
  PlaceStaticLabel(m_bottomLabel.get(), kBottomLabelId, SRect(10, 324, 450, 25), this, "");
  m_textList->Create(kTextListId, SRect(10, 78, 450, 236), this, nullptr);
  const CPageOptions tokens(options, parser);
  // The exception names no source: the page it would name is gone once its construction
  // failed.
  if (!tokens.Has(0)) throw VFoundation::VException(0, nullptr, kNoTitle);
  m_title = tokens.Token(0);
  VCtrl::CtrlLabel* labels[] = {m_headingLabel.get(), m_secondLabel.get(), m_bottomLabel.get()};
  for (int32_t i = 0; i < 3; ++i) {
    if (!tokens.Has(i + 1)) break;
    labels[i]->SetText(tokens.Substituted(i + 1).CString());
    labels[i]->Invalidate();
  }
  if (tokens.Has(4)) LoadTextFile(m_textList.get(), tokens.Substituted(4));
}

CDocumentViewPanel::~CDocumentViewPanel() = default;

// --- CLicenceViewPanel ---

VIMPLEMENT_CLASS(CLicenceViewPanel, IInstallerUIPanel)

CLicenceViewPanel::CLicenceViewPanel(const VString& options, CInstallScript* parser)
    : IInstallerUIPanel(GetClass()),
      m_headingLabel(new VCtrl::CtrlLabel()),
      m_agreeLabel(new VCtrl::CtrlLabel()),
      m_licenceList(new VCtrl::CtrlListBox()),
      m_checkBox(nullptr) {
  // A box that keeps its state: no options, its two images from the installer's resources.
  VFoundation::VOwned<VFoundation::VImage> off(LoadInstallerImage(parser, "Off.tga"));
  VFoundation::VOwned<VFoundation::VImage> on(LoadInstallerImage(parser, "On.tga"));
  VFoundation::VOwned<VCtrl::CtrlButtonStyle> boxStyle(
      new VCtrl::CtrlButtonStyle(off.get(), on.get(), nullptr, nullptr, 0));
  m_checkBox.reset(new VCtrl::CtrlButton(boxStyle.get()));
  // The list's rows keep the shared text colour (black): white rows on the list's white ground
  // would leave the licence unreadable.
  PlaceStaticLabel(m_headingLabel.get(), kHeadingId, SRect(10, 15, 450, 25), this, kHeading);
  m_agreeLabel->Create(kAgreeLabelId, SRect(45, 324, 405, 25), this, this);
  m_agreeLabel->SetText(kAgreeText);
  m_licenceList->Create(kLicenceListId, SRect(10, 43, 450, 271), this, nullptr);
  m_checkBox->Create(kCheckBoxId, SRect(20, 330, 15, 15), this, nullptr);
  // The file name is the text before the first comma, untrimmed.
  const int32_t comma = options.IndexOfChar(',');
  VString path = comma >= 0 ? options.Left(static_cast<uint32_t>(comma)) : options;
  if (parser != nullptr) parser->SubstituteVariables(path);
  LoadTextFile(m_licenceList.get(), path);
}

CLicenceViewPanel::~CLicenceViewPanel() = default;

bool CLicenceViewPanel::IsAgreed() const { return m_checkBox->GetValueBool(); }

bool CLicenceViewPanel::CanLeavePage() {
  if (IsAgreed()) return true;
  VApplication::Alert("%s", kNotAgreed);
  return false;
}

void CLicenceViewPanel::OnCtrlEvent(VCtrl::CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  if (event->GetType() != VCtrl::CtrlEvent::kMouseDown) {
    ReportUnhandledEventType(*event);
    return;
  }
  if (event->m_source->GetId() != kAgreeLabelId) {
    ReportUnhandledControl(*event->m_source);
    return;
  }
  m_checkBox->SetValueBool(!m_checkBox->GetValueBool());
  m_checkBox->Invalidate();
}
