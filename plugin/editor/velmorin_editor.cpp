#include "plugin/editor/velmorin_editor.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/registry.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/file_manager.h"
#include "foundation/media/image.h"
#include "foundation/music/midi_part_state.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_indicator.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_plot.h"
#include "gui/toolkit/ctrl_popup_box.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/ctrl_value_box.h"
#include "gui/toolkit/editor_root.h"
#include "gui/toolkit/font.h"
#include "gui/views/ctrl_list_box.h"
#include "gui/views/ctrl_option_menu.h"
#include "gui/views/ctrl_popup_menu.h"
#include "gui/views/dialogs.h"
#include "gui/views/music/keyboard.h"
#include "gui/views/preferences_panel.h"
#include "gui/views/text_wrap.h"
#include "platform/gui/text.h"
#include "platform/gui/window_port.h"
#include "platform/gui/x11_window.h"
#include "platform/interaction.h"
#include "platform/open_url.h"
#include "platform/setup_lock.h"
#include "plugin/editor/count_box.h"

namespace VPlugin {

namespace {

// What one idle call may spend on the window's events, timers and paints.
constexpr int32_t kIdlePumpBudgetMs = 8;

using StateHold = platform::SetupLock::Hold;
using HoldMode = platform::SetupLock::Hold::Mode;

// The maker's web page (a build setting).
#ifndef VELMORIN_WEB_ADDRESS
#define VELMORIN_WEB_ADDRESS "https://www.tevrand.com/"
#endif
constexpr const char* kWebAddress = VELMORIN_WEB_ADDRESS;
// The named command controls: 7000 to 7019.
constexpr int32_t kNamedFirst = 7000;
constexpr int32_t kNamedCount = 20;

struct NamedCtrl {
  const char* name;
  int32_t id;
  VFoundation::VClass* (*cls)();
};

// The named controls of the main skin, in binding order (the main panel, the keyboard, the
// wheels, the visualiser and the info box are bound into their own fields).
const NamedCtrl kNamedCtrls[] = {
    {"LoadSkin", 7000, &VCtrl::CtrlButton::GetClass},
    {"TevrandButton", 7001, &VCtrl::CtrlButton::GetClass},
    {"AboutButton", 7002, &VCtrl::CtrlButton::GetClass},
    {"PresetLoad", 7003, &VCtrl::CtrlButton::GetClass},
    {"PresetSave", 7004, &VCtrl::CtrlButton::GetClass},
    {"PresetNext", 7005, &VCtrl::CtrlButton::GetClass},
    {"PresetPrev", 7006, &VCtrl::CtrlButton::GetClass},
    {"PresetName", 7009, &VCtrl::CtrlTextBox::GetClass},
    {"VoiceCount", 7010, &VCtrl::CtrlValueBox::GetClass},
    {"UnisonCount", 7011, &VCtrl::CtrlValueBox::GetClass},
    {"ModNext", 7007, &VCtrl::CtrlButton::GetClass},
    {"ModPrev", 7008, &VCtrl::CtrlButton::GetClass},
    {"Options", 7019, &VCtrl::CtrlButton::GetClass},
};

// What the info box calls a control that stands for no parameter, by its id; controls of
// other ids (captions, group titles, the keyboard) are named by what they show and get no
// info text.
struct CtrlInfoName {
  int32_t id;
  const char* name;
};
const CtrlInfoName kInfoNames[] = {
    {7000, "Reload skin"},     {7001, "Tevrand web page"}, {7002, "About"},
    {7003, "Load preset"},     {7004, "Save preset"},      {7005, "Next preset"},
    {7006, "Previous preset"}, {7007, "Next slot"},        {7008, "Previous slot"},
    {7009, "Preset name"},     {7010, "Polyphony"},        {7011, "Unison"},
    {7019, "Options"},         {9004, "Pitch wheel"},      {9005, "Mod wheel"},
};

// The info box's name of the control of that id; null when it has none in the table.
const char* InfoNameOf(int32_t id) {
  for (const CtrlInfoName& known : kInfoNames) {
    if (known.id == id) return known.name;
  }
  return nullptr;
}

// The on-screen questions and file choosers, installed while any editor's window is open (on
// the host's window thread, where they answer). A service a host or a test installed before
// stays: only the headless default is replaced.
struct ScreenService {
  std::unique_ptr<VCtrl::ScreenInteraction> screen;
  platform::Interaction* previous = nullptr;
  int32_t users = 0;
};

ScreenService& SharedScreenService() {
  static ScreenService service;
  return service;
}

void AcquireScreenService() {
  ScreenService& service = SharedScreenService();
  if (service.users++ > 0) return;
  if (dynamic_cast<platform::HeadlessInteraction*>(&platform::CurrentInteraction()) == nullptr) {
    return;
  }
  service.screen = std::make_unique<VCtrl::ScreenInteraction>();
  service.previous = platform::SetInteraction(service.screen.get());
}

void ReleaseScreenService() {
  ScreenService& service = SharedScreenService();
  if (service.users == 0 || --service.users > 0) return;
  if (service.screen != nullptr && &platform::CurrentInteraction() == service.screen.get()) {
    platform::SetInteraction(service.previous);
  }
  service.screen.reset();
  service.previous = nullptr;
}

// The value entry box: Return confirms the typed text, Escape drops it and closes the box
// (as leaving it does).
class ValueEntryBox : public VCtrl::CtrlPopupBox {
 public:
  using CtrlPopupBox::CtrlPopupBox;
  bool OnLineEditKey(int32_t key) override {
    if (key != platform::gui::kKeyEscape) return CtrlPopupBox::OnLineEditKey(key);
    OnLineEditFocusLost();
    return true;
  }
};

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A typed count: a whole number (a sign and blanks around it allowed), limited to the range as
// a knob limits a typed value; false when the text is no whole number.
bool ReadCount(const std::string& text, int32_t minimum, int32_t maximum, int32_t* count) {
  const std::string typed = Trimmed(text);
  const size_t digits = typed.empty() || (typed[0] != '-' && typed[0] != '+') ? 0 : 1;
  if (digits == typed.size() ||
      typed.find_first_not_of("0123456789", digits) != std::string::npos) {
    return false;
  }
  // Beyond six digits every count lies past the range's end.
  const std::string number = typed.substr(digits);
  const int32_t magnitude = number.size() > 6 ? 1000000 : std::stoi(number);
  *count = std::clamp(typed[0] == '-' ? -magnitude : magnitude, minimum, maximum);
  return true;
}

// A number typed without a unit takes the unit the control shows ("250" on a knob showing
// "1.00 ms" is 250 ms): the unit is the word after the shown number ("ms", "%", "dB"), none
// where the text is no number and a unit ("1/4", "Saw"). Any other text is left as typed.
std::string WithShownUnit(const std::string& typed, const char* shown) {
  const std::string number = Trimmed(typed);
  const char* end = nullptr;
  VFoundation::VParseDecimal(number.c_str(), &end);
  if (number.empty() || end != number.c_str() + number.size()) return typed;
  VFoundation::VParseDecimal(shown, &end);
  if (end == shown) return typed;
  const std::string unit = Trimmed(end);
  if (unit.empty() || (std::isalpha(static_cast<unsigned char>(unit[0])) == 0 && unit[0] != '%') ||
      unit.find_first_of(" \t") != std::string::npos) {
    return typed;
  }
  return number + " " + unit;
}

bool IsMainId(int32_t id) { return id >= 1000 && id <= 1999; }
bool IsModId(int32_t id) { return id >= 2000 && id <= 2999; }

}  // namespace

VIMPLEMENT_CLASS_NOCREATE(VelmorinEditor, SynthEditorBase)

VelmorinEditor::VelmorinEditor(IEditorHost* host) : SynthEditorBase(host, GetClass()) {
  VFoundation::VLog::Printf("[ VelmorinEditor - Constructor START ]\n");
  VFoundation::VLog::IncreaseIndent();
  // The skin makes its count boxes by this class's name.
  CtrlCountBox::GetClass();
  m_skinPanel = new VCtrl::CtrlPanel();
  const VFoundation::SRect fallback(0, 0, kFallbackSide, kFallbackSide);
  if (m_ctrlRoot != nullptr) {
    // (Ctrl's Create: the classes' own static Create makes a default instance.)
    static_cast<VCtrl::Ctrl*>(m_ctrlRoot)->Create(kIdRoot, fallback, nullptr, this);
    static_cast<VCtrl::Ctrl*>(m_skinPanel)->Create(kIdSkinPanel, fallback, m_ctrlRoot, this);
  }
  // Absolute: a plug-in loaded by a relative path has a relative data folder, which a dialog
  // would take from some other folder than the process's.
  if (m_host != nullptr) {
    std::error_code error;
    const std::filesystem::path presets = m_host->GetPresetsFolder();
    const std::filesystem::path absolute = std::filesystem::absolute(presets, error);
    m_presetPath = (error ? presets : absolute).string();
  }
  const int32_t parameters = m_host != nullptr ? std::max(m_parameters->GetNumParameters(), 0) : 0;
  m_mainControls.assign(static_cast<size_t>(parameters), nullptr);
  m_modControls.assign(static_cast<size_t>(parameters), nullptr);
  m_selectionButtons.assign(kModSlots + 1, nullptr);
  for (auto& row : m_slotBoxes) row.assign(kModSlots + 1, nullptr);
  m_namedControls.assign(kNamedCount, nullptr);
  for (auto& row : m_modMenus) row.assign(kModSlots + 1, nullptr);
  m_aboutContainer = new VCtrl::CtrlPanel();
  // The preferences on a white panel with alpha 200 over the skin, so the skin shows through
  // a light veil: every text is dark on a light ground or light on the dark title bars.
  auto* preferencesStyle = new VCtrl::CtrlPreferencesPanelStyle();
  preferencesStyle->m_fill = VFoundation::VColour(255, 255, 255, 200);
  preferencesStyle->m_border = VFoundation::VColour(64, 190, 198, 255);
  preferencesStyle->m_titleColour = VFoundation::VColour(150, 210, 215, 255);
  preferencesStyle->m_boxColour = VFoundation::VColour(238, 240, 243, 255);
  preferencesStyle->m_titleTextColour = VFoundation::VColour(12, 16, 20, 255);
  preferencesStyle->m_borderColour = VFoundation::VColour(78, 86, 98, 255);
  preferencesStyle->m_textColour = VFoundation::VColour(20, 24, 30, 255);
  preferencesStyle->m_cornerRadius = 4;
  // The modulation menus in the skin's colours (each menu keeps the style).
  const VFoundation::VColour menuBorder(78, 86, 98, 255);
  const VFoundation::VColour menuFill(32, 36, 42, 255);
  const VFoundation::VColour menuText(214, 220, 228, 255);
  const VFoundation::VColour menuHighlight(58, 82, 92, 255);
  m_menuStyle = new VCtrl::CtrlPopUpMenuStyle(&menuBorder, &menuFill, &menuText, &menuHighlight);
  m_preferencesPanel = new VCtrl::CtrlPreferencesPanel(preferencesStyle);
  preferencesStyle->Release();
  m_preferencesPanel->SetVisible(false);
  m_preferencesPanel->SetEnabled(false);
  m_lock = m_host != nullptr ? m_host->GetStateLock() : nullptr;
  m_animationObserver.SetTarget(this);
  m_animationObserver.SetHandler(&VelmorinEditor::OnAnimate);
  m_animationObserver.SetName("CtrlAnimate");
  m_animationObserver.SetCenter(VFoundation::VNotificationCenter::DefaultCenter());
  VFoundation::VLog::DecreaseIndent();
  VFoundation::VLog::Printf("[ VelmorinEditor - Constructor END ]\n");
}

VelmorinEditor::~VelmorinEditor() {
  VFoundation::VLog::Printf("[ VelmorinEditor - Destructor START ]\n");
  VFoundation::VLog::IncreaseIndent();
  VFoundation::VLog::Printf("Killing all timers...\n");
  if (m_screenServiceHeld) {
    ReleaseScreenService();
    m_screenServiceHeld = false;
  }
  m_animationObserver.Stop();
  m_observerRegistered = false;
  if (m_ctrlRoot != nullptr) {
    m_ctrlRoot->StopAnimationTimer();
    m_ctrlRoot->KillAllTimers();
    // A window still open (the root closes it later) no longer holds through this editor.
    platform::gui::SetWindowHold(m_ctrlRoot->GetWindowHandle(), nullptr);
  }
  ForgetCtrls();
  ReleaseModMenus();
  if (m_skinPanel != nullptr) {
    if (m_ctrlRoot != nullptr) m_ctrlRoot->RemoveChild(m_skinPanel);
    m_skinPanel->Release();
    m_skinPanel = nullptr;
  }
  for (VCtrl::Ctrl* owned : {static_cast<VCtrl::Ctrl*>(m_preferencesPanel),
                             static_cast<VCtrl::Ctrl*>(m_aboutContainer)}) {
    if (owned == nullptr) continue;
    if (VCtrl::Ctrl* parent = owned->GetParent()) parent->RemoveChild(owned);
    owned->Release();
  }
  m_preferencesPanel = nullptr;
  m_aboutContainer = nullptr;
  if (m_menuStyle != nullptr) m_menuStyle->Release();
  m_menuStyle = nullptr;
  VFoundation::VLog::DecreaseIndent();
  VFoundation::VLog::Printf("[ VelmorinEditor - Destructor END ]\n");
}

// --- the host's editor interface ---

bool VelmorinEditor::getRect(vst::ERect** rect) {
  if (!LoadGuiLibraries()) {
    if (rect != nullptr) *rect = nullptr;
    return false;
  }
  // Building the skin reads the instrument: a load under way is waited for.
  const StateHold hold(m_lock, HoldMode::kWait);
  int32_t width = kFallbackSide;
  int32_t height = kFallbackSide;
  // Before the skin is first built the host learns the size the skin file states; the skin is
  // built when the window opens.
  const bool stated = !m_skinLoaded && m_skinFailure.empty() && ReadStatedSize(&width, &height);
  if (!stated) {
    LoadSkinForHost();
    if (m_mainPanel != nullptr) {
      width = m_mainPanel->GetWidth();
      height = m_mainPanel->GetHeight();
    } else if (!m_skinFailure.empty() && m_skinPanel != nullptr) {
      // The failure panel is as large as its message needs.
      width = m_skinPanel->GetWidth();
      height = m_skinPanel->GetHeight();
    }
  }
  m_rect.top = 0;
  m_rect.left = 0;
  m_rect.bottom = static_cast<int16_t>(std::clamp(height, 0, 32767));
  m_rect.right = static_cast<int16_t>(std::clamp(width, 0, 32767));
  if (rect != nullptr) *rect = &m_rect;
  return true;
}

bool VelmorinEditor::open(void* parentWindow) {
  VFoundation::VLog::Printf("VelmorinEditor::open..\n");
  if (!LoadGuiLibraries()) return false;
  const StateHold hold(m_lock, HoldMode::kWait);
  // A close another thread asked for is finished first, here, on the window's thread.
  if (m_closeAsked.load(std::memory_order_acquire)) FinishClose();
  m_windowThread = std::this_thread::get_id();
  SetSystemWindow(parentWindow);
  // The instrument's boxes and dialogs belong to the host's window while it is open.
  VApplication::SetParentWindow(reinterpret_cast<uintptr_t>(parentWindow));
  if (!m_screenServiceHeld) {
    AcquireScreenService();
    m_screenServiceHeld = true;
  }
  LoadSkinForHost();
  // Where the host last asked the window to stand inside its own.
  if (m_host != nullptr) {
    SetWindowOffsetX(m_host->GetEditorOffsetX());
    SetWindowOffsetY(m_host->GetEditorOffsetY());
  }
  vst::ERect* rect = nullptr;
  getRect(&rect);
  if (m_ctrlRoot != nullptr) {
    const uintptr_t window =
        m_ctrlRoot->Open(reinterpret_cast<uintptr_t>(parentWindow), m_windowOffsetX,
                         m_windowOffsetY, rect->right - rect->left, rect->bottom - rect->top);
    // Every pump of the window (this idle's, a host's through "_XEventProc", a dialog's) runs
    // the window's events, timers and paints only while it holds the instrument's state.
    if (window != 0) platform::gui::SetWindowHold(window, m_lock);
    m_ctrlRoot->Invalidate();
    m_ctrlRoot->StartAnimationTimer();
    m_ctrlRoot->RequestRepaintAll();
    if (!m_observerRegistered) {
      m_animationObserver.SetSender(m_ctrlRoot);
      m_observerRegistered = m_animationObserver.Start();
    }
  }
  RefreshFromSynth();
  SynthEditorBase::RefreshFromSynth();
  VFoundation::VLog::Printf("VelmorinEditor::open Done\n");
  return true;
}

void VelmorinEditor::close() {
  if (GuiLibrariesFailed()) {
    SynthEditorBase::close();
    return;
  }
  const StateHold hold(m_lock, HoldMode::kWait);
  // A drag the window's end cut short still ends for the host; of what waits to be told, only
  // the ends of the gestures the host heard begin are left, for the window's thread to send (at
  // once when that is this thread and no host callback of its own is under way: when the hold
  // ends).
  EndGesture();
  const bool windowThread =
      m_windowThread == std::thread::id() || m_windowThread == std::this_thread::get_id();
  if (m_host != nullptr) {
    m_host->EndEditorCalls(windowThread ? std::this_thread::get_id() : m_windowThread);
  }
  // A modal dialog of this editor ends as if cancelled.
  if (m_lock != nullptr) m_lock->EndWaits();
  if (!windowThread && IsWindowOpen()) {
    // The window is the window thread's: it closes it at its next call into the editor, which
    // meanwhile takes no input (but the keyboard's keys still come up).
    m_closeAsked.store(true, std::memory_order_release);
    return;
  }
  FinishClose();
}

void VelmorinEditor::FinishClose() {
  m_closeAsked.store(false, std::memory_order_release);
  if (m_valueEntry != nullptr) m_valueEntry->Close(false, false);
  if (m_screenServiceHeld) {
    ReleaseScreenService();
    m_screenServiceHeld = false;
  }
  if (VApplication::GetParentWindow() == reinterpret_cast<uintptr_t>(m_systemWindow)) {
    VApplication::SetParentWindow(0);
  }
  if (m_ctrlRoot != nullptr) platform::gui::SetWindowHold(m_ctrlRoot->GetWindowHandle(), nullptr);
  SynthEditorBase::close();
  m_animationObserver.Stop();
  m_observerRegistered = false;
}

bool VelmorinEditor::StillOpen() const {
  return !m_closeAsked.load(std::memory_order_acquire) && (m_lock == nullptr || !m_lock->Ended());
}

void VelmorinEditor::idle() {
  if (!LoadGuiLibraries()) return;
  // Everything below reads the instrument (the window's events and timers too): while a load on
  // another thread holds its state, this idle does nothing and the next one catches up. The
  // idle's hold is its pump's own (a modal dialog of the window's events lets it go while the
  // user looks); what the idle would tell the host or play meanwhile (a knob's edit, a key of
  // the keyboard) goes out when the hold ends, with nothing held.
  const StateHold hold(m_lock, HoldMode::kPump);
  if (!hold.Holds()) return;
  if (m_closeAsked.load(std::memory_order_acquire)) {
    // Another thread closed the editor: its window closes here, on its own thread.
    FinishClose();
    return;
  }
  if (m_host != nullptr) ShowDirtyParameters();
  if (m_host != nullptr) {
    // Channel 1's state as it is now, for the keyboard (which keeps the same copy) and the
    // wheels.
    VMusic::VMIDIPartState* state = m_performance->GetPartState(0);
    if (m_keyboard != nullptr) m_keyboard->RefreshFromPartState();
    if (state != nullptr && state->controllersChanged) {
      state->controllersChanged = false;
      const int32_t bend = state->controllers[VMusic::VMIDIPartState::kPitchBendIndex];
      const int32_t wheel = state->controllers[1];
      if (m_pitchWheel != nullptr) {
        m_pitchWheel->SetValueFloat(std::max(static_cast<float>(bend - 1) / 16382.0f, 0.0f));
      }
      if (m_modWheel != nullptr) {
        m_modWheel->SetValueFloat(std::max(static_cast<float>(wheel - 1) / 126.0f, 0.0f));
      }
    }
    if (m_modulation->IsModulationChanged()) RefreshModDisplay();
    m_liveView->PostMonitorNotifications();
  }
  SynthEditorBase::idle();
  // The window's events, timers and paints: hosts that pump our window through no other
  // hook get it all here.
  if (IsWindowOpen()) platform::gui::Pump(kIdlePumpBudgetMs);
}

// The parameters marked dirty since the last look are shown by their controls (and the mark
// cleared). Nothing is looked at while the count of marks stands since a look at every
// parameter: the mark comes before the count, so a count that moved shows its mark.
void VelmorinEditor::ShowDirtyParameters() {
  const uint32_t marks = m_parameters->GetDirtyMarks();
  if (m_marksLooked && marks == m_marksSeen) return;
  const int32_t parameters = m_parameters->GetNumParameters();
  const int32_t count = std::min(parameters, static_cast<int32_t>(m_mainControls.size()));
  for (int32_t i = 0; i < count; ++i) {
    ParameterHandle& parameter = m_parameters->GetParameter(i);
    if (!parameter.TakeDirty()) continue;
    const float value = parameter.GetValue();
    if (m_mainControls[i] != nullptr) m_mainControls[i]->SetValueFloat(value);
    if (m_modControls[i] != nullptr) {
      m_modControls[i]->SetValueFloat(
          m_modSelection == 0 ? value : parameter.GetSlotTarget(m_modSelection - 1));
    }
  }
  // Parameters beyond the bound controls keep their marks: they are looked at again.
  m_marksLooked = count == parameters;
  m_marksSeen = marks;
}

// --- skin ---

std::string VelmorinEditor::GetSkinPath() {
  if (m_host == nullptr) return {};
  std::string path = m_host->GetResourcesFolder();
  if (!path.empty() && path.back() != '/') path += '/';
  path += m_host->GetProductName() + ".skin";
  return VFoundation::VFileManager::FileExistsAtPath(path.c_str()) ? path : std::string();
}

void VelmorinEditor::LoadEditorRootCtrlSkin(bool force) {
  if (!force && m_skinLoaded) return;
  VFoundation::VLog::Printf("Velmorin::LoadEditorRootCtrlSkin...\n");
  if (m_ctrlRoot == nullptr) {
    VFoundation::VLog::Printf("Velmorin::LoadEditorRootCtrlSkin - m_ctrlRoot is NULL\n");
    return;
  }
  if (VApplication::VRegistry::GetGlobal() == nullptr) {
    VFoundation::VLog::Printf("Velmorin::LoadEditorRootCtrlSkin - reg is NULL\n");
    return;
  }
  VFoundation::VFileManager::DefaultManager();
  const std::string path = GetSkinPath();
  m_ctrlRoot->SetListener(this);
  VFoundation::VLog::Printf("skinFile: %s\n", path.c_str());
  ++m_skinLoadCount;
  try {
    VFoundation::VXMLFile file;
    if (path.empty() || !VFoundation::VXMLFile::OpenTaggedFile(&file, path.c_str(), "SKIN")) {
      throw VFoundation::VException(0, this, kSkinFailedText);
    }
    // The skin's images are named relative to its folder.
    VFoundation::VImage::SetResourcePath(path.substr(0, path.rfind('/')).c_str());
    ForgetCtrls();
    m_skinPanel->RemoveAllChildren();
    if (!m_skinPanel->LoadSkinSubtree(&file, false, false, false)) {
      file.Close();
      throw VFoundation::VException(0, this, kSkinFailedText);
    }
    file.Close();
  } catch (const VFoundation::VException& inner) {
    throw VFoundation::VException(0, this, inner.GetDescriptionText().CString());
  }
  // Loaded: the binding's refresh fills the controls.
  m_skinLoaded = true;
  ConnectSkinToCtrls();
  m_ctrlRoot->SetPosition(m_ctrlRoot->GetX(), m_ctrlRoot->GetY());
  m_ctrlRoot->SortChildrenByZOrder();
  VFoundation::SRect rect(0, 0, kFallbackSide, kFallbackSide);
  if (m_mainPanel != nullptr) rect = m_mainPanel->GetRect();
  m_ctrlRoot->SetRect(m_ctrlRoot->GetX(), m_ctrlRoot->GetY(), rect.width, rect.height);
  m_skinPanel->SetRect(rect);
  m_ctrlRoot->Invalidate();
  m_ctrlRoot->FlushDirtyRects();
  m_skinLoaded = true;
  m_skinFailure.clear();
  VFoundation::VLog::Printf("Velmorin::LoadEditorRootCtrlSkin Done\n");
}

bool VelmorinEditor::ReadStatedSize(int32_t* width, int32_t* height) {
  if (m_statedSizeRead == 0) {
    m_statedSizeRead = -1;
    // Only where the loading would read the file too.
    const std::string path = m_ctrlRoot != nullptr && m_skinPanel != nullptr &&
                                     VApplication::VRegistry::GetGlobal() != nullptr
                                 ? GetSkinPath()
                                 : std::string();
    VFoundation::VString name;
    VFoundation::SRect rect;
    try {
      VFoundation::VXMLFile file;
      if (!path.empty() && VFoundation::VXMLFile::OpenTaggedFile(&file, path.c_str(), "SKIN") &&
          m_skinPanel->PeekSkinSubtree(&file, &name, &rect) &&
          name.IsEqualToString(VFoundation::VString("MainPanel"))) {
        m_statedSizeRead = 1;
        m_statedWidth = rect.width;
        m_statedHeight = rect.height;
      }
      file.Close();
    } catch (...) {
      // The loading meets the same fault and shows it.
    }
  }
  if (m_statedSizeRead != 1) return false;
  *width = m_statedWidth;
  *height = m_statedHeight;
  return true;
}

void VelmorinEditor::LoadSkinForHost() {
  if (m_skinLoaded) return;
  std::string message;
  try {
    LoadEditorRootCtrlSkin(false);
    return;
  } catch (const VFoundation::VException& error) {
    message = error.GetDescriptionText().CString();
  } catch (const std::exception& error) {
    message = error.what();
  } catch (...) {
    message = "The skin could not be loaded";
  }
  VFoundation::VLog::Printf("VelmorinEditor: skin: %s\n", message.c_str());
  ShowSkinFailure(message);
}

void VelmorinEditor::ShowSkinFailure(const std::string& message) {
  m_skinFailure = message;
  m_skinLoaded = false;
  if (m_ctrlRoot == nullptr || m_skinPanel == nullptr) return;
  ForgetCtrls();
  m_skinPanel->RemoveAllChildren();
  // The whole message, in lines of whole words no wider than the panel allows: the panel
  // keeps its 101 x 101 unless the message needs more.
  const platform::gui::TextFont* font = VApplication::VFont::GetDefaultFont()->GetTextFont();
  const int32_t lineRoom = std::clamp(VCtrl::DefaultFontTextWidth(message),
                                      kFallbackSide - 2 * kFailureMargin, kFailureLineWidth);
  const std::vector<std::string> lines = VCtrl::WrapText(message, lineRoom);
  int32_t widest = 0;
  for (const std::string& line : lines)
    widest = std::max(widest, VCtrl::DefaultFontTextWidth(line));
  const int32_t lineHeight = font != nullptr ? font->CellHeight() + 2 : kFailureLineHeight;
  const VFoundation::SRect rect(
      0, 0, std::max(kFallbackSide, widest + 2 * kFailureMargin),
      std::max(kFallbackSide,
               static_cast<int32_t>(lines.size()) * lineHeight + 2 * kFailureMargin));
  for (size_t i = 0; i < lines.size(); ++i) {
    auto* label = new VCtrl::CtrlLabel();
    static_cast<VCtrl::Ctrl*>(label)->Create(
        0,
        VFoundation::SRect(kFailureMargin, kFailureMargin + static_cast<int32_t>(i) * lineHeight,
                           rect.width - 2 * kFailureMargin, lineHeight),
        m_skinPanel, nullptr);
    label->SetText(lines[i].c_str());
    label->Release();
  }
  m_ctrlRoot->SetRect(m_ctrlRoot->GetX(), m_ctrlRoot->GetY(), rect.width, rect.height);
  m_skinPanel->SetRect(rect);
  m_ctrlRoot->Invalidate();
}

// --- binding ---

void VelmorinEditor::ForgetCtrls() {
  EndGesture();
  // The entry box knows its first owner's root: it goes with the controls.
  if (m_valueEntry != nullptr) {
    m_valueEntry->Close(false, false);
    m_valueEntry->Release();
    m_valueEntry = nullptr;
  }
  m_editedCtrl = VFoundation::VObjectRef<VCtrl::Ctrl>();
  ForgetAbout();
  std::fill(m_namedControls.begin(), m_namedControls.end(), nullptr);
  std::fill(m_mainControls.begin(), m_mainControls.end(), nullptr);
  std::fill(m_modControls.begin(), m_modControls.end(), nullptr);
  std::fill(m_selectionButtons.begin(), m_selectionButtons.end(), nullptr);
  for (auto& row : m_slotBoxes) std::fill(row.begin(), row.end(), nullptr);
  std::fill(m_outputDisplays.begin(), m_outputDisplays.end(), nullptr);
  m_animatedDisplays.clear();
  m_mainPanel = nullptr;
  m_keyboard = nullptr;
  m_modWheel = nullptr;
  m_pitchWheel = nullptr;
  m_visualiser = nullptr;
  m_infoBox = nullptr;
  m_midiIndicator = nullptr;
  m_audioIndicator = nullptr;
}

VCtrl::Ctrl* VelmorinEditor::BindNamed(int32_t id, const char* name, VFoundation::VClass* cls) {
  VCtrl::Ctrl* ctrl = nullptr;
  BindCtrl(&ctrl, name, id, cls);
  return ctrl;
}

bool VelmorinEditor::ConnectSkinToCtrls() {
  if (m_ctrlRoot == nullptr) return false;
  ForgetCtrls();
  SynthEditorBase::ConnectSkinToCtrls();
  m_curveColour.Attach(new VFoundation::VColour(143, 215, 215, 255));

  BindCtrl(&m_mainPanel, "MainPanel", kIdSkinPanel, VCtrl::CtrlPanel::GetClass());
  for (const NamedCtrl& named : kNamedCtrls) {
    m_namedControls[named.id - kNamedFirst] = BindNamed(named.id, named.name, named.cls());
  }
  BindCtrl(&m_keyboard, "Keyboard", kIdKeyboard, VCtrlView::CtrlKeyboard::GetClass());
  BindCtrl(&m_pitchWheel, "PitchWheel", kIdPitchWheel, VCtrl::CtrlSlider::GetClass());
  BindCtrl(&m_modWheel, "ModWheel", kIdModWheel, VCtrl::CtrlSlider::GetClass());
  BindCtrl(&m_visualiser, "Visualiser", kIdVisualiser, VCtrl::CtrlPlot::GetClass());
  BindCtrl(&m_infoBox, "ContextInfo", kIdContextInfo, VCtrl::CtrlTextBox::GetClass());

  // A newly bound plot gets its ranges at its next curve.
  m_curveX = VFoundation::VObjectRef<VFoundation::VFloatVector>();
  m_curveY = VFoundation::VObjectRef<VFoundation::VFloatVector>();
  m_curveParameter = -1;
  if (m_keyboard != nullptr && m_host != nullptr) {
    m_keyboard->SetNoteTarget(m_performance->GetNoteTarget());
    m_keyboard->SetPartState(m_performance->GetPartState(0));
  }
  char name[32];
  for (int32_t s = 0; s <= kModSlots; ++s) {
    if (s == 0) {
      VFoundation::VSPrintf(name, sizeof name, "ModSelNone");
    } else {
      VFoundation::VSPrintf(name, sizeof name, "ModSel%d", s);
    }
    m_selectionButtons[s] = BindNamed(kIdModSelNone + s, name, VCtrl::CtrlButton::GetClass());
    if (s == 0) continue;
    VFoundation::VSPrintf(name, sizeof name, "Source%d", s);
    m_slotBoxes[0][s] = BindNamed(kIdSourceBase + s, name, VCtrl::CtrlTextBox::GetClass());
    VFoundation::VSPrintf(name, sizeof name, "Scale%d", s);
    m_slotBoxes[1][s] = BindNamed(kIdScaleBase + s, name, VCtrl::CtrlTextBox::GetClass());
  }
  SetInfoText("", "");

  for (int32_t id : {kIdVoiceCount, kIdUnisonCount}) {
    auto* box = static_cast<VCtrl::CtrlValueBox*>(m_namedControls[id - kNamedFirst]);
    if (box == nullptr || m_host == nullptr) continue;
    box->ResetFormatters();
    // Every count the engine can play: a preset or a session may hold more voices than the
    // unison's eight, and the box shows what sounds.
    box->SetRange(1.0, id == kIdVoiceCount ? kMaxVoiceCount : kMaxUnisonCount);
    box->SetValueInt(id == kIdVoiceCount ? m_host->GetVoiceCount() : m_host->GetUnisonCount());
  }

  const int32_t outputs = m_host != nullptr ? m_liveView->GetControlOutCount() : 0;
  const int32_t parameters = m_host != nullptr ? m_parameters->GetNumParameters() : 0;
  VFoundation::VLog::Printf("ConnectSkinToCtrls:: num_param=%d\n", parameters);
  VFoundation::VLog::Printf("ConnectSkinToCtrls:: num_param_mod=%d\n",
                            m_host != nullptr ? m_modulation->GetNumModulationParameters() : 0);

  m_animatedDisplays.clear();
  m_animatedDisplays.reserve(16);
  m_outputDisplays.assign(static_cast<size_t>(std::max(outputs, 0)), nullptr);
  for (int32_t i = 0; i < outputs; ++i) {
    const std::string display = m_liveView->GetControlOutName(i);
    if (display.empty()) continue;
    m_outputDisplays[i] = BindNamed(kIdOutputBase + i, display.c_str(), VCtrl::Ctrl::GetClass());
    float level = 0.0f;
    if (m_outputDisplays[i] != nullptr && m_liveView->GetControlOutLevel(i, &level)) {
      m_animatedDisplays.push_back({m_outputDisplays[i], i});
    }
  }
  // Several outputs may share a display: it shows the last one's level (found once, here).
  for (size_t i = 0; i < m_animatedDisplays.size(); ++i) {
    AnimateCtrlTuple& record = m_animatedDisplays[i];
    record.last = std::none_of(
        m_animatedDisplays.begin() + static_cast<std::ptrdiff_t>(i) + 1, m_animatedDisplays.end(),
        [&record](const AnimateCtrlTuple& t) { return t.ctrl == record.ctrl; });
  }

  const int32_t bound = std::min(parameters, static_cast<int32_t>(m_mainControls.size()));
  for (int32_t p = 0; p < bound; ++p) {
    const ParameterHandle& parameter = m_parameters->GetParameter(p);
    char text[IEditorHost::kTextSize] = {};
    parameter.GetShownName(text);
    text[sizeof text - 1] = '\0';
    const std::string n = text;
    if (n.empty()) continue;
    VCtrl::Ctrl* main = BindNamed(kIdMainBase + p, (n + "_main").c_str(), VCtrl::Ctrl::GetClass());
    if (main != nullptr) {
      main->SetName(n.c_str());
    } else {
      main = BindNamed(kIdMainBase + p, n.c_str(), VCtrl::Ctrl::GetClass());
    }
    m_mainControls[p] = main;
    VCtrl::Ctrl* mod = BindNamed(kIdModBase + p, (n + "_mod").c_str(), VCtrl::Ctrl::GetClass());
    if (mod != nullptr) {
      mod->SetName((n + "Mod").c_str());
    } else {
      mod = BindNamed(kIdModBase + p, (n + "Mod").c_str(), VCtrl::Ctrl::GetClass());
    }
    m_modControls[p] = mod;
    if (mod != nullptr) {
      if (mod->IsMemberOfClass(VCtrl::CtrlSlider::GetClass())) {
        static_cast<VCtrl::CtrlSlider*>(mod)->SetKnobProportion(0.05f);
      }
      mod->SetValueDouble(m_modSelection == 0 ? parameter.GetValue()
                                              : parameter.GetSlotTarget(m_modSelection - 1));
    }
    if (main != nullptr && main->IsKindOfClass(VCtrl::CtrlSlider::GetClass())) {
      static_cast<VCtrl::CtrlSlider*>(main)->SetKnobProportion(0.05f);
    }
  }
  BuildModMenus();
  RefreshFromSynth();
  return m_audioIndicator != nullptr;
}

// --- parameters and events ---

VCtrl::Ctrl* VelmorinEditor::GetControlForParameter(int32_t parameter) {
  for (VCtrl::Ctrl* ctrl : m_mainControls) {
    if (ctrl != nullptr && ctrl->GetId() == kIdMainBase + parameter) return ctrl;
  }
  return nullptr;
}

int32_t VelmorinEditor::GetParameterForControl(VCtrl::Ctrl* ctrl) {
  if (ctrl == nullptr || !IsMainId(ctrl->GetId())) return -1;
  return ctrl->GetId() - kIdMainBase;
}

void VelmorinEditor::SetControlValue(int32_t parameter, float value) {
  VCtrl::Ctrl* ctrl = GetControlForParameter(parameter);
  if (ctrl == nullptr) return;
  ctrl->SetValueFloat(value);
  if (!IsMainId(ctrl->GetId())) return;
  if (VCtrl::Ctrl* mod = GetModControl(parameter)) {
    mod->SetValueFloat(m_modSelection == 0 ? value
                                           : m_parameters->GetParameter(parameter).GetSlotTarget(
                                                 m_modSelection - 1));
  }
}

bool VelmorinEditor::ResetParameterToDefault(VCtrl::Ctrl* ctrl) {
  if (ctrl == nullptr || m_host == nullptr) return false;
  const int32_t id = ctrl->GetId();
  constexpr float kDefault = ParameterHandle::kDefault;
  if (IsMainId(id)) return SynthEditorBase::ResetParameterToDefault(ctrl);
  if (!IsModId(id)) return false;
  ParameterHandle& parameter = m_parameters->GetParameter(id - kIdModBase);
  if (m_modSelection == 0) {
    parameter.Edit(kDefault);
  } else {
    parameter.SetSlotTarget(m_modSelection - 1, kDefault);
  }
  ctrl->SetValueFloat(kDefault);
  OnModulationEdited();
  return false;
}

void VelmorinEditor::RefreshParameterCtrls() {
  if (m_host == nullptr || !m_skinLoaded) return;
  const int32_t count =
      std::min(m_parameters->GetNumParameters(), static_cast<int32_t>(m_mainControls.size()));
  for (int32_t p = 0; p < count; ++p) {
    if (m_mainControls[p] != nullptr) {
      m_mainControls[p]->SetValueDouble(
          static_cast<double>(m_parameters->GetParameter(p).GetValue()));
    }
  }
}

void VelmorinEditor::RefreshPresetDisplay() {
  if (m_host == nullptr || !m_skinLoaded) return;
  VCtrl::Ctrl* voices = m_namedControls[kIdVoiceCount - kNamedFirst];
  VCtrl::Ctrl* unison = m_namedControls[kIdUnisonCount - kNamedFirst];
  if (voices != nullptr) voices->SetValueInt(m_host->GetVoiceCount());
  if (unison != nullptr) unison->SetValueInt(m_host->GetUnisonCount());
  VCtrl::Ctrl* box = m_namedControls[kIdPresetName - kNamedFirst];
  if (box != nullptr) box->SetText(m_presets->GetPresetName().c_str());
}

void VelmorinEditor::RefreshFromSynth() {
  if (m_host == nullptr || !m_skinLoaded) return;
  m_parameters->CaptureParameterValues();
  RefreshPresetDisplay();
  OnModulationEdited();
  RefreshParameterCtrls();
  RefreshModDisplay();
}

void VelmorinEditor::RefreshModDisplay() {
  if (m_host == nullptr || !m_skinLoaded) return;
  m_modulation->ClearModulationChanged();
  const int32_t count =
      std::min(m_parameters->GetNumParameters(), static_cast<int32_t>(m_modControls.size()));
  for (int32_t p = 0; p < count; ++p) {
    if (m_modControls[p] == nullptr) continue;
    const ParameterHandle& parameter = m_parameters->GetParameter(p);
    m_modControls[p]->SetValueFloat(
        m_modSelection == 0 ? parameter.GetValue() : parameter.GetSlotTarget(m_modSelection - 1));
  }
  for (int32_t s = 0; s <= kModSlots; ++s) {
    if (m_selectionButtons[s] != nullptr) m_selectionButtons[s]->SetValueBool(false);
    if (s == 0) continue;
    for (int32_t row = 0; row < 2; ++row) {
      VCtrl::Ctrl* box = m_slotBoxes[row][s];
      if (box == nullptr) continue;
      const int32_t source = m_modulation->GetModSource(row, s - 1);
      // A source without a name (a controller not learnt yet) shows nothing, not "[]".
      const bool named = !m_modulation->GetModSourceName(source).empty();
      box->SetText(named ? m_modulation->GetModSourceMenuName(row, s - 1, source).c_str() : "");
    }
  }
  if (VCtrl::Ctrl* selected = m_selectionButtons[m_modSelection]) selected->SetValueBool(true);
}

void VelmorinEditor::GetParameterInfo(VCtrl::Ctrl* ctrl, EditorParameterInfo* info) {
  if (info == nullptr) return;
  info->index = -1;
  if (ctrl == nullptr || m_host == nullptr) return;
  const int32_t id = ctrl->GetId();
  int32_t index = -1;
  int32_t slot = -1;
  if (IsMainId(id)) index = id - kIdMainBase;
  if (IsModId(id)) {
    index = id - kIdModBase;
    if (m_modSelection > 0) slot = m_modSelection - 1;
  }
  if (index < 0 || index >= m_parameters->GetNumParameters()) return;
  std::fill(std::begin(info->name), std::end(info->name), '\0');
  std::fill(std::begin(info->text), std::end(info->text), '\0');
  const ParameterHandle& parameter = m_parameters->GetParameter(index);
  parameter.GetShownName(info->name);
  info->name[sizeof info->name - 1] = '\0';
  if (slot < 0) {
    parameter.GetShownDisplay(info->text);
  } else {
    parameter.GetDisplay(info->text, slot);
  }
  info->text[sizeof info->text - 1] = '\0';
  info->index = index;
  info->value = slot < 0 ? parameter.GetValue() : parameter.GetSlotTarget(slot);
}

bool VelmorinEditor::SetParameterFromText(VCtrl::Ctrl* ctrl, EditorParameterInfo* info) {
  if (ctrl == nullptr || info == nullptr || m_host == nullptr || info->index < 0) return false;
  const int32_t slot = IsModId(ctrl->GetId()) && m_modSelection > 0 ? m_modSelection - 1 : -1;
  char text[sizeof info->text + 1] = {};
  std::memcpy(text, info->text, sizeof info->text);
  return m_parameters->GetParameter(info->index).ParseTypedText(text, &info->value, slot);
}

void VelmorinEditor::ShowCtrlInfo(VCtrl::Ctrl* ctrl) {
  if (!m_skinLoaded) return;
  if (ctrl == nullptr) {
    SetInfoText("", "");
    return;
  }
  EditorParameterInfo info;
  info.index = -1;
  if (ctrl->IsEnabled()) GetParameterInfo(ctrl, &info);
  if (info.index >= 0) {
    SetInfoText(info.name, info.text);
    if (m_liveView->HasCurve(info.index)) m_curveParameter = info.index;
    return;
  }
  const int32_t id = ctrl->GetId();
  if (IsCountBox(ctrl)) {
    SetInfoText(InfoNameOf(id), std::to_string(ctrl->GetValueInt()).c_str());
    return;
  }
  if (const char* known = InfoNameOf(id)) {
    SetInfoText(known, "");
    return;
  }
  char name[32];
  if (id == kIdModSelNone) {
    SetInfoText("No modulation slot", "");
  } else if (id > kIdModSelNone && id <= kIdModSelNone + kModSlots) {
    VFoundation::VSPrintf(name, sizeof name, "Modulation slot %d", id - kIdModSelNone);
    SetInfoText(name, "");
  } else if (id > kIdSourceBase && id <= kIdSourceBase + kModSlots) {
    VFoundation::VSPrintf(name, sizeof name, "Slot %d source", id - kIdSourceBase);
    SetInfoText(name, ctrl->GetText().CString());
  } else if (id > kIdScaleBase && id <= kIdScaleBase + kModSlots) {
    VFoundation::VSPrintf(name, sizeof name, "Slot %d scale", id - kIdScaleBase);
    SetInfoText(name, ctrl->GetText().CString());
  } else {
    SetInfoText("", "");
  }
}

void VelmorinEditor::OnCtrlEvent(VCtrl::CtrlEvent* event) {
  // A closed editor's window takes no input until its thread closes it.
  if (event == nullptr || event->m_source == nullptr || !StillOpen()) return;
  // A command may reload the skin, which releases the control that reported.
  VFoundation::VObjectRef<VCtrl::Ctrl> hold(event->m_source);
  VCtrl::Ctrl* ctrl = event->m_source;
  const int32_t id = ctrl->GetId();
  switch (event->GetType()) {
    case VCtrl::CtrlEvent::kMouseDown:
      OnMouseDownCtrl(ctrl, event->GetPoint());
      break;
    case VCtrl::CtrlEvent::kMouseUp:
      if (id == kIdPitchWheel && m_host != nullptr) m_performance->SendPitchBend(0.5f);
      if (m_gestureParameter >= 0 && GestureParameterOf(id) == m_gestureParameter) EndGesture();
      break;
    case VCtrl::CtrlEvent::kDoubleClick:
      OpenValueEntry(ctrl);
      break;
    case VCtrl::CtrlEvent::kRightMouseDown:
      OnCtrlRightClick(id);
      break;
    case VCtrl::CtrlEvent::kMouseEnter:
      if (m_showInfo && !m_infoSuspended) ShowCtrlInfo(ctrl);
      break;
    case VCtrl::CtrlEvent::kValueChanged:
      m_infoSaid = false;
      if (id == kIdPresetName) {
        if (GetNamedControl(kIdPresetName) != nullptr) SetPresetName(ctrl->GetText().CString());
      } else if (id == kIdVoiceCount || id == kIdUnisonCount) {
        ApplyVoiceCounts(id);
      } else if (id == kIdValueEntry) {
        CommitValueEntry();
      } else if (id == kIdOptions) {
        ShowPreferences(GetNamedControl(kIdOptions) != nullptr && ctrl->GetValueBool());
      } else if (const int32_t p = GestureParameterOf(id);
                 p >= 0 && p != m_gestureParameter && IsWheelTurning()) {
        // A notch of the wheel is a gesture of its own, as a drag is: a host recording in touch
        // mode records it.
        m_parameters->GetParameter(p).BeginEdit();
        OnControlValue(id, ctrl->GetValueFloat(), false);
        m_parameters->GetParameter(p).EndEdit();
      } else {
        OnControlValue(id, ctrl->GetValueFloat(), false);
      }
      // What the command said on the info line (a save that wrote nothing) stays there.
      if (m_showInfo && !m_infoSuspended && id != kIdValueEntry && !m_infoSaid && StillOpen()) {
        ShowCtrlInfo(ctrl);
      }
      break;
    default:
      break;
  }
}

void VelmorinEditor::OnMouseDownCtrl(VCtrl::Ctrl* ctrl, const VFoundation::SPoint& point) {
  const int32_t id = ctrl->GetId();
  if (id > kIdSourceBase && id <= kIdSourceBase + kModSlots) {
    const VFoundation::SPoint at = ctrl->GetAbsolutePosition();
    ShowModMenu(0, id - kIdSourceBase, VFoundation::SPoint(at.x + point.x, at.y + point.y));
  } else if (id > kIdScaleBase && id <= kIdScaleBase + kModSlots) {
    const VFoundation::SPoint at = ctrl->GetAbsolutePosition();
    ShowModMenu(1, id - kIdScaleBase, VFoundation::SPoint(at.x + point.x, at.y + point.y));
  } else if (id == kIdTevrandUrl) {
    OpenWebPage();
  } else if (id == kIdAboutPanel) {
    HideAboutPanel();
  } else if (const int32_t p = GestureParameterOf(id); p >= 0 && m_host != nullptr) {
    // A drag begins: the host groups the automation up to the release.
    if (m_gestureParameter >= 0) EndGesture();
    m_gestureParameter = p;
    m_parameters->GetParameter(p).BeginEdit();
  }
}

int32_t VelmorinEditor::GestureParameterOf(int32_t id) const {
  if (m_host == nullptr) return -1;
  int32_t p = -1;
  if (IsMainId(id)) p = id - kIdMainBase;
  if (IsModId(id) && m_modSelection == 0) p = id - kIdModBase;
  return p >= 0 && p < m_parameters->GetNumParameters() ? p : -1;
}

void VelmorinEditor::EndGesture() {
  if (m_gestureParameter < 0) return;
  const int32_t p = m_gestureParameter;
  m_gestureParameter = -1;
  if (m_host != nullptr) m_parameters->GetParameter(p).EndEdit();
}

void VelmorinEditor::ApplyVoiceCounts(int32_t id) {
  VCtrl::Ctrl* voices = m_namedControls[kIdVoiceCount - kNamedFirst];
  VCtrl::Ctrl* unison = m_namedControls[kIdUnisonCount - kNamedFirst];
  VCtrl::Ctrl* box = id == kIdVoiceCount ? voices : unison;
  if (m_host == nullptr || box == nullptr) return;
  const int32_t count = box->GetValueInt();
  const int32_t current = id == kIdVoiceCount ? m_host->GetVoiceCount() : m_host->GetUnisonCount();
  // A gesture that lands on the same count changes nothing: the held notes sound on.
  if (count != current) {
    // The engine is rebuilt for the new count: the sound is captured before and written back.
    m_parameters->CaptureParameterValues();
    if (id == kIdVoiceCount) {
      m_host->SetVoiceCount(count);
    } else {
      m_host->SetUnisonCount(count);
    }
    m_parameters->RestoreParameterValues();
  }
  if (voices != nullptr) voices->SetValueInt(m_host->GetVoiceCount());
  if (unison != nullptr) unison->SetValueInt(m_host->GetUnisonCount());
}

void VelmorinEditor::OnControlValue(int32_t id, float value, bool automate) {
  if (m_host == nullptr) return;
  const auto setParameter = [&](int32_t p) {
    if (automate) {
      m_parameters->SetParameterAutomated(p, value);
    } else {
      m_parameters->GetParameter(p).Edit(value);
    }
  };
  if (IsMainId(id)) {
    const int32_t p = id - kIdMainBase;
    if (p >= m_parameters->GetNumParameters()) return;
    setParameter(p);
    if (VCtrl::Ctrl* mod = GetModControl(p)) {
      if (m_modSelection == 0) {
        mod->SetValueFloat(value);
      } else {
        mod->SetValueFloat(m_parameters->GetParameter(p).GetSlotTarget(m_modSelection - 1));
        mod->Invalidate();
      }
    }
    return;
  }
  if (IsModId(id)) {
    const int32_t p = id - kIdModBase;
    if (p >= m_parameters->GetNumParameters()) return;
    if (m_modSelection == 0) {
      if (VCtrl::Ctrl* main = GetMainControl(p)) main->SetValueFloat(value);
      setParameter(p);
    } else {
      m_parameters->GetParameter(p).SetSlotTarget(m_modSelection - 1, value);
    }
    OnModulationEdited();
    return;
  }
  if (id >= kIdModSelNone && id <= kIdModSelNone + kModSlots) {
    m_modSelection = id - kIdModSelNone;
    RefreshModDisplay();
    return;
  }
  switch (id) {
    case kIdPitchWheel:
      m_performance->SendPitchBend(value);
      break;
    case kIdModWheel:
      m_performance->SendController(1, value);
      break;
    case kIdLoadSkin:
      try {
        LoadEditorRootCtrlSkin(true);
      } catch (const VFoundation::VException& error) {
        ShowSkinFailure(error.GetDescriptionText().CString());
      }
      break;
    case kIdTevrandButton:
      OpenWebPage();
      break;
    case kIdAboutButton:
      ShowAboutPanel();
      break;
    case kIdPresetLoad:
      LoadPreset();
      break;
    case kIdPresetSave:
      SavePreset();
      break;
    case kIdPresetNext:
      StepPreset(1);
      break;
    case kIdPresetPrev:
      StepPreset(-1);
      break;
    case kIdModNext:
      StepModSelection(1);
      break;
    case kIdModPrev:
      StepModSelection(-1);
      break;
    default:
      break;
  }
}

void VelmorinEditor::CopyMainIntoSlot(int32_t p) {
  VCtrl::Ctrl* main = GetMainControl(p);
  if (main == nullptr || m_modSelection == 0) return;
  const float value = main->GetValueFloat();
  if (VCtrl::Ctrl* mod = GetModControl(p)) mod->SetValueFloat(value);
  m_parameters->GetParameter(p).SetSlotTarget(m_modSelection - 1, value);
}

void VelmorinEditor::OnCtrlRightClick(int32_t id) {
  if (m_host == nullptr) return;
  if (IsModId(id)) {
    const int32_t p = id - kIdModBase;
    if (p >= static_cast<int32_t>(m_modControls.size())) return;
    CopyMainIntoSlot(p);
    OnModulationEdited();
    ShowCtrlInfo(GetModControl(p));
    return;
  }
  if (id >= kIdModSelNone && id <= kIdModSelNone + kModSlots) {
    m_modSelection = id - kIdModSelNone;
    RefreshModDisplay();
    if (m_modSelection == 0) return;
    for (int32_t p = 0; p < static_cast<int32_t>(m_mainControls.size()); ++p) {
      if (m_mainControls[p] != nullptr) CopyMainIntoSlot(p);
    }
  }
}

// --- value entry ---

void VelmorinEditor::OpenValueEntry(VCtrl::Ctrl* ctrl) {
  EditorParameterInfo info;
  GetParameterInfo(ctrl, &info);
  const bool count = IsCountBox(ctrl);
  if (count) {
    VFoundation::VSPrintf(info.text, sizeof info.text, "%d", ctrl->GetValueInt());
  } else if (info.index < 0) {
    return;
  }
  const VFoundation::SPoint at = ctrl->GetAbsolutePosition();
  // Centred, each half rounded toward zero (C++ division does).
  const VFoundation::SRect rect(at.x + (ctrl->GetWidth() - kEntryWidth) / 2,
                                at.y + (ctrl->GetHeight() - kEntryHeight) / 2, kEntryWidth,
                                kEntryHeight);
  if (m_valueEntry == nullptr) m_valueEntry = new ValueEntryBox(kIdValueEntry, ctrl, this);
  m_valueEntry->SetText(info.text);
  m_valueEntry->SetRect(rect);
  m_valueEntry->Open(rect);
  m_editedCtrl = VFoundation::VObjectRef<VCtrl::Ctrl>(ctrl);
}

void VelmorinEditor::CommitValueEntry() {
  VCtrl::Ctrl* ctrl = m_editedCtrl.Get();
  if (ctrl == nullptr || m_valueEntry == nullptr) return;
  if (IsCountBox(ctrl)) {
    CommitCount(ctrl, m_valueEntry->GetText().CString());
    return;
  }
  EditorParameterInfo info;
  GetParameterInfo(ctrl, &info);
  if (info.index < 0) return;
  // The whole typed text is read: one too long for the record is refused, not cut to a
  // different number.
  const std::string typed = WithShownUnit(m_valueEntry->GetText().CString(), info.text);
  bool read = typed.size() < sizeof info.text;
  if (read) {
    std::fill(std::begin(info.text), std::end(info.text), '\0');
    std::memcpy(info.text, typed.data(), typed.size());
    read = SetParameterFromText(ctrl, &info);
  }
  if (!read) {
    // The parameter keeps its value; the info box says why.
    VFoundation::VLog::Printf("VelmorinEditor: \"%s\" is no value of %s\n", typed.c_str(),
                              info.name);
    if (m_showInfo) SetInfoText(info.name, "(not a value)");
    return;
  }
  const float value = info.value;
  ctrl->SetValueFloat(value);
  const int32_t p = GestureParameterOf(ctrl->GetId());
  if (p >= 0) m_parameters->GetParameter(p).BeginEdit();
  OnControlValue(ctrl->GetId(), value, false);
  if (p >= 0) m_parameters->GetParameter(p).EndEdit();
  if (m_showInfo && !m_infoSuspended) ShowCtrlInfo(ctrl);
}

bool VelmorinEditor::IsCountBox(VCtrl::Ctrl* ctrl) const {
  return ctrl != nullptr &&
         (ctrl == GetNamedControl(kIdVoiceCount) || ctrl == GetNamedControl(kIdUnisonCount));
}

void VelmorinEditor::CommitCount(VCtrl::Ctrl* box, const std::string& typed) {
  const char* name = InfoNameOf(box->GetId());
  // The box's own range, which the skin's binding set: every count the engine can play.
  const auto* range = static_cast<const VCtrl::CtrlValueBox*>(box);
  int32_t count = 0;
  if (!ReadCount(typed, static_cast<int32_t>(range->GetMinimum()),
                 static_cast<int32_t>(range->GetMaximum()), &count)) {
    // The count stays; the info box says why.
    VFoundation::VLog::Printf("VelmorinEditor: \"%s\" is no count of %s\n", typed.c_str(), name);
    if (m_showInfo) SetInfoText(name, "(not a value)");
    return;
  }
  box->SetValueInt(count);
  ApplyVoiceCounts(box->GetId());
  if (m_showInfo && !m_infoSuspended) ShowCtrlInfo(box);
}

// --- presets ---

bool VelmorinEditor::ConfirmDiscardPreset() {
  if (!m_confirmReplace || m_host == nullptr || !m_presets->IsModified()) return true;
  const int32_t answer = VApplication::ConfirmYesNoCancel("Do you want to save your preset?");
  if (!StillOpen()) return false;
  switch (answer) {
    case 0:
      return SavePreset();
    case 1:
      return true;
    default:
      return false;
  }
}

bool VelmorinEditor::ConfirmResetPreset() {
  VApplication::ConfirmOKCancel("Reset preset: are you sure?");
  return false;
}

bool VelmorinEditor::SetPresetName(const char* text) {
  return m_host != nullptr && m_presets->SetPresetName(text != nullptr ? text : "");
}

std::string VelmorinEditor::GetPresetName() {
  return m_host != nullptr ? m_presets->GetPresetName() : std::string();
}

// After each of the dialogs below the editor acts only while it and its instrument are still
// open (a host may close either while the user looks at one).
bool VelmorinEditor::LoadPreset() {
  if (m_host == nullptr || !ConfirmDiscardPreset()) return false;
  std::string name = m_presets->GetPresetName();
  std::string path = m_presetPath;
  const bool chosen =
      m_presets->GetLoadFilename("Load Preset", "Synth Preset", "preset", &name, &path);
  if (!chosen || !StillOpen()) return false;
  // The next dialog opens where this one ended, whatever the file held.
  m_presetPath = path;
  if (!m_presets->LoadPresetFile(path) || !StillOpen() || !m_presets->SetPresetName(name)) {
    return false;
  }
  m_presets->ScanPresetFolder(path);
  RefreshFromSynth();
  m_presets->SetModified(false);
  return true;
}

bool VelmorinEditor::SavePreset() {
  if (m_host == nullptr) return false;
  std::string name = m_presets->GetPresetName();
  std::string path = m_presetPath;
  VFoundation::VLog::Printf("filename=%s pathname=%s\n", name.c_str(), path.c_str());
  // The state the user asked to save is the one before the dialog: a host load while it stood
  // open replaced it, and nothing is written then (the sound stays marked modified).
  const uint64_t loads = m_presets->GetStateLoads();
  const bool chosen =
      m_presets->GetSaveFilename("Save Preset", "Synth Preset", "preset", &name, &path);
  if (!chosen || !StillOpen()) return false;
  if (m_presets->GetStateLoads() != loads) {
    VFoundation::VLog::Printf("VelmorinEditor: not saved, the host loaded a sound meanwhile\n");
    SetInfoText("Not saved:", "the host loaded another sound while the dialog was open");
    m_infoSaid = true;
    return false;
  }
  m_presetPath = path;
  if (!m_presets->SavePresetFile(path) || !StillOpen() || !m_presets->SetPresetName(name)) {
    return false;
  }
  m_presets->ScanPresetFolder(path);
  RefreshPresetDisplay();
  m_presets->SetModified(false);
  return true;
}

bool VelmorinEditor::StepPreset(int32_t direction) {
  if (m_host == nullptr || !ConfirmDiscardPreset()) return false;
  std::string name;
  std::string path;
  if (!m_presets->SelectPreset(direction >= 1, &name, &path)) return false;
  m_presetPath = path;
  if (!m_presets->LoadPresetFile(path) || !StillOpen() || !m_presets->SetPresetName(name)) {
    return false;
  }
  RefreshFromSynth();
  m_presets->SetModified(false);
  return true;
}

// --- options ---

void VelmorinEditor::ShowPreferences(bool show) {
  if (m_preferencesPanel == nullptr) return;
  if (show && m_ctrlRoot != nullptr) {
    static_cast<VCtrl::Ctrl*>(m_preferencesPanel)
        ->Create(
            kIdPreferencesPanel,
            VFoundation::SRect(kPreferencesX, kPreferencesY, kPreferencesWidth, kPreferencesHeight),
            m_ctrlRoot, nullptr);
    m_preferencesPanel->SetPreferenceManager(m_host != nullptr ? m_host->GetPreferenceManager()
                                                               : nullptr);
    m_preferencesPanel->SetVisible(true);
    m_preferencesPanel->SetEnabled(true);
  } else {
    m_preferencesPanel->SetVisible(false);
    m_preferencesPanel->SetEnabled(false);
  }
  m_preferencesPanel->Invalidate();
}

// --- About ---

std::string VelmorinEditor::GetAboutSkinPath() {
  if (m_host == nullptr) return {};
  std::string path = m_host->GetResourcesFolder();
  if (!path.empty() && path.back() != '/') path += '/';
  path += "About.skin";
  return VFoundation::VFileManager::FileExistsAtPath(path.c_str()) ? path : std::string();
}

void VelmorinEditor::ForgetAbout() {
  if (m_aboutPanel != nullptr && m_ctrlRoot != nullptr) m_ctrlRoot->RemoveChild(m_aboutPanel);
  m_aboutPanel = nullptr;
  std::fill(std::begin(m_aboutControls), std::end(m_aboutControls), nullptr);
}

void VelmorinEditor::ShowAboutPanel() {
  if (m_ctrlRoot == nullptr || m_aboutContainer == nullptr) return;
  if (m_aboutPanel == nullptr) {
    VFoundation::VFileManager::DefaultManager();
    const std::string path = GetAboutSkinPath();
    VFoundation::VLog::Printf("aboutFile: %s\n", path.c_str());
    ++m_aboutLoadCount;
    VFoundation::VXMLFile file;
    if (path.empty() || !VFoundation::VXMLFile::OpenTaggedFile(&file, path.c_str(), "SKIN")) {
      // As for the main skin, the host never sees the failure; the next press tries again.
      VFoundation::VLog::Printf("VelmorinEditor: About: %s\n", kSkinFailedText);
      return;
    }
    VFoundation::VImage::SetResourcePath(path.substr(0, path.rfind('/')).c_str());
    m_aboutContainer->RemoveAllChildren();
    const bool loaded = m_aboutContainer->LoadSkinSubtree(&file, true, true, true);
    file.Close();
    if (!loaded) {
      VFoundation::VLog::Printf("VelmorinEditor: About: %s\n", kSkinFailedText);
      m_aboutContainer->RemoveAllChildren();
      return;
    }
    VCtrl::Ctrl* panel = nullptr;
    if (VCtrl::Ctrl::FindAndBindCtrl(&panel, m_aboutContainer, m_ctrlRoot, "AboutPanel",
                                     kIdAboutPanel, VCtrl::CtrlPanel::GetClass(), this)) {
      m_aboutPanel = static_cast<VCtrl::CtrlPanel*>(panel);
      struct AboutCtrl {
        const char* name;
        int32_t id;
        VFoundation::VClass* cls;
        bool listen;
        const char* rows;
      };
      const AboutCtrl kAbout[] = {
          {"AboutList", kIdAboutList, VCtrl::CtrlListBox::GetClass(), false, "About.txt"},
          {"CreditsList", kIdCreditsList, VCtrl::CtrlListBox::GetClass(), false, "Credits.txt"},
          {"AboutTitleList", kIdAboutTitleList, VCtrl::CtrlListBox::GetClass(), false,
           "AboutTitle.txt"},
          {"TevrandURL", kIdTevrandUrl, VCtrl::CtrlLabel::GetClass(), true, nullptr},
      };
      const std::string folder = path.substr(0, path.rfind('/') + 1);
      for (const AboutCtrl& about : kAbout) {
        VCtrl::Ctrl* found = nullptr;
        if (!VCtrl::Ctrl::FindCtrlByName(&found, m_aboutPanel, about.name, about.id, about.cls,
                                         about.listen ? this : nullptr)) {
          continue;
        }
        m_aboutControls[about.id - kIdAboutList] = found;
        if (about.rows == nullptr) continue;
        auto* list = static_cast<VCtrl::CtrlListBox*>(found);
        list->LoadFromTextFile((folder + about.rows).c_str());
        list->SetSelectedIndex(0, false);
        list->SetEnabled(false);
      }
    }
    m_ctrlRoot->SortChildrenByZOrder();
    if (m_aboutPanel == nullptr) return;
  }
  m_aboutPanel->SetVisible(true);
  m_aboutPanel->Invalidate();
}

void VelmorinEditor::HideAboutPanel() {
  if (m_aboutPanel == nullptr) return;
  m_aboutPanel->SetVisible(false);
  if (m_ctrlRoot != nullptr) m_ctrlRoot->Invalidate();
}

void VelmorinEditor::OpenWebPage() {
  // The desktop's opener, never waited for; a missing one is logged.
  const platform::OpenResult result = platform::OpenWithDefaultApplication(kWebAddress);
  if (result != platform::OpenResult::kStarted) {
    VFoundation::VLog::Printf("VelmorinEditor: the web page %s could not be opened\n", kWebAddress);
  }
}

const char* VelmorinEditor::GetWebAddress() { return kWebAddress; }

VCtrl::Ctrl* VelmorinEditor::GetAboutControl(int32_t id) const {
  return id >= kIdAboutList && id <= kIdTevrandUrl ? m_aboutControls[id - kIdAboutList] : nullptr;
}

// --- modulation ---

void VelmorinEditor::ReleaseModMenus() {
  for (auto& row : m_modMenus) {
    for (VCtrl::CtrlOptionMenu*& menu : row) {
      if (menu == nullptr) continue;
      if (VCtrl::Ctrl* parent = menu->GetParent()) parent->RemoveChild(menu);
      menu->Release();
      menu = nullptr;
    }
  }
}

void VelmorinEditor::BuildModMenus() {
  ReleaseModMenus();
  for (auto& row : m_modMenus) {
    row.assign(kModSlots + 1, nullptr);
    for (VCtrl::CtrlOptionMenu*& menu : row) {
      menu = new VCtrl::CtrlOptionMenu(m_menuStyle);
      // Source names are shown as they are: a "/" in one nests nothing.
      menu->SetPathsEnabled(false);
    }
  }
  if (m_host == nullptr) return;
  const int32_t sources = m_modulation->GetModSourceCount();
  const auto item = [this](VCtrl::CtrlOptionMenu* menu, const char* text, int32_t command,
                           int32_t value, bool enabled) {
    menu->AddItem(nullptr, text, VFoundation::CmdEvent(command, VFoundation::VValue(value), this),
                  enabled);
  };
  for (int32_t s = 1; s <= kModSlots; ++s) {
    for (int32_t row = 0; row < 2; ++row) {
      if (m_slotBoxes[row][s] == nullptr) continue;
      VCtrl::CtrlOptionMenu* menu = m_modMenus[row][s];
      item(menu, "Mono Sources", kCmdHeading, 0, false);
      item(menu, "Midi Learn", (row == 0 ? kCmdLearnSourceBase : kCmdLearnScaleBase) + s, 0, true);
      for (int32_t source = kFirstMenuSource; source < sources; ++source) {
        if (source == kFirstPolySource) item(menu, "Poly Sources", kCmdHeading, 0, false);
        const std::string name = m_modulation->GetModSourceMenuName(row, s - 1, source);
        item(menu, name.c_str(), (row == 0 ? kCmdSourceBase : kCmdScaleBase) + s, source, true);
      }
      item(menu, "-", kCmdHeading, 0, false);
      item(menu, "Save As Defaults", kCmdSaveDefaults, 0, true);
      item(menu, "Load Defaults", kCmdLoadDefaults, 0, true);
      item(menu, "Factory Defaults", kCmdFactoryDefaults, 0, true);
    }
  }
}

VCtrl::CtrlOptionMenu* VelmorinEditor::GetModMenu(int32_t row, int32_t column) const {
  if (row < 0 || row > 1 || column < 0 || column >= static_cast<int32_t>(m_modMenus[row].size())) {
    return nullptr;
  }
  return m_modMenus[row][column];
}

void VelmorinEditor::ShowModMenu(int32_t row, int32_t column, const VFoundation::SPoint& point) {
  VCtrl::CtrlOptionMenu* menu = GetModMenu(row, column);
  if (menu == nullptr || m_ctrlRoot == nullptr || menu->GetItemCount() == 0) return;
  menu->ShowAt(point, 100, m_ctrlRoot, 20, 0);
}

void VelmorinEditor::OnCmdEvent(VFoundation::CmdEvent* event) {
  if (event == nullptr || m_host == nullptr || !StillOpen()) return;
  const int32_t id = event->cmdID;
  if (id >= kCmdSourceBase + 1 && id <= kCmdSourceBase + kModSlots) {
    m_modSelection = id - kCmdSourceBase;
    m_modulation->SetModSource(0, id - kCmdSourceBase - 1, event->value.IntValue());
    m_modulation->ApplyModAssignments();
  } else if (id >= kCmdScaleBase + 1 && id <= kCmdScaleBase + kModSlots) {
    m_modSelection = id - kCmdScaleBase;
    m_modulation->SetModSource(1, id - kCmdScaleBase - 1, event->value.IntValue());
    m_modulation->ApplyModAssignments();
  } else if (id >= kCmdLearnSourceBase + 1 && id <= kCmdLearnSourceBase + kModSlots) {
    m_modSelection = id - kCmdLearnSourceBase;
    m_modulation->StartMidiLearn(0, id - kCmdLearnSourceBase - 1);
  } else if (id >= kCmdLearnScaleBase + 1 && id <= kCmdLearnScaleBase + kModSlots) {
    m_modSelection = id - kCmdLearnScaleBase;
    m_modulation->StartMidiLearn(1, id - kCmdLearnScaleBase - 1);
  } else if (id == kCmdSaveDefaults) {
    // A failure is told in a dialog: the editor acts on only while it is still open.
    m_modulation->SaveDefaultModSources();
    if (!StillOpen()) return;
    BuildModMenus();
  } else if (id == kCmdLoadDefaults) {
    m_modulation->LoadDefaultModSources();
  } else if (id == kCmdFactoryDefaults) {
    m_modulation->LoadFactoryDefaultModSources();
  } else {
    return;
  }
  RefreshModDisplay();
}

bool VelmorinEditor::StepModSelection(int32_t direction) {
  if (direction < 1) {
    m_modSelection = m_modSelection <= 0 ? kModSlots : m_modSelection - 1;
  } else {
    m_modSelection = m_modSelection >= kModSlots ? 0 : m_modSelection + 1;
  }
  RefreshModDisplay();
  return true;
}

// --- animation ---

// Draws the current curve (a response, a waveform or an envelope shape) in the visualiser:
// 128 points the instrument gives, both axes from 0 to 1. A curve that draws nothing leaves
// the plot as it was, and so does a curve of the very points the plot shows: a standing
// editor repaints nothing. m_curveData holds the points of the drawing numbered
// m_curveDrawing; while the instrument's curve is still that drawing, and the plot shows it,
// nothing is copied or compared.
void VelmorinEditor::RefreshVisualiser() {
  if (m_visualiser == nullptr || m_liveView == nullptr) return;
  if (m_curveData.GetTotal() == 0) m_curveData.SetSize(2, kCurvePoints);
  const uint64_t held = m_curveDrawing;
  if (!m_liveView->RenderCurveSince(m_curveParameter, kCurvePoints, &m_curveData(0, 0),
                                    &m_curveData(1, 0), &m_curveDrawing)) {
    return;
  }
  // Compared (and shown) when it was handed.
  if (held != 0 && m_curveDrawing == held && IsOurSeriesShown()) return;
  if (IsCurveShown()) return;
  if (m_curveX == nullptr) {
    // The first curve since the plot was bound gives it its ranges.
    m_visualiser->SetValueRange(0.0, 1.0);
    m_visualiser->SetSourceRange(0.0, 1.0);
    m_curveX.Attach(new VFoundation::VFloatVector(kCurvePoints));
    m_curveY.Attach(new VFoundation::VFloatVector(kCurvePoints));
  }
  m_curveX->SetValues(&m_curveData(0, 0), kCurvePoints);
  m_curveY->SetValues(&m_curveData(1, 0), kCurvePoints);
  m_visualiser->SetSource(m_curveX.Get());
  m_visualiser->ClearSeries();
  m_visualiser->AddSeries(m_curveY.Get(), m_curveColour.Get());
  m_visualiser->Invalidate();
}

namespace {

// Whether the two runs of floats hold the same bits: a NaN handed twice is the same value.
bool SameBits(const float* a, const float* b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i])) return false;
  }
  return true;
}

}  // namespace

// Whether the plot shows our series alone, of kCurvePoints points.
bool VelmorinEditor::IsOurSeriesShown() const {
  return m_curveX != nullptr && m_curveY != nullptr && m_visualiser->GetSeriesCount() == 1 &&
         m_visualiser->GetSeriesAt(0) == m_curveY.Get() && m_curveX->GetCount() == kCurvePoints &&
         m_curveY->GetCount() == kCurvePoints;
}

// Whether the plot shows the points just rendered into m_curveData, bit for bit.
bool VelmorinEditor::IsCurveShown() const {
  return IsOurSeriesShown() && SameBits(m_curveX->GetValues(), &m_curveData(0, 0), kCurvePoints) &&
         SameBits(m_curveY->GetValues(), &m_curveData(1, 0), kCurvePoints);
}

void VelmorinEditor::OnAnimate(VFoundation::VNotification* /*notification*/) {
  if (!StillOpen()) return;
  ApplyLampRequests();
  RefreshVisualiser();
  // Several outputs may share a display: it shows the last one's level, as when each record
  // in turn set it. A display is set and redrawn only when that level changed.
  for (AnimateCtrlTuple& record : m_animatedDisplays) {
    if (!record.last) continue;
    float level = 0.0f;
    if (m_liveView == nullptr || !m_liveView->GetControlOutLevel(record.output, &level)) continue;
    if (record.shown && SameBits(&level, &record.level, 1)) continue;
    record.ctrl->SetValueFloat(level);
    record.ctrl->Invalidate();
    record.level = level;
    record.shown = true;
  }
}

// --- what the tests look at ---

VCtrl::Ctrl* VelmorinEditor::GetMainControl(int32_t parameter) const {
  return parameter >= 0 && parameter < static_cast<int32_t>(m_mainControls.size())
             ? m_mainControls[parameter]
             : nullptr;
}

VCtrl::Ctrl* VelmorinEditor::GetModControl(int32_t parameter) const {
  return parameter >= 0 && parameter < static_cast<int32_t>(m_modControls.size())
             ? m_modControls[parameter]
             : nullptr;
}

VCtrl::Ctrl* VelmorinEditor::GetOutputDisplay(int32_t output) const {
  return output >= 0 && output < static_cast<int32_t>(m_outputDisplays.size())
             ? m_outputDisplays[output]
             : nullptr;
}

VCtrl::Ctrl* VelmorinEditor::GetNamedControl(int32_t id) const {
  if (id >= kNamedFirst && id < kNamedFirst + kNamedCount) return m_namedControls[id - kNamedFirst];
  if (id >= kIdModSelNone && id <= kIdModSelNone + kModSlots) {
    return m_selectionButtons[id - kIdModSelNone];
  }
  if (id > kIdSourceBase && id <= kIdSourceBase + kModSlots) {
    return m_slotBoxes[0][id - kIdSourceBase];
  }
  if (id > kIdScaleBase && id <= kIdScaleBase + kModSlots) return m_slotBoxes[1][id - kIdScaleBase];
  return nullptr;
}

}  // namespace VPlugin
