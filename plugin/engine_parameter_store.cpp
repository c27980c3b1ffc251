#include "plugin/engine_parameter_store.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "dsp/engine/control_in_port_mod.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/engine/port_convert.h"
#include "plugin/velmorin.h"

namespace VPlugin {

namespace {

// Whether a typed text names a value of the port: a text of at most kTextSize - 1 bytes that
// starts with a number (every number in it finite as a float, no "nan" or "inf"), or a word
// the port itself shows for the value it reads ("off", "-oo dB", an item's name). The
// converters read any text as some finite value (letters as 0), so a typo would otherwise
// move the parameter to the bottom of its range.
bool NamesAValue(VDSP::VDSPPortControlIn* port, float source, const char* text) {
  constexpr int32_t kTextSize = IParameterStore::kTextSize;
  if (port == nullptr || text == nullptr) return false;
  if (strnlen(text, kTextSize) >= static_cast<size_t>(kTextSize)) return false;
  const std::string upper = VDSP::CompactUpperText(text);
  if (upper.empty() || upper.find("NAN") != std::string::npos ||
      upper.find("INF") != std::string::npos) {
    return false;
  }
  for (int32_t at = VDSP::FindNumber(text); at >= 0;) {
    int32_t end = at;
    const double number = VDSP::ParseScaledNumber(at, &end, text);
    if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(FLT_MAX)) return false;
    if (end <= at) break;
    at = VDSP::FindNumberFrom(end, text);
  }
  int32_t start = 0;
  while (text[start] == ' ' || text[start] == '\t') ++start;
  // A hexadecimal number ("0x10") is no value of any parameter: the converters would read
  // its leading 0 and drop the rest.
  int32_t digits = start;
  if (text[digits] == '+' || text[digits] == '-') ++digits;
  if (text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X')) return false;
  if (VDSP::IsNumberStart(text + start)) return true;
  char shown[kTextSize] = {};
  port->FormatValueWith(port->TextToValueWith(text, source), source, shown,
                        static_cast<int32_t>(sizeof shown));
  return VDSP::CompactUpperText(shown) == upper;
}

static_assert(sizeof VDSP::VDSPParameterInfo{}.name == IParameterStore::kTextSize &&
              sizeof VDSP::VDSPParameterInfo{}.text == IParameterStore::kTextSize);

void CopyText(const char* from, char* text) {
  std::memcpy(text, from, IParameterStore::kTextSize);
  text[IParameterStore::kTextSize - 1] = '\0';
}

}  // namespace

// The engine's record of the parameter or its slot: the name alone (no value is formatted), or
// with the value's text.
VDSP::VDSPParameterInfo EngineParameterStore::Record(int32_t i, int32_t slot, bool withText) const {
  VDSP::VDSPParameterInfo info;
  info.index = i;
  if (slot < 0 && withText) {
    m_engine.GetParameterInfo(&info);
  } else if (slot < 0) {
    m_engine.GetParameterName(&info);
  } else if (withText) {
    m_engine.GetModTargetInfo(slot, &info);
  } else {
    m_engine.GetModTargetName(slot, &info);
  }
  return info;
}

bool EngineParameterStore::HasInput(int32_t i, int32_t slot) const {
  return slot < 0 ? m_engine.GetControlInput(i) != nullptr : m_engine.HasModTarget(i, slot);
}

float EngineParameterStore::GetValue(int32_t i, int32_t slot) const {
  return slot < 0 ? m_engine.GetParameter(i) : m_engine.GetModTarget(i, slot);
}

bool EngineParameterStore::SetValue(int32_t i, float value) {
  if (!m_engine.SetParameter(i, value)) return false;
  m_synth.SetModified(true);
  return true;
}

float EngineParameterStore::GetHeldSlotTarget(int32_t i, int32_t slot) const {
  return m_engine.GetHeldModTarget(i, slot);
}

void EngineParameterStore::SetSlotTarget(int32_t i, int32_t slot, float value) {
  m_engine.SetModTarget(i, slot, value);
}

void EngineParameterStore::Stage(int32_t i, int32_t slot, float value) {
  if (slot < 0) {
    m_engine.StageParameter(i, value);
  } else {
    m_engine.StageModTarget(i, slot, value);
  }
}

void EngineParameterStore::StageHeldSlot(int32_t i, int32_t slot, float value) {
  m_engine.StageHeldModTarget(i, slot, value);
}

void EngineParameterStore::GetName(int32_t i, int32_t slot, char* text) const {
  CopyText(Record(i, slot, false).name, text);
}

void EngineParameterStore::GetDisplay(int32_t i, int32_t slot, char* text) const {
  CopyText(Record(i, slot, true).text, text);
}

void EngineParameterStore::GetLabel(int32_t /*i*/, char* text) const { text[0] = '\0'; }

// The slot's format is read without building its port, as the records and names are; the
// machine's nodes under the set-up lock.
bool EngineParameterStore::FormatValue(int32_t i, int32_t slot, float normalised,
                                       char* text) const {
  const std::lock_guard<platform::SetupLock> setup(m_engine.GetSetupLock());
  VDSP::VDSPPortControlIn* port = nullptr;
  if (slot < 0) {
    port = m_engine.GetControlInput(i);
  } else if (const VDSP::VDSPGraphRoot* root = m_engine.GetRoot()) {
    if (const VDSP::VControlInPortMod* mod = root->GetModNode(i)) port = mod->GetTargetFormat(slot);
  }
  if (port == nullptr) return false;
  const float minimum = port->GetMinimum();
  port->FormatValueWith(minimum + (port->GetMaximum() - minimum) * normalised,
                        m_engine.GetTextSourceValue(i), text, kTextSize);
  return true;
}

float EngineParameterStore::ReadText(int32_t i, int32_t slot, const char* text) const {
  VDSP::VDSPParameterInfo info;
  info.index = i;
  std::strncpy(info.text, text, sizeof info.text - 1);
  if (slot < 0) {
    m_engine.ParseParameterText(&info);
  } else {
    m_engine.ParseModTargetText(slot, &info);
  }
  return info.value;
}

bool EngineParameterStore::ParseTypedText(int32_t i, int32_t slot, const char* text,
                                          float* value) const {
  const std::lock_guard<platform::SetupLock> setup(m_engine.GetSetupLock());
  if (value == nullptr || i < 0 || i >= m_engine.GetControlCount()) return false;
  VDSP::VDSPPortControlIn* port =
      slot < 0 ? m_engine.GetControlInput(i) : m_engine.GetModTargetInput(i, slot);
  if (!NamesAValue(port, m_engine.GetTextSourceValue(i), text)) return false;
  const float read = ReadText(i, slot, text);
  if (!std::isfinite(read)) return false;
  *value = read;
  return true;
}

void EngineParameterStore::BeginEdit(int32_t i) {
  m_synth.GetEditorHost().TellHost(vst::audioMasterBeginEdit, i, 0.0f);
}

void EngineParameterStore::EndEdit(int32_t i) {
  m_synth.GetEditorHost().TellHost(vst::audioMasterEndEdit, i, 0.0f);
}

void EngineParameterStore::Automate(int32_t i, float value) {
  m_synth.GetEditorHost().TellHost(vst::audioMasterAutomate, i, value);
}

}  // namespace VPlugin
