/*
 * Turns the text of an install script into the lists of the script model. ParseInstallScript
 * checks the path and loads the file, ParseInstallScriptText cuts it into lines and tests the
 * marker, and DispatchScriptSections hands each known header's lines to its reader. The readers
 * share one line vector and pass an index along it, each returning the position where the
 * dispatcher goes on. New objects reach the lists through Append, which gives up the creating
 * reference. Variables are stored as written; SubstituteVariables expands references in a text on
 * request, and RunPreRunInstructions executes the collected {PreRun} list.
 */
#include "installer/script/parser.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/core/exception.h"
#include "foundation/core/log.h"
#include "foundation/io/file_manager.h"
#include "installer/framework/string_additions.h"
#include "installer/script/conditionals.h"
#include "installer/script/keywords.h"
#include "installer/script/message_handler.h"

using VFoundation::VString;

VIMPLEMENT_CLASS(CInstallerPage, VFoundation::VObject)
VIMPLEMENT_CLASS(CInstallerSection, VFoundation::VObject)

namespace {

// Callers depend on this not returning: ParseMainInstallSection reads fields[4] straight after its
// two count checks.
[[noreturn]] void Fail(const char* message) { throw VFoundation::VException(0, nullptr, message); }

VString Trimmed(const std::string& text) {
  VString value(text.data(), static_cast<uint32_t>(text.size()));
  VInstall::Trim(value);
  return value;
}

// A '{' in the first column is enough, because RemoveCommentLines has already cut leading blanks.
// The line may be any header, known or not; the reader leaves it unconsumed for the dispatcher.
bool IsSectionEnd(const std::string& line) { return !line.empty() && line[0] == '{'; }

// Hands a newly created object to a list. The list's own reference keeps it alive once the
// creating one is released here, so a caller must not use the pointer afterwards unless it holds
// another reference.
template <class T>
void Append(VFoundation::VObjectArrayTmpl<T>& list, T* object) {
  list.AddUnique(object);
  object->Release();
}

// The fields of a section line, untrimmed, split at every comma.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  VFoundation::VStringTokenizer tokenizer(line.c_str(), ',');
  VString field;
  while (tokenizer.NextToken(field)) fields.emplace_back(field.CString(), field.Length());
  return fields;
}

// Both TIGER spellings fold into the Mac platform. Any other text, an empty field included, counts
// as every platform instead of being an error.
uint32_t PlatformOf(const VString& field) {
  if (field.IsEqualToCString("WIN32")) return CInstallerSection::kWindows;
  if (field.IsEqualToCString("MACOSX") || field.IsEqualToCString("TIGER+") ||
      field.IsEqualToCString("TIGER-")) {
    return CInstallerSection::kMacOSX;
  }
  return CInstallerSection::kAnyPlatform;
}

}  // namespace

// --- pages and sections ---

CInstallerPage::CInstallerPage(const char* type, const char* parameter)
    : VObject(GetClass()), m_type(type), m_parameter(parameter) {}

CInstallerSection::CInstallerSection(const char* name, const char* description, bool optional,
                                     uint32_t platform)
    : VObject(GetClass()),
      m_optional(optional),
      m_platform(platform),
      m_name(name),
      m_description(description) {}

// A line for which ParseInstructionLine gives null adds nothing, so the list holds fewer entries
// than the section has lines in that case.
void CInstallerSection::AddInstructionLine(const VString& line, IInstallScriptContext* parser) {
  if (IInstallerInstruction* instruction = ParseInstructionLine(line, parser)) {
    Append(m_instructions, instruction);
  }
}

// --- the parser ---

CInstallScriptParser::CInstallScriptParser(const char* userName) {
  DefineFolderVariables();
  if (userName != nullptr) AddVariable("UNAME", userName);
}

// The lists are inherited, so emptying them here drops their references while this object is still
// a complete parser. That matters because instructions were parsed with it as their context.
// Variables go last, after the instructions.
CInstallScriptParser::~CInstallScriptParser() {
  m_exclusive.RemoveAllObjects();
  m_preRun.RemoveAllObjects();
  m_sections.RemoveAllObjects();
  m_pages.RemoveAllObjects();
  m_variables.RemoveAllObjects();
}

void CInstallScriptParser::DefineFolderVariables() {
  // Values and names are paired by position: index 3, for example, defines DESKTOP_FOLDER from
  // GetDesktopFolder(). An entry added to or moved in one array needs the same change in the
  // other.
  const VString values[] = {GetWindowsFolder(), GetTempFolder(),      GetSystemFolder(),
                            GetDesktopFolder(), GetDocumentsFolder(), GetProgramFilesFolder(),
                            GetRTASFolder(),    GetVSTFolder(),       GetProgramFolder()};
  const char* names[] = {"OS_FOLDER",      "TEMP_FOLDER",      "SYSTEM_FOLDER",
                         "DESKTOP_FOLDER", "DOCUMENTS_FOLDER", "PROGRAMFILES_FOLDER",
                         "RTAS_FOLDER",    "VST_FOLDER",       "CWD_FOLDER"};
  for (size_t i = 0; i < std::size(names); ++i) AddVariable(names[i], values[i].CString());
  AddVariable("STARTMENU_FOLDER", GetStartMenuFolder().CString());
}

void CInstallScriptParser::AddVariable(const char* name, const char* value) {
  Append(m_variables, new CInstallerVariable(name, value));
}

// Names are compared exactly, and the first match in list order wins. A null name or an unknown
// one gives null.
CInstallerVariable* CInstallScriptParser::FindVariable(const char* name) {
  if (name == nullptr) return nullptr;
  for (int32_t i = 0; i < m_variables.Count(); ++i) {
    CInstallerVariable* variable = m_variables.At(i);
    if (variable != nullptr && variable->GetName().IsEqualToCString(name)) return variable;
  }
  return nullptr;
}

// The leading :: selects the free function; without it this method would call itself.
CSetMessageHandler* CInstallScriptParser::GetMessageHandler() { return ::GetMessageHandler(); }

// Expands $NAME$ references in place, one per pass, and starts again from the front of the text. A
// value that itself contains a reference is therefore expanded too. The pass ends when no pair of
// '$' is left, at an unknown name, or at one of the limits; text after that point stays as it is.
void CInstallScriptParser::SubstituteVariables(VString& text) {
  for (int expansions = 0;; ++expansions) {
    const int32_t first = VInstall::FindCharacter(text, '$', 0);
    if (first < 0) return;
    const int32_t second = VInstall::FindCharacter(text, '$', first + 1);
    if (second < 0) return;
    const VString name = VInstall::SubstringBetweenIndices(text, first, second);
    // The reserved name *** yields a comma without any variable being defined, so "a$***$b"
    // becomes "a,b".
    VString value(",");
    if (!name.IsEqualToCString("***")) {
      const CInstallerVariable* variable = FindVariable(name.CString());
      if (variable == nullptr) return;
      value = variable->GetValue();
    }
    // With A defined as "xy", the text "$A$/b" has first 0, second 2 and rest 5 - 2 - 1 = 2, so
    // the new length is 0 + 2 + 2 = 4: "xy/b". The sum is taken in 64 bits so that it cannot wrap
    // before it is compared with the limit.
    const uint32_t rest = text.Length() - static_cast<uint32_t>(second) - 1;
    const uint64_t length = static_cast<uint64_t>(first) + value.Length() + rest;
    // Both limits are tested before the new text is built. A variable that refers to itself would
    // otherwise loop forever, and one that holds itself twice would grow with each pass.
    if (expansions >= kMaxExpansions || length > kMaxExpandedBytes) {
      VFoundation::VLog::Printf(
          "SubstituteVariables: stopped after %i expansions at $%s$ (a variable that refers to "
          "itself?); the reference stays unexpanded\n",
          expansions, name.CString());
      return;
    }
    VString expanded(text.CString(), static_cast<uint32_t>(first));
    expanded += value;
    expanded += VString(text.CString() + second + 1, rest);
    VInstall::ConvertPathSeparators(expanded);
    text = expanded;
  }
}

void CInstallScriptParser::RunPreRunInstructions() {
  int32_t step = 1;
  for (int32_t index = 0; index < m_preRun.Count(); index += step) {
    IInstallerInstruction* instruction = m_preRun.At(index);
    if (instruction == nullptr) continue;
    const bool result = instruction->Execute();
    // The abort instruction is recognised by its class name. A false result from another
    // instruction does not stop the list.
    if (!result && std::strcmp(instruction->GetClassName(), "CAbortInstallationInstruction") == 0) {
      return;
    }
    auto* conditional = dynamic_cast<IConditionalStatement*>(instruction);
    // A conditional decides how far to move: a step of 3 at index 4 goes on at index 7 and leaves
    // out 5 and 6.
    step = conditional != nullptr ? RunnerStepCount(*conditional, nullptr) : 1;
  }
}

bool CInstallScriptParser::ParseInstallScript(const char* path) {
  if (path == nullptr || !VFoundation::VFileManager::FileExistsAtPath(path)) return false;
  const size_t length = std::strlen(path);
  // The length test comes first because path + length - 4 would otherwise point before the start
  // of a short path.
  if (length < 4 || std::strcmp(path + length - 4, ".tis") != 0) return false;
  if (VFoundation::VFileManager::IsDirectoryAtPath(path)) return false;
  // Binary mode leaves line ends untouched; ParseInstallScriptText deals with both "\n" and
  // "\r\n".
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  return ParseInstallScriptText(text);
}

bool CInstallScriptParser::ParseInstallScriptText(const std::string& text) {
  Lines lines;
  size_t start = 0;
  // The <= makes the loop run once even for an empty text, so lines.front() below exists. A text
  // ending in '\n' gives one extra empty line: "a\n" becomes "a" and "". RemoveCommentLines drops
  // it later.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  // The marker must be on the very first line, before any comment or blank line, though blanks
  // around it are trimmed. It is removed before dispatch, since it is not a section header.
  if (!Trimmed(lines.front()).IsEqualToCString(kMarker)) return false;
  lines.erase(lines.begin());
  RemoveCommentLines(lines);
  return DispatchScriptSections(lines);
}

// Drops blank lines and '#' comments and cuts leading blanks and tabs from the rest. Trailing
// blanks stay, which matters because the dispatcher compares headers exactly. A '#' later in a
// line is ordinary text.
void CInstallScriptParser::RemoveCommentLines(Lines& lines) {
  Lines kept;
  for (const std::string& line : lines) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;  // empty or only blanks and tabs
    std::string text = line.substr(first);
    if (text == "\n" || text == "\r\n" || text[0] == '#') continue;
    kept.push_back(std::move(text));
  }
  lines.swap(kept);
}

// The index is moved past the header before a reader is called, so each turn consumes at least one
// line and the loop ends. Lines that match no header are skipped. {Variables} and {GlobalSetup}
// may come in either order, while {PreRun} and {Exclusive} have no order check. The seen flags are
// members and last beyond one call.
bool CInstallScriptParser::DispatchScriptSections(const Lines& lines) {
  size_t index = 0;
  while (index < lines.size()) {
    const std::string& line = lines[index];
    ++index;
    if (line == "{Variables}") {
      m_seenVariables = true;
      index = ParseVariablesSection(lines, index);
    } else if (line == "{GlobalSetup}") {
      m_seenGlobals = true;
      index = ParseGlobalSetupSection(lines, index);
    } else if (line == "{Pages}") {
      if (!m_seenVariables || !m_seenGlobals) {
        Fail("Variables and Global setup must have been defined before the pages section");
      }
      m_seenPages = true;
      index = ParsePagesSection(lines, index);
    } else if (line == "{PreRun}") {
      index = ParsePreRunSection(lines, index);
    } else if (line == "{MainInstall}") {
      if (!m_seenVariables || !m_seenPages || !m_seenGlobals) {
        Fail(
            "Variables and Pages and Globals must have been defined before the Main install "
            "section");
      }
      index = ParseMainInstallSection(lines, index);
    } else if (line == "{Exclusive}") {
      index = ParseExclusiveSection(lines, index);
    }
  }
  return true;
}

// Only the first comma separates: "A, b, c" gives the name "A" and the value "b, c". Without a
// comma the value becomes the text "NULL", not an empty string, and the result tells callers to
// accept or refuse that.
bool CInstallScriptParser::SplitPair(const std::string& line, VString& name, VString& value) {
  const size_t comma = line.find(',');
  if (comma == std::string::npos) {
    name = Trimmed(line);
    value = "NULL";
    return false;
  }
  name = Trimmed(line.substr(0, comma));
  value = Trimmed(line.substr(comma + 1));
  return true;
}

void CInstallScriptParser::CheckVariable(const VString& name, const VString& value) {
  VString message;
  // Lines were already split at '\n' and lost a closing '\r', so from a parsed script it is a '\r'
  // in the middle of a line that can still get here.
  if (value.IndexOfChar('\n') >= 0 || value.IndexOfChar('\r') >= 0) {
    message.Format("The value of the variable %s holds a line break", name.CString());
    Fail(message.CString());
  }
  if (name.IsEqualToCString("APPLICATION_NAME") &&
      (value.IndexOfChar('/') >= 0 || value.IndexOfChar('\\') >= 0 ||
       std::strstr(value.CString(), "..") != nullptr)) {
    message.Format("APPLICATION_NAME must be a plain name without '/', '\\' or '..': %s",
                   value.CString());
    Fail(message.CString());
  }
}

size_t CInstallScriptParser::ParseVariablesSection(const Lines& lines, size_t index) {
  for (; index < lines.size() && !IsSectionEnd(lines[index]); ++index) {
    VString name;
    VString value;
    // The result is ignored on purpose of the format: a bare name on its line defines a variable
    // whose value is the text "NULL".
    SplitPair(lines[index], name, value);
    CheckVariable(name, value);
    AddVariable(name.CString(), value.CString());
  }
  return index;
}

// Stores only the keys it knows. A line without a comma throws before its key is looked at, so
// even an unknown key needs a value; an unknown key with a value is passed over silently.
size_t CInstallScriptParser::ParseGlobalSetupSection(const Lines& lines, size_t index) {
  static constexpr const char* kStoredWhole[] = {"APPLICATION_NAME", "APPLICATION_DEVELOPER",
                                                 "APPLICATION_VERSION", "APPLICATION_HOMEPAGE",
                                                 "APPLICATION_LOGPATH"};
  for (; index < lines.size() && !IsSectionEnd(lines[index]); ++index) {
    VString key;
    VString value;
    if (!SplitPair(lines[index], key, value)) {
      VString message;
      message.Format("Parsing global variable %s is missing the defined value",
                     lines[index].c_str());
      Fail(message.CString());
    }
    bool stored = false;
    // Of a registry value only the part before its first comma is kept: "Key, extra" is stored as
    // "Key".
    if (key.IsEqualToCString("APPLICATION_REGISTRY")) {
      const int32_t comma = value.IndexOfChar(',');
      if (comma >= 0) {
        value = Trimmed(std::string(value.CString(), static_cast<size_t>(comma)));
      }
      stored = true;
    }
    for (const char* name : kStoredWhole) stored = stored || key.IsEqualToCString(name);
    if (!stored) continue;
    CheckVariable(key, value);
    AddVariable(key.CString(), value.CString());
  }
  return index;
}

// Collects the pages that apply to Windows. Lines outside a block and lines under !WIN32 are kept,
// while those under !MACOSX are read past until !end. A page line needs a comma; without one it
// adds no page.
size_t CInstallScriptParser::ParsePagesSection(const Lines& lines, size_t index) {
  bool inBlock = false;
  uint32_t blockPlatform = CInstallerSection::kAnyPlatform;
  for (; index < lines.size() && !IsSectionEnd(lines[index]); ++index) {
    const std::string& line = lines[index];
    std::fprintf(stderr, "Page str  = %s\n", line.c_str());
    if (line[0] == '!') {
      std::fputs("Opened proc\n", stderr);
      if (line == "!end") {
        inBlock = false;
      } else {
        inBlock = true;
        if (line == "!WIN32") blockPlatform = CInstallerSection::kWindows;
        if (line == "!MACOSX") blockPlatform = CInstallerSection::kMacOSX;
      }
      continue;
    }
    if (inBlock) {
      std::fputs("Inside proc\n", stderr);
      if (blockPlatform != CInstallerSection::kWindows) {
        std::fputs("Non matching proc\n", stderr);
        continue;
      }
    }
    VString type;
    VString parameter;
    if (SplitPair(line, type, parameter)) {
      Append(m_pages, new CInstallerPage(type.CString(), parameter.CString()));
    }
  }
  return index;
}

// Records lines with an unknown keyword for later use without stopping the parse. For "If Foo, x"
// the part tested is "Foo, x", but the list receives the whole line.
void CInstallScriptParser::NoteUnknownKeyword(const std::string& line) {
  VString text(line.data(), static_cast<uint32_t>(line.size()));
  if (VInstall::HasPrefix(text, "If ")) text = VString(line.c_str() + 3);
  VString keyword;
  VString arguments;
  if (!SplitInstructionLine(text, keyword, arguments)) m_unknownLines.push_back(line);
}

size_t CInstallScriptParser::ParsePreRunSection(const Lines& lines, size_t index) {
  for (; index < lines.size() && !IsSectionEnd(lines[index]); ++index) {
    const std::string& line = lines[index];
    // Noted before parsing, so an unknown keyword is on record whether or not the line yields an
    // instruction.
    NoteUnknownKeyword(line);
    IInstallerInstruction* instruction =
        ParseInstructionLine(VString(line.data(), static_cast<uint32_t>(line.size())), this);
    if (instruction != nullptr) Append(m_preRun, instruction);
  }
  return index;
}

size_t CInstallScriptParser::ParseMainInstallSection(const Lines& lines, size_t index) {
  while (index < lines.size() && lines[index].find("{Section}") != std::string::npos) {
    const std::vector<std::string> fields = SplitFields(lines[index]);
    // The first field is the {Section} marker itself, so five fields are the minimum.
    // "{Section},120,Core,Main files,Optional,WIN32" gives the size 120, the name Core, its
    // description, an optional section and the Windows platform; the sixth field may be absent.
    if (fields.size() < 4) Fail("The section doesnt have the full 3 arguments required!");
    if (fields.size() == 4) Fail("Failed to aquire all the arguments");
    const VString size(fields[1].c_str());
    const uint32_t platform = fields.size() >= 6 ? PlatformOf(Trimmed(fields[5])) : 0;
    // The owner releases the section if a line of its body throws, and also when the section is
    // not added to the list.
    VFoundation::VOwned<CInstallerSection> section(
        new CInstallerSection(Trimmed(fields[2]).CString(), Trimmed(fields[3]).CString(),
                              Trimmed(fields[4]).IsEqualToCString("Optional"), platform));
    index = ParseSectionInstructions(lines, index + 1, section.get());
    // The body of a Mac section is parsed all the same, because that is what moves the index to
    // the next section. Only then is the section left out.
    if (platform != CInstallerSection::kMacOSX) {
      section->SetSize(size.IntValue());
      m_sections.AddUnique(section.get());
    }
  }
  return index;
}

size_t CInstallScriptParser::ParseSectionInstructions(const Lines& lines, size_t index,
                                                      CInstallerSection* section) {
  // Stops at the next {Section} line without consuming it, so the caller's loop finds it as its
  // next header. A section without instructions returns the index unchanged.
  for (; index < lines.size() && lines[index].find("{Section}") == std::string::npos; ++index) {
    const std::string& line = lines[index];
    NoteUnknownKeyword(line);
    section->AddInstructionLine(VString(line.data(), static_cast<uint32_t>(line.size())), this);
  }
  return index;
}

size_t CInstallScriptParser::ParseExclusiveSection(const Lines& lines, size_t index) {
  for (; index < lines.size() && !IsSectionEnd(lines[index]); ++index) {
    // Lines are stored whole, neither split at commas nor expanded.
    Append(m_exclusive, VString::StringWithCString(lines[index].c_str()));
  }
  return index;
}
