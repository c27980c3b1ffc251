/*
 * Runs the message box, the file and folder choosers and the line breaking without a real screen.
 * A port factory supplies recording ports, and the helpers feed key, character and pointer events
 * to a dialog's root, or a close query to its window. Open returns at once, so a test drives the
 * dialog step by step and then reads whether it is finished and its answer or path. A file dialog
 * may put a question of its own in a nested message box, which stays reachable until Tidy removes
 * it.
 */
#include "gui/views/dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/recording_port.h"
#include "gui/toolkit/test_root.h"
#include "gui/toolkit/toolkit_library.h"
#include "gui/toolkit/toolkit_test_support.h"
#include "gui/toolkit/window_root.h"
#include "gui/views/text_wrap.h"
#include "platform/gui/canvas.h"
#include "platform/interaction.h"

namespace VCtrl {
namespace {

using platform::Answer;
using platform::gui::Event;
using toolkittest::RecordingPort;

// Borrowed pointers: the window owns its port, so an entry is valid only while its dialog lives.
// The fixture empties both lists before each test.
std::vector<RecordingPort*> g_ports;
std::vector<uintptr_t> g_owners;

std::unique_ptr<platform::gui::WindowPort> MakePort(const CWindowAttributes& attributes,
                                                    const char*, platform::gui::WindowOwner*) {
  // The pointer is recorded before ownership passes to the caller. The lists are globals because
  // the factory is a plain function without a place for test state.
  auto port = std::make_unique<RecordingPort>();
  g_ports.push_back(port.get());
  g_owners.push_back(attributes.m_owner);
  return port;
}

Event KeyEvent(int32_t key, uint32_t modifiers = 0) {
  Event event;
  event.kind = Event::kKeyDown;
  event.key = key;
  event.modifiers = modifiers;
  return event;
}

// The key-down may already finish the dialog, yet the key-up still goes to the same root, so a
// finished dialog must keep its root until it is destroyed.
void Press(ModalDialog& dialog, int32_t key, uint32_t modifiers = 0) {
  dialog.GetRoot()->HandleEvent(KeyEvent(key, modifiers));
  Event up = KeyEvent(key, modifiers);
  up.kind = Event::kKeyUp;
  dialog.GetRoot()->HandleEvent(up);
}

void Type(ModalDialog& dialog, const std::string& text) {
  for (char c : text) {
    Event event;
    event.kind = Event::kChar;
    // Characters go in byte by byte, so the texts typed are kept to ASCII; the cast keeps a byte
    // above 127 from becoming negative where char is signed.
    event.character = static_cast<unsigned char>(c);
    dialog.GetRoot()->HandleEvent(event);
  }
}

void ClickAt(ModalDialog& dialog, const SPoint& point, bool twice = false) {
  Event event;
  event.x = point.x;
  event.y = point.y;
  event.button = 1;
  for (Event::Kind kind : {Event::kButtonDown, Event::kButtonUp}) {
    event.kind = kind;
    dialog.GetRoot()->HandleEvent(event);
  }
  // A double click arrives as press, release, double-click, release: the double-click event stands
  // in for the second press, after a complete single click.
  if (twice) {
    event.kind = Event::kDoubleClick;
    dialog.GetRoot()->HandleEvent(event);
    event.kind = Event::kButtonUp;
    dialog.GetRoot()->HandleEvent(event);
  }
}

SPoint CentreOf(Ctrl* ctrl) {
  const SRect rect = ctrl->GetAbsoluteRect();
  return SPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
}

// A point in a list's row (rows of 16 pixels below a 1-pixel frame).
SPoint RowOf(FileListCtrl* list, int32_t row) {
  const SRect rect = list->GetAbsoluteRect();
  // Row 1 gives 1 + 16 + 8 = 25 pixels below the list's top, the middle of the second row.
  return SPoint(rect.x + 10, rect.y + 1 + row * FileListCtrl::kRowHeight + 8);
}

void Click(ModalDialog& dialog, const char* button) {
  for (CtrlButton* candidate : dialog.GetButtons()) {
    if (std::string(candidate->GetText().CString()) == button) {
      ClickAt(dialog, CentreOf(candidate));
      return;
    }
  }
  // Marks the test as failed but does not stop it; the caller goes on without a click.
  ADD_FAILURE() << "no button " << button;
}

void CloseBox(ModalDialog& dialog) {
  Event event;
  event.kind = Event::kCloseQuery;
  // The close button belongs to the window, so this query goes to the window and not to the root.
  dialog.GetWindow()->HandleEvent(event);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library comes up before the port factory is set, and teardown undoes the two in reverse
    // order. Clearing the lists drops pointers left by an earlier test.
    InitializeLibrary();
    VWindow::SetPortFactory(&MakePort);
    g_ports.clear();
    g_owners.clear();
  }
  void TearDown() override {
    VWindow::SetPortFactory(nullptr);
    UninitializeLibrary();
  }
  // A member, so the face list exists before SetUp and until after TearDown, around the whole life
  // of the library.
  toolkittest::FaceList m_faces{{"Arial"}};
};

TEST_F(DialogTest, MessageBoxesAnswerByClickKeyAndCloseButton) {
  using Buttons = MessageDialog::Buttons;
  // The first three values must stay in this order: the click cases use their distance from
  // kClickFirst as the button index, so kClickThird gives 2.
  enum class Act { kClickFirst, kClickSecond, kClickThird, kReturn, kEscape, kTabReturn, kClose };
  // Return presses the first button unless Tab has moved the focus on by one. Escape and the close
  // button give Cancel where there is one, and a box with OK alone answers OK to the close button.
  const struct {
    Buttons buttons;
    Act act;
    Answer answer;
  } cases[] = {
      {Buttons::kOk, Act::kReturn, Answer::kOk},
      {Buttons::kOk, Act::kClose, Answer::kOk},
      {Buttons::kOkCancel, Act::kClickFirst, Answer::kOk},
      {Buttons::kOkCancel, Act::kClickSecond, Answer::kCancel},
      {Buttons::kOkCancel, Act::kReturn, Answer::kOk},
      {Buttons::kOkCancel, Act::kEscape, Answer::kCancel},
      {Buttons::kOkCancel, Act::kTabReturn, Answer::kCancel},
      {Buttons::kOkCancel, Act::kClose, Answer::kCancel},
      {Buttons::kYesNoCancel, Act::kClickFirst, Answer::kYes},
      {Buttons::kYesNoCancel, Act::kClickSecond, Answer::kNo},
      {Buttons::kYesNoCancel, Act::kClickThird, Answer::kCancel},
      {Buttons::kYesNoCancel, Act::kTabReturn, Answer::kNo},
      {Buttons::kYesNoCancel, Act::kEscape, Answer::kCancel},
      {Buttons::kYesNoCancel, Act::kClose, Answer::kCancel},
  };
  for (const auto& c : cases) {
    MessageDialog dialog("Confirm:", "Save the changes to \"Pad\"?", c.buttons);
    ASSERT_TRUE(dialog.Open());
    ASSERT_FALSE(dialog.IsFinished());
    switch (c.act) {
      case Act::kClickFirst:
      case Act::kClickSecond:
      case Act::kClickThird: {
        const size_t index = static_cast<size_t>(c.act) - static_cast<size_t>(Act::kClickFirst);
        ClickAt(dialog, CentreOf(dialog.GetButtons()[index]));
        break;
      }
      case Act::kReturn:
        Press(dialog, platform::gui::kKeyReturn);
        break;
      case Act::kEscape:
        Press(dialog, platform::gui::kKeyEscape);
        break;
      case Act::kTabReturn:
        Press(dialog, platform::gui::kKeyTab);
        Press(dialog, platform::gui::kKeyReturn);
        break;
      case Act::kClose:
        CloseBox(dialog);
        break;
    }
    EXPECT_TRUE(dialog.IsFinished()) << static_cast<int>(c.act);
    EXPECT_EQ(dialog.GetAnswer(), c.answer)
        << static_cast<int>(c.buttons) << "/" << static_cast<int>(c.act);
  }
}

TEST_F(DialogTest, TheFocusGoesBackWhereItWasWhenTheBoxGoes) {
  toolkittest::TestRoot editor(200, 100);
  auto* field = new Ctrl();
  field->Create(0, SRect(0, 0, 50, 20), &editor, nullptr);
  field->Release();
  Ctrl::SetFocusCtrl(field);
  {
    // The focus returns when the box is destroyed at the end of this scope, so the check comes
    // after it.
    MessageDialog dialog("Alert", "Busy.", MessageDialog::Buttons::kOk);
    ASSERT_TRUE(dialog.Open());
    EXPECT_NE(Ctrl::GetFocusCtrl(), field);
    Press(dialog, platform::gui::kKeyReturn);
  }
  EXPECT_EQ(Ctrl::GetFocusCtrl(), field);
  // The focus is static and would otherwise still name a field that goes away with the editor
  // root.
  Ctrl::SetFocusCtrl(nullptr);
}

TEST_F(DialogTest, AMessageBoxIsAnOwnedWindowThatDrawsItsTextAndButtons) {
  VApplication::SetParentWindow(0x4242);
  MessageDialog dialog("Alert", "The sample folder cannot be read.", MessageDialog::Buttons::kOk);
  ASSERT_TRUE(dialog.Open());
  // The owner has been passed on by the time the window is open; the application-wide value is
  // reset at once so that it does not reach other tests.
  VApplication::SetParentWindow(0);
  ASSERT_EQ(g_ports.size(), 1u);
  EXPECT_TRUE(g_ports[0]->m_shown);
  EXPECT_EQ(g_owners[0], 0x4242u);  // owned by the application's owner window
  // The text fits: the box is wider than the text and shows all of it.
  EXPECT_GE(dialog.GetRoot()->GetWidth(), 280);
  dialog.GetRoot()->FlushDirtyRect();
  // The whole area is painted so that the back buffer holds a full picture to read pixels from.
  dialog.GetRoot()->Paint(SRect(0, 0, dialog.GetRoot()->GetWidth(), dialog.GetRoot()->GetHeight()));
  const platform::gui::Canvas* buffer = dialog.GetRoot()->GetBackBuffer();
  ASSERT_NE(buffer, nullptr);
  // Dark text pixels in the message line, and the OK button's frame.
  int32_t dark = 0;
  for (int32_t y = 14; y < 34; ++y) {
    // One 8-bit channel is enough to tell dark text from a light background; the band scanned is
    // 20 rows of 186 pixels around the message line.
    for (int32_t x = 14; x < 200; ++x) dark += (buffer->PixelAt(x, y) & 0xff) < 80 ? 1 : 0;
  }
  EXPECT_GT(dark, 30);
}

TEST_F(DialogTest, ALongMessageIsBrokenIntoLinesInsideTheBox) {
  // A message of one long line with a path longer than a line of the box.
  const std::string path = "/home/musician/" + std::string(180, 'x') + "/Settings";
  const std::string text = "The modulation defaults could not be saved in \"" + path +
                           "/defaultmodsources.xml\": the folder cannot be written. The "
                           "defaults saved before are kept.";
  MessageDialog dialog("Alert", text.c_str(), MessageDialog::Buttons::kOk);
  ASSERT_TRUE(dialog.Open());
  const int32_t width = dialog.GetRoot()->GetWidth();
  std::string shown;
  int32_t lines = 0;
  // Children are read before the control itself, and siblings in order, so the labels' texts join
  // up in reading order. std::function lets the lambda call itself.
  std::function<void(Ctrl*)> read = [&](Ctrl* ctrl) {
    for (int32_t i = 0; i < ctrl->GetChildCount(); ++i) read(ctrl->GetChildAt(i));
    if (dynamic_cast<CtrlLabel*>(ctrl) == nullptr) return;
    const std::string line = ctrl->GetText().CString();
    EXPECT_LE(DefaultFontTextWidth(line), ctrl->GetWidth()) << line;
    EXPECT_LE(ctrl->GetAbsolutePosition().x + ctrl->GetWidth(), width) << line;
    shown += line;
    ++lines;
  };
  read(dialog.GetRoot());
  EXPECT_GT(lines, 1);
  // Every character is shown, the blanks that broke the lines aside.
  std::string expected = text;
  std::erase(expected, ' ');
  std::erase(shown, ' ');
  EXPECT_EQ(shown, expected);
}

TEST(TextWrap, LinesKeepWholeWordsAndBreakOnlyWordsWiderThanALine) {
  // Ten pixels a character, lines of 50.
  const TextMeasure measure = [](const std::string& text) {
    return static_cast<int32_t>(text.size()) * 10;
  };
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // "ab cd" is exactly 50 wide and still fits. The eleven-letter word breaks into five, five and
  // one, and the last letter shares its line with the z. The measure counts bytes, so the accented
  // word is 50 wide on its own, but with an s after it, at 60, it has to be split.
  const Case cases[] = {
      {"", {}},
      {"ab cd", {"ab cd"}},
      {"ab cd ef", {"ab cd", "ef"}},
      {"abcdefghijk z", {"abcde", "fghij", "k z"}},
      // A long word's first piece fills what is left of the line, or starts the next one
      // (the line before it ends at its last word, without the blank).
      {"ab abcdefgh", {"ab ab", "cdefg", "h"}},
      {"abcd efghijk", {"abcd", "efghi", "jk"}},
      {"one\n\ntwo", {"one", "", "two"}},
      // A character of two bytes is never split.
      {"caf\xc3\xa9s caf\xc3\xa9", {"caf\xc3\xa9", "s", "caf\xc3\xa9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, 50, measure), c.lines) << c.text;
}

// A folder of its own per test: sounds, a text, hidden entries and a sub-folder.
class FileDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // Process id and test name make the folder unique, so test processes running side by side do
    // not disturb one another.
    m_folder = (std::filesystem::temp_directory_path() /
                ("dialogs_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string();
    std::filesystem::create_directories(m_folder + "/sub");
    std::filesystem::create_directories(m_folder + "/.cache");
    // fopen makes no folders, so sub has to exist before sub/inner.wav is written. The capitals of
    // b.WAV test that the filter disregards case.
    for (const char* name : {"b.WAV", "a.wav", "notes.txt", ".hidden.wav", "sub/inner.wav"}) {
      std::FILE* file = std::fopen((m_folder + "/" + name).c_str(), "wb");
      std::fclose(file);
    }
  }
  void TearDown() override {
    std::filesystem::remove_all(m_folder);
    DialogTest::TearDown();
  }
  platform::FileRequest Request(std::vector<std::string> extensions = {"wav"}) {
    platform::FileRequest request;
    request.initialFolder = m_folder;
    request.extensions = std::move(extensions);
    return request;
  }
  std::string m_folder;
};

TEST_F(FileDialogTest, TheListsShowFoldersAndTheFilteredFilesWithoutHiddenOnes) {
  // An extension may come bare, with a dot or as a pattern, and an empty list lets the text file
  // through as well. Folders are listed whatever the filter is, while the entries starting with a
  // dot stay out in each case.
  const struct {
    std::vector<std::string> extensions;
    std::vector<std::string> files;
  } cases[] = {{{"wav"}, {"a.wav", "b.WAV"}},
               {{".txt"}, {"notes.txt"}},
               {{"*.wav", "txt"}, {"a.wav", "b.WAV", "notes.txt"}},
               {{}, {"a.wav", "b.WAV", "notes.txt"}}};
  for (const auto& c : cases) {
    FileDialog dialog(FileDialog::Mode::kOpen, Request(c.extensions));
    ASSERT_TRUE(dialog.Open());
    EXPECT_EQ(dialog.GetFolder(), m_folder);
    EXPECT_EQ(dialog.GetFolders(), std::vector<std::string>{"sub"});
    EXPECT_EQ(dialog.GetFiles(), c.files);
  }
}

TEST_F(FileDialogTest, OpenChoosesByTypedNameByDoubleClickAndByTypedPath) {
  {
    FileDialog dialog(FileDialog::Mode::kOpen, Request());
    ASSERT_TRUE(dialog.Open());
    Type(dialog, "missing.wav");
    Press(dialog, platform::gui::kKeyReturn);
    EXPECT_FALSE(dialog.IsFinished());  // a file that is not there is not chosen
    // Eleven presses remove "missing.wav", leaving the field empty for the next name.
    for (int i = 0; i < 11; ++i) Press(dialog, platform::gui::kKeyBack);
    Type(dialog, "a.wav");
    Press(dialog, platform::gui::kKeyReturn);
    ASSERT_TRUE(dialog.IsFinished());
    EXPECT_EQ(dialog.GetPath(), m_folder + "/a.wav");
  }
  {
    FileDialog dialog(FileDialog::Mode::kOpen, Request());
    ASSERT_TRUE(dialog.Open());
    FileListCtrl* files = dialog.GetFileList();
    // The second row ("b.WAV"), twice.
    ClickAt(dialog, RowOf(files, 1), true);
    ASSERT_TRUE(dialog.IsFinished());
    EXPECT_EQ(dialog.GetPath(), m_folder + "/b.WAV");
  }
  {
    platform::FileRequest request = Request();
    request.defaultName = "b.WAV";  // the file the chooser starts on
    FileDialog dialog(FileDialog::Mode::kOpen, request);
    ASSERT_TRUE(dialog.Open());
    Press(dialog, platform::gui::kKeyReturn);
    EXPECT_EQ(dialog.GetPath(), m_folder + "/b.WAV");
  }
  {
    // A typed folder is entered; a typed absolute path is chosen.
    FileDialog dialog(FileDialog::Mode::kOpen, Request());
    ASSERT_TRUE(dialog.Open());
    Type(dialog, "sub");
    Press(dialog, platform::gui::kKeyReturn);
    EXPECT_FALSE(dialog.IsFinished());
    EXPECT_EQ(dialog.GetFolder(), m_folder + "/sub");
    EXPECT_EQ(dialog.GetFiles(), std::vector<std::string>{"inner.wav"});
    // Entering a folder empties the field; otherwise the path typed next would be appended to
    // "sub".
    EXPECT_EQ(dialog.GetNameField()->GetValue(), "");
    Type(dialog, m_folder + "/a.wav");
    Press(dialog, platform::gui::kKeyReturn);
    EXPECT_EQ(dialog.GetPath(), m_folder + "/a.wav");
  }
}

TEST_F(FileDialogTest, HomeParentAndFolderRowsMoveAround) {
  FileDialog dialog(FileDialog::Mode::kOpen, Request());
  ASSERT_TRUE(dialog.Open());
  FileListCtrl* folders = dialog.GetFolderList();
  ClickAt(dialog, RowOf(folders, 0), true);
  EXPECT_EQ(dialog.GetFolder(), m_folder + "/sub");
  Click(dialog, "Up");
  EXPECT_EQ(dialog.GetFolder(), m_folder);
  Click(dialog, "Home");
  const char* home = std::getenv("HOME");
  // Home falls back to / when HOME is unset or names no folder. A trailing slash is cut, except
  // where the path is the slash alone.
  std::string expected = home != nullptr && std::filesystem::is_directory(home) ? home : "/";
  if (expected.size() > 1 && expected.back() == '/') expected.pop_back();
  EXPECT_EQ(dialog.GetFolder(), expected);
  EXPECT_FALSE(dialog.IsFinished());
  Click(dialog, "Cancel");
  EXPECT_TRUE(dialog.IsFinished());
  EXPECT_EQ(dialog.GetPath(), std::nullopt);
}

TEST_F(FileDialogTest, SaveAsksBeforeReplacingAnExistingFile) {
  platform::FileRequest request = Request();
  request.defaultName = "a.wav";
  FileDialog dialog(FileDialog::Mode::kSave, request);
  ASSERT_TRUE(dialog.Open());
  EXPECT_EQ(dialog.GetNameField()->GetValue(), "a.wav");
  // The file exists, so Return opens a question instead of finishing the dialog.
  Press(dialog, platform::gui::kKeyReturn);
  ASSERT_NE(dialog.GetQuestion(), nullptr);
  EXPECT_NE(dialog.GetQuestion()->GetText().find("\"a.wav\" already exists."), std::string::npos);
  Click(*dialog.GetQuestion(), "No");
  EXPECT_FALSE(dialog.IsFinished());
  // An answered question stays in place until Tidy removes it.
  dialog.Tidy();
  EXPECT_EQ(dialog.GetQuestion(), nullptr);
  // Keys reach the file dialog again: the name is changed to a new file, saved at once.
  for (int i = 0; i < 5; ++i) Press(dialog, platform::gui::kKeyBack);
  Type(dialog, "new.wav");
  Press(dialog, platform::gui::kKeyReturn);
  ASSERT_TRUE(dialog.IsFinished());
  EXPECT_EQ(dialog.GetQuestion(), nullptr);
  EXPECT_EQ(dialog.GetPath(), m_folder + "/new.wav");

  FileDialog again(FileDialog::Mode::kSave, request);
  ASSERT_TRUE(again.Open());
  Click(again, "Save");
  ASSERT_NE(again.GetQuestion(), nullptr);
  Press(*again.GetQuestion(), platform::gui::kKeyReturn);  // Yes has the focus
  ASSERT_TRUE(again.IsFinished());
  EXPECT_EQ(again.GetPath(), m_folder + "/a.wav");
}

// The proposed name comes whole selected, so what is typed replaces it; the keys and the
// pointer move the caret and select as the platform's line edit does, and what is typed goes
// over the selection. A character typed with Ctrl held is no text.
TEST_F(FileDialogTest, TheNameFieldSelectsAndTypesOverTheSelection) {
  using platform::gui::kModCtrl;
  using platform::gui::kModShift;
  using Act = std::function<void(FileDialog&, const SRect&)>;
  // The arguments are captured by value because the returned action runs long after this call has
  // ended.
  const auto key = [](int32_t code, uint32_t modifiers = 0) {
    return Act([=](FileDialog& dialog, const SRect&) { Press(dialog, code, modifiers); });
  };
  // A press, move or release of the left button before the text (at 0) or this far from
  // the field's right edge, after the text's end.
  const auto pointer = [](Event::Kind kind, int32_t fromRight, uint32_t modifiers = 0) {
    return Act([=](FileDialog& dialog, const SRect& field) {
      Event event;
      event.kind = kind;
      event.button = 1;
      event.x = fromRight == 0 ? field.x + 2 : field.x + field.width - fromRight;
      event.y = field.y + field.height / 2;
      event.modifiers = modifiers;
      dialog.GetRoot()->HandleEvent(event);
    });
  };
  const auto click = [&](int32_t fromRight, uint32_t modifiers = 0) {
    return Act([=](FileDialog& dialog, const SRect& field) {
      pointer(Event::kButtonDown, fromRight, modifiers)(dialog, field);
      pointer(Event::kButtonUp, fromRight, modifiers)(dialog, field);
    });
  };
  // Sends the character event along with the key, as a keyboard may do for Ctrl+A; the 'a' must
  // not replace the text that the key has just selected.
  const Act ctrlA = [](FileDialog& dialog, const SRect&) {
    Press(dialog, 'A', kModCtrl);
    Event event;
    event.kind = Event::kChar;
    event.character = 'a';
    event.modifiers = kModCtrl;
    dialog.GetRoot()->HandleEvent(event);
  };
  const Act home = key(platform::gui::kKeyHome);
  const Act end = key(platform::gui::kKeyEnd);
  const Act shiftHome = key(platform::gui::kKeyHome, kModShift);
  const Act shiftEnd = key(platform::gui::kKeyEnd, kModShift);
  const Act shiftLeft = key(platform::gui::kKeyLeft, kModShift);
  const Act left = key(platform::gui::kKeyLeft);
  // A case runs its acts in order, types its text and compares the field. In "Left, Delete" the
  // caret goes to the start of the initial selection, so Delete takes the G; in "Shift+Left" the
  // selected last t is replaced by x.
  const struct {
    const char* what;
    std::vector<Act> acts;
    const char* typed;
    const char* value;
  } cases[] = {
      {"typed at once", {}, "Bell", "Bell"},
      {"BackSpace at once", {key(platform::gui::kKeyBack)}, "", ""},
      {"End", {end}, " 2", "Glass Pad.preset 2"},
      {"Ctrl+A", {end, ctrlA}, "Bell", "Bell"},
      {"Ctrl+A alone", {end, ctrlA}, "", "Glass Pad.preset"},
      {"Shift+Home", {end, shiftHome}, "Bell", "Bell"},
      {"Shift+Left", {end, shiftLeft}, "x", "Glass Pad.presex"},
      {"Home, Shift+End", {home, shiftEnd}, "B", "B"},
      {"Left, Delete", {left, key(platform::gui::kKeyDelete)}, "", "lass Pad.preset"},
      {"a click after the text", {click(5)}, "2", "Glass Pad.preset2"},
      {"a click before it", {click(0)}, "2", "2Glass Pad.preset"},
      {"a drag across it",
       {pointer(Event::kButtonDown, 0), pointer(Event::kMouseMove, 5),
        pointer(Event::kButtonUp, 5)},
       "Bell",
       "Bell"},
      {"Home, Shift and a click", {home, click(5, kModShift)}, "Bell", "Bell"},
  };
  platform::FileRequest request = Request();
  request.defaultName = "Glass Pad.preset";
  for (const auto& c : cases) {
    FileDialog dialog(FileDialog::Mode::kSave, request);
    ASSERT_TRUE(dialog.Open());
    // Taken after Open, once the field has its place; the pointer actions work from this
    // rectangle.
    const SRect field = dialog.GetNameField()->GetAbsoluteRect();
    for (const Act& act : c.acts) act(dialog, field);
    Type(dialog, c.typed);
    EXPECT_EQ(dialog.GetNameField()->GetValue(), c.value) << c.what;
    // Return saves the name as typed.
    if (*c.value != 0) {
      // None of these names exists in the folder, so no question comes in between and the path is
      // there at once. An empty name is left out of this check.
      Press(dialog, platform::gui::kKeyReturn);
      EXPECT_EQ(dialog.GetPath(), m_folder + "/" + c.value) << c.what;
    }
  }
}

TEST_F(FileDialogTest, TheFolderChooserAnswersTheFolderShownOrSelected) {
  {
    FileDialog dialog(FileDialog::Mode::kFolder, Request());
    ASSERT_TRUE(dialog.Open());
    EXPECT_EQ(dialog.GetFileList(), nullptr);
    Press(dialog, platform::gui::kKeyReturn);
    EXPECT_EQ(dialog.GetPath(), m_folder);
  }
  {
    FileDialog dialog(FileDialog::Mode::kFolder, Request());
    ASSERT_TRUE(dialog.Open());
    FileListCtrl* folders = dialog.GetFolderList();
    // A single click selects the row without entering it, and Choose then prefers the selection to
    // the folder shown.
    ClickAt(dialog, RowOf(folders, 0));
    Click(dialog, "Choose");
    EXPECT_EQ(dialog.GetPath(), m_folder + "/sub");
  }
  {
    FileDialog dialog(FileDialog::Mode::kFolder, Request());
    ASSERT_TRUE(dialog.Open());
    CloseBox(dialog);
    EXPECT_TRUE(dialog.IsFinished());
    EXPECT_EQ(dialog.GetPath(), std::nullopt);
  }
}

// A typed folder that does not exist: Choose asks to create it; No keeps the chooser and
// makes nothing, Yes makes it and chooses it. The caller's way of making it is used when it
// gives one, and what it answers against is shown.
TEST_F(FileDialogTest, TheFolderChooserOffersToCreateATypedFolder) {
  // Two missing levels, so creating the folder has to make its parent as well.
  const std::string wanted = m_folder + "/new/deeper";
  {
    FileDialog dialog(FileDialog::Mode::kFolder, Request());
    ASSERT_TRUE(dialog.Open());
    // The field starts with the folder shown; one press per character is enough to empty it, and
    // presses on an empty field change nothing.
    for (size_t i = 0; i < m_folder.size(); ++i) Press(dialog, platform::gui::kKeyBack);
    Type(dialog, wanted);
    Click(dialog, "Choose");
    ASSERT_NE(dialog.GetQuestion(), nullptr);
    EXPECT_EQ(dialog.GetQuestion()->GetText(),
              "The folder \"" + wanted + "\" does not exist.\nCreate it?");
    Click(*dialog.GetQuestion(), "No");
    dialog.Tidy();
    EXPECT_FALSE(dialog.IsFinished());
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/new"));
    // The typed path is still in the field after No, so Return asks the same question again.
    Press(dialog, platform::gui::kKeyReturn);
    ASSERT_NE(dialog.GetQuestion(), nullptr);
    Click(*dialog.GetQuestion(), "Yes");
    ASSERT_TRUE(dialog.IsFinished());
    EXPECT_EQ(dialog.GetPath(), wanted);
    EXPECT_TRUE(std::filesystem::is_directory(wanted));
  }
  {
    platform::FileRequest request = Request();
    std::vector<std::string> asked;
    // A text returned from the callback counts as a refusal: the folder is not chosen and the text
    // is shown in a second box.
    request.createFolder = [&](const std::string& folder) {
      asked.push_back(folder);
      return std::string("Not here.");
    };
    FileDialog dialog(FileDialog::Mode::kFolder, request);
    ASSERT_TRUE(dialog.Open());
    Press(dialog, platform::gui::kKeyEnd);  // after the folder shown, not over it
    Type(dialog, "/other");
    Press(dialog, platform::gui::kKeyReturn);
    ASSERT_NE(dialog.GetQuestion(), nullptr);
    Click(*dialog.GetQuestion(), "Yes");
    EXPECT_FALSE(dialog.IsFinished());
    EXPECT_EQ(asked, std::vector<std::string>{m_folder + "/other"});
    dialog.Tidy();  // the question goes, the answer shows
    ASSERT_NE(dialog.GetQuestion(), nullptr);
    EXPECT_EQ(dialog.GetQuestion()->GetText(), "Not here.");
    Click(*dialog.GetQuestion(), "OK");
    dialog.Tidy();
    EXPECT_EQ(dialog.GetQuestion(), nullptr);
    EXPECT_FALSE(dialog.IsFinished());
  }
}

TEST_F(DialogTest, AnotherThreadGetsTheHeadlessAnswersAndNoWindow) {
  ScreenInteraction screen;
  // Both start with values that differ from the headless answers, so a call that did nothing would
  // be noticed. The join before the checks makes it sound to read them from this thread.
  Answer answer = Answer::kOk;
  std::optional<std::string> path = "unset";
  std::thread other([&] {
    answer = screen.AskYesNoCancel("Confirm:", "Quit?", Answer::kNo);
    path = screen.ChooseOpenFile(platform::FileRequest());
  });
  other.join();
  EXPECT_EQ(answer, Answer::kNo);
  EXPECT_EQ(path, std::nullopt);
  EXPECT_TRUE(g_ports.empty());
}

}  // namespace
}  // namespace VCtrl
