/*
 * Feeds WAVE, AIFF and headerless PCM input to the encoder. Each entry point settles a PcmLayout
 * from the header or the options, reads interleaved bytes through Input, lets ConvertSamples split
 * them into per-channel arrays, and passes those to EncodeContext::Process. WAVE and AIFF share
 * EncodeSamplePhase, while the raw reader runs the same steps itself and also takes input of
 * unknown length. The order is fixed: Create, skip and until resolved, StartEncoder, carried-over
 * samples, file samples, then padding or carry, and last FinishOk or FinishError. Sample buffers
 * are file-wide, so two encodes must not run at once.
 */
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstring>

#include "installer/ploven/decoder/file_utils.h"
#include "installer/ploven/frontend/encode.h"

using namespace ploven::codec;

namespace ploven {

namespace {

// The most frames handed to Process from the file-wide buffers in one call. It sizes both g_input
// and g_bytes, so loops that fill them must cap each portion at this value.
constexpr unsigned kPortionFrames = 2048;

// The shared sample buffers of the encode road: channel arrays and the input bytes of one
// portion.
int32_t g_input[PLOVEN__MAX_CHANNELS][kPortionFrames];
// Three bytes per sample is the widest form ConvertSamples reads, so a full portion fits at the
// highest channel count.
uint8_t g_bytes[kPortionFrames * PLOVEN__MAX_CHANNELS * 3];

// Entry c is the row of channel c, so ConvertSamples writes and Process reads the same memory
// without a copy in between. The list is written out by hand: if PLOVEN__MAX_CHANNELS grew, the
// entries not named here would be null.
int32_t* const g_input_pointers[PLOVEN__MAX_CHANNELS] = {
    g_input[0],  g_input[1],  g_input[2],  g_input[3],  g_input[4],  g_input[5],  g_input[6],
    g_input[7],  g_input[8],  g_input[9],  g_input[10], g_input[11], g_input[12], g_input[13],
    g_input[14], g_input[15], g_input[16], g_input[17], g_input[18], g_input[19], g_input[20],
    g_input[21], g_input[22], g_input[23], g_input[24], g_input[25], g_input[26], g_input[27],
    g_input[28], g_input[29], g_input[30], g_input[31]};

// The input: the bytes the front end has already read, then the file.
struct Input {
  // Borrowed from the caller; Input neither opens nor closes it.
  FILE* file = nullptr;
  // Borrowed pointer that moves forward as bytes are consumed, with ahead_length shrinking by the
  // same amount. The raw reader sets it; the WAVE and AIFF readers leave it empty and start at the
  // file's current position.
  const uint8_t* ahead = nullptr;
  size_t ahead_length = 0;
  const char* base = "";
  int64_t size = -1;  // bytes in the input; -1 when not known

  // True when a skip has taken the position past the end of an input of known size.
  bool PastEnd() const {
    // Seeking past the end of a regular file succeeds, so a true result from SkipForward does not
    // prove that the bytes were there. Comparing the position with the size does. A position equal
    // to the size is fine, since a chunk may end exactly there, and a failed ftello counts as not
    // past the end.
    if (size < 0) return false;
    const off_t position = ftello(file);
    return position >= 0 && position > size;
  }

  // Drains the bytes already read before touching the file. With 4 bytes ahead and 10 asked for, 4
  // are copied and 6 come from the file. A short count means either the end of the input or a
  // failure, and callers use Error to tell which.
  size_t Read(void* destination, size_t bytes) {
    auto* out = static_cast<uint8_t*>(destination);
    const size_t from_ahead = std::min(bytes, ahead_length);
    if (from_ahead > 0) {
      std::memcpy(out, ahead, from_ahead);
      ahead += from_ahead;
      ahead_length -= from_ahead;
    }
    if (from_ahead == bytes) return bytes;
    return from_ahead + std::fread(out + from_ahead, 1, bytes - from_ahead, file);
  }
  bool Error() const { return std::ferror(file) != 0; }

  // Moves forward; seeks where the input can, reads otherwise.
  bool SkipForward(uint64_t bytes) {
    // The bytes ahead were already taken from the file, so they are dropped from the buffer first
    // and only the rest moves the file position.
    const size_t from_ahead = static_cast<size_t>(std::min<uint64_t>(bytes, ahead_length));
    ahead += from_ahead;
    ahead_length -= from_ahead;
    bytes -= from_ahead;
    while (bytes > 0) {
      // The largest signed 32-bit value caps a step, so the cast below holds even where off_t has
      // 32 bits. Longer skips take several seeks.
      const uint64_t step = std::min<uint64_t>(bytes, 0x7FFFFFFF);
      if (fseeko(file, static_cast<off_t>(step), SEEK_CUR) == 0) {
        bytes -= step;
        continue;
      }
      // The seek failed, as it does on a pipe, so the bytes are read and thrown away. Skipping
      // 20000 bytes this way reads 8192, 8192 and 3616. Unlike a seek, this path notices a missing
      // byte and fails.
      uint8_t scratch[8192];
      const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes, sizeof scratch));
      if (std::fread(scratch, 1, want, file) != want) return false;
      bytes -= want;
    }
    return true;
  }

  // Reads a fixed-order integer. At the end of the input with nothing read, end_ok makes it
  // a success that leaves the value alone.
  bool ReadUnsigned(unsigned bytes, bool big_endian, bool end_ok, uint32_t* value) {
    // Four bytes is the limit for a field; a larger count would overrun this array.
    uint8_t b[4];
    const size_t got = Read(b, bytes);
    if (got == 0 && end_ok && !Error()) return true;
    if (got != bytes) {
      PrintAtLevel(stderr, 1, "%s: ERROR: unexpected EOF\n", base);
      return false;
    }
    uint32_t v = 0;
    // Here i counts from the least significant byte, so big-endian input is indexed from its end.
    // The two bytes AC 44 read as big-endian give 0x44 first, then 0xAC shifted by 8, which is
    // 0xAC44 or 44100.
    for (unsigned i = 0; i < bytes; ++i) {
      v |= static_cast<uint32_t>(b[big_endian ? bytes - 1 - i : i]) << (8 * i);
    }
    *value = v;
    return true;
  }
};

// These four pass end_ok as false, so a field cut off by the end of the input fails. The message
// is printed by then, and the caller has only to finish with an error.
bool ReadLeUint16(Input* in, uint32_t* value) { return in->ReadUnsigned(2, false, false, value); }
bool ReadLeUInt32(Input* in, uint32_t* value) { return in->ReadUnsigned(4, false, false, value); }
bool ReadBeUint16(Input* in, uint32_t* value) { return in->ReadUnsigned(2, true, false, value); }
bool ReadBeUInt32(Input* in, uint32_t* value) { return in->ReadUnsigned(4, true, false, value); }

// Reads the 80-bit floating-point rate of an AIFF COMM chunk. Both ways of failing print their own
// message, and *rate is set only on success.
bool ReadExtendedRate(Input* in, uint32_t* rate) {
  uint8_t bytes[10];
  if (in->Read(bytes, sizeof bytes) != sizeof bytes) {
    PrintAtLevel(stderr, 1, "%s: ERROR: unexpected EOF\n", in->base);
    return false;
  }
  if (!DecodeExtendedRate(bytes, rate)) {
    PrintAtLevel(stderr, 1, "%s: ERROR: invalid floating-point value\n", in->base);
    return false;
  }
  return true;
}

// The shape of the interleaved input. ConvertSamples and the byte arithmetic both depend on it, so
// it has to be complete before any sample data is touched.
struct PcmLayout {
  unsigned channels = 0;
  unsigned bps = 0;
  unsigned sample_rate = 0;
  bool big_endian = false;
  bool is_unsigned = false;
  // Bits are rounded up to whole bytes per sample, so 24-bit stereo gives 2 * 3 = 6. The result is
  // used as a divisor, and it is zero when either field is zero, so the readers rule that out
  // first.
  unsigned FrameBytes() const { return channels * ((bps + 7) / 8); }
};

// Makes the until point absolute (0 = the end of the input). total_known false means the
// input's length is not known.
bool ResolveUntil(const char* base, SkipUntilSpec until, unsigned sample_rate, bool total_known,
                  uint64_t total, uint64_t skip, uint64_t* until_samples) {
  // until is a by-value copy, so the conversion leaves the caller's options as they were.
  SkipUntilToSamples(&until, sample_rate);
  *until_samples = 0;
  // A relative zero means no until point at all. Testing it before total_known lets input of
  // unknown length through when --until was not used.
  if (until.is_relative && until.samples == 0) return true;
  if (!total_known) {
    PrintAtLevel(stderr, 1, "%s: ERROR, cannot use --until when input length is unknown\n", base);
    return false;
  }
  int64_t value = until.samples;
  // A negative relative value counts back from the end, a positive one forward from the skip
  // point. With total 1000 and skip 100, -200 becomes 800 and +300 becomes 400.
  if (until.is_relative) {
    value += value <= 0 ? static_cast<int64_t>(total) : static_cast<int64_t>(skip);
  }
  if (value < 0) {
    PrintAtLevel(stderr, 1, "%s: ERROR, --until value is before beginning of input\n", base);
    return false;
  }
  // The until point is exclusive, so one equal to the skip would leave nothing to encode. This
  // also refuses an absolute 0, which keeps 0 free to mean the end of the input in *until_samples.
  if (static_cast<uint64_t>(value) <= skip) {
    PrintAtLevel(stderr, 1, "%s: ERROR, --until value is before --skip point\n", base);
    return false;
  }
  // A value equal to the total is allowed and trims nothing. Passing this test is what keeps the
  // subtraction in TrimAndPad from wrapping around.
  if (static_cast<uint64_t>(value) > total) {
    PrintAtLevel(stderr, 1, "%s: ERROR, --until value is after end of input\n", base);
    return false;
  }
  *until_samples = static_cast<uint64_t>(value);
  return true;
}

// What is encoded of an input once the skip is taken off (`samples`): the samples after the
// until point are trimmed, and with sector alignment the last file is padded to a whole
// sector while the others leave their remainder to the next file.
struct EncodeSpan {
  // What the encoder will be given in total, counting samples from the reservoir and padding as
  // well as those from the file.
  uint64_t samples_to_encode = 0;
  uint64_t trim = 0;
  // Samples beyond the last whole sector. It is also set for the last file, where it serves only
  // to work out pad.
  uint64_t remainder = 0;
  uint64_t pad = 0;
};

// Expects samples to be total_in_input less the skip, and until to have passed ResolveUntil. With
// total 1000, skip 100 and until 800, samples is 900, trim is 200 and 700 remain. If a sector held
// 100 samples, 230 samples would leave a remainder of 30: the last file pads 70 to reach 300, any
// other encodes 200 and leaves 30.
EncodeSpan TrimAndPad(uint64_t samples, uint64_t total_in_input, uint64_t until, bool sector_align,
                      bool is_last_file) {
  EncodeSpan span;
  span.samples_to_encode = samples;
  if (until > 0) {
    span.trim = total_in_input - until;
    span.samples_to_encode -= span.trim;
  }
  if (sector_align) {
    span.remainder = span.samples_to_encode % kSectorAlignSamples;
    if (is_last_file) {
      // The outer modulo turns a remainder of 0 into no padding instead of a whole sector of it.
      span.pad = (kSectorAlignSamples - span.remainder) % kSectorAlignSamples;
      span.samples_to_encode += span.pad;
    } else {
      span.samples_to_encode -= span.remainder;
    }
  }
  return span;
}

// Encodes count zero samples of every channel.
bool EncodeZeros(EncodeContext* e, unsigned channels, uint64_t count) {
  // Whole rows are cleared once and then reused for each portion, so whatever samples the buffers
  // held are lost. A count of 5000 goes out as 2048, 2048 and 904.
  for (unsigned c = 0; c < channels; ++c) std::fill_n(g_input[c], kPortionFrames, 0);
  while (count > 0) {
    const unsigned n = static_cast<unsigned>(std::min<uint64_t>(count, kPortionFrames));
    if (!EncodeContext::Process(e, g_input_pointers, n)) {
      EncodeContext::PrintStateReport(e, "ERROR during encoding");
      return false;
    }
    count -= n;
  }
  return true;
}

// Reads and encodes frames_to_read frames in portions. Sets *hit_end when the input ended
// first (a warning, not a failure).
bool EncodePortions(EncodeContext* e, Input* in, const PcmLayout& l, uint64_t frames_to_read,
                    uint64_t samples_to_encode, bool* hit_end) {
  // Must not be zero, because the frame count below is divided by it. *hit_end is only ever set to
  // true here, so the caller has to start it as false.
  const unsigned frame_bytes = l.FrameBytes();
  uint64_t bytes_left = frames_to_read * frame_bytes;
  while (bytes_left > 0) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(bytes_left, uint64_t{kPortionFrames} * frame_bytes));
    const size_t got = in->Read(g_bytes, want);
    // A failed read stops the encode, while a plain end of input goes on, so that the frames that
    // did arrive are kept.
    if (got < want && in->Error()) {
      PrintAtLevel(stderr, 1, "%s: ERROR during read\n", e->inbasefilename);
      return false;
    }
    // A short read is the end of the input: the whole frames read are still encoded.
    const unsigned frames = static_cast<unsigned>(got / frame_bytes);
    // An input that ends on a portion boundary, or inside its first frame, leaves no whole frame
    // to process.
    if (frames > 0) {
      ConvertSamples(g_bytes, g_input_pointers, frames, l.big_endian, l.is_unsigned, l.channels,
                     l.bps);
      if (!EncodeContext::Process(e, g_input_pointers, frames)) {
        EncodeContext::PrintStateReport(e, "ERROR during encoding");
        return false;
      }
    }
    // The warning comes after the last frames were processed, so that samples_passed is read at
    // its latest value. Returning true lets the caller finish the stream with what there was.
    if (got < want) {
      PrintAtLevel(stderr, 1,
                   "%s: WARNING: unexpected EOF; expected %" PRIu64 " samples, got %" PRIu64
                   " samples\n",
                   e->inbasefilename, samples_to_encode, e->samples_passed);
      *hit_end = true;
      return true;
    }
    bytes_left -= got;
  }
  return true;
}

// The sample phase shared by the WAVE and AIFF readers: data_bytes of interleaved samples
// follow at the input's position.
bool EncodeSamplePhase(EncodeContext* e, Input* in, const EncodeOptions& o, const PcmLayout& l,
                       uint64_t skip, uint64_t data_bytes, unsigned header_size, int* info_carry,
                       int* info_zero, bool* hit_end) {
  const unsigned frame_bytes = l.FrameBytes();
  // A null reservoir stands for no sector alignment from here on. When it is set, the header
  // checks have already demanded two channels, 16 bits and 44100 Hz, which the two-row carry code
  // relies on.
  SectorAlignReservoir* reservoir = o.sector_align ? o.align_reservoir : nullptr;
  const uint64_t reservoir_count = reservoir != nullptr ? reservoir->count : 0;
  // Only whole frames count as samples. With 10003 data bytes and 4-byte frames there are 2500
  // frames and 3 extra bytes, and those 3 are skipped at the end.
  const uint64_t frames_in_data = data_bytes / frame_bytes;
  const uint64_t extra_bytes = data_bytes % frame_bytes;
  // Carried-over samples belong to this input's total, so the until limit and the sector rounding
  // both take them into account.
  const uint64_t total_in_input = frames_in_data + reservoir_count;

  uint64_t until = 0;
  if (!ResolveUntil(e->inbasefilename, o.until_point, l.sample_rate, true, total_in_input, skip,
                    &until)) {
    return false;
  }
  // A skip equal to the total is refused as well, since it leaves nothing to encode. The test for
  // a non-zero skip lets an empty data chunk through.
  if (skip > 0 && skip >= total_in_input) {
    PrintAtLevel(stderr, 1, "%s: ERROR trying to --skip more samples than in input\n",
                 e->inbasefilename);
    return false;
  }
  if (skip > 0 && !in->SkipForward(skip * frame_bytes)) {
    PrintAtLevel(stderr, 1, "%s: ERROR during read while skipping samples\n", e->inbasefilename);
    return false;
  }
  const EncodeSpan span = TrimAndPad(total_in_input - skip, total_in_input, until,
                                     reservoir != nullptr, o.is_last_file);
  const uint64_t samples_to_encode = span.samples_to_encode;
  // Counts only what is read from this file, without carried samples or padding. The frames held
  // back for the next file are taken off further down.
  uint64_t file_frames = frames_in_data - skip - span.trim;
  const uint64_t remainder = span.remainder, pad = span.pad;
  // Covers padding and carried samples too, because samples_to_encode does. The caller supplies
  // header_size for its format.
  e->unencoded_size = samples_to_encode * frame_bytes + header_size;
  e->total_samples_to_encode = samples_to_encode;
  e->skip = skip;
  e->until = until;

  if (!EncodeContext::StartEncoder(e, o, l.channels, l.bps, l.sample_rate)) return false;

  // Sector alignment: the samples carried over from the previous file come first. A file too
  // short to complete a sector with them passes them on, with its own samples, to the next.
  uint64_t reservoir_kept = 0;
  // Frames at the end of this file's share that are read into the reservoir instead of being
  // encoded.
  uint64_t frames_to_carry = 0;
  if (reservoir != nullptr) {
    // In the usual case the whole reservoir is used up. If a sector held 100 samples, 60 carried
    // and 250 in the file make 310: 300 are encoded, 60 from the reservoir and 240 from the file,
    // and 10 are carried on.
    const uint64_t from_reservoir = std::min<uint64_t>(reservoir_count, samples_to_encode);
    if (from_reservoir > 0) {
      const int32_t* const carried[2] = {reservoir->samples[0], reservoir->samples[1]};
      if (!EncodeContext::Process(e, carried, static_cast<unsigned>(from_reservoir))) {
        EncodeContext::PrintStateReport(e, "ERROR during encoding");
        return false;
      }
    }
    reservoir_kept = reservoir_count - from_reservoir;
    // Samples that were not encoded move to the front of each row, so this file's leftovers can be
    // appended after them. The two ranges may overlap, hence memmove.
    if (reservoir_kept > 0) {
      for (unsigned c = 0; c < 2; ++c) {
        std::memmove(reservoir->samples[c], reservoir->samples[c] + from_reservoir,
                     sizeof(int32_t) * reservoir_kept);
      }
    }
    // The remainder counts kept reservoir samples too, so they are taken off to find this file's
    // share. With a 100-sample sector, 60 carried and 30 in the file give a remainder of 90 and
    // nothing to encode: 60 are kept, 30 are read, and the next file receives 90.
    if (!o.is_last_file) frames_to_carry = remainder - reservoir_kept;
    reservoir->count = static_cast<unsigned>(reservoir_kept);
    file_frames -= frames_to_carry;
  }

  if (!EncodePortions(e, in, l, file_frames, samples_to_encode, hit_end)) return false;

  // This has to follow EncodePortions: padding belongs after the file's last sample, and the
  // frames to carry lie directly behind the encoded ones in the input.
  if (reservoir != nullptr) {
    if (o.is_last_file) {
      if (pad > 0) {
        if (!EncodeZeros(e, l.channels, pad)) return false;
        *info_zero = static_cast<int>(pad);
      }
    } else if (frames_to_carry > 0) {
      const size_t want = static_cast<size_t>(frames_to_carry * frame_bytes);
      // Once the input has ended there is nothing to read. Zero bytes then take the warning path
      // below instead of the error path.
      const size_t got = *hit_end ? 0 : in->Read(g_bytes, want);
      if (got == 0 && in->Error()) {
        PrintAtLevel(stderr, 1, "%s: ERROR during read\n", e->inbasefilename);
        return false;
      }
      if (got != want) {
        PrintAtLevel(stderr, 1,
                     "%s: WARNING: unexpected EOF; read %zu bytes; expected %" PRIu64
                     " samples, got %" PRIu64 " samples\n",
                     e->inbasefilename, got, samples_to_encode, e->samples_passed);
        *hit_end = true;
      }
      const unsigned frames = static_cast<unsigned>(got / frame_bytes);
      // New frames go right behind the kept ones. Kept and new together are at most the remainder,
      // which is less than kSectorAlignSamples, so that is the room each row needs.
      int32_t* const into[2] = {reservoir->samples[0] + reservoir_kept,
                                reservoir->samples[1] + reservoir_kept};
      ConvertSamples(g_bytes, into, frames, l.big_endian, l.is_unsigned, l.channels, l.bps);
      // Counts the whole frames that really arrived, so a short read carries fewer samples and not
      // stale buffer contents.
      reservoir->count = static_cast<unsigned>(reservoir_kept + frames);
    }
    // With nothing carried, *info_carry keeps the value the caller gave it.
    if (!o.is_last_file && reservoir->count > 0) *info_carry = static_cast<int>(reservoir->count);
  }

  // What follows the encoded samples in the data: the part cut by --until and the bytes of a
  // partial last frame.
  const uint64_t rest = span.trim * frame_bytes + extra_bytes;
  // Leaves the position at the end of the chunk's data, where the caller looks for a pad byte or
  // the next chunk. After an early end there is nothing left to step over.
  if (!*hit_end && rest > 0 && !in->SkipForward(rest)) {
    PrintAtLevel(stderr, 1, "%s: ERROR during read while skipping samples\n", e->inbasefilename);
    return false;
  }
  return true;
}

// Compares exactly four bytes, so id needs no terminator; the WAVE reader's array has none.
bool SameId(const char* id, const char* text) { return std::memcmp(id, text, 4) == 0; }

// Checks one field per call, chosen by which: 0 for channels, 1 for bits per sample, 2 for the
// rate. WAVE and AIFF store the fields in different orders, so each is checked once it has been
// read, while the others may still be zero.
bool CheckSectorAlignLayout(const char* base, const EncodeOptions& o, const PcmLayout& l,
                            int which) {
  if (!o.sector_align) return true;
  if (which == 0 && l.channels != 2) {
    PrintAtLevel(stderr, 1, "%s: ERROR: file has %u channels, must be 2 for --sector-align\n", base,
                 l.channels);
    return false;
  }
  if (which == 1 && l.bps != 16) {
    PrintAtLevel(stderr, 1,
                 "%s: ERROR: file has %u bits per sample, must be 16 for --sector-align\n", base,
                 l.bps);
    return false;
  }
  if (which == 2 && l.sample_rate != 44100) {
    PrintAtLevel(stderr, 1,
                 "%s: ERROR: file's sample rate is %u, must be 44100 for --sector-align\n", base,
                 l.sample_rate);
    return false;
  }
  return true;
}

}  // namespace

// Decodes an 80-bit extended float: a sign bit, a 15-bit exponent with bias 16383, and a 64-bit
// mantissa whose top bit is the integer part. For 40 0E AC 44 and six zero bytes the exponent is
// 0x400E - 16383 = 15, the shift is 48, and 0xAC44 is 44100. On failure *rate is left alone.
bool DecodeExtendedRate(const uint8_t bytes[10], uint32_t* rate) {
  if (bytes[0] & 0x80) return false;
  const int exponent = ((bytes[0] & 0x7F) << 8 | bytes[1]) - 16383;
  // A negative exponent means a value below 1, including zero, and one above 63 does not fit in 64
  // bits; infinities and NaNs land there too. The range also keeps the shift between 0 and 63,
  // where shifting a 64-bit value is defined.
  if (exponent < 0 || exponent > 63) return false;
  uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | bytes[i];
  const int shift = 63 - exponent;
  uint64_t value = mantissa >> shift;
  // For 22050.5 the shift is 49: the whole part is 22050, the last bit shifted out is 1, and the
  // result is 22051. With a shift of 0 nothing was lost, and the guard avoids shifting by -1.
  if (shift > 0) value += (mantissa >> (shift - 1)) & 1;  // the last bit shifted out rounds
  // A rate beyond 32 bits is kept at the largest value, which no check accepts, rather than
  // wrapped around to a small one.
  *rate = value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
  return true;
}

// Splits interleaved packed samples into one array per channel, as signed values in the low bits
// of an int32_t. The caller makes sure that bytes holds wide_samples whole frames and that each
// output row has room for them. Any bps other than 8 or 16 is read as three bytes.
void ConvertSamples(const uint8_t* bytes, int32_t* const channels_out[], unsigned wide_samples,
                    bool is_big_endian, bool is_unsigned_samples, unsigned channels, unsigned bps) {
  const uint8_t* p = bytes;
  for (unsigned s = 0; s < wide_samples; ++s) {
    for (unsigned c = 0; c < channels; ++c) {
      int32_t v;
      switch (bps) {
        case 8:
          // Unsigned samples have their midpoint at half the range, so subtracting it centres them
          // on zero: 0 becomes -128 and 255 becomes 127. The wider cases do the same with 32768
          // and 0x800000. Byte order plays no part at this width.
          v = is_unsigned_samples ? static_cast<int32_t>(p[0]) - 128
                                  : static_cast<int32_t>(static_cast<int8_t>(p[0]));
          p += 1;
          break;
        case 16: {
          const uint32_t u =
              is_big_endian ? (uint32_t{p[0]} << 8 | p[1]) : (uint32_t{p[1]} << 8 | p[0]);
          // The signed case goes through int16_t to extend the sign: 0x8000 becomes -32768, while
          // the unsigned reading of the same bits gives 0.
          v = is_unsigned_samples ? static_cast<int32_t>(u) - 32768
                                  : static_cast<int32_t>(static_cast<int16_t>(u));
          p += 2;
          break;
        }
        default: {  // 24
          const uint32_t u = is_big_endian ? (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2])
                                           : (uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
          // No 24-bit integer type exists to extend the sign, so the sample is moved up until its
          // sign bit is bit 31 and shifted back arithmetically. 0xFFFFFE becomes 0xFFFFFE00, which
          // is -512, and then -2.
          v = is_unsigned_samples ? static_cast<int32_t>(u) - 0x800000
                                  : static_cast<int32_t>(u << 8) >> 8;
          p += 3;
          break;
        }
      }
      channels_out[c][s] = v;
    }
  }
}

// The header fields that WAVE and AIFF share, checked with the same messages. Each stores the
// field in the layout first, so that the sector-alignment check sees it.
bool AcceptChannels(const char* base, const EncodeOptions& o, PcmLayout* l, uint32_t channels) {
  l->channels = channels;
  // A count above the maximum would index past the rows of g_input, and zero would make FrameBytes
  // zero, which is later a divisor.
  if (channels == 0 || channels > PLOVEN__MAX_CHANNELS) {
    PrintAtLevel(stderr, 1, "%s: ERROR: unsupported number channels %u\n", base, channels);
    return false;
  }
  return CheckSectorAlignLayout(base, o, *l, 0);
}

bool AcceptSampleRate(const char* base, const EncodeOptions& o, PcmLayout* l, uint32_t rate) {
  l->sample_rate = rate;
  // An AIFF rate too large for 32 bits arrives here as UINT32_MAX, the ceiling that
  // DecodeExtendedRate applies.
  if (!StreamFormat::SampleRateIsValid(rate)) {
    PrintAtLevel(stderr, 1, "%s: ERROR: unsupported sample rate %u\n", base, rate);
    return false;
  }
  return CheckSectorAlignLayout(base, o, *l, 2);
}

// The samples that --skip asks to leave out at the given rate.
uint64_t SkipSamples(const EncodeOptions& o, uint32_t rate) {
  // Works on a copy because the options are const. The conversion needs the sample rate, so the
  // header readers call this only after the rate has been read and accepted.
  SkipUntilSpec skip_spec = o.skip_point;
  SkipUntilToSamples(&skip_spec, rate);
  // Clamped before the cast, since a negative value would turn into a huge unsigned skip.
  return static_cast<uint64_t>(std::max<int64_t>(0, skip_spec.samples));
}

// Walks the sub-chunks of a WAVE file. The lookahead is not used, so infile must already stand at
// the first sub-chunk identifier, past the RIFF header. The first 'fmt ' must come before the
// first 'data'; repeated and unknown sub-chunks are skipped with a warning. Once Create has
// succeeded, every return goes through FinishOk or FinishError.
int EncodeWavFile(FILE* infile, int64_t infilesize, const char* infilename, const char* outfilename,
                  const uint8_t* /*lookahead*/, unsigned /*lookahead_length*/,
                  const EncodeOptions& options) {
  EncodeContext e;
  if (!EncodeContext::Create(&e, options.verify, infile, infilename, outfilename)) return 1;
  Input in;
  in.file = infile;
  in.base = e.inbasefilename;
  in.size = infilesize;
  const char* base = e.inbasefilename;
  PcmLayout l;
  bool got_fmt = false, got_data = false;
  uint64_t skip = 0;
  // -1 means nothing to report. EncodeSamplePhase replaces one of them when samples were carried
  // on or zeros were added.
  int info_carry = -1, info_zero = -1;

  for (;;) {
    char id[4];
    const size_t got = in.Read(id, 4);
    // The input may end only between sub-chunks. One to three bytes of an identifier, or a read
    // failure, is an error.
    if (got == 0 && !in.Error()) break;
    if (got != 4) {
      PrintAtLevel(stderr, 1, "%s: ERROR: unexpected EOF\n", base);
      return EncodeContext::FinishError(&e);
    }
    if (SameId(id, "fmt ") && !got_fmt) {
      uint32_t length, tag, channels, rate, average, align, bps;
      if (!ReadLeUInt32(&in, &length)) return EncodeContext::FinishError(&e);
      // The fields read below take 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes. A shorter length would also
      // make the subtraction in the skip further down wrap around.
      if (length < 16) {
        PrintAtLevel(stderr, 1,
                     "%s: ERROR: found non-standard 'fmt ' sub-chunk which has length = %u\n", base,
                     length);
        return EncodeContext::FinishError(&e);
      }
      if (length != 16 && length != 18) {
        PrintAtLevel(stderr, 1,
                     "%s: WARNING: found non-standard 'fmt ' sub-chunk which has length = %u\n",
                     base, length);
      }
      if (!ReadLeUint16(&in, &tag)) return EncodeContext::FinishError(&e);
      // Tag 1 is plain integer PCM, the one form ConvertSamples can unpack.
      if (tag != 1) {
        PrintAtLevel(stderr, 1, "%s: ERROR: unsupported compression type %u\n", base, tag);
        return EncodeContext::FinishError(&e);
      }
      if (!ReadLeUint16(&in, &channels) || !AcceptChannels(base, options, &l, channels)) {
        return EncodeContext::FinishError(&e);
      }
      if (!ReadLeUInt32(&in, &rate) || !AcceptSampleRate(base, options, &l, rate)) {
        return EncodeContext::FinishError(&e);
      }
      if (!ReadLeUInt32(&in, &average) || !ReadLeUint16(&in, &align) || !ReadLeUint16(&in, &bps)) {
        return EncodeContext::FinishError(&e);
      }
      l.bps = bps;
      if (bps != 8 && bps != 16 && bps != 24) {
        PrintAtLevel(stderr, 1, "%s: ERROR: unsupported bits-per-sample %u\n", base, bps);
        return EncodeContext::FinishError(&e);
      }
      if (!CheckSectorAlignLayout(base, options, l, 1)) return EncodeContext::FinishError(&e);
      // The block alignment is the frame size in bytes, so 24-bit stereo needs 6: 24 * 2 equals 6
      // * 8. Agreement means that FrameBytes steps through the data exactly as the file lays it
      // out.
      if (bps * channels != align * 8) {
        PrintAtLevel(stderr, 1,
                     "%s: ERROR: unsupported block alignment (%u), for bits-per-sample=%u, "
                     "channels=%u\n",
                     base, align, bps, channels);
        return EncodeContext::FinishError(&e);
      }
      // WAVE stores 8-bit samples unsigned and wider ones signed, all in little-endian order.
      l.is_unsigned = bps == 8;
      l.big_endian = false;
      // The rest of a longer sub-chunk, and the pad byte of an odd one.
      if (!in.SkipForward(uint64_t{length} - 16 + (length & 1))) {
        PrintAtLevel(stderr, 1, "%s: ERROR during read while skipping samples\n", base);
        return EncodeContext::FinishError(&e);
      }
      if (in.PastEnd()) {
        PrintAtLevel(stderr, 1,
                     "%s: ERROR: the 'fmt ' sub-chunk of %u bytes runs past the end of the file\n",
                     base, length);
        return EncodeContext::FinishError(&e);
      }
      skip = SkipSamples(options, rate);
      got_fmt = true;
    } else if (SameId(id, "data") && got_fmt && !got_data) {
      uint32_t length;
      if (!ReadLeUInt32(&in, &length)) return EncodeContext::FinishError(&e);
      bool hit_end = false;
      // 44 is the size of the plain WAVE header: 12 bytes of RIFF header, 24 of 'fmt ' and 8 of
      // 'data' header.
      if (!EncodeSamplePhase(&e, &in, options, l, skip, length, 44, &info_carry, &info_zero,
                             &hit_end)) {
        return EncodeContext::FinishError(&e);
      }
      // The stream is still finished as a success, so this flag is how the caller learns that
      // samples were missing. It is set but not cleared here.
      if (hit_end && options.input_cut_short != nullptr) *options.input_cut_short = true;
      // Chunks are padded to an even length. A missing pad byte at the very end is tolerated, so
      // the result of the read is ignored.
      if ((length & 1) && !hit_end) {
        uint8_t pad;
        (void)in.Read(&pad, 1);
      }
      got_data = true;
    } else {
      if (SameId(id, "fmt ")) {
        PrintAtLevel(stderr, 1, "%s: WARNING: skipping extra 'fmt ' sub-chunk\n", base);
      } else if (SameId(id, "data")) {
        if (!got_fmt) {
          PrintAtLevel(stderr, 1, "%s: ERROR: got 'data' sub-chunk before 'fmt' sub-chunk\n", base);
          return EncodeContext::FinishError(&e);
        }
        PrintAtLevel(stderr, 1, "%s: WARNING: skipping extra 'data' sub-chunk\n", base);
      } else {
        PrintAtLevel(stderr, 1, "%s: WARNING: skipping unknown sub-chunk '%c%c%c%c'\n", base, id[0],
                     id[1], id[2], id[3]);
      }
      uint32_t length;
      if (!ReadLeUInt32(&in, &length)) return EncodeContext::FinishError(&e);
      // Widened to 64 bits so that a length of 0xFFFFFFFF plus its pad byte does not wrap around
      // to 0.
      if (!in.SkipForward(uint64_t{length} + (length & 1))) {
        PrintAtLevel(stderr, 1, "%s: ERROR during read while skipping unsupported sub-chunk\n",
                     base);
        return EncodeContext::FinishError(&e);
      }
      // Without this check, a seek beyond the end would make the next identifier read return
      // nothing, and the loop would take a truncated file for one that ended properly.
      if (in.PastEnd()) {
        PrintAtLevel(stderr, 1,
                     "%s: ERROR: the '%c%c%c%c' sub-chunk of %u bytes runs past the end of the "
                     "file\n",
                     base, id[0], id[1], id[2], id[3], length);
        return EncodeContext::FinishError(&e);
      }
    }
  }
  // A file without samples gives no stream; passing it as done would let --delete-input-file
  // remove it.
  if (!got_data) {
    PrintAtLevel(stderr, 1, "%s: ERROR: no 'data' sub-chunk found\n", base);
    return EncodeContext::FinishError(&e);
  }
  return EncodeContext::FinishOk(&e, info_carry, info_zero);
}

// The AIFF counterpart of EncodeWavFile, with infile standing at the first chunk past the FORM
// header. COMM must precede SSND, fields are big-endian, and the sample frame count of COMM is
// checked against the size of SSND before anything is encoded.
int EncodeAiffFile(FILE* infile, int64_t infilesize, const char* infilename,
                   const char* outfilename, const uint8_t* /*lookahead*/,
                   unsigned /*lookahead_length*/, const EncodeOptions& options) {
  EncodeContext e;
  if (!EncodeContext::Create(&e, options.verify, infile, infilename, outfilename)) return 1;
  Input in;
  in.file = infile;
  in.base = e.inbasefilename;
  in.size = infilesize;
  const char* base = e.inbasefilename;
  PcmLayout l;
  // Set once for the whole file: samples are read as signed and big-endian at every width, 8 bits
  // included.
  l.big_endian = true;
  l.is_unsigned = false;
  bool got_comm = false, got_ssnd = false;
  uint32_t sample_frames = 0;
  uint64_t skip = 0;
  int info_carry = -1, info_zero = -1;

  for (;;) {
    // The fifth byte stays zero, so the identifier can be printed with %s.
    char id[5] = {};
    const size_t got = in.Read(id, 4);
    if (got == 0 && !in.Error()) break;
    if (got != 4) {
      PrintAtLevel(stderr, 1, "%s: ERROR: incomplete chunk identifier\n", base);
      return EncodeContext::FinishError(&e);
    }
    if (SameId(id, "COMM") && !got_comm) {
      uint32_t length, channels, bps;
      if (!ReadBeUInt32(&in, &length)) return EncodeContext::FinishError(&e);
      // The fields read below take 2 + 4 + 2 + 10 = 18 bytes, the last 10 being the
      // extended-precision rate.
      if (length < 18) {
        PrintAtLevel(stderr, 1, "%s: ERROR: non-standard 'COMM' chunk has length = %u\n", base,
                     length);
        return EncodeContext::FinishError(&e);
      }
      if (length != 18) {
        PrintAtLevel(stderr, 1, "%s: WARNING: non-standard 'COMM' chunk has length = %u\n", base,
                     length);
      }
      if (!ReadBeUint16(&in, &channels) || !AcceptChannels(base, options, &l, channels)) {
        return EncodeContext::FinishError(&e);
      }
      if (!ReadBeUInt32(&in, &sample_frames)) return EncodeContext::FinishError(&e);
      if (!ReadBeUint16(&in, &bps)) return EncodeContext::FinishError(&e);
      l.bps = bps;
      if (bps != 8 && bps != 16 && bps != 24) {
        PrintAtLevel(stderr, 1, "%s: ERROR: unsupported bits per sample %u\n", base, bps);
        return EncodeContext::FinishError(&e);
      }
      if (!CheckSectorAlignLayout(base, options, l, 1)) return EncodeContext::FinishError(&e);
      uint32_t rate;
      if (!ReadExtendedRate(&in, &rate) || !AcceptSampleRate(base, options, &l, rate)) {
        return EncodeContext::FinishError(&e);
      }
      if (!in.SkipForward(uint64_t{length} - 18 + (length & 1))) {
        PrintAtLevel(stderr, 1, "%s: ERROR during read while skipping extra COMM data\n", base);
        return EncodeContext::FinishError(&e);
      }
      skip = SkipSamples(options, rate);
      got_comm = true;
    } else if (SameId(id, "SSND") && !got_ssnd) {
      // Without COMM the layout is still empty, and FrameBytes would be zero.
      if (!got_comm) {
        PrintAtLevel(stderr, 1, "%s: ERROR: got 'SSND' chunk before 'COMM' chunk\n", base);
        return EncodeContext::FinishError(&e);
      }
      uint32_t length, offset, block_size;
      if (!ReadBeUInt32(&in, &length)) return EncodeContext::FinishError(&e);
      if (!ReadBeUInt32(&in, &offset)) return EncodeContext::FinishError(&e);
      if (!ReadBeUInt32(&in, &block_size)) return EncodeContext::FinishError(&e);
      if (block_size != 0) {
        PrintAtLevel(stderr, 1, "%s: ERROR: block size is %u; must be 0\n", base, block_size);
        return EncodeContext::FinishError(&e);
      }
      // The offset is a gap between the SSND header and the first sample, so it has to be skipped
      // before the sample phase starts reading.
      if (offset > 0 && !in.SkipForward(offset)) {
        PrintAtLevel(stderr, 1, "%s: ERROR: skipping offset in SSND chunk\n", base);
        return EncodeContext::FinishError(&e);
      }
      const uint64_t frame_bytes = l.FrameBytes();
      // The length covers the 8 bytes of offset and block size, the gap, and the samples. These
      // tests run first because the unsigned subtraction on the next line would otherwise wrap.
      // For 1000 frames of 16-bit stereo with no gap, the length must be 8 + 4000 = 4008.
      const bool sizes_fit = length >= 8 && uint64_t{length} - 8 >= offset;
      if (!sizes_fit || uint64_t{length} - 8 - offset != uint64_t{sample_frames} * frame_bytes) {
        PrintAtLevel(stderr, 1, "%s: ERROR: SSND chunk size inconsistent with sample frame count\n",
                     base);
        return EncodeContext::FinishError(&e);
      }
      bool hit_end = false;
      // The size check makes the data an exact number of frames, so no partial frame is left over.
      // 54 is the plain AIFF header: 12 bytes of FORM header, 26 of COMM and 16 of SSND header.
      if (!EncodeSamplePhase(&e, &in, options, l, skip, uint64_t{sample_frames} * frame_bytes, 54,
                             &info_carry, &info_zero, &hit_end)) {
        return EncodeContext::FinishError(&e);
      }
      if (hit_end && options.input_cut_short != nullptr) *options.input_cut_short = true;
      if ((length & 1) && !hit_end) {
        uint8_t pad;
        // Unlike the WAVE reader, this one treats a missing pad byte as an error.
        if (in.Read(&pad, 1) != 1) {
          PrintAtLevel(stderr, 1, "%s: ERROR during read of SSND pad byte\n", base);
          return EncodeContext::FinishError(&e);
        }
      }
      got_ssnd = true;
    } else {
      if (SameId(id, "COMM")) {
        PrintAtLevel(stderr, 1, "%s: WARNING: skipping extra 'COMM' chunk\n", base);
      } else if (SameId(id, "SSND")) {
        PrintAtLevel(stderr, 1, "%s: WARNING: skipping extra 'SSND' chunk\n", base);
      } else {
        PrintAtLevel(stderr, 1, "%s: WARNING: skipping unknown chunk '%s'\n", base, id);
      }
      uint32_t length;
      if (!ReadBeUInt32(&in, &length)) return EncodeContext::FinishError(&e);
      if (!in.SkipForward(uint64_t{length} + (length & 1))) {
        PrintAtLevel(stderr, 1, "%s: ERROR during read while skipping unknown chunk\n", base);
        return EncodeContext::FinishError(&e);
      }
      if (in.PastEnd()) {
        PrintAtLevel(stderr, 1,
                     "%s: ERROR: the '%s' chunk of %u bytes runs past the end of the file\n", base,
                     id, length);
        return EncodeContext::FinishError(&e);
      }
    }
  }
  // An AIFF that declares no sample frames may leave SSND out, and FinishOk is then reached
  // without StartEncoder having run. Any other count makes the missing chunk an error.
  if (!got_ssnd && sample_frames != 0) {
    PrintAtLevel(stderr, 1, "%s: ERROR: missing SSND chunk\n", base);
    return EncodeContext::FinishError(&e);
  }
  return EncodeContext::FinishOk(&e, info_carry, info_zero);
}

// Encodes headerless samples whose layout comes wholly from the options. The lookahead holds bytes
// already taken from infile, and they are encoded as the start of the audio. A negative infilesize
// means the length is unknown: the reader then goes on to the end of the input, and --until and
// sector alignment are not available.
int EncodeRawFile(FILE* infile, int64_t infilesize, const char* infilename, const char* outfilename,
                  const uint8_t* lookahead, unsigned lookahead_length,
                  const EncodeOptions& options) {
  EncodeContext e;
  if (!EncodeContext::Create(&e, options.verify, infile, infilename, outfilename)) return 1;
  Input in;
  in.file = infile;
  in.ahead = lookahead;
  in.ahead_length = lookahead_length;
  in.base = e.inbasefilename;
  const char* base = e.inbasefilename;
  PcmLayout l;
  l.channels = options.channels;
  l.bps = options.bps;
  l.sample_rate = options.sample_rate;
  l.big_endian = options.is_big_endian;
  l.is_unsigned = options.is_unsigned_samples;
  const unsigned frame_bytes = l.FrameBytes();
  // Guards the divisions by frame_bytes below and the bounds of g_input, as AcceptChannels does
  // for the other formats.
  if (frame_bytes == 0 || l.channels > PLOVEN__MAX_CHANNELS) {
    PrintAtLevel(stderr, 1, "%s: ERROR: unsupported number channels %u\n", base, l.channels);
    return EncodeContext::FinishError(&e);
  }

  const uint64_t skip = SkipSamples(options, l.sample_rate);
  const bool size_known = infilesize >= 0;
  SectorAlignReservoir* reservoir =
      options.sector_align && size_known ? options.align_reservoir : nullptr;
  const uint64_t reservoir_count = reservoir != nullptr ? reservoir->count : 0;
  const uint64_t frames_in_file = size_known ? static_cast<uint64_t>(infilesize) / frame_bytes : 0;
  const uint64_t partial_bytes = size_known ? static_cast<uint64_t>(infilesize) % frame_bytes : 0;
  // Noted up front from the size, because the sample loop asks only for whole frames and would
  // never meet the leftover bytes.
  if (partial_bytes != 0) {
    PrintAtLevel(stderr, 1,
                 "%s: WARNING: the input ends with %" PRIu64
                 " bytes of a partial sample, which "
                 "are not encoded\n",
                 base, partial_bytes);
    if (options.input_cut_short != nullptr) *options.input_cut_short = true;
  }
  const uint64_t total_in_input = size_known ? frames_in_file + reservoir_count : 0;

  uint64_t until = 0;
  if (!ResolveUntil(base, options.until_point, l.sample_rate, size_known, total_in_input, skip,
                    &until)) {
    return EncodeContext::FinishError(&e);
  }
  if (size_known && skip > 0 && skip >= total_in_input) {
    PrintAtLevel(stderr, 1, "%s: ERROR trying to --skip more samples than in input\n", base);
    return EncodeContext::FinishError(&e);
  }
  // With an unknown length the sample count, until and the reservoir are all zero or null here, so
  // every field of the span is zero and the encoder is told of no total.
  const EncodeSpan span = TrimAndPad(size_known ? total_in_input - skip : 0, total_in_input, until,
                                     reservoir != nullptr, options.is_last_file);
  const uint64_t samples_to_encode = span.samples_to_encode;
  uint64_t file_frames = size_known ? frames_in_file - skip - span.trim : 0;
  const uint64_t remainder = span.remainder, pad = span.pad;
  // There is no header to add for raw input.
  e.unencoded_size = samples_to_encode * frame_bytes;
  e.total_samples_to_encode = samples_to_encode;
  e.skip = skip;
  e.until = until;
  if (samples_to_encode == 0) {
    PrintAtLevel(stderr, 2,
                 "(No runtime statistics possible; please wait for encoding to finish...)\n");
  }

  // The skip is taken from the bytes already read first, then from the file.
  if (skip > 0 && !in.SkipForward(skip * frame_bytes)) {
    PrintAtLevel(stderr, 1, "%s: ERROR during read while skipping samples\n", base);
    return EncodeContext::FinishError(&e);
  }

  if (!EncodeContext::StartEncoder(&e, options, l.channels, l.bps, l.sample_rate)) {
    return EncodeContext::FinishError(&e);
  }

  int info_carry = -1, info_zero = -1;
  uint64_t reservoir_kept = 0, frames_to_carry = 0;
  // The same steps in the same order as in EncodeSamplePhase, so a change to the carry arithmetic
  // in one place belongs in the other too.
  if (reservoir != nullptr) {
    const uint64_t from_reservoir = std::min<uint64_t>(reservoir_count, samples_to_encode);
    if (from_reservoir > 0) {
      const int32_t* const carried[2] = {reservoir->samples[0], reservoir->samples[1]};
      if (!EncodeContext::Process(&e, carried, static_cast<unsigned>(from_reservoir))) {
        EncodeContext::PrintStateReport(&e, "ERROR during encoding");
        return EncodeContext::FinishError(&e);
      }
    }
    reservoir_kept = reservoir_count - from_reservoir;
    for (unsigned c = 0; c < 2 && reservoir_kept > 0; ++c) {
      std::memmove(reservoir->samples[c], reservoir->samples[c] + from_reservoir,
                   sizeof(int32_t) * reservoir_kept);
    }
    // The remainder less the kept samples is this file's own share, which is then taken off what
    // EncodePortions reads.
    if (!options.is_last_file) frames_to_carry = remainder - reservoir_kept;
    reservoir->count = static_cast<unsigned>(reservoir_kept);
    file_frames -= frames_to_carry;
  }

  bool hit_end = false;
  if (size_known) {
    if (!EncodePortions(&e, &in, l, file_frames, samples_to_encode, &hit_end)) {
      return EncodeContext::FinishError(&e);
    }
    if (hit_end && options.input_cut_short != nullptr) *options.input_cut_short = true;
  } else {
    // Unknown length: whole portions until the end of the input.
    for (;;) {
      const size_t want = size_t{kPortionFrames} * frame_bytes;
      const size_t got = in.Read(g_bytes, want);
      if (got < want && in.Error()) {
        PrintAtLevel(stderr, 1, "%s: ERROR during read\n", base);
        return EncodeContext::FinishError(&e);
      }
      // With no size to warn from beforehand, a partial frame shows up only at the end of the
      // input and fails the encode. The test comes before the conversion, so whole frames of that
      // last portion are not encoded either.
      if (got % frame_bytes != 0) {
        PrintAtLevel(stderr, 1, "%s: ERROR: got partial sample\n", base);
        return EncodeContext::FinishError(&e);
      }
      const unsigned frames = static_cast<unsigned>(got / frame_bytes);
      if (frames > 0) {
        ConvertSamples(g_bytes, g_input_pointers, frames, l.big_endian, l.is_unsigned, l.channels,
                       l.bps);
        if (!EncodeContext::Process(&e, g_input_pointers, frames)) {
          EncodeContext::PrintStateReport(&e, "ERROR during encoding");
          return EncodeContext::FinishError(&e);
        }
      }
      // A short read is the end. Input that is an exact multiple of a portion needs one more read,
      // which returns nothing and stops the loop here.
      if (got < want) break;
    }
  }

  if (reservoir != nullptr) {
    if (options.is_last_file) {
      if (pad > 0) {
        if (!EncodeZeros(&e, l.channels, pad)) return EncodeContext::FinishError(&e);
        info_zero = static_cast<int>(pad);
      }
    } else if (frames_to_carry > 0) {
      const size_t want = static_cast<size_t>(frames_to_carry * frame_bytes);
      // As in the shared sample phase, an input that has already ended is not read again, and
      // g_bytes then contributes no frames.
      const size_t got = hit_end ? 0 : in.Read(g_bytes, want);
      if (got == 0 && in.Error()) {
        PrintAtLevel(stderr, 1, "%s: ERROR during read\n", base);
        return EncodeContext::FinishError(&e);
      }
      if (got != want) {
        PrintAtLevel(stderr, 1,
                     "%s: WARNING: unexpected EOF; read %zu bytes; expected %" PRIu64
                     " samples, got %" PRIu64 " samples\n",
                     base, got, samples_to_encode, e.samples_passed);
      }
      const unsigned frames = static_cast<unsigned>(got / frame_bytes);
      int32_t* const into[2] = {reservoir->samples[0] + reservoir_kept,
                                reservoir->samples[1] + reservoir_kept};
      ConvertSamples(g_bytes, into, frames, l.big_endian, l.is_unsigned, l.channels, l.bps);
      reservoir->count = static_cast<unsigned>(reservoir_kept + frames);
    }
    // Also true when this file added nothing but kept samples are still waiting for the next one.
    if (!options.is_last_file && reservoir->count > 0) {
      info_carry = static_cast<int>(reservoir->count);
    }
  }
  return EncodeContext::FinishOk(&e, info_carry, info_zero);
}

}  // namespace ploven
