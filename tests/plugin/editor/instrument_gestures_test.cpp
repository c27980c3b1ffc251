// The editor at work on the real instrument with its shipped skin and data folder, the
// recording interaction fake answering its questions and dialogs, and a host callback that
// records what the host hears: a drag as automation between begin and end edit (never from
// the audio thread), typed values in the parameters' units, the voice boxes, the preset
// buttons with their questions and broken files, the About panel, the options panel and the
// modulation defaults.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/toolkit/ctrl_knob.h"
#include "gui/toolkit/ctrl_popup_box.h"
#include "gui/toolkit/ctrl_value_box.h"
#include "gui/toolkit/editor_root.h"
#include "gui/views/ctrl_list_box.h"
#include "gui/views/ctrl_option_menu.h"
#include "gui/views/music/music_library.h"
#include "gui/views/preferences_panel.h"
#include "gui/views/views_library.h"
#include "platform/interaction.h"
#include "plugin/editor/instrument_with_editor.h"
#include "plugin/editor/velmorin_editor.h"
#include "plugin/instrument_fixture.h"
#include "plugin/velmorin.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;
using platform::Answer;
using platform::RecordingInteraction;
using VCtrl::CtrlEvent;

// What the host heard, and on which thread.
struct HostCall {
  // The opcode kept here is one of automate, begin edit and end edit, since RecordingHost stores
  // no others.
  int32_t opcode;
  int32_t index;
  float value;
  // Compared with the id of the test's own thread, which plays the window thread, to tell where an
  // edit was sent from.
  std::thread::id thread;
};
// The callback can be entered from a thread the test starts as well as from the test's own, so the
// list is touched only under this mutex.
std::mutex g_callsMutex;
std::vector<HostCall> g_calls;

// Answers the version question and keeps the three edit opcodes. Other requests get 0 and leave no
// entry, so the length of the list counts edits and nothing else.
intptr_t RecordingHost(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float value) {
  // 2400 is how a host of VST 2.4 reports itself.
  if (opcode == vst::audioMasterVersion) return 2400;
  if (opcode == vst::audioMasterAutomate || opcode == vst::audioMasterBeginEdit ||
      opcode == vst::audioMasterEndEdit) {
    std::lock_guard<std::mutex> lock(g_callsMutex);
    g_calls.push_back({opcode, index, value, std::this_thread::get_id()});
  }
  return 0;
}

// Reading empties the list: the swap under the lock hands over what was heard and leaves a fresh
// list behind. A test that needs the calls twice keeps the result, and a bare call just throws the
// earlier ones away.
std::vector<HostCall> TakeCalls() {
  std::lock_guard<std::mutex> lock(g_callsMutex);
  std::vector<HostCall> calls;
  calls.swap(g_calls);
  return calls;
}

// Start has to run before the other helpers, because they use the instrument and the editor it
// creates.
class InstrumentGestures : public editortest::InstrumentWithEditor {
 protected:
  void SetUp() override {
    InstrumentWithEditor::SetUp();
    // The list is global and outlives a test, so calls left by the one before would otherwise be
    // counted here.
    TakeCalls();
  }
  // Builds the instrument with the recording host and loads the skin. The presets are removed
  // before the instrument is constructed, so it comes up without them unless the test asks for
  // them.
  VelmorinEditor& Start(bool withPresets = false) {
    if (!withPresets) RemovePresets();
    m_synth = std::make_unique<Velmorin>(&RecordingHost);
    m_editor = dynamic_cast<VelmorinEditor*>(m_synth->getEditor());
    EXPECT_NE(m_editor, nullptr);
    m_editor->LoadEditorRootCtrlSkin(false);
    EXPECT_TRUE(m_editor->IsSkinLoaded()) << m_editor->GetSkinFailure();
    // Whatever the host was told during construction and skin loading is dropped, so a test's
    // counts start at zero.
    TakeCalls();
    return *m_editor;
  }
  // An unknown name fails with EXPECT rather than ASSERT, as the fatal form cannot be used in a
  // function that returns a value.
  int32_t Parameter(const char* name) {
    const int32_t p = m_synth->FindParameter(name);
    EXPECT_GE(p, 0) << name;
    return p;
  }
  std::string Display(int32_t p) {
    // Zero-filled, so the text ends properly even where the instrument writes nothing.
    char text[64] = {};
    m_synth->getParameterDisplay(p, text);
    return text;
  }
  // Hands the event straight to the editor without any mouse handling. It names just the type and
  // the control, so a test that reports a changed value sets it on the control first.
  void Send(VCtrl::Ctrl* ctrl, int32_t type) {
    ASSERT_NE(ctrl, nullptr);
    CtrlEvent event(type, 0, 0, 0, 0, ctrl);
    m_editor->OnCtrlEvent(&event);
  }
  // Types the text into the value entry box of the control and confirms it.
  void Type(VCtrl::Ctrl* ctrl, const std::string& text) {
    // The double click comes first because it ties the entry box to this control. The value change
    // sent from the box afterwards is what confirms the text.
    Send(ctrl, CtrlEvent::kDoubleClick);
    VCtrl::CtrlPopupBox* box = m_editor->GetValueEntryBox();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(box, nullptr);
    box->SetText(text.c_str());
    Send(box, CtrlEvent::kValueChanged);
  }
  fs::path Presets() const { return Data() / "Presets"; }
};

TEST_F(InstrumentGestures, ADragReachesTheHostAsOneGestureFromTheWindowThreadOnly) {
  VelmorinEditor& editor = Start();
  const int32_t cutoff = Parameter("Cutoff");
  auto* knob = dynamic_cast<VCtrl::CtrlKnob*>(editor.GetMainControl(cutoff));
  ASSERT_NE(knob, nullptr);
  // Starting in the middle leaves the drag room to change the value before it meets an end of the
  // range.
  m_synth->setParameter(cutoff, 0.5f);
  editor.idle();
  // The pointer goes from y 30 to 20 to 10 with x fixed, so the gesture has two separate moves
  // between press and release.
  knob->OnMouseDown(VFoundation::SPoint(20, 30), 0);
  knob->OnMouseMove(VFoundation::SPoint(20, 20), 0);
  knob->OnMouseMove(VFoundation::SPoint(20, 10), 0);
  knob->OnMouseUp(VFoundation::SPoint(20, 10), 0);
  const std::vector<HostCall> calls = TakeCalls();
  // Begin, one automate for each of the two moves, and end make four.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front().opcode, vst::audioMasterBeginEdit);
  EXPECT_EQ(calls.back().opcode, vst::audioMasterEndEdit);
  for (const HostCall& call : calls) {
    EXPECT_EQ(call.index, cutoff);
    EXPECT_EQ(call.thread, std::this_thread::get_id());
  }
  // The call just before the end is the last automate. Its value has to be the one the instrument
  // kept, or the host's recording would end somewhere else than the sound.
  EXPECT_EQ(calls[calls.size() - 2].opcode, vst::audioMasterAutomate);
  EXPECT_FLOAT_EQ(calls[calls.size() - 2].value, m_synth->getParameter(cutoff));
  EXPECT_FLOAT_EQ(knob->GetValueFloat(), m_synth->getParameter(cutoff));

  // A mapped controller moves the parameter on the audio thread: the host is not told from
  // there (the editor's knob follows at its idle instead).
  m_synth->setSampleRate(44100.0f);
  // The same length as the buffers processed below.
  m_synth->setBlockSize(64);
  m_synth->resume();
  vst::VstMidiEvent cc = plugintest::MidiEvent(0, 0xB0, 74, 10);  // Cutoff in the shipped map
  vst::VstEvents list{1, 0, {reinterpret_cast<vst::VstEvent*>(&cc), nullptr}};
  // A separate thread plays the audio thread, so a call sent from it would show up with another
  // thread id, and the event is handled by the block that follows it.
  std::thread audio([&] {
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    m_synth->processEvents(&list);
    m_synth->processReplacing(nullptr, outputs, 64);
  });
  // The join comes before the list is read, so the block is finished and a late call cannot be
  // missed.
  audio.join();
  EXPECT_TRUE(TakeCalls().empty());
  editor.idle();
  EXPECT_FLOAT_EQ(knob->GetValueFloat(), m_synth->getParameter(cutoff));
}

// A host that automates from a thread of its own while the editor idles on the window thread:
// whatever a write races with (the idle's look at the marks, its clearing of one), once the
// writes stop the next idle shows every written parameter's last value.
TEST_F(InstrumentGestures, AutomationFromTheHostsThreadDuringIdlesEndsShownByEveryKnob) {
  VelmorinEditor& editor = Start();
  const int32_t written[] = {Parameter("Cutoff"), Parameter("Flt Atk"), Parameter("Delay Mix")};
  vst::AEffect* effect = m_synth->getAeffect();
  for (int32_t round = 0; round < 20; ++round) {
    // Atomic because the host thread sets it while the window thread polls it.
    std::atomic<bool> done{false};
    std::thread host([&] {
      for (int32_t step = 0; step < 400; ++step) {
        for (const int32_t p : written) {
          // The remainder keeps the value between 0 and 1: step 10, parameter 4, round 2 gives 76
          // % 101, so 0.76. Each step moves it by 7 modulo 101, so no write repeats the one
          // before. The round shifts the last value too: for parameter 0 it is 0.66 in round 0 and
          // 0.67 in round 1, so a knob left over from the previous round is noticed.
          effect->setParameter(effect, p, static_cast<float>((step * 7 + p + round) % 101) / 100);
        }
      }
      done.store(true);
    });
    while (!done.load()) editor.idle();
    // After the join no more writes can come, so the single idle below has to be enough to bring
    // the knobs up to date.
    host.join();
    editor.idle();
    for (const int32_t p : written) {
      ASSERT_NE(editor.GetMainControl(p), nullptr) << p;
      ASSERT_FLOAT_EQ(editor.GetMainControl(p)->GetValueFloat(), effect->getParameter(effect, p))
          << "parameter " << p << ", round " << round;
    }
  }
}

// A reset returns the parameter to the default as one edit: the host hears the value once, the
// sound is marked modified and the knob follows at the editor's next idle.
TEST_F(InstrumentGestures, AResetSetsTheDefaultOnceAndTheKnobFollowsAtIdle) {
  VelmorinEditor& editor = Start();
  const int32_t cutoff = Parameter("Cutoff");
  VCtrl::Ctrl* knob = editor.GetMainControl(cutoff);
  ASSERT_NE(knob, nullptr);
  m_synth->setParameter(cutoff, 0.9f);
  editor.idle();
  // The mark is cleared after the parameter was moved, so that finding it set later can only be
  // due to the reset.
  m_synth->SetModified(false);
  TakeCalls();
  EXPECT_TRUE(editor.ResetParameterToDefault(knob));
  const std::vector<HostCall> calls = TakeCalls();
  // One automate and no begin or end around it, unlike a drag or a typed value.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].opcode, vst::audioMasterAutomate);
  EXPECT_EQ(calls[0].index, cutoff);
  EXPECT_EQ(calls[0].value, 0.5f);
  EXPECT_EQ(m_synth->getParameter(cutoff), 0.5f);
  EXPECT_TRUE(m_synth->IsModified());
  // The reset writes to the instrument alone. The knob still holds 0.9 until the idle fetches the
  // new value.
  EXPECT_FLOAT_EQ(knob->GetValueFloat(), 0.9f);
  editor.idle();
  EXPECT_FLOAT_EQ(knob->GetValueFloat(), 0.5f);
}

TEST_F(InstrumentGestures, TypedValuesInTheParametersUnitsSetWhatADragWould) {
  VelmorinEditor& editor = Start();
  struct Case {
    // The text typed is looked for through its displayed form: "12 st" has to appear as "+12.0 st"
    // somewhere in the parameter's display.
    const char* parameter;
    const char* typed;
    const char* shown;
  };
  // This machine's cutoff is a pitch in semitones.
  const Case cases[] = {{"Cutoff", "12 st", "+12.0 st"}, {"Attack", "250 ms", "250"}};
  for (const Case& c : cases) {
    const int32_t p = Parameter(c.parameter);
    VCtrl::Ctrl* knob = editor.GetMainControl(p);
    Type(knob, c.typed);
    // The typed text is in units, while this is the normalised value it became, which the second
    // half of the loop sets through the knob.
    const float typed = m_synth->getParameter(p);
    EXPECT_NE(Display(p).find(c.shown), std::string::npos) << c.typed << " shows " << Display(p);
    EXPECT_FLOAT_EQ(knob->GetValueFloat(), typed);
    // The same value dragged to gives the same parameter and text.
    const std::string shown = Display(p);
    // Moves the parameter away first, so the value found afterwards must have come from the knob
    // and not from the typing.
    m_synth->setParameter(p, 0.5f);
    knob->SetValueFloat(typed);
    Send(knob, CtrlEvent::kValueChanged);
    EXPECT_FLOAT_EQ(m_synth->getParameter(p), typed);
    EXPECT_EQ(Display(p), shown);
    // Taken inside the loop, so each case counts its own calls. The fourth is a lone automate,
    // because a value change sent without mouse handling opens no gesture.
    const std::vector<HostCall> calls = TakeCalls();
    ASSERT_EQ(calls.size(), 4u);  // begin, automate, end for the typed value; the drag's
    EXPECT_EQ(calls[0].opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(calls[1].opcode, vst::audioMasterAutomate);
    EXPECT_EQ(calls[2].opcode, vst::audioMasterEndEdit);
  }
}

TEST_F(InstrumentGestures, TextThatNamesNoValueKeepsTheParameter) {
  VelmorinEditor& editor = Start();
  const int32_t cutoff = Parameter("Cutoff");
  m_synth->setParameter(cutoff, 0.375f);
  const std::string before = Display(cutoff);
  VCtrl::Ctrl* knob = editor.GetMainControl(cutoff);
  // Besides words and blanks, the list has text that a number parser may accept but a parameter
  // must not take: nan and inf, 1e400 beyond a double, and 2e40 beyond a float, whose largest
  // value is about 3.4e38. The runs of 64 and 80 digits are too large for a float as well, and
  // also long for a text field.
  for (const std::string& bad :
       {std::string("abc"), std::string("nan"), std::string("NaN Hz"), std::string("inf"),
        std::string("-inf"), std::string("1e400"), std::string("2e40 Hz"), std::string(""),
        std::string("  "), std::string(64, '5'), std::string(80, '1') + " Hz"}) {
    Type(knob, bad);
    EXPECT_FLOAT_EQ(m_synth->getParameter(cutoff), 0.375f) << "\"" << bad << "\"";
    EXPECT_EQ(Display(cutoff), before) << bad;
  }
  // Refused text must not even open and close an empty gesture.
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(std::isfinite(knob->GetValueFloat()));
}

TEST_F(InstrumentGestures, EveryParametersOwnTextReadsBackToItsValue) {
  VelmorinEditor& editor = Start();
  for (int32_t p = 0; p < m_synth->GetNumParameters(); ++p) {
    VCtrl::Ctrl* knob = editor.GetMainControl(p);
    ASSERT_NE(knob, nullptr);
    // Both ends of the range and a point between them, since the ends are where rounding in the
    // text could push the value outside.
    for (const float value : {0.0f, 0.3f, 1.0f}) {
      m_synth->setParameter(p, value);
      const std::string shown = Display(p);
      // Moves away from the value under test, 0.0 and 0.3 to 0.8 and 1.0 to 0.1, so typed text
      // that was ignored would leave a different display.
      m_synth->setParameter(p, value < 0.5f ? 0.8f : 0.1f);
      Type(knob, shown);
      // Texts are compared rather than values: the display is rounded, so several nearby values
      // can share one text.
      EXPECT_EQ(Display(p), shown) << "parameter " << p;
    }
  }
}

TEST_F(InstrumentGestures, VoiceAndUnisonCountsKeepTheSound) {
  VelmorinEditor& editor = Start();
  const int32_t cutoff = Parameter("Cutoff");
  const int32_t reso = Parameter("Reso");
  // One parameter is set through its knob and the other by the host, so values from both sides
  // must outlast the change of counts.
  editor.GetMainControl(cutoff)->SetValueFloat(0.3f);
  Send(editor.GetMainControl(cutoff), CtrlEvent::kValueChanged);
  m_synth->setParameter(reso, 0.7f);
  const float cutoffValue = m_synth->getParameter(cutoff);
  const float resoValue = m_synth->getParameter(reso);
  VCtrl::Ctrl* voices = editor.GetNamedControl(7010);
  VCtrl::Ctrl* unison = editor.GetNamedControl(7011);
  ASSERT_NE(voices, nullptr);
  ASSERT_NE(unison, nullptr);
  voices->SetValueInt(4);
  Send(voices, CtrlEvent::kValueChanged);
  unison->SetValueInt(2);
  Send(unison, CtrlEvent::kValueChanged);
  EXPECT_EQ(m_synth->GetUnisonCount(), 2);
  // The box is checked against the count the instrument reports and not against the 4 that was
  // asked for, so a count the instrument adjusted must be shown as adjusted.
  EXPECT_EQ(voices->GetValueInt(), m_synth->GetVoiceCount());
  EXPECT_EQ(unison->GetValueInt(), m_synth->GetUnisonCount());
  EXPECT_FLOAT_EQ(m_synth->getParameter(cutoff), cutoffValue);
  EXPECT_FLOAT_EQ(m_synth->getParameter(reso), resoValue);
}

TEST_F(InstrumentGestures, MidiLearnTakesTheNextControllerFromTheAudioThread) {
  VelmorinEditor& editor = Start();
  m_synth->setSampleRate(44100.0f);
  m_synth->setBlockSize(64);
  m_synth->resume();
  // "Midi Learn" in the menu of the scale box of slot 3.
  VFoundation::CmdEvent learn(30, VFoundation::VValue(0), &editor);
  editor.OnCmdEvent(&learn);
  // The selection counts slots from 1, while the engine's assignments below count them from 0.
  EXPECT_EQ(editor.GetModSelection(), 3);
  // Controller 21 is not bound to the slot beforehand by the test; it is simply the next one to
  // arrive after the learn command.
  vst::VstMidiEvent cc = plugintest::MidiEvent(0, 0xB0, 21, 64);
  vst::VstEvents list{1, 0, {reinterpret_cast<vst::VstEvent*>(&cc), nullptr}};
  std::thread audio([&] {
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    m_synth->processEvents(&list);
    m_synth->processReplacing(nullptr, outputs, 64);
  });
  audio.join();
  // The pair (1, 2) is the scale of slot 3. The engine has the assignment as soon as the block is
  // done, before any idle has run.
  EXPECT_EQ(m_synth->GetEngine().GetModAssignment(1, 2), 21);
  // The box shows the learnt source at the next idle.
  editor.idle();
  EXPECT_STREQ(editor.GetNamedControl(5012)->GetText().CString(),
               editor.GetHost()->GetModulation().GetModSourceName(21).c_str());
}

TEST_F(InstrumentGestures, FactoryDefaultsBringBackTheShippedAssignments) {
  VelmorinEditor& editor = Start();
  VDSP::VDSPAdaptor& engine = m_synth->GetEngine();
  int32_t onVel = -1;
  ASSERT_TRUE(engine.FindModSource("OnVel", &onVel));
  // The test leans on the shipped data giving slot 1 the OnVel source, so that is checked before
  // anything is changed.
  ASSERT_EQ(engine.GetModAssignment(0, 0), onVel);
  VFoundation::CmdEvent choose(1, VFoundation::VValue(onVel + 1), &editor);
  editor.OnCmdEvent(&choose);
  // Without a real change here, the factory command would have nothing to bring back and the test
  // would prove nothing.
  ASSERT_EQ(engine.GetModAssignment(0, 0), onVel + 1);
  VFoundation::CmdEvent factory(38, VFoundation::VValue(0), &editor);
  editor.OnCmdEvent(&factory);
  EXPECT_EQ(engine.GetModAssignment(0, 0), onVel);
  EXPECT_STREQ(editor.GetNamedControl(5001)->GetText().CString(),
               editor.GetHost()->GetModulation().GetModSourceMenuName(0, 0, onVel).c_str());
}

// Puts the recording fake in place of the real dialogs for the length of each test, so questions
// are answered from its queues and can be read back in order.
class PresetGestures : public InstrumentGestures {
 protected:
  void SetUp() override {
    InstrumentGestures::SetUp();
    m_scope = std::make_unique<platform::ScopedInteraction>(&m_interaction);
  }
  void TearDown() override {
    // The base class is torn down while the fake is still installed, so a dialog raised during
    // that work would still be recorded.
    InstrumentGestures::TearDown();
    m_scope.reset();
  }
  // Reduces the recorded calls to their kinds in the order they were made, so a whole dialog
  // sequence can be compared at once.
  std::vector<RecordingInteraction::Kind> Kinds() const {
    std::vector<RecordingInteraction::Kind> kinds;
    for (const auto& call : m_interaction.Calls()) kinds.push_back(call.kind);
    return kinds;
  }
  // Read from the name box of the skin, so it tells what the user sees.
  std::string PresetName() { return m_editor->GetNamedControl(7009)->GetText().CString(); }

  // Declared before the scope that holds its address: members are destroyed in reverse order, so
  // the scope goes first.
  RecordingInteraction m_interaction;
  std::unique_ptr<platform::ScopedInteraction> m_scope;
};

using Kind = RecordingInteraction::Kind;

TEST_F(PresetGestures, LoadingAsksFirstOnlyWhenTheFlagIsSetAndTheSoundModified) {
  VelmorinEditor& editor = Start(true);
  const std::string bell = (Presets() / "13 Bell.preset").string();
  const std::string pluck = (Presets() / "12 Pluck.preset").string();
  const std::string saved = (Data() / "Saved.preset").string();
  struct Case {
    bool confirm;
    std::vector<Answer> answers;  // to the question
    // An empty list means no save dialog is expected, and a nullopt entry means the dialog is
    // opened and cancelled.
    std::vector<std::optional<std::string>> saveChoice;
    bool loads;
    std::vector<Kind> kinds;
  };
  const Case cases[] = {
      // Flag clear (as constructed): no question.
      {false, {}, {}, true, {Kind::kOpenFile}},
      // Cancel aborts; No loads without saving.
      {true, {Answer::kCancel}, {}, false, {Kind::kYesNoCancel}},
      {true, {Answer::kNo}, {}, true, {Kind::kYesNoCancel, Kind::kOpenFile}},
      // Yes saves first, and loads only when the save succeeded.
      {true, {Answer::kYes}, {std::nullopt}, false, {Kind::kYesNoCancel, Kind::kSaveFile}},
      {true, {Answer::kYes}, {saved}, true, {Kind::kYesNoCancel, Kind::kSaveFile, Kind::kOpenFile}},
  };
  for (const Case& c : cases) {
    editor.SetConfirmBeforeReplacing(c.confirm);
    // Every case starts from a modified sound, because a load in the previous case cleared the
    // mark.
    m_synth->setParameter(0, 0.123f);  // modified
    ASSERT_TRUE(m_synth->IsModified());
    m_interaction.Clear();
    for (Answer answer : c.answers) m_interaction.QueueAnswer(answer);
    for (const auto& path : c.saveChoice) m_interaction.QueuePath(Kind::kSaveFile, path);
    // Picks whichever of the two is not showing, so a load is seen as a change of name. Over the
    // five cases the targets run Bell, Pluck, Pluck, Bell, Bell, with the second and fourth
    // refused.
    const std::string& target = PresetName() == "13 Bell" ? pluck : bell;
    // Queued even where no load is expected: an open dialog shown by mistake would then get a
    // path, and the kinds would give it away.
    m_interaction.QueuePath(Kind::kOpenFile, target);
    Send(editor.GetNamedControl(7003), CtrlEvent::kValueChanged);
    EXPECT_EQ(Kinds(), c.kinds);
    if (c.loads) {
      EXPECT_EQ(PresetName(), fs::path(target).stem().string());
      EXPECT_FALSE(m_synth->IsModified());
      EXPECT_EQ(editor.GetPresetPath(), target);
    } else {
      EXPECT_TRUE(m_synth->IsModified());
    }
    // Only the case with a real save path gets here, where the first two calls are the question
    // and then the save dialog.
    if (!c.saveChoice.empty() && c.saveChoice.front()) {
      EXPECT_TRUE(fs::exists(*c.saveChoice.front()));
      const std::vector<RecordingInteraction::Call> calls = m_interaction.Calls();
      EXPECT_EQ(calls[0].title, "Confirm:");
      EXPECT_EQ(calls[0].text, "Do you want to save your preset?");
      EXPECT_EQ(calls[1].text, "Save Preset");
    }
    m_interaction.QueuePath(Kind::kOpenFile, std::nullopt);  // nothing left behind
    m_interaction.Clear();
  }
}

TEST_F(PresetGestures, SteppingWrapsAndACancelledSaveKeepsTheMark) {
  VelmorinEditor& editor = Start(true);
  EXPECT_EQ(PresetName(), "00 Init");
  // Stepping back from the first preset wraps to the last, and stepping forward from there returns
  // to the first.
  Send(editor.GetNamedControl(7006), CtrlEvent::kValueChanged);  // PresetPrev
  EXPECT_EQ(PresetName(), "16 Wind FX");
  EXPECT_EQ(editor.GetPresetPath(), (Presets() / "16 Wind FX.preset").string());
  Send(editor.GetNamedControl(7005), CtrlEvent::kValueChanged);  // PresetNext
  EXPECT_EQ(PresetName(), "00 Init");

  m_synth->setParameter(0, 0.9f);
  m_interaction.QueuePath(Kind::kSaveFile, std::nullopt);
  Send(editor.GetNamedControl(7004), CtrlEvent::kValueChanged);  // PresetSave, cancelled
  EXPECT_TRUE(m_synth->IsModified());
  EXPECT_EQ(Kinds(), std::vector<Kind>{Kind::kSaveFile});

  // A save chosen in another folder: the preset path and the bank follow it.
  fs::create_directories(Data() / "Mine");
  const std::string mine = (Data() / "Mine" / "Bright.preset").string();
  m_interaction.QueuePath(Kind::kSaveFile, mine);
  Send(editor.GetNamedControl(7004), CtrlEvent::kValueChanged);
  EXPECT_FALSE(m_synth->IsModified());
  EXPECT_EQ(PresetName(), "Bright");
  EXPECT_EQ(editor.GetPresetPath(), mine);
  // The bank now lists the new folder, which holds nothing but the file just saved.
  EXPECT_EQ(m_synth->GetBank().GetPresetCount(), 1);
}

TEST_F(PresetGestures, ABrokenPresetFileLeavesTheSoundAndSaysWhy) {
  VelmorinEditor& editor = Start(true);
  std::string good;
  ASSERT_TRUE(ReadWholeFile((Presets() / "13 Bell.preset").string(), &good));
  const fs::path broken = Data() / "Broken";
  fs::create_directories(broken);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each case fails in its own way: no content, a document cut in half, stray bytes, well-formed
  // text holding a bank instead of a preset, and 20000 opening brackets. The binary case passes
  // its length, 3 + 6 + 2 = 11, because it starts with a zero byte at which a plain C string would
  // end.
  const Case cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() / 2)},
      {"binary", std::string("\x00\xff\xfe<root>\x01\x02", 11)},
      {"bank", "<root><SynthBank name=\"b\"/></root>"},
      {"deep", std::string(20000, '<')},
  };
  // Moves the sound off its initial state, so a failed load that fell back to the initial sound
  // would be noticed as well.
  m_synth->setParameter(Parameter("Cutoff"), 0.3125f);
  // The written preset serves as a fingerprint of the sound and is compared as a whole after each
  // failed load.
  const std::string before = m_synth->WritePreset(false);
  for (const Case& c : cases) {
    const fs::path file = broken / (std::string(c.name) + ".preset");
    std::ofstream(file, std::ios::binary) << c.bytes;
    m_interaction.Clear();
    m_interaction.QueuePath(Kind::kOpenFile, file.string());
    EXPECT_FALSE(editor.LoadPreset()) << c.name;
    EXPECT_EQ(m_synth->WritePreset(false), before) << c.name;
    EXPECT_EQ(PresetName(), "00 Init") << c.name;
    const std::vector<RecordingInteraction::Call> calls = m_interaction.Calls();
    // The file dialog and then the alert, whose text has to name the file.
    ASSERT_EQ(calls.size(), 2u) << c.name;
    EXPECT_EQ(calls[1].kind, Kind::kAlert);
    EXPECT_NE(calls[1].text.find(std::string(c.name) + ".preset"), std::string::npos);
  }
  // A file that vanished between the dialog and the load.
  m_interaction.Clear();
  m_interaction.QueuePath(Kind::kOpenFile, (broken / "gone.preset").string());
  EXPECT_FALSE(editor.LoadPreset());
  EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::kOpenFile, Kind::kAlert}));
}

TEST_F(PresetGestures, AboutLoadsOnceAndOptionsShowARebuiltPanel) {
  VelmorinEditor& editor = Start();
  VCtrl::Ctrl* about = editor.GetNamedControl(7002);
  Send(about, CtrlEvent::kValueChanged);
  // The second click must reuse the panel, which is why the load count below stays at 1.
  Send(about, CtrlEvent::kValueChanged);
  EXPECT_EQ(editor.GetAboutLoadCount(), 1);
  VCtrl::CtrlPanel* panel = editor.GetAboutPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_EQ(panel->GetParent(), editor.GetCtrlRoot());
  for (int32_t id : {7014, 7015, 7016}) {
    auto* list = dynamic_cast<VCtrl::CtrlListBox*>(editor.GetAboutControl(id));
    ASSERT_NE(list, nullptr) << id;
    EXPECT_GT(list->GetItemCount(), 0) << id;
    EXPECT_FALSE(list->IsEnabled());
  }
  ASSERT_NE(editor.GetAboutControl(7017), nullptr);
  // A press on the panel hides it without discarding it: the next click on the button shows it
  // again with the load count unchanged.
  Send(panel, CtrlEvent::kMouseDown);
  EXPECT_FALSE(panel->IsVisible());
  Send(about, CtrlEvent::kValueChanged);
  EXPECT_TRUE(panel->IsVisible());
  EXPECT_EQ(editor.GetAboutLoadCount(), 1);

  VCtrl::Ctrl* options = editor.GetNamedControl(7019);
  ASSERT_NE(options, nullptr);
  VCtrl::CtrlPreferencesPanel* preferences = editor.GetPreferencesPanel();
  // Ends on true, so the panel is showing when the clicks further down begin and the first of them
  // hides it.
  for (const bool on : {true, false, true}) {
    options->SetValueBool(on);
    Send(options, CtrlEvent::kValueChanged);
    EXPECT_EQ(preferences->IsVisible(), on);
    EXPECT_EQ(preferences->IsEnabled(), on);
  }
  EXPECT_EQ(preferences->GetParent(), editor.GetCtrlRoot());
  EXPECT_EQ(preferences->GetId(), 9008);
  EXPECT_EQ(preferences->GetRect(), VFoundation::SRect(290, 54, 450, 275));
  EXPECT_GT(preferences->GetChildCount(), 0);

  // The shipped skin's button, clicked: it stays down while the preferences show.
  for (const bool shown : {false, true, false}) {
    // A real press and release this time, so the button flips its own value, where the loop above
    // set it by hand.
    options->OnMouseDown(VFoundation::SPoint(5, 5), 0);
    options->OnMouseUp(VFoundation::SPoint(5, 5), 0);
    EXPECT_EQ(preferences->IsVisible(), shown);
    EXPECT_EQ(options->GetValueBool(), shown);
  }
}

// Makes the folder refuse new files, for root as well (immutable); false when the file
// system cannot.
bool MakeUnwritable(const fs::path& folder, bool unwritable) {
  // The mode cannot change while the folder is immutable: it changes outside that state.
  std::error_code error;
  // Taking away the write permission is enough for ordinary users. Root is not held back by mode
  // bits, hence the immutable flag below.
  if (unwritable) fs::permissions(folder, fs::perms(0555), error);
  bool done = !error;
  if (geteuid() == 0) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes and the others are
    // written back as they were. If the mode change or this read failed, nothing is written.
    done = done && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = unwritable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
  }
  // The mode is restored after the flag has been cleared, for the reason given at the top.
  if (!unwritable) fs::permissions(folder, fs::perms(0755), error);
  return done && !error;
}

TEST_F(PresetGestures, SavedModulationDefaultsSurviveAnUnwritableFolder) {
  VelmorinEditor& editor = Start();
  const fs::path settings = Data() / "Settings";
  const fs::path defaults = settings / "defaultmodsources.xml";
  // Known content, so that the file can be shown to be unchanged to the last byte after the failed
  // save.
  std::ofstream(defaults) << "<root/>\n";
  VDSP::VDSPGraphRoot* root = m_synth->GetEngine().GetRoot();
  ASSERT_NE(root, nullptr);
  const int32_t sources = m_synth->GetEngine().GetModSourceCount();
  ASSERT_GT(sources, 130);
  m_synth->GetEngine().SetModAssignment(0, 0, 130);

  if (!MakeUnwritable(settings, true)) {
    // The attempt may have got halfway, with the mode changed but not the flag, so it is undone
    // before the test is skipped.
    MakeUnwritable(settings, false);
    GTEST_SKIP() << "the folder cannot be made read-only";
  }
  VFoundation::CmdEvent save(36, VFoundation::VValue(0), &editor);
  editor.OnCmdEvent(&save);
  // Made writable again before the first check, because a failing ASSERT returns at once and would
  // leave a folder that cannot be cleaned up.
  MakeUnwritable(settings, false);
  std::string kept;
  ASSERT_TRUE(ReadWholeFile(defaults.string(), &kept));
  EXPECT_EQ(kept, "<root/>\n");
  ASSERT_EQ(Kinds(), std::vector<Kind>{Kind::kAlert});
  EXPECT_NE(m_interaction.Calls()[0].text.find("defaultmodsources.xml"), std::string::npos);

  m_interaction.Clear();
  // The same command again, now with a writable folder: it has to succeed without a word to the
  // user.
  editor.OnCmdEvent(&save);
  EXPECT_TRUE(Kinds().empty());
  ASSERT_TRUE(ReadWholeFile(defaults.string(), &kept));
  EXPECT_NE(kept.find("modsources"), std::string::npos);
  // The menus were rebuilt: slot 1's new default is bracketed.
  const std::string name = m_editor->GetHost()->GetModulation().GetModSourceMenuName(0, 0, 130);
  EXPECT_EQ(name.front(), '[');
  // This call counts slots from 1, whereas the name above was asked for with slot index 0; both
  // mean slot 1.
  VCtrl::CtrlOptionMenu* menu = editor.GetModMenu(0, 1);
  bool found = false;
  for (int32_t i = 0; i < menu->GetItemCount(); ++i) {
    // The entry is searched for by its text, so the test does not depend on where the menu places
    // it.
    found = found || name == menu->GetItemAt(i)->GetText().CString();
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace VPlugin
