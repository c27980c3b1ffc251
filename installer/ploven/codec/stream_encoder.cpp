// The stream encoder: settings, Init, taking samples, choosing and writing subframes, emitting
// output (through verification when asked) and Finish.
#include "installer/ploven/codec/stream_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "installer/ploven/codec/bit_buffer.h"
#include "installer/ploven/codec/checksum.h"
#include "installer/ploven/codec/owned_array.h"
#include "installer/ploven/codec/prediction.h"
#include "installer/ploven/codec/stream_encoder_framing.h"

namespace ploven::codec {

const char* const StreamEncoderStateString[22] = {
    "PLOVEN__STREAM_ENCODER_OK",
    "PLOVEN__STREAM_ENCODER_VERIFY_DECODER_ERROR",
    "PLOVEN__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA",
    "PLOVEN__STREAM_ENCODER_INVALID_CALLBACK",
    "PLOVEN__STREAM_ENCODER_INVALID_NUMBER_OF_CHANNELS",
    "PLOVEN__STREAM_ENCODER_INVALID_BITS_PER_SAMPLE",
    "PLOVEN__STREAM_ENCODER_INVALID_SAMPLE_RATE",
    "PLOVEN__STREAM_ENCODER_INVALID_BLOCK_SIZE",
    "PLOVEN__STREAM_ENCODER_INVALID_MAX_LPC_ORDER",
    "PLOVEN__STREAM_ENCODER_INVALID_QLP_COEFF_PRECISION",
    "PLOVEN__STREAM_ENCODER_MID_SIDE_CHANNELS_MISMATCH",
    "PLOVEN__STREAM_ENCODER_MID_SIDE_SAMPLE_SIZE_MISMATCH",
    "PLOVEN__STREAM_ENCODER_ILLEGAL_MID_SIDE_FORCE",
    "PLOVEN__STREAM_ENCODER_BLOCK_SIZE_TOO_SMALL_FOR_LPC_ORDER",
    "PLOVEN__STREAM_ENCODER_NOT_STREAMABLE",
    "PLOVEN__STREAM_ENCODER_FRAMING_ERROR",
    "PLOVEN__STREAM_ENCODER_INVALID_METADATA",
    "PLOVEN__STREAM_ENCODER_FATAL_ERROR_WHILE_ENCODING",
    "PLOVEN__STREAM_ENCODER_FATAL_ERROR_WHILE_WRITING",
    "PLOVEN__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR",
    "PLOVEN__STREAM_ENCODER_ALREADY_INITIALIZED",
    "PLOVEN__STREAM_ENCODER_UNINITIALIZED",
};

const char* const StreamEncoderWriteStatusString[2] = {
    "PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK",
    "PLOVEN__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR",
};

namespace {

constexpr uint32_t kMaxRiceParameter = 14;
constexpr uint32_t kMinContentsOrder = 6;  // partition contents hold at least 2^6 entries
constexpr uint64_t kUnbounded = ~uint64_t{0};
constexpr uint32_t kSignalHistory = 4;  // zeroed samples kept in front of every block

enum VerifyStage : uint32_t { kVerifyMarker = 0, kVerifyMetadata = 1, kVerifyAudio = 2 };

using BestFixedFunction = uint32_t (*)(const int32_t data[], uint32_t data_len,
                                       float residual_bits_per_sample[PLOVEN__MAX_FIXED_ORDER + 1]);
using AutocorrelationFunction = void (*)(const float data[], uint32_t data_len, uint32_t lag,
                                         float autoc[]);

// Position of the highest set bit: 0 for values below 2, 1 for 2 and 3, 2 for 4 to 7.
uint32_t BitCount(uint32_t v) {
  uint32_t n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

// Trailing zero bits of the block size, at most 15: the finest partition order whose partitions
// all hold the same whole number of samples. An odd block size allows order 0 only.
uint32_t MaxPartitionOrderForBlocksize(uint32_t blocksize) {
  uint32_t order = 0;
  while (blocksize != 0 && (blocksize & 1u) == 0 && order < PLOVEN__MAX_RICE_PARTITION_ORDER) {
    ++order;
    blocksize >>= 1;
  }
  return order;
}

}  // namespace

struct EncoderChannel {
  OwnedArray<int32_t> signal_storage;  // history + block
  int32_t* signal = nullptr;           // first sample of the block, in signal_storage
  OwnedArray<float> real_signal;
  OwnedArray<int32_t> residual[2];
  EntropyCodingMethodPartitionedRiceContents contents[2];
  EncoderSubframe subframe[2];
  uint32_t best = 0;
  uint64_t best_bits = 0;
  uint32_t subframe_bps = 0;
};

struct VerifyRecord {
  OwnedArray<int32_t> fifo[PLOVEN__MAX_FRAME_CHANNELS];
  uint32_t fifo_tail = 0;
  uint32_t fifo_capacity = 0;
  StreamDecoder* decoder = nullptr;
  const uint8_t* data = nullptr;
  size_t bytes = 0;
  uint32_t marker_left = 0;  // bytes of the marker still to deliver
  VerifyStage stage = kVerifyMarker;
  bool frame_verified = false;
  uint64_t absolute_sample = 0;
  uint32_t frame_number = 0;
  uint32_t channel = 0;
  uint32_t sample = 0;
  int32_t expected = 0;
  int32_t got = 0;
};

struct StreamEncoderPrivate {
  EncoderChannel channel[PLOVEN__MAX_FRAME_CHANNELS];
  OwnedArray<uint32_t> abs_residual;
  OwnedArray<uint64_t> partition_sums;
  OwnedArray<uint32_t> params_scratch[2];
  uint32_t params_capacity = 0;
  BitBuffer frame;
  bool frame_ready = false;
  StreamMetadata streaminfo{};
  Md5Context md5{};
  bool md5_started = false;
  uint32_t configured_blocksize = 0;
  uint32_t current_sample_number = 0;  // samples gathered in the current block
  uint32_t current_frame_number = 0;
  bool use_wide_by_block = false;
  bool precompute_partition_sums = false;
  BestFixedFunction best_fixed = nullptr;
  AutocorrelationFunction autocorrelation = nullptr;
  LpcResidualFunction lpc_residual = nullptr;
  LpcResidualFunction lpc_residual_16bit = nullptr;
  CpuInfo cpuinfo{};
  StreamEncoderWriteCallback write_callback = nullptr;
  StreamEncoderMetadataCallback metadata_callback = nullptr;
  void* client_data = nullptr;
  StreamEncoderBlockHook block_hook = nullptr;
  void* block_hook_data = nullptr;
  StreamEncoderFrameHook frame_hook = nullptr;
  void* frame_hook_data = nullptr;
  VerifyRecord verify;
  bool is_being_deleted = false;
  // Analysis scratch.
  float autoc[PLOVEN__MAX_LPC_ORDER + 1];
  float lp_coeff[PLOVEN__MAX_LPC_ORDER][PLOVEN__MAX_LPC_ORDER];
  double lpc_error[PLOVEN__MAX_LPC_ORDER];
};

namespace {

using Enc = StreamEncoder;

void SetDefaults(StreamEncoder* encoder) {
  StreamEncoderPublic* p = encoder->protected_;
  p->verify = false;
  p->streamable_subset = true;
  p->mid_side = false;
  p->adaptive_mid_side = false;
  p->channels = 2;
  p->bits_per_sample = 16;
  p->sample_rate = 44100;
  p->blocksize = 1152;
  p->max_lpc_order = 0;
  p->qlp_coeff_precision = 0;
  p->qlp_coeff_precision_search = false;
  p->escape_coding = false;
  p->exhaustive_model_search = false;
  p->min_rice_partition_order = 0;
  p->max_rice_partition_order = 0;
  p->rice_parameter_search_distance = 0;
  p->total_samples_estimate = 0;
  p->metadata = nullptr;
  p->num_metadata_blocks = 0;
  p->disable_constant_subframes = false;
  p->disable_fixed_subframes = false;
  p->disable_verbatim_subframes = false;
  StreamEncoderPrivate* q = encoder->private_;
  q->write_callback = nullptr;
  q->metadata_callback = nullptr;
  q->client_data = nullptr;
  q->block_hook = nullptr;
  q->block_hook_data = nullptr;
  q->frame_hook = nullptr;
  q->frame_hook_data = nullptr;
}

void FreeBuffers(StreamEncoderPrivate* q) {
  for (auto& ch : q->channel) {
    ch.signal_storage.Reset();
    ch.signal = nullptr;
    ch.real_signal.Reset();
    for (int i = 0; i < 2; ++i) {
      ch.residual[i].Reset();
      StreamFormat::EntropyCodingMethodPartitionedRiceContentsClear(&ch.contents[i]);
    }
  }
  q->abs_residual.Reset();
  q->partition_sums.Reset();
  for (auto& s : q->params_scratch) s.Reset();
  q->params_capacity = 0;
  for (auto& f : q->verify.fifo) f.Reset();
  q->verify.fifo_tail = 0;
  q->verify.fifo_capacity = 0;
  if (q->frame_ready) {
    BitBuffer::Free(&q->frame);
    q->frame_ready = false;
  }
}

bool AllocateBuffers(StreamEncoder* encoder) {
  StreamEncoderPublic* p = encoder->protected_;
  StreamEncoderPrivate* q = encoder->private_;
  const uint32_t n = p->blocksize;
  for (uint32_t c = 0; c < p->channels; ++c) {
    EncoderChannel& ch = q->channel[c];
    if (!ch.signal_storage.AllocateZeroed(size_t{n} + kSignalHistory)) return false;
    ch.signal = ch.signal_storage.get() + kSignalHistory;
    if (p->max_lpc_order > 0 && !ch.real_signal.AllocateZeroed(n)) return false;
    for (int i = 0; i < 2; ++i) {
      if (!ch.residual[i].AllocateZeroed(n)) return false;
      if (!StreamFormat::EntropyCodingMethodPartitionedRiceContentsEnsureSize(&ch.contents[i],
                                                                              kMinContentsOrder))
        return false;
    }
  }
  if (!q->abs_residual.AllocateZeroed(n)) return false;
  if (q->precompute_partition_sums && !q->partition_sums.AllocateZeroed(size_t{n} * 2u))
    return false;
  q->params_capacity = std::max<uint32_t>(n, 1u << kMinContentsOrder);
  for (auto& s : q->params_scratch)
    if (!s.AllocateZeroed(q->params_capacity)) return false;
  return true;
}

// --- Emitting output -----------------------------------------------------------------------

bool EmitBuffer(StreamEncoder* encoder, uint32_t samples) {
  StreamEncoderPublic* p = encoder->protected_;
  StreamEncoderPrivate* q = encoder->private_;
  const uint8_t* bytes = nullptr;
  size_t count = 0;
  BitBuffer::GetBuffer(&q->frame, &bytes, &count);
  if (samples > 0 && q->frame_hook != nullptr)
    q->frame_hook(&bytes, &count, q->current_frame_number, q->frame_hook_data);

  if (p->verify) {
    VerifyRecord& v = q->verify;
    if (v.stage == kVerifyMarker) {
      v.marker_left = 4;
    } else {
      v.data = bytes;
      v.bytes = count;
      if (samples > 0) {
        v.frame_verified = false;
        // The decoder must not stop at a STREAMINFO total that was only an estimate.
        StreamDecoder::ForgetSamplesDecoded(v.decoder);
      }
      const bool processed = StreamDecoder::ProcessSingle(v.decoder);
      v.data = nullptr;
      v.bytes = 0;
      if (!processed || p->state != PLOVEN__STREAM_ENCODER_OK ||
          (samples > 0 && !v.frame_verified)) {
        if (p->state != PLOVEN__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA)
          p->state = PLOVEN__STREAM_ENCODER_VERIFY_DECODER_ERROR;
        return false;
      }
    }
  }

  if (q->write_callback(encoder, bytes, count, samples, q->current_frame_number, q->client_data) !=
      PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK) {
    p->state = PLOVEN__STREAM_ENCODER_FATAL_ERROR_WHILE_WRITING;
    return false;
  }

  if (samples > 0) {
    auto& si = q->streaminfo.data.stream_info;
    const auto frame_bytes = static_cast<uint32_t>(std::min<size_t>(count, 0xFFFFFFu));
    si.min_framesize = std::min(si.min_framesize, frame_bytes);
    si.max_framesize = std::max(si.max_framesize, frame_bytes);
  }
  return true;
}

// --- Verify decoder callbacks --------------------------------------------------------------

StreamDecoderReadStatus VerifyRead(const StreamDecoder*, uint8_t buffer[], size_t* bytes,
                                   void* client_data) {
  auto* encoder = static_cast<StreamEncoder*>(client_data);
  VerifyRecord& v = encoder->private_->verify;
  if (v.marker_left > 0) {
    const size_t n = std::min<size_t>(*bytes, v.marker_left);
    std::memcpy(buffer, PLOVEN__STREAM_SYNC_STRING + (4 - v.marker_left), n);
    v.marker_left -= static_cast<uint32_t>(n);
    *bytes = n;
    return PLOVEN__STREAM_DECODER_READ_STATUS_CONTINUE;
  }
  if (v.bytes == 0) {
    *bytes = 0;
    return PLOVEN__STREAM_DECODER_READ_STATUS_ABORT;
  }
  const size_t n = std::min(*bytes, v.bytes);
  std::memcpy(buffer, v.data, n);
  v.data += n;
  v.bytes -= n;
  *bytes = n;
  return PLOVEN__STREAM_DECODER_READ_STATUS_CONTINUE;
}

StreamDecoderWriteStatus VerifyWrite(const StreamDecoder*, const PlovenFrame* frame,
                                     const int32_t* const buffer[], void* client_data) {
  auto* encoder = static_cast<StreamEncoder*>(client_data);
  StreamEncoderPublic* p = encoder->protected_;
  VerifyRecord& v = encoder->private_->verify;
  const uint32_t blocksize = frame->header.blocksize;
  const uint64_t first_sample = frame->header.number.sample_number;

  auto mismatch = [&](uint32_t channel, uint32_t i, int32_t expected, int32_t got) {
    v.absolute_sample = first_sample + i;
    v.frame_number = blocksize > 0 ? static_cast<uint32_t>(v.absolute_sample / blocksize) : 0;
    v.channel = channel;
    v.sample = i;
    v.expected = expected;
    v.got = got;
    p->state = PLOVEN__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA;
    return PLOVEN__STREAM_DECODER_WRITE_STATUS_ABORT;
  };

  // Only the channels both sides have are compared; a frame with another channel count, or
  // more samples than were queued, is a mismatch in itself.
  const uint32_t channels = std::min(frame->header.channels, p->channels);
  for (uint32_t c = 0; c < channels; ++c) {
    const int32_t* expected = v.fifo[c].get();
    const int32_t* got = buffer[c];
    const uint32_t n = std::min(blocksize, v.fifo_tail);
    for (uint32_t i = 0; i < n; ++i)
      if (expected[i] != got[i]) return mismatch(c, i, expected[i], got[i]);
  }
  if (frame->header.channels != p->channels) return mismatch(channels, 0, 0, 0);
  if (blocksize > v.fifo_tail) return mismatch(0, v.fifo_tail, 0, 0);

  for (uint32_t c = 0; c < p->channels; ++c)
    std::memmove(v.fifo[c].get(), v.fifo[c].get() + blocksize,
                 sizeof(int32_t) * (v.fifo_tail - blocksize));
  v.fifo_tail -= blocksize;
  v.frame_verified = true;
  return PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void VerifyMetadata(const StreamDecoder*, const StreamMetadata*, void*) {}

void VerifyError(const StreamDecoder*, StreamDecoderErrorStatus, void* client_data) {
  auto* encoder = static_cast<StreamEncoder*>(client_data);
  encoder->protected_->state = PLOVEN__STREAM_ENCODER_VERIFY_DECODER_ERROR;
}

// --- Residual coding -----------------------------------------------------------------------

inline uint32_t AbsValue(int32_t x) {
  const uint32_t m = static_cast<uint32_t>(x >> 31);
  return (static_cast<uint32_t>(x) ^ m) - m;
}

// Bits of one partition coded with parameter m: (m + 1) per sample, the 4-bit parameter, and
// each value's magnitude above the parameter (the shift count is taken modulo 32).
inline uint64_t PartitionBits(const uint32_t abs_residual[], uint32_t count, uint32_t m) {
  const uint32_t shift = (m - 1u) & 31u;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += abs_residual[i] >> shift;
  return uint64_t{m + 1} * count + PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_PARAMETER_LEN +
         sum;
}

inline uint32_t ParameterFromSum(uint64_t sum, uint32_t samples) {
  uint32_t m = 0;
  for (uint64_t k = samples; k < sum && m < kMaxRiceParameter; k <<= 1) ++m;
  return m;
}

// Bits of the residual at one partition order; the parameters go to params. sums (when given)
// holds the partition sums of this order.
uint64_t EvaluatePartitionOrder(const uint32_t abs_residual[], uint32_t residual_samples,
                                uint32_t predictor_order, uint32_t rice_parameter, uint32_t order,
                                const uint64_t* sums, uint32_t params[]) {
  const uint32_t header = PLOVEN__ENTROPY_CODING_METHOD_TYPE_LEN +
                          PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_ORDER_LEN;
  if (order == 0) {
    params[0] = rice_parameter;
    return header + PartitionBits(abs_residual, residual_samples, rice_parameter);
  }
  const uint32_t blocksize = residual_samples + predictor_order;
  const uint32_t partitions = 1u << order;
  const uint32_t partition_samples = blocksize >> order;
  uint64_t bits = header;
  uint32_t done = 0;
  for (uint32_t i = 0; i < partitions; ++i) {
    const uint32_t count = i == 0 ? partition_samples - predictor_order : partition_samples;
    uint64_t sum;
    if (sums != nullptr) {
      sum = sums[i];
    } else {
      sum = 0;
      for (uint32_t j = 0; j < count; ++j) sum += abs_residual[done + j];
    }
    const uint32_t m = ParameterFromSum(sum, count);
    params[i] = m;
    bits += PartitionBits(abs_residual + done, count, m);
    done += count;
  }
  return bits;
}

// Chooses the partition order; returns the residual's size in bits and fills contents and
// *best_order.
bool FindBestPartitionOrder(StreamEncoderPrivate* q, const int32_t residual[],
                            uint32_t residual_samples, uint32_t predictor_order,
                            uint32_t rice_parameter, uint32_t min_order, uint32_t max_order,
                            bool precompute, EntropyCodingMethodPartitionedRiceContents* contents,
                            uint32_t* best_order, uint64_t* best_bits) {
  uint32_t* abs_residual = q->abs_residual.get();
  for (uint32_t i = 0; i < residual_samples; ++i) abs_residual[i] = AbsValue(residual[i]);

  const uint32_t blocksize = residual_samples + predictor_order;
  max_order = StreamFormat::GetMaxRicePartitionOrderFromBlocksizeLimitedMaxAndPredictorOrder(
      max_order, blocksize, predictor_order);
  // The order must also leave every partition whole.
  max_order = std::min(max_order, MaxPartitionOrderForBlocksize(blocksize));
  min_order = std::min(min_order, max_order);

  uint32_t* best_params = q->params_scratch[0].get();
  uint32_t* candidate_params = q->params_scratch[1].get();
  uint64_t best = kUnbounded;
  uint32_t chosen = min_order;

  auto consider = [&](uint32_t order, uint64_t bits) {
    if (bits < best) {
      best = bits;
      chosen = order;
      std::swap(best_params, candidate_params);
    }
  };

  if (precompute) {
    // Sums of the finest order, then each coarser order summed pairwise from the finer one.
    uint64_t* sums = q->partition_sums.get();
    const uint32_t partition_samples = blocksize >> max_order;
    const uint32_t finest = 1u << max_order;
    uint32_t done = 0;
    for (uint32_t i = 0; i < finest; ++i) {
      const uint32_t count = i == 0 ? partition_samples - predictor_order : partition_samples;
      uint64_t sum = 0;
      for (uint32_t j = 0; j < count; ++j) sum += abs_residual[done + j];
      sums[i] = sum;
      done += count;
    }
    uint32_t from = 0, to = finest;
    for (uint32_t partitions = finest >> 1; partitions > 0; partitions >>= 1) {
      for (uint32_t i = 0; i < partitions; ++i)
        sums[to + i] = sums[from + 2 * i] + sums[from + 2 * i + 1];
      from = to;
      to += partitions;
    }
    uint32_t offset = 0;
    for (uint32_t order = max_order + 1; order-- > min_order;) {
      if (order > 0 && (blocksize >> order) <= predictor_order) break;
      consider(order,
               EvaluatePartitionOrder(abs_residual, residual_samples, predictor_order,
                                      rice_parameter, order, sums + offset, candidate_params));
      offset += 1u << order;
    }
  } else {
    for (uint32_t order = min_order; order <= max_order; ++order) {
      if (order > 0 && (blocksize >> order) <= predictor_order) break;
      consider(order, EvaluatePartitionOrder(abs_residual, residual_samples, predictor_order,
                                             rice_parameter, order, nullptr, candidate_params));
    }
  }
  if (best == kUnbounded) return false;

  if (!StreamFormat::EntropyCodingMethodPartitionedRiceContentsEnsureSize(
          contents, std::max(chosen, kMinContentsOrder)))
    return false;
  const uint32_t partitions = 1u << chosen;
  std::memcpy(contents->parameters.get(), best_params, sizeof(uint32_t) * partitions);
  std::memset(contents->raw_bits.get(), 0, sizeof(uint32_t) * partitions);
  *best_order = chosen;
  *best_bits = best;
  return true;
}

uint32_t RiceParameterFromEstimate(double bits) {
  uint32_t p = bits > 0.0 ? static_cast<uint32_t>(bits + 0.5) : 0u;
  ++p;
  return std::min(p, kMaxRiceParameter);
}

// --- Subframe candidates --------------------------------------------------------------------

struct SubframeContext {
  StreamEncoderPrivate* q;
  const int32_t* signal;
  uint32_t blocksize;
  uint32_t subframe_bps;
  uint32_t wasted_bits;
  uint32_t min_partition_order;
  uint32_t max_partition_order;
  bool precompute;
};

uint64_t EvaluateFixed(const SubframeContext& ctx, uint32_t order, uint32_t rice_parameter,
                       EncoderSubframe* subframe, int32_t residual[],
                       EntropyCodingMethodPartitionedRiceContents* contents) {
  const uint32_t residual_samples = ctx.blocksize - order;
  FixedPredictor::ComputeResidual(ctx.signal + order, residual_samples, order, residual);
  uint32_t partition_order = 0;
  uint64_t residual_bits = 0;
  if (!FindBestPartitionOrder(ctx.q, residual, residual_samples, order, rice_parameter,
                              ctx.min_partition_order, ctx.max_partition_order, ctx.precompute,
                              contents, &partition_order, &residual_bits))
    return 0;
  subframe->type = PLOVEN__SUBFRAME_TYPE_FIXED;
  subframe->wasted_bits = ctx.wasted_bits;
  auto& fixed = subframe->fixed;
  fixed.order = order;
  for (uint32_t i = 0; i < order; ++i) fixed.warmup[i] = ctx.signal[i];
  fixed.residual = residual;
  fixed.entropy_coding_method.type = PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE;
  fixed.entropy_coding_method.partitioned_rice.order = partition_order;
  fixed.entropy_coding_method.partitioned_rice.contents = contents;
  return 8u + uint64_t{ctx.subframe_bps} * order + residual_bits;
}

uint64_t EvaluateLpc(const SubframeContext& ctx, const float lp_coeff[], uint32_t order,
                     uint32_t precision, uint32_t rice_parameter, EncoderSubframe* subframe,
                     int32_t residual[], EntropyCodingMethodPartitionedRiceContents* contents) {
  const uint32_t b = ctx.subframe_bps;
  // Keep a 32-bit datapath for signals of up to 16 bits.
  if (b <= 16) precision = std::min(precision, 32u - b - BitCount(order));
  int32_t qlp_coeff[PLOVEN__MAX_LPC_ORDER];
  int shift = 0;
  if (Lpc::QuantizeCoefficients(lp_coeff, order, precision, qlp_coeff, &shift) != 0) return 0;
  // A negative shift cannot be decoded: the candidate is dropped.
  if (shift < 0) return 0;

  const uint32_t residual_samples = ctx.blocksize - order;
  if (b + precision + BitCount(order) <= 32) {
    if (b <= 16 && precision <= 16)
      ctx.q->lpc_residual_16bit(ctx.signal + order, residual_samples, qlp_coeff, order, shift,
                                residual);
    else
      ctx.q->lpc_residual(ctx.signal + order, residual_samples, qlp_coeff, order, shift, residual);
  } else {
    Lpc::ComputeResidualFromQlpCoefficientsWide(ctx.signal + order, residual_samples, qlp_coeff,
                                                order, shift, residual);
  }
  uint32_t partition_order = 0;
  uint64_t residual_bits = 0;
  if (!FindBestPartitionOrder(ctx.q, residual, residual_samples, order, rice_parameter,
                              ctx.min_partition_order, ctx.max_partition_order, ctx.precompute,
                              contents, &partition_order, &residual_bits))
    return 0;
  subframe->type = PLOVEN__SUBFRAME_TYPE_LPC;
  subframe->wasted_bits = ctx.wasted_bits;
  auto& lpc = subframe->lpc;
  lpc.order = order;
  lpc.qlp_coeff_precision = precision;
  lpc.quantization_level = shift;
  for (uint32_t i = 0; i < order; ++i) {
    lpc.qlp_coeff[i] = qlp_coeff[i];
    lpc.warmup[i] = ctx.signal[i];
  }
  lpc.residual = residual;
  lpc.entropy_coding_method.type = PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE;
  lpc.entropy_coding_method.partitioned_rice.order = partition_order;
  lpc.entropy_coding_method.partitioned_rice.contents = contents;
  return uint64_t{precision + b} * order + 17u + residual_bits;
}

// Analyses one channel's block into its best subframe (ch.best, ch.best_bits).
void ProcessSubframe(StreamEncoder* encoder, EncoderChannel& ch, uint32_t wasted_bits,
                     uint32_t min_partition_order, uint32_t max_partition_order, bool precompute) {
  StreamEncoderPublic* p = encoder->protected_;
  StreamEncoderPrivate* q = encoder->private_;
  const uint32_t n = p->blocksize;
  const uint32_t b = ch.subframe_bps;
  const SubframeContext ctx{
      q, ch.signal, n, b, wasted_bits, min_partition_order, max_partition_order, precompute};

  // Baseline: verbatim.
  ch.best = 0;
  EncoderSubframe& verbatim = ch.subframe[0];
  verbatim.type = PLOVEN__SUBFRAME_TYPE_VERBATIM;
  verbatim.verbatim.data = ch.signal;
  verbatim.wasted_bits = wasted_bits;
  ch.best_bits = (p->disable_verbatim_subframes && n >= 4) ? kUnbounded : uint64_t{n} * b + 8u;

  auto consider = [&](uint64_t bits) {
    if (bits > 0 && bits < ch.best_bits) {
      ch.best_bits = bits;
      ch.best ^= 1u;
    }
  };

  if (n >= 4) {
    float fixed_bits[PLOVEN__MAX_FIXED_ORDER + 1];
    const uint32_t guess_fixed_order = q->best_fixed(ch.signal + 4, n - 4, fixed_bits);

    if (!p->disable_constant_subframes && fixed_bits[1] == 0.0f) {
      bool constant = true;
      for (uint32_t i = 1; i < n && constant; ++i) constant = ch.signal[i] == ch.signal[0];
      if (constant) {
        EncoderSubframe& candidate = ch.subframe[ch.best ^ 1u];
        candidate.type = PLOVEN__SUBFRAME_TYPE_CONSTANT;
        candidate.constant.value = ch.signal[0];
        candidate.wasted_bits = wasted_bits;
        consider(uint64_t{b} + 8u);
        if (ch.best_bits == kUnbounded) ch.best = 0;
        return;
      }
    }

    if (!p->disable_fixed_subframes || (p->max_lpc_order == 0 && ch.best_bits == kUnbounded)) {
      uint32_t min_order = guess_fixed_order, max_order = guess_fixed_order;
      if (p->exhaustive_model_search) {
        min_order = 0;
        max_order = PLOVEN__MAX_FIXED_ORDER;
      }
      for (uint32_t order = min_order; order <= max_order; ++order) {
        if (fixed_bits[order] >= static_cast<float>(b)) continue;
        const uint32_t rice = RiceParameterFromEstimate(fixed_bits[order]);
        const uint32_t c = ch.best ^ 1u;
        consider(EvaluateFixed(ctx, order, rice, &ch.subframe[c], ch.residual[c].get(),
                               &ch.contents[c]));
      }
    }

    if (p->max_lpc_order > 0) {
      const uint32_t max_lpc_order = std::min(p->max_lpc_order, n - 1);
      q->autocorrelation(ch.real_signal.get(), n, max_lpc_order + 1, q->autoc);
      if (q->autoc[0] != 0.0f) {
        Lpc::ComputeLpCoefficients(q->autoc, max_lpc_order, q->lp_coeff, q->lpc_error);
        uint32_t min_order = 1, max_order = max_lpc_order;
        if (!p->exhaustive_model_search) {
          min_order = max_order = Lpc::ComputeBestOrder(q->lpc_error, max_lpc_order, n, b);
        }
        for (uint32_t order = min_order; order <= max_order; ++order) {
          const double bits = Lpc::ComputeExpectedBitsPerResidualSample(
              q->lpc_error[order - 1], 0.5 * 0.4804530139182014 / static_cast<double>(n - order));
          if (bits >= static_cast<double>(b)) continue;
          const uint32_t rice = RiceParameterFromEstimate(bits);
          uint32_t min_precision = p->qlp_coeff_precision, max_precision = p->qlp_coeff_precision;
          if (p->qlp_coeff_precision_search) {
            min_precision = PLOVEN__MIN_QLP_COEFF_PRECISION;
            max_precision = PLOVEN__MAX_QLP_COEFF_PRECISION;
            if (b <= 16) {
              const int limit = 32 - static_cast<int>(b) - static_cast<int>(order);
              max_precision = limit < static_cast<int>(max_precision)
                                  ? static_cast<uint32_t>(std::max(limit, 0))
                                  : max_precision;
            }
          }
          for (uint32_t precision = min_precision; precision <= max_precision; ++precision) {
            const uint32_t c = ch.best ^ 1u;
            consider(EvaluateLpc(ctx, q->lp_coeff[order - 1], order, precision, rice,
                                 &ch.subframe[c], ch.residual[c].get(), &ch.contents[c]));
          }
        }
      }
    }
  }

  // Nothing beat an unbounded baseline: verbatim after all.
  if (ch.best_bits == kUnbounded) {
    ch.best = 0;
    ch.subframe[0].type = PLOVEN__SUBFRAME_TYPE_VERBATIM;
    ch.subframe[0].verbatim.data = ch.signal;
    ch.subframe[0].wasted_bits = wasted_bits;
  }
}

bool EncodeFrame(StreamEncoder* encoder, bool is_last) {
  StreamEncoderPublic* p = encoder->protected_;
  StreamEncoderPrivate* q = encoder->private_;
  const uint32_t n = p->blocksize;
  const uint32_t channels = p->channels;

  int32_t* signals[PLOVEN__MAX_FRAME_CHANNELS];
  for (uint32_t c = 0; c < channels; ++c) signals[c] = q->channel[c].signal;
  if (!Md5Context::Accumulate(&q->md5, signals, channels, n, (p->bits_per_sample + 7) / 8)) {
    p->state = PLOVEN__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  if (q->block_hook != nullptr) q->block_hook(signals, channels, n, q->block_hook_data);

  uint32_t min_partition_order = 0, max_partition_order = 0;
  if (!is_last) {
    max_partition_order = std::min(MaxPartitionOrderForBlocksize(n), p->max_rice_partition_order);
    min_partition_order = std::min(p->min_rice_partition_order, max_partition_order);
  }
  const bool precompute = q->precompute_partition_sums && max_partition_order > min_partition_order;

  PlovenFrameHeader header{};
  header.blocksize = n;
  header.sample_rate = p->sample_rate;
  header.channels = channels;
  header.channel_assignment = PLOVEN__CHANNEL_ASSIGNMENT_INDEPENDENT;
  header.bits_per_sample = p->bits_per_sample;
  header.number_type = PLOVEN__FRAME_NUMBER_TYPE_FRAME_NUMBER;
  header.number.frame_number = q->current_frame_number;

  for (uint32_t c = 0; c < channels; ++c) {
    EncoderChannel& ch = q->channel[c];
    uint32_t all = 0;
    for (uint32_t i = 0; i < n && (all & 1u) == 0; ++i) all |= static_cast<uint32_t>(ch.signal[i]);
    uint32_t wasted = 0;
    if (all != 0) {
      while ((all & 1u) == 0) {
        all >>= 1;
        ++wasted;
      }
      if (wasted > 0)
        for (uint32_t i = 0; i < n; ++i) ch.signal[i] >>= wasted;
    }
    ch.subframe_bps = p->bits_per_sample - wasted;
    ProcessSubframe(encoder, ch, wasted, min_partition_order, max_partition_order, precompute);
  }

  if (!BitBuffer::Clear(&q->frame)) {
    p->state = PLOVEN__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  if (!WriteFrameHeader(&header, &q->frame)) {
    p->state = PLOVEN__STREAM_ENCODER_FRAMING_ERROR;
    return false;
  }
  for (uint32_t c = 0; c < channels; ++c) {
    const EncoderChannel& ch = q->channel[c];
    if (!WriteSubframe(&ch.subframe[ch.best], n, ch.subframe_bps, &q->frame)) {
      p->state = PLOVEN__STREAM_ENCODER_FATAL_ERROR_WHILE_ENCODING;
      return false;
    }
  }
  if (!BitBuffer::ZeroPadToByteBoundary(&q->frame)) {
    p->state = PLOVEN__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  if (!BitBuffer::WriteRawUInt32(&q->frame, BitBuffer::GetWriteCrc16(&q->frame),
                                 PLOVEN__FRAME_FOOTER_CRC_LEN)) {
    p->state = PLOVEN__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  if (!EmitBuffer(encoder, n)) return false;

  q->current_sample_number = 0;
  ++q->current_frame_number;
  q->streaminfo.data.stream_info.total_samples += n;
  return true;
}

// --- Init helpers --------------------------------------------------------------------------

// Whether a block's length agrees with its contents, so that the written body has the length
// its header announces.
bool MetadataLengthIsConsistent(const StreamMetadata* m) {
  switch (m->type) {
    case PLOVEN__METADATA_TYPE_APPLICATION:
      return m->length >= PLOVEN__STREAM_METADATA_APPLICATION_ID_LEN / 8 &&
             (m->length == PLOVEN__STREAM_METADATA_APPLICATION_ID_LEN / 8 ||
              m->data.application.data != nullptr);
    case PLOVEN__METADATA_TYPE_SEEKTABLE:
      return uint64_t{m->data.seek_table.num_points} * PLOVEN__STREAM_METADATA_SEEKPOINT_LENGTH ==
                 m->length &&
             (m->data.seek_table.num_points == 0 || m->data.seek_table.points != nullptr);
    case PLOVEN__METADATA_TYPE_VORBIS_COMMENT: {
      const auto& vc = m->data.vorbis_comment;
      if (vc.num_comments > 0 && vc.comments == nullptr) return false;
      uint64_t length = 8u + uint64_t{vc.vendor_string.length};
      for (uint32_t i = 0; i < vc.num_comments; ++i) {
        if (vc.comments[i].length > 0 && vc.comments[i].entry == nullptr) return false;
        length += 4u + uint64_t{vc.comments[i].length};
      }
      return length == m->length &&
             VorbisCommentWrittenLength(m) < (1u << PLOVEN__STREAM_METADATA_LENGTH_LEN);
    }
    case PLOVEN__METADATA_TYPE_CUESHEET: {
      const auto& cs = m->data.cue_sheet;
      if (cs.num_tracks > 255 || (cs.num_tracks > 0 && cs.tracks == nullptr)) return false;
      uint64_t length = PLOVEN__STREAM_METADATA_CUESHEET_LENGTH;
      for (uint32_t t = 0; t < cs.num_tracks; ++t) {
        if (cs.tracks[t].num_indices > 0 && cs.tracks[t].indices == nullptr) return false;
        length +=
            PLOVEN__STREAM_METADATA_CUESHEET_TRACK_LENGTH +
            uint64_t{PLOVEN__STREAM_METADATA_CUESHEET_INDEX_LENGTH} * cs.tracks[t].num_indices;
      }
      return length == m->length;
    }
    case PLOVEN__METADATA_TYPE_PADDING:
      return m->length < (1u << PLOVEN__STREAM_METADATA_LENGTH_LEN);
    default:
      return m->length < (1u << PLOVEN__STREAM_METADATA_LENGTH_LEN) &&
             (m->length == 0 || m->data.unknown.data != nullptr);
  }
}

StreamEncoderState InitMetadataCheck(const StreamEncoderPublic* p) {
  if (p->num_metadata_blocks > 0 && p->metadata == nullptr)
    return PLOVEN__STREAM_ENCODER_INVALID_METADATA;
  bool seen_seektable = false, seen_vorbis = false;
  for (uint32_t i = 0; i < p->num_metadata_blocks; ++i) {
    const StreamMetadata* m = p->metadata[i];
    if (m == nullptr || m->type == PLOVEN__METADATA_TYPE_STREAMINFO ||
        m->type > PLOVEN__MAX_METADATA_TYPE_CODE)
      return PLOVEN__STREAM_ENCODER_INVALID_METADATA;
    if (m->type == PLOVEN__METADATA_TYPE_SEEKTABLE) {
      if (seen_seektable || !StreamFormat::SeekTableIsLegal(&m->data.seek_table))
        return PLOVEN__STREAM_ENCODER_INVALID_METADATA;
      seen_seektable = true;
    } else if (m->type == PLOVEN__METADATA_TYPE_VORBIS_COMMENT) {
      if (seen_vorbis) return PLOVEN__STREAM_ENCODER_INVALID_METADATA;
      seen_vorbis = true;
    } else if (m->type == PLOVEN__METADATA_TYPE_CUESHEET) {
      if (!StreamFormat::CueSheetIsLegal(&m->data.cue_sheet, m->data.cue_sheet.is_cd, nullptr))
        return PLOVEN__STREAM_ENCODER_INVALID_METADATA;
    }
    if (!MetadataLengthIsConsistent(m)) return PLOVEN__STREAM_ENCODER_INVALID_METADATA;
  }
  return PLOVEN__STREAM_ENCODER_OK;
}

bool IsStreamableBlocksize(uint32_t n) {
  switch (n) {
    case 192:
    case 576:
    case 1152:
    case 2304:
    case 4608:
    case 256:
    case 512:
    case 1024:
    case 2048:
    case 4096:
    case 8192:
    case 16384:
      return true;
    default:
      return false;
  }
}

bool IsStreamableSampleRate(uint32_t r) {
  switch (r) {
    case 8000:
    case 16000:
    case 22050:
    case 24000:
    case 32000:
    case 44100:
    case 48000:
    case 96000:
      return true;
    default:
      return false;
  }
}

uint32_t DefaultQlpCoeffPrecision(uint32_t bits_per_sample, uint32_t blocksize) {
  if (bits_per_sample < 16) return std::max(5u, 2u + bits_per_sample / 2);
  if (bits_per_sample == 16) {
    if (blocksize <= 192) return 7;
    if (blocksize <= 384) return 8;
    if (blocksize <= 576) return 9;
    if (blocksize <= 1152) return 10;
    if (blocksize <= 2304) return 11;
    if (blocksize <= 4608) return 12;
    return 13;
  }
  if (blocksize <= 384) return 13;
  if (blocksize <= 1152) return 14;
  return 15;
}

// Clears the bit buffer, writes one block and emits it.
bool WriteAndEmitBlock(StreamEncoder* encoder, const StreamMetadata* block) {
  StreamEncoderPublic* p = encoder->protected_;
  StreamEncoderPrivate* q = encoder->private_;
  if (!BitBuffer::Clear(&q->frame)) {
    p->state = PLOVEN__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR;
    return false;
  }
  if (!WriteMetadataBlock(block, &q->frame)) {
    p->state = PLOVEN__STREAM_ENCODER_FRAMING_ERROR;
    return false;
  }
  return EmitBuffer(encoder, 0);
}

bool IsInitialised(const StreamEncoder* encoder) {
  return encoder->protected_->state != PLOVEN__STREAM_ENCODER_UNINITIALIZED;
}

}  // namespace

// --- Life cycle ----------------------------------------------------------------------------

StreamEncoder* StreamEncoder::New() {
  auto* encoder = new (std::nothrow) StreamEncoder();
  if (encoder == nullptr) return nullptr;
  encoder->protected_ = new (std::nothrow) StreamEncoderPublic();
  encoder->private_ = new (std::nothrow) StreamEncoderPrivate();
  if (encoder->protected_ == nullptr || encoder->private_ == nullptr) {
    delete encoder->protected_;
    delete encoder->private_;
    delete encoder;
    return nullptr;
  }
  for (auto& ch : encoder->private_->channel)
    for (auto& contents : ch.contents)
      StreamFormat::EntropyCodingMethodPartitionedRiceContentsInit(&contents);
  SetDefaults(encoder);
  encoder->protected_->state = PLOVEN__STREAM_ENCODER_UNINITIALIZED;
  return encoder;
}

void StreamEncoder::Delete(StreamEncoder* encoder) {
  if (encoder == nullptr) return;
  encoder->private_->is_being_deleted = true;
  Finish(encoder);
  if (encoder->private_->verify.decoder != nullptr)
    StreamDecoder::Delete(encoder->private_->verify.decoder);
  FreeBuffers(encoder->private_);
  delete encoder->private_;
  delete encoder->protected_;
  delete encoder;
}

StreamEncoderState StreamEncoder::Init(StreamEncoder* encoder) {
  StreamEncoderPublic* p = encoder->protected_;
  StreamEncoderPrivate* q = encoder->private_;
  if (p->state != PLOVEN__STREAM_ENCODER_UNINITIALIZED)
    return p->state = PLOVEN__STREAM_ENCODER_ALREADY_INITIALIZED;
  p->state = PLOVEN__STREAM_ENCODER_OK;

  if (q->write_callback == nullptr || q->metadata_callback == nullptr)
    return p->state = PLOVEN__STREAM_ENCODER_INVALID_CALLBACK;
  // A frame carries at most 16 channels and there is no other way to code more.
  if (p->channels == 0 || p->channels > PLOVEN__MAX_FRAME_CHANNELS)
    return p->state = PLOVEN__STREAM_ENCODER_INVALID_NUMBER_OF_CHANNELS;
  if (p->mid_side && p->channels != 2)
    return p->state = PLOVEN__STREAM_ENCODER_MID_SIDE_CHANNELS_MISMATCH;
  // The stream format has no stereo decorrelation: every request for it is refused.
  if (p->adaptive_mid_side || p->mid_side)
    return p->state = PLOVEN__STREAM_ENCODER_ILLEGAL_MID_SIDE_FORCE;
  if (p->bits_per_sample < PLOVEN__MIN_BITS_PER_SAMPLE ||
      p->bits_per_sample > PLOVEN__REFERENCE_CODEC_MAX_BITS_PER_SAMPLE)
    return p->state = PLOVEN__STREAM_ENCODER_INVALID_BITS_PER_SAMPLE;
  // STREAMINFO holds 18 bits of sample rate.
  if (!StreamFormat::SampleRateIsValid(p->sample_rate) ||
      p->sample_rate > PLOVEN__MAX_STREAMINFO_SAMPLE_RATE)
    return p->state = PLOVEN__STREAM_ENCODER_INVALID_SAMPLE_RATE;
  if (p->blocksize < PLOVEN__MIN_BLOCK_SIZE || p->blocksize > PLOVEN__MAX_BLOCK_SIZE)
    return p->state = PLOVEN__STREAM_ENCODER_INVALID_BLOCK_SIZE;
  if (p->max_lpc_order > PLOVEN__MAX_LPC_ORDER)
    return p->state = PLOVEN__STREAM_ENCODER_INVALID_MAX_LPC_ORDER;
  if (p->blocksize < p->max_lpc_order)
    return p->state = PLOVEN__STREAM_ENCODER_BLOCK_SIZE_TOO_SMALL_FOR_LPC_ORDER;

  if (p->qlp_coeff_precision == 0) {
    p->qlp_coeff_precision = DefaultQlpCoeffPrecision(p->bits_per_sample, p->blocksize);
  } else if (p->qlp_coeff_precision < PLOVEN__MIN_QLP_COEFF_PRECISION ||
             p->qlp_coeff_precision > PLOVEN__MAX_QLP_COEFF_PRECISION) {
    return p->state = PLOVEN__STREAM_ENCODER_INVALID_QLP_COEFF_PRECISION;
  }

  if (p->streamable_subset) {
    if (!IsStreamableBlocksize(p->blocksize) || !IsStreamableSampleRate(p->sample_rate) ||
        (p->bits_per_sample != 8 && p->bits_per_sample != 12 && p->bits_per_sample != 16 &&
         p->bits_per_sample != 20 && p->bits_per_sample != 24) ||
        p->max_rice_partition_order > 8)
      return p->state = PLOVEN__STREAM_ENCODER_NOT_STREAMABLE;
  }

  if (p->max_rice_partition_order > PLOVEN__MAX_RICE_PARTITION_ORDER)
    p->max_rice_partition_order = PLOVEN__MAX_RICE_PARTITION_ORDER;
  if (p->min_rice_partition_order > p->max_rice_partition_order)
    p->min_rice_partition_order = p->max_rice_partition_order;

  if (const StreamEncoderState s = InitMetadataCheck(p); s != PLOVEN__STREAM_ENCODER_OK)
    return p->state = s;

  // Counters, flags and routines.
  q->configured_blocksize = p->blocksize;
  q->current_sample_number = 0;
  q->current_frame_number = 0;
  q->use_wide_by_block = BitCount(p->blocksize) + p->bits_per_sample + 1 > 30;
  q->precompute_partition_sums =
      p->max_rice_partition_order > p->min_rice_partition_order || p->escape_coding;
  cpu_info(&q->cpuinfo);
  q->best_fixed = q->use_wide_by_block ? FixedPredictor::ComputeBestPredictorWide
                                       : FixedPredictor::ComputeBestPredictor;
  q->autocorrelation = Lpc::ComputeAutocorrelation;
  q->lpc_residual = Lpc::ComputeResidualFromQlpCoefficients;
  q->lpc_residual_16bit = Lpc::ComputeResidualFromQlpCoefficients;

  if (!AllocateBuffers(encoder)) return p->state = PLOVEN__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR;
  if (!q->frame_ready) {
    if (!BitBuffer::Init(&q->frame))
      return p->state = PLOVEN__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR;
    q->frame_ready = true;
  }

  VerifyRecord& v = q->verify;
  if (p->verify) {
    for (uint32_t c = 0; c < p->channels; ++c)
      if (!v.fifo[c].AllocateZeroed(p->blocksize))
        return p->state = PLOVEN__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR;
    v.fifo_capacity = p->blocksize;
    v.fifo_tail = 0;
    if (v.decoder == nullptr) v.decoder = StreamDecoder::New();
    if (v.decoder == nullptr) return p->state = PLOVEN__STREAM_ENCODER_VERIFY_DECODER_ERROR;
    StreamDecoder::SetReadCallback(v.decoder, VerifyRead);
    StreamDecoder::SetWriteCallback(v.decoder, VerifyWrite);
    StreamDecoder::SetMetadataCallback(v.decoder, VerifyMetadata);
    StreamDecoder::SetErrorReportCallback(v.decoder, VerifyError);
    StreamDecoder::SetClientData(v.decoder, encoder);
    if (StreamDecoder::Init(v.decoder) != PLOVEN__STREAM_DECODER_SEARCH_FOR_METADATA)
      return p->state = PLOVEN__STREAM_ENCODER_VERIFY_DECODER_ERROR;
    v.stage = kVerifyMarker;
    v.marker_left = 0;
    v.data = nullptr;
    v.bytes = 0;
  }
  v.absolute_sample = 0;
  v.frame_number = v.channel = v.sample = 0;
  v.expected = v.got = 0;

  // The marker.
  if (!BitBuffer::Clear(&q->frame))
    return p->state = PLOVEN__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR;
  if (!BitBuffer::WriteRawUInt32(&q->frame, PLOVEN__STREAM_SYNC, PLOVEN__STREAM_SYNC_LEN))
    return p->state = PLOVEN__STREAM_ENCODER_FRAMING_ERROR;
  if (!EmitBuffer(encoder, 0)) return p->state;
  if (p->verify) v.stage = kVerifyMetadata;

  // STREAMINFO.
  StreamMetadata& si_block = q->streaminfo;
  std::memset(&si_block, 0, sizeof si_block);
  si_block.type = PLOVEN__METADATA_TYPE_STREAMINFO;
  si_block.is_last = false;
  si_block.length = PLOVEN__STREAM_METADATA_STREAMINFO_LENGTH;
  auto& si = si_block.data.stream_info;
  si.min_blocksize = si.max_blocksize = p->blocksize;
  si.min_framesize = si.max_framesize = 0;
  si.sample_rate = p->sample_rate;
  si.channels = p->channels;
  si.bits_per_sample = p->bits_per_sample;
  si.total_samples = p->total_samples_estimate;
  Md5Context::Init(&q->md5);
  q->md5_started = true;
  if (!WriteAndEmitBlock(encoder, &si_block)) return p->state;
  si.min_framesize = 0xFFFFFFu;
  si.total_samples = 0;

  // An empty VORBIS_COMMENT when none was supplied.
  bool has_vorbis = false;
  for (uint32_t i = 0; i < p->num_metadata_blocks; ++i)
    if (p->metadata[i]->type == PLOVEN__METADATA_TYPE_VORBIS_COMMENT) has_vorbis = true;
  if (!has_vorbis) {
    StreamMetadata vorbis{};
    vorbis.type = PLOVEN__METADATA_TYPE_VORBIS_COMMENT;
    vorbis.is_last = p->num_metadata_blocks == 0;
    vorbis.length = 8;
    if (!WriteAndEmitBlock(encoder, &vorbis)) return p->state;
  }

  for (uint32_t i = 0; i < p->num_metadata_blocks; ++i) {
    p->metadata[i]->is_last = i + 1 == p->num_metadata_blocks;
    if (!WriteAndEmitBlock(encoder, p->metadata[i])) return p->state;
  }

  if (p->verify) v.stage = kVerifyAudio;
  return p->state;
}

void StreamEncoder::Finish(StreamEncoder* encoder) {
  if (encoder == nullptr) return;
  StreamEncoderPublic* p = encoder->protected_;
  StreamEncoderPrivate* q = encoder->private_;
  if (p->state == PLOVEN__STREAM_ENCODER_UNINITIALIZED) return;

  if (p->state == PLOVEN__STREAM_ENCODER_OK && !q->is_being_deleted &&
      q->current_sample_number > 0) {
    p->blocksize = q->current_sample_number;
    EncodeFrame(encoder, true);
  }
  if (q->md5_started) {
    Md5Context::Final(q->streaminfo.data.stream_info.md5sum, &q->md5);
    q->md5_started = false;
  }
  if (p->state == PLOVEN__STREAM_ENCODER_OK && !q->is_being_deleted) {
    auto& si = q->streaminfo.data.stream_info;
    si.min_blocksize = si.max_blocksize = q->configured_blocksize;
    q->metadata_callback(encoder, &q->streaminfo, q->client_data);
  }
  if (p->verify && q->verify.decoder != nullptr) StreamDecoder::Finish(q->verify.decoder);
  FreeBuffers(q);
  SetDefaults(encoder);
  p->state = PLOVEN__STREAM_ENCODER_UNINITIALIZED;
}

bool StreamEncoder::Process(StreamEncoder* encoder, const int32_t* const buffer[],
                            uint32_t samples) {
  StreamEncoderPublic* p = encoder->protected_;
  StreamEncoderPrivate* q = encoder->private_;
  if (p->state != PLOVEN__STREAM_ENCODER_OK) return false;
  const uint32_t channels = p->channels;
  const uint32_t n = p->blocksize;
  const uint32_t sign_shift = p->bits_per_sample - 1;
  const bool with_floats = p->max_lpc_order > 0;
  uint32_t j = 0;
  while (j < samples) {
    const uint32_t take = std::min(n - q->current_sample_number, samples - j);
    // Every sample must fit the configured width; anything else could not come back unchanged.
    for (uint32_t c = 0; c < channels; ++c) {
      const int32_t* in = buffer[c] + j;
      uint32_t magnitude = 0;
      for (uint32_t i = 0; i < take; ++i) magnitude |= static_cast<uint32_t>(in[i] ^ (in[i] >> 31));
      if ((magnitude >> sign_shift) != 0) {
        p->state = PLOVEN__STREAM_ENCODER_FATAL_ERROR_WHILE_ENCODING;
        return false;
      }
    }
    if (p->verify) {
      VerifyRecord& v = q->verify;
      if (v.fifo_tail + take > v.fifo_capacity) {
        p->state = PLOVEN__STREAM_ENCODER_VERIFY_DECODER_ERROR;
        return false;
      }
      for (uint32_t c = 0; c < channels; ++c)
        std::memcpy(v.fifo[c].get() + v.fifo_tail, buffer[c] + j, sizeof(int32_t) * take);
      v.fifo_tail += take;
    }
    for (uint32_t c = 0; c < channels; ++c) {
      EncoderChannel& ch = q->channel[c];
      const int32_t* in = buffer[c] + j;
      std::memcpy(ch.signal + q->current_sample_number, in, sizeof(int32_t) * take);
      if (with_floats) {
        float* out = ch.real_signal.get() + q->current_sample_number;
        for (uint32_t i = 0; i < take; ++i) out[i] = static_cast<float>(in[i]);
      }
    }
    q->current_sample_number += take;
    j += take;
    if (q->current_sample_number == n && !EncodeFrame(encoder, false)) return false;
  }
  return true;
}

// --- Setters -------------------------------------------------------------------------------

#define PLOVEN_ENCODER_SETTER(Name, Type, field)                 \
  bool StreamEncoder::Name(StreamEncoder* encoder, Type value) { \
    if (IsInitialised(encoder)) return false;                    \
    encoder->protected_->field = value;                          \
    return true;                                                 \
  }

PLOVEN_ENCODER_SETTER(SetVerify, bool, verify)
PLOVEN_ENCODER_SETTER(SetStreamableSubset, bool, streamable_subset)
PLOVEN_ENCODER_SETTER(SetMidSide, bool, mid_side)
PLOVEN_ENCODER_SETTER(SetAdaptiveMidSide, bool, adaptive_mid_side)
PLOVEN_ENCODER_SETTER(SetChannels, uint32_t, channels)
PLOVEN_ENCODER_SETTER(SetBitsPerSample, uint32_t, bits_per_sample)
PLOVEN_ENCODER_SETTER(SetSampleRate, uint32_t, sample_rate)
PLOVEN_ENCODER_SETTER(SetBlocksize, uint32_t, blocksize)
PLOVEN_ENCODER_SETTER(SetMaxLpcOrder, uint32_t, max_lpc_order)
PLOVEN_ENCODER_SETTER(SetQlpCoeffPrecision, uint32_t, qlp_coeff_precision)
PLOVEN_ENCODER_SETTER(SetQlpCoeffPrecisionSearch, bool, qlp_coeff_precision_search)
PLOVEN_ENCODER_SETTER(SetExhaustiveModelSearch, bool, exhaustive_model_search)
PLOVEN_ENCODER_SETTER(SetMinRicePartitionOrder, uint32_t, min_rice_partition_order)
PLOVEN_ENCODER_SETTER(SetMaxRicePartitionOrder, uint32_t, max_rice_partition_order)
PLOVEN_ENCODER_SETTER(SetTotalSamplesEstimate, uint64_t, total_samples_estimate)
PLOVEN_ENCODER_SETTER(SetDisableConstantSubframes, bool, disable_constant_subframes)
PLOVEN_ENCODER_SETTER(SetDisableFixedSubframes, bool, disable_fixed_subframes)
PLOVEN_ENCODER_SETTER(SetDisableVerbatimSubframes, bool, disable_verbatim_subframes)

#undef PLOVEN_ENCODER_SETTER

bool StreamEncoder::SetEscapeCoding(StreamEncoder* encoder, bool) {
  return !IsInitialised(encoder);
}

bool StreamEncoder::SetRiceParameterSearchDistance(StreamEncoder* encoder, uint32_t) {
  return !IsInitialised(encoder);
}

bool StreamEncoder::SetMetadata(StreamEncoder* encoder, StreamMetadata** metadata,
                                uint32_t num_blocks) {
  if (IsInitialised(encoder)) return false;
  encoder->protected_->metadata = metadata;
  encoder->protected_->num_metadata_blocks = num_blocks;
  return true;
}

bool StreamEncoder::SetWriteCallback(StreamEncoder* encoder, StreamEncoderWriteCallback value) {
  if (IsInitialised(encoder)) return false;
  encoder->private_->write_callback = value;
  return true;
}

bool StreamEncoder::SetMetadataCallback(StreamEncoder* encoder,
                                        StreamEncoderMetadataCallback value) {
  if (IsInitialised(encoder)) return false;
  encoder->private_->metadata_callback = value;
  return true;
}

bool StreamEncoder::SetClientData(StreamEncoder* encoder, void* value) {
  if (IsInitialised(encoder)) return false;
  encoder->private_->client_data = value;
  return true;
}

bool StreamEncoder::SetBlockHookForTesting(StreamEncoder* encoder, StreamEncoderBlockHook hook,
                                           void* client_data) {
  if (IsInitialised(encoder)) return false;
  encoder->private_->block_hook = hook;
  encoder->private_->block_hook_data = client_data;
  return true;
}

bool StreamEncoder::SetFrameHookForTesting(StreamEncoder* encoder, StreamEncoderFrameHook hook,
                                           void* client_data) {
  if (IsInitialised(encoder)) return false;
  encoder->private_->frame_hook = hook;
  encoder->private_->frame_hook_data = client_data;
  return true;
}

// --- Getters -------------------------------------------------------------------------------

StreamEncoderState StreamEncoder::GetState(const StreamEncoder* encoder) {
  return encoder->protected_->state;
}

StreamDecoderState StreamEncoder::GetVerifyDecoderState(const StreamEncoder* encoder) {
  const StreamDecoder* decoder = encoder->private_->verify.decoder;
  return decoder != nullptr ? StreamDecoder::GetState(decoder)
                            : PLOVEN__STREAM_DECODER_UNINITIALIZED;
}

const char* StreamEncoder::GetResolvedStateString(const StreamEncoder* encoder) {
  if (encoder->protected_->state == PLOVEN__STREAM_ENCODER_VERIFY_DECODER_ERROR &&
      encoder->private_->verify.decoder != nullptr)
    return StreamDecoder::GetStateString(encoder->private_->verify.decoder);
  return StreamEncoderStateString[encoder->protected_->state];
}

void StreamEncoder::GetVerifyDecoderErrorStats(const StreamEncoder* encoder,
                                               uint64_t* absolute_sample, uint32_t* frame_number,
                                               uint32_t* channel, uint32_t* sample,
                                               int32_t* expected, int32_t* got) {
  const VerifyRecord& v = encoder->private_->verify;
  if (absolute_sample != nullptr) *absolute_sample = v.absolute_sample;
  if (frame_number != nullptr) *frame_number = v.frame_number;
  if (channel != nullptr) *channel = v.channel;
  if (sample != nullptr) *sample = v.sample;
  if (expected != nullptr) *expected = v.expected;
  if (got != nullptr) *got = v.got;
}

bool StreamEncoder::GetVerify(const StreamEncoder* encoder) { return encoder->protected_->verify; }
bool StreamEncoder::GetStreamableSubset(const StreamEncoder* encoder) {
  return encoder->protected_->streamable_subset;
}
uint32_t StreamEncoder::GetChannels(const StreamEncoder* encoder) {
  return encoder->protected_->channels;
}
uint32_t StreamEncoder::GetBitsPerSample(const StreamEncoder* encoder) {
  return encoder->protected_->bits_per_sample;
}
uint32_t StreamEncoder::GetSampleRate(const StreamEncoder* encoder) {
  return encoder->protected_->sample_rate;
}
uint32_t StreamEncoder::GetBlocksize(const StreamEncoder* encoder) {
  return encoder->protected_->blocksize;
}
uint32_t StreamEncoder::GetMaxLpcOrder(const StreamEncoder* encoder) {
  return encoder->protected_->max_lpc_order;
}
uint32_t StreamEncoder::GetQlpCoeffPrecision(const StreamEncoder* encoder) {
  return encoder->protected_->qlp_coeff_precision;
}
uint32_t StreamEncoder::GetMinRicePartitionOrder(const StreamEncoder* encoder) {
  return encoder->protected_->min_rice_partition_order;
}
uint32_t StreamEncoder::GetMaxRicePartitionOrder(const StreamEncoder* encoder) {
  return encoder->protected_->max_rice_partition_order;
}
uint64_t StreamEncoder::GetTotalSamplesEstimate(const StreamEncoder* encoder) {
  return encoder->protected_->total_samples_estimate;
}

}  // namespace ploven::codec
