// The kit-piece page ("WexelKitPieceView"): the kit pieces of the drum product's sample
// library in a table (selection, size, name), the install size box, the description and photo
// of the clicked piece, and the size of the chosen pieces against the free space of the
// install drive; Next stays on the page while the choice does not fit.
//
// The choice itself (the scan, the sampled size estimate, the answers the sample-library copy
// asks for) is the kit-piece model's; the page shows it and changes it. The page is also the
// copy's install host: the install job takes a snapshot of the choice when it starts (the
// wizard has left this page by then), so nothing the window does later reaches the copy.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "gui/views/table_view.h"
#include "installer/job/kit_piece_model.h"
#include "installer/script/ploven_copy.h"
#include "installer/ui/pages/page.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {
class CtrlComboBox;
class CtrlImageView;
class CtrlLabel;
class CtrlLabelStyle;
class CtrlListBox;
}  // namespace VCtrl

// Options: the install path variable's name, the size factor, the source folder, the heading,
// then the install sizes in square brackets, each "{file limit:name:description}".
class CWexelKitPieceViewPanel : public IInstallerUIPanel,
                                public VCtrl::ICtrlTableViewDataSource,
                                public VCtrl::ICtrlTableViewDelegate,
                                public VCtrl::ICtrlListener,
                                public IPlovenInstallHost {
  VDECLARE_CLASS(CWexelKitPieceViewPanel)  // Create: the options " " and no parser (throws)
  using IInstallerUIPanel::Create;

  static constexpr int32_t kInfoListId = 1;
  static constexpr int32_t kInstallSizeBoxId = 2;
  static constexpr int32_t kSizeDescriptionId = 3;
  static constexpr int32_t kSizeLabelId = 4;
  static constexpr int32_t kPhotoId = 5;
  static constexpr int32_t kTableId = 6;

  static constexpr const char* kTitle = "Wexel Kit Pieces";
  static constexpr const char* kSelectionColumn = "KitPieceSelection";
  static constexpr const char* kNameColumn = "KitPieceName";
  static constexpr const char* kSizeColumn = "KitPieceSize";
  static constexpr int32_t kSelectionColumnWidth = 25;
  static constexpr int32_t kSizeColumnWidth = 64;
  static constexpr const char* kInfoPrompt =
      "Click on a Wexel Kit piece to see a description of it displayed here";
  static constexpr const char* kNoSpaceAlert =
      "Your chosen installation is bigger than the amount of space available. Please reselect "
      "your chosen options.";

  // Reads the options and scans the source folder. Throws a VFoundation::VException without
  // a parser.
  explicit CWexelKitPieceViewPanel(const VFoundation::VString& options = VFoundation::VString(" "),
                                   CInstallScript* parser = nullptr);
  ~CWexelKitPieceViewPanel() override;

  // Shows the first piece and measures the sizes and the free space. Throws when the install
  // path variable is missing.
  bool PageWillAppear() override;
  bool PageDidAppear() override { return true; }
  // False, with an alert, while the chosen pieces do not fit the install drive.
  bool CanLeavePage() override;
  VFoundation::VString GetTitle() override { return VFoundation::VString(kTitle); }

  // --- the table's data: one row per kit piece ---
  int32_t GetRowCount(VCtrl::CtrlTableView* table) override;
  VFoundation::VObject* GetCellValue(VCtrl::CtrlTableView* table, VCtrl::CtrlTableColumn* column,
                                     int32_t row) override;
  // A click on a selection cell inverts the piece's selection (the value is not used).
  void SetCellValue(VCtrl::CtrlTableView* table, VCtrl::CtrlTableColumn* column, int32_t row,
                    const VFoundation::VString& value) override;
  bool CanEditCell(VCtrl::CtrlTableView* table, VCtrl::CtrlTableColumn* column,
                   int32_t row) override;
  // Shows the clicked piece's description and photo.
  void SelectionChanged(VCtrl::CtrlTableView* table) override;
  // The install size box: its description and the sizes for the chosen install size.
  void OnCtrlEvent(VCtrl::CtrlEvent* event) override;

  // --- the sample-library copy's questions, answered by the choice ---
  bool IsKitPieceSelected(const VFoundation::VString& folder) override;
  bool IsInSelectedKitPiece(const VFoundation::VString& folder) override;
  int32_t GetMaxFilesPerFolder() override;
  int32_t GetInstallPathCount() override;
  std::unique_ptr<IPlovenInstallHost> Snapshot() const override;

  // Fills the description list from the piece folder's "Info.txt" and shows its "Photo.tga";
  // a missing file leaves what was shown.
  void ShowKitPieceInfo(const VFoundation::VString& pieceFolder);
  // Recomputes every piece for the chosen install size, measures the install drive and shows
  // the size label.
  void RecalculateSizes();
  // The size label again from the stored sizes and free space.
  void RefreshSizeLabel();

  KitPieceModel& GetModel() { return *m_model; }
  VCtrl::CtrlTableView* GetTable() const { return m_table.get(); }
  VCtrl::CtrlLabel* GetHeadingLabel() const { return m_headingLabel.get(); }
  VCtrl::CtrlListBox* GetInfoList() const { return m_infoList.get(); }
  VCtrl::CtrlComboBox* GetInstallSizeBox() const { return m_installSizeBox.get(); }
  VCtrl::CtrlLabel* GetSizeDescriptionLabel() const { return m_sizeDescription.get(); }
  VCtrl::CtrlLabel* GetSizeLabel() const { return m_sizeLabel.get(); }
  VCtrl::CtrlLabelStyle* GetSizeLabelStyle() const { return m_sizeLabelStyle.get(); }
  VCtrl::CtrlImageView* GetPhotoView() const { return m_photoView.get(); }

 private:
  void BuildControls();
  void BuildKitPieceTable();
  // Shows the model's size text in the size label, black when the choice fits, else red.
  void ShowSizeLabel();
  bool IsColumn(VCtrl::CtrlTableColumn* column, const char* name) const;

  CInstallScript* m_parser;
  std::unique_ptr<KitPieceModel> m_model;
  VFoundation::VOwned<VCtrl::CtrlLabel> m_headingLabel;
  VFoundation::VOwned<VCtrl::CtrlListBox> m_infoList;
  VFoundation::VOwned<VCtrl::CtrlComboBox> m_installSizeBox;
  VFoundation::VOwned<VCtrl::CtrlLabel> m_sizeDescription;
  VFoundation::VOwned<VCtrl::CtrlLabel> m_sizeLabel;
  VFoundation::VOwned<VCtrl::CtrlLabelStyle> m_sizeLabelStyle;
  VFoundation::VOwned<VCtrl::CtrlImageView> m_photoView;
  VFoundation::VOwned<VCtrl::CtrlTableView> m_table;
  VFoundation::VOwned<VFoundation::VImage> m_onImage;
  VFoundation::VOwned<VFoundation::VImage> m_offImage;
  VFoundation::VString m_cellText;
  // The pieces as the table shows them, copied from the model after each change.
  std::vector<KitPieceModel::CKitPieceObject> m_pieces;
};
