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
#include "dsp/modules/port_vocabulary.h"
#include "foundation/core/critical_section.h"
#include "foundation/core/string.h"
#include "foundation/media/audio_buffer.h"
#include "foundation/media/sound.h"

namespace VDSP {

class VOscSample : public VDSPModule<VOscSample> {
  VDSP_MODULE(VOscSample, "Tevrand/Osc/A-OscSample")
  VDSP_DECLARE_CONVERT_MODE(ConvertMode);

  static constexpr PortSpec kPorts[] = {
      ControlIn("Gate", 0.0f, -1.0f, 1.0f),
      port::Pitch(-3.0f, 3.0f),
      ControlIn("PitchScale", 1.0f, -1.0f, 1.0f),
      ControlIn("SmpStart", 0.0f, 0.0f, 1.0f),
      ControlIn("SmpEnd", 1.0f, 0.0f, 1.0f),
      EnumIn("LMode", 0, SharedOf<ConvertMode>),
      ControlIn("LStart", 0.0f, 0.0f, 1.0f),
      ControlIn("LLength", 0.5f, 0.0f, 2.0f),
      ControlIn("Amp", 1.0f, 0.0f, 1.0f, Shared<SharedConverter::kAmp>),
      port::kOut1,
      port::kOut2,
  };
  VDSP_INPUTS(kPorts, Gate, Pitch, PitchScale, SmpStart, SmpEnd, LMode, LStart, LLength, Amp)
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
