// The instrument's saved state: a preset is the list of named value texts that make up a
// sound, a bank the list of preset files of one folder with a current position. Both travel
// as XML documents with the root element "root": preset files, bank files and VST chunks.
// Documents are built in memory, so a chunk never touches the disk and a preset file holds
// exactly the bytes a chunk of the same state would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VFoundation {
class VClass;
}

namespace VPlugin {

// One entry: its name and value text; a parameter's or a slot's entry also keeps its exact
// normalised value beside the text ("norm"), which the text alone rounds to its display.
struct SynthParamTuple {
  // The class record the class table lists it under ("SynthParamTuple").
  static VFoundation::VClass* GetClass();

  std::string name;
  std::string value;
  std::string exact = {};  // empty for entries without one (counts, sources, older files)
};

struct SynthPreset {
  static constexpr int32_t kInitialVersion = 100;
  // "SynthPreset", which older documents call "SynthProgram" (the alias of its record).
  static VFoundation::VClass* GetClass();

  std::string name = "Unnamed Preset";
  std::string path;      // the preset file, when the preset stands for one in a bank
  int64_t fileTime = 0;  // that file's last-write time; never written
  int32_t version = kInitialVersion;
  std::vector<SynthParamTuple> params;

  // The value text of the first entry with that name (exact), or null.
  const std::string* Find(const char* entryName) const;
};

// The fields are public: the bank is plain data that documents fill and write.
struct SynthBank {
  static VFoundation::VClass* GetClass();  // "SynthBank"
  const std::string& GetPath() const { return path; }
  int32_t GetCurrentIndex() const { return currentIndex; }
  int32_t GetPresetCount() const { return static_cast<int32_t>(presets.size()); }
  // -1 when the bank is empty; else one on, 0 after the last.
  int32_t SelectNext();
  // -1 when the bank is empty; else one back, the last before 0 (and from -1).
  int32_t SelectPrevious();
  // The path of that preset, or null for an index outside the presets.
  const std::string* GetPresetPathAt(int32_t index) const;
  const SynthPreset* GetPresetAt(int32_t index) const;

  // Lists the files ending in "." + extension (any letter case; no folders, no "._" names)
  // of the folder the path names or holds, sorted by name without regard to case. The file
  // the path names becomes current (else the first, or -1 without files). The preset list is
  // rebuilt only when a file was added, removed, renamed or rewritten. False, with the bank
  // unchanged, when the path is neither a folder nor inside one. The banks of a process share
  // the listing of a folder that has not changed since it was last read.
  bool ScanFolder(const std::string& path, const char* extension);
  // Folders the process's banks have read from disk so far (a scan served from the shared
  // listing does not count).
  static int64_t FolderReadCount();

  // The bank as a document holds name, path, current index and presets.
  std::string name;
  std::string path;
  int32_t currentIndex = -1;
  std::vector<SynthPreset> presets;
};

// Builds the three class records and registers "SynthProgram" as the preset's alias; the
// library's start runs it, the registry's teardown removes them.
void RegisterSavedStateClasses();

// --- documents ---

// The preset document: <root ProductName=".."><SynthPreset name=".." version="101">
// <VObjectArray name="params" count="n"><SynthParamTuple name=".." val=".." norm=".."/>...;
// empty texts are left out.
std::string WritePresetDocument(const SynthPreset& preset, const char* productName);
// The bank document holding the one preset (current_preset -1, no product name).
std::string WriteBankDocument(const SynthPreset& preset);

// Reads a preset document. False when the bytes are not an XML document with the root
// element "root" holding a preset element (a bank, a MIDI map or an empty document is
// another kind of document and is refused).
bool ReadPresetDocument(const void* bytes, size_t length, SynthPreset* preset);
// Reads the preset file as ReadPresetDocument does. The process remembers what it read from a
// file and serves it again while the file is unchanged on disk. False when the file cannot be
// read whole or is not a preset document.
bool ReadPresetFile(const std::string& path, SynthPreset* preset);
// The same, without a copy: the process's own preset, which stays as it is.
bool ReadPresetFile(const std::string& path, std::shared_ptr<const SynthPreset>* preset);
// Preset files ReadPresetFile has parsed so far (a file served from memory does not count).
int64_t PresetFileParseCount();
// Reads a bank document into the bank (its presets with their entries). False when the bytes
// are not a document with the root element "root" holding a bank element (a preset is
// refused); a bank element without presets gives an empty bank.
bool ReadBankDocument(const void* bytes, size_t length, SynthBank* bank);

// Rewrites the entries of a version-100 preset into today's names and ranges: the six LFO
// rates are halved, "OscUnison" is "OscStack", "LFOKeyTrig" is "LFOMono" with On and Off
// swapped.
void UpgradePresetEntries(SynthPreset* preset);
// The text with its first number halved and printed "%f" (the number's trailing blanks go):
// "5.00 Hz" gives "2.500000Hz". A text without a number is returned unchanged.
std::string HalveFirstNumber(const std::string& text);

// The whole file, or false (a missing, unreadable or oversized file).
bool ReadWholeFile(const std::string& path, std::string* bytes);
// Writes the bytes to the file; false when it cannot be written completely.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

// XML text for an attribute value.
std::string EscapeXml(const std::string& text);

}  // namespace VPlugin
