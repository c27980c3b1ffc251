#include "foundation/media/sound_io_file.h"

#include <algorithm>

namespace VAudio {

using VFoundation::VClass;
using VFoundation::VObject;

namespace {

// The record that InstallAsDefault made the default. Its owning static is already cleared
// when the record's uninitialiser runs, so the record is remembered here.
VClass* g_installedRecord = nullptr;

void ForgetDefault() {
  if (g_installedRecord != nullptr && VSound::GetDefaultSoundIOClass() == g_installedRecord) {
    VSound::SetDefaultSoundIOClass(nullptr);
  }
  g_installedRecord = nullptr;
}

// The interface counts frames in 32 bits (signed for the result).
int32_t Counted(uint64_t frames) {
  return static_cast<int32_t>(std::min<uint64_t>(frames, INT32_MAX));
}

}  // namespace

VIMPLEMENT_CLASS_GETTER(VSoundIOFile, "VSoundIOFile", ISoundIO, nullptr, &ForgetDefault)
VObject* VSoundIOFile::Create() { return new VSoundIOFile(); }

VSoundIOFile::VSoundIOFile(VClass* cls) : ISoundIO(cls ? cls : GetClass()), m_frames(0) {}

VSoundIOFile::~VSoundIOFile() { Close(); }

void VSoundIOFile::InstallAsDefault() {
  g_installedRecord = GetClass();
  VSound::SetDefaultSoundIOClass(g_installedRecord);
}

bool VSoundIOFile::Open(const char* fileName) {
  Close();
  if (!m_reader.Open(fileName)) return false;
  m_frames = static_cast<uint32_t>(std::min<uint64_t>(m_reader.Info().frames, UINT32_MAX));
  return true;
}

void VSoundIOFile::Close() {
  m_reader.Close();
  m_frames = 0;
}

int32_t VSoundIOFile::ReadFloat32(uint32_t firstFrame, uint32_t frameCount, float* destination) {
  return Counted(m_reader.ReadFloat(firstFrame, std::min(frameCount, m_frames), destination));
}

int32_t VSoundIOFile::ReadInt16(uint32_t firstFrame, uint32_t frameCount, int16_t* destination) {
  return Counted(m_reader.ReadInt16(firstFrame, std::min(frameCount, m_frames), destination));
}

int32_t VSoundIOFile::ReadInt32(uint32_t firstFrame, uint32_t frameCount, int32_t* destination) {
  return Counted(m_reader.ReadInt32(firstFrame, std::min(frameCount, m_frames), destination));
}

}  // namespace VAudio
