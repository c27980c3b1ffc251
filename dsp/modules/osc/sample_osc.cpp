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

VIMPLEMENT_CLASS(VOscSample, VDSPNode)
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
  if (length == 0 || length >= sizeof extension) return false;
  for (size_t i = 0; i < length; ++i) {
    extension[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(dot[1 + i])));
  }
  return std::strcmp(extension, "wav") == 0 || std::strcmp(extension, "aif") == 0 ||
         std::strcmp(extension, "aiff") == 0;
}

}  // namespace

VOscSample::VOscSample() : VDSPNode(GetClass()) { Init(); }

VOscSample::~VOscSample() = default;

void VOscSample::Init() {
  VDSPNode::Init();
  BuildPorts(this, kPorts);
}

VDSPNode::VDSPVoice* VOscSample::CreateVoice(int32_t index) { return new Voice(this, index); }

VFoundation::VObject* VOscSample::Copy() {
  auto* copy = new VOscSample();
  copy->AssignFrom(this);
  // The copy reads the file again and holds a buffer of its own.
  if (m_fileName.Length() > 0) copy->LoadSound(m_fileName.CString());
  return copy;
}

void VOscSample::ResetVoices() {
  for (int32_t v = 0; v < GetVoiceCount(); ++v) GetVoice(v)->Reset();
}

bool VOscSample::SerializeAsXML(VFoundation::VXMLFile* file) {
  if (file == nullptr) return false;
  const bool result = VDSPNode::SerializeAsXML(file);
  if (file->IsWriting()) {
    file->SetStringAttribute("filename", m_fileName);
    return result;
  }
  VFoundation::VString name;
  if (file->GetStringAttribute("filename", &name)) LoadSound(name.CString());
  return result;
}

bool VOscSample::LoadFromFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  if (!HasSoundExtension(path)) return false;
  return LoadSound(path);
}

bool VOscSample::LoadSound(const char* path) {
  if (path == nullptr) path = "";
  // Reading happens before the lock is taken: the audio thread is kept waiting only for the
  // swap itself.
  VFoundation::VObjectRef<VAudio::VSound> sound;
  sound.Attach(new VAudio::VSound());
  bool loaded = sound->LoadFromFile(path, VAudio::VAudioBuffer::kFormatFloat, 32, kGuardFrames);
  VAudio::VAudioBuffer* buffer = sound->GetBuffer();
  if (loaded) {
    loaded = buffer != nullptr && buffer->GetFrames() > 0 && buffer->GetFrames() <= kMaxFrames &&
             buffer->GetChannels() > 0 && buffer->GetChannelData(0) != nullptr &&
             buffer->GetSampleRate() > 0.0f && std::isfinite(buffer->GetSampleRate());
  }
  if (!loaded) {
    VFoundation::VLog::Printf(
        "A-OscSample: cannot read the sound file \"%s\"; the node is silent\n", path);
  }

  m_lock.Enter();
  m_fileName = path;
  if (loaded) {
    m_buffer = buffer;
    m_sound = sound.Get();
  } else {
    m_buffer = nullptr;
    m_sound = nullptr;
  }
  ResetVoices();
  m_lock.Leave();
  return loaded;
}

void VOscSample::Voice::Reset() {
  VAudio::VAudioBuffer* buffer = GetModule()->GetBuffer();
  if (buffer == nullptr) {
    m_cursor1.Stop();
    m_cursor2.Stop();
    m_buffer = nullptr;
    return;
  }
  m_buffer = buffer;
  const uint32_t channels = buffer->GetChannels();
  const float rate = buffer->GetSampleRate();
  const int64_t stride = buffer->GetSampleSpacing();
  m_cursor1.Start(buffer->GetChannelData(0), buffer->GetFrames(), stride, rate);
  m_cursor2.Start(buffer->GetChannelData(channels > 1 ? 1 : 0), buffer->GetFrames(), stride, rate);
}

void VOscSample::Voice::Process(SongInfo* context) {
  int32_t frames = context->blockFrames;
  if (frames > m_bufferFrames) frames = m_bufferFrames;
  if (frames <= 0) return;
  const float framesInv =
      frames == context->blockFrames ? context->blockFramesInv : 1.0f / static_cast<float>(frames);
  float* out1 = m_audioOuts[0];
  float* out2 = m_audioOuts[1];
  VOscSample* node = GetModule();
  // A load is swapping the sound: this block is silent, the gate is looked at next block.
  if (!node->m_lock.TryEnter(0)) {
    for (int32_t i = 0; i < frames; ++i) out1[i] = out2[i] = 0.0f;
    return;
  }

  const auto control = [this](int32_t i) { return *m_controlIns[i]; };
  const float gate = FiniteOr(control(kGate), 0.0f);
  const float speed = FiniteOr(
      context->period * FastExp2(control(kPitch)) * FiniteOr(control(kPitchScale), 0.0f), 0.0f);
  const float loopStart = control(kLStart);
  const float loopLength = std::fmax(FiniteOr(control(kLLength), 0.0f), 0.0f);
  float x = FiniteOr(control(kLMode), 0.0f);
  x = x < 0.0f ? 0.0f : (x > 4.0f ? 4.0f : x);
  m_mode = FloorToInt(2.0f * x + 0.5f) >> 1;
  const float startFraction = control(kSmpStart);
  m_cursor1.SetRegion(startFraction, control(kSmpEnd));
  m_cursor2.SetRegion(startFraction, control(kSmpEnd));
  if (m_previousGate <= 0.0f && gate > 0.0f) {
    const float f = startFraction >= 0.0f ? (startFraction <= 1.0f ? startFraction : 1.0f) : 0.0f;
    m_cursor1.Trigger(f);
    m_cursor2.Trigger(f);
  }
  m_previousGate = gate;

  if (!m_cursor1.active || !m_cursor2.active) {
    for (int32_t i = 0; i < frames; ++i) out1[i] = out2[i] = 0.0f;
    node->m_lock.Leave();
    return;
  }
  const float amp = FiniteOr(control(kAmp), 0.0f);
  const float target = (std::fabs(amp * amp * amp) + amp * amp * amp) * 0.25f;
  if (m_mode != kOnce) {
    m_cursor1.SetLoop(loopStart, loopLength);
    m_cursor2.SetLoop(loopStart, loopLength);
  }
  const bool held = gate > 0.0f;
  for (int32_t c = 0; c < 2; ++c) {
    VFixedPointCursor& cursor = c == 0 ? m_cursor1 : m_cursor2;
    float* out = c == 0 ? out1 : out2;
    switch (m_mode) {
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
  node->m_lock.Leave();
}

}  // namespace VDSP
