// CtrlComboBox: a text box that owns a pop-up menu of items. A press opens the list below
// the box (above it when it would not fit), and a choice puts the item's text into the box
// and reports it. CtrlComboBox2 adds previous and next step buttons drawn from the images of
// its style, CtrlComboBox2Style; the steps wrap at both ends. The combo boxes sit with the
// views because the menu they own is a view.
#pragma once

#include <cstdint>
#include <span>

#include "gui/toolkit/ctrl_text_box.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {

class CtrlButton;
class CtrlPopUpMenu;

class CtrlComboBox : public CtrlTextBox, public ICtrlListener {
  VDECLARE_CLASS(CtrlComboBox)
  using CtrlTextBox::Create;

  // The menu takes the box's style as its owner style and the menu style as its own.
  explicit CtrlComboBox(CtrlStyle* style = nullptr, CtrlStyle* menuStyle = nullptr,
                        VFoundation::VClass* cls = nullptr);
  ~CtrlComboBox() override;

  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint&, uint32_t) override { return true; }
  bool OnMouseMove(const SPoint&, uint32_t) override { return true; }
  // The selection or the text box, and in the installer's toolkit a drop-down arrow: a grey
  // square at the right end, height - 2 wide, holding a darker downward triangle.
  void Draw(IGraphicsContext* context) override;
  void DrawArrow(IGraphicsContext* context);
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  int32_t GetValueInt() override { return GetSelectedIndex(); }
  void SetValueInt(int32_t value) override { SetSelectedIndex(value); }
  void SetStyle(CtrlStyle* style) override;

  // Clamped into the items; the box shows the item's text (empty without items). No event.
  virtual bool SetSelectedIndex(int32_t index);
  virtual int32_t GetSelectedIndex();
  virtual const char* GetSelectedText();
  // The first item of exactly that text, or -1.
  virtual int32_t FindItem(const char* text);
  virtual int32_t GetItemCount();
  virtual void AddItem(const char* text, VFoundation::VImage* image,
                       const VFoundation::VColour& colour);
  virtual void RemoveAllItems();
  virtual CtrlPopUpMenu* GetMenu() { return m_menu; }

  void OnCtrlEvent(CtrlEvent* event) override;

  int32_t GetMaxRows() const { return m_maxRows; }
  void SetMaxRows(int32_t rows) { m_maxRows = rows; }

 protected:
  // Takes the menu's report: closes the menu and passes the report on as the box's own.
  void OnMenuEvent(CtrlEvent* event);

  int32_t m_maxRows;
  CtrlPopUpMenu* m_menu;
};

class CtrlComboBox2Style : public CtrlTextBoxStyle {
  VDECLARE_CLASS(CtrlComboBox2Style)
  enum Image : int32_t {
    kDecUp,
    kDecDown,
    kDecOver,
    kIncUp,
    kIncDown,
    kIncOver,
    kImageCount,
  };

  // Retains the images; the rest as the text box style's.
  explicit CtrlComboBox2Style(VFoundation::VImage* decUp = nullptr,
                              VFoundation::VImage* decDown = nullptr,
                              VFoundation::VImage* decOver = nullptr,
                              VFoundation::VImage* incUp = nullptr,
                              VFoundation::VImage* incDown = nullptr,
                              VFoundation::VImage* incOver = nullptr,
                              VFoundation::VClass* cls = nullptr);
  ~CtrlComboBox2Style() override;

  VFoundation::VImage* GetImage(Image which) const { return m_images[which]; }
  void SetImage(Image which, VFoundation::VImage* image);

 private:
  static void InitializeClass();
  static void FinalizeClass();
  static std::span<StyleField> Fields();

  VFoundation::VObjectRef<VFoundation::VImage> m_images[kImageCount];
};

class CtrlComboBox2 : public CtrlComboBox {
  VDECLARE_CLASS(CtrlComboBox2)
  using CtrlComboBox::Create;

  explicit CtrlComboBox2(CtrlStyle* style = nullptr, CtrlStyle* menuStyle = nullptr,
                         VFoundation::VClass* cls = nullptr);
  ~CtrlComboBox2() override;

  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  void Draw(IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  // Lays the face and the step buttons out and makes the buttons again.
  void ApplyStyle() override;

  void OnCtrlEvent(CtrlEvent* event) override;

  CtrlButton* GetDecrementButton() const { return m_decrement; }
  CtrlButton* GetIncrementButton() const { return m_increment; }
  const SRect& GetFaceRect() const { return m_faceRect; }
  const SRect& GetIncrementRect() const { return m_incrementRect; }
  const SRect& GetDecrementRect() const { return m_decrementRect; }

 private:
  CtrlButton* MakeButton(CtrlComboBox2Style* style, CtrlComboBox2Style::Image up,
                         const SRect& rect);

  CtrlButton* m_decrement;
  CtrlButton* m_increment;
  SRect m_faceRect;
  SRect m_incrementRect;
  SRect m_decrementRect;
};

}  // namespace VCtrl
