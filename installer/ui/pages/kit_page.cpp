/*
 * Presents the kit-piece model as a page: a table of pieces, an install size box, a description
 * with a photo, and a label setting the chosen size against the free space. The model owns the
 * choice, and the table draws from m_pieces, a copy of the model's list. A click in the table or a
 * new install size therefore goes to the model first, then the copy is taken again, the table is
 * redrawn and the size label is updated. The copy's questions about the choice are passed straight
 * to the model.
 */
#include "installer/ui/pages/kit_page.h"

#include <cstring>

#include "app/application.h"
#include "foundation/core/exception.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_image_view.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/views/ctrl_combo_box.h"
#include "gui/views/ctrl_list_box.h"

using VFoundation::SRect;
using VFoundation::VColour;
using VFoundation::VString;

namespace {

const VColour kBlack(0, 0, 0, 255);
const VColour kRed(255, 0, 0, 255);
constexpr uint32_t kTableOptions = 16;
constexpr uint32_t kScrollBarOptions = 96;

}  // namespace

VIMPLEMENT_CLASS(CWexelKitPieceViewPanel, IInstallerUIPanel)

CWexelKitPieceViewPanel::CWexelKitPieceViewPanel(const VString& options, CInstallScript* parser)
    : IInstallerUIPanel(GetClass()), m_parser(parser) {
  if (parser == nullptr) throw VFoundation::VException(0, nullptr, KitPieceModel::kNullParser);
  // The model reads the options and scans with the first install size, as the box starts.
  m_model = std::make_unique<KitPieceModel>(options, parser);
  // Taken before the table is built, because the table's callbacks GetRowCount and GetCellValue
  // read this copy.
  m_pieces = m_model->GetKitPieces();
  // Needs the model, whose heading and install sizes fill the controls.
  BuildControls();
  BuildKitPieceTable();
}

// Detaches the page from the table before the members go. They are destroyed in reverse order of
// declaration, so the pieces, the cell text and the two images are gone before m_table is
// released, and a callback in between would read destroyed data.
CWexelKitPieceViewPanel::~CWexelKitPieceViewPanel() {
  if (m_table != nullptr) {
    m_table->SetDataSource(nullptr);
    m_table->SetDelegate(nullptr);
  }
}

void CWexelKitPieceViewPanel::BuildControls() {
  // Made before the size label, which is built with it, and kept as a member so that ShowSizeLabel
  // can change the text colour later.
  m_sizeLabelStyle =
      VFoundation::VOwned<VCtrl::CtrlLabelStyle>(new VCtrl::CtrlLabelStyle(nullptr, kBlack, kRed));
  m_headingLabel = VFoundation::VOwned<VCtrl::CtrlLabel>(new VCtrl::CtrlLabel());
  m_sizeDescription = VFoundation::VOwned<VCtrl::CtrlLabel>(new VCtrl::CtrlLabel());
  m_sizeLabel = VFoundation::VOwned<VCtrl::CtrlLabel>(new VCtrl::CtrlLabel(m_sizeLabelStyle.get()));
  m_installSizeBox = VFoundation::VOwned<VCtrl::CtrlComboBox>(new VCtrl::CtrlComboBox());
  m_infoList = VFoundation::VOwned<VCtrl::CtrlListBox>(new VCtrl::CtrlListBox());
  m_photoView = VFoundation::VOwned<VCtrl::CtrlImageView>(new VCtrl::CtrlImageView());

  m_headingLabel->Create(kHeadingId, SRect(10, 10, 450, 25), this, nullptr);
  m_sizeDescription->Create(kSizeDescriptionId, SRect(120, 329, 190, 18), this, nullptr);
  m_sizeLabel->Create(kSizeLabelId, SRect(320, 329, 130, 18), this, nullptr);
  // The page is the listener here, so a new choice in the box arrives in OnCtrlEvent.
  m_installSizeBox->Create(kInstallSizeBoxId, SRect(10, 329, 100, 18), this, this);
  m_infoList->Create(kInfoListId, SRect(320, 144, 130, 175), this, nullptr);
  m_photoView->Create(kPhotoId, SRect(320, 25, 130, 108), this, nullptr);
  // These four only display something, so they are disabled; the size box and the description list
  // stay usable. The casts give the braced list the single element type it needs.
  for (VCtrl::Ctrl* fixed : {static_cast<VCtrl::Ctrl*>(m_headingLabel.get()),
                             static_cast<VCtrl::Ctrl*>(m_sizeDescription.get()),
                             static_cast<VCtrl::Ctrl*>(m_sizeLabel.get()),
                             static_cast<VCtrl::Ctrl*>(m_photoView.get())}) {
    fixed->SetEnabled(false);
  }
  // A placeholder until ShowSizeLabel first writes the model's text.
  m_sizeLabel->SetText("?GB / ?GB");
  m_headingLabel->SetText(m_model->GetHeading().CString());
  m_infoList->AddWrappedText(kInfoPrompt);
  m_infoList->SetSelectedIndex(-1, false);

  const std::vector<KitPieceModel::CInstallSize>& sizes = m_model->GetInstallSizes();
  for (const KitPieceModel::CInstallSize& size : sizes) {
    m_installSizeBox->AddItem(size.name.CString(), nullptr, kBlack);
  }
  // Matches the entry selected on the next line. The check is needed because front() on an empty
  // vector is undefined.
  if (!sizes.empty()) m_sizeDescription->SetText(sizes.front().description.CString());
  m_installSizeBox->SetSelectedIndex(0);
}

void CWexelKitPieceViewPanel::BuildKitPieceTable() {
  VFoundation::VOwned<VCtrl::CtrlTableViewStyle> style(
      new VCtrl::CtrlTableViewStyle(kTableOptions));
  VFoundation::VOwned<VCtrl::CtrlSliderStyle> bar(
      new VCtrl::CtrlSliderStyle(kBlack, VColour(127, 161, 208, 255), kScrollBarOptions));
  style->SetScrollBarStyles(bar.get(), bar.get());
  m_table = VFoundation::VOwned<VCtrl::CtrlTableView>(new VCtrl::CtrlTableView(style.get()));
  m_table->SetDataSource(this);
  m_table->SetDelegate(this);

  VFoundation::VOwned<VCtrl::CtrlTableColumn> selection(
      NewTableColumn(kSelectionColumn, kSelectionColumnWidth));
  // Editing is switched on for this column alone, in line with CanEditCell, which refuses the
  // others.
  selection->SetEditableCells(true);
  VFoundation::VOwned<VCtrl::CtrlButtonStyle> buttonStyle(new VCtrl::CtrlButtonStyle());
  VFoundation::VOwned<VCtrl::CtrlButton> button(new VCtrl::CtrlButton(buttonStyle.get()));
  selection->SetCellControl(button.get());
  // The size column holds the widest size text, "1000MB" or "122.21GB", whole; the name
  // column takes the rest of the table's 300 pixels.
  VFoundation::VOwned<VCtrl::CtrlTableColumn> size(NewTableColumn(kSizeColumn, kSizeColumnWidth));
  // That is 300 - 25 - 64 = 211 pixels; widening another column narrows this one.
  VFoundation::VOwned<VCtrl::CtrlTableColumn> name(
      NewTableColumn(kNameColumn, 300 - kSelectionColumnWidth - kSizeColumnWidth));
  // The callbacks recognise a column by its identifier, not its position, so this order affects
  // only the layout.
  m_table->AddColumn(selection.get());
  m_table->AddColumn(size.get());
  m_table->AddColumn(name.get());
  m_table->Create(kTableId, SRect(10, 25, 300, 294), this, this);

  // The page keeps one image for each state, and GetCellValue hands the same two out for every
  // row.
  m_onImage = VFoundation::VOwned<VFoundation::VImage>(LoadInstallerImage(m_parser, "On.tga"));
  m_offImage = VFoundation::VOwned<VFoundation::VImage>(LoadInstallerImage(m_parser, "Off.tga"));
}

// Measures anew each time the page is entered, so a change made on another page in the meantime is
// taken into account. Without pieces there is nothing to show or measure, and the placeholder
// label stays.
bool CWexelKitPieceViewPanel::PageWillAppear() {
  if (!m_pieces.empty()) {
    ShowKitPieceInfo(m_pieces.front().path);
    RecalculateSizes();
  }
  return true;
}

bool CWexelKitPieceViewPanel::CanLeavePage() {
  if (m_model->HasEnoughSpace()) return true;
  // The text is passed as an argument, not as the format, so a percent sign in it would be printed
  // as it is.
  VApplication::Alert("%s", kNoSpaceAlert);
  return false;
}

// An identifier can be any object, so its class is checked before the cast. A null column, a
// missing identifier or one that is not a string counts as no match.
bool CWexelKitPieceViewPanel::IsColumn(VCtrl::CtrlTableColumn* column, const char* name) const {
  VFoundation::VObject* identifier = column != nullptr ? column->GetIdentifier() : nullptr;
  return identifier != nullptr && identifier->IsKindOfClass(VString::GetClass()) &&
         std::strcmp(static_cast<VString*>(identifier)->CString(), name) == 0;
}

int32_t CWexelKitPieceViewPanel::GetRowCount(VCtrl::CtrlTableView*) {
  return static_cast<int32_t>(m_pieces.size());
}

// Both text columns return the address of the one m_cellText, which the page owns. The next call
// for a text cell overwrites it, so the table has to use a value before it asks for another: a
// name followed by a size leaves only the size.
VFoundation::VObject* CWexelKitPieceViewPanel::GetCellValue(VCtrl::CtrlTableView*,
                                                            VCtrl::CtrlTableColumn* column,
                                                            int32_t row) {
  if (row < 0 || row >= static_cast<int32_t>(m_pieces.size())) return nullptr;
  const KitPieceModel::CKitPieceObject& piece = m_pieces[static_cast<size_t>(row)];
  if (IsColumn(column, kSelectionColumn))
    return piece.selected ? m_onImage.get() : m_offImage.get();
  if (IsColumn(column, kNameColumn)) {
    m_cellText = piece.name;
    return &m_cellText;
  }
  if (IsColumn(column, kSizeColumn)) {
    m_cellText = piece.sizeText;
    return &m_cellText;
  }
  return nullptr;
}

void CWexelKitPieceViewPanel::SetCellValue(VCtrl::CtrlTableView*, VCtrl::CtrlTableColumn* column,
                                           int32_t row, const VString&) {
  // The column is tested first, so a call for another column never reaches the model. When the
  // model reports no change, nothing is copied or redrawn.
  if (!IsColumn(column, kSelectionColumn) || !m_model->ToggleKitPiece(row)) return;
  // Without a fresh copy the table would go on drawing the old On or Off image.
  m_pieces = m_model->GetKitPieces();
  m_table->Invalidate();
  ShowSizeLabel();
}

bool CWexelKitPieceViewPanel::CanEditCell(VCtrl::CtrlTableView* table,
                                          VCtrl::CtrlTableColumn* column, int32_t row) {
  return table != nullptr && column != nullptr && row >= 0 &&
         row < static_cast<int32_t>(m_pieces.size()) && IsColumn(column, kSelectionColumn);
}

void CWexelKitPieceViewPanel::SelectionChanged(VCtrl::CtrlTableView* table) {
  if (table == nullptr) return;
  const int32_t row = table->GetSelectedRow();
  // A negative row means nothing is selected; the last description and photo then stay up.
  if (row < 0 || row >= static_cast<int32_t>(m_pieces.size())) return;
  ShowKitPieceInfo(m_pieces[static_cast<size_t>(row)].path);
}

void CWexelKitPieceViewPanel::OnCtrlEvent(VCtrl::CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  if (event->GetType() != VCtrl::CtrlEvent::kValueChanged) {
    ReportUnhandledEventType(*event);
    return;
  }
  // The table also has the page as its listener, so its value changes can arrive here; they are
  // dropped, since SetCellValue deals with clicks in cells.
  if (event->m_source != m_installSizeBox.get()) return;
  const int32_t index = m_installSizeBox->GetSelectedIndex();
  const VString description = m_model->SelectInstallSize(index);
  // With three sizes, indexes 0 to 2 replace the description; any other index leaves the old text
  // standing.
  if (index >= 0 && index < static_cast<int32_t>(m_model->GetInstallSizes().size())) {
    m_sizeDescription->SetText(description.CString());
  }
  m_sizeDescription->Invalidate();
  // The sizes depend on the install size just chosen, so the rows are copied again before the
  // redraw.
  m_pieces = m_model->GetKitPieces();
  m_table->Invalidate();
  ShowSizeLabel();
}

void CWexelKitPieceViewPanel::ShowKitPieceInfo(const VString& pieceFolder) {
  // AppendPathComponent changes the string it is called on, so each file name starts from its own
  // copy of the folder: "Kits/Snare" gives "Kits/Snare/Info.txt", and below
  // "Kits/Snare/Photo.tga".
  VString info(pieceFolder);
  info.AppendPathComponent("Info.txt");
  m_infoList->LoadItemsFromFile(info.CString());
  m_infoList->Invalidate();
  VString photoPath(pieceFolder);
  photoPath.AppendPathComponent("Photo.tga");
  VFoundation::VOwned<VFoundation::VImage> photo(
      VFoundation::VImage::LoadImageFromFile(photoPath.CString()));
  if (photo != nullptr) m_photoView->SetImageAt(photo.get(), VCtrl::SPoint(0, 0));
}

// The order matters: the model computes first, then the rows are copied, and only then are the
// table and label redrawn from the new figures.
void CWexelKitPieceViewPanel::RecalculateSizes() {
  m_model->RecalculateSizes();
  m_pieces = m_model->GetKitPieces();
  m_table->Invalidate();
  ShowSizeLabel();
}

// Lighter than RecalculateSizes: the rows are neither copied nor redrawn, because only the label's
// text and colour can differ.
void CWexelKitPieceViewPanel::RefreshSizeLabel() {
  m_model->RefreshSizeLabel();
  ShowSizeLabel();
}

void CWexelKitPieceViewPanel::ShowSizeLabel() {
  // The colour is changed in the style object the label was built with, so the label is
  // invalidated afterwards to be drawn with it.
  m_sizeLabelStyle->m_text = m_model->IsSizeLabelRed() ? kRed : kBlack;
  m_sizeLabel->SetText(m_model->GetSizeLabel().c_str());
  m_sizeLabel->Invalidate();
}

// This and the three answers below come from the live model, so a call after a click in the table
// already reflects the new choice.
bool CWexelKitPieceViewPanel::IsKitPieceSelected(const VString& folder) {
  return m_model->IsKitPieceSelected(folder);
}

bool CWexelKitPieceViewPanel::IsInSelectedKitPiece(const VString& folder) {
  return m_model->IsInSelectedKitPiece(folder);
}

int32_t CWexelKitPieceViewPanel::GetMaxFilesPerFolder() { return m_model->GetMaxFilesPerFolder(); }

int32_t CWexelKitPieceViewPanel::GetInstallPathCount() { return m_model->GetInstallPathCount(); }

// The caller owns the returned host and puts the same questions to it instead of to this page.
std::unique_ptr<IPlovenInstallHost> CWexelKitPieceViewPanel::Snapshot() const {
  return m_model->Snapshot();
}
