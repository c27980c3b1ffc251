// Sample oscillator ("A-OscSample"): plays a sound file loaded from disk. A rising gate
// starts playback at a point of a selectable region, pitch and a signed speed factor set the
// rate relative to the file's own sample rate, and five loop modes decide what happens at the
// loop points and on release. "Out1" and "Out2" carry the file's first and second channel (a
// mono file feeds both). Each voice plays through two fixed-point cursors.
//
// Files are loaded off the audio thread; the new sound is swapped in under the node's lock.
// The audio thread never waits for that lock: it tries it once per block and renders silence
// while a swap is under way. A file that cannot be read leaves the node silent, logs a line
// and makes the load answer false.
#pragma once

#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/fixed_point_cursor.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/string.h"
#include "foundation/media/audio_buffer.h"
#include "foundation/media/sound.h"

namespace VDSP {

class VOscSample : public VDSPNode {
  VDECLARE_CLASS(VOscSample)
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr const char* kClassID = "Tevrand/Osc/A-OscSample";
  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("Pitch", 0.0f, -3.0f, 3.0f, Shared<SharedConverter::kPitchRelative>),
      ControlIn("PitchScale", 1.0f, -1.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("SmpStart", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("SmpEnd", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      EnumIn("LMode", 0, SharedOf<ConvertMode>),
      ControlIn("LStart", 0.0f, 0.0f, 1.0f, Shared<SharedConverter::kFloat>),
      ControlIn("LLength", 0.5f, 0.0f, 2.0f, Shared<SharedConverter::kFloat>),
      ControlIn("Amp", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      AudioOut("Out1"),
      AudioOut("Out2"),
  };
  enum ControlInput : int32_t {
    kGate = 0,
    kPitch,
    kPitchScale,
    kSmpStart,
    kSmpEnd,
    kLMode,
    kLStart,
    kLLength,
    kAmp
  };
  enum Mode : int32_t { kOnce = 0, kLoop, kPingPong, kLoopRelease, kPingPongRelease, kModeCount };
  // Guard frames of silence before and after the loaded data, for the interpolating reads.
  static constexpr uint32_t kGuardFrames = 2000;

  class Voice : public VDSPVoiceTmpl<VOscSample> {
   public:
    Voice(VOscSample* node, int32_t index) : VDSPVoiceTmpl(node, index) {}
    // Restarts both cursors, parked at the region end, on the node's sound (or stops them
    // when the node has none).
    void Reset() override;
    void Process(SongInfo* context) override;

    VFixedPointCursor m_cursor1;
    VFixedPointCursor m_cursor2;
    float m_previousGate = 0.0f;
    int32_t m_mode = 0;
    VFoundation::VObjectRef<VAudio::VAudioBuffer> m_buffer;  // the sound the cursors read
  };

  VOscSample();
  ~VOscSample() override;

  void Init() override;
  VDSPVoice* CreateVoice(int32_t index) override;
  VFoundation::VObject* Copy() override;
  const char* GetClassID() const override { return kClassID; }
  void ResetVoices() override;
  bool SerializeAsXML(VFoundation::VXMLFile* file) override;

  // Loads names ending in ".wav", ".aif" or ".aiff" (any case); false for other names.
  bool LoadFromFile(const char* path) override;
  // Loads the file and swaps it in; the name is kept either way (it is saved with the
  // machine and tried again when read back). False, with the node silent, when the file
  // cannot be read.
  bool LoadSound(const char* path);

  const VFoundation::VString& GetFileName() const { return m_fileName; }
  VAudio::VAudioBuffer* GetBuffer() const { return m_buffer.Get(); }
  VFoundation::VCriticalSection& GetLock() { return m_lock; }

 private:
  VFoundation::VString m_fileName;
  VFoundation::VObjectRef<VAudio::VAudioBuffer> m_buffer;
  VFoundation::VObjectRef<VAudio::VSound> m_sound;
  VFoundation::VCriticalSection m_lock;
};

}  // namespace VDSP
