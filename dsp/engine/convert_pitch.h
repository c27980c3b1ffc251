// The pitch converters. Pitches and intervals are stored in octaves; the notes are named with
// 0 = A4, -1 = A3 and 1/12 = A#4.
#pragma once

#include "dsp/engine/converters.h"

namespace VDSP {

// A pitch in octaves shown as the nearest note (" A4", "A#4"); reads octaves ("1/12", "-1")
// and the note names it shows.
VDSP_DECLARE_CONVERTER(VConvertPitch);
// An interval in octaves shown and typed in semitones ("+12.0 st").
VDSP_DECLARE_CONVERTER(VConvertPitchRelative);
// The cube root of an interval in octaves, shown and typed in semitones, so that a knob spends
// more of its travel on small intervals.
VDSP_DECLARE_CONVERTER(VConvertPitchCube);

}  // namespace VDSP
