/*
 * Gives the toolkit tests a fixed font list and an off-screen drawing surface whose pixels can be
 * examined. FaceList replaces the global face source and puts it back, while Surface ties a
 * graphics context to its own canvas. The pixel queries read that canvas directly, so they see
 * whatever has been drawn so far.
 */
#include "gui/toolkit/toolkit_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/toolkit/font.h"

namespace toolkittest {

FaceList::FaceList(std::vector<std::string> faces) {
  // The closure owns the list and returns a copy per call, so repeated enumerations give the same
  // faces.
  VApplication::VFontManager::SetFaceSource([faces = std::move(faces)] { return faces; });
  VApplication::VFontManager::EnumerateFonts();
}

FaceList::~FaceList() {
  // The source is reset first, then the lists and default font made under the test's faces are
  // dropped, so neither outlives the object.
  VApplication::VFontManager::SetFaceSource(nullptr);
  VApplication::VFontManager::FreeFontLists();
  VApplication::VFont::FreeDefaultFont();
}

Surface::Surface(int32_t width, int32_t height)
    : m_canvas(platform::gui::Canvas::CreateImage(width, height, false)),
      m_context(new VCtrl::GraphicsContext()) {
  m_canvas->FillRect(0, 0, width, height, platform::gui::Colour{255, 255, 255, 255});
  m_context->SetDC(0, m_canvas.get());
  m_context->SetLocalDirtyRect(VFoundation::SRect(0, 0, width, height));
}

Surface::~Surface() {
  // The context has a raw pointer to the canvas. Members are destroyed after this body, so the
  // canvas is still there while the context lets go.
  m_context->ReleaseDC();
  m_context->Release();
}

uint32_t Surface::Rgb(int32_t x, int32_t y) const { return m_canvas->PixelAt(x, y) & 0xffffff; }

VFoundation::SRect Surface::InkBounds() const {
  // A right edge still at -1 after the scan means that no pixel had ink.
  int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  for (int32_t y = 0; y < m_canvas->Height(); ++y) {
    for (int32_t x = 0; x < m_canvas->Width(); ++x) {
      if (Rgb(x, y) != 0xffffff) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) return VFoundation::SRect();
  // The edges are inclusive, hence the + 1: ink in columns 3 to 5 gives width 3.
  return VFoundation::SRect(left, top, right - left + 1, bottom - top + 1);
}

int32_t Surface::CountRgb(uint32_t rgb) const {
  int32_t count = 0;
  for (int32_t y = 0; y < m_canvas->Height(); ++y) {
    for (int32_t x = 0; x < m_canvas->Width(); ++x) count += Rgb(x, y) == rgb ? 1 : 0;
  }
  return count;
}

void Surface::Save(const char* name) const {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  m_canvas->WritePng(path.c_str());
}

VFoundation::VImage* SolidImage(int32_t width, int32_t height, uint32_t argb, bool alpha) {
  return MakeImage(width, height, alpha, [argb](int32_t, int32_t) { return argb; });
}

int32_t CountDarkPixels(const platform::gui::Canvas& canvas, const VFoundation::SRect& area,
                        int32_t limit) {
  int32_t dark = 0;
  for (int32_t y = area.y; y < area.y + area.height; ++y) {
    for (int32_t x = area.x; x < area.x + area.width; ++x) {
      const uint32_t pixel = canvas.PixelAt(x, y);
      // The sum runs from 0 (black) to 765 (white); mid grey 128 gives 384, which the default
      // limit of 250 leaves out.
      const auto sum =
          static_cast<int32_t>(((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff));
      dark += sum < limit ? 1 : 0;
    }
  }
  return dark;
}

}  // namespace toolkittest
