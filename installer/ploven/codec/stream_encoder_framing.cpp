// Writers of metadata blocks, frame headers, subframes and residuals.
#include "installer/ploven/codec/stream_encoder_framing.h"

#include <cstring>

namespace ploven::codec {

namespace {

// Serialises the parts of a stream into a BitBuffer, each writer returning false as soon as a
// check or a buffer write fails and leaving the bits already written where they are. Metadata
// blocks get a common header and then a body chosen by type. For frames, the header writer ends
// with its checksum, and WriteSubframe picks the writer for the subframe's type. The predicting
// subframes put out their warm-up samples and then go through WriteEntropyCodingMethod to
// WriteResidual, which splits the residual into partitions for WriteRicePartition. No state is
// kept outside the buffer, so the order of calls is the order of fields in the stream.
constexpr uint32_t kMaxMetadataLength = (1u << PLOVEN__STREAM_METADATA_LENGTH_LEN) - 1u;

// Counts the bytes of the vendor string without its terminator, which is not written to the stream
// either.
uint32_t VendorLength() { return static_cast<uint32_t>(std::strlen(PLOVEN__VENDOR_STRING)); }

// Checks the ranges before the first bit goes out. Channels and bits per sample are stored minus
// one, so a zero would wrap around; stereo at 16 bits is stored as 1 and 15.
bool WriteStreamInfo(const StreamMetadata::StreamInfo& si, BitBuffer* bb) {
  if (si.sample_rate > PLOVEN__MAX_STREAMINFO_SAMPLE_RATE || si.channels < 1 ||
      si.channels > PLOVEN__MAX_CHANNELS || si.bits_per_sample < 1 ||
      si.bits_per_sample > PLOVEN__MAX_BITS_PER_SAMPLE)
    return false;
  // The && chain fixes the field order and stops at the first write that fails.
  return BitBuffer::WriteRawUInt32(bb, si.min_blocksize,
                                   PLOVEN__STREAM_METADATA_STREAMINFO_MIN_BLOCK_SIZE_LEN) &&
         BitBuffer::WriteRawUInt32(bb, si.max_blocksize,
                                   PLOVEN__STREAM_METADATA_STREAMINFO_MAX_BLOCK_SIZE_LEN) &&
         BitBuffer::WriteRawUInt32(bb, si.min_framesize,
                                   PLOVEN__STREAM_METADATA_STREAMINFO_MIN_FRAME_SIZE_LEN) &&
         BitBuffer::WriteRawUInt32(bb, si.max_framesize,
                                   PLOVEN__STREAM_METADATA_STREAMINFO_MAX_FRAME_SIZE_LEN) &&
         BitBuffer::WriteRawUInt32(bb, si.sample_rate,
                                   PLOVEN__STREAM_METADATA_STREAMINFO_SAMPLE_RATE_LEN) &&
         BitBuffer::WriteRawUInt32(bb, si.channels - 1,
                                   PLOVEN__STREAM_METADATA_STREAMINFO_CHANNELS_LEN) &&
         BitBuffer::WriteRawUInt32(bb, si.bits_per_sample - 1,
                                   PLOVEN__STREAM_METADATA_STREAMINFO_BITS_PER_SAMPLE_LEN) &&
         BitBuffer::WriteRawUInt64(bb, si.total_samples,
                                   PLOVEN__STREAM_METADATA_STREAMINFO_TOTAL_SAMPLES_LEN) &&
         BitBuffer::WriteByteBlock(bb, si.md5sum, 16);
}

// Writes the sheet's fixed fields, then each track followed directly by its own indices. The
// counts written are the ones that drive the loops, so the arrays must hold at least num_tracks
// and num_indices entries.
bool WriteCueSheet(const StreamMetadata::CueSheet& cs, BitBuffer* bb) {
  uint8_t catalog[128] = {};
  // All 128 bytes are copied whatever the length of the text, because the field has a fixed width;
  // the source must be at least that large.
  std::memcpy(catalog, cs.media_catalog_number, sizeof catalog);
  if (!BitBuffer::WriteByteBlock(bb, catalog, sizeof catalog) ||
      !BitBuffer::WriteRawUInt64(bb, cs.lead_in, PLOVEN__STREAM_METADATA_CUESHEET_LEAD_IN_LEN) ||
      !BitBuffer::WriteRawUInt32(bb, cs.is_cd ? 1u : 0u,
                                 PLOVEN__STREAM_METADATA_CUESHEET_IS_CD_LEN) ||
      !BitBuffer::WriteZeroes(bb, PLOVEN__STREAM_METADATA_CUESHEET_RESERVED_LEN) ||
      !BitBuffer::WriteRawUInt32(bb, cs.num_tracks,
                                 PLOVEN__STREAM_METADATA_CUESHEET_NUM_TRACKS_LEN))
    return false;
  for (uint32_t t = 0; t < cs.num_tracks; ++t) {
    const auto& track = cs.tracks[t];
    uint8_t isrc[12] = {};
    std::memcpy(isrc, track.isrc, sizeof isrc);
    // Type and pre-emphasis are cut to their lowest bit, so a larger value cannot reach into
    // neighbouring fields; a type of 3 is written as 1.
    if (!BitBuffer::WriteRawUInt64(bb, track.offset,
                                   PLOVEN__STREAM_METADATA_CUESHEET_TRACK_OFFSET_LEN) ||
        !BitBuffer::WriteRawUInt32(bb, track.number,
                                   PLOVEN__STREAM_METADATA_CUESHEET_TRACK_NUMBER_LEN) ||
        !BitBuffer::WriteByteBlock(bb, isrc, sizeof isrc) ||
        !BitBuffer::WriteRawUInt32(bb, track.type & 1u,
                                   PLOVEN__STREAM_METADATA_CUESHEET_TRACK_TYPE_LEN) ||
        !BitBuffer::WriteRawUInt32(bb, track.pre_emphasis & 1u,
                                   PLOVEN__STREAM_METADATA_CUESHEET_TRACK_PRE_EMPHASIS_LEN) ||
        !BitBuffer::WriteZeroes(bb, PLOVEN__STREAM_METADATA_CUESHEET_TRACK_RESERVED_LEN) ||
        !BitBuffer::WriteRawUInt32(bb, track.num_indices,
                                   PLOVEN__STREAM_METADATA_CUESHEET_TRACK_NUM_INDICES_LEN))
      return false;
    // A track without indices writes nothing here, and its index array is not touched.
    for (uint32_t i = 0; i < track.num_indices; ++i) {
      if (!BitBuffer::WriteRawUInt64(bb, track.indices[i].offset,
                                     PLOVEN__STREAM_METADATA_CUESHEET_INDEX_OFFSET_LEN) ||
          !BitBuffer::WriteRawUInt32(bb, track.indices[i].number,
                                     PLOVEN__STREAM_METADATA_CUESHEET_INDEX_NUMBER_LEN) ||
          !BitBuffer::WriteZeroes(bb, PLOVEN__STREAM_METADATA_CUESHEET_INDEX_RESERVED_LEN))
        return false;
    }
  }
  return true;
}

// Maps a block size to its header code. Codes 6 and 7 announce that WriteFrameHeader appends the
// size itself, in 8 or 16 bits; the other codes stand for the size alone.
uint32_t BlockSizeCode(uint32_t blocksize) {
  switch (blocksize) {
    case 192:
      return 1;
    case 576:
      return 2;
    case 1152:
      return 3;
    case 2304:
      return 4;
    case 4608:
      return 5;
    case 256:
      return 8;
    case 512:
      return 9;
    case 1024:
      return 10;
    case 2048:
      return 11;
    case 4096:
      return 12;
    case 8192:
      return 13;
    case 16384:
      return 14;
    case 32768:
      return 15;
    default:
      // A block of 200 samples gets code 6 and an extra byte of 199; one of 1000 gets code 7 and a
      // 16-bit 999.
      return blocksize <= 256 ? 6 : 7;
  }
}

// Maps a sample rate to its header code. Codes 12, 13 and 14 make WriteFrameHeader append the rate
// in kHz, in Hz or in tens of Hz.
uint32_t SampleRateCode(uint32_t rate) {
  switch (rate) {
    case 8000:
      return 4;
    case 16000:
      return 5;
    case 22050:
      return 6;
    case 24000:
      return 7;
    case 32000:
      return 8;
    case 44100:
      return 9;
    case 48000:
      return 10;
    case 96000:
      return 11;
    default:
      // The kHz form comes first because it costs one byte instead of two: 192000 gives code 12
      // with 192, 88200 gives code 14 with 8820, and 11025 gives code 13 with the rate as it is.
      if (rate <= 255000 && rate % 1000 == 0) return 12;
      if (rate % 10 == 0) return 14;
      return 13;
  }
}

// Returns 0 for a width without a code of its own, so the frame header then does not tell the
// sample size.
uint32_t SampleSizeCode(uint32_t bits) {
  switch (bits) {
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

// The lowest bit of the type byte flags wasted bits, so type_bits must come in with that bit
// clear.
bool WriteSubframeHeader(uint32_t type_bits, uint32_t wasted_bits, BitBuffer* bb) {
  if (!BitBuffer::WriteRawUInt32(bb, type_bits | (wasted_bits > 0 ? 1u : 0u), 8)) return false;
  // The count follows in unary, less one because the flag already implies at least one; 3 wasted
  // bits are passed on as 2.
  return wasted_bits == 0 || BitBuffer::WriteUnaryUnsigned(bb, wasted_bits - 1);
}

// Stores the first samples of the block unpredicted, since a predictor of this order needs that
// many predecessors. Order 0 writes nothing and succeeds.
bool WriteWarmup(const int32_t warmup[], uint32_t order, uint32_t subframe_bps, BitBuffer* bb) {
  for (uint32_t i = 0; i < order; ++i)
    if (!BitBuffer::WriteRawInt32(bb, warmup[i], subframe_bps)) return false;
  return true;
}

// Interleaves the signs so that small magnitudes give small unsigned values: 0, -1, 1, -2, 2
// become 0, 1, 2, 3, 4. The cast before the left shift keeps it free of signed overflow, even for
// the smallest int32_t.
inline uint32_t Fold(int32_t v) {
  return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
}

// Rice codes straight into the bit buffer's storage: the partial byte's bits sit in the low end
// of buffer[bytes] and everything after it is zero. Used when the storage already has room for
// the whole partition; otherwise the values go through the buffer's own writer, which grows it.
bool WriteRicePartition(const int32_t residual[], uint32_t count, uint32_t parameter,
                        BitBuffer* bb) {
  // Each code takes a stop bit and the parameter's low bits; the loop adds the zeros of every
  // quotient. The sum is 64 bits wide because long quotients could overflow 32.
  uint64_t bits = uint64_t{count} * (parameter + 1u);
  for (uint32_t i = 0; i < count; ++i) bits += Fold(residual[i]) >> parameter;
  // The two extra bytes cover rounding up and the partial byte stored at the end. With 10 bytes
  // and 3 bits in the buffer and 21 bits to come, this asks for 10 + 24 / 8 + 2 = 15.
  const uint64_t needed_bytes = uint64_t{bb->bytes} + (bb->bits + bits) / 8u + 2u;
  if (!bb->buffer || needed_bytes > bb->capacity) {
    for (uint32_t i = 0; i < count; ++i)
      if (!BitBuffer::WriteRiceSigned(bb, residual[i], parameter)) return false;
    return true;
  }

  uint8_t* out = bb->buffer.get() + bb->bytes;
  // Picks up the bits of the unfinished byte, so that the first code continues right behind them.
  uint64_t acc =
      bb->buffer[bb->bytes] & ((1u << bb->bits) - 1u);  // the low `pending` bits are live
  uint32_t pending = bb->bits;
  // Moves whole bytes out, highest bits first, and leaves fewer than 8 pending. Bits above those
  // stay in acc as leftovers; the byte cast and the final mask drop them.
  auto flush = [&] {
    while (pending >= 8) {
      pending -= 8;
      *out++ = static_cast<uint8_t>(acc >> pending);
    }
  };
  const uint32_t mask = parameter == 0 ? 0u : (1u << parameter) - 1u;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t u = Fold(residual[i]);
    uint32_t zeros = u >> parameter;
    // Brings the quotient down to 40 zeros so that the rest of the code fits into acc. A quotient
    // of 100 sends 48, then 12, and leaves 40. Flushing first leaves at most 7 bits pending, so a
    // piece takes that to 55 at most.
    while (zeros > 40) {  // a long quotient goes out in pieces
      flush();
      const uint32_t take = zeros - 40 < 48 ? zeros - 40 : 48;
      acc <<= take;
      pending += take;
      zeros -= take;
    }
    const uint32_t code_bits = zeros + 1u + parameter;  // at most 55
    // Without this flush, unwritten bits would be shifted out of the top of acc. Afterwards at
    // most 7 + 55 = 62 bits are in use.
    if (pending + code_bits > 64) flush();
    // Appends the zeros, the stop bit and the low bits in one step. A residual of -3 with
    // parameter 1 folds to 5: two zeros, the stop bit and a low bit of 1, giving 0011.
    acc = (acc << code_bits) | (uint64_t{1} << parameter) | (u & mask);
    pending += code_bits;
  }
  // The partial byte is stored even when nothing is pending. It then writes a zero, which keeps
  // the buffer's layout rule.
  flush();
  *out = static_cast<uint8_t>(acc & ((1u << pending) - 1u));
  // The bytes went past the buffer's own writers, so its counters must be brought up to date by
  // hand before anyone else writes.
  bb->bytes = static_cast<uint32_t>(out - bb->buffer.get());
  bb->bits = pending;
  bb->total_bits = bb->bytes * 8u + bb->bits;
  return true;
}

// Unpacks the method for WriteResidual and refuses any other type, or Rice contents that were not
// set.
bool WriteEntropyCodingMethod(const EntropyCodingMethod& method, const int32_t residual[],
                              uint32_t residual_samples, uint32_t predictor_order, BitBuffer* bb) {
  const auto& rice = method.partitioned_rice;
  if (method.type != PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE || rice.contents == nullptr)
    return false;
  return WriteResidual(residual, residual_samples, predictor_order, rice.contents->parameters.get(),
                       rice.contents->raw_bits.get(), rice.order, bb);
}

}  // namespace

// Swaps the length of the block's own vendor string for that of the one written in its place. A
// block of 100 bytes with a vendor string of 20 comes to 112 if ours has 32. The metadata must be
// a Vorbis comment.
uint64_t VorbisCommentWrittenLength(const StreamMetadata* metadata) {
  const auto& vc = metadata->data.vorbis_comment;
  return uint64_t{metadata->length} + VendorLength() - vc.vendor_string.length;
}

// Writes the header and then the body for the type. The length in the header comes from
// metadata->length, while seek tables, cue sheets and comments are written from their own counts,
// so the caller must keep the two in agreement.
bool WriteMetadataBlock(const StreamMetadata* metadata, BitBuffer* bb) {
  uint64_t length = metadata->length;
  if (metadata->type == PLOVEN__METADATA_TYPE_VORBIS_COMMENT) {
    // Checked first because VorbisCommentWrittenLength subtracts this length and would wrap
    // around.
    if (metadata->length < metadata->data.vorbis_comment.vendor_string.length) return false;
    length = VorbisCommentWrittenLength(metadata);
  }
  // A length above the field's maximum is refused before anything is written, since the header
  // could not express it.
  if (length > kMaxMetadataLength || metadata->type > PLOVEN__MAX_METADATA_TYPE_CODE) return false;
  if (!BitBuffer::WriteRawUInt32(bb, metadata->is_last ? 1u : 0u,
                                 PLOVEN__STREAM_METADATA_IS_LAST_LEN) ||
      !BitBuffer::WriteRawUInt32(bb, metadata->type, PLOVEN__STREAM_METADATA_TYPE_LEN) ||
      !BitBuffer::WriteRawUInt32(bb, static_cast<uint32_t>(length),
                                 PLOVEN__STREAM_METADATA_LENGTH_LEN))
    return false;

  switch (metadata->type) {
    case PLOVEN__METADATA_TYPE_STREAMINFO:
      return WriteStreamInfo(metadata->data.stream_info, bb);
    case PLOVEN__METADATA_TYPE_PADDING:
      // The length counts bytes and WriteZeroes takes bits, so 10 bytes of padding become 80.
      return BitBuffer::WriteZeroes(bb, metadata->length * 8u);
    case PLOVEN__METADATA_TYPE_APPLICATION: {
      const auto& app = metadata->data.application;
      const uint32_t id_bytes = PLOVEN__STREAM_METADATA_APPLICATION_ID_LEN / 8;
      // The block's length includes the id; a shorter one would make the subtraction below wrap
      // around.
      if (metadata->length < id_bytes) return false;
      if (!BitBuffer::WriteByteBlock(bb, app.id, id_bytes)) return false;
      const uint32_t data_bytes = metadata->length - id_bytes;
      // An id without data is valid, and its data pointer may then be null.
      return data_bytes == 0 ||
             (app.data != nullptr && BitBuffer::WriteByteBlock(bb, app.data, data_bytes));
    }
    case PLOVEN__METADATA_TYPE_SEEKTABLE: {
      const auto& st = metadata->data.seek_table;
      // Points go out in the order given, without sorting or checks.
      for (uint32_t i = 0; i < st.num_points; ++i) {
        const auto& p = st.points[i];
        if (!BitBuffer::WriteRawUInt64(bb, p.sample_number,
                                       PLOVEN__STREAM_METADATA_SEEKPOINT_SAMPLE_NUMBER_LEN) ||
            !BitBuffer::WriteRawUInt64(bb, p.stream_offset,
                                       PLOVEN__STREAM_METADATA_SEEKPOINT_STREAM_OFFSET_LEN) ||
            !BitBuffer::WriteRawUInt32(bb, p.frame_samples,
                                       PLOVEN__STREAM_METADATA_SEEKPOINT_FRAME_SAMPLES_LEN))
          return false;
      }
      return true;
    }
    case PLOVEN__METADATA_TYPE_VORBIS_COMMENT: {
      const auto& vc = metadata->data.vorbis_comment;
      const uint32_t vendor_length = VendorLength();
      // The block's own vendor string is replaced by PLOVEN__VENDOR_STRING, the reason why the
      // header length was recomputed. Vorbis comments store their counts and lengths in
      // little-endian order, unlike the other blocks.
      if (!BitBuffer::WriteRawUInt32LittleEndian(bb, vendor_length) ||
          !BitBuffer::WriteByteBlock(bb, reinterpret_cast<const uint8_t*>(PLOVEN__VENDOR_STRING),
                                     vendor_length) ||
          !BitBuffer::WriteRawUInt32LittleEndian(bb, vc.num_comments))
        return false;
      for (uint32_t i = 0; i < vc.num_comments; ++i) {
        const auto& c = vc.comments[i];
        if (!BitBuffer::WriteRawUInt32LittleEndian(bb, c.length)) return false;
        // An empty comment consists of its length alone, and its entry pointer is not used.
        if (c.length > 0 && !BitBuffer::WriteByteBlock(bb, c.entry, c.length)) return false;
      }
      return true;
    }
    case PLOVEN__METADATA_TYPE_CUESHEET:
      return WriteCueSheet(metadata->data.cue_sheet, bb);
    default:
      // A type without a case of its own is copied out as raw bytes; null data is accepted only
      // when the length is 0.
      return metadata->length == 0 ||
             (metadata->data.unknown.data != nullptr &&
              BitBuffer::WriteByteBlock(bb, metadata->data.unknown.data, metadata->length));
  }
}

// Checks every limit before the first write, then puts out the fixed fields, the frame number, the
// optional size and rate, and the checksum.
bool WriteFrameHeader(const PlovenFrameHeader* header, BitBuffer* bb) {
  // Every channel of a frame is coded on its own, and a frame holds 1 to 16 of them.
  if (header->channel_assignment != PLOVEN__CHANNEL_ASSIGNMENT_INDEPENDENT ||
      header->channels < 1 || header->channels > PLOVEN__MAX_FRAME_CHANNELS)
    return false;
  if (header->blocksize < 1 || header->blocksize > PLOVEN__MAX_FRAME_BLOCK_SIZE) return false;
  if (!StreamFormat::SampleRateIsValid(header->sample_rate)) return false;
  // The UTF-8 style coding of the number reaches no further than 31 bits.
  if (header->number.frame_number >= 0x80000000u) return false;

  // The codes are kept because they also decide which extra fields follow the frame number.
  const uint32_t blocksize_code = BlockSizeCode(header->blocksize);
  const uint32_t rate_code = SampleRateCode(header->sample_rate);
  if (!BitBuffer::WriteRawUInt32(bb, PLOVEN__FRAME_HEADER_SYNC, PLOVEN__FRAME_HEADER_SYNC_LEN) ||
      !BitBuffer::WriteRawUInt32(bb, 0, PLOVEN__FRAME_HEADER_RESERVED_LEN) ||
      !BitBuffer::WriteRawUInt32(bb, blocksize_code, PLOVEN__FRAME_HEADER_BLOCK_SIZE_LEN) ||
      !BitBuffer::WriteRawUInt32(bb, rate_code, PLOVEN__FRAME_HEADER_SAMPLE_RATE_LEN) ||
      !BitBuffer::WriteRawUInt32(bb, header->channels - 1,
                                 PLOVEN__FRAME_HEADER_CHANNEL_ASSIGNMENT_LEN) ||
      !BitBuffer::WriteRawUInt32(bb, SampleSizeCode(header->bits_per_sample),
                                 PLOVEN__FRAME_HEADER_BITS_PER_SAMPLE_LEN) ||
      !BitBuffer::WriteRawUInt32(bb, 0, PLOVEN__FRAME_HEADER_ZERO_PAD_LEN) ||
      !BitBuffer::WriteUtf8UInt32(bb, header->number.frame_number))
    return false;

  // The size goes before the rate, and both before the checksum. Storing it less one lets 16 bits
  // reach 65536.
  if (blocksize_code == 6 && !BitBuffer::WriteRawUInt32(bb, header->blocksize - 1, 8)) return false;
  if (blocksize_code == 7 && !BitBuffer::WriteRawUInt32(bb, header->blocksize - 1, 16))
    return false;

  if (rate_code == 12 && !BitBuffer::WriteRawUInt32(bb, header->sample_rate / 1000, 8))
    return false;
  if (rate_code == 13 && !BitBuffer::WriteRawUInt32(bb, header->sample_rate, 16)) return false;
  if (rate_code == 14 && !BitBuffer::WriteRawUInt32(bb, header->sample_rate / 10, 16)) return false;

  // The checksum is computed before its own field is appended, so it covers the header up to this
  // point.
  return BitBuffer::WriteRawUInt32(bb, BitBuffer::GetWriteCrc8(bb), PLOVEN__FRAME_HEADER_CRC_LEN);
}

// One value stands for the whole block, whose length is not repeated here.
bool WriteSubframeConstant(const PlovenSubframeConstant* subframe, uint32_t subframe_bps,
                           uint32_t wasted_bits, BitBuffer* bb) {
  return WriteSubframeHeader(0x00, wasted_bits, bb) &&
         BitBuffer::WriteRawInt32(bb, subframe->value, subframe_bps);
}

// Stores every sample at full width, so the size depends only on the sample count and
// subframe_bps.
bool WriteSubframeVerbatim(const PlovenSubframeVerbatim* subframe, uint32_t samples,
                           uint32_t subframe_bps, uint32_t wasted_bits, BitBuffer* bb) {
  if (!WriteSubframeHeader(0x02, wasted_bits, bb)) return false;
  for (uint32_t i = 0; i < samples; ++i)
    if (!BitBuffer::WriteRawInt32(bb, subframe->data[i], subframe_bps)) return false;
  return true;
}

// Writes type, warm-up and residual. The order is part of the type byte, which is why it is
// checked first: order 2 gives 0x14, or 0x15 with wasted bits.
bool WriteSubframeFixed(const PlovenSubframeFixed* subframe, uint32_t residual_samples,
                        uint32_t subframe_bps, uint32_t wasted_bits, BitBuffer* bb) {
  if (subframe->order > PLOVEN__MAX_FIXED_ORDER) return false;
  return WriteSubframeHeader(0x10 + 2 * subframe->order, wasted_bits, bb) &&
         WriteWarmup(subframe->warmup, subframe->order, subframe_bps, bb) &&
         WriteEntropyCodingMethod(subframe->entropy_coding_method, subframe->residual,
                                  residual_samples, subframe->order, bb);
}

// Like the fixed subframe, but the quantised coefficients and their shift stand between warm-up
// and residual.
bool WriteSubframeLpc(const PlovenSubframeLpc* subframe, uint32_t residual_samples,
                      uint32_t subframe_bps, uint32_t wasted_bits, BitBuffer* bb) {
  // A precision of 16 bits would need the field value 1111, which means "invalid"; the shift
  // divides the prediction, so it is never negative.
  if (subframe->order < 1 || subframe->order > PLOVEN__MAX_LPC_ORDER ||
      subframe->qlp_coeff_precision < 1 ||
      subframe->qlp_coeff_precision > PLOVEN__MAX_QLP_COEFF_PRECISION ||
      subframe->quantization_level < 0 || subframe->quantization_level > 15)
    return false;
  // The type byte holds the order less one, so order 8 gives 0x4E. The precision is stored less
  // one too, 12 as 11.
  if (!WriteSubframeHeader(0x40 + 2 * (subframe->order - 1), wasted_bits, bb) ||
      !WriteWarmup(subframe->warmup, subframe->order, subframe_bps, bb) ||
      !BitBuffer::WriteRawUInt32(bb, subframe->qlp_coeff_precision - 1,
                                 PLOVEN__SUBFRAME_LPC_QLP_COEFF_PRECISION_LEN) ||
      !BitBuffer::WriteRawInt32(bb, subframe->quantization_level,
                                PLOVEN__SUBFRAME_LPC_QLP_SHIFT_LEN))
    return false;
  // Each coefficient takes exactly qlp_coeff_precision bits, so it must fit that width as a signed
  // number.
  for (uint32_t i = 0; i < subframe->order; ++i)
    if (!BitBuffer::WriteRawInt32(bb, subframe->qlp_coeff[i], subframe->qlp_coeff_precision))
      return false;
  return WriteEntropyCodingMethod(subframe->entropy_coding_method, subframe->residual,
                                  residual_samples, subframe->order, bb);
}

// Writes the method, the partition order and then each partition as its parameter followed by its
// codes. rice_parameters must hold 2^partition_order entries.
bool WriteResidual(const int32_t residual[], uint32_t residual_samples, uint32_t predictor_order,
                   const uint32_t rice_parameters[], const uint32_t raw_bits[],
                   uint32_t partition_order, BitBuffer* bb) {
  (void)raw_bits;  // the encoder never escapes a partition
  if (partition_order > PLOVEN__MAX_RICE_PARTITION_ORDER) return false;
  // Partitions divide the whole block, warm-up included, though the warm-up has no residual.
  const uint32_t blocksize = residual_samples + predictor_order;
  const uint32_t partitions = 1u << partition_order;
  const uint32_t partition_samples = blocksize >> partition_order;
  // Every partition must hold whole samples, and the first one more than the warm-up.
  if (partition_order > 0 &&
      ((partition_samples << partition_order) != blocksize || partition_samples <= predictor_order))
    return false;
  if (!BitBuffer::WriteRawUInt32(bb, PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE,
                                 PLOVEN__ENTROPY_CODING_METHOD_TYPE_LEN) ||
      !BitBuffer::WriteRawUInt32(bb, partition_order,
                                 PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_ORDER_LEN))
    return false;
  uint32_t done = 0;
  for (uint32_t p = 0; p < partitions; ++p) {
    const uint32_t parameter = rice_parameters[p];
    // The escape value would announce an unencoded partition. Refusing it also bounds the
    // parameter, on which the code length limit in WriteRicePartition rests.
    if (parameter >= PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_ESCAPE_PARAMETER) return false;
    // The first partition is shorter by the warm-up. With 4096 samples, predictor order 8 and
    // partition order 3 it holds 512 - 8 = 504 residuals and the other seven 512 each, 4088 in
    // all.
    const uint32_t count = partition_order == 0 ? residual_samples
                           : p == 0             ? partition_samples - predictor_order
                                                : partition_samples;
    if (!BitBuffer::WriteRawUInt32(bb, parameter,
                                   PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_PARAMETER_LEN) ||
        !WriteRicePartition(residual + done, count, parameter, bb))
      return false;
    done += count;
  }
  return true;
}

// Picks the writer by type and passes the predicting ones the block size less their order, so
// blocksize must not be below that order. Nothing here shifts samples or narrows subframe_bps by
// wasted_bits; both are written as handed in.
bool WriteSubframe(const EncoderSubframe* subframe, uint32_t blocksize, uint32_t subframe_bps,
                   BitBuffer* bb) {
  switch (subframe->type) {
    case PLOVEN__SUBFRAME_TYPE_CONSTANT:
      return WriteSubframeConstant(&subframe->constant, subframe_bps, subframe->wasted_bits, bb);
    case PLOVEN__SUBFRAME_TYPE_VERBATIM:
      return WriteSubframeVerbatim(&subframe->verbatim, blocksize, subframe_bps,
                                   subframe->wasted_bits, bb);
    case PLOVEN__SUBFRAME_TYPE_FIXED:
      return WriteSubframeFixed(&subframe->fixed, blocksize - subframe->fixed.order, subframe_bps,
                                subframe->wasted_bits, bb);
    case PLOVEN__SUBFRAME_TYPE_LPC:
      return WriteSubframeLpc(&subframe->lpc, blocksize - subframe->lpc.order, subframe_bps,
                              subframe->wasted_bits, bb);
  }
  // Reached only when type holds a value outside the four cases.
  return false;
}

}  // namespace ploven::codec
