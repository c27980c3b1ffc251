/*
 * Shows and edits preferences through panels that MakeForType picks by the preference's type.
 * SetPreference loads the value into the panel's control and returns the height the panel needs;
 * Create places the control and the title. A change in a control comes back through OnCtrlEvent
 * and OnValueChanged, and ApplyValue or an override then writes it to the preference or tells the
 * delegates. The selection and multi-path panels need SetPreference before Create, since the first
 * measures its options there and the second clears its children. Panels hold their own references
 * to their controls, beside those of the child list.
 */
#include "gui/views/pref_panels.h"

#include <algorithm>

#include "app/application.h"
#include "app/preference.h"
#include "foundation/core/log.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/music/midi_part_state.h"
#include "foundation/text/value.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_image_view.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/ctrl_value_box.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/keyboard_shortcut.h"
#include "gui/views/ctrl_combo_box.h"

namespace VCtrl {

using VApplication::VPreference;
using VFoundation::VObjectArray;
using VFoundation::VString;
using VFoundation::VValue;

namespace {

constexpr const char* kOtherEventType = "Event type other than value changed\n";
constexpr const char* kUnhandledChange = "Unhandled control value change\n";
constexpr const char* kFolderInstruction = "Ctrl : Choose Data Directory";

// The text a path value holds: a string, or an object value holding a string; else empty.
VString PathText(const VValue& value) {
  if (value.GetType() == VValue::kString) return value.StringValue();
  if (value.GetType() == VValue::kObject) {
    // A null object or one of another class fails the cast and falls through to the empty string.
    if (auto* text = dynamic_cast<VString*>(value.ObjectValue())) return *text;
  }
  return VString();
}

// An object value holding the object (retained by the value).
VValue ObjectValue(VFoundation::VObject* object) {
  VValue value;
  value.SetObject(object);
  return value;
}

// The callers take an empty result as no choice and leave the preference as it is.
VString ChooseFolder() {
  return VApplication::ChooseFolderDialog(nullptr, nullptr, nullptr, kFolderInstruction, 0);
}

}  // namespace

// --- shared pieces ---

namespace prefpanels {

// Owns a graphics context for measuring text outside of drawing. It is set up for the window of
// the control's root, or for handle 0 when there is no control or no root.
TextMeasure::TextMeasure(Ctrl* ctrl) : m_context(new GraphicsContext()) {
  ICtrlRoot* root = ctrl != nullptr ? ctrl->GetRoot() : nullptr;
  m_context->SetDC(root != nullptr ? root->GetWindowHandle() : 0, nullptr);
}

// The device context is given back first, while the graphics context that holds it still exists.
TextMeasure::~TextMeasure() {
  m_context->ReleaseDC();
  m_context->Release();
}

// Null text is measured as an empty string.
int32_t TextMeasure::Width(const char* text) {
  SSize size;
  m_context->GetTextExtent(text != nullptr ? text : "", size);
  return size.width;
}

namespace {
// The shared styles are made on first use, and each slot owns one reference until
// FreeSharedStyles. The getters return the pointer without adding a reference, so a user that
// keeps a style beyond that call must retain it.
CtrlPanelStyle* g_plainPanel = nullptr;
CtrlLabelStyle* g_categoryTitle = nullptr;
CtrlImageViewStyle* g_categoryIcon = nullptr;
CtrlButtonStyle* g_selectToggle = nullptr;

// Clearing the slot makes a second call do nothing and lets the getter build a new style later.
template <class Style>
void Free(Style** slot) {
  if (*slot != nullptr) (*slot)->Release();
  *slot = nullptr;
}
}  // namespace

CtrlPanelStyle* PlainPanelStyle() {
  if (g_plainPanel == nullptr) {
    g_plainPanel = new CtrlPanelStyle();
    g_plainPanel->SetOptions(CtrlStyle::kOptNoDefaultDrawing);
  }
  return g_plainPanel;
}

CtrlStyle* CategoryTitleStyle() {
  if (g_categoryTitle == nullptr) {
    g_categoryTitle = new CtrlLabelStyle(nullptr, VFoundation::VColour(0, 0, 0, 255),
                                         VFoundation::VColour(255, 0, 0, 255));
    g_categoryTitle->SetOption(true, CtrlLabelStyle::kOptCentredText);
  }
  return g_categoryTitle;
}

CtrlStyle* CategoryIconStyle() {
  if (g_categoryIcon == nullptr) {
    g_categoryIcon = new CtrlImageViewStyle(CtrlImageViewStyle::kOptBorder |
                                            CtrlImageViewStyle::kOptMouseHandle);
  }
  return g_categoryIcon;
}

CtrlButtonStyle* SelectToggleStyle() {
  if (g_selectToggle == nullptr) {
    g_selectToggle = new CtrlButtonStyle(nullptr, nullptr, nullptr, nullptr, 0);
  }
  return g_selectToggle;
}

// Also frees the default style of the preference panels, which is kept by its own class and not in
// the slots above.
void FreeSharedStyles() {
  Free(&g_plainPanel);
  Free(&g_categoryTitle);
  Free(&g_categoryIcon);
  Free(&g_selectToggle);
  CtrlPreferencesPanelStyle::FreeDefault();
}

}  // namespace prefpanels

// --- CtrlPrefPanelBase ---

VIMPLEMENT_CLASS(CtrlPrefPanelBase, CtrlPanel)

namespace {
// Lets the constructors take null for the default style. The base constructor calls it twice, for
// the panel's own style and for the field, so both start from the same argument.
CtrlPreferencesPanelStyle* StyleOrDefault(CtrlPreferencesPanelStyle* style) {
  return style != nullptr ? style : CtrlPreferencesPanelStyle::GetDefault();
}
}  // namespace

// The style is retained because row height, margin and the controls' styles are read from it for
// as long as the panel lives. The title is made here but becomes a child only in Create.
CtrlPrefPanelBase::CtrlPrefPanelBase(CtrlPreferencesPanelStyle* style, VFoundation::VClass* cls)
    : CtrlPanel(StyleOrDefault(style), cls ? cls : GetClass()),
      m_preference(nullptr),
      m_title(nullptr),
      m_prefStyle(StyleOrDefault(style)) {
  m_prefStyle->Retain();
  m_title = new CtrlLabel(m_prefStyle->GetLabelStyle());
}

// Runs after the derived destructors, which have already released their own controls. The children
// are taken out before the title is released, and the style goes last.
CtrlPrefPanelBase::~CtrlPrefPanelBase() {
  RemoveAllChildren();
  m_title->Release();
  if (m_preference) m_preference->Release();
  m_prefStyle->Release();
}

// Returns a new panel whose reference belongs to the caller, or null for a type without a panel,
// so the result must be checked. A null style is passed on and becomes the default in the
// constructor.
CtrlPrefPanelBase* CtrlPrefPanelBase::MakeForType(int32_t type, CtrlPreferencesPanelStyle* style) {
  switch (type) {
    case VPreference::kBoolean:
      return new CtrlBooleanPreferencePanel(style);
    case VPreference::kMidi:
      return new CtrlMidiNotePreferencePanel(style);
    case VPreference::kInteger:
      return new CtrlLongPreferencePanel(style);
    case VPreference::kFloating:
      return new CtrlFloatPreferencePanel(style);
    case VPreference::kPath:
      return new CtrlPathPreferencePanel(style);
    case VPreference::kMultiPath:
      return new CtrlMultiPathPreferencePanel(style);
    case VPreference::kSelection:
      return new CtrlSelectionPreferencePanel(style);
    case VPreference::kNotify:
      return new CtrlNotifyPreferencePanel(style);
    case VPreference::kKeyboardShortcuts:
      return new CtrlKeyboardShortcutsPreferencePanel(style);
    default:  // "String" and unknown types have no panel
      return nullptr;
  }
}

int32_t CtrlPrefPanelBase::Row() const { return m_prefStyle->m_rowHeight; }
int32_t CtrlPrefPanelBase::Margin() const { return m_prefStyle->m_margin; }
// A row height of 20 with a margin of 2 gives 24: one margin above the row and one below.
int32_t CtrlPrefPanelBase::RowHeightWithMargins() const { return Row() + 2 * Margin(); }

// The new preference is retained before the old one is released, and setting the same one again
// changes no counts. Null just lets the old one go.
void CtrlPrefPanelBase::KeepPreference(VPreference* preference) {
  if (preference == m_preference) return;
  if (preference) preference->Retain();
  if (m_preference) m_preference->Release();
  m_preference = preference;
}

void CtrlPrefPanelBase::ShowTitle() {
  m_title->SetText(m_preference != nullptr ? m_preference->GetTitle().CString() : "");
}

// Keeps the preference and shows its title. The 0 is no usable height: the derived panels that
// call this ignore it and return their own.
int32_t CtrlPrefPanelBase::SetPreference(VPreference* preference, int32_t) {
  KeepPreference(preference);
  ShowTitle();
  return 0;
}

// The panel itself is created first, because the title's width is taken from m_width. Derived
// panels call this before they place their controls, and several then move the title with SetRect.
// The title gets no listener, so it reports nothing to the panel.
bool CtrlPrefPanelBase::Create(int32_t id, const SRect& rect, Ctrl* parent,
                               ICtrlListener* listener) {
  const bool created = Ctrl::Create(id, rect, parent, listener);
  m_title->Create(kTitleId, SRect(25, 2, m_width - 25, 20), this, nullptr);
  return created;
}

// Passes the id of the changed control on to OnValueChanged, the point where panels with more than
// one control branch. Events of other types are logged and dropped.
void CtrlPrefPanelBase::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  if (event->GetType() != CtrlEvent::kValueChanged) {
    VFoundation::VLog::Printf("%s", kOtherEventType);
    return;
  }
  OnValueChanged(event->m_source->GetId());
}

// The check for a preference is made here, so the ApplyValue overrides use m_preference without
// testing it. An override of this method has to make that check itself.
void CtrlPrefPanelBase::OnValueChanged(int32_t id) {
  if (id == kControlId && m_preference != nullptr) ApplyValue();
}

// --- CtrlLongPreferencePanel ---

VIMPLEMENT_CLASS(CtrlLongPreferencePanel, CtrlPrefPanelBase)

CtrlLongPreferencePanel::CtrlLongPreferencePanel(CtrlPreferencesPanelStyle* style,
                                                 VFoundation::VClass* cls)
    : CtrlPrefPanelBase(style, cls ? cls : GetClass()),
      m_valueBox(new CtrlValueBox(m_prefStyle->GetBoxStyle())) {
  m_valueBox->ResetFormatters();
}

CtrlLongPreferencePanel::~CtrlLongPreferencePanel() {
  RemoveAllChildren();
  m_valueBox->Release();
}

// Without a preference the box keeps its value and just the title is cleared; the height is the
// same either way.
int32_t CtrlLongPreferencePanel::SetPreference(VPreference* preference, int32_t width) {
  CtrlPrefPanelBase::SetPreference(preference, width);
  if (preference == nullptr) return RowHeightWithMargins();
  // The range is set before the value, so that the value meets the limits that belong to it. User
  // data of another type, or none, leaves the box's range as it was.
  if (auto* range = dynamic_cast<VPreference::VLongMinMax*>(preference->GetUserData())) {
    m_valueBox->SetRange(range->m_min, range->m_max);
  }
  m_valueBox->SetValueInt(preference->GetActualValue().IntValue());
  return RowHeightWithMargins();
}

bool CtrlLongPreferencePanel::Create(int32_t id, const SRect& rect, Ctrl* parent,
                                     ICtrlListener* listener) {
  const bool created = CtrlPrefPanelBase::Create(id, rect, parent, listener);
  m_valueBox->Create(kControlId, SRect(0, Margin(), 50, Row()), this, this);
  // Moves the title from its place in the base class to the right of the 50-pixel box. In a panel
  // 200 wide it runs from 55 for 145 pixels.
  m_title->SetRect(55, Margin(), m_width - 55, Row());
  return created;
}

// Reached through OnValueChanged, which has made sure that there is a preference.
void CtrlLongPreferencePanel::ApplyValue() {
  m_preference->SetActualValue(VValue(m_valueBox->GetValueInt()), true);
}

// --- CtrlMidiNotePreferencePanel ---

VIMPLEMENT_CLASS(CtrlMidiNotePreferencePanel, CtrlLongPreferencePanel)

CtrlMidiNotePreferencePanel::CtrlMidiNotePreferencePanel(CtrlPreferencesPanelStyle* style)
    : CtrlLongPreferencePanel(style, GetClass()), m_convert(new VMusic::VMIDIConvert()) {
  // One converter object serves both directions. The panel holds the reference to it and the box
  // gets plain pointers, which is why the destructor has to clear them.
  m_valueBox->m_valueToText = m_convert;
  m_valueBox->m_textToValue = m_convert;
}

CtrlMidiNotePreferencePanel::~CtrlMidiNotePreferencePanel() {
  // The box goes with the panel's children; it must not point at the converters after this.
  m_valueBox->m_valueToText = nullptr;
  m_valueBox->m_textToValue = nullptr;
  // A single release is enough, since both fields pointed at the same object. The box itself is
  // released afterwards, in the base class's destructor.
  m_convert->Release();
}

// --- CtrlBooleanPreferencePanel ---

VIMPLEMENT_CLASS(CtrlBooleanPreferencePanel, CtrlPrefPanelBase)

CtrlBooleanPreferencePanel::CtrlBooleanPreferencePanel(CtrlPreferencesPanelStyle* style)
    : CtrlPrefPanelBase(style, GetClass()),
      m_button(new CtrlButton(m_prefStyle->GetCheckStyle())) {}

CtrlBooleanPreferencePanel::~CtrlBooleanPreferencePanel() {
  // The button leaves the child list before the panel gives up its own reference; the other panels
  // keep the same order.
  RemoveAllChildren();
  m_button->Release();
}

int32_t CtrlBooleanPreferencePanel::SetPreference(VPreference* preference, int32_t width) {
  CtrlPrefPanelBase::SetPreference(preference, width);
  if (preference != nullptr) m_button->SetValueBool(preference->GetActualValue().BoolValue());
  return RowHeightWithMargins();
}

bool CtrlBooleanPreferencePanel::Create(int32_t id, const SRect& rect, Ctrl* parent,
                                        ICtrlListener* listener) {
  const bool created = CtrlPrefPanelBase::Create(id, rect, parent, listener);
  // The button is a square of one row height. The title stays where the base put it, at 25, so a
  // row height above 25 would make the two overlap.
  m_button->Create(kControlId, SRect(0, Margin(), Row(), Row()), this, this);
  return created;
}

void CtrlBooleanPreferencePanel::ApplyValue() {
  VValue value;
  value.SetBool(m_button->GetValueBool());
  m_preference->SetActualValue(value, true);
}

// --- CtrlFloatPreferencePanel ---

VIMPLEMENT_CLASS(CtrlFloatPreferencePanel, CtrlPrefPanelBase)

CtrlFloatPreferencePanel::CtrlFloatPreferencePanel(CtrlPreferencesPanelStyle* style)
    : CtrlPrefPanelBase(style, GetClass()),
      m_valueBox(new CtrlValueBox(m_prefStyle->GetBoxStyle())) {}

CtrlFloatPreferencePanel::~CtrlFloatPreferencePanel() {
  RemoveAllChildren();
  m_valueBox->Release();
}

int32_t CtrlFloatPreferencePanel::SetPreference(VPreference* preference, int32_t width) {
  CtrlPrefPanelBase::SetPreference(preference, width);
  if (preference == nullptr) return RowHeightWithMargins();
  // Works as in the integer panel, but looks for limits of the floating type; integer limits would
  // fail this cast and be passed over.
  if (auto* range = dynamic_cast<VPreference::VFloatMinMax*>(preference->GetUserData())) {
    m_valueBox->SetRange(range->m_min, range->m_max);
  }
  m_valueBox->SetValueDouble(preference->GetActualValue().DoubleValue());
  return RowHeightWithMargins();
}

bool CtrlFloatPreferencePanel::Create(int32_t id, const SRect& rect, Ctrl* parent,
                                      ICtrlListener* listener) {
  const bool created = CtrlPrefPanelBase::Create(id, rect, parent, listener);
  m_valueBox->Create(kControlId, SRect(0, Margin(), 50, Row()), this, this);
  m_title->SetRect(55, 2, m_width - 55, Row());
  return created;
}

void CtrlFloatPreferencePanel::ApplyValue() {
  VValue value;
  value.SetDouble(m_valueBox->GetValueDouble());
  m_preference->SetActualValue(value, true);
}

// --- CtrlPathPreferencePanel ---

VIMPLEMENT_CLASS(CtrlPathPreferencePanel, CtrlPrefPanelBase)

CtrlPathPreferencePanel::CtrlPathPreferencePanel(CtrlPreferencesPanelStyle* style)
    : CtrlPrefPanelBase(style, GetClass()),
      m_textBox(new CtrlTextBox(m_prefStyle->GetBoxStyle())),
      m_browse(new CtrlButton(m_prefStyle->GetButtonStyle())) {
  // These texts stand in until SetPreference is called. A null preference then clears the title
  // but leaves the text of the path box.
  m_textBox->SetText("Path box");
  m_browse->SetText("Browse");
  m_title->SetText("Info box");
}

CtrlPathPreferencePanel::~CtrlPathPreferencePanel() {
  RemoveAllChildren();
  m_textBox->Release();
  m_browse->Release();
}

int32_t CtrlPathPreferencePanel::SetPreference(VPreference* preference, int32_t width) {
  CtrlPrefPanelBase::SetPreference(preference, width);
  // The string from PathText is a temporary that lives to the end of this statement, so the
  // pointer is valid during the call.
  if (preference != nullptr) m_textBox->SetText(PathText(preference->GetActualValue()).CString());
  return RowHeightWithMargins();
}

bool CtrlPathPreferencePanel::Create(int32_t id, const SRect& rect, Ctrl* parent,
                                     ICtrlListener* listener) {
  const bool created = CtrlPrefPanelBase::Create(id, rect, parent, listener);
  // The path box takes seven tenths of the width, and the title follows after a gap of 4 pixels.
  const int32_t t = static_cast<int32_t>(rect.width * 0.7);
  m_textBox->Create(kControlId, SRect(0, Margin(), t, Row()), this, nullptr);
  // The limit at 0 matters in narrow panels: at a width of 100, t is 70 and the sum gives 100 - 52
  // - 70 + 2 = -20.
  m_title->SetRect(t + 4, Margin(), std::max(0, m_width - 52 - t + 2), Row());
  m_browse->Create(kBrowseId, SRect(m_width - 52, Margin(), 50, Row()), this, this);
  return created;
}

// Replaces the base's handling, so ApplyValue plays no part here. The path box was created without
// a listener, and a new value reaches the preference through the Browse button.
void CtrlPathPreferencePanel::OnValueChanged(int32_t id) {
  if (id != kBrowseId) return;
  const VString title = m_preference != nullptr ? m_preference->GetTitle() : VString();
  const VString path = VApplication::OpenFileDialog(
      VFoundation::VFormatString("Please select the %s", title.CString()).c_str(), "",
      "All Files (*.*)|*.*");
  // An empty path means that no file was chosen. The preference is tested only now because the
  // dialog opens without one too, with an empty title in its prompt.
  if (path.Length() == 0 || m_preference == nullptr) return;
  m_textBox->SetText(path.CString());
  VFoundation::VOwned<VString> text(new VString(path));
  // The path is stored as an object value holding a string, one of the two forms PathText can read
  // back. The value retains the string, so the local owner may drop its reference at the end of
  // the block.
  m_preference->SetActualValue(ObjectValue(text.get()), true);
}

// --- CtrlMultiPathPreferencePanel ---

VIMPLEMENT_CLASS(CtrlMultiPathPreferencePanel, CtrlPrefPanelBase)

CtrlMultiPathPreferencePanel::CtrlMultiPathPreferencePanel(CtrlPreferencesPanelStyle* style)
    : CtrlPrefPanelBase(style, GetClass()),
      m_add(new CtrlButton(m_prefStyle->GetButtonStyle())),
      m_remove(new CtrlButton(m_prefStyle->GetButtonStyle())) {
  m_add->SetText("+");
  m_remove->SetText("-");
}

CtrlMultiPathPreferencePanel::~CtrlMultiPathPreferencePanel() {
  RemoveAllChildren();
  m_add->Release();
  m_remove->Release();
}

// The array belongs to the preference's value and is not a copy: callers that change it change the
// preference directly and must tell the delegates themselves. Null means no preference, or a value
// that is not a list.
VObjectArray* CtrlMultiPathPreferencePanel::FolderList() const {
  if (m_preference == nullptr) return nullptr;
  return dynamic_cast<VObjectArray*>(m_preference->GetActualValue().ObjectValue());
}

// A row's id is kFirstRowId plus its index in the list, and OnValueChanged reverses that sum. The
// result is null when no row was made for the index.
CtrlMultiPathPreferencePanel::CtrlMultiPathSubPanel* CtrlMultiPathPreferencePanel::GetRow(
    int32_t index) {
  return dynamic_cast<CtrlMultiPathSubPanel*>(FindChildById(kFirstRowId + index));
}

// Rebuilds one row per folder. The title is not used, so the base version is not called. Rows get
// the width passed in, because the panel may not have been created yet.
int32_t CtrlMultiPathPreferencePanel::SetPreference(VPreference* preference, int32_t width) {
  KeepPreference(preference);
  // This also takes out the add and remove buttons; Create puts them back.
  RemoveAllChildren();
  int32_t y = 0;
  if (VObjectArray* list = FolderList()) {
    for (int32_t j = 0; j < list->Count(); ++j) {
      // The local reference ends with the loop pass, and the row lives on as a child of the panel.
      VFoundation::VOwned<CtrlMultiPathSubPanel> row(new CtrlMultiPathSubPanel(m_prefStyle));
      row->Create(kFirstRowId + j, SRect(0, y, width, Row()), this, this);
      auto* folder = dynamic_cast<VString*>(list->ObjectAtIndex(j));
      // An entry that is not a string still gets a row, an empty one, so that row and list indices
      // stay equal.
      row->SetText(folder != nullptr ? folder->CString() : "");
      y += Row();
    }
  }
  // The extra row with margins is room for the two buttons. Three folders with a row height of 20
  // and a margin of 2 give 60 + 24 = 84.
  return RowHeightWithMargins() + y;
}

bool CtrlMultiPathPreferencePanel::Create(int32_t id, const SRect& rect, Ctrl* parent,
                                          ICtrlListener* listener) {
  const bool created = CtrlPrefPanelBase::Create(id, rect, parent, listener);
  // The base's Create has just placed the title, which this panel does not show. The panel's own
  // reference keeps the object alive until the base's destructor.
  RemoveChild(m_title);
  // Both buttons sit on the bottom edge, so they clear the rows only if the panel is created with
  // at least the height SetPreference returned.
  m_add->Create(kAddId, SRect(0, rect.height - Row(), 30, Row()), this, this);
  m_remove->Create(kRemoveId, SRect(30, rect.height - Row(), 30, Row()), this, this);
  return created;
}

void CtrlMultiPathPreferencePanel::OnValueChanged(int32_t id) {
  // The listener may rebuild the category and so drop this panel; it stays alive until the
  // event has passed through it.
  VFoundation::VObjectRef<CtrlMultiPathPreferencePanel> self(this);
  if (id == kAddId) {
    AddFolder();
  } else if (id == kRemoveId) {
    RemoveSelectedFolders();
  } else if (VObjectArray* list = FolderList()) {
    const int32_t j = id - kFirstRowId;
    // An id outside the list belongs to no folder. The list can have changed since the rows were
    // made, so its present count decides.
    if (j < 0 || j >= list->Count()) return;
    CtrlMultiPathSubPanel* row = GetRow(j);
    if (row == nullptr) return;
    VFoundation::VOwned<VString> folder(new VString(row->GetText()));
    // The entry is replaced inside the preference's own array, without SetActualValue, so the
    // delegates have to be told separately.
    list->ReplaceObjectAtIndex(folder.get(), j);
    m_preference->NotifyDelegates();
  }
}

void CtrlMultiPathPreferencePanel::AddFolder() {
  const VString folder = ChooseFolder();
  if (folder.Length() == 0 || m_preference == nullptr) return;
  VObjectArray* list = FolderList();
  if (list == nullptr) {
    // A preference without a list yet gets one, so that the chosen folder is kept.
    VFoundation::VOwned<VObjectArray> made(new VObjectArray());
    // Passes false here and calls NotifyDelegates below, once the folder is in the list. The list
    // is then fetched again, so that the array being changed is the one the preference holds.
    m_preference->SetActualValue(ObjectValue(made.get()), false);
    list = FolderList();
  }
  VFoundation::VOwned<VString> text(new VString(folder));
  list->AddObject(text.get());
  m_preference->NotifyDelegates();
  // Comes last because the listener may rebuild the panels, and by now the preference is complete.
  // No row is added here; that is left to SetPreference.
  ReportChange();
}

// Builds a new list from the rows that are not selected and sets it as a whole, so indices do not
// shift during the loop. With folders A, B and C and B selected, A and C are kept. The rows
// themselves stay as they are until SetPreference runs again.
void CtrlMultiPathPreferencePanel::RemoveSelectedFolders() {
  if (!VApplication::ConfirmOKCancel("Are you sure you want to remove the selected entries?")) {
    return;
  }
  if (m_preference == nullptr) return;
  VFoundation::VOwned<VObjectArray> kept(new VObjectArray());
  if (VObjectArray* list = FolderList()) {
    // A folder without a row (added since the rows were made) cannot have been selected: it
    // is kept.
    for (int32_t j = 0; j < list->Count(); ++j) {
      CtrlMultiPathSubPanel* row = GetRow(j);
      if (row == nullptr || !row->IsSelected()) kept->AddObject(list->ObjectAtIndex(j));
    }
  }
  m_preference->SetActualValue(ObjectValue(kept.get()), true);
  ReportChange();
}

// Tells the panel's listener that the number of folders, and with it the height needed, may have
// changed. The event is a shared object, so it is not released here.
void CtrlMultiPathPreferencePanel::ReportChange() {
  if (m_listener == nullptr) return;
  CtrlEvent* event = CtrlEvent::GetSharedEvent(this, CtrlEvent::kValueChanged, 0);
  m_listener->OnCtrlEvent(event);
}

// --- CtrlMultiPathSubPanel ---

using SubPanel = CtrlMultiPathPreferencePanel::CtrlMultiPathSubPanel;

VIMPLEMENT_CLASS_GETTER(SubPanel, "CtrlMultiPathSubPanel", CtrlPanel, nullptr, nullptr)
VFoundation::VObject* SubPanel::Create() { return new SubPanel(); }

// The select button uses the shared toggle style. The panel style is kept for its row height
// alone; the text box and the Browse button are made with their default styles.
SubPanel::CtrlMultiPathSubPanel(CtrlPreferencesPanelStyle* style)
    : CtrlPanel(nullptr, GetClass()),
      m_select(new CtrlButton(prefpanels::SelectToggleStyle())),
      m_browse(new CtrlButton()),
      m_textBox(new CtrlTextBox()),
      m_prefStyle(StyleOrDefault(style)) {
  m_prefStyle->Retain();
  m_select->SetText("S");
  m_browse->SetText("Browse");
}

SubPanel::~CtrlMultiPathSubPanel() {
  RemoveAllChildren();
  m_select->Release();
  m_browse->Release();
  m_textBox->Release();
  m_prefStyle->Release();
}

bool SubPanel::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  const bool created = Ctrl::Create(id, rect, parent, listener);
  const int32_t row = m_prefStyle->m_rowHeight;
  // The select button has no listener: its state is read through IsSelected when folders are
  // removed. In a row 300 wide the text box covers 25 to 245 and the Browse button 250 to 300.
  m_select->Create(kSelectId, SRect(0, 0, 20, row), this, nullptr);
  m_textBox->Create(kTextId, SRect(25, 0, rect.width - 80, row), this, this);
  m_browse->Create(kBrowseId, SRect(rect.width - 50, 0, 50, row), this, this);
  return created;
}

bool SubPanel::IsSelected() const { return m_select->GetValueBool(); }

const VString& SubPanel::GetText() const { return m_textBox->GetText(); }

bool SubPanel::SetText(const char* text) { return m_textBox->SetText(text); }

// Handles the Browse button and passes the result up. Mouse presses are dropped without a log
// entry, since they are expected from the controls.
void SubPanel::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  const int32_t type = event->GetType();
  if (type == CtrlEvent::kMouseDown) return;
  if (type != CtrlEvent::kValueChanged) {
    VFoundation::VLog::Printf("%s", kOtherEventType);
    return;
  }
  const int32_t id = event->m_source->GetId();
  if (id == kBrowseId) {
    const VString folder = ChooseFolder();
    if (folder.Length() == 0) return;
    // The text is set before the event is sent, because the panel answers by reading GetText and
    // storing it in the list.
    m_textBox->SetText(folder.CString());
    if (m_listener != nullptr) {
      // The source is the row, so the panel receives the row's id and can work out the index. The
      // row uses none of its members after this call, as the listener may drop it.
      m_listener->OnCtrlEvent(CtrlEvent::GetSharedEvent(this, CtrlEvent::kValueChanged, 0));
    }
  } else if (id != kSelectId && id != kTextId) {
    VFoundation::VLog::Printf("%s", kUnhandledChange);
  }
}

// --- CtrlSelectionPreferencePanel ---

VIMPLEMENT_CLASS(CtrlSelectionPreferencePanel, CtrlPrefPanelBase)

CtrlSelectionPreferencePanel::CtrlSelectionPreferencePanel(CtrlPreferencesPanelStyle* style)
    : CtrlPrefPanelBase(style, GetClass()),
      m_combo(new CtrlComboBox(m_prefStyle->GetBoxStyle(), m_prefStyle->GetMenuStyle())),
      m_widest(0) {}

CtrlSelectionPreferencePanel::~CtrlSelectionPreferencePanel() {
  RemoveAllChildren();
  m_combo->Release();
}

// Fills the combo box from the list of strings in the preference's user data. Without such a list
// the box is left empty.
int32_t CtrlSelectionPreferencePanel::SetPreference(VPreference* preference, int32_t) {
  KeepPreference(preference);
  m_combo->RemoveAllItems();
  auto* options =
      preference != nullptr ? dynamic_cast<VObjectArray*>(preference->GetUserData()) : nullptr;
  if (options == nullptr) return RowHeightWithMargins();
  prefpanels::TextMeasure measure(this);
  const VFoundation::VColour black(0, 0, 0, 255);
  for (int32_t i = 0; i < options->Count(); ++i) {
    auto* option = dynamic_cast<VString*>(options->ObjectAtIndex(i));
    const char* text = option != nullptr ? option->CString() : "";
    // The widest option sets the box's width in Create. The value is not reset for a new
    // preference, so it can only grow.
    m_widest = std::max(m_widest, measure.Width(text));
    // An option that is not a string is added as empty text, which keeps the item indices equal to
    // those of the options.
    m_combo->AddItem(text, nullptr, black);
  }
  // The preference stores the index of the option, so the items have to be in the box before it is
  // selected.
  m_combo->SetSelectedIndex(preference->GetActualValue().IntValue());
  ShowTitle();
  return RowHeightWithMargins();
}

bool CtrlSelectionPreferencePanel::Create(int32_t id, const SRect& rect, Ctrl* parent,
                                          ICtrlListener* listener) {
  const bool created = CtrlPrefPanelBase::Create(id, rect, parent, listener);
  // With a widest option of 80 pixels the box is 90 wide and the title starts at 95.
  m_combo->Create(kControlId, SRect(0, 2, m_widest + 10, Row()), this, this);
  m_title->SetRect(m_widest + 15, 2, m_width - (m_widest + 15), Row());
  return created;
}

// The index is saved and not the text, so reordering the options changes what a saved value means.
void CtrlSelectionPreferencePanel::ApplyValue() {
  m_preference->SetActualValue(VValue(m_combo->GetSelectedIndex()), true);
}

// --- CtrlNotifyPreferencePanel ---

VIMPLEMENT_CLASS(CtrlNotifyPreferencePanel, CtrlPrefPanelBase)

CtrlNotifyPreferencePanel::CtrlNotifyPreferencePanel(CtrlPreferencesPanelStyle* style)
    : CtrlPrefPanelBase(style, GetClass()),
      m_button(new CtrlButton(m_prefStyle->GetButtonStyle())) {}

CtrlNotifyPreferencePanel::~CtrlNotifyPreferencePanel() {
  RemoveAllChildren();
  m_button->Release();
}

int32_t CtrlNotifyPreferencePanel::SetPreference(VPreference* preference, int32_t width) {
  CtrlPrefPanelBase::SetPreference(preference, width);
  // The height is fixed and not taken from the style: a button of 20 with 2 pixels above and
  // below.
  return 24;
}

bool CtrlNotifyPreferencePanel::Create(int32_t id, const SRect& rect, Ctrl* parent,
                                       ICtrlListener* listener) {
  const bool created = CtrlPrefPanelBase::Create(id, rect, parent, listener);
  m_button->Create(kControlId, SRect(2, 2, 30, 20), this, this);
  m_title->SetRect(35, 2, m_width - 35, 20);
  return created;
}

// There is no value to store; pressing the button just tells the delegates.
void CtrlNotifyPreferencePanel::ApplyValue() { m_preference->NotifyDelegates(); }

// --- CtrlKeyboardShortcutsPreferencePanel ---

VIMPLEMENT_CLASS(CtrlKeyboardShortcutsPreferencePanel, CtrlPrefPanelBase)

CtrlKeyboardShortcutsPreferencePanel::CtrlKeyboardShortcutsPreferencePanel(
    CtrlPreferencesPanelStyle* style)
    : CtrlPrefPanelBase(style, GetClass()), m_editor(nullptr) {
  // The editor class is looked up by name at run time. If it is not registered or is not a view,
  // m_editor stays null and the panel works without an editor, so each use of it is tested.
  VFoundation::VClass* editorClass = VFoundation::VClass::ClassWithName(kEditorClassName);
  VFoundation::VObject* made = editorClass != nullptr ? editorClass->CreateInstance() : nullptr;
  m_editor = dynamic_cast<CtrlView*>(made);
  // An instance of the wrong class is released here, since nothing else holds it.
  if (m_editor == nullptr && made != nullptr) made->Release();
}

CtrlKeyboardShortcutsPreferencePanel::~CtrlKeyboardShortcutsPreferencePanel() {
  RemoveAllChildren();
  if (m_editor) m_editor->Release();
}

SRect CtrlKeyboardShortcutsPreferencePanel::EditorRect() const {
  return SRect(0, Margin(), 300, 100);
}

int32_t CtrlKeyboardShortcutsPreferencePanel::SetPreference(VPreference* preference,
                                                            int32_t width) {
  CtrlPrefPanelBase::SetPreference(preference, width);
  if (m_editor != nullptr && preference != nullptr) {
    VFoundation::VObject* held = preference->GetActualValue().ObjectValue();
    // The editor is given the value only if it is a shortcut manager; otherwise its content is
    // cleared. With a null preference this block is skipped and the old content stays.
    const bool isManager =
        held != nullptr && held->IsKindOfClass(VKeyboardShortcutManager::GetClass());
    m_editor->SetContent(isManager ? held : nullptr);
    // The editor lists its manager's shortcuts when it is created; one already placed is
    // created again so that it shows the new manager.
    if (m_editor->GetParent() == this) m_editor->Create(kControlId, EditorRect(), this, this);
  }
  // Matches EditorRect, which starts at the margin and is 100 high.
  return Margin() + 100;
}

bool CtrlKeyboardShortcutsPreferencePanel::Create(int32_t id, const SRect& rect, Ctrl* parent,
                                                  ICtrlListener* listener) {
  const bool created = CtrlPrefPanelBase::Create(id, rect, parent, listener);
  if (m_editor != nullptr) m_editor->Create(kControlId, EditorRect(), this, this);
  return created;
}

// Differs from the base in dropping other event types without a log entry.
void CtrlKeyboardShortcutsPreferencePanel::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  if (event->GetType() == CtrlEvent::kValueChanged) OnValueChanged(event->m_source->GetId());
}

// The value is not replaced: the editor was given the preference's own manager as its content, so
// telling the delegates is enough.
void CtrlKeyboardShortcutsPreferencePanel::ApplyValue() { m_preference->NotifyDelegates(); }

}  // namespace VCtrl
