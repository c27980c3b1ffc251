// CtrlKeyboard: an on-screen piano keyboard. It draws a run of octaves of white and black keys,
// lights the keys held by the mouse or by MIDI (the instrument's part state, written on the
// audio thread and read here through the part state's atomic accessors), and turns presses and
// glides into note-on and note-off events for a note target. CtrlKeyboardStyle supplies the
// four key images; without them the keys are drawn in flat colours.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/object.h"
#include "foundation/media/geometry.h"
#include "foundation/music/midi_part_state.h"
#include "gui/toolkit/ctrl.h"
#include "gui/toolkit/ctrl_style.h"

namespace VFoundation {
class VImage;
}

namespace VMusic {
class ISequencerNoteTarget;
}

namespace VCtrlView {

using VFoundation::SPoint;
using VFoundation::SRect;

class CtrlKeyboardStyle : public VCtrl::CtrlStyle {
  VDECLARE_CLASS(CtrlKeyboardStyle)
  // Loads the four default key images; a file that does not load leaves its image unset.
  explicit CtrlKeyboardStyle(VFoundation::VClass* cls = nullptr);
  ~CtrlKeyboardStyle() override;

  VFoundation::VObjectRef<VFoundation::VImage> m_blackKey;
  VFoundation::VObjectRef<VFoundation::VImage> m_whiteKey;
  VFoundation::VObjectRef<VFoundation::VImage> m_blackKeyPressed;
  VFoundation::VObjectRef<VFoundation::VImage> m_whiteKeyPressed;

 private:
  static std::span<StyleField> Fields();
  static void InitializeClass();
  static void FinalizeClass();
};

class CtrlKeyboard : public VCtrl::Ctrl {
  VDECLARE_CLASS(CtrlKeyboard)
  using Ctrl::Create;
  using Ctrl::SerializeAsXML;
  explicit CtrlKeyboard(VFoundation::VClass* cls = nullptr);
  ~CtrlKeyboard() override;

  bool SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) override;
  bool OnMouseDown(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseUp(const SPoint& point, uint32_t modifiers) override;
  bool OnMouseMove(const SPoint& point, uint32_t modifiers) override;
  bool OnKeyDown(int32_t keyCode, uint32_t modifiers) override;
  void Draw(VCtrl::IGraphicsContext* context) override;
  VFoundation::VDictionary* GetProperties() override;
  void SetProperties(VFoundation::VDictionary* properties) override;

  // Not retained: the caller keeps the target alive while the keyboard exists.
  virtual void SetNoteTarget(VMusic::ISequencerNoteTarget* target);
  // When a shown part state is set and its notes changed: clears the mark, invalidates and
  // answers true; otherwise false (nothing drawn, nothing allocated).
  virtual bool RefreshFromPartState();
  // Retains the new state and releases the old one; null clears.
  void SetPartState(VMusic::VMIDIPartState* state);

  // The MIDI key at the point (-1 for none) and, for a key, the velocity (0 at the key's top
  // edge, 126 at its bottom edge).
  int32_t KeyAtPoint(const SPoint& point, int32_t* velocity) const;

  float GetOctaveOffset() const { return m_octaveOffset; }
  void SetOctaveOffset(float offset) { m_octaveOffset = offset; }
  float GetVisibleOctaves() const { return m_visibleOctaves; }
  void SetVisibleOctaves(float octaves) { m_visibleOctaves = octaves; }
  int32_t GetHeldKey() const { return m_heldKey; }
  VMusic::VMIDIPartState* GetOwnPartState() const { return m_ownState; }

  // The MIDI key of a white key index, and of the black key to its right (-1 after E and B).
  static int32_t WhiteKeyToMidi(int32_t whiteIndex);
  static int32_t BlackKeyToMidi(int32_t whiteIndex);

 private:
  bool IsPressed(int32_t key) const;
  void SendNote(bool on, int32_t key, int32_t velocity);
  void ReleaseHeldKey(const char* logFormat, int32_t velocity);

  VMusic::ISequencerNoteTarget* m_noteTarget;
  float m_octaveOffset;
  float m_visibleOctaves;
  VFoundation::VObjectRef<VMusic::VMIDIPartState> m_shownState;
  VFoundation::VObjectRef<VMusic::VMIDIPartState> m_ownState;
  int32_t m_heldKey;
};

}  // namespace VCtrlView
