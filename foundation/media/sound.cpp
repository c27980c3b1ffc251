/*
 * Loads a sound file into a sample buffer through a pluggable reader. The default reader class is
 * held globally; each VSound creates its own reader from it on construction, and LoadFromFile
 * opens the file with that reader, sizes the buffer from what it reports and has it fill in the
 * samples. The default class therefore has to be set before the sounds that should use it are
 * created. A separate global list of readers is created and released by the hooks given to the
 * VSound class.
 */
#include "foundation/media/sound.h"

#include <cstdio>

namespace VAudio {

using VFoundation::VClass;
using VFoundation::VObject;

namespace {

VClass* g_defaultSoundIOClass = nullptr;
VFoundation::VObjectArrayTmpl<ISoundIO>* g_soundIOList = nullptr;

// The foundation's debug trace: compiled out.
void Trace(const char* /*message*/) {}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ISoundIO

VIMPLEMENT_CLASS_GETTER(ISoundIO, "ISoundIO", VObject, nullptr, nullptr)
VObject* ISoundIO::Create() { return nullptr; }

// ---------------------------------------------------------------------------------------------
// VSound

VIMPLEMENT_CLASS_GETTER(VSound, "VSound", VObject, &VSound::InitSoundIOList,
                        &VSound::ReleaseSoundIOList)
VObject* VSound::Create() { return new VSound(nullptr); }

void VSound::InitSoundIOList() {
  if (g_soundIOList == nullptr) g_soundIOList = new VFoundation::VObjectArrayTmpl<ISoundIO>();
}

// The pointer is cleared after the release, so a second call does nothing and InitSoundIOList can
// build a fresh list.
void VSound::ReleaseSoundIOList() {
  if (g_soundIOList != nullptr) g_soundIOList->Release();
  g_soundIOList = nullptr;
}

VFoundation::VObjectArrayTmpl<ISoundIO>* VSound::SoundIOList() { return g_soundIOList; }

void VSound::SetDefaultSoundIOClass(VClass* cls) { g_defaultSoundIOClass = cls; }

VClass* VSound::GetDefaultSoundIOClass() { return g_defaultSoundIOClass; }

VSound::VSound(VClass* cls)
    : VObject(cls ? cls : GetClass()),
      m_buffer(new VAudioBuffer(0, 0)),
      m_soundIO(nullptr),
      m_frames(0) {
  if (g_defaultSoundIOClass != nullptr) {
    VObject* reader = g_defaultSoundIOClass->CreateInstance();
    // The default class can be set to any VClass, so the cast is made only after the kind check;
    // an instance of another kind is released at once and the sound stays without a reader.
    if (reader != nullptr && reader->IsKindOfClass(ISoundIO::GetClass())) {
      m_soundIO = static_cast<ISoundIO*>(reader);
    } else if (reader != nullptr) {
      reader->Release();
    }
  }
}

VSound::~VSound() {
  if (m_soundIO != nullptr) m_soundIO->Release();
  m_soundIO = nullptr;
  if (m_buffer != nullptr) m_buffer->Release();
  m_buffer = nullptr;
}

bool VSound::LoadFromFile(const char* fileName, uint32_t format, uint32_t bitsPerSample,
                          uint32_t guardFrames) {
  if (fileName == nullptr) {
    Trace("VSound::LoadFromFile ERR: filename is NULL\n");
    return false;
  }
  // Cleared before the checks that follow, so a failed open does not leave the previous sound's
  // frame count behind.
  m_frames = 0;
  if (m_soundIO == nullptr) {
    Trace("VSound::LoadFromFile ERR: IO class is NULL\n");
    return false;
  }
  if (!m_soundIO->Open(fileName)) {
    Trace("VSound::LoadFromFile ERR: VSoundIO::Open failed\n");
    return false;
  }
  m_frames = m_soundIO->GetFrameCount();
  int32_t read = 0;
  if (m_buffer->Allocate(format, m_soundIO->GetChannelCount(), m_frames,
                         static_cast<float>(m_soundIO->GetSampleRate()), bitsPerSample, true,
                         guardFrames)) {
    if (format == VAudioBuffer::kFormatInteger && bitsPerSample == 16) {
      read = m_soundIO->ReadInt16(0, m_frames, m_buffer->GetChannelDataInt16(0));
    } else if (format == VAudioBuffer::kFormatInteger && bitsPerSample == 32) {
      read = m_soundIO->ReadInt32(0, m_frames, m_buffer->GetChannelDataInt32(0));
    } else if (format == VAudioBuffer::kFormatFloat && bitsPerSample == 32) {
      read = m_soundIO->ReadFloat32(0, m_frames, m_buffer->GetChannelData(0));
    }
  }
  // Reached after each successful Open, even when the buffer could not be allocated or the format
  // matches no branch, such as 8-bit integer; read is then still 0 and the result false.
  m_soundIO->Close();
  return read != 0;
}

bool VSound::LoadFromFileString(const VFoundation::VString& fileName, uint32_t format,
                                uint32_t bitsPerSample, uint32_t guardFrames) {
  return LoadFromFile(fileName.CString(), format, bitsPerSample, guardFrames);
}

}  // namespace VAudio
