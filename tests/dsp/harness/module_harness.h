// Runs one module outside any machine: a context of the given rate, longest block and voice
// count, knob values or per-voice control values, audio input signals per voice; it prepares
// the module, renders blocks of any sizes and hands back every output of every voice.
//
//   harness::ModuleHarness h(new VTestGain(), {.voices = 2});
//   h.SetControl("Gain", 0.5f);
//   h.SetAudioInput(0, {1.0f, 2.0f, 3.0f});
//   harness::Rendered out = h.Render(512, 64);  // 512 frames in blocks of 64
//   out.Audio(0, 1)[2] == 1.5f
//
// Rendering counts the allocations made inside the module's Process calls (and nowhere
// else), so a test can require that count to be 0.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dsp/engine/graph.h"
#include "dsp/engine/node.h"
#include "dsp/engine/song_info.h"

namespace VDSP::harness {

struct HarnessSettings {
  float sampleRate = 44100.0f;
  // The longest block: output buffers are prepared this long.
  int32_t maxBlockFrames = 512;
  int32_t voices = 1;
  // Renders as the engine does, with denormals flushed; false renders with the caller's
  // floating-point state (to show that a module's tails never become subnormal by themselves).
  bool flushDenormals = true;
};

// Everything a render produced. Audio outputs hold one sample per frame; control outputs one
// value per block (read after the block) and, for comparing renders of different block
// sizes, that value held over every frame of its block.
struct Rendered {
  // [output][voice][frame]
  std::vector<std::vector<std::vector<float>>> audio;
  // [output][voice][block]
  std::vector<std::vector<std::vector<float>>> control;
  // [output][voice][frame]
  std::vector<std::vector<std::vector<float>>> controlHeld;
  int64_t allocations = 0;
  int32_t blocks = 0;
  int32_t frames = 0;

  const std::vector<float>& Audio(int32_t output, int32_t voice = 0) const {
    return audio.at(output).at(voice);
  }
  float LastControl(int32_t output, int32_t voice = 0) const {
    const auto& values = control.at(output).at(voice);
    return values.empty() ? 0.0f : values.back();
  }
};

// A context of `voices` voices at `sampleRate` whose buffers hold `frames` frames.
std::unique_ptr<SongInfo> MakeContext(int32_t voices, int32_t frames, float sampleRate = 44100.0f);

// The text of a document whose root "root" holds the object's element.
std::string WriteXML(VFoundation::VObject* object);
// Reads the first element under the root into the object.
bool ReadXML(const std::string& xml, VFoundation::VObject* object);

// Keeps the engine's shared buffers (silence, zero value) alive for one test.
class SharedBuffersScope {
 public:
  SharedBuffersScope();
  ~SharedBuffersScope();
  SharedBuffersScope(const SharedBuffersScope&) = delete;
  SharedBuffersScope& operator=(const SharedBuffersScope&) = delete;
};

// The host's transport as a render sees it: tempo, time signature, whether it plays, and the
// song position in beats where the next render starts.
struct Transport {
  float tempo = 120.0f;
  int32_t numerator = 4;
  int32_t denominator = 4;
  bool running = true;
  double position = 0.0;
};

class ModuleHarness {
 public:
  // Takes over the caller's reference to the node. The node is prepared at once.
  explicit ModuleHarness(VDSPNode* node, HarnessSettings settings = {});
  ~ModuleHarness();
  ModuleHarness(const ModuleHarness&) = delete;
  ModuleHarness& operator=(const ModuleHarness&) = delete;

  VDSPNode* Node() const { return m_node; }
  SongInfo* Context() const { return m_context.get(); }
  const HarnessSettings& Settings() const { return m_settings; }
  int32_t VoiceCount() const { return m_node->GetVoiceCount(); }

  // A knob value, read by every voice whose input is not given its own value. False when
  // there is no such input.
  bool SetControl(int32_t input, float value);
  bool SetControl(const char* name, float value);
  // One voice's own value of a control input, written as an edge would deliver it: no
  // range limit, so NaN and infinities reach the module.
  void SetVoiceControl(int32_t voice, int32_t input, float value);
  // The same own value for every voice.
  void SetAllVoicesControl(int32_t input, float value);
  // Whether any voice has been given its own value of the control input.
  bool HasVoiceControl(int32_t input) const;
  // The signal of an audio input, the same for every voice (or for one voice). Frames past
  // its end read silence. Each render starts reading where the previous one stopped.
  void SetAudioInput(int32_t input, std::vector<float> samples);
  void SetVoiceAudioInput(int32_t voice, int32_t input, std::vector<float> samples);
  // The voices rendered by a polyphonic node (default: all of them).
  void SetActiveVoices(std::vector<int32_t> voices);
  // Sets the context's tempo, time signature, running flag and song position, and from then
  // on advances the position after every block by the block's length in beats at the tempo
  // the context then holds, as the engine does (a module that writes the tempo changes the
  // advance of the following blocks). Without a transport the position stays put.
  void SetTransport(const Transport& transport);

  // Prepares the node again (new voices, fresh state) and rewinds the inputs.
  void Prepare();
  // Resets every voice directly and rewinds the inputs.
  void Reset();
  // Restarts every voice as a machine does when it starts to rest (VDSPNode::RestartVoices)
  // and rewinds the inputs.
  void Restart();

  // `frames` frames in blocks of `blockFrames` (the last one shorter when needed).
  Rendered Render(int32_t frames, int32_t blockFrames);
  // One block per entry, of that many frames (each at most maxBlockFrames).
  Rendered RenderBlocks(std::span<const int32_t> blockSizes);

 private:
  void BindVoiceInputs(int32_t offset);

  VDSPNode* m_node;
  HarnessSettings m_settings;
  std::unique_ptr<SongInfo> m_context;
  // [input][voice] signal; an empty entry means the voice keeps its prepared binding.
  std::vector<std::vector<std::vector<float>>> m_audioInputs;
  // [voice][input] own values; set flags tell which are bound.
  std::vector<std::vector<float>> m_voiceControls;
  std::vector<std::vector<bool>> m_voiceControlSet;
  std::vector<int32_t> m_active;
  std::vector<float> m_padding;
  int32_t m_position = 0;
  bool m_advanceSongPosition = false;
};

// Runs a small graph built in code the way a machine root runs its top-level graph: it is
// the graph's root (context, no MIDI root), clears the voice activity flags before each
// block and processes the graph. Boundary modules are bound to the harness's buffers: A-In
// voices read given signals, A-Out and C-Out voices write into the harness, whose render
// hands back what they wrote (audio and control, in the order the nodes were given).
class GraphHarness : public IDSPGraphRoot {
 public:
  // Takes over the caller's reference to the graph and becomes its root (which prepares it).
  explicit GraphHarness(VDSPGraph* graph, HarnessSettings settings = {});
  ~GraphHarness() override;
  GraphHarness(const GraphHarness&) = delete;
  GraphHarness& operator=(const GraphHarness&) = delete;

  SongInfo* GetContext() override { return m_context.get(); }
  VDSPNode* GetMidiRootNode() override { return nullptr; }
  VDSPGraph* Graph() const { return m_graph; }

  // The signal a boundary input module's voice reads (frames past its end read silence).
  void FeedAudio(VDSPNode* audioIn, int32_t voice, std::vector<float> samples);
  // Collects what an audio output module's voices write: Rendered::audio[k] for the k-th
  // node given.
  void CollectAudio(VDSPNode* audioOut);
  // Collects what a control output module's voices write: Rendered::control[k].
  void CollectControl(VDSPNode* controlOut);
  void SetActiveVoices(std::vector<int32_t> voices);

  Rendered Render(int32_t frames, int32_t blockFrames);
  Rendered RenderBlocks(std::span<const int32_t> blockSizes);

 private:
  VDSPGraph* m_graph;
  HarnessSettings m_settings;
  std::unique_ptr<SongInfo> m_context;
  struct Feed {
    VDSPNode* node;
    int32_t voice;
    std::vector<float> samples;
  };
  std::vector<Feed> m_feeds;
  std::vector<VDSPNode*> m_audioOuts;
  std::vector<VDSPNode*> m_controlOuts;
  // [node][voice][frame] and [node][voice]
  std::vector<std::vector<std::vector<float>>> m_audioBuffers;
  std::vector<std::vector<float>> m_controlValues;
  std::vector<int32_t> m_active;
  int32_t m_position = 0;
};

}  // namespace VDSP::harness
