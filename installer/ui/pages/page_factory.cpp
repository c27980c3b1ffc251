/*
 * Turns the script's page records into page objects by looking up each record's type in one static
 * table of names and maker functions. BuildInstallerPages drives the rest: for each record it
 * checks the order rules, has CreateInstallerPanel find and run the maker, then appends the title
 * to the stage display and the page to the list. The table and the class registration are separate
 * lists, so a new page kind needs an entry in both.
 */
#include "installer/ui/pages/page_factory.h"

#include <cstring>
#include <iterator>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/library/foundation_library.h"
#include "installer/script/script_model.h"
#include "installer/ui/pages/document_pages.h"
#include "installer/ui/pages/install_process_page.h"
#include "installer/ui/pages/kit_page.h"
#include "installer/ui/pages/location_page.h"
#include "installer/ui/pages/options_page.h"
#include "installer/ui/pages/passive_pages.h"
#include "installer/ui/pages/stage_display.h"

using VFoundation::VString;

namespace {

// Gives every page constructor the same function signature, so that its address can stand in the
// table as a Maker.
template <class Page>
IInstallerUIPanel* MakePage(const VString& options, CInstallScript* parser) {
  return new Page(options, parser);
}

// These two types are named because the order rules compare against them as well as the table.
constexpr const char* kInstallProcessType = "InstallProcessView";
constexpr const char* kCompletionType = "CompletionView";

bool IsType(const VString& type, const char* name) {
  return std::strcmp(type.CString(), name) == 0;
}

}  // namespace

int32_t RegisterInstallerUIClasses() {
  // RunClassGetters works through this array, so a class left out of it is not registered by this
  // call.
  static const VFoundation::VClassGetter kGetters[] = {
      &IInstallerUIPanel::GetClass,    &CDocumentViewPanel::GetClass,
      &CLicenceViewPanel::GetClass,    &CInstallLocationPanel::GetClass,
      &CInstallProcessPanel::GetClass, &CImageViewPanel::GetClass,
      &CInstallSectionPanel::GetClass, &CWexelKitPieceViewPanel::GetClass,
      &CCompletionViewPanel::GetClass, &CStageDisplayPanel::GetClass,
  };
  return VFoundation::RunClassGetters(kGetters, std::size(kGetters));
}

const std::vector<InstallerPageKind>& InstallerPageKinds() {
  // Built on the first call and constant afterwards, which keeps the entry addresses that
  // FindInstallerPageKind hands out valid.
  static const std::vector<InstallerPageKind> kKinds = {
      {"DocumentView", "CDocumentViewPanel", &MakePage<CDocumentViewPanel>},
      {"LicenceView", "CLicenceViewPanel", &MakePage<CLicenceViewPanel>},
      {"InstallLocationView", "CInstallLocationPanel", &MakePage<CInstallLocationPanel>},
      {kInstallProcessType, "CInstallProcessPanel", &MakePage<CInstallProcessPanel>},
      {"ImageView", "CImageViewPanel", &MakePage<CImageViewPanel>},
      {"InstallSectionView", "CInstallSectionPanel", &MakePage<CInstallSectionPanel>},
      {"WexelKitPieceView", "CWexelKitPieceViewPanel", &MakePage<CWexelKitPieceViewPanel>},
      {kCompletionType, "CCompletionViewPanel", &MakePage<CCompletionViewPanel>},
  };
  return kKinds;
}

const InstallerPageKind* FindInstallerPageKind(const VString& type) {
  for (const InstallerPageKind& kind : InstallerPageKinds()) {
    if (IsType(type, kind.type)) return &kind;
  }
  return nullptr;
}

IInstallerUIPanel* CreateInstallerPanel(const CInstallerPage& record, CInstallScript* parser) {
  const InstallerPageKind* kind = FindInstallerPageKind(record.GetType());
  if (kind == nullptr || kind->make == nullptr) return nullptr;
  return kind->make(record.GetParameter(), parser);
}

InstallerPageList BuildInstallerPages(CInstallScript& parser, CStageDisplayPanel* stages) {
  InstallerPageList list;
  VFoundation::VObjectArrayTmpl<CInstallerPage>& records = parser.GetPages();
  const int32_t count = records.Count();
  // Tracks records, not pages: list.installPage is set only once a page has really been made.
  bool installRecord = false;
  for (int32_t i = 0; i < count; ++i) {
    const CInstallerPage* record = records.At(i);
    if (record == nullptr) continue;
    const VString& type = record->GetType();
    // The order rules hold for the records whatever becomes of their pages.
    if (IsType(type, kCompletionType) && i != count - 1) {
      throw VFoundation::VException(0, nullptr,
                                    "You may only have a completion panel as the last panel");
    }
    if (IsType(type, kInstallProcessType)) {
      if (installRecord) {
        throw VFoundation::VException(0, nullptr, "Only a single InstallProcessPanel is allowed");
      }
      installRecord = true;
    }
    // Holds the new page's reference for this pass, so an exception from GetTitle or the list does
    // not leak the page.
    VFoundation::VOwned<IInstallerUIPanel> page(CreateInstallerPanel(*record, &parser));
    if (page == nullptr) {
      VFoundation::VLog::Printf(
          FindInstallerPageKind(type) == nullptr
              ? "Skipped the page \"%s\" (%s): no page kind has that name\n"
              : "Skipped the page \"%s\" (%s): this installer has no page of that kind\n",
          type.CString(), record->GetParameter().CString());
      continue;
    }
    // Taken before the append, so it is the index the page is about to get. With the records
    // DocumentView, an unknown type, InstallProcessView and CompletionView, the install page is
    // record 2 but gets index 1.
    if (IsType(type, kInstallProcessType))
      list.installPage = static_cast<int32_t>(list.pages.size());
    // Reached only for a page that was made, so stages and pages keep the same order and, if the
    // display started empty, the same indexes.
    if (stages != nullptr) stages->AddStage(page->GetTitle());
    list.pages.emplace_back(page.get());
  }
  if (!installRecord) {
    VFoundation::VLog::Printf(
        "The script has no install progress page (\"%s\"): the wizard installs nothing and its "
        "last page ends it\n",
        kInstallProcessType);
  }
  return list;
}
