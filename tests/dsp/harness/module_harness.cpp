/*
 * Runs a single DSP node or a whole node graph offline, block by block, and gathers what each
 * voice puts out so that tests can compare it. Both harnesses build a SongInfo context first, take
 * inputs and settings through their setters, then render: each block binds the voices to
 * harness-owned memory, runs Process, and copies the results to the running frame offset. A
 * position carried from one render to the next decides which input samples a block reads, so
 * consecutive renders continue the same signals. Both harnesses release the node or graph they
 * were given when they are destroyed, so the caller hands over its reference. The XML helpers turn
 * an object into text and read it back.
 */
#include "dsp/harness/module_harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "dsp/engine/silence.h"
#include "dsp/harness/allocation_counter.h"
#include "foundation/core/xml_file.h"
#include "platform/fp_guard.h"

namespace VDSP::harness {

namespace {

// frames cut into blocks of blockFrames (at least 1), the last one shorter when they do not
// divide.
std::vector<int32_t> SplitIntoBlocks(int32_t frames, int32_t blockFrames) {
  // For example, 100 frames in blocks of 32 give 32, 32, 32 and 4. A frame count of zero or less
  // gives an empty list, so the render runs no block at all.
  std::vector<int32_t> sizes;
  if (blockFrames < 1) blockFrames = 1;
  for (int32_t done = 0; done < frames; done += blockFrames) {
    sizes.push_back(std::min(blockFrames, frames - done));
  }
  return sizes;
}

// The voices a render processes: the chosen ones, or every voice when none were chosen.
std::vector<int32_t> ActiveOrAll(const std::vector<int32_t>& chosen, int32_t voices) {
  std::vector<int32_t> active = chosen;
  if (active.empty()) {
    for (int32_t v = 0; v < voices; ++v) active.push_back(v);
  }
  return active;
}

}  // namespace

std::unique_ptr<SongInfo> MakeContext(int32_t voices, int32_t frames, float sampleRate) {
  // The capacity is at least 64 voices even for a smaller test, while voiceCount keeps the number
  // asked for: 4 voices give capacity 64 and voiceCount 4. The defaults go in first so that the
  // values set below them are not overwritten.
  auto context = std::make_unique<SongInfo>(voices > 64 ? voices : 64);
  SongInfoSetter setter(context.get());
  setter.SetDefaults();
  context->voiceCount = voices;
  context->bufferHostFrames = frames;
  setter.SetOversampleFactor(1);
  setter.SetHostRate(sampleRate);
  return context;
}

// Writes through a temporary file and reads it back as bytes. An empty string means that the file
// could not be created, or that nothing could be read from it.
std::string WriteXML(VFoundation::VObject* object) {
  // mkstemp replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/velmorin_node_xml_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  // Only the unique name is needed from here on, since the XML file opens the path itself.
  close(fd);
  auto* file = new VFoundation::VXMLFile();
  file->OpenForWriting(path, "root");
  file->WriteObject(nullptr, object);
  // Closed before the path is read again below, so that the reader does not run while the writer
  // still has the file open.
  file->Close();
  file->Release();
  std::string text;
  if (FILE* f = std::fopen(path, "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  std::remove(path);
  return text;
}

// Expects the root element name that WriteXML uses, so the two form a round trip. The object is
// read only if opening succeeded, and a failure in either step returns false. The file is closed
// and released on both paths.
bool ReadXML(const std::string& xml, VFoundation::VObject* object) {
  auto* file = new VFoundation::VXMLFile();
  bool ok =
      file->OpenForReadingFromMemory("test", xml.data(), static_cast<int32_t>(xml.size()), "root");
  ok = ok && file->ReadObject(nullptr, object);
  file->Close();
  file->Release();
  return ok;
}

// Ties the shared buffers to a scope: they exist from construction until the end of the enclosing
// block, also when a test leaves early.
SharedBuffersScope::SharedBuffersScope() { SetupSharedBuffers(4096); }
SharedBuffersScope::~SharedBuffersScope() { ReleaseSharedBuffers(); }

ModuleHarness::ModuleHarness(VDSPNode* node, HarnessSettings settings)
    : m_node(node), m_settings(settings) {
  // Both settings are raised to at least 1 before the context is made from them, and Prepare comes
  // last because it hands that context to the node.
  if (m_settings.maxBlockFrames < 1) m_settings.maxBlockFrames = 1;
  if (m_settings.voices < 1) m_settings.voices = 1;
  m_context = MakeContext(m_settings.voices, m_settings.maxBlockFrames, m_settings.sampleRate);
  Prepare();
}

ModuleHarness::~ModuleHarness() {
  if (m_node) m_node->Release();
}

// Writes to the node's own control input, not to a voice. An index outside the node's inputs
// changes nothing and returns false.
bool ModuleHarness::SetControl(int32_t input, float value) {
  if (input < 0 || input >= m_node->GetControlInCount()) return false;
  m_node->GetControlIn(input)->SetValue(value);
  return true;
}

bool ModuleHarness::SetControl(const char* name, float value) {
  const VDSPPortID id = m_node->FindInputPort(name);
  // The type is checked before the index is used, because an index only has meaning within its own
  // kind of port: a name that belongs to another kind must not set the control with the same
  // number.
  if (id.m_type != kPortControlIn) return false;
  return SetControl(id.m_index, value);
}

// Stores a value for one voice, which reaches the voice when the next block is bound. Values and
// set flags are kept in parallel arrays indexed by voice, then input, so that a stored 0 can be
// told from an input that was never given a value. Out-of-range inputs and negative voices are
// ignored.
void ModuleHarness::SetVoiceControl(int32_t voice, int32_t input, float value) {
  const auto inputs = static_cast<size_t>(m_node->GetControlInCount());
  if (voice < 0 || input < 0 || static_cast<size_t>(input) >= inputs) return;
  const auto v = static_cast<size_t>(voice);
  if (m_voiceControls.size() <= v) {
    m_voiceControls.resize(v + 1);
    m_voiceControlSet.resize(v + 1);
  }
  m_voiceControls[v].resize(inputs, 0.0f);
  m_voiceControlSet[v].resize(inputs, false);
  m_voiceControls[v][input] = value;
  m_voiceControlSet[v][input] = true;
}

void ModuleHarness::SetAllVoicesControl(int32_t input, float value) {
  for (int32_t v = 0; v < m_settings.voices; ++v) SetVoiceControl(v, input, value);
}

bool ModuleHarness::HasVoiceControl(int32_t input) const {
  if (input < 0) return false;
  const auto i = static_cast<size_t>(input);
  // The sets can be empty for voices skipped when a higher voice was set first, hence the size
  // check before the lookup.
  return std::any_of(m_voiceControlSet.begin(), m_voiceControlSet.end(),
                     [i](const std::vector<bool>& set) { return i < set.size() && set[i]; });
}

void ModuleHarness::SetAudioInput(int32_t input, std::vector<float> samples) {
  // Every voice but the last gets a copy; the last takes the samples over.
  const int32_t last = m_settings.voices - 1;
  for (int32_t v = 0; v < last; ++v) SetVoiceAudioInput(v, input, samples);
  if (last >= 0) SetVoiceAudioInput(last, input, std::move(samples));
}

// Replaces the whole signal of one voice. Sample 0 belongs to position 0, not to the start of the
// next render: after 64 rendered frames, the next block starts at sample 64. An empty signal is
// left unbound.
void ModuleHarness::SetVoiceAudioInput(int32_t voice, int32_t input, std::vector<float> samples) {
  if (voice < 0 || input < 0 || input >= m_node->GetAudioInCount()) return;
  if (m_audioInputs.size() <= static_cast<size_t>(input)) m_audioInputs.resize(input + 1);
  auto& voices = m_audioInputs[input];
  if (voices.size() <= static_cast<size_t>(voice)) voices.resize(voice + 1);
  voices[voice] = std::move(samples);
}

void ModuleHarness::SetActiveVoices(std::vector<int32_t> voices) { m_active = std::move(voices); }

// Rewinds the inputs to sample 0, as Reset and Restart also do. None of the three touches the
// context's song position, which SetTransport sets.
void ModuleHarness::Prepare() {
  m_node->Prepare(m_context.get());
  m_position = 0;
}

void ModuleHarness::Reset() {
  for (int32_t v = 0; v < m_node->GetVoiceCount(); ++v) m_node->GetVoice(v)->Reset();
  m_position = 0;
}

void ModuleHarness::Restart() {
  m_node->RestartVoices();
  m_position = 0;
}

void ModuleHarness::SetTransport(const Transport& transport) {
  SongInfoSetter setter(m_context.get());
  setter.SetTempo(transport.tempo);
  setter.SetTimeSignature(transport.numerator, transport.denominator);
  m_context->songGate = transport.running ? 1.0f : 0.0f;
  m_context->songPosition = transport.position;
  // From this call on, RenderBlocks moves songPosition forward after each block. Before it, the
  // harness leaves the position alone.
  m_advanceSongPosition = true;
}

void ModuleHarness::BindVoiceInputs(int32_t offset) {
  const int32_t voices = m_node->GetVoiceCount();
  for (int32_t v = 0; v < voices; ++v) {
    VDSPNode::VDSPVoice* voice = m_node->GetVoice(v);
    if (static_cast<size_t>(v) < m_voiceControls.size()) {
      const auto& set = m_voiceControlSet[v];
      for (size_t i = 0; i < set.size(); ++i) {
        // The voice receives the address of the stored value, so the storage must stay in place
        // while the block runs. Inputs without a set flag are not touched and keep the binding
        // they have.
        if (set[i]) voice->SetControlInput(static_cast<int32_t>(i), &m_voiceControls[v][i]);
      }
    }
    for (size_t i = 0; i < m_audioInputs.size(); ++i) {
      const auto& signals = m_audioInputs[i];
      if (static_cast<size_t>(v) < signals.size() && !signals[v].empty()) {
        // The offset moves the start of the signal to the current block, which is why binding is
        // repeated for every block.
        voice->SetAudioInput(static_cast<int32_t>(i), signals[v].data() + offset);
      }
    }
  }
}

Rendered ModuleHarness::Render(int32_t frames, int32_t blockFrames) {
  return RenderBlocks(SplitIntoBlocks(frames, blockFrames));
}

// Audio and held controls have one entry per frame, while control has one value per block. Blocks
// of 64 and 32 frames ending on values a and b give control {a, b}, and controlHeld with 64 times
// a followed by 32 times b.
Rendered ModuleHarness::RenderBlocks(std::span<const int32_t> blockSizes) {
  Rendered out;
  int32_t total = 0;
  for (int32_t n : blockSizes) total += std::max(n, 0);
  const int32_t voices = m_node->GetVoiceCount();
  const auto voiceCount = static_cast<size_t>(voices);
  const auto frameCount = static_cast<size_t>(total);
  out.audio.assign(m_node->GetAudioOutCount(),
                   std::vector<std::vector<float>>(voiceCount, std::vector<float>(frameCount)));
  out.control.assign(m_node->GetControlOutCount(), std::vector<std::vector<float>>(voiceCount));
  out.controlHeld.assign(
      m_node->GetControlOutCount(),
      std::vector<std::vector<float>>(voiceCount, std::vector<float>(frameCount)));
  for (auto& outputs : out.control) {
    for (auto& values : outputs) values.reserve(blockSizes.size());
  }
  // Every signal covers the frames this render reads, so a block reads its samples in place.
  const size_t needed =
      static_cast<size_t>(m_position) + frameCount + static_cast<size_t>(m_settings.maxBlockFrames);
  for (auto& signals : m_audioInputs) {
    for (auto& signal : signals) {
      if (!signal.empty() && signal.size() < needed) signal.resize(needed, 0.0f);
    }
  }
  const std::vector<int32_t> active = ActiveOrAll(m_active, voices);
  // The list points into active, which therefore has to outlive the loop.
  const VDSPVoiceList list{active.data(), static_cast<int32_t>(active.size())};

  SongInfo* context = m_context.get();
  SongInfoSetter setter(context);
  // Modules run as the engine runs them: with denormals flushed (unless the test asks not to).
  std::optional<platform::ScopedDenormalGuard> denormals;
  if (m_settings.flushDenormals) denormals.emplace();
  int32_t frame = 0;
  for (int32_t n : blockSizes) {
    // Sizes beyond the longest block are cut to it, and negative ones become 0.
    n = std::clamp(n, 0, m_settings.maxBlockFrames);
    BindVoiceInputs(m_position);
    if (n > 0) {
      setter.SetBlockHostFrames(n);
    } else {
      // An empty block is still processed and still counts as a block, so a test can see how a
      // module behaves with zero frames. Its fields are written directly here.
      context->blockHostFrames = 0;
      context->blockFrames = 0;
      context->blockFramesInv = 0.0f;
    }
    // The counter is read right around Process, so allocations made by the harness for binding and
    // collecting are not charged to the module.
    const int64_t before = AllocationCount();
    m_node->Process(context, list);
    out.allocations += AllocationCount() - before;

    // Results are read for every voice, including those outside the active list, so a test can
    // also check what idle voices show.
    for (int32_t v = 0; v < voices; ++v) {
      VDSPNode::VDSPVoice* voice = m_node->GetVoice(v);
      for (int32_t o = 0; o < voice->GetAudioOutputCount() && o < m_node->GetAudioOutCount(); ++o) {
        const float* buffer = voice->GetAudioOutput(o);
        // An output without a buffer leaves the zeros from the initial assignment in place.
        if (buffer == nullptr) continue;
        std::copy(buffer, buffer + n, out.audio[o][v].begin() + frame);
      }
      for (int32_t o = 0; o < voice->GetControlOutputCount() && o < m_node->GetControlOutCount();
           ++o) {
        const float* value = voice->GetControlOutput(o);
        const float x = value ? *value : 0.0f;
        out.control[o][v].push_back(x);
        std::fill(out.controlHeld[o][v].begin() + frame, out.controlHeld[o][v].begin() + frame + n,
                  x);
      }
    }
    frame += n;
    m_position += n;
    ++out.blocks;
    // Done after Process, so that a block sees the song position of its first frame. An empty
    // block adds nothing.
    if (m_advanceSongPosition) {
      const float advance =
          static_cast<float>(context->blockFrames) * context->beatsPerSecond * context->period;
      context->songPosition += static_cast<double>(advance);
    }
  }
  out.frames = frame;
  // Leave the context as prepared: the longest block.
  setter.SetBlockHostFrames(m_settings.maxBlockFrames);
  return out;
}

GraphHarness::GraphHarness(VDSPGraph* graph, HarnessSettings settings)
    : m_graph(graph), m_settings(settings) {
  if (m_settings.maxBlockFrames < 1) m_settings.maxBlockFrames = 1;
  if (m_settings.voices < 1) m_settings.voices = 1;
  m_context = MakeContext(m_settings.voices, m_settings.maxBlockFrames, m_settings.sampleRate);
  // The harness acts as the graph's root, so it must stay at the same address for as long as the
  // graph is attached.
  m_graph->SetRoot(this);
}

GraphHarness::~GraphHarness() {
  // Detached before the release: if something else still holds the graph, it must not keep a
  // pointer to a destroyed harness.
  m_graph->SetRoot(nullptr);
  m_graph->Release();
}

// Feeds are bound in the order they were added, each to input 0 of the given node's voice.
void GraphHarness::FeedAudio(VDSPNode* audioIn, int32_t voice, std::vector<float> samples) {
  m_feeds.push_back({audioIn, voice, std::move(samples)});
}

// The order of these calls gives the index in the rendered audio. Each voice gets a buffer as long
// as the longest block, so any clamped block fits.
void GraphHarness::CollectAudio(VDSPNode* audioOut) {
  m_audioOuts.push_back(audioOut);
  m_audioBuffers.emplace_back(
      static_cast<size_t>(m_settings.voices),
      std::vector<float>(static_cast<size_t>(m_settings.maxBlockFrames), 0.0f));
}

void GraphHarness::CollectControl(VDSPNode* controlOut) {
  m_controlOuts.push_back(controlOut);
  m_controlValues.emplace_back(static_cast<size_t>(m_settings.voices), 0.0f);
}

void GraphHarness::SetActiveVoices(std::vector<int32_t> voices) { m_active = std::move(voices); }

Rendered GraphHarness::Render(int32_t frames, int32_t blockFrames) {
  return RenderBlocks(SplitIntoBlocks(frames, blockFrames));
}

Rendered GraphHarness::RenderBlocks(std::span<const int32_t> blockSizes) {
  Rendered out;
  int32_t total = 0;
  // Clamped just as in the loop below, so the result is exactly as long as what is rendered. With
  // a longest block of 64, sizes 100, 0 and 10 give 74 frames in 2 blocks.
  for (int32_t n : blockSizes) total += std::clamp(n, 0, m_settings.maxBlockFrames);
  const auto voices = static_cast<size_t>(m_settings.voices);
  out.audio.assign(m_audioOuts.size(),
                   std::vector<std::vector<float>>(voices, std::vector<float>(total)));
  out.control.assign(m_controlOuts.size(), std::vector<std::vector<float>>(voices));
  const size_t needed = static_cast<size_t>(m_position) + static_cast<size_t>(total) +
                        static_cast<size_t>(m_settings.maxBlockFrames);
  for (Feed& feed : m_feeds) {
    if (feed.samples.size() < needed) feed.samples.resize(needed, 0.0f);
  }
  const std::vector<int32_t> active = ActiveOrAll(m_active, m_settings.voices);
  const VDSPVoiceList list{active.data(), static_cast<int32_t>(active.size())};
  SongInfo* context = m_context.get();
  SongInfoSetter setter(context);

  // Voices are bound before every block: a recompilation may have made them anew.
  auto bind = [&](int32_t offset) {
    for (Feed& feed : m_feeds) {
      // The voice count is asked for each time because it can change with a recompilation; a feed
      // for a voice that does not exist is passed over.
      if (feed.voice < feed.node->GetVoiceCount()) {
        feed.node->GetVoice(feed.voice)->SetAudioInput(0, feed.samples.data() + offset);
      }
    }
    for (size_t k = 0; k < m_audioOuts.size(); ++k) {
      for (int32_t v = 0; v < m_audioOuts[k]->GetVoiceCount() && v < m_settings.voices; ++v) {
        m_audioOuts[k]->GetVoice(v)->SetAudioOutput(0, m_audioBuffers[k][v].data());
      }
    }
    for (size_t k = 0; k < m_controlOuts.size(); ++k) {
      for (int32_t v = 0; v < m_controlOuts[k]->GetVoiceCount() && v < m_settings.voices; ++v) {
        m_controlOuts[k]->GetVoice(v)->SetControlOutput(0, &m_controlValues[k][v]);
      }
    }
  };

  int32_t frame = 0;
  for (int32_t n : blockSizes) {
    n = std::clamp(n, 0, m_settings.maxBlockFrames);
    // Unlike the single-node render, empty blocks are skipped here and add no control value, so a
    // control index counts the blocks that were really processed.
    if (n < 1) continue;
    setter.SetBlockHostFrames(n);
    // Clears the flags over the whole capacity, not just the voices in use, so that nothing from
    // the previous block carries over.
    std::fill(context->voiceActive, context->voiceActive + context->voiceCapacity, 0);
    bind(m_position);
    const int64_t before = AllocationCount();
    m_graph->Process(context, list);
    out.allocations += AllocationCount() - before;
    for (size_t k = 0; k < m_audioOuts.size(); ++k) {
      for (size_t v = 0; v < voices; ++v) {
        // The graph writes each block at the start of the collecting buffer, and the first n
        // samples are appended to the result before the next block reuses it.
        std::copy(m_audioBuffers[k][v].begin(), m_audioBuffers[k][v].begin() + n,
                  out.audio[k][v].begin() + frame);
      }
    }
    for (size_t k = 0; k < m_controlOuts.size(); ++k) {
      for (size_t v = 0; v < voices; ++v) out.control[k][v].push_back(m_controlValues[k][v]);
    }
    frame += n;
    m_position += n;
    ++out.blocks;
  }
  out.frames = frame;
  setter.SetBlockHostFrames(m_settings.maxBlockFrames);
  return out;
}

}  // namespace VDSP::harness
