// Readers for the impulse-response files of the FIR filter module: headerless 32-bit float
// files ("pcm") and RIFF/WAVE files. Each reader is a plain object on the caller's stack: open,
// ask how much data there is, read that many samples into the caller's array.
#pragma once

#include <cstdint>
#include <cstdio>

namespace VDSP {

// A headerless file of little-endian 32-bit float samples.
class FIRPcmReader {
 public:
  FIRPcmReader() = default;
  ~FIRPcmReader();
  FIRPcmReader(const FIRPcmReader&) = delete;
  FIRPcmReader& operator=(const FIRPcmReader&) = delete;

  // Opens the file and measures it; false when it cannot be opened or is larger than 2 GiB.
  bool Open(const char* path);
  // Reads up to n samples from the current position; answers the number of bytes read (fewer
  // at the end of the file). Samples that cannot be read keep the array's values.
  int32_t Read(float* samples, int32_t n);
  // The file's size in bytes (not in samples); 0 until opened.
  int32_t GetByteCount() const { return m_byteCount; }

 private:
  int32_t m_byteCount = 0;
  std::FILE* m_file = nullptr;
};

// A RIFF/WAVE file of 16- or 32-bit integer samples (format tag 1) or 32-bit float samples
// (format tag 3).
class FIRWavReader {
 public:
  FIRWavReader() = default;
  ~FIRWavReader();
  FIRWavReader(const FIRWavReader&) = delete;
  FIRWavReader& operator=(const FIRWavReader&) = delete;

  // Opens the file and walks its chunks up to the sample data. True only when the "fmt " chunk
  // comes before "data", describes one of the sample formats above with a block alignment of
  // at least one sample, and the "data" chunk fits in the file; the file then points at the
  // samples.
  bool Open(const char* path);
  // Reads up to n samples (not frames: channels come interleaved) from the current position;
  // integers are scaled by 1/32768 (16 bits) or 1/2^31 (32 bits), floats taken as they are. Reading
  // stops at the end of the data chunk; samples that cannot be read keep the array's values.
  // Answers the number of samples read.
  int32_t Read(float* samples, int32_t n);

  int32_t GetSampleRate() const { return m_sampleRate; }
  int32_t GetBitsPerSample() const { return m_bitsPerSample; }
  int32_t GetBlockAlign() const { return m_blockAlign; }
  int32_t GetChannelCount() const { return m_channelCount; }
  int32_t GetDataSize() const { return m_dataSize; }
  int32_t GetFormatTag() const { return m_formatTag; }

 private:
  // Reads four bytes as a big-endian value, so that it equals the tag's characters in order;
  // false at the end of the file.
  bool ReadTag(uint32_t* tag);
  void Close();

  int32_t m_sampleRate = 0;
  int32_t m_bitsPerSample = 0;
  int32_t m_blockAlign = 0;
  int32_t m_channelCount = 0;
  int32_t m_dataSize = 0;
  int32_t m_formatTag = 0;
  int32_t m_dataLeft = 0;  // bytes of the data chunk not yet read
  std::FILE* m_file = nullptr;
};

}  // namespace VDSP
