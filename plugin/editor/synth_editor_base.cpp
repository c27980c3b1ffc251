/*
 * Carries state from the instrument to the skin's controls and shows short texts in the info box.
 * Calls from other threads leave their requests in atomic slots, one per kind, where a newer
 * request replaces an older one. The idle call empties the slots, applies them to the controls and
 * then flushes the dirty areas. Parameter texts and status texts share one box, and the time of
 * the last parameter text decides whether another text may replace it. The host's parts are null
 * together with the host, so a check of m_host covers them all.
 */
#include "plugin/editor/synth_editor_base.h"

#include <atomic>
#include <cstring>

#include "foundation/core/log.h"
#include "foundation/core/types.h"
#include "gui/toolkit/ctrl_indicator.h"
#include "gui/toolkit/ctrl_root.h"
#include "gui/toolkit/ctrl_style.h"
#include "gui/toolkit/ctrl_text_box.h"
#include "gui/toolkit/editor_root.h"
#include "platform/clock.h"
#include "platform/gui/libraries.h"
#include "plugin/midi_status_text.h"

namespace VPlugin {

namespace {

// Counts the editors alive in this process: each constructor adds one, and the destructor that
// takes the last one away frees the shared style object.
std::atomic<int32_t>& LiveEditors() {
  static std::atomic<int32_t> count{0};
  return count;
}

// The request left in the slot, which is emptied; a slot found empty is not written (the
// audio thread's line is left alone at an idle with nothing asked).
template <typename T>
T TakeRequest(std::atomic<T>& slot, T none) {
  // The exchange reads and empties the slot in one step, so a request stored after the load is
  // either taken now or left for the next call. A separate load and store could wipe out a request
  // that arrived between them.
  return slot.load(std::memory_order_relaxed) == none
             ? none
             : slot.exchange(none, std::memory_order_acq_rel);
}

// The editor's root, which counts the wheel turns it hands to its controls while it does: a
// value that changes meanwhile was changed by a notch of the wheel.
class WheelCountingRoot : public VCtrl::CtrlRootVstGui {
 public:
  WheelCountingRoot(const VFoundation::SRect& rect, int32_t* turning)
      : CtrlRootVstGui(rect), m_turning(turning) {}
  bool OnMouseWheel(const VFoundation::SPoint& point, float delta, uint32_t modifiers) override {
    // A counter rather than a flag, so that a wheel turn handed in again from inside a control
    // goes 1, 2, 1, 0 and the outer turn still counts as running.
    ++*m_turning;
    const bool taken = CtrlRootVstGui::OnMouseWheel(point, delta, modifiers);
    --*m_turning;
    return taken;
  }

 private:
  // Points into the editor, which releases its root in its destructor while the counter still
  // exists.
  int32_t* m_turning;
};

}  // namespace

VIMPLEMENT_CLASS_NOCREATE(SynthEditorBase, VFoundation::VObject)

SynthEditorBase::SynthEditorBase(IEditorHost* host, VFoundation::VClass* cls)
    : vst::AEffEditor(nullptr),
      VFoundation::VObject(cls != nullptr ? cls : GetClass()),
      m_host(host),
      m_parameters(host != nullptr ? &host->GetParameters() : nullptr),
      m_modulation(host != nullptr ? &host->GetModulation() : nullptr),
      m_presets(host != nullptr ? &host->GetPresets() : nullptr),
      m_liveView(host != nullptr ? &host->GetLiveView() : nullptr),
      m_performance(host != nullptr ? &host->GetPerformance() : nullptr),
      m_ctrlRoot(nullptr) {
  LiveEditors().fetch_add(1, std::memory_order_relaxed);
  if (m_host != nullptr) m_host->AttachEditor(this, this);
  // With nothrow a failed allocation leaves the root null, which is why the other methods test
  // m_ctrlRoot before they use it.
  m_ctrlRoot = new (std::nothrow) WheelCountingRoot(VFoundation::SRect(0, 0, 0, 0), &m_wheelTurns);
}

SynthEditorBase::~SynthEditorBase() {
  VCtrl::ICtrlRoot::TimerInfo::FinalizeClass();
  VFoundation::VLog::Printf(
      "[ SynthEditorBase Destructor - Deleted timer objects, disposing of CtrlRoot...   ] %li\n",
      static_cast<long>(platform::MonotonicNanos() / 1000000));
  if (m_ctrlRoot != nullptr) {
    // An exception leaving a destructor would end the process through std::terminate, so it is
    // caught and logged, and the rest of the teardown still runs.
    try {
      m_ctrlRoot->Close();
      m_ctrlRoot->Release();
    } catch (...) {
      VFoundation::VLog::Printf("SynthEditorBase: the root raised while it was released\n");
    }
    m_ctrlRoot = nullptr;
  }
  VFoundation::VLog::Printf("[ SynthEditorBase Destructor - disposed of CtrlRoot...   ] %li\n",
                            static_cast<long>(platform::MonotonicNanos() / 1000000));
  // fetch_sub returns the count before the subtraction, so 1 means this was the last editor. The
  // shared style is freed only after this editor's root has been released.
  if (LiveEditors().fetch_sub(1, std::memory_order_relaxed) == 1) {
    VCtrl::CtrlStyle::FreeSharedObject();
  }
}

void SynthEditorBase::SetSystemWindow(void* window) {
  m_systemWindow = window;
  // Other threads learn of the window through this flag alone; they do not read the pointer.
  m_windowOpen.store(window != nullptr, std::memory_order_release);
}

bool SynthEditorBase::LoadGuiLibraries() {
  if (m_guiLoaded) return true;
  std::string error;
  m_guiLoaded = platform::gui::LoadLibraries(&error);
  // A failed load is tried again at each later call; m_guiFailed only keeps the log to one
  // message.
  if (!m_guiLoaded && !m_guiFailed) {
    m_guiFailed = true;
    VFoundation::VLog::Printf("The editor cannot open: its GUI libraries cannot be loaded (%s)\n",
                              error.c_str());
  }
  return m_guiLoaded;
}

// --- the host's editor interface ---

void SynthEditorBase::close() {
  VFoundation::VLog::VLogContext context("SynthEditorBase::close", VFoundation::VLog::SharedLog());
  if (m_ctrlRoot != nullptr && !m_guiFailed) {
    m_ctrlRoot->StopAnimationTimer();
    m_ctrlRoot->KillAllTimers();
    m_ctrlRoot->Close();
  }
  // Done even when the toolkit was skipped, so that MIDI lamp and status requests are dropped from
  // here on.
  SetSystemWindow(nullptr);
}

void SynthEditorBase::idle() {
  if (!LoadGuiLibraries()) return;
  // The refresh comes before the lamp requests, so a request still waiting has the last word on a
  // lamp, and the flush comes last to cover the changes of both.
  if (TakeRequest<bool>(m_updateFlag, false)) update();
  ApplyLampRequests();
  if (m_ctrlRoot != nullptr) m_ctrlRoot->FlushDirtyRects();
}

// --- refreshing from the instrument ---

void SynthEditorBase::RefreshFromSynth() {
  if (m_audioIndicator == nullptr || m_host == nullptr) return;
  if (m_liveView->IsAudioRunning()) {
    m_audioIndicator->TurnOn();
  } else {
    m_audioIndicator->TurnOff();
  }
}

void SynthEditorBase::UpdateDirtyControls() {
  if (m_host == nullptr) return;
  const int32_t count = m_parameters->GetNumParameters();
  for (int32_t i = 0; i < count; ++i) {
    ParameterHandle& parameter = m_parameters->GetParameter(i);
    // Asked before the control is looked up, so a changed parameter that has no control is taken
    // as well.
    if (!parameter.TakeDirty()) continue;
    if (VCtrl::Ctrl* ctrl = GetControlForParameter(i)) ctrl->SetValueFloat(parameter.GetValue());
  }
}

void SynthEditorBase::SetControlValue(int32_t parameter, float value) {
  if (VCtrl::Ctrl* ctrl = GetControlForParameter(parameter)) ctrl->SetValueFloat(value);
}

bool SynthEditorBase::ResetParameterToDefault(VCtrl::Ctrl* ctrl) {
  const int32_t parameter = GetParameterForControl(ctrl);
  if (parameter == -1 || m_host == nullptr) return false;
  // Only the parameter is edited here; the control's own value is not set.
  m_parameters->GetParameter(parameter).Edit(ParameterHandle::kDefault);
  return true;
}

// --- info text ---

double SynthEditorBase::InfoClockNow() const {
  return m_infoClock ? m_infoClock() : m_infoWatch.ElapsedSeconds();
}

void SynthEditorBase::SetInfoText(const char* name, const char* value) {
  if (!m_showInfo || m_infoBox == nullptr) return;
  // This is the only place that stamps the time. A status text leaves the stamp alone, so the next
  // status text may replace it at once, while a parameter's name and value hold the box.
  m_infoShownAt = InfoClockNow();
  char text[kInfoTextSize] = {};
  VFoundation::VSPrintf(text, sizeof text, "%s %s", name != nullptr ? name : "",
                        value != nullptr ? value : "");
  m_infoBox->SetText(text);
}

void SynthEditorBase::ExpireInfoText(const char* text) {
  if (!m_showInfo || m_infoBox == nullptr) return;
  if (InfoClockNow() - m_infoShownAt > kInfoExpirySeconds)
    m_infoBox->SetText(text != nullptr ? text : "");
}

void SynthEditorBase::ShowStatusText(const char* text) {
  if (!m_showInfo || m_infoBox == nullptr || !IsWindowOpen()) return;
  // The comparison is strict: a text stamped at 10.0 seconds still holds at 12.0 and gives way
  // just after.
  if (InfoClockNow() - m_infoShownAt > kInfoExpirySeconds) {
    m_infoBox->SetText(text != nullptr ? text : "");
  }
}

void SynthEditorBase::ShowParameterInfo(int32_t parameter) {
  if (m_host == nullptr || parameter < 0 || parameter >= m_parameters->GetNumParameters()) return;
  const ParameterHandle& handle = m_parameters->GetParameter(parameter);
  char shownName[IEditorHost::kTextSize] = {};
  char name[IEditorHost::kTextSize] = {};
  char display[IEditorHost::kTextSize] = {};
  char unit[IEditorHost::kTextSize] = {};
  handle.GetShownName(shownName);
  // The last byte is forced to zero so that formatting and strlen below stop inside the buffer,
  // however long the text was.
  shownName[sizeof shownName - 1] = '\0';
  VFoundation::VSPrintf(name, sizeof name, "%s%s", m_learnLabel ? "LEARN: " : "", shownName);
  handle.GetShownDisplay(display);
  handle.GetLabel(unit);
  display[sizeof display - 1] = '\0';
  unit[sizeof unit - 1] = '\0';
  if (unit[0] != '\0') {
    const size_t used = std::strlen(display);
    // Appends in place with the space that remains: "50" with the unit "%" becomes "50 %". The
    // forced terminator keeps `used` below the buffer's size, so at least one byte is left.
    VFoundation::VSPrintf(display + used, sizeof display - used, " %s", unit);
  }
  SetInfoText(name, display);
}

// --- lamps ---

bool SynthEditorBase::ConnectSkinToCtrls() {
  BindCtrl(&m_midiIndicator, "midiIndicator", 0, VCtrl::CtrlIndicator::GetClass());
  return BindCtrl(&m_audioIndicator, "audioStreamIndicator", 0, VCtrl::CtrlIndicator::GetClass());
}

void SynthEditorBase::AudioIndicatorOn() {
  m_audioRequest.store(kAudioOn, std::memory_order_release);
}

void SynthEditorBase::IndicatorsOff() {
  // Withdraws a MIDI flash not yet applied, which would otherwise light the lamp again after the
  // switch-off.
  m_midiRequest.store(false, std::memory_order_release);
  m_audioRequest.store(kAudioOff, std::memory_order_release);
}

void SynthEditorBase::MidiIndicatorOn() {
  if (IsWindowOpen()) m_midiRequest.store(true, std::memory_order_release);
}

void SynthEditorBase::ShowMidiStatus(uint8_t status, uint8_t data1, uint8_t data2) {
  if (!IsWindowOpen()) return;
  // The three bytes travel in one word, so the window thread cannot see a mix of two messages.
  // 0x90, 0x3C, 0x64 are stored as 0x01903C64; the waiting bit keeps even three zero bytes apart
  // from an empty slot.
  m_statusRequest.store(kStatusWaiting | (uint32_t{status} << 16) | (uint32_t{data1} << 8) | data2,
                        std::memory_order_release);
}

void SynthEditorBase::ApplyLampRequests() {
  if (const uint32_t status = TakeRequest<uint32_t>(m_statusRequest, 0)) {
    char text[IEditorHost::kTextSize];
    // The casts cut off the higher bits: 0x01903C64 shifted by 16 is 0x0190, which becomes 0x90
    // again without the waiting bit.
    if (FormatMidiStatusText(static_cast<uint8_t>(status >> 16), static_cast<uint8_t>(status >> 8),
                             static_cast<uint8_t>(status), text, sizeof text)) {
      ShowStatusText(text + kMidiStatusPrefix);
    }
  }
  const int32_t audio = TakeRequest<int32_t>(m_audioRequest, kAudioNone);
  // Switching off also darkens the MIDI lamp, and does so before the MIDI request is taken, so a
  // message that came after the switch-off still lights it.
  if (audio == kAudioOff && m_midiIndicator != nullptr) m_midiIndicator->TurnOff();
  if (m_audioIndicator != nullptr) {
    if (audio == kAudioOn) m_audioIndicator->TurnOn();
    if (audio == kAudioOff) m_audioIndicator->TurnOff();
  }
  // The request is taken first in the condition, so it is used up even when there is no lamp or
  // the window is closed and cannot light the lamp later.
  if (TakeRequest<bool>(m_midiRequest, false) && m_midiIndicator != nullptr && IsWindowOpen()) {
    m_midiIndicator->TurnOn();
  }
}

// --- binding ---

bool SynthEditorBase::BindCtrl(VCtrl::Ctrl** slot, const char* name, int32_t id,
                               VFoundation::VClass* cls) {
  if (slot == nullptr || m_ctrlRoot == nullptr || name == nullptr) return false;
  VCtrl::Ctrl* found = m_ctrlRoot->FindChildByName(name, true);
  // A control of the wrong class returns before the slot is written, whereas a missing name goes
  // on to store null, so the slot does not keep a pointer from an earlier binding.
  if (found != nullptr && cls != nullptr && !found->IsKindOfClass(cls)) return false;
  *slot = found;
  if (found == nullptr) return false;
  found->SetListener(this);
  found->SetId(id);
  return true;
}

}  // namespace VPlugin
