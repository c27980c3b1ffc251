// CtrlPlot: a panel that draws curves over a common horizontal axis. The x values come from
// one float vector (the source); each curve (a series) is a float vector of y values with
// its own colour, drawn as a wide darker line under a narrower one in its colour. The
// panel's background lies under the curves and its children over them.
#pragma once

#include <cstdint>

#include "foundation/core/object_array.h"
#include "gui/toolkit/ctrl_panel.h"

namespace VFoundation {
class VColour;
class VFloatVector;
}  // namespace VFoundation

namespace VCtrl {

class CtrlPlotStyle : public CtrlPanelStyle {
  VDECLARE_CLASS(CtrlPlotStyle)
  explicit CtrlPlotStyle(VFoundation::VClass* cls = nullptr);
};

class CtrlPlot : public CtrlPanel, public ICtrlListener {
  VDECLARE_CLASS(CtrlPlot)
  using Ctrl::SerializeAsXML;
  using CtrlPanel::Create;
  static constexpr float kOutlineWidth = 4.0f;
  static constexpr float kLineWidth = 2.0f;

  explicit CtrlPlot(CtrlStyle* style = nullptr, VFoundation::VClass* cls = nullptr);
  ~CtrlPlot() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  void Draw(IGraphicsContext* context) override;
  // Reported to the listener, and still not handled.
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint&, uint32_t) override { return false; }
  bool OnRightMouseDown(const SPoint&, uint32_t) override { return false; }
  bool OnRightMouseUp(const SPoint&, uint32_t) override { return false; }
  bool OnDoubleClick(const SPoint&, uint32_t) override { return false; }
  // Answered as a plain control answers it: the panel's own handling is passed over.
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override {
    return Ctrl::OnMouseMove(point, modifiers);  // NOLINT(bugprone-parent-virtual-call)
  }
  void OnCtrlEvent(CtrlEvent*) override {}

  // None of these invalidates, except the two range setters.
  void SetSource(VFoundation::VFloatVector* source);
  // Adds nothing without a colour.
  void AddSeries(VFoundation::VFloatVector* series, VFoundation::VColour* colour);
  void ClearSeries();
  void SetValueRange(double minimum, double maximum);
  void SetSourceRange(double minimum, double maximum);
  int32_t GetSeriesCount() const { return m_series ? m_series->Count() : 0; }
  // The series drawn at that place, or null.
  VFoundation::VFloatVector* GetSeriesAt(int32_t index) const;

 private:
  void DrawSeries(IGraphicsContext* context, int32_t index);

  VFoundation::VFloatVector* m_source;
  VFoundation::VObjectArrayTmpl<VFoundation::VFloatVector>* m_series;
  VFoundation::VObjectArrayTmpl<VFoundation::VColour>* m_colours;
  float m_valueMin;
  float m_valueMax;
  float m_sourceMin;
  float m_sourceMax;
};

}  // namespace VCtrl
