/*
 * Draws a piano keyboard, turns mouse presses and drags on it into note-on and note-off calls, and
 * scrolls it by octaves. Drawing and hit testing both build a KeyGeometry from the control's size,
 * the octave offset and the visible octave count, so they agree on where a key lies. Keys are
 * addressed by white-key index counted from MIDI note 0, and a black key takes the index of the
 * white key to its left. A key shows as pressed when either the keyboard's own state, set by the
 * mouse, or the part state given from outside has the note down.
 */
#include "gui/views/music/keyboard.h"

#include <cmath>
#include <cstdio>

#include "foundation/containers/dictionary.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"
#include "foundation/media/colour.h"
#include "foundation/media/image.h"
#include "foundation/music/note.h"
#include "foundation/music/score.h"
#include "foundation/text/value.h"
#include "gui/toolkit/font.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/views/view_helpers.h"

namespace VCtrlView {

using VFoundation::VColour;
using VFoundation::VDictionary;
using VFoundation::VImage;
using VFoundation::VString;

namespace {

// Dictionary key shared by GetProperties and SetProperties; both skip the octave property while it
// is null.
VString* g_keyVisibleOctaves = nullptr;

// Semitone offsets of the seven white keys within an octave, C to B.
constexpr int32_t kWhiteSteps[7] = {0, 2, 4, 5, 7, 9, 11};
// The black key right of each white key; -1 after E and B, which have none.
constexpr int32_t kBlackSteps[7] = {1, 3, -1, 6, 8, 10, -1};
// White keys past the last MIDI key: G 10 (127) is white key 74, and the C after it (77) is
// the last label that can show. No loop runs further, whatever the octave settings say.
constexpr int32_t kWhiteIndexLimit = 84;

// The key layout across the control's width.
struct KeyGeometry {
  float whiteWidth = 0.0f;
  float start = 0.0f;
  float end = 0.0f;
  int32_t first = 0;
  int32_t height = 0;
  int32_t blackHeight = 0;
  bool valid = false;

  // Works in units of white keys. With offset 1, 5 octaves and a width of 700, 35 keys of 20
  // pixels are shown, from index 7 (MIDI 12) up to index 42. The object stays invalid, and callers
  // must then use no keys, when the octave count is zero, negative or not finite.
  KeyGeometry(int32_t width, int32_t controlHeight, float offset, float octaves) {
    const float whites = octaves * 7.0f;
    // The negated comparison also rejects NaN, and returning here keeps the division below from
    // dividing by zero.
    if (!(whites > 0.0f) || !std::isfinite(whites) || !std::isfinite(offset)) return;
    whiteWidth = static_cast<float>(width) / whites;
    start = offset * 7.0f;
    end = start + whites;
    // Bounds the start so that the rounded index fits an int32_t.
    if (!(start > -1.0e6f && start < 1.0e6f)) return;
    first = static_cast<int32_t>(std::lround(start));
    height = controlHeight;
    blackHeight = controlHeight * 3 / 5;
    valid = true;
  }
  float Left(int32_t index) const { return (static_cast<float>(index) - start) * whiteWidth; }
  SRect White(int32_t index) const {
    return SRect(static_cast<int32_t>(Left(index)), 0, static_cast<int32_t>(whiteWidth), height);
  }
  // Starts three quarters across the white key and is 0.6 of its width, so it straddles the border
  // with the next one: with 20-pixel keys it covers 15 to 27 from the left edge of its white key.
  SRect Black(int32_t index) const {
    return SRect(static_cast<int32_t>(Left(index) + whiteWidth * 3.0f * 0.25f), 0,
                 static_cast<int32_t>(whiteWidth * 0.6f), blackHeight);
  }
  // Handled white keys: from the first while the index is at most (inclusive) or below the end.
  bool InRange(int32_t index, bool inclusive) const {
    // The inclusive form differs only when the end is a whole number: it then adds the key that
    // begins exactly at the right edge.
    if (index >= kWhiteIndexLimit) return false;
    const float i = static_cast<float>(index);
    return inclusive ? i <= end : i < end;
  }
};

}  // namespace

// --- CtrlKeyboardStyle ---

VIMPLEMENT_CLASS_INIT(CtrlKeyboardStyle, VCtrl::CtrlStyle, &CtrlKeyboardStyle::InitializeClass,
                      &CtrlKeyboardStyle::FinalizeClass)

std::span<VCtrl::CtrlStyle::StyleField> CtrlKeyboardStyle::Fields() {
  // Built once on the first call, so registering and unregistering work on the same array.
  static StyleField fields[] = {
      ImageField<&CtrlKeyboardStyle::m_blackKey>("imBlackKey"),
      ImageField<&CtrlKeyboardStyle::m_whiteKey>("imWhiteKey"),
      ImageField<&CtrlKeyboardStyle::m_blackKeyPressed>("imBlackKeyPressed"),
      ImageField<&CtrlKeyboardStyle::m_whiteKeyPressed>("imWhiteKeyPressed"),
  };
  return fields;
}

void CtrlKeyboardStyle::InitializeClass() { RegisterFields(GetClass(), Fields()); }

void CtrlKeyboardStyle::FinalizeClass() { UnregisterFields(Fields()); }

CtrlKeyboardStyle::CtrlKeyboardStyle(VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), 0) {
  // Draw tests each image for null and paints a plain rectangle instead, so a key can still be
  // drawn without its picture.
  m_blackKey.Attach(VImage::LoadImageFromFile("keyboard_blackKey.tga"));
  m_whiteKey.Attach(VImage::LoadImageFromFile("keyboard_whiteKey.tga"));
  m_blackKeyPressed.Attach(VImage::LoadImageFromFile("keyboard_blackKey_pressed.tga"));
  m_whiteKeyPressed.Attach(VImage::LoadImageFromFile("keyboard_whiteKey_pressed.tga"));
}

CtrlKeyboardStyle::~CtrlKeyboardStyle() = default;

// --- CtrlKeyboard ---

namespace {
void InitializeKeyboardClass() {
  VCtrl::CtrlStyle::InternKey(&g_keyVisibleOctaves, "visibleOctaves");
}
void FinalizeKeyboardClass() { VCtrl::CtrlStyle::FreeKey(&g_keyVisibleOctaves); }
}  // namespace

VIMPLEMENT_CLASS_INIT(CtrlKeyboard, VCtrl::Ctrl, &InitializeKeyboardClass, &FinalizeKeyboardClass)

CtrlKeyboard::CtrlKeyboard(VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), nullptr),
      m_noteTarget(nullptr),
      m_octaveOffset(1.0f),
      m_visibleOctaves(5.0f),
      m_heldKey(-1) {
  m_ownState.Attach(new VMusic::VMIDIPartState());
}

CtrlKeyboard::~CtrlKeyboard() = default;

// Index 9 is octave 1, step 2, giving 12 + 4 = 16. A negative index must be turned away first,
// because its remainder would index before the table. Results can exceed 127, so callers check the
// upper end themselves.
int32_t CtrlKeyboard::WhiteKeyToMidi(int32_t whiteIndex) {
  if (whiteIndex < 0) return -1;
  return whiteIndex / 7 * 12 + kWhiteSteps[whiteIndex % 7];
}

// Returns -1 both for a negative index and where no black key follows: index 8 gives 12 + 3 = 15,
// index 9 gives -1.
int32_t CtrlKeyboard::BlackKeyToMidi(int32_t whiteIndex) {
  if (whiteIndex < 0) return -1;
  const int32_t step = kBlackSteps[whiteIndex % 7];
  return step < 0 ? -1 : whiteIndex / 7 * 12 + step;
}

bool CtrlKeyboard::SerializeAsXML(VFoundation::VXMLFile* file, bool withChildren, bool keepName) {
  const bool reading = Ctrl::SerializeAsXML(file, withChildren, keepName);
  if (file != nullptr) file->SerializeFloat("visibleOctaves", &m_visibleOctaves);
  return reading;
}

VDictionary* CtrlKeyboard::GetProperties() {
  VDictionary* properties = Ctrl::GetProperties();
  if (properties != nullptr && g_keyVisibleOctaves != nullptr) {
    auto* value = new VFoundation::VValue();
    value->SetDouble(m_visibleOctaves);
    properties->SetObjectForKey(value, g_keyVisibleOctaves);
    // Gives up the reference held since new, now that the value has been handed to the dictionary.
    value->Release();
  }
  return properties;
}

void CtrlKeyboard::SetProperties(VDictionary* properties) {
  Ctrl::SetProperties(properties);
  if (properties == nullptr || g_keyVisibleOctaves == nullptr) return;
  VFoundation::VObject* value = properties->ObjectForKey(g_keyVisibleOctaves);
  // A value of another class is ignored and the current count stays. The number itself is not
  // checked here; KeyGeometry turns unusable counts into an invalid layout.
  if (value != nullptr && value->IsKindOfClass(VFoundation::VValue::GetClass())) {
    m_visibleOctaves = static_cast<float>(static_cast<VFoundation::VValue*>(value)->DoubleValue());
  }
}

void CtrlKeyboard::SetNoteTarget(VMusic::ISequencerNoteTarget* target) { m_noteTarget = target; }

// Does not repaint; a change of notes shows through RefreshFromPartState.
void CtrlKeyboard::SetPartState(VMusic::VMIDIPartState* state) {
  if (state != m_shownState.Get()) m_shownState = state;
}

// Covers only the state set from outside. Presses by mouse invalidate the control in their own
// handlers.
bool CtrlKeyboard::RefreshFromPartState() {
  if (m_shownState.Get() == nullptr || !m_shownState->TakeNotesChanged()) return false;
  Invalidate();
  return true;
}

bool CtrlKeyboard::IsPressed(int32_t key) const {
  const auto index = static_cast<uint32_t>(key);
  return (m_shownState.Get() != nullptr && m_shownState->IsNoteDown(index)) ||
         m_ownState->IsNoteDown(index);
}

// Returns the MIDI key under the point, or -1, and the result may be above 127. Velocity grows
// from the top of the key to the bottom: 50 pixels down a key 100 high gives (50 * 126 + 1) / 100
// = 63. When no key is hit, *velocity is left untouched, so callers set it beforehand.
int32_t CtrlKeyboard::KeyAtPoint(const SPoint& point, int32_t* velocity) const {
  const KeyGeometry geometry(m_width, m_height, m_octaveOffset, m_visibleOctaves);
  if (!geometry.valid) return -1;
  int32_t key = -1;
  SRect rect;
  for (int32_t i = geometry.first; geometry.InRange(i, true); ++i) {
    const SRect white = geometry.White(i);
    if (VCtrl::views::IsInRect(white, point)) {
      key = WhiteKeyToMidi(i);
      rect = white;
      break;
    }
  }
  // Black keys lie on top of the white keys.
  for (int32_t i = geometry.first; geometry.InRange(i, true); ++i) {
    const int32_t black = BlackKeyToMidi(i);
    if (black < 0) continue;
    const SRect blackRect = geometry.Black(i);
    if (VCtrl::views::IsInRect(blackRect, point)) {
      key = black;
      rect = blackRect;
      break;
    }
  }
  if (key >= 0 && velocity != nullptr) {
    // A key of zero height has no velocity scale: its top edge is all there is.
    *velocity = rect.height > 0 ? ((point.y - rect.y) * 126 + 1) / rect.height : 0;
  }
  return key;
}

// Without a target nothing is sent, yet the key still shows as pressed. The note is a local
// object, so its pointer is valid only during the call.
void CtrlKeyboard::SendNote(bool on, int32_t key, int32_t velocity) {
  if (m_noteTarget == nullptr) return;
  VMusic::VNote note(0.0, 1.0, static_cast<double>(key), static_cast<float>(velocity));
  note.type = on ? VMusic::VNote::noteOn : VMusic::VNote::noteOff;
  if (on) {
    m_noteTarget->NoteOn(&note, 0.0);
  } else {
    m_noteTarget->NoteOff(&note, 0.0);
  }
}

// Needs a held key (m_heldKey >= 0). The key number is used for the state and the note-off before
// it is reset to -1, so that order matters.
void CtrlKeyboard::ReleaseHeldKey(const char* logFormat, int32_t velocity) {
  m_ownState->SetNoteDown(static_cast<uint32_t>(m_heldKey), 0);
  SendNote(false, m_heldKey, velocity);
  m_heldKey = -1;
  VFoundation::VLog::Printf(logFormat, -1);
  Invalidate();
}

bool CtrlKeyboard::OnMouseDown(const SPoint& point, uint32_t) {
  // Capture is taken even when no key is hit; OnMouseUp gives it back in every case.
  SetCaptureCtrl(this);
  int32_t velocity = 0;
  const int32_t key = KeyAtPoint(point, &velocity);
  if (key < 0 || key > 127) return true;
  m_ownState->SetNoteDown(static_cast<uint32_t>(key), 1);
  m_heldKey = key;
  VFoundation::VLog::Printf("1keyPressed: %03d\n", key);
  Invalidate();
  SendNote(true, key, velocity);
  return true;
}

bool CtrlKeyboard::OnMouseUp(const SPoint& point, uint32_t) {
  if (m_heldKey >= 0) {
    int32_t velocity = 0;
    // Only the velocity is wanted: the note released is the held one, wherever the pointer is now.
    // Off the keys the velocity stays 0.
    KeyAtPoint(point, &velocity);
    ReleaseHeldKey("2keyPressed: %03d\n", velocity);
  }
  SetCaptureCtrl(nullptr);
  return true;
}

bool CtrlKeyboard::OnMouseMove(const SPoint& point, uint32_t) {
  if (m_heldKey < 0) return true;
  // A drag beyond the control acts on its nearest edge pixel, so x = -30 counts as 0. The inner
  // max keeps the upper bound from falling below 0, which std::clamp requires, when the control
  // has no size.
  SPoint clamped(std::clamp(point.x, 0, std::max(m_width - 1, 0)),
                 std::clamp(point.y, 0, std::max(m_height - 1, 0)));
  int32_t velocity = 0;
  const int32_t key = KeyAtPoint(clamped, &velocity);
  if (key < 0 || key > 127) {
    // Clears the held key, so the rest of this drag does nothing until the next press.
    ReleaseHeldKey("3keyPressed: %03d\n", velocity);
    return true;
  }
  // Moving within one key neither repeats the note nor changes its velocity.
  if (key == m_heldKey) return true;
  m_ownState->SetNoteDown(static_cast<uint32_t>(m_heldKey), 0);
  // In MIDI a note-on with velocity 0 means note-off, so the top edge of a key, which yields 0, is
  // raised to 1.
  velocity = std::clamp(velocity, 1, 127);
  // The new note starts before the old one ends, so the two overlap while gliding.
  SendNote(true, key, velocity);
  SendNote(false, m_heldKey, velocity);
  m_ownState->SetNoteDown(static_cast<uint32_t>(key), 1);
  m_heldKey = key;
  VFoundation::VLog::Printf("4keyPressed: %03d\n", key);
  Invalidate();
  return true;
}

bool CtrlKeyboard::OnKeyDown(int32_t keyCode, uint32_t modifiers) {
  constexpr int32_t kPageUp = 33;
  constexpr int32_t kPageDown = 34;
  // With this modifier bit set, paging is off, and L and S are reported as handled without any
  // action here.
  if ((modifiers & 2u) != 0) return keyCode == 'L' || keyCode == 'S';
  if (keyCode == kPageUp) {
    // With 5 visible octaves the offset can climb from 1 to 6, where 6 + 5 reaches 11 and stops
    // it.
    if (m_octaveOffset + m_visibleOctaves < 11.0f) {
      m_octaveOffset += 1.0f;
      Invalidate();
    }
  } else if (keyCode == kPageDown) {
    if (m_octaveOffset > 0.0f) {
      m_octaveOffset -= 1.0f;
      Invalidate();
    }
  }
  return false;
}

void CtrlKeyboard::Draw(VCtrl::IGraphicsContext* context) {
  const VColour& black = *VColour::BlackColour();
  context->Save();
  context->ClipRect(0, 0, m_width, m_height);
  if (m_style != nullptr && m_style->GetFont() != nullptr) context->SetFont(m_style->GetFont());
  context->FrameRect(0, 0, m_width, m_height, black, 0);
  // Painted first, so the keys cover it; it remains visible when the geometry is invalid.
  context->DrawTextCentred(0, 0, m_width, m_height, "KEYBOARD", black);
  // A style of another class still supplies its font above, but the keys are then drawn in plain
  // colours.
  auto* style = (m_style != nullptr && m_style->IsKindOfClass(CtrlKeyboardStyle::GetClass()))
                    ? static_cast<CtrlKeyboardStyle*>(m_style)
                    : nullptr;
  const KeyGeometry geometry(m_width, m_height, m_octaveOffset, m_visibleOctaves);
  auto drawKey = [&](const SRect& rect, bool pressed, VImage* image, VImage* pressedImage,
                     const VColour& fill, const VColour& pressedFill) {
    VImage* shown = style != nullptr ? (pressed ? pressedImage : image) : nullptr;
    if (shown != nullptr) {
      context->DrawImage(shown, rect.x, rect.y, rect.width, rect.height, 0, 0, shown->GetWidth(),
                         shown->GetHeight());
    } else {
      context->FillRect(rect, pressed ? pressedFill : fill);
      context->FrameRect(rect, black, 0);
    }
  };
  if (geometry.valid) {
    for (int32_t i = geometry.first; geometry.InRange(i, false); ++i) {
      const int32_t key = WhiteKeyToMidi(i);
      if (key >= 0 && key <= 127) {
        drawKey(geometry.White(i), IsPressed(key), style ? style->m_whiteKey.Get() : nullptr,
                style ? style->m_whiteKeyPressed.Get() : nullptr, *VColour::WhiteColour(),
                *VColour::LightGreyColour());
      }
      // Labels each C. For multiples of 7, i * 12 / 7 is exact: index 14 gives 24.
      if (i >= 0 && i % 7 == 0) {
        char name[8];
        VMusic::KeyToNoteName(static_cast<uint32_t>(i * 12 / 7), name);
        context->DrawText(static_cast<int32_t>(geometry.Left(i) + 3.0f), m_height - 15, name,
                          *VColour::GreyColour());
      }
    }
    // A second pass, because black keys must be painted over both neighbouring white keys.
    for (int32_t i = geometry.first; geometry.InRange(i, false); ++i) {
      const int32_t key = BlackKeyToMidi(i);
      if (key < 0 || key > 127) continue;
      drawKey(geometry.Black(i), IsPressed(key), style ? style->m_blackKey.Get() : nullptr,
              style ? style->m_blackKeyPressed.Get() : nullptr, black, *VColour::DarkGreyColour());
    }
  }
  context->Restore();
}

}  // namespace VCtrlView
