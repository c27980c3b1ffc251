/*
 * Puts message boxes and a file chooser on screen as modal windows, and answers program questions
 * through them, falling back to a headless answer, or to no path at all, when no window can be
 * opened. A dialog is opened first, which builds its controls on one panel; its loop then pumps
 * events until a result is recorded or the window goes away. Keys reach the dialog through that
 * panel, clicks through control events, and both paths end in the same button handler. The chooser
 * can stand a second dialog over itself; that one runs on the chooser's loop and reports through a
 * callback. Answers and paths are read after the loop, while the dialog object still exists.
 */
#include "gui/views/dialogs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "app/application.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/toolkit/window_root.h"
#include "gui/views/text_wrap.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/text.h"
#include "platform/gui/window_port.h"
#include "platform/gui/x11_window.h"

namespace VCtrl {

namespace {

constexpr VFoundation::VConstantColour kBlack{&VFoundation::ConstantColour<0, 0, 0>};
constexpr VFoundation::VConstantColour kWhite{&VFoundation::ConstantColour<255, 255, 255>};
constexpr VFoundation::VConstantColour kFace{&VFoundation::ConstantColour<236, 236, 236>};
constexpr VFoundation::VConstantColour kSelection{&VFoundation::ConstantColour<51, 102, 204>};
constexpr VFoundation::VConstantColour kFocusRing{&VFoundation::ConstantColour<51, 102, 204>};

constexpr int32_t kMargin = 12;
constexpr int32_t kButtonWidth = 84;
constexpr int32_t kButtonGap = 8;

// Each child is created with id 0, so a listener has to tell the controls apart by the event's
// source pointer. The pointer returned is borrowed and is good for as long as the parent keeps the
// child.
template <class T>
T* AddChild(T* ctrl, const SRect& rect, Ctrl* parent, ICtrlListener* listener) {
  ctrl->Create(0, rect, parent, listener);
  ctrl->Release();  // the parent holds it
  return ctrl;
}

// The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
// which the bytes of a UTF-8 name can be where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// stat follows symbolic links, so a link to a folder counts as a folder. An empty path, or one
// that cannot be examined, is no folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Because stat follows links, a link whose target is gone counts as not existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Adds a slash only where one is needed: "/" and "a" give "/a", "/x" and "a" give "/x/a". An empty
// folder gives the bare name.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// "/home/a" gives "/home", while "/home", "/" and a name without a slash give "/". The result is
// never empty, so climbing repeatedly ends at the root. A trailing slash would be taken for a
// level of its own: "/a/b/" gives "/a/b".
std::string ParentOf(const std::string& folder) {
  const size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return folder.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Falls back to the root when HOME is unset or does not name a folder, so callers get a path they
// can list or join to.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && IsFolder(home) ? home : "/";
}

// A folder's visible entries, folders and files apart, sorted without regard to case.
void ReadFolder(const std::string& folder, std::vector<std::string>* folders,
                std::vector<std::string>* files) {
  // Cleared before the folder is opened, so one that cannot be read gives empty lists and not the
  // previous folder's rows.
  folders->clear();
  files->clear();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.') continue;  // hidden, and the folder and its parent
    bool folderEntry = entry->d_type == DT_DIR;
    // Some file systems do not report a type, and a link's own type says nothing about its target;
    // both cases need a stat. The other entries are sorted out without that extra call.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      folderEntry = IsFolder(Join(folder, name));
    }
    (folderEntry ? folders : files)->push_back(name);
  }
  closedir(dir);
  // Names that differ only in case, such as "a" and "A", compare equal at first; the plain
  // comparison then gives them a fixed order instead of leaving it to the sort.
  auto byName = [](const std::string& a, const std::string& b) {
    const int order = strcasecmp(a.c_str(), b.c_str());
    return order != 0 ? order < 0 : a < b;
  };
  std::sort(folders->begin(), folders->end(), byName);
  std::sort(files->begin(), files->end(), byName);
}

}  // namespace

// --- ModalDialog ---

ModalDialog::ModalDialog(const char* title, int32_t width, int32_t height, int32_t cancelResult)
    : m_title(title != nullptr ? title : ""),
      m_width(width),
      m_height(height),
      m_cancelResult(cancelResult),
      m_result(kPending),
      m_focusButton(0),
      m_window(nullptr),
      m_panel(nullptr) {}

// The focus is handed back only if it still lies in this dialog's window; when something else has
// taken it meanwhile, it is left there. The delegate is cleared before the window is closed, so
// the window has no half-destroyed dialog to call back into.
ModalDialog::~ModalDialog() {
  if (m_window != nullptr) {
    if (Ctrl::GetFocusCtrl() != nullptr && Ctrl::GetFocusCtrl()->GetRoot() == GetRoot()) {
      // Back to the control that had it, when it is still in a tree.
      Ctrl* previous = m_previousFocus.Get();
      Ctrl::SetFocusCtrl(previous != nullptr && previous->GetRoot() != nullptr ? previous
                                                                               : nullptr);
    }
    m_window->SetDelegate(nullptr);
    m_window->Close();
    m_window->Release();
  }
}

CtrlRoot* ModalDialog::GetRoot() const {
  return m_window != nullptr ? m_window->GetRoot() : nullptr;
}

// May be called again: once a window object exists, the call only reports whether it is open.
// Callers use this to find out whether the dialog can be shown before they call RunModal, which
// opens it too. m_panel is set before Build runs because AddButtons uses it as the parent.
bool ModalDialog::Open() {
  if (m_window != nullptr) return m_window->IsOpen();
  m_window = new VWindow();
  m_window->SetDelegate(this);
  CWindowAttributes attributes(m_title.c_str(), 1, SRect(0, 0, m_width, m_height));
  attributes.m_owner = VApplication::GetParentWindow();
  if (!m_window->Open(attributes, false)) return false;
  CtrlRoot* root = m_window->GetRoot();
  root->SetRect(0, 0, m_width, m_height);
  m_panel = AddChild(new DialogPanel(this), SRect(0, 0, m_width, m_height), root, nullptr);
  Build(m_panel);
  // The old focus has to be noted before the panel takes it on the next line; the destructor gives
  // it back.
  m_previousFocus = VFoundation::VObjectRef<Ctrl>(Ctrl::GetFocusCtrl());
  Ctrl::SetFocusCtrl(m_panel);
  root->Invalidate();
  m_window->Show();
  return true;
}

// Returns the button index or the cancel result, and records the cancel result too when no window
// can be opened. The window is closed at the end but released by the destructor, so the dialog's
// state can still be read after the call.
int32_t ModalDialog::RunModal() {
  if (!Open()) {
    Finish(m_cancelResult);
    return m_result;
  }
  // The pump serves every window of the process, the owner's too, so a host's editor keeps
  // drawing (but takes no input while the dialog is up); it returns between events, never
  // holding the thread longer than the user keeps the dialog open. What the thread's pumps held
  // for its windows (an editor's hold of its instrument's state) is let go while the user
  // looks: each pump below takes a window's hold for the window's steps it runs, as an editor's
  // idle does, and the dialog's caller has it back once the dialog is done. When what a hold let
  // go of belongs to ends meanwhile (the host closed the editor or the instrument), the dialog
  // ends as if cancelled at its next pass.
  const platform::gui::WindowHoldsLetGo letGo;
  PortRoot::PushModal(GetRoot());
  while (!IsFinished() && m_window->IsOpen()) {
    if (letGo.Ended()) break;
    platform::gui::Pump(10);
    // Runs between events, so a nested question that finished during the pump can be destroyed
    // here without its own handler still being on the stack.
    Tidy();
    // Asked again because the pump may have run the very step that ended the holds' owner; without
    // this the loop would wait once more before noticing.
    if (letGo.Ended()) break;
    if (!IsFinished()) platform::gui::WaitForEvents(20);
  }
  PortRoot::PopModal(GetRoot());
  if (!IsFinished()) Finish(m_cancelResult);  // the window went away
  m_window->Close();
  return m_result;
}

// The first result stands and later calls do nothing. It is stored before the callback runs, so
// the callback already sees a finished dialog and cannot finish it a second time.
void ModalDialog::Finish(int32_t result) {
  if (IsFinished()) return;
  m_result = result;
  if (m_onFinish) m_onFinish(result);
}

// Lays the buttons in a row that ends at the right margin. A button's place in texts is its index
// in m_buttons and the number handed to ButtonPressed. In a 600-pixel dialog two buttons start at
// 600 - 12 - 168 - 8 = 412 and at 504, and the second ends at 588, which is 12 short of the edge.
void ModalDialog::AddButtons(const std::vector<const char*>& texts, int32_t focus) {
  const int32_t count = static_cast<int32_t>(texts.size());
  int32_t x = m_width - kMargin - count * kButtonWidth - (count - 1) * kButtonGap;
  const int32_t y = m_height - kMargin - kButtonHeight;
  for (const char* text : texts) {
    auto* button =
        AddChild(new CtrlButton(), SRect(x, y, kButtonWidth, kButtonHeight), m_panel, this);
    button->SetText(text);
    m_buttons.push_back(button);
    x += kButtonWidth + kButtonGap;
  }
  m_focusButton = focus;
}

// Here the index itself becomes the result, so the order of the button texts decides what a result
// means. The file chooser overrides this, since two of its buttons do not end the dialog.
void ModalDialog::ButtonPressed(int32_t index) { Finish(index); }

bool ModalDialog::HandleKey(int32_t key, uint32_t modifiers) {
  if (IsFinished()) return false;
  switch (key) {
    case platform::gui::kKeyReturn:
      // With a negative focus index no button is pressed, but the key still counts as handled.
      if (m_focusButton >= 0) ButtonPressed(m_focusButton);
      return true;
    case platform::gui::kKeyEscape:
      Finish(m_cancelResult);
      return true;
    case platform::gui::kKeyTab: {
      const int32_t count = static_cast<int32_t>(m_buttons.size());
      if (count == 0) return true;
      // Going back is done by adding count - 1, which keeps the remainder from turning negative:
      // with three buttons, Shift+Tab from 0 gives (0 + 2) % 3 = 2. Only the ring's index moves;
      // the keyboard focus stays on the panel.
      const int32_t step = (modifiers & platform::gui::kModShift) != 0 ? count - 1 : 1;
      m_focusButton = (m_focusButton + step) % count;
      if (m_panel != nullptr) m_panel->Invalidate();
      return true;
    }
    default:
      return false;
  }
}

bool ModalDialog::HandleChar(int32_t) { return false; }

void ModalDialog::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || IsFinished()) return;
  // Keys and characters go on reaching the dialog after a click.
  if (m_panel != nullptr) Ctrl::SetFocusCtrl(m_panel);
  if (event->GetType() != CtrlEvent::kValueChanged) return;
  // Buttons are found by pointer because they share the same id. The clicked one also becomes the
  // focus button, so when the dialog stays open the ring and the Return key follow the click.
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    if (event->m_source == m_buttons[i]) {
      m_focusButton = static_cast<int32_t>(i);
      ButtonPressed(static_cast<int32_t>(i));
      return;
    }
  }
}

// The close button counts as cancelling. The result is recorded before the window is allowed to
// go, so the modal loop ends with a result already in place.
bool ModalDialog::OnWindowShouldClose(VWindow*) {
  Finish(m_cancelResult);
  return true;
}

// --- MessageDialog ---

namespace {

// The order is a contract: GetAnswer reads results as positions in this list, and the constructor
// takes the last position as the cancel result.
std::vector<const char*> ButtonTexts(MessageDialog::Buttons buttons) {
  switch (buttons) {
    case MessageDialog::Buttons::kOk:
      return {"OK"};
    case MessageDialog::Buttons::kOkCancel:
      return {"OK", "Cancel"};
    case MessageDialog::Buttons::kYesNo:
      return {"Yes", "No"};
    case MessageDialog::Buttons::kYesNoCancel:
      return {"Yes", "No", "Cancel"};
  }
  return {"OK"};
}

// The widest a message box is, and so the widest its text's lines may be.
constexpr int32_t kMessageMaxWidth = 900;
// 900 - 24 - 8 = 868 pixels, the same margins that Build takes off the box's width for its labels,
// so a line wrapped to this width fits its label in the widest box.
constexpr int32_t kMessageTextWidth = kMessageMaxWidth - 2 * kMargin - 8;

// The lines of a text as the box shows them: its own lines (at "\n"), each broken at blanks to
// fit the box, at most 40 of them.
std::vector<std::string> Lines(const std::string& text) {
  // The width, the height and the labels are each worked out from a separate call, and they agree
  // because the same text gives the same lines. An empty text still gets one empty line, so the
  // box keeps a text row.
  std::vector<std::string> lines = WrapText(text, kMessageTextWidth);
  if (lines.empty()) lines.emplace_back();
  if (lines.size() > 40) lines.resize(40);
  return lines;
}

// The box fits the wider of its longest line and its button row, within 280 to 900 pixels. Three
// buttons need 3 * 84 + 2 * 8 = 268, so even a short text gives a box of 268 + 32 = 300; a
// 100-pixel text with OK alone comes to 132 and is raised to 280.
int32_t MessageWidth(const std::string& text, MessageDialog::Buttons buttons) {
  int32_t widest = 0;
  for (const std::string& line : Lines(text)) widest = std::max(widest, DefaultFontTextWidth(line));
  const int32_t count = static_cast<int32_t>(ButtonTexts(buttons).size());
  const int32_t row = count * kButtonWidth + (count - 1) * kButtonGap;
  return std::clamp(std::max(widest, row) + 2 * kMargin + 8, 280, kMessageMaxWidth);
}

// The fixed part leaves a gap between text and buttons. Two lines make 36 + 24 + 28 = 88 plus the
// button height; the text starts at 16 and ends at 52, and the buttons start at 88 - 12 = 76,
// which is 24 below it.
int32_t MessageHeight(const std::string& text) {
  return static_cast<int32_t>(Lines(text).size()) * 18 + 2 * kMargin + ModalDialog::kButtonHeight +
         28;
}

}  // namespace

// The size is computed from the arguments, not the members, because the base class is constructed
// before m_text and m_kind. A null title or text is taken as empty.
MessageDialog::MessageDialog(const char* title, const char* text, Buttons buttons)
    : ModalDialog(title, MessageWidth(text ? text : "", buttons), MessageHeight(text ? text : ""),
                  // The close button and Escape: the last button (Cancel, No, or OK alone).
                  static_cast<int32_t>(ButtonTexts(buttons).size()) - 1),
      m_text(text != nullptr ? text : ""),
      m_kind(buttons) {}

// Must step 18 pixels a line and start at the same place that MessageHeight reckons with, or the
// text would run into the buttons. The focus starts on button 0, so Return answers OK or Yes.
void MessageDialog::Build(DialogPanel* panel) {
  int32_t y = kMargin + 4;
  for (const std::string& line : Lines(m_text)) {
    auto* label = AddChild(new CtrlLabel(), SRect(kMargin + 4, y, Width() - 2 * kMargin - 8, 18),
                           panel, nullptr);
    label->SetText(line.c_str());
    label->SetEnabled(false);  // clicks pass to the panel
    y += 18;
  }
  AddButtons(ButtonTexts(m_kind), 0);
}

// Turns the button position into an answer. A result that matches no earlier button falls to the
// last choice, No or Cancel; a box with OK alone answers OK however it was closed.
platform::Answer MessageDialog::GetAnswer() const {
  const int32_t result = Result();
  switch (m_kind) {
    case Buttons::kOk:
      return platform::Answer::kOk;
    case Buttons::kOkCancel:
      return result == 0 ? platform::Answer::kOk : platform::Answer::kCancel;
    case Buttons::kYesNo:
      return result == 0 ? platform::Answer::kYes : platform::Answer::kNo;
    case Buttons::kYesNoCancel:
      return result == 0   ? platform::Answer::kYes
             : result == 1 ? platform::Answer::kNo
                           : platform::Answer::kCancel;
  }
  return platform::Answer::kCancel;
}

// --- FileDialog ---

namespace {

// The pointer may lead into the request's own title, so it is valid only while the request lives.
// The base constructor copies the text at once.
const char* FileDialogTitle(FileDialog::Mode mode, const platform::FileRequest& request) {
  if (!request.title.empty()) return request.title.c_str();
  switch (mode) {
    case FileDialog::Mode::kOpen:
      return "Choose a file:";
    case FileDialog::Mode::kSave:
      return "Save as:";
    case FileDialog::Mode::kFolder:
      return "Choose a folder:";
  }
  return "";
}

constexpr int32_t kFileDialogWidth = 600;
constexpr int32_t kFileDialogHeight = 420;

}  // namespace

FileDialog::FileDialog(Mode mode, const platform::FileRequest& request)
    : ModalDialog(FileDialogTitle(mode, request), kFileDialogWidth, kFileDialogHeight, kCancel),
      m_mode(mode),
      m_request(request),
      m_folderLabel(nullptr),
      m_filterLabel(nullptr),
      m_folderList(nullptr),
      m_fileList(nullptr),
      m_name(nullptr) {
  // Works on the dialog's own copy and brings the extensions to the form Matches compares: "*.TXT"
  // becomes "txt". A bare "*" becomes empty, which Matches takes for any extension.
  for (std::string& extension : m_request.extensions) {
    while (!extension.empty() && (extension[0] == '.' || extension[0] == '*'))
      extension.erase(0, 1);
    extension = Lower(extension);
  }
}

// The question leaves the modal stack while its root still exists; destroying it first would leave
// nothing to name to PopModal.
FileDialog::~FileDialog() {
  if (m_question != nullptr) PortRoot::PopModal(m_question->GetRoot());
  m_question.reset();
}

// Removes an answered question, then shows an error that was waiting for it to go. The order
// matters because Ask overwrites m_question: the old one must be off the modal stack first. An
// unanswered question is left alone, and the error waits with it.
void FileDialog::Tidy() {
  if (m_question != nullptr && m_question->IsFinished()) {
    PortRoot::PopModal(m_question->GetRoot());
    m_question.reset();
  }
  if (m_question == nullptr && !m_pendingError.empty()) {
    const std::string error = std::move(m_pendingError);
    m_pendingError.clear();
    Ask("Alert", error, MessageDialog::Buttons::kOk, nullptr);
  }
}

void FileDialog::Build(DialogPanel* panel) {
  const int32_t top = kMargin;
  m_folderLabel = AddChild(
      new CtrlLabel(), SRect(kMargin, top + 4, Width() - 2 * kMargin - 150, 18), panel, nullptr);
  m_folderLabel->SetEnabled(false);
  // The texts must stand in the order of the indices kAccept, kCancel, kHome and kParent, which
  // serve both to place the buttons below and to tell them apart in ButtonPressed. AddButtons
  // first sets all four in one row; the SetRect calls then move them.
  AddButtons({m_mode == Mode::kOpen   ? "Open"
              : m_mode == Mode::kSave ? "Save"
                                      : "Choose",
              "Cancel", "Home", "Up"},
             kAccept);
  // Open and Cancel at the bottom right, Home and Up at the top right.
  const int32_t bottom = Height() - kMargin - kButtonHeight;
  m_buttons[kAccept]->SetRect(Width() - kMargin - 2 * kButtonWidth - kButtonGap, bottom,
                              kButtonWidth, kButtonHeight);
  m_buttons[kCancel]->SetRect(Width() - kMargin - kButtonWidth, bottom, kButtonWidth,
                              kButtonHeight);
  // At 600 pixels wide, Home starts at 600 - 12 - 128 - 8 = 452 and Up at 524. The folder label
  // ends at 12 + 426 = 438, clear of both.
  m_buttons[kHome]->SetRect(Width() - kMargin - 2 * 64 - kButtonGap, top, 64, 24);
  m_buttons[kParent]->SetRect(Width() - kMargin - 64, top, 64, 24);
  const int32_t listTop = top + 32;
  const int32_t listBottom = Height() - kMargin - kButtonHeight - 44;
  const int32_t listHeight = listBottom - listTop;
  if (m_mode == Mode::kFolder) {
    m_folderList =
        AddChild(new FileListCtrl(), SRect(kMargin, listTop, Width() - 2 * kMargin, listHeight),
                 panel, this);
  } else {
    m_folderList =
        AddChild(new FileListCtrl(), SRect(kMargin, listTop, 200, listHeight), panel, this);
    // The folder list takes 200 pixels and a gap of 8 follows, so the files start at 220 and get
    // 600 - 24 - 208 = 368 pixels, ending at the right margin. When choosing a folder this list is
    // not made and m_fileList stays null.
    m_fileList = AddChild(new FileListCtrl(),
                          SRect(kMargin + 208, listTop, Width() - 2 * kMargin - 208, listHeight),
                          panel, this);
  }
  auto* nameLabel =
      AddChild(new CtrlLabel(), SRect(kMargin, listBottom + 12, 50, 18), panel, nullptr);
  nameLabel->SetText(m_mode == Mode::kFolder ? "Folder:" : "Name:");
  nameLabel->SetEnabled(false);
  m_name =
      AddChild(new NameFieldCtrl(),
               SRect(kMargin + 56, listBottom + 8, Width() - 2 * kMargin - 56, 24), panel, this);
  m_filterLabel =
      AddChild(new CtrlLabel(), SRect(kMargin, Height() - kMargin - kButtonHeight + 4, 300, 18),
               panel, nullptr);
  m_filterLabel->SetEnabled(false);
  std::string filter = m_mode == Mode::kFolder ? "" : "Files: ";
  if (m_mode != Mode::kFolder) {
    if (m_request.extensions.empty()) {
      filter += "all";
    } else {
      // Extensions "a" and "b" give "Files: *.a;*.b".
      for (size_t i = 0; i < m_request.extensions.size(); ++i)
        filter += (i ? ";*." : "*.") + m_request.extensions[i];
    }
  }
  m_filterLabel->SetText(filter.c_str());

  std::string folder = m_request.initialFolder;
  // A relative starting folder is taken from the home folder, not from the process's working
  // directory. The path is then absolute, so the climb below shortens it step by step until a
  // folder exists or the root is reached.
  if (!folder.empty() && folder[0] != '/') folder = Join(HomeFolder(), folder);
  // A folder that is not there: the nearest one above it.
  while (!folder.empty() && !IsFolder(folder) && folder != "/") folder = ParentOf(folder);
  if (folder.empty()) folder = HomeFolder();
  // Comes after the lists, label and name field are made, because it fills them. The default name
  // is set afterwards, and not for folders, where the field already shows the folder.
  ShowFolder(folder);
  // The default name: the file to save, or the existing file an open starts on.
  if (m_mode != Mode::kFolder) m_name->SetValue(m_request.defaultName);
}

// Compares only what follows the last dot, without regard to case: "Song.WAV" passes for "wav",
// and "a.tar.gz" is tested as "gz". Hidden names fail, and a name without a dot passes only when
// no extensions were asked for.
bool FileDialog::Matches(const std::string& name) const {
  if (name.empty() || name[0] == '.') return false;
  if (m_request.extensions.empty()) return true;
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  const std::string extension = Lower(name.substr(dot + 1));
  for (const std::string& wanted : m_request.extensions) {
    if (wanted == extension || wanted.empty()) return true;
  }
  return false;
}

// Returns false and leaves the current listing untouched when the path is not a folder. A trailing
// slash is dropped, except from the root itself, so that the Up button really climbs: ParentOf
// would turn "/a/b/" into "/a/b".
bool FileDialog::ShowFolder(const std::string& folder) {
  if (!IsFolder(folder)) return false;
  m_folder =
      folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
  std::vector<std::string> files;
  ReadFolder(m_folder, &m_folders, &files);
  m_files.clear();
  if (m_mode != Mode::kFolder) {
    for (std::string& name : files) {
      if (Matches(name)) m_files.push_back(std::move(name));
    }
  }
  // The lists keep pointers to these vectors, whose contents have just been replaced. Setting the
  // rows again clears the selection and scroll position, which could otherwise index past the new
  // end.
  if (m_folderList != nullptr) m_folderList->SetRows(&m_folders);
  if (m_fileList != nullptr) m_fileList->SetRows(&m_files);
  UpdateFolderLabel();
  if (GetPanel() != nullptr) GetPanel()->Invalidate();
  return true;
}

// When choosing a folder the name field follows the folder shown, so accepting without typing
// takes that folder.
void FileDialog::UpdateFolderLabel() {
  if (m_folderLabel != nullptr) m_folderLabel->SetText(m_folder.c_str());
  if (m_mode == Mode::kFolder && m_name != nullptr) m_name->SetValue(m_folder);
}

// "~" and "~/x" lead to the home folder and an absolute path is kept; anything else, including
// "~name", is taken inside the folder shown. Empty stays empty for the caller to deal with.
std::string FileDialog::Resolve(const std::string& typed) const {
  if (typed.empty()) return typed;
  if (typed[0] == '/') return typed;
  if (typed == "~") return HomeFolder();
  if (typed.rfind("~/", 0) == 0) return Join(HomeFolder(), typed.substr(2));
  return Join(m_folder, typed);
}

// Either finishes with a path, enters a folder, or asks a question; input that fits none of these
// leaves the dialog open as it was. Nothing happens while a question is still held, since its
// answer may decide the same path.
void FileDialog::Accept() {
  if (IsFinished() || m_question != nullptr) return;
  const std::string typed = m_name != nullptr ? m_name->GetValue() : "";
  if (m_mode == Mode::kFolder) {
    const std::string path = typed.empty() ? m_folder : Resolve(typed);
    if (IsFolder(path)) {
      Choose(path);
    } else if (!path.empty() && !Exists(path)) {
      AskCreate(path);
    }
    return;
  }
  if (typed.empty()) {
    // Nothing typed: a selected folder opens; a selected file is chosen.
    if (m_folderList != nullptr && m_folderList->GetSelected() >= 0) {
      ShowFolder(Join(m_folder, m_folders[static_cast<size_t>(m_folderList->GetSelected())]));
    }
    return;
  }
  const std::string path = Resolve(typed);
  if (IsFolder(path)) {
    // A typed folder is entered, not chosen.
    ShowFolder(path);
    // The field is emptied because its text would now be resolved inside the folder just entered:
    // "sub" accepted twice would look for "sub/sub".
    if (m_name != nullptr) m_name->SetValue("");
    return;
  }
  if (m_mode == Mode::kOpen) {
    // A file that does not exist cannot be opened, so the chooser simply stays up with the typed
    // name.
    if (Exists(path)) Choose(path);
    return;
  }
  // Save: into an existing folder only; an existing file is replaced only when confirmed.
  if (!IsFolder(ParentOf(path))) return;
  if (Exists(path)) {
    AskReplace(path);
    return;
  }
  Choose(path);
}

// The path is stored before Finish, which may run a callback at once. No other step writes m_path,
// so a cancelled dialog has no chosen path in it.
void FileDialog::Choose(const std::string& path) {
  m_path = path;
  Finish(kAccept);
}

// Does not wait for the answer: it opens the question and returns, and the chooser's own loop
// serves both windows. Button 0, OK or Yes, runs onYes; another answer, or an empty onYes as for
// an alert, only gives the focus back to the chooser. The callback may hold this because the
// chooser owns the question.
void FileDialog::Ask(const char* title, const std::string& text, MessageDialog::Buttons buttons,
                     std::function<void()> onYes) {
  m_question = std::make_unique<MessageDialog>(title, text.c_str(), buttons);
  m_question->SetOnFinish([this, onYes = std::move(onYes)](int32_t result) {
    // The question's window is closed by its owner's next step, not inside its own event.
    if (result == 0 && onYes) {
      onYes();
    } else if (GetPanel() != nullptr) {
      Ctrl::SetFocusCtrl(GetPanel());
    }
  });
  if (!m_question->Open()) {
    m_question.reset();  // no window for the question: nothing is done
    return;
  }
  // The question is modal over the chooser (and over whatever the chooser is modal over).
  PortRoot::PushModal(m_question->GetRoot());
  m_question->GetWindow()->GetRoot()->Invalidate();
}

void FileDialog::AskReplace(const std::string& path) {
  const std::string text = "\"" + LastComponent(path) + "\" already exists.\nReplace it?";
  // The path is captured by value, since the caller's string is gone by the time the user answers.
  Ask("Confirm:", text, MessageDialog::Buttons::kYesNo, [this, path] { Choose(path); });
}

void FileDialog::AskCreate(const std::string& path) {
  const std::string text = "The folder \"" + path + "\" does not exist.\nCreate it?";
  Ask("Confirm:", text, MessageDialog::Buttons::kYesNo, [this, path] {
    std::string error;
    // A caller can supply its own way of making folders, which returns an error text, or an empty
    // one for success. Otherwise the missing parents are made too, and the result is checked on
    // disk as well as by the error code.
    if (m_request.createFolder) {
      error = m_request.createFolder(path);
    } else {
      std::error_code failure;
      std::filesystem::create_directories(path, failure);
      if (failure || !IsFolder(path)) error = "The folder \"" + path + "\" cannot be made.";
    }
    if (error.empty()) {
      Choose(path);
    } else {
      // The error is only noted here because this runs inside the finishing question's callback;
      // showing an alert now would replace m_question while it is still in use. Tidy shows it
      // later.
      m_pendingError = error;
      if (GetPanel() != nullptr) Ctrl::SetFocusCtrl(GetPanel());
    }
  });
}

// Home and Up change the listing and leave the dialog open; an index that is none of the named
// ones cancels.
void FileDialog::ButtonPressed(int32_t index) {
  switch (index) {
    case kAccept:
      Accept();
      return;
    case kHome:
      ShowFolder(HomeFolder());
      return;
    case kParent:
      ShowFolder(ParentOf(m_folder));
      return;
    default:
      Finish(kCancel);
      return;
  }
}

bool FileDialog::HandleKey(int32_t key, uint32_t modifiers) {
  if (m_question != nullptr && !m_question->IsFinished()) return false;
  if (key == platform::gui::kKeyReturn) {
    // Return accepts unless the focus was moved to another button.
    ButtonPressed(m_focusButton);
    return true;
  }
  // The name field comes before the base class, so editing keys act on the text although the focus
  // is on the panel. Keys the field does not take, such as Escape if it declines it, go on to the
  // common handling.
  if (m_name != nullptr && m_name->EditKey(key, modifiers)) return true;
  return ModalDialog::HandleKey(key, modifiers);
}

bool FileDialog::HandleChar(int32_t character) {
  if (m_question != nullptr && !m_question->IsFinished()) return false;
  // A character typed with Ctrl or Alt held is a command, not text.
  const uint32_t commands = platform::gui::kModCtrl | platform::gui::kModAlt;
  if (GetRoot() != nullptr && (GetRoot()->GetModifiers() & commands) != 0) return false;
  return m_name != nullptr && m_name->Type(character);
}

// Handles the two lists here and passes on the rest, including a click on a list's empty area, to
// the base class, which deals with the buttons and returns the focus to the panel.
void FileDialog::OnCtrlEvent(CtrlEvent* event) {
  if (event == nullptr || IsFinished()) return;
  Tidy();
  Ctrl* source = event->m_source;
  const int32_t type = event->GetType();
  if (source == m_folderList && m_folderList->GetSelected() >= 0) {
    // Copied into a string of its own before ShowFolder, which refills m_folders and so replaces
    // the row it came from.
    const std::string folder =
        Join(m_folder, m_folders[static_cast<size_t>(m_folderList->GetSelected())]);
    if (type == CtrlEvent::kDoubleClick) {
      ShowFolder(folder);
    } else if (m_mode == Mode::kFolder && m_name != nullptr) {
      m_name->SetValue(folder);
    }
    Ctrl::SetFocusCtrl(GetPanel());
    return;
  }
  if (source == m_fileList && m_fileList != nullptr && m_fileList->GetSelected() >= 0) {
    if (m_name != nullptr) {
      // A single click only fills in the name. A double click fills it in first and then accepts
      // it, so it passes through the same checks as a typed name.
      m_name->SetValue(m_files[static_cast<size_t>(m_fileList->GetSelected())]);
    }
    if (type == CtrlEvent::kDoubleClick) Accept();
    Ctrl::SetFocusCtrl(GetPanel());
    return;
  }
  ModalDialog::OnCtrlEvent(event);
}

// --- ScreenInteraction ---

ScreenInteraction::ScreenInteraction() : m_thread(std::this_thread::get_id()) {}

platform::Answer ScreenInteraction::Alert(const std::string& title, const std::string& text) {
  if (!OnScreen()) return m_headless.Alert(title, text);
  MessageDialog dialog(title.c_str(), text.c_str(), MessageDialog::Buttons::kOk);
  // Opened separately so that a failure can still go to the headless answer; RunModal alone would
  // report it as a cancel. Its own Open call then finds the window already there.
  if (!dialog.Open()) return m_headless.Alert(title, text);
  dialog.RunModal();
  return platform::Answer::kOk;
}

// Without a screen or a window the default answer goes to the headless side. Only the OK/Cancel
// set has its own call there; the other sets share the Yes/No/Cancel one.
platform::Answer ScreenInteraction::Ask(const std::string& title, const std::string& text,
                                        MessageDialog::Buttons buttons,
                                        platform::Answer defaultAnswer) {
  MessageDialog dialog(title.c_str(), text.c_str(), buttons);
  if (!OnScreen() || !dialog.Open()) {
    return buttons == MessageDialog::Buttons::kOkCancel
               ? m_headless.AskOkCancel(title, text, defaultAnswer)
               : m_headless.AskYesNoCancel(title, text, defaultAnswer);
  }
  dialog.RunModal();
  return dialog.GetAnswer();
}

platform::Answer ScreenInteraction::AskOkCancel(const std::string& title, const std::string& text,
                                                platform::Answer defaultAnswer) {
  return Ask(title, text, MessageDialog::Buttons::kOkCancel, defaultAnswer);
}

platform::Answer ScreenInteraction::AskYesNoCancel(const std::string& title,
                                                   const std::string& text,
                                                   platform::Answer defaultAnswer) {
  return Ask(title, text, MessageDialog::Buttons::kYesNoCancel, defaultAnswer);
}

// No value means that no window could be shown; callers get the same optional type from a dialog
// that did run.
std::optional<std::string> ScreenInteraction::Choose(FileDialog::Mode mode,
                                                     const platform::FileRequest& request) {
  if (!OnScreen()) return std::nullopt;
  FileDialog dialog(mode, request);
  if (!dialog.Open()) return std::nullopt;
  dialog.RunModal();
  return dialog.GetPath();
}

std::optional<std::string> ScreenInteraction::ChooseOpenFile(const platform::FileRequest& request) {
  return Choose(FileDialog::Mode::kOpen, request);
}

std::optional<std::string> ScreenInteraction::ChooseSaveFile(const platform::FileRequest& request) {
  return Choose(FileDialog::Mode::kSave, request);
}

std::optional<std::string> ScreenInteraction::ChooseFolder(const platform::FileRequest& request) {
  return Choose(FileDialog::Mode::kFolder, request);
}

// --- DialogPanel ---

bool DialogPanel::OnKeyDown(int32_t key, uint32_t modifiers) {
  return m_dialog->HandleKey(key, modifiers);
}

bool DialogPanel::OnChar(int32_t character) { return m_dialog->HandleChar(character); }

// The ring is two one-pixel frames just outside the focused button, within the 8-pixel gap between
// buttons. It belongs to the panel and not to the button, so a change of focus has to invalidate
// the panel.
void DialogPanel::Draw(IGraphicsContext* context) {
  context->FillRect(0, 0, m_width, m_height, kFace);
  const int32_t focus = m_dialog->GetFocusButton();
  const auto& buttons = m_dialog->GetButtons();
  if (focus >= 0 && focus < static_cast<int32_t>(buttons.size())) {
    const SRect rect = buttons[static_cast<size_t>(focus)]->GetRect();
    context->FrameRect(rect.x - 2, rect.y - 2, rect.width + 4, rect.height + 4, kFocusRing, 0);
    context->FrameRect(rect.x - 1, rect.y - 1, rect.width + 2, rect.height + 2, kFocusRing, 0);
  }
  DrawChildren(context, 0, kMaxZOrder);
}

// --- FileListCtrl ---

void FileListCtrl::SetRows(const std::vector<std::string>* rows) {
  // Keeps the pointer and copies nothing: the vector must outlive its use here, and this must be
  // called again after its contents change. Null shows an empty list.
  m_rows = rows;
  m_selected = -1;
  m_firstRow = 0;
  Invalidate();
}

// A row out of range clears the selection. Otherwise the list scrolls just far enough: with 10
// rows visible from row 0, selecting row 12 makes the first row 12 - 10 + 1 = 3.
void FileListCtrl::Select(int32_t row) {
  const int32_t count = m_rows != nullptr ? static_cast<int32_t>(m_rows->size()) : 0;
  m_selected = row >= 0 && row < count ? row : -1;
  if (m_selected >= 0) {
    const int32_t visible = std::max(VisibleRows(), 1);
    if (m_selected < m_firstRow) m_firstRow = m_selected;
    if (m_selected >= m_firstRow + visible) m_firstRow = m_selected - visible + 1;
  }
  Invalidate();
}

// Row 0 starts one pixel down, below the frame. Points above that are refused up front, since
// integer division would round a small negative offset to row 0.
int32_t FileListCtrl::RowAt(const SPoint& point) const {
  if (m_rows == nullptr || point.x < 0 || point.x >= m_width || point.y < 1) return -1;
  const int32_t row = m_firstRow + (point.y - 1) / kRowHeight;
  return row < static_cast<int32_t>(m_rows->size()) ? row : -1;
}

bool FileListCtrl::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  Select(RowAt(point));
  // Sent even when the click hit no row, so the listener can react to a cleared selection; a
  // double click, by contrast, is sent only for a row.
  SendPointEvent(CtrlEvent::kValueChanged, point, modifiers);
  return true;
}

bool FileListCtrl::OnDoubleClick(const SPoint& point, uint32_t modifiers) {
  Select(RowAt(point));
  if (m_selected >= 0) SendPointEvent(CtrlEvent::kDoubleClick, point, modifiers);
  return true;
}

bool FileListCtrl::OnMouseWheel(const SPoint&, float delta, uint32_t) {
  const int32_t count = m_rows != nullptr ? static_cast<int32_t>(m_rows->size()) : 0;
  const int32_t last = std::max(0, count - VisibleRows());
  // One unit of delta moves three rows, a positive one towards the start. The product is cut to
  // whole rows, so a delta of 0.2 moves nothing. The upper bound is kept at 0 or more, as clamp
  // requires for short lists.
  m_firstRow = std::clamp(m_firstRow - static_cast<int32_t>(delta * 3.0f), 0, last);
  Invalidate();
  return true;
}

// Keys go to the panel and from there to the dialog, so Return, Escape and typing work the same
// when the list has the focus.
bool FileListCtrl::OnKeyDown(int32_t key, uint32_t modifiers) {
  return GetParent() != nullptr && GetParent()->OnKeyDown(key, modifiers);
}

bool FileListCtrl::OnChar(int32_t character) {
  return GetParent() != nullptr && GetParent()->OnChar(character);
}

void FileListCtrl::Draw(IGraphicsContext* context) {
  context->FillRect(0, 0, m_width, m_height, kWhite);
  context->FrameRect(0, 0, m_width, m_height, kBlack, 0);
  context->SetFont(VApplication::VFont::GetDefaultFont());
  if (m_rows != nullptr) {
    const int32_t count = static_cast<int32_t>(m_rows->size());
    const int32_t last = std::min(count, m_firstRow + VisibleRows());
    for (int32_t row = m_firstRow; row < last; ++row) {
      const SRect rect(1, 1 + (row - m_firstRow) * kRowHeight, m_width - 2, kRowHeight);
      if (row == m_selected) context->FillRect(rect, kSelection);
      context->DrawText(4, 1, (*m_rows)[static_cast<size_t>(row)].c_str(),
                        row == m_selected ? kWhite : kBlack, rect);
    }
  }
}

// --- NameFieldCtrl ---

namespace {

// The field's text starts this far in from its left edge and ends as far from its right one.
constexpr int32_t kFieldInset = 4;
constexpr uint32_t kPasteTimer = 1;

}  // namespace

// The new text is left selected, so the next typed character replaces it.
void NameFieldCtrl::SetValue(const std::string& value) {
  m_edit.SetText(value);
  m_edit.SelectAll();
  m_scroll = 0;
  Changed();
}

// Refuses control characters, delete and values beyond the Unicode range, and returns false for
// them so the caller knows the character was not used.
bool NameFieldCtrl::Type(int32_t character) {
  if (character < 0x20 || character == 0x7f || character > 0x10ffff) return false;
  m_edit.InsertCharacter(static_cast<uint32_t>(character));
  Changed();
  return true;
}

bool NameFieldCtrl::EditKey(int32_t key, uint32_t modifiers) {
  if (!m_edit.HandleKey(key, modifiers, platform::gui::CurrentClipboardService())) return false;
  // A paste may finish after this call returns, when the clipboard's owner delivers the text. The
  // timer watches for that, so the field can be laid out again with the pasted text.
  if (m_edit.IsPasting()) AddTimer(kPasteTimer, 20, this);
  Changed();
  return true;
}

bool NameFieldCtrl::OnTimer(uint32_t timerId) {
  if (timerId != kPasteTimer) return false;
  if (!m_edit.IsPasting()) {
    RemoveTimer(kPasteTimer, this);
    Changed();
  }
  return true;
}

// Must follow each change of text, caret or width. With a width of 100 the room is 92; a caret at
// 150 in a text of 200 lifts a scroll of 0 to 150 - 92 + 1 = 59, which puts the caret on the last
// pixel, 91. If the text then shrinks to 50, the second clamp brings the scroll back to 0.
void NameFieldCtrl::Changed() {
  const int32_t room = std::max(m_width - 2 * kFieldInset, 1);
  const int32_t caret = DefaultFontTextWidth(m_edit.Text().substr(0, m_edit.Caret()));
  const int32_t whole = DefaultFontTextWidth(m_edit.Text());
  // The caret stays inside, with a pixel for itself; no more of the text is off to the
  // left than that needs.
  m_scroll = std::clamp(m_scroll, caret - room + 1, caret);
  m_scroll = std::clamp(m_scroll, 0, std::max(whole - room + 1, 0));
  Invalidate();
}

int32_t NameFieldCtrl::XOf(size_t offset) const {
  return kFieldInset - m_scroll + DefaultFontTextWidth(m_edit.Text().substr(0, offset));
}

// Finds the character boundary nearest to x by measuring the text up to each one. Bytes of the
// form 10xxxxxx continue a UTF-8 character and are passed over, so the caret cannot split one. On
// a tie the earlier boundary wins.
size_t NameFieldCtrl::OffsetAt(int32_t x) const {
  const std::string& text = m_edit.Text();
  size_t best = 0;
  int32_t bestDistance = std::abs(x - XOf(0));
  for (size_t offset = 1; offset <= text.size(); ++offset) {
    if (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xc0) == 0x80) {
      continue;  // inside a character
    }
    const int32_t distance = std::abs(x - XOf(offset));
    if (distance < bestDistance) {
      best = offset;
      bestDistance = distance;
    }
  }
  return best;
}

bool NameFieldCtrl::OnMouseDown(const SPoint& point, uint32_t modifiers) {
  m_edit.SetCaret(OffsetAt(point.x), (modifiers & platform::gui::kModShift) != 0);
  m_selecting = true;
  // The capture keeps the drag's moves and its release coming here when the pointer leaves the
  // field.
  SetCaptureCtrl(this);
  Changed();
  return true;
}

bool NameFieldCtrl::OnMouseMove(const SPoint& point, uint32_t) {
  if (!m_selecting) return false;
  m_edit.SetCaret(OffsetAt(point.x), true);
  Changed();
  return true;
}

bool NameFieldCtrl::OnMouseUp(const SPoint&, uint32_t) {
  if (!m_selecting) return false;
  m_selecting = false;
  // Released only while it is still this field's, so a capture taken by another control in the
  // meantime is not dropped.
  if (GetCaptureCtrl() == this) SetCaptureCtrl(nullptr);
  return true;
}

// The second press of a quick pair places the caret as the first did.
bool NameFieldCtrl::OnDoubleClick(const SPoint& point, uint32_t modifiers) {
  return OnMouseDown(point, modifiers);
}

// Not edited here: the key goes up to the dialog, which calls back into EditKey. That single path
// also serves the usual case, where the panel has the focus.
bool NameFieldCtrl::OnKeyDown(int32_t key, uint32_t modifiers) {
  return GetParent() != nullptr && GetParent()->OnKeyDown(key, modifiers);
}

bool NameFieldCtrl::OnChar(int32_t character) {
  return GetParent() != nullptr && GetParent()->OnChar(character);
}

void NameFieldCtrl::Draw(IGraphicsContext* context) {
  context->FillRect(0, 0, m_width, m_height, kWhite);
  context->FrameRect(0, 0, m_width, m_height, kBlack, 0);
  context->SetFont(VApplication::VFont::GetDefaultFont());
  const std::string& text = m_edit.Text();
  const SRect inner(kFieldInset, 0, m_width - 2 * kFieldInset, m_height);
  const int32_t top = (m_height - 18) / 2;
  context->DrawText(-m_scroll, top, text.c_str(), kBlack, inner);
  if (m_edit.HasSelection()) {
    // The selection in white on blue: the same text again, clipped to the selection.
    const int32_t from = std::max(XOf(m_edit.SelectionStart()), inner.x);
    const int32_t to = std::min(XOf(m_edit.SelectionEnd()), inner.x + inner.width);
    if (to > from) {
      const SRect selection(from, 2, to - from, m_height - 4);
      context->FillRect(selection, kSelection);
      // The text position counts from the clip rectangle's corner, so the rectangle's own offset
      // is taken off to make both drawings coincide. With a scroll of 10 and a selection from 30,
      // 4 - 10 - 30 = -36, and 30 - 36 = -6 is where the black text starts as well.
      context->DrawText(kFieldInset - m_scroll - from, top - 2, text.c_str(), kWhite, selection);
    }
  }
  const int32_t caret = XOf(m_edit.Caret());
  // Drawn only between the frame's side lines, so a caret outside the field never paints over
  // them.
  if (caret >= 1 && caret < m_width - 1) context->FillRect(caret, 4, 1, m_height - 8, kBlack);
}

}  // namespace VCtrl
