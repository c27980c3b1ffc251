// The install script (".tis"): a marker line "{TevrandInstallSystem}", then the sections
// {Variables}, {GlobalSetup}, {Pages}, {PreRun}, {MainInstall} and {Exclusive}. The parser
// reads it once into five lists: variables, pages, install sections with their
// instructions, the {PreRun} instructions and the {Exclusive} lines.
//
// Order and argument errors are thrown as a VFoundation::VException; a file that cannot be
// read or does not start with the marker gives false.
#pragma once

#include <string>
#include <vector>

#include "installer/script/script_model.h"

// The parser object: it reads the script into the model it is, and runs its {PreRun} list.
class CInstallScriptParser : public CInstallScript {
 public:
  using Lines = std::vector<std::string>;

  static constexpr const char* kMarker = "{TevrandInstallSystem}";
  // Defines the built-in folder variables, then UNAME when a user name is given. Throws a
  // VFoundation::VException when a built-in folder cannot be had.
  explicit CInstallScriptParser(const char* userName = nullptr);
  CInstallScriptParser(const CInstallScriptParser&) = delete;
  CInstallScriptParser& operator=(const CInstallScriptParser&) = delete;

  // Reads and parses the script. False for a path that does not exist or does not end in
  // ".tis" (exact letter case), a file that cannot be read, and one whose first line is not
  // the marker.
  bool ParseInstallScript(const char* path);
  // The same over a script's text.
  bool ParseInstallScriptText(const std::string& text);

  // Runs the {PreRun} instructions on the calling thread, without a log: a false result of
  // an abort instruction stops the list; conditionals move by their step counts (at least
  // one). Exceptions reach the caller.
  void RunPreRunInstructions();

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

  // Notes a line whose keyword the table does not know.
  void NoteUnknownKeyword(const std::string& line);
  bool m_seenVariables = false;
  bool m_seenGlobals = false;
  bool m_seenPages = false;
};
