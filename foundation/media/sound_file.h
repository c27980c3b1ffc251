// WAV and AIFF sound files, read and written without any outside library.
//
// Read: RIFF WAVE and RF64 with PCM (8-bit unsigned, 16/24/32-bit signed, little-endian) or
// IEEE float (32/64-bit) samples, also in the WAVE_FORMAT_EXTENSIBLE form; AIFF (big-endian
// signed PCM of 1 to 32 bits) and AIFF-C ("NONE"/"twos", "sowt", "fl32", "fl64"). Any other
// container or encoding is refused with an error text.
// Written: the same containers (but RF64) with PCM 8/16/24/32 or float 32/64 samples; the
// sizes in the header are completed when the file is closed.
//
// Samples are interleaved frames. Reads convert: floats are full scale -1..1 (an integer
// sample s of b bits is s / 2^(b-1)); integers are full scale (a 16-bit file read as 32-bit
// integers has its samples in the high half); float samples read as integers are clipped and
// a NaN reads as 0. Writes take floats and clip them to the integer range of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VAudio {

enum class SoundFileType : uint8_t { kWav, kWavExtensible, kRf64, kAiff, kAiffC };
enum class SampleEncoding : uint8_t { kPcm8, kPcm16, kPcm24, kPcm32, kFloat32, kFloat64 };

// Bytes of one sample in the file.
int32_t SampleEncodingBytes(SampleEncoding encoding);

struct SoundFileInfo {
  SoundFileType type = SoundFileType::kWav;
  SampleEncoding encoding = SampleEncoding::kPcm16;
  uint16_t channels = 0;
  double sampleRate = 0.0;
  uint64_t frames = 0;
};

class VSoundFileReader {
 public:
  VSoundFileReader() = default;
  ~VSoundFileReader();
  VSoundFileReader(const VSoundFileReader&) = delete;
  VSoundFileReader& operator=(const VSoundFileReader&) = delete;

  // Opens and describes a file (a reader open before is closed first). False with Error()
  // for a file that does not open, is not a readable WAV or AIFF, has no samples' format,
  // no channels or no positive sample rate. A file shorter than its header says has the
  // frames that are there.
  bool Open(const char* path);
  // The same over bytes in memory, which must outlive the reader's use of them.
  bool OpenMemory(const uint8_t* data, size_t size);
  void Close();
  bool IsOpen() const { return m_open; }

  const SoundFileInfo& Info() const { return m_info; }
  const std::string& Error() const { return m_error; }

  // Frames from firstFrame on, at most frameCount of them, up to the end of the samples;
  // the result is the number of frames written to destination (0 when nothing was).
  uint64_t ReadFloat(uint64_t firstFrame, uint64_t frameCount, float* destination);
  uint64_t ReadDouble(uint64_t firstFrame, uint64_t frameCount, double* destination);
  uint64_t ReadInt16(uint64_t firstFrame, uint64_t frameCount, int16_t* destination);
  uint64_t ReadInt32(uint64_t firstFrame, uint64_t frameCount, int32_t* destination);

 private:
  bool ParseHeader();
  // Reads the header of the opened file or memory; on failure closes it, keeping the error.
  bool FinishOpen();
  bool ParseWav(bool rf64);
  bool ParseAiff(bool aiffc);
  // What a chunk visitor of WalkChunks answers.
  enum class ChunkStep { kNext, kDone, kFailed };
  template <typename Visit>
  bool WalkChunks(bool bigEndian, Visit visit);
  bool Fail(const char* message);
  // Fail for a chunk visitor.
  ChunkStep Failed(const char* message) {
    Fail(message);
    return ChunkStep::kFailed;
  }
  // Reads size bytes at offset; false when they are not all there.
  bool ReadAt(uint64_t offset, void* destination, size_t size) const;
  template <typename T>
  uint64_t Read(uint64_t firstFrame, uint64_t frameCount, T* destination);

  int m_fd = -1;
  const uint8_t* m_memory = nullptr;
  uint64_t m_size = 0;
  bool m_open = false;
  bool m_bigEndian = false;
  bool m_unsigned8 = false;
  uint64_t m_dataOffset = 0;
  SoundFileInfo m_info;
  std::string m_error;
};

class VSoundFileWriter {
 public:
  VSoundFileWriter() = default;
  ~VSoundFileWriter();  // closes an open file
  VSoundFileWriter(const VSoundFileWriter&) = delete;
  VSoundFileWriter& operator=(const VSoundFileWriter&) = delete;

  // Creates (or empties) the file and writes its header. RF64 is not written; false for
  // it, for no channels and for a sample rate below 1.
  bool Open(const char* path, SoundFileType type, SampleEncoding encoding, uint16_t channels,
            uint32_t sampleRate);
  // The same on a descriptor open for writing at its start; closeDescriptor hands it over.
  // A descriptor that cannot seek (a pipe) keeps the sizes of an empty file in its header.
  bool OpenDescriptor(int fd, bool closeDescriptor, SoundFileType type, SampleEncoding encoding,
                      uint16_t channels, uint32_t sampleRate);
  // Appends interleaved frames; false (with ErrorNumber) when a write fails or the file
  // would grow past what its 32-bit sizes can hold.
  bool WriteFloat(const float* frames, uint64_t frameCount);
  bool WriteDouble(const double* frames, uint64_t frameCount);
  // Completes the header and closes; false when any write failed. Safe to call twice.
  bool Close();
  bool IsOpen() const { return m_fd >= 0; }
  // The errno of the first failure (EFBIG for a file too large, EINVAL for a bad format).
  int ErrorNumber() const { return m_errno; }
  uint64_t FramesWritten() const { return m_frames; }

 private:
  template <typename T>
  bool Write(const T* frames, uint64_t frameCount);
  bool WriteAll(const void* data, size_t size);
  // The header for the frames written so far.
  size_t MakeHeader(uint8_t* header) const;

  int m_fd = -1;
  bool m_closeDescriptor = false;
  SoundFileType m_type = SoundFileType::kWav;
  SampleEncoding m_encoding = SampleEncoding::kPcm16;
  uint16_t m_channels = 0;
  uint32_t m_sampleRate = 0;
  uint64_t m_frames = 0;
  int m_errno = 0;
};

}  // namespace VAudio
