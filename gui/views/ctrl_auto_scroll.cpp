/*
 * Scrolls content by timer in two ways. The box keeps its rows as reference-counted items, each
 * holding a string or an image; each tick lowers an offset by one, and Draw shifts the column by
 * that offset. The cycle length comes from MeasureContent, which runs when scrolling starts and
 * after loading. The view instead advances a fraction from 0 towards 1 and hands it to its
 * vertical bar before placing the content. Both use the control's own id as the timer id, so the
 * id must not change between start and stop.
 */
#include "gui/views/ctrl_auto_scroll.h"

#include <cstring>

#include "foundation/core/exception.h"
#include "foundation/core/string.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;

namespace {

constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};
// Indexed by the alignment constants 0 to 2, so the order must match them; the same words are
// stored in the XML.
const char* const kAlignNames[] = {"left", "center", "right"};

}  // namespace

// --- CtrlAutoScrollBoxItem ---

VIMPLEMENT_CLASS(CtrlAutoScrollBoxItem, VFoundation::VObject)

CtrlAutoScrollBoxItem::CtrlAutoScrollBoxItem()
    : VObject(GetClass()),
      m_object(nullptr),
      m_colour(kBlack),
      m_alignment(kAlignLeft),
      m_type(kTypeText) {}

CtrlAutoScrollBoxItem::CtrlAutoScrollBoxItem(VFoundation::VObject* object, const VColour& colour,
                                             int32_t alignment)
    : VObject(GetClass()),
      m_object(object),
      m_colour(colour),
      m_alignment(alignment),
      m_type(kTypeText) {
  // Thrown before Retain, so a failed construction leaves no reference behind.
  if (object == nullptr) {
    throw VFoundation::VException(
        0, nullptr, "CtrlAutoScrollBoxItem::CtrlAutoScrollBoxItem(VObject *) - Object is NULL");
  }
  m_object->Retain();
  // Whatever is not an image is classed as text; Draw later skips an object that is neither an
  // image nor a string.
  m_type = dynamic_cast<VFoundation::VImage*>(object) != nullptr ? kTypeImage : kTypeText;
}

CtrlAutoScrollBoxItem::~CtrlAutoScrollBoxItem() {
  if (m_object) m_object->Release();
}

bool CtrlAutoScrollBoxItem::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool reading = VObject::SerializeAsXML(file);
  if (file == nullptr) return reading;
  if (file->IsWriting()) {
    file->SerializeObject("colText", &m_colour);
    file->SetIntAttribute("type", m_type);
    if (auto* image = dynamic_cast<VFoundation::VImage*>(m_object)) {
      VFoundation::SetImageAttribute(file, "scroll_box_item", image);
    } else if (auto* text = dynamic_cast<VFoundation::VString*>(m_object)) {
      file->SetStringAttribute("scroll_box_item", *text);
    }
    // An alignment outside 0 to 2 is written as left, which keeps the index inside the name table:
    // 7 becomes 0.
    const int32_t align =
        m_alignment >= kAlignLeft && m_alignment <= kAlignRight ? m_alignment : kAlignLeft;
    file->SetCStringAttribute("align", kAlignNames[align]);
    return reading;
  }
  const char* align = nullptr;
  // Left is the fallback for a missing or unknown name, so an item that is read again does not
  // keep its former alignment.
  m_alignment = kAlignLeft;
  if (file->GetCStringAttribute("align", &align) && align != nullptr) {
    for (int32_t i = kAlignLeft; i <= kAlignRight; ++i) {
      if (std::strcmp(align, kAlignNames[i]) == 0) m_alignment = i;
    }
  }
  // The old object is released before the new one is read, and the pointer is cleared so that the
  // item does not refer to it meanwhile.
  if (m_object) m_object->Release();
  m_object = nullptr;
  // Starts as neither type; anything other than the image type is then read as text.
  int32_t type = -1;
  file->GetIntAttribute("type", &type);
  if (type == kTypeImage) {
    m_type = kTypeImage;
    VFoundation::VImage* image = nullptr;
    VFoundation::GetImageAttribute(file, "scroll_box_item", &image);
    // Stored without Retain: the item takes over the reference and its destructor releases it. The
    // pointer stays null if no image was delivered, and such a row is neither measured nor drawn.
    m_object = image;
  } else {
    m_type = kTypeText;
    auto* text = new VFoundation::VString();
    file->GetStringAttribute("scroll_box_item", text);
    m_object = text;
    // The colour is read back only for text, though writing stores it for images too.
    file->SerializeObject("colText", &m_colour);
  }
  return reading;
}

// --- CtrlAutoScrollBox ---

VIMPLEMENT_CLASS(CtrlAutoScrollBox, Ctrl)

CtrlAutoScrollBox::CtrlAutoScrollBox()
    : Ctrl(GetClass(), nullptr),
      m_items(new VFoundation::VObjectArrayTmpl<CtrlAutoScrollBoxItem>()),
      m_offset(0),
      m_contentHeight(0) {}

CtrlAutoScrollBox::~CtrlAutoScrollBox() { m_items->Release(); }

void CtrlAutoScrollBox::AddTextItem(const char* text, const VColour& colour, int32_t alignment) {
  // Null text becomes an empty string, because the item constructor throws on a null object; the
  // empty row still takes up height.
  auto* string = new VFoundation::VString(text != nullptr ? text : "");
  AddItem(new CtrlAutoScrollBoxItem(string, colour, alignment), true);
  // The item retained the string, so the reference from new is dropped here and the item alone
  // keeps it alive.
  string->Release();
}

void CtrlAutoScrollBox::AddItem(CtrlAutoScrollBoxItem* item, bool release) {
  if (item == nullptr) return;
  m_items->Add(item);
  auto* image = dynamic_cast<VFoundation::VImage*>(item->GetObject());
  // Keeps the height current as rows are added; StartScrolling measures everything afresh anyway.
  m_contentHeight += item->GetType() == CtrlAutoScrollBoxItem::kTypeImage && image != nullptr
                         ? image->GetHeight()
                         : kTextRowHeight;
  if (release) item->Release();
}

void CtrlAutoScrollBox::RemoveAllItems() { m_items->RemoveAllObjects(); }

void CtrlAutoScrollBox::MeasureContent() {
  // The box's own height is included because the column starts below the bottom edge and must
  // cross the whole box. A box 100 high with two text rows and an image of 50 gives 100 + 24 + 50
  // = 174.
  m_contentHeight = m_height;
  for (int32_t i = 0; i < m_items->Count(); ++i) {
    CtrlAutoScrollBoxItem* item = m_items->At(i);
    if (item->GetType() == CtrlAutoScrollBoxItem::kTypeImage) {
      if (auto* image = dynamic_cast<VFoundation::VImage*>(item->GetObject())) {
        m_contentHeight += image->GetHeight();
      }
    } else {
      m_contentHeight += kTextRowHeight;
    }
  }
}

void CtrlAutoScrollBox::StartScrolling(int32_t intervalMs) {
  MeasureContent();
  // The offset is not reset, so scrolling started again after a stop continues from where it
  // stood.
  AddTimer(static_cast<uint32_t>(m_id), intervalMs, this);
}

void CtrlAutoScrollBox::StopScrolling() { RemoveTimer(static_cast<uint32_t>(m_id), this); }

void CtrlAutoScrollBox::SetBackgroundImage(VFoundation::VImage* image) { m_background = image; }

bool CtrlAutoScrollBox::Create(int32_t id, const SRect& rect, Ctrl* parent,
                               ICtrlListener* listener) {
  const bool created = Ctrl::Create(id, rect, parent, listener);
  // The height is taken after Ctrl::Create has given the box its size; with no rows yet, the cycle
  // is just the box itself.
  m_contentHeight = m_height;
  return created;
}

bool CtrlAutoScrollBox::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren,
                                       bool keepName) {
  const bool reading = Ctrl::SerializeAsXML(file, withChildren, keepName);
  if (file == nullptr) return reading;
  file->SerializeObject("itemList", m_items);
  // When reading, the call is always made so that a stored background can be found; when writing,
  // an absent one is left out.
  if (file->IsReading() || m_background != nullptr) {
    VFoundation::SerializeImage(file, "imBackground", &m_background.m_object);
  }
  // Loaded items do not pass through AddItem, so their heights are summed here.
  if (file->IsReading()) MeasureContent();
  return reading;
}

bool CtrlAutoScrollBox::OnTimer(uint32_t timerId) {
  if (timerId != static_cast<uint32_t>(m_id)) return false;
  --m_offset;
  // With a content height of 174 the offset runs from 0 down to -173; the next tick would make it
  // -174, where the last row has just left the top, so it returns to 0.
  if (-m_offset >= m_contentHeight) m_offset = 0;
  Invalidate();
  return true;
}

void CtrlAutoScrollBox::Draw(IGraphicsContext* context) {
  DrawChildren(context, 0, kMaxZOrder);
  context->Save();
  // Rows lie above and below the box for much of the cycle, and the clip keeps them from painting
  // over neighbouring controls.
  context->ClipRect(0, 0, m_width, m_height);
  if (m_background != nullptr) {
    // The whole image is stretched to the box. Without an image, white is filled only if a style
    // is set and does not switch off default drawing.
    context->DrawImage(m_background, 0, 0, m_width, m_height, 0, 0, m_background->GetWidth(),
                       m_background->GetHeight());
  } else if (m_style != nullptr && !m_style->HasOption(CtrlStyle::kOptNoDefaultDrawing)) {
    context->FillRect(0, 0, m_width, m_height, kWhite);
  }
  // Applied after the background, so only the rows move.
  context->Translate(0, m_offset);
  VApplication::VFont* font = m_style != nullptr ? m_style->GetFont() : nullptr;
  if (font != nullptr) context->SetFont(font);
  // At offset 0 the first row sits right below the visible area; at -30 in a box 100 high it
  // appears at 70.
  int32_t y = m_height;
  for (int32_t i = 0; i < m_items->Count(); ++i) {
    CtrlAutoScrollBoxItem* item = m_items->At(i);
    VFoundation::VObject* object = item->GetObject();
    if (object == nullptr) continue;
    const int32_t align = item->GetAlignment();
    if (auto* image = dynamic_cast<VFoundation::VImage*>(object)) {
      // In a box 200 wide, an image of 50 is placed at 100 - 25 = 75 when centred and at 150 when
      // aligned right.
      const int32_t x = align == CtrlAutoScrollBoxItem::kAlignCentre
                            ? m_width / 2 - image->GetWidth() / 2
                        : align == CtrlAutoScrollBoxItem::kAlignRight ? m_width - image->GetWidth()
                                                                      : 0;
      context->DrawImage(image, x, y);
      y += image->GetHeight();
      continue;
    }
    auto* text = dynamic_cast<VFoundation::VString*>(object);
    if (text == nullptr) continue;
    const VColour& colour = item->GetTextColour();
    if (align == CtrlAutoScrollBoxItem::kAlignCentre) {
      context->DrawTextCentred(0, y, m_width, 14, text->CString(), colour);
    } else if (align == CtrlAutoScrollBoxItem::kAlignRight) {
      VFoundation::SSize extent;
      // Right alignment needs the width in the current font, so the text is measured after
      // SetFont.
      context->GetTextExtent(text->CString(), extent);
      context->DrawText(m_width - extent.width, y, text->CString(), colour);
    } else {
      context->DrawText(0, y, text->CString(), colour);
    }
    y += font != nullptr ? font->GetSize() : kTextRowHeight;
  }
  context->Translate(0, -m_offset);
  context->Restore();
}

// --- CtrlAutoScrollView ---

VIMPLEMENT_CLASS(CtrlAutoScrollView, CtrlScrollView)

CtrlAutoScrollView::CtrlAutoScrollView()
    : CtrlScrollView(nullptr, GetClass()), m_position(0.0f), m_step(0.0f) {}

void CtrlAutoScrollView::StartAutoScroll(float steps, int32_t intervalMs) {
  m_position = 0.0f;
  // The count of steps becomes a fraction per tick: 4 steps give 0.25, so the position goes 0.25,
  // 0.5, 0.75 and then wraps to 0 instead of resting at 1.
  m_step = 1.0f / steps;
  // The bar is only hidden; it still carries the position on every tick.
  GetVerticalBar()->SetVisible(false);
  AddTimer(static_cast<uint32_t>(m_id), intervalMs, this);
}

void CtrlAutoScrollView::StopAutoScroll() {
  RemoveTimer(static_cast<uint32_t>(m_id), this);
  m_position = 0.0f;
}

bool CtrlAutoScrollView::OnTimer(uint32_t timerId) {
  if (timerId != static_cast<uint32_t>(m_id)) return true;
  m_position += m_step;
  // Any step count that is not positive (a step of infinity, NaN or below 0) wraps at once
  // instead of moving the content out of its range.
  if (!(m_position < 1.0f) || !(m_position >= 0.0f)) m_position = 0.0f;
  // PositionContent takes no argument, so the bar must hold the new value before the content is
  // placed.
  GetVerticalBar()->SetNormalizedValue(m_position);
  PositionContent();
  return true;
}

}  // namespace VCtrl
