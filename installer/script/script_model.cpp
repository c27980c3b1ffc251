/*
 * Builds the script's model objects and resolves $NAME$ references against the variable list.
 * Variables are searched from the front of the list, and substitution looks names up anew as it
 * meets them, so a value changed while the install runs shows in texts expanded afterwards.
 */
#include "installer/script/script_model.h"

#include "foundation/core/log.h"
#include "installer/framework/string_additions.h"
#include "installer/script/message_handler.h"

using VFoundation::VString;

VIMPLEMENT_CLASS(CInstallerPage, VFoundation::VObject)
VIMPLEMENT_CLASS(CInstallerSection, VFoundation::VObject)

CInstallerPage::CInstallerPage(const char* type, const char* parameter)
    : VObject(GetClass()), m_type(type), m_parameter(parameter) {}

CInstallerSection::CInstallerSection(const char* name, const char* description, bool optional,
                                     uint32_t platform)
    : VObject(GetClass()),
      m_optional(optional),
      m_platform(platform),
      m_name(name),
      m_description(description) {}

// --- the script ---

CInstallScript::~CInstallScript() {
  m_exclusive.RemoveAllObjects();
  m_preRun.RemoveAllObjects();
  m_sections.RemoveAllObjects();
  m_pages.RemoveAllObjects();
  m_variables.RemoveAllObjects();
}

void CInstallScript::AddVariable(const char* name, const char* value) {
  auto* variable = new CInstallerVariable(name, value);
  // The list holds its own reference, so the one from `new` is given up right after.
  m_variables.AddUnique(variable);
  variable->Release();
}

CInstallerVariable* CInstallScript::FindVariable(const char* name) {
  if (name == nullptr) return nullptr;
  for (int32_t i = 0; i < m_variables.Count(); ++i) {
    CInstallerVariable* variable = m_variables.At(i);
    if (variable != nullptr && variable->GetName().IsEqualToCString(name)) return variable;
  }
  return nullptr;
}

CSetMessageHandler* CInstallScript::GetMessageHandler() { return ::GetMessageHandler(); }

void CInstallScript::SubstituteVariables(VString& text) {
  // Each turn replaces the first reference and scans again from the start, so references inside a
  // value are expanded too: with A = "$B$" and B = "x", "$A$/f" becomes "$B$/f" and then "x/f".
  for (int expansions = 0;; ++expansions) {
    const int32_t first = VInstall::FindCharacter(text, '$', 0);
    if (first < 0) return;
    const int32_t second = VInstall::FindCharacter(text, '$', first + 1);
    if (second < 0) return;
    const VString name = VInstall::SubstringBetweenIndices(text, first, second);
    VString value(",");
    if (!name.IsEqualToCString("***")) {
      const CInstallerVariable* variable = FindVariable(name.CString());
      // An unknown name ends the whole expansion, so any references after it stay as written too.
      if (variable == nullptr) return;
      value = variable->GetValue();
    }
    const uint32_t rest = text.Length() - static_cast<uint32_t>(second) - 1;
    // For "a$N$bc", first is 1, second is 3 and rest is 2; a three-byte value gives 1 + 3 + 2 = 6.
    // The 64-bit sum cannot wrap before it is compared with the limit.
    const uint64_t length = static_cast<uint64_t>(first) + value.Length() + rest;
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
    // Applied to the whole text, but only after a replacement: a text without references is left
    // as it is.
    VInstall::ConvertPathSeparators(expanded);
    text = expanded;
  }
}
