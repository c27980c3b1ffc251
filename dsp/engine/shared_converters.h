// The converters that node declarations hand to their control inputs: one shared instance of
// each of 29 converter classes, made together and released together, and the control inputs'
// default converter (a separate VConvertFloat).
//
// The port-array class makes the set when its class record is set up and releases it when the
// DSP library shuts down; the control-input class does the same with the default converter.
// Both run on the thread that loads or unloads the library.
#pragma once

#include <cstdint>

#include "dsp/engine/port_convert.h"

namespace VDSP {

// The members of the shared set, in creation order.
enum class SharedConverter : int32_t {
  kFloat,
  kDoubleLog,
  kInt,
  kCube,
  kAmp,
  kMidiKey,
  kPitch,
  kPitchRelative,
  kPitchCube,
  kResistance,
  kResistanceLog,
  kSwitch,
  kDecibel,
  kFrequency,
  kFrequencyLog,
  kFrequencyPitch,
  kTime,
  kTimeLog,
  kTimeCube,
  kBPM,
  kBPMCube,
  kPercentage,
  kMix,
  kPan,
  kAngle,
  kTimeBeat,
  kTimeBeatCube,
  kFrequencyBeat,
  kFrequencyBeatCube,
  kCount
};

// Makes the 29 shared converters in creation order, each once (which registers their
// classes); members that exist already are kept.
void CreateSharedPortConverters();
// Releases each shared converter (one reference) in creation order and forgets it.
void ReleaseSharedPortConverters();
// A member of the shared set (not retained); null before CreateSharedPortConverters, after
// ReleaseSharedPortConverters, or for a value outside the set.
VDSPPortConvert* GetSharedPortConverter(SharedConverter which);

// Makes the control inputs' default converter (one VConvertFloat) unless it exists.
void CreateDefaultFloatConverter();
// Releases the default converter (one reference) and forgets it.
void ReleaseDefaultFloatConverter();
// The default converter (not retained), null when it does not exist.
VDSPPortConvert* GetDefaultFloatConverter();

}  // namespace VDSP
