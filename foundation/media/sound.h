// Sound loading: VSound reads a sound file into a VAudioBuffer through a sound reader, an
// object implementing ISoundIO. The reader is made from the process-wide default sound
// reader class when the sound is constructed (the foundation sets its WAV and AIFF reader as
// the default when it starts).
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/object_array.h"
#include "foundation/core/string.h"
#include "foundation/media/audio_buffer.h"

namespace VAudio {

// A sound file reader. Readers write frames x channels samples, interleaved.
class ISoundIO : public VFoundation::VObject {
  VDECLARE_CLASS(ISoundIO)  // not made by name: the interface has no reader of its own

  explicit ISoundIO(VFoundation::VClass* cls = nullptr) : VObject(cls ? cls : GetClass()) {}

  // The file is open and described.
  virtual bool Open(const char* fileName) = 0;
  virtual void Close() = 0;
  // Non-zero when samples were read.
  virtual int32_t ReadFloat32(uint32_t firstFrame, uint32_t frameCount, float* destination) = 0;
  virtual int32_t ReadInt16(uint32_t firstFrame, uint32_t frameCount, int16_t* destination) = 0;
  virtual int32_t ReadInt32(uint32_t firstFrame, uint32_t frameCount, int32_t* destination) = 0;
  // Of the open file.
  virtual uint32_t GetFrameCount() = 0;
  virtual uint16_t GetChannelCount() = 0;
  virtual double GetSampleRate() = 0;
};

class VSound : public VFoundation::VObject {
  VDECLARE_CLASS(VSound)  // the class initialiser makes the shared list of sound readers

  // Makes the (empty) buffer and, when a default sound reader class is set, a reader.
  explicit VSound(VFoundation::VClass* cls = nullptr);
  ~VSound() override;
  VSound(const VSound&) = delete;
  VSound& operator=(const VSound&) = delete;

  // Reads the whole file into the buffer with the sample format (1 integer, 2 float),
  // bits and guard frames asked for, interleaved. Readable combinations: 16- and 32-bit
  // integers, 32-bit floats; any other allocates the buffer and answers false.
  bool LoadFromFile(const char* fileName, uint32_t format, uint32_t bitsPerSample,
                    uint32_t guardFrames);
  bool LoadFromFileString(const VFoundation::VString& fileName, uint32_t format,
                          uint32_t bitsPerSample, uint32_t guardFrames);

  VAudioBuffer* GetBuffer() const { return m_buffer; }
  ISoundIO* GetSoundIO() const { return m_soundIO; }
  // Frames of the last file opened.
  uint32_t GetFrames() const { return m_frames; }

  // The class whose instances new sounds read with (null: none).
  static void SetDefaultSoundIOClass(VFoundation::VClass* cls);
  static VFoundation::VClass* GetDefaultSoundIOClass();
  // The shared list of sound readers (null outside the class record's life).
  static VFoundation::VObjectArrayTmpl<ISoundIO>* SoundIOList();
  static void InitSoundIOList();
  static void ReleaseSoundIOList();

 private:
  VAudioBuffer* m_buffer;
  ISoundIO* m_soundIO;
  uint32_t m_frames;
};

}  // namespace VAudio
