/*
 * Reads sound files through libsndfile behind the ISoundIO interface. Open checks the file and
 * caches its frame count, channel count and rate; a read then passes through PrepareRead, which
 * bounds the request and seeks, before a typed libsndfile call fills the caller's buffer. The
 * three reads share one handle and its position, so calls on one object must not overlap.
 */
#include "foundation/media/sound_io_sndfile.h"

#include <sndfile.h>

#include <cstring>

#include "platform/regular_file.h"

namespace VAudio {

using VFoundation::VClass;
using VFoundation::VObject;

namespace {

// The record that InstallAsDefault made the default. Its owning static is already cleared
// when the record's uninitialiser runs, so the record is remembered here.
VClass* g_installedRecord = nullptr;

// Withdraws only the remembered record, so a default that something else installed later stays in
// place.
void ForgetDefault() {
  if (g_installedRecord != nullptr && VSound::GetDefaultSoundIOClass() == g_installedRecord) {
    VSound::SetDefaultSoundIOClass(nullptr);
  }
  g_installedRecord = nullptr;
}

SNDFILE* AsFile(void* file) { return static_cast<SNDFILE*>(file); }

}  // namespace

VIMPLEMENT_CLASS_GETTER(VSoundIOSndfile, "VSoundIOSndfile", ISoundIO, nullptr, &ForgetDefault)
VObject* VSoundIOSndfile::Create() { return new VSoundIOSndfile(); }

VSoundIOSndfile::VSoundIOSndfile(VClass* cls)
    : ISoundIO(cls ? cls : GetClass()),
      m_file(nullptr),
      m_frames(0),
      m_channels(0),
      m_sampleRate(0.0) {}

VSoundIOSndfile::~VSoundIOSndfile() { Close(); }

void VSoundIOSndfile::InstallAsDefault() {
  g_installedRecord = GetClass();
  VSound::SetDefaultSoundIOClass(g_installedRecord);
}

bool VSoundIOSndfile::Open(const char* fileName) {
  Close();
  // Close has already run, so a refusal from here on leaves the object empty instead of on its
  // previous file.
  if (fileName == nullptr) return false;
  SF_INFO info;
  std::memset(&info, 0, sizeof(info));
  // Only a regular file: the library would wait on a FIFO for a writer.
  if (!platform::IsRegularFile(fileName)) return false;
  SNDFILE* file = sf_open(fileName, SFM_READ, &info);
  if (file == nullptr) return false;
  // The format word also holds the sample encoding and byte order; the mask leaves just the
  // container to compare.
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const bool known = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX ||
                     major == SF_FORMAT_RF64 || major == SF_FORMAT_AIFF;
  if (!known || info.channels < 1 || info.channels > 0xFFFF || info.frames < 0 ||
      info.samplerate <= 0) {
    // The handle is not in m_file yet, so Close could not release it later.
    sf_close(file);
    return false;
  }
  m_file = file;
  m_frames = info.frames > static_cast<sf_count_t>(UINT32_MAX) ? UINT32_MAX
                                                               : static_cast<uint32_t>(info.frames);
  m_channels = static_cast<uint16_t>(info.channels);
  m_sampleRate = info.samplerate;
  return true;
}

void VSoundIOSndfile::Close() {
  if (m_file != nullptr) sf_close(AsFile(m_file));
  m_file = nullptr;
  m_frames = 0;
  m_channels = 0;
  m_sampleRate = 0.0;
}

// Gives the number of frames to read after moving the handle to firstFrame, or 0 when the caller
// should read nothing. With 1000 frames in the file, firstFrame 900 and frameCount 500 give 100.
int64_t VSoundIOSndfile::PrepareRead(uint32_t firstFrame, uint32_t frameCount,
                                     const void* destination) {
  if (m_file == nullptr || destination == nullptr || firstFrame >= m_frames || frameCount == 0)
    return 0;
  if (sf_seek(AsFile(m_file), firstFrame, SEEK_SET) < 0) return 0;
  const int64_t left = static_cast<int64_t>(m_frames) - firstFrame;
  return frameCount < left ? frameCount : left;
}

int32_t VSoundIOSndfile::ReadFloat32(uint32_t firstFrame, uint32_t frameCount, float* destination) {
  const int64_t n = PrepareRead(firstFrame, frameCount, destination);
  if (n <= 0) return 0;
  // The count is in frames, so destination needs room for n times the channel count in values.
  return static_cast<int32_t>(sf_readf_float(AsFile(m_file), destination, n));
}

int32_t VSoundIOSndfile::ReadInt16(uint32_t firstFrame, uint32_t frameCount, int16_t* destination) {
  const int64_t n = PrepareRead(firstFrame, frameCount, destination);
  if (n <= 0) return 0;
  return static_cast<int32_t>(sf_readf_short(AsFile(m_file), destination, n));
}

int32_t VSoundIOSndfile::ReadInt32(uint32_t firstFrame, uint32_t frameCount, int32_t* destination) {
  const int64_t n = PrepareRead(firstFrame, frameCount, destination);
  if (n <= 0) return 0;
  return static_cast<int32_t>(sf_readf_int(AsFile(m_file), destination, n));
}

}  // namespace VAudio
