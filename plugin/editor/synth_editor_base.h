// SynthEditorBase: the generic editor of a synthesizer plug-in. The host drives it through
// the VST 2 editor interface (getRect, open, close, idle); it owns the toolkit root whose
// child window lives in the host's editor window, listens to every control of the skin,
// keeps an info text box naming the parameter under the mouse and drives two activity lamps.
// It knows the instrument only through the editor seam (plugin/editor_host.h) and its parts.
//
// Threads: the host's window thread calls getRect, open, close and idle, and every control
// event arrives on it. The lamp calls come from the audio thread and from the host's
// resume and suspend: they only store into atomics, which the window thread applies to the
// lamps at idle and at each animation tick, so no thread but the window thread touches a
// control, and a control the skin replaced is never reached from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "foundation/containers/notification.h"
#include "foundation/core/object.h"
#include "foundation/core/stop_watch.h"
#include "gui/toolkit/ctrl.h"
#include "plugin/editor_host.h"
#include "plugin/vst/audio_effect.h"

namespace VCtrl {
class CtrlIndicator;
class CtrlRootVstGui;
class CtrlTextBox;
}  // namespace VCtrl

namespace VPlugin {

class SynthEditorBase : public vst::AEffEditor,
                        public VCtrl::ICtrlListener,
                        public VFoundation::ICmdListener,
                        public VFoundation::VObject,
                        public IEditorView {
  VDECLARE_CLASS(SynthEditorBase)

  // The info text is cut to this many bytes, terminator included.
  static constexpr int32_t kInfoTextSize = 256;
  // Info text older than this is replaced by ExpireInfoText.
  static constexpr double kInfoExpirySeconds = 2.0;

  // Registers itself as the host's editor (a null host: none) and makes the root. A null
  // class means "SynthEditorBase".
  SynthEditorBase(IEditorHost* host, VFoundation::VClass* cls);
  ~SynthEditorBase() override;
  SynthEditorBase(const SynthEditorBase&) = delete;
  SynthEditorBase& operator=(const SynthEditorBase&) = delete;

  // --- the host's editor interface (its names are the VST 2 editor's own) ---
  // NOLINTBEGIN(readability-identifier-naming)
  void close() override;
  void idle() override;
  // Refreshes from the instrument; idle runs it when postUpdate asked for it.
  virtual void update() { RefreshFromSynth(); }
  // Any thread: asks for an update at the next idle.
  virtual void postUpdate() { m_updateFlag.store(true, std::memory_order_release); }
  virtual int32_t onKeyDown(int32_t /*key*/) { return -1; }
  virtual int32_t onKeyUp(int32_t /*key*/) { return -1; }
  virtual int32_t setKnobMode(int32_t /*mode*/) { return 0; }
  virtual bool onWheel(float /*distance*/) { return false; }
  // NOLINTEND(readability-identifier-naming)

  // --- the editor's own operations ---
  virtual void Prepare() {}
  virtual void RefreshFromSynth();
  virtual void UpdateDirtyControls();
  virtual void SetControlValue(int32_t parameter, float value);
  virtual VCtrl::Ctrl* GetControlForParameter(int32_t parameter) = 0;
  virtual int32_t GetParameterForControl(VCtrl::Ctrl* ctrl) = 0;
  virtual bool ResetParameterToDefault(VCtrl::Ctrl* ctrl);
  virtual void ExpireInfoText(const char* text);
  virtual void SetInfoText(const char* name, const char* value);
  // Shows the text in the status display (the info box: the skin has no display of its own
  // for it) while the window is open, unless a name and value were shown there within the
  // last kInfoExpirySeconds.
  virtual void ShowStatusText(const char* text);
  virtual void ShowParameterInfo(int32_t parameter);
  virtual void SetWindowOffsetX(int32_t x) { m_windowOffsetX = x; }
  virtual void SetWindowOffsetY(int32_t y) { m_windowOffsetY = y; }
  // Binds the two lamps; answers whether the audio lamp was bound.
  virtual bool ConnectSkinToCtrls();

  // --- the lamps (IEditorView: any thread, never waits) ---
  void AudioIndicatorOn() override;
  void IndicatorsOff() override;
  // Only while the window is open.
  void MidiIndicatorOn() override;
  void RequestRefresh() override { postUpdate(); }
  // Keeps the message for the window thread, which shows its status text.
  void ShowMidiStatus(uint8_t status, uint8_t data1, uint8_t data2) override;

  // --- the controls' and commands' listener ---
  void OnCtrlEvent(VCtrl::CtrlEvent* /*event*/) override {}

  // Binds the named control below the root: a control of another class (when one is
  // given) is not bound and the slot keeps what it held; otherwise the slot takes the
  // control (or null, which answers false), the editor becomes its listener and `id` its id.
  bool BindCtrl(VCtrl::Ctrl** slot, const char* name, int32_t id, VFoundation::VClass* cls);
  template <class T>
  bool BindCtrl(T** slot, const char* name, int32_t id, VFoundation::VClass* cls) {
    VCtrl::Ctrl* ctrl = *slot;
    const bool bound = BindCtrl(&ctrl, name, id, cls);
    *slot = static_cast<T*>(ctrl);
    return bound;
  }

  IEditorHost* GetHost() const { return m_host; }
  VCtrl::CtrlRootVstGui* GetCtrlRoot() const { return m_ctrlRoot; }
  VCtrl::CtrlTextBox* GetInfoBox() const { return m_infoBox; }
  VCtrl::CtrlIndicator* GetMidiIndicator() const { return m_midiIndicator; }
  VCtrl::CtrlIndicator* GetAudioIndicator() const { return m_audioIndicator; }
  // Whether the host's window is open (any thread).
  bool IsWindowOpen() const { return m_windowOpen.load(std::memory_order_acquire); }
  int32_t GetWindowOffsetX() const { return m_windowOffsetX; }
  int32_t GetWindowOffsetY() const { return m_windowOffsetY; }

  // The clock of the info text's expiry, in seconds (by default a stopwatch started with the
  // editor); tests pass their own. Null restores the stopwatch.
  void SetInfoClock(std::function<double()> clock) { m_infoClock = std::move(clock); }

 protected:
  // Stores the host window (null: closed).
  void SetSystemWindow(void* window);
  // Whether the GUI libraries can be called, loading them the first time (the plug-in file
  // loads them only when its editor is first asked for). When they cannot be loaded, the
  // reason is logged once and the host gets no editor.
  bool LoadGuiLibraries();
  // Whether LoadGuiLibraries failed: nothing of the toolkit may run then.
  bool GuiLibrariesFailed() const { return m_guiFailed; }
  // Whether the root is handing a turn of the mouse wheel to its controls (a value changed now
  // was changed by a notch).
  bool IsWheelTurning() const { return m_wheelTurns > 0; }
  // The lamps' and the status display's requests of other threads reach them (window
  // thread).
  void ApplyLampRequests();
  double InfoClockNow() const;

  IEditorHost* m_host;  // not owned
  // The host's parts (all null with a null host).
  IEditorParameters* m_parameters;
  IEditorModulation* m_modulation;
  IEditorPresets* m_presets;
  IEditorLiveView* m_liveView;
  IEditorPerformance* m_performance;
  VCtrl::CtrlRootVstGui* m_ctrlRoot;
  VCtrl::CtrlTextBox* m_infoBox = nullptr;
  VCtrl::CtrlIndicator* m_midiIndicator = nullptr;
  VCtrl::CtrlIndicator* m_audioIndicator = nullptr;
  bool m_showInfo = true;
  bool m_learnLabel = false;
  bool m_infoSuspended = false;
  int32_t m_windowOffsetX = 0;
  int32_t m_windowOffsetY = 0;

 private:
  // What the lamps were last told, for the window thread.
  enum AudioRequest : int32_t { kAudioNone, kAudioOn, kAudioOff };
  std::atomic<bool> m_updateFlag{false};
  std::atomic<bool> m_windowOpen{false};
  std::atomic<bool> m_midiRequest{false};
  std::atomic<int32_t> m_audioRequest{kAudioNone};
  // The last MIDI message for the status display: kStatusWaiting with the status byte and
  // the two data bytes below it; 0 when none waits.
  static constexpr uint32_t kStatusWaiting = 1u << 24;
  std::atomic<uint32_t> m_statusRequest{0};
  VFoundation::VStopWatch m_infoWatch;
  std::function<double()> m_infoClock;
  double m_infoShownAt = 0.0;
  bool m_guiLoaded = false;
  bool m_guiFailed = false;
  int32_t m_wheelTurns = 0;
};

}  // namespace VPlugin
