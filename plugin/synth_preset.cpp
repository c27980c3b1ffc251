#include "plugin/synth_preset.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/core/object.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"
#include "platform/atomic_file.h"

namespace VPlugin {

namespace {

namespace fs = std::filesystem;

constexpr const char* kIndent = "    ";
// Preset and bank files are small; anything larger is not one of them.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

bool EqualsNoCase(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// The class an element stands for: its "class" attribute when present, else its tag.
std::string ClassOf(VFoundation::VXMLFile* file) {
  const char* cls = nullptr;
  if (file->GetCStringAttribute("class", &cls) && cls != nullptr && *cls != 0) return cls;
  return file->GetElementName();
}

std::string Attribute(VFoundation::VXMLFile* file, const char* name) {
  const char* value = nullptr;
  return file->GetCStringAttribute(name, &value) && value != nullptr ? value : "";
}

bool IsPresetClass(const std::string& cls) { return cls == "SynthPreset" || cls == "SynthProgram"; }

// Opens the bytes as a document and enters its "root" element.
bool OpenDocument(VFoundation::VXMLFile* file, const void* bytes, size_t length) {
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
  while (!found && file->NextChild(nullptr, &first)) {
    found = ClassOf(file) == "VObjectArray" && Attribute(file, "name") == "params";
  }
  if (found) {
    bool firstEntry = true;
    while (file->NextChild(nullptr, &firstEntry)) {
      // Every child is made as the class it names; only tuples are entries.
      if (ClassOf(file) != "SynthParamTuple") continue;
      preset->params.push_back({Attribute(file, "name"), Attribute(file, "val")});
    }
    if (!firstEntry) file->EnterParent();
  }
  if (!first) file->EnterParent();
}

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
      out += " />\n";
    }
    out += indent + kIndent + "</VObjectArray>\n";
  }
  out += indent + "</SynthPreset>\n";
}

bool EndsWithExtension(const std::string& name, const char* extension) {
  const std::string tail = std::string(".") + extension;
  return name.size() >= tail.size() &&
         strcasecmp(name.c_str() + name.size() - tail.size(), tail.c_str()) == 0;
}

}  // namespace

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
        if (static_cast<unsigned char>(c) < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "&#x%02X;", static_cast<unsigned>(c));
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

bool ReadPresetDocument(const void* bytes, size_t length, SynthPreset* preset) {
  *preset = SynthPreset{};
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  if (!OpenDocument(file.Get(), bytes, length)) return false;
  bool first = true;
  while (file->NextChild(nullptr, &first)) {
    if (IsPresetClass(ClassOf(file.Get()))) {
      ReadPresetElement(file.Get(), preset);
      break;
    }
  }
  file->Reset();
  return true;
}

bool ReadBankDocument(const void* bytes, size_t length, SynthBank* bank) {
  *bank = SynthBank{};
  VFoundation::VObjectRef<VFoundation::VXMLFile> file;
  file.Attach(new VFoundation::VXMLFile());
  if (!OpenDocument(file.Get(), bytes, length)) return false;
  bool first = true;
  while (file->NextChild(nullptr, &first)) {
    if (ClassOf(file.Get()) != "SynthBank") continue;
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
        ReadPresetElement(file.Get(), &preset);
        bank->presets.push_back(std::move(preset));
      }
      break;
    }
    break;
  }
  file->Reset();
  return true;
}

// --- version-100 upgrade -----------------------------------------------------------------------

std::string HalveFirstNumber(const std::string& text) {
  const size_t n = text.size();
  auto isBlank = [&](size_t i) { return i < n && (text[i] == ' ' || text[i] == '\t'); };
  auto isDigit = [&](size_t i) {
    return i < n && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
  };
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
    while (k < n && (isDigit(k) || (text[k] == '.' && !point))) {
      if (text[k] == '.') point = true;
      ++k;
    }
    const std::string number = text.substr(start, k - start);
    while (isBlank(k)) ++k;
    // Read and written with the decimal point whatever locale the host switched to.
    const float half = static_cast<float>(VFoundation::VParseDecimal(number.c_str())) * 0.5f;
    char printed[64];
    VFoundation::VPrintDecimal(printed, sizeof printed, static_cast<double>(half), 'f', 6);
    return text.substr(0, start) + printed + text.substr(k);
  }
  return text;
}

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
      const bool wasOff = EqualsNoCase(tuple.value.c_str(), "Off") || tuple.value == "0";
      tuple.value = wasOff ? "On" : "Off";
    }
  }
}

// --- the bank ----------------------------------------------------------------------------------

int32_t SynthBank::SelectNext() {
  if (presets.empty()) return currentIndex = -1;
  currentIndex = currentIndex + 1 >= GetPresetCount() ? 0 : currentIndex + 1;
  return currentIndex;
}

int32_t SynthBank::SelectPrevious() {
  if (presets.empty()) return currentIndex = -1;
  currentIndex = currentIndex <= 0 ? GetPresetCount() - 1 : currentIndex - 1;
  return currentIndex;
}

const std::string* SynthBank::GetPresetPathAt(int32_t index) const {
  const SynthPreset* preset = GetPresetAt(index);
  return preset ? &preset->path : nullptr;
}

const SynthPreset* SynthBank::GetPresetAt(int32_t index) const {
  return index >= 0 && index < GetPresetCount() ? &presets[static_cast<size_t>(index)] : nullptr;
}

bool SynthBank::ScanFolder(const std::string& given, const char* extension) {
  std::error_code error;
  const fs::path target(given);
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

  struct Entry {
    std::string name;
    int64_t time;
  };
  std::vector<Entry> files;
  fs::directory_iterator it(folder, error);
  if (error) return false;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    const std::string name = it->path().filename().string();
    if (name.rfind("._", 0) == 0 || !EndsWithExtension(name, extension)) continue;
    std::error_code fileError;
    if (!it->is_regular_file(fileError)) continue;
    const auto time = fs::last_write_time(it->path(), fileError);
    files.push_back({name, fileError ? 0 : static_cast<int64_t>(time.time_since_epoch().count())});
  }
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    const int order = strcasecmp(a.name.c_str(), b.name.c_str());
    return order != 0 ? order < 0 : a.name < b.name;
  });

  path = folder.string();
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
  if (changed) {
    presets.clear();
    for (const Entry& file : files) {
      SynthPreset preset;
      preset.path = (folder / file.name).string();
      preset.fileTime = file.time;
      presets.push_back(std::move(preset));
    }
  }
  return true;
}

// --- files -------------------------------------------------------------------------------------

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) {
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->assign(static_cast<size_t>(info.st_size), '\0');
  const size_t read = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), file);
  std::fclose(file);
  bytes->resize(read);
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  // A failed write (a full disk, a folder gone) leaves the file that was there untouched.
  platform::AtomicFile out;
  if (!out.Begin(path)) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(out.Descriptor(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.Abandon();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return out.Commit();
}

}  // namespace VPlugin
