/*
 * Edits the notes of a pattern on a time and pitch grid, with a lane below for velocities or
 * controller values. Create lays out the areas and child controls, whose changes come back through
 * OnCtrlEvent by id and alter the view state. The mapping methods turn pixels into columns, times
 * in bars and keys, and both the mouse handlers and Draw rely on them. A press picks one kind of
 * drag, moves carry it out, and a release ends it. Edits go straight into the pattern and
 * invalidate areas for Draw to repaint.
 */
#include "gui/views/music/pattern_editor.h"

#include <algorithm>
#include <cmath>

#include "app/application.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/types.h"
#include "foundation/media/colour.h"
#include "foundation/music/midi_part_state.h"
#include "foundation/music/note.h"
#include "gui/toolkit/ctrl_value_box.h"
#include "gui/toolkit/graphics_context.h"
#include "gui/views/tab_panel.h"
#include "gui/views/view_helpers.h"

namespace VCtrlView {

using VFoundation::VColour;
using VMusic::VNote;

namespace {

struct NamedColour {
  const char* name;
  int32_t red, green, blue;
  VColour* colour;
};

// The entries must stay in the order of ColourIndex, because Named uses the enum value as the
// index here. The colour pointers are filled by InitializeColours.
NamedColour g_colours[] = {
    {"PatternEditor:NoteSelected", 160, 192, 224, nullptr},
    {"PatternEditor:NoteUnselected", 128, 176, 192, nullptr},
    {"PatternEditor:NoteVelocity", 128, 160, 176, nullptr},
    {"PatternEditor:NoteTail", 112, 144, 160, nullptr},
    {"PatternEditor:NoteBackgnd", 32, 48, 96, nullptr},
    {"PatternEditor:GridNormal", 221, 221, 221, nullptr},
    {"PatternEditor:GridEmphasis", 204, 204, 204, nullptr},
    {"PatternEditor:GridText", 144, 144, 144, nullptr},
    {"PatternEditor:MidiCCBar", 255, 0, 0, nullptr},
};
enum ColourIndex {
  kNoteSelected,
  kNoteUnselected,
  kNoteVelocity,
  kNoteTail,
  kNoteBackground,
  kGridNormal,
  kGridEmphasis,
  kGridText,
  kMidiCCBar,
};

// Makes sure the colours exist before reading one, so a lookup made before class initialisation,
// or after FinalizeColours, does not follow a null pointer.
const VColour& Named(ColourIndex index) {
  CtrlPatternEditor::InitializeColours();
  return *g_colours[index].colour;
}

using VCtrl::views::IsInRect;
using VCtrl::views::TruncToPixel;

constexpr uint32_t kDivisionChoices[6] = {1, 2, 3, 4, 6, 8};

// The index of a division count among the choices (the nearest choice below, at least 0).
int32_t DivisionChoice(uint32_t divisions) {
  // The choices rise, so the last one not above the count wins: 5 divisions give index 3 (4
  // divisions), and 0 leaves index 0.
  int32_t choice = 0;
  for (int32_t i = 0; i < 6; ++i) {
    if (kDivisionChoices[i] <= divisions) choice = i;
  }
  return choice;
}

enum Key : int32_t {
  kLeft = 37,
  kUp = 38,
  kRight = 39,
  kDown = 40,
  kDelete = 46,
  kErase = 69,
};

}  // namespace

// Creates just the entries that are still null, so repeated calls from the constructor, Named and
// class initialisation cost a short loop and leak nothing.
void CtrlPatternEditor::InitializeColours() {
  for (NamedColour& entry : g_colours) {
    if (entry.colour == nullptr) {
      entry.colour = new VColour(entry.red, entry.green, entry.blue, 255, entry.name);
    }
  }
}

void CtrlPatternEditor::FinalizeColours() {
  for (NamedColour& entry : g_colours) {
    if (entry.colour != nullptr) entry.colour->Release();
    // Cleared after the release so that a later InitializeColours builds the colour again instead
    // of leaving a stale pointer in use.
    entry.colour = nullptr;
  }
}

CtrlPatternEditor::SnapDisplay& CtrlPatternEditor::SharedSnapDisplay() {
  // One converter serves the quantize box of every editor. As a local static it is built on the
  // first call and outlives the editors that are destroyed before program exit.
  static SnapDisplay display;
  return display;
}

VIMPLEMENT_CLASS_INIT(CtrlPatternEditor, VCtrl::Ctrl, &CtrlPatternEditor::InitializeColours,
                      &CtrlPatternEditor::FinalizeColours)

CtrlPatternEditor::CtrlPatternEditor(VFoundation::VClass* cls)
    : Ctrl(cls ? cls : GetClass(), nullptr),
      m_selection(new VFoundation::VObjectArrayTmpl<VNote>()),
      m_timeSlider(new VCtrl::CtrlSlider()),
      m_pitchSlider(new VCtrl::CtrlSlider()),
      m_scroll(0.0f),
      m_visibleBars(8.0f),
      m_totalBars(8.0f),
      m_dragOffset(0.0f),
      m_resizing(false),
      m_laneDrawing(false),
      m_velocityDrag(false),
      m_previewKey(-1),
      m_velocityDragY(0),
      m_currentNote(nullptr),
      m_topKey(48),
      m_rows(25),
      m_divisions(4),
      m_eraseMode(0),
      m_bandActive(false),
      m_bandRedraw(false),
      m_dragState(kIdle),
      m_pattern(nullptr),
      m_laneController(11),
      m_controllerBox(nullptr),
      m_quantizeBox(nullptr),
      m_zoomBox(nullptr),
      m_toolBar(new VCtrl::CtrlToolBar()) {
  InitializeColours();
}

// Gives back the references the editor has held since it made these objects. A value box is null
// when MakeValueBox failed or Create never ran, hence the test.
CtrlPatternEditor::~CtrlPatternEditor() {
  for (Ctrl* child : {static_cast<Ctrl*>(m_toolBar), m_controllerBox, m_quantizeBox, m_zoomBox,
                      static_cast<Ctrl*>(m_timeSlider), static_cast<Ctrl*>(m_pitchSlider)}) {
    if (child != nullptr) child->Release();
  }
  m_selection->Release();
  if (m_pattern != nullptr) m_pattern->Release();
}

// The new pattern is retained before the old one is released. The selection and the current note
// refer to notes of the old pattern, so both are cleared; otherwise a later drag or delete would
// act on notes that are not in the new one.
void CtrlPatternEditor::SetPattern(VMusic::VPattern* pattern) {
  if (pattern == m_pattern) return;
  if (pattern != nullptr) pattern->Retain();
  if (m_pattern != nullptr) m_pattern->Release();
  m_pattern = pattern;
  m_selection->RemoveAllObjects();
  m_currentNote = nullptr;
  Invalidate();
}

// The value boxes are made by class name, so the editor works with whatever value box the
// toolkit registers; without one the editor has no box there. A value box gets the range and
// value it starts with, and a display converter when one is given.
VCtrl::Ctrl* CtrlPatternEditor::MakeValueBox(int32_t id, const SRect& rect, const BoxSetup& setup) {
  VFoundation::VClass* cls = VFoundation::VClass::ClassWithName("CtrlValueBox");
  VFoundation::VObject* made = cls != nullptr ? cls->CreateInstance() : nullptr;
  if (made == nullptr) return nullptr;
  // The class was found by name alone, so its kind is checked before the cast; an object that is
  // not a control is released and the editor goes without that box.
  if (!made->IsKindOfClass(Ctrl::GetClass())) {
    made->Release();
    return nullptr;
  }
  auto* box = static_cast<Ctrl*>(made);
  if (made->IsKindOfClass(VCtrl::CtrlValueBox::GetClass())) {
    auto* valueBox = static_cast<VCtrl::CtrlValueBox*>(box);
    if (setup.display != nullptr) valueBox->m_valueToText = setup.display;
    valueBox->SetRange(setup.minimum, setup.maximum);
    valueBox->SetValueDouble(setup.value);
  }
  // The editor is both parent and listener, so the box's changes arrive in OnCtrlEvent, where the
  // id given here selects the case.
  box->Create(id, rect, this, this);
  return box;
}

bool CtrlPatternEditor::Create(int32_t id, const SRect& rect, Ctrl* parent,
                               VCtrl::ICtrlListener* listener) {
  const bool created = Ctrl::Create(id, rect, parent, listener);
  // The quantize box holds the index of the division choice, so its range covers every
  // choice and it starts at the editor's divisions; the zoom box holds the visible bars.
  if (m_quantizeBox == nullptr) {
    m_quantizeBox = MakeValueBox(
        4, SRect(40, 3, 16, 20),
        {0.0, 5.0, static_cast<double>(DivisionChoice(m_divisions)), &SharedSnapDisplay()});
  }
  if (m_zoomBox == nullptr) {
    m_zoomBox = MakeValueBox(8, SRect(140, 3, 16, 20),
                             {1.0, std::max(1.0, static_cast<double>(m_totalBars)),
                              static_cast<double>(m_visibleBars), nullptr});
  }
  // The lane and the strip are placed from the grid, and the controller box and sliders from the
  // lane and grid, so this order must be kept. The child ids used in this method are the ones
  // OnCtrlEvent switches on.
  m_grid = SRect(40, 23, rect.width - 2, rect.height - 85);
  m_lane = SRect(40, m_grid.y + m_grid.height + 2, rect.width - 2, rect.height - 24);
  m_strip = SRect(m_grid.x - 10, m_grid.y + 1, 8, m_grid.height - 2);
  // The controller box sits left of the lane, above its "CC" label: laid over the lane it
  // would take every press meant for drawing controller values.
  if (m_controllerBox == nullptr) {
    m_controllerBox = MakeValueBox(2, SRect(2, m_lane.y + 2, 34, 16),
                                   {0.0, 128.0, static_cast<double>(m_laneController), nullptr});
  } else {
    // On a repeated Create the box already exists and is only moved to follow the lane.
    m_controllerBox->SetRect(2, m_lane.y + 2, 34, 16);
  }
  m_toolBar->Create(5, SRect(0, 0, 0, 0), this, this);
  m_timeSlider->Create(6, SRect(m_lane.x, m_lane.y + m_lane.height + 2, 10, 10), this, this);
  m_pitchSlider->Create(7, SRect(3, m_grid.y, 10, 10), this, this);
  return created;
}

// --- mapping ---

int32_t CtrlPatternEditor::Columns() const {
  return std::max(TruncToPixel(static_cast<double>(m_divisions) * m_visibleBars), 0);
}

// Scales the pixel offset by the column count, in 64 bits so the product cannot overflow. With 4
// divisions, 8 visible bars and a grid 320 wide there are 32 columns, and an offset of 25 gives
// column 2. A grid without width gives -1, which callers reject.
int32_t CtrlPatternEditor::ColumnOfX(int32_t x) const {
  if (m_grid.width <= 0) return -1;
  return static_cast<int32_t>(int64_t{x - m_grid.x} * Columns() / m_grid.width);
}

// The start of a column in bars, including the scroll: column 2 at 4 divisions and scroll 3 is
// 3.5. Without divisions the scroll itself is returned, which avoids dividing by zero.
double CtrlPatternEditor::TimeOfColumn(int32_t column) const {
  return m_divisions > 0 ? static_cast<double>(column) / m_divisions + m_scroll : m_scroll;
}

// Unlike TimeOfColumn this does not snap to the divisions, so it suits hit tests and the selection
// band, where the exact pointer position matters.
double CtrlPatternEditor::FreeTimeOfX(int32_t x) const {
  if (m_grid.width <= 0) return m_scroll;
  return m_scroll + static_cast<double>(m_visibleBars) * (x - m_grid.x) / m_grid.width;
}

// Keys fall as y grows. With top key 48, 25 rows and a grid 250 high, the first pixel gives key 48
// and the tenth gives 10 * 25 / 250 = 1 row down, key 47. The result is held to 0..127 even when y
// lies outside the grid.
int32_t CtrlPatternEditor::KeyOfY(int32_t y) const {
  if (m_grid.height <= 0) return std::clamp(m_topKey, 0, 127);
  const int64_t rowsDown = (int64_t{y} - m_grid.y + 1) * m_rows / m_grid.height;
  return static_cast<int32_t>(std::clamp<int64_t>(m_topKey - rowsDown, 0, 127));
}

// The inverse of FreeTimeOfX, cut to a whole pixel. The negated test also catches a zoom that is
// not a number.
int32_t CtrlPatternEditor::XOfTime(double time) const {
  if (!(m_visibleBars > 0.0f)) return m_grid.x;
  return TruncToPixel((time - m_scroll) * m_grid.width / m_visibleBars) + m_grid.x;
}

int32_t CtrlPatternEditor::RowTopOfKey(double key) const {
  if (m_rows == 0) return m_grid.y + 1;
  const int64_t row = m_topKey - TruncToPixel(key);
  return static_cast<int32_t>(row * m_grid.height / static_cast<int64_t>(m_rows)) + m_grid.y + 1;
}

// With top key 48 and 25 rows the shown keys are 24 to 48. KeyOfY clamps to the MIDI range and not
// to the rows, so callers need this second test.
bool CtrlPatternEditor::InShownRows(int32_t key) const {
  return key >= m_topKey - static_cast<int32_t>(m_rows) + 1 && key <= m_topKey;
}

bool CtrlPatternEditor::IsSelected(VNote* note) const {
  return note != nullptr && m_selection->ContainsObject(note);
}

// The velocity lane takes notes with a duration; any other lane takes update notes of its own
// controller number. Such an update note keeps the controller value in its key field, which
// WriteLaneValue and Draw both depend on.
bool CtrlPatternEditor::BelongsToLane(const VNote* note) const {
  if (note == nullptr) return false;
  if (m_laneController == kVelocityLane) return note->type == VNote::noteDur;
  return note->type == VNote::noteUpdate &&
         note->controller == static_cast<int32_t>(m_laneController);
}

// --- redraws ---

void CtrlPatternEditor::RedrawGrid() { InvalidateRect(m_grid, this); }
void CtrlPatternEditor::RedrawWideGrid() {
  // Starts 10 pixels further left than the grid, so the key strip is repainted when the rows or
  // the zoom change.
  InvalidateRect(SRect(m_grid.x - 10, m_grid.y, m_grid.width, m_grid.height), this);
}
void CtrlPatternEditor::RedrawLane() { InvalidateRect(m_lane, this); }
void CtrlPatternEditor::RedrawGridAndVelocityLane() {
  RedrawGrid();
  if (m_laneController == kVelocityLane) RedrawLane();
}

// With no current note and no resize pending, further moves in the grid change nothing until
// another press picks a note.
void CtrlPatternEditor::EndNoteDrag() {
  m_resizing = false;
  m_currentNote = nullptr;
}

// --- events of the children ---

void CtrlPatternEditor::OnCtrlEvent(VCtrl::CtrlEvent* event) {
  if (event == nullptr || event->GetType() != VCtrl::CtrlEvent::kValueChanged ||
      event->m_source == nullptr) {
    return;
  }
  Ctrl* source = event->m_source;
  switch (source->GetId()) {
    case 2: {
      // 128 lies one past the MIDI controller numbers and is the value the "Vel=128" label in Draw
      // names.
      const auto controller = static_cast<uint32_t>(std::clamp(source->GetValueInt(), 0, 128));
      if (controller != m_laneController) {
        m_laneController = controller;
        RedrawLane();
      }
      break;
    }
    case 3: {
      // The value here is the top key itself, whereas the pitch slider (id 7) sends a fraction.
      const int32_t top = std::clamp(source->GetValueInt(), 0, 127);
      if (top != m_topKey) {
        m_topKey = top;
        RedrawWideGrid();
      }
      break;
    }
    case 4: {
      const int32_t choice = source->GetValueInt();
      // The box sends an index into kDivisionChoices, not a division count, so it is range checked
      // before the lookup.
      if (choice >= 0 && choice < 6 && kDivisionChoices[choice] != m_divisions) {
        m_divisions = kDivisionChoices[choice];
        RedrawGrid();
      }
      break;
    }
    case 6: {
      const float value = source->GetValueFloat();
      // The slider runs backwards: 1 is the start of the pattern and 0 the end. Adding 0.5 before
      // the cut rounds to whole bars. With 16 bars in total and 8 visible, 0 gives 8.5 and so bar
      // 8, while 1 gives 0.
      const auto scroll =
          static_cast<float>(TruncToPixel((1.0 - value) * (m_totalBars - m_visibleBars) + 0.5));
      if (scroll != m_scroll) {
        m_scroll = scroll;
        RedrawGrid();
        RedrawLane();
      }
      break;
    }
    case 7: {
      const int32_t rows = static_cast<int32_t>(m_rows);
      // Maps the fraction so that the lowest top key still fills the rows: with 25 rows, 0 gives
      // 25, 0.5 gives 51 + 25 = 76 and 1 gives 127.
      const int32_t top =
          std::clamp(TruncToPixel((127.0 - rows) * source->GetValueFloat()) + rows, 0, 127);
      if (top != m_topKey) {
        m_topKey = top;
        RedrawWideGrid();
      }
      break;
    }
    case 8: {
      const float bars = source->GetValueFloat();
      // A zoom of no bars (or not a number) would map every pixel to one time.
      if (!(bars > 0.0f) || bars == m_visibleBars) break;
      m_visibleBars = bars;
      // Pulls the view back when zooming out would show time past the end: of 16 bars, scroll 4
      // with 14 visible becomes scroll 2.
      if (m_scroll + m_visibleBars > m_totalBars) m_scroll = m_totalBars - m_visibleBars;
      RedrawWideGrid();
      break;
    }
    default:
      break;
  }
}

// --- mouse ---

void CtrlPatternEditor::WriteLaneValue(int32_t x, int32_t value) {
  if (m_pattern == nullptr || m_lane.width <= 0) return;
  const auto column = static_cast<int32_t>(int64_t{x - m_lane.x} * Columns() / m_lane.width);
  const double time = TimeOfColumn(column);
  VNote* found = nullptr;
  for (VNote* note = m_pattern->FindNoteAtTime(time, nullptr); note != nullptr;
       note = m_pattern->FindNoteAtTime(time, note)) {
    if (BelongsToLane(note)) {
      found = note;
      break;
    }
  }
  if (found != nullptr) {
    if (m_laneController == kVelocityLane) {
      found->velocity = static_cast<float>(value);
    } else {
      found->key = value;
    }
  } else if (m_laneController != kVelocityLane) {
    VNote* update = VNote::SetNoteUpdate(time, static_cast<int32_t>(m_laneController), value);
    m_pattern->AddNote(update);
    update->Release();
  }
  RedrawLane();
}

// Decides what the following moves will do. The strip sets a preview key, the grid erases, opens a
// selection band or grabs a note, and the lane writes a value at once. m_dragState and the flags
// set here are what OnMouseMove tests.
bool CtrlPatternEditor::OnMouseDown(const SPoint& p, uint32_t flags) {
  if (IsInRect(m_strip, p)) {
    m_previewKey = KeyOfY(p.y);
    m_dragState = kDragStrip;
    return true;
  }
  if (IsInRect(m_grid, p) && m_pattern != nullptr) {
    const int32_t c = ColumnOfX(p.x);
    const int32_t key = KeyOfY(p.y);
    if (c > 0 && c < Columns() && InShownRows(key)) {
      const double t = TimeOfColumn(c);
      VNote* n = m_pattern->FindNote(static_cast<uint32_t>(key), t);
      if (m_eraseMode != 0) {
        m_selection->RemoveAllObjects();
        if (n != nullptr) {
          m_pattern->notes->RemoveObject(n);
          RedrawGrid();
        }
        EndNoteDrag();
      } else if (n == nullptr) {
        // With the duplicate flag the selection made so far is not cleared before the band starts.
        if ((flags & kFlagDuplicate) == 0) m_selection->RemoveAllObjects();
        m_bandAnchor = p;
        // Both rectangles start at the press, so a release that comes before any Draw still reads
        // a valid band.
        m_previousBand = m_band = SRect(p.x, p.y, 1, 1);
        m_bandActive = true;
        m_bandRedraw = true;
        Invalidate();
      } else {
        bool copied = false;
        if (!IsSelected(n)) {
          if ((flags & kFlagDuplicate) == 0) {
            m_selection->RemoveAllObjects();
          } else {
            // The copy joins the pattern and becomes the dragged note, while the original stays
            // where it was. It is still used after Release here, so the pattern must hold its own
            // reference.
            auto* copy = new VNote(*n);
            *copy = *n;
            m_pattern->AddNote(copy);
            copy->Release();
            n = copy;
            copied = true;
          }
          m_selection->AddObject(n);
          RedrawGrid();
        } else if ((flags & kFlagDuplicate) != 0) {
          // Each selected note is copied and its place in the selection taken by the copy, so the
          // index loop stays valid and the originals stay put. The copy of the pressed note is
          // remembered, because the drag must follow it and not the original.
          VNote* pressedCopy = nullptr;
          for (int32_t i = 0; i < m_selection->Count(); ++i) {
            VNote* original = m_selection->At(i);
            auto* copy = new VNote(*original);
            *copy = *original;
            m_pattern->AddNote(copy);
            if (original == n) pressedCopy = copy;
            m_selection->ReplaceObjectAtIndex(copy, i);
            copy->Release();
          }
          if (pressedCopy != nullptr) n = pressedCopy;
          copied = true;
        }
        // Remembers how far into the note it was gripped, so that the first move does not make its
        // start jump to the pointer.
        m_dragOffset = static_cast<float>(t - n->time);
        m_resizing = false;
        m_velocityDrag = false;
        // A fresh copy is only ever moved. Otherwise the place along the note chooses the drag: up
        // to a quarter moves, the middle half changes velocity, the last quarter resizes. For a
        // note at 2.0 lasting 1.0, a press at 2.5 gives 0.5, a velocity drag. A zero duration
        // gives 0 and so a move.
        if (!copied) {
          const double duration = n->GetDuration();
          const double q = duration != 0.0 ? (FreeTimeOfX(p.x) - n->time) / duration : 0.0;
          if (q > 0.25 && q < 0.75) {
            m_velocityDrag = true;
            m_velocityDragY = p.y;
          } else if (q >= 0.75) {
            m_resizing = true;
          }
        }
        m_currentNote = n;
      }
    }
    m_dragState = kDragGrid;
    return true;
  }
  if (IsInRect(m_lane, p) && m_pattern != nullptr && m_lane.height > 0) {
    // Height in the lane becomes 0 at the bottom edge and 127 at the top; in a lane 254 high, 127
    // pixels up gives 63.
    const int32_t value =
        std::clamp((m_lane.y + m_lane.height - p.y) * 127 / m_lane.height, 0, 127);
    WriteLaneValue(p.x, value);
    m_laneDrawing = true;
    m_dragState = kDragLane;
  }
  return true;
}

bool CtrlPatternEditor::OnMouseMove(const SPoint& p, uint32_t flags) {
  constexpr uint32_t kLeftButton = 16, kRightButton = 32;
  // Moves count only with a button held, and a press on the key strip (preview key set) blocks
  // them all until the release.
  if ((flags & (kLeftButton | kRightButton)) == 0 || m_previewKey >= 0) return true;
  if (m_laneDrawing && m_dragState == kDragLane) {
    if (m_lane.height <= 0) return true;
    const int32_t y = std::min(p.y, m_lane.y + m_lane.height);
    const int32_t value = std::clamp((m_lane.y + m_lane.height - y) * 127 / m_lane.height, 0, 127);
    WriteLaneValue(p.x, value);
    return true;
  }
  if (m_dragState != kDragGrid || m_pattern == nullptr) return true;
  const int32_t c = ColumnOfX(p.x);
  const int32_t key = KeyOfY(p.y);
  if (m_eraseMode != 0) {
    if (VNote* n = m_pattern->FindNote(static_cast<uint32_t>(key), FreeTimeOfX(p.x))) {
      m_pattern->notes->RemoveObject(n);
    }
    RedrawGridAndVelocityLane();
    EndNoteDrag();
  } else if (m_bandActive) {
    // The minimum and absolute values keep the size positive whichever way the pointer goes:
    // anchor (100, 80) and pointer (60, 90) give x 60, y 80, width 40, height 10.
    m_band = SRect(std::min(m_bandAnchor.x, p.x), std::min(m_bandAnchor.y, p.y),
                   std::abs(p.x - m_bandAnchor.x), std::abs(p.y - m_bandAnchor.y));
    m_bandRedraw = true;
    Invalidate();
  } else if (m_velocityDrag) {
    // One pixel up adds one to the velocity. The start point moves along with the pointer, so each
    // move applies only its own step. Notes are clamped one by one, so those that reach 0 or 127
    // lose their distance from the others.
    const int32_t delta = m_velocityDragY - p.y;
    m_velocityDragY = p.y;
    for (int32_t i = 0; i < m_selection->Count(); ++i) {
      VNote* note = m_selection->At(i);
      if (note != nullptr && (note->type & VNote::kVelocityTypes) != 0) {
        note->velocity = std::clamp(note->velocity + static_cast<float>(delta), 0.0f, 127.0f);
      }
    }
    RedrawGridAndVelocityLane();
  } else if (!m_resizing && (flags & kLeftButton) != 0 && m_currentNote != nullptr) {
    const int32_t keyDelta = TruncToPixel(m_currentNote->key - key);
    // The grip offset is taken off before comparing with the note's start. For a note at 1.0
    // gripped at 1.5, moving to the column at 2.0 gives 2.0 - 0.5 - 1.0 = 0.5. The same step goes
    // to the whole selection, which keeps its spacing.
    const double timeDelta = TimeOfColumn(c) - m_dragOffset - m_currentNote->time;
    if (keyDelta == 0 && timeDelta == 0.0) return true;
    for (int32_t i = 0; i < m_selection->Count(); ++i) {
      VNote* note = m_selection->At(i);
      if (note == nullptr) continue;
      note->time += timeDelta;
      if ((note->type & VNote::kKeyedTypes) != 0) note->key = std::max(note->key - keyDelta, 0.0);
    }
    // Start times have changed, and Draw sizes each lane bar by the next matching note in array
    // order, so the notes are sorted before the repaint.
    m_pattern->SortNotes();
    RedrawGridAndVelocityLane();
  } else if (m_resizing && m_currentNote != nullptr) {
    // The note reaches to the end of the pointer's column, less 0.01 so that it stops just short
    // of the next one. At 4 divisions and no scroll, a note at 1.0 dragged to column 5 gets 1.5 -
    // 1.0 - 0.01 = 0.49.
    const double duration = TimeOfColumn(c + 1) - m_currentNote->time - 0.01;
    const double current = m_currentNote->GetDuration();
    if (duration > 0.0 && duration != current) {
      const double difference = duration - current;
      for (int32_t i = 0; i < m_selection->Count(); ++i) {
        VNote* note = m_selection->At(i);
        if (note == nullptr) continue;
        if (note->type != VNote::noteDur && note->type != VNote::noteHit) continue;
        // The change in length, not the length itself, is shared by the selection, so longer and
        // shorter notes keep their difference. A note that would shrink to 0.01 or less is left as
        // it is.
        const double result = note->GetDuration() + difference;
        if (result > 0.01) note->duration = result;
      }
      RedrawGrid();
      RedrawLane();
    }
  }
  return true;
}

bool CtrlPatternEditor::OnMouseUp(const SPoint&, uint32_t) {
  m_previewKey = -1;
  // The current note is kept after the release: Draw goes on highlighting it, and OnRightMouseUp
  // acts only while there is one.
  if (m_currentNote != nullptr) {
    RedrawGrid();
    m_resizing = false;
    m_velocityDrag = false;
  }
  if (m_bandActive && m_pattern != nullptr) {
    // Selects by the band that Draw last put on screen. Its bottom edge gives the low key and its
    // top edge the high one, since keys fall as y grows.
    const SRect& band = m_previousBand;
    const double lowKey = KeyOfY(band.y + band.height);
    const double highKey = KeyOfY(band.y);
    m_pattern->GetNotesInRect(m_selection, lowKey, highKey, FreeTimeOfX(band.x),
                              FreeTimeOfX(band.x + band.width));
    m_bandActive = false;
    Invalidate();
  }
  m_laneDrawing = false;
  m_dragState = kIdle;
  return true;
}

bool CtrlPatternEditor::OnRightMouseUp(const SPoint& p, uint32_t) {
  if (IsInRect(m_grid, p) && m_currentNote != nullptr && m_pattern != nullptr) {
    const int32_t c = ColumnOfX(p.x);
    const int32_t key = KeyOfY(p.y);
    if (c > 0 && c < Columns() && InShownRows(key)) {
      if (VNote* n = m_pattern->FindNote(static_cast<uint32_t>(key), FreeTimeOfX(p.x))) {
        m_pattern->notes->RemoveObject(n);
        RedrawGrid();
      }
    }
    EndNoteDrag();
    m_dragState = kIdle;
  }
  return true;
}

// --- keys ---

bool CtrlPatternEditor::OnKeyDown(int32_t keyCode, uint32_t flags) {
  if (keyCode < 37 || keyCode > 109) return false;
  const bool alternate = (flags & kFlagAlternate) != 0;
  // The arrow keys move by one division, 0.25 bar at 4 divisions, or by a whole bar when there are
  // none.
  const double step = m_divisions > 0 ? 1.0 / m_divisions : 1.0;
  switch (keyCode) {
    case kLeft:
      ShiftSelectedNotes(alternate ? Shift::kDuration : Shift::kStart, -step);
      return true;
    case kRight:
      ShiftSelectedNotes(alternate ? Shift::kDuration : Shift::kStart, step);
      return true;
    case kUp:
      if (alternate) ShiftSelectedNotes(Shift::kKey, 1.0);
      return true;
    case kDown:
      if (alternate) ShiftSelectedNotes(Shift::kKey, -1.0);
      return true;
    case kDelete:
      if (!alternate) {
        DeleteSelectedNotes();
      } else if (VApplication::ConfirmOKCancel("Delete all notes: Are you sure?")) {
        DeleteAllNotes();
      }
      return true;
    case kErase:
      // Erase mode lasts while the key is held: OnKeyUp sets it back to 0, and until then the
      // mouse handlers remove notes instead of grabbing them.
      m_eraseMode = 2;
      return true;
    case 107:
    case 109:
      return true;
    default:
      return false;
  }
}

bool CtrlPatternEditor::OnKeyUp(int32_t keyCode, uint32_t) {
  if (keyCode == kDelete) {
    DeleteSelectedNotes();
    return true;
  }
  if (keyCode == kErase) {
    m_eraseMode = 0;
    return true;
  }
  return false;
}

void CtrlPatternEditor::ShiftSelectedNotes(Shift what, double delta) {
  for (int32_t i = 0; i < m_selection->Count(); ++i) {
    VNote* note = m_selection->At(i);
    if (note == nullptr) continue;
    switch (what) {
      case Shift::kStart:
        note->time += delta;
        break;
      case Shift::kDuration:
        if (note->type == VNote::noteDur || note->type == VNote::noteHit) {
          note->duration = note->GetDuration() + delta;
        }
        break;
      case Shift::kKey:
        if ((note->type & VNote::kKeyedTypes) != 0) {
          // Drops any fraction and stops at key 0: 60.5 shifted up by one becomes 61.
          note->key = std::max(std::trunc(note->key + delta), 0.0);
        }
        break;
    }
  }
  RedrawGridAndVelocityLane();
}

void CtrlPatternEditor::DeleteSelectedNotes() {
  if (m_pattern != nullptr) {
    for (int32_t i = 0; i < m_selection->Count(); ++i) {
      // The pattern's notes are removed while the selection stays intact, so the index loop is
      // valid; the selection is emptied afterwards.
      m_pattern->notes->RemoveObject(m_selection->At(i));
    }
  }
  m_selection->RemoveAllObjects();
  RedrawGridAndVelocityLane();
  EndNoteDrag();
}

void CtrlPatternEditor::DeleteAllNotes() {
  if (m_pattern == nullptr) return;
  m_pattern->RemoveAllNotes();
  // The pattern is already empty here; this call clears the selection, repaints and drops the
  // current note, which would otherwise refer to removed notes.
  DeleteSelectedNotes();
}

// --- drawing ---

void CtrlPatternEditor::Draw(VCtrl::IGraphicsContext* context) {
  // A pending band is drawn alone and the pass ends there. Saving it in m_previousBand is what
  // tells OnMouseUp which area was last shown.
  if (m_bandRedraw) {
    context->FrameRect(m_band, *VColour::GreyColour(), 0);
    m_previousBand = m_band;
    m_bandRedraw = false;
    return;
  }
  const VColour& black = *VColour::BlackColour();
  context->FillRect(m_grid, *VColour::WhiteColour());
  if (IsFocus()) context->FrameRect(0, 0, m_width - 1, m_height, VColour(255, 0, 0, 255), 0);
  context->DrawText(2, m_lane.y + 20, "CC", black);
  context->DrawText(2, m_lane.y + 40, "Vel=128", black);
  context->DrawText(70, 3, "Quan", black);
  context->DrawText(170, 3, "Zoom Notes", black);

  const int32_t columns = Columns();
  if (columns > 0 && m_divisions > 0) {
    for (int32_t i = 0; i < columns; ++i) {
      const int32_t x = m_grid.x + static_cast<int32_t>(int64_t{i} * m_grid.width / columns);
      const bool bar = i % static_cast<int32_t>(m_divisions) == 0;
      if (i > 0) {
        context->DrawLine(x, m_grid.y + 1, x, m_grid.y + m_grid.height - 1,
                          Named(bar ? kGridEmphasis : kGridNormal), 0);
      }
      if (bar) {
        char number[24];
        // Bars are numbered from 1: at 4 divisions and scroll 2, column 4 is labelled 1 + 2 + 1 =
        // 4.
        VFoundation::VSPrintf(
            number, sizeof(number), "%li",
            static_cast<long>(TruncToPixel(i / static_cast<double>(m_divisions) + m_scroll + 1.0)));
        context->DrawText(x + 1, m_grid.y + 1, number, Named(kGridText));
      }
    }
  }

  const auto rows = static_cast<int32_t>(m_rows);
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t key = m_topKey - r;
    const int32_t y0 = static_cast<int32_t>(int64_t{r} * m_grid.height / rows) + m_grid.y + 1;
    const int32_t next = static_cast<int32_t>(int64_t{r + 1} * m_grid.height / rows);
    const int32_t here = static_cast<int32_t>(int64_t{r} * m_grid.height / rows);
    const bool blackKey = key >= 0 && VMusic::IsBlackKey(static_cast<uint32_t>(key));
    // The height comes from the difference between two cut row edges, so rows of uneven height
    // still line up with the grid. The 2 pixels taken off leave a gap between the keys.
    context->FillRect(m_grid.x - 10, y0, 8, next - here - 2,
                      blackKey ? black : *VColour::WhiteColour());
    if (r > 0) {
      // The line at the top of a row parts it from the key above. When that key is a multiple of
      // 12, a C, the line marks an octave and gets its own colour, as between 47 and 48.
      context->DrawLine(
          m_grid.x + 1, y0, m_grid.x + m_grid.width - 1, y0,
          (key + 1) % 12 == 0 ? *VColour::LightGreyColour() : VColour(221, 221, 221, 255), 0);
    }
  }

  context->FillRect(m_lane, *VColour::WhiteColour());
  if (m_pattern == nullptr) return;
  // Held until Draw returns, so the count read next and the indices stay valid against changes
  // made under the same lock.
  VFoundation::VScopedLock hold(m_pattern->notes->GetLock());
  const int32_t count = m_pattern->notes->Count();
  const int32_t laneBottom = m_lane.y + m_lane.height;
  const VNote* previous = nullptr;
  auto laneValue = [this](const VNote* note) {
    return m_laneController == kVelocityLane ? static_cast<double>(note->velocity) : note->key;
  };
  auto barHeight = [&](const VNote* note) {
    // At least one pixel high, so a value of 0 still shows a bar.
    return std::max(TruncToPixel(laneValue(note) * (m_lane.height - 4) / 127.0), 1);
  };
  for (int32_t i = 0; i < count; ++i) {
    const VNote* note = m_pattern->notes->At(i);
    if (!BelongsToLane(note)) continue;
    // A value lasts until the next one, so a bar can be drawn only when its follower is known; the
    // loop therefore runs one note behind. Two notes on the same pixel draw no bar for the first.
    if (previous != nullptr) {
      const int32_t x1 = XOfTime(previous->time), x2 = XOfTime(note->time);
      const int32_t h = barHeight(previous);
      if (x1 != x2 && x1 > 0 && x2 > 0) {
        context->FillRect(x1 + 1, laneBottom - h - 2, x2 - x1 - 2, h, Named(kMidiCCBar));
      }
    }
    previous = note;
  }
  // The last value has no follower, so its bar runs to the right edge of the lane.
  if (previous != nullptr) {
    const int32_t x1 = XOfTime(previous->time);
    const int32_t h = barHeight(previous);
    context->FillRect(x1 + 1, laneBottom - h - 2, m_lane.x + m_lane.width - 2 - x1, h,
                      Named(kMidiCCBar));
  }

  // Each block is an eighth of a bar wide whatever the note's duration: 10 pixels for a grid 640
  // wide showing 8 bars.
  const int32_t noteWidth =
      m_visibleBars > 0.0f ? TruncToPixel(m_grid.width * 0.125 / m_visibleBars) : 0;
  const int32_t noteHeight = rows > 0 ? m_grid.height / rows - 1 : 0;
  for (int32_t i = 0; i < count; ++i) {
    VNote* note = m_pattern->notes->At(i);
    if (note == nullptr || (note->type != VNote::noteDur && note->type != VNote::noteOn)) continue;
    const int32_t row = m_topKey - TruncToPixel(note->key);
    if (!(row > 0 && row < rows)) continue;
    const int32_t x = XOfTime(note->time);
    const int32_t y = RowTopOfKey(note->key);
    const int32_t w = noteWidth;
    context->FillRect(x, y, w, noteHeight, Named(kNoteBackground));
    // The current note is highlighted even when it is not in the selection.
    const bool selected = note == m_currentNote || IsSelected(note);
    context->FillRect(x + 1, y + 1, w / 4, noteHeight - 2,
                      Named(selected ? kNoteSelected : kNoteUnselected));
    // The middle half of the block works as a velocity meter: in a block 40 wide, velocity 64
    // fills 20 * 64 / 127, about 10 pixels.
    context->FillRect(x + 1 + w / 4, y + 1,
                      TruncToPixel((w / 2) * static_cast<double>(note->velocity) / 127.0),
                      noteHeight - 2, Named(kNoteVelocity));
    context->FillRect(x + 1 + w / 4 + w / 2, y + 1, w / 4, noteHeight - 2, Named(kNoteTail));
  }
}

}  // namespace VCtrlView
