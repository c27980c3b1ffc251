// Converters of times and rates that can be set either in absolute units (seconds, hertz) or
// as a note length. The aux value is the module's mode input (0 seconds or hertz, 1 notes);
// a typed unit word picks the mode by itself ("S" or "HZ" for the absolute unit, "NOTE" for
// notes). Each shows and reads its value through the matching plain converter.
#pragma once

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/converters.h"

// Declares a time-or-beat converter with its nested mode list.
#define VDSP_DECLARE_TIME_BEAT_CONVERTER(Name)                                                    \
  VDSP_DECLARE_CONVERTER(Name, VDSP_DECLARE_CONVERT_MODE(                                         \
                                   ConvertMode); /* The mode selected by an aux value: 0 or 1. */ \
                         static int32_t ModeOf(float aux);)

namespace VDSP {

// Times: seconds (VConvertTimeLog) or notes (VConvertBPM); modes "Seconds", "BPM".
VDSP_DECLARE_TIME_BEAT_CONVERTER(VConvertTimeBeat);
// Times: seconds (VConvertTimeCube) or notes (VConvertBPMCube); modes "Seconds", "BPM".
VDSP_DECLARE_TIME_BEAT_CONVERTER(VConvertTimeBeatCube);
// Rates: hertz (VConvertFrequencyLog of the negated value, so a larger value is slower in both
// modes) or notes (VConvertBPM); modes "Freq", "Beats".
VDSP_DECLARE_TIME_BEAT_CONVERTER(VConvertFrequencyBeat);
// Rates: hertz (VConvertFrequencyCube) or notes (VConvertBPMCube); modes "Freq", "Beats".
VDSP_DECLARE_TIME_BEAT_CONVERTER(VConvertFrequencyBeatCube);

}  // namespace VDSP
