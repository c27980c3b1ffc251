/*
 * Keeps one process-wide instance of each listed converter class, plus a separate default
 * converter, behind plain global pointers. Creation runs through a table of factories indexed by
 * the enum, and lookup hands out the stored pointer without adding a reference. Release gives back
 * the one reference held and clears the pointer. Nothing here locks, so creation and release must
 * not overlap a lookup on another thread.
 */
#include "dsp/engine/shared_converters.h"

#include <new>

#include "dsp/engine/convert_pitch.h"
#include "dsp/engine/convert_time_beat.h"
#include "dsp/engine/converters.h"

namespace VDSP {

namespace {

constexpr int32_t kSharedCount = static_cast<int32_t>(SharedConverter::kCount);

VDSPPortConvert* g_shared[kSharedCount] = {};
VDSPPortConvert* g_defaultConverter = nullptr;

template <class T>
VDSPPortConvert* Make() {
  return new (std::nothrow) T();
}

// The factories in creation order.
using MakeFunction = VDSPPortConvert* (*)();
// Row i must build the class of enumerator i, because lookup uses the enum value as index: kInt is
// 2, so the third row makes VConvertInt. A missing row would leave a null function pointer for
// creation to call.
const MakeFunction kMakers[kSharedCount] = {
    &Make<VConvertFloat>,
    &Make<VConvertDoubleLog>,
    &Make<VConvertInt>,
    &Make<VConvertCube>,
    &Make<VConvertAmp>,
    &Make<VConvertMidiKey>,
    &Make<VConvertPitch>,
    &Make<VConvertPitchRelative>,
    &Make<VConvertPitchCube>,
    &Make<VConvertResistance>,
    &Make<VConvertResistanceLog>,
    &Make<VConvertSwitch>,
    &Make<VConvertDecibel>,
    &Make<VConvertFrequency>,
    &Make<VConvertFrequencyLog>,
    &Make<VConvertFrequencyPitch>,
    &Make<VConvertTime>,
    &Make<VConvertTimeLog>,
    &Make<VConvertTimeCube>,
    &Make<VConvertBPM>,
    &Make<VConvertBPMCube>,
    &Make<VConvertPercentage>,
    &Make<VConvertMix>,
    &Make<VConvertPan>,
    &Make<VConvertAngle>,
    &Make<VConvertTimeBeat>,
    &Make<VConvertTimeBeatCube>,
    &Make<VConvertFrequencyBeat>,
    &Make<VConvertFrequencyBeatCube>,
};

}  // namespace

void CreateSharedPortConverters() {
  for (int32_t i = 0; i < kSharedCount; ++i) {
    // A failed allocation leaves the slot null, so a later call retries that slot alone.
    if (g_shared[i] == nullptr) g_shared[i] = kMakers[i]();
  }
}

void ReleaseSharedPortConverters() {
  for (VDSPPortConvert*& converter : g_shared) {
    if (converter) converter->Release();
    converter = nullptr;
  }
}

VDSPPortConvert* GetSharedPortConverter(SharedConverter which) {
  const auto index = static_cast<int32_t>(which);
  if (index < 0 || index >= kSharedCount) return nullptr;
  return g_shared[index];
}

void CreateDefaultFloatConverter() {
  if (g_defaultConverter == nullptr) g_defaultConverter = new (std::nothrow) VConvertFloat();
}

void ReleaseDefaultFloatConverter() {
  if (g_defaultConverter) g_defaultConverter->Release();
  g_defaultConverter = nullptr;
}

VDSPPortConvert* GetDefaultFloatConverter() { return g_defaultConverter; }

}  // namespace VDSP
