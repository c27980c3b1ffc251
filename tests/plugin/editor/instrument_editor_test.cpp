// The editor on the real instrument with the shipped skin (the build's laid-out data folder):
// every one of the machine's parameters has its control, host changes reach the controls at
// idle, a gesture reaches the instrument, and the instrument's lamps and refresh requests
// reach the editor through the seam.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dsp/machine/graph_root.h"
#include "dsp/modules/inout/boundary.h"
#include "gui/toolkit/ctrl_indicator.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_value_box.h"
#include "plugin/editor/instrument_with_editor.h"
#include "plugin/editor/velmorin_editor.h"
#include "plugin/velmorin.h"

namespace VPlugin {
namespace {

class InstrumentEditor : public editortest::InstrumentWithEditor {
 protected:
  void SetUp() override {
    InstrumentWithEditor::SetUp();
    RemovePresets();
    m_synth = std::make_unique<Velmorin>(&plugintest::VersionHost);
    m_editor = dynamic_cast<VelmorinEditor*>(m_synth->getEditor());
  }
};

TEST_F(InstrumentEditor, TheShippedSkinHasAControlForEveryParameter) {
  ASSERT_NE(m_editor, nullptr);
  EXPECT_NE(m_synth->getAeffect()->flags & vst::kEffFlagsHasEditor, 0);
  vst::ERect* rect = nullptr;
  ASSERT_TRUE(m_editor->getRect(&rect));
  // Legible on a 1366 x 768 screen with a host's frame around it.
  EXPECT_LE(rect->right, 1100);
  EXPECT_LE(rect->bottom, 660);
  // The size the host was told before the skin was built is the built window's.
  const vst::ERect told = *rect;
  ASSERT_NO_THROW(m_editor->LoadEditorRootCtrlSkin(false));
  ASSERT_TRUE(m_editor->IsSkinLoaded()) << m_editor->GetSkinFailure();
  ASSERT_NE(m_editor->GetMainPanel(), nullptr);
  EXPECT_EQ(m_editor->GetMainPanel()->GetWidth(), told.right - told.left);
  EXPECT_EQ(m_editor->GetMainPanel()->GetHeight(), told.bottom - told.top);
  const int32_t count = m_synth->GetNumParameters();
  ASSERT_EQ(count, 43);
  for (int32_t p = 0; p < count; ++p) {
    char name[64] = {};
    m_synth->getParameterName(p, name);
    VCtrl::Ctrl* ctrl = m_editor->GetMainControl(p);
    ASSERT_NE(ctrl, nullptr) << name;
    EXPECT_EQ(ctrl->GetId(), 1000 + p) << name;
    EXPECT_STREQ(ctrl->GetName().CString(), name);
  }
  for (int32_t id : {7005, 7006, 7009, 7010, 7011, 7019, 7001, 7002, 4000, 4008, 5001, 5017}) {
    EXPECT_NE(m_editor->GetNamedControl(id), nullptr) << id;
  }
  EXPECT_NE(m_editor->GetKeyboard(), nullptr);
  EXPECT_NE(m_editor->GetPitchWheel(), nullptr);
  EXPECT_NE(m_editor->GetModWheel(), nullptr);
  EXPECT_NE(m_editor->GetVisualiser(), nullptr);
  EXPECT_NE(m_editor->GetInfoBox(), nullptr);
  EXPECT_NE(m_editor->GetMidiIndicator(), nullptr);
  EXPECT_NE(m_editor->GetAudioIndicator(), nullptr);
  EXPECT_EQ(m_editor->GetNamedControl(7010)->GetValueInt(), m_synth->GetVoiceCount());
  // The owner's flag starts set and keeps what it is given.
  EXPECT_TRUE(m_editor->GetUserFlag());
  m_editor->SetUserFlag(false);
  EXPECT_FALSE(m_editor->GetUserFlag());
}

TEST_F(InstrumentEditor, ValuesTravelBothWaysThroughTheSeam) {
  ASSERT_NE(m_editor, nullptr);
  m_editor->LoadEditorRootCtrlSkin(false);
  const int32_t cutoff = m_synth->FindParameter("Cutoff");
  ASSERT_GE(cutoff, 0);
  VCtrl::Ctrl* knob = m_editor->GetMainControl(cutoff);
  ASSERT_NE(knob, nullptr);
  // The host automates: the knob follows at the next idle.
  m_synth->setParameter(cutoff, 0.25f);
  m_editor->idle();
  EXPECT_FLOAT_EQ(knob->GetValueFloat(), 0.25f);
  // The user turns the knob: the instrument takes the value.
  knob->SetValueFloat(0.75f);
  VCtrl::CtrlEvent event(VCtrl::CtrlEvent::kValueChanged, 0, 0, 0, 0, knob);
  m_editor->OnCtrlEvent(&event);
  EXPECT_FLOAT_EQ(m_synth->getParameter(cutoff), 0.75f);
  // The info line names the parameter and its value.
  EXPECT_NE(std::string(m_editor->GetInfoBox()->GetText().CString()).find("Cutoff"),
            std::string::npos);

  // The instrument's resume lights the audio lamp at the window's next idle.
  m_synth->resume();
  m_editor->idle();
  EXPECT_EQ(m_editor->GetAudioIndicator()->GetLevel(), 1.0f);
  m_synth->suspend();
  m_editor->idle();
  EXPECT_EQ(m_editor->GetAudioIndicator()->GetLevel(), 0.0f);

  // A new voice count from the state reaches its box through the refresh request.
  m_synth->SetVoiceCount(3);
  m_synth->ReadStateFromEngine();
  m_editor->idle();
  EXPECT_EQ(m_editor->GetNamedControl(7010)->GetValueInt(), m_synth->GetVoiceCount());
}

TEST_F(InstrumentEditor, AControlOutputsLevelShowsInItsMeter) {
  ASSERT_NE(m_editor, nullptr);
  // The machine gets an output named like the skin's meter.
  VDSP::VDSPGraphRoot* root = m_synth->GetEngine().GetRoot();
  ASSERT_NE(root, nullptr);
  auto* out = new VDSP::VControlOutPort();
  out->SetDisplayName("Meter");
  root->GetGraph()->AddDSPNode(out);
  out->Release();
  root->Reset();
  int32_t output = -1;
  for (int32_t i = 0; i < root->GetControlOutCount(); ++i) {
    if (std::string(root->GetControlOutNode(i)->GetDisplayName()) == "Meter") output = i;
  }
  ASSERT_GE(output, 0);
  IEditorHost* host = m_editor->GetHost();
  std::ofstream(host->GetResourcesFolder() + "/" + host->GetProductName() + ".skin")
      << "<root><CtrlPanel name=\"MainPanel\" rect=\"[x:0 y:0 w:200 h:100]\">"
         "<CtrlKnob name=\"Meter\" rect=\"[x:10 y:10 w:40 h:40]\"/></CtrlPanel></root>\n";
  ASSERT_NO_THROW(m_editor->LoadEditorRootCtrlSkin(false));
  ASSERT_TRUE(m_editor->IsSkinLoaded()) << m_editor->GetSkinFailure();
  VCtrl::Ctrl* meter = m_editor->GetOutputDisplay(output);
  ASSERT_NE(meter, nullptr);
  // The audio thread writes the output's level; the next tick shows it, and the one after
  // that the next level.
  auto* live = const_cast<float*>(root->GetControlOutValue(0, output));
  ASSERT_NE(live, nullptr);
  *live = 0.625f;
  m_editor->OnAnimate(nullptr);
  EXPECT_FLOAT_EQ(meter->GetValueFloat(), 0.625f);
  *live = 0.25f;
  m_editor->OnAnimate(nullptr);
  EXPECT_FLOAT_EQ(meter->GetValueFloat(), 0.25f);
}

// The MIDI the host sends, as the info line shows it (the instrument's status text without
// its first five characters); a message that makes no text leaves the line as it was. The
// data bytes are read as signed bytes.
TEST_F(InstrumentEditor, TheInfoLineShowsTheStatusOfTheHostsMidi) {
  ASSERT_NE(m_editor, nullptr);
  double now = 0.0;
  m_editor->SetInfoClock([&now] { return now; });
  m_editor->getRect(nullptr);
  m_editor->open(reinterpret_cast<void*>(uintptr_t{0x7fff0001}));
  now = 10.0;
  vst::AEffect* effect = m_synth->getAeffect();
  effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  struct Case {
    uint8_t status, data1, data2;
    const char* shown;
  };
  const Case cases[] = {
      {0xB0, 1, 64, "CC:001 v:064"},
      {0xB5, 74, 0xFF, "CC:074 v:-01"},
      {0xE0, 0x00, 0x40, "Pitchbend:08192"},
      {0xE2, 0x7F, 0x7F, "Pitchbend:16383"},
      {0xC0, 5, 0, "Prog Change: 005"},
      {0x90, 60, 100, "NoteOn:060 v:100"},
      {0x90, 61, 0, "NoteOn:060 v:100"},     // a note-on of velocity 0: no text
      {0x90, 62, 0x80, "NoteOn:060 v:100"},  // nor of velocity -128
      {0x80, 60, 0, "NoteOff:060 v:000"},
      {0xA0, 60, 50, "NoteOff:060 v:000"},  // poly pressure: none
      {0xD0, 50, 0, "NoteOff:060 v:000"},   // channel pressure: none
      {0x8F, 0x85, 9, "NoteOff:-123 v:009"},
  };
  std::vector<float> left(64), right(64);
  float* outputs[] = {left.data(), right.data()};
  for (const Case& c : cases) {
    vst::VstMidiEvent event = plugintest::MidiEvent(0, c.status, c.data1, c.data2);
    struct {
      int32_t numEvents = 1;
      intptr_t reserved = 0;
      vst::VstEvent* events[1];
    } list{1, 0, {reinterpret_cast<vst::VstEvent*>(&event)}};
    effect->dispatcher(effect, vst::effProcessEvents, 0, 0, &list, 0.0f);
    effect->processReplacing(effect, nullptr, outputs, 64);
    m_editor->idle();
    EXPECT_STREQ(m_editor->GetInfoBox()->GetText().CString(), c.shown)
        << std::hex << int{c.status} << " " << int{c.data1} << " " << int{c.data2};
  }
  m_editor->close();
}

}  // namespace
}  // namespace VPlugin
