// A small driver that renders one module the way the graph does: it prepares the node with a
// 44.1 kHz context whose pitch 0 is 261.63 Hz (the MIDI root's value at "Tune" 440 Hz), binds
// every control input of voice 0 to a value of its own (so tests can feed any float, NaN
// included, as a modulation source would) and audio inputs to signals, renders blocks and
// collects every audio output.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/engine/SongInfo.h"
#include "dsp/engine/VDSPNode.h"

namespace VDSP::osctest {

constexpr float kRate = 44100.0f;
constexpr float kPitchZeroHz = 261.62557f;  // 440 Hz x 2^(-3/4)

// Builds the shared tables and buffers for one test program.
void InitEngine();

class Driver {
 public:
  // Takes over the node (released in the destructor) and prepares it.
  explicit Driver(VDSPNode* node, int32_t blockFrames = 64, int32_t voices = 1);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  VDSPNode* Node() const { return m_node; }
  SongInfo& Context() { return *m_context; }
  // The value voice 0 reads for a control input from the next block on.
  void SetControl(int32_t index, float value) { m_controls[index] = value; }
  // Audio input `index` reads this signal (sample n of the render = signal[n], 0 past its end).
  void SetSignal(int32_t index, std::vector<float> signal);
  // Renders `frames` more samples of voice 0 in blocks of at most the block length (or of
  // `block` when given) and appends them to the outputs.
  void Render(int64_t frames, int32_t block = 0);
  const std::vector<float>& Output(int32_t index) const { return m_outputs[index]; }
  void ClearOutputs();

 private:
  VDSPNode* m_node;
  std::unique_ptr<SongInfo> m_context;
  int32_t m_blockFrames;
  int64_t m_position = 0;
  std::vector<float> m_controls;
  std::vector<std::vector<float>> m_signals;
  std::vector<std::vector<float>> m_inputBuffers;
  std::vector<std::vector<float>> m_outputs;
};

// Wrap times (in samples, sub-sample exact) read from a sync output: a sample i with a value s
// in [-1, 0) marks a wrap 1 + s samples before the sample, at i - (1 + s).
std::vector<double> WrapTimes(const std::vector<float>& sync, int64_t from = 0);
// Frequency in Hz from the first and last of the wraps.
double FrequencyOf(const std::vector<double>& wraps);

}  // namespace VDSP::osctest
