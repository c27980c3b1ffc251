// Read-only lookup tables shared by the DSP modules.
//
// Band-limited step and ramp tables (16 entries per sample, centre between entries 63 and 64)
// from which the oscillators smooth their discontinuities, their polyphase residuals, and three
// periodic tables (sine, arcsine shape, triangle; 2048 entries per turn, entry 1024 is phase 0,
// covering phases -0.5 to 2.5 turns). They are built once, before the first reader runs; afterwards
// nothing writes them, so readers index them without locks.
#pragma once

#include <cstdint>

namespace VDSP {

inline constexpr int32_t kBlepTableSize = 136;
inline constexpr int32_t kBlepResidualRows = 17;
inline constexpr int32_t kBlepResidualTaps = 8;
// Step readers stop after position 127, ramp readers after 111.
inline constexpr int32_t kBlepStepLastRead = 127;
inline constexpr int32_t kBlepRampLastRead = 111;

inline constexpr int32_t kWaveTableSize = 6145;
inline constexpr int32_t kWaveTableEntriesPerTurn = 2048;
inline constexpr int32_t kWaveTableZeroPhase = 1024;
inline constexpr int32_t kWaveTableQuarterTurn = 1536;  // read from here for the cosine

// Band-limited unit step from 0 to 1.
extern float BlepStepTable[kBlepTableSize];
// The last entry of the ramp table.
inline constexpr float kBlepRampEnd = 4.4921818f;
// Running sum of the step, scaled so that the last entry is kBlepRampEnd: the band-limited ramp.
extern float BandLimitedRampTable[kBlepTableSize];
// Step minus the ideal step, and ramp minus the ideal ramp, for 17 sub-sample positions (row)
// and the 8 samples from the current one on (tap).
extern float BlepStepResidualTable[kBlepResidualRows][kBlepResidualTaps];
extern float BlepRampResidualTable[kBlepResidualRows][kBlepResidualTaps];

// 0.5 * sin(2 pi phase).
extern float SineTable[kWaveTableSize];
// asin(4 * fold(phase)) / pi: a sine-like arc shape peaking at +-0.5.
extern float ArcSineTable[kWaveTableSize];
// 2 * fold(phase): a triangle peaking at +-0.5. fold(p) rises from 0 to 0.25 at a quarter turn,
// falls to -0.25 at three quarters and returns to 0.
extern float TriangleTable[kWaveTableSize];

void BuildSharedWaveTables();
void BuildBandLimitedStepTables();
// Builds the shared tables once (the wave tables first, then the band-limited steps and the
// device curves); later calls do nothing. Safe from any thread. Every module that reads a
// table calls it when a voice is prepared, never while rendering: a module may be used before
// anything else built them (in builds with checks, unbuilt step and wave tables read NaN).
void InitSharedTables();

}  // namespace VDSP
