/*
 * Scales vectors of numbers to the panel's size and draws them as smooth curves. Draw paints the
 * background, then each series through DrawSeries, then children and overlay. All series share the
 * x values in m_source and the two ranges; m_series and m_colours are parallel arrays, so one
 * index must name a curve and its colour in both. Without a source or a first AddSeries call, only
 * the panel layers appear.
 */
#include "gui/toolkit/ctrl_plot.h"

#include <vector>

#include "foundation/containers/float_vector.h"
#include "foundation/core/log.h"
#include "foundation/media/colour.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrl {

using VFoundation::VColour;
using VFoundation::VFloatVector;

VIMPLEMENT_CLASS(CtrlPlotStyle, CtrlPanelStyle)

CtrlPlotStyle::CtrlPlotStyle(VFoundation::VClass* cls) : CtrlPanelStyle(cls ? cls : GetClass()) {}

VIMPLEMENT_CLASS(CtrlPlot, CtrlPanel)

CtrlPlot::CtrlPlot(CtrlStyle* style, VFoundation::VClass* cls)
    : CtrlPanel(style, cls ? cls : GetClass()),
      m_source(nullptr),
      m_series(nullptr),
      m_colours(nullptr),
      m_valueMin(0.0f),
      m_valueMax(1.0f),
      m_sourceMin(0.0f),
      m_sourceMax(1.0f) {}

CtrlPlot::~CtrlPlot() {
  if (m_source) m_source->Release();
  if (m_series) m_series->Release();
  if (m_colours) m_colours->Release();
}

// Goes straight to the base control's version and adds nothing, so the source, the series and the
// ranges are not written by this class.
bool CtrlPlot::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) {
  return Ctrl::SerializeAsXML(file, withChildren, keepName);
}

// Retaining first lets the vector already in use be set again without losing its last reference.
// Null removes the source, and Draw then skips the curves.
void CtrlPlot::SetSource(VFloatVector* source) {
  if (source) source->Retain();
  if (m_source) m_source->Release();
  m_source = source;
}

void CtrlPlot::AddSeries(VFloatVector* series, VColour* colour) {
  if (m_series == nullptr) {
    m_series = new VFoundation::VObjectArrayTmpl<VFloatVector>();
    m_colours = new VFoundation::VObjectArrayTmpl<VColour>();
  }
  // This test comes before either array is touched: adding a series without its colour would shift
  // every later pair.
  if (colour == nullptr) return;
  m_series->AddObject(series);
  m_colours->AddObject(colour);
}

// With no arrays yet the count is 0, so every index is refused before m_series is dereferenced.
VFoundation::VFloatVector* CtrlPlot::GetSeriesAt(int32_t index) const {
  return index >= 0 && index < GetSeriesCount() ? m_series->At(index) : nullptr;
}

void CtrlPlot::ClearSeries() {
  if (m_series) m_series->RemoveAllObjects();
  if (m_colours) m_colours->RemoveAllObjects();
}

// A minimum above the maximum is accepted and turns the curves upside down, because the span in
// DrawSeries becomes negative.
void CtrlPlot::SetValueRange(double minimum, double maximum) {
  m_valueMin = static_cast<float>(minimum);
  m_valueMax = static_cast<float>(maximum);
  Invalidate();
}

void CtrlPlot::SetSourceRange(double minimum, double maximum) {
  m_sourceMin = static_cast<float>(minimum);
  m_sourceMax = static_cast<float>(maximum);
  Invalidate();
}

// Answering false lets the press travel on to other controls even though the listener has heard of
// it.
bool CtrlPlot::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  SendPointEvent(CtrlEvent::kMouseDown, point, modifiers);
  return false;
}

void CtrlPlot::Draw(IGraphicsContext* context) {
  context->Save();
  try {
    context->ClipRect(0, 0, m_width, m_height);
    DrawBackground(context);
    if (m_source != nullptr && m_series != nullptr) {
      for (int32_t i = 0; i < m_series->Count(); ++i) DrawSeries(context, i);
    }
    DrawChildren(context, 0, kMaxZOrder);
    DrawOverlay(context);
  } catch (...) {
    VFoundation::VLog::Printf("Exception whilst drawing CtrlPlot\n");
  }
  context->Restore();
}

void CtrlPlot::DrawSeries(IGraphicsContext* context, int32_t index) {
  auto* series = static_cast<VFloatVector*>(m_series->VObjectArray::ObjectAtIndex(index));
  auto* colour = static_cast<VColour*>(m_colours->VObjectArray::ObjectAtIndex(index));
  if (series == nullptr || colour == nullptr) return;
  // Works on copies, so the colour object shared with the caller keeps its own alpha and
  // brightness. The outline is the same colour at 70 percent brightness.
  VColour line(*colour);
  line.SetAlpha(255);
  VColour outline(line);
  outline.SetBrightness(line.GetBrightness() * 0.7f);
  const int32_t count = static_cast<int32_t>(m_source->GetCount());
  if (count <= 1) return;
  const float w = static_cast<float>(m_width);
  const float h = static_cast<float>(m_height);
  const float sourceSpan = m_sourceMax - m_sourceMin;
  const float valueSpan = m_valueMax - m_valueMin;
  std::vector<float> xs(count);
  std::vector<float> ys(count);
  const float* source = m_source->GetValues();
  const float* values = series->GetValues();
  const int32_t valueCount = static_cast<int32_t>(series->GetCount());
  for (int32_t k = 0; k < count; ++k) {
    // The source decides the number of points. With 5 source values and 3 series values, the last
    // two points get the value 0; with 7 series values, the last two are ignored.
    const float value = k < valueCount ? values[k] : 0.0f;
    // An empty range has no scale: its points lie on the middle line.
    xs[k] = sourceSpan != 0.0f ? (source[k] - m_sourceMin) * w / sourceSpan : w * 0.5f;
    // Screen y grows downwards, hence the subtraction from h: with h 100 and range 0 to 1, the
    // value 0.25 lands at 75. For x, width 200 and range 0 to 10 put a source value of 2.5 at 50.
    ys[k] = valueSpan != 0.0f ? h - (value - m_valueMin) * h / valueSpan : h * 0.5f;
  }
  for (const auto& [first, points] : SmoothPolylineChunks(count)) {
    // The wide outline goes first so that the narrower line covers its middle and leaves a darker
    // rim on both sides.
    context->DrawPolylineSmooth(&xs[first], &ys[first], points, outline, 0, kOutlineWidth);
    context->DrawPolylineSmooth(&xs[first], &ys[first], points, line, 0, kLineWidth);
  }
}

}  // namespace VCtrl
