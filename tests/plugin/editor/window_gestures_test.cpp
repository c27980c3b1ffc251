// The editor on the real instrument with its shipped skin, played as a musician plays it: every
// gesture is a window event handed to the editor's root as the X layer hands it over (presses,
// releases, double clicks, wheel turns and moves at window points), and typed text goes through
// the line edit the root opens (a fake without a window). Covered: the voice and unison counts
// (held notes survive a gesture that keeps the count and one that changes it, the sustain's
// too; drag, wheel and typed counts, a typed count limited to the range), renaming the preset
// (a long name kept whole, its start shown), the modulation menus inside the window (closed by
// a press outside or Escape), the Options panel's contrast, the display's curves, values the
// host or the MIDI map writes while the editor stands, the names the info box shows, refused typed
// values, bare typed numbers in the knob's unit, the entry's rectangle painted again, a selector
// turned one choice a wheel notch, saving with the dialogs on screen answered by a user's keys and
// clicks, and the window offsets a host sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dsp/engine/voice_index_pool.h"
#include "dsp/harness/module_conformance.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/ctrl_plot.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/ctrl_value_box.h"
#include "gui/toolkit/editor_root.h"
#include "gui/toolkit/fake_line_edit.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/toolkit/window.h"
#include "gui/toolkit/window_root.h"
#include "gui/views/ctrl_option_menu.h"
#include "gui/views/ctrl_popup_menu.h"
#include "gui/views/dialogs.h"
#include "gui/views/preferences_panel.h"
#include "platform/gui/canvas.h"
#include "platform/gui/task_queue.h"
#include "platform/gui/text.h"
#include "platform/gui/window_port.h"
#include "plugin/editor/instrument_with_editor.h"
#include "plugin/editor/velmorin_editor.h"
#include "plugin/instrument_fixture.h"
#include "plugin/velmorin.h"
#include "plugin/vst/aeffect.h"

namespace VPlugin {
namespace {

using platform::gui::Event;
using toolkittest::FakeLineEdit;

constexpr int32_t kBlock = 512;

// The relative luminance of a colour (0xAARRGGBB, alpha ignored), as contrast ratios use it.
double Luminance(uint32_t pixel) {
  const auto channel = [](uint32_t value) {
    const double c = static_cast<double>(value & 0xffu) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(pixel >> 16) + 0.7152 * channel(pixel >> 8) + 0.0722 * channel(pixel);
}

double Contrast(uint32_t a, uint32_t b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A key pressed and released, as a window hands the two events over.
template <typename Window>
void PressKey(Window* window, int32_t key) {
  Event event;
  event.kind = Event::kKeyDown;
  event.key = key;
  window->HandleEvent(event);
  event.kind = Event::kKeyUp;
  window->HandleEvent(event);
}

class WindowGestures : public editortest::InstrumentWithEditor {
 protected:
  void SetUp() override {
    InstrumentWithEditor::SetUp();
    m_synth = std::make_unique<Velmorin>(&plugintest::VersionHost);
    m_editor = dynamic_cast<VelmorinEditor*>(m_synth->getEditor());
    ASSERT_NE(m_editor, nullptr);
    ASSERT_NO_THROW(m_editor->LoadEditorRootCtrlSkin(false));
    ASSERT_TRUE(m_editor->IsSkinLoaded()) << m_editor->GetSkinFailure();
    m_root = m_editor->GetCtrlRoot();
    auto port = std::make_unique<toolkittest::RecordingPort>();
    m_port = port.get();
    m_root->OpenPort(std::move(port));
    m_synth->setSampleRate(44100.0f);
    m_synth->setBlockSize(kBlock);
    m_synth->resume();
  }
  // --- the window's events ---
  void Post(Event::Kind kind, int32_t x, int32_t y, int32_t button = 1, int32_t wheel = 0) {
    Event event = toolkittest::MouseEvent(kind, x, y, button);
    event.wheel = wheel;
    m_root->HandleEvent(event);
  }
  void Move(int32_t x, int32_t y) { Post(Event::kMouseMove, x, y); }
  void Click(int32_t x, int32_t y) {
    Move(x, y);
    Post(Event::kButtonDown, x, y);
    Post(Event::kButtonUp, x, y);
  }
  // As the X layer reports a double click: the first click, then the second press as a
  // double click, then its release.
  void DoubleClick(int32_t x, int32_t y) {
    Click(x, y);
    Post(Event::kDoubleClick, x, y);
    Post(Event::kButtonUp, x, y);
  }
  // Raw wheel units: 120 a notch, positive away from the user.
  void Wheel(int32_t x, int32_t y, int32_t units) {
    Move(x, y);
    Post(Event::kWheel, x, y, 0, units);
  }
  void Key(int32_t key) { PressKey(m_root, key); }
  void Drag(int32_t x, int32_t y0, int32_t y1) {
    Move(x, y0);
    Post(Event::kButtonDown, x, y0);
    for (int32_t y = y0; y != y1; y += y1 > y0 ? 1 : -1) Move(x, y);
    Move(x, y1);
    Post(Event::kButtonUp, x, y1);
  }
  // Types into the edit the last double click opened and ends it with the key.
  void Type(const std::string& text, int32_t key = platform::gui::kKeyReturn) {
    FakeLineEdit* edit = FakeLineEdit::Open();
    ASSERT_NE(edit, nullptr) << "no edit is open";
    edit->Model().SelectAll();
    edit->Type(text);
    edit->Key(key);
  }

  // Double-clicks the control's point and types into the entry it opens.
  void TypeInto(const VFoundation::SPoint& at, const std::string& text,
                int32_t key = platform::gui::kKeyReturn) {
    DoubleClick(at.x, at.y);
    Type(text, key);
  }

  VCtrl::Ctrl* Find(const char* name) { return m_root->FindChildByName(name, true); }
  VFoundation::SPoint Centre(const char* name) {
    VCtrl::Ctrl* ctrl = Find(name);
    EXPECT_NE(ctrl, nullptr) << name;
    if (ctrl == nullptr) return {};
    const VFoundation::SPoint at = ctrl->GetAbsolutePosition();
    return VFoundation::SPoint(at.x + ctrl->GetWidth() / 2, at.y + ctrl->GetHeight() / 2);
  }
  std::string Info() { return m_editor->GetInfoBox()->GetText().CString(); }

  // --- the counts ---
  // A gesture on a count box and the counts the instrument holds after it.
  struct CountGesture {
    const char* gesture;
    std::function<void()> play;
    int32_t voices;
    int32_t unison;
  };
  // Eight voices without unison, in the instrument and in the boxes, before the gestures.
  void StartAtEightVoices() {
    m_synth->SetVoiceCount(8);
    m_synth->SetUnisonCount(1);
    m_editor->RefreshPresetDisplay();
  }

  // --- the sound ---
  // The keys on or off on the channel (0 to 15), at velocity 100 unless velocities are given.
  void Notes(bool on, std::vector<int32_t> keys, int32_t channel = 0,
             std::vector<int32_t> velocities = {}) {
    std::vector<vst::VstMidiEvent> midi(keys.size());
    vst::VstEvents list{};
    for (size_t i = 0; i < keys.size(); ++i) {
      midi[i] = plugintest::MidiEvent(
          0, static_cast<uint8_t>((on ? 0x90 : 0x80) | channel), static_cast<uint8_t>(keys[i]),
          static_cast<uint8_t>(i < velocities.size() ? velocities[i] : 100));
    }
    // The list holds two event pointers; the chord goes in lists of two.
    for (size_t i = 0; i < keys.size(); i += 2) {
      list.numEvents = static_cast<int32_t>(std::min<size_t>(2, keys.size() - i));
      list.events[0] = reinterpret_cast<vst::VstEvent*>(&midi[i]);
      list.events[1] =
          i + 1 < keys.size() ? reinterpret_cast<vst::VstEvent*>(&midi[i + 1]) : nullptr;
      m_synth->processEvents(&list);
      Render(1);
    }
  }
  // The sustain pedal (controller 64) at the value, on channel 0, and one block.
  void Pedal(int32_t value) { Controller(64, value); }
  // The controller at the value, on channel 0, and one block.
  void Controller(int32_t number, int32_t value) {
    vst::VstMidiEvent midi =
        plugintest::MidiEvent(0, 0xB0, static_cast<uint8_t>(number), static_cast<uint8_t>(value));
    vst::VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<vst::VstEvent*>(&midi);
    m_synth->processEvents(&list);
    Render(1);
  }
  // Renders the blocks; answers the RMS of the last `measured` of them (the last one alone by
  // default).
  float Render(int32_t blocks, int32_t measured = 1) {
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    double sum = 0.0;
    for (int32_t b = 0; b < blocks; ++b) {
      m_synth->processReplacing(nullptr, outputs, kBlock);
      if (b < blocks - measured) continue;
      for (int32_t i = 0; i < kBlock; ++i) sum += left[i] * left[i] + right[i] * right[i];
    }
    return static_cast<float>(std::sqrt(sum / (2.0 * kBlock * std::min(measured, blocks))));
  }

  // The voices' start phases and the machine's random sources take their seeds from one fixed
  // sequence for the whole test, so that its levels are the same in every run: the unison
  // voices of a note start at phases drawn from the clock, and how they add up sets the
  // chord's level.
  const VDSP::harness::RepeatableSeeds m_seeds;
  toolkittest::FakeLineEditFactory m_edits;
  VCtrl::CtrlRootVstGui* m_root = nullptr;
  toolkittest::RecordingPort* m_port = nullptr;
};

TEST_F(WindowGestures, AGestureThatKeepsTheCountKeepsTheHeldChordSounding) {
  const VFoundation::SPoint voices = Centre("VoiceCount");
  const int32_t count = m_synth->GetVoiceCount();
  struct Case {
    const char* gesture;
    std::function<void()> play;
  };
  const Case cases[] = {
      // A smooth wheel's quarter notch, a drag shorter than a step, the count typed again.
      {"quarter notch", [&] { Wheel(voices.x, voices.y, 30); }},
      {"short drag", [&] { Drag(voices.x, voices.y, voices.y - 3); }},
      {"same count typed", [&] { TypeInto(voices, std::to_string(count)); }},
      // The instrument itself keeps its engine for a count it already has.
      {"same counts set",
       [&] {
         m_synth->SetVoiceCount(count);
         m_synth->SetUnisonCount(m_synth->GetUnisonCount());
       }},
  };
  for (const Case& c : cases) {
    Notes(true, {60, 64, 67});
    const float before = Render(20);
    ASSERT_GT(before, 1e-3f) << c.gesture;
    c.play();
    EXPECT_EQ(m_synth->GetVoiceCount(), count) << c.gesture;
    EXPECT_GT(Render(2), 0.5f * before) << c.gesture << ": the chord stopped";
    Notes(false, {60, 64, 67});
    Render(200);
  }
}

// A changed count rebuilds the voices: the chord held through it starts again in the new
// voices (each key on its channel, with its velocity, as many voices as the unison asks for),
// and the note-offs that come after the change release it.
TEST_F(WindowGestures, AChangedCountKeepsTheHeldChordSoundingUntilItsKeysAreLifted) {
  const VFoundation::SPoint voices = Centre("VoiceCount");
  const VFoundation::SPoint unison = Centre("UnisonCount");
  StartAtEightVoices();
  const CountGesture cases[] = {
      {"a notch up", [&] { Wheel(voices.x, voices.y, 120); }, 9, 1},
      {"two notches down", [&] { Wheel(voices.x, voices.y, -240); }, 7, 1},
      {"a drag of two steps up", [&] { Drag(voices.x, voices.y, voices.y - 17); }, 9, 1},
      {"12 typed", [&] { TypeInto(voices, "12"); }, 12, 1},
      {"a unison notch up", [&] { Wheel(unison.x, unison.y, 120); }, 12, 2},
      {"unison 3 typed", [&] { TypeInto(unison, "3"); }, 12, 3},
      {"a unison notch down", [&] { Wheel(unison.x, unison.y, -120); }, 12, 2},
  };
  const std::vector<int32_t> chord = {60, 64, 67};
  const std::vector<int32_t> velocities = {100, 70, 40};
  constexpr int32_t kChannel = 2;
  for (const CountGesture& c : cases) {
    Notes(true, chord, kChannel, velocities);
    // Levels over several blocks, so that no single block's wobble decides.
    const float before = Render(20, 10);
    ASSERT_GT(before, 1e-3f) << c.gesture;
    c.play();
    ASSERT_EQ(m_synth->GetVoiceCount(), c.voices) << c.gesture;
    ASSERT_EQ(m_synth->GetUnisonCount(), c.unison) << c.gesture;
    EXPECT_GT(Render(20, 20), 0.5f * before) << c.gesture << ": the chord stopped";
    // Every key of the chord plays in as many voices as the unison count asks for.
    const VDSP::VVoiceIndexPool& pool = m_synth->GetEngine().GetRoot()->GetMidiRoot()->GetPool();
    std::map<int32_t, int32_t> playing;
    for (int32_t i = 0; i < pool.GetNoteCount(); ++i) {
      const VDSP::VVoiceNoteRecord& note = pool.GetNote(i);
      const auto key = std::find(chord.begin(), chord.end(), note.key);
      ASSERT_NE(key, chord.end()) << c.gesture << ": key " << note.key;
      EXPECT_EQ(note.channel, kChannel) << c.gesture;
      EXPECT_EQ(note.velocity, velocities[static_cast<size_t>(key - chord.begin())]) << c.gesture;
      if (note.voice >= 0) ++playing[note.key];
    }
    for (int32_t key : chord) EXPECT_EQ(playing[key], c.unison) << c.gesture << ": key " << key;
    Notes(false, chord, kChannel);
    EXPECT_EQ(pool.GetNoteCount(), 0) << c.gesture << ": a note was left held";
    EXPECT_LT(Render(400), 1e-5f) << c.gesture << ": the chord was not released";
  }
}

// Notes the sustain pedal (controller 64) keeps after their keys were lifted sound on through
// a changed count, and lifting the pedal then releases them.
TEST_F(WindowGestures, AChangedCountKeepsTheNotesTheSustainHolds) {
  const VFoundation::SPoint voices = Centre("VoiceCount");
  m_synth->SetVoiceCount(8);
  m_editor->RefreshPresetDisplay();
  Pedal(127);
  Notes(true, {60, 64, 67});
  const float before = Render(20);
  Notes(false, {60, 64, 67});
  ASSERT_GT(Render(20), 0.5f * before) << "the sustain did not hold the chord";
  Wheel(voices.x, voices.y, 120);
  ASSERT_EQ(m_synth->GetVoiceCount(), 9);
  EXPECT_GT(Render(20), 0.5f * before) << "the chord stopped";
  const VDSP::VVoiceIndexPool& pool = m_synth->GetEngine().GetRoot()->GetMidiRoot()->GetPool();
  ASSERT_EQ(pool.GetNoteCount(), 3);
  for (int32_t i = 0; i < pool.GetNoteCount(); ++i) {
    EXPECT_TRUE(pool.GetNote(i).releasedUnderSustain) << pool.GetNote(i).key;
  }
  Pedal(0);
  EXPECT_LT(Render(400), 1e-5f) << "lifting the sustain did not release the chord";
}

TEST_F(WindowGestures, TheCountsChangeByDragWheelAndTypedNumbers) {
  const VFoundation::SPoint voices = Centre("VoiceCount");
  const VFoundation::SPoint unison = Centre("UnisonCount");
  VCtrl::Ctrl* voiceBox = m_editor->GetNamedControl(VelmorinEditor::kIdVoiceCount);
  StartAtEightVoices();
  // The entry a double click opens holds the count the box shows.
  DoubleClick(voices.x, voices.y);
  FakeLineEdit* entry = FakeLineEdit::Open();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Text(64), "8");
  entry->Key(platform::gui::kKeyEscape);
  // A typed count beyond the box's range is limited to it, as a knob limits a typed value.
  const auto most = static_cast<int32_t>(static_cast<VCtrl::CtrlValueBox*>(voiceBox)->GetMaximum());
  ASSERT_GT(most, 16);
  const CountGesture cases[] = {
      {"a notch up", [&] { Wheel(voices.x, voices.y, 120); }, 9, 1},
      {"two notches down", [&] { Wheel(voices.x, voices.y, -240); }, 7, 1},
      {"a drag of two steps up", [&] { Drag(voices.x, voices.y, voices.y - 17); }, 9, 1},
      {"16 typed", [&] { TypeInto(voices, "16"); }, 16, 1},
      {"0x10 refused", [&] { TypeInto(voices, "0x10"); }, 16, 1},
      {"4.5 refused", [&] { TypeInto(voices, "4.5"); }, 16, 1},
      {"one more than the most", [&] { TypeInto(voices, std::to_string(most + 1)); }, most, 1},
      {"0 typed", [&] { TypeInto(voices, "0"); }, 1, 1},
      {"twelve digits", [&] { TypeInto(voices, "999999999999"); }, most, 1},
      {"16 typed again", [&] { TypeInto(voices, " 16 "); }, 16, 1},
      {"Escape drops the typed count", [&] { TypeInto(voices, "4", platform::gui::kKeyEscape); },
       16, 1},
      {"a unison notch up", [&] { Wheel(unison.x, unison.y, 120); }, 16, 2},
      {"unison typed", [&] { TypeInto(unison, "4"); }, 16, 4},
      {"unison 9 limited", [&] { TypeInto(unison, "9"); }, 16, 8},
      {"unison -2 limited", [&] { TypeInto(unison, "-2"); }, 16, 1},
  };
  for (const CountGesture& c : cases) {
    c.play();
    EXPECT_EQ(m_synth->GetVoiceCount(), c.voices) << c.gesture;
    EXPECT_EQ(m_synth->GetUnisonCount(), c.unison) << c.gesture;
    EXPECT_EQ(m_synth->GetEngine().GetVoices(), c.voices) << c.gesture;
    EXPECT_EQ(voiceBox->GetText().CString(), std::to_string(c.voices)) << c.gesture;
    EXPECT_EQ(FakeLineEdit::Open(), nullptr) << c.gesture << ": the entry stayed open";
  }
  // A refused count says why.
  TypeInto(voices, "many");
  EXPECT_EQ(Info(), "Polyphony (not a value)");
}

TEST_F(WindowGestures, ThePresetIsRenamedInPlace) {
  const VFoundation::SPoint name = Centre("PresetName");
  const std::string before = m_synth->GetPresetName();
  // Escape leaves the name; Return takes the typed one.
  TypeInto(name, "Not this", platform::gui::kKeyEscape);
  EXPECT_EQ(m_synth->GetPresetName(), before);
  TypeInto(name, "Night Pad");
  EXPECT_EQ(m_synth->GetPresetName(), "Night Pad");
  EXPECT_STREQ(Find("PresetName")->GetText().CString(), "Night Pad");

  // A name longer than the box holds is kept whole, and the box shows its start: the capitals
  // that begin it, not the row of dots in its middle.
  const std::string longName = "WIDE" + std::string(90, '.') + "END";
  TypeInto(name, longName);
  EXPECT_EQ(m_synth->GetPresetName(), longName);
  EXPECT_EQ(Find("PresetName")->GetText().CString(), longName);
  VCtrl::Ctrl* box = Find("PresetName");
  const VFoundation::SPoint at = box->GetAbsolutePosition();
  m_root->Paint(VFoundation::SRect(0, 0, m_root->GetWidth(), m_root->GetHeight()));
  const platform::gui::Canvas* canvas = m_root->GetBackBuffer();
  ASSERT_NE(canvas, nullptr);
  int32_t upperInk = 0;  // the box's text colour in the upper half of its first 30 pixels
  for (int32_t y = at.y + 2; y < at.y + box->GetHeight() / 2; ++y) {
    for (int32_t x = at.x + 1; x < at.x + 30; ++x) {
      if (((canvas->PixelAt(x, y) >> 8) & 0xffu) > 120u) ++upperInk;
    }
  }
  EXPECT_GT(upperInk, 5);
}

TEST_F(WindowGestures, EveryModulationMenuOpensInsideTheWindowWithWholeItems) {
  const int32_t width = m_root->GetWidth();
  const int32_t height = m_root->GetHeight();
  for (int32_t row = 0; row < 2; ++row) {
    for (int32_t s = 1; s <= 8; ++s) {
      const std::string name = (row == 0 ? "Source" : "Scale") + std::to_string(s);
      const VFoundation::SPoint at = Centre(name.c_str());
      Click(at.x, at.y);
      VCtrl::CtrlOptionMenu* menu = m_editor->GetModMenu(row, s);
      ASSERT_NE(menu, nullptr) << name;
      ASSERT_EQ(menu->GetParent(), m_root) << name << " did not open";
      const VFoundation::SRect r = menu->GetRect();
      EXPECT_GE(r.x, 0) << name;
      EXPECT_GE(r.y, 0) << name;
      EXPECT_LE(r.x + r.width, width) << name;
      EXPECT_LE(r.y + r.height, height) << name;
      // A column holds its widest text, "Save As Defaults" among them.
      auto* style = dynamic_cast<VCtrl::CtrlPopUpMenuStyle*>(menu->GetStyle());
      VApplication::VFont* font = style != nullptr && style->GetFont() != nullptr
                                      ? style->GetFont()
                                      : VApplication::VFont::GetDefaultFont();
      const int32_t column = r.width / menu->GetColumns();
      for (int32_t i = 0; i < menu->GetItemCount(); ++i) {
        const char* text = menu->GetItemAt(i)->GetText().CString();
        EXPECT_LE(font->GetTextFont()->Measure(text).width + 8, column) << name << ": " << text;
      }
      // A press outside closes it, and so does Escape; neither chooses anything.
      const int32_t assigned = m_synth->GetEngine().GetModAssignment(row, s - 1);
      if (s % 2 == 0) {
        Click(5, height - 5);
      } else {
        Key(platform::gui::kKeyEscape);
      }
      EXPECT_EQ(menu->GetParent(), nullptr) << name;
      EXPECT_EQ(m_synth->GetEngine().GetModAssignment(row, s - 1), assigned) << name;
    }
  }
}

TEST_F(WindowGestures, EveryTextOfTheOptionsPanelReadsAgainstItsGround) {
  const VFoundation::SPoint options = Centre("Options");
  Click(options.x, options.y);
  VCtrl::CtrlPreferencesPanel* panel = m_editor->GetPreferencesPanel();
  ASSERT_TRUE(panel->IsVisible());
  m_root->Paint(VFoundation::SRect(0, 0, m_root->GetWidth(), m_root->GetHeight()));
  const platform::gui::Canvas* canvas = m_root->GetBackBuffer();
  ASSERT_NE(canvas, nullptr);
  int32_t texts = 0;
  double lowest = 1e9;
  std::function<void(VCtrl::Ctrl*)> check = [&](VCtrl::Ctrl* ctrl) {
    for (int32_t i = 0; i < ctrl->GetChildCount(); ++i) check(ctrl->GetChildAt(i));
    const bool showsText = dynamic_cast<VCtrl::CtrlLabel*>(ctrl) != nullptr ||
                           dynamic_cast<VCtrl::CtrlTextBox*>(ctrl) != nullptr;
    const std::string text = ctrl->GetText().CString();
    if (!showsText || text.empty() || text == " ") return;
    // The ground is the box's most common colour; the text's ink the pixel that stands out
    // from it most.
    const VFoundation::SPoint at = ctrl->GetAbsolutePosition();
    std::map<uint32_t, int32_t> colours;
    for (int32_t y = at.y + 1; y < at.y + ctrl->GetHeight() - 1; ++y) {
      for (int32_t x = at.x + 1; x < at.x + ctrl->GetWidth() - 1; ++x) {
        ++colours[canvas->PixelAt(x, y) & 0xffffffu];
      }
    }
    ASSERT_FALSE(colours.empty()) << text;
    const uint32_t ground =
        std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
          return a.second < b.second;
        })->first;
    double best = 1.0;
    for (const auto& [colour, n] : colours) best = std::max(best, Contrast(colour, ground));
    EXPECT_GE(best, 4.5) << "\"" << text << "\" on " << std::hex << ground;
    lowest = std::min(lowest, best);
    ++texts;
  };
  check(panel);
  EXPECT_GE(texts, 4);  // the category titles, the preferences' titles and their values
  std::printf("Options: %d texts, the lowest contrast %.1f:1\n", texts, lowest);
  // A second press hides it again.
  Click(options.x, options.y);
  EXPECT_FALSE(panel->IsVisible());
}

TEST_F(WindowGestures, TheDisplayDrawsTheCurveOfTheKnobUnderThePointer) {
  VCtrl::CtrlPlot* display = m_editor->GetVisualiser();
  ASSERT_NE(display, nullptr);
  // The y values of the curve the display shows after a tick.
  const auto shown = [&] {
    m_editor->OnAnimate(nullptr);
    std::vector<float> y;
    if (display->GetSeriesCount() != 1) return y;
    VFoundation::VFloatVector* series = display->GetSeriesAt(0);
    y.assign(series->GetValues(), series->GetValues() + series->GetCount());
    return y;
  };
  // Before the pointer names a knob: the amplifier's envelope.
  const std::vector<float> amp = shown();
  ASSERT_EQ(amp.size(), 128u);
  EXPECT_NEAR(*std::max_element(amp.begin(), amp.end()), 0.95f, 0.02f);
  // The filter envelope's knobs show its shape; a longer attack peaks later.
  const VFoundation::SPoint attack = Centre("Flt Atk");
  Move(attack.x, attack.y);
  const auto peak = [](const std::vector<float>& y) {
    return std::max_element(y.begin(), y.end()) - y.begin();
  };
  const std::vector<float> quick = shown();
  ASSERT_EQ(quick.size(), 128u);
  Drag(attack.x, attack.y, attack.y - 60);
  const std::vector<float> slow = shown();
  ASSERT_EQ(slow.size(), 128u);
  EXPECT_GT(peak(slow), peak(quick));
  // The LFO's knobs show its wave: the shipped sine starts in the middle.
  const VFoundation::SPoint shape = Centre("LFO Shape");
  Move(shape.x, shape.y);
  const std::vector<float> wave = shown();
  ASSERT_EQ(wave.size(), 128u);
  EXPECT_NEAR(wave[0], 0.5f, 0.02f);
  EXPECT_NE(wave, amp);
  // A knob without a curve of its own leaves the last one: the display is never blank.
  const VFoundation::SPoint cutoff = Centre("Cutoff");
  Move(cutoff.x, cutoff.y);
  EXPECT_EQ(shown(), wave);
}

TEST_F(WindowGestures, TheDisplayShowsThePointsTheInstrumentDrawsForTheTurnedKnob) {
  VCtrl::CtrlPlot* display = m_editor->GetVisualiser();
  ASSERT_NE(display, nullptr);
  const int32_t attack = m_synth->FindParameter("Flt Atk");
  ASSERT_GE(attack, 0);
  const VFoundation::SPoint knob = Centre("Flt Atk");
  Move(knob.x, knob.y);
  Drag(knob.x, knob.y, knob.y - 40);
  m_editor->OnAnimate(nullptr);
  // What the instrument draws for the knob's envelope now, asked through the seam.
  std::vector<float> x(128);
  std::vector<float> y(128);
  ASSERT_TRUE(m_editor->GetHost()->GetLiveView().RenderCurve(attack, 128, x.data(), y.data()));
  ASSERT_EQ(display->GetSeriesCount(), 1);
  VFoundation::VFloatVector* series = display->GetSeriesAt(0);
  ASSERT_EQ(series->GetCount(), 128);
  EXPECT_EQ(std::vector<float>(series->GetValues(), series->GetValues() + 128), y);
  // The shape moves with the knob: the drawn points are the instrument's, not a copy kept
  // from before the drag.
  Drag(knob.x, knob.y, knob.y + 60);
  m_editor->OnAnimate(nullptr);
  std::vector<float> later(128);
  ASSERT_TRUE(m_editor->GetHost()->GetLiveView().RenderCurve(attack, 128, x.data(), later.data()));
  EXPECT_NE(later, y);
  series = display->GetSeriesAt(0);
  EXPECT_EQ(std::vector<float>(series->GetValues(), series->GetValues() + 128), later);
}

// The editor open in a window (the root's port records what it asks of the window): while
// the instrument plays no note and the pointer rests, the animation ticks ask the window for
// no repaint at all; a knob turned with the pointer has its curve redrawn at the next tick.
TEST_F(WindowGestures, AStandingEditorRepaintsNothingAndATurnedKnobRedrawsItsCurveAtOnce) {
  m_editor->open(reinterpret_cast<void*>(uintptr_t{0x7fff0001}));  // no display: no window
  auto recording = std::make_unique<toolkittest::RecordingPort>();
  toolkittest::RecordingPort* port = recording.get();
  m_root->OpenPort(std::move(recording));
  // One host round: a block, the window's animation tick, the host's idle.
  const auto round = [&](int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      Render(1);
      m_root->AnimationTick();
      m_editor->idle();
    }
  };
  const VFoundation::SPoint attack = Centre("Flt Atk");
  Move(attack.x, attack.y);  // the display shows that knob's envelope
  round(10);                 // the first paints, the lamps and the curve settle
  port->m_invalidated.clear();
  round(40);  // two seconds of ticks
  EXPECT_TRUE(port->m_invalidated.empty())
      << port->m_invalidated.size() << " repaints, the first at " << port->m_invalidated[0].x << ","
      << port->m_invalidated[0].y;

  // The turned knob: its curve is redrawn at the very next tick, and is the instrument's.
  VCtrl::CtrlPlot* display = m_editor->GetVisualiser();
  ASSERT_NE(display, nullptr);
  const VFoundation::SRect plot(display->GetAbsolutePosition().x, display->GetAbsolutePosition().y,
                                display->GetWidth(), display->GetHeight());
  toolkittest::Surface before(m_root->GetWidth(), m_root->GetHeight());
  before.Context().SetUpdateRect(plot);
  m_root->Draw(&before.Context());
  Drag(attack.x, attack.y, attack.y - 50);
  port->m_invalidated.clear();
  round(1);
  const bool plotRepainted = std::any_of(port->m_invalidated.begin(), port->m_invalidated.end(),
                                         [&plot](const VFoundation::SRect& rect) {
                                           return rect.x <= plot.x && rect.y <= plot.y &&
                                                  rect.x + rect.width >= plot.x + plot.width &&
                                                  rect.y + rect.height >= plot.y + plot.height;
                                         });
  EXPECT_TRUE(plotRepainted);
  toolkittest::Surface after(m_root->GetWidth(), m_root->GetHeight());
  after.Context().SetUpdateRect(plot);
  m_root->Draw(&after.Context());
  int32_t changed = 0;
  for (int32_t y = plot.y; y < plot.y + plot.height; ++y) {
    for (int32_t x = plot.x; x < plot.x + plot.width; ++x) {
      if (before.Rgb(x, y) != after.Rgb(x, y)) ++changed;
    }
  }
  EXPECT_GT(changed, 50);  // a slower attack moves the curve's rise
  // And it stands still again after that tick.
  port->m_invalidated.clear();
  round(10);
  EXPECT_TRUE(port->m_invalidated.empty()) << port->m_invalidated.size() << " repaints";
  m_editor->close();
}

// The host automates the shown curve's knob through the plug-in's entry while the editor
// stands: the next tick shows the curve drawn from the new value, the one the instrument draws
// for it, and the value set back brings the first curve back.
TEST_F(WindowGestures, AnAutomatedKnobRedrawsTheStandingCurveAtTheNextTick) {
  m_editor->open(reinterpret_cast<void*>(uintptr_t{0x7fff0001}));  // no display: no window
  const auto round = [&](int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      Render(1);
      m_root->AnimationTick();
      m_editor->idle();
    }
  };
  VCtrl::CtrlPlot* display = m_editor->GetVisualiser();
  ASSERT_NE(display, nullptr);
  const auto shown = [display] {
    if (display->GetSeriesCount() != 1) return std::vector<float>();
    VFoundation::VFloatVector* series = display->GetSeriesAt(0);
    return std::vector<float>(series->GetValues(), series->GetValues() + series->GetCount());
  };
  const int32_t attack = m_synth->FindParameter("Flt Atk");
  ASSERT_GE(attack, 0);
  const VFoundation::SPoint knob = Centre("Flt Atk");
  Move(knob.x, knob.y);
  round(10);
  const std::vector<float> standing = shown();
  ASSERT_EQ(standing.size(), 128u);
  vst::AEffect* effect = m_synth->getAeffect();
  const float value = effect->getParameter(effect, attack);
  effect->setParameter(effect, attack, value < 0.5f ? value + 0.3f : value - 0.3f);
  round(1);
  const std::vector<float> moved = shown();
  EXPECT_NE(moved, standing);
  std::vector<float> x(128);
  std::vector<float> y(128);
  ASSERT_TRUE(m_editor->GetHost()->GetLiveView().RenderCurve(attack, 128, x.data(), y.data()));
  EXPECT_EQ(moved, y);
  effect->setParameter(effect, attack, value);
  round(1);
  EXPECT_EQ(shown(), standing);
  m_editor->close();
}

// What the host or the audio thread writes into a parameter while the editor stands is shown
// by its knob at the very next idle: the host's setParameter, a program chunk the host sets,
// a controller the MIDI map routes to a parameter (written in the block that plays it).
TEST_F(WindowGestures, AValueWrittenWhileTheEditorStandsIsShownByItsKnobAtTheNextIdle) {
  m_editor->open(reinterpret_cast<void*>(uintptr_t{0x7fff0001}));  // no display: no window
  vst::AEffect* effect = m_synth->getAeffect();
  const int32_t attack = m_synth->FindParameter("Flt Atk");
  ASSERT_GE(attack, 0);
  const int32_t count = m_synth->GetNumParameters();
  const auto values = [&] {
    std::vector<float> all;
    for (int32_t p = 0; p < count; ++p) all.push_back(effect->getParameter(effect, p));
    return all;
  };
  // The parameter the map's level controller (7) moves: the one that changes when it moves.
  const std::vector<float> unmoved = values();
  Controller(7, 20);
  const std::vector<float> moved = values();
  const auto mapped = std::mismatch(unmoved.begin(), unmoved.end(), moved.begin());
  ASSERT_NE(mapped.first, unmoved.end()) << "controller 7 moves no parameter";
  const auto level = static_cast<int32_t>(mapped.first - unmoved.begin());
  std::string chunk;
  struct Case {
    const char* writer;
    int32_t parameter;
    std::function<void()> prepare;  // before the editor stands
    std::function<void()> write;
  };
  const float start = effect->getParameter(effect, attack);
  const float other = start < 0.5f ? start + 0.3f : start - 0.3f;
  const Case cases[] = {
      {"the host's setParameter", attack, [] {},
       [&] { effect->setParameter(effect, attack, other); }},
      {"a program chunk the host sets", attack,
       [&] {
         effect->setParameter(effect, attack, start);
         void* data = nullptr;
         const intptr_t size = effect->dispatcher(effect, vst::effGetChunk, 1, 0, &data, 0.0f);
         ASSERT_GT(size, 0);
         chunk.assign(static_cast<const char*>(data), static_cast<size_t>(size));
         effect->setParameter(effect, attack, other);
       },
       [&] {
         effect->dispatcher(effect, vst::effSetChunk, 1, static_cast<intptr_t>(chunk.size()),
                            chunk.data(), 0.0f);
       }},
      {"a mapped controller", level, [] {}, [&] { Controller(7, 100); }},
  };
  for (const Case& c : cases) {
    c.prepare();
    for (int32_t i = 0; i < 5; ++i) {  // the editor stands: it has looked at every change
      Render(1);
      m_editor->idle();
    }
    VCtrl::Ctrl* knob = m_editor->GetMainControl(c.parameter);
    ASSERT_NE(knob, nullptr) << c.writer;
    const float shown = knob->GetValueFloat();
    ASSERT_FLOAT_EQ(shown, effect->getParameter(effect, c.parameter)) << c.writer;
    c.write();
    ASSERT_NE(effect->getParameter(effect, c.parameter), shown) << c.writer << " wrote nothing";
    m_editor->idle();
    EXPECT_FLOAT_EQ(knob->GetValueFloat(), effect->getParameter(effect, c.parameter)) << c.writer;
  }
  m_editor->close();
}

TEST_F(WindowGestures, TheInfoBoxNamesWhatAUserRecognises) {
  struct Case {
    const char* control;
    const char* shown;  // the start of the info text; "" for an empty box
  };
  const Case cases[] = {
      {"Cutoff", "Cutoff "},
      {"caption Cutoff", ""},
      {"PresetLoad", "Load preset"},
      {"PresetNext", "Next preset"},
      {"Keyboard", ""},
      {"VoiceCount", "Polyphony "},
      {"ModSel3", "Modulation slot 3"},
      {"Source2", "Slot 2 source"},
  };
  for (const Case& c : cases) {
    Move(2, 2);
    const VFoundation::SPoint at = Centre(c.control);
    Move(at.x, at.y);
    const std::string info = Info();
    if (c.shown[0] == '\0') {
      EXPECT_EQ(info.find_first_not_of(' '), std::string::npos) << c.control << ": " << info;
    } else {
      EXPECT_EQ(info.rfind(c.shown, 0), 0u) << c.control << ": " << info;
    }
  }
}

TEST_F(WindowGestures, ATypedTextThatIsNoValueLeavesTheKnob) {
  const int32_t semi = m_synth->FindParameter("Osc2 Semi");
  ASSERT_GE(semi, 0);
  const VFoundation::SPoint knob = Centre("Osc2 Semi");
  TypeInto(knob, "7 st");
  const float seven = m_synth->getParameter(semi);
  for (const char* typed : {"0x10", "-0X3", "st", "nan"}) {
    TypeInto(knob, typed);
    EXPECT_FLOAT_EQ(m_synth->getParameter(semi), seven) << typed;
    EXPECT_NE(Info().find("(not a value)"), std::string::npos) << typed;
  }
  // Escape drops what was typed and closes the entry.
  TypeInto(knob, "-3 st", platform::gui::kKeyEscape);
  EXPECT_FLOAT_EQ(m_synth->getParameter(semi), seven);
  EXPECT_EQ(FakeLineEdit::Open(), nullptr);
}

// A number typed without a unit is read in the unit the knob shows, as the musician reads it.
TEST_F(WindowGestures, ABareTypedNumberTakesTheUnitTheKnobShows) {
  struct Case {
    const char* knob;
    const char* before;  // typed first: the knob then shows the unit
    const char* bare;
    const char* withUnit;  // what the musician means
  };
  const Case cases[] = {
      {"Attack", "2 ms", "250", "250 ms"},   {"Attack", "5 s", " 3 ", "3 s"},
      {"Glide", "20 ms", "100", "100 ms"},   {"Reverb Damp", "30 %", "50", "50 %"},
      {"Velocity", "10 %", "80", "80 %"},    {"Level", "-12 dB", "-6", "-6 dB"},
      {"LFO Rate", "5 Hz", "2.5", "2.5 Hz"}, {"Osc2 Semi", "0 st", "7", "7 st"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.knob) + " " + c.bare);
    const int32_t p = m_synth->FindParameter(c.knob);
    ASSERT_GE(p, 0);
    const VFoundation::SPoint knob = Centre(c.knob);
    TypeInto(knob, c.withUnit);
    const float meant = m_synth->getParameter(p);
    TypeInto(knob, c.before);
    ASSERT_NE(m_synth->getParameter(p), meant);
    TypeInto(knob, c.bare);
    EXPECT_EQ(m_synth->getParameter(p), meant);
  }
  // The bare number differs from one read in the base unit: 250 s is beyond Attack's range.
  const int32_t attack = m_synth->FindParameter("Attack");
  TypeInto(Centre("Attack"), "250 s");
  const float seconds = m_synth->getParameter(attack);
  TypeInto(Centre("Attack"), "1 ms");
  TypeInto(Centre("Attack"), "250");
  EXPECT_LT(m_synth->getParameter(attack), seconds);
}

// After a typed value the window paints again all the entry covered: the entry is wider than
// the knob, and its ends lie beside it.
TEST_F(WindowGestures, TheEntrysWholeRectangleIsPaintedAgainWhenItCloses) {
  VCtrl::Ctrl* knob = Find("Attack");
  const VFoundation::SPoint at = knob->GetAbsolutePosition();
  const VFoundation::SRect entry(at.x + (knob->GetWidth() - 60) / 2,
                                 at.y + (knob->GetHeight() - 20) / 2, 60, 20);
  ASSERT_LT(entry.x, at.x);
  for (const int32_t key : {platform::gui::kKeyReturn, platform::gui::kKeyEscape}) {
    DoubleClick(Centre("Attack").x, Centre("Attack").y);
    m_editor->idle();
    m_port->m_invalidated.clear();
    Type("20 ms", key);
    m_editor->idle();
    // Every pixel of the entry lies in a rectangle the window was asked to paint.
    for (int32_t y = entry.y; y < entry.y + entry.height; ++y) {
      for (int32_t x = entry.x; x < entry.x + entry.width; ++x) {
        const bool painted =
            std::any_of(m_port->m_invalidated.begin(), m_port->m_invalidated.end(),
                        [&](const VFoundation::SRect& r) {
                          return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                        });
        ASSERT_TRUE(painted) << key << ": " << x << ", " << y << " stays as the entry left it";
      }
    }
  }
}

// One wheel notch moves a selector to the next choice; a dial moves as finely as before.
TEST_F(WindowGestures, AWheelNotchTurnsASelectorOneChoice) {
  struct Case {
    const char* knob;
    int32_t choices;
  };
  for (const Case& c :
       {Case{"Osc1 Wave", 8}, Case{"Osc2 Wave", 8}, Case{"LFO Shape", 15}, Case{"LFO Sync", 2}}) {
    SCOPED_TRACE(c.knob);
    const int32_t p = m_synth->FindParameter(c.knob);
    ASSERT_GE(p, 0);
    const VFoundation::SPoint knob = Centre(c.knob);
    const auto shown = [&] {
      char text[64] = {};
      m_synth->getParameterDisplay(p, text);
      return std::string(text);
    };
    Wheel(knob.x, knob.y, -120 * c.choices);  // to the first choice
    std::vector<std::string> seen = {shown()};
    for (int32_t notch = 1; notch < c.choices; ++notch) {
      Wheel(knob.x, knob.y, 120);
      EXPECT_NE(shown(), seen.back()) << "notch " << notch;
      seen.push_back(shown());
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "a choice came twice";
    // And back down, one choice a notch, from a position between two choices.
    m_synth->setParameter(p, 0.97f);
    m_editor->idle();
    for (int32_t notch = 1; notch < c.choices; ++notch) {
      const std::string before = shown();
      Wheel(knob.x, knob.y, -120);
      EXPECT_NE(shown(), before) << "down " << notch;
    }
  }
  const int32_t cutoff = m_synth->FindParameter("Cutoff");
  m_synth->setParameter(cutoff, 0.5f);
  m_editor->idle();
  Wheel(Centre("Cutoff").x, Centre("Cutoff").y, 120);
  EXPECT_NEAR(m_synth->getParameter(cutoff), 0.505f, 1e-4f);
}

// --- the dialogs on screen, answered by a user ---

// The dialogs' windows, newest last, each with its title; a window that closes leaves.
struct DialogWindow {
  std::string title;
  platform::gui::WindowOwner* owner;
};
std::vector<DialogWindow> g_dialogs;

class DialogPort : public toolkittest::RecordingPort {
 public:
  explicit DialogPort(platform::gui::WindowOwner* owner) : m_owner(owner) {}
  ~DialogPort() override {
    std::erase_if(g_dialogs, [this](const DialogWindow& w) { return w.owner == m_owner; });
  }

 private:
  platform::gui::WindowOwner* m_owner;
};

std::unique_ptr<platform::gui::WindowPort> MakeDialogPort(
    const VCtrl::CWindowAttributes& attributes, const char*, platform::gui::WindowOwner* owner) {
  g_dialogs.push_back({attributes.m_title.CString(), owner});
  return std::make_unique<DialogPort>(owner);
}

// A user at the screen: each step waits for a window of its title to be the newest, then
// acts on it through the window's events (keys, characters, clicks on buttons by their text).
// The steps run from the modal loops' pumps, as a user's hands work while a dialog waits.
class ScreenUser {
 public:
  using Act = std::function<void(platform::gui::WindowOwner*, VCtrl::Ctrl*)>;
  void Then(const char* title, Act act) { m_steps.push_back({title, std::move(act)}); }
  void Start() {
    platform::gui::PostTask([this] { Next(); });
  }
  bool Done() const { return m_steps.empty(); }
  std::vector<std::string> Seen() const { return m_seen; }

  static void Key(platform::gui::WindowOwner* window, int32_t key) { PressKey(window, key); }
  // A key pressed with Shift or Ctrl held, as the window reports them with its events.
  static void KeyWith(platform::gui::WindowOwner* window, int32_t key, uint32_t modifiers) {
    Event event;
    event.kind = Event::kKeyDown;
    event.key = key;
    event.modifiers = modifiers;
    window->HandleEvent(event);
    event.kind = Event::kKeyUp;
    window->HandleEvent(event);
  }
  // A click of the left button in the name field, this far in from its left edge.
  static void ClickField(platform::gui::WindowOwner* window, VCtrl::Ctrl* root, int32_t x) {
    VCtrl::Ctrl* field = FindField(root);
    ASSERT_NE(field, nullptr) << "no name field";
    const VFoundation::SRect rect = field->GetAbsoluteRect();
    Event event = toolkittest::MouseEvent(Event::kButtonDown, rect.x + x, rect.y + rect.height / 2);
    window->HandleEvent(event);
    event.kind = Event::kButtonUp;
    window->HandleEvent(event);
  }
  static void TypeText(platform::gui::WindowOwner* window, const std::string& text) {
    for (const char c : text) {
      Event event;
      event.kind = Event::kChar;
      event.character = static_cast<unsigned char>(c);
      window->HandleEvent(event);
    }
  }
  // Empties the name field, then types the name and presses Return.
  static void Name(platform::gui::WindowOwner* window, const std::string& name) {
    for (int32_t i = 0; i < 80; ++i) Key(window, platform::gui::kKeyBack);
    TypeText(window, name);
    Key(window, platform::gui::kKeyReturn);
  }
  static void Press(platform::gui::WindowOwner* window, VCtrl::Ctrl* root, const char* text) {
    VCtrl::Ctrl* button = Find(root, text);
    ASSERT_NE(button, nullptr) << "no button " << text;
    const VFoundation::SPoint at = button->GetAbsolutePosition();
    Event event = toolkittest::MouseEvent(Event::kButtonDown, at.x + button->GetWidth() / 2,
                                          at.y + button->GetHeight() / 2);
    window->HandleEvent(event);
    event.kind = Event::kButtonUp;
    window->HandleEvent(event);
  }
  // The texts a window shows (its labels and the name field), joined.
  static std::string Texts(VCtrl::Ctrl* ctrl) {
    auto* field = dynamic_cast<VCtrl::NameFieldCtrl*>(ctrl);
    std::string texts = field != nullptr ? field->GetValue() : ctrl->GetText().CString();
    for (int32_t i = 0; i < ctrl->GetChildCount(); ++i) texts += "|" + Texts(ctrl->GetChildAt(i));
    return texts;
  }

 private:
  static VCtrl::Ctrl* FindField(VCtrl::Ctrl* ctrl) {
    if (dynamic_cast<VCtrl::NameFieldCtrl*>(ctrl) != nullptr) return ctrl;
    for (int32_t i = 0; i < ctrl->GetChildCount(); ++i) {
      if (VCtrl::Ctrl* found = FindField(ctrl->GetChildAt(i))) return found;
    }
    return nullptr;
  }
  static VCtrl::Ctrl* Find(VCtrl::Ctrl* ctrl, const char* text) {
    if (dynamic_cast<VCtrl::CtrlButton*>(ctrl) != nullptr &&
        std::string(ctrl->GetText().CString()) == text) {
      return ctrl;
    }
    for (int32_t i = 0; i < ctrl->GetChildCount(); ++i) {
      if (VCtrl::Ctrl* found = Find(ctrl->GetChildAt(i), text)) return found;
    }
    return nullptr;
  }
  void Next() {
    if (m_steps.empty()) return;
    if (++m_waits > 100000) {
      ADD_FAILURE() << "no window \"" << m_steps.front().title << "\" came";
      m_steps.clear();
      if (!g_dialogs.empty()) {
        Event close;
        close.kind = Event::kCloseQuery;
        g_dialogs.back().owner->HandleEvent(close);
      }
      return;
    }
    if (!g_dialogs.empty() && g_dialogs.back().title == m_steps.front().title) {
      platform::gui::WindowOwner* window = g_dialogs.back().owner;
      VCtrl::Ctrl* root = dynamic_cast<VCtrl::VWindow*>(window)->GetRoot()->GetRootCtrl();
      m_seen.push_back(m_steps.front().title + ": " + Texts(root));
      const Act act = m_steps.front().act;
      m_steps.pop_front();
      m_waits = 0;
      act(window, root);
    }
    if (!m_steps.empty()) platform::gui::PostTask([this] { Next(); });
  }

  struct Step {
    std::string title;
    Act act;
  };
  std::deque<Step> m_steps;
  std::vector<std::string> m_seen;
  int32_t m_waits = 0;
};

class SavingOnScreen : public WindowGestures {
 protected:
  void SetUp() override {
    WindowGestures::SetUp();
    VCtrl::VWindow::SetPortFactory(&MakeDialogPort);
    m_screen = std::make_unique<VCtrl::ScreenInteraction>();
    m_scope = std::make_unique<platform::ScopedInteraction>(m_screen.get());
  }
  void TearDown() override {
    m_scope.reset();
    m_screen.reset();
    VCtrl::VWindow::SetPortFactory(nullptr);
    WindowGestures::TearDown();
  }
  std::filesystem::path Presets() const { return Data() / "Presets"; }
  static std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Presses the editor's Save button with the user's steps ready.
  void Save(ScreenUser& user) {
    user.Start();
    const VFoundation::SPoint save = Centre("PresetSave");
    Click(save.x, save.y);
    EXPECT_TRUE(user.Done());
    EXPECT_TRUE(g_dialogs.empty());
  }

  std::unique_ptr<VCtrl::ScreenInteraction> m_screen;
  std::unique_ptr<platform::ScopedInteraction> m_scope;
};

// Saving under a name whose extension the save replaces asks before it replaces the file it
// will write ("12 Pluck.2" is written as "12 Pluck.preset"): No goes back to the dialog,
// Cancel saves nothing, Yes replaces it.
TEST_F(SavingOnScreen, TheFileTheSaveWritesIsReplacedOnlyWhenTheUserSaysSo) {
  const std::filesystem::path pluck = Presets() / "12 Pluck.preset";
  const std::string factory = Contents(pluck);
  ASSERT_FALSE(factory.empty());
  m_synth->setParameter(m_synth->FindParameter("Cutoff"), 0.123f);  // a sound of its own
  const auto replaceQuestion = [](platform::gui::WindowOwner*, VCtrl::Ctrl* root) {
    EXPECT_NE(ScreenUser::Texts(root).find("\"12 Pluck.preset\" already exists."),
              std::string::npos)
        << ScreenUser::Texts(root);
  };
  {
    ScreenUser user;
    user.Then("Save Preset", [](auto* w, auto*) { ScreenUser::Name(w, "12 Pluck.2"); });
    user.Then("Confirm:", [&](auto* w, auto* root) {
      replaceQuestion(w, root);
      ScreenUser::Press(w, root, "No");
    });
    // Back in the dialog, another name.
    user.Then("Save Preset", [](auto* w, auto*) { ScreenUser::Name(w, "12 Pluck two"); });
    Save(user);
    EXPECT_EQ(Contents(pluck), factory);
    EXPECT_TRUE(std::filesystem::exists(Presets() / "12 Pluck two.preset"));
    EXPECT_EQ(m_synth->GetPresetName(), "12 Pluck two");
  }
  {
    ScreenUser user;
    user.Then("Save Preset", [](auto* w, auto*) { ScreenUser::Name(w, "00 Init.presetx"); });
    user.Then("Confirm:", [](auto* w, auto* root) { ScreenUser::Press(w, root, "Cancel"); });
    const std::string init = Contents(Presets() / "00 Init.preset");
    Save(user);
    EXPECT_EQ(Contents(Presets() / "00 Init.preset"), init);
    EXPECT_EQ(m_synth->GetPresetName(), "12 Pluck two");
  }
  {
    ScreenUser user;
    user.Then("Save Preset", [](auto* w, auto*) { ScreenUser::Name(w, "12 Pluck.2"); });
    user.Then("Confirm:", [&](auto* w, auto* root) {
      replaceQuestion(w, root);
      ScreenUser::Press(w, root, "Yes");
    });
    Save(user);
    EXPECT_NE(Contents(pluck), factory);
    EXPECT_EQ(m_synth->GetPresetName(), "12 Pluck");
  }
}

// The Save Preset dialog proposes the preset's name whole selected, so a name typed at once
// replaces it; Ctrl+A and Shift+Home select it again after End, and a click puts the caret
// where it was pressed.
TEST_F(SavingOnScreen, TheProposedNameIsSelectedAndTheKeysSelectItAgain) {
  using platform::gui::kModCtrl;
  using platform::gui::kModShift;
  using Window = platform::gui::WindowOwner;
  const struct {
    const char* what;
    ScreenUser::Act act;
    const char* field;  // what the field then holds
    const char* saved;
  } cases[] = {
      {"typed at once", [](Window* w, auto*) { ScreenUser::TypeText(w, "Bell"); }, "Bell", "Bell"},
      {"Ctrl+A",
       [](Window* w, auto*) {
         ScreenUser::Key(w, platform::gui::kKeyEnd);
         ScreenUser::KeyWith(w, 'A', kModCtrl);
         ScreenUser::TypeText(w, "Organ");
       },
       "Organ", "Organ"},
      {"Shift+Home",
       [](Window* w, auto*) {
         ScreenUser::Key(w, platform::gui::kKeyEnd);
         ScreenUser::KeyWith(w, platform::gui::kKeyHome, kModShift);
         ScreenUser::TypeText(w, "Keys");
       },
       "Keys", "Keys"},
      {"a click before the name",
       [](Window* w, VCtrl::Ctrl* root) {
         ScreenUser::ClickField(w, root, 2);
         ScreenUser::TypeText(w, "2 ");
       },
       "2 Keys.preset", "2 Keys"},
  };
  for (const auto& c : cases) {
    ScreenUser user;
    user.Then("Save Preset", [&c](Window* w, VCtrl::Ctrl* root) {
      c.act(w, root);
      // Saved with Return when the field holds the name; else left with Escape.
      const std::string texts = ScreenUser::Texts(root);
      const bool typed = texts.find(std::string("|") + c.field + "|") != std::string::npos;
      EXPECT_TRUE(typed) << c.what << ": " << texts;
      ScreenUser::Key(w, typed ? platform::gui::kKeyReturn : platform::gui::kKeyEscape);
    });
    Save(user);
    EXPECT_TRUE(std::filesystem::exists(Presets() / (std::string(c.saved) + ".preset"))) << c.what;
    EXPECT_EQ(m_synth->GetPresetName(), c.saved) << c.what;
  }
}

// A preset's name is a name: one that reads as a path is proposed, and saved, in the Presets
// folder.
TEST_F(SavingOnScreen, ANameThatReadsAsAPathStaysInThePresetsFolder) {
  TypeInto(Centre("PresetName"), "../../x");
  ASSERT_EQ(m_synth->GetPresetName(), "../../x");
  ScreenUser user;
  user.Then("Save Preset", [](auto* w, auto*) { ScreenUser::Key(w, platform::gui::kKeyReturn); });
  Save(user);
  ASSERT_EQ(user.Seen().size(), 1u);
  EXPECT_NE(user.Seen()[0].find("..-..-x.preset"), std::string::npos) << user.Seen()[0];
  EXPECT_TRUE(std::filesystem::exists(Presets() / "..-..-x.preset"));
  const std::filesystem::path outside = Presets().parent_path().parent_path() / "x.preset";
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(WindowGestures, TheHostsWindowOffsetsReachTheEditorsWindow) {
  constexpr intptr_t kOffsetX = 0x4F666658;
  const int32_t selector = vst::FourCharCode('T', 'V', 'R', 'D');
  m_synth->dispatcher(vst::effVendorSpecific, selector, kOffsetX, nullptr, 12.0f);
  m_synth->dispatcher(vst::effVendorSpecific, selector, kOffsetX + 1, nullptr, 30.0f);
  // Without a display the window itself cannot open; the offsets it would open at are the
  // host's.
  m_editor->open(reinterpret_cast<void*>(uintptr_t{0x7fff0001}));
  EXPECT_EQ(m_editor->GetWindowOffsetX(), 12);
  EXPECT_EQ(m_editor->GetWindowOffsetY(), 30);
  m_editor->close();
}

}  // namespace
}  // namespace VPlugin
