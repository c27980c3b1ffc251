/*
 * Draws a score as simple staff notation and takes a dropped MIDI file as the new score. The score
 * is kept as the view's content: OnDropFiles puts it there and GetScore reads it back for drawing.
 * Draw gives a row to a part whose first pattern has notes, and DrawPart turns that row into
 * pixels for the staff, label, time signature, notes and bar lines. Notes and bar lines are spaced
 * by separate sums from the same quarters per bar, so a change of horizontal spacing has to be
 * made in both.
 */
#include "gui/views/music/score_view.h"

#include <cmath>

#include "foundation/core/string.h"
#include "foundation/core/types.h"
#include "foundation/io/file_manager.h"
#include "foundation/media/colour.h"
#include "foundation/music/midi_file.h"
#include "foundation/music/note.h"
#include "foundation/music/score.h"
#include "gui/toolkit/graphics_context.h"

namespace VCtrlView {

using VFoundation::VColour;
using VMusic::VNote;

VIMPLEMENT_CLASS(CtrlScoreViewStyle, VCtrl::CtrlStyle)

CtrlScoreViewStyle::CtrlScoreViewStyle(VFoundation::VClass* cls)
    : CtrlStyle(cls ? cls : GetClass(), 0) {}

VIMPLEMENT_CLASS(CtrlScoreView, VCtrl::CtrlView)

CtrlScoreView::CtrlScoreView(VFoundation::VClass* cls)
    : CtrlView(cls ? cls : GetClass(), nullptr) {}

CtrlScoreView::~CtrlScoreView() = default;

VMusic::VScore* CtrlScoreView::GetScore() const {
  VFoundation::VObject* content = GetContent();
  // The content can be an object of another class, so it is checked before the cast; null stands
  // for no score.
  if (content == nullptr || !content->IsKindOfClass(VMusic::VScore::GetClass())) return nullptr;
  return static_cast<VMusic::VScore*>(content);
}

bool CtrlScoreView::OnDropFiles(const VFoundation::SPoint&, uint32_t, VFoundation::VObject* data,
                                int32_t) {
  if (data == nullptr || !data->IsKindOfClass(VFoundation::VString::GetClass())) return false;
  const auto* path = static_cast<VFoundation::VString*>(data);
  if (!VFoundation::VFileManager::FileExistsAtPath(path->CString())) return false;
  if (!path->HasPathExtension("mid", true)) return false;
  VFoundation::VOwned<VMusic::VMidiFile> reader(new VMusic::VMidiFile());
  VMusic::VScore* score = reader->LoadScore(path->CString());
  if (score == nullptr) return false;
  // The reference from LoadScore is given up only after the content is set.
  SetContent(score);
  score->Release();
  Invalidate();
  return true;
}

void CtrlScoreView::Draw(VCtrl::IGraphicsContext* context) {
  context->FillRect(0, 0, m_width, m_height, *VColour::WhiteColour());
  DrawChildren(context, 0, kMaxZOrder);
  // Held by a reference so that the score outlives the loop over its parts.
  VFoundation::VObjectRef<VMusic::VScore> score(GetScore());
  if (score.Get() == nullptr) return;
  int32_t row = 0;
  for (int32_t i = 0; i < score->PartCount(); ++i) {
    VMusic::VPart* part = score->PartAtIndex(i);
    if (part == nullptr || part->patterns == nullptr || part->patterns->Count() < 1) continue;
    VMusic::VPattern* pattern = part->patterns->At(0);
    if (pattern == nullptr || pattern->CountNotes(-1) < 1) continue;
    // The row advances only for parts that are drawn: if the second of three parts is empty, the
    // third lands on row 1.
    DrawPart(context, row++, part);
  }
}

void CtrlScoreView::DrawPart(VCtrl::IGraphicsContext* context, int32_t row, VMusic::VPart* part) {
  if (part == nullptr) return;
  const VColour& black = *VColour::BlackColour();
  // Row 1 starts at 64 + 20 = 84, and its five lines lie at 84, 93, 102, 111 and 120.
  const int32_t y0 = row * kRowHeight + kStaffTop;
  for (int32_t j = 0; j < 5; ++j) context->DrawLine(10, y0 + 9 * j, m_width, y0 + 9 * j, black, 0);
  context->DrawLine(10, kStaffTop + (row >= 1 ? 27 * (row - 1) : 0), 10, y0 + 36, black, 0);

  char label[64];
  if (part->name != nullptr && !part->name->IsEmpty()) {
    context->DrawText(10, y0 - 12, part->name->CString(), black);
  } else {
    VFoundation::VSPrintf(label, sizeof(label), "Part %i", row);
    context->DrawText(10, y0 - 12, label, black);
  }

  double quartersPerBar = 4.0;
  if (VMusic::VScore* score = GetScore()) {
    const int32_t numerator = score->timeSignature.numerator;
    const int32_t denominator = score->timeSignature.denominator;
    char text[12];
    VFoundation::VSPrintf(text, sizeof(text), "%d", numerator);
    context->DrawText(15, static_cast<int32_t>(y0 + 4.5), text, black);
    VFoundation::VSPrintf(text, sizeof(text), "%d", denominator);
    context->DrawText(15, static_cast<int32_t>(y0 + 22.5), text, black);
    // A 6/8 bar holds 6 * 4 / 8 = 3 quarters. A denominator below 1 counts as 4, which avoids a
    // division by zero.
    quartersPerBar = numerator * 4.0 / (denominator < 1 ? 4 : denominator);
  }

  VMusic::VPattern* pattern =
      part->patterns != nullptr && part->patterns->Count() > 0 ? part->patterns->At(0) : nullptr;
  const int32_t count = pattern != nullptr ? pattern->CountNotes(-1) : 0;
  // Diatonic step and sharp of each pitch class.
  static constexpr int32_t kSteps[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
  static constexpr bool kSharps[12] = {false, true,  false, true,  false, false,
                                       true,  false, true,  false, true,  false};
  for (int32_t i = 0; i < count; ++i) {
    const VNote* note = pattern->notes->At(i);
    if (note == nullptr) continue;
    const int32_t key = VMusic::MidiKeyIndex(note->key);
    if (key < 0 || !std::isfinite(note->time)) continue;
    const double bar = quartersPerBar > 0.0
                           ? std::floor(std::trunc(note->time * 12.0) / 12.0 / quartersPerBar)
                           : 0.0;
    // In 4/4 a note at quarter 4 is in bar 1 and lands at 10 + 256 + 30 = 296, five pixels right
    // of the first bar line at 291.
    const double xTime = 10.0 * bar + note->time * kPixelsPerQuarter + 30.0;
    // Keeps the value within what the cast to int32_t can hold; beyond that the cast is undefined.
    if (!(xTime > -1.0e6 && xTime < 1.0e6)) continue;
    const int32_t x = static_cast<int32_t>(xTime);
    const int32_t octave = key / 12;
    const int32_t pitch = key % 12;
    // One diatonic step is 4.5 pixels, half the line spacing, and higher notes have a smaller y.
    // Key 45 is octave 3, step 5: (30 - 21 - 5) * 9 / 2 = 18 pixels below y0.
    const int32_t y = ((30 - 7 * octave - kSteps[pitch]) * 9) / 2 + y0;
    if (key > 56) context->DrawLine(x - 2, y0 - 9, x + 10, y0 - 9, black, 0);
    if (key >= 58) context->DrawLine(x - 2, y0 - 18, x + 10, y0 - 18, black, 0);
    if (key < 38) context->DrawLine(x - 2, y0 + 46, x + 10, y0 + 46, black, 0);
    if (key < 36) context->DrawLine(x - 2, y0 + 55, x + 10, y0 + 55, black, 0);
    const double duration = note->GetDuration();
    const bool timed = note->type == VNote::noteDur;
    // A timed note has an open head from 2 quarters on and no stem from 4 on; other note types are
    // filled and stemmed whatever their duration.
    if (timed && duration >= 2.0) {
      context->FrameEllipse(x, y, 9, 9, black, 0);
    } else {
      context->FillEllipse(x, y, 9, 9, black);
    }
    if (!(timed && duration >= 4.0)) context->DrawLine(x + 8, y + 4, x + 8, y - 32, black, 0);
    if (kSharps[pitch]) context->DrawText(x - 5, y - 2, "#", black);
  }

  const int32_t barWidth = static_cast<int32_t>(quartersPerBar * kPixelsPerQuarter);
  // A bar narrower than a pixel would never reach the edge.
  if (barWidth + 10 <= 0) return;
  for (int32_t x = barWidth + 35; x < m_width; x += barWidth + 10) {
    context->DrawLine(x, y0, x, y0 + 37, black, 0);
  }
}

}  // namespace VCtrlView
