/*
 * Stores a copy of each event's fields as it arrives, and wraps every test between starting the
 * toolkit and, in this order, dropping the mouse capture, emptying the style registry and shutting
 * the toolkit down.
 */
#include "gui/toolkit/control_test_support.h"

#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/toolkit_library.h"

namespace toolkittest {

void EventRecorder::OnCtrlEvent(VCtrl::CtrlEvent* event) {
  m_events.push_back(
      {event->GetType(), event->m_source, event->m_index, event->GetPoint(), event->m_modifiers});
}

std::vector<int32_t> EventRecorder::Types() const {
  std::vector<int32_t> types;
  for (const RecordedEvent& event : m_events) types.push_back(event.type);
  return types;
}

void ControlTest::SetUp() { VCtrl::InitializeLibrary(); }

void ControlTest::TearDown() {
  VCtrl::Ctrl::SetCaptureCtrl(nullptr);
  VCtrl::CtrlStyle::ClearRegistry();
  VCtrl::UninitializeLibrary();
}

}  // namespace toolkittest
