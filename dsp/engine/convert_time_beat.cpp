#include "dsp/engine/convert_time_beat.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace VDSP {

namespace {

// The mode of an aux value with a list of count modes: clamped, halves rounded up.
int32_t ModeFromAux(float aux, int32_t count) {
  if (count < 1) return 0;
  const double m =
      std::clamp(static_cast<double>(FiniteValue(aux)), 0.0, static_cast<double>(count - 1));
  return RoundAway(m);
}

// The mode a typed text asks for: its absolute-unit word, else "NOTE", else none (-1).
int32_t ModeFromText(const char* text, const char* absoluteWord) {
  const std::string upper = UpperText(text);
  if (upper.find(absoluteWord) != std::string::npos) return 0;
  if (upper.find("NOTE") != std::string::npos) return 1;
  return -1;
}

int32_t ItemCountOf(const VConvertEnum* list) { return list ? list->GetItemCount() : 2; }

// A converter that may be missing (when it could not be made) reads and shows nothing.
float ReadWith(const VDSPPortConvert* converter, const char* text) {
  return converter ? converter->TextToValue(text, 0.0f) : 0.0f;
}

void ShowWith(const VDSPPortConvert* converter, float value, char* buffer, int32_t size) {
  if (converter) {
    converter->ValueToText(value, buffer, size, 0.0f);
  } else {
    CopyConvertText(buffer, size, "");
  }
}

}  // namespace

VDSP_IMPLEMENT_CONVERT_MODE(VConvertTimeBeat, ConvertMode, "Seconds", "BPM")
VDSP_IMPLEMENT_CONVERT_MODE(VConvertTimeBeatCube, ConvertMode, "Seconds", "BPM")
VDSP_IMPLEMENT_CONVERT_MODE(VConvertFrequencyBeat, ConvertMode, "Freq", "Beats")
VDSP_IMPLEMENT_CONVERT_MODE(VConvertFrequencyBeatCube, ConvertMode, "Freq", "Beats")

// The parts every time-or-beat converter shares: record, names, mode of aux, and the two
// directions through the delegate of each mode; `Sign0` negates the value in mode 0.
#define VDSP_IMPLEMENT_TIME_BEAT(Name, TypeName, Word0, Delegate0, Delegate1, Sign0)           \
  VIMPLEMENT_CLASS(Name, VDSPPortConvert)                                                      \
  /* The mode list and delegates are made with the converter, on the thread that makes it,     \
     so that conversions on other threads only read them. */                                   \
  Name::Name(::VFoundation::VClass* cls) : VDSPPortConvert(cls ? cls : GetClass()) {           \
    ConvertMode::GetShared();                                                                  \
    Delegate0::GetShared();                                                                    \
    Delegate1::GetShared();                                                                    \
  }                                                                                            \
  const char* Name::GetTypeName() const { return TypeName; }                                   \
  const char* Name::GetHint() const { return "(seconds or beats)"; }                           \
  int32_t Name::ModeOf(float aux) {                                                            \
    return ModeFromAux(aux, ItemCountOf(ConvertMode::GetShared()));                            \
  }                                                                                            \
  float Name::TextToValue(const char* text, float aux) const {                                 \
    int32_t mode = ModeFromText(text, Word0);                                                  \
    if (mode < 0) mode = ModeOf(aux);                                                          \
    if (mode == 0) return FiniteValue((Sign0)*ReadWith(Delegate0::GetShared(), text));         \
    return ReadWith(Delegate1::GetShared(), text);                                             \
  }                                                                                            \
  void Name::WriteValueText(float value, char* buffer, int32_t size, float aux) const {        \
    if (ModeOf(aux) == 0) {                                                                    \
      ShowWith(Delegate0::GetShared(), FiniteValue((Sign0)*FiniteValue(value)), buffer, size); \
    } else {                                                                                   \
      ShowWith(Delegate1::GetShared(), value, buffer, size);                                   \
    }                                                                                          \
  }

VDSP_IMPLEMENT_TIME_BEAT(VConvertTimeBeat, "Time/Beat", "S", VConvertTimeLog, VConvertBPM, 1.0f)
VDSP_IMPLEMENT_TIME_BEAT(VConvertTimeBeatCube, "Time/Beat Cube", "S", VConvertTimeCube,
                         VConvertBPMCube, 1.0f)
VDSP_IMPLEMENT_TIME_BEAT(VConvertFrequencyBeat, "Time/Beat", "HZ", VConvertFrequencyLog,
                         VConvertBPM, -1.0f)
VDSP_IMPLEMENT_TIME_BEAT(VConvertFrequencyBeatCube, "Time/Beat", "HZ", VConvertFrequencyCube,
                         VConvertBPMCube, 1.0f)

#undef VDSP_IMPLEMENT_TIME_BEAT

}  // namespace VDSP
