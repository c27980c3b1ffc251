// The keyword table of install script lines and the factory that makes an instruction from
// a line. Keywords compare exactly, letter case included; the first row that matches wins.
#pragma once

#include <vector>

#include "foundation/core/string.h"
#include "installer/script/instruction.h"
#include "installer/script/script_context.h"

// One row of the keyword table; a row without a create function is accepted but makes no
// instruction.
struct CInstructionKeyword {
  const char* keyword;
  IInstallerInstruction* (*create)(const VFoundation::VString& arguments);
};
// The 31 rows in table order.
const std::vector<CInstructionKeyword>& InstructionKeywords();
bool IsInstructionKeyword(const VFoundation::VString& word);
// A new instruction of the first row whose keyword equals `keyword`, made from the argument
// text (it may throw its construction exception); null for a row without a class or an
// unknown keyword.
IInstallerInstruction* CreateInstruction(const VFoundation::VString& keyword,
                                         const VFoundation::VString& arguments);
// The keyword is the text before the first comma (the whole line without one), the
// arguments the text after it. Answers whether the keyword is in the table.
bool SplitInstructionLine(const VFoundation::VString& line, VFoundation::VString& keyword,
                          VFoundation::VString& arguments);
// A leading "If " is dropped; then a new instruction remembering the script it belongs to,
// or null.
IInstallerInstruction* ParseInstructionLine(const VFoundation::VString& line,
                                            IInstallScriptContext* context);
