// The install script (".tis"): a marker line "{TevrandInstallSystem}", then the sections
// {Variables}, {GlobalSetup}, {Pages}, {PreRun}, {MainInstall} and {Exclusive}. The parser
// reads it once into five lists: variables, pages, install sections with their
// instructions, the {PreRun} instructions and the {Exclusive} lines.
//
// Order and argument errors are thrown as a VFoundation::VException; a file that cannot be
// read or does not start with the marker gives false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "installer/script/instruction.h"
#include "installer/script/script_context.h"
#include "installer/script/variable.h"

class CInstallScriptParser;

// One {Pages} record: the page kind and its parameter text.
class CInstallerPage : public VFoundation::VObject {
  VDECLARE_CLASS(CInstallerPage)  // Create makes the page ("Unknown", "NaN")

  CInstallerPage(const char* type = "Unknown", const char* parameter = "NaN");

  const VFoundation::VString& GetType() const { return m_type; }
  const VFoundation::VString& GetParameter() const { return m_parameter; }

 private:
  VFoundation::VString m_type;
  VFoundation::VString m_parameter;
};

// One install section of {MainInstall}.
class CInstallerSection : public VFoundation::VObject {
  VDECLARE_CLASS(CInstallerSection)  // Create makes "Unknown", optional, any platform

  enum Platform : uint32_t { kAnyPlatform = 0, kWindows = 1, kMacOSX = 2 };

  CInstallerSection(const char* name = "Unknown", const char* description = "Unknown",
                    bool optional = true, uint32_t platform = kAnyPlatform);

  // Parses one instruction line and appends the instruction when one was made.
  void AddInstructionLine(const VFoundation::VString& line, IInstallScriptContext* parser);

  const VFoundation::VString& GetName() const { return m_name; }
  const VFoundation::VString& GetDescription() const { return m_description; }
  int64_t GetSize() const { return m_size; }
  void SetSize(int64_t size) { m_size = size; }
  bool IsOptional() const { return m_optional; }
  bool IsSelected() const { return m_selected; }
  void SetSelected(bool selected) { m_selected = selected; }
  uint32_t GetPlatform() const { return m_platform; }
  VFoundation::VObjectArrayTmpl<IInstallerInstruction>& GetInstructions() { return m_instructions; }

 private:
  int64_t m_size = 0;
  bool m_optional;
  bool m_selected = true;
  uint32_t m_platform;
  VFoundation::VString m_name;
  VFoundation::VString m_description;
  VFoundation::VObjectArrayTmpl<IInstallerInstruction> m_instructions;
};

class CInstallScriptParser : public IInstallScriptContext {
 public:
  using Lines = std::vector<std::string>;

  static constexpr const char* kMarker = "{TevrandInstallSystem}";
  // Expansions of one text before substitution gives up (a variable that refers to
  // itself), and the longest text it makes.
  static constexpr int kMaxExpansions = 64;
  static constexpr uint32_t kMaxExpandedBytes = 65536;

  // Defines the built-in folder variables, then UNAME when a user name is given. Throws a
  // VFoundation::VException when a built-in folder cannot be had.
  explicit CInstallScriptParser(const char* userName = nullptr);
  ~CInstallScriptParser() override;
  CInstallScriptParser(const CInstallScriptParser&) = delete;
  CInstallScriptParser& operator=(const CInstallScriptParser&) = delete;

  // Reads and parses the script. False for a path that does not exist or does not end in
  // ".tis" (exact letter case), a file that cannot be read, and one whose first line is not
  // the marker.
  bool ParseInstallScript(const char* path);
  // The same over a script's text.
  bool ParseInstallScriptText(const std::string& text);

  // The first variable of that name (exact), or null.
  CInstallerVariable* FindVariable(const char* name) override;
  // Expands the $NAME$ references of the text in place; "$***$" gives a comma.
  void SubstituteVariables(VFoundation::VString& text) override;
  // The program-wide handler the front end installs.
  CSetMessageHandler* GetMessageHandler() override;
  // Appends a variable (a definition of a name that exists is kept but never found).
  void AddVariable(const char* name, const char* value);

  // Runs the {PreRun} instructions on the calling thread, without a log: a false result of
  // an abort instruction stops the list; conditionals move by their step counts (at least
  // one). Exceptions reach the caller.
  void RunPreRunInstructions();

  VFoundation::VObjectArrayTmpl<CInstallerVariable>& GetVariables() { return m_variables; }
  VFoundation::VObjectArrayTmpl<CInstallerPage>& GetPages() { return m_pages; }
  VFoundation::VObjectArrayTmpl<CInstallerSection>& GetSections() { return m_sections; }
  VFoundation::VObjectArrayTmpl<IInstallerInstruction>& GetPreRunInstructions() { return m_preRun; }
  VFoundation::VObjectArrayTmpl<VFoundation::VString>& GetExclusiveLines() { return m_exclusive; }
  // The instruction lines of {PreRun} and the sections whose keyword is not in the keyword
  // table, in script order: they were skipped.
  const std::vector<std::string>& GetUnknownInstructionLines() const { return m_unknownLines; }

  // Parsing steps, public for tests.
  static void RemoveCommentLines(Lines& lines);
  bool DispatchScriptSections(const Lines& lines);
  // Each reader starts at the first line after its header and answers the index of the
  // first line it did not consume.
  size_t ParseVariablesSection(const Lines& lines, size_t index);
  size_t ParseGlobalSetupSection(const Lines& lines, size_t index);
  size_t ParsePagesSection(const Lines& lines, size_t index);
  size_t ParsePreRunSection(const Lines& lines, size_t index);
  size_t ParseMainInstallSection(const Lines& lines, size_t index);
  size_t ParseSectionInstructions(const Lines& lines, size_t index, CInstallerSection* section);
  size_t ParseExclusiveSection(const Lines& lines, size_t index);

 private:
  void DefineFolderVariables();
  // A name and value from "name, value"; false without a comma.
  static bool SplitPair(const std::string& line, VFoundation::VString& name,
                        VFoundation::VString& value);
  // Refuses values that would later forge log or uninstall lines or leave their folder.
  static void CheckVariable(const VFoundation::VString& name, const VFoundation::VString& value);

  VFoundation::VObjectArrayTmpl<CInstallerVariable> m_variables;
  VFoundation::VObjectArrayTmpl<CInstallerPage> m_pages;
  VFoundation::VObjectArrayTmpl<CInstallerSection> m_sections;
  VFoundation::VObjectArrayTmpl<IInstallerInstruction> m_preRun;
  VFoundation::VObjectArrayTmpl<VFoundation::VString> m_exclusive;
  // Notes a line whose keyword the table does not know.
  void NoteUnknownKeyword(const std::string& line);

  std::vector<std::string> m_unknownLines;
  bool m_seenVariables = false;
  bool m_seenGlobals = false;
  bool m_seenPages = false;
};
