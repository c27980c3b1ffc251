/*
 * Stands in for the instrument behind the editor, with plain vectors and arrays that tests fill
 * and read back. Parameter calls check the index against the list built by SetParameters. What the
 * editor sends to the host is appended to hostCalls in order, so a test can compare whole
 * gestures.
 */
#include "plugin/editor/fake_editor_host.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace VPlugin::editortest {

namespace {

void Copy(const std::string& from, char* text) {
  // strncpy writes no terminator when the text fills its limit, hence the explicit one below. The
  // target must hold kTextSize characters.
  std::strncpy(text, from.c_str(), IEditorHost::kTextSize - 1);
  text[IEditorHost::kTextSize - 1] = '\0';
}

}  // namespace

FakeEditorHost::FakeEditorHost(std::filesystem::path resources)
    : m_resources(std::move(resources)) {
  std::filesystem::create_directories(m_resources);
  m_partState.Attach(new VMusic::VMIDIPartState());
}

FakeEditorHost::~FakeEditorHost() = default;

// Rebuilds both lists, so references from an earlier GetParameter are invalid afterwards.
void FakeEditorHost::SetParameters(const std::vector<std::string>& names) {
  parameters.clear();
  m_handles.clear();
  for (const std::string& name : names) {
    // The size before the push is the new parameter's index: the third name gets 2.
    m_handles.emplace_back(this, static_cast<int32_t>(parameters.size()));
    m_handles.back().SetDirty(false);
    parameters.push_back(FakeParameter{name, 0.5f, "0.5", ""});
  }
}

ParameterHandle& FakeEditorHost::GetParameter(int32_t i) {
  // A bad index gives the one shared spare handle, since a reference can't be null.
  return i >= 0 && i < static_cast<int32_t>(m_handles.size()) ? m_handles[i] : m_noParameter;
}

void FakeEditorHost::AddControlOutput(const std::string& displayName, float value) {
  outputNames.push_back(displayName);
  outputValues.push_back(value);
}

void FakeEditorHost::WriteSkin(const std::string& body) const {
  // The temporary stream closes at the end of the statement, so the skin is on disk on return,
  // replacing any earlier one.
  std::ofstream(m_resources / "TestSynth.skin") << "<root>" << body << "</root>\n";
}

void FakeEditorHost::RemoveSkin() const { std::filesystem::remove(m_resources / "TestSynth.skin"); }

void FakeEditorHost::GetName(int32_t i, int32_t, char* text) const {
  Copy(Has(i) ? parameters[i].name : "", text);
}

void FakeEditorHost::GetDisplay(int32_t i, int32_t, char* text) const {
  Copy(Has(i) ? parameters[i].display : "", text);
}

void FakeEditorHost::GetLabel(int32_t i, char* text) const {
  Copy(Has(i) ? parameters[i].unit : "", text);
}

bool FakeEditorHost::SetValue(int32_t i, float value) {
  if (!Has(i)) return false;
  parameters[i].value = value;
  return true;
}

void FakeEditorHost::Automate(int32_t i, float value) {
  // Only records: the stored value stays as it was, unlike in SetParameterAutomated, which stores
  // it but adds nothing to edits.
  edits.emplace_back(i, value);
  hostCalls.push_back("automate " + std::to_string(i) + " " + std::to_string(value));
}

std::string FakeEditorHost::GetControlOutName(int32_t i) {
  return i >= 0 && i < GetControlOutCount() ? outputNames[i] : std::string();
}

bool FakeEditorHost::GetControlOutLevel(int32_t i, float* level) {
  if (i < 0 || i >= GetControlOutCount()) return false;
  *level = outputValues[i];
  return true;
}

FakeCurve* FakeEditorHost::CurveOf(int32_t parameter) const {
  // Any negative index means the default curve; one past the list gives null, not the default.
  if (parameter < 0) return defaultCurve;
  return parameter < static_cast<int32_t>(curves.size()) ? curves[parameter] : nullptr;
}

bool FakeEditorHost::RenderCurve(int32_t parameter, int32_t points, float* x, float* y) {
  FakeCurve* curve = CurveOf(parameter);
  if (curve == nullptr || !curve->draws) return false;
  // Counted before the size check, so a refused request for 64 points still adds one.
  ++curve->renders;
  if (points != 128) return false;
  for (int32_t i = 0; i < points; ++i) {
    // Dividing by 127 puts the first of 128 points at 0 and the last at exactly 1.
    x[i] = static_cast<float>(i) / 127.0f;
    y[i] = curve->rising ? x[i] : 1.0f - x[i];
  }
  return true;
}

void FakeEditorHost::SetParameterAutomated(int32_t i, float value) {
  SetValue(i, value);
  hostCalls.push_back("automate " + std::to_string(i) + " " + std::to_string(value));
}

void FakeEditorHost::BeginEdit(int32_t i) { hostCalls.push_back("begin " + std::to_string(i)); }

void FakeEditorHost::EndEdit(int32_t i) { hostCalls.push_back("end " + std::to_string(i)); }

bool FakeEditorHost::ParseTypedText(int32_t, int32_t, const char* text, float* value) const {
  char* end = nullptr;
  const double number = std::strtod(text, &end);
  // Text after the number is ignored: "0.5 x" reads as 0.5, while "x" and "1.5" fail and leave
  // *value alone. NaN needs the isfinite test, as it passes both range comparisons.
  if (end == text || !std::isfinite(number) || number < 0.0 || number > 1.0) return false;
  *value = static_cast<float>(number);
  return true;
}

std::string FakeEditorHost::GetModSourceMenuName(int32_t row, int32_t slot, int32_t source) {
  const std::string name = GetModSourceName(source);
  // Brackets mark the slot's saved default, not its current source: "[Source 3]" when the default
  // is 3.
  return defaultAssignments[row][slot] == source ? "[" + name + "]" : name;
}

bool FakeEditorHost::SaveDefaultModSources() {
  ++savedDefaults;
  // Copies all rows and slots, so later SetModSource calls leave the defaults unchanged.
  std::memcpy(defaultAssignments, modAssignments, sizeof modAssignments);
  return true;
}

}  // namespace VPlugin::editortest
