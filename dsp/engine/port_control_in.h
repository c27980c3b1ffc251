// Control inputs: a node's parameters. A control input holds a value inside a range (which
// may be reversed), the same value as a position from 0 to 1, a converter that turns values
// into the texts a user sees and back, and a value source handed to every conversion. While
// no edge feeds the input, each voice reads the stored value through GetValuePtr().
//
// VDSPPortControlInProxy forwards its value state to another control input, its target.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "dsp/engine/port.h"
#include "dsp/engine/port_convert.h"

namespace VDSP {

class VDSPPortControlIn : public VDSPPort,
                          public VFoundation::VConvertFloatToText,
                          public VFoundation::VConvertTextToFloat {
  VDECLARE_CLASS(VDSPPortControlIn)

  // Range 0..1, default 0, the shared default float converter. `cls` may name a derived
  // class (null: this class).
  explicit VDSPPortControlIn(const char* name = "", VFoundation::VClass* cls = nullptr);
  // An enumerated input: range 0 .. item count - 1, value the item index.
  VDSPPortControlIn(const char* name, int32_t defaultIndex, VDSPPortConvert* converter,
                    float* valueSource = nullptr);
  VDSPPortControlIn(const char* name, float defaultValue, float minimum, float maximum,
                    VDSPPortConvert* converter, float* valueSource = nullptr);
  // The three texts are parsed at once by the converter (default, minimum, maximum).
  VDSPPortControlIn(const char* name, const char* defaultText, const char* minimumText,
                    const char* maximumText, VDSPPortConvert* converter,
                    float* valueSource = nullptr);

  VFoundation::VObject* Copy() override;
  // Writing: "name", "convert" (the converter's class name) and the range and value as
  // converter texts ("umin", "umax", "uval"). Reading: the texts are kept unparsed; the
  // numeric forms "min", "max", "val" of older files are taken as numbers.
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  // Text-to-float side: the converter's reading of the text.
  float FromText(const char* text) override { return TextToValue(text); }
  int32_t GetType() const override { return kPortControlIn; }

  using VDSPPort::CopyFrom;
  // Name, identifier, range, value, converter and value source; not the unit texts.
  virtual void CopyFrom(VDSPPortControlIn* other);
  virtual bool IsEnum() const;
  virtual int32_t GetEnumCount() const;
  // The converter's text for `value`, at most capacity - 1 characters.
  virtual void FormatValue(float value, char* buffer, int32_t capacity);
  virtual void SetupEnum(const char* name, int32_t defaultIndex, VDSPPortConvert* converter,
                         float* valueSource);
  virtual void Setup(const char* name, float defaultValue, float minimum, float maximum,
                     VDSPPortConvert* converter, float* valueSource);
  virtual void SetValue(float value);
  virtual void SetValueExtendingRange(float value);
  virtual float GetValue() const;
  virtual float* GetValuePtr();
  virtual void SetNormalised(float normalised);
  virtual void SetNormalisedUnclamped(float normalised);
  virtual float GetNormalised() const;
  virtual void SetMinimum(float minimum);
  virtual float GetMinimum() const;
  virtual void SetMaximum(float maximum);
  virtual float GetMaximum() const;
  virtual float GetRange() const;
  // Limits value to the range (either direction) and computes its normalised position.
  virtual void Clamp(float& value, float& normalised) const;
  // The unlimited normalised position of value.
  virtual void Normalise(float value, float& normalised) const;
  virtual VDSPPortConvert* GetConverter() const;
  virtual void SetConverter(VDSPPortConvert* converter);
  virtual void SetValueSource(float* source);
  virtual float* GetValueSource() const;
  virtual float GetSourceValue() const;
  virtual VDSPPortConvert* GetDefaultConverter() const;
  // The unparsed texts read from XML; null when empty.
  virtual const char* GetValueText() const;
  virtual const char* GetMinimumText() const;
  virtual const char* GetMaximumText() const;
  virtual void SetValueText(const char* text);
  virtual void SetMinimumText(const char* text);
  virtual void SetMaximumText(const char* text);

  // The converter's reading of a text (with the current source value).
  float TextToValue(const char* text);
  // FormatValue and TextToValue with `source` in place of the value source's value: for a
  // thread that knows the source's value without reading the port that holds it.
  void FormatValueWith(float value, float source, char* buffer, int32_t capacity) const;
  float TextToValueWith(const char* text, float source) const;

  // The position SetNormalised keeps for `normalised` (NaN as 0, limited to 0..1), and the
  // move SetNormalisedUnclamped makes to a finite position on the range minimum..maximum:
  // the position is taken and the value follows it (a value equal to the one held, a zero of
  // the other sign included, is kept). The setters' arithmetic, for state that mirrors an
  // input without being one.
  static float LimitNormalised(float normalised) {
    if (std::isnan(normalised)) normalised = 0.0f;
    if (normalised < 0.0f) normalised = 0.0f;
    if (normalised > 1.0f) normalised = 1.0f;
    return normalised;
  }
  static void MoveToNormalised(float minimum, float maximum, float normalised, float& value,
                               float& position) {
    position = normalised;
    const float moved = minimum + (maximum - minimum) * normalised;
    if (moved != value) value = moved;
  }

  // The default float converter and the default proxy target, each made on first use and
  // both freed by ReleaseSharedControlIns.
  static VDSPPortConvert* SharedDefaultConverter();
  static VDSPPortControlIn* SharedDefaultControlIn();
  static void ReleaseSharedControlIns();

 protected:
  // Position of value in the range; 0 for an empty range.
  float NormalOf(float value) const;

  VDSPPortConvert* m_converter = nullptr;  // shared, not retained
  float* m_valueSource = nullptr;
  float m_minimum = 0.0f;
  float m_maximum = 1.0f;
  float m_value = 0.0f;
  float m_normalised = 0.0f;
  // Plain strings: most inputs never hold a text, and an empty one costs no allocation.
  std::string m_minimumText;
  std::string m_maximumText;
  std::string m_valueText;
};

class VDSPPortControlInProxy : public VDSPPortControlIn {
  VDECLARE_CLASS(VDSPPortControlInProxy)

  // A null target stands for the shared default control input.
  explicit VDSPPortControlInProxy(const char* name = "", VDSPPortControlIn* target = nullptr);

  VFoundation::VObject* Copy() override;
  // Only the port's "name".
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  float FromText(const char* text) override { return m_target->FromText(text); }

  using VDSPPortControlIn::CopyFrom;
  virtual void CopyFrom(VDSPPortControlInProxy* other);
  virtual void SetTarget(VDSPPortControlIn* target);
  VDSPPortControlIn* GetTarget() const { return m_target; }

  bool IsType(int32_t type) const override { return m_target->IsType(type); }
  bool IsPoly() const override { return m_target->IsPoly(); }
  VDSPPortArray* GetOwner() const override { return m_target->GetOwner(); }
  void SetOwner(VDSPPortArray*) override {}
  bool IsConnected() const override { return m_target->IsConnected(); }
  void SetConnected(bool connected) override { m_target->SetConnected(connected); }
  bool IsEnum() const override { return m_target->IsEnum(); }
  int32_t GetEnumCount() const override { return m_target->GetEnumCount(); }
  void FormatValue(float value, char* buffer, int32_t capacity) override {
    m_target->FormatValue(value, buffer, capacity);
  }
  void Setup(const char* name, float defaultValue, float minimum, float maximum,
             VDSPPortConvert* converter, float* valueSource) override {
    m_target->Setup(name, defaultValue, minimum, maximum, converter, valueSource);
  }
  void SetValue(float value) override { m_target->SetValue(value); }
  void SetValueExtendingRange(float value) override { m_target->SetValueExtendingRange(value); }
  float GetValue() const override { return m_target->GetValue(); }
  float* GetValuePtr() override { return m_target->GetValuePtr(); }
  void SetNormalised(float normalised) override { m_target->SetNormalised(normalised); }
  float GetNormalised() const override { return m_target->GetNormalised(); }
  void SetMinimum(float minimum) override { m_target->SetMinimum(minimum); }
  float GetMinimum() const override { return m_target->GetMinimum(); }
  void SetMaximum(float maximum) override { m_target->SetMaximum(maximum); }
  float GetMaximum() const override { return m_target->GetMaximum(); }
  float GetRange() const override { return m_target->GetRange(); }
  void Clamp(float& value, float& normalised) const override { m_target->Clamp(value, normalised); }
  VDSPPortConvert* GetConverter() const override { return m_target->GetConverter(); }
  void SetConverter(VDSPPortConvert* converter) override { m_target->SetConverter(converter); }
  void SetValueSource(float* source) override { m_target->SetValueSource(source); }
  float* GetValueSource() const override { return m_target->GetValueSource(); }
  float GetSourceValue() const override { return m_target->GetSourceValue(); }

 private:
  VDSPPortControlIn* m_target;  // not retained
};

}  // namespace VDSP
