// The instrument's state as presets, banks and VST chunks, and the modulation-source files of
// the settings folder.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "dsp/engine/graph_node.h"
#include "foundation/core/log.h"
#include "foundation/core/object.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/file_cache.h"
#include "foundation/text/value.h"
#include "plugin/synth_info.h"
#include "plugin/velmorin.h"

namespace VPlugin {

namespace {

// A whole decimal integer (blanks around it allowed), or false.
bool ParseInteger(const char* text, long minimum, long maximum, long* value) {
  if (text == nullptr) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != 0 || v < minimum || v > maximum) return false;
  *value = v;
  return true;
}

// The slot number behind a "ModSource"/"ModScale" prefix; -1 unless it is 0 to 7.
int32_t SlotAfter(const std::string& name, size_t prefix) {
  long slot = -1;
  const char* digits = name.c_str() + prefix;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return -1;
  return ParseInteger(digits, 0, 7, &slot) ? static_cast<int32_t>(slot) : -1;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

const char* ProductNameOrEmpty() {
  ISynthInfo* info = GetSynthInfo();
  return info ? info->GetProductName() : ProductName();
}

// The file name without folder and extension.
std::string Stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// A normalised value as a decimal text that reads back as the same float (nine significant
// digits hold every float), with the decimal point whatever the host's locale.
std::string ExactText(float normalised) {
  char text[32];
  VFoundation::VPrintDecimal(text, sizeof text, static_cast<double>(normalised), 'g', 9);
  return text;
}

// The exact value an entry keeps beside its text, which wins over the text when the
// parameter (or its slot) shows it as the entry's text: a decimal number from 0 to 1 for a
// parameter; for a slot the target as the engine held it, which its parameter may have carried
// past the range's end (the slot then shows the range's end). A text changed by hand no longer
// matches its number, and is read instead.
bool ExactValue(const std::string& text, const std::string& exact, const ParameterHandle& parameter,
                int32_t slot, float* value) {
  if (exact.empty()) return false;
  const char* end = nullptr;
  const double read = VFoundation::VParseDecimal(exact.c_str(), &end);
  const bool isSlot = slot != ParameterHandle::kWholeParameter;
  const double minimum = isSlot ? VDSP::VDSPAdaptor::kHeldTargetMinimum : 0.0;
  const double maximum = isSlot ? VDSP::VDSPAdaptor::kHeldTargetMaximum : 1.0;
  if (end == exact.c_str() || *end != 0 || !(read >= minimum && read <= maximum)) return false;
  const auto normalised = static_cast<float>(read);
  char shown[IParameterStore::kTextSize] = {};
  if (!parameter.FormatValue(std::clamp(normalised, 0.0f, 1.0f), shown, slot) || text != shown) {
    return false;
  }
  *value = normalised;
  return true;
}

}  // namespace

// --- presets -----------------------------------------------------------------------------------

// The name is part of the state a load writes and a chunk reads: both under the set-up lock.
std::string Velmorin::GetPresetName() const {
  const std::lock_guard<platform::SetupLock> setup(m_engine.GetSetupLock());
  return SynthBase::GetPresetName();
}

bool Velmorin::SetPresetName(const char* name) {
  const std::lock_guard<platform::SetupLock> setup(m_engine.GetSetupLock());
  return SynthBase::SetPresetName(name);
}

void Velmorin::StoreStateToPreset(SynthPreset* preset, bool /*bracketLookup*/) {
  // The whole state is read under the set-up lock, which every load holds from its start to
  // its end: a state saved while loads run (a chunk got, a preset saved) is one whole state.
  const std::lock_guard<platform::SetupLock> setup(m_engine.GetSetupLock());
  ISynthInfo* info = GetSynthInfo();
  preset->name = GetPresetName();
  preset->version = info ? info->GetPresetVersion() : 101;
  preset->params.clear();
  preset->params.push_back({"VoiceCount", std::to_string(m_engine.GetVoices())});
  preset->params.push_back({"UnisonCount", std::to_string(m_engine.GetUnisonVoices())});
  VDSP::VDSPGraphRoot* root = m_engine.GetRoot();
  for (int32_t j = 0; j < kModSlots; ++j) {
    for (int32_t row = 0; row < kModRows; ++row) {
      char entry[16];
      VFoundation::VSPrintf(entry, sizeof entry, row == 0 ? "ModSource%02d" : "ModScale%02d", j);
      char name[32] = {};
      if (root != nullptr) {
        root->GetModSourceMenuName(row, j, root->GetModAssignment(row, j), name, sizeof name);
      }
      preset->params.push_back({entry, name});
    }
  }
  for (const SynthParam& record : m_params) {
    const ParameterHandle& parameter = record.handle;
    if (!parameter.HasInput()) continue;
    char name[IParameterStore::kTextSize] = {};
    char text[IParameterStore::kTextSize] = {};
    parameter.GetName(name);
    parameter.GetDisplay(text);
    preset->params.push_back({name, text, ExactText(parameter.GetValue())});
  }
  // Then the slots whose text differs from their parameter's, in the order ApplyEntry
  // searches (a slot that reads as its parameter is restored by the parameter's entry).
  for (const SynthParam& record : m_params) {
    const ParameterHandle& parameter = record.handle;
    char text[IParameterStore::kTextSize] = {};
    parameter.GetDisplay(text);
    const float value = parameter.GetValue();
    for (int32_t j = 0; j < kModSlots; ++j) {
      if (!parameter.HasInput(j)) continue;
      char slotName[IParameterStore::kTextSize] = {};
      char slotText[IParameterStore::kTextSize] = {};
      parameter.GetName(slotName, j);
      parameter.GetDisplay(slotText, j);
      // The target as held: one its parameter carried past the range's end is saved there,
      // so the restored slot moves back with its parameter as the saved one does.
      const float slotValue = parameter.GetHeldSlotTarget(j);
      // A slot that shows its parameter's text but lies further from it than a slot that
      // holds the parameter's value is written too, for its exact value.
      if (std::strcmp(slotText, text) == 0 && std::fabs(slotValue - value) <= kSlotTolerance) {
        continue;
      }
      preset->params.push_back({slotName, slotText, ExactText(slotValue)});
    }
  }
}

void Velmorin::ApplyPreset(const SynthPreset& given, bool bracketLookup) {
  // Every preset starts from the state the machine had before any preset, staged in the
  // engine's store until the state is written to the engine.
  for (int32_t i = 0; i < static_cast<int32_t>(m_params.size()); ++i) {
    StageValue(i, ParameterHandle::kWholeParameter, m_defaultValues[static_cast<size_t>(i)]);
    for (int32_t j = 0; j < kModSlots; ++j) {
      m_params[static_cast<size_t>(i)].handle.StageSlot(
          j, m_defaultSlotValues[static_cast<size_t>(i) * kModSlots + j]);
    }
  }
  VDSP::VDSPGraphRoot* root = m_engine.GetRoot();
  if (root != nullptr) {
    for (int32_t row = 0; row < kModRows; ++row) {
      for (int32_t j = 0; j < kModSlots; ++j) {
        root->SetModAssignment(row, j, m_defaultModSources[row][j]);
      }
    }
  }
  // Only a version-100 preset is copied, to be upgraded; any other is applied as it is.
  SynthPreset upgraded;
  if (given.version == SynthPreset::kInitialVersion) {
    upgraded = given;
    UpgradePresetEntries(&upgraded);
  }
  const SynthPreset& preset = given.version == SynthPreset::kInitialVersion ? upgraded : given;
  std::vector<std::string> scratch;
  const std::vector<std::string>& positions = KnownPositionNames(&scratch);
  m_appliedValues.clear();
  m_appliedValues.reserve(preset.params.size());
  for (const SynthParamTuple& entry : preset.params) ApplyEntry(entry, bracketLookup, positions);

  PresetVoiceCounts(preset, &m_voiceCount, &m_unisonCount);
  SetPresetName(preset.name.c_str());
}

void Velmorin::PresetVoiceCounts(const SynthPreset& preset, int32_t* voiceCount,
                                 int32_t* unisonCount) const {
  // A count the preset does not have, or has as no whole number a long holds ("eight",
  // "4.5", twenty digits), is the machine's own (as the factory init sound has it), so an odd
  // entry never leaves a mono instrument. A whole number outside 1 to the engine's capacity
  // is limited to that range.
  const VDSP::SongInfo* song = m_engine.GetSongInfo();
  const long capacity = song != nullptr ? std::max(song->voiceCapacity, 1) : 1;
  long voices = std::clamp<long>(m_machineVoiceCount, 1L, capacity);
  long unison = std::clamp<long>(m_machineUnisonCount, 1L, capacity);
  for (const SynthParamTuple& entry : preset.params) {
    const bool isVoices = entry.name == "VoiceCount";
    if (!isVoices && entry.name != "UnisonCount") continue;
    long count = 0;
    if (ParseInteger(entry.value.c_str(), LONG_MIN, LONG_MAX, &count)) {
      (isVoices ? voices : unison) = std::clamp(count, 1L, capacity);
    }
  }
  *voiceCount = static_cast<int32_t>(voices);
  *unisonCount = static_cast<int32_t>(unison);
}

const std::vector<std::string>& Velmorin::KnownPositionNames(
    std::vector<std::string>* scratch) const {
  const auto n = static_cast<size_t>(
      std::min<int32_t>(m_engine.GetControlCount(), static_cast<int32_t>(m_params.size())));
  if (n == m_params.size() && m_positionNames.size() == n * (1 + kModSlots)) return m_positionNames;
  *scratch = PositionNames();
  return *scratch;
}

std::vector<std::string> Velmorin::PositionNames() const {
  const int32_t n =
      std::min<int32_t>(m_engine.GetControlCount(), static_cast<int32_t>(m_params.size()));
  std::vector<std::string> names(static_cast<size_t>(n) * (1 + kModSlots));
  // Names only, the names every parameter's handle gives, read from the store at once:
  // formatting every value's text would cost more than the search itself. A parameter
  // without per-slot inputs answers "-" for its slots, which no entry of ours is named.
  m_parameterStore.GetNames(n, names.data(), names.data() + n);
  return names;
}

void Velmorin::ApplyEntry(const SynthParamTuple& entry, bool bracketLookup,
                          const std::vector<std::string>& positions) {
  VDSP::VDSPGraphRoot* root = m_engine.GetRoot();
  const bool isSource = StartsWithNoCase(entry.name, "ModSource");
  if (isSource || StartsWithNoCase(entry.name, "ModScale")) {
    const int32_t row = isSource ? 0 : 1;
    const int32_t slot = SlotAfter(entry.name, isSource ? 9 : 8);
    if (slot < 0 || root == nullptr) return;  // only the 2 x 8 table exists
    const std::string& value = entry.value;
    // An empty name is no source, never a source that happens to have no name. A default
    // without a name ("[]": no source, or one the machine does not define) cannot be found by
    // name, so it stands for the slot's default as in a file.
    auto lookUp = [&](const std::string& name) {
      int32_t found = -1;
      return !name.empty() && m_engine.FindModSource(name.c_str(), &found) ? found : -1;
    };
    int32_t source = -1;
    if (!value.empty() && value[0] == '[') {
      const std::string inner = value.size() >= 2 ? value.substr(1, value.size() - 2) : "";
      source = bracketLookup && !inner.empty() ? lookUp(inner)
                                               : root->GetDefaultModAssignment(row, slot);
    } else {
      source = lookUp(value);
    }
    root->SetModAssignment(row, slot, source);
    return;
  }

  // A parameter's or a slot's name: the search goes on from the last match, so entries in
  // the order they are written match at the first position tried.
  const auto count = static_cast<int32_t>(positions.size());
  const int32_t n = count / (1 + kModSlots);
  for (int32_t tried = 0; tried < count; ++tried) {
    const int32_t p = (std::max(m_searchCursor, -1) + 1 + tried) % count;
    if (entry.name != positions[static_cast<size_t>(p)]) continue;
    m_searchCursor = p;
    // The n parameters, then each parameter's slots.
    const int32_t i = p < n ? p : (p - n) / kModSlots;
    const int32_t slot = p < n ? ParameterHandle::kWholeParameter : (p - n) % kModSlots;
    const ParameterHandle& parameter = m_params[static_cast<size_t>(i)].handle;
    if (!parameter.HasInput(slot)) return;
    // The store limits the value to 0..1 when it is staged.
    const float value = parameter.ReadText(entry.value.c_str(), slot);
    if (!std::isfinite(value)) return;
    StageValue(i, slot, value);
    m_appliedValues.push_back({i, slot, value, entry.value, entry.exact});
    return;
  }
}

void Velmorin::StageValue(int32_t i, int32_t slot, float value) {
  SynthParam& record = m_params[static_cast<size_t>(i)];
  if (slot == ParameterHandle::kWholeParameter) {
    // A parameter's value moves its slots with it (and marks the handle dirty).
    record.handle.Stage(value);
  } else {
    // An exact target may lie outside 0..1 (as it was held); a text's value never does.
    record.handle.StageHeldSlot(slot, value);
  }
}

bool Velmorin::ApplyExactValues() {
  const bool any = std::any_of(m_appliedValues.begin(), m_appliedValues.end(),
                               [](const AppliedValue& applied) { return !applied.exact.empty(); });
  VDSP::VDSPGraphRoot* root = m_engine.GetRoot();
  if (!any || root == nullptr) return false;
  // Again in the entries' order, so that a slot's own entry after its parameter's still
  // counts.
  for (const AppliedValue& applied : m_appliedValues) {
    float value = applied.textValue;
    ExactValue(applied.text, applied.exact, m_params[static_cast<size_t>(applied.index)].handle,
               applied.slot, &value);
    StageValue(applied.index, applied.slot, value);
  }
  m_appliedValues.clear();
  return true;
}

std::string Velmorin::WritePreset(bool bracketLookup) {
  SynthPreset preset;
  StoreStateToPreset(&preset, bracketLookup);
  return WritePresetDocument(preset, ProductNameOrEmpty());
}

std::string Velmorin::WriteBank(bool bracketLookup) {
  SynthPreset preset;
  StoreStateToPreset(&preset, bracketLookup);
  return WriteBankDocument(preset);
}

bool Velmorin::ReadPreset(const void* bytes, size_t length, bool bracketLookup) {
  SynthPreset preset;
  if (!ReadPresetDocument(bytes, length, &preset)) {
    VFoundation::VLog::Printf("Not a preset (%zu bytes): the sound is left as it was\n", length);
    return false;
  }
  UsePreset(&preset, bracketLookup);
  return true;
}

bool Velmorin::ReadBank(const void* bytes, size_t length, bool bracketLookup) {
  SynthBank bank;
  if (!ReadBankDocument(bytes, length, &bank)) {
    VFoundation::VLog::Printf("Not a bank (%zu bytes): the sound is left as it was\n", length);
    return false;
  }
  // Only the first preset counts; a bank without one leaves the state, but the engine is
  // still brought up to date.
  UsePreset(bank.presets.empty() ? nullptr : &bank.presets.front(), bracketLookup);
  return true;
}

void Velmorin::UsePreset(const SynthPreset* preset, bool bracketLookup) {
  // The whole load holds the set-up lock: the editor and the whole-state reads (a chunk got)
  // read the state (the voice counts, the assignments, the name, the values, the voices the
  // displays draw from) only while they hold the lock, so they never see a load half done.
  const std::lock_guard<platform::SetupLock> setup(m_engine.GetSetupLock());
  m_stateLoads.fetch_add(1, std::memory_order_acq_rel);
  {
    // The engine lock once, after the set-up lock (the order every set-up takes them), around
    // the staging and the write: no block renders between two of the load's values, and
    // blocks rendered back to back cost the load one wait for the engine (for one block at
    // most), not one for each of the hundreds of values it stages (the staging calls take the
    // lock again, which the thread holds already).
    const VDSP::VDSPAdaptor::EngineHold hold(m_engine);
    m_appliedValues.clear();
    if (preset != nullptr) ApplyPreset(*preset, bracketLookup);
    WriteStateToEngine();
    // The engine's inputs now show their values as the preset has them (a rate in Hz or in
    // note lengths after its sync), so each entry's exact value can be checked against its
    // text; entries without one keep the value their text gave.
    if (ApplyExactValues()) WriteValuesToEngine();
  }
  ReadStateFromEngine();
}

bool Velmorin::SavePresetFile(const char* path, bool bracketLookup) {
  if (path == nullptr || !WriteWholeFile(path, WritePreset(bracketLookup))) return false;
  SetModified(false);
  return true;
}

bool Velmorin::LoadPresetFile(const char* path, bool bracketLookup) {
  std::string bytes;
  if (path == nullptr || !ReadWholeFile(path, &bytes)) return false;
  if (!ReadPreset(bytes.data(), bytes.size(), bracketLookup)) return false;
  SetModified(false);
  return true;
}

bool Velmorin::SaveBankFile(const char* path, bool bracketLookup) {
  return path != nullptr && WriteWholeFile(path, WriteBank(bracketLookup));
}

bool Velmorin::LoadBankFile(const char* path, bool bracketLookup) {
  const bool modified = IsModified();
  std::string bytes;
  if (path == nullptr || !ReadWholeFile(path, &bytes)) return false;
  const bool read = ReadBank(bytes.data(), bytes.size(), bracketLookup);
  SetModified(modified);
  return read;
}

// --- the VST chunk -----------------------------------------------------------------------------

namespace {

// The calling thread's mark: made at its first getChunk, let go of when the thread ends, so that
// an instrument sees from a buffer's weak reference whether its thread is gone.
const std::shared_ptr<const void>& ThreadMark() {
  thread_local const std::shared_ptr<const void> kMark = std::make_shared<char>(0);
  return kMark;
}

bool SameMark(const std::weak_ptr<const void>& a, const std::shared_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

std::string& Velmorin::ChunkBufferOfThisThread() {
  const std::shared_ptr<const void>& mark = ThreadMark();
  for (ChunkBuffer& buffer : m_chunks) {
    if (SameMark(buffer.thread, mark)) return buffer.bytes;
  }
  // A thread's first chunk: the buffers of threads that ended since are no one's now; the
  // first of them serves this thread.
  auto reused = m_chunks.end();
  for (auto it = m_chunks.begin(); it != m_chunks.end();) {
    if (!it->thread.expired()) {
      ++it;
    } else if (reused == m_chunks.end()) {
      reused = it++;
    } else {
      it = m_chunks.erase(it);
    }
  }
  if (reused == m_chunks.end()) reused = m_chunks.emplace(m_chunks.end());
  reused->thread = mark;
  return reused->bytes;
}

size_t Velmorin::GetChunkBufferCount() const {
  const std::lock_guard<platform::SetupLock> setup(m_engine.GetSetupLock());
  return m_chunks.size();
}

// The chunk is the preset or bank document built in memory: nothing is written to disk, so
// a read-only installation and several instances at once work alike.
int32_t Velmorin::getChunk(void** data, bool isPreset) {
  if (data == nullptr || GetSynthInfo() == nullptr) return 0;
  // Under the set-up lock, as a load: the chunk is the state before a load or after it, never
  // between, and the buffers are not changed by two getters at once. A host that gets it from
  // its answer to the audio thread's time request waits for a load under way alone (the rule at
  // VDSPAdaptor::GetSetupLock).
  const std::lock_guard<platform::SetupLock> setup(m_engine.GetSetupLock());
  std::string& chunk = ChunkBufferOfThisThread();
  if (!HasMachine()) {
    chunk = HeldChunkAs(isPreset);
    VFoundation::VLog::Printf(
        "No machine loaded: the %s chunk handed back is the one held (%zu bytes)\n",
        isPreset ? "program" : "bank", chunk.size());
  } else {
    chunk = isPreset ? WritePreset(true) : WriteBank(true);
  }
  if (chunk.empty() || chunk.size() > static_cast<size_t>(INT32_MAX)) return 0;
  *data = chunk.data();
  return static_cast<int32_t>(chunk.size());
}

int32_t Velmorin::setChunk(void* data, int32_t byteSize, bool isPreset) {
  if (data == nullptr || byteSize < 0 || GetSynthInfo() == nullptr) return 0;
  const auto length = static_cast<size_t>(byteSize);
  if (!HasMachine()) {
    // Only a document of the kind asked for is held, so that what goes back is what came.
    SynthPreset preset;
    SynthBank bank;
    const bool readable = isPreset ? ReadPresetDocument(data, length, &preset)
                                   : ReadBankDocument(data, length, &bank);
    if (!readable) {
      VFoundation::VLog::Printf("No machine loaded: a %s chunk that is no %s was refused\n",
                                isPreset ? "program" : "bank", isPreset ? "preset" : "bank");
      return 0;
    }
    {
      // Under the set-up lock, which getChunk holds while it reads them.
      const std::lock_guard<platform::SetupLock> setup(m_engine.GetSetupLock());
      m_heldChunk.assign(static_cast<const char*>(data), length);
      m_heldChunkIsPreset = isPreset;
    }
    VFoundation::VLog::Printf(
        "No machine loaded: the %s chunk (%zu bytes) is held unchanged for the host\n",
        isPreset ? "program" : "bank", length);
    return 1;
  }
  const bool read = isPreset ? ReadPreset(data, length, true) : ReadBank(data, length, true);
  SetModified(true);
  // 1 when the chunk was read, so a host (or a render tool) can tell a refused chunk.
  return read ? 1 : 0;
}

std::string Velmorin::HeldChunkAs(bool isPreset) const {
  if (m_heldChunk.empty() || m_heldChunkIsPreset == isPreset) return m_heldChunk;
  // The other kind: the same sound in the document the host asks for (a bank's first preset
  // as a program, a program as a bank of one).
  if (isPreset) {
    SynthBank bank;
    if (!ReadBankDocument(m_heldChunk.data(), m_heldChunk.size(), &bank) || bank.presets.empty()) {
      return {};
    }
    return WritePresetDocument(bank.presets.front(), ProductNameOrEmpty());
  }
  SynthPreset preset;
  if (!ReadPresetDocument(m_heldChunk.data(), m_heldChunk.size(), &preset)) return {};
  return WriteBankDocument(preset);
}

// --- the presets folder ------------------------------------------------------------------------

bool Velmorin::ScanPresetFolder(const char* path) {
  ISynthInfo* info = GetSynthInfo();
  return path != nullptr && m_bank.ScanFolder(path, info ? info->GetPresetExtension() : "preset");
}

bool Velmorin::GetCurrentPreset(std::string* name, std::string* path) const {
  const std::string* current = m_bank.GetPresetPathAt(m_bank.GetCurrentIndex());
  if (current == nullptr) return false;
  if (path) *path = *current;
  if (name) *name = Stem(*current);
  return true;
}

bool Velmorin::SelectNextPreset(std::string* name, std::string* path) {
  m_bank.SelectNext();
  return GetCurrentPreset(name, path);
}

bool Velmorin::SelectPreviousPreset(std::string* name, std::string* path) {
  m_bank.SelectPrevious();
  return GetCurrentPreset(name, path);
}

bool Velmorin::ReadFirstPreset(std::shared_ptr<const SynthPreset>* preset, std::string* name) {
  std::string path;
  return ScanPresetFolder(GetPresetsFolder().c_str()) && GetCurrentPreset(name, &path) &&
         ReadPresetFile(path, preset);
}

void Velmorin::LoadFirstPreset(const SynthPreset* preset, const std::string& name) {
  VFoundation::VLog::Printf("Loading first preset...\n");
  // As a preset file is loaded (without bracket lookup), then named after its file.
  if (preset != nullptr) {
    UsePreset(preset, false);
    SetPresetName(name.c_str());
  }
  SetModified(false);
}

// --- modulation sources and settings -----------------------------------------------------------

void Velmorin::LoadModSources(const char* fileName, bool apply) {
  VDSP::VDSPGraphRoot* root = m_engine.GetRoot();
  if (root == nullptr || fileName == nullptr) return;
  const std::string path = GetSettingsFolder() + "/" + fileName;
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  // Later instances read the document the first one parsed, unless the file changed.
  if (VFoundation::OpenKnownDocument(file.Get(), path.c_str(), "root")) {
    for (int32_t row = 0; row < kModRows; ++row) {
      const char* mapName = row == 0 ? "modsources" : "modscales";
      bool first = true;
      bool found = false;
      while (!found && file->NextChild("map", &first)) {
        const char* name = nullptr;
        found = file->GetCStringAttribute("name", &name) && name != nullptr &&
                strcasecmp(name, mapName) == 0;
      }
      if (!found) {
        if (!first) file->EnterParent();
        continue;
      }
      bool firstTuple = true;
      while (file->NextChild("tuple", &firstTuple)) {
        const char* key = nullptr;
        const char* value = nullptr;
        long slot = 0;
        int32_t source = -1;
        if (file->GetCStringAttribute("key", &key) && file->GetCStringAttribute("value", &value) &&
            ParseInteger(value, 1, kModSlots, &slot) && m_engine.FindModSource(key, &source) &&
            source >= 0) {
          root->SetModAssignment(row, static_cast<int32_t>(slot) - 1, source);
        }
      }
      if (!firstTuple) file->EnterParent();
      file->EnterParent();
    }
  }
  file->Reset();
  if (apply) m_engine.ApplyModAssignments();
}

bool Velmorin::SaveModSources(const char* fileName) {
  VDSP::VDSPGraphRoot* root = m_engine.GetRoot();
  if (root == nullptr || fileName == nullptr) return false;
  std::string out = "<root>\n";
  for (int32_t row = 0; row < kModRows; ++row) {
    out += std::string("    <map name=\"") + (row == 0 ? "modsources" : "modscales") + "\">\n";
    for (int32_t s = 1; s <= kModSlots; ++s) {
      char name[64] = {};
      root->GetModSourceName(root->GetModAssignment(row, s - 1), name, sizeof name);
      out +=
          "        <tuple key=\"" + EscapeXml(name) + "\" value=\"" + std::to_string(s) + "\" />\n";
    }
    out += "    </map>\n";
  }
  out += "</root>\n";
  // Written whole or not at all: a folder that cannot be written keeps the file it holds.
  return WriteWholeFile(GetSettingsFolder() + "/" + fileName, out);
}

void Velmorin::RefreshModSources() {
  VDSP::VDSPGraphRoot* root = m_engine.GetRoot();
  if (root == nullptr) return;
  for (int32_t row = 0; row < kModRows; ++row) {
    for (int32_t j = 0; j < kModSlots; ++j) {
      root->SetDefaultModAssignment(row, j, root->GetModAssignment(row, j));
    }
  }
}

void Velmorin::LoadSettings() {
  m_animate = false;
  m_visualiserNodes.assign(static_cast<size_t>(std::max(m_engine.GetControlCount(), 0)), nullptr);
  m_defaultVisualiserNode = nullptr;
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  const std::string path = GetSettingsFolder() + "/settings.xml";
  // Later instances read the document the first one parsed, unless the file changed.
  if (!VFoundation::OpenKnownDocument(file.Get(), path.c_str(), "root")) {
    file->Reset();
    return;
  }
  auto attribute = [&](const char* name) {
    const char* value = nullptr;
    return file->GetCStringAttribute(name, &value) && value != nullptr ? std::string(value) : "";
  };
  // Walks the tuples of the map under the cursor; the cursor comes back to the map.
  auto forEachTuple = [&](const auto& visit) {
    bool first = true;
    while (file->NextChild("tuple", &first)) visit(attribute("key"), attribute("value"));
    if (!first) file->EnterParent();
  };
  bool first = true;
  bool animateRead = false;
  while (file->NextChild("map", &first)) {
    const std::string name = attribute("name");
    if (strcasecmp(name.c_str(), "settings") == 0) {
      // A key is matched without regard to case, and the first entry of a key counts; its
      // value is a truth text (false only for "false", "off" and "0", in any case).
      forEachTuple([&](const std::string& key, const std::string& value) {
        if (animateRead || strcasecmp(key.c_str(), "Animate") != 0) return;
        animateRead = true;
        m_animate = VFoundation::VValue(VFoundation::VString(value.c_str())).BoolValue();
      });
    } else if (strcasecmp(name.c_str(), "visualisergroups") == 0) {
      VDSP::VDSPGraphRoot* root = m_engine.GetRoot();
      bool firstGroup = true;
      while (file->NextChild("map", &firstGroup)) {
        const std::string group = attribute("name");
        VDSP::VDSPGraphNode* graphNode =
            root != nullptr ? root->GetGraph()->FindNodeByDisplayName(group.c_str()) : nullptr;
        if (graphNode == nullptr) continue;  // the machine has no such node
        VDSP::VDSPNode* node = graphNode->GetDSPNode();
        forEachTuple([&](const std::string& key, const std::string&) {
          const int32_t parameter = FindParameter(key.c_str());
          if (parameter >= 0 && parameter < static_cast<int32_t>(m_visualiserNodes.size())) {
            m_visualiserNodes[static_cast<size_t>(parameter)] = node;
          } else if (strcasecmp(key.c_str(), "Default") == 0) {
            m_defaultVisualiserNode = node;
          }
        });
      }
      if (!firstGroup) file->EnterParent();
    }
  }
  file->Reset();
}

VDSP::VDSPNode* Velmorin::GetGraphNode(int32_t parameter) const {
  if (parameter < 0) return m_defaultVisualiserNode;
  return parameter < static_cast<int32_t>(m_visualiserNodes.size())
             ? m_visualiserNodes[static_cast<size_t>(parameter)]
             : nullptr;
}

}  // namespace VPlugin
