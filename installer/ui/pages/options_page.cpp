/*
 * Shows one table row per optional section and turns clicks into changes of the sections' own
 * selected flags, so the page keeps no second copy of the choice. The constructor collects the
 * rows, builds the table with this page as data source and delegate, then places the controls.
 * From then on the table drives the page: it asks for cell values, hands check box edits to
 * SetCellValue and row changes to SelectionChanged. A flag change redraws the table and recomputes
 * the size total from the script's sections.
 */
#include "installer/ui/pages/options_page.h"

#include <cmath>
#include <cstring>

#include "foundation/core/exception.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/views/ctrl_list_box.h"
#include "installer/script/script_model.h"

using VFoundation::SRect;
using VFoundation::VColour;
using VFoundation::VString;

namespace {

constexpr int32_t kCheckBoxWidth = 50;
constexpr int32_t kNameWidth = 400;
constexpr uint32_t kTableOptions = 16;
constexpr double kMegabyte = 1024.0 * 1024.0;

}  // namespace

VIMPLEMENT_CLASS(CInstallSectionPanel, IInstallerUIPanel)

CInstallSectionPanel::CInstallSectionPanel(const VString& options, CInstallScript* parser)
    : IInstallerUIPanel(GetClass()), m_parser(parser) {
  if (parser == nullptr) throw VFoundation::VException(0, nullptr, kNoParser);
  CollectOptionalSections();
  // Must come after the rows are collected, since the table takes its row count from this page,
  // and before the Create calls, since it makes the table object.
  BuildTable();

  m_headingLabel = VFoundation::VOwned<VCtrl::CtrlLabel>(new VCtrl::CtrlLabel());
  m_descriptionList = VFoundation::VOwned<VCtrl::CtrlListBox>(new VCtrl::CtrlListBox());
  m_sizeLabel = VFoundation::VOwned<VCtrl::CtrlLabel>(new VCtrl::CtrlLabel());
  m_headingLabel->Create(kHeadingId, SRect(10, 15, 450, 25), this, nullptr);
  m_table->Create(kTableId, SRect(10, 43, 280, 280), this, nullptr);
  m_descriptionList->Create(kDescriptionId, SRect(300, 43, 150, 280), this, nullptr);
  m_sizeLabel->Create(kSizeLabelId, SRect(320, 330, 130, 18), this, nullptr);
  m_headingLabel->SetText(kDefaultHeading);
  m_descriptionList->AddWrappedText(kDescriptionPrompt);
  m_descriptionList->SetSelectedIndex(-1, false);
  m_headingLabel->SetEnabled(false);
  m_sizeLabel->SetEnabled(false);
  // BuildTable has already cleared the surplus exclusive sections, so the first total shown
  // matches the check boxes.
  UpdateSizeLabel();

  const CPageOptions tokens(options, parser);
  if (!tokens.Token(0).IsEmpty()) m_headingLabel->SetText(tokens.Substituted(0).CString());
}

CInstallSectionPanel::~CInstallSectionPanel() {
  // The table asks its data source while it goes; it must not ask a page that is half gone.
  if (m_table != nullptr) {
    m_table->SetDataSource(nullptr);
    m_table->SetDelegate(nullptr);
  }
}

// Fills m_rows in script order. A row number is an index into m_rows, not into the script's
// sections: with a required section first and two optional ones after it, rows 0 and 1 are
// sections 1 and 2.
void CInstallSectionPanel::CollectOptionalSections() {
  VFoundation::VObjectArrayTmpl<CInstallerSection>& sections = m_parser->GetSections();
  for (int32_t i = 0; i < sections.Count(); ++i) {
    CInstallerSection* section = sections.At(i);
    if (section != nullptr && section->IsOptional()) m_rows.Add(section);
  }
  m_rowCount = m_rows.Count();
}

void CInstallSectionPanel::BuildTable() {
  VFoundation::VOwned<VCtrl::CtrlTableViewStyle> style(
      new VCtrl::CtrlTableViewStyle(kTableOptions));
  VFoundation::VOwned<VCtrl::CtrlSliderStyle> bar(
      new VCtrl::CtrlSliderStyle(VColour(0, 0, 0, 255), VColour(127, 161, 208, 255)));
  style->SetScrollBarStyles(bar.get(), bar.get());
  m_table = VFoundation::VOwned<VCtrl::CtrlTableView>(new VCtrl::CtrlTableView(style.get()));
  m_table->SetDataSource(this);
  m_table->SetDelegate(this);

  VFoundation::VOwned<VCtrl::CtrlTableColumn> checkBoxes(
      NewTableColumn(kCheckBoxColumn, kCheckBoxWidth));
  checkBoxes->SetEditableCells(true);
  VFoundation::VOwned<VCtrl::CtrlButton> check(new VCtrl::CtrlButton());
  checkBoxes->SetCellControl(check.get());
  VFoundation::VOwned<VCtrl::CtrlTableColumn> names(NewTableColumn(kNameColumn, kNameWidth));
  m_table->AddColumn(checkBoxes.get());
  m_table->AddColumn(names.get());

  m_checkedImage = VFoundation::VOwned<VFoundation::VImage>(LoadInstallerImage(m_parser, "On.tga"));
  m_uncheckedImage =
      VFoundation::VOwned<VFoundation::VImage>(LoadInstallerImage(m_parser, "Off.tga"));

  VFoundation::VObjectArrayTmpl<VString>& exclusive = m_parser->GetExclusiveLines();
  // Several exclusive sections may start out selected, so all but the one named in the first line
  // are cleared. That one keeps its flag as it was; if it was off, none of them ends up selected.
  // This changes the script's sections before any click.
  if (exclusive.Count() > 0 && exclusive.At(0) != nullptr) ClearOtherExclusive(*exclusive.At(0));
}

CInstallerSection* CInstallSectionPanel::GetRowSection(int32_t row) const {
  if (row < 0 || row >= m_rowCount || row >= m_rows.Count()) return nullptr;
  return m_rows.At(row);
}

bool CInstallSectionPanel::IsColumn(VCtrl::CtrlTableColumn* column, const char* name) const {
  VFoundation::VObject* identifier = column != nullptr ? column->GetIdentifier() : nullptr;
  // The class check guards the cast: the identifier is a plain VObject, and only a VString one, as
  // NewTableColumn sets, can be compared by text.
  return identifier != nullptr && identifier->IsKindOfClass(VString::GetClass()) &&
         std::strcmp(static_cast<VString*>(identifier)->CString(), name) == 0;
}

int32_t CInstallSectionPanel::GetRowCount(VCtrl::CtrlTableView*) { return m_rowCount; }

VFoundation::VObject* CInstallSectionPanel::GetCellValue(VCtrl::CtrlTableView*,
                                                         VCtrl::CtrlTableColumn* column,
                                                         int32_t row) {
  if (row < 0 || row >= m_rowCount) return nullptr;
  CInstallerSection* section = GetRowSection(row);
  if (IsColumn(column, kCheckBoxColumn)) {
    if (section == nullptr) return nullptr;
    // Without an installer folder neither image is loaded, and the cell value is null although the
    // row exists.
    return section->IsSelected() ? m_checkedImage.get() : m_uncheckedImage.get();
  }
  if (IsColumn(column, kNameColumn)) {
    // The result points to this member, so a name lasts only until the next name cell is asked
    // for; the caller has to use it before then.
    m_cellText = section != nullptr ? section->GetName() : VString();
    return &m_cellText;
  }
  return nullptr;
}

void CInstallSectionPanel::SetCellValue(VCtrl::CtrlTableView*, VCtrl::CtrlTableColumn* column,
                                        int32_t row, const VString&) {
  CInstallerSection* section = GetRowSection(row);
  if (section == nullptr || !IsColumn(column, kCheckBoxColumn)) return;
  // Flipped before the exclusive check, so that only switching on clears the rest. With A and B
  // exclusive and A on, a click on B leaves only B on; a second click on B leaves both off.
  section->SetSelected(!section->IsSelected());
  if (section->IsSelected() && IsExclusive(section->GetName())) {
    ClearOtherExclusive(section->GetName());
  }
  m_table->Invalidate();
  UpdateSizeLabel();
}

bool CInstallSectionPanel::CanEditCell(VCtrl::CtrlTableView*, VCtrl::CtrlTableColumn* column,
                                       int32_t row) {
  return row >= 0 && row < m_rowCount && IsColumn(column, kCheckBoxColumn);
}

void CInstallSectionPanel::SelectionChanged(VCtrl::CtrlTableView* table) {
  if (table == nullptr) return;
  const CInstallerSection* section = GetRowSection(table->GetSelectedRow());
  if (section == nullptr) return;
  m_descriptionList->RemoveAllItems();
  m_descriptionList->AddWrappedText(section->GetDescription().CString());
  m_descriptionList->SetSelectedIndex(-1, false);
  m_descriptionList->Invalidate();
  UpdateSizeLabel();
}

void CInstallSectionPanel::OnCtrlEvent(VCtrl::CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  if (event->GetType() != VCtrl::CtrlEvent::kValueChanged) {
    ReportUnhandledEventType(*event);
    return;
  }
  ReportUnhandledControl(*event->m_source);
}

// Each line is compared whole and case-sensitively, so a line names one section.
bool CInstallSectionPanel::IsExclusive(const VString& name) const {
  VFoundation::VObjectArrayTmpl<VString>& lines = m_parser->GetExclusiveLines();
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const VString* line = lines.At(i);
    if (line != nullptr && std::strcmp(line->CString(), name.CString()) == 0) return true;
  }
  return false;
}

// Goes through all the script's sections, not just the rows, so a required section with an
// exclusive name loses its flag too. The named section is spared but not switched on here.
void CInstallSectionPanel::ClearOtherExclusive(const VString& name) {
  VFoundation::VObjectArrayTmpl<CInstallerSection>& sections = m_parser->GetSections();
  for (int32_t i = 0; i < sections.Count(); ++i) {
    CInstallerSection* section = sections.At(i);
    if (section == nullptr || !IsExclusive(section->GetName())) continue;
    if (std::strcmp(section->GetName().CString(), name.CString()) != 0) {
      section->SetSelected(false);
    }
  }
  if (m_table != nullptr) m_table->Invalidate();
}

void CInstallSectionPanel::UpdateSizeLabel() {
  if (m_sizeLabel == nullptr) return;
  if (m_parser == nullptr) {
    m_sizeLabel->SetText("Components Size: ?Mb");
    return;
  }
  int64_t bytes = 0;
  VFoundation::VObjectArrayTmpl<CInstallerSection>& sections = m_parser->GetSections();
  for (int32_t i = 0; i < sections.Count(); ++i) {
    const CInstallerSection* section = sections.At(i);
    // A required section counts whatever its flag says, as it has no check box here.
    if (section != nullptr && (section->IsSelected() || !section->IsOptional())) {
      bytes += section->GetSize();
    }
  }
  const double megabytes = static_cast<double>(bytes) / kMegabyte;
  VString text;
  // 1536 megabytes show as 1.50GB, while exactly 1000 still shows as 1000MB. The megabyte branch
  // rounds up so that a small install does not look like nothing: 1 byte gives 1MB and 10.2
  // megabytes give 11MB.
  if (megabytes > 1000.0) {
    text.Format("Components Size: %0.02fGB", megabytes / 1024.0);
  } else {
    text.Format("Components Size: %liMB", static_cast<long>(std::ceil(megabytes)));
  }
  m_sizeLabel->SetText(text.CString());
  m_sizeLabel->Invalidate();
}
