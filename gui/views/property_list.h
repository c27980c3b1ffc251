// CtrlPropertyList: a two-column editor of a dictionary of named properties (such as the
// dictionaries controls and styles give out through their property operations). Each
// visible row is a name box and a value box; a slider on the right scrolls the rows. Values
// are shown and edited as text by their kind (string, colour, typed value, point, font); a
// colour row is painted in its colour and a click on its name opens a colour picker window;
// a file dropped on a row stores its path; a click on the name of a string property opens
// the file it names when that file lies inside the image-resource folder. The picker edits the
// property whose name was clicked, even when the rows have scrolled since. Every change is
// written into the dictionary at once and reported to the list's listener (value changed,
// the row in the event's index).
#pragma once

#include <cstdint>

#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_text_box.h"

namespace VFoundation {
class VDictionary;
}

namespace VCtrl {

class CtrlColourPicker;
class CtrlSlider;
class VWindow;

class CtrlPropertyList : public Ctrl, public ICtrlListener {
  VDECLARE_CLASS(CtrlPropertyList)
  using Ctrl::Create;

  static constexpr int32_t kRowHeight = 15;
  static constexpr int32_t kRowStep = 14;  // neighbouring rows share their border lines
  static constexpr int32_t kSliderWidth = 10;
  static constexpr int32_t kSliderId = 1;
  static constexpr int32_t kPickerId = 2;
  static constexpr int32_t kValueBoxIds = 1000;
  static constexpr int32_t kNameBoxIds = 2000;

  explicit CtrlPropertyList(VFoundation::VClass* cls = nullptr);
  ~CtrlPropertyList() override;

  // A path dropped on a value box is stored under the row's key (relative to the
  // image-resource folder when relative paths are on).
  bool OnDropFiles(const SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                   int32_t unused) override;
  void Draw(IGraphicsContext* context) override;
  // As many rows as whole 15-pixel rows fit; the list becomes rows × 14 + 1 high.
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  void OnCtrlEvent(CtrlEvent* event) override;

  // Asked before a typed text is stored under a string property; true here.
  virtual bool AcceptStringValue(const VFoundation::VString& key, const VFoundation::VString& text);

  // Fills every visible row from the dictionary.
  void RefreshRows();
  void SetRowTexts(int32_t row, const char* key, const char* value);

  // The edited dictionary (retained; edited in place).
  void SetDictionary(VFoundation::VDictionary* dictionary);
  VFoundation::VDictionary* GetDictionary() const { return m_dictionary; }
  void SetRelativePaths(bool relative) { m_relativePaths = relative; }
  void SetLockedKey(const char* key) { m_lockedKey = key ? key : ""; }

  int32_t GetFirstRow() const { return m_firstRow; }
  int32_t GetRowCount() const { return m_rowCount; }
  CtrlSlider* GetSlider() const { return m_slider; }
  CtrlTextBox* GetNameBox(int32_t row) const;
  CtrlTextBox* GetValueBox(int32_t row) const;
  VWindow* GetPickerWindow() const { return m_pickerWindow; }
  CtrlColourPicker* GetPicker() const { return m_picker; }
  int32_t GetColourRow() const { return m_colourRow; }

  // The class finaliser: the shared value-box style goes.
  static void FinalizeClass();

 private:
  // The dictionary's value under the text as key, or null.
  VFoundation::VObject* ValueForKey(const VFoundation::VString& key) const;
  void ShowColour(int32_t row, const VFoundation::VColour& colour);
  // Opens the file the row's value names inside the image-resource folder.
  void OpenNamedFile(int32_t row);
  void EditColour(int32_t row, const VFoundation::VColour& colour);
  void ValueBoxChanged(int32_t row);
  void PickerChanged();
  // Reports a change of the row to the listener.
  void Report(int32_t row, const SPoint& point);

  CtrlSlider* m_slider;
  VFoundation::VDictionary* m_dictionary;
  VFoundation::VObjectArrayTmpl<CtrlTextBox>* m_nameBoxes;
  VFoundation::VObjectArrayTmpl<CtrlTextBox>* m_valueBoxes;
  int32_t m_firstRow;
  int32_t m_rowCount;
  bool m_relativePaths;
  VFoundation::VString m_lockedKey;
  VFoundation::VString m_colourKey;
  VWindow* m_pickerWindow;
  CtrlColourPicker* m_picker;
  int32_t m_colourRow;
};

}  // namespace VCtrl
