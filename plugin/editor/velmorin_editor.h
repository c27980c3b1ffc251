// VelmorinEditor: the instrument's editor. It builds its window from the product's skin file
// ("<Resources>/<product>.skin", tagged "SKIN" or plain XML), binds the skin's named controls
// to the instrument's parameters, modulation slots and commands by one scheme of ids, turns
// control gestures into parameter changes and animates the visualiser and the machine's
// control-output displays from the root's 50 ms "CtrlAnimate" tick.
//
// Control ids: 1000 + p the main control of parameter p, 2000 + p its modulation control,
// 3000 + i the display of control output i, 4000 to 4008 the modulation selection buttons,
// 5001 to 5008 the source boxes and 5010 to 5017 the scale boxes, 7000 to 7019 the commands,
// 9000 to 9008 the root, panels, keyboard, wheels, visualiser and info box.
//
// The host never sees an exception: a skin that cannot be loaded is logged and the window
// shows a 101 x 101 panel with the message in its place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/float_vector.h"
#include "foundation/containers/notification.h"
#include "foundation/media/colour.h"
#include "plugin/editor/synth_editor_base.h"
#include "plugin/vst/aeffect.h"

namespace VCtrl {
class CtrlButton;
class CtrlPanel;
class CtrlPlot;
class CtrlSlider;
class CtrlValueBox;
}  // namespace VCtrl
namespace VCtrlView {
class CtrlKeyboard;
}
namespace VDSP {
class VDSPNode;
}

namespace VPlugin {

class VelmorinEditor : public SynthEditorBase {
  VDECLARE_CLASS(VelmorinEditor)

  // The ids of the scheme (see the file comment).
  enum Id : int32_t {
    kIdMainBase = 1000,
    kIdModBase = 2000,
    kIdOutputBase = 3000,
    kIdModSelNone = 4000,
    kIdSourceBase = 5000,
    kIdScaleBase = 5009,
    kIdLoadSkin = 7000,
    kIdTevrandButton = 7001,
    kIdAboutButton = 7002,
    kIdPresetLoad = 7003,
    kIdPresetSave = 7004,
    kIdPresetNext = 7005,
    kIdPresetPrev = 7006,
    kIdModNext = 7007,
    kIdModPrev = 7008,
    kIdPresetName = 7009,
    kIdVoiceCount = 7010,
    kIdUnisonCount = 7011,
    kIdOptions = 7019,
    kIdRoot = 9000,
    kIdSkinPanel = 9001,
    kIdKeyboard = 9003,
    kIdPitchWheel = 9004,
    kIdModWheel = 9005,
    kIdVisualiser = 9006,
    kIdContextInfo = 9007,
  };
  // The window without a main panel (and the failure panel).
  static constexpr int32_t kFallbackSide = 101;
  static constexpr int32_t kModSlots = 8;
  static constexpr int32_t kCurvePoints = 128;
  // The text of a skin that cannot be read or parsed.
  static constexpr const char* kSkinFailedText =
      "Skin defintion failed to decrypt or load properly";

  explicit VelmorinEditor(IEditorHost* host);
  ~VelmorinEditor() override;

  // --- the host's editor interface (never throws) ---
  bool getRect(vst::ERect** rect) override;
  bool open(void* parentWindow) override;
  void close() override;
  void idle() override;

  // --- skin ---
  // Loads the skin unless it is loaded (or forced): reads the file into the skin panel,
  // binds it and sizes the window. Throws VFoundation::VException (id 0, the editor as
  // source) when the file is missing, cannot be read or parsed, or a loader raised.
  void LoadEditorRootCtrlSkin(bool force);
  // "<Resources>/<product>.skin", or empty when no file is there.
  std::string GetSkinPath();
  bool IsSkinLoaded() const { return m_skinLoaded; }
  // The message shown in place of the skin after a failed load (empty after a good one).
  const std::string& GetSkinFailure() const { return m_skinFailure; }

  // --- binding ---
  bool ConnectSkinToCtrls() override;
  void ForgetCtrls();

  // --- parameters and events ---
  void OnCtrlEvent(VCtrl::CtrlEvent* event) override;
  void OnCmdEvent(VFoundation::CmdEvent* /*event*/) override {}
  VCtrl::Ctrl* GetControlForParameter(int32_t parameter) override;
  int32_t GetParameterForControl(VCtrl::Ctrl* ctrl) override;
  void SetControlValue(int32_t parameter, float value) override;
  void RefreshFromSynth() override;
  void RefreshParameterCtrls();
  void RefreshPresetDisplay();
  // The slots' sources and scales by name, and the selection buttons (the selected one down).
  void RefreshModDisplay();
  // Name and value text of the parameter a control stands for; -1 when it stands for none.
  int32_t GetParameterInfo(VCtrl::Ctrl* ctrl, std::string* name, std::string* text);
  void ShowCtrlInfo(VCtrl::Ctrl* ctrl);
  void StepPreset(int32_t step);
  void SetUserFlag(bool flag) { m_userFlag = flag; }

  // --- animation ---
  void OnAnimate(VFoundation::VNotification* notification);

  // --- what the tests look at ---
  VCtrl::Ctrl* GetMainControl(int32_t parameter) const;
  VCtrl::Ctrl* GetModControl(int32_t parameter) const;
  VCtrl::Ctrl* GetOutputDisplay(int32_t output) const;
  VCtrl::Ctrl* GetNamedControl(int32_t id) const;
  VCtrl::CtrlPanel* GetSkinPanel() const { return m_skinPanel; }
  VCtrl::CtrlPanel* GetMainPanel() const { return m_mainPanel; }
  VCtrl::CtrlSlider* GetPitchWheel() const { return m_pitchWheel; }
  VCtrl::CtrlSlider* GetModWheel() const { return m_modWheel; }
  VCtrlView::CtrlKeyboard* GetKeyboard() const { return m_keyboard; }
  VCtrl::CtrlPlot* GetVisualiser() const { return m_visualiser; }
  struct AnimateCtrlTuple {
    VCtrl::Ctrl* ctrl;
    const float* value;
  };
  const std::vector<AnimateCtrlTuple>& GetAnimatedDisplays() const { return m_animatedDisplays; }
  int32_t GetModSelection() const { return m_modSelection; }
  bool IsObserverRegistered() const { return m_observerRegistered; }
  // How many times the skin file was read.
  int32_t GetSkinLoadCount() const { return m_skinLoadCount; }

 private:
  // LoadEditorRootCtrlSkin without a host-facing exception: a failure is logged and shown.
  void LoadSkinForHost();
  // Empties the skin panel and shows the message on a 101 x 101 panel.
  void ShowSkinFailure(const std::string& message);
  void OnControlValue(int32_t id, float value);
  void ApplyVoiceCounts(int32_t id);
  VCtrl::Ctrl* BindNamed(int32_t id, const char* name, VFoundation::VClass* cls);

  std::vector<VCtrl::Ctrl*> m_mainControls;
  std::vector<VCtrl::Ctrl*> m_outputDisplays;
  std::vector<VCtrl::Ctrl*> m_modControls;
  std::vector<VCtrl::Ctrl*> m_selectionButtons;
  // Row 0 the source boxes, row 1 the scale boxes; column 0 stays empty.
  std::vector<VCtrl::Ctrl*> m_slotBoxes[2];
  // The named command controls by id (7000 to 7019).
  std::vector<VCtrl::Ctrl*> m_namedControls;
  VCtrl::CtrlPanel* m_skinPanel = nullptr;  // owned
  VCtrl::CtrlPanel* m_mainPanel = nullptr;
  VCtrlView::CtrlKeyboard* m_keyboard = nullptr;
  VCtrl::CtrlSlider* m_modWheel = nullptr;
  VCtrl::CtrlSlider* m_pitchWheel = nullptr;
  VCtrl::CtrlPlot* m_visualiser = nullptr;
  bool m_skinLoaded = false;
  int32_t m_skinLoadCount = 0;
  std::string m_skinFailure;
  VFoundation::VObjectRef<VFoundation::VColour> m_curveColour;
  std::vector<float> m_curveData;  // 2 x kCurvePoints: x values, then y values
  VFoundation::VObjectRef<VFoundation::VFloatVector> m_curveX;
  VFoundation::VObjectRef<VFoundation::VFloatVector> m_curveY;
  VDSP::VDSPNode* m_currentNode = nullptr;
  int32_t m_modSelection = 0;
  VFoundation::VNotificationObserverScopeTmpl<VelmorinEditor> m_animationObserver;
  bool m_observerRegistered = false;
  std::vector<AnimateCtrlTuple> m_animatedDisplays;
  std::string m_presetPath;
  bool m_userFlag = true;
  // One rectangle per editor, handed to the host by getRect.
  vst::ERect m_rect{};
};

}  // namespace VPlugin
