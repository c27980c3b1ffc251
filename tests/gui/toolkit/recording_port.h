// Test support for the window roots: a window port that records what a root asks of its
// window, a control that records the calls it gets and answers as told, and the pointer
// events a window hands its root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/media/colour.h"
#include "foundation/media/geometry.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/drag_mapper.h"
#include "platform/gui/window_port.h"

namespace toolkittest {

// A pointer event at a point of the root, as the window layer hands it over.
inline platform::gui::Event MouseEvent(platform::gui::Event::Kind kind, int32_t x, int32_t y,
                                       int32_t button = 1, uint32_t modifiers = 0) {
  platform::gui::Event event;
  event.kind = kind;
  event.x = x;
  event.y = y;
  event.button = button;
  event.modifiers = modifiers;
  return event;
}

class RecordingPort : public platform::gui::WindowPort {
 public:
  struct Copy {
    VFoundation::SRect source;
    VFoundation::SPoint destination;
  };

  uintptr_t Handle() const override { return m_handle; }
  void InvalidateArea(int32_t x, int32_t y, int32_t width, int32_t height) override {
    m_invalidated.push_back(VFoundation::SRect(x, y, width, height));
  }
  void Present(const platform::gui::Canvas&, int32_t sx, int32_t sy, int32_t width, int32_t height,
               int32_t dx, int32_t dy) override {
    m_copies.push_back({VFoundation::SRect(sx, sy, width, height), VFoundation::SPoint(dx, dy)});
  }
  void SetCapture() override { m_captured = true; }
  void ReleaseCapture() override { m_captured = false; }
  void WarpPointer(int32_t x, int32_t y) override {
    m_pointerX = x;
    m_pointerY = y;
    ++m_warps;
  }
  void SetPointerHidden(bool hidden) override { m_hidden = hidden; }
  bool PointerPosition(int32_t* x, int32_t* y) override {
    *x = m_pointerX;
    *y = m_pointerY;
    return true;
  }
  void Resize(int32_t width, int32_t height) override {
    m_width = width;
    m_height = height;
  }
  void Show() override { m_shown = true; }
  void Hide() override { m_shown = false; }

  uintptr_t m_handle = 0x1234;
  std::vector<VFoundation::SRect> m_invalidated;
  std::vector<Copy> m_copies;
  bool m_captured = false;
  bool m_hidden = false;
  bool m_shown = false;
  int32_t m_pointerX = 0;
  int32_t m_pointerY = 0;
  int32_t m_warps = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
};

// Records "name:call" for each input call into a shared log and answers `m_takes`.
class ProbeCtrl : public VCtrl::Ctrl, public VCtrl::ICtrlDragSource {
 public:
  ProbeCtrl(const char* name, std::vector<std::string>* log, bool takes = true);

  bool OnMouseDown(const VCtrl::SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const VCtrl::SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const VCtrl::SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseUp(const VCtrl::SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const VCtrl::SPoint& point, uint32_t modifiers) override;
  bool OnMouseEnter() override;
  bool OnMouseLeave() override;
  bool OnKeyUp(int32_t key, uint32_t modifiers) override;
  bool OnChar(int32_t character) override;
  bool OnMouseMove(const VCtrl::SPoint& point, uint32_t modifiers) override;
  bool OnMouseWheel(const VCtrl::SPoint& point, float delta, uint32_t modifiers) override;
  bool OnKeyDown(int32_t key, uint32_t modifiers) override;
  bool OnDropFiles(const VCtrl::SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                   int32_t unused) override;
  bool OnDragEnter(VCtrl::ICtrlDragSource* source, VFoundation::VObject* object,
                   const VCtrl::SPoint& point, uint32_t modifiers) override;
  bool OnDragOver(VCtrl::ICtrlDragSource* source, VFoundation::VObject* object,
                  const VCtrl::SPoint& point, uint32_t modifiers) override;
  bool OnDragLeave(VCtrl::ICtrlDragSource* source, VFoundation::VObject* object) override;
  bool OnDragCancel(VCtrl::ICtrlDragSource* source, VFoundation::VObject* object) override;
  bool AcceptsDrag(VCtrl::ICtrlDragSource* source, VFoundation::VObject* object) override;
  void Draw(VCtrl::IGraphicsContext* context) override;

  // --- ICtrlDragSource ---
  VCtrl::Ctrl* GetSourceCtrl() override { return this; }
  VApplication::VMouseCursor* GetDragCursor(VCtrl::ICtrlDragSource*,
                                            VFoundation::VObject*) override {
    return nullptr;
  }
  void OnDragDone(VFoundation::VObject* object) override;
  void OnDragCancelled(VFoundation::VObject* object) override;

  std::string m_name;
  std::vector<std::string>* m_log;
  bool m_takes;
  bool m_capture = false;           // takes the capture on a press
  bool m_throws = false;            // throws from OnMouseDown
  bool m_throwsVException = false;  // ... the framework's exception (id 7, "probe") instead
  // Also logs right releases, double clicks, wheel turns, key releases, characters, and the
  // hover calls ("hover+", "hover-"), each with the modifiers ("name:call/modifiers").
  bool m_logAll = false;
  bool m_takesHover = true;  // the answer of OnMouseEnter
  int32_t m_draws = 0;
  VFoundation::VColour m_colour = VFoundation::VColour(255, 0, 0, 255);
  std::vector<VCtrl::SPoint> m_points;           // points of presses, releases and moves
  std::vector<VFoundation::VObject*> m_dropped;  // objects handed to OnDropFiles
  std::vector<float> m_wheel;

 private:
  void Log(const char* call);
  void LogAll(const char* call, uint32_t modifiers);
};

}  // namespace toolkittest
