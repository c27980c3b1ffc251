// The parsed install script: five lists, in script order (the variables, the wizard pages, the
// install sections with their instructions, the {PreRun} instructions and the {Exclusive}
// lines), and the context its instructions see: the variables' lookup and $NAME$ expansion and
// the front end's status service. The parser builds it; the window, the install job and the
// log only read it (and the variables the pages and instructions set while the install runs).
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

  // Parses one instruction line and appends the instruction, which sees the context, when one
  // was made (with the parser's reading, in parser.cpp).
  void AddInstructionLine(const VFoundation::VString& line, IInstallScriptContext* context);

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

class CInstallScript : public IInstallScriptContext {
 public:
  // Expansions of one text before substitution gives up (a variable that refers to
  // itself), and the longest text it makes.
  static constexpr int kMaxExpansions = 64;
  static constexpr uint32_t kMaxExpandedBytes = 65536;

  CInstallScript() = default;
  // Empties and releases the five lists, in reverse order.
  ~CInstallScript() override;
  CInstallScript(const CInstallScript&) = delete;
  CInstallScript& operator=(const CInstallScript&) = delete;

  // The first variable of that name (exact), or null.
  CInstallerVariable* FindVariable(const char* name) override;
  // Expands the $NAME$ references of the text in place; "$***$" gives a comma.
  void SubstituteVariables(VFoundation::VString& text) override;
  // The program-wide handler the front end installs.
  CSetMessageHandler* GetMessageHandler() override;
  // Appends a variable (a definition of a name that exists is kept but never found).
  void AddVariable(const char* name, const char* value);

  VFoundation::VObjectArrayTmpl<CInstallerVariable>& GetVariables() { return m_variables; }
  VFoundation::VObjectArrayTmpl<CInstallerPage>& GetPages() { return m_pages; }
  VFoundation::VObjectArrayTmpl<CInstallerSection>& GetSections() { return m_sections; }
  VFoundation::VObjectArrayTmpl<IInstallerInstruction>& GetPreRunInstructions() { return m_preRun; }
  VFoundation::VObjectArrayTmpl<VFoundation::VString>& GetExclusiveLines() { return m_exclusive; }
  // The instruction lines of {PreRun} and the sections whose keyword is not in the keyword
  // table, in script order: they were skipped.
  const std::vector<std::string>& GetUnknownInstructionLines() const { return m_unknownLines; }

 protected:
  // Filled by the parser.
  VFoundation::VObjectArrayTmpl<CInstallerVariable> m_variables;
  VFoundation::VObjectArrayTmpl<CInstallerPage> m_pages;
  VFoundation::VObjectArrayTmpl<CInstallerSection> m_sections;
  VFoundation::VObjectArrayTmpl<IInstallerInstruction> m_preRun;
  VFoundation::VObjectArrayTmpl<VFoundation::VString> m_exclusive;
  std::vector<std::string> m_unknownLines;
};
