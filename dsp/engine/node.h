// DSP nodes and their voices: the protocol every module follows.
//
// A node is a port array plus display texts, the machine's MIDI root, the context it was
// prepared with and its voices: one voice per machine voice when polyphonic, one when
// monophonic. The graph prepares nodes, binds each voice's inputs and outputs to other
// voices' values and buffers, and calls Process once per internal block with the list of
// active voices.
//
// Writing a module (see VDSPModule.h for the helpers):
//   - its ports are a constant table of PortSpec entries, built by BuildPorts;
//   - its per-voice state is a plain struct, its per-block work one Render function;
//   - knob values go to and from XML through the port array's routine, shared by all nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/engine/port_array.h"
#include "foundation/containers/array.h"
#include "foundation/core/string.h"

namespace VDSP {

class SongInfo;

// The voices to render in one block: indices into a polyphonic node's voice array.
struct VDSPVoiceList {
  const int32_t* indices = nullptr;
  int32_t count = 0;
};

// Capability bits of GetCapabilities.
constexpr uint32_t kCapMono = 1;        // may run with one voice
constexpr uint32_t kCapPoly = 2;        // may run with one voice per machine voice
constexpr uint32_t kCapAlwaysKeep = 4;  // stays in the processing order without edges

class VDSPNode : public VDSPPortArray {
  VDECLARE_CLASS(VDSPNode)

  // Frees a voice's storage block (aligned for the widest vectors the modules read when it
  // holds audio buffers).
  // A block lent by the node (a piece of the node's block for all its voices) is not freed.
  struct StorageDeleter {
    StorageDeleter() noexcept : aligned(false), lent(false) {}
    void operator()(float* block) const;
    bool aligned;
    bool lent;
  };

  class VDSPVoice {
   public:
    VDSPVoice(VDSPNode* node, int32_t index);
    virtual ~VDSPVoice();
    VDSPVoice(const VDSPVoice&) = delete;
    VDSPVoice& operator=(const VDSPVoice&) = delete;

    // Binds every control input to its knob value and every audio input to the silence
    // buffer, sizes the outputs' storage for the context's longest block (zeros), then Reset.
    virtual void Prepare(SongInfo* context);
    virtual void Reset() {}
    // Puts the voice's state back to what Prepare left (for a machine that has rested, so that
    // what it plays next does not depend on how long it was idle). Allocates nothing. Voices
    // without state of their own (boundaries, MIDI inputs, hosts) keep their bindings.
    virtual void Restart() {}
    // Fills the output buffers the voice owns with zeros, as Prepare leaves them.
    void ClearAudioOutputs();
    // Renders one internal block of context->blockFrames frames.
    virtual void Process(SongInfo* context) = 0;
    // Indices below the counts Prepare set; not checked (the graph keeps them in range).
    virtual void SetControlInput(int32_t index, const float* value);
    virtual void SetAudioInput(int32_t index, const float* buffer);
    virtual void SetControlOutput(int32_t index, float* value);
    virtual void SetAudioOutput(int32_t index, float* buffer);
    // One line per port: control inputs, audio inputs, control outputs, audio outputs.
    virtual void Dump(std::ostream& out, const char* prefix);

    int32_t GetIndex() const { return m_index; }
    VDSPNode* GetNode() const { return m_node; }
    const float* GetControlInput(int32_t index) const { return m_controlIns[index]; }
    const float* GetAudioInput(int32_t index) const { return m_audioIns[index]; }
    float* GetControlOutput(int32_t index) const { return m_controlOuts[index]; }
    float* GetAudioOutput(int32_t index) const { return m_audioOuts[index]; }
    int32_t GetControlInputCount() const { return m_controlIns.Count(); }
    int32_t GetAudioInputCount() const { return m_audioIns.Count(); }
    int32_t GetControlOutputCount() const { return m_controlOuts.Count(); }
    int32_t GetAudioOutputCount() const { return m_audioOuts.Count(); }
    // Frames each output buffer holds: the longest block Prepare was told of.
    int32_t GetBufferFrames() const { return m_bufferFrames; }

   protected:
    // A run of a voice's bindings or values inside the voice's one storage block.
    template <class T>
    class Slots {
     public:
      int32_t Count() const { return m_count; }
      T* GetData() const { return m_data; }
      T& operator[](int32_t index) const { return m_data[index]; }
      void View(T* data, int32_t count) {
        m_data = data;
        m_count = count;
      }

     private:
      T* m_data = nullptr;
      int32_t m_count = 0;
    };

    int32_t m_index;
    VDSPNode* m_node;  // not owned
    int32_t m_bufferFrames = 0;
    Slots<const float*> m_controlIns;
    Slots<float*> m_controlOuts;
    Slots<const float*> m_audioIns;
    Slots<float*> m_audioOuts;
    Slots<float> m_controlOutValues;
    Slots<float> m_audioOutBuffers;  // every audio output's buffer, one after the other

   private:
    // Makes the storage block hold `bytes`, aligned for vector loads when `aligned` (a block of
    // that size and kind is kept; the piece the node offers is taken when it is large enough
    // and of that kind), and zeroes it.
    void SizeStorage(size_t bytes, bool aligned);

    // The bindings, the control output values and the audio output buffers of the voice in
    // one block (a machine has hundreds of voices; their pieces were as many again): the
    // voice's piece of its node's block, or an allocation of its own.
    std::unique_ptr<float[], StorageDeleter> m_storage;
    size_t m_storageBytes = 0;
  };

  // The voice base of a module's voice class, typed on the module.
  template <class Node>
  class VDSPVoiceTmpl : public VDSPVoice {
   public:
    VDSPVoiceTmpl(Node* node, int32_t index) : VDSPVoice(node, index) {}
    Node* GetModule() const { return static_cast<Node*>(m_node); }
  };

  // A null class means the node class. The display name becomes the class name.
  explicit VDSPNode(VFoundation::VClass* cls = nullptr);
  ~VDSPNode() override;
  VDSPNode(const VDSPNode&) = delete;
  // The node assignment: ports, poly flag, display texts, context and flags; then, when a
  // context is set, Prepare so that the copy has voices of its own. The MIDI root is not
  // copied.
  VDSPNode& operator=(const VDSPNode& other);
  void AssignFrom(const VDSPNode* other);

  // The port array's part, then "display_name" and "display_identifier".
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;
  // Marks the node initialised and removes every port; modules then declare theirs.
  void Init() override;
  // A node's poly flag changes through SetPoly.
  void SetPolyFlag(bool poly) override { SetPoly(poly); }

  // Poly or mono as the capabilities allow; a change rebuilds the voices when the node has
  // been prepared, and only stores the flag before that.
  virtual void SetPoly(bool poly);
  // Stores the context, makes sure the silence buffer covers its blocks, builds the voices
  // and prepares each one.
  virtual void Prepare(SongInfo* context);
  virtual void ResetVoices();
  // Restarts every voice, clears the buffers they own and resets the voices as Prepare does:
  // the node then renders as a node just prepared. Allocates nothing; call it on the audio
  // thread only between blocks.
  virtual void RestartVoices();
  virtual VDSPVoice* CreateVoice(int32_t index) = 0;
  VDSPVoice* GetVoice(int32_t index) const { return m_voices[index]; }
  int32_t GetVoiceCount() const { return m_voices.Count(); }
  // Renders the listed voices (polyphonic) or voice 0 (monophonic).
  virtual void Process(SongInfo* context, const VDSPVoiceList& voices);
  virtual uint32_t GetCapabilities() const { return kCapMono | kCapPoly; }
  // Whether every block's control outputs are a function of that block's inputs and context
  // alone: the node keeps nothing from one block to the next, so a block it does not run
  // changes nothing that follows as long as no other node reads its outputs meanwhile.
  virtual bool KeepsNoState() const { return false; }
  virtual const char* GetClassID() const = 0;
  virtual const char* GetDisplayName() const { return m_displayName.c_str(); }
  virtual void SetDisplayName(const char* name) { m_displayName = name ? name : ""; }
  // The class identifier's last "/"-separated piece.
  virtual void SetDefaultDisplayName();
  virtual const char* GetDisplayIdentifier() const { return m_displayIdentifier.c_str(); }
  virtual void SetDisplayIdentifier(const char* id) { m_displayIdentifier = id ? id : ""; }
  virtual SongInfo* GetContext() const { return m_context; }
  virtual bool LoadFromFile(const char* path);
  virtual void SetMidiRoot(VDSPNode* root) { m_midiRoot = root; }
  virtual VDSPNode* GetMidiRoot() const { return m_midiRoot; }
  virtual bool HasPlot() { return false; }
  // Fills row 0 with x and row 1 with y (both 0..1) of the node's curve.
  virtual bool RenderPlot(VFoundation::VArray2<float>* plot);
  // What a curve is drawn from (window thread): control input `index` as the most recently
  // started voice reads it (voice 0 when the context names no voice of this node), the
  // node's own value without voices; NaN and infinities read as 0.
  float PlotControl(int32_t index) const;
  // The same read from the input itself even while RenderPlotOfValues draws from copied
  // values: for the thread that writes the inputs, which copies them for the plot.
  float LivePlotControl(int32_t index) const;
  // Whether the plot depends on its inputs' plot values alone, so that the same values draw
  // the same plot; a plot that also shows a voice's running state (its plot state) answers
  // false.
  virtual bool IsPlotOfValues() const { return false; }
  // The plot values, everything a plot is drawn from, laid out here alone: the voice count
  // (kPlotVoices), the context's reference frequency (kPlotReference), PlotControl of every
  // control input from kPlotControls on, then the node's plot state: the values of the plotted
  // voice's running state that its plot shows (GetPlotStateCount of them, WritePlotState's).
  static constexpr int32_t kPlotVoices = 0;
  static constexpr int32_t kPlotReference = 1;
  static constexpr int32_t kPlotControls = 2;
  // The most values a node's plot state may have.
  static constexpr int32_t kMaxPlotState = 32;
  int32_t GetPlotValueCount() const {
    return kPlotControls + GetControlInCount() + GetPlotStateCount();
  }
  // The plot values as they are now, into values[0 .. GetPlotValueCount()), for the thread
  // that writes the voices and inputs (the audio thread at the end of a block, a set-up under
  // the engine lock); answers the count, or 0, writing nothing, when `capacity` cannot hold
  // them all. Allocates nothing.
  int32_t WritePlotValues(float* values, int32_t capacity) const;
  // The same, in place of what `values` held.
  void GetPlotValues(std::vector<float>* values) const;
  // RenderPlot drawn from plot values in GetPlotValues' form (copied where a block left them),
  // which PlotControl, PlotReferenceFrequency, PlotVoiceCount and ReadPlotState read in place
  // of the inputs, the context and the voices while it draws: a display's thread draws while
  // blocks write them. Values missing from the end read as 0.
  bool RenderPlotOfValues(const std::vector<float>& values, VFoundation::VArray2<float>* plot);
  // The context's reference frequency as a plot reads it; `none` without a context.
  float PlotReferenceFrequency(float none) const;
  // The voice count as a plot reads it.
  int32_t PlotVoiceCount() const;

  // Deletes the old voices and makes `count` new ones (one when monophonic).
  bool CreateVoices(int32_t count);

  bool IsInitialised() const { return m_initialised; }
  bool IsPrepared() const { return m_prepared; }
  bool AreVoicesCreated() const { return m_voicesCreated; }

 protected:
  void DeleteVoices();

  // The plot state: how many values of a voice's running state the plot shows (at most
  // kMaxPlotState), and the values of voice `voice` (an existing one), written into values[0 ..
  // count) on the thread that renders it.
  virtual int32_t GetPlotStateCount() const { return 0; }
  virtual void WritePlotState(int32_t /*voice*/, float* /*values*/) const {}
  // The voice a plot shows: the most recently started one, voice 0 when the context names no
  // voice of this node.
  int32_t PlottedVoice() const;
  // The plot state as a plot reads it, into values[0 .. GetPlotStateCount()): the copied one
  // while RenderPlotOfValues draws, else the plotted voice's own (0 without voices).
  void ReadPlotState(float* values) const;

  // Plain strings: most are short, and a machine has hundreds of nodes.
  std::string m_displayName;
  std::string m_displayIdentifier;
  VDSPNode* m_midiRoot = nullptr;  // not owned
  SongInfo* m_context = nullptr;   // not owned
  VFoundation::VArray1<VDSPVoice*> m_voices;
  bool m_initialised = false;
  bool m_prepared = false;
  bool m_voicesCreated = false;

 private:
  // Sizes the node's block for the storage of its voices prepared with the context: one piece
  // per voice, each aligned as a block of the voice's own would be. Answers the bytes from one
  // piece to the next.
  size_t SizeVoiceStorage(SongInfo* context);
  // The piece offered to the voice being prepared, taken (once) by its SizeStorage when it is
  // large enough and aligned as asked; null otherwise.
  float* TakeOfferedStorage(size_t bytes, bool aligned);

  // The storage of the voices Prepare built (only those are given a piece: a voice's piece
  // goes with the node's block, which changes only once the voices it served are deleted).
  std::unique_ptr<float[], StorageDeleter> m_voiceStorage;
  size_t m_voiceStorageBytes = 0;
  float* m_offered = nullptr;
  size_t m_offeredBytes = 0;
  // The plot values RenderPlotOfValues draws from, while it draws (null otherwise).
  const std::vector<float>* m_plotValues = nullptr;
};

}  // namespace VDSP
