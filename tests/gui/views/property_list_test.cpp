/*
 * Drives a property list without a display and checks three things after each action: the
 * dictionary, the texts in the rows and the events that reached the listener. A test fills the
 * dictionary with Put, calls Show to make the list read it, and then plays the user by passing
 * events from a box, the slider or the colour picker straight to OnCtrlEvent. Rows follow the
 * order in which keys were put. The window factory, resource path and opener program are settings
 * shared by the whole process, so the fixtures set them first and reset them at the end.
 */
#include "gui/views/property_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "foundation/containers/dictionary.h"
#include "foundation/core/types.h"
#include "foundation/media/colour.h"
#include "foundation/media/geometry.h"
#include "foundation/media/image.h"
#include "foundation/text/value.h"
#include "gui/toolkit/control_test_support.h"
#include "gui/toolkit/ctrl_colour_picker.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/window.h"
#include "gui/toolkit/window_root.h"
#include "gui/views/drawing_recorder.h"
#include "platform/open_url.h"

namespace VCtrl {
namespace {

namespace fs = std::filesystem;
using VFoundation::VColour;
using VFoundation::VString;

// Stands in for the platform's window factory, so the colour picker's window can open and close
// without a real window. The arguments are ignored because the recording port needs none of them.
std::unique_ptr<platform::gui::WindowPort> MakeRecordingPort(const CWindowAttributes&, const char*,
                                                             platform::gui::WindowOwner*) {
  return std::make_unique<toolkittest::RecordingPort>();
}

// A list 200 wide and 150 high (10 rows) on a headless root, editing its own dictionary.
class PropertyListTest : public toolkittest::ControlTest {
 protected:
  // The factory is installed before the list exists, so no window can be opened through the real
  // one. After Release the root alone holds the list, while the fixture keeps its own reference to
  // the dictionary.
  void SetUp() override {
    ControlTest::SetUp();
    VWindow::SetPortFactory(&MakeRecordingPort);
    m_dictionary = new VFoundation::VDictionary();
    m_list = new CtrlPropertyList();
    m_list->Create(1, SRect(0, 0, 200, 150), &m_root, &m_events);
    m_list->Release();
  }
  // The list leaves the root before the dictionary it shows is released. Resetting the factory and
  // the resource path keeps these settings from leaking into the next test.
  void TearDown() override {
    m_root.RemoveChild(m_list);
    m_dictionary->Release();
    VWindow::SetPortFactory(nullptr);
    VFoundation::VImage::SetResourcePath("");
    ControlTest::TearDown();
  }
  // Stores the value (taking its reference) under the key and shows the dictionary.
  void Put(const char* key, VFoundation::VObject* value) {
    VString name(key);
    m_dictionary->SetObjectForKey(value, &name);
    value->Release();
  }
  // Also serves as a refresh: tests empty and refill the same dictionary and call this again to
  // get the new rows.
  void Show() { m_list->SetDictionary(m_dictionary); }
  std::string Name(int32_t row) const { return m_list->GetNameBox(row)->GetText().CString(); }
  std::string Value(int32_t row) const { return m_list->GetValueBox(row)->GetText().CString(); }
  // Returns the dictionary's own object, or null for an unknown key. Callers cast without a check,
  // so the key must hold the type they name, and they look it up again after an edit.
  VFoundation::VObject* Stored(const char* key) const {
    VString name(key);
    return m_dictionary->ObjectForKey(&name);
  }
  // The user's edit of a row's value: the text, then the box's report.
  void Type(int32_t row, const char* text) {
    CtrlTextBox* box = m_list->GetValueBox(row);
    box->SetText(text);
    CtrlEvent event(CtrlEvent::kValueChanged, 0, 0, 0, 0, box);
    m_list->OnCtrlEvent(&event);
  }
  // The event names the name box as its source, and that is how the list knows the row; no mouse
  // position is involved.
  void PressName(int32_t row) {
    CtrlEvent event(CtrlEvent::kMouseDown, 0, 0, 0, 0, m_list->GetNameBox(row));
    m_list->OnCtrlEvent(&event);
  }

  toolkittest::TestRoot m_root{220, 170};
  toolkittest::EventRecorder m_events;
  VFoundation::VDictionary* m_dictionary = nullptr;
  CtrlPropertyList* m_list = nullptr;
};

TEST_F(PropertyListTest, HeightGivesWholeRowsAndTheListShrinksToThem) {
  EXPECT_EQ(m_list->GetRowCount(), 10);
  // Rows step by 14 and share a border pixel with their neighbours, so ten of them take 10 * 14 +
  // 1 = 141 of the 150 pixels. An eleventh would need 155.
  EXPECT_EQ(m_list->GetHeight(), 141);
  EXPECT_EQ(m_list->GetSlider()->GetRect(), SRect(190, 0, 10, 141));
  EXPECT_EQ(m_list->GetNameBox(1)->GetRect(), SRect(0, 14, 96, 15));
  // The value box starts at 95, on the last pixel of the name box, and ends on the first pixel of
  // the slider at 190, so neighbouring frames overlap instead of doubling.
  EXPECT_EQ(m_list->GetValueBox(1)->GetRect(), SRect(95, 14, 96, 15));
  // Ids tell the column and the row: 1000 plus the row for values, 2000 plus the row for names.
  EXPECT_EQ(m_list->GetValueBox(9)->GetId(), 1009);
  EXPECT_EQ(m_list->GetNameBox(9)->GetId(), 2009);
  // A new creation rebuilds the rows; 14 pixels hold none.
  m_list->Create(1, SRect(0, 0, 200, 14), &m_root, &m_events);
  EXPECT_EQ(m_list->GetRowCount(), 0);
  EXPECT_EQ(m_list->GetHeight(), 1);
  EXPECT_EQ(m_list->GetNameBox(0), nullptr);
  EXPECT_EQ(m_list->GetChildCount(), 1);  // the slider alone
  viewtest::DrawingRecorder recorder;
  m_list->Draw(&recorder);
  const auto frames = recorder.Of(viewtest::DrawingRecorder::Kind::kFrame);
  // With no rows left, the last frame drawn is the outline of the list itself, one pixel high.
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(SRect(frames.back().x, frames.back().y, frames.back().w, frames.back().h),
            SRect(0, 0, 200, 1));
}

TEST_F(PropertyListTest, TheSliderScrollsThroughTheProperties) {
  struct Case {
    int32_t properties;
    float slider;
    int32_t firstShown;
  };
  // The slider covers the properties that do not fit: 25 - 10 = 15 steps. Half of that is 7.5 and
  // is cut to 7, and the full value shows 15 to 24. Five properties fit entirely, so the slider's
  // position has no effect.
  for (const Case& c : {Case{25, 1.0f, 15}, Case{25, 0.5f, 7}, Case{25, 0.0f, 0}, Case{5, 1.0f, 0},
                        Case{5, 0.3f, 0}}) {
    m_dictionary->RemoveAllObjects();
    for (int32_t i = 0; i < c.properties; ++i) {
      char key[16];
      VFoundation::VSPrintf(key, sizeof key, "p%02d", i);
      Put(key, VString::StringWithCString(key));
    }
    Show();
    // The value is set and the event is then sent by hand, as the slider would report a drag.
    m_list->GetSlider()->SetValueFloat(c.slider);
    CtrlEvent moved(CtrlEvent::kValueChanged, 0, 0, 0, 0, m_list->GetSlider());
    m_list->OnCtrlEvent(&moved);
    EXPECT_EQ(m_list->GetFirstRow(), c.firstShown) << c.properties << " " << c.slider;
    char expected[16];
    VFoundation::VSPrintf(expected, sizeof expected, "p%02d", c.firstShown);
    EXPECT_EQ(Name(0), expected);
    // The last filled row is the tenth or, in a short list, the one with the last property: for 25
    // properties from 15 on it is min(24, 24), for five it is min(9, 4) = 4.
    const int32_t last = std::min(c.firstShown + 9, c.properties - 1);
    VFoundation::VSPrintf(expected, sizeof expected, "p%02d", last);
    EXPECT_EQ(Name(last - c.firstShown), expected);
    EXPECT_EQ(Value(last - c.firstShown), expected);
  }
}

TEST_F(PropertyListTest, AColourRowIsWrittenInTheContrastingColourOnItself) {
  struct Case {
    int32_t r, g, b, a;
    const char* text;
    int32_t textGrey;  // 255 white, 0 black
  };
  for (const Case& c : {Case{255, 0, 0, 255, "255, 0, 0, 255", 255},
                        Case{255, 255, 255, 255, "255, 255, 255, 255", 0}}) {
    m_dictionary->RemoveAllObjects();
    Put("colour", new VColour(c.r, c.g, c.b, c.a));
    Show();
    EXPECT_EQ(Value(0), c.text);
    viewtest::DrawingRecorder recorder;
    m_list->GetValueBox(0)->Draw(&recorder);
    // The first fill is the box's background, which has to be the stored colour itself; the text
    // then comes in white or black.
    const auto fills = recorder.Of(viewtest::DrawingRecorder::Kind::kFill);
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills[0].colour.GetRed(), c.r);
    EXPECT_EQ(fills[0].colour.GetGreen(), c.g);
    EXPECT_EQ(fills[0].colour.GetBlue(), c.b);
    const auto* text = recorder.FindText(c.text);
    ASSERT_NE(text, nullptr) << c.text;
    EXPECT_EQ(text->colour.GetRed(), c.textGrey);
    EXPECT_EQ(text->colour.GetGreen(), c.textGrey);
  }
  // A later refresh of a row that holds a string again paints it black on white.
  m_dictionary->RemoveAllObjects();
  Put("name", VString::StringWithCString("text"));
  Show();
  auto* style = static_cast<CtrlTextBoxStyle*>(m_list->GetValueBox(0)->GetStyle());
  EXPECT_EQ(style->m_background.GetGreen(), 255);
  EXPECT_EQ(style->m_text.GetRed(), 0);
}

TEST_F(PropertyListTest, TypedTextsAreStoredByTheKindOfTheValueAndReported) {
  Put("colour", new VColour(1, 2, 3, 4));
  Put("name", VString::StringWithCString("old"));
  Put("point", new VFoundation::VPoint(SPoint(3, 4)));
  Put("count", new VFoundation::VValue(7));
  Show();
  // What a text means depends on the object already stored under the key: the same kind of edit is
  // read as four colour parts, a string, a point or a number. Each accepted edit sends one event
  // with the row as its index.
  Type(0, "10, 20, 30, 255");
  const auto* colour = static_cast<VColour*>(Stored("colour"));
  EXPECT_EQ(colour->GetRed(), 10);
  EXPECT_EQ(colour->GetGreen(), 20);
  EXPECT_EQ(colour->GetBlue(), 30);
  EXPECT_EQ(colour->GetAlpha(), 255);
  ASSERT_EQ(m_events.m_events.size(), 1u);
  EXPECT_EQ(m_events.m_events[0].type, CtrlEvent::kValueChanged);
  EXPECT_EQ(m_events.m_events[0].source, m_list);
  EXPECT_EQ(m_events.m_events[0].index, 0);
  Type(1, "new");
  EXPECT_STREQ(static_cast<VString*>(Stored("name"))->CString(), "new");
  EXPECT_EQ(m_events.m_events.back().index, 1);
  // A point is shown as its parser reads it: an edit that keeps the text keeps the point.
  EXPECT_EQ(Value(2), "3,4");
  Type(2, Value(2).c_str());
  const auto* point = static_cast<VFoundation::VPoint*>(Stored("point"));
  EXPECT_EQ(point->x, 3);
  EXPECT_EQ(point->y, 4);
  Type(3, "12");
  EXPECT_EQ(static_cast<VFoundation::VValue*>(Stored("count"))->IntValue(), 12);
  EXPECT_EQ(m_events.m_events.size(), 4u);
  // A row whose key has no value (a name box typed over by hand) changes nothing.
  m_list->GetNameBox(1)->SetText("nothing");
  // The key is read from the name box, and no entry is called "nothing", so there is no object to
  // tell how the text should be read. The count of events stays at 4.
  Type(1, "x");
  EXPECT_EQ(m_events.m_events.size(), 4u);
}

// A list that takes no string with a space in it.
class PickyList : public CtrlPropertyList {
 public:
  // The list asks this before it stores a typed string. Returning false keeps the old value, and
  // the row goes back to showing it.
  bool AcceptStringValue(const VString&, const VString& text) override {
    return std::string(text.CString()).find(' ') == std::string::npos;
  }
};

TEST_F(PropertyListTest, ARefusedStringIsShownAgainAndNotReported) {
  Put("name", VString::StringWithCString("kept"));
  // The plain list is taken off the root before the special one replaces it. The member has to
  // point to the new list, because the helpers and TearDown work through it.
  m_root.RemoveChild(m_list);
  m_list = new PickyList();
  m_list->Create(1, SRect(0, 0, 200, 150), &m_root, &m_events);
  m_list->Release();
  Show();
  Type(0, "two words");
  EXPECT_STREQ(static_cast<VString*>(Stored("name"))->CString(), "kept");
  EXPECT_EQ(Value(0), "kept");
  EXPECT_TRUE(m_events.m_events.empty());
  Type(0, "one");
  EXPECT_STREQ(static_cast<VString*>(Stored("name"))->CString(), "one");
  EXPECT_EQ(m_events.m_events.size(), 1u);
}

TEST_F(PropertyListTest, RowsWithoutAKeyAreNotEditable) {
  Put("", VString::StringWithCString("anonymous"));
  Put("named", VString::StringWithCString("value"));
  Show();
  EXPECT_FALSE(m_list->GetValueBox(0)->IsEnabled());
  EXPECT_TRUE(m_list->GetValueBox(1)->IsEnabled());
  // One key is locked at a time: naming this one disables its row and makes the other row
  // editable. The rows are refreshed before their state is read again.
  m_list->SetLockedKey("named");
  m_list->RefreshRows();
  EXPECT_TRUE(m_list->GetValueBox(0)->IsEnabled());
  EXPECT_FALSE(m_list->GetValueBox(1)->IsEnabled());
}

TEST_F(PropertyListTest, ADroppedFileIsStoredRelativeToTheResourceFolder) {
  VFoundation::VImage::SetResourcePath("/skins/res");
  Put("image", VString::StringWithCString(""));
  Show();
  struct Case {
    const char* dropped;
    bool relative;
    const char* stored;
  };
  // The second case shares its first characters with the resource folder but lies in a sibling, so
  // the match has to end at a folder boundary. Paths outside the folder, or with relative paths
  // switched off, are stored in full.
  for (const Case& c : {Case{"/skins/res/knobs/a.tga", true, "knobs/a.tga"},
                        Case{"/skins/res2/b.tga", true, "/skins/res2/b.tga"},
                        Case{"/other/c.tga", true, "/other/c.tga"},
                        Case{"/skins/res/d.tga", false, "/skins/res/d.tga"}}) {
    m_list->SetRelativePaths(c.relative);
    VFoundation::VOwned<VString> path(VString::StringWithCString(c.dropped));
    // The value box leaves the drop to the list.
    EXPECT_FALSE(m_list->GetValueBox(0)->OnDropFiles(SPoint(5, 5), 0, path.get(), 0));
    // Cleared for each case, so that exactly one event can be expected from the drop alone.
    m_events.Clear();
    // The position picks the row and the column: x = 120 lies in the value boxes, which start at
    // 95, and y = 5 in row 0. The event carries the same point on to the listener.
    EXPECT_TRUE(m_list->OnDropFiles(SPoint(120, 5), 0, path.get(), 0)) << c.dropped;
    EXPECT_STREQ(static_cast<VString*>(Stored("image"))->CString(), c.stored);
    EXPECT_EQ(Value(0), c.stored);
    ASSERT_EQ(m_events.m_events.size(), 1u);
    EXPECT_EQ(m_events.m_events[0].index, 0);
    EXPECT_EQ(m_events.m_events[0].point, SPoint(120, 5));
  }
  VFoundation::VOwned<VString> path(VString::StringWithCString("/x"));
  EXPECT_FALSE(m_list->OnDropFiles(SPoint(20, 5), 0, path.get(), 0));  // on a name box
}

// The resource folder with a file, a link out of it and a file beside it; the opener is a
// script that appends its argument to a log.
class PropertyListOpenTest : public PropertyListTest {
 protected:
  void SetUp() override {
    PropertyListTest::SetUp();
    char pattern[] = "/tmp/property_list_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // mkdtemp writes the final name into the pattern. The path is then resolved because the test
    // compares it as text with what the opener logs, and a temporary folder may itself be reached
    // through a link.
    m_dir = fs::canonical(pattern);
    fs::create_directories(m_dir / "res" / "docs");
    std::ofstream(m_dir / "res" / "docs" / "read me.txt") << "x";
    std::ofstream(m_dir / "secret.txt") << "x";
    // The link lies inside the resource folder while its target does not, so a check of the path's
    // text alone would let it through.
    fs::create_symlink(m_dir / "secret.txt", m_dir / "res" / "link.txt");
    m_log = m_dir / "opened.log";
    const fs::path opener = m_dir / "opener.sh";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << m_log.string() << "'\n";
    // The script is started as a program and therefore needs the right to execute.
    fs::permissions(opener, fs::perms::owner_all);
    platform::SetOpenerProgram(opener.string());
    VFoundation::VImage::SetResourcePath((m_dir / "res").c_str());
  }
  void TearDown() override {
    // The opener is reset before the folder holding its script is deleted, so the setting never
    // names a file that is gone.
    platform::SetOpenerProgram("");
    fs::remove_all(m_dir);
    PropertyListTest::TearDown();
  }
  // The log once it has a line (at most 5 s), then a little longer for late writers.
  std::string WaitForLog() const {
    for (int i = 0; i < 500 && !fs::exists(m_log); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // If nothing was ever opened, the stream fails to open and the result is an empty string, so
    // the comparison in the test fails instead of hanging.
    std::ifstream in(m_log);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path m_dir;
  fs::path m_log;
};

TEST_F(PropertyListOpenTest, OnlyAnExistingFileInsideTheResourceFolderIsOpened) {
  Put("file", VString::StringWithCString(""));
  Show();
  for (const std::string& refused :
       {std::string("../secret.txt"), (m_dir / "secret.txt").string(), std::string("link.txt"),
        std::string("docs/missing.txt"), std::string("docs"), std::string("; touch pwned"),
        std::string("docs/../../secret.txt")}) {
    // The texts cover a way up, a full path, a link leading out, a missing file, a folder, shell
    // syntax and a way up through a real subfolder. Nothing is checked inside the loop: a wrongly
    // opened one would add a line to the log.
    Type(0, refused.c_str());
    PressName(0);
  }
  Type(0, "docs/read me.txt");
  PressName(0);
  // The log must hold exactly this one line, which also proves that none of the earlier presses
  // reached the opener.
  EXPECT_EQ(WaitForLog(), (m_dir / "res" / "docs" / "read me.txt").string() + "\n");
  EXPECT_FALSE(fs::exists(m_dir / "res" / "pwned"));
}

TEST_F(PropertyListTest, AColourNameOpensThePickerWhoseEditsReachTheRow) {
  Put("first", new VColour(10, 20, 30, 255));
  Put("second", new VColour(200, 100, 50, 255));
  Show();
  PressName(0);
  // The window is fetched after the first press on a colour's name, since that press opens it. The
  // picker starts with the colour of the pressed row.
  VWindow* window = m_list->GetPickerWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsShown());
  ASSERT_NE(m_list->GetPicker(), nullptr);
  EXPECT_EQ(m_list->GetPicker()->GetColour().GetGreen(), 20);
  // While the window is shown, another colour name only moves the picker to that row.
  PressName(1);
  EXPECT_EQ(m_list->GetColourRow(), 1);
  // The picker still shows the green of the first row, 20 and not 100: the second press changes
  // which row gets the edits, not the colour on display.
  EXPECT_EQ(m_list->GetPicker()->GetColour().GetGreen(), 20);
  m_list->GetPicker()->SetColour(VColour(0, 0, 0, 255));
  CtrlEvent edited(CtrlEvent::kValueChanged, 0, 0, 0, 0, m_list->GetPicker());
  m_list->OnCtrlEvent(&edited);
  EXPECT_EQ(static_cast<VColour*>(Stored("second"))->GetRed(), 0);
  EXPECT_EQ(Value(1), "0, 0, 0, 255");
  ASSERT_FALSE(m_events.m_events.empty());
  EXPECT_EQ(m_events.m_events.back().index, 1);
  // A closed window opens again with the picker in its new root and the row's colour.
  window->Close();
  PressName(0);
  EXPECT_TRUE(window->IsShown());
  EXPECT_EQ(m_list->GetPicker()->GetParent(), static_cast<Ctrl*>(window->GetRoot()));
  EXPECT_EQ(m_list->GetPicker()->GetColour().GetBlue(), 30);
}

TEST_F(PropertyListTest, ThePickerEditsTheClickedPropertyAfterTheRowsScroll) {
  Put("colour", new VColour(10, 20, 30, 255));
  // The colour is property 0 and these keys are their own positions, which makes twelve properties
  // for ten rows. The slider's end is therefore at property 2.
  for (int32_t i = 1; i < 12; ++i) Put(std::to_string(i).c_str(), new VColour(1, 1, 1, 255));
  Show();
  PressName(0);
  m_list->GetSlider()->SetValueFloat(1.0f);  // row 0 now shows property 2
  CtrlEvent moved(CtrlEvent::kValueChanged, 0, 0, 0, 0, m_list->GetSlider());
  m_list->OnCtrlEvent(&moved);
  ASSERT_EQ(Name(0), "2");
  m_list->GetPicker()->SetColour(VColour(90, 90, 90, 255));
  CtrlEvent edited(CtrlEvent::kValueChanged, 0, 0, 0, 0, m_list->GetPicker());
  m_list->OnCtrlEvent(&edited);
  // The edit goes to the property that was clicked, not to the row it was clicked in: row 0 shows
  // "2" by now, and both its value and its text stay at 1.
  EXPECT_EQ(static_cast<VColour*>(Stored("colour"))->GetRed(), 90);
  EXPECT_EQ(static_cast<VColour*>(Stored("2"))->GetRed(), 1);
  EXPECT_EQ(Value(0), "1, 1, 1, 255");
  ASSERT_FALSE(m_events.m_events.empty());
  EXPECT_EQ(m_events.m_events.back().index, -1);  // the property is scrolled out of sight
}

}  // namespace
}  // namespace VCtrl
