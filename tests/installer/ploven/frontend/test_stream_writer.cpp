/*
 * Turns sample arrays into complete encoded streams, and builds from the same samples the WAVE,
 * AIFF and raw bytes to compare with decoder output. WriteStream writes the metadata, then cuts
 * the channels into blocks; each block becomes a frame whose channels go through PutSubframe and,
 * when predicted, PutResidual and PutPartition. One BitWriter carries the whole stream, so the
 * order of the writes is the layout. The first channel sets the sample count, and the others must
 * be as long. The remaining functions make test signals, metadata bodies and files.
 */
#include "installer/ploven/frontend/test_stream_writer.h"

#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "installer/ploven/codec/stream_bits.h"
#include "installer/ploven/frontend/test_md5.h"

namespace ploven_test {

namespace {

// A width outside these cases throws, so WriteStream fails at the first frame that would declare
// one.
unsigned SampleSizeCode(unsigned bps) {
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
  }
  throw std::invalid_argument("sample size without a code");
}

// Extrapolates x[n] from the samples just before it, so n must be at least order. With order 2,
// samples 10 and 13 predict 2 * 13 - 10 = 16.
int64_t FixedPrediction(const int32_t* x, size_t n, unsigned order) {
  switch (order) {
    case 0:
      return 0;
    case 1:
      return x[n - 1];
    case 2:
      return 2ll * x[n - 1] - x[n - 2];
    case 3:
      return 3ll * x[n - 1] - 3ll * x[n - 2] + x[n - 3];
    default:
      return 4ll * x[n - 1] - 6ll * x[n - 2] + 4ll * x[n - 3] - x[n - 4];
  }
}

// Smallest two's complement width that holds v: 0 and -1 take 1 bit, 1 takes 2, -128 takes 8 and
// 128 takes 9.
unsigned SignedWidth(int64_t v) {
  unsigned w = 1;
  while (v < -(1ll << (w - 1)) || v > (1ll << (w - 1)) - 1) ++w;
  return w;
}

void PutPartition(BitWriter& w, const std::vector<int64_t>& residual);

// Lowers the partition order until the block splits evenly and the first partition has room for
// the warm-up samples. A block of 1152 with order 8 asked for drops to 7, giving 128 partitions of
// 9 samples.
void PutResidual(BitWriter& w, const std::vector<int64_t>& residual, size_t block_size,
                 unsigned order, unsigned partition_order) {
  unsigned p = partition_order;
  while (p > 0 && ((block_size & ((size_t{1} << p) - 1)) != 0 || (block_size >> p) < order)) --p;
  w.Put(0, 2);  // partitioned Rice, 4-bit parameters
  w.Put(p, 4);
  size_t at = 0;
  for (size_t partition = 0; partition < (size_t{1} << p); ++partition) {
    // Warm-up samples count towards the first partition but have no residual, so it is shorter by
    // order and the counts add up to residual.size().
    const size_t count = (block_size >> p) - (partition == 0 ? order : 0);
    PutPartition(w, std::vector<int64_t>(residual.begin() + at, residual.begin() + at + count));
    at += count;
  }
}

// Costs each Rice parameter from 0 to 14 and a raw form, then writes the cheapest; ties go to the
// smaller parameter, and to Rice over raw. For a lone residual of 1000, parameters 10 and 11 both
// cost 12 bits, so 10 is used, against 16 bits for raw.
void PutPartition(BitWriter& w, const std::vector<int64_t>& residual) {
  uint64_t best_bits = std::numeric_limits<uint64_t>::max();
  unsigned best_k = 0;
  for (unsigned k = 0; k < 15; ++k) {
    uint64_t bits = 0;
    for (int64_t r : residual) {
      // Folds signed values into unsigned ones, small magnitudes first: 0, -1, 1, -2 become 0, 1,
      // 2, 3.
      const uint64_t u =
          r >= 0 ? static_cast<uint64_t>(r) << 1 : (static_cast<uint64_t>(-r) << 1) - 1;
      bits += 1 + k + (u >> k);
    }
    if (bits < best_bits) {
      best_bits = bits;
      best_k = k;
    }
  }
  unsigned width = 1;
  for (int64_t r : residual) width = std::max(width, SignedWidth(r));
  // The 4-bit parameter field is in both forms, so neither cost counts it; the 5 is the raw form's
  // width field, which can hold at most 31.
  const uint64_t escape_bits = 5 + static_cast<uint64_t>(width) * residual.size();
  if (escape_bits < best_bits && width <= 31) {
    w.Put(15, 4);
    w.Put(width, 5);
    for (int64_t r : residual) w.PutSigned(r, width);
    return;
  }
  w.Put(best_k, 4);
  for (int64_t r : residual) {
    const uint64_t u =
        r >= 0 ? static_cast<uint64_t>(r) << 1 : (static_cast<uint64_t>(-r) << 1) - 1;
    w.Unary(u >> best_k);
    if (best_k > 0) w.Put(u & ((1ull << best_k) - 1), best_k);
  }
}

// Tries the constant form, then fixed prediction, then verbatim. A block no longer than
// fixed_order leaves nothing to predict and falls through to verbatim.
void PutSubframe(BitWriter& w, const int32_t* x, size_t n, unsigned bps, const StreamOptions& o) {
  bool constant = o.use_constant;
  for (size_t i = 1; i < n && constant; ++i) constant = x[i] == x[0];
  if (constant) {
    w.Put(0, 1);
    w.Put(0, 6);
    w.Put(0, 1);
    w.PutSigned(x[0], bps);
    return;
  }
  if (o.kind == SubframeKind::kFixed && n > o.fixed_order) {
    w.Put(0, 1);
    w.Put(8 + o.fixed_order, 6);
    w.Put(0, 1);
    for (unsigned i = 0; i < o.fixed_order; ++i) w.PutSigned(x[i], bps);
    std::vector<int64_t> residual;
    for (size_t i = o.fixed_order; i < n; ++i)
      residual.push_back(x[i] - FixedPrediction(x, i, o.fixed_order));
    PutResidual(w, residual, n, o.fixed_order, o.partition_order);
    return;
  }
  w.Put(0, 1);
  w.Put(1, 6);
  w.Put(0, 1);
  for (size_t i = 0; i < n; ++i) w.PutSigned(x[i], bps);
}

void PutU32Le(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Testing i-- > 0 ends the countdown at zero without using a wrapped unsigned index. The value 18
// in 4 bytes becomes 00 00 00 12 in hex.
void PutBe(std::vector<uint8_t>& out, uint64_t v, unsigned bytes) {
  for (unsigned i = bytes; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutLe(std::vector<uint8_t>& out, uint64_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

size_t SampleCount(const Channels& channels) { return channels.empty() ? 0 : channels[0].size(); }

}  // namespace

std::vector<uint8_t> Md5Input(const Channels& channels, unsigned bps) {
  std::vector<uint8_t> out;
  const unsigned bytes = (bps + 7) / 8;
  for (size_t i = 0; i < SampleCount(channels); ++i) {
    // The cast keeps the two's complement bits, so -1 at 24 bits gives FF FF FF.
    for (const auto& ch : channels) PutLe(out, static_cast<uint32_t>(ch[i]), bytes);
  }
  return out;
}

Stream WriteStream(const Channels& channels, const StreamOptions& o) {
  Stream stream;
  BitWriter w;
  const size_t total = SampleCount(channels);
  w.Put('f', 8);
  w.Put('L', 8);
  w.Put('a', 8);
  w.Put('C', 8);
  // The last-block flag belongs here only when no extra block follows. The body is 34 bytes: 4 of
  // block sizes, 6 of frame sizes, 8 for the packed rate, channel, width and total fields, and 16
  // of digest.
  w.Put(o.extra_blocks.empty() ? 1 : 0, 1);
  w.Put(0, 7);
  w.Put(34, 24);
  w.Put(o.blocksize, 16);
  w.Put(o.blocksize, 16);
  w.Put(0, 24);
  w.Put(0, 24);
  w.Put(o.streaminfo_sample_rate.value_or(o.sample_rate), 18);
  w.Put(o.streaminfo_channels.value_or(static_cast<unsigned>(channels.size())) - 1, 5);
  w.Put(o.bps - 1, 5);
  w.Put(o.streaminfo_total_samples.value_or(total), 36);
  const std::array<uint8_t, 16> digest = o.md5.value_or(Md5(Md5Input(channels, o.bps)));
  for (uint8_t b : digest) w.Put(b, 8);
  for (size_t i = 0; i < o.extra_blocks.size(); ++i) {
    const auto& [type, body] = o.extra_blocks[i];
    w.Put(i + 1 == o.extra_blocks.size() ? 1 : 0, 1);
    w.Put(type, 7);
    w.Put(body.size(), 24);
    for (uint8_t b : body) w.Put(b, 8);
  }

  // An override changes both the width code in the frame header and the width the samples are
  // written with; STREAMINFO and the MD5 input keep o.bps.
  const unsigned frame_bps = o.frame_bps.value_or(o.bps);
  uint64_t frame_number = 0;
  for (size_t start = 0; start < total; start += o.blocksize, ++frame_number) {
    // The last block takes what is left: 2500 samples at 1152 make blocks of 1152, 1152 and 196.
    const size_t n = std::min<size_t>(o.blocksize, total - start);
    // The writer is byte-aligned here, because metadata blocks are whole bytes and a frame ends
    // with zero padding and a 16-bit checksum.
    const size_t frame_start = w.bytes().size();
    stream.frame_offsets.push_back(frame_start);
    w.Put(0x3FFE, 14);
    w.Put(0, 2);
    w.Put(7, 4);  // block size minus 1 in 16 bits after the number
    w.Put(0, 4);  // sample rate from STREAMINFO
    w.Put(channels.size() - 1, 4);
    w.Put(SampleSizeCode(frame_bps), 3);
    w.Put(0, 1);
    w.Utf8(frame_number);
    w.Put(n - 1, 16);
    // Covers the header from the sync code to the block size; the argument is computed before Put
    // appends the checksum itself.
    w.Put(ReferenceCrc8(w.bytes().data() + frame_start, w.bytes().size() - frame_start), 8);
    for (const auto& ch : channels) PutSubframe(w, ch.data() + start, n, frame_bps, o);
    w.AlignWithZeros();
    // Covers the whole frame so far, including the CRC-8, and relies on the padding above to
    // complete the last byte.
    w.Put(ReferenceCrc16(w.bytes().data() + frame_start, w.bytes().size() - frame_start), 16);
  }
  stream.bytes = w.bytes();
  return stream;
}

std::vector<uint8_t> ExpectedWave(const Channels& channels, unsigned bps, unsigned sample_rate) {
  const unsigned bytes = (bps + 7) / 8;
  const uint32_t data_size = static_cast<uint32_t>(SampleCount(channels) * channels.size() * bytes);
  const uint32_t padded = data_size + (data_size & 1);
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  // The 36 is 4 bytes of WAVE, 24 of fmt chunk and 8 of data header. One mono 24-bit sample has 3
  // data bytes and 1 of padding, so this says 40 while the data chunk's own size stays 3.
  PutU32Le(out, 36 + padded);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
  PutU32Le(out, 16);
  PutLe(out, 1, 2);
  PutLe(out, channels.size(), 2);
  PutU32Le(out, sample_rate);
  PutU32Le(out, static_cast<uint32_t>(sample_rate * channels.size() * bytes));
  PutLe(out, channels.size() * bytes, 2);
  PutLe(out, bps, 2);
  for (char c : std::string("data")) out.push_back(static_cast<uint8_t>(c));
  PutU32Le(out, data_size);
  for (size_t i = 0; i < SampleCount(channels); ++i) {
    for (const auto& ch : channels) {
      const int32_t v = ch[i];
      PutLe(out, static_cast<uint32_t>(bps == 8 ? v + 128 : v), bytes);
    }
  }
  if (data_size & 1) out.push_back(0);
  return out;
}

std::vector<uint8_t> ExpectedAiff(const Channels& channels, unsigned bps, unsigned sample_rate) {
  const unsigned bytes = (bps + 7) / 8;
  const uint32_t data_size = static_cast<uint32_t>(SampleCount(channels) * channels.size() * bytes);
  const uint32_t padded = data_size + (data_size & 1);
  std::vector<uint8_t> out = {'F', 'O', 'R', 'M'};
  // The 46 is 4 bytes of AIFF, 26 of COMM chunk, and 16 for the SSND header with its two zero
  // fields.
  PutBe(out, 46 + padded, 4);
  for (char c : std::string("AIFFCOMM")) out.push_back(static_cast<uint8_t>(c));
  PutBe(out, 18, 4);
  PutBe(out, channels.size(), 2);
  PutBe(out, SampleCount(channels), 4);
  PutBe(out, bps, 2);
  // 80-bit extended: biased exponent, then the 64-bit mantissa with its top bit set.
  unsigned log2 = 31;
  while (((sample_rate >> log2) & 1) == 0) --log2;
  // log2 is now the position of the rate's top set bit, so the rate must not be zero. For 44100 it
  // is 15, giving the exponent 400E in hex and a mantissa of AC 44 followed by zeros.
  PutBe(out, 16383 + log2, 2);
  PutBe(out, static_cast<uint64_t>(sample_rate) << (63 - log2), 8);
  for (char c : std::string("SSND")) out.push_back(static_cast<uint8_t>(c));
  PutBe(out, data_size + 8, 4);
  PutBe(out, 0, 4);
  PutBe(out, 0, 4);
  for (size_t i = 0; i < SampleCount(channels); ++i) {
    for (const auto& ch : channels) PutBe(out, static_cast<uint32_t>(ch[i]), bytes);
  }
  if (data_size & 1) out.push_back(0);
  return out;
}

std::vector<uint8_t> ExpectedRaw(const Channels& channels, unsigned bps, bool big_endian,
                                 bool is_unsigned) {
  const unsigned bytes = (bps + 7) / 8;
  // Moves the lowest signed value to zero: at 16 bits, -32768 becomes 0 and 0 becomes 32768.
  const int32_t offset = is_unsigned ? (1 << (bps - 1)) : 0;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < SampleCount(channels); ++i) {
    for (const auto& ch : channels) {
      const uint32_t v = static_cast<uint32_t>(ch[i] + offset);
      if (big_endian) {
        PutBe(out, v, bytes);
      } else {
        PutLe(out, v, bytes);
      }
    }
  }
  return out;
}

Channels MakeSignal(unsigned channel_count, size_t samples, unsigned bps, uint32_t seed) {
  Channels channels(channel_count, std::vector<int32_t>(samples));
  const double full = static_cast<double>((1 << (bps - 1)) - 1);
  uint32_t state = seed;
  for (unsigned c = 0; c < channel_count; ++c) {
    for (size_t i = 0; i < samples; ++i) {
      // The state runs on from one channel to the next, so their noise differs, yet a seed repeats
      // the signal. Noise stays within 0.01 and the sine within 0.6, which keeps samples to about
      // 0.61 of full scale, clear of overflow.
      state = state * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.02;
      const double v = 0.6 * std::sin(2 * M_PI * 441.0 * i / 44100.0 + c * 0.7) + noise;
      channels[c][i] = static_cast<int32_t>(std::lround(v * full));
    }
  }
  return channels;
}

Channels MakeDemoTone() {
  constexpr size_t kSamples = 44100;
  Channels channels(2, std::vector<int32_t>(kSamples));
  const double frequencies[2] = {440.0, 660.0};
  for (size_t i = 0; i < kSamples; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    // Each ramp lasts 0.05 s, or 2205 samples, and the first sample is exactly zero.
    const double fade = std::min({1.0, t / 0.05, (1.0 - t) / 0.05});
    for (int c = 0; c < 2; ++c) {
      channels[c][i] = static_cast<int32_t>(
          std::lround(12000.0 * fade * std::sin(2 * M_PI * frequencies[c] * t)));
    }
  }
  return channels;
}

StreamOptions DemoToneOptions() {
  StreamOptions options;
  options.sample_rate = 44100;
  options.bps = 16;
  options.blocksize = 4096;
  options.kind = SubframeKind::kFixed;
  options.fixed_order = 3;
  return options;
}

// The part before the first track is 396 bytes; each track then adds 36 and each of its indices
// 12. Nothing is added to the list, so a test that wants a lead-out track must pass one.
std::vector<uint8_t> CueSheetBody(const std::vector<CueTrack>& tracks) {
  std::vector<uint8_t> out(128, 0);  // media catalog number
  PutBe(out, 0, 8);                  // lead-in
  out.resize(out.size() + 259, 0);   // CD-DA flag and reserved bits
  out.push_back(static_cast<uint8_t>(tracks.size()));
  for (const auto& t : tracks) {
    PutBe(out, t.offset, 8);
    out.push_back(static_cast<uint8_t>(t.number));
    out.resize(out.size() + 12, 0);  // ISRC
    out.resize(out.size() + 14, 0);  // type, pre-emphasis and reserved bits
    out.push_back(static_cast<uint8_t>(t.indices.size()));
    for (const auto& [number, offset] : t.indices) {
      PutBe(out, offset, 8);
      out.push_back(static_cast<uint8_t>(number));
      out.resize(out.size() + 3, 0);
    }
  }
  return out;
}

// Lengths are little-endian here, unlike the big-endian cue sheet body. With no comments the body
// is 12 bytes.
std::vector<uint8_t> VorbisCommentBody(const std::vector<std::string>& comments) {
  std::vector<uint8_t> out;
  const std::string vendor = "test";
  PutU32Le(out, static_cast<uint32_t>(vendor.size()));
  out.insert(out.end(), vendor.begin(), vendor.end());
  PutU32Le(out, static_cast<uint32_t>(comments.size()));
  for (const auto& c : comments) {
    PutU32Le(out, static_cast<uint32_t>(c.size()));
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators keep whitespace bytes. A file that cannot be opened gives an empty
  // vector, just as an empty file does.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order, so tests could not compare the list without this sort.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ploven_test
