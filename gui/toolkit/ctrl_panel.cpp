#include "gui/toolkit/ctrl_panel.h"

#include "foundation/containers/dictionary.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/mouse_cursor.h"

namespace VCtrl {

using VFoundation::VColour;
using VFoundation::VDictionary;
using VFoundation::VString;

// --- CtrlView ---

VIMPLEMENT_CLASS(CtrlView, Ctrl)

CtrlView::CtrlView(VFoundation::VClass* cls, CtrlStyle* style)
    : Ctrl(cls ? cls : GetClass(), style), m_content(nullptr) {}

CtrlView::~CtrlView() {
  if (m_content) m_content->Release();
}

void CtrlView::SetContent(VFoundation::VObject* content) {
  if (content == m_content) return;
  if (content) content->Retain();
  if (m_content) m_content->Release();
  m_content = content;
}

// --- CtrlPanelStyle ---

VString* CtrlPanelStyle::sm_keyBorder = nullptr;
VString* CtrlPanelStyle::sm_keyFill = nullptr;
VString* CtrlPanelStyle::sm_keyBackground = nullptr;
VString* CtrlPanelStyle::sm_keyOverlay = nullptr;
VString* CtrlPanelStyle::sm_keySmartTile = nullptr;
VString* CtrlPanelStyle::sm_keyEdgeSize = nullptr;
VString* CtrlPanelStyle::sm_keyNoCursorChange = nullptr;

VIMPLEMENT_CLASS_INIT(CtrlPanelStyle, CtrlStyle, &CtrlPanelStyle::InitializeClass,
                      &CtrlPanelStyle::FinalizeClass)

void CtrlPanelStyle::InitializeClass() {
  InternKey(&sm_keyBorder, "colBorder");
  InternKey(&sm_keyFill, "colFill");
  InternKey(&sm_keyBackground, "imBackground");
  InternKey(&sm_keyOverlay, "imOverlay");
  InternKey(&sm_keySmartTile, "optSmartTile");
  InternKey(&sm_keyEdgeSize, "intSmartTileEdgeSize");
  InternKey(&sm_keyNoCursorChange, "optNoCursorChange");
}

void CtrlPanelStyle::FinalizeClass() {
  for (VString** key : {&sm_keyBorder, &sm_keyFill, &sm_keyBackground, &sm_keyOverlay,
                        &sm_keySmartTile, &sm_keyEdgeSize, &sm_keyNoCursorChange}) {
    FreeKey(key);
  }
}

CtrlPanelStyle::CtrlPanelStyle(VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), 0),
      m_border(0, 0, 0, 255),
      m_fill(255, 255, 255, 255),
      m_edgeSize(kDefaultEdgeSize),
      m_background(nullptr),
      m_overlay(nullptr) {}

CtrlPanelStyle::~CtrlPanelStyle() {
  if (m_background) m_background->Release();
  if (m_overlay) m_overlay->Release();
}

void CtrlPanelStyle::SetBackgroundImage(VFoundation::VImage* image) {
  if (image) image->Retain();
  if (m_background) m_background->Release();
  m_background = image;
}

void CtrlPanelStyle::SetOverlayImage(VFoundation::VImage* image) {
  if (image) image->Retain();
  if (m_overlay) m_overlay->Release();
  m_overlay = image;
}

bool CtrlPanelStyle::SerializeAsXML(VFoundation::VXMLFile* file) {
  const bool reading = CtrlStyle::SerializeAsXML(file);
  SerializeImageAttribute(file, sm_keyBackground, &m_background);
  SerializeImageAttribute(file, sm_keyOverlay, &m_overlay);
  file->SerializeFlag(sm_keySmartTile->CString(), &m_options, kOptSmartTile, false);
  file->SerializeFlag(sm_keyNoCursorChange->CString(), &m_options, kOptNoCursorChange, false);
  SerializeColourAttribute(file, sm_keyBorder, &m_border, VColour(0, 0, 0, 255));
  SerializeColourAttribute(file, sm_keyFill, &m_fill, VColour(255, 255, 255, 255));
  SerializeIntAttribute(file, sm_keyEdgeSize, &m_edgeSize, kDefaultEdgeSize);
  return reading;
}

const VString& CtrlPanelStyle::GetOptionName(uint32_t bit) {
  if (bit == kOptSmartTile) return *sm_keySmartTile;
  if (bit == kOptNoCursorChange) return *sm_keyNoCursorChange;
  return CtrlStyle::GetOptionName(bit);
}

VDictionary* CtrlPanelStyle::GetProperties() {
  VDictionary* properties = CtrlStyle::GetProperties();
  PutColour(properties, m_border, sm_keyBorder);
  PutColour(properties, m_fill, sm_keyFill);
  PutObject(properties, m_background, sm_keyBackground);
  PutObject(properties, m_overlay, sm_keyOverlay);
  PutInt(properties, m_edgeSize, sm_keyEdgeSize);
  return properties;
}

void CtrlPanelStyle::SetProperties(VDictionary* properties) {
  if (properties == nullptr) return;
  CtrlStyle::SetProperties(properties);
  GetColour(properties, &m_border, sm_keyBorder, VColour(0, 0, 0, 255));
  GetColour(properties, &m_fill, sm_keyFill, VColour(255, 255, 255, 255));
  GetObject(properties, &m_background, sm_keyBackground);
  GetObject(properties, &m_overlay, sm_keyOverlay);
  GetInt(properties, &m_edgeSize, sm_keyEdgeSize, kDefaultEdgeSize);
}

// --- CtrlPanel ---

VIMPLEMENT_CLASS(CtrlPanel, CtrlView)

CtrlPanel::CtrlPanel(CtrlStyle* style, VFoundation::VClass* cls)
    : CtrlView(cls ? cls : GetClass(), style) {}

CtrlPanelStyle* CtrlPanel::PanelStyle() const {
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlPanelStyle::GetClass())) return nullptr;
  return static_cast<CtrlPanelStyle*>(m_style);
}

bool CtrlPanel::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  if (CtrlEvent* event = SendEvent(CtrlEvent::kMouseDown, modifiers)) {
    event->SetPoint(point);
    m_listener->OnCtrlEvent(event);
  }
  return true;
}

bool CtrlPanel::OnMouseUp(const SPoint&, uint32_t) { return true; }

bool CtrlPanel::OnRightMouseDown(const SPoint& point, uint32_t modifiers) {
  if (CtrlEvent* event = SendEvent(CtrlEvent::kRightMouseDown, modifiers)) {
    event->SetPoint(point);
    m_listener->OnCtrlEvent(event);
  }
  return true;
}

bool CtrlPanel::OnRightMouseUp(const SPoint&, uint32_t) { return true; }

bool CtrlPanel::OnMouseMove(const SPoint&, uint32_t) {
  if (m_style == nullptr || !m_style->HasOption(CtrlPanelStyle::kOptNoCursorChange)) {
    VApplication::VMouseCursor::Set(VApplication::VMouseCursor::GetStandardCursor(0));
  }
  return true;
}

void CtrlPanel::Draw(IGraphicsContext* context) {
  int stage = 0;
  try {
    context->Save();
    stage = 1;
    context->ClipRect(0, 0, m_width, m_height);
    stage = 2;
    DrawBackground(context);
    stage = 3;
    DrawChildren(context, 0, kMaxZOrder);
    stage = 4;
    DrawOverlay(context);
  } catch (...) {
    VFoundation::VLog::Printf("Exception whilst drawing CtrlPanel: stage:%i\n", stage);
  }
  context->Restore();
}

void CtrlPanel::DrawBackground(IGraphicsContext* context) {
  const SRect dirty = context->GetLocalDirtyRect();
  if (m_style == nullptr) {
    context->FrameRect(SPoint(0, 0), SSize(m_width, m_height), *VColour::BlackColour(), 0);
    return;
  }
  CtrlPanelStyle* style = PanelStyle();
  if (style != nullptr && style->GetBackgroundImage() != nullptr) {
    if (style->HasOption(CtrlPanelStyle::kOptSmartTile)) {
      context->DrawImageFrame(style->GetBackgroundImage(), style->m_fill,
                              SRect(0, 0, m_width, m_height), style->m_edgeSize);
    } else {
      context->DrawImage(style->GetBackgroundImage(), dirty.Origin(), dirty.Size(), dirty.Origin(),
                         dirty.Size());
    }
    return;
  }
  if (m_style->HasOption(CtrlStyle::kOptNoDefaultDrawing)) return;
  const VColour fill = style ? style->m_fill : VColour(255, 255, 255, 255);
  const VColour border = style ? style->m_border : VColour(0, 0, 0, 255);
  context->FillRect(dirty, fill);
  if (m_width == 1) {
    context->DrawLine(0, 0, 0, m_height, border, 0);
  } else if (m_height == 1) {
    context->DrawLine(0, 0, m_width, 0, border, 0);
  } else {
    context->FrameRect(SPoint(0, 0), SSize(m_width, m_height), border, 0);
  }
}

void CtrlPanel::DrawOverlay(IGraphicsContext* context) {
  CtrlPanelStyle* style = PanelStyle();
  if (style == nullptr || style->GetOverlayImage() == nullptr) return;
  const SRect dirty = context->GetLocalDirtyRect();
  context->DrawImage(style->GetOverlayImage(), dirty.Origin(), dirty.Size(), dirty.Origin(),
                     dirty.Size());
}

CtrlPanel* CtrlPanel::ReadSkinFile(const char* path) {
  VFoundation::VXMLFile file;
  // A skin is a "SKIN"-tagged file, as the editor ships it, or plain XML.
  if (path == nullptr || !VFoundation::VXMLFile::OpenTaggedFile(&file, path, "SKIN"))
    return nullptr;
  auto* panel = new CtrlPanel();
  const bool loaded = panel->LoadSkinSubtree(&file, false, false, false);
  file.Close();
  if (!loaded) {
    panel->Release();
    return nullptr;
  }
  return panel;
}

}  // namespace VCtrl
