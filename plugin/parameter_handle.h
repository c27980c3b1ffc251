// One host parameter as the instrument's layers use it: the VST entry points, the MIDI map's
// controllers, the presets, the RTAS glue (through the VST entry) and the editor's host all
// reach a parameter through its handle. The handle keeps no value: its value, its slots'
// targets, names and texts live in the engine's parameter store (IParameterStore), so what
// one writer sets every reader sees at once.
//
// The editor holds handles too: it reads a parameter's value, texts and slot targets through
// its handle, polls and clears its dirty mark (only when the store's count of marks moved),
// and edits it (BeginEdit, Edit, EndEdit: the host hears each step).
//
// Threads: GetValue, SetValue, GetSlotTarget and the dirty mark never wait and never allocate
// (the host's setParameter and a mapped controller call them on the audio thread); the texts,
// staging, SetSlotTarget and the edit are for the host's and the editor's threads.
#pragma once

#include <atomic>
#include <cstdint>

namespace VPlugin {

// The store a handle reads and writes. A slot argument of kWholeParameter names the parameter
// itself, 0 to kSlots - 1 one of its modulation slots; every text buffer holds kTextSize bytes.
class IParameterStore {
 public:
  static constexpr int32_t kTextSize = 64;
  static constexpr int32_t kWholeParameter = -1;
  static constexpr int32_t kSlots = 8;

  // Whether the machine has an input for the parameter (or for its slot).
  virtual bool HasInput(int32_t i, int32_t slot) const = 0;
  // The normalised value of the parameter or the slot's target (0..1).
  virtual float GetValue(int32_t i, int32_t slot) const = 0;
  // A host value for the parameter: the store limits it to 0..1 (the one place that does) and
  // the instrument's sound is marked modified; false when it took none (NaN, an index outside).
  virtual bool SetValue(int32_t i, float value) = 0;
  // The slot's target as the engine holds it: beyond 0..1 where its parameter carried it
  // past the range's end (GetValue limits it).
  virtual float GetHeldSlotTarget(int32_t i, int32_t slot) const = 0;
  // The slot's target (from the editor): at once, waiting for the engine.
  virtual void SetSlotTarget(int32_t i, int32_t slot, float value) = 0;
  // A preset's value, staged until the state is written to the engine; the parameter's own
  // value moves its slots with it.
  virtual void Stage(int32_t i, int32_t slot, float value) = 0;
  // A slot's target as GetHeldSlotTarget gave it, staged the same way.
  virtual void StageHeldSlot(int32_t i, int32_t slot, float value) = 0;
  virtual void GetName(int32_t i, int32_t slot, char* text) const = 0;
  virtual void GetDisplay(int32_t i, int32_t slot, char* text) const = 0;
  // The parameter's unit when its display text does not carry it.
  virtual void GetLabel(int32_t i, char* text) const = 0;
  // The text the input shows for a normalised value (its converter in its present mode);
  // false, with nothing written, where the machine has no input.
  virtual bool FormatValue(int32_t i, int32_t slot, float normalised, char* text) const = 0;
  // A preset entry's text as the input's converter reads it (any text reads as some value).
  virtual float ReadText(int32_t i, int32_t slot, const char* text) const = 0;
  // A text the user typed: false, with nothing read, when it names no value of the input.
  virtual bool ParseTypedText(int32_t i, int32_t slot, const char* text, float* value) const = 0;
  // The host is told that an edit of the parameter begins, that the editor set it to a value
  // (automation), or that the edit ends.
  virtual void BeginEdit(int32_t i) = 0;
  virtual void Automate(int32_t i, float value) = 0;
  virtual void EndEdit(int32_t i) = 0;

  // How many times a handle on the store was marked dirty (a handle made, a value written, a
  // mark set; any thread, never waits): while the count stands, no handle got a new mark, so
  // a reader that looked at every handle since need not look again.
  uint32_t DirtyMarks() const { return m_dirtyMarks.load(std::memory_order_acquire); }
  void CountDirtyMark() { m_dirtyMarks.fetch_add(1, std::memory_order_release); }

 protected:
  ~IParameterStore() = default;

 private:
  std::atomic<uint32_t> m_dirtyMarks{0};
};

class ParameterHandle {
 public:
  // Host values are normalised; the editor's reset returns a parameter to the default.
  static constexpr float kMinimum = 0.0f;
  static constexpr float kMaximum = 1.0f;
  static constexpr float kDefault = 0.5f;
  static constexpr int32_t kWholeParameter = IParameterStore::kWholeParameter;
  // A slot this close to its parameter holds the parameter's value.
  static constexpr float kSlotTolerance = 0.001f;

  // A handle that reaches nothing: value 0, texts "-", never dirty.
  ParameterHandle() = default;
  // A parameter's handle starts dirty: the editor shows its value at its first poll.
  ParameterHandle(IParameterStore* store, int32_t index)
      : m_store(store), m_index(index), m_dirty(true) {
    if (m_store != nullptr) m_store->CountDirtyMark();
  }
  ParameterHandle(const ParameterHandle& other)
      : m_store(other.m_store), m_index(other.m_index), m_dirty(other.m_dirty.load()) {}
  ParameterHandle& operator=(const ParameterHandle& other) {
    if (this == &other) return *this;
    m_store = other.m_store;
    m_index = other.m_index;
    m_dirty.store(other.m_dirty.load());
    return *this;
  }

  int32_t GetIndex() const { return m_index; }
  bool HasInput(int32_t slot = kWholeParameter) const {
    return m_store != nullptr && m_store->HasInput(m_index, slot);
  }

  float GetValue() const {
    return m_store != nullptr ? m_store->GetValue(m_index, kWholeParameter) : 0.0f;
  }
  // A value taken marks the handle dirty.
  bool SetValue(float value) {
    if (m_store == nullptr || !m_store->SetValue(m_index, value)) return false;
    Mark();
    return true;
  }
  // The slot's target; 0 for a slot the parameter does not have.
  float GetSlotTarget(int32_t slot) const {
    return m_store != nullptr && slot >= 0 && slot < IParameterStore::kSlots
               ? m_store->GetValue(m_index, slot)
               : 0.0f;
  }
  // The slot's target as held, also beyond 0..1 (what a saved state keeps).
  float GetHeldSlotTarget(int32_t slot) const {
    return m_store != nullptr && slot >= 0 && slot < IParameterStore::kSlots
               ? m_store->GetHeldSlotTarget(m_index, slot)
               : 0.0f;
  }
  // The slot's target, or the parameter's own value when the target lies within
  // kSlotTolerance of it.
  float GetSlotValue(int32_t slot) const;
  void SetSlotTarget(int32_t slot, float value) {
    if (m_store != nullptr) m_store->SetSlotTarget(m_index, slot, value);
  }
  // Staged for the next write of the state to the engine (presets); the handle is marked dirty.
  void Stage(float value) {
    if (m_store == nullptr) return;
    m_store->Stage(m_index, kWholeParameter, value);
    Mark();
  }
  void StageSlot(int32_t slot, float value) {
    if (m_store != nullptr && slot >= 0) m_store->Stage(m_index, slot, value);
  }
  void StageHeldSlot(int32_t slot, float value) {
    if (m_store != nullptr && slot >= 0) m_store->StageHeldSlot(m_index, slot, value);
  }

  // The texts: kTextSize bytes each; "-" where the machine has no input.
  void GetName(char* text, int32_t slot = kWholeParameter) const;
  void GetDisplay(char* text, int32_t slot = kWholeParameter) const;
  // The parameter's name and value text as the host and the editor show them: empty where the
  // machine has no input.
  void GetShownName(char* text) const;
  void GetShownDisplay(char* text) const;
  // The unit beside the display text (empty where the display carries it, as here).
  void GetLabel(char* text) const;
  bool FormatValue(float normalised, char* text, int32_t slot = kWholeParameter) const {
    return m_store != nullptr && m_store->FormatValue(m_index, slot, normalised, text);
  }
  float ReadText(const char* text, int32_t slot = kWholeParameter) const {
    return m_store != nullptr ? m_store->ReadText(m_index, slot, text) : 0.0f;
  }
  bool ParseTypedText(const char* text, float* value, int32_t slot = kWholeParameter) const {
    return m_store != nullptr && m_store->ParseTypedText(m_index, slot, text, value);
  }

  // Set whenever the value is written (SetValue, Stage); the editor polls it and
  // clears it once its control shows the value. Every mark set is counted by the store
  // (IParameterStore::DirtyMarks).
  bool IsDirty() const { return m_store != nullptr && m_dirty.load(); }
  void SetDirty(bool dirty) {
    if (dirty) {
      Mark();
    } else {
      m_dirty = false;
    }
  }
  // Whether the handle was dirty, and the mark cleared, in one step: a value written after the
  // mark that was taken is read by the taker, and a mark set after the take stays for the next.
  // (A look and a separate clear could wipe a writer's new mark while reading the old value.)
  bool TakeDirty() { return m_store != nullptr && m_dirty.exchange(false); }

  // The editor's edit: a gesture begins, the value is set as SetValue sets it and the host is
  // told of it (never of NaN), the gesture ends. Edit without a gesture around it is an edit of
  // its own (a reset, a typed value).
  void BeginEdit() {
    if (m_store != nullptr) m_store->BeginEdit(m_index);
  }
  void Edit(float value);
  void EndEdit() {
    if (m_store != nullptr) m_store->EndEdit(m_index);
  }

 private:
  // The mark first, then the count: a reader that sees the count raised sees the mark.
  void Mark() {
    m_dirty = true;
    if (m_store != nullptr) m_store->CountDirtyMark();
  }

  IParameterStore* m_store = nullptr;
  int32_t m_index = -1;
  // Written by the host's, the editor's and the audio thread (a mapped controller).
  std::atomic<bool> m_dirty{false};
};

}  // namespace VPlugin
