/*
 * Builds, binds and runs the per-voice state of an audio graph node. A node's Prepare creates the
 * voices, sizes one block of storage for all of them and offers each voice a piece, in which the
 * voice lays out its output buffers, binding tables and control values. Process then runs the
 * voices, which reach their ports through pointers in those tables. The tables are sized from the
 * port counts, so a change of ports, context or voice count needs another Prepare. The plot
 * methods read the node either live or from a copied array of values, depending on whether
 * m_plotValues is set.
 */
#include "dsp/engine/node.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "dsp/engine/silence.h"
#include "dsp/engine/song_info.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"

using VFoundation::VClass;
using VFoundation::VXMLFile;

namespace VDSP {

// ---- voice ----

VDSPNode::VDSPVoice::VDSPVoice(VDSPNode* node, int32_t index) : m_index(index), m_node(node) {}

VDSPNode::VDSPVoice::~VDSPVoice() = default;

namespace {

// Voice storage is aligned for the widest vector loads of the modules' loops.
constexpr size_t kStorageAlignment = 64;
// What a block of a voice's own that holds no audio is aligned to (operator new[]'s own).
constexpr size_t kPlainAlignment = alignof(std::max_align_t);

// A negative count becomes zero here; cast directly to size_t it would wrap to a huge size.
size_t CountOf(int32_t n) { return static_cast<size_t>(n > 0 ? n : 0); }

// Frames each output buffer of a voice prepared with the context holds.
int32_t BufferFramesOf(const SongInfo* context) {
  // At least one frame, so each audio output still has a float of its own to point at when there
  // is no context.
  return context && context->bufferFrames > 0 ? context->bufferFrames : 1;
}

// A voice's storage block for the node's ports: the audio output buffers first (aligned for
// vector loads when there are any), then the four binding tables and the control output
// values, packed.
struct StorageLayout {
  size_t bufferBytes;  // the audio output buffers, rounded up to a pointer
  size_t tableBytes;   // the binding tables
  size_t bytes;        // the whole block
  bool aligned;        // whether the block holds audio buffers
};

// With 4-byte floats and 8-byte pointers, one control in, two audio ins, one control out, one
// audio out and 3 frames give 12 buffer bytes rounded up to 16, five table pointers (40 bytes) and
// one control value (4 bytes): 60 in all. VDSPVoice::Prepare carves the block up in this same
// order, so the two must change together.
StorageLayout LayoutStorage(const VDSPNode& node, int32_t frames) {
  const size_t audioOuts = CountOf(node.GetAudioOutCount());
  const size_t bufferBytes = (audioOuts * CountOf(frames) * sizeof(float) + alignof(float*) - 1) /
                             alignof(float*) * alignof(float*);
  const size_t pointers = CountOf(node.GetControlInCount()) + CountOf(node.GetAudioInCount()) +
                          CountOf(node.GetControlOutCount()) + audioOuts;
  const size_t tableBytes = pointers * sizeof(float*);
  return {bufferBytes, tableBytes,
          bufferBytes + tableBytes + CountOf(node.GetControlOutCount()) * sizeof(float),
          audioOuts > 0};
}

using StorageBlock = std::unique_ptr<float[], VDSPNode::StorageDeleter>;

// Makes `block` a block of its own of `bytes` (`held`: the bytes it holds), aligned for vector
// loads when `aligned`; a block of that size and kind is kept as it is. Not cleared.
void SizeBlock(StorageBlock& block, size_t& held, size_t bytes, bool aligned) {
  if (bytes == held && aligned == block.get_deleter().aligned) return;
  // The old block goes first, while the deleter still describes how it was allocated; changing the
  // flags before this would free it with the wrong form of delete. Setting held to 0 keeps the
  // size honest if the allocation below throws.
  block.reset();
  held = 0;
  block.get_deleter().aligned = aligned;
  block.get_deleter().lent = false;
  if (bytes == 0) return;
  block.reset(static_cast<float*>(aligned
                                      ? ::operator new[](bytes, std::align_val_t{kStorageAlignment})
                                      : ::operator new[](bytes)));
  held = bytes;
}

}  // namespace

// A lent block is a piece of the node's m_voiceStorage and is freed with that, not by the voice.
// An owned block has to be released with the same alignment form it was allocated with.
void VDSPNode::StorageDeleter::operator()(float* block) const {
  if (lent) return;
  if (aligned) {
    ::operator delete[](block, std::align_val_t{kStorageAlignment});
  } else {
    ::operator delete[](block);
  }
}

// Takes the piece the node offers during its Prepare, or falls back to a block of the voice's own
// when there is no offer or it doesn't fit.
void VDSPNode::VDSPVoice::SizeStorage(size_t bytes, bool aligned) {
  if (float* offered = m_node->TakeOfferedStorage(bytes, aligned)) {
    if (m_storage.get() != offered) {
      // Drops the previous block under its old flags before lent is set; the other way round, a
      // block the voice owned would never be freed.
      m_storage.reset();
      m_storage.get_deleter().lent = true;
      m_storage.reset(offered);
    }
    m_storage.get_deleter().aligned = aligned;
    m_storageBytes = bytes;
  } else {
    SizeBlock(m_storage, m_storageBytes, bytes, aligned);
  }
  // Reused blocks and pieces still hold old contents, so buffers and control values are zeroed on
  // each sizing.
  if (m_storage) std::memset(m_storage.get(), 0, m_storageBytes);
}

// Lays the voice's views over its storage and binds every port to a default, so that each table
// entry is set before processing. Connections made earlier are overwritten and have to be bound
// again afterwards.
void VDSPNode::VDSPVoice::Prepare(SongInfo* context) {
  const int32_t controlIns = m_node->GetControlInCount();
  const int32_t audioIns = m_node->GetAudioInCount();
  const int32_t controlOuts = m_node->GetControlOutCount();
  const int32_t audioOuts = m_node->GetAudioOutCount();
  const int32_t frames = BufferFramesOf(context);
  m_bufferFrames = frames;

  const StorageLayout layout = LayoutStorage(*m_node, frames);
  SizeStorage(layout.bytes, layout.aligned);
  auto* bytes = reinterpret_cast<std::byte*>(m_storage.get());
  m_audioOutBuffers.View(reinterpret_cast<float*>(bytes), audioOuts * frames);
  // The tables can start right after the buffers because LayoutStorage rounded bufferBytes up to
  // pointer alignment. With one control in, two audio ins, one control out and one audio out, they
  // take entries 0, 1 to 2, 3 and 4.
  auto* tables = reinterpret_cast<float**>(bytes + layout.bufferBytes);
  m_controlIns.View(const_cast<const float**>(tables), controlIns);
  m_audioIns.View(const_cast<const float**>(tables + CountOf(controlIns)), audioIns);
  m_controlOuts.View(tables + CountOf(controlIns) + CountOf(audioIns), controlOuts);
  m_audioOuts.View(tables + CountOf(controlIns) + CountOf(audioIns) + CountOf(controlOuts),
                   audioOuts);
  m_controlOutValues.View(reinterpret_cast<float*>(bytes + layout.bufferBytes + layout.tableBytes),
                          controlOuts);

  for (int32_t i = 0; i < controlIns; ++i) {
    VDSPPortControlIn* in = m_node->GetControlIn(i);
    // The voice reads the knob's value through a pointer, so later changes of the value arrive
    // without rebinding.
    SetControlInput(i, in ? in->GetValuePtr() : ZeroControlValue());
  }
  // An unbound audio input reads silence, never a null pointer.
  for (int32_t i = 0; i < audioIns; ++i) SetAudioInput(i, SilenceBuffer());
  for (int32_t i = 0; i < controlOuts; ++i) SetControlOutput(i, &m_controlOutValues[i]);
  for (int32_t i = 0; i < audioOuts; ++i) {
    // The buffers lie back to back: with 64 frames, output 2 starts at float 128.
    SetAudioOutput(i, m_audioOutBuffers.GetData() + static_cast<size_t>(i) * CountOf(frames));
  }
  // Runs last, so Reset finds all tables bound.
  Reset();
}

// Clears the voice's own buffers, not a buffer that SetAudioOutput has since bound in their place.
void VDSPNode::VDSPVoice::ClearAudioOutputs() {
  std::fill(m_audioOutBuffers.GetData(), m_audioOutBuffers.GetData() + m_audioOutBuffers.Count(),
            0.0f);
}

// This and the three setters below store the bare pointer, so its target has to outlive the
// binding.
void VDSPNode::VDSPVoice::SetControlInput(int32_t index, const float* value) {
  m_controlIns[index] = value;
}
void VDSPNode::VDSPVoice::SetAudioInput(int32_t index, const float* buffer) {
  m_audioIns[index] = buffer;
}
void VDSPNode::VDSPVoice::SetControlOutput(int32_t index, float* value) {
  m_controlOuts[index] = value;
}
void VDSPNode::VDSPVoice::SetAudioOutput(int32_t index, float* buffer) {
  m_audioOuts[index] = buffer;
}

// A control input prints two addresses, the bound source and the port's own value. They match
// while the input reads its knob and differ once something else is bound.
void VDSPNode::VDSPVoice::Dump(std::ostream& out, const char* prefix) {
  if (prefix == nullptr) prefix = "";
  for (int32_t i = 0; i < m_controlIns.Count(); ++i) {
    VDSPPortControlIn* in = m_node->GetControlIn(i);
    out << prefix << (in ? in->GetName() : "") << " control_in ("
        << static_cast<const void*>(m_controlIns[i]) << ") ("
        << static_cast<const void*>(in ? in->GetValuePtr() : nullptr) << ")" << std::endl;
  }
  auto line = [&](VDSPPort* port, const char* kind, const void* pointer) {
    out << prefix << (port ? port->GetName() : "") << kind << pointer << ")" << std::endl;
  };
  for (int32_t i = 0; i < m_audioIns.Count(); ++i) {
    line(m_node->GetAudioIn(i), " audio_in (", m_audioIns[i]);
  }
  for (int32_t i = 0; i < m_controlOuts.Count(); ++i) {
    line(m_node->GetControlOut(i), " control_out (", m_controlOuts[i]);
  }
  for (int32_t i = 0; i < m_audioOuts.Count(); ++i) {
    line(m_node->GetAudioOut(i), " audio_out (", m_audioOuts[i]);
  }
}

// ---- node ----

VIMPLEMENT_CLASS_NOCREATE(VDSPNode, VDSPPortArray)

VDSPNode::VDSPNode(VClass* cls) : VDSPPortArray(cls ? cls : GetClass()) {
  const char* name = GetClassName();
  if (name == nullptr || name[0] == '\0') {
    VFoundation::VAlert("error: no name for vdspnode\n");
  } else {
    m_displayName = name;
  }
}

// Voices are deleted while m_voiceStorage still exists, since their storage may be pieces of it.
VDSPNode::~VDSPNode() { DeleteVoices(); }

void VDSPNode::DeleteVoices() {
  for (int32_t i = 0; i < m_voices.Count(); ++i) delete m_voices[i];
  m_voices.SetSize(0);
}

VDSPNode& VDSPNode::operator=(const VDSPNode& other) {
  if (&other != this) AssignFrom(&other);
  return *this;
}

// Voices aren't copied. They are rebuilt from the shared context, so running state such as buffer
// contents doesn't carry over.
void VDSPNode::AssignFrom(const VDSPNode* other) {
  if (other == nullptr || other == this) return;
  // Ports come first, because the Prepare below sizes the voices' storage from the port counts.
  VDSPPortArray::CopyFrom(const_cast<VDSPNode*>(other));
  m_displayName = other->m_displayName;
  m_displayIdentifier = other->m_displayIdentifier;
  m_context = other->m_context;
  m_initialised = other->m_initialised;
  m_prepared = other->m_prepared;
  m_voicesCreated = other->m_voicesCreated;
  // A node copied outside any graph has no context: it gets voices when it is prepared.
  if (m_context != nullptr) {
    Prepare(m_context);
  } else {
    DeleteVoices();
    m_voicesCreated = false;
  }
}

// Returns the base class's result when reading; after writing, as for a null file, the result is
// false.
bool VDSPNode::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  const bool reading = VDSPPortArray::SerializeAsXML(file);
  if (file->IsWriting()) {
    file->SetCStringAttribute("display_name", m_displayName.c_str());
    file->SetCStringAttribute("display_identifier", m_displayIdentifier.c_str());
    return false;
  }
  file->GetStringAttribute("display_name", &m_displayName);
  file->GetStringAttribute("display_identifier", &m_displayIdentifier);
  // Reading declared the ports afresh: voices kept until the next Prepare must read the new
  // knobs, not the released ones.
  for (int32_t v = 0; v < m_voices.Count(); ++v) {
    VDSPVoice* voice = m_voices[v];
    // A voice's table keeps the size of its last Prepare, while the port count may have changed
    // with the file. With 4 entries and 6 ports, entries 0 to 3 are rebound and the other two
    // ports wait for the next Prepare.
    const int32_t count = voice->GetControlInputCount() < GetControlInCount()
                              ? voice->GetControlInputCount()
                              : GetControlInCount();
    for (int32_t i = 0; i < count; ++i) voice->SetControlInput(i, GetControlIn(i)->GetValuePtr());
  }
  return reading;
}

void VDSPNode::Init() {
  m_initialised = true;
  VDSPPortArray::Init();
}

// The request yields to the capabilities: asking for mono on a node that has only kCapPoly gives
// poly.
void VDSPNode::SetPoly(bool poly) {
  const uint32_t caps = GetCapabilities();
  bool mode = poly;
  if (poly && !(caps & kCapPoly)) mode = false;
  if (!poly && !(caps & kCapMono)) mode = true;
  // An unchanged mode returns early, which spares the running voices a rebuild that would lose
  // their state.
  if (mode == IsPoly()) return;
  VDSPPortArray::SetPolyFlag(mode);
  // Before the first Prepare there is no context to build voices from: the flag alone
  // decides what Prepare builds.
  if (m_context == nullptr) return;
  Prepare(m_context);  // rebuilds the voices for the new mode
}

// Replaces all voices. A mono node gets one whatever the count; a poly node gets count voices, and
// none when it is zero or negative.
bool VDSPNode::CreateVoices(int32_t count) {
  m_voicesCreated = true;
  const int32_t n = IsPoly() ? (count > 0 ? count : 0) : 1;
  DeleteVoices();
  m_voices.SetSizeAndFill(n, nullptr);
  for (int32_t i = 0; i < n; ++i) m_voices[i] = CreateVoice(i);
  // The new voices have no storage or bindings yet, so a voice's Reset has to work before its
  // Prepare as well as after it.
  ResetVoices();
  return true;
}

void VDSPNode::Prepare(SongInfo* context) {
  m_prepared = true;
  m_context = context;
  // Unbound audio inputs read a full buffer of silence, so it has to be long enough before the
  // voices bind to it.
  if (context) EnsureSilenceLength(context->bufferFrames);
  CreateVoices(context ? context->voiceCount : 1);
  // Follows CreateVoices because it needs the new voice count, and because the old voices, which
  // may hold pieces of the block, must be gone before it is replaced.
  const size_t stride = SizeVoiceStorage(context);
  auto* pieces = reinterpret_cast<std::byte*>(m_voiceStorage.get());
  for (int32_t i = 0; i < m_voices.Count(); ++i) {
    if (m_voices[i] == nullptr) continue;
    if (pieces != nullptr) {
      // With a stride of 128 bytes, voice 3 is offered the piece at byte 384.
      m_offered = reinterpret_cast<float*>(pieces + static_cast<size_t>(i) * stride);
      m_offeredBytes = stride;
    }
    m_voices[i]->Prepare(context);
    m_offered = nullptr;  // a voice that took no piece leaves it
  }
  ResetVoices();
}

size_t VDSPNode::SizeVoiceStorage(SongInfo* context) {
  const StorageLayout layout = LayoutStorage(*this, BufferFramesOf(context));
  const size_t alignment = layout.aligned ? kStorageAlignment : kPlainAlignment;
  // Rounding up keeps each piece aligned, not just the first: a 60-byte layout with audio outputs
  // takes 64 bytes, a 100-byte one 128.
  const size_t stride = (layout.bytes + alignment - 1) / alignment * alignment;
  // Not cleared here: each voice zeroes its piece as it takes it.
  SizeBlock(m_voiceStorage, m_voiceStorageBytes, stride * CountOf(m_voices.Count()),
            layout.aligned);
  return stride;
}

// An offer can be taken once; it is withdrawn even when refused, so a second request by the same
// voice gets null. A request larger than the piece is refused and the voice allocates its own
// block.
float* VDSPNode::TakeOfferedStorage(size_t bytes, bool aligned) {
  float* offered = m_offered;
  m_offered = nullptr;
  if (offered == nullptr || bytes == 0 || bytes > m_offeredBytes) return nullptr;
  if (aligned && reinterpret_cast<uintptr_t>(offered) % kStorageAlignment != 0) return nullptr;
  return offered;
}

void VDSPNode::ResetVoices() {
  for (int32_t i = 0; i < m_voices.Count(); ++i) {
    if (m_voices[i]) m_voices[i]->Reset();
  }
}

// Clearing the outputs keeps audio from before the restart from being heard or read again. The
// resets form a second pass, after every voice has restarted.
void VDSPNode::RestartVoices() {
  for (int32_t i = 0; i < m_voices.Count(); ++i) {
    if (m_voices[i] == nullptr) continue;
    m_voices[i]->Restart();
    m_voices[i]->ClearAudioOutputs();
  }
  ResetVoices();
}

// A mono node ignores the list and runs voice 0 even when the list is empty.
void VDSPNode::Process(SongInfo* context, const VDSPVoiceList& voices) {
  if (!IsPoly()) {
    if (m_voices.Count() > 0) m_voices[0]->Process(context);
    return;
  }
  const int32_t count = m_voices.Count();
  for (int32_t i = 0; i < voices.count; ++i) {
    const int32_t v = voices.indices[i];
    // Indices outside the current voices are skipped; one listed twice runs its voice twice.
    if (v >= 0 && v < count) m_voices[v]->Process(context);
  }
}

// Uses the part of the class ID after the last slash: "a/b/saw" gives "saw", and an ID without a
// slash is used whole.
void VDSPNode::SetDefaultDisplayName() {
  const char* id = GetClassID();
  if (id == nullptr) id = "";
  const char* slash = std::strrchr(id, '/');
  SetDisplayName(slash ? slash + 1 : id);
}

bool VDSPNode::LoadFromFile(const char*) { return false; }

bool VDSPNode::RenderPlot(VFoundation::VArray2<float>*) { return false; }

// Takes a live copy in the layout the Plot readers expect: voice count and reference frequency at
// their fixed slots, then the controls, then the state. Returns 0 and writes nothing if the values
// don't fit or the state count is out of range.
int32_t VDSPNode::WritePlotValues(float* values, int32_t capacity) const {
  const int32_t count = GetPlotValueCount();
  const int32_t states = GetPlotStateCount();
  if (values == nullptr || count > capacity || states < 0 || states > kMaxPlotState) return 0;
  values[kPlotVoices] = static_cast<float>(GetVoiceCount());
  values[kPlotReference] = m_context != nullptr ? m_context->referenceFrequency : 0.0f;
  const int32_t controls = GetControlInCount();
  for (int32_t i = 0; i < controls; ++i) values[kPlotControls + i] = LivePlotControl(i);
  float* state = values + kPlotControls + controls;
  if (GetVoiceCount() > 0) {
    WritePlotState(PlottedVoice(), state);
  } else {
    std::fill(state, state + states, 0.0f);
  }
  return count;
}

void VDSPNode::GetPlotValues(std::vector<float>* values) const {
  if (values == nullptr) return;
  values->assign(static_cast<size_t>(GetPlotValueCount()), 0.0f);
  // Shrinks to what was written, so a refused copy leaves the vector empty.
  values->resize(static_cast<size_t>(WritePlotValues(values->data(), GetPlotValueCount())));
}

// While RenderPlot runs, m_plotValues redirects the node's Plot readers to the copy. That switch
// is shared by the whole node, so live plot reads must not overlap this call.
bool VDSPNode::RenderPlotOfValues(const std::vector<float>& values,
                                  VFoundation::VArray2<float>* plot) {
  m_plotValues = &values;
  const bool drawn = RenderPlot(plot);
  m_plotValues = nullptr;
  return drawn;
}

namespace {

// Value `at` of the copied plot values; 0 beyond their end.
float CopiedPlotValue(const std::vector<float>& values, int32_t at) {
  return at >= 0 && static_cast<size_t>(at) < values.size() ? values[static_cast<size_t>(at)]
                                                            : 0.0f;
}

}  // namespace

// Without a context the caller's fallback wins, even when copied values are set.
float VDSPNode::PlotReferenceFrequency(float none) const {
  if (m_context == nullptr) return none;
  if (m_plotValues == nullptr) return m_context->referenceFrequency;
  return CopiedPlotValue(*m_plotValues, kPlotReference);
}

int32_t VDSPNode::PlotVoiceCount() const {
  if (m_plotValues == nullptr) return GetVoiceCount();
  return static_cast<int32_t>(CopiedPlotValue(*m_plotValues, kPlotVoices));
}

float VDSPNode::PlotControl(int32_t index) const {
  if (m_plotValues == nullptr) return LivePlotControl(index);
  // Checked against the control count because the state follows the controls in the copy: with 3
  // controls, index 3 would return the first state value.
  if (index < 0 || index >= GetControlInCount()) return 0.0f;
  return CopiedPlotValue(*m_plotValues, kPlotControls + index);
}

// The caller provides room for the state count, which is clamped to kMaxPlotState.
void VDSPNode::ReadPlotState(float* values) const {
  const int32_t states = std::clamp(GetPlotStateCount(), 0, kMaxPlotState);
  if (m_plotValues != nullptr) {
    const int32_t first = kPlotControls + GetControlInCount();
    for (int32_t j = 0; j < states; ++j) values[j] = CopiedPlotValue(*m_plotValues, first + j);
  } else if (GetVoiceCount() > 0) {
    WritePlotState(PlottedVoice(), values);
  } else {
    std::fill(values, values + states, 0.0f);
  }
}

// Falls back to voice 0 when the last voice is out of range, such as 5 of 4. It also returns 0
// when there are no voices, so callers check the count before using it.
int32_t VDSPNode::PlottedVoice() const {
  const int32_t voice = m_context != nullptr ? m_context->lastVoice : 0;
  return voice >= 0 && voice < GetVoiceCount() ? voice : 0;
}

float VDSPNode::LivePlotControl(int32_t index) const {
  if (index < 0 || index >= GetControlInCount()) return 0.0f;
  const int32_t voice = PlottedVoice();
  // Prefers what the voice actually reads, which may be a connected source, over the port's own
  // value.
  const float* bound = GetVoiceCount() > 0 ? GetVoice(voice)->GetControlInput(index) : nullptr;
  const float value = bound != nullptr ? *bound : GetControlIn(index)->GetValue();
  // NaN and infinity become 0 so they don't reach the plot.
  return std::isfinite(value) ? value : 0.0f;
}

}  // namespace VDSP
