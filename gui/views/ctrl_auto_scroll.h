// Two timer-driven scrollers. CtrlAutoScrollBox moves a column of text and image rows
// (CtrlAutoScrollBoxItem) up through its box one pixel a tick, from just below the bottom
// edge, and starts again once every row has passed out at the top. CtrlAutoScrollView is a
// scroll view whose vertical position a timer advances in equal steps, wrapping to the top,
// with its vertical bar hidden while it runs.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl.h"
#include "gui/views/ctrl_scroll_view.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {

class CtrlAutoScrollBoxItem : public VFoundation::VObject {
  VDECLARE_CLASS(CtrlAutoScrollBoxItem)
  static constexpr int32_t kAlignLeft = 0;
  static constexpr int32_t kAlignCentre = 1;
  static constexpr int32_t kAlignRight = 2;
  static constexpr int32_t kTypeText = 0;
  static constexpr int32_t kTypeImage = 1;

  CtrlAutoScrollBoxItem();
  // Retains the object (a VString or a VImage); a null object throws a VException.
  CtrlAutoScrollBoxItem(VFoundation::VObject* object, const VFoundation::VColour& colour,
                        int32_t alignment);
  CtrlAutoScrollBoxItem(const CtrlAutoScrollBoxItem&) = delete;
  CtrlAutoScrollBoxItem& operator=(const CtrlAutoScrollBoxItem&) = delete;
  ~CtrlAutoScrollBoxItem() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  virtual void SetAlignment(int32_t alignment) { m_alignment = alignment; }
  virtual void SetTextColour(const VFoundation::VColour& colour) { m_colour = colour; }
  virtual int32_t GetType() const { return m_type; }
  virtual int32_t GetAlignment() const { return m_alignment; }
  virtual const VFoundation::VColour& GetTextColour() const { return m_colour; }
  virtual VFoundation::VObject* GetObject() const { return m_object; }

 private:
  VFoundation::VObject* m_object;
  VFoundation::VColour m_colour;
  int32_t m_alignment;
  int32_t m_type;
};

class CtrlAutoScrollBox : public Ctrl {
  VDECLARE_CLASS(CtrlAutoScrollBox)
  using Ctrl::Create;
  using Ctrl::SerializeAsXML;
  static constexpr int32_t kTextRowHeight = 12;

  CtrlAutoScrollBox();
  ~CtrlAutoScrollBox() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  bool OnMouseMove(const SPoint&, uint32_t) override { return false; }
  void Draw(IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  bool OnTimer(uint32_t timerId) override;

  virtual void AddTextItem(const char* text, const VFoundation::VColour& colour, int32_t alignment);
  // Ignores a null item; with release the caller's reference is dropped.
  virtual void AddItem(CtrlAutoScrollBoxItem* item, bool release);
  virtual void RemoveAllItems();
  virtual void StartScrolling(int32_t intervalMs);
  virtual void StopScrolling();
  virtual void SetBackgroundImage(VFoundation::VImage* image);

  int32_t GetOffset() const { return m_offset; }
  int32_t GetContentHeight() const { return m_contentHeight; }
  int32_t GetItemCount() const { return m_items->Count(); }

 private:
  void MeasureContent();

  VFoundation::VObjectArrayTmpl<CtrlAutoScrollBoxItem>* m_items;
  int32_t m_offset;
  VFoundation::VObjectRef<VFoundation::VImage> m_background;
  int32_t m_contentHeight;
};

class CtrlAutoScrollView : public CtrlScrollView {
  VDECLARE_CLASS(CtrlAutoScrollView)
  using CtrlScrollView::Create;
  CtrlAutoScrollView();

  bool OnTimer(uint32_t timerId) override;
  virtual void StartAutoScroll(float steps, int32_t intervalMs);
  virtual void StopAutoScroll();

  float GetPosition() const { return m_position; }

 private:
  float m_position;
  float m_step;
};

}  // namespace VCtrl
