/*
 * Opens a platform window, gives it a root control and shares its events between that root and a
 * delegate. Open asks a replaceable factory for the port and attaches a new root to it;
 * HandleEvent then receives the port's events, keeps m_rect in step and forwards what it does not
 * handle itself to the root. Close takes the pieces down again and leaves the object ready for
 * another Open. CWindowAttributes carries the size, style, owner and icon that the default factory
 * turns into a window specification.
 */
#include "gui/toolkit/window.h"

#include <cstdint>
#include <vector>

#include "app/application.h"
#include "gui/toolkit/window_root.h"
#include "platform/gui/x11_window.h"

namespace VCtrl {

namespace {

// A window icon's pixels as the window layer takes them (width, height, then 0xAARRGGBB from
// the top row down); none for an image without a 24- or 32-bit bitmap.
std::vector<uint32_t> IconPixels(const VFoundation::VImage* image) {
  const VFoundation::VBitmap* bitmap = image != nullptr ? image->GetBitmap() : nullptr;
  if (bitmap == nullptr || bitmap->GetBits() == nullptr) return {};
  const int32_t bits = bitmap->GetBitsPerPixel();
  const int32_t width = bitmap->GetWidth();
  const int32_t height = bitmap->GetHeight();
  if ((bits != 24 && bits != 32) || width <= 0 || height <= 0) return {};
  std::vector<uint32_t> pixels;
  // Two entries for the size, then one per pixel: a 2 by 3 image gives 8.
  pixels.reserve(2 + static_cast<size_t>(width) * static_cast<size_t>(height));
  pixels.push_back(static_cast<uint32_t>(width));
  pixels.push_back(static_cast<uint32_t>(height));
  const bool alpha = bits == 32 && image->HasAlpha();
  for (int32_t y = height - 1; y >= 0; --y) {  // bitmap row 0 is the bottom one
    const uint8_t* p = bitmap->GetRow(y);
    for (int32_t x = 0; x < width; ++x, p += bits / 8) {
      // Pixel bytes lie in the order blue, green, red, so the hex bytes 10 20 30 without alpha
      // become 0xFF302010.
      const uint32_t a = alpha ? p[3] : 255u;
      pixels.push_back((a << 24) | (static_cast<uint32_t>(p[2]) << 16) |
                       (static_cast<uint32_t>(p[1]) << 8) | p[0]);
    }
  }
  return pixels;
}

std::unique_ptr<platform::gui::WindowPort> MakeXWindow(const CWindowAttributes& attributes,
                                                       const char* className,
                                                       platform::gui::WindowOwner* owner) {
  platform::gui::TopLevelSpec spec;
  spec.title = attributes.m_title.CString();
  spec.className = className;
  spec.width = attributes.m_width;
  spec.height = attributes.m_height;
  // All bits of the popup style must be set; a style that shares just some of them is not a popup.
  spec.popup =
      (attributes.m_style & CWindowAttributes::kStylePopup) == CWindowAttributes::kStylePopup;
  // Without the thick frame (0x40000) the user cannot resize; without 0x10000, no maximise.
  spec.fixedSize = !spec.popup && (attributes.m_style & 0x40000u) == 0;
  spec.noMaximize = (attributes.m_style & 0x10000u) == 0;
  spec.transientFor = attributes.m_owner;
  spec.icon = IconPixels(attributes.m_icon.Get());
  return platform::gui::CreateTopLevelWindow(spec, owner);
}

VWindow::PortFactory g_portFactory = &MakeXWindow;

}  // namespace

// --- CWindowAttributes ---

CWindowAttributes::CWindowAttributes(const char* title, int32_t kind,
                                     const VFoundation::SRect& rect)
    : m_scale(1.0),
      m_x(0),
      m_y(0),
      m_width(0),
      m_height(0),
      m_style(kStyleOverlapped),
      m_exStyle(kExStyleAcceptFiles),
      m_owner(0) {
  SetWindowType(title, kind, rect);
}

// Each known kind replaces title, style and rectangle together. Any other kind changes nothing, so
// an object constructed with one keeps an empty title, the overlapped style and a size of 0.
void CWindowAttributes::SetWindowType(const char* title, int32_t kind,
                                      const VFoundation::SRect& rect) {
  switch (kind) {
    case 0:
      Set(title, kStyleOverlapped, kExStyleAcceptFiles, rect);
      break;
    case 1:
      Set(title, kStyleFixed, kExStyleAcceptFiles, rect);
      break;
    case 2:
      Set(title, kStyleFixedMinimize, kExStyleAcceptFiles, rect);
      break;
    case 3:
      Set(title, kStylePopup, kExStyleAcceptFiles | kExStyleTopmost, rect);
      break;
    default:
      break;
  }
}

void CWindowAttributes::Set(const char* title, uint32_t style, uint32_t exStyle,
                            const VFoundation::SRect& rect) {
  m_title = title ? title : "";
  m_style = style;
  m_exStyle = exStyle;
  m_x = rect.x;
  m_y = rect.y;
  m_width = rect.width;
  m_height = rect.height;
}

// --- VWindow ---

VIMPLEMENT_CLASS(VWindow, VFoundation::VObject)

VWindow::VWindow()
    : VFoundation::VObject(GetClass()),
      m_delegate(nullptr),
      m_created(false),
      m_shown(false),
      m_root(nullptr),
      m_ownerValue1(0),
      m_ownerValue2(0) {}

VWindow::~VWindow() {
  Close();
  m_delegate = nullptr;
}

VFoundation::VString VWindow::ClassNameFor(const char* title) {
  VFoundation::VString name;
  name.Format("com.tevrand.%s.%s", VApplication::GetModuleName().CString(), title ? title : "");
  return name;
}

// Affects windows opened from now on; null brings the default factory back.
void VWindow::SetPortFactory(PortFactory factory) {
  g_portFactory = factory ? factory : &MakeXWindow;
}

bool VWindow::Open(const CWindowAttributes& attributes, bool show) {
  // A second Open while the window exists succeeds but applies neither the new attributes nor the
  // show flag.
  if (m_created) return true;
  m_className = ClassNameFor(attributes.m_title.CString());
  m_port = g_portFactory(attributes, m_className.CString(), this);
  // Nothing but the class name has changed at this point, so a failed Open can be tried again.
  if (m_port == nullptr) return false;
  m_created = true;
  // The position starts at 0, 0; kMove events fill it in.
  m_rect = VFoundation::SRect(0, 0, attributes.m_width, attributes.m_height);
  if (m_root == nullptr) {
    m_root = new CtrlRoot(nullptr, nullptr);
    m_root->AttachWindow(m_port.get(), attributes.m_width, attributes.m_height);
    m_root->StartAnimationTimer();
    if (InvalidateOnOpen()) m_root->Invalidate();
  }
  if (show) Show();
  return true;
}

bool VWindow::Show() {
  if (m_port == nullptr) return false;
  m_port->Show();
  if (m_delegate != nullptr) m_delegate->OnWindowShown(this);
  m_shown = true;
  return true;
}

// Answers whether the window was shown until now, and tells the delegate only in that case. A
// repeated Hide still reaches the port but answers false.
bool VWindow::Hide() {
  if (!m_created || m_port == nullptr) return false;
  const bool wasShown = m_shown;
  m_port->Hide();
  m_shown = false;
  if (wasShown && m_delegate != nullptr) m_delegate->OnWindowHidden(this);
  return wasShown;
}

// Can be called repeatedly: a second call finds no root and no port and just resets the same
// fields. The timers stop and the root lets go of the port before the port is destroyed, because
// the root holds only a plain pointer to it.
void VWindow::Close() {
  m_shown = false;
  if (m_root != nullptr) {
    m_root->StopAnimationTimer();
    m_root->KillAllTimers();
    m_root->AttachWindow(nullptr, 0, 0);
  }
  m_port.reset();
  m_rect = VFoundation::SRect();
  m_created = false;
  if (m_root != nullptr) {
    CtrlRoot* root = m_root;
    // Cleared before the release, so that code run by the root's destruction does not find it
    // through this window.
    m_root = nullptr;
    root->Release();
  }
}

void VWindow::Idle() {
  if (m_root != nullptr) m_root->Idle();
}

void VWindow::HandleEvent(const platform::gui::Event& event) {
  using platform::gui::Event;
  switch (event.kind) {
    case Event::kResize:
      m_rect.width = event.width;
      // A negative height is stored as 0, so -5 reaches the delegate and the root as 0.
      m_rect.height = std::max(event.height, 0);
      if (m_delegate != nullptr)
        m_delegate->OnWindowResized(VFoundation::SSize(m_rect.width, m_rect.height), this);
      // Tested after the delegate's call, which may have closed the window and so cleared m_root.
      if (m_root != nullptr) {
        m_root->SetRect(0, 0, m_rect.width, m_rect.height);
        m_root->Invalidate();
      }
      return;
    case Event::kMove:
      m_rect.x = event.x;
      m_rect.y = event.y;
      if (m_delegate != nullptr)
        m_delegate->OnWindowMoved(VFoundation::SPoint(event.x, event.y), this);
      return;
    case Event::kCloseQuery:
      // A refused close keeps the window, its handle and its root.
      if (m_delegate != nullptr && !m_delegate->OnWindowShouldClose(this)) return;
      Close();
      return;
    // Unlike a close query, this does not ask the delegate.
    case Event::kDestroyed:
      Close();
      return;
    case Event::kFocusIn:
      if (m_delegate != nullptr) m_delegate->OnWindowFocusGained(this);
      return;
    case Event::kFocusOut:
      if (m_delegate != nullptr) m_delegate->OnWindowFocusLost(this);
      // The root hears of a focus loss as well, after the delegate; a focus gain goes to the
      // delegate alone.
      if (m_root != nullptr) m_root->HandleEvent(event);
      return;
    default:
      if (m_root != nullptr) m_root->HandleEvent(event);
      return;
  }
}

}  // namespace VCtrl
