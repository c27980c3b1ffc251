// The install options page ("InstallSectionView"): the script's optional sections in a table
// of check boxes and names, the description of the clicked section and the size of what will
// be installed. The check boxes set the sections' selected flags, which decide what the
// install job runs. Sections named in the script's {Exclusive} lines exclude each other: at
// most one of them stays selected.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "gui/views/table_view.h"
#include "installer/ui/pages/page.h"

class CInstallerSection;

namespace VFoundation {
class VImage;
}

namespace VCtrl {
class CtrlButton;
class CtrlLabel;
class CtrlListBox;
}  // namespace VCtrl

// Options: the heading.
class CInstallSectionPanel : public IInstallerUIPanel,
                             public VCtrl::ICtrlTableViewDataSource,
                             public VCtrl::ICtrlTableViewDelegate,
                             public VCtrl::ICtrlListener {
  VDECLARE_CLASS(CInstallSectionPanel)  // Create: the options " " and no parser (throws)
  using IInstallerUIPanel::Create;

  static constexpr int32_t kTableId = 1;
  static constexpr int32_t kDescriptionId = 2;
  static constexpr int32_t kSizeLabelId = 3;

  static constexpr const char* kTitle = "Install Options";
  static constexpr const char* kCheckBoxColumn = "CheckBox";
  static constexpr const char* kNameColumn = "SectionName";
  static constexpr const char* kDefaultHeading =
      "Please select the components you would like to install";
  static constexpr const char* kDescriptionPrompt =
      "Click on a component name to see a description of it displayed here";
  static constexpr const char* kNoParser = "Script parser is NULL inside Install Section Panel";

  // Throws a VFoundation::VException without a parser.
  explicit CInstallSectionPanel(const VFoundation::VString& options = VFoundation::VString(" "),
                                CInstallScript* parser = nullptr);
  ~CInstallSectionPanel() override;

  bool PageWillAppear() override { return true; }
  bool PageDidAppear() override { return true; }
  // Leaving with nothing selected is allowed.
  bool CanLeavePage() override { return true; }
  VFoundation::VString GetTitle() override { return VFoundation::VString(kTitle); }

  // --- the table's data: one row per optional section ---
  int32_t GetRowCount(VCtrl::CtrlTableView* table) override;
  // The check box image of the section's flag, or its name; null outside the rows.
  VFoundation::VObject* GetCellValue(VCtrl::CtrlTableView* table, VCtrl::CtrlTableColumn* column,
                                     int32_t row) override;
  // A click on a check box: flips the section's flag (the value is not used).
  void SetCellValue(VCtrl::CtrlTableView* table, VCtrl::CtrlTableColumn* column, int32_t row,
                    const VFoundation::VString& value) override;
  // Only the check boxes are edited.
  bool CanEditCell(VCtrl::CtrlTableView* table, VCtrl::CtrlTableColumn* column,
                   int32_t row) override;
  // Shows the selected row's description.
  void SelectionChanged(VCtrl::CtrlTableView* table) override;
  // The page's children report nothing it acts on.
  void OnCtrlEvent(VCtrl::CtrlEvent* event) override;

  // "Components Size: ..." for the selected and the required sections.
  void UpdateSizeLabel();
  // Whether the name is one of the script's {Exclusive} lines.
  bool IsExclusive(const VFoundation::VString& name) const;
  // Clears every other exclusive section.
  void ClearOtherExclusive(const VFoundation::VString& name);

  VCtrl::CtrlTableView* GetTable() const { return m_table.get(); }
  VCtrl::CtrlLabel* GetHeadingLabel() const { return m_headingLabel.get(); }
  VCtrl::CtrlListBox* GetDescriptionList() const { return m_descriptionList.get(); }
  VCtrl::CtrlLabel* GetSizeLabel() const { return m_sizeLabel.get(); }
  CInstallerSection* GetRowSection(int32_t row) const;

 private:
  void CollectOptionalSections();
  void BuildTable();
  bool IsColumn(VCtrl::CtrlTableColumn* column, const char* name) const;

  CInstallScript* m_parser;
  VFoundation::VOwned<VCtrl::CtrlTableView> m_table;
  VFoundation::VOwned<VCtrl::CtrlLabel> m_headingLabel;
  VFoundation::VOwned<VCtrl::CtrlListBox> m_descriptionList;
  int32_t m_rowCount = 0;
  VFoundation::VString m_cellText;
  VFoundation::VObjectArrayTmpl<CInstallerSection> m_rows;
  VFoundation::VOwned<VFoundation::VImage> m_checkedImage;
  VFoundation::VOwned<VFoundation::VImage> m_uncheckedImage;
  VFoundation::VOwned<VCtrl::CtrlLabel> m_sizeLabel;
};
