// The stand-in of the plug-in library the RTAS glue derives from: the plug-in group and its
// effect types, the process with its control list, master bypass, chunks, idle and view, the
// real-time process with its render entry, and the linear and on/off controls. It keeps what
// a host would see (control writes, gestures, idle passes) so that a simulated host can check
// the glue's behaviour.
//
// Control values are 32-bit integers over their whole range: 0..1 maps linearly onto
// INT32_MIN..INT32_MAX, so an on/off control is off at INT32_MIN (negative) and on at
// INT32_MAX.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/rtas/host/dae.h"
#include "plugin/rtas/host/ui_loop.h"

namespace rtashost {

class CEffectType;
class CEffectProcess;
class CProcess;

// --- controls ------------------------------------------------------------------------------

class CPluginControl {
 public:
  CPluginControl(int32_t id, const char* name, int32_t defaultValue);
  virtual ~CPluginControl() = default;
  CPluginControl(const CPluginControl&) = delete;
  CPluginControl& operator=(const CPluginControl&) = delete;

  int32_t GetID() const { return m_id; }
  // The name's lines: long, middle and short forms, separated by '\n'.
  const std::string& GetName() const { return m_name; }
  int32_t GetValue() const { return m_value; }
  void SetValue(int32_t value) { m_value = value; }
  int32_t GetDefaultValue() const { return m_defaultValue; }

  // The control value on the range 0 to 1, and back (clamped).
  virtual double ConvertControlToContinuous(int32_t value) const;
  virtual int32_t ConvertContinuousToControl(double continuous) const;
  // The display text of a value, at most maxLength characters and a terminator.
  virtual void GetValueString(char* text, int32_t maxLength, int32_t value);

 protected:
  void ResetDefault(int32_t value) {
    m_defaultValue = value;
    m_value = value;
  }

 private:
  int32_t m_id;
  std::string m_name;
  int32_t m_defaultValue;
  int32_t m_value;
};

// A unit prefix of a linear control's display: the prefix and the multiplier it stands for.
struct UnitPrefix {
  double multiplier;
  const char* prefix;
};
// The library's standard table: none, k, M, G, T, P.
extern const UnitPrefix kStandardUnitPrefixes[6];

class CPluginControl_Linear : public CPluginControl {
 public:
  CPluginControl_Linear(int32_t id, const char* name, double minimum, double maximum, double step,
                        double defaultValue, bool automatable, const UnitPrefix* prefixBegin,
                        const UnitPrefix* prefixEnd);
  double GetMinimum() const { return m_minimum; }
  double GetMaximum() const { return m_maximum; }
  double GetStep() const { return m_step; }
  bool IsAutomatable() const { return m_automatable; }
  // The value on the control's own range.
  double ConvertControlToDouble(int32_t value) const;
  void GetValueString(char* text, int32_t maxLength, int32_t value) override;

 private:
  double m_minimum;
  double m_maximum;
  double m_step;
  bool m_automatable;
  std::vector<UnitPrefix> m_prefixes;
};

class CPluginControl_OnOff : public CPluginControl {
 public:
  static constexpr int32_t kOff = INT32_MIN;
  static constexpr int32_t kOn = INT32_MAX;
  CPluginControl_OnOff(int32_t id, const char* name, bool defaultOn, int32_t a, int32_t b,
                       int32_t c);
  static bool IsOn(int32_t value) { return value >= 0; }
  double ConvertControlToContinuous(int32_t value) const override { return IsOn(value) ? 1 : 0; }
  int32_t ConvertContinuousToControl(double continuous) const override {
    return continuous >= 0.5 ? kOn : kOff;
  }
  void GetValueString(char* text, int32_t maxLength, int32_t value) override;
};

// --- views ---------------------------------------------------------------------------------

// The library's view: the native window the plug-in may draw into.
class CPlugInView {
 public:
  explicit CPlugInView(WindowHandle window) : m_window(window) {}
  WindowHandle GetWindow() const { return m_window; }

 private:
  WindowHandle m_window;
};

// A view rectangle of 16-bit values.
struct ViewRect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// --- chunks --------------------------------------------------------------------------------

// The header of a chunk record; the chunk's data follow it.
struct ChunkHeader {
  int32_t totalSize;  // header and data, in bytes
  int32_t version;
  int32_t manufacturerId;
  int32_t productId;
  int32_t pluginId;
  int32_t chunkType;
  uint8_t name[32];  // length-prefixed
};
static_assert(sizeof(ChunkHeader) == 56);

// --- processes -----------------------------------------------------------------------------

// What reached the host from a process: control writes and gestures, in order.
struct HostNotice {
  enum class Kind { kSet, kTouch, kRelease, kNotice };
  Kind kind;
  int32_t index;
  int32_t value;
};

class CProcess {
 public:
  CProcess();
  virtual ~CProcess();
  CProcess(const CProcess&) = delete;
  CProcess& operator=(const CProcess&) = delete;

  // The library's set-up once the process belongs to its type: creates the controls.
  virtual void EffectInit() {}

  // Controls, numbered from 1 in the order they were added; the list owns them.
  int32_t AddControl(CPluginControl* control);
  int32_t GetNumControls() const { return static_cast<int32_t>(m_controls.size()); }
  CPluginControl* GetControl(int32_t index) const;
  void DefineMasterBypassControlIndex(int32_t index) { m_masterBypass = index; }
  int32_t GetMasterBypassControlIndex() const { return m_masterBypass; }
  // Sets the value, reports it to the host and tells the process (UpdateControlValueInAlgorithm).
  virtual int32_t SetControlValue(int32_t index, int32_t value);
  virtual int32_t GetControlValue(int32_t index, int32_t* value);
  virtual int32_t GetControlDefaultValue(int32_t index, int32_t* value);
  virtual int32_t TouchControl(int32_t index);
  virtual int32_t ReleaseControl(int32_t index);
  // A control's value changed.
  virtual void UpdateControlValueInAlgorithm(int32_t /*index*/) {}
  // A per-control notice with two 16-bit values (the library records it).
  virtual int32_t ControlNotice(int32_t index, int16_t first, int16_t second);

  // Idle: the library's own pass (counted).
  virtual int32_t DoIdle(void* argument);
  virtual void Idle();
  int32_t GetIdleCount() const { return m_idleCount; }

  // Chunks; the library knows none of its own.
  virtual int32_t GetNumChunks(int32_t* count);
  virtual int32_t GetChunkType(int32_t position, int32_t* type);
  virtual int32_t GetChunkName(int32_t type, uint8_t* name);
  virtual int32_t GetChunkSize(int32_t type, int32_t* size);
  // The record's room is capacity bytes.
  virtual int32_t GetChunk(int32_t type, ChunkHeader* record, int32_t capacity);
  // The host holds recordBytes bytes at the record.
  virtual int32_t SetChunk(int32_t type, const ChunkHeader* record, int32_t recordBytes);
  virtual int32_t CompareChunk(int32_t type, const ChunkHeader* record, bool* equal);

  // The view.
  virtual int32_t GetViewRect(ViewRect* rect);
  virtual int32_t SetViewPort(CPlugInView* view);
  CPlugInView* GetViewPort() const { return m_view; }

  // Sample rate change.
  virtual int32_t SetSampleRate(int32_t rate);
  int32_t GetSampleRate() const { return m_sampleRate; }

  // The host closes the process (before deleting it).
  virtual void PrepareToClose() {}

  // Open resource accesses.
  void IncrementResourceAccess() { ++m_resourceAccess; }
  void DecrementResourceAccess();
  int32_t GetResourceAccessCount() const { return m_resourceAccess; }

  // Host side.
  const std::vector<HostNotice>& GetHostNotices() const { return m_notices; }
  void ClearHostNotices() { m_notices.clear(); }

 private:
  std::vector<std::unique_ptr<CPluginControl>> m_controls;
  int32_t m_masterBypass = 0;
  int32_t m_idleCount = 0;
  CPlugInView* m_view = nullptr;
  int32_t m_sampleRate;
  int32_t m_resourceAccess = 0;
  std::vector<HostNotice> m_notices;
};

// A process of an effect type: its owner (the type, which names it), its engine identifier,
// its DirectMIDI registration and the tokens it dispatches.
class CEffectProcess : public virtual CProcess {
 public:
  CEffectProcess();
  // The owning type; null until the library attaches the process.
  CEffectType* GetOwner() const { return m_owner; }
  void SetOwner(CEffectType* owner) { m_owner = owner; }
  // The owner's name as a length-prefixed string of at most 63 characters.
  void GetOwnerName(uint8_t* name) const;
  int32_t GetDaeId() const { return m_daeId; }
  // The plug-in identifier of the process: its type's code.
  int32_t GetPluginId() const;
  CDirectMidiClient* RegisterDirectMidiClient(int32_t version);
  void DispatchToken(const void* token) { FicSDSDispatchToken(token); }

 private:
  CEffectType* m_owner = nullptr;
  int32_t m_daeId;
};

// The real-time part: input and output counts and the render entry.
class CEffectProcessRTAS : public virtual CEffectProcess {
 public:
  int32_t GetNumInputs() const { return m_inputs; }
  int32_t GetNumOutputs() const { return m_outputs; }
  int32_t GetNumAdditionalOutputs() const { return m_additionalOutputs; }
  void SetChannels(int32_t inputs, int32_t outputs, int32_t additionalOutputs);
  // One block: inputs and outputs hold one pointer per channel (entries may be null).
  virtual void RenderAudio(float** inputs, float** outputs, int32_t frames) = 0;
  virtual int32_t GetDelaySamples(int16_t* samples);

 private:
  int32_t m_inputs = 2;
  int32_t m_outputs = 2;
  int32_t m_additionalOutputs = 0;
};

// --- types and the group -------------------------------------------------------------------

using ProcessFactory = CProcess* (*)();

class CEffectType {
 public:
  CEffectType(int32_t typeCode, int32_t productCode, int32_t categories);
  virtual ~CEffectType() = default;
  CEffectType(const CEffectType&) = delete;
  CEffectType& operator=(const CEffectType&) = delete;

  void DefineTypeNames(const char* name) { m_name = name; }
  void DefineProperty(int32_t property) { m_properties.push_back(property); }
  void AddGestalt(int32_t code) { m_gestalts.push_back(code); }
  void DefineStemFormats(int32_t input, int32_t output, int32_t third);
  void SetProcessFactory(ProcessFactory factory) { m_factory = factory; }

  int32_t GetTypeCode() const { return m_typeCode; }
  int32_t GetProductCode() const { return m_productCode; }
  int32_t GetCategories() const { return m_categories; }
  const std::string& GetName() const { return m_name; }
  const std::vector<int32_t>& GetProperties() const { return m_properties; }
  const std::vector<int32_t>& GetGestalts() const { return m_gestalts; }
  int32_t GetInputFormat() const { return m_inputFormat; }
  int32_t GetOutputFormat() const { return m_outputFormat; }
  int32_t GetThirdFormat() const { return m_thirdFormat; }

  // The host instantiates a process: the factory, the owner, the channel counts of the
  // formats (0 mono, 1 stereo), then EffectInit. Null when the factory
  // gives none.
  CProcess* CreateProcess();
  // The host closes and deletes a process.
  static void DestroyProcess(CProcess* process);

 private:
  int32_t m_typeCode;
  int32_t m_productCode;
  int32_t m_categories;
  std::string m_name;
  std::vector<int32_t> m_properties;
  std::vector<int32_t> m_gestalts;
  int32_t m_inputFormat = 1;
  int32_t m_outputFormat = 1;
  int32_t m_thirdFormat = 0;
  ProcessFactory m_factory = nullptr;
};

class CEffectTypeRTAS : public CEffectType {
 public:
  using CEffectType::CEffectType;
};

class CEffectGroup {
 public:
  CEffectGroup() = default;
  virtual ~CEffectGroup() = default;
  CEffectGroup(const CEffectGroup&) = delete;
  CEffectGroup& operator=(const CEffectGroup&) = delete;

  void DefineManufacturerNamesAndID(const char* name, int32_t id);
  void DefinePlugInNamesAndVersion(const char* name, int32_t version);
  void AddGestalt(int32_t code) { m_gestalts.push_back(code); }
  // The group owns its types.
  void AddEffectType(CEffectType* type) { m_types.emplace_back(type); }

  // The library's initialisation: asks the plug-in for its types.
  virtual void Initialize();
  virtual void CreateEffectTypes() = 0;
  // An idle pass of the group (counted).
  void DoIdle() { ++m_idleCount; }

  const std::string& GetManufacturerName() const { return m_manufacturerName; }
  int32_t GetManufacturerId() const { return m_manufacturerId; }
  const std::string& GetProductName() const { return m_productName; }
  int32_t GetVersion() const { return m_version; }
  const std::vector<int32_t>& GetGestalts() const { return m_gestalts; }
  int32_t GetNumTypes() const { return static_cast<int32_t>(m_types.size()); }
  CEffectType* GetType(int32_t i) const { return m_types[static_cast<size_t>(i)].get(); }
  int32_t GetIdleCount() const { return m_idleCount; }

 private:
  std::string m_manufacturerName;
  int32_t m_manufacturerId = 0;
  std::string m_productName;
  int32_t m_version = 0;
  std::vector<int32_t> m_gestalts;
  std::vector<std::unique_ptr<CEffectType>> m_types;
  int32_t m_idleCount = 0;
};

// Host side: makes the next group initialisations fail. kNone: they succeed; kDaeError: a
// CDAEError with the code is thrown; kOther: a std::runtime_error is thrown.
enum class InitFailure { kNone, kDaeError, kOther };
void SetInitializeFailure(InitFailure failure, int16_t code = 0);

// The sample rate new processes start with (44100 unless set; 0 means unknown).
void SetHostSampleRate(int32_t rate);

// The library's module handle (any address inside the library).
void* GetModuleInstance();

}  // namespace rtashost
