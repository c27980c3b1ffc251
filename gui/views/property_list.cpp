/*
 * Shows a dictionary as rows of name and value text boxes and writes edits back into it. Create
 * builds the boxes with ids that encode their row, and RefreshRows maps box row i to entry
 * m_firstRow + i. Events from boxes, slider and colour picker meet in OnCtrlEvent, which turns a
 * box id back into a row; the property is then found by the text in that row's name box, not by
 * its index. String edits put a new string into the dictionary, while the other kinds are changed
 * inside the stored object. Report then tells the listener which row changed.
 */
#include "gui/views/property_list.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/containers/dictionary.h"
#include "foundation/core/log.h"
#include "foundation/media/colour.h"
#include "foundation/media/geometry.h"
#include "foundation/media/image.h"
#include "foundation/text/value.h"
#include "gui/toolkit/ctrl_colour_picker.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/window.h"
#include "gui/toolkit/window_root.h"
#include "platform/contained_file.h"
#include "platform/open_url.h"

namespace VCtrl {

using VFoundation::VColour;
using VFoundation::VObject;
using VFoundation::VString;

namespace {

constexpr uint32_t kValueBoxOptions =
    CtrlTextBoxStyle::kOptEditable | CtrlTextBoxStyle::kOptSingleClickEdit;
// A list taller than this many rows gets no more: a huge height from a skin must not make
// millions of boxes.
constexpr int32_t kMaxRows = 1000;

// Holds one reference from the first SharedValueBoxStyle call until FinalizeClass drops it.
CtrlTextBoxStyle* g_valueBoxStyle = nullptr;

CtrlTextBoxStyle* SharedValueBoxStyle() {
  if (g_valueBoxStyle == nullptr) {
    g_valueBoxStyle = new CtrlTextBoxStyle(*VColour::BlackColour(), *VColour::BlackColour(),
                                           *VColour::LightGreyColour(), *VColour::BlackColour(),
                                           nullptr, nullptr, nullptr, kValueBoxOptions);
  }
  return g_valueBoxStyle;
}

// The look of a row's box: black text on white in a light grey border.
CtrlTextBoxStyle* NewRowStyle(uint32_t options) {
  return new CtrlTextBoxStyle(*VColour::BlackColour(), *VColour::BlackColour(),
                              *VColour::WhiteColour(), *VColour::LightGreyColour(), nullptr,
                              nullptr, nullptr, options);
}

// A value box leaves dropped files to the list, which stores them under the row's key.
class PropertyValueBox : public CtrlTextBox {
 public:
  explicit PropertyValueBox(CtrlStyle* style) : CtrlTextBox(style) {}
  bool OnDropFiles(const SPoint&, uint32_t, VObject*, int32_t) override { return false; }
};

// Answers false for null, so callers can test a failed lookup without a check of their own. The
// cast is there because IsKindOfClass is called on a non-const object.
bool IsA(const VObject* object, VFoundation::VClass* cls) {
  return object != nullptr && const_cast<VObject*>(object)->IsKindOfClass(cls);
}

// The text of a key: its string, or empty for a key of another class.
const char* KeyText(VObject* key) {
  return IsA(key, VString::GetClass()) ? static_cast<VString*>(key)->CString() : "";
}

// The text a value is shown and edited as; false for a class the list does not show.
bool ValueText(VObject* value, std::string* text) {
  if (IsA(value, VString::GetClass())) {
    *text = static_cast<VString*>(value)->CString();
  } else if (IsA(value, VColour::GetClass())) {
    VString* description =
        static_cast<VColour*>(value)->CreateDescription(VColour::kDescriptionPlain);
    *text = description->CString();
    // The text has been copied into the std::string by now, so the temporary description can go.
    description->Release();
  } else if (IsA(value, VFoundation::VValue::GetClass())) {
    *text = static_cast<VFoundation::VValue*>(value)->StringValue().CString();
  } else if (IsA(value, VFoundation::VPoint::GetClass())) {
    // The form the point's own parser reads, so that an edit that keeps the text keeps the
    // point.
    VString* pair = static_cast<VFoundation::VPoint*>(value)->NewStringValue();
    *text = pair->CString();
    pair->Release();
  } else if (IsA(value, VApplication::VFont::GetClass())) {
    VString* font = static_cast<VApplication::VFont*>(value)->GetFontString();
    *text = font->CString();
    font->Release();
  } else {
    // The output text is left untouched here, so a caller must look at the answer before using it.
    return false;
  }
  return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The path below the folder when it lies there ("<folder>/a/b" gives "a/b"), else the path
// as it is: a folder is a whole name, so "/res" is not the folder of "/res2/a".
std::string RelativeToFolder(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return path;
  // A folder that already ends in a separator needs no further check: "/res/" with "/res/a" cuts 5
  // characters and gives "a".
  if (IsSeparator(folder.back())) return path.substr(folder.size());
  // With "/res" and "/res/a/b" the character at index 4 is a separator, so 5 characters are cut
  // and "a/b" remains. With "/res2/a" index 4 holds '2', and a path equal to the folder has no
  // index 4; both come back whole.
  if (path.size() > folder.size() && IsSeparator(path[folder.size()])) {
    return path.substr(folder.size() + 1);
  }
  return path;
}

// Answers the box's style as a text-box style, or null when there is no box or its style is of
// another class. RefreshRows and ShowColour write colours straight into the result, so it has to
// belong to that one box.
CtrlTextBoxStyle* BoxStyle(CtrlTextBox* box) {
  CtrlStyle* style = box != nullptr ? box->GetStyle() : nullptr;
  return IsA(style, CtrlTextBoxStyle::GetClass()) ? static_cast<CtrlTextBoxStyle*>(style) : nullptr;
}

}  // namespace

VIMPLEMENT_CLASS_INIT(CtrlPropertyList, Ctrl, nullptr, &CtrlPropertyList::FinalizeClass)

CtrlPropertyList::CtrlPropertyList(VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), nullptr),
      m_slider(new CtrlSlider()),
      m_dictionary(nullptr),
      m_nameBoxes(new VFoundation::VObjectArrayTmpl<CtrlTextBox>()),
      m_valueBoxes(new VFoundation::VObjectArrayTmpl<CtrlTextBox>()),
      m_firstRow(0),
      m_rowCount(0),
      m_relativePaths(true),
      m_pickerWindow(nullptr),
      m_picker(nullptr),
      m_colourRow(-1) {
  SharedValueBoxStyle();
}

CtrlPropertyList::~CtrlPropertyList() {
  if (m_pickerWindow != nullptr) m_pickerWindow->Release();
  if (m_picker != nullptr) {
    // The picker may outlive this list if something else still holds it, so it must stop reporting
    // to the list before the list is gone.
    m_picker->SetListener(nullptr);
    m_picker->Release();
  }
  m_slider->Release();
  if (m_dictionary != nullptr) m_dictionary->Release();
  m_nameBoxes->Release();
  m_valueBoxes->Release();
}

void CtrlPropertyList::FinalizeClass() {
  if (g_valueBoxStyle != nullptr) g_valueBoxStyle->Release();
  // Back to null, so that a later SharedValueBoxStyle call makes a new style instead of handing
  // out the released one.
  g_valueBoxStyle = nullptr;
}

bool CtrlPropertyList::AcceptStringValue(const VString&, const VString&) { return true; }

void CtrlPropertyList::SetDictionary(VFoundation::VDictionary* dictionary) {
  // Retaining before releasing keeps the dictionary alive when the same one is set again and the
  // list holds the last reference.
  if (dictionary != nullptr) dictionary->Retain();
  if (m_dictionary != nullptr) m_dictionary->Release();
  m_dictionary = dictionary;
  m_firstRow = 0;
  RefreshRows();
}

CtrlTextBox* CtrlPropertyList::GetNameBox(int32_t row) const { return m_nameBoxes->At(row); }
CtrlTextBox* CtrlPropertyList::GetValueBox(int32_t row) const { return m_valueBoxes->At(row); }

bool CtrlPropertyList::Create(int32_t id, const SRect& rect, Ctrl* parent,
                              ICtrlListener* listener) {
  // A height of 100 gives 100 / 15 = 6 rows, and the list becomes 6 * 14 + 1 = 85 high. A negative
  // height gives no rows. The upper limit also keeps the box ids apart: value boxes use 1000 to
  // 1999 and name boxes 2000 to 2999, the ranges OnCtrlEvent tests.
  m_rowCount = std::clamp(rect.height / kRowHeight, 0, kMaxRows);
  const int32_t height = std::max(0, m_rowCount * kRowStep + 1);
  // Each column is one pixel wider than half, so the two share a border line. For a width of 210,
  // half is 100: names cover x 0 to 100, values 100 to 200, and the slider starts at 200.
  const int32_t half = (rect.width - kSliderWidth) / 2;
  const bool created =
      Ctrl::Create(id, SRect(rect.x, rect.y, rect.width, height), parent, listener);
  m_slider->Create(kSliderId, SRect(rect.width - kSliderWidth, 0, kSliderWidth, height), this,
                   this);
  m_slider->SetTransient(true);
  m_firstRow = 0;
  // A repeated Create starts from empty arrays. The boxes leave the child list first, while the
  // arrays can still name them.
  for (auto* boxes : {m_nameBoxes, m_valueBoxes}) {
    for (int32_t i = 0; i < boxes->Count(); ++i) RemoveChild(boxes->At(i));
    boxes->RemoveAllObjects();
  }
  // One style serves the whole name column, since its colours do not change per row. With no
  // options set, the names are not editable.
  VFoundation::VOwned<CtrlTextBoxStyle> nameStyle(NewRowStyle(0));
  for (int32_t i = 0; i < m_rowCount; ++i) {
    const int32_t y = kRowStep * i;
    VFoundation::VOwned<CtrlTextBox> name(new CtrlTextBox(nameStyle.get()));
    name->Create(kNameBoxIds + i, SRect(0, y, half + 1, kRowHeight), this, this);
    name->SetTransient(true);
    m_nameBoxes->Add(name.get());
    VFoundation::VOwned<CtrlTextBox> value(new PropertyValueBox(SharedValueBoxStyle()));
    // Each value box gets a style of its own in place of the shared one it was constructed with.
    // ShowColour paints a row by changing its style, so a shared style would recolour the whole
    // column.
    VFoundation::VOwned<CtrlTextBoxStyle> own(NewRowStyle(kValueBoxOptions));
    value->SetStyle(own.get());
    value->Create(kValueBoxIds + i, SRect(half, y, half + 1, kRowHeight), this, this);
    value->SetTransient(true);
    m_valueBoxes->Add(value.get());
  }
  RefreshRows();
  return created;
}

void CtrlPropertyList::Draw(IGraphicsContext* context) {
  // The children are drawn first so that the black frame lies on top of the boxes at the edges.
  DrawChildren(context, 0, kMaxZOrder);
  context->FrameRect(0, 0, m_width, m_height, *VColour::BlackColour(), 0);
}

void CtrlPropertyList::SetRowTexts(int32_t row, const char* key, const char* value) {
  CtrlTextBox* name = GetNameBox(row);
  CtrlTextBox* box = GetValueBox(row);
  if (name == nullptr || box == nullptr) return;
  // The row of the locked key is shown but disabled. This is decided only when a row's texts are
  // set, so a key locked later takes effect at the next refresh. A null key counts as the empty
  // key.
  box->SetEnabled(!m_lockedKey.IsEqualToCString(key ? key : ""));
  name->SetText(key);
  box->SetText(value);
}

void CtrlPropertyList::ShowColour(int32_t row, const VColour& colour) {
  CtrlTextBoxStyle* style = BoxStyle(GetValueBox(row));
  if (style == nullptr) return;
  const VColour* contrast = colour.ContrastingColour();
  // Changes only the style; the caller sees to the redraw. The text takes the contrasting colour
  // so that it stays readable on the new background.
  style->m_background.SetRGBA(colour.GetRed(), colour.GetGreen(), colour.GetBlue(),
                              colour.GetAlpha());
  style->m_text.SetRGBA(contrast->GetRed(), contrast->GetGreen(), contrast->GetBlue(),
                        contrast->GetAlpha());
}

void CtrlPropertyList::RefreshRows() {
  for (int32_t i = 0; i < m_rowCount; ++i) {
    // A row may have shown a colour before the scroll, so its style goes back to black on white
    // before the new entry is looked at. ShowColour must therefore come after this step.
    if (CtrlTextBoxStyle* style = BoxStyle(GetValueBox(i))) {
      style->m_background = *VColour::WhiteColour();
      style->m_text = *VColour::BlackColour();
      style->SetFont(VApplication::VFont::GetDefaultFont());
      style->SetOption(true, CtrlTextBoxStyle::kOptSingleClickEdit);
    }
    if (m_dictionary == nullptr) {
      SetRowTexts(i, "", "");
      continue;
    }
    // With m_firstRow at 3, the box in row 2 shows entry 5.
    const int32_t index = m_firstRow + i;
    if (index >= m_dictionary->Count()) continue;
    VObject* key = m_dictionary->KeyAtIndex(index);
    VObject* value = m_dictionary->ValueAtIndex(index);
    if (key == nullptr || value == nullptr) {
      SetRowTexts(i, "", "");
      continue;
    }
    std::string text;
    if (!ValueText(value, &text)) continue;
    SetRowTexts(i, KeyText(key), text.c_str());
    if (IsA(value, VColour::GetClass())) ShowColour(i, *static_cast<VColour*>(value));
  }
  Invalidate();
}

// Answers the object held by the dictionary itself, without taking a reference here. Changing that
// object changes the property, which is how the colour, value, point and font edits are stored.
VObject* CtrlPropertyList::ValueForKey(const VString& key) const {
  if (m_dictionary == nullptr) return nullptr;
  VString lookup(key);
  return m_dictionary->ObjectForKey(&lookup);
}

void CtrlPropertyList::Report(int32_t row, const SPoint& point) {
  // No event from SendEvent means nothing is reported. The row travels in m_index, where -1 stands
  // for a property that no row shows at present.
  if (CtrlEvent* event = SendEvent(CtrlEvent::kValueChanged, 0)) {
    event->SetPoint(point);
    event->m_index = row;
    event->m_object = nullptr;
    m_listener->OnCtrlEvent(event);
  }
}

void CtrlPropertyList::OpenNamedFile(int32_t row) {
  CtrlTextBox* box = GetValueBox(row);
  if (box == nullptr) return;
  // The typed text only names a file inside the resource folder: no absolute path, no "..",
  // no link leading out, and the file must exist. It is handed to the opener as an argument,
  // never through a shell.
  std::string path;
  // The name is read from the value box, not from the dictionary. A name that does not resolve
  // ends the click silently, while a failed start is logged.
  if (!platform::ResolveFileInFolder(VFoundation::VImage::GetResourcePath().CString(),
                                     box->GetText().CString(), &path)) {
    return;
  }
  if (platform::OpenWithDefaultApplication(path) != platform::OpenResult::kStarted) {
    VFoundation::VLog::Printf("Could not open \"%s\".\n", path.c_str());
  }
}

void CtrlPropertyList::EditColour(int32_t row, const VColour& colour) {
  // Row and key are recorded before the test for an open window. A click on a second colour while
  // the picker is showing therefore redirects its next change to that property.
  m_colourRow = row;
  // The picker edits this property, wherever the rows scroll meanwhile.
  if (CtrlTextBox* name = GetNameBox(row)) m_colourKey = name->GetText();
  const CWindowAttributes attributes("Colour Picker", 2, SRect(0, 0, 200, 200));
  if (m_pickerWindow != nullptr && m_pickerWindow->IsShown()) return;  // keeps its colour
  if (m_pickerWindow == nullptr) m_pickerWindow = new VWindow();
  if (!m_pickerWindow->Open(attributes, true) || m_pickerWindow->GetRoot() == nullptr) {
    VFoundation::VLog::Printf("The colour picker window could not be opened.\n");
    return;
  }
  // A window opened again has a new root: the picker moves into it.
  if (m_picker == nullptr) m_picker = new CtrlColourPicker();
  // Creates the picker inside the current root only when it is not there yet.
  if (m_picker->GetParent() != m_pickerWindow->GetRoot()) {
    m_picker->Create(kPickerId, SRect(0, 0, 200, 200), m_pickerWindow->GetRoot(), this);
  }
  m_picker->SetColour(colour);
}

void CtrlPropertyList::PickerChanged() {
  if (m_picker == nullptr) return;
  VObject* value = ValueForKey(m_colourKey);
  // The key is looked up anew on each change, as the property may have been removed or replaced by
  // another kind since the click. In that case the change is dropped without a report.
  if (!IsA(value, VColour::GetClass())) return;
  *static_cast<VColour*>(value) = m_picker->GetColour();
  // The rows may have scrolled since the click: the event names the row that shows the
  // property now, -1 when none does.
  m_colourRow = -1;
  // Searches the name boxes as they stand and stops at the first match. If the colour is entry 5
  // and the list now starts at entry 3, the answer is row 2.
  for (int32_t i = 0; i < m_rowCount && m_colourRow < 0; ++i) {
    if (GetNameBox(i)->GetText().IsEqualToString(m_colourKey)) m_colourRow = i;
  }
  RefreshRows();
  Report(m_colourRow, SPoint(0, 0));
}

void CtrlPropertyList::ValueBoxChanged(int32_t row) {
  CtrlTextBox* name = GetNameBox(row);
  CtrlTextBox* box = GetValueBox(row);
  if (name == nullptr || box == nullptr) return;
  // Copies are taken because the box's text is set again further down.
  const VString key(name->GetText());
  const VString text(box->GetText());
  VObject* value = ValueForKey(key);
  if (value == nullptr) return;
  if (IsA(value, VString::GetClass())) {
    if (AcceptStringValue(key, text)) {
      VFoundation::VOwned<VString> stored(VString::StringWithCString(text.CString()));
      VString lookup(key);
      // The old string object is replaced, not edited, so value must not be used after this call:
      // the dictionary may have let it go.
      m_dictionary->SetObjectForKey(stored.get(), &lookup);
      box->SetText(text.CString());
    } else {
      // A refused text changes nothing, so nothing is reported.
      box->SetText(static_cast<VString*>(value)->CString());
      return;
    }
  } else if (IsA(value, VColour::GetClass())) {
    static_cast<VColour*>(value)->SetFromString(text);
    // Repaints the row from the stored colour, so the box shows what the parser made of the text.
    ShowColour(row, *static_cast<VColour*>(value));
  } else if (IsA(value, VFoundation::VValue::GetClass())) {
    static_cast<VFoundation::VValue*>(value)->SetFromString(text);
  } else if (IsA(value, VFoundation::VPoint::GetClass())) {
    static_cast<VFoundation::VPoint*>(value)->SetFromString(text);
  } else if (IsA(value, VApplication::VFont::GetClass())) {
    static_cast<VApplication::VFont*>(value)->SetFromString(text);
  }
  Report(row, SPoint(0, 0));
}

void CtrlPropertyList::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  const int32_t id = event->m_source->GetId();
  const int32_t type = event->GetType();
  // Id 2003 is the name box of row 3. A press on a name ends here whatever the value's kind; only
  // strings and colours react to it.
  if (type == CtrlEvent::kMouseDown && id >= kNameBoxIds && id < kNameBoxIds + 1000) {
    const int32_t row = id - kNameBoxIds;
    CtrlTextBox* name = GetNameBox(row);
    VObject* value = name != nullptr ? ValueForKey(name->GetText()) : nullptr;
    if (IsA(value, VString::GetClass())) {
      OpenNamedFile(row);
    } else if (IsA(value, VColour::GetClass())) {
      EditColour(row, *static_cast<VColour*>(value));
    }
    return;
  }
  if (type != CtrlEvent::kValueChanged) return;
  if (event->m_source == m_slider) {
    const int32_t count = m_dictionary != nullptr ? m_dictionary->Count() : 0;
    // The furthest first row still fills the list: 20 entries in 6 rows give a range of 14, so a
    // slider at 0.5 starts at entry 7 and at 1.0 at entry 14. With fewer entries than rows the
    // range is 0 and the list stays at the top.
    const int32_t range = std::max(0, count - m_rowCount);
    float share = m_slider->GetValueFloat();
    share = share >= 0.0f ? std::min(share, 1.0f) : 0.0f;  // NaN too
    m_firstRow = static_cast<int32_t>(std::floor(range * static_cast<double>(share)));
    RefreshRows();
  } else if (event->m_source == m_picker) {
    PickerChanged();
  } else if (id >= kValueBoxIds && id < kValueBoxIds + 1000) {
    ValueBoxChanged(id - kValueBoxIds);
  }
}

bool CtrlPropertyList::OnDropFiles(const SPoint& point, uint32_t, VObject* data, int32_t) {
  if (!IsA(data, VString::GetClass())) return false;
  int32_t row = -1;
  for (int32_t i = 0; i < m_valueBoxes->Count() && row < 0; ++i) {
    CtrlTextBox* box = m_valueBoxes->At(i);
    // The drop point is relative to the list, so the box's position is subtracted to test it in
    // the box's own coordinates. Neighbouring rows overlap by one line; the loop stops at the
    // first hit, so the upper row wins.
    if (box->HitTest(SPoint(point.x - box->GetX(), point.y - box->GetY()))) row = i;
  }
  if (row < 0) return false;
  std::string path = static_cast<VString*>(data)->CString();
  if (m_relativePaths)
    path = RelativeToFolder(path, VFoundation::VImage::GetResourcePath().CString());
  GetValueBox(row)->SetText(path.c_str());
  if (m_dictionary != nullptr) {
    VFoundation::VOwned<VString> stored(VString::StringWithCString(path.c_str()));
    VString key(GetNameBox(row)->GetText());
    // The dropped path is stored as a new string under the row's key, taking the place of the
    // value held there.
    m_dictionary->SetObjectForKey(stored.get(), &key);
  }
  Report(row, point);
  return true;
}

}  // namespace VCtrl
