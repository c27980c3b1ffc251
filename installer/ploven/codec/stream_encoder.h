// The stream encoder: turns blocks of integer PCM samples into a Ploven stream (the marker, the
// metadata blocks, then one frame per block) handed out through the client's write callback.
// For every channel of every block it picks the cheapest of a constant, a verbatim, a fixed
// predictor and an LPC subframe and codes the residual with partitioned Rice codes. At the end
// the final STREAMINFO goes to the metadata callback so that a client who can seek may patch
// the stream's header. In verify mode every frame is decoded again and compared with the input
// before it is handed out.
//
// Every channel is coded on its own: requests for stereo decorrelation, for frames of more than
// 16 channels and for sample rates that STREAMINFO cannot hold are refused at Init.
//
// Calling order: New, setters, Init, Process (repeatedly), Finish, then Init again or Delete.
// Setters work only while the encoder is uninitialised.
#pragma once

#include <cstddef>
#include <cstdint>

#include "installer/ploven/codec/format.h"
#include "installer/ploven/codec/stream_decoder.h"

namespace ploven::codec {

enum StreamEncoderState : uint32_t {
  PLOVEN__STREAM_ENCODER_OK = 0,
  PLOVEN__STREAM_ENCODER_VERIFY_DECODER_ERROR = 1,
  PLOVEN__STREAM_ENCODER_VERIFY_MISMATCH_IN_AUDIO_DATA = 2,
  PLOVEN__STREAM_ENCODER_INVALID_CALLBACK = 3,
  PLOVEN__STREAM_ENCODER_INVALID_NUMBER_OF_CHANNELS = 4,
  PLOVEN__STREAM_ENCODER_INVALID_BITS_PER_SAMPLE = 5,
  PLOVEN__STREAM_ENCODER_INVALID_SAMPLE_RATE = 6,
  PLOVEN__STREAM_ENCODER_INVALID_BLOCK_SIZE = 7,
  PLOVEN__STREAM_ENCODER_INVALID_MAX_LPC_ORDER = 8,
  PLOVEN__STREAM_ENCODER_INVALID_QLP_COEFF_PRECISION = 9,
  PLOVEN__STREAM_ENCODER_MID_SIDE_CHANNELS_MISMATCH = 10,
  PLOVEN__STREAM_ENCODER_MID_SIDE_SAMPLE_SIZE_MISMATCH = 11,
  PLOVEN__STREAM_ENCODER_ILLEGAL_MID_SIDE_FORCE = 12,
  PLOVEN__STREAM_ENCODER_BLOCK_SIZE_TOO_SMALL_FOR_LPC_ORDER = 13,
  PLOVEN__STREAM_ENCODER_NOT_STREAMABLE = 14,
  PLOVEN__STREAM_ENCODER_FRAMING_ERROR = 15,
  PLOVEN__STREAM_ENCODER_INVALID_METADATA = 16,
  PLOVEN__STREAM_ENCODER_FATAL_ERROR_WHILE_ENCODING = 17,
  PLOVEN__STREAM_ENCODER_FATAL_ERROR_WHILE_WRITING = 18,
  PLOVEN__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR = 19,
  PLOVEN__STREAM_ENCODER_ALREADY_INITIALIZED = 20,
  PLOVEN__STREAM_ENCODER_UNINITIALIZED = 21
};
extern const char* const StreamEncoderStateString[22];

enum StreamEncoderWriteStatus : uint32_t {
  PLOVEN__STREAM_ENCODER_WRITE_STATUS_OK = 0,
  PLOVEN__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR = 1
};
extern const char* const StreamEncoderWriteStatusString[2];

struct StreamEncoder;

// samples is 0 for the marker and for metadata blocks, the frame's block size for a frame.
// Any status other than OK counts as a fatal error.
using StreamEncoderWriteCallback = StreamEncoderWriteStatus (*)(const StreamEncoder* encoder,
                                                                const uint8_t buffer[],
                                                                size_t bytes, uint32_t samples,
                                                                uint32_t current_frame,
                                                                void* client_data);
// Receives the final STREAMINFO when the encoder finishes.
using StreamEncoderMetadataCallback = void (*)(const StreamEncoder* encoder,
                                               const StreamMetadata* metadata, void* client_data);
// Test hook: sees (and may alter) the block about to be coded after it was taken into the
// digest and the verify queue, so that tests can make the coded audio differ from the input.
using StreamEncoderBlockHook = void (*)(int32_t* const signal[], uint32_t channels,
                                        uint32_t samples, void* client_data);

// Test hook: sees each finished frame before it is verified and written, and may point *bytes
// and *count at other bytes to put in its place.
using StreamEncoderFrameHook = void (*)(const uint8_t** bytes, size_t* count, uint32_t frame_number,
                                        void* client_data);

// The settings and the state.
struct StreamEncoderPublic {
  StreamEncoderState state;
  bool verify;
  bool streamable_subset;
  bool mid_side;
  bool adaptive_mid_side;
  uint32_t channels;
  uint32_t bits_per_sample;
  uint32_t sample_rate;
  uint32_t blocksize;
  uint32_t max_lpc_order;
  uint32_t qlp_coeff_precision;
  bool qlp_coeff_precision_search;
  bool escape_coding;
  bool exhaustive_model_search;
  uint32_t min_rice_partition_order;
  uint32_t max_rice_partition_order;
  uint32_t rice_parameter_search_distance;
  uint64_t total_samples_estimate;
  StreamMetadata** metadata;
  uint32_t num_metadata_blocks;
  bool disable_constant_subframes;
  bool disable_fixed_subframes;
  bool disable_verbatim_subframes;
};

struct StreamEncoderPrivate;

struct StreamEncoder {
  StreamEncoderPublic* protected_;
  StreamEncoderPrivate* private_;

  static StreamEncoder* New();
  static void Delete(StreamEncoder* encoder);

  static bool SetVerify(StreamEncoder* encoder, bool value);
  static bool SetStreamableSubset(StreamEncoder* encoder, bool value);
  static bool SetMidSide(StreamEncoder* encoder, bool value);
  static bool SetAdaptiveMidSide(StreamEncoder* encoder, bool value);
  static bool SetChannels(StreamEncoder* encoder, uint32_t value);
  static bool SetBitsPerSample(StreamEncoder* encoder, uint32_t value);
  static bool SetSampleRate(StreamEncoder* encoder, uint32_t value);
  static bool SetBlocksize(StreamEncoder* encoder, uint32_t value);
  static bool SetMaxLpcOrder(StreamEncoder* encoder, uint32_t value);
  static bool SetQlpCoeffPrecision(StreamEncoder* encoder, uint32_t value);
  static bool SetQlpCoeffPrecisionSearch(StreamEncoder* encoder, bool value);
  static bool SetEscapeCoding(StreamEncoder* encoder, bool value);  // accepted and ignored
  static bool SetExhaustiveModelSearch(StreamEncoder* encoder, bool value);
  static bool SetMinRicePartitionOrder(StreamEncoder* encoder, uint32_t value);
  static bool SetMaxRicePartitionOrder(StreamEncoder* encoder, uint32_t value);
  static bool SetRiceParameterSearchDistance(StreamEncoder* encoder,
                                             uint32_t value);  // accepted and ignored
  static bool SetTotalSamplesEstimate(StreamEncoder* encoder, uint64_t value);
  // The blocks stay the caller's; their last-block flags are set by Init.
  static bool SetMetadata(StreamEncoder* encoder, StreamMetadata** metadata, uint32_t num_blocks);
  static bool SetDisableConstantSubframes(StreamEncoder* encoder, bool value);
  static bool SetDisableFixedSubframes(StreamEncoder* encoder, bool value);
  static bool SetDisableVerbatimSubframes(StreamEncoder* encoder, bool value);
  static bool SetWriteCallback(StreamEncoder* encoder, StreamEncoderWriteCallback value);
  static bool SetMetadataCallback(StreamEncoder* encoder, StreamEncoderMetadataCallback value);
  static bool SetClientData(StreamEncoder* encoder, void* value);
  static bool SetBlockHookForTesting(StreamEncoder* encoder, StreamEncoderBlockHook hook,
                                     void* client_data);
  static bool SetFrameHookForTesting(StreamEncoder* encoder, StreamEncoderFrameHook hook,
                                     void* client_data);

  static StreamEncoderState GetState(const StreamEncoder* encoder);
  static StreamDecoderState GetVerifyDecoderState(const StreamEncoder* encoder);
  // The state's name; in VERIFY_DECODER_ERROR the verify decoder's state name.
  static const char* GetResolvedStateString(const StreamEncoder* encoder);
  // The first mismatch that verify found; each value to its out-parameter when that is given.
  static void GetVerifyDecoderErrorStats(const StreamEncoder* encoder, uint64_t* absolute_sample,
                                         uint32_t* frame_number, uint32_t* channel,
                                         uint32_t* sample, int32_t* expected, int32_t* got);
  static bool GetVerify(const StreamEncoder* encoder);
  static bool GetStreamableSubset(const StreamEncoder* encoder);
  static uint32_t GetChannels(const StreamEncoder* encoder);
  static uint32_t GetBitsPerSample(const StreamEncoder* encoder);
  static uint32_t GetSampleRate(const StreamEncoder* encoder);
  static uint32_t GetBlocksize(const StreamEncoder* encoder);
  static uint32_t GetMaxLpcOrder(const StreamEncoder* encoder);
  static uint32_t GetQlpCoeffPrecision(const StreamEncoder* encoder);
  static uint32_t GetMinRicePartitionOrder(const StreamEncoder* encoder);
  static uint32_t GetMaxRicePartitionOrder(const StreamEncoder* encoder);
  static uint64_t GetTotalSamplesEstimate(const StreamEncoder* encoder);

  // Returns the new state; OK means the marker and every metadata block have been written.
  static StreamEncoderState Init(StreamEncoder* encoder);
  // Encodes the last partial block, finalises the digest, calls the metadata callback (only
  // when the state is OK) and returns to UNINITIALIZED with every setting at its default.
  static void Finish(StreamEncoder* encoder);

  // One array of samples per channel, each sample within the configured bits per sample.
  // False (with the state set) on failure; a sample out of range is FATAL_ERROR_WHILE_ENCODING.
  static bool Process(StreamEncoder* encoder, const int32_t* const buffer[], uint32_t samples);
};

}  // namespace ploven::codec
