/*
 * Stores sampled sound in one VData block and converts between its raw samples and doubles.
 * Allocate and SetSize settle the shape and zero the block; ChannelStart turns the shape into a
 * sample index, and ChannelBytes and SampleBytes turn that into an address. GetMinMax and
 * ApplyGainRamp go through the two double converters and so need no format code of their own,
 * while DeleteRange moves raw bytes. Addresses are computed from the shape fields, so these must
 * always describe a block at least that large.
 */
#include "foundation/media/audio_buffer.h"

#include <cmath>
#include <cstring>

#include "foundation/core/types.h"

namespace VAudio {

using VFoundation::VData;
using VFoundation::VObject;
using VFoundation::VRange;

VIMPLEMENT_CLASS_GETTER(VAudioBuffer, "VAudioBuffer", VObject, nullptr, nullptr)
VObject* VAudioBuffer::Create() { return new VAudioBuffer(0, 0); }

namespace {

// Scales between doubles and integer samples: positive values use the largest positive
// sample, negative ones the magnitude of the most negative.
constexpr double kPositive8 = 127.0, kNegative8 = 128.0;
constexpr double kPositive16 = 32767.0, kNegative16 = 32768.0;
constexpr double kPositive32 = 2147483647.0, kNegative32 = 2147483648.0;

// The cast drops the fraction, so 8-bit 0.5 becomes 63 (from 63.5) and -0.5 becomes -64. The value
// must already lie in -1..1: beyond that the product may not fit T, and such a cast is undefined.
template <class T>
T ToInteger(double value, double positive, double negative) {
  return static_cast<T>(value >= 0.0 ? value * positive : value * negative);
}

// Inverse scaling of ToInteger: the 8-bit samples 127 and -128 both reach full scale, as 1.0 and
// -1.0.
template <class T>
double FromInteger(T sample, double positive, double negative) {
  if (sample > 0) return static_cast<double>(sample) / positive;
  if (sample < 0) return static_cast<double>(sample) / negative;
  return 0.0;
}

}  // namespace

VAudioBuffer::VAudioBuffer(uint32_t channels, uint32_t frames)
    : VObject(GetClass()),
      m_format(kFormatFloat),
      m_bitsPerSample(32),
      m_frames(0),
      m_channels(0),
      m_guardFrames(0),
      m_sampleRate(44100.0f),
      m_interleaved(false),
      m_storage(new VData()) {
  // With 0 channels and 0 frames this returns at once, because the fields above already hold that
  // shape, and the block stays as it was made.
  SetSize(channels, frames);
}

VAudioBuffer::~VAudioBuffer() {
  if (m_storage != nullptr) m_storage->Release();
  m_storage = nullptr;
}

VObject* VAudioBuffer::Copy() {
  VAudioBuffer* copy = new VAudioBuffer(0, 0);
  // The shape comes from this buffer but the guard count is passed as 0, so the copy's block can
  // be smaller than the source's.
  copy->Allocate(m_format, m_channels, m_frames, m_sampleRate, m_bitsPerSample, m_interleaved, 0);
  return copy;
}

int64_t VAudioBuffer::StorageBytes(uint64_t frames, uint64_t guardFrames, uint64_t channels,
                                   uint64_t bytesPerSample) {
  // Each factor is below 2^33, so the products are checked step by step against the limit.
  const uint64_t limit = static_cast<uint64_t>(INT32_MAX);
  // 1000 frames with 8 guard frames, 2 channels and 4 bytes give a span of 1016, 2032 samples and
  // 8128 bytes. Working in 64 bits and stopping at the limit after each product keeps the next
  // product from wrapping.
  const uint64_t span = frames + 2 * guardFrames;
  if (span > limit) return -1;
  const uint64_t samples = span * channels;
  if (channels != 0 && samples / channels != span) return -1;
  if (samples > limit) return -1;
  const uint64_t bytes = samples * bytesPerSample;
  if (bytes > limit) return -1;
  return static_cast<int64_t>(bytes);
}

uint32_t VAudioBuffer::GetBytesPerSample() const {
  return (m_format == kFormatInteger || m_format == kFormatFloat) ? m_bitsPerSample / 8 : 0;
}

uint32_t VAudioBuffer::GetBytesPerFrame() const { return m_channels * GetBytesPerSample(); }

bool VAudioBuffer::Allocate(uint32_t format, uint32_t channels, uint32_t frames, float sampleRate,
                            uint32_t bitsPerSample, bool interleaved, uint32_t guardFrames) {
  m_guardFrames = guardFrames;
  const uint32_t bytesPerSample =
      (format == kFormatInteger || format == kFormatFloat) ? bitsPerSample / 8 : 0;
  // A format that is neither integer nor float has 0 bytes per sample, so it needs no storage and
  // the call succeeds without growing the block.
  const int64_t needed = StorageBytes(frames, guardFrames, channels, bytesPerSample);
  if (needed < 0) return false;
  if (needed > m_storage->GetLength() && !m_storage->SetLength(static_cast<int32_t>(needed), true))
    return false;
  // The full length is cleared, not just the needed part, since a block kept from a larger shape
  // may be longer than this one requires.
  VFoundation::VZeroMemory(m_storage->GetPtr(), static_cast<size_t>(m_storage->GetLength()));
  m_frames = frames;
  m_interleaved = interleaved;
  m_channels = channels;
  m_format = format;
  m_bitsPerSample = bitsPerSample;
  m_sampleRate = sampleRate;
  return true;
}

bool VAudioBuffer::SetSize(uint32_t channels, uint32_t frames) {
  // Only the two counts are compared, so a call with the current shape leaves the samples as they
  // are instead of zeroing them.
  if (channels == m_channels && frames == m_frames) return true;
  m_storage->SetLength(0, false);
  // The frame count goes to 0 before the new storage is requested and is set again only on
  // success. A failure therefore leaves a buffer in which SampleBytes finds no frame.
  m_frames = 0;
  m_channels = channels;
  const int64_t needed = StorageBytes(frames, m_guardFrames, channels, GetBytesPerSample());
  if (needed < 0) return false;
  if (needed != m_storage->GetLength()) {
    if (!m_storage->SetLength(static_cast<int32_t>(needed), false)) return false;
    VFoundation::VZeroMemory(m_storage->GetPtr(), static_cast<size_t>(m_storage->GetLength()));
  }
  m_frames = frames;
  return true;
}

// With 100 frames, 4 guard frames and planar layout, channel 1 starts at sample 108 * 1 + 4 = 112.
// Interleaved with 2 channels it starts at 4 * 2 + 1 = 9. The operands are widened first so that
// the products are formed in 64 bits.
uint64_t VAudioBuffer::ChannelStart(uint32_t channel) const {
  if (m_interleaved) return static_cast<uint64_t>(m_guardFrames) * m_channels + channel;
  return (static_cast<uint64_t>(m_frames) + 2ull * m_guardFrames) * channel + m_guardFrames;
}

// Does not check the channel; callers do that or fall back to channel 0.
uint8_t* VAudioBuffer::ChannelBytes(uint32_t channel) const {
  if (m_storage->GetLength() <= 0 || m_storage->GetPtr() == nullptr) return nullptr;
  return m_storage->GetBytePtr() + ChannelStart(channel) * GetBytesPerSample();
}

// Checks the format but not the width: the caller matches this getter or the double one to
// GetBitsPerSample. Stepping from frame to frame takes GetSampleSpacing.
float* VAudioBuffer::GetChannelData(uint32_t channel) const {
  if (m_format != kFormatFloat || channel >= m_channels) return nullptr;
  return reinterpret_cast<float*>(ChannelBytes(channel));
}

double* VAudioBuffer::GetChannelDataDouble(uint32_t channel) const {
  if (m_format != kFormatFloat || channel >= m_channels) return nullptr;
  return reinterpret_cast<double*>(ChannelBytes(channel));
}

int32_t* VAudioBuffer::GetChannelDataInt32(uint32_t channel) const {
  return reinterpret_cast<int32_t*>(ChannelBytes(channel < m_channels ? channel : 0));
}

int16_t* VAudioBuffer::GetChannelDataInt16(uint32_t channel) const {
  return reinterpret_cast<int16_t*>(ChannelBytes(channel < m_channels ? channel : 0));
}

int8_t* VAudioBuffer::GetChannelDataInt8(uint32_t channel) const {
  return reinterpret_cast<int8_t*>(ChannelBytes(channel < m_channels ? channel : 0));
}

// In an interleaved stereo buffer of 16-bit samples without guard frames, channel 1, frame 3 lies
// at 2 + 3 * 2 * 2 = 14 bytes, which is sample 7. Negative arguments are refused before the casts
// to unsigned, and guard frames cannot be reached through here.
uint8_t* VAudioBuffer::SampleBytes(int32_t channel, int32_t frame) const {
  if (channel < 0 || frame < 0 || static_cast<uint32_t>(channel) >= m_channels ||
      static_cast<uint32_t>(frame) >= m_frames) {
    return nullptr;
  }
  uint8_t* start = ChannelBytes(static_cast<uint32_t>(channel));
  if (start == nullptr) return nullptr;
  return start + static_cast<uint64_t>(frame) * GetSampleSpacing() * GetBytesPerSample();
}

double VAudioBuffer::GetSampleAsDouble(int32_t channel, int32_t frame) const {
  const uint8_t* p = SampleBytes(channel, frame);
  if (p == nullptr) return 0.0;
  if (m_format == kFormatInteger) {
    switch (m_bitsPerSample) {
      case 8: {
        int8_t s;
        // Samples are moved with memcpy because the block is plain bytes; this avoids reading it
        // through a pointer of another type.
        std::memcpy(&s, p, sizeof(s));
        return FromInteger(s, kPositive8, kNegative8);
      }
      case 16: {
        int16_t s;
        std::memcpy(&s, p, sizeof(s));
        // The reciprocal is rounded to float before it is widened, so positive results can differ
        // in their last digits from a division by 32767.
        if (s > 0) return static_cast<double>(s) * static_cast<double>(1.0f / 32767.0f);
        if (s < 0) return static_cast<double>(s) * (1.0 / kNegative16);
        return 0.0;
      }
      case 32: {
        int32_t s;
        std::memcpy(&s, p, sizeof(s));
        return FromInteger(s, kPositive32, kNegative32);
      }
      default:
        return 0.0;
    }
  }
  if (m_format == kFormatFloat) {
    if (m_bitsPerSample == 32) {
      float s;
      std::memcpy(&s, p, sizeof(s));
      // Float samples are returned as stored, without clamping, so a value written through
      // GetChannelData may come back outside -1..1.
      return s;
    }
    if (m_bitsPerSample == 64) {
      double s;
      std::memcpy(&s, p, sizeof(s));
      return s;
    }
  }
  return 0.0;
}

void VAudioBuffer::SetSampleFromDouble(int32_t channel, int32_t frame, double value) {
  uint8_t* p = SampleBytes(channel, frame);
  if (p == nullptr) return;
  // NaN would pass both comparisons below unchanged, and converting it to an integer is undefined.
  if (std::isnan(value)) value = 0.0;
  if (value > 1.0) value = 1.0;
  if (value < -1.0) value = -1.0;
  if (m_format == kFormatInteger) {
    switch (m_bitsPerSample) {
      case 8: {
        const int8_t s = ToInteger<int8_t>(value, kPositive8, kNegative8);
        std::memcpy(p, &s, sizeof(s));
        break;
      }
      case 16: {
        const int16_t s = ToInteger<int16_t>(value, kPositive16, kNegative16);
        std::memcpy(p, &s, sizeof(s));
        break;
      }
      case 32: {
        const int32_t s = ToInteger<int32_t>(value, kPositive32, kNegative32);
        std::memcpy(p, &s, sizeof(s));
        break;
      }
      default:
        break;
    }
  } else if (m_format == kFormatFloat) {
    // The clamped value is stored for floats as well, so reading a float sample of 1.5 and writing
    // it back gives 1.0.
    if (m_bitsPerSample == 32) {
      const float s = static_cast<float>(value);
      std::memcpy(p, &s, sizeof(s));
    } else if (m_bitsPerSample == 64) {
      std::memcpy(p, &value, sizeof(value));
    }
  }
}

void VAudioBuffer::GetMinMax(int32_t channel, int32_t first, int32_t count, double* minimum,
                             double* maximum) const {
  double low = 0.0, high = 0.0;
  const int64_t begin = first > 0 ? first : 0;
  // The sum is formed in 64 bits so that large arguments cannot overflow. The end frame is
  // included: first 2 and count 3 examine frames 2 to 5, four in all.
  int64_t end = static_cast<int64_t>(first) + count;
  if (end < 0) end = 0;
  // An empty buffer makes this -1, so the loop does not run and both results stay 0.0.
  if (end > static_cast<int64_t>(m_frames) - 1) end = static_cast<int64_t>(m_frames) - 1;
  for (int64_t f = begin; f <= end; ++f) {
    const double s = GetSampleAsDouble(channel, static_cast<int32_t>(f));
    if (f == begin) {
      low = high = s;
    } else if (s < low) {
      low = s;
    } else if (s > high) {
      high = s;
    }
  }
  if (minimum != nullptr) *minimum = low;
  if (maximum != nullptr) *maximum = high;
}

bool VAudioBuffer::ApplyGainRamp(const VRange& range, double g0, double g1) {
  if (range.location < 0 ||
      static_cast<int64_t>(range.location) + range.length > static_cast<int64_t>(m_frames)) {
    return false;
  }
  // Written as a negated range test so that a NaN gain is refused too.
  if (!(g0 >= 0.0 && g0 <= 1.0 && g1 >= 0.0 && g1 <= 1.0)) return false;
  if (range.length <= 0) return true;
  // From 1.0 to 0.0 over 4 frames the step is 0.25 and the gains are 1.0, 0.75, 0.5 and 0.25. The
  // gain g1 belongs to the frame after the range, so a following ramp can start at g1 without a
  // repeated step. When g1 is larger, the step is negative and the gain rises.
  const double step = (g0 - g1) / range.length;
  double gain = g0;
  for (int32_t f = range.location; f < range.location + range.length; ++f, gain -= step) {
    for (uint32_t c = 0; c < m_channels; ++c) {
      const int32_t channel = static_cast<int32_t>(c);
      const float scaled = static_cast<float>(GetSampleAsDouble(channel, f) * gain);
      SetSampleFromDouble(channel, f, scaled);
    }
  }
  return true;
}

// Works only on interleaved data, where a range of frames is one contiguous run of bytes; in
// planar data each channel would have its own gap.
bool VAudioBuffer::DeleteRange(const VRange& range) {
  if (range.location < 0 || range.length < 1 ||
      static_cast<int64_t>(range.location) + range.length > static_cast<int64_t>(m_frames) ||
      !m_interleaved) {
    return false;
  }
  const uint64_t frameBytes = GetBytesPerFrame();
  // With 10 frames of 4 bytes, 2 guard frames and a range of 4 frames at 3, 6 frames remain and
  // the new block has 40 bytes. The head is 20 bytes, the tail starts at 36 and is 20 bytes long,
  // ending at the old length of 56.
  const uint64_t remaining = m_frames - static_cast<uint32_t>(range.length);
  const uint64_t newBytes = (remaining + 2ull * m_guardFrames) * frameBytes;
  // The leading guard frames and the frames before the range, then the frames after it and
  // the trailing guard frames.
  const uint64_t headBytes =
      (static_cast<uint64_t>(m_guardFrames) + static_cast<uint64_t>(range.location)) * frameBytes;
  const uint64_t tailStart = headBytes + static_cast<uint64_t>(range.length) * frameBytes;
  const uint64_t tailBytes = newBytes - headBytes;
  if (tailStart + tailBytes > static_cast<uint64_t>(m_storage->GetLength())) return false;
  VData* fresh = new VData(static_cast<int32_t>(newBytes));
  // A length other than the one requested means the storage was not obtained. The old block is
  // still in place, so the buffer is unchanged.
  if (static_cast<uint64_t>(fresh->GetLength()) != newBytes) {
    fresh->Release();
    return false;
  }
  VFoundation::VMemCopy(fresh->GetBytePtr(), m_storage->GetBytePtr(), headBytes);
  VFoundation::VMemCopy(fresh->GetBytePtr() + headBytes, m_storage->GetBytePtr() + tailStart,
                        tailBytes);
  // The old block is released only after both copies. Pointers taken earlier from the channel
  // getters or GetStorage do not refer to the new block.
  m_storage->Release();
  m_storage = fresh;
  m_frames = static_cast<uint32_t>(remaining);
  return true;
}

float VAudioBuffer::GetDuration() const {
  return m_sampleRate > 0.0f ? static_cast<float>(m_frames) / m_sampleRate : 0.0f;
}

}  // namespace VAudio
