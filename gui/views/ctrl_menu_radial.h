// CtrlMenuRadial: an animated radial menu. Pressed, or dragged over with the left button
// held, its face lifts onto the root control, grows into an ellipse and swings its entries
// (radial menus themselves, so menus nest) out onto it over four 100 ms ticks, wobbling while
// open; releasing the button folds it back home. While one menu is open the faces of the
// others fade to half opacity. It sends no events.
#pragma once

#include <cstdint>

#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "gui/toolkit/ctrl.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {

class CtrlMenuRadial : public Ctrl {
  VDECLARE_CLASS(CtrlMenuRadial)
  using Ctrl::Create;
  using Ctrl::SerializeAsXML;
  static constexpr uint32_t kTimerId = 1;
  static constexpr int32_t kTimerMs = 100;
  static constexpr int16_t kFirstZOrder = 9000;
  static constexpr uint32_t kLeftButton = 16;

  explicit CtrlMenuRadial(const char* title = "");
  ~CtrlMenuRadial() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseEnter() override;
  bool OnMouseLeave() override;
  bool OnRightMouseDown(const SPoint&, uint32_t) override { return false; }
  bool OnRightMouseUp(const SPoint&, uint32_t) override { return false; }
  bool OnDoubleClick(const SPoint&, uint32_t) override { return false; }
  void Draw(IGraphicsContext* context) override;
  bool Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) override;
  bool OnTimer(uint32_t timerId) override;

  virtual void Unused() {}
  virtual void AddItem(CtrlMenuRadial* entry);
  virtual void RemoveAllItems();

  void SetImage(VFoundation::VImage* image);
  bool IsOpen() const { return m_open; }
  bool IsOpening() const { return m_opening; }
  bool IsClosing() const { return m_closing; }
  double GetProgress() const { return m_progress; }
  double GetWobbleAngle() const { return m_wobble; }
  const SRect& GetHomeRect() const { return m_home; }
  const SRect& GetOpenRect() const { return m_openRect; }
  Ctrl* GetHomeParent() const { return m_homeParent; }
  int32_t GetEntryCount() const { return m_entries->Count(); }
  CtrlMenuRadial* GetEntryAt(int32_t index) const { return m_entries->At(index); }
  // The opacity the face is drawn with: half while another menu is fully open.
  float FaceOpacity() const;

  static CtrlMenuRadial* GetCurrentMenu();
  static int32_t GetZOrderCounter();
  static int32_t GetOpenMenuCount();

 private:
  void Open();
  void CloseOpenEntries();
  void FinishClose();
  // The open rectangle around the rectangle's centre.
  SRect OpenRectAround(const SRect& rect) const;

  VFoundation::VObjectRef<VFoundation::VImage> m_image;
  VFoundation::VString m_title;
  float m_radiusX;
  float m_radiusY;
  float m_margin;
  bool m_open;
  bool m_opening;
  bool m_closing;
  double m_progress;
  double m_progressStep;
  double m_wobble;
  double m_wobbleStep;
  SRect m_home;
  SRect m_openRect;
  VFoundation::VObjectArrayTmpl<CtrlMenuRadial>* m_entries;
  Ctrl* m_homeParent;
};

}  // namespace VCtrl
