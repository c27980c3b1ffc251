// The sound reader of the framework: WAV and AIFF files read by VSoundFileReader. Integer
// reads are full scale (a 16-bit file read as 32-bit integers has its samples in the high
// half); float reads are scaled to -1..1.
#pragma once

#include <cstdint>

#include "foundation/media/sound.h"
#include "foundation/media/sound_file.h"

namespace VAudio {

class VSoundIOFile : public ISoundIO {
  // The class uninitialiser stops the class from being the default reader once its record
  // is gone.
  VDECLARE_CLASS(VSoundIOFile)

  explicit VSoundIOFile(VFoundation::VClass* cls = nullptr);
  ~VSoundIOFile() override;

  // Opens a WAV (also WAVE_FORMAT_EXTENSIBLE and RF64), AIFF or AIFF-C file; any other kind
  // and a file that does not open is refused. A file open before is closed first.
  bool Open(const char* fileName) override;
  void Close() override;
  // Frames from firstFrame on, at most frameCount of them, up to the end of the file; the
  // result is the number of frames read (0 when nothing was, or nothing is open).
  int32_t ReadFloat32(uint32_t firstFrame, uint32_t frameCount, float* destination) override;
  int32_t ReadInt16(uint32_t firstFrame, uint32_t frameCount, int16_t* destination) override;
  int32_t ReadInt32(uint32_t firstFrame, uint32_t frameCount, int32_t* destination) override;
  uint32_t GetFrameCount() override { return m_frames; }
  uint16_t GetChannelCount() override { return m_reader.Info().channels; }
  double GetSampleRate() override { return m_reader.Info().sampleRate; }

  // Makes this class the default sound reader of VSound.
  static void InstallAsDefault();

 private:
  VSoundFileReader m_reader;
  uint32_t m_frames;  // the file's frames, at most what the interface counts
};

}  // namespace VAudio
