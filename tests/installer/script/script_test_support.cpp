/*
 * Parses script text and runs single instruction lines against one parser held by the fixture, so
 * variables set by one line are seen by the next until Parse swaps the parser.
 */
#include "installer/script/script_test_support.h"

#include <gtest/gtest.h>

#include "foundation/core/exception.h"
#include "foundation/core/object.h"

namespace scripttest {

ScriptTest::ScriptTest() : m_parser(new CInstallScriptParser()) {}

ScriptTest::~ScriptTest() = default;

bool ScriptTest::Parse(const std::string& text, std::string* error) {
  // The old parser goes even when the new text fails to parse, so pointers into it end here.
  m_parser = std::make_unique<CInstallScriptParser>();
  try {
    return m_parser->ParseInstallScriptText(text);
  } catch (VFoundation::VException& exception) {
    if (error != nullptr) *error = exception.GetDescriptionText().CString();
    return false;
  }
}

std::string ScriptTest::Value(const char* name) {
  const CInstallerVariable* variable = m_parser->FindVariable(name);
  return variable != nullptr ? variable->GetValue().CString() : "<none>";
}

bool ScriptTest::RunLine(const std::string& line, IInstallLogWriter* log) {
  VFoundation::VOwned<IInstallerInstruction> instruction(
      ParseInstructionLine(VFoundation::VString(line.c_str()), m_parser.get()));
  // EXPECT_NE does not leave the function, hence the separate return for null.
  EXPECT_NE(instruction, nullptr) << line;
  if (!instruction) return false;
  instruction->SetLog(log);
  return instruction->Execute();
}

std::string TakeOutput(std::FILE* file) {
  std::string text;
  // Writing left the position at the end; without this the loop would read nothing.
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

}  // namespace scripttest
