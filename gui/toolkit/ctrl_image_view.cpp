/*
 * Shows one image, stretched to the control or at its own scale from an offset, over a background
 * chosen by the style. The image can come from code, a drop, the property dictionary or XML; each
 * route ends in SetContent, and GetImage reads it back from the content, so no second copy of the
 * pointer has to be kept in step. Draw works in layers, from background to image to frame, with
 * the caption where there is no image. Mouse presses reach the listener only when the style asks
 * for it.
 */
#include "gui/toolkit/ctrl_image_view.h"

#include "foundation/containers/dictionary.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VConstantColour;
using VFoundation::VDictionary;
using VFoundation::VImage;
using VFoundation::VString;

namespace {

// The control's own property key, made with its style's class.
VString* g_keyImage = nullptr;

constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kGrey{&ConstantColour<128, 128, 128>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};
constexpr int32_t kFrameBorder = 5;

}  // namespace

// --- CtrlImageViewStyle ---

VIMPLEMENT_CLASS_INIT(CtrlImageViewStyle, CtrlStyle, &CtrlImageViewStyle::InitializeClass,
                      &CtrlImageViewStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlImageViewStyle::Fields() {
  // Properties list the colours before the image.
  static StyleField fields[] = {
      OptionField("optBorder", kOptBorder, true),
      OptionField("optBackground", kOptBackground, true),
      OptionField("optNoStretch", kOptNoStretch, false),
      OptionField("optMouseHandle", kOptMouseHandle, false),
      OptionField("optSmartTile", kOptSmartTile, false),
      OptionField("optDragNDrop", kOptDragNDrop, false),
      ImageField<&CtrlImageViewStyle::m_background>("imBackground").Rank(1),
      ColourField<&CtrlImageViewStyle::m_border>("colBorder", kBlack),
      ColourField<&CtrlImageViewStyle::m_backgroundColour>("colBackground", kGrey),
  };
  return fields;
}

void CtrlImageViewStyle::InitializeClass() {
  RegisterFields(GetClass(), Fields());
  // The key lasts from here to FinalizeClass; GetProperties and SetProperties use it in between.
  InternKey(&g_keyImage, "image");
}

void CtrlImageViewStyle::FinalizeClass() {
  UnregisterFields(Fields());
  FreeKey(&g_keyImage);
}

CtrlImageViewStyle::CtrlImageViewStyle(uint32_t options, VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), options), m_border(kBlack), m_backgroundColour(kGrey) {}

CtrlImageViewStyle::~CtrlImageViewStyle() = default;

void CtrlImageViewStyle::SetBackgroundImage(VImage* image) { m_background = image; }

// --- CtrlImageView ---

VIMPLEMENT_CLASS(CtrlImageView, CtrlView)

CtrlImageView::CtrlImageView(CtrlStyle* style, VFoundation::VClass* cls)
    : CtrlView(cls ? cls : GetClass(), style), m_opacity(1.0f) {}

// The style may be absent or of another class, so the cast is checked and callers must expect
// null. With null, presses are not reported, drops are refused and Draw uses a white box with a
// black frame.
CtrlImageViewStyle* CtrlImageView::ViewStyle() const {
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlImageViewStyle::GetClass())) {
    return nullptr;
  }
  return static_cast<CtrlImageViewStyle*>(m_style);
}

VImage* CtrlImageView::GetImage() const {
  VFoundation::VObject* content = GetContent();
  // The content can be an object of another class; that counts as having no image.
  if (content == nullptr || !content->IsKindOfClass(VImage::GetClass())) return nullptr;
  return static_cast<VImage*>(content);
}

bool CtrlImageView::SetImageAt(VImage* image, const SPoint& offset) {
  SetContent(image);
  // In Draw the offset counts only when stretching is off: it is the point of the image that
  // appears at the control's top left corner.
  m_offset = offset;
  Invalidate();
  return true;
}

// Answers true in every case, so a press on the view counts as handled even when the style keeps
// it from the listener.
bool CtrlImageView::Report(int32_t type, const SPoint& point) {
  CtrlImageViewStyle* style = ViewStyle();
  if (style != nullptr && style->HasOption(CtrlImageViewStyle::kOptMouseHandle)) {
    ICtrlRoot* root = GetRoot();
    // The listener is called without a check of its own, so this relies on SendEvent giving an
    // event only when there is a listener.
    if (CtrlEvent* event = SendEvent(type, root ? root->GetModifiers() : 0)) {
      event->SetPoint(point);
      m_listener->OnCtrlEvent(event);
    }
  }
  return true;
}

bool CtrlImageView::OnMouseDown(const SPoint& point, uint32_t) {
  return Report(CtrlEvent::kMouseDown, point);
}
bool CtrlImageView::OnDoubleClick(const SPoint& point, uint32_t) {
  return Report(CtrlEvent::kDoubleClick, point);
}
bool CtrlImageView::OnRightMouseDown(const SPoint& point, uint32_t) {
  return Report(CtrlEvent::kRightMouseDown, point);
}

// Takes either the name of a Targa resource or a ready image, and shows it from offset (0, 0).
// False means the drop was refused: the option is off, there is no data, or the data is of another
// class.
bool CtrlImageView::OnDropFiles(const SPoint&, uint32_t, VFoundation::VObject* data, int32_t) {
  CtrlImageViewStyle* style = ViewStyle();
  if (style == nullptr || !style->HasOption(CtrlImageViewStyle::kOptDragNDrop) || data == nullptr) {
    return false;
  }
  if (data->IsKindOfClass(VString::GetClass())) {
    VImage* image = VImage::ImageWithTargaResourceNamed(*static_cast<VString*>(data));
    if (image != nullptr) {
      SetImageAt(image, SPoint(0, 0));
      // Gives up the reference that came with loading, as the content now holds the image. A
      // dropped image, further down, is not released because that reference belongs to the caller.
      image->Release();
    }
    // A name that loads nothing still counts as taken, and the image shown before stays.
    return true;
  }
  if (data->IsKindOfClass(VImage::GetClass())) {
    SetImageAt(static_cast<VImage*>(data), SPoint(0, 0));
    return true;
  }
  return false;
}

VDictionary* CtrlImageView::GetProperties() {
  VDictionary* properties = CtrlView::GetProperties();
  VImage* image = GetImage();
  // The image is stored by name, not by its pixels; without an image the name is empty but the key
  // is still there.
  auto* name = new VString(image ? image->GetName().CString() : "");
  properties->SetObjectForKey(name, g_keyImage);
  name->Release();
  return properties;
}

void CtrlImageView::SetProperties(VDictionary* properties) {
  if (properties == nullptr) return;
  CtrlView::SetProperties(properties);
  VFoundation::VObject* stored = properties->ObjectForKey(g_keyImage);
  if (stored == nullptr || !stored->IsKindOfClass(VString::GetClass())) return;
  const VString& name = *static_cast<VString*>(stored);
  VImage* current = GetImage();
  // The image already shown has this name, so loading it again is skipped.
  if (current != nullptr && current->GetName().IsEqualToString(name)) return;
  VImage* image = VImage::ImageWithTargaResourceNamed(name);
  // A failed load leaves the present image in place.
  if (image == nullptr) return;
  // GetProperties writes this name out and the comparison above reads it, so it has to equal the
  // name that was asked for.
  image->SetName(name.CString());
  SetContent(image);
  image->Release();
}

bool CtrlImageView::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) {
  const bool reading = Ctrl::SerializeAsXML(file, withChildren, keepName);
  if (file == nullptr) return reading;
  if (file->IsWriting()) {
    // Without an image no attribute is written.
    if (VImage* image = GetImage()) VFoundation::SetImageAttribute(file, "image", image);
    return reading;
  }
  VImage* image = nullptr;
  VFoundation::GetImageAttribute(file, "image", &image);
  // The same image again leaves the offset alone. If reading left the pointer null, the image
  // shown until now is cleared.
  if (image != GetImage()) SetImageAt(image, SPoint(0, 0));
  if (image) image->Release();
  return reading;
}

void CtrlImageView::Draw(IGraphicsContext* context) {
  CtrlImageViewStyle* style = ViewStyle();
  VImage* image = GetImage();
  // An image without area is treated as none, so the caption is drawn in its place.
  if (image != nullptr && (image->GetWidth() <= 0 || image->GetHeight() <= 0)) image = nullptr;
  if (style == nullptr) {
    context->FillRect(0, 0, m_width, m_height, kWhite);
  } else if (style->HasOption(CtrlImageViewStyle::kOptBackground)) {
    VImage* background = style->GetBackgroundImage();
    if (background != nullptr && style->HasOption(CtrlImageViewStyle::kOptSmartTile)) {
      context->DrawImageFrame(background, style->m_backgroundColour, SRect(0, 0, m_width, m_height),
                              kFrameBorder);
    } else if (background != nullptr) {
      context->DrawImage(background);
    } else {
      context->FillRect(0, 0, m_width, m_height, style->m_backgroundColour);
    }
  }
  const bool noStretch = style != nullptr && style->HasOption(CtrlImageViewStyle::kOptNoStretch);
  if (noStretch && image != nullptr) {
    // Full opacity takes the plain drawing call; any other value goes through the blending one.
    if (m_opacity == 1.0f) {
      // Source and target have the same size, so nothing is scaled: a control of 100 x 50 with
      // offset (20, 10) shows columns 20 to 119 and rows 10 to 59 of the image.
      context->DrawImage(image, 0, 0, m_width, m_height, m_offset.x, m_offset.y, m_width, m_height);
    } else {
      context->DrawImageAlpha(image, 0, 0, m_width, m_height, m_offset.x, m_offset.y, m_width,
                              m_height, m_opacity);
    }
    return;
  }
  if (!noStretch) {
    if (image != nullptr) {
      if (m_opacity == 1.0f) {
        // The source is the whole image and the target the whole control, so the proportions of
        // the image are not kept.
        context->DrawImage(image, 0, 0, m_width, m_height, 0, 0, image->GetWidth(),
                           image->GetHeight());
      } else {
        context->DrawImageAlpha(image, 0, 0, m_width, m_height, 0, 0, image->GetWidth(),
                                image->GetHeight(), m_opacity);
      }
    }
    if (style == nullptr) {
      // The frame comes after the image, which fills the same rectangle and would cover it.
      context->FrameRect(0, 0, m_width, m_height, kBlack, 0);
    } else if (style->HasOption(CtrlImageViewStyle::kOptBorder)) {
      context->FrameRect(0, 0, m_width, m_height, style->m_border, 0);
    }
    if (image != nullptr) return;
  }
  // Reached only without an image, whether stretching is on or off. The caption takes the style's
  // border colour, or black when there is no style.
  context->DrawTextCentred(0, 0, m_width, m_height, GetText().CString(),
                           style ? style->m_border : kBlack);
}

}  // namespace VCtrl
