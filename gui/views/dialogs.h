// The on-screen dialogs: the "Alert" box, the "Confirm:" boxes, the open-file, save-file and
// folder choosers, drawn with the toolkit's controls in modal top-level windows owned by the
// application's owner window (the host's window for the editor). Each dialog is a small state
// machine on its window: Open shows it, events from its window (or a test's port) drive it,
// and it finishes with a result. RunModal pumps the windows until it has. ScreenInteraction
// puts them behind the interaction service, on the thread that installed it only; any other
// thread (a host's audio thread) and a program without a display get the headless answers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/window.h"
#include "platform/gui/line_edit.h"
#include "platform/interaction.h"

namespace VCtrl {

class CtrlButton;
class CtrlLabel;
class CtrlRoot;
class DialogPanel;
class FileListCtrl;
class NameFieldCtrl;

class ModalDialog : public VWindowDelegate, public ICtrlListener {
 public:
  static constexpr int32_t kPending = -1;
  static constexpr int32_t kButtonHeight = 26;

  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;
  ~ModalDialog() override;

  // Makes and shows the window with the controls; false when no window can be made.
  bool Open();
  // Open, then pumps the windows until the dialog finishes; answers Result() (the cancel
  // result when the window cannot be made).
  int32_t RunModal();
  bool IsFinished() const { return m_result != kPending; }
  // The index of the button that ended it, or the cancel result.
  int32_t Result() const { return m_result; }
  // Called once with the result when the dialog finishes.
  void SetOnFinish(std::function<void(int32_t)> onFinish) { m_onFinish = std::move(onFinish); }

  VWindow* GetWindow() const { return m_window; }
  CtrlRoot* GetRoot() const;
  const std::vector<CtrlButton*>& GetButtons() const { return m_buttons; }
  int32_t GetFocusButton() const { return m_focusButton; }
  const std::string& GetTitle() const { return m_title; }

  // --- what the panel and the controls hand on ---
  // Return presses the button with the focus, Escape cancels, Tab moves the focus on
  // (Shift+Tab back). Answers whether the key was taken.
  virtual bool HandleKey(int32_t key, uint32_t modifiers);
  virtual bool HandleChar(int32_t character);
  void OnCtrlEvent(CtrlEvent* event) override;
  // The close button cancels.
  bool OnWindowShouldClose(VWindow* window) override;

 protected:
  ModalDialog(const char* title, int32_t width, int32_t height, int32_t cancelResult);

  // Lays out the controls on the panel (the window's whole client area).
  virtual void Build(DialogPanel* panel) = 0;
  // A button was pressed (by click or key); the default finishes with its index.
  virtual void ButtonPressed(int32_t index);
  // Between two pumps of the modal loop: closes what finished meanwhile.
  virtual void Tidy() {}
  void Finish(int32_t result);
  // Buttons in a row at the bottom right, left to right; the focus starts on `focus`.
  void AddButtons(const std::vector<const char*>& texts, int32_t focus);
  DialogPanel* GetPanel() const { return m_panel; }
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }

  std::string m_title;
  int32_t m_width;
  int32_t m_height;
  int32_t m_cancelResult;
  int32_t m_result;
  int32_t m_focusButton;
  VWindow* m_window;
  DialogPanel* m_panel;
  // The focus before the dialog took it; it gets it back when the dialog goes.
  VFoundation::VObjectRef<Ctrl> m_previousFocus;
  std::vector<CtrlButton*> m_buttons;
  std::function<void(int32_t)> m_onFinish;
};

// "Alert" with OK; "Confirm:" with OK and Cancel, or Yes, No and Cancel.
class MessageDialog : public ModalDialog {
 public:
  enum class Buttons { kOk, kOkCancel, kYesNo, kYesNoCancel };
  MessageDialog(const char* title, const char* text, Buttons buttons);

  // The answer: kOk, kCancel, kYes or kNo (kCancel also for the close button and Escape).
  platform::Answer GetAnswer() const;
  const std::string& GetText() const { return m_text; }

 protected:
  void Build(DialogPanel* panel) override;

 private:
  std::string m_text;
  Buttons m_kind;
};

// The open-file, save-file and folder choosers: a folder list, a file list filtered by the
// request's extensions (hidden files hidden), a name field that also takes typed paths, the
// home and parent buttons, and on save the question whether to replace an existing file.
class FileDialog : public ModalDialog {
 public:
  enum class Mode { kOpen, kSave, kFolder };
  // Button indices.
  enum : int32_t { kAccept = 0, kCancel = 1, kHome = 2, kParent = 3 };

  FileDialog(Mode mode, const platform::FileRequest& request);
  ~FileDialog() override;

  // The chosen path once the dialog finished with it; nothing when cancelled.
  std::optional<std::string> GetPath() const { return m_path; }
  const std::string& GetFolder() const { return m_folder; }
  const std::vector<std::string>& GetFolders() const { return m_folders; }
  const std::vector<std::string>& GetFiles() const { return m_files; }
  NameFieldCtrl* GetNameField() const { return m_name; }
  FileListCtrl* GetFolderList() const { return m_folderList; }
  FileListCtrl* GetFileList() const { return m_fileList; }
  // The open question (replace a file, create a folder) or message, or null.
  MessageDialog* GetQuestion() const { return m_question.get(); }
  // Lists the folder (an absolute path); false when it cannot be read.
  bool ShowFolder(const std::string& folder);
  // What Return and the accept button do with the name field's text.
  void Accept();
  // Whether a file name passes the filter (and is not hidden).
  bool Matches(const std::string& name) const;

  bool HandleKey(int32_t key, uint32_t modifiers) override;
  bool HandleChar(int32_t character) override;
  void OnCtrlEvent(CtrlEvent* event) override;
  void Tidy() override;

 protected:
  void Build(DialogPanel* panel) override;
  void ButtonPressed(int32_t index) override;

 private:
  void Choose(const std::string& path);
  // Opens a question modal over the chooser; `onYes` runs when its first button ends it.
  void Ask(const char* title, const std::string& text, MessageDialog::Buttons buttons,
           std::function<void()> onYes);
  void AskReplace(const std::string& path);
  // A typed folder that does not exist: made and chosen when the user agrees.
  void AskCreate(const std::string& path);
  std::string Resolve(const std::string& typed) const;
  void UpdateFolderLabel();

  Mode m_mode;
  platform::FileRequest m_request;
  std::string m_folder;
  std::vector<std::string> m_folders;
  std::vector<std::string> m_files;
  std::optional<std::string> m_path;
  CtrlLabel* m_folderLabel;
  CtrlLabel* m_filterLabel;
  FileListCtrl* m_folderList;
  FileListCtrl* m_fileList;
  NameFieldCtrl* m_name;
  std::unique_ptr<MessageDialog> m_question;
  // Why a folder could not be made: shown once the question that asked has gone.
  std::string m_pendingError;
};

// The interaction service on screen. It answers on the thread that made it; calls from
// other threads, and any dialog whose window cannot be made, get the headless answers.
class ScreenInteraction : public platform::Interaction {
 public:
  ScreenInteraction();

  platform::Answer Alert(const std::string& title, const std::string& text) override;
  platform::Answer AskOkCancel(const std::string& title, const std::string& text,
                               platform::Answer defaultAnswer) override;
  platform::Answer AskYesNoCancel(const std::string& title, const std::string& text,
                                  platform::Answer defaultAnswer) override;
  std::optional<std::string> ChooseOpenFile(const platform::FileRequest& request) override;
  std::optional<std::string> ChooseSaveFile(const platform::FileRequest& request) override;
  std::optional<std::string> ChooseFolder(const platform::FileRequest& request) override;

 private:
  bool OnScreen() const { return std::this_thread::get_id() == m_thread; }
  platform::Answer Ask(const std::string& title, const std::string& text,
                       MessageDialog::Buttons buttons, platform::Answer defaultAnswer);
  std::optional<std::string> Choose(FileDialog::Mode mode, const platform::FileRequest& request);

  std::thread::id m_thread;
  platform::HeadlessInteraction m_headless;
};

// --- the dialogs' own controls ---

// The dialog's client area: holds the focus, so keys and characters reach the dialog, and
// draws the focus ring around the button that has it.
class DialogPanel : public Ctrl {
 public:
  explicit DialogPanel(ModalDialog* dialog) : m_dialog(dialog) {}
  bool OnKeyDown(int32_t key, uint32_t modifiers) override;
  bool OnChar(int32_t character) override;
  void Draw(IGraphicsContext* context) override;

 private:
  ModalDialog* m_dialog;
};

// A list of names: a click selects a row (event kValueChanged), a double click opens it
// (event kDoubleClick); the wheel scrolls. Only the visible rows are drawn.
class FileListCtrl : public Ctrl {
 public:
  static constexpr int32_t kRowHeight = 16;
  FileListCtrl() = default;

  void SetRows(const std::vector<std::string>* rows);
  int32_t GetSelected() const { return m_selected; }
  void Select(int32_t row);
  int32_t GetFirstRow() const { return m_firstRow; }
  int32_t VisibleRows() const { return m_height / kRowHeight; }
  // The row under a point of the control, or -1.
  int32_t RowAt(const SPoint& point) const;

  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseWheel(const SPoint& point, float delta, uint32_t modifiers) override;
  bool OnKeyDown(int32_t key, uint32_t modifiers) override;
  bool OnChar(int32_t character) override;
  void Draw(IGraphicsContext* context) override;

 private:
  const std::vector<std::string>* m_rows = nullptr;
  int32_t m_selected = -1;
  int32_t m_firstRow = 0;
};

// The dialog's one-line text field, edited as the platform's line edit edits: a caret and a
// selection (Shift with Home, End and the arrows, Ctrl+A, a press and a drag, Shift with a
// press), typing over the selection, BackSpace and Delete, the clipboard keys. A value the
// dialog puts in (the proposed name, a chosen file) comes whole selected, so what the user
// types replaces it. Keys reach it through the dialog, which keeps Return, Escape and Tab.
class NameFieldCtrl : public Ctrl {
 public:
  NameFieldCtrl() = default;
  const std::string& GetValue() const { return m_edit.Text(); }
  // The value, whole selected.
  void SetValue(const std::string& value);
  // A Unicode code point typed over the selection; control characters are refused.
  bool Type(int32_t character);
  // An editing key (see LineEditText::HandleKey); answers whether it was one.
  bool EditKey(int32_t key, uint32_t modifiers);
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnDoubleClick(const SPoint& point, uint32_t modifiers) override;
  bool OnKeyDown(int32_t key, uint32_t modifiers) override;
  bool OnChar(int32_t character) override;
  // While a paste waits for the clipboard's text: shows it once it came.
  bool OnTimer(uint32_t timerId) override;
  void Draw(IGraphicsContext* context) override;

 private:
  // After a change: scrolls the text so the caret stays inside, and repaints.
  void Changed();
  // The offset of the character boundary nearest to a point of the field.
  size_t OffsetAt(int32_t x) const;
  // Where a byte offset of the text is drawn, in the field's pixels.
  int32_t XOf(size_t offset) const;

  platform::gui::LineEditText m_edit;
  // How far the text is scrolled to the left, in pixels.
  int32_t m_scroll = 0;
  bool m_selecting = false;
};

}  // namespace VCtrl
