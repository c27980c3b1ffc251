// Test support for the value controls: a listener that records the events it hears, and a
// fixture that starts the toolkit on a machine with Arial and empties the style registry
// afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/media/geometry.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/toolkit_test_support.h"

namespace toolkittest {

struct RecordedEvent {
  int32_t type;
  VCtrl::Ctrl* source;
  int32_t index;
  VFoundation::SPoint point;
  uint32_t modifiers;
};

class EventRecorder : public VCtrl::ICtrlListener {
 public:
  void OnCtrlEvent(VCtrl::CtrlEvent* event) override;
  // The types heard, in order.
  std::vector<int32_t> Types() const;
  void Clear() { m_events.clear(); }

  std::vector<RecordedEvent> m_events;
};

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  FaceList m_faces{{"Arial"}};
};

}  // namespace toolkittest
