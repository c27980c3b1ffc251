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
//
// The host's first size query is answered from the size the skin file states for its main
// panel, without building anything; the skin (its styles, fonts, images and controls) is built
// when the window opens. A skin that states no such size is built at that query as before, and
// one that cannot be read shows its failure panel, whose size the query answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/array.h"
#include "foundation/containers/float_vector.h"
#include "foundation/containers/notification.h"
#include "foundation/media/colour.h"
#include "plugin/editor/synth_editor_base.h"
#include "plugin/vst/aeffect.h"

namespace VCtrl {
class CtrlButton;
class CtrlLabel;
class CtrlListBox;
class CtrlOptionMenu;
class CtrlPanel;
class CtrlPlot;
class CtrlPopupBox;
class CtrlPopUpMenuStyle;
class CtrlPreferencesPanel;
class CtrlSlider;
class CtrlValueBox;
}  // namespace VCtrl
namespace VCtrlView {
class CtrlKeyboard;
}
namespace platform {
class SetupLock;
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
    kIdAboutList = 7014,
    kIdCreditsList = 7015,
    kIdAboutTitleList = 7016,
    kIdTevrandUrl = 7017,
    kIdValueEntry = 7018,
    kIdOptions = 7019,
    kIdRoot = 9000,
    kIdSkinPanel = 9001,
    kIdAboutPanel = 9002,
    kIdKeyboard = 9003,
    kIdPitchWheel = 9004,
    kIdModWheel = 9005,
    kIdVisualiser = 9006,
    kIdContextInfo = 9007,
    kIdPreferencesPanel = 9008,
  };
  // The commands of the modulation menus.
  enum Command : int32_t {
    kCmdHeading = 0,
    kCmdSourceBase = 0,        // 1 to 8: the source of slot id - 1
    kCmdScaleBase = 9,         // 10 to 17: the scale of slot id - 10
    kCmdLearnSourceBase = 18,  // 19 to 26: MIDI learn for the source of slot id - 19
    kCmdLearnScaleBase = 27,   // 28 to 35: MIDI learn for the scale of slot id - 28
    kCmdSaveDefaults = 36,
    kCmdLoadDefaults = 37,
    kCmdFactoryDefaults = 38,
  };
  // Sources below this index are MIDI controllers (reached through MIDI learn alone); the
  // mono sources run to kFirstPolySource - 1, the poly sources from there.
  static constexpr int32_t kFirstMenuSource = 128;
  static constexpr int32_t kFirstPolySource = 141;
  // The value entry box: this size, centred on the double-clicked control.
  static constexpr int32_t kEntryWidth = 60;
  static constexpr int32_t kEntryHeight = 20;
  // The preferences panel's place under the root.
  static constexpr int32_t kPreferencesX = 290;
  static constexpr int32_t kPreferencesY = 54;
  static constexpr int32_t kPreferencesWidth = 450;
  static constexpr int32_t kPreferencesHeight = 275;
  // The window without a main panel (and the failure panel).
  static constexpr int32_t kFallbackSide = 101;
  // The failure panel: its margin, the widest line of its message and a line's height when no
  // font can be measured.
  static constexpr int32_t kFailureMargin = 4;
  static constexpr int32_t kFailureLineWidth = 240;
  static constexpr int32_t kFailureLineHeight = 16;
  static constexpr int32_t kModSlots = 8;
  // The count boxes' ranges: every voice the instrument holds, and up to eight unison voices.
  static constexpr int32_t kMaxVoiceCount = IEditorHost::kVoiceCapacity;
  static constexpr int32_t kMaxUnisonCount = 8;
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
  // The modulation menus' commands.
  void OnCmdEvent(VFoundation::CmdEvent* event) override;
  // The one router of new values: parameters, modulation values, the selection, the wheels
  // and the commands (ids 7000 to 7008). With `automate` a parameter goes the host's
  // automated way, otherwise the editor's (which tells the host too).
  void OnControlValue(int32_t id, float value, bool automate);
  // A right click: on a modulation control or a selection button, the main values are copied
  // into the selected slot.
  void OnCtrlRightClick(int32_t id);
  VCtrl::Ctrl* GetControlForParameter(int32_t parameter) override;
  int32_t GetParameterForControl(VCtrl::Ctrl* ctrl) override;
  void SetControlValue(int32_t parameter, float value) override;
  // The default here is 0.5; true for a main control (its knob follows at idle).
  bool ResetParameterToDefault(VCtrl::Ctrl* ctrl) override;
  void RefreshFromSynth() override;
  void RefreshParameterCtrls();
  void RefreshPresetDisplay();
  // The modulation controls' values, the slots' sources and scales by menu name, and the
  // selection buttons (the selected one on).
  void RefreshModDisplay();
  // Fills the record of the parameter a control stands for (the selected slot's value for a
  // modulation control while a slot is selected); the index is -1 when it stands for none.
  void GetParameterInfo(VCtrl::Ctrl* ctrl, EditorParameterInfo* info);
  // Reads the record's text into its value; false, with the value left, when the text names
  // no value of the parameter.
  bool SetParameterFromText(VCtrl::Ctrl* ctrl, EditorParameterInfo* info);
  void ShowCtrlInfo(VCtrl::Ctrl* ctrl);
  void OnModulationEdited() {}

  // --- presets, options, About ---
  bool LoadPreset();
  bool SavePreset();
  bool StepPreset(int32_t direction);
  bool ConfirmDiscardPreset();
  bool ConfirmResetPreset();
  bool SetPresetName(const char* text);
  std::string GetPresetName();
  // "<Resources>/About.skin", or empty when no file is there.
  std::string GetAboutSkinPath();
  void ShowAboutPanel();
  void HideAboutPanel();
  void OpenWebPage();
  // The maker's web page (a build setting).
  static const char* GetWebAddress();
  // Shows the preferences panel (rebuilt from the instrument's preferences) or hides it.
  void ShowPreferences(bool show);
  // Asks before a preset replaces a modified sound (off as constructed).
  void SetConfirmBeforeReplacing(bool confirm) { m_confirmReplace = confirm; }
  const std::string& GetPresetPath() const { return m_presetPath; }

  // --- modulation ---
  void BuildModMenus();
  bool StepModSelection(int32_t direction);
  // Opens the menu of the slot box (row 0 sources, row 1 scales) at the root point.
  void ShowModMenu(int32_t row, int32_t column, const VFoundation::SPoint& point);

  // A flag the editor keeps for its owner (true from construction); the editor itself does
  // not read it.
  void SetUserFlag(bool flag) { m_userFlag = flag; }
  bool GetUserFlag() const { return m_userFlag; }

  // --- animation ---
  void OnAnimate(VFoundation::VNotification* notification);
  void RefreshVisualiser();
  bool IsOurSeriesShown() const;
  bool IsCurveShown() const;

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
  // A control-output display: the control and the output whose level it shows.
  struct AnimateCtrlTuple {
    VCtrl::Ctrl* ctrl;
    int32_t output;
    float level = 0.0f;  // the level the display was last set to, once shown
    bool shown = false;
    // Whether this is the last record of its display (the one whose level the display shows).
    bool last = true;
  };
  const std::vector<AnimateCtrlTuple>& GetAnimatedDisplays() const { return m_animatedDisplays; }
  int32_t GetModSelection() const { return m_modSelection; }
  VCtrl::CtrlOptionMenu* GetModMenu(int32_t row, int32_t column) const;
  VCtrl::CtrlPopupBox* GetValueEntryBox() const { return m_valueEntry; }
  VCtrl::CtrlPreferencesPanel* GetPreferencesPanel() const { return m_preferencesPanel; }
  VCtrl::CtrlPanel* GetAboutPanel() const { return m_aboutPanel; }
  VCtrl::Ctrl* GetAboutControl(int32_t id) const;
  int32_t GetAboutLoadCount() const { return m_aboutLoadCount; }
  // The parameter whose gesture the host was told of (begin edit), or -1.
  int32_t GetGestureParameter() const { return m_gestureParameter; }
  bool IsObserverRegistered() const { return m_observerRegistered; }
  // How many times the skin file was read.
  int32_t GetSkinLoadCount() const { return m_skinLoadCount; }

 private:
  // LoadEditorRootCtrlSkin without a host-facing exception: a failure is logged and shown.
  void LoadSkinForHost();
  // The window's end, on the window's thread: the value entry, the on-screen dialogs' service,
  // the window's hold and the window itself.
  void FinishClose();
  // Whether the editor and its instrument are still open: what a modal dialog's caller asks
  // before it acts on the answer.
  bool StillOpen() const;
  // The window's size as the skin file states it, read without building the skin (once, until
  // the skin is loaded): true when the file reads and the element the skin panel takes is the
  // main panel with its rectangle in its "rect" attribute.
  bool ReadStatedSize(int32_t* width, int32_t* height);
  // Empties the skin panel and shows the message on a 101 x 101 panel.
  void ShowSkinFailure(const std::string& message);
  // The idle's part for the parameters: the controls of those marked dirty show their values.
  void ShowDirtyParameters();
  void ApplyVoiceCounts(int32_t id);
  bool IsCountBox(VCtrl::Ctrl* ctrl) const;
  // A count typed into the entry box of a count box: a whole number in the box's range, else
  // refused with the count left as it was.
  void CommitCount(VCtrl::Ctrl* box, const std::string& typed);
  void OnMouseDownCtrl(VCtrl::Ctrl* ctrl, const VFoundation::SPoint& point);
  // A parameter the control edits as itself (a main control, or a modulation control with
  // no slot selected), or -1.
  int32_t GestureParameterOf(int32_t id) const;
  void EndGesture();
  void OpenValueEntry(VCtrl::Ctrl* ctrl);
  void CommitValueEntry();
  // Copies parameter p's main value into its modulation control and the selected slot.
  void CopyMainIntoSlot(int32_t p);
  void ForgetAbout();
  void ReleaseModMenus();
  VCtrl::Ctrl* BindNamed(int32_t id, const char* name, VFoundation::VClass* cls);

  std::vector<VCtrl::Ctrl*> m_mainControls;
  // The parameters' count of dirty marks at the last look, and whether that look covered
  // every parameter (until then each idle looks).
  uint32_t m_marksSeen = 0;
  bool m_marksLooked = false;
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
  // The size the skin file states, read by the first getRect before the skin is built:
  // 0 not read yet, 1 read, -1 the file states none.
  int32_t m_statedSizeRead = 0;
  int32_t m_statedWidth = 0;
  int32_t m_statedHeight = 0;
  int32_t m_skinLoadCount = 0;
  std::string m_skinFailure;
  VFoundation::VObjectRef<VFoundation::VColour> m_curveColour;
  VFoundation::VArray2<float> m_curveData;  // 2 x kCurvePoints: x values, then y values
  uint64_t m_curveDrawing = 0;  // the instrument's number of m_curveData's drawing (0: none)
  VFoundation::VObjectRef<VFoundation::VFloatVector> m_curveX;
  VFoundation::VObjectRef<VFoundation::VFloatVector> m_curveY;
  // The parameter whose curve the visualiser shows (-1: the default curve).
  int32_t m_curveParameter = -1;
  int32_t m_modSelection = 0;
  VFoundation::VNotificationObserverScopeTmpl<VelmorinEditor> m_animationObserver;
  bool m_observerRegistered = false;
  bool m_userFlag = true;
  std::vector<AnimateCtrlTuple> m_animatedDisplays;
  std::string m_presetPath;
  bool m_confirmReplace = false;
  // The menus of the slot boxes, [row][column]; column 0 has none (owned).
  std::vector<VCtrl::CtrlOptionMenu*> m_modMenus[2];
  VCtrl::CtrlPopUpMenuStyle* m_menuStyle = nullptr;  // owned
  // The value entry box (owned) and the control whose value it edits.
  VCtrl::CtrlPopupBox* m_valueEntry = nullptr;
  VFoundation::VObjectRef<VCtrl::Ctrl> m_editedCtrl;
  int32_t m_gestureParameter = -1;
  // The preferences panel, made with the editor (owned).
  VCtrl::CtrlPreferencesPanel* m_preferencesPanel = nullptr;
  // The About skin's container (owned), its panel and controls (bound when loaded).
  VCtrl::CtrlPanel* m_aboutContainer = nullptr;
  VCtrl::CtrlPanel* m_aboutPanel = nullptr;
  VCtrl::Ctrl* m_aboutControls[4] = {};  // 7014 to 7017
  int32_t m_aboutLoadCount = 0;
  // Whether this editor's open window holds the on-screen interaction service.
  bool m_screenServiceHeld = false;
  // The instrument's state lock, which the editor holds around its work and gives its window,
  // so that every pump holds it around the window's events, timers and paints
  // (IEditorHost::GetStateLock); null: nothing to hold.
  platform::SetupLock* m_lock = nullptr;
  // The thread that opened the window (its pumps' thread), and whether another thread closed
  // the editor since: the window thread then closes the window at its next call into the
  // editor, which meanwhile takes no input.
  std::thread::id m_windowThread;
  std::atomic<bool> m_closeAsked{false};
  // Whether the command under way put its own text on the info line.
  bool m_infoSaid = false;
  // One rectangle per editor, handed to the host by getRect.
  vst::ERect m_rect{};
};

}  // namespace VPlugin
