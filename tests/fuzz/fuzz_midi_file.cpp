// Fuzz target for the MIDI file reader. Each input is read as a whole MIDI file; every
// pattern of the score it gives is then described, copied and run through the pattern
// processors, so that whatever the reader builds is also safe to use.
#include <cstddef>
#include <cstdint>

#include "foundation/core/string.h"
#include "foundation/library/foundation_library.h"
#include "foundation/music/midi_file.h"
#include "foundation/music/music_library.h"
#include "foundation/music/note.h"
#include "foundation/music/pattern_processor.h"
#include "foundation/music/score.h"

using namespace VMusic;

namespace {

void Exercise(VPattern* pattern) {
  for (int32_t i = 0; i < pattern->notes->Count(); ++i) {
    (void)pattern->notes->At(i)->Description();
  }
  VPattern* copy = pattern->CopyPattern(true);

  VPatternTransposer* transposer = new VPatternTransposer();
  transposer->transpose = 12;
  transposer->Process(pattern, copy, true);
  transposer->transpose = -24;
  transposer->Process(copy, copy, true);
  transposer->Release();

  VNoteFilter* filter = new VNoteFilter();
  filter->Process(copy, copy, true);
  filter->Release();

  VNoteDurationLimiter* limiter = new VNoteDurationLimiter();
  limiter->minDuration = 0.25;
  limiter->maxDuration = 2.0;
  limiter->Process(copy, copy, false);
  limiter->Release();

  (void)copy->FindNote(60, 1.0);
  (void)copy->CountNotes(VNote::noteDur);
  copy->Release();
}

// Empties the pools between inputs, so that leak detection sees every object an input made.
void EmptyPools() {
  VPattern::ReleasePool();
  VNote::ReleasePool();
  VFoundation::VString::DrainPool();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The libraries' shared objects and class records are made once, before the first input,
  // so that what an input leaves behind stands out to leak detection.
  static const bool kStarted = [] {
    VFoundation::InitializeLibrary();
    VMusic::InitializeLibrary();
    VMidiFile::GetClass();
    VTimeSignature::GetClass();
    return true;
  }();
  (void)kStarted;
  VMidiFile* reader = new VMidiFile();
  VScore* score = reader->LoadScoreFromBytes(data, size);
  reader->Release();
  if (score == nullptr) {
    EmptyPools();
    return 0;
  }
  for (int32_t p = 0; p < score->PartCount(); ++p) {
    VPart* part = score->PartAtIndex(p);
    for (int32_t k = 0; k < part->patterns->Count(); ++k) Exercise(part->patterns->At(k));
  }
  score->Release();
  EmptyPools();
  return 0;
}
