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

#include <atomic>
#include <cstdint>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/module.h"
#include "dsp/kernels/fixed_point_cursor.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/string.h"
#include "foundation/media/audio_buffer.h"
#include "foundation/media/sound.h"

namespace VDSP {

class VOscSample : public VDSPModule<VOscSample> {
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
  static constexpr int32_t kGate = InIndex(kPorts, "Gate");
  static constexpr int32_t kPitch = InIndex(kPorts, "Pitch");
  static constexpr int32_t kPitchScale = InIndex(kPorts, "PitchScale");
  static constexpr int32_t kSmpStart = InIndex(kPorts, "SmpStart");
  static constexpr int32_t kSmpEnd = InIndex(kPorts, "SmpEnd");
  static constexpr int32_t kLMode = InIndex(kPorts, "LMode");
  static constexpr int32_t kLStart = InIndex(kPorts, "LStart");
  static constexpr int32_t kLLength = InIndex(kPorts, "LLength");
  static constexpr int32_t kAmp = InIndex(kPorts, "Amp");
  enum Mode : int32_t { kOnce = 0, kLoop, kPingPong, kLoopRelease, kPingPongRelease, kModeCount };
  // Guard frames of silence before and after the loaded data, for the interpolating reads.
  static constexpr uint32_t kGuardFrames = 2000;

  // The node's sound, its file name and the lock a load swaps them under. Every swap and
  // every voice reset of the node moves the generation on; a voice whose cursors were
  // started in an older generation starts them again before it reads the sound.
  struct Shared {
    VFoundation::VString fileName;
    VFoundation::VObjectRef<VAudio::VAudioBuffer> buffer;
    VFoundation::VObjectRef<VAudio::VSound> sound;
    VFoundation::VCriticalSection lock;
    std::atomic<uint32_t> generation{0};
  };
  struct State {
    VFixedPointCursor cursor1;
    VFixedPointCursor cursor2;
    float previousGate = 0.0f;
    int32_t mode = 0;
    uint32_t generation = 0;  // of the sound the cursors read
  };
  // Restarts both cursors, parked at the region end, on the node's sound (or stops them when
  // the node has none).
  static void ResetState(const Shared& shared, State& state) noexcept;
  static void ResetShared(Shared& shared) noexcept;
  // The copy reads the file again and holds a buffer of its own.
  static void CopyShared(const Shared& from, Shared& to);
  // "filename" in the machine's XML; reading loads the file.
  static void SerializeShared(Shared& shared, VFoundation::VXMLFile* file);
  // Loads names ending in ".wav", ".aif" or ".aiff" (any case); false for other names.
  static bool LoadShared(Shared& shared, const char* path);
  static void Render(Shared& shared, State& state, const VDSPBlock& block) noexcept;

  VOscSample() : VDSPModule(GetClass()) { Init(); }

  // Loads the file and swaps it in; the name is kept either way (it is saved with the
  // machine and tried again when read back). False, with the node silent, when the file
  // cannot be read.
  bool LoadSound(const char* path) { return LoadSound(GetShared(), path); }
  static bool LoadSound(Shared& shared, const char* path);

  const VFoundation::VString& GetFileName() const { return GetShared().fileName; }
  VAudio::VAudioBuffer* GetBuffer() const { return GetShared().buffer.Get(); }
  VFoundation::VCriticalSection& GetLock() { return GetShared().lock; }
};

}  // namespace VDSP
