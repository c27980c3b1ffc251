// VAudioBuffer: sampled sound in memory. Samples are 8-, 16- or 32-bit integers or 32- or
// 64-bit floats, laid out per channel (planar) or per frame (interleaved), with optional
// guard frames before and after each channel's data so that interpolating readers may look
// past either end.
//
// Layout, with F frames, G guard frames and C channels (indices in samples):
//   planar:       frame f of channel c at (F + 2G) * c + G + f
//   interleaved:  frame f of channel c at (G + f) * C + c
#pragma once

#include <cstdint>

#include "foundation/core/data.h"
#include "foundation/core/object.h"
#include "foundation/core/range.h"

namespace VAudio {

class VAudioBuffer : public VFoundation::VObject {
  VDECLARE_CLASS(VAudioBuffer)

  // Sample formats.
  static constexpr uint32_t kFormatInteger = 1;
  static constexpr uint32_t kFormatFloat = 2;

  // Floats of 32 bits, planar, 44100 Hz, no guard frames; then SetSize(channels, frames).
  explicit VAudioBuffer(uint32_t channels = 0, uint32_t frames = 0);
  ~VAudioBuffer() override;
  VAudioBuffer(const VAudioBuffer&) = delete;
  VAudioBuffer& operator=(const VAudioBuffer&) = delete;

  // A buffer of the same format, channels, frames, rate, bits and layout, without guard
  // frames and with every sample 0: the samples are not copied.
  VFoundation::VObject* Copy() override;

  // Sets the guard frames, grows the storage when it is too small (it never shrinks here),
  // zeroes all of it and takes the new shape. False when the storage cannot be had (the
  // guard count has changed all the same).
  bool Allocate(uint32_t format, uint32_t channels, uint32_t frames, float sampleRate,
                uint32_t bitsPerSample, bool interleaved, uint32_t guardFrames);
  // A new shape with the current format, bits and guard frames; every sample 0. True at
  // once when nothing changes; false, with 0 frames, when the storage cannot be had.
  bool SetSize(uint32_t channels, uint32_t frames);

  // Bytes of one sample: bits / 8 for the integer and float formats, else 0.
  uint32_t GetBytesPerSample() const;
  // channels x bytes per sample.
  uint32_t GetBytesPerFrame() const;

  // Frame 0 of a channel. Null when the storage is empty; the float getters are also null
  // unless the format is float and the channel exists. The integer getters do not check the
  // format and give channel 0 for a channel that does not exist.
  float* GetChannelData(uint32_t channel) const;
  double* GetChannelDataDouble(uint32_t channel) const;
  int32_t* GetChannelDataInt32(uint32_t channel) const;
  int16_t* GetChannelDataInt16(uint32_t channel) const;
  int8_t* GetChannelDataInt8(uint32_t channel) const;
  // Samples between one frame of a channel and the next (1 planar, channels interleaved).
  uint32_t GetSampleSpacing() const { return m_interleaved ? m_channels : 1; }

  // The sample scaled to -1..1 (integers: positive values over 127, 32767 or 2147483647,
  // negative ones over 128, 32768 or 2147483648); 0.0 outside the buffer.
  double GetSampleAsDouble(int32_t channel, int32_t frame) const;
  // Stores the value clamped to -1..1 (integers scaled as above, truncated towards 0);
  // nothing outside the buffer.
  void SetSampleFromDouble(int32_t channel, int32_t frame, double value);

  // Lowest and highest sample of frames max(first, 0) to min(max(first + count, 0),
  // frames - 1), both included; both 0.0 when no frame is examined.
  void GetMinMax(int32_t channel, int32_t first, int32_t count, double* minimum,
                 double* maximum) const;
  // Scales the range's frames of every channel by a gain that starts at g0 and falls by
  // (g0 - g1) / length per frame. False when the range is not inside the buffer or a gain
  // lies outside 0..1.
  bool ApplyGainRamp(const VFoundation::VRange& range, double g0, double g1);
  // Removes the range's frames from an interleaved buffer, keeping the guard frames at
  // both ends. False for a planar buffer or a range that is empty or not inside it.
  bool DeleteRange(const VFoundation::VRange& range);
  // Frames / sample rate, 0 for a rate of 0 or less.
  float GetDuration() const;

  uint32_t GetFormat() const { return m_format; }
  uint32_t GetBitsPerSample() const { return m_bitsPerSample; }
  uint32_t GetFrames() const { return m_frames; }
  uint32_t GetChannels() const { return m_channels; }
  uint32_t GetGuardFrames() const { return m_guardFrames; }
  float GetSampleRate() const { return m_sampleRate; }
  void SetSampleRate(float rate) { m_sampleRate = rate; }
  bool IsInterleaved() const { return m_interleaved; }
  VFoundation::VData* GetStorage() const { return m_storage; }

 private:
  // Bytes needed for a shape, or -1 when it does not fit a 32-bit byte length.
  static int64_t StorageBytes(uint64_t frames, uint64_t guardFrames, uint64_t channels,
                              uint64_t bytesPerSample);
  // The sample index of frame 0 of a channel.
  uint64_t ChannelStart(uint32_t channel) const;
  // Byte address of frame 0 of a channel, or null without storage.
  uint8_t* ChannelBytes(uint32_t channel) const;
  // Byte address of one sample, or null outside the buffer.
  uint8_t* SampleBytes(int32_t channel, int32_t frame) const;

  uint32_t m_format;
  uint32_t m_bitsPerSample;
  uint32_t m_frames;
  uint32_t m_channels;
  uint32_t m_guardFrames;
  float m_sampleRate;
  bool m_interleaved;
  VFoundation::VData* m_storage;
};

}  // namespace VAudio
