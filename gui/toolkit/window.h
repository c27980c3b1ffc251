// VWindow: a top-level window holding a control tree. It creates its window centred on the
// screen from a CWindowAttributes record, makes its CtrlRoot for it, passes the window's
// events to the root, tells an optional delegate about focus, moves, resizes, showing and
// closing, and tears the root down when the window closes. The window's "class" (WM_CLASS)
// is "com.tevrand.<module>.<title>"; windows of one title share it.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/object.h"
#include "foundation/core/string.h"
#include "foundation/media/geometry.h"
#include "foundation/media/image.h"
#include "platform/gui/window_port.h"

namespace VCtrl {

class CtrlRoot;
class VWindow;

class CWindowAttributes {
 public:
  // Window styles of the kinds (the bits the kinds are told apart by).
  static constexpr uint32_t kStyleOverlapped = 0xcf0008;
  static constexpr uint32_t kStyleFixed = 0xc80008;
  static constexpr uint32_t kStyleFixedMinimize = 0xca0008;
  static constexpr uint32_t kStylePopup = 0x90000000;
  static constexpr uint32_t kExStyleAcceptFiles = 16;
  static constexpr uint32_t kExStyleTopmost = 8;

  CWindowAttributes(const char* title = "", int32_t kind = 0,
                    const VFoundation::SRect& rect = VFoundation::SRect());
  virtual ~CWindowAttributes() = default;

  // Picks the style pair of the kind (0 normal, 1 fixed, 2 fixed with minimise, 3 pop-up);
  // any other kind leaves the defaults and an empty title.
  void SetWindowType(const char* title, int32_t kind, const VFoundation::SRect& rect);
  void Set(const char* title, uint32_t style, uint32_t exStyle, const VFoundation::SRect& rect);

  VFoundation::VString m_title;
  double m_scale;
  int32_t m_x;
  int32_t m_y;
  int32_t m_width;
  int32_t m_height;
  uint32_t m_style;
  uint32_t m_exStyle;
  // The window's icon; none: the desktop's default.
  VFoundation::VObjectRef<VFoundation::VImage> m_icon;
  // The window that owns this one (a dialog's owner window), 0 for none.
  uintptr_t m_owner;
};

class VWindowDelegate {
 public:
  virtual ~VWindowDelegate() = default;
  virtual void OnWindowFocusGained(VWindow* window) { (void)window; }
  virtual void OnWindowFocusLost(VWindow* window) { (void)window; }
  virtual void OnWindowResized(const VFoundation::SSize& size, VWindow* window) {
    (void)size;
    (void)window;
  }
  virtual void OnWindowMoved(const VFoundation::SPoint& position, VWindow* window) {
    (void)position;
    (void)window;
  }
  // False keeps the window open.
  virtual bool OnWindowShouldClose(VWindow* window) {
    (void)window;
    return true;
  }
  virtual void OnWindowShown(VWindow* window) { (void)window; }
  virtual void OnWindowHidden(VWindow* window) { (void)window; }
};

class VWindow : public VFoundation::VObject, public platform::gui::WindowOwner {
  VDECLARE_CLASS(VWindow)
  using PortFactory = std::unique_ptr<platform::gui::WindowPort> (*)(
      const CWindowAttributes& attributes, const char* className,
      platform::gui::WindowOwner* owner);

  VWindow();
  ~VWindow() override;
  VWindow(const VWindow&) = delete;
  VWindow& operator=(const VWindow&) = delete;

  // Whether the new root is invalidated once the window exists.
  virtual bool InvalidateOnOpen() { return true; }
  virtual void SetOwnerValue2(int32_t value) { m_ownerValue2 = value; }
  virtual void SetOwnerValue1(int32_t value) { m_ownerValue1 = value; }

  // True at once when the window exists; false when it cannot be made.
  bool Open(const CWindowAttributes& attributes, bool show);
  bool Show();
  // Takes a created window off the screen and marks it not shown; a window that was shown
  // tells its delegate. Answers whether it was shown (false for a window not created).
  bool Hide();
  bool IsShown() const { return m_shown; }
  void Close();
  bool IsOpen() const { return m_created; }

  void SetDelegate(VWindowDelegate* delegate) { m_delegate = delegate; }
  CtrlRoot* GetRoot() const { return m_root; }
  platform::gui::WindowPort* GetPort() const { return m_port.get(); }
  const VFoundation::SRect& GetRect() const { return m_rect; }
  const VFoundation::VString& GetClassName() const { return m_className; }

  // "com.tevrand.<module>.<title>".
  static VFoundation::VString ClassNameFor(const char* title);
  // How windows are made (tests install a recording port); null restores the X windows.
  static void SetPortFactory(PortFactory factory);

  // --- platform::gui::WindowOwner ---
  void HandleEvent(const platform::gui::Event& event) override;
  void Idle() override;

 private:
  VWindowDelegate* m_delegate;
  VFoundation::SRect m_rect;
  bool m_created;
  bool m_shown;
  CtrlRoot* m_root;
  std::unique_ptr<platform::gui::WindowPort> m_port;
  VFoundation::VString m_className;
  int32_t m_ownerValue1;
  int32_t m_ownerValue2;
};

}  // namespace VCtrl
