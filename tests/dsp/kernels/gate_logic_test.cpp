// The gate logic kernels against plain models: the router sends each gate to the output its
// cycle reaches, the counter counts rising gates modulo its modulus with a pulse at the wrap,
// and the pitch table quantises a pitch to its semitone by plain double arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/kernels/gate_logic.h"

namespace VDSP {
namespace {

// The outputs that successive gates open, by a plain walk of the positions: up cycles
// 0 .. n - 1, down cycles n - 1 .. 0 (starting at 0), alternate walks 0 .. n - 1 .. 0 and
// stays one gate longer at each end. A router at rest opens output 0 first; after that the
// offset moves every output.
std::vector<int32_t> ModelRoute(GateAltMode mode, int32_t n, int32_t offset, int32_t gates) {
  std::vector<int32_t> slots;
  int32_t position = 0;
  int32_t direction = 1;
  for (int32_t g = 0; g < gates; ++g) {
    slots.push_back(g == 0 ? 0 : ((position + offset) % 8 + 8) % 8);
    if (mode == kGateCycleUp) {
      position = (position + 1) % n;
    } else if (mode == kGateCycleDown) {
      position = position == 0 ? n - 1 : position - 1;
    } else {
      position += direction;
      if (position >= n) {
        direction = -1;
        position = n - 1;
      } else if (position < 0) {
        direction = 1;
        position = 0;
      }
    }
  }
  return slots;
}

TEST(GateLogicKernel, RouterOpensTheOutputsItsCycleReaches) {
  struct Case {
    GateAltMode mode;
    int32_t n, offset;
  };
  const Case cases[] = {{kGateCycleUp, 8, 0},   {kGateCycleUp, 3, 2},  {kGateCycleDown, 5, 0},
                        {kGateCycleDown, 4, 6}, {kGateCycleAlt, 4, 0}, {kGateCycleAlt, 6, 3},
                        {kGateCycleAlt, 1, 0},  {kGateCycleUp, 1, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " n " << c.n << " offset " << c.offset);
    const std::vector<int32_t> expected = ModelRoute(c.mode, c.n, c.offset, 20);
    GateAltRouting routing;
    GateAltVoice voice;
    GateAltInputs in;
    in.mode = static_cast<float>(c.mode);
    in.numOut = static_cast<float>(c.n);
    in.offset = static_cast<float>(c.offset);
    for (int32_t g = 0; g < 20; ++g) {
      in.gate = 0.75f;
      ProcessGateAlt(routing, voice, in);
      for (int32_t o = 0; o < kGateAltOutputs; ++o) {
        EXPECT_EQ(routing.outputs[o], o == expected[g] ? 0.75f : 0.0f) << "gate " << g;
      }
      in.gate = 0.0f;
      ProcessGateAlt(routing, voice, in);
      for (const float out : routing.outputs) EXPECT_EQ(out, 0.0f) << "gate " << g;
    }
  }
}

TEST(GateLogicKernel, CounterCountsRisingGatesModuloItsModulus) {
  for (const int32_t modulus : {0, 1, 3, 5}) {
    SCOPED_TRACE(modulus);
    GateCounterState s;
    int32_t model = 0;
    // A gate pattern with held gates, single blocks and a reset in the middle.
    const float gates[] = {1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    for (int32_t b = 0; b < 20; ++b) {
      const bool rising = gates[b] >= 0.5f && (b == 0 || gates[b - 1] < 0.5f);
      const bool reset = b == 10;
      bool wrapped = false;
      if (rising) ++model;
      if (reset) model = 0;
      if (modulus > 0 && model >= modulus) {
        model -= modulus;
        wrapped = true;
      }
      const GateCounterOutputs out =
          ProcessGateCounter(s, reset ? 1.0f : 0.0f, gates[b], static_cast<float>(modulus));
      EXPECT_EQ(out.count, static_cast<float>(model)) << "block " << b;
      EXPECT_EQ(out.pulse, wrapped ? 1.0f : 0.0f) << "block " << b;
    }
  }
}

TEST(GateLogicKernel, PitchTableQuantisesToTheSemitoneBelow) {
  float offsets[kPitchTableNotes] = {};
  offsets[3] = 0.01f;
  for (int32_t i = -400; i <= 400; ++i) {
    const float pitch = static_cast<float>(i) * 0.00731f;  // octaves, 0 = A4
    // C5 is a quarter octave above A4: the notes count from there in twelfths.
    const double fromC = static_cast<double>(pitch) - 0.25;
    const double octave = std::floor(fromC);
    const auto note = static_cast<int32_t>(std::floor((fromC - octave) * 12.0));
    const double fraction = (fromC - octave) * 12.0;
    if (std::fabs(fraction - std::round(fraction)) < 1e-4) continue;  // float rounding decides
    const double expected = octave + note / 12.0 + 0.5 + offsets[note];
    EXPECT_NEAR(ProcessPitchTable(pitch, offsets), expected, 1e-5) << pitch;
  }
}

}  // namespace
}  // namespace VDSP
