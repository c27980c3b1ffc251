/*
 * Runs the LFO kernels once per block and voice, and draws the plots for two of the modules. A
 * Render gathers the block's control values into the kernel's input struct, lets the kernel
 * advance the voice's state and writes the results to the control outputs. The delayed swing LFO
 * also needs the links that PrepareShared collects, so PrepareShared has to run before its Render
 * can tell which gate to follow. The plots evaluate the shapes anew from plotted control values,
 * and the swing plot also uses a copied history, so drawing does not advance an oscillator.
 */
#include "dsp/modules/lfo/lfos.h"

#include <cmath>
#include <iterator>

#include "dsp/core/tables.h"
#include "dsp/engine/silence.h"

namespace VDSP {

// These nine names take mode numbers 0 to 8 in each list, so the plots can treat numbers below
// kLFOPeriodicShapes as functions of phase alone.
#define VDSP_LFO_SHAPES "Sin", "Cos", "Tri-S", "Tri-C", "Arc-S", "Arc-C", "Saw-Up", "Saw-Dn", "Sqr"

// The position in the list is the mode number, and the order after the periodic shapes differs
// between modules: held values are 9 to 11 here but 12 to 14 in the swing lists. Reordering names
// means changing the comparisons in the plots too.
VDSP_IMPLEMENT_CONVERT_MODE(VLFO, ConvertMode, VDSP_LFO_SHAPES, "SnH-White", "SnH-Pink",
                            "SnH-Brown", "Ramp-White", "Ramp-Pink", "Ramp-Brown")
VDSP_IMPLEMENT_CONVERT_MODE(VLFOPhase, ConvertMode, VDSP_LFO_SHAPES, "SnH-White", "SnH-Pink",
                            "SnH-Brown", "Ramp-White", "Ramp-Pink", "Ramp-Brown")
VDSP_IMPLEMENT_CONVERT_MODE(VLFOSwing, ConvertMode, VDSP_LFO_SHAPES, "Ramp-White", "Ramp-Pink",
                            "Ramp-Brown", "SnH-White", "SnH-Pink", "SnH-Brown", "White", "Pink",
                            "Brown")
VDSP_IMPLEMENT_CONVERT_MODE(VLFOSwingDR, ConvertMode, VDSP_LFO_SHAPES, "Stab-White", "Stab-Pink",
                            "Stab-Brown", "SnH-White", "SnH-Pink", "SnH-Brown", "Ramp-White",
                            "Ramp-Pink", "Ramp-Brown", "White", "Pink", "Brown")

#undef VDSP_LFO_SHAPES

void VLFO::Render(State& state, const VDSPBlock& block) noexcept {
  const LFOInputs in{block.Control(kGate), block.Control(kMode), block.Control(kFreq),
                     block.Control(kSync), block.Control(kPhase)};
  block.SetControlOut(
      0, ProcessLFO(state, in, block.frames, block.context->period, block.context->beatsPerSecond));
}

bool VLFO::RenderPlot(VFoundation::VArray2<float>* plot) {
  // Two columns are the minimum because x divides by n - 1.
  if (plot == nullptr || plot->GetRows() < 2 || plot->GetColumns() < 2) return false;
  const int32_t mode = SelectItem(PlotControl(kMode), kLFOModes);
  const float start = PlotControl(kPhase);
  // The random shapes' picture: eight cycles of a fixed run of values, each held for its
  // cycle (9 to 11) or ramped to the next (12 to 14).
  constexpr float kSteps[] = {0.3f, -0.2f, 0.45f, -0.4f, 0.1f, -0.05f, 0.35f, -0.3f};
  constexpr int32_t kStepCount = static_cast<int32_t>(std::size(kSteps));
  const int32_t n = plot->GetColumns();
  for (int32_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(i) / static_cast<float>(n - 1);
    // Two whole cycles: the last column stands just before the third would start.
    const float turns = 2.0f * static_cast<float>(i) / static_cast<float>(n) + start;
    // Taking the floor keeps negative start phases in range: -0.25 turns becomes 0.75.
    const float phase = turns - std::floor(turns);
    float y = 0.0f;
    if (mode < kLFOPeriodicShapes) {
      y = LFOShape(mode, phase);
    } else {
      // The factor keeps the last column inside the final step: x = 1 gives 7.992, thus step 7,
      // where a plain 8 would wrap to step 0.
      const float at = x * static_cast<float>(kStepCount) * 0.999f;
      const auto step = static_cast<int32_t>(at) % kStepCount;
      const float held = kSteps[step];
      // The last ramp heads back to the first value: at 7.992 it is -0.3 + 0.6 * 0.992, about
      // 0.295.
      y = mode < 12 ? held
                    : held + (kSteps[(step + 1) % kStepCount] - held) * (at - std::floor(at));
    }
    (*plot)(0, i) = x;
    (*plot)(1, i) = 0.5f + 0.9f * y;
  }
  return true;
}

void VLFOPhase::Render(State& state, const VDSPBlock& block) noexcept {
  const LFOPhaseInputs in{block.Control(kMode), block.Control(kFreq), block.Control(kSync),
                          block.Control(kPhase)};
  const SongInfo& c = *block.context;
  block.SetControlOut(0, ProcessLFOPhase(state, in, block.frames, c.songPosition, c.secondsPerBeat,
                                         c.beatsPerSecond));
}

void VLFOSwing::Render(State& state, const VDSPBlock& block) noexcept {
  const LFOSwingInputs in{block.Control(kGate), block.Control(kMode),  block.Control(kFreq),
                          block.Control(kSync), block.Control(kSwing), block.Control(kAsym),
                          block.Control(kPhase)};
  const LFOSwingOutputs out = ProcessLFOSwing(state, in, block.frames, block.context->period,
                                              block.context->beatsPerSecond);
  block.SetControlOut(0, out.out);
  block.SetControlOut(1, out.gate);
}

void VLFOSwingDR::Render(const Shared& shared, State& state, const VDSPBlock& block) noexcept {
  float gate;
  // The test compares addresses, not values, so a connected source wins even while it sends 0.
  if (block.controlIn[kGate] != shared.ownGate) {
    gate = block.Control(kGate);
  } else if (block.Control(kMono) >= 0.5f) {
    gate = FiniteOr(block.context->songGate, 0.0f);
  } else {
    // A voice index beyond the root's voices, including a negative one that the cast makes huge,
    // reads as gate 0.
    const auto voice = static_cast<size_t>(block.voiceIndex);
    const float* noteGate = voice < shared.noteGates.size() ? shared.noteGates[voice] : nullptr;
    gate = noteGate ? FiniteOr(*noteGate, 0.0f) : 0.0f;
  }
  LFOSwingDRInputs in;
  in.gate = gate;
  in.mode = block.Control(kMode);
  in.freq = block.Control(kFreq);
  in.delay = block.Control(kDelay);
  in.rise = block.Control(kRise);
  in.sync = block.Control(kSync);
  in.swing = block.Control(kSwing);
  in.asym = block.Control(kAsym);
  in.phase = block.Control(kPhase);
  const LFOSwingDROutputs out = ProcessLFOSwingDR(state, in, block.frames, block.context->period,
                                                  block.context->beatsPerSecond);
  block.SetControlOut(kOut, out.out);
  block.SetControlOut(kOutUni, out.outUni);
  block.SetControlOut(kGateOut, out.gate);
}

void VLFOSwingDR::PrepareShared(Shared& shared, const SongInfo&, const VLFOSwingDR& node) {
  VDSPPortControlIn* gate = node.GetControlIn(kGate);
  shared.ownGate = gate ? gate->GetValuePtr() : nullptr;
  // The MIDI root's voice of the same index gives its note gate as its first output; a voice
  // without one reads the shared zero value.
  const VDSPNode* root = node.GetMidiRoot();
  const int32_t voices = root ? root->GetVoiceCount() : 0;
  // Each slot starts at the shared zero, so a missing root voice or one without outputs needs no
  // special case. Without a root the list is empty and Render falls back to 0.
  shared.noteGates.assign(static_cast<size_t>(voices > 0 ? voices : 0), ZeroControlValue());
  for (int32_t v = 0; v < voices; ++v) {
    const VDSPVoice* rootVoice = root->GetVoice(v);
    if (rootVoice && rootVoice->GetControlOutputCount() > 0) {
      shared.noteGates[static_cast<size_t>(v)] = rootVoice->GetControlOutput(0);
    }
  }
}

void VLFOSwingDR::WritePlotState(int32_t voice, float* values) const {
  const auto& history = GetKernelVoice(voice)->GetState().history;
  // The caller's array must hold kLFOSwingDRHistory values, the count that GetPlotStateCount
  // reports.
  for (int32_t i = 0; i < kLFOSwingDRHistory; ++i) values[i] = history[i];
}

bool VLFOSwingDR::RenderPlot(VFoundation::VArray2<float>* plot) {
  if (plot == nullptr || plot->GetRows() < 2 || plot->GetColumns() < 1 || PlotVoiceCount() <= 0) {
    return false;
  }
  // The plotted voice's inputs and history, copied by the last block while blocks run.
  auto input = [this](int32_t i) { return PlotControl(i); };
  VNoiseGenerator noise;
  float h[kLFOSwingDRHistory];
  ReadPlotState(h);

  // Here phi spans a pair of cycles, so the start phase covers only its first half: 0.5 gives
  // about 0.25. The factor just below 1 stops a phase of 1 from wrapping to 0; it gives 0.499995
  // instead.
  double phi = 0.5 * Frac(static_cast<double>(0.99999f * input(kPhase)));
  float modeValue = input(kMode);
  modeValue = modeValue < 0.0f ? 0.0f : (modeValue > 20.0f ? 20.0f : modeValue);
  const int32_t mode = static_cast<int32_t>(std::lround(modeValue));
  SwingSplit swing;
  swing.Set(input(kSwing));
  const float k = SolveAsymCurve(input(kAsym), 0.01f);
  const float c = static_cast<float>(1.0 / (std::pow(2.0, static_cast<double>(k)) - 1.0));

  const int32_t n = plot->GetColumns();
  const double dx = 1.0 / n;
  int32_t half = 0;
  for (int32_t i = 0; i < n; ++i) {
    // One subtraction is enough, since with two or more columns phi advances by at most 1 per
    // column. Flipping half selects the other pair of history values.
    if (phi >= 1.0) {
      phi -= 1.0;
      half ^= 1;
    }
    // The pair is stretched to just under 2, one unit per cycle before the swing is applied.
    const float w = static_cast<float>(1.99 * phi);
    bool first = true;
    const float y = swing.Apply(w, &first);
    const float q = static_cast<float>(SwingDRBend(k, c, y) * 0.99);
    // Numbers the cycles 0 to 3 across two pairs; the ramps also read the entry after, so the
    // history needs at least five values.
    const int32_t cycle = 2 * half + (first ? 0 : 1);
    float v;
    if (mode < kLFOPeriodicShapes) {
      v = LFOShape(mode, q);
    } else if (mode < 12) {  // stab: each cycle mirrored in time, newest at the left
      switch (cycle) {
        case 0:
          // As q rises, each stab cycle moves from the higher history index to the lower: in cycle
          // 0, q = 0.25 gives 0.75 h[1] + 0.25 h[0]. Cycle 1 then starts near h[2], so
          // neighbouring cycles do not join as the ramps below do.
          v = h[1] * (1.0f - q) + h[0] * q;
          break;
        case 1:
          v = h[1] * q + h[2] * (1.0f - q);
          break;
        case 2:
          v = h[3] * (1.0f - q) + h[2] * q;
          break;
        default:
          v = h[3] * q + h[4] * (1.0f - q);
          break;
      }
    } else if (mode < 15) {
      v = h[cycle];
    } else if (mode < 18) {
      v = h[cycle] * (1.0f - q) + h[cycle + 1] * q;
    } else {
      // Noise modes 18 to 20 map to colours 0 to 2 and draw a new value for each column,
      // independent of the history.
      v = DrawNoise(noise, ColourOf(mode - 18));
    }
    (*plot)(0, i) = static_cast<float>(i * dx);
    (*plot)(1, i) = (v + 1.0f) * 0.5f;
    phi += 2.0 * dx;
  }
  return true;
}

}  // namespace VDSP
