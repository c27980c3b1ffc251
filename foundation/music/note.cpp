/*
 * Implements notes and patterns as retained objects that are recycled instead of destroyed. The
 * last Release pushes an instance into its class's pool, New pops it and resets it, and
 * ReleasePool destroys what is waiting; the `pooled` flag tells these two kinds of last reference
 * apart. A pattern holds its notes in a lockable array and keeps them in CompareByTime order while
 * autoSort is on. Copies go through VNote::Copy, which answers null for a noteInfo, so whoever
 * copies notes has to skip nulls. Note pointers handed out by the searches are not retained for
 * the caller.
 */
#include "foundation/music/note.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/containers/ring_buffer.h"
#include "foundation/core/ai_file_interface.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/types.h"

namespace VMusic {

using VFoundation::IAIFile;
using VFoundation::VObject;
using VFoundation::VObjectRingBuffer;
using VFoundation::VScopedLock;
using VFoundation::VString;

// VNote supplies its own Create, so that a note made through its class record comes from the pool
// as well.
VIMPLEMENT_CLASS_GETTER(VNote, "VNote", VFoundation::VObject, nullptr, nullptr)
VObject* VNote::Create() { return New(); }

VIMPLEMENT_CLASS(VTimeSignature, VFoundation::VObject)

VIMPLEMENT_CLASS(VPattern, VFoundation::VObject)

std::atomic<VObjectRingBuffer*> VNote::s_pool{nullptr};
std::atomic<VObjectRingBuffer*> VPattern::s_pool{nullptr};

namespace {

// The pool in `slot`, made on first use. Two threads racing to make it keep the first one.
VObjectRingBuffer* PoolFor(std::atomic<VObjectRingBuffer*>& slot, int32_t capacity) {
  // Acquire pairs with the release half of the exchange below, so a thread that sees the pointer
  // also sees a fully built pool.
  VObjectRingBuffer* pool = slot.load(std::memory_order_acquire);
  if (pool != nullptr) return pool;
  auto* fresh = new (std::nothrow) VObjectRingBuffer(capacity);
  if (fresh == nullptr) return nullptr;
  // On failure the exchange writes the pool that won the race into `pool`; the fresh one is
  // dropped and the winner returned.
  if (slot.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) return fresh;
  fresh->Release();
  return pool;
}

void FreePool(std::atomic<VObjectRingBuffer*>& slot) {
  // The slot is emptied in one step before anything is freed, so that two callers cannot free the
  // same pool and New no longer finds it. A later Release simply makes a new pool.
  VObjectRingBuffer* pool = slot.exchange(nullptr, std::memory_order_acq_rel);
  if (pool == nullptr) return;
  // Each pooled object gets its final Release here. Its `pooled` flag is still set, so it is
  // destroyed and not pushed into a pool again.
  pool->Clear();
  pool->Release();
}

int32_t PoolCountOf(const std::atomic<VObjectRingBuffer*>& slot) {
  VObjectRingBuffer* pool = slot.load(std::memory_order_acquire);
  return pool != nullptr ? pool->Count() : 0;
}

bool IsLastReference(const VObject* object) {
  // Only the masked bits are the count; any other bits in the value must not spoil the comparison
  // with 1.
  return (object->GetRetainCount() & VFoundation::kVRetainCountMask) == 1;
}

// Rank of a type among notes of one time: noteOff first, then the note types, then
// noteUpdate, then noteInfo.
int SameTimeRank(int32_t type) {
  // CompareByTime treats ranks 0 and 1 as equal, so only ranks 2 and 3 move a note behind others
  // of its time. An unknown type ranks with the note types.
  switch (type) {
    case VNote::noteOff:
      return 0;
    case VNote::noteUpdate:
      return 2;
    case VNote::noteInfo:
      return 3;
    default:
      return 1;
  }
}

// Largest note count a stored pattern may claim. Stored notes have no bytes of their own, so
// the count cannot be checked against the data; a larger count is refused.
constexpr uint32_t kMaxStoredNotes = 65536;

}  // namespace

// ---------------------------------------------------------------------------------------
// VNote

VNote::VNote()
    : VObject(GetClass()),
      time(0.0),
      number1(0),
      number2(0),
      number3(0),
      duration(0.0),
      key(0.0),
      velocity(0.0f),
      type(noteDur),
      pooled(false) {}

VNote::VNote(double time, double duration, double key, float velocity) : VNote() {
  this->time = time;
  this->duration = duration;
  this->key = key;
  this->velocity = velocity;
}

// The result stays a noteDur whatever the other is: copying a noteOn of key 60 gives a noteDur of
// key 60 with duration 0. GetDuration is used because only a noteDur has a meaningful duration. To
// keep the type, use assignment or Copy.
VNote::VNote(const VNote& other) : VNote() {
  time = other.time;
  if ((other.type & kKeyedTypes) != 0) {
    key = other.key;
    velocity = other.velocity;
    duration = other.GetDuration();
  }
}

VNote& VNote::operator=(const VNote& other) {
  // This guard matters for a noteUpdate: assigned to itself, it would clear the shared storage
  // first and then read its controller number back as 0.
  if (this == &other) return *this;
  type = other.type;
  time = other.time;
  // Fields that do not belong to the type keep this note's old values, and `pooled` is never taken
  // over, since it describes the instance and not the music. A noteInfo or unknown type takes only
  // type and time.
  switch (type) {
    case noteDur:
      velocity = other.velocity;
      duration = other.duration;
      number1 = other.number1;
      key = other.key;
      break;
    case noteOn:
    case noteOff:
      key = other.key;
      velocity = other.velocity;
      number1 = other.number1;
      break;
    case noteUpdate:
      number1 = other.number1;
      duration = 0.0;  // clears the upper half of the shared storage
      controller = other.controller;
      key = other.key;
      break;
    case noteHit:
      velocity = other.velocity;
      number1 = other.number1;
      number2 = other.number2;
      number3 = other.number3;
      duration = 0.0;
      break;
    default:
      break;
  }
  return *this;
}

VNote::~VNote() = default;

void VNote::ResetToDefault() {
  time = 0.0;
  number1 = number2 = number3 = 0;
  duration = 0.0;
  key = 0.0;
  velocity = 0.0f;
  type = noteDur;
  // Cleared so that the next last Release can pool the note again.
  pooled = false;
}

int32_t VNote::Release() {
  // The pool takes its own reference in Push, so the Release below only drops the caller's and the
  // note lives on with a count of 1. If there is no pool or it is full, that same Release destroys
  // the note.
  if (IsLastReference(this) && !pooled) {
    VObjectRingBuffer* pool = PoolFor(s_pool, kPoolSize);
    if (pool != nullptr && pool->Push(this)) pooled = true;
  }
  return VObject::Release();
}

VNote* VNote::New() {
  // New only looks for a pool and never makes one; until the first note has been released, every
  // note comes from the heap. The popped reference passes to the caller.
  if (VObjectRingBuffer* pool = s_pool.load(std::memory_order_acquire)) {
    VObject* object = nullptr;
    if (pool->Pop(&object) && object != nullptr) {
      auto* note = static_cast<VNote*>(object);
      note->ResetToDefault();
      return note;
    }
  }
  return new VNote();
}

VNote* VNote::SetNoteUpdate(double time, int32_t controller, double value) {
  VNote* note = New();
  note->type = noteUpdate;
  note->time = time;
  // Clears all 8 bytes of the shared storage before the 4-byte controller number goes in; the
  // other way round the number would be lost.
  note->duration = 0.0;
  note->controller = controller;
  note->key = value;
  return note;
}

void VNote::SetNoteDur(double time, double key, double duration, float velocity, int32_t number1) {
  type = noteDur;
  this->time = time;
  this->key = key;
  this->duration = duration;
  this->velocity = velocity;
  this->number1 = number1;
}

VObject* VNote::Copy() {
  switch (type) {
    case noteDur:
    case noteOn:
    case noteOff:
    case noteUpdate:
    case noteHit: {
      // Assignment into a pooled note keeps the type and number1, which the copy constructor would
      // drop. The caller owns the reference.
      VNote* copy = New();
      *copy = *this;
      return copy;
    }
    default:
      return nullptr;
  }
}

bool VNote::SerializeBinary(IAIFile*) { return true; }

VString VNote::Description() {
  VString text;
  // The key is shown truncated toward zero; out-of-range values are clamped before the
  // conversion so that it stays defined.
  const double clampedKey = std::isnan(key) ? 0.0 : std::clamp(key, -1e9, 1e9);
  const int keyNumber = static_cast<int>(clampedKey);
  switch (type) {
    case noteOn:
      text.Format("noteOn     [t:%.3f k:%03i v:%.3f]", time, keyNumber, velocity);
      break;
    case noteOff:
      text.Format("noteOff    [t:%.3f k:%03i v:%.3f]", time, keyNumber, velocity);
      break;
    case noteDur:
      text.Format("noteDur    [t:%.3f k:%03i v:%.3f d:%.3f]", time, keyNumber, velocity, duration);
      break;
    case noteUpdate:
      // The key field holds the controller's value here, so it is printed with its fraction and
      // not as a key number.
      text.Format("noteUpdate [t:%.3f cc:%03i cv:%.3f]", time, controller, key);
      break;
    case noteInfo:
      text.Format("noteInfo   [t:%.3f]", time);
      break;
    case noteHit:
      text.Format("noteHit    [t:%.3f n1:%03i n2:%03i n3:%03i v:%.3f d:%.3f]", time, number1,
                  number2, number3, velocity, 0.0);
      break;
    default:
      break;
  }
  return text;
}

int VNote::CompareByTime(const void* a, const void* b) {
  const VNote* first = *static_cast<VNote* const*>(a);
  const VNote* second = *static_cast<VNote* const*>(b);
  if (first == nullptr || second == nullptr) {
    // Gives 1 when only the first slot is null, -1 when only the second is and 0 when both are.
    return (first == nullptr) - (second == nullptr);
  }
  const bool firstNaN = std::isnan(first->time);
  const bool secondNaN = std::isnan(second->time);
  // A NaN is neither less nor greater than any number, so without this it would tie with every
  // time and break the consistent ordering that std::stable_sort requires.
  if (firstNaN || secondNaN) return static_cast<int>(firstNaN) - static_cast<int>(secondNaN);
  if (first->time < second->time) return -1;
  if (first->time > second->time) return 1;
  const int rankA = SameTimeRank(first->type);
  const int rankB = SameTimeRank(second->type);
  // Types that carry no order between them at one time (two noteDurs, a noteOn and a
  // noteOff) compare equal, as do two notes of one type.
  if (rankA == rankB || (rankA <= 1 && rankB <= 1)) return 0;
  // At time 1.0 a noteUpdate (2) against a noteOn (1) gives 1, so the note starts before the
  // controller change is met.
  return rankA < rankB ? -1 : 1;
}

void VNote::ReleasePool() { FreePool(s_pool); }

int32_t VNote::PoolCount() { return PoolCountOf(s_pool); }

// ---------------------------------------------------------------------------------------
// VTimeSignature

VTimeSignature::VTimeSignature(int32_t numerator, int32_t denominator)
    : VObject(GetClass()), numerator(numerator), denominator(denominator) {}

VTimeSignature::~VTimeSignature() = default;

// ---------------------------------------------------------------------------------------
// VPattern

VPattern::VPattern()
    : VObject(GetClass()),
      notes(new VFoundation::VObjectArrayTmpl<VNote>()),
      pooled(false),
      userValue(0),
      name(nullptr),
      autoSort(true),
      timeSignature(4, 4) {}

VPattern::~VPattern() {
  // Dropping the array releases its notes, and those that nothing else holds go to the note pool.
  notes->Release();
  if (name != nullptr) name->Release();
}

void VPattern::ResetToConstructed() {
  notes->RemoveAllObjects();
  pooled = false;
  userValue = 0;
  // The name is dropped here and not on the way into the pool, so a waiting pattern still holds
  // its old name.
  if (name != nullptr) name->Release();
  name = nullptr;
  autoSort = true;
  timeSignature.numerator = 4;
  timeSignature.denominator = 4;
}

int32_t VPattern::Release() {
  if (IsLastReference(this) && !pooled) {
    // The notes go, and so does the storage of their slots: a pooled pattern must not keep
    // the memory of the largest pattern it ever held.
    notes->Reset();
    VObjectRingBuffer* pool = PoolFor(s_pool, kPoolSize);
    if (pool != nullptr && pool->Push(this)) pooled = true;
  }
  return VObject::Release();
}

VPattern* VPattern::New() {
  if (VObjectRingBuffer* pool = s_pool.load(std::memory_order_acquire)) {
    VObject* object = nullptr;
    if (pool->Pop(&object) && object != nullptr) {
      auto* pattern = static_cast<VPattern*>(object);
      pattern->ResetToConstructed();
      return pattern;
    }
  }
  return new VPattern();
}

void VPattern::ReleasePool() { FreePool(s_pool); }

int32_t VPattern::PoolCount() { return PoolCountOf(s_pool); }

bool VPattern::AddNote(VNote* note) {
  const bool added = notes->AddObject(note);
  // Every add sorts the whole pattern, so code that adds many notes should clear autoSort first
  // and call SetAutoSort(true) once at the end.
  if (added && autoSort && notes->Count() >= 2) SortNotes();
  return added;
}

bool VPattern::AddNotes(VFoundation::VObjectContainer* container) {
  const bool added = notes->AddObjectsFromContainer(container);
  // Unlike AddNote, this sorts whatever the add answered.
  if (autoSort && notes->Count() >= 2) SortNotes();
  return added;
}

void VPattern::RemoveAllNotes() { notes->RemoveAllObjects(); }

void VPattern::SortNotes() {
  // VNoteFilter may already hold this lock when it sorts in place, so the lock must let one thread
  // take it twice.
  VScopedLock hold(notes->GetLock());
  const int32_t count = notes->Count();
  if (count < 2) return;
  VObject** slots = notes->GetObjects();
  // A stable sort keeps notes that compare equal in the order they were added.
  std::stable_sort(slots, slots + count, [](VObject* const& a, VObject* const& b) {
    // CompareByTime wants the addresses of the slots, not the notes themselves. Only pointers
    // move, so no retain count changes.
    return VNote::CompareByTime(&a, &b) < 0;
  });
}

void VPattern::SetAutoSort(bool on) {
  // Sorts only on the change from off to on; when autoSort is already on, the call does nothing.
  // That is why the processors clear the field before they fill a pattern.
  if (on && !autoSort && notes->Count() >= 2) SortNotes();
  autoSort = on;
}

int32_t VPattern::CountNotes(int32_t typeMask) {
  VScopedLock hold(notes->GetLock());
  // -1 also counts null entries, which every other mask leaves out. A mask of 6 counts noteOns and
  // noteOffs.
  if (typeMask == -1) return notes->Count();
  int32_t count = 0;
  for (int32_t i = 0; i < notes->Count(); ++i) {
    const VNote* note = notes->At(i);
    if (note != nullptr && (note->type & typeMask) != 0) ++count;
  }
  return count;
}

VNote* VPattern::FindNote(uint32_t key, double time) {
  VScopedLock hold(notes->GetLock());
  for (int32_t i = 0; i < notes->Count(); ++i) {
    VNote* note = notes->At(i);
    if (note == nullptr || note->type != VNote::noteDur) continue;
    // A note at 1.0 lasting 0.5 matches from 1.0 to 1.5, so at 1.5 it wins over one of the same
    // key starting there if it stands earlier. Keys must match exactly: a note at 60.5 is never
    // found.
    if (note->time <= time && note->time + note->duration >= time &&
        note->key == static_cast<double>(key)) {
      return note;
    }
  }
  return nullptr;
}

VNote* VPattern::FindNoteAtTime(double time, VNote* after) {
  VScopedLock hold(notes->GetLock());
  bool passedGiven = after == nullptr;
  for (int32_t i = 0; i < notes->Count(); ++i) {
    VNote* note = notes->At(i);
    if (note == nullptr || note->time != time) continue;
    // Tested before `after` is recognised, so that `after` itself is never returned. With A and B
    // at one time, null gives A, A gives B and B gives null, which lets a caller step through a
    // chord.
    if (passedGiven) return note;
    if (note == after) passedGiven = true;
  }
  return nullptr;
}

void VPattern::GetNotesInRect(VFoundation::VObjectContainer* container, double lowKey,
                              double highKey, double startTime, double endTime) {
  if (container == nullptr) return;
  VScopedLock hold(notes->GetLock());
  for (int32_t i = 0; i < notes->Count(); ++i) {
    VNote* note = notes->At(i);
    if (note == nullptr || note->type != VNote::noteDur) continue;
    if (note->key < lowKey || note->key > highKey) continue;
    // Only the start counts: a note at 0.5 lasting 2 beats is not found by a range from 1 to 2.
    if (note->time < startTime || note->time > endTime) continue;
    if (!container->ContainsObject(note)) container->AddObject(note);
  }
}

void VPattern::SetName(const char* text) {
  if (text == nullptr) return;
  if (name == nullptr) name = new VString();
  *name = text;
}

VPattern* VPattern::CopyPattern(bool withNotes) {
  VPattern* copy = New();
  if (withNotes) {
    VScopedLock hold(notes->GetLock());
    for (int32_t i = 0; i < notes->Count(); ++i) {
      VNote* note = notes->At(i);
      if (note == nullptr) continue;
      auto* noteCopy = static_cast<VNote*>(note->Copy());
      if (noteCopy == nullptr) continue;  // noteInfo notes are not copied
      // Appended without the copy's lock, since no other thread knows the copy yet, and without
      // sorting, so the source's order is kept.
      copy->notes->AddObjectUnlocked(noteCopy);
      noteCopy->Release();
    }
  }
  copy->autoSort = autoSort;
  copy->userValue = userValue;
  return copy;
}

VObject* VPattern::Copy() { return CopyPattern(true); }

bool VPattern::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  if (file->IsWriting()) {
    // Sorts even with autoSort off, so writing can change the order of the pattern in memory.
    if (notes->Count() >= 2) SortNotes();
    file->BeginChunk(VFoundation::VMakeTag("Patt"));
    // Held from the count to the last note, so that the stored count matches the notes that follow
    // it.
    VScopedLock hold(notes->GetLock());
    *file << static_cast<uint32_t>(notes->Count());
    for (int32_t i = 0; i < notes->Count(); ++i) *file << static_cast<VObject*>(notes->At(i));
    *file << userValue;
    *file << GetName();
    return file->EndChunk();
  }

  // Cleared before the header is read, so a read that fails leaves an empty pattern and not the
  // old notes.
  userValue = 0;
  autoSort = true;
  notes->Reset();
  uint32_t tag = 0;
  uint32_t size = 0;
  if (!file->ReadChunkHeader(&tag, &size)) return false;
  // A chunk with another tag is ended unread; the answer is then EndChunk's and the pattern stays
  // empty.
  if (tag != VFoundation::VMakeTag("Patt")) return file->EndChunk();
  uint32_t count = 0;
  *file >> count;
  if (count > kMaxStoredNotes) {
    file->EndChunk();
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    VNote* note = VNote::New();
    *file >> static_cast<VObject*>(note);
    // Goes straight to the array, which avoids a sort for every note. The array keeps its own
    // reference, so the one from New is dropped.
    notes->AddObject(note);
    note->Release();
  }
  *file >> userValue;
  char* text = nullptr;
  *file >> text;
  // SetName ignores null, so a missing name is passed as empty text; otherwise the old name would
  // survive the read.
  SetName(text != nullptr ? text : "");
  delete[] text;
  return file->EndChunk();
}

}  // namespace VMusic
