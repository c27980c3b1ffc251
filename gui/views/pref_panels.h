// The typed preference panels: one small panel edits one preference, a title label beside the
// control that fits the preference's type. A panel listens to its control and writes the
// control's value straight into the preference (with notification, so the preference manager
// saves at once), or tells the preference's delegates for the kinds whose value it changes in
// place. The group panel asks each panel how high it must be (SetPreference) and stacks them.
#pragma once

#include <cstdint>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/views/preferences_panel.h"

namespace VApplication {
class VPreference;
}

namespace VFoundation {
class VObjectArray;
}

namespace VMusic {
class VMIDIConvert;
}

namespace VCtrl {

class CtrlButton;
class CtrlComboBox;
class CtrlLabel;
class CtrlTextBox;
class CtrlValueBox;
class CtrlView;
class GraphicsContext;

class CtrlPrefPanelBase : public CtrlPanel, public ICtrlListener {
  VDECLARE_CLASS(CtrlPrefPanelBase)
  using CtrlPanel::Create;

  static constexpr int32_t kTitleId = 1;
  static constexpr int32_t kControlId = 2;

  // Without a style the shared default preferences-panel style is used.
  explicit CtrlPrefPanelBase(CtrlPreferencesPanelStyle* style = nullptr,
                             VFoundation::VClass* cls = nullptr);
  ~CtrlPrefPanelBase() override;

  // Creates the panel, then the title label at (25, 2, W - 25, 20).
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  // Keeps the preference and shows its title; answers the height the panel needs.
  virtual int32_t SetPreference(VApplication::VPreference* preference, int32_t width);
  // A value change of the panel's control goes into the preference.
  void OnCtrlEvent(CtrlEvent* event) override;

  VApplication::VPreference* GetPreference() const { return m_preference; }
  CtrlLabel* GetTitle() const { return m_title; }
  CtrlPreferencesPanelStyle* GetPreferencesStyle() const { return m_prefStyle; }

  // The panel for a preference type (new, one reference), or null for "String" and unknown
  // types.
  static CtrlPrefPanelBase* MakeForType(int32_t type, CtrlPreferencesPanelStyle* style);

 protected:
  // A value change from the control with that id.
  virtual void OnValueChanged(int32_t id);
  // Writes the main control's value into the preference (called only with one set).
  virtual void ApplyValue() {}
  // Retains the preference and releases the previous one.
  void KeepPreference(VApplication::VPreference* preference);
  void ShowTitle();
  // One row with a margin above and below it.
  int32_t RowHeightWithMargins() const;
  int32_t Row() const;
  int32_t Margin() const;

  VApplication::VPreference* m_preference;
  CtrlLabel* m_title;
  CtrlPreferencesPanelStyle* m_prefStyle;
};

// "Integer": a value box limited to the preference's range.
class CtrlLongPreferencePanel : public CtrlPrefPanelBase {
  VDECLARE_CLASS(CtrlLongPreferencePanel)
  using CtrlPrefPanelBase::Create;

  explicit CtrlLongPreferencePanel(CtrlPreferencesPanelStyle* style = nullptr,
                                   VFoundation::VClass* cls = nullptr);
  ~CtrlLongPreferencePanel() override;

  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  int32_t SetPreference(VApplication::VPreference* preference, int32_t width) override;

  CtrlValueBox* GetValueBox() const { return m_valueBox; }

 protected:
  void ApplyValue() override;

  CtrlValueBox* m_valueBox;
};

// "Midi": the integer panel whose box shows and reads note names.
class CtrlMidiNotePreferencePanel : public CtrlLongPreferencePanel {
  VDECLARE_CLASS(CtrlMidiNotePreferencePanel)
  using CtrlLongPreferencePanel::Create;

  explicit CtrlMidiNotePreferencePanel(CtrlPreferencesPanelStyle* style = nullptr);
  ~CtrlMidiNotePreferencePanel() override;

 private:
  VMusic::VMIDIConvert* m_convert;
};

// "Boolean": a check button.
class CtrlBooleanPreferencePanel : public CtrlPrefPanelBase {
  VDECLARE_CLASS(CtrlBooleanPreferencePanel)
  using CtrlPrefPanelBase::Create;

  explicit CtrlBooleanPreferencePanel(CtrlPreferencesPanelStyle* style = nullptr);
  ~CtrlBooleanPreferencePanel() override;

  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  int32_t SetPreference(VApplication::VPreference* preference, int32_t width) override;

  CtrlButton* GetButton() const { return m_button; }

 protected:
  void ApplyValue() override;

 private:
  CtrlButton* m_button;
};

// "Floating": a value box limited to the preference's range.
class CtrlFloatPreferencePanel : public CtrlPrefPanelBase {
  VDECLARE_CLASS(CtrlFloatPreferencePanel)
  using CtrlPrefPanelBase::Create;

  explicit CtrlFloatPreferencePanel(CtrlPreferencesPanelStyle* style = nullptr);
  ~CtrlFloatPreferencePanel() override;

  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  int32_t SetPreference(VApplication::VPreference* preference, int32_t width) override;

  CtrlValueBox* GetValueBox() const { return m_valueBox; }

 protected:
  void ApplyValue() override;

 private:
  CtrlValueBox* m_valueBox;
};

// "Path": the path in a text box and a "Browse" button that chooses a file.
class CtrlPathPreferencePanel : public CtrlPrefPanelBase {
  VDECLARE_CLASS(CtrlPathPreferencePanel)
  using CtrlPrefPanelBase::Create;
  static constexpr int32_t kBrowseId = 3;

  explicit CtrlPathPreferencePanel(CtrlPreferencesPanelStyle* style = nullptr);
  ~CtrlPathPreferencePanel() override;

  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  int32_t SetPreference(VApplication::VPreference* preference, int32_t width) override;

  CtrlTextBox* GetTextBox() const { return m_textBox; }
  CtrlButton* GetBrowseButton() const { return m_browse; }

 protected:
  void OnValueChanged(int32_t id) override;

 private:
  CtrlTextBox* m_textBox;
  CtrlButton* m_browse;
};

// "MultiPath": one row per folder, with "+" and "-" buttons in the bottom row.
class CtrlMultiPathPreferencePanel : public CtrlPrefPanelBase {
  VDECLARE_CLASS(CtrlMultiPathPreferencePanel)
  using CtrlPrefPanelBase::Create;
  static constexpr int32_t kAddId = 1000;
  static constexpr int32_t kRemoveId = 1001;
  static constexpr int32_t kFirstRowId = 5000;

  // One folder: a select toggle ("S"), the folder in a text box and a "Browse" button.
  class CtrlMultiPathSubPanel : public CtrlPanel, public ICtrlListener {
    VDECLARE_CLASS(CtrlMultiPathSubPanel)
    using CtrlPanel::Create;
    static constexpr int32_t kSelectId = 0;
    static constexpr int32_t kBrowseId = 1;
    static constexpr int32_t kTextId = 2;

    explicit CtrlMultiPathSubPanel(CtrlPreferencesPanelStyle* style = nullptr);
    ~CtrlMultiPathSubPanel() override;

    bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
    void OnCtrlEvent(CtrlEvent* event) override;

    bool IsSelected() const;
    const VFoundation::VString& GetText() const override;
    bool SetText(const char* text) override;
    CtrlButton* GetSelectButton() const { return m_select; }
    CtrlButton* GetBrowseButton() const { return m_browse; }
    CtrlTextBox* GetTextBox() const { return m_textBox; }

   private:
    CtrlButton* m_select;
    CtrlButton* m_browse;
    CtrlTextBox* m_textBox;
    CtrlPreferencesPanelStyle* m_prefStyle;
  };

  explicit CtrlMultiPathPreferencePanel(CtrlPreferencesPanelStyle* style = nullptr);
  ~CtrlMultiPathPreferencePanel() override;

  // The base step without the title (this kind shows none), then the two buttons.
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  // Makes one row per folder; answers the rows' height plus one row and two margins.
  int32_t SetPreference(VApplication::VPreference* preference, int32_t width) override;

  CtrlButton* GetAddButton() const { return m_add; }
  CtrlButton* GetRemoveButton() const { return m_remove; }
  CtrlMultiPathSubPanel* GetRow(int32_t index);

 protected:
  void OnValueChanged(int32_t id) override;

 private:
  // The folder list held by the preference's value, or null.
  VFoundation::VObjectArray* FolderList() const;
  void AddFolder();
  void RemoveSelectedFolders();
  void ReportChange();

  CtrlButton* m_add;
  CtrlButton* m_remove;
};

// "Selection": a combo box of the preference's options.
class CtrlSelectionPreferencePanel : public CtrlPrefPanelBase {
  VDECLARE_CLASS(CtrlSelectionPreferencePanel)
  using CtrlPrefPanelBase::Create;

  explicit CtrlSelectionPreferencePanel(CtrlPreferencesPanelStyle* style = nullptr);
  ~CtrlSelectionPreferencePanel() override;

  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  int32_t SetPreference(VApplication::VPreference* preference, int32_t width) override;

  CtrlComboBox* GetComboBox() const { return m_combo; }
  int32_t GetWidestOption() const { return m_widest; }

 protected:
  void ApplyValue() override;

 private:
  CtrlComboBox* m_combo;
  int32_t m_widest;
};

// "Notify": a button that tells the preference's delegates; the value is not touched.
class CtrlNotifyPreferencePanel : public CtrlPrefPanelBase {
  VDECLARE_CLASS(CtrlNotifyPreferencePanel)
  using CtrlPrefPanelBase::Create;

  explicit CtrlNotifyPreferencePanel(CtrlPreferencesPanelStyle* style = nullptr);
  ~CtrlNotifyPreferencePanel() override;

  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  int32_t SetPreference(VApplication::VPreference* preference, int32_t width) override;

  CtrlButton* GetButton() const { return m_button; }

 protected:
  void ApplyValue() override;

 private:
  CtrlButton* m_button;
};

// "Keyboard Shortcuts": the shortcuts editor on the manager the preference holds. The editor
// is made by its class name and given the manager as its content; its Create shows it.
class CtrlKeyboardShortcutsPreferencePanel : public CtrlPrefPanelBase {
  VDECLARE_CLASS(CtrlKeyboardShortcutsPreferencePanel)
  using CtrlPrefPanelBase::Create;
  static constexpr const char* kEditorClassName = "CtrlKeyboardShortcutsEditor";

  explicit CtrlKeyboardShortcutsPreferencePanel(CtrlPreferencesPanelStyle* style = nullptr);
  ~CtrlKeyboardShortcutsPreferencePanel() override;

  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  int32_t SetPreference(VApplication::VPreference* preference, int32_t width) override;
  // Value changes tell the delegates; other events are ignored without a log line.
  void OnCtrlEvent(CtrlEvent* event) override;

  // Null when the editor class is not registered.
  CtrlView* GetEditor() const { return m_editor; }

 protected:
  void ApplyValue() override;

 private:
  SRect EditorRect() const;

  CtrlView* m_editor;
};

namespace prefpanels {

// Measures texts with a graphics context on the window of a control's root (none when the
// control has no root yet); the context's default font.
class TextMeasure {
 public:
  explicit TextMeasure(Ctrl* ctrl);
  ~TextMeasure();
  TextMeasure(const TextMeasure&) = delete;
  TextMeasure& operator=(const TextMeasure&) = delete;
  int32_t Width(const char* text);

 private:
  GraphicsContext* m_context;
};

// Shared styles of the rebuilt parts, made once instead of once per rebuild (every style
// constructed stays in the process-wide style registry): a panel style that draws nothing of
// its own, the category titles' centred label style, the category icons' image-view style
// (border and presses) and the multi-path rows' select toggle.
CtrlPanelStyle* PlainPanelStyle();
CtrlStyle* CategoryTitleStyle();
CtrlStyle* CategoryIconStyle();
CtrlButtonStyle* SelectToggleStyle();
// Lets the shared styles and the default preferences-panel style go.
void FreeSharedStyles();

}  // namespace prefpanels

}  // namespace VCtrl
