/*
 * Derives the notes of a destination pattern from a source pattern by transposing them, filtering
 * them by key or limiting their durations. Each Process walks the source, works on copies made by
 * VNote::Copy and appends them to what the destination already holds. Autosort is switched off
 * during the filling, so that one sort at the end replaces a sort per note. Source and destination
 * may be the same pattern, and each processor has its own way of not disturbing the array it is
 * walking. The filter keeps a scratch array between calls, so one filter must not process on two
 * threads at once.
 */
#include "foundation/music/pattern_processor.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/core/ai_file_interface.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/exception.h"

namespace VMusic {

using VFoundation::IAIFile;
using VFoundation::VObject;
using VFoundation::VScopedLock;

VIMPLEMENT_CLASS(VPatternProcessor, VFoundation::VObject)
VIMPLEMENT_CLASS(VPatternTransposer, VPatternProcessor)
VIMPLEMENT_CLASS(VNoteFilter, VPatternProcessor)
VIMPLEMENT_CLASS(VNoteDurationLimiter, VPatternProcessor)

namespace {

bool IsKeyed(const VNote* note) { return (note->type & VNote::kKeyedTypes) != 0; }

// A double stored as 8 bytes in the stream's byte order.
double StoredDouble(const uint8_t* bytes, bool littleEndian) {
  uint64_t bits;
  std::memcpy(&bits, bytes, sizeof bits);
  // Swaps when the two orders differ: a little-endian stream on a big-endian host compares true
  // with true, a big-endian stream on a little-endian host false with false.
  if (littleEndian == VFoundation::VHostIsBigEndian()) bits = VFoundation::VSwapBytes64(bits);
  return std::bit_cast<double>(bits);
}

// Exception id for a failure that was not a VException.
constexpr int32_t kUnknownFailure = 4;

}  // namespace

// ---------------------------------------------------------------------------------------
// VPatternProcessor

VPatternProcessor::VPatternProcessor(VFoundation::VClass* cls)
    : VObject(cls != nullptr ? cls : GetClass()) {}

VPatternProcessor::~VPatternProcessor() = default;

bool VPatternProcessor::SerializeBinary(IAIFile* file) { return VObject::SerializeBinary(file); }

// The base does nothing and leaves the destination untouched; derived processors override it.
void VPatternProcessor::Process(VPattern*, VPattern*, bool) {}

// ---------------------------------------------------------------------------------------
// VPatternTransposer

VPatternTransposer::VPatternTransposer(VFoundation::VClass* cls)
    : VPatternProcessor(cls != nullptr ? cls : GetClass()), transpose(0) {}

VPatternTransposer::~VPatternTransposer() = default;

void VPatternTransposer::Process(VPattern* source, VPattern* destination, bool) {
  if (source == nullptr || destination == nullptr) return;
  // The copies are made first and added afterwards, so that a pattern transposed into itself
  // is never appended to while it is walked.
  std::vector<VNote*> copies;
  {
    // Held only while copying; the inner block ends it before the destination is changed.
    VScopedLock hold(source->notes->GetLock());
    const int32_t count = source->notes->Count();
    copies.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      VNote* note = source->notes->At(i);
      if (note == nullptr) continue;
      auto* copy = static_cast<VNote*>(note->Copy());
      if (copy == nullptr) continue;  // noteInfo notes are not carried over
      // No clamping: a key may leave 0 to 127, and transposing back brings the note back.
      if (IsKeyed(note)) copy->key = note->key + transpose;
      copies.push_back(copy);
    }
  }
  const bool sortAfter = destination->autoSort;
  destination->autoSort = false;
  // Cleared only now that the copies exist. Noteinfo notes have no copy, so transposing in place
  // removes them.
  if (source == destination) destination->RemoveAllNotes();
  for (VNote* copy : copies) {
    destination->AddNote(copy);
    // The destination has retained the note, so the reference from Copy is given up.
    copy->Release();
  }
  // One sort at the end leaves the destination as a sort after every add would.
  if (sortAfter) destination->SetAutoSort(true);
}

// ---------------------------------------------------------------------------------------
// VNoteFilter

VNoteFilter::VNoteFilter(VFoundation::VClass* cls)
    : VPatternProcessor(cls != nullptr ? cls : GetClass()),
      keyBits(kKeyCount),
      scratch(new VFoundation::VObjectArrayTmpl<VNote>()) {
  // Every key passes at first. Process reads only this table and the stored form only keyBits, so
  // a change to one has to be made in the other too.
  for (uint8_t& enabled : keyEnabled) enabled = 1;
  keyBits.SetAllBits();
}

VNoteFilter::~VNoteFilter() { scratch->Release(); }

void VNoteFilter::KeyTableFromBits() {
  for (int32_t k = 0; k < kKeyCount; ++k) {
    keyEnabled[k] = keyBits.GetBit(static_cast<uint32_t>(k)) ? 1 : 0;
  }
}

bool VNoteFilter::SerializeBinary(IAIFile* file) {
  const bool result = keyBits.SerializeBinary(file);
  // After a read the table is rebuilt even if the result is false, so that it always agrees with
  // what the bits now hold.
  if (file != nullptr && !file->IsWriting()) KeyTableFromBits();
  return result;
}

bool VNoteFilter::SerializeBinaryFixed(IAIFile* file) {
  const bool result = keyBits.SerializeBinaryFixed(file);
  if (file != nullptr && !file->IsWriting()) KeyTableFromBits();
  return result;
}

void VNoteFilter::Process(VPattern* source, VPattern* destination, bool lock) {
  if (source == nullptr || destination == nullptr) return;
  const bool inPlace = source == destination;
  // Without `lock` the walk and the appends to another pattern take no lock, so the caller must
  // keep other threads away from both patterns.
  VScopedLock hold(lock ? source->notes->GetLock() : nullptr);
  scratch->RemoveAllObjects();
  destination->autoSort = false;
  const int32_t count = source->notes->Count();
  for (int32_t i = 0; i < count; ++i) {
    VNote* note = source->notes->At(i);
    if (note == nullptr) continue;
    // Controller changes pass whatever the key table says; noteHit and noteInfo notes never pass.
    bool passes = note->type == VNote::noteUpdate;
    if (IsKeyed(note)) {
      // A key outside 0 to 127 has no entry in the table and never passes.
      const int32_t index = MidiKeyIndex(note->key);
      // The index is checked first because it may be -1. Key 60.7 uses entry 60, while key 128 has
      // none.
      passes = index >= 0 && keyEnabled[index] != 0;
    }
    if (!passes) continue;
    VObject* copy = note->Copy();
    if (copy == nullptr) continue;
    if (inPlace) {
      // In place, the survivors wait in scratch so that the array being walked does not grow.
      scratch->AddObject(copy);
    } else if (lock) {
      destination->notes->AddObject(copy);
    } else {
      destination->notes->AddObjectUnlocked(copy);
    }
    copy->Release();
  }
  if (inPlace) {
    // The old notes go before the survivors come in, and scratch is emptied afterwards so that it
    // does not keep them alive until the next run.
    destination->RemoveAllNotes();
    destination->AddNotes(scratch);
    scratch->RemoveAllObjects();
  }
  // Sorts once, and leaves autosort on even if it was off before.
  destination->SetAutoSort(true);
}

// ---------------------------------------------------------------------------------------
// VNoteDurationLimiter

VNoteDurationLimiter::VNoteDurationLimiter(VFoundation::VClass* cls)
    : VPatternProcessor(cls != nullptr ? cls : GetClass()),
      minDuration(0.0),
      maxDuration(999999999.0) {}

VNoteDurationLimiter::~VNoteDurationLimiter() = default;

bool VNoteDurationLimiter::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    *file << minDuration << maxDuration;
    return true;
  }
  if (!file->IsReading()) return false;
  // Both values are read whole before either is taken: a short stored form (or one that
  // holds no numbers) fails and leaves the limiter as it was, instead of limiting every
  // duration to 0.
  uint8_t bytes[16];
  if (!file->Read(bytes, static_cast<int32_t>(sizeof bytes))) return false;
  const double minimum = StoredDouble(bytes, file->IsLittleEndian());
  const double maximum = StoredDouble(bytes + 8, file->IsLittleEndian());
  // Comparisons with NaN are false, so a NaN limit would silently stop limiting.
  if (std::isnan(minimum) || std::isnan(maximum)) return false;
  minDuration = minimum;
  maxDuration = maximum;
  return true;
}

void VNoteDurationLimiter::Process(VPattern* source, VPattern* destination, bool) {
  if (source == nullptr || destination == nullptr) return;
  const bool inPlace = source == destination;
  try {
    // Declared inside the try block, so the source lock is already released when a handler below
    // runs.
    VScopedLock hold(source->notes->GetLock());
    if (!inPlace) destination->autoSort = false;
    const int32_t count = source->notes->Count();
    for (int32_t i = 0; i < count; ++i) {
      VNote* note = source->notes->At(i);
      if (note == nullptr) continue;
      // In place the notes themselves are changed, so anyone else holding one sees the new
      // duration.
      VNote* target = inPlace ? note : static_cast<VNote*>(note->Copy());
      if (target == nullptr) continue;
      // The type test protects noteUpdates, whose controller number lies in the same storage as
      // the duration.
      if (target->type == VNote::noteDur) {
        const double d = target->duration;
        if (d > maxDuration) target->duration = maxDuration;
        // Both tests use the original duration and the minimum comes last, so it wins if the
        // limits cross: with minimum 2 and maximum 1, a duration of 1.5 becomes first 1, then 2.
        if (minDuration > d) target->duration = minDuration;
      }
      if (!inPlace) {
        destination->notes->AddObject(target);
        target->Release();
      }
    }
    // In place no sort is needed, since start times and types do not change.
    if (!inPlace) destination->SetAutoSort(true);
  } catch (const VFoundation::VException& failure) {
    // A failure can leave the destination partly filled; autosort goes back on so that later adds
    // sort again.
    destination->SetAutoSort(true);
    throw VFoundation::VException(failure);
  } catch (...) {
    destination->SetAutoSort(true);
    throw VFoundation::VException(kUnknownFailure);
  }
}

}  // namespace VMusic
