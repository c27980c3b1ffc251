/*
 * Generates test signals, codes them into complete streams and runs such streams through the
 * decoder, gathering what it reports. EncodeStream cuts the audio into blocks and gives each one a
 * FramePlan, which EncodeFrame turns into header, subframes and checksums by way of WriteSubframe
 * and WriteResidual. The frames are coded before the metadata, because the stream info and seek
 * table need their sizes and offsets, yet the metadata comes first in the output. DecodeStream
 * feeds the bytes back in chunks, and its callbacks share one DecodeContext that fills the
 * DecodeResult.
 */
#include "installer/ploven/codec/stream_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "installer/ploven/codec/checksum.h"

namespace ploven_test {

// --- Frames ----------------------------------------------------------------------------------

namespace {

// Throws, so a plan that cannot be coded stops the test instead of yielding a stream that is wrong
// by accident.
void Require(bool condition, const char* what) {
  if (!condition) throw std::logic_error(what);
}

// Fixed-size streams use a table code where one matches: 4096 is 256 << 4, hence code 12. Variable
// streams skip the table, so their size is always spelled out in the header, as code 6 (one byte)
// or 7 (two bytes).
int BlocksizeCode(uint32_t blocksize, bool variable) {
  if (!variable) {
    if (blocksize == 192) return 1;
    for (int c = 2; c <= 5; ++c)
      if (blocksize == (576u << (c - 2))) return c;
    for (int c = 8; c <= 15; ++c)
      if (blocksize == (256u << (c - 8))) return c;
  }
  return blocksize <= 256 ? 6 : 7;
}

// Tries the shortest form first: a table code, then kHz in one byte, Hz in two, tens of Hz in two.
// 192000 gives 12, 11025 gives 13 and 88200 gives 14. A result of 0 means none fits, and the frame
// then carries no rate.
int SampleRateCode(uint32_t rate) {
  static const uint32_t kTable[] = {0,     0,     0,     0,     8000,  16000,
                                    22050, 24000, 32000, 44100, 48000, 96000};
  for (int c = 4; c <= 11; ++c)
    if (kTable[c] == rate) return c;
  if (rate % 1000 == 0 && rate / 1000 < 256) return 12;
  if (rate < 65536) return 13;
  if (rate % 10 == 0 && rate / 10 < 65536) return 14;
  return 0;
}

// Widths without a code of their own, such as 32, give 0, so the frame leaves the width to the
// stream info.
int SampleSizeCode(unsigned bps) {
  switch (bps) {
    case 8:
      return 1;
    case 12:
      return 2;
    case 16:
      return 4;
    case 20:
      return 5;
    case 24:
      return 6;
    default:
      return 0;
  }
}

// The negative side reaches one further than the positive: -4 fits 3 bits while 4 needs 4. Zero
// still takes 1 bit.
unsigned SignedWidth(int64_t v) {  // bits for a two's complement value
  unsigned w = 1;
  while (v < -(int64_t{1} << (w - 1)) || v > (int64_t{1} << (w - 1)) - 1) ++w;
  return w;
}

void WriteResidual(BitWriter* w, const std::vector<int64_t>& residual, uint32_t blocksize,
                   unsigned order, const SubframePlan& plan) {
  // The partition order is lowered until the block splits evenly and the first partition can give
  // up the warm-up samples. A block of 1000 with order 4 asked for drops to 3, as 1000 is 8 * 125.
  unsigned p = plan.partition_order;
  while (p > 0 && ((blocksize % (1u << p)) != 0 || (blocksize >> p) < order)) --p;
  // The layout below stays the same whatever method is written here, so another value alters this
  // field alone.
  w->Put(plan.residual_method, 2);  // 0: partitioned Rice, 4-bit parameters
  w->Put(p, 4);
  size_t at = 0;
  for (uint32_t part = 0; part < (1u << p); ++part) {
    // The residual has no entries for the warm-up samples, so the first partition is shorter by
    // the predictor order. The counts add up to blocksize - order.
    const size_t count = p == 0 ? blocksize - order : (blocksize >> p) - (part == 0 ? order : 0);
    uint64_t sum = 0;
    unsigned raw_width = 1;
    for (size_t i = 0; i < count; ++i) {
      const int64_t v = residual[at + i];
      // Same sign folding as BitWriter::Rice, so the sum measures what Rice coding will really
      // write.
      sum += static_cast<uint64_t>(v >= 0 ? 2 * v : -2 * v - 1);
      raw_width = std::max(raw_width, SignedWidth(v));
    }
    // A negative plan value asks for a parameter fitted to each partition; any other is used as
    // given, and 15 forces the escape.
    int parameter = plan.rice_parameter;
    if (parameter < 0) {
      // The parameter becomes the whole part of log2 of the mean, so a mean of 10 gives 3. It
      // stops at 14 because 15 marks the escape. An empty partition has mean 0 and writes just its
      // parameter.
      const uint64_t mean = count > 0 ? sum / count : 0;
      parameter = 0;
      while (parameter < 14 && (mean >> (parameter + 1)) > 0) ++parameter;
      // Escape when Rice coding would cost more than plain values.
      const uint64_t rice_cost = count * (parameter + 1) + (sum >> parameter);
      if (raw_width <= 31 && rice_cost > count * raw_width + 5) parameter = 15;
    }
    w->Put(static_cast<unsigned>(parameter), 4);
    if (parameter == 15) {
      // The width goes into a 5-bit field. The automatic choice has checked this already, so the
      // test matters when a plan forces 15.
      Require(raw_width <= 31, "residual too wide for an escape");
      w->Put(raw_width, 5);
      for (size_t i = 0; i < count; ++i) w->PutSigned(residual[at + i], raw_width);
    } else {
      for (size_t i = 0; i < count; ++i) {
        // Rice takes 32-bit values, and the cast below would otherwise change a larger residual
        // without notice. High predictor orders on wide samples can produce one.
        Require(residual[at + i] >= INT32_MIN && residual[at + i] <= INT32_MAX,
                "residual beyond 32 bits");
        w->Rice(static_cast<int32_t>(residual[at + i]), static_cast<unsigned>(parameter));
      }
    }
    at += count;
  }
}

// Writes one channel: subframe header, then the samples in the form the plan picks. Wasted low
// bits are taken off first, and everything after that, prediction included, works on the narrowed
// values in 64 bits.
void WriteSubframe(BitWriter* w, const std::vector<int32_t>& samples, unsigned frame_bps,
                   const SubframePlan& plan) {
  const auto blocksize = static_cast<uint32_t>(samples.size());
  const unsigned k = plan.wasted_bits;
  std::vector<int64_t> x(blocksize);
  for (uint32_t i = 0; i < blocksize; ++i) {
    // A set low bit would be lost in the shift, and the decoder could not give the sample back.
    Require(k == 0 || samples[i] % (int64_t{1} << k) == 0,
            "samples not multiples of the wasted bits");
    x[i] = int64_t{samples[i]} >> k;
  }
  // The plan must waste fewer bits than the frame width, since this is unsigned and has to stay at
  // least 1.
  const unsigned bps = frame_bps - k;
  unsigned type = 0;
  switch (plan.kind) {
    case SubframePlan::kConstant:
      type = 0;
      break;
    case SubframePlan::kVerbatim:
      type = 1;
      break;
    case SubframePlan::kFixed:
      // The order is part of the type: fixed order 2 is type 10, and LPC order 8 is type 39.
      type = 8 + plan.order;
      break;
    case SubframePlan::kLpc:
      type = 32 + plan.order - 1;
      break;
  }
  w->Put(0, 1);
  w->Put(type, 6);
  if (k > 0) {
    // The count is stored less one in unary after the flag: 3 wasted bits are written as 1, then
    // 001.
    w->Put(1, 1);
    w->Unary(k - 1);
  } else {
    w->Put(0, 1);
  }
  if (plan.kind == SubframePlan::kConstant) {
    // Only the first sample is stored and the rest are not compared with it. EncodeStream picks
    // this kind only for blocks whose samples are all equal.
    w->PutSigned(x.empty() ? 0 : x[0], bps);
    return;
  }
  if (plan.kind == SubframePlan::kVerbatim) {
    for (int64_t v : x) w->PutSigned(v, bps);
    return;
  }
  const unsigned order = plan.order;
  Require(order <= blocksize, "order larger than the block");
  // The predictor needs this many earlier samples before it can start, so they go in unpredicted
  // at full width.
  for (unsigned i = 0; i < order; ++i) w->PutSigned(x[i], bps);
  std::vector<int64_t> residual;
  if (plan.kind == SubframePlan::kFixed) {
    for (uint32_t i = order; i < blocksize; ++i) {
      // Order 0 keeps the sample itself. The other orders take repeated differences: order 2 on
      // 10, 12, 15 leaves 15 - 24 + 10 = 1.
      int64_t e = x[i];
      switch (order) {
        case 1:
          e = x[i] - x[i - 1];
          break;
        case 2:
          e = x[i] - 2 * x[i - 1] + x[i - 2];
          break;
        case 3:
          e = x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3];
          break;
        case 4:
          e = x[i] - 4 * x[i - 1] + 6 * x[i - 2] - 4 * x[i - 3] + x[i - 4];
          break;
        default:
          break;
      }
      residual.push_back(e);
    }
  } else {
    const unsigned precision = plan.precision;
    // The largest coefficient is 2 << shift and must stay below 2^(precision - 1), hence the limit
    // of precision - 3. Precision 5 allows shift 2 and a coefficient of 8, where shift 3 would
    // need 16 and the top is 15.
    const int shift = std::max(0, std::min(plan.shift, static_cast<int>(precision) - 3));
    // A second-difference predictor on the nearest taps, small values on the far ones.
    std::vector<int64_t> q(order, 0);
    const int64_t unit = int64_t{1} << shift;
    // Written without a check on the order, so an LPC plan needs an order of at least 1.
    q[0] = order >= 2 ? 2 * unit : unit;
    if (order >= 2) q[1] = -unit;
    uint32_t seed = plan.lpc_seed;
    for (unsigned j = 2; j < order; ++j) {
      // A small generator seeded by the plan gives the far taps values from -2 to 2, so a given
      // seed always yields the same coefficients.
      seed = seed * 1103515245u + 12345u;
      q[j] = static_cast<int64_t>((seed >> 16) % 5) - 2;
    }
    const int64_t limit = (int64_t{1} << (precision - 1)) - 1;
    for (int64_t c : q) Require(c >= -limit - 1 && c <= limit, "coefficient beyond its precision");
    // Stored less one in 4 bits, so the precision runs from 1 to 16.
    w->Put(precision - 1, 4);
    w->PutSigned(shift, 5);
    for (int64_t c : q) w->PutSigned(c, precision);
    for (uint32_t i = order; i < blocksize; ++i) {
      int64_t sum = 0;
      // The first coefficient goes with the nearest earlier sample. With shift 2, coefficients 8
      // and -4 on 10, 12 give 96 - 40 = 56, shifted to 14, so a sample of 15 leaves 1. The shift
      // is applied to the whole sum, not to each product, as the rounding would differ.
      for (unsigned j = 0; j < order; ++j) sum += q[j] * x[i - 1 - j];
      residual.push_back(x[i] - (sum >> shift));
    }
  }
  WriteResidual(w, residual, blocksize, order, plan);
}

}  // namespace

// Plan fields that are negative or empty are derived from the audio; set ones are written as they
// stand, which lets a test build headers that contradict their contents.
Bytes EncodeFrame(const FramePlan& plan) {
  const auto channels = static_cast<unsigned>(plan.channels.size());
  Require(channels >= 1, "a frame needs a channel");
  const auto blocksize = static_cast<uint32_t>(plan.channels[0].size());
  BitWriter w;
  w.Put(0x3FFE, 14);
  w.Put(plan.reserved_after_sync, 2);
  const int bs_code =
      plan.blocksize_code >= 0 ? plan.blocksize_code : BlocksizeCode(blocksize, plan.variable);
  const int sr_code =
      plan.sample_rate_code >= 0 ? plan.sample_rate_code : SampleRateCode(plan.sample_rate);
  const int ss_code =
      plan.sample_size_code >= 0 ? plan.sample_size_code : SampleSizeCode(plan.bits_per_sample);
  w.Put(static_cast<unsigned>(bs_code), 4);
  w.Put(static_cast<unsigned>(sr_code), 4);
  // An override changes this field only. The channels are still written one by one, each at the
  // plan's bits_per_sample.
  w.Put(plan.channel_field >= 0 ? static_cast<unsigned>(plan.channel_field) : channels - 1, 4);
  w.Put(static_cast<unsigned>(ss_code), 3);
  w.Put(plan.reserved_after_size ? 1 : 0, 1);
  if (plan.raw_number.empty())
    w.Utf8(plan.coded_number);
  else
    w.AppendBytes(plan.raw_number);
  // These extra fields follow the code actually written, overrides included, and keep this order:
  // block size, then rate. The size is stored less one, so 256 still fits in 8 bits.
  if (bs_code == 6) w.Put(blocksize - 1, 8);
  if (bs_code == 7) w.Put(blocksize - 1, 16);
  if (sr_code == 12) w.Put(plan.sample_rate / 1000, 8);
  if (sr_code == 13) w.Put(plan.sample_rate, 16);
  if (sr_code == 14) w.Put(plan.sample_rate / 10, 16);
  // Must be taken before the checksum itself is appended. The fixed fields make 32 bits and the
  // rest are whole bytes, so no half-filled byte is covered.
  uint8_t crc8 = ReferenceCrc8(w.bytes().data(), w.bytes().size());
  // XOR with a nonzero constant always gives a wrong value. The frame checksum is computed later
  // over the altered byte, so it still matches and only the header check fails.
  if (plan.corrupt_crc8) crc8 ^= 0x5A;
  w.Put(crc8, 8);
  // Raw value and width pairs replace the subframes altogether: the channel loop below runs only
  // when there are none.
  for (const auto& field : plan.raw_subframes) w.Put(field.first, field.second);
  for (unsigned c = 0; c < channels && plan.raw_subframes.empty(); ++c) {
    // No plan means defaults and a single plan serves every channel. Otherwise there must be one
    // for each channel, as the index is not checked.
    const SubframePlan& sub = plan.subframes.empty()       ? SubframePlan{}
                              : plan.subframes.size() == 1 ? plan.subframes[0]
                                                           : plan.subframes[c];
    WriteSubframe(&w, plan.channels[c], plan.bits_per_sample, sub);
  }
  // Subframes can end in the middle of a byte, while the checksum covers whole bytes and must
  // itself start on one.
  w.AlignWithZeros();
  uint16_t crc16 = ReferenceCrc16(w.bytes().data(), w.bytes().size());
  if (plan.corrupt_crc16) crc16 ^= 0x1234;
  w.Put(crc16, 16);
  return w.bytes();
}

// --- Metadata --------------------------------------------------------------------------------

Bytes StreamInfoBody(const StreamInfoFields& f) {
  BitWriter w;
  w.Put(f.min_blocksize, 16);
  w.Put(f.max_blocksize, 16);
  w.Put(f.min_framesize, 24);
  w.Put(f.max_framesize, 24);
  // Rate, channels, width and total fill exactly 64 bits, so the digest starts on a byte and the
  // body is 34 bytes long. Channels and width are stored less one: stereo at 16 bits goes in as 1
  // and 15.
  w.Put(f.sample_rate, 18);
  w.Put(f.channels - 1, 5);
  w.Put(f.bits_per_sample - 1, 5);
  w.Put(f.total_samples, 36);
  for (uint8_t b : f.md5) w.Put(b, 8);
  return w.bytes();
}

namespace {
// Vorbis comments store their lengths low byte first, unlike the big-endian fields of BitWriter:
// 258 becomes 02 01 00 00.
void PutLittleEndian32(Bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

Bytes VorbisCommentBody(const std::string& vendor, const std::vector<std::string>& comments) {
  Bytes out;
  PutLittleEndian32(&out, static_cast<uint32_t>(vendor.size()));
  out.insert(out.end(), vendor.begin(), vendor.end());
  PutLittleEndian32(&out, static_cast<uint32_t>(comments.size()));
  for (const std::string& c : comments) {
    // Lengths count bytes and no terminator is written, so a comment may be empty or hold a zero
    // byte.
    PutLittleEndian32(&out, static_cast<uint32_t>(c.size()));
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

// Text fields are padded with zeros or cut to their fixed size, 128 bytes for the catalog and 12
// for the ISRC. The fixed part takes 396 bytes, each track 36 and each index 12. Track and index
// counts are single bytes, so at most 255 of each can be stated.
Bytes CueSheetBody(const std::string& catalog, uint64_t lead_in, bool is_cd,
                   const std::vector<CueTrack>& tracks) {
  BitWriter w;
  for (size_t i = 0; i < 128; ++i)
    w.Put(i < catalog.size() ? static_cast<uint8_t>(catalog[i]) : 0, 8);
  w.Put(lead_in, 64);
  w.Put(is_cd ? 1 : 0, 1);
  w.Put(0, 7);
  for (int i = 0; i < 258; ++i) w.Put(0, 8);
  w.Put(tracks.size(), 8);
  for (const CueTrack& t : tracks) {
    w.Put(t.offset, 64);
    w.Put(t.number, 8);
    for (size_t i = 0; i < 12; ++i)
      w.Put(i < t.isrc.size() ? static_cast<uint8_t>(t.isrc[i]) : 0, 8);
    w.Put(t.data_track ? 1 : 0, 1);
    w.Put(t.pre_emphasis ? 1 : 0, 1);
    w.Put(0, 6);
    for (int i = 0; i < 13; ++i) w.Put(0, 8);
    w.Put(t.indices.size(), 8);
    for (const auto& index : t.indices) {
      w.Put(index.first, 64);
      w.Put(index.second, 8);
      w.Put(0, 24);
    }
  }
  return w.bytes();
}

// Points are written in the order given, 18 bytes each, with no sorting or check for duplicates.
Bytes SeekTableBody(const std::vector<SeekPointFields>& points) {
  BitWriter w;
  for (const SeekPointFields& p : points) {
    w.Put(p.sample_number, 64);
    w.Put(p.stream_offset, 64);
    w.Put(p.frame_samples, 16);
  }
  return w.bytes();
}

// A declared length of 0 or more goes into the header in place of the real one, while the whole
// body is still appended, so a test can make the two disagree.
void AppendBlock(Bytes* out, uint32_t type, const Bytes& body, bool last, int declared_length) {
  const uint32_t length = declared_length >= 0 ? static_cast<uint32_t>(declared_length)
                                               : static_cast<uint32_t>(body.size());
  out->push_back(static_cast<uint8_t>((last ? 0x80 : 0) | (type & 0x7F)));
  out->push_back(static_cast<uint8_t>(length >> 16));
  out->push_back(static_cast<uint8_t>(length >> 8));
  out->push_back(static_cast<uint8_t>(length));
  out->insert(out->end(), body.begin(), body.end());
}

Bytes Id3Tag(uint32_t size, uint8_t fill) {
  Bytes out = {'I', 'D', '3', 4, 0, 0};
  // The size is split into 7-bit groups with the top bit of each byte clear: 300 is 2 * 128 + 44,
  // stored as 00 00 02 2C. It leaves out the 10 header bytes.
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>((size >> (7 * i)) & 0x7F));
  out.insert(out.end(), size, fill);
  return out;
}

// --- Audio -----------------------------------------------------------------------------------

Channels MakeAudio(unsigned channels, unsigned samples, unsigned bits_per_sample, Signal signal,
                   uint32_t seed, unsigned wasted_bits) {
  Channels audio(channels, std::vector<int32_t>(samples, 0));
  // The signal is made in the narrower range and shifted up at the end, so its low bits are zero
  // as WriteSubframe demands. At 16 bits with 4 wasted, values run from -2048 to 2047 before the
  // shift.
  const unsigned value_bits = bits_per_sample - wasted_bits;
  const double peak = std::ldexp(1.0, static_cast<int>(value_bits) - 1) - 1.0;
  const int64_t low = -(int64_t{1} << (value_bits - 1)),
                high = (int64_t{1} << (value_bits - 1)) - 1;
  // The state runs on from one channel to the next, so their noise differs.
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  for (unsigned c = 0; c < channels; ++c) {
    const double f1 = 0.01 + 0.003 * c, f2 = 0.047 + 0.001 * c;
    for (unsigned i = 0; i < samples; ++i) {
      int64_t v = 0;
      switch (signal) {
        case Signal::kSmooth: {
          // The amplitudes add up to 0.85 and the noise to 0.01 more, so the wave stays clear of
          // the limits.
          const double s = 0.55 * std::sin(f1 * i) + 0.3 * std::sin(f2 * i + c);
          const double noise = (static_cast<double>(next() >> 8) / 16777216.0 - 0.5) * 0.02;
          v = static_cast<int64_t>(std::floor((s + noise) * peak));
          break;
        }
        case Signal::kNoise:
          // The span includes both ends, hence the + 1, so the extreme sample values can occur as
          // well.
          v = low + static_cast<int64_t>((uint64_t{next()} << 16 ^ next()) %
                                         static_cast<uint64_t>(high - low + 1));
          break;
        case Signal::kSilence:
          v = 0;
          break;
        case Signal::kSquare:
          // Flips between the extremes every 37 samples, starting low, which gives the predictors
          // the largest possible jumps.
          v = ((i / 37) % 2) ? high : low;
          break;
      }
      v = std::clamp(v, low, high);
      // Shifted as unsigned because the value may be negative: -3 with 4 wasted bits becomes -48.
      audio[c][i] = static_cast<int32_t>(static_cast<uint32_t>(v) << wasted_bits);
    }
  }
  return audio;
}

// Hashes the samples interleaved by channel, low byte first, in whole bytes: 12-bit audio takes 2
// bytes a sample and 20-bit takes 3. Every channel must be as long as the first.
std::array<uint8_t, 16> AudioMd5(const Channels& audio, unsigned bits_per_sample) {
  const unsigned bytes = (bits_per_sample + 7) / 8;
  Bytes packed;
  const size_t samples = audio.empty() ? 0 : audio[0].size();
  for (size_t i = 0; i < samples; ++i)
    for (const auto& channel : audio)
      for (unsigned b = 0; b < bytes; ++b)
        packed.push_back(static_cast<uint8_t>(static_cast<uint32_t>(channel[i]) >> (8 * b)));
  Md5Context ctx;
  Md5Context::Init(&ctx);
  Md5Context::Update(&ctx, packed.data(), packed.size());
  std::array<uint8_t, 16> digest{};
  Md5Context::Final(digest.data(), &ctx);
  return digest;
}

// Needs at least one channel, a nonempty signal, a nonzero block size and at least one entry in
// options.plans.
EncodedStream EncodeStream(const Channels& audio, unsigned bits_per_sample,
                           const StreamOptions& options) {
  EncodedStream out;
  const auto total = static_cast<uint32_t>(audio[0].size());
  // Frame sizes.
  std::vector<uint32_t> sizes;
  for (uint32_t at = 0, k = 0; at < total; ++k) {
    uint32_t size = options.blocksize;
    if (options.variable_blocksize) {
      static const double kScale[] = {1.0, 0.37, 0.81, 0.13};
      // Cycles through four sizes: 4096 gives 4096, 1515, 3317 and 532. At least 1 is kept so the
      // loop always moves on.
      size = std::max<uint32_t>(1, static_cast<uint32_t>(options.blocksize * kScale[k % 4]));
    }
    size = std::min(size, total - at);
    sizes.push_back(size);
    at += size;
  }
  // Frames.
  Bytes frames;
  uint64_t first = 0;
  size_t plan_index = 0;
  uint32_t min_frame = UINT32_MAX, max_frame = 0;
  for (size_t f = 0; f < sizes.size(); ++f) {
    FramePlan plan;
    plan.bits_per_sample = bits_per_sample;
    plan.sample_rate = options.sample_rate;
    plan.variable = options.variable_blocksize;
    // Variable streams number a frame by its first sample, fixed ones by its index. The third
    // frame at block size 4096 is thus 5611 (4096 + 1515) or 2.
    plan.coded_number = options.variable_blocksize ? first : f;
    for (const auto& channel : audio)
      plan.channels.emplace_back(channel.begin() + static_cast<ptrdiff_t>(first),
                                 channel.begin() + static_cast<ptrdiff_t>(first + sizes[f]));
    // The last frame of a fixed-size stream may be shorter: it carries its size explicitly.
    if (!options.variable_blocksize && sizes[f] != options.blocksize)
      plan.blocksize_code = sizes[f] <= 256 ? 6 : 7;
    for (size_t c = 0; c < audio.size(); ++c) {
      // The index runs on across channels and frames. Three plans on stereo give the first frame
      // plans 0 and 1, the second 2 and 0.
      SubframePlan sub = options.plans[plan_index++ % options.plans.size()];
      if (sub.kind == SubframePlan::kFixed || sub.kind == SubframePlan::kLpc) {
        // A short block cannot supply the warm-up samples, and WriteSubframe would throw.
        if (sub.order > sizes[f]) sub.kind = SubframePlan::kVerbatim;
      }
      if (sub.kind == SubframePlan::kConstant) {
        const auto& ch = plan.channels[c];
        if (std::any_of(ch.begin(), ch.end(), [&](int32_t v) { return v != ch[0]; }))
          sub.kind = SubframePlan::kVerbatim;
      }
      plan.subframes.push_back(sub);
    }
    // Counted from the first frame for now, which is what the seek table stores.
    out.frame_offsets.push_back(frames.size());
    out.frame_first_samples.push_back(first);
    out.frame_sizes.push_back(sizes[f]);
    const Bytes frame = EncodeFrame(plan);
    min_frame = std::min<uint32_t>(min_frame, static_cast<uint32_t>(frame.size()));
    max_frame = std::max<uint32_t>(max_frame, static_cast<uint32_t>(frame.size()));
    frames.insert(frames.end(), frame.begin(), frame.end());
    first += sizes[f];
  }
  // Header and metadata.
  Bytes& bytes = out.bytes;
  if (options.id3) {
    const Bytes tag = Id3Tag(300, 'I');
    bytes.insert(bytes.end(), tag.begin(), tag.end());
  }
  // With no blocks to write the marker is left out too, and the stream starts straight with frames
  // or the ID3 tag.
  if (options.with_streaminfo || !options.extra_blocks.empty() || options.seek_table) {
    bytes.insert(bytes.end(), {'f', 'L', 'a', 'C'});
    std::vector<std::pair<uint32_t, Bytes>> blocks;
    if (options.with_streaminfo) {
      StreamInfoFields si;
      uint32_t min_bs = *std::min_element(sizes.begin(), sizes.end());
      uint32_t max_bs = *std::max_element(sizes.begin(), sizes.end());
      // A short last frame must not pull the minimum down: 10000 samples in blocks of 4096 end
      // with 1808, yet both fields say 4096.
      if (!options.variable_blocksize) min_bs = max_bs = options.blocksize;
      si.min_blocksize = min_bs;
      si.max_blocksize = max_bs;
      if (options.store_frame_sizes) {
        si.min_framesize = min_frame;
        si.max_framesize = max_frame;
      }
      si.sample_rate = options.sample_rate;
      si.channels = static_cast<uint32_t>(audio.size());
      si.bits_per_sample = bits_per_sample;
      si.total_samples = options.store_total ? total : 0;
      if (options.store_md5) si.md5 = AudioMd5(audio, bits_per_sample);
      blocks.emplace_back(0, StreamInfoBody(si));
    }
    if (options.seek_table) {
      std::vector<SeekPointFields> points;
      // Lists every second frame, then closes with a placeholder point, which the format marks by
      // an all-ones sample number.
      for (size_t f = 0; f < sizes.size(); f += 2)
        points.push_back({out.frame_first_samples[f], out.frame_offsets[f], sizes[f]});
      points.push_back({UINT64_MAX, 0, 0});
      blocks.emplace_back(3, SeekTableBody(points));
    }
    for (const auto& block : options.extra_blocks) blocks.push_back(block);
    for (size_t i = 0; i < blocks.size(); ++i)
      AppendBlock(&bytes, blocks[i].first, blocks[i].second, i + 1 == blocks.size());
  }
  out.first_frame_offset = bytes.size();
  // Turns the offsets into positions in the whole stream. This has to follow the seek table, which
  // needs the relative ones, and precede the append below, while bytes still ends at the first
  // frame.
  for (size_t& offset : out.frame_offsets) offset += bytes.size();
  bytes.insert(bytes.end(), frames.begin(), frames.end());
  return out;
}

// --- Decoding --------------------------------------------------------------------------------

namespace {

// Borrows the input and the result, which both outlive it in DecodeStream; position is how far the
// decoder has read.
struct DecodeContext {
  const Bytes* input;
  size_t position = 0;
  DecodeOptions options;
  DecodeResult* result;
};

StreamDecoderReadStatus ReadFromVector(const StreamDecoder*, uint8_t buffer[], size_t* bytes,
                                       void* client_data) {
  auto* ctx = static_cast<DecodeContext*>(client_data);
  const size_t left = ctx->input->size() - ctx->position;
  if (left == 0) {
    *bytes = 0;
    return PLOVEN__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  // The chunk limit hands out less than the decoder asks for, so its fields fall across read
  // boundaries. The end is reported only by a later call that finds nothing left.
  const size_t n = std::min({*bytes, left, ctx->options.chunk});
  std::memcpy(buffer, ctx->input->data() + ctx->position, n);
  ctx->position += n;
  *bytes = n;
  return PLOVEN__STREAM_DECODER_READ_STATUS_CONTINUE;
}

StreamDecoderWriteStatus CollectFrame(const StreamDecoder*, const PlovenFrame* frame,
                                      const int32_t* const buffer[], void* client_data) {
  auto* ctx = static_cast<DecodeContext*>(client_data);
  DecodeResult& r = *ctx->result;
  // Compared with the number of frames already kept: 2 aborts on the third frame, which is not
  // recorded. A negative value matches no count.
  if (ctx->options.abort_on_frame == static_cast<int>(r.frames.size()))
    return PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT;
  FrameSeen seen{
      frame->header.number.sample_number, frame->header.blocksize,   frame->header.channels,
      frame->header.bits_per_sample,      frame->header.sample_rate, {}};
  for (uint32_t c = 0; c < frame->header.channels; ++c)
    seen.subframe_types.push_back(frame->subframes[c].type);
  r.frames.push_back(seen);
  // The first frame fixes the channel count. Extra channels in later frames are dropped, and
  // missing ones leave their vectors shorter.
  if (r.audio.empty()) r.audio.resize(frame->header.channels);
  for (uint32_t c = 0; c < frame->header.channels && c < r.audio.size(); ++c)
    r.audio[c].insert(r.audio[c].end(), buffer[c], buffer[c] + frame->header.blocksize);
  return PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void CollectMetadata(const StreamDecoder*, const StreamMetadata* m, void* client_data) {
  auto* ctx = static_cast<DecodeContext*>(client_data);
  MetadataSeen seen;
  seen.type = m->type;
  seen.is_last = m->is_last;
  seen.length = m->length;
  switch (m->type) {
    case PLOVEN__METADATA_TYPE_STREAMINFO:
      seen.stream_info = m->data.stream_info;
      break;
    case PLOVEN__METADATA_TYPE_PADDING:
      break;
    case PLOVEN__METADATA_TYPE_APPLICATION:
      seen.application_id.assign(m->data.application.id, m->data.application.id + 4);
      // The block length includes the 4 id bytes, so the payload is what remains beyond them.
      if (m->length > 4)
        seen.data.assign(m->data.application.data, m->data.application.data + m->length - 4);
      break;
    case PLOVEN__METADATA_TYPE_SEEKTABLE:
      for (uint32_t i = 0; i < m->data.seek_table.num_points; ++i) {
        const auto& p = m->data.seek_table.points[i];
        seen.seek_points.push_back({p.sample_number, p.stream_offset, p.frame_samples});
      }
      break;
    case PLOVEN__METADATA_TYPE_VORBIS_COMMENT: {
      const auto& vc = m->data.vorbis_comment;
      // Taken by length rather than up to a terminator, so zero bytes inside the text are kept.
      seen.vendor.assign(reinterpret_cast<const char*>(vc.vendor_string.entry),
                         vc.vendor_string.length);
      for (uint32_t i = 0; i < vc.num_comments; ++i)
        seen.comments.emplace_back(reinterpret_cast<const char*>(vc.comments[i].entry),
                                   vc.comments[i].length);
      break;
    }
    case PLOVEN__METADATA_TYPE_CUESHEET: {
      const auto& cs = m->data.cue_sheet;
      seen.catalog = cs.media_catalog_number;
      seen.lead_in = cs.lead_in;
      seen.is_cd = cs.is_cd;
      for (uint32_t i = 0; i < cs.num_tracks; ++i) {
        const auto& t = cs.tracks[i];
        CueTrack track{t.offset, t.number, t.isrc, t.type != 0, t.pre_emphasis != 0, {}};
        for (uint32_t j = 0; j < t.num_indices; ++j)
          track.indices.emplace_back(t.indices[j].offset, t.indices[j].number);
        seen.tracks.push_back(track);
      }
      break;
    }
    default:
      // Types without a case of their own keep their raw payload for comparison.
      if (m->length > 0) seen.data.assign(m->data.unknown.data, m->data.unknown.data + m->length);
      break;
  }
  ctx->result->metadata.push_back(seen);
}

// Errors are only noted, in order of arrival, and the decoder goes on by its own rules.
void CollectError(const StreamDecoder*, StreamDecoderErrorStatus status, void* client_data) {
  static_cast<DecodeContext*>(client_data)->result->errors.push_back(status);
}

}  // namespace

DecodeResult DecodeStream(const Bytes& bytes, const DecodeOptions& options) {
  DecodeResult result;
  DecodeContext ctx{&bytes, 0, options, &result};
  StreamDecoder* decoder = StreamDecoder::New();
  Require(decoder != nullptr, "decoder allocation");
  StreamDecoder::SetReadCallback(decoder, ReadFromVector);
  StreamDecoder::SetWriteCallback(decoder, CollectFrame);
  StreamDecoder::SetMetadataCallback(decoder, CollectMetadata);
  StreamDecoder::SetErrorReportCallback(decoder, CollectError);
  StreamDecoder::SetClientData(decoder, &ctx);
  if (options.respond_all)
    for (uint32_t t = 0; t < 127; ++t) StreamDecoder::SetMetadataRespond(decoder, t);
  // The callbacks and client data have to be in place before Init. If it fails, nothing is decoded
  // and the state read below tells why.
  if (StreamDecoder::Init(decoder) == PLOVEN__STREAM_DECODER_SEARCH_FOR_METADATA) {
    result.ok = StreamDecoder::ProcessUntilEndOfStream(decoder);
  }
  // Has to be read before Delete, which ends the decoder's life.
  result.state = StreamDecoder::GetState(decoder);
  StreamDecoder::Delete(decoder);
  return result;
}

}  // namespace ploven_test
