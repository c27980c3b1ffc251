// CtrlImageView: shows one image (its content) stretched to fit or cut out unscaled from an
// offset, over an optional background and under an optional border, with an overall
// opacity. Without an image it shows its text, centred. With style options it reports
// presses and takes dropped images and image names.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/media/colour.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_style.h"

namespace VFoundation {
class VImage;
}

namespace VCtrl {

class CtrlImageViewStyle : public CtrlStyle {
  VDECLARE_CLASS(CtrlImageViewStyle)
  static constexpr uint32_t kOptBorder = 8;
  static constexpr uint32_t kOptBackground = 16;
  static constexpr uint32_t kOptNoStretch = 32;
  static constexpr uint32_t kOptMouseHandle = 64;
  static constexpr uint32_t kOptSmartTile = 128;
  static constexpr uint32_t kOptDragNDrop = 256;

  explicit CtrlImageViewStyle(uint32_t options = kOptBorder | kOptBackground,
                              VFoundation::VClass* cls = nullptr);
  ~CtrlImageViewStyle() override;

  VFoundation::VImage* GetBackgroundImage() const { return m_background; }
  void SetBackgroundImage(VFoundation::VImage* image);

  VFoundation::VColour m_border;
  VFoundation::VColour m_backgroundColour;

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();

  VFoundation::VObjectRef<VFoundation::VImage> m_background;
};

class CtrlImageView : public CtrlView {
  VDECLARE_CLASS(CtrlImageView)
  using Ctrl::SerializeAsXML;
  using CtrlView::Create;
  explicit CtrlImageView(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  void Draw(IGraphicsContext* context) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  bool OnRightMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnDropFiles(const SPoint& point, uint32_t modifiers, VFoundation::VObject* data,
                   int32_t unused) override;
  VFoundation::VDictionary* GetProperties() override;
  void SetProperties(VFoundation::VDictionary* properties) override;

  // Shows the image from that offset and invalidates.
  bool SetImageAt(VFoundation::VImage* image, const SPoint& offset);
  // Shows after the next invalidation.
  void SetOpacity(float opacity) { m_opacity = opacity; }
  VFoundation::VImage* GetImage() const;
  SPoint GetOffset() const { return m_offset; }

 private:
  CtrlImageViewStyle* ViewStyle() const;
  bool Report(int32_t type, const SPoint& point);

  SPoint m_offset;
  float m_opacity;
};

}  // namespace VCtrl
