/*
 * Implements the probe control that tests put into a tree to see which input calls arrive, in what
 * order and with what points. Each input handler logs first and then gives a preset answer, so a
 * test steers routing through the public flags. Basic calls go through Log and are recorded
 * whenever there is a log; the rest go through LogAll, which stays silent until m_logAll is set,
 * so simple tests can compare short logs.
 */
#include "gui/toolkit/recording_port.h"

#include <stdexcept>
#include <string>

#include "foundation/core/exception.h"
#include "gui/toolkit/graphics_context.h"

namespace toolkittest {

ProbeCtrl::ProbeCtrl(const char* name, std::vector<std::string>* log, bool takes)
    : m_name(name), m_log(log), m_takes(takes) {}

// A probe named "a" logs "a:down". With a null log nothing is written, but points and wheel turns
// are still collected.
void ProbeCtrl::Log(const char* call) {
  if (m_log != nullptr) m_log->push_back(m_name + ":" + call);
}

void ProbeCtrl::LogAll(const char* call, uint32_t modifiers) {
  if (m_logAll && m_log != nullptr)
    m_log->push_back(m_name + ":" + call + "/" + std::to_string(modifiers));
}

// The point is stored and m_takes answered even when m_logAll is off and no log entry appears.
bool ProbeCtrl::OnRightMouseUp(const VCtrl::SPoint& point, uint32_t modifiers) {
  LogAll("rup", modifiers);
  m_points.push_back(point);
  return m_takes;
}

bool ProbeCtrl::OnDoubleClick(const VCtrl::SPoint& point, uint32_t modifiers) {
  LogAll("double", modifiers);
  m_points.push_back(point);
  return m_takes;
}

bool ProbeCtrl::OnMouseEnter() {
  // Without m_logAll the base class handles hovering and m_takesHover has no effect.
  if (!m_logAll) return Ctrl::OnMouseEnter();
  LogAll("hover+", 0);
  return m_takesHover;
}

bool ProbeCtrl::OnMouseLeave() {
  if (!m_logAll) return Ctrl::OnMouseLeave();
  LogAll("hover-", 0);
  return true;
}

bool ProbeCtrl::OnKeyUp(int32_t key, uint32_t modifiers) {
  LogAll(("keyup" + std::to_string(key)).c_str(), modifiers);
  return m_takes;
}

bool ProbeCtrl::OnChar(int32_t character) {
  // The character's number becomes part of the call name: 65 gives "char65/0". The call has no
  // modifiers, hence the fixed 0.
  LogAll(("char" + std::to_string(character)).c_str(), 0);
  return m_takes;
}

bool ProbeCtrl::OnMouseDown(const VCtrl::SPoint& point, uint32_t) {
  Log("down");
  m_points.push_back(point);
  // Logging comes before the throw, so the press is on record even when it fails.
  // m_throwsVException counts only together with m_throws and must be tested first, or the plain
  // exception would win.
  if (m_throws && m_throwsVException) throw VFoundation::VException(7, nullptr, "probe");
  if (m_throws) throw std::runtime_error("probe");
  // Takes the capture whatever m_takes answers.
  if (m_capture) SetCaptureCtrl(this);
  return m_takes;
}

bool ProbeCtrl::OnMouseUp(const VCtrl::SPoint& point, uint32_t) {
  Log("up");
  m_points.push_back(point);
  return m_takes;
}

// Stores no point, unlike the right release, so a right click adds one entry to m_points, not two.
bool ProbeCtrl::OnRightMouseDown(const VCtrl::SPoint&, uint32_t) {
  Log("rdown");
  return m_takes;
}

bool ProbeCtrl::OnMouseMove(const VCtrl::SPoint& point, uint32_t) {
  Log("move");
  m_points.push_back(point);
  return m_takes;
}

bool ProbeCtrl::OnMouseWheel(const VCtrl::SPoint&, float delta, uint32_t modifiers) {
  LogAll("wheel", modifiers);
  m_wheel.push_back(delta);
  return m_takes;
}

bool ProbeCtrl::OnKeyDown(int32_t, uint32_t) {
  Log("key");
  return m_takes;
}

bool ProbeCtrl::OnDropFiles(const VCtrl::SPoint&, uint32_t, VFoundation::VObject* data, int32_t) {
  Log("drop");
  // Keeps the bare pointer without taking a reference.
  m_dropped.push_back(data);
  return m_takes;
}

// Enter, over, leave and cancel answer true regardless of m_takes; only AcceptsDrag turns a drag
// down.
bool ProbeCtrl::OnDragEnter(VCtrl::ICtrlDragSource*, VFoundation::VObject*, const VCtrl::SPoint&,
                            uint32_t) {
  Log("enter");
  return true;
}

bool ProbeCtrl::OnDragOver(VCtrl::ICtrlDragSource*, VFoundation::VObject*, const VCtrl::SPoint&,
                           uint32_t) {
  Log("over");
  return true;
}

bool ProbeCtrl::OnDragLeave(VCtrl::ICtrlDragSource*, VFoundation::VObject*) {
  Log("leave");
  return true;
}

bool ProbeCtrl::OnDragCancel(VCtrl::ICtrlDragSource*, VFoundation::VObject*) {
  Log("cancel");
  return true;
}

bool ProbeCtrl::AcceptsDrag(VCtrl::ICtrlDragSource*, VFoundation::VObject*) { return m_takes; }

void ProbeCtrl::Draw(VCtrl::IGraphicsContext* context) {
  ++m_draws;
  context->FillRect(0, 0, m_width, m_height, m_colour);
}

// These two are calls to the drag's source; "cancelled" here is distinct from the "cancel" logged
// by a target.
void ProbeCtrl::OnDragDone(VFoundation::VObject*) { Log("done"); }
void ProbeCtrl::OnDragCancelled(VFoundation::VObject*) { Log("cancelled"); }

}  // namespace toolkittest
