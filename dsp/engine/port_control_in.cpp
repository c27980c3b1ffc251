/*
 * Keeps a parameter's value, its range and its position from 0 to 1 in step, and loads and saves
 * them as XML. Construction ends in Setup, which fixes the converter first, then the range, then
 * the value, since each step depends on the one before. SetValue limits through Clamp, and moving
 * a range end sends the held value through it again. Text conversions go to the converter together
 * with the number the value source points to. Inputs without a converter and proxies without a
 * target fall back on shared objects made on first use.
 */
#include "dsp/engine/port_control_in.h"

#include <cmath>
#include <mutex>

#include "dsp/engine/shared_converters.h"
#include "dsp/engine/silence.h"
#include "foundation/core/xml_file.h"

using VFoundation::VClass;
using VFoundation::VObject;
using VFoundation::VXMLFile;

namespace VDSP {
namespace {

// The smallest distance SetMinimum and SetMaximum keep between the two ends of a range.
constexpr float kMinimumSeparation = 1e-8f;
// Size of the text buffers of the XML form (63 characters and the terminator).
constexpr int32_t kTextBufferSize = 64;

// Holds the reference that ReleaseSharedControlIns gives back; read and written under
// g_sharedLock.
VDSPPortControlIn* g_defaultControlIn = nullptr;
// Not recursive: code that holds it must not call SharedDefaultConverter, which may take it too.
std::mutex g_sharedLock;

// The pointer belongs to `text` and lasts only until that string changes or is destroyed.
const char* TextOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Reads a non-empty attribute into `text`; clears it and answers false when the attribute is
// missing or empty.
bool ReadText(VXMLFile* file, const char* name, std::string* text) {
  const char* read = nullptr;
  if (file->GetCStringAttribute(name, &read) && read != nullptr && read[0] != '\0') {
    *text = read;
    return true;
  }
  // Clearing matters when an input is read twice: a text from the first read must not outlive a
  // file that has only the numeric form.
  text->clear();
  return false;
}

}  // namespace

// Setting up the class makes the default converter.
VIMPLEMENT_CLASS_INIT(VDSPPortControlIn, VDSPPort, &CreateDefaultFloatConverter, nullptr)

VDSPPortConvert* VDSPPortControlIn::SharedDefaultConverter() {
  // Made again when an input is built after the library released it (tests do that).
  if (VDSPPortConvert* converter = GetDefaultFloatConverter()) return converter;
  std::lock_guard<std::mutex> hold(g_sharedLock);
  CreateDefaultFloatConverter();
  return GetDefaultFloatConverter();
}

VDSPPortControlIn* VDSPPortControlIn::SharedDefaultControlIn() {
  SharedDefaultConverter();  // before the lock: building the input asks for it
  std::lock_guard<std::mutex> hold(g_sharedLock);
  if (g_defaultControlIn == nullptr) g_defaultControlIn = new VDSPPortControlIn();
  return g_defaultControlIn;
}

// Inputs and proxies keep plain pointers to the shared objects, so call this only once those that
// rely on them are no longer used.
void VDSPPortControlIn::ReleaseSharedControlIns() {
  std::lock_guard<std::mutex> hold(g_sharedLock);
  if (g_defaultControlIn) g_defaultControlIn->Release();
  g_defaultControlIn = nullptr;
  // The default converter made when the class was set up goes with the shared input; an input
  // built after this makes it again.
  ReleaseDefaultFloatConverter();
}

VDSPPortControlIn::VDSPPortControlIn(const char* name, VClass* cls)
    : VDSPPort(cls ? cls : GetClass(), name) {
  // During construction the virtual call stays in this class. A proxy under construction therefore
  // sets up its own inherited fields here, before its m_target exists.
  Setup(name, 0.0f, 0.0f, 1.0f, nullptr, nullptr);
}

VDSPPortControlIn::VDSPPortControlIn(const char* name, int32_t defaultIndex,
                                     VDSPPortConvert* converter, float* valueSource)
    : VDSPPort(GetClass(), name) {
  SetupEnum(name, defaultIndex, converter, valueSource);
}

VDSPPortControlIn::VDSPPortControlIn(const char* name, float defaultValue, float minimum,
                                     float maximum, VDSPPortConvert* converter, float* valueSource)
    : VDSPPort(GetClass(), name) {
  Setup(name, defaultValue, minimum, maximum, converter, valueSource);
}

VDSPPortControlIn::VDSPPortControlIn(const char* name, const char* defaultText,
                                     const char* minimumText, const char* maximumText,
                                     VDSPPortConvert* converter, float* valueSource)
    : VDSPPort(GetClass(), name) {
  // TextToValue needs both the converter and a non-null value source, so these two are set before
  // the texts are parsed. Setup then assigns the same ones again.
  m_converter = converter ? converter : SharedDefaultConverter();
  SetValueSource(valueSource);
  const float defaultValue = TextToValue(defaultText);
  const float minimum = TextToValue(minimumText);
  const float maximum = TextToValue(maximumText);
  // With an enumerated converter Setup drops the parsed minimum and maximum and uses the item
  // range; the parsed default still counts.
  Setup(name, defaultValue, minimum, maximum, converter, valueSource);
}

VObject* VDSPPortControlIn::Copy() {
  auto* copy = new VDSPPortControlIn("");
  copy->CopyFrom(this);
  return copy;
}

void VDSPPortControlIn::CopyFrom(VDSPPortControlIn* other) {
  if (other == nullptr || other == this) return;
  VDSPPort::CopyFrom(other);
  // The range comes before the value because SetValue limits against this object's range: copying
  // 5 from a 0..10 input into a fresh 0..1 input would otherwise store 1. The getters are virtual,
  // so copying from a proxy takes its target's state.
  m_minimum = other->GetMinimum();
  m_maximum = other->GetMaximum();
  SetValue(other->GetValue());
  m_converter = other->GetConverter();
  m_valueSource = other->GetValueSource();
}

bool VDSPPortControlIn::IsEnum() const { return GetEnumCount() > 0; }

int32_t VDSPPortControlIn::GetEnumCount() const {
  return m_converter ? m_converter->GetItemCount() : 0;
}

void VDSPPortControlIn::FormatValue(float value, char* buffer, int32_t capacity) {
  FormatValueWith(value, GetSourceValue(), buffer, capacity);
}

float VDSPPortControlIn::TextToValue(const char* text) {
  return TextToValueWith(text, GetSourceValue());
}

void VDSPPortControlIn::FormatValueWith(float value, float source, char* buffer,
                                        int32_t capacity) const {
  if (buffer == nullptr || capacity <= 0) return;
  // An input without a converter yields an empty text, not whatever the buffer held.
  buffer[0] = '\0';
  VDSPPortConvert* converter = GetConverter();
  if (converter) converter->ValueToText(value, buffer, capacity, source);
  buffer[capacity - 1] = '\0';
}

float VDSPPortControlIn::TextToValueWith(const char* text, float source) const {
  VDSPPortConvert* converter = GetConverter();
  if (converter == nullptr || text == nullptr) return 0.0f;
  return converter->TextToValue(text, source);
}

void VDSPPortControlIn::Setup(const char* name, float defaultValue, float minimum, float maximum,
                              VDSPPortConvert* converter, float* valueSource) {
  m_converter = converter ? converter : SharedDefaultConverter();
  m_valueText.clear();
  m_minimumText.clear();
  m_maximumText.clear();
  SetValueSource(valueSource);
  if (IsEnum()) {
    m_minimum = 0.0f;
    m_maximum = static_cast<float>(GetEnumCount() - 1);
  } else {
    m_minimum = minimum;
    m_maximum = maximum;
  }
  SetValue(defaultValue);
  SetName(name);
}

void VDSPPortControlIn::SetupEnum(const char* name, int32_t defaultIndex,
                                  VDSPPortConvert* converter, float* valueSource) {
  // Setup gives an enumerated converter the range 0 .. item count - 1.
  Setup(name, static_cast<float>(defaultIndex), 0.0f, 0.0f, converter, valueSource);
}

// The signed range makes reversed ranges work: from 10 down to 0, the value 7.5 gives -2.5 / -10 =
// 0.25. Ends so far apart that their difference overflows to infinity give 0, as an empty range
// does.
float VDSPPortControlIn::NormalOf(float value) const {
  const float range = m_maximum - m_minimum;
  if (range == 0.0f || !std::isfinite(range)) return 0.0f;
  return (value - m_minimum) / range;
}

void VDSPPortControlIn::Clamp(float& value, float& normalised) const {
  // A NaN fails every comparison below and would pass through unlimited, so it is replaced first.
  if (std::isnan(value)) value = m_minimum;
  if (m_maximum > m_minimum) {
    if (value > m_maximum) value = m_maximum;
    if (value < m_minimum) value = m_minimum;
  } else {
    // Reversed or empty range: the maximum is the lower bound here. From 10 down to 0, the value
    // 12 becomes 10 at position 0; when both ends are equal the value lands on them.
    if (value < m_maximum) value = m_maximum;
    if (value > m_minimum) value = m_minimum;
  }
  normalised = NormalOf(value);
  if (normalised < 0.0f) normalised = 0.0f;
  if (normalised > 1.0f) normalised = 1.0f;
}

// Unlike Clamp this may leave 0..1: on a range of 0..10 the value 15 gives 1.5.
void VDSPPortControlIn::Normalise(float value, float& normalised) const {
  normalised = NormalOf(value);
}

void VDSPPortControlIn::SetValue(float value) {
  m_value = value;
  Clamp(m_value, m_normalised);
}

void VDSPPortControlIn::SetValueExtendingRange(float value) {
  // A range cannot stretch to an infinity or a NaN: such values are only limited.
  if (!std::isfinite(value)) {
    SetValue(value);
    return;
  }
  // Stored before the range moves, because SetMaximum and SetMinimum limit m_value again. On 0..1
  // the value 5 is held first, then the maximum becomes 5 and the value stays 5 at position 1; in
  // the other order the old value would survive.
  m_value = value;
  if (m_maximum > m_minimum) {
    if (value > m_maximum) SetMaximum(value);
    if (value < m_minimum) SetMinimum(value);
  } else {
    // An empty range also comes here and may turn into a reversed one: 0..0 with the value 3
    // raises the minimum, giving 3 down to 0.
    if (value < m_maximum) SetMaximum(value);
    if (value > m_minimum) SetMinimum(value);
  }
  m_normalised = NormalOf(m_value);
}

float VDSPPortControlIn::GetValue() const { return m_value; }
// A write through this pointer is neither limited nor reflected in m_normalised.
float* VDSPPortControlIn::GetValuePtr() { return &m_value; }

void VDSPPortControlIn::SetNormalised(float normalised) {
  SetNormalisedUnclamped(LimitNormalised(normalised));
}

// The value may leave the range: position 1.2 on 0..10 stores 12. It stays there until something
// calls SetValue, for example a move of a range end.
void VDSPPortControlIn::SetNormalisedUnclamped(float normalised) {
  if (!std::isfinite(normalised)) return;
  MoveToNormalised(m_minimum, m_maximum, normalised, m_value, m_normalised);
}

float VDSPPortControlIn::GetNormalised() const { return m_normalised; }

void VDSPPortControlIn::SetMinimum(float minimum) {
  if (!std::isfinite(minimum)) return;  // a range end must stay a number
  if (std::fabs(minimum - m_maximum) < kMinimumSeparation) {
    m_maximum = m_minimum + kMinimumSeparation;
  }
  m_minimum = minimum;
  // Limits the held value to the moved range and recomputes its position: with 0..10 holding 2, a
  // new minimum of 4 makes the value 4 at position 0.
  SetValue(m_value);
}

void VDSPPortControlIn::SetMaximum(float maximum) {
  if (!std::isfinite(maximum)) return;
  if (std::fabs(maximum - m_minimum) < kMinimumSeparation) {
    m_minimum = m_maximum - kMinimumSeparation;
  }
  m_maximum = maximum;
  SetValue(m_value);
}

float VDSPPortControlIn::GetMinimum() const { return m_minimum; }
float VDSPPortControlIn::GetMaximum() const { return m_maximum; }
float VDSPPortControlIn::GetRange() const { return m_maximum - m_minimum; }

VDSPPortConvert* VDSPPortControlIn::GetConverter() const { return m_converter; }

// Range and value keep their numbers, even if the new converter is enumerated; Setup is what
// derives the range from the item count.
void VDSPPortControlIn::SetConverter(VDSPPortConvert* converter) {
  m_converter = converter ? converter : SharedDefaultConverter();
}

void VDSPPortControlIn::SetValueSource(float* source) {
  m_valueSource = source ? source : ZeroControlValue();
}

float* VDSPPortControlIn::GetValueSource() const { return m_valueSource; }
float VDSPPortControlIn::GetSourceValue() const { return *m_valueSource; }

VDSPPortConvert* VDSPPortControlIn::GetDefaultConverter() const { return SharedDefaultConverter(); }

const char* VDSPPortControlIn::GetValueText() const { return TextOrNull(m_valueText); }
const char* VDSPPortControlIn::GetMinimumText() const { return TextOrNull(m_minimumText); }
const char* VDSPPortControlIn::GetMaximumText() const { return TextOrNull(m_maximumText); }
void VDSPPortControlIn::SetValueText(const char* text) { m_valueText = text ? text : ""; }
void VDSPPortControlIn::SetMinimumText(const char* text) { m_minimumText = text ? text : ""; }
void VDSPPortControlIn::SetMaximumText(const char* text) { m_maximumText = text ? text : ""; }

// Answers true only after reading; writing and a null file both give false.
bool VDSPPortControlIn::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  VDSPPort::SerializeAsXML(file);
  if (file->IsWriting()) {
    VDSPPortConvert* converter = GetConverter();
    file->SetCStringAttribute("convert", converter ? converter->GetClassName() : "");
    char text[kTextBufferSize];
    FormatValue(GetMinimum(), text, kTextBufferSize);
    file->SetCStringAttribute("umin", text);
    FormatValue(GetMaximum(), text, kTextBufferSize);
    file->SetCStringAttribute("umax", text);
    FormatValue(GetValue(), text, kTextBufferSize);
    file->SetCStringAttribute("uval", text);
    return false;
  }
  // The converter must already be set when reading, since it decides whether the stored range
  // counts. An enumerated input ignores it.
  if (IsEnum()) {
    SetMinimum(0.0f);
    SetMaximum(static_cast<float>(GetEnumCount() - 1));
  } else {
    // The text is only stored, so m_minimum keeps its earlier number when "umin" is present. The
    // numeric form goes straight into the field, without limiting the value in between.
    if (!ReadText(file, "umin", &m_minimumText)) {
      file->GetFloatAttribute("min", &m_minimum);
    }
    if (!ReadText(file, "umax", &m_maximumText)) {
      file->GetFloatAttribute("max", &m_maximum);
    }
  }
  if (!ReadText(file, "uval", &m_valueText)) {
    int32_t item = 0;
    float value = 0.0f;
    if (file->GetIntAttribute("enum_val", &item)) {
      // The item index of an older file is kept as the value; the range stretches to hold
      // it, since the enumerated range of the node's own input is only known later.
      SetValueExtendingRange(static_cast<float>(item));
    } else if (file->GetFloatAttribute("val", &value)) {
      // Runs after the range was read, so a stored 50 on 0..100 is kept instead of being cut to
      // the previous maximum.
      SetValue(value);
    }
  }
  return true;
}

// ---- VDSPPortControlInProxy ----

VIMPLEMENT_CLASS(VDSPPortControlInProxy, VDSPPortControlIn)

VDSPPortControlInProxy::VDSPPortControlInProxy(const char* name, VDSPPortControlIn* target)
    : VDSPPortControlIn(name, GetClass()), m_target(target ? target : SharedDefaultControlIn()) {}

VObject* VDSPPortControlInProxy::Copy() {
  auto* copy = new VDSPPortControlInProxy("");
  copy->CopyFrom(this);
  return copy;
}

bool VDSPPortControlInProxy::SerializeAsXML(VXMLFile* file) {
  // Only the port's own fields: the value and range are the target's, not the proxy's.
  return VDSPPort::SerializeAsXML(file);  // NOLINT(bugprone-parent-virtual-call)
}

// Shares the target instead of duplicating it: a value set through either proxy afterwards shows
// in both. The overload is picked by the static type of `other`.
void VDSPPortControlInProxy::CopyFrom(VDSPPortControlInProxy* other) {
  if (other == nullptr || other == this) return;
  VDSPPort::CopyFrom(other);
  m_target = other->m_target;
}

void VDSPPortControlInProxy::SetTarget(VDSPPortControlIn* target) {
  // Keeps m_target non-null, as the forwarding methods dereference it unchecked. Proxies without a
  // target all act on the same default input.
  m_target = target ? target : SharedDefaultControlIn();
}

}  // namespace VDSP
