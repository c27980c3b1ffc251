// The editor on a small instrument: skins written by the tests bound by name and id, the
// window's size, skin failures kept from the host, info text, lamps, wheels and animation,
// all on the toolkit's off-screen root (no display is opened).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/registry.h"
#include "app/sandbox_support.h"
#include "foundation/core/exception.h"
#include "gui/toolkit/ctrl_indicator.h"
#include "gui/toolkit/ctrl_knob.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_plot.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/editor_root.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/views/music/music_library.h"
#include "gui/views/views_library.h"
#include "platform/gui/text.h"
#include "platform/gui/x11_window.h"
#include "plugin/editor/fake_editor_host.h"
#include "plugin/editor/velmorin_editor.h"

namespace VPlugin {
namespace {

using editortest::FakeCurve;
using editortest::FakeEditorHost;

// The failure panel reads the whole message: its lines, in order, are the message's words, and
// each line's text fits its label, which lies inside the window.
void ExpectWholeMessage(VelmorinEditor& editor, const vst::ERect& rect) {
  VCtrl::CtrlPanel* panel = editor.GetSkinPanel();
  ASSERT_GT(panel->GetChildCount(), 0);
  const platform::gui::TextFont* font = VApplication::VFont::GetDefaultFont()->GetTextFont();
  ASSERT_NE(font, nullptr);
  std::string read;
  for (int32_t i = 0; i < panel->GetChildCount(); ++i) {
    VCtrl::Ctrl* line = panel->GetChildAt(i);
    const std::string text = line->GetText().CString();
    read += (read.empty() ? "" : " ") + text;
    EXPECT_LE(font->Measure(text.c_str()).width, line->GetWidth()) << text;
    EXPECT_LE(line->GetX() + line->GetWidth(), rect.right) << text;
    EXPECT_LE(line->GetY() + line->GetHeight(), rect.bottom) << text;
  }
  EXPECT_EQ(read, editor.GetSkinFailure());
}

// A parent window id no display knows: the editor treats it as the host's window, and the
// root's child window simply does not open (the tests run off-screen).
void* const kFakeParent = reinterpret_cast<void*>(uintptr_t{0x7fff0001});

// Every control below `ctrl` with that name, depth first.
void FindAll(VCtrl::Ctrl* ctrl, const char* name, std::vector<VCtrl::Ctrl*>* found) {
  for (int32_t i = 0; i < ctrl->GetChildCount(); ++i) {
    VCtrl::Ctrl* child = ctrl->GetChildAt(i);
    if (child == nullptr) continue;
    if (std::string(child->GetName().CString()) == name) found->push_back(child);
    FindAll(child, name, found);
  }
}

std::string Panel(const std::string& children, const char* name = "MainPanel") {
  return std::string("<CtrlPanel name=\"") + name + "\" rect=\"[x:0 y:0 w:640 h:480]\">" +
         children + "</CtrlPanel>";
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VCtrl::InitializeViewsLibrary();
    VCtrlView::InitializeLibrary();
    if (VApplication::VRegistry::GetGlobal() == nullptr) VApplication::VRegistry::CreateGlobal();
    m_host = std::make_unique<FakeEditorHost>(m_dir.Root() / "Resources");
  }
  void TearDown() override {
    m_editor.reset();
    m_host.reset();
    VCtrlView::UninitializeLibrary();
    VCtrl::UninitializeViewsLibrary();
  }
  VelmorinEditor& MakeEditor() {
    m_editor = std::make_unique<VelmorinEditor>(m_host.get());
    return *m_editor;
  }
  // Draws the whole root once off-screen, as the first paint of the window does.
  void Paint() {
    VCtrl::CtrlRootVstGui* root = m_editor->GetCtrlRoot();
    toolkittest::Surface surface(root->GetWidth(), root->GetHeight());
    surface.Context().SetUpdateRect(VFoundation::SRect(0, 0, root->GetWidth(), root->GetHeight()));
    root->Draw(&surface.Context());
  }
  // The editor with its info text's clock reading *now, its skin bound.
  VelmorinEditor& MakeClockedEditor(const double* now) {
    VelmorinEditor& editor = MakeEditor();
    editor.SetInfoClock([now] { return *now; });
    editor.LoadEditorRootCtrlSkin(false);
    return editor;
  }
  // Lets the root post "CtrlAnimate" as its 50 ms timer does.
  void Tick(int32_t count = 1) {
    for (int32_t i = 0; i < count; ++i) m_editor->GetCtrlRoot()->AnimationTick();
  }

  testsupport::Sandbox m_dir;
  std::unique_ptr<FakeEditorHost> m_host;
  std::unique_ptr<VelmorinEditor> m_editor;
};

TEST_F(EditorTest, RegistersWithItsInstrument) {
  VelmorinEditor& editor = MakeEditor();
  EXPECT_EQ(m_host->attached, &editor);
  EXPECT_EQ(m_host->view, static_cast<IEditorView*>(&editor));
  EXPECT_TRUE(editor.IsKindOfClass(SynthEditorBase::GetClass()));
  EXPECT_EQ(VelmorinEditor::GetClass()->CreateInstance(), nullptr);
}

TEST_F(EditorTest, ParameterControlsBindByTheirNamesAndIds) {
  m_host->SetParameters({"Cutoff", "Reso", "Drive"});
  m_host->WriteSkin(
      Panel("<CtrlKnob name=\"Cutoff_main\" rect=\"[x:0 y:0 w:40 h:40]\"/>"
            "<CtrlKnob name=\"Cutoff\" rect=\"[x:50 y:0 w:40 h:40]\"/>"
            "<CtrlSlider name=\"CutoffMod\" rect=\"[x:100 y:0 w:20 h:80]\"/>"
            "<CtrlKnob name=\"Reso\" rect=\"[x:150 y:0 w:40 h:40]\"/>"
            "<CtrlKnob name=\"Reso_mod\" rect=\"[x:200 y:0 w:40 h:40]\"/>"
            "<CtrlKnob name=\"ResoMod\" rect=\"[x:250 y:0 w:40 h:40]\"/>"));
  VelmorinEditor& editor = MakeEditor();
  vst::ERect* rect = nullptr;
  ASSERT_TRUE(editor.getRect(&rect));
  editor.LoadEditorRootCtrlSkin(false);
  ASSERT_TRUE(editor.IsSkinLoaded()) << editor.GetSkinFailure();
  // Hosts scan plug-ins without a display: neither the size query nor building the skin talks
  // to X.
  EXPECT_FALSE(platform::gui::IsConnected());

  // "_main" wins over the plain name and takes it; the plain control stays unbound.
  VCtrl::Ctrl* cutoff = editor.GetMainControl(0);
  ASSERT_NE(cutoff, nullptr);
  EXPECT_STREQ(cutoff->GetName().CString(), "Cutoff");
  EXPECT_EQ(cutoff->GetId(), 1000);
  std::vector<VCtrl::Ctrl*> named;
  FindAll(editor.GetSkinPanel(), "Cutoff", &named);
  ASSERT_EQ(named.size(), 2u);
  VCtrl::Ctrl* plain = named[0] == cutoff ? named[1] : named[0];
  EXPECT_EQ(plain->GetId(), 0);
  // Without "Cutoff_mod" the control named "CutoffMod" is the modulation control.
  VCtrl::Ctrl* cutoffMod = editor.GetModControl(0);
  ASSERT_NE(cutoffMod, nullptr);
  EXPECT_STREQ(cutoffMod->GetName().CString(), "CutoffMod");
  EXPECT_EQ(cutoffMod->GetId(), 2000);
  EXPECT_FLOAT_EQ(static_cast<VCtrl::CtrlSlider*>(cutoffMod)->GetKnobProportion(), 0.05f);
  // "Reso_mod" wins and is renamed "ResoMod".
  VCtrl::Ctrl* resoMod = editor.GetModControl(1);
  ASSERT_NE(resoMod, nullptr);
  EXPECT_EQ(resoMod->GetId(), 2001);
  EXPECT_EQ(editor.GetMainControl(1)->GetId(), 1001);
  // A parameter the skin lacks has no controls.
  EXPECT_EQ(editor.GetMainControl(2), nullptr);
  EXPECT_EQ(editor.GetModControl(2), nullptr);
  EXPECT_EQ(editor.GetControlForParameter(1), editor.GetMainControl(1));
  EXPECT_EQ(editor.GetParameterForControl(cutoff), 0);
  EXPECT_EQ(editor.GetParameterForControl(cutoffMod), -1);
}

TEST_F(EditorTest, OutputDisplaysSharingAControlKeepTheSecondIdAndBothAnimate) {
  m_host->AddControlOutput("Env", 0.25f);
  m_host->AddControlOutput("Env", 0.75f);
  m_host->AddControlOutput("Missing", 0.5f);
  m_host->WriteSkin(Panel("<CtrlKnob name=\"Env\" rect=\"[x:0 y:0 w:40 h:40]\"/>"));
  VelmorinEditor& editor = MakeEditor();
  editor.open(kFakeParent);
  VCtrl::Ctrl* display = editor.GetOutputDisplay(0);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display, editor.GetOutputDisplay(1));
  EXPECT_EQ(display->GetId(), 3001);
  EXPECT_EQ(editor.GetOutputDisplay(2), nullptr);
  ASSERT_EQ(editor.GetAnimatedDisplays().size(), 2u);
  Tick();
  EXPECT_FLOAT_EQ(display->GetValueFloat(), 0.75f);  // the records run in order
  m_host->outputValues[1] = 0.5f;
  Tick();
  EXPECT_FLOAT_EQ(display->GetValueFloat(), 0.5f);

  // Closed and opened again, the tick still reaches the editor.
  editor.close();
  EXPECT_FALSE(editor.IsObserverRegistered());
  editor.open(kFakeParent);
  EXPECT_TRUE(editor.IsObserverRegistered());
  m_host->outputValues[1] = 0.125f;
  Tick();
  EXPECT_FLOAT_EQ(display->GetValueFloat(), 0.125f);
  editor.close();
}

TEST_F(EditorTest, TheVisualiserDrawsTheCurrentCurve) {
  m_host->SetParameters({"Cutoff", "Reso"});
  m_host->WriteSkin(
      Panel("<CtrlKnob name=\"Cutoff\" rect=\"[x:0 y:0 w:40 h:40]\"/>"
            "<CtrlKnob name=\"Reso\" rect=\"[x:40 y:0 w:40 h:40]\"/>"
            "<CtrlPlot name=\"Visualiser\" rect=\"[x:100 y:100 w:200 h:100]\"/>"));
  FakeCurve rising{true};
  FakeCurve falling{false};
  FakeCurve silent{true, false};
  m_host->defaultCurve = &rising;
  m_host->curves = {&falling, &silent};
  VelmorinEditor& editor = MakeEditor();
  editor.open(kFakeParent);
  VCtrl::CtrlPlot* plot = editor.GetVisualiser();
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(plot->GetSeriesCount(), 0);

  // The tick draws the default curve, a rising line, in the curve colour, corner to corner.
  Tick();
  EXPECT_EQ(rising.renders, 1);
  ASSERT_EQ(plot->GetSeriesCount(), 1);
  VCtrl::CtrlRootVstGui* root = editor.GetCtrlRoot();
  toolkittest::Surface surface(root->GetWidth(), root->GetHeight());
  surface.Context().SetUpdateRect(VFoundation::SRect(0, 0, root->GetWidth(), root->GetHeight()));
  root->Draw(&surface.Context());
  constexpr uint32_t kCurve = 0x8FD7D7;
  EXPECT_GT(surface.CountRgb(kCurve), 50);
  const auto curveNear = [&surface](int32_t x, int32_t y) {
    for (int32_t dy = -3; dy <= 3; ++dy) {
      for (int32_t dx = -3; dx <= 3; ++dx) {
        if (surface.Rgb(x + dx, y + dy) == kCurve) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(curveNear(200, 150));  // the middle of the plot
  EXPECT_TRUE(curveNear(290, 108));  // near its top right
  EXPECT_FALSE(curveNear(290, 192));

  // The pointer over Cutoff shows its curve; a curve that draws nothing leaves the last one.
  const auto pointAt = [root](int32_t x, int32_t y) {
    root->HandleEvent(toolkittest::MouseEvent(platform::gui::Event::kMouseMove, x, y, 0));
  };
  pointAt(20, 20);
  Tick();
  EXPECT_EQ(falling.renders, 1);
  pointAt(60, 20);
  Tick(3);
  EXPECT_EQ(silent.renders, 0);
  EXPECT_EQ(plot->GetSeriesCount(), 1);

  // Closed and opened again, the curve is still drawn.
  pointAt(20, 20);
  editor.close();
  editor.open(kFakeParent);
  Tick();
  EXPECT_EQ(falling.renders, 2);
  EXPECT_EQ(editor.GetVisualiser()->GetSeriesCount(), 1);
  editor.close();
}

TEST_F(EditorTest, ControlsOfTheWrongClassAreNotBound) {
  m_host->WriteSkin(
      Panel("<CtrlKnob name=\"PitchWheel\" rect=\"[x:0 y:0 w:40 h:40]\"/>"
            "<CtrlKnob name=\"midiIndicator\" rect=\"[x:50 y:0 w:16 h:16]\"/>"
            "<CtrlIndicator name=\"audioStreamIndicator\" rect=\"[x:70 y:0 w:16 h:16]\"/>"
            "<CtrlSlider name=\"ModWheel\" rect=\"[x:100 y:0 w:20 h:80]\"/>"
            "<CtrlKnob name=\"ContextInfo\" rect=\"[x:130 y:0 w:40 h:40]\"/>"));
  VelmorinEditor& editor = MakeEditor();
  editor.LoadEditorRootCtrlSkin(false);
  ASSERT_TRUE(editor.IsSkinLoaded());
  EXPECT_EQ(editor.GetPitchWheel(), nullptr);
  EXPECT_EQ(editor.GetMidiIndicator(), nullptr);
  EXPECT_EQ(editor.GetInfoBox(), nullptr);
  ASSERT_NE(editor.GetAudioIndicator(), nullptr);
  ASSERT_NE(editor.GetModWheel(), nullptr);
  EXPECT_EQ(editor.GetModWheel()->GetId(), 9005);
  // The knob named like the pitch wheel neither follows the bend nor sends it.
  VMusic::VMIDIPartState* state = m_host->GetPartState(0);
  state->SetController(VMusic::VMIDIPartState::kPitchBendIndex, 0);
  editor.idle();
  EXPECT_TRUE(m_host->pitchBends.empty());
}

TEST_F(EditorTest, TheWindowTakesTheMainPanelsSizeOr101Square) {
  // The host asks the size before the window opens; it must be the size of the window the
  // skin builds, whether the size query read it from the file or built the skin for it.
  struct Case {
    const char* skin;
    int16_t width;
    int16_t height;
    bool builtForTheSize;
  };
  const Case cases[] = {
      {"<CtrlPanel name=\"MainPanel\" rect=\"[x:0 y:0 w:640 h:480]\"/>", 640, 480, false},
      {"<CtrlPanelStyle name=\"bg\" colFill=\"[r:1 g:2 b:3 a:255]\"/>"
       "<CtrlKnob name=\"MainPanel\" rect=\"[x:0 y:0 w:40 h:40]\"/>"
       "<CtrlPanel name=\"MainPanel\" style=\"bg\" rect=\"[x:5 y:6 w:320 h:200]\"/>",
       320, 200, false},
      {"<CtrlPanel name=\"Other\" rect=\"[x:0 y:0 w:640 h:480]\"/>", 101, 101, true},
      // The rectangle as an element of its own, and the main panel inside another panel.
      {"<CtrlPanel name=\"MainPanel\"><VRect x=\"0\" y=\"0\" width=\"300\" "
       "height=\"150\"/></CtrlPanel>",
       300, 150, true},
      {"<CtrlPanel name=\"Outer\" rect=\"[x:0 y:0 w:640 h:480]\">"
       "<CtrlPanel name=\"MainPanel\" rect=\"[x:0 y:0 w:400 h:300]\"/></CtrlPanel>",
       400, 300, true},
  };
  for (const Case& c : cases) {
    m_host->WriteSkin(c.skin);
    VelmorinEditor& editor = MakeEditor();
    vst::ERect* rect = nullptr;
    ASSERT_TRUE(editor.getRect(&rect));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(editor.IsSkinLoaded(), c.builtForTheSize) << c.skin;
    EXPECT_EQ(editor.GetSkinLoadCount(), c.builtForTheSize ? 1 : 0) << c.skin;
    EXPECT_EQ(rect->right - rect->left, c.width) << c.skin;
    EXPECT_EQ(rect->bottom - rect->top, c.height) << c.skin;
    editor.open(kFakeParent);
    EXPECT_TRUE(editor.IsSkinLoaded()) << c.skin;
    EXPECT_EQ(editor.GetSkinLoadCount(), 1) << c.skin;
    EXPECT_EQ(editor.GetCtrlRoot()->GetWidth(), c.width) << c.skin;
    EXPECT_EQ(editor.GetCtrlRoot()->GetHeight(), c.height) << c.skin;
    ASSERT_TRUE(editor.getRect(&rect));
    EXPECT_EQ(rect->right - rect->left, c.width) << c.skin;
    EXPECT_EQ(rect->bottom - rect->top, c.height) << c.skin;
    editor.close();
  }
}

TEST_F(EditorTest, EachEditorHandsOutItsOwnRectangle) {
  m_host->WriteSkin(Panel(""));
  VelmorinEditor first(m_host.get());
  VelmorinEditor second(m_host.get());
  vst::ERect* a = nullptr;
  vst::ERect* b = nullptr;
  first.getRect(&a);
  second.getRect(&b);
  EXPECT_NE(a, b);
  m_host->AttachEditor(nullptr, nullptr);
}

TEST_F(EditorTest, TheSkinLoadsOnceForGetRectAndOpen) {
  m_host->WriteSkin(Panel(""));
  VelmorinEditor& editor = MakeEditor();
  vst::ERect* rect = nullptr;
  editor.getRect(&rect);
  editor.getRect(&rect);
  editor.open(kFakeParent);
  EXPECT_EQ(editor.GetSkinLoadCount(), 1);
  editor.close();
  editor.open(kFakeParent);
  EXPECT_EQ(editor.GetSkinLoadCount(), 1);
  editor.close();
}

TEST_F(EditorTest, AMissingSkinIsShownInsteadOfRaisedAndTriedAgain) {
  m_host->RemoveSkin();
  VelmorinEditor& editor = MakeEditor();
  EXPECT_EQ(editor.GetSkinPath(), "");
  try {
    editor.LoadEditorRootCtrlSkin(false);
    ADD_FAILURE() << "no exception";
  } catch (const VFoundation::VException& error) {
    EXPECT_STREQ(error.GetDescriptionText().CString(), VelmorinEditor::kSkinFailedText);
    EXPECT_EQ(error.GetIdentifier(), 0);
    EXPECT_EQ(error.GetSource(), &editor);
  }
  // The host's calls never see it: the window is a panel of at least 101 x 101 that shows
  // the whole message.
  vst::ERect* rect = nullptr;
  EXPECT_NO_THROW(EXPECT_TRUE(editor.getRect(&rect)));
  EXPECT_GE(rect->right, 101);
  EXPECT_GE(rect->bottom, 101);
  EXPECT_FALSE(editor.IsSkinLoaded());
  EXPECT_EQ(editor.GetSkinFailure(), VelmorinEditor::kSkinFailedText);
  ExpectWholeMessage(editor, *rect);
  EXPECT_NO_THROW(editor.open(kFakeParent));
  editor.close();
  // The next call tries again and finds the skin that is there now.
  const int32_t tries = editor.GetSkinLoadCount();
  m_host->WriteSkin(Panel(""));
  editor.getRect(&rect);
  EXPECT_EQ(editor.GetSkinLoadCount(), tries + 1);
  EXPECT_TRUE(editor.IsSkinLoaded());
  EXPECT_EQ(rect->right, 640);
}

TEST_F(EditorTest, ASkinThatDoesNotParseIsRefused) {
  std::filesystem::create_directories(m_dir.Root() / "Resources");
  std::ofstream(m_dir.Root() / "Resources" / "TestSynth.skin") << "<root><CtrlPanel name=";
  VelmorinEditor& editor = MakeEditor();
  vst::ERect* rect = nullptr;
  EXPECT_NO_THROW(editor.getRect(&rect));
  EXPECT_FALSE(editor.IsSkinLoaded());
  ExpectWholeMessage(editor, *rect);
}

TEST_F(EditorTest, InfoTextShowsNameValueAndUnitAndExpires) {
  m_host->SetParameters({"Cutoff", "Reso"});
  m_host->parameters[0].display = "440";
  m_host->parameters[0].unit = "Hz";
  m_host->parameters[1].display = "0.25";
  m_host->WriteSkin(Panel("<CtrlTextBox name=\"ContextInfo\" rect=\"[x:0 y:0 w:200 h:20]\"/>"));
  double now = 10.0;
  VelmorinEditor& editor = MakeClockedEditor(&now);
  VCtrl::CtrlTextBox* info = editor.GetInfoBox();
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->GetText().CString(), " ");  // cleared at binding

  struct Case {
    int32_t parameter;
    const char* shown;
  };
  const Case cases[] = {
      {0, "Cutoff 440 Hz"}, {-1, "Cutoff 440 Hz"}, {2, "Cutoff 440 Hz"}, {1, "Reso 0.25"}};
  for (const Case& c : cases) {
    editor.ShowParameterInfo(c.parameter);
    EXPECT_STREQ(info->GetText().CString(), c.shown) << c.parameter;
  }
  now += 1.5;
  editor.ExpireInfoText("idle");
  EXPECT_STREQ(info->GetText().CString(), "Reso 0.25");
  now += 1.0;  // 2.5 seconds after it was shown
  editor.ExpireInfoText("idle");
  EXPECT_STREQ(info->GetText().CString(), "idle");
}

// The instrument hands a MIDI message's bytes from its audio thread; the editor's next
// animation tick shows its text in the info line, unless the pointer named a parameter there
// within the last two seconds, and never while the window is closed.
TEST_F(EditorTest, MidiStatusTextTakesTheInfoLineTwoSecondsAfterAParameter) {
  m_host->SetParameters({"Cutoff"});
  m_host->parameters[0].display = "440";
  m_host->WriteSkin(
      Panel("<CtrlKnob name=\"Cutoff_main\" rect=\"[x:0 y:0 w:40 h:40]\"/>"
            "<CtrlTextBox name=\"ContextInfo\" rect=\"[x:0 y:100 w:200 h:20]\"/>"));
  double now = 10.0;
  VelmorinEditor& editor = MakeClockedEditor(&now);
  VCtrl::CtrlTextBox* info = editor.GetInfoBox();
  ASSERT_NE(info, nullptr);
  const auto fromAudioThread = [&editor](uint8_t status, uint8_t data1, uint8_t data2) {
    std::thread audio([&] { editor.ShowMidiStatus(status, data1, data2); });
    audio.join();
  };
  // Closed: the message is dropped.
  now = 20.0;
  fromAudioThread(0xB0, 1, 64);
  Tick();
  EXPECT_STREQ(info->GetText().CString(), " ");

  editor.open(kFakeParent);
  VCtrl::CtrlRootVstGui* root = editor.GetCtrlRoot();
  root->HandleEvent(toolkittest::MouseEvent(platform::gui::Event::kMouseMove, 20, 20, 0));
  const std::string named = info->GetText().CString();
  EXPECT_EQ(named.rfind("Cutoff", 0), 0u) << named;
  struct Step {
    double after;  // seconds since the pointer named the parameter
    uint8_t status, data1, data2;
    const char* shown;
  };
  const Step steps[] = {
      {1.5, 0xB0, 1, 64, nullptr},  // too soon: the parameter stays
      {2.0, 0xB0, 1, 65, nullptr},  // exactly two seconds: still too soon
      {2.5, 0xB0, 1, 66, "CC:001 v:066"},
      {2.6, 0x90, 60, 0, "CC:001 v:066"},  // a note-on of velocity 0 makes no text
      {2.7, 0x93, 60, 100, "NoteOn:060 v:100"},
  };
  for (const Step& step : steps) {
    now = 20.0 + step.after;
    fromAudioThread(step.status, step.data1, step.data2);
    Tick();
    EXPECT_STREQ(info->GetText().CString(), step.shown != nullptr ? step.shown : named.c_str())
        << step.after;
  }
  // Only the last message before a tick is shown.
  fromAudioThread(0xC0, 5, 0);
  fromAudioThread(0xE0, 0, 64);
  Tick();
  EXPECT_STREQ(info->GetText().CString(), "Pitchbend:08192");
  editor.close();
}

TEST_F(EditorTest, TheMidiLampLightsOnlyWhileOpenAndFadesInFourTicks) {
  m_host->WriteSkin(
      "<CtrlIndicatorStyle name=\"fading\" optAnimate=\"true\"/>"
      "<CtrlIndicatorStyle name=\"steady\" optAnimate=\"false\"/>" +
      Panel("<CtrlIndicator name=\"midiIndicator\" style=\"fading\" "
            "rect=\"[x:0 y:0 w:16 h:16]\"/>"
            "<CtrlIndicator name=\"audioStreamIndicator\" style=\"steady\" "
            "rect=\"[x:20 y:0 w:16 h:16]\"/>"));
  VelmorinEditor& editor = MakeEditor();
  editor.LoadEditorRootCtrlSkin(false);
  Paint();
  VCtrl::CtrlIndicator* midi = editor.GetMidiIndicator();
  ASSERT_NE(midi, nullptr);
  editor.MidiIndicatorOn();  // closed: nothing
  editor.idle();
  EXPECT_EQ(midi->GetLevel(), 0.0f);
  EXPECT_EQ(m_host->monitorPosts, 1);  // each idle posts what the monitors published

  editor.open(kFakeParent);
  // The audio thread's call only stores; the window thread lights the lamp.
  std::thread audio([&editor] { editor.MidiIndicatorOn(); });
  audio.join();
  EXPECT_EQ(midi->GetLevel(), 0.0f);
  editor.idle();
  EXPECT_EQ(midi->GetLevel(), 1.0f);
  Tick(3);
  EXPECT_GT(midi->GetLevel(), 0.0f);
  Tick();
  EXPECT_EQ(midi->GetLevel(), 0.0f);

  // Resume and suspend reach the audio lamp the same way.
  editor.AudioIndicatorOn();
  editor.idle();
  Tick(8);  // a lamp whose style does not fade stays lit while the audio runs
  EXPECT_EQ(editor.GetAudioIndicator()->GetLevel(), 1.0f);
  editor.IndicatorsOff();
  editor.idle();
  EXPECT_EQ(editor.GetAudioIndicator()->GetLevel(), 0.0f);
  editor.close();
}

TEST_F(EditorTest, TheWheelsFollowThePartState) {
  m_host->WriteSkin(
      Panel("<CtrlSlider name=\"PitchWheel\" rect=\"[x:0 y:0 w:20 h:80]\"/>"
            "<CtrlSlider name=\"ModWheel\" rect=\"[x:30 y:0 w:20 h:80]\"/>"));
  VelmorinEditor& editor = MakeEditor();
  editor.LoadEditorRootCtrlSkin(false);
  ASSERT_NE(editor.GetPitchWheel(), nullptr);
  struct Case {
    uint16_t bend;
    uint16_t wheel;
    float pitch;
    float mod;
  };
  const Case cases[] = {
      {0, 0, 0.0f, 0.0f}, {8192, 64, 8191.0f / 16382.0f, 63.0f / 126.0f}, {16383, 127, 1.0f, 1.0f}};
  VMusic::VMIDIPartState* state = m_host->GetPartState(0);
  for (const Case& c : cases) {
    state->SetController(VMusic::VMIDIPartState::kPitchBendIndex, c.bend);
    state->SetController(1, c.wheel);
    editor.idle();
    EXPECT_FALSE(state->controllersChanged);
    EXPECT_FLOAT_EQ(editor.GetPitchWheel()->GetValueFloat(), c.pitch) << c.bend;
    EXPECT_FLOAT_EQ(editor.GetModWheel()->GetValueFloat(), c.mod) << c.wheel;
  }
}

TEST_F(EditorTest, HostChangesReachTheControlsAtIdleAndEditsReachTheHost) {
  m_host->SetParameters({"Cutoff"});
  m_host->WriteSkin(
      Panel("<CtrlKnob name=\"Cutoff\" rect=\"[x:0 y:0 w:40 h:40]\"/>"
            "<CtrlKnob name=\"CutoffMod\" rect=\"[x:50 y:0 w:40 h:40]\"/>"));
  VelmorinEditor& editor = MakeEditor();
  editor.LoadEditorRootCtrlSkin(false);
  VCtrl::Ctrl* knob = editor.GetMainControl(0);
  ASSERT_NE(knob, nullptr);
  m_host->parameters[0].value = 0.8f;
  editor.idle();
  EXPECT_FLOAT_EQ(knob->GetValueFloat(), 0.5f);  // not dirty: untouched
  m_host->GetParameter(0).SetDirty(true);
  editor.idle();
  EXPECT_FLOAT_EQ(knob->GetValueFloat(), 0.8f);
  EXPECT_FLOAT_EQ(editor.GetModControl(0)->GetValueFloat(), 0.8f);
  EXPECT_FALSE(m_host->GetParameter(0).IsDirty());

  // A gesture on the knob: the parameter changes through the host, the modulation control
  // follows.
  knob->SetValueFloat(0.3f);
  VCtrl::CtrlEvent event(VCtrl::CtrlEvent::kValueChanged, 0, 0, 0, 0, knob);
  editor.OnCtrlEvent(&event);
  ASSERT_EQ(m_host->edits.size(), 1u);
  EXPECT_EQ(m_host->edits[0].first, 0);
  EXPECT_FLOAT_EQ(m_host->edits[0].second, 0.3f);
  EXPECT_FLOAT_EQ(editor.GetModControl(0)->GetValueFloat(), 0.3f);
  // Back to the default: stored as the instrument's own value, and the host hears it.
  EXPECT_TRUE(editor.ResetParameterToDefault(knob));
  EXPECT_FLOAT_EQ(m_host->parameters[0].value, 0.5f);
  EXPECT_EQ(m_host->hostCalls.back(), "automate 0 0.500000");
}

}  // namespace
}  // namespace VPlugin
