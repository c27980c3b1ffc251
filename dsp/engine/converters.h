// The plain value converters: numbers, integers, switches, decibels and amplitudes,
// frequencies, times, note lengths, percentages, mixes, pan positions, angles, MIDI keys and
// resistances, each on a linear, base-2 logarithmic or cubic scale.
//
// Each class has a record named like the class ("VConvertTime") and a default factory. None of
// them reads the aux value. Results of TextToValue are always finite; texts that have no
// logarithm (0 or negative numbers in the logarithmic converters) read as -100, far below
// every range a module declares.
#pragma once

#include <cstdint>

#include "dsp/core/note_division.h"
#include "dsp/engine/port_convert.h"
#include "foundation/core/string.h"

// Declares a converter class with the four operations every converter replaces; further
// members may follow as extra arguments.
#define VDSP_DECLARE_CONVERTER(Name, ...)                                                   \
  class Name : public ::VDSP::VDSPPortConvert {                                             \
    VDECLARE_CLASS(Name)                                                                    \
    explicit Name(::VFoundation::VClass* cls = nullptr);                                    \
    const char* GetTypeName() const override;                                               \
    const char* GetHint() const override;                                                   \
    float TextToValue(const char* text, float aux) const override;                          \
    __VA_ARGS__                                                                             \
                                                                                            \
   protected:                                                                               \
    void WriteValueText(float value, char* buffer, int32_t size, float aux) const override; \
  }

namespace VDSP {

// The internal value the logarithmic converters give a text whose number has no logarithm.
inline constexpr float kLogOfNothing = -100.0f;

// Plain numbers with unit prefixes; "dB" texts are read as levels; clamped to -1e8 ... 1e8.
VDSP_DECLARE_CONVERTER(VConvertFloat);
// Shows v cubed; reads the cube root.
VDSP_DECLARE_CONVERTER(VConvertCube);
// Shows 2^v; reads log2.
VDSP_DECLARE_CONVERTER(VConvertDoubleLog);
VDSP_DECLARE_CONVERTER(VConvertResistance);
VDSP_DECLARE_CONVERTER(VConvertResistanceLog);
// Whole numbers, halves away from zero.
VDSP_DECLARE_CONVERTER(VConvertInt);
// "off" below 0.5, else "on".
VDSP_DECLARE_CONVERTER(VConvertSwitch);
// MIDI key numbers shown as note names (69 is " A4"); reads key numbers and note names.
VDSP_DECLARE_CONVERTER(VConvertMidiKey);
// The linear gain v^3 shown as a level in dB.
VDSP_DECLARE_CONVERTER(VConvertAmp);
// Levels in dB; "-oo" reads as -144.
VDSP_DECLARE_CONVERTER(VConvertDecibel);
// Frequencies in Hz.
VDSP_DECLARE_CONVERTER(VConvertFrequency);
// f = 2^(v + 1) Hz.
VDSP_DECLARE_CONVERTER(VConvertFrequencyLog, static VConvertFrequencyLog* GetShared(););
// f = 400 * 2^(v + 1) Hz.
VDSP_DECLARE_CONVERTER(VConvertFrequencyPitch);
// f = 1 / max(10 v^3, 1e-16) Hz.
VDSP_DECLARE_CONVERTER(VConvertFrequencyCube, static VConvertFrequencyCube* GetShared(););
// Times in seconds, shown in s or ms.
VDSP_DECLARE_CONVERTER(VConvertTime);
// t = 2^(v - 1) seconds.
VDSP_DECLARE_CONVERTER(VConvertTimeLog, static VConvertTimeLog* GetShared(););
// t = max(10 v^3, 1e-16) seconds.
VDSP_DECLARE_CONVERTER(VConvertTimeCube, static VConvertTimeCube* GetShared(););
// Note lengths: v = log2(4 * length in whole notes); 0 is a quarter note.
VDSP_DECLARE_CONVERTER(VConvertBPM, static VConvertBPM* GetShared(););
// Note lengths: v = cube root of a fifth of the length in whole notes.
VDSP_DECLARE_CONVERTER(VConvertBPMCube, static VConvertBPMCube* GetShared(););
// Fractions shown as whole percentages.
VDSP_DECLARE_CONVERTER(VConvertPercentage);
// Blends 0 ... 1 shown as "dry:wet" percentages (0.3 is "70:30").
VDSP_DECLARE_CONVERTER(VConvertMix);
// Pan positions 0 ... 1 shown as "L", -99 ... +99, "C", "R".
VDSP_DECLARE_CONVERTER(VConvertPan);
// Turns 0 ... 1 shown in degrees.
VDSP_DECLARE_CONVERTER(VConvertAngle);

// A linear range with a unit and a digit count, set up by the module that makes it.
class VConvertDoubleScaled : public VDSPPortConvert {
  VDECLARE_CLASS(VConvertDoubleScaled)
  // Minimum 0, maximum 1, 4 digits, no unit.
  explicit VConvertDoubleScaled(VFoundation::VClass* cls = nullptr);
  void SetRange(float minimum, float maximum, const char* unit, int32_t digits);

  const char* GetTypeName() const override;
  const char* GetHint() const override;
  float TextToValue(const char* text, float aux) const override;

 protected:
  void WriteValueText(float value, char* buffer, int32_t size, float aux) const override;

 private:
  float m_range = 1.0f;
  float m_minimum = 0.0f;
  float m_maximum = 1.0f;
  int32_t m_digits = 4;
  VFoundation::VString m_unit;
};

}  // namespace VDSP
