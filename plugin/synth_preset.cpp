/*
 * Turns presets and banks into XML documents and back, upgrades the entries of old presets, lists
 * the preset files of a folder for a bank and moves whole files to and from disk. Preset files go
 * through one process-wide cache to ReadPresetDocument, which walks the XML cursor and collects
 * the entries. SynthBank::ScanFolder takes its listing from a second process-wide store,
 * FolderListings, and copies it into the bank only when it differs. Both stores hand out shared
 * read-only objects, so a caller changes its own copy. Upgrading is a separate step that no reader
 * here runs by itself.
 */
#include "plugin/synth_preset.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "foundation/core/object.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"
#include "foundation/io/file_cache.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace VPlugin {

namespace {

// Only the addresses of these pointers are used here: each GetClass passes its own to
// BuildClassRecord as the owning static, so two classes must not share one.
VFoundation::VClass* g_tupleClass = nullptr;
VFoundation::VClass* g_presetClass = nullptr;
VFoundation::VClass* g_bankClass = nullptr;

// A record of the plain data kinds: child of VObject, version 1, nothing to make or start.
VFoundation::VClass* Record(VFoundation::VClass** owningStatic, const char* name, size_t size) {
  return VFoundation::VClass::BuildClassRecord(owningStatic, name, VFoundation::VObject::GetClass(),
                                               nullptr, nullptr, nullptr,
                                               static_cast<int32_t>(size));
}

}  // namespace

VFoundation::VClass* SynthParamTuple::GetClass() {
  return Record(&g_tupleClass, "SynthParamTuple", sizeof(SynthParamTuple));
}
VFoundation::VClass* SynthPreset::GetClass() {
  return Record(&g_presetClass, "SynthPreset", sizeof(SynthPreset));
}
VFoundation::VClass* SynthBank::GetClass() {
  return Record(&g_bankClass, "SynthBank", sizeof(SynthBank));
}

// The preset's record has no line of its own because the AddAlias call builds it while evaluating
// its argument.
void RegisterSavedStateClasses() {
  SynthParamTuple::GetClass();
  SynthBank::GetClass();
  VFoundation::VClass::AddAlias("SynthProgram", SynthPreset::GetClass());
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kIndent = "    ";
// Preset and bank files are small; anything larger is not one of them.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

// A null on either side compares as unequal, even null with null, so strcasecmp is not reached
// with one.
bool EqualsNoCase(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// The class an element stands for: its "class" attribute when present, else its tag.
std::string ClassOf(VFoundation::VXMLFile* file) {
  const char* cls = nullptr;
  // An empty class attribute counts as absent. An element tagged VObject with class="SynthPreset"
  // is therefore a SynthPreset, and so is a plain SynthPreset tag.
  if (file->GetCStringAttribute("class", &cls) && cls != nullptr && *cls != 0) return cls;
  return file->GetElementName();
}

// A missing attribute and an empty one both give an empty text. That matches AppendPreset, which
// leaves empty texts out, so they survive a round trip.
std::string Attribute(VFoundation::VXMLFile* file, const char* name) {
  const char* value = nullptr;
  return file->GetCStringAttribute(name, &value) && value != nullptr ? value : "";
}

// ClassOf returns the text as written and does not look up aliases, so the older name must be
// tested here as well as registered in RegisterSavedStateClasses.
bool IsPresetClass(const std::string& cls) { return cls == "SynthPreset" || cls == "SynthProgram"; }

// Opens the bytes as a document and enters its "root" element.
bool OpenDocument(VFoundation::VXMLFile* file, const void* bytes, size_t length) {
  // The XML reader takes a 32-bit signed length; a larger size would change its value in the cast
  // below.
  if (length > static_cast<size_t>(INT32_MAX)) return false;
  if (!file->OpenForReadingFromMemory("preset", bytes, static_cast<int32_t>(length), "root")) {
    file->Reset();
    return false;
  }
  return true;
}

// Reads the preset element under the cursor; the cursor comes back to it.
void ReadPresetElement(VFoundation::VXMLFile* file, SynthPreset* preset) {
  preset->name = Attribute(file, "name");
  preset->path = Attribute(file, "path");
  int32_t version = preset->version;
  if (file->GetIntAttribute("version", &version)) preset->version = version;
  bool first = true;
  bool found = false;
  // The flag is true until the cursor has gone down to a first child. The loop stops with the
  // cursor on the params array, so that the next loop reads that array's children.
  while (!found && file->NextChild(nullptr, &first)) {
    found = ClassOf(file) == "VObjectArray" && Attribute(file, "name") == "params";
  }
  if (found) {
    bool firstEntry = true;
    while (file->NextChild(nullptr, &firstEntry)) {
      // Every child is made as the class it names; only tuples are entries.
      if (ClassOf(file) != "SynthParamTuple") continue;
      preset->params.push_back(
          {Attribute(file, "name"), Attribute(file, "val"), Attribute(file, "norm")});
    }
    // The cursor climbs one level for each level it really went down. Without children the flag is
    // still true, and climbing would leave the element the caller is iterating over.
    if (!firstEntry) file->EnterParent();
  }
  if (!first) file->EnterParent();
}

// The depth is the number of four-space steps before the preset tag: 1 directly under the root, 3
// inside a bank's presets array, which gives 12 spaces. The tags and attribute names must stay in
// step with ReadPresetElement.
void AppendPreset(std::string& out, const SynthPreset& preset, int depth) {
  std::string indent;
  for (int i = 0; i < depth; ++i) indent += kIndent;
  out += indent + "<SynthPreset";
  if (!preset.name.empty()) out += " name=\"" + EscapeXml(preset.name) + "\"";
  if (!preset.path.empty()) out += " path=\"" + EscapeXml(preset.path) + "\"";
  out += " version=\"" + std::to_string(preset.version) + "\">\n";
  out += indent + kIndent + "<VObjectArray name=\"params\" count=\"" +
         std::to_string(preset.params.size()) + "\"";
  if (preset.params.empty()) {
    out += " />\n";
  } else {
    out += ">\n";
    for (const SynthParamTuple& tuple : preset.params) {
      out += indent + kIndent + kIndent + "<SynthParamTuple";
      if (!tuple.name.empty()) out += " name=\"" + EscapeXml(tuple.name) + "\"";
      if (!tuple.value.empty()) out += " val=\"" + EscapeXml(tuple.value) + "\"";
      if (!tuple.exact.empty()) out += " norm=\"" + EscapeXml(tuple.exact) + "\"";
      out += " />\n";
    }
    out += indent + kIndent + "</VObjectArray>\n";
  }
  out += indent + "</SynthPreset>\n";
}

// The size test keeps the pointer arithmetic inside the name. For "Lead.PRESET" and "preset" the
// tail has 7 characters, so the comparison starts at offset 4 and matches.
bool EndsWithExtension(const std::string& name, const char* extension) {
  const std::string tail = std::string(".") + extension;
  return name.size() >= tail.size() &&
         strcasecmp(name.c_str() + name.size() - tail.size(), tail.c_str()) == 0;
}

}  // namespace

// The returned pointer refers into params and holds only until that list or the entry changes.
// Letter case matters here, unlike in UpgradePresetEntries.
const std::string* SynthPreset::Find(const char* entryName) const {
  for (const SynthParamTuple& tuple : params) {
    if (tuple.name == entryName) return &tuple.value;
  }
  return nullptr;
}

// --- documents ---------------------------------------------------------------------------------

std::string EscapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Tabs and line breaks are written as character references because an XML parser turns raw
        // ones in an attribute value into spaces. The cast keeps bytes from 0x80 up, negative
        // where char is signed, out of this branch, so UTF-8 text passes unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          // A reference such as "&#x0A;" takes 6 characters and the terminator, which fits in 8.
          char code[8];
          VFoundation::VSPrintf(code, sizeof code, "&#x%02X;", static_cast<unsigned>(c));
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string WritePresetDocument(const SynthPreset& preset, const char* productName) {
  std::string out = "<root";
  if (productName != nullptr && *productName != 0) {
    out += std::string(" ProductName=\"") + EscapeXml(productName) + "\"";
  }
  out += ">\n";
  AppendPreset(out, preset, 1);
  out += "</root>\n";
  return out;
}

// The preset sits at depth 3, below the bank and its array, and the count is fixed at 1 to match
// the single AppendPreset call.
std::string WriteBankDocument(const SynthPreset& preset) {
  std::string out = "<root>\n";
  out += std::string(kIndent) + "<SynthBank current_preset=\"-1\">\n";
  out += std::string(kIndent) + kIndent + "<VObjectArray name=\"presets\" count=\"1\">\n";
  AppendPreset(out, preset, 3);
  out += std::string(kIndent) + kIndent + "</VObjectArray>\n";
  out += std::string(kIndent) + "</SynthBank>\n";
  out += "</root>\n";
  return out;
}

// The target is reset before anything is parsed, so after a failure it holds no old entries. Only
// direct children of the root are looked at and the first preset wins; one nested in a bank is not
// found.
bool ReadPresetDocument(const void* bytes, size_t length, SynthPreset* preset) {
  *preset = SynthPreset{};
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  if (!OpenDocument(file.Get(), bytes, length)) return false;
  bool first = true;
  bool found = false;
  while (!found && file->NextChild(nullptr, &first)) {
    found = IsPresetClass(ClassOf(file.Get()));
    if (found) ReadPresetElement(file.Get(), preset);
  }
  file->Reset();
  return found;
}

// Takes the first bank element and the first array inside it, whatever that array's name. The
// stored index is not checked against the number of presets, which is why GetPresetAt tests its
// range.
bool ReadBankDocument(const void* bytes, size_t length, SynthBank* bank) {
  *bank = SynthBank{};
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  if (!OpenDocument(file.Get(), bytes, length)) return false;
  bool first = true;
  bool found = false;
  while (file->NextChild(nullptr, &first)) {
    if (ClassOf(file.Get()) != "SynthBank") continue;
    found = true;
    bank->name = Attribute(file.Get(), "name");
    bank->path = Attribute(file.Get(), "path");
    int32_t current = -1;
    if (file->GetIntAttribute("current_preset", &current)) bank->currentIndex = current;
    bool firstChild = true;
    while (file->NextChild(nullptr, &firstChild)) {
      if (ClassOf(file.Get()) != "VObjectArray") continue;
      bool firstPreset = true;
      while (file->NextChild(nullptr, &firstPreset)) {
        if (!IsPresetClass(ClassOf(file.Get()))) continue;
        SynthPreset preset;
        // ReadPresetElement leaves the cursor on the preset again, which the surrounding loop
        // needs to step to the next sibling.
        ReadPresetElement(file.Get(), &preset);
        bank->presets.push_back(std::move(preset));
      }
      // Leaving both loops from deep in the tree needs no climb back, since the document is reset
      // straight after.
      break;
    }
    break;
  }
  file->Reset();
  return found;
}

// --- version-100 upgrade -----------------------------------------------------------------------

std::string HalveFirstNumber(const std::string& text) {
  const size_t n = text.size();
  auto isBlank = [&](size_t i) { return i < n && (text[i] == ' ' || text[i] == '\t'); };
  auto isDigit = [&](size_t i) {
    return i < n && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
  };
  // Each position is tried as the start of a number: optional blanks, a sign, a point, then a
  // required digit. In "Rate 3 Hz" position 4 is the blank before the 3, so start becomes 5 and
  // the result is "Rate 1.500000Hz".
  for (size_t i = 0; i < n; ++i) {
    size_t j = i;
    while (isBlank(j)) ++j;
    const size_t start = j;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < n && text[j] == '.') ++j;
    if (!isDigit(j)) continue;
    // The number: sign, digits with at most one decimal point, then blanks and tabs.
    size_t k = start;
    if (text[k] == '+' || text[k] == '-') ++k;
    bool point = false;
    // A second point ends the number: "1.2.3" is read as 1.2 and becomes "0.600000.3".
    while (k < n && (isDigit(k) || (text[k] == '.' && !point))) {
      if (text[k] == '.') point = true;
      ++k;
    }
    const std::string number = text.substr(start, k - start);
    while (isBlank(k)) ++k;
    // Read and written with the decimal point whatever locale the host switched to.
    const float half = static_cast<float>(VFoundation::VParseDecimal(number.c_str())) * 0.5f;
    // A finite float has at most 39 digits before the point; with sign, point, 6 decimals and
    // terminator that makes 48 characters.
    char printed[64];
    VFoundation::VPrintDecimal(printed, sizeof printed, static_cast<double>(half), 'f', 6);
    return text.substr(0, start) + printed + text.substr(k);
  }
  return text;
}

// Neither checks nor raises the preset's version, so the caller decides when it applies and must
// run it only once: a second run would halve the rates again. Names match in any letter case, and
// entries not listed stay as they are.
void UpgradePresetEntries(SynthPreset* preset) {
  static const char* const kLfoRates[] = {"FreqLFO",     "FreqLFOMod", "PitchLFO",
                                          "PitchLFOMod", "PWMLFO",     "PWMLFOMod"};
  for (SynthParamTuple& tuple : preset->params) {
    const char* name = tuple.name.c_str();
    if (std::any_of(std::begin(kLfoRates), std::end(kLfoRates),
                    [&](const char* rate) { return EqualsNoCase(name, rate); })) {
      tuple.value = HalveFirstNumber(tuple.value);
    } else if (EqualsNoCase(name, "OscUnison")) {
      tuple.name = "OscStack";
    } else if (EqualsNoCase(name, "LFOKeyTrig")) {
      tuple.name = "LFOMono";
      // Only "Off" in any letter case and "0" count as off and become "On"; every other text, such
      // as "On" or "1", becomes "Off".
      const bool wasOff = EqualsNoCase(tuple.value.c_str(), "Off") || tuple.value == "0";
      tuple.value = wasOff ? "On" : "Off";
    }
  }
}

// --- the bank ----------------------------------------------------------------------------------

int32_t SynthBank::SelectNext() {
  if (presets.empty()) return currentIndex = -1;
  // With 3 presets, index 2 gives 3 >= 3 and wraps to 0, and the unselected -1 moves to 0. An
  // index left too high by a document also returns to 0.
  currentIndex = currentIndex + 1 >= GetPresetCount() ? 0 : currentIndex + 1;
  return currentIndex;
}

int32_t SynthBank::SelectPrevious() {
  if (presets.empty()) return currentIndex = -1;
  currentIndex = currentIndex <= 0 ? GetPresetCount() - 1 : currentIndex - 1;
  return currentIndex;
}

// The pointer refers into the bank's list, so a scan that rebuilds the list ends its use.
const std::string* SynthBank::GetPresetPathAt(int32_t index) const {
  const SynthPreset* preset = GetPresetAt(index);
  return preset ? &preset->path : nullptr;
}

const SynthPreset* SynthBank::GetPresetAt(int32_t index) const {
  return index >= 0 && index < GetPresetCount() ? &presets[static_cast<size_t>(index)] : nullptr;
}

namespace {

// A folder's listing of the files of one extension, with each file's last-write time.
struct FolderFile {
  std::string name;
  // The count is in the file clock's own ticks and epoch, so it serves only for comparison with
  // another such count. It is 0 when the time could not be read.
  int64_t time = 0;
};

// A folder's listing and the bank's presets made from it (a path and a time each).
struct FolderContents {
  std::vector<FolderFile> files;
  std::vector<SynthPreset> presets;
};

// A folder's identity: adding, removing or renaming an entry changes its modification and
// change times, and setting its times by hand changes the change time.
struct FolderIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;   // nanoseconds
  bool operator==(const FolderIdentity&) const = default;
};

// Whole seconds and the rest are joined in one number: 2 s and 5 ns give 2000000005. The widening
// to 64 bits comes before the multiplication so that the product does not overflow a narrower
// type.
int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + static_cast<int64_t>(time.tv_nsec);
}

// stat follows symbolic links, so a link to a folder yields the identity of the folder itself. On
// failure List still tries to read the folder but does not remember the result.
bool IdentityOfFolder(const fs::path& folder, FolderIdentity* identity) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  *identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
               Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
  return true;
}

// The process's last listing of each folder, shared by the instances' banks. A listing is
// remembered only when the folder's entries had not changed for kSettled before it was read:
// on a file system with coarse times an entry added within the same tick would not change the
// folder's times. (A modification time set back by hand still changes the change time, and an
// entry added after that sets the modification time anew.) A rewritten file keeps the listing's
// names; its time, which only tells the bank to rebuild its (equal) list, may then be the earlier
// one.
class FolderListings {
 public:
  static constexpr int64_t kSettled = int64_t{2} * 1000000000;
  static constexpr size_t kMaxEntries = 8;

  static FolderListings& Process() {
    static FolderListings listings;
    return listings;
  }

  // The files of the folder with the extension, sorted, and their presets: the remembered
  // ones while the folder is unchanged, else read from disk. Null when the folder cannot be
  // read.
  std::shared_ptr<const FolderContents> List(const fs::path& folder, const char* extension) {
    // The extension is part of the key, so listings of one folder for two extensions are kept side
    // by side.
    const std::string key = folder.string() + '\n' + extension;
    FolderIdentity identity;
    // The identity is taken before the folder is read. If an entry is added during the read, the
    // stored identity is already out of date and the next call reads again.
    const bool known = IdentityOfFolder(folder, &identity);
    if (known) {
      // The lock covers only the search and is free during the disk read, so a slow folder does
      // not hold up other banks. Two threads may then read the same folder at once; both results
      // are usable.
      std::lock_guard<std::mutex> hold(m_lock);
      for (const Listing& listing : m_listings) {
        if (listing.key == key && listing.identity == identity) return listing.contents;
      }
    }
    // The clock is read before the listing, so that a long read cannot make a recently changed
    // folder look settled.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto contents = std::make_shared<FolderContents>();
    if (!Read(folder, extension, &contents->files)) return nullptr;
    for (const FolderFile& file : contents->files) {
      // These presets carry only a path and a time; their entries stay empty until the file itself
      // is read.
      SynthPreset preset;
      preset.path = (folder / file.name).string();
      preset.fileTime = file.time;
      contents->presets.push_back(std::move(preset));
    }
    m_reads.fetch_add(1, std::memory_order_relaxed);
    // A folder changed 1.5 s ago is returned but not stored; from 2 s on it is stored. A
    // modification time in the future gives a negative difference and is not stored either.
    if (!known || Nanoseconds(now) - identity.modified < kSettled) return contents;
    std::lock_guard<std::mutex> hold(m_lock);
    // Drops the outdated listing of the same key, or one another thread stored meanwhile, so that
    // a key occurs at most once.
    std::erase_if(m_listings, [&](const Listing& listing) { return listing.key == key; });
    // The front is the listing stored longest ago, because new ones go to the back and a hit does
    // not move its entry. A ninth key pushes out the first.
    if (m_listings.size() >= kMaxEntries) m_listings.erase(m_listings.begin());
    m_listings.push_back(Listing{key, identity, contents});
    return contents;
  }

  int64_t ReadCount() const { return m_reads.load(std::memory_order_relaxed); }

 private:
  struct Listing {
    std::string key;
    FolderIdentity identity;
    // Shared and const, so a listing can be dropped here while a bank is still copying from it.
    std::shared_ptr<const FolderContents> contents;
  };

  static bool Read(const fs::path& folder, const char* extension, std::vector<FolderFile>* files) {
    files->clear();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return false;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) return false;
      const std::string name = it->path().filename().string();
      if (name.rfind("._", 0) == 0 || !EndsWithExtension(name, extension)) continue;
      std::error_code fileError;
      if (!it->is_regular_file(fileError)) continue;
      const auto time = fs::last_write_time(it->path(), fileError);
      // A file whose time cannot be read stays in the list with time 0 instead of being left out.
      files->push_back(
          {name, fileError ? 0 : static_cast<int64_t>(time.time_since_epoch().count())});
    }
    // Names that differ only in case are ordered by their bytes, "Bass" before "bass". Without
    // this second key their order could vary from read to read, since the folder is not enumerated
    // in a fixed order.
    std::sort(files->begin(), files->end(), [](const FolderFile& a, const FolderFile& b) {
      const int order = strcasecmp(a.name.c_str(), b.name.c_str());
      return order != 0 ? order < 0 : a.name < b.name;
    });
    return true;
  }

  // Guards m_listings only. The read counter is atomic and the contents are not changed once
  // shared, so both are used without the lock.
  std::mutex m_lock;
  std::vector<Listing> m_listings;
  std::atomic<int64_t> m_reads{0};
};

}  // namespace

int64_t SynthBank::FolderReadCount() { return FolderListings::Process().ReadCount(); }

bool SynthBank::ScanFolder(const std::string& given, const char* extension) {
  std::error_code error;
  const fs::path target(given);
  // Given a folder, this is the folder's own name, or empty after a trailing slash. It then
  // normally matches no file, and the first one becomes current.
  const std::string selected = target.filename().string();
  fs::path folder;
  if (!given.empty() && fs::is_directory(target, error)) {
    folder = target;
  } else if (const fs::path parent = target.parent_path();
             !parent.empty() && fs::is_directory(parent, error)) {
    folder = parent;
  } else {
    return false;
  }

  // Holding the pointer to the end keeps the file list alive even if another thread drops the
  // listing from the store.
  const std::shared_ptr<const FolderContents> contents =
      FolderListings::Process().List(folder, extension);
  if (!contents) return false;
  const std::vector<FolderFile>& files = contents->files;

  // The bank is first touched here, after every failing return. The given text is not used past
  // this point, so it may be the bank's own path.
  path = folder.string();
  // Comparing the counts first keeps presets[i] in range: 3 files against 2 presets set the flag
  // and the loop is skipped.
  bool changed = files.size() != presets.size();
  for (size_t i = 0; !changed && i < files.size(); ++i) {
    changed = strcasecmp(files[i].name.c_str(),
                         fs::path(presets[i].path).filename().string().c_str()) != 0 ||
              files[i].time != presets[i].fileTime;
  }
  currentIndex = files.empty() ? -1 : 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (strcasecmp(files[i].name.c_str(), selected.c_str()) == 0) {
      currentIndex = static_cast<int32_t>(i);
      break;
    }
  }
  // The list is copied, not moved, because other banks share the contents.
  if (changed) presets = contents->presets;
  return true;
}

// --- files -------------------------------------------------------------------------------------

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  struct stat info {};
  // Refuses folders, devices and pipes, and bounds the buffer allocated below. Until that
  // allocation the caller's text is untouched.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) {
    return false;
  }
  FILE* file = platform::OpenRegularFileStream(path.c_str());
  if (file == nullptr) return false;
  bytes->assign(static_cast<size_t>(info.st_size), '\0');
  const size_t read = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), file);
  std::fclose(file);
  bytes->resize(read);
  return true;
}

namespace {

// The preset files the process has read, as read (before any upgrade or use).
VFoundation::VFileCache<SynthPreset>& PresetFiles() {
  // Built on first use, which C++ makes safe when several threads arrive together.
  static VFoundation::VFileCache<SynthPreset> files(8);
  return files;
}

}  // namespace

// A null from the loader stands for an oversized file or another kind of document. The caller's
// pointer is overwritten in either case, so on failure it is null.
bool ReadPresetFile(const std::string& path, std::shared_ptr<const SynthPreset>* preset) {
  *preset = PresetFiles().Load(path, [](const VFoundation::VFileSnapshot& snapshot) {
    auto parsed = std::make_shared<SynthPreset>();
    if (static_cast<std::uintmax_t>(snapshot.size) > kMaxFileBytes ||
        !ReadPresetDocument(snapshot.bytes.data(), snapshot.bytes.size(), parsed.get())) {
      return std::shared_ptr<const SynthPreset>();
    }
    return std::shared_ptr<const SynthPreset>(std::move(parsed));
  });
  return *preset != nullptr;
}

// The copy belongs to the caller and may be upgraded or edited without affecting the cached
// preset. On failure the caller's preset keeps its contents, unlike with ReadPresetDocument.
bool ReadPresetFile(const std::string& path, SynthPreset* preset) {
  std::shared_ptr<const SynthPreset> read;
  if (!ReadPresetFile(path, &read)) return false;
  *preset = *read;
  return true;
}

int64_t PresetFileParseCount() { return PresetFiles().ParseCount(); }

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  // A failed write (a full disk, a folder gone) leaves the file that was there untouched.
  platform::AtomicFile out;
  if (!out.Begin(path)) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than offered: if 4096 of 10000 are taken, the next turn offers
    // the remaining 5904 from that offset.
    const ssize_t n = write(out.Descriptor(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, since retrying it could loop without end.
    if (n <= 0) {
      out.Abandon();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The new contents count as written only if the commit succeeds, so its result is the
  // function's. An empty text skips the loop and is committed as an empty file.
  return out.Commit();
}

}  // namespace VPlugin
