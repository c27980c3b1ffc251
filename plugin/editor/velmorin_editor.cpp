#include "plugin/editor/velmorin_editor.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "app/registry.h"
#include "dsp/engine/node.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/file_manager.h"
#include "foundation/media/image.h"
#include "foundation/music/midi_part_state.h"
#include "gui/toolkit/ctrl_button.h"
#include "gui/toolkit/ctrl_indicator.h"
#include "gui/toolkit/ctrl_label.h"
#include "gui/toolkit/ctrl_panel.h"
#include "gui/toolkit/ctrl_plot.h"
#include "gui/toolkit/ctrl_slider.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/ctrl_value_box.h"
#include "gui/toolkit/editor_root.h"
#include "gui/views/music/keyboard.h"
#include "platform/gui/x11_window.h"

namespace VPlugin {

namespace {

// What one idle call may spend on the window's events, timers and paints.
constexpr int32_t kIdlePumpBudgetMs = 8;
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

// A float the audio thread writes, read on the window thread without tearing.
float LoadRelaxed(const float* value) {
  return std::atomic_ref<float>(*const_cast<float*>(value)).load(std::memory_order_relaxed);
}

bool IsMainId(int32_t id) { return id >= 1000 && id <= 1999; }
bool IsModId(int32_t id) { return id >= 2000 && id <= 2999; }

}  // namespace

VIMPLEMENT_CLASS_NOCREATE(VelmorinEditor, SynthEditorBase)

VelmorinEditor::VelmorinEditor(IEditorHost* host) : SynthEditorBase(host, GetClass()) {
  VFoundation::VLog::Printf("[ VelmorinEditor - Constructor START ]\n");
  VFoundation::VLog::IncreaseIndent();
  m_skinPanel = new VCtrl::CtrlPanel();
  const VFoundation::SRect fallback(0, 0, kFallbackSide, kFallbackSide);
  if (m_ctrlRoot != nullptr) {
    // (Ctrl's Create: the classes' own static Create makes a default instance.)
    static_cast<VCtrl::Ctrl*>(m_ctrlRoot)->Create(kIdRoot, fallback, nullptr, this);
    static_cast<VCtrl::Ctrl*>(m_skinPanel)->Create(kIdSkinPanel, fallback, m_ctrlRoot, this);
  }
  if (m_host != nullptr) m_presetPath = m_host->GetPresetsFolder();
  const int32_t parameters = m_host != nullptr ? std::max(m_host->GetNumParameters(), 0) : 0;
  m_mainControls.assign(static_cast<size_t>(parameters), nullptr);
  m_modControls.assign(static_cast<size_t>(parameters), nullptr);
  m_selectionButtons.assign(kModSlots + 1, nullptr);
  for (auto& row : m_slotBoxes) row.assign(kModSlots + 1, nullptr);
  m_namedControls.assign(kNamedCount, nullptr);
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
  m_animationObserver.Stop();
  m_observerRegistered = false;
  if (m_ctrlRoot != nullptr) {
    m_ctrlRoot->StopAnimationTimer();
    m_ctrlRoot->KillAllTimers();
  }
  ForgetCtrls();
  if (m_skinPanel != nullptr) {
    if (m_ctrlRoot != nullptr) m_ctrlRoot->RemoveChild(m_skinPanel);
    m_skinPanel->Release();
    m_skinPanel = nullptr;
  }
  VFoundation::VLog::DecreaseIndent();
  VFoundation::VLog::Printf("[ VelmorinEditor - Destructor END ]\n");
}

// --- the host's editor interface ---

bool VelmorinEditor::getRect(vst::ERect** rect) {
  LoadSkinForHost();
  int32_t width = kFallbackSide;
  int32_t height = kFallbackSide;
  if (m_mainPanel != nullptr) {
    width = m_mainPanel->GetWidth();
    height = m_mainPanel->GetHeight();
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
  SetSystemWindow(parentWindow);
  LoadSkinForHost();
  vst::ERect* rect = nullptr;
  getRect(&rect);
  if (m_ctrlRoot != nullptr) {
    m_ctrlRoot->Open(reinterpret_cast<uintptr_t>(parentWindow), m_windowOffsetX, m_windowOffsetY,
                     rect->right - rect->left, rect->bottom - rect->top);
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
  SynthEditorBase::close();
  m_animationObserver.Stop();
  m_observerRegistered = false;
}

void VelmorinEditor::idle() {
  if (m_host != nullptr) {
    const int32_t count =
        std::min(m_host->GetNumParameters(), static_cast<int32_t>(m_mainControls.size()));
    for (int32_t i = 0; i < count; ++i) {
      if (!m_host->IsParameterDirty(i)) continue;
      m_host->SetParameterDirty(i, false);
      const float value = m_host->GetParameterValue(i);
      if (m_mainControls[i] != nullptr) m_mainControls[i]->SetValueFloat(value);
      if (m_modControls[i] != nullptr) {
        m_modControls[i]->SetValueFloat(
            m_modSelection == 0 ? value : m_host->GetParameterModulation(i, m_modSelection - 1));
      }
    }
    if (m_keyboard != nullptr) m_keyboard->RefreshFromPartState();
    VMusic::VMIDIPartState* state = m_host->GetPartState(0);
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
    if (m_host->IsModulationChanged()) RefreshModDisplay();
  }
  SynthEditorBase::idle();
  // The window's events, timers and paints: hosts that pump our window through no other
  // hook get it all here.
  if (IsWindowOpen()) platform::gui::Pump(kIdlePumpBudgetMs);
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
  if (m_ctrlRoot == nullptr || m_skinPanel == nullptr) return;
  ForgetCtrls();
  m_skinPanel->RemoveAllChildren();
  const VFoundation::SRect rect(0, 0, kFallbackSide, kFallbackSide);
  auto* label = new VCtrl::CtrlLabel();
  static_cast<VCtrl::Ctrl*>(label)->Create(
      0, VFoundation::SRect(4, 4, kFallbackSide - 8, kFallbackSide - 8), m_skinPanel, nullptr);
  label->SetText(message.c_str());
  label->Release();
  m_ctrlRoot->SetRect(m_ctrlRoot->GetX(), m_ctrlRoot->GetY(), rect.width, rect.height);
  m_skinPanel->SetRect(rect);
  m_ctrlRoot->Invalidate();
}

// --- binding ---

void VelmorinEditor::ForgetCtrls() {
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

  m_currentNode = m_host != nullptr ? m_host->GetGraphNode(-1) : nullptr;
  if (m_keyboard != nullptr && m_host != nullptr) {
    m_keyboard->SetNoteTarget(m_host->GetNoteTarget());
    m_keyboard->SetPartState(m_host->GetPartState(0));
  }
  char name[32];
  for (int32_t s = 0; s <= kModSlots; ++s) {
    if (s == 0) {
      std::snprintf(name, sizeof name, "ModSelNone");
    } else {
      std::snprintf(name, sizeof name, "ModSel%d", s);
    }
    m_selectionButtons[s] = BindNamed(kIdModSelNone + s, name, VCtrl::CtrlButton::GetClass());
    if (s == 0) continue;
    std::snprintf(name, sizeof name, "Source%d", s);
    m_slotBoxes[0][s] = BindNamed(kIdSourceBase + s, name, VCtrl::CtrlTextBox::GetClass());
    std::snprintf(name, sizeof name, "Scale%d", s);
    m_slotBoxes[1][s] = BindNamed(kIdScaleBase + s, name, VCtrl::CtrlTextBox::GetClass());
  }
  SetInfoText("", "");

  for (int32_t id : {kIdVoiceCount, kIdUnisonCount}) {
    auto* box = static_cast<VCtrl::CtrlValueBox*>(m_namedControls[id - kNamedFirst]);
    if (box == nullptr || m_host == nullptr) continue;
    box->ResetFormatters();
    box->SetRange(1.0, 8.0);
    box->SetValueInt(id == kIdVoiceCount ? m_host->GetVoiceCount() : m_host->GetUnisonCount());
  }

  const int32_t outputs = m_host != nullptr ? m_host->GetControlOutCount() : 0;
  const int32_t parameters = m_host != nullptr ? m_host->GetNumParameters() : 0;
  VFoundation::VLog::Printf("ConnectSkinToCtrls:: num_param=%d\n", parameters);
  VFoundation::VLog::Printf("ConnectSkinToCtrls:: num_param_mod=%d\n",
                            m_host != nullptr ? m_host->GetNumModulationParameters() : 0);

  m_animatedDisplays.clear();
  m_animatedDisplays.reserve(16);
  m_outputDisplays.assign(static_cast<size_t>(std::max(outputs, 0)), nullptr);
  for (int32_t i = 0; i < outputs; ++i) {
    VDSP::VDSPNode* node = m_host->GetControlOutNode(i);
    const float* value = m_host->GetControlOutValue(i);
    const char* display = node != nullptr ? node->GetDisplayName() : nullptr;
    if (display == nullptr || display[0] == '\0') continue;
    m_outputDisplays[i] = BindNamed(kIdOutputBase + i, display, VCtrl::Ctrl::GetClass());
    if (m_outputDisplays[i] != nullptr && value != nullptr) {
      m_animatedDisplays.push_back({m_outputDisplays[i], value});
    }
  }

  const int32_t bound = std::min(parameters, static_cast<int32_t>(m_mainControls.size()));
  for (int32_t p = 0; p < bound; ++p) {
    char text[IEditorHost::kTextSize] = {};
    m_host->GetParameterName(p, text);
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
      mod->SetValueDouble(m_modSelection == 0
                              ? m_host->GetParameterValue(p)
                              : m_host->GetParameterModulation(p, m_modSelection - 1));
    }
    if (main != nullptr && main->IsKindOfClass(VCtrl::CtrlSlider::GetClass())) {
      static_cast<VCtrl::CtrlSlider*>(main)->SetKnobProportion(0.05f);
    }
  }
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
  if (parameter < 0 || parameter >= static_cast<int32_t>(m_modControls.size())) return;
  if (VCtrl::Ctrl* mod = m_modControls[parameter]) {
    mod->SetValueFloat(m_modSelection == 0
                           ? value
                           : m_host->GetParameterModulation(parameter, m_modSelection - 1));
  }
}

void VelmorinEditor::RefreshParameterCtrls() {
  if (m_host == nullptr) return;
  const int32_t count =
      std::min(m_host->GetNumParameters(), static_cast<int32_t>(m_mainControls.size()));
  for (int32_t p = 0; p < count; ++p) SetControlValue(p, m_host->GetParameterValue(p));
}

void VelmorinEditor::RefreshPresetDisplay() {
  VCtrl::Ctrl* box = m_namedControls[kIdPresetName - kNamedFirst];
  if (box != nullptr && m_host != nullptr) box->SetText(m_host->GetPresetName().c_str());
}

void VelmorinEditor::RefreshFromSynth() {
  if (m_host == nullptr || (!m_skinLoaded && m_mainPanel == nullptr)) return;
  RefreshPresetDisplay();
  RefreshParameterCtrls();
  RefreshModDisplay();
  VCtrl::Ctrl* voices = m_namedControls[kIdVoiceCount - kNamedFirst];
  VCtrl::Ctrl* unison = m_namedControls[kIdUnisonCount - kNamedFirst];
  if (voices != nullptr) voices->SetValueInt(m_host->GetVoiceCount());
  if (unison != nullptr) unison->SetValueInt(m_host->GetUnisonCount());
}

void VelmorinEditor::RefreshModDisplay() {
  if (m_host == nullptr) return;
  m_host->ClearModulationChanged();
  for (int32_t s = 1; s <= kModSlots; ++s) {
    for (int32_t row = 0; row < 2; ++row) {
      VCtrl::Ctrl* box = m_slotBoxes[row][s];
      if (box == nullptr) continue;
      const int32_t source = m_host->GetModSource(row, s - 1);
      box->SetText(source >= 0 ? m_host->GetModSourceName(source).c_str() : "");
    }
  }
  for (int32_t s = 0; s <= kModSlots; ++s) {
    if (m_selectionButtons[s] != nullptr) m_selectionButtons[s]->SetValueBool(s == m_modSelection);
  }
}

int32_t VelmorinEditor::GetParameterInfo(VCtrl::Ctrl* ctrl, std::string* name, std::string* text) {
  if (ctrl == nullptr || m_host == nullptr) return -1;
  const int32_t id = ctrl->GetId();
  int32_t index = -1;
  if (IsMainId(id)) index = id - kIdMainBase;
  if (IsModId(id)) index = id - kIdModBase;
  if (index < 0 || index >= m_host->GetNumParameters()) return -1;
  char buffer[IEditorHost::kTextSize] = {};
  m_host->GetParameterName(index, buffer);
  buffer[sizeof buffer - 1] = '\0';
  if (name != nullptr) *name = buffer;
  std::fill(std::begin(buffer), std::end(buffer), '\0');
  m_host->GetParameterDisplay(index, buffer);
  buffer[sizeof buffer - 1] = '\0';
  if (text != nullptr) *text = buffer;
  return index;
}

void VelmorinEditor::ShowCtrlInfo(VCtrl::Ctrl* ctrl) {
  if (!m_skinLoaded) return;
  if (ctrl == nullptr) {
    SetInfoText("", "");
    return;
  }
  std::string name;
  std::string text;
  const int32_t index = ctrl->IsEnabled() ? GetParameterInfo(ctrl, &name, &text) : -1;
  if (index >= 0) {
    SetInfoText(name.c_str(), text.c_str());
    if (VDSP::VDSPNode* node = m_host->GetGraphNode(index)) m_currentNode = node;
    return;
  }
  const VFoundation::VString& display = ctrl->GetDisplayName();
  if (display.IsEmpty() || strcasecmp(display.CString(), "MainPanel") == 0 ||
      strcasecmp(display.CString(), "ContextInfo") == 0) {
    SetInfoText("", "");
  } else {
    SetInfoText(display.CString(), "");
  }
}

void VelmorinEditor::OnCtrlEvent(VCtrl::CtrlEvent* event) {
  if (event == nullptr || event->m_source == nullptr) return;
  VCtrl::Ctrl* ctrl = event->m_source;
  const int32_t id = ctrl->GetId();
  switch (event->GetType()) {
    case VCtrl::CtrlEvent::kMouseUp:
      if (id == kIdPitchWheel && m_host != nullptr) m_host->SendPitchBend(0.5f);
      break;
    case VCtrl::CtrlEvent::kMouseEnter:
      if (m_showInfo && !m_infoSuspended) ShowCtrlInfo(ctrl);
      break;
    case VCtrl::CtrlEvent::kValueChanged:
      if (id == kIdPresetName) {
        if (m_host != nullptr) m_host->SetPresetName(ctrl->GetText().CString());
      } else if (id == kIdVoiceCount || id == kIdUnisonCount) {
        ApplyVoiceCounts(id);
      } else {
        OnControlValue(id, ctrl->GetValueFloat());
      }
      if (m_showInfo && !m_infoSuspended) ShowCtrlInfo(ctrl);
      break;
    default:
      break;
  }
}

void VelmorinEditor::ApplyVoiceCounts(int32_t id) {
  VCtrl::Ctrl* voices = m_namedControls[kIdVoiceCount - kNamedFirst];
  VCtrl::Ctrl* unison = m_namedControls[kIdUnisonCount - kNamedFirst];
  if (m_host == nullptr) return;
  if (id == kIdVoiceCount && voices != nullptr) m_host->SetVoiceCount(voices->GetValueInt());
  if (id == kIdUnisonCount && unison != nullptr) m_host->SetUnisonCount(unison->GetValueInt());
  if (voices != nullptr) voices->SetValueInt(m_host->GetVoiceCount());
  if (unison != nullptr) unison->SetValueInt(m_host->GetUnisonCount());
}

void VelmorinEditor::OnControlValue(int32_t id, float value) {
  if (m_host == nullptr) return;
  if (IsMainId(id)) {
    const int32_t p = id - kIdMainBase;
    m_host->SetParameterFromEditor(p, value);
    if (p < static_cast<int32_t>(m_modControls.size()) && m_modControls[p] != nullptr) {
      m_modControls[p]->SetValueFloat(
          m_modSelection == 0 ? value : m_host->GetParameterModulation(p, m_modSelection - 1));
    }
  } else if (IsModId(id)) {
    const int32_t p = id - kIdModBase;
    if (m_modSelection == 0) {
      if (VCtrl::Ctrl* main = GetControlForParameter(p)) main->SetValueFloat(value);
      m_host->SetParameterFromEditor(p, value);
    } else {
      m_host->SetParameterModulation(p, m_modSelection - 1, value);
    }
  } else if (id >= kIdModSelNone && id <= kIdModSelNone + kModSlots) {
    m_modSelection = id - kIdModSelNone;
    RefreshParameterCtrls();
    RefreshModDisplay();
  } else if (id == kIdPitchWheel) {
    m_host->SendPitchBend(value);
  } else if (id == kIdModWheel) {
    m_host->SendControlChange(1, value);
  } else if (id == kIdLoadSkin) {
    try {
      LoadEditorRootCtrlSkin(true);
    } catch (const VFoundation::VException& error) {
      ShowSkinFailure(error.GetDescriptionText().CString());
    }
  } else if (id == kIdPresetNext) {
    StepPreset(1);
  } else if (id == kIdPresetPrev) {
    StepPreset(-1);
  }
}

void VelmorinEditor::StepPreset(int32_t step) {
  if (m_host == nullptr) return;
  std::string name;
  if (m_host->StepPreset(step > 0, &name)) RefreshFromSynth();
}

// --- animation ---

void VelmorinEditor::OnAnimate(VFoundation::VNotification* /*notification*/) {
  ApplyLampRequests();
  for (const AnimateCtrlTuple& record : m_animatedDisplays) {
    record.ctrl->SetValueFloat(LoadRelaxed(record.value));
    record.ctrl->Invalidate();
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
