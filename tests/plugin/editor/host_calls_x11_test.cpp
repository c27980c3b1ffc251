// What the host hears from the instrument's editor, through the instrument's AEffect entry as a
// strict host calls it, with the editor open on an X window of a private server and the user's
// pointer input through XTest (every press, release and wheel turn comes through the window's
// event path):
//
// - a notch of the mouse wheel on a knob is one gesture: begin edit, its automate, end edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/toolkit/x11_session.h"
#include "plugin/editor/editor_window_thread.h"
#include "plugin/editor/instrument_with_editor.h"
#include "plugin/editor/stall_watch.h"
#include "plugin/editor/velmorin_editor.h"
#include "plugin/velmorin.h"
#include "plugin/vst/aeffect.h"

namespace VPlugin {
namespace {

using Clock = std::chrono::steady_clock;
using editortest::Dispatch;
using editortest::EditorWindowThread;
using editortest::StallWatch;

// One call the host heard.
struct Heard {
  int32_t opcode;
  int32_t index;
  float value;
};

bool IsEdit(int32_t opcode) {
  return opcode == vst::audioMasterBeginEdit || opcode == vst::audioMasterAutomate ||
         opcode == vst::audioMasterEndEdit;
}

// Records the edit callbacks it hears, in order.
class RecordingHost : public editortest::TestHost {
 public:
  intptr_t Call(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void*,
                float value) override {
    if (opcode == vst::audioMasterVersion) return 2400;
    if (!IsEdit(opcode)) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heard.push_back({opcode, index, value});
    return 1;
  }
  std::vector<Heard> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heard;
  }
  // Waits until `count` end edits were heard (at most 10 s); answers what was heard.
  std::vector<Heard> WaitForEnds(size_t count) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (true) {
      std::vector<Heard> heard = Calls();
      const auto ends =
          static_cast<size_t>(std::count_if(heard.begin(), heard.end(), [](const Heard& h) {
            return h.opcode == vst::audioMasterEndEdit;
          }));
      if (ends >= count || Clock::now() > until) return heard;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::mutex m_mutex;
  std::vector<Heard> m_heard;
};

class HostCalls : public editortest::InstrumentWithEditor {
 protected:
  void SetUp() override {
    InstrumentWithEditor::SetUp();
    ASSERT_TRUE(toolkittest::XvfbSession::Start()) << "no X server could be started";
    m_user = std::make_unique<toolkittest::HostConnection>();
    ASSERT_TRUE(m_user->IsOpen());
    ASSERT_TRUE(m_user->HasXTest());
  }
  void TearDown() override {
    m_window.Stop();
    if (m_parent != 0) m_user->Destroy(m_parent);
    m_user.reset();
    InstrumentWithEditor::TearDown();
  }

  // A new instrument for the host, its editor open on a window of the host, pumped by
  // effEditIdle every 10 ms; the named controls are looked up.
  vst::AEffect* Open(editortest::TestHost* host, std::vector<std::string> controls) {
    m_synth = std::make_unique<Velmorin>(&editortest::TestHost::Callback);
    vst::AEffect* effect = m_synth->getAeffect();
    host->Attach(effect);
    Dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Dispatch(effect, vst::effSetBlockSize, 0, 256);
    Dispatch(effect, vst::effMainsChanged, 0, 1);
    m_parent = m_user->CreateParent(0, 0, 1200, 800);
    m_window.Start(effect, Editor(), m_parent, EditorWindowThread::Pump::kIdle, std::move(controls),
                   &m_watch);
    EXPECT_TRUE(m_window.WaitOpen()) << "the editor opens on the host's window";
    return effect;
  }
  VelmorinEditor* Editor() { return dynamic_cast<VelmorinEditor*>(m_synth->getEditor()); }
  toolkittest::HostConnection& User() { return *m_user; }

  StallWatch m_watch{std::chrono::seconds(10), [] { toolkittest::XvfbSession::Stop(); }};
  std::unique_ptr<toolkittest::HostConnection> m_user;
  xcb_window_t m_parent = 0;
  EditorWindowThread m_window;
};

// Notches up and down on the Cutoff knob (the wheel's buttons 4 and 5): each is a gesture of its
// own for the host, as a drag is, so that a host recording in touch mode records it.
TEST_F(HostCalls, AWheelNotchOnAKnobIsOneGesture) {
  RecordingHost host;
  vst::AEffect* effect = Open(&host, {"Cutoff"});
  const int32_t cutoff = m_synth->FindParameter("Cutoff");
  ASSERT_GE(cutoff, 0);
  effect->setParameter(effect, cutoff, 0.5f);
  const editortest::ControlPlace knob = m_window.Place("Cutoff");
  ASSERT_GT(knob.width, 0) << "the skin has the Cutoff knob";
  User().MoveTo(knob.CentreX(), knob.CentreY());
  User().Sync();
  constexpr int32_t kNotches = 6;
  for (int32_t notch = 0; notch < kNotches; ++notch) {
    const int32_t button = notch % 3 == 2 ? 5 : 4;  // two up, one down
    User().Button(button, true);
    User().Button(button, false);
    User().Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  const std::vector<Heard> heard = host.WaitForEnds(kNotches);
  ASSERT_EQ(heard.size(), 3u * kNotches);
  for (size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(heard[i].index, cutoff);
    const int32_t expected = i % 3 == 0   ? vst::audioMasterBeginEdit
                             : i % 3 == 1 ? vst::audioMasterAutomate
                                          : vst::audioMasterEndEdit;
    EXPECT_EQ(heard[i].opcode, expected);
  }
  EXPECT_FLOAT_EQ(heard[heard.size() - 2].value, effect->getParameter(effect, cutoff));
}

}  // namespace
}  // namespace VPlugin
