/*
 * Turns a sound file into two channels of gated, pitched playback. LoadSound reads and checks the
 * file with no lock held, then swaps name, buffer and sound under the node's lock and moves the
 * generation on. Render tries that lock once per block, lets ResetState restart its cursors if
 * their generation is old, reads the controls, handles the gate and has one cursor fill each
 * output. Because the cursors read the shared buffer directly, the lock is held until both outputs
 * are written.
 */
#include "dsp/modules/osc/sample_osc.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "dsp/core/fast_math.h"
#include "dsp/core/math.h"
#include "dsp/engine/song_info.h"
#include "foundation/core/log.h"
#include "foundation/core/xml_file.h"

namespace VDSP {

// The names stand in the order of the Mode enum, whose values Render switches on, so the two must
// be reordered together.
VDSP_IMPLEMENT_CONVERT_MODE(VOscSample, ConvertMode, "I-->", ">-->", "<-->", ">--> Rel", "<--> Rel")

namespace {

// A file whose frames do not fit the cursors' 32-bit frame index (with its guard frames) is
// refused rather than played wrongly.
constexpr uint32_t kMaxFrames = 0x7FFFFFFFu - 2 * VOscSample::kGuardFrames;

bool HasSoundExtension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr) return false;
  char extension[8] = {};
  const size_t length = std::strlen(dot + 1);
  // At most seven characters fit, which keeps the last byte of the zeroed array as the terminator
  // strcmp needs.
  if (length == 0 || length >= sizeof extension) return false;
  for (size_t i = 0; i < length; ++i) {
    extension[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(dot[1 + i])));
  }
  return std::strcmp(extension, "wav") == 0 || std::strcmp(extension, "aif") == 0 ||
         std::strcmp(extension, "aiff") == 0;
}

}  // namespace

void VOscSample::CopyShared(const Shared& from, Shared& to) {
  // A source without a file name leaves the target's sound as it was.
  if (from.fileName.Length() > 0) LoadSound(to, from.fileName.CString());
}

void VOscSample::ResetShared(Shared& shared) noexcept {
  // Touches no voice itself: each one notices the changed number in its next Render that gets the
  // lock.
  shared.generation.fetch_add(1, std::memory_order_relaxed);
}

void VOscSample::SerializeShared(Shared& shared, VFoundation::VXMLFile* file) {
  if (file == nullptr) return;
  if (file->IsWriting()) {
    file->SetStringAttribute("filename", shared.fileName);
    return;
  }
  VFoundation::VString name;
  // Goes straight to LoadSound, so the extension test of LoadShared does not apply to saved names.
  // Without the attribute the current sound stays.
  if (file->GetStringAttribute("filename", &name)) LoadSound(shared, name.CString());
}

bool VOscSample::LoadShared(Shared& shared, const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  // A name refused here leaves the current sound playing, whereas a failed LoadSound clears it.
  if (!HasSoundExtension(path)) return false;
  return LoadSound(shared, path);
}

bool VOscSample::LoadSound(Shared& shared, const char* path) {
  if (path == nullptr) path = "";
  // Reading happens before the lock is taken: the audio thread is kept waiting only for the
  // swap itself.
  VFoundation::VObjectRef<VAudio::VSound> sound;
  sound.Attach(new VAudio::VSound());
  bool loaded = sound->LoadFromFile(path, VAudio::VAudioBuffer::kFormatFloat, 32, kGuardFrames);
  VAudio::VAudioBuffer* buffer = sound->GetBuffer();
  if (loaded) {
    // The order matters: the buffer is tested for null before its members are called.
    loaded = buffer != nullptr && buffer->GetFrames() > 0 && buffer->GetFrames() <= kMaxFrames &&
             buffer->GetChannels() > 0 && buffer->GetChannelData(0) != nullptr &&
             buffer->GetSampleRate() > 0.0f && std::isfinite(buffer->GetSampleRate());
  }
  if (!loaded) {
    VFoundation::VLog::Printf(
        "A-OscSample: cannot read the sound file \"%s\"; the node is silent\n", path);
  }

  shared.lock.Enter();
  shared.fileName = path;
  if (loaded) {
    shared.buffer = buffer;
    shared.sound = sound.Get();
  } else {
    shared.buffer = nullptr;
    shared.sound = nullptr;
  }
  ResetShared(shared);  // every voice starts again on the new sound
  shared.lock.Leave();
  return loaded;
}

void VOscSample::ResetState(const Shared& shared, State& state) noexcept {
  // Recorded even when there is no buffer, so a silent voice is not reset again every block.
  // previousGate is left alone: a gate held through a load must fall to 0 or below and rise again
  // to trigger.
  state.generation = shared.generation.load(std::memory_order_relaxed);
  VAudio::VAudioBuffer* buffer = shared.buffer.Get();
  if (buffer == nullptr) {
    state.cursor1.Stop();
    state.cursor2.Stop();
    return;
  }
  const uint32_t channels = buffer->GetChannels();
  const float rate = buffer->GetSampleRate();
  const int64_t stride = buffer->GetSampleSpacing();
  state.cursor1.Start(buffer->GetChannelData(0), buffer->GetFrames(), stride, rate);
  state.cursor2.Start(buffer->GetChannelData(channels > 1 ? 1 : 0), buffer->GetFrames(), stride,
                      rate);
}

void VOscSample::Render(Shared& shared, State& s, const VDSPBlock& block) noexcept {
  const int32_t frames = block.frames;
  if (frames <= 0) return;
  const float framesInv = block.framesInv;
  float* out1 = block.Out(0);
  float* out2 = block.Out(1);
  // A load is swapping the sound: this block is silent, the gate is looked at next block.
  if (!shared.lock.TryEnter(0)) {
    for (int32_t i = 0; i < frames; ++i) out1[i] = out2[i] = 0.0f;
    return;
  }
  if (s.generation != shared.generation.load(std::memory_order_relaxed)) ResetState(shared, s);

  const SongInfo* context = block.context;
  // Takes the first value of each input for the whole block, so a gate pulse that begins and ends
  // inside a block goes unnoticed.
  const auto control = [&block](int32_t i) { return *block.controlIn[i]; };
  const float gate = FiniteOr(control(kGate), 0.0f);
  // With pitch 1 and scale -0.5 the factor is 2 * -0.5 = -1, that is, reverse playback at the
  // unshifted rate.
  const float speed = FiniteOr(
      context->period * FastPow2(control(kPitch)) * FiniteOr(control(kPitchScale), 0.0f), 0.0f);
  const float loopStart = control(kLStart);
  const float loopLength = std::fmax(FiniteOr(control(kLLength), 0.0f), 0.0f);
  float x = FiniteOr(control(kLMode), 0.0f);
  x = x < 0.0f ? 0.0f : (x > 4.0f ? 4.0f : x);
  // Moves to mode n from n - 0.25 on: 0.7 gives floor(1.9) = 1, shifted to 0, while 0.75 gives 2,
  // shifted to 1. The clamp above keeps the result within 0 to 4.
  s.mode = FloorToInt(2.0f * x + 0.5f) >> 1;
  const float startFraction = control(kSmpStart);
  s.cursor1.SetRegion(startFraction, control(kSmpEnd));
  s.cursor2.SetRegion(startFraction, control(kSmpEnd));
  if (s.previousGate <= 0.0f && gate > 0.0f) {
    // Written so that NaN fails the first comparison and starts at 0.
    const float f = startFraction >= 0.0f ? (startFraction <= 1.0f ? startFraction : 1.0f) : 0.0f;
    s.cursor1.Trigger(f);
    s.cursor2.Trigger(f);
  }
  s.previousGate = gate;

  // Every return after TryEnter has to leave the lock by hand, or later loads could wait forever.
  if (!s.cursor1.active || !s.cursor2.active) {
    for (int32_t i = 0; i < frames; ++i) out1[i] = out2[i] = 0.0f;
    shared.lock.Leave();
    return;
  }
  const float amp = FiniteOr(control(kAmp), 0.0f);
  // Half the cube for positive values and 0 for negative ones: 1 gives 0.5, 0.5 gives 0.0625.
  const float target = (std::fabs(amp * amp * amp) + amp * amp * amp) * 0.25f;
  if (s.mode != kOnce) {
    s.cursor1.SetLoop(loopStart, loopLength);
    s.cursor2.SetLoop(loopStart, loopLength);
  }
  // Matters only to the two release modes, which hand the same cursor to PlayOnce once the gate is
  // down.
  const bool held = gate > 0.0f;
  for (int32_t c = 0; c < 2; ++c) {
    VFixedPointCursor& cursor = c == 0 ? s.cursor1 : s.cursor2;
    float* out = c == 0 ? out1 : out2;
    switch (s.mode) {
      case kLoop:
        cursor.PlayLoop(out, speed, target, frames, framesInv);
        break;
      case kPingPong:
        cursor.PlayPingPong(out, speed, target, frames, framesInv);
        break;
      case kLoopRelease:
        if (held) {
          cursor.PlayLoop(out, speed, target, frames, framesInv);
        } else {
          cursor.PlayOnce(out, speed, target, frames, framesInv);
        }
        break;
      case kPingPongRelease:
        if (held) {
          cursor.PlayPingPong(out, speed, target, frames, framesInv);
        } else {
          cursor.PlayOnce(out, speed, target, frames, framesInv);
        }
        break;
      default:
        cursor.PlayOnce(out, speed, target, frames, framesInv);
        break;
    }
  }
  shared.lock.Leave();
}

}  // namespace VDSP
