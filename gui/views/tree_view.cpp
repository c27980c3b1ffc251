/*
 * Draws a VTree as indented rows and scrolls and toggles them in response to the mouse, the keys
 * and three child controls. NodeAtRow turns a row number into a node and its depth, and both
 * drawing and hit testing go through it, so they agree on what a row holds. The slider and arrow
 * buttons report to OnCtrlEvent, which moves m_firstRow; arrow and page keys take the same path by
 * clicking the buttons. m_firstRow and m_rowCapacity are the shared scroll state, and the capacity
 * stays 0 until Create derives it from the height, so nothing is drawn or hit before that.
 */
#include "gui/views/tree_view.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/graph.h"
#include "foundation/core/string.h"
#include "foundation/media/colour.h"
#include "foundation/media/image.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/views/view_helpers.h"

namespace VCtrl {

using VFoundation::ConstantColour;
using VFoundation::VColour;
using VFoundation::VConstantColour;
using VFoundation::VTree;

namespace {

constexpr VConstantColour kBlack{&ConstantColour<0, 0, 0>};
constexpr VConstantColour kWhite{&ConstantColour<255, 255, 255>};
constexpr VConstantColour kGrey{&ConstantColour<128, 128, 128>};
// Pixels a row moves right for each level of depth.
constexpr int32_t kIndent = 8;
// Side of the square box; HitRow also uses it to find where a parent's text begins.
constexpr int32_t kToggleSize = 9;
enum Key : int32_t { kPageUp = 33, kPageDown = 34, kUp = 38, kDown = 40 };

// Presses and releases a button, as a click on it does.
void Click(CtrlButton* button) {
  button->OnMouseDown(SPoint(0, 0), 0);
  button->OnMouseUp(SPoint(0, 0), 0);
}

}  // namespace

VIMPLEMENT_CLASS(CtrlTreeViewStyle, CtrlStyle)

CtrlTreeViewStyle::CtrlTreeViewStyle(CtrlStyle* sliderStyle, CtrlStyle* upStyle,
                                     CtrlStyle* downStyle, VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), 0),
      m_sliderStyle(sliderStyle),
      m_upStyle(upStyle),
      m_downStyle(downStyle) {}

CtrlTreeViewStyle::~CtrlTreeViewStyle() = default;

VIMPLEMENT_CLASS(CtrlTreeView, CtrlView)

CtrlTreeView::CtrlTreeView(CtrlStyle* style, VFoundation::VClass* cls)
    : CtrlView(cls ? cls : GetClass(), style),
      m_root(nullptr),
      m_firstRow(0),
      m_rowCapacity(0),
      m_rowHeight(15),
      m_topMargin(4),
      m_leftMargin(1),
      m_slider(nullptr),
      m_upButton(nullptr),
      m_downButton(nullptr) {
  // The class test is exact, so an instance of a class derived from CtrlTreeViewStyle counts as no
  // tree style and the parts are built without one.
  auto* treeStyle = (style != nullptr && style->IsMemberOfClass(CtrlTreeViewStyle::GetClass()))
                        ? static_cast<CtrlTreeViewStyle*>(style)
                        : nullptr;
  // The parts are made here rather than in Create, so SetStyle and the getters can use them before
  // the view has a window area.
  m_slider = new CtrlSlider(treeStyle ? treeStyle->m_sliderStyle.Get() : nullptr);
  m_upButton = new CtrlButton(treeStyle ? treeStyle->m_upStyle.Get() : nullptr);
  m_downButton = new CtrlButton(treeStyle ? treeStyle->m_downStyle.Get() : nullptr);
  m_upButton->SetText("^");
  m_downButton->SetText("v");
  for (Ctrl* part : {static_cast<Ctrl*>(m_slider), static_cast<Ctrl*>(m_upButton),
                     static_cast<Ctrl*>(m_downButton)}) {
    part->SetTransient(true);
  }
}

// Gives up the references the constructor took by creating the parts, and the one SetContent took
// on the root.
CtrlTreeView::~CtrlTreeView() {
  m_slider->Release();
  m_upButton->Release();
  m_downButton->Release();
  if (m_root != nullptr) m_root->Release();
}

// The qualified call goes straight to Ctrl, passing over whatever CtrlView does for this method.
bool CtrlTreeView::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) {
  return Ctrl::SerializeAsXML(file, withChildren, keepName);
}

// A style of another class still becomes the view's own style, but the slider and buttons keep the
// styles they had.
void CtrlTreeView::SetStyle(CtrlStyle* style) {
  Ctrl::SetStyle(style);
  if (style != nullptr && style->IsMemberOfClass(CtrlTreeViewStyle::GetClass())) {
    auto* treeStyle = static_cast<CtrlTreeViewStyle*>(style);
    m_downButton->SetStyle(treeStyle->m_downStyle);
    m_upButton->SetStyle(treeStyle->m_upStyle);
    m_slider->SetStyle(treeStyle->m_sliderStyle);
  }
}

void CtrlTreeView::SetContent(VFoundation::VObject* content) {
  if (content != nullptr && !content->IsMemberOfClass(VTree::GetClass())) return;
  // Retained before the old root is released, so setting the same tree again cannot destroy it in
  // between.
  if (content != nullptr) content->Retain();
  if (m_root != nullptr) m_root->Release();
  m_root = static_cast<VTree*>(content);
  TreeChanged();
}

VFoundation::VObject* CtrlTreeView::GetContent() const { return m_root; }

int32_t CtrlTreeView::VisibleNodes() const {
  return m_root != nullptr ? m_root->CountVisibleNodes() : 0;
}

VTree* CtrlTreeView::NodeAtRow(int32_t row, int32_t* depth) const {
  if (m_root == nullptr || row < 0) return nullptr;
  if (row == 0) {
    if (depth != nullptr) *depth = 0;
    return m_root;
  }
  // The root takes row 0 and is not part of the tree's own index, hence the shift by one on both
  // values: row 3 asks for index 2, and a reported depth of 1 becomes 2.
  int32_t descended = 0;
  VTree* node = m_root->VisibleNodeAtIndex(row - 1, &descended);
  if (depth != nullptr) *depth = descended + 1;
  return node;
}

bool CtrlTreeView::Create(int32_t id, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  auto* sliderStyle = static_cast<CtrlSliderStyle*>(
      m_slider->GetStyle() != nullptr &&
              m_slider->GetStyle()->IsKindOfClass(CtrlSliderStyle::GetClass())
          ? m_slider->GetStyle()
          : nullptr);
  // The backing image sets the width of the whole scroll strip, buttons included; without one it
  // is 16.
  const int32_t s = sliderStyle != nullptr && sliderStyle->GetBackingImage() != nullptr
                        ? sliderStyle->GetBackingImage()->GetWidth()
                        : 16;
  auto* upStyle = m_upButton->GetStyle() != nullptr &&
                          m_upButton->GetStyle()->IsKindOfClass(CtrlButtonStyle::GetClass())
                      ? static_cast<CtrlButtonStyle*>(m_upButton->GetStyle())
                      : nullptr;
  const int32_t b = upStyle != nullptr && upStyle->GetUpImage() != nullptr
                        ? upStyle->GetUpImage()->GetHeight()
                        : 18;
  // Whole rows only: a height of 300 with rows of 15 gives 20, and 310 still gives 20. The top
  // margin is not subtracted.
  m_rowCapacity = rect.height / m_rowHeight;
  const bool created = CtrlView::Create(id, rect, parent, listener);
  // The slider fills the strip down to the two buttons, which are stacked at the bottom. For a 200
  // by 300 view without images the slider is at x 184 with height 264, and the buttons start at y
  // 264 and 282. OnCtrlEvent tells the parts apart by the ids 1, 2 and 3, so the two places must
  // change together.
  m_slider->Create(1, SRect(rect.width - s, 0, s, rect.height - 2 * b), this, this);
  m_upButton->Create(2, SRect(rect.width - s, rect.height - 2 * b, s, b), this, this);
  m_downButton->Create(3, SRect(rect.width - s, rect.height - b, s, b), this, this);
  m_slider->SetValueFloat(0.0f);
  UpdateScrollBar();
  return created;
}

// Brings the slider in line with m_firstRow and the node count. With 50 nodes and 20 rows the knob
// proportion is 0.4, and first row 15 gives 15 / 30 = 0.5. When all nodes fit, the view returns to
// the top.
void CtrlTreeView::UpdateScrollBar() {
  const int32_t nodes = VisibleNodes();
  const int32_t range = std::max(0, nodes - m_rowCapacity);
  m_slider->SetKnobProportion(
      nodes < 1 ? 1.0f : static_cast<float>(m_rowCapacity) / static_cast<float>(nodes));
  if (range > 0) {
    m_slider->SetValueFloat(static_cast<float>(m_firstRow) / static_cast<float>(range));
  } else {
    m_firstRow = 0;
    m_slider->SetValueFloat(0.0f);
  }
}

// Writes onText only when it returns a node, so callers set it to false first. Whatever lies left
// of the text position counts as the box, the indent included.
VTree* CtrlTreeView::HitRow(const SPoint& point, bool* onText) const {
  if (m_root == nullptr || m_rowHeight <= 0) return nullptr;
  // Division toward zero: a press in the top margin still hits the first row.
  const int32_t row = (point.y - m_topMargin) / m_rowHeight;
  if (row < 0 || row >= m_rowCapacity || row >= VisibleNodes()) return nullptr;
  int32_t depth = 0;
  VTree* node = NodeAtRow(m_firstRow + row, &depth);
  if (node == nullptr) return nullptr;
  // A slider at x 0 stands on the left and pushes the rows right by its width, as in Draw. With it
  // on the right, a node at depth 2 has its text beyond x = 1 + 16 + 9 = 26.
  const int32_t left = m_slider->GetX() != 0 ? 0 : m_slider->GetWidth();
  *onText = point.x > m_leftMargin + depth * kIndent + left + kToggleSize;
  return node;
}

// Shared by right press and double click. An enabled view reports the press as handled even when
// it hits no row or lands on the box; in those cases no event is sent.
bool CtrlTreeView::SendNodeEvent(int32_t type, const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  bool onText = false;
  VTree* node = HitRow(point, &onText);
  if (node != nullptr && onText) SendObjectEvent(type, modifiers, &point, node);
  return true;
}

bool CtrlTreeView::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  if (!IsEnabled()) return false;
  bool onText = false;
  VTree* node = HitRow(point, &onText);
  if (node == nullptr) return true;
  if (!onText) {
    if (node->IsCollapsed()) {
      node->Expand();
    } else {
      node->Collapse();
    }
    // Toggling changes the node count, so the same first row needs a new slider value: first row
    // 10 of 60 nodes with 20 rows shown is 10 / 40 = 0.25, and after a collapse to 45 nodes it is
    // 10 / 25 = 0.4.
    const int32_t difference = VisibleNodes() - m_rowCapacity;
    m_slider->SetValueFloat(
        difference < 1 ? 0.0f : static_cast<float>(m_firstRow) / static_cast<float>(difference));
    TreeChanged();
    Invalidate();
  } else {
    SendObjectEvent(CtrlEvent::kMouseDown, modifiers, &point, node);
  }
  return true;
}

bool CtrlTreeView::OnRightMouseDown(const SPoint& point, uint32_t modifiers) {
  return SendNodeEvent(CtrlEvent::kRightMouseDown, point, modifiers);
}

bool CtrlTreeView::OnDoubleClick(const SPoint& point, uint32_t modifiers) {
  return SendNodeEvent(CtrlEvent::kDoubleClick, point, modifiers);
}

bool CtrlTreeView::OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) {
  if (m_slider != nullptr) return m_slider->OnMouseWheel(point, delta, modifiers);
  return Ctrl::OnMouseWheel(point, delta, modifiers);
}

bool CtrlTreeView::OnKeyDown(int32_t keyCode, uint32_t) {
  switch (keyCode) {
    case kPageUp:
      // A page is one click for each row that fits; clicks past either end are dropped by the
      // limits in OnCtrlEvent.
      for (int32_t i = 0; i < m_rowCapacity; ++i) Click(m_upButton);
      return true;
    case kPageDown:
      for (int32_t i = 0; i < m_rowCapacity; ++i) Click(m_downButton);
      return true;
    case kUp:
      Click(m_upButton);
      return true;
    case kDown:
      Click(m_downButton);
      return true;
    default:
      return false;
  }
}

void CtrlTreeView::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr || event->GetType() < 7) return;
  const int32_t type = event->GetType();
  if (type == CtrlEvent::kMouseEnter || type == CtrlEvent::kMouseLeave) {
    // The event is passed on unchanged, so the view's listener sees the slider or button as its
    // source.
    if (m_listener != nullptr) m_listener->OnCtrlEvent(event);
    return;
  }
  if (type != CtrlEvent::kValueChanged) return;
  const int32_t last = std::max(0, VisibleNodes() - m_rowCapacity - 1);
  switch (event->m_source->GetId()) {
    case 1: {
      // Rounds to the nearest row: value 0.5 with last at 29 gives floor(14.5 + 0.5) = 15. A small
      // drag that still rounds to the current row ends at the next test, without TreeChanged or a
      // redraw.
      const auto first = static_cast<int32_t>(
          std::floor(static_cast<double>(m_slider->GetValueFloat()) * last + 0.5));
      if (first == m_firstRow) return;
      m_firstRow = std::clamp(first, 0, last);
      break;
    }
    case 2:
      if (m_firstRow < 1) return;
      --m_firstRow;
      // The step came from a button, so the slider has to be told; in case 1 it already holds the
      // new value.
      UpdateScrollBar();
      break;
    case 3:
      if (m_firstRow >= last) return;
      ++m_firstRow;
      UpdateScrollBar();
      break;
    default:
      return;
  }
  TreeChanged();
  Invalidate();
}

void CtrlTreeView::Draw(IGraphicsContext* context) {
  const int32_t itemX = m_slider->GetX() != 0 ? 0 : m_slider->GetWidth();
  m_itemArea = SRect(itemX, 0, std::max(0, m_width - m_slider->GetWidth()), m_height);
  if (m_root != nullptr) {
    const int32_t rows = std::min(m_rowCapacity, VisibleNodes());
    context->Save();
    // DrawNodeText does not limit the text to its rectangle, so this clip is what keeps long text
    // out of the slider's strip.
    context->ClipRect(m_itemArea.x, m_itemArea.y, m_itemArea.width, m_itemArea.height);
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t y = m_rowHeight * r + m_topMargin;
      int32_t depth = 0;
      VTree* node = NodeAtRow(m_firstRow + r, &depth);
      if (node == nullptr) break;
      const int32_t x = itemX + depth * kIndent + 1;
      const bool parent = node->HasChildren();
      // A parent's text starts right after its 9 pixel box, while a node without children has no
      // box and starts 3 pixels in.
      const SRect text(parent ? x + 9 : x + 3, y + 1, m_itemArea.width - x, m_rowHeight - 1);
      DrawNodeText(context, text, node);
      m_toggleBox = SRect(x, y + 3, kToggleSize, kToggleSize);
      if (parent) DrawToggle(context, m_toggleBox, node);
      // One vertical line for each ancestor, under the middle of that ancestor's box. A box at
      // depth d has its middle at 8d + 5 from itemX, and line k is at 8k - 3, the middle for depth
      // k - 1: a node at depth 2 gets lines at 5 and 13.
      for (int32_t k = 1; k <= depth; ++k) {
        const int32_t lineX = itemX + kIndent * k - 3;
        context->DrawLine(lineX, y, lineX, y + m_rowHeight, kGrey, 0);
      }
    }
    context->Restore();
  }
  if (m_style == nullptr) context->FrameRect(m_itemArea, kBlack, 0);
  // Must follow Restore, since the clip leaves out the strip where the slider and buttons are
  // drawn.
  DrawChildren(context, 0, kMaxZOrder);
}

void CtrlTreeView::DrawToggle(IGraphicsContext* context, const SRect& box, VTree* node) {
  context->FillRect(box, kWhite);
  context->FrameRect(box, kBlack, 0);
  const int32_t midY = box.y + box.height / 2;
  // The horizontal stroke is drawn for both states, and the vertical one below turns it into a
  // plus for a collapsed node. In a box at x 1 it runs from 3 to 7, with the vertical stroke at 5.
  context->DrawLine(box.x + 2, midY, box.x + box.width - 3, midY, kBlack, 0);
  if (node != nullptr && node->IsCollapsed()) {
    const int32_t midX = box.x + box.width / 2;
    context->DrawLine(midX, box.y + 2, midX, box.y + box.height - 3, kBlack, 0);
  }
}

void CtrlTreeView::DrawNodeText(IGraphicsContext* context, const SRect& rect, VTree* node) {
  VFoundation::VObject* object = node != nullptr ? node->GetRepresentedObject() : nullptr;
  // A node whose object is not a string keeps its row, box and lines but shows no text; a subclass
  // can override this method to draw other objects.
  if (object == nullptr || !object->IsKindOfClass(VFoundation::VString::GetClass())) return;
  context->DrawText(rect.x, rect.y, static_cast<VFoundation::VString*>(object)->CString(), kBlack);
}

}  // namespace VCtrl
