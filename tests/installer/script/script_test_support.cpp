#include "installer/script/script_test_support.h"

#include "foundation/core/exception.h"

namespace scripttest {

ScriptTest::ScriptTest() : m_parser(new CInstallScriptParser()) {}

ScriptTest::~ScriptTest() = default;

bool ScriptTest::Parse(const std::string& text, std::string* error) {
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

}  // namespace scripttest
