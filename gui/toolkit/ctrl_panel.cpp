/*
 * Draws a panel in layers and answers the mouse over it. A paint goes through Draw, which clips to
 * the panel and then runs background, children and overlay in turn; the two drawing helpers take
 * images, colours and edge size from the attached style through PanelStyle, with black and white
 * as fallback when that style is of another kind. Left and right presses go to the listener and
 * count as handled either way. The style describes its fields in one table that class set-up and
 * tear-down share, and the view the panel derives from holds a reference to one content object.
 */
#include "gui/toolkit/ctrl_panel.h"

#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/image.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/mouse_cursor.h"

namespace VCtrl {

using VFoundation::VColour;

// --- CtrlView ---

VIMPLEMENT_CLASS(CtrlView, Ctrl)

CtrlView::CtrlView(VFoundation::VClass* cls, CtrlStyle* style)
    : Ctrl(cls ? cls : GetClass(), style), m_content(nullptr) {}

CtrlView::~CtrlView() {
  if (m_content) m_content->Release();
}

// The new object is retained before the old one is released, so content that only the old object
// kept alive survives the swap. Null leaves the view empty.
void CtrlView::SetContent(VFoundation::VObject* content) {
  if (content == m_content) return;
  if (content) content->Retain();
  if (m_content) m_content->Release();
  m_content = content;
}

// --- CtrlPanelStyle ---

namespace {

constexpr VFoundation::VConstantColour kBlack{&VFoundation::ConstantColour<0, 0, 0>};
constexpr VFoundation::VConstantColour kWhite{&VFoundation::ConstantColour<255, 255, 255>};

}  // namespace

VIMPLEMENT_CLASS_INIT(CtrlPanelStyle, CtrlStyle, &CtrlPanelStyle::InitializeClass,
                      &CtrlPanelStyle::FinalizeClass)

std::span<CtrlStyle::StyleField> CtrlPanelStyle::Fields() {
  // Properties list the colours, the images and the edge size, in that order.
  static StyleField fields[] = {
      ImageField<&CtrlPanelStyle::m_background>("imBackground").Rank(1),
      ImageField<&CtrlPanelStyle::m_overlay>("imOverlay").Rank(1),
      OptionField("optSmartTile", kOptSmartTile, false),
      OptionField("optNoCursorChange", kOptNoCursorChange, false),
      ColourField<&CtrlPanelStyle::m_border>("colBorder", kBlack),
      ColourField<&CtrlPanelStyle::m_fill>("colFill", kWhite),
      IntField<&CtrlPanelStyle::m_edgeSize>("intSmartTileEdgeSize", kDefaultEdgeSize).Rank(2),
  };
  // The array is static, so the span stays valid after the return and registering and
  // unregistering work on the same entries.
  return fields;
}

void CtrlPanelStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlPanelStyle::FinalizeClass() { UnregisterFields(Fields()); }

// These values repeat the defaults in Fields(): black border, white fill, edge size 5. Change both
// places together.
CtrlPanelStyle::CtrlPanelStyle(VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), 0),
      m_border(0, 0, 0, 255),
      m_fill(255, 255, 255, 255),
      m_edgeSize(kDefaultEdgeSize) {}

// Defined here because the header only forward-declares VImage, while destroying the two image
// references calls for the full type.
CtrlPanelStyle::~CtrlPanelStyle() = default;

void CtrlPanelStyle::SetBackgroundImage(VFoundation::VImage* image) { m_background = image; }

void CtrlPanelStyle::SetOverlayImage(VFoundation::VImage* image) { m_overlay = image; }

// --- CtrlPanel ---

VIMPLEMENT_CLASS(CtrlPanel, CtrlView)

CtrlPanel::CtrlPanel(CtrlStyle* style, VFoundation::VClass* cls)
    : CtrlView(cls ? cls : GetClass(), style) {}

// The kind check must come before the cast, since a panel can carry a style of another class.
// Callers take null as "use the built-in look".
CtrlPanelStyle* CtrlPanel::PanelStyle() const {
  if (m_style == nullptr || !m_style->IsKindOfClass(CtrlPanelStyle::GetClass())) return nullptr;
  return static_cast<CtrlPanelStyle*>(m_style);
}

// The point has to be set before the listener is called. A non-null event is taken as proof that
// m_listener is set, as it is not tested here.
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

// A panel without a style sets the cursor too; only kOptNoCursorChange leaves the present cursor
// alone.
bool CtrlPanel::OnMouseMove(const SPoint&, uint32_t) {
  if (m_style == nullptr || !m_style->HasOption(CtrlPanelStyle::kOptNoCursorChange)) {
    VApplication::VMouseCursor::Set(VApplication::VMouseCursor::GetStandardCursor(0));
  }
  return true;
}

void CtrlPanel::Draw(IGraphicsContext* context) {
  // Names the step that was running when something threw: 2 in the log means the background, 3 the
  // children, 4 the overlay. The exception ends here, so the caller can go on painting.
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
    // The framed image is laid out over the whole panel, as its edges depend on the full size. The
    // plain image is copied unscaled for the dirty part only: a dirty origin of (10, 20) also
    // reads the image from (10, 20).
    if (style->HasOption(CtrlPanelStyle::kOptSmartTile)) {
      context->DrawImageFrame(style->GetBackgroundImage(), style->m_fill,
                              SRect(0, 0, m_width, m_height), style->m_edgeSize);
    } else {
      context->DrawImage(style->GetBackgroundImage(), dirty.Origin(), dirty.Size(), dirty.Origin(),
                         dirty.Size());
    }
    return;
  }
  // Tested after the image branch, so this option suppresses the fill and border but not a
  // background image.
  if (m_style->HasOption(CtrlStyle::kOptNoDefaultDrawing)) return;
  const VColour fill = style ? style->m_fill : VColour(255, 255, 255, 255);
  const VColour border = style ? style->m_border : VColour(0, 0, 0, 255);
  context->FillRect(dirty, fill);
  // A panel one unit wide or high has no room for a frame, so it becomes a single line: 1 by 20 is
  // drawn from (0, 0) to (0, 20).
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
  // Closed before the result is looked at, so that both outcomes leave the file closed. A failed
  // load also gives up the new panel's only reference.
  file.Close();
  if (!loaded) {
    panel->Release();
    return nullptr;
  }
  return panel;
}

}  // namespace VCtrl
