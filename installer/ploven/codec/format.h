// The Ploven stream format as data: field widths, limits, enumerations with their name tables,
// the frame and metadata records shared by the decoders and encoders, and the format rules.
//
// A Ploven stream is a compressed audio stream: an optional ID3v2 tag, the stream marker
// (PLOVEN__STREAM_SYNC_STRING), metadata blocks and audio frames. Its STREAMINFO block stores an
// 18-bit sample rate and a 5-bit channel count (up to 32 channels); each frame carries 1 to 16
// channels, every channel coded on its own (there is no stereo decorrelation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "installer/ploven/codec/owned_array.h"

namespace ploven::codec {

// ---------------------------------------------------------------------------------------------
// Version and vendor texts.

extern const char* const PLOVEN__VERSION_STRING;  // "1.1.2"
extern const char* const PLOVEN__VENDOR_STRING;   // "reference plovenc 1.1.2 20050205"

// ---------------------------------------------------------------------------------------------
// Limits.

inline constexpr uint32_t PLOVEN__MAX_METADATA_TYPE_CODE = 126u;
inline constexpr uint32_t PLOVEN__MIN_BLOCK_SIZE = 16u;
inline constexpr uint32_t PLOVEN__MAX_BLOCK_SIZE = 65535u;
inline constexpr uint32_t PLOVEN__MAX_FRAME_BLOCK_SIZE = 65536u;  // code 7 can say 65536
inline constexpr uint32_t PLOVEN__MAX_CHANNELS = 32u;             // per stream
inline constexpr uint32_t PLOVEN__MAX_FRAME_CHANNELS = 16u;       // per frame
inline constexpr uint32_t PLOVEN__MIN_BITS_PER_SAMPLE = 4u;
inline constexpr uint32_t PLOVEN__MAX_BITS_PER_SAMPLE = 32u;
inline constexpr uint32_t PLOVEN__REFERENCE_CODEC_MAX_BITS_PER_SAMPLE = 24u;
inline constexpr uint32_t PLOVEN__MAX_SAMPLE_RATE = 655350u;             // in a frame header
inline constexpr uint32_t PLOVEN__MAX_STREAMINFO_SAMPLE_RATE = 262143u;  // 18 bits
inline constexpr uint32_t PLOVEN__MAX_LPC_ORDER = 32u;
inline constexpr uint32_t PLOVEN__MIN_QLP_COEFF_PRECISION = 5u;
inline constexpr uint32_t PLOVEN__MAX_QLP_COEFF_PRECISION = 15u;
inline constexpr uint32_t PLOVEN__MAX_FIXED_ORDER = 4u;
inline constexpr uint32_t PLOVEN__MAX_RICE_PARTITION_ORDER = 15u;
inline constexpr uint32_t PLOVEN__MAX_WARMUP = 32u;

// ---------------------------------------------------------------------------------------------
// Field widths in bits, in stream order.

inline constexpr uint32_t PLOVEN__STREAM_SYNC =
    0x664C6143u;  // the marker read as a big-endian word
inline constexpr uint32_t PLOVEN__STREAM_SYNC_LEN = 32u;
inline constexpr uint8_t PLOVEN__STREAM_SYNC_STRING[4] = {'f', 'L', 'a', 'C'};

inline constexpr uint32_t PLOVEN__STREAM_METADATA_IS_LAST_LEN = 1u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_TYPE_LEN = 7u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_LENGTH_LEN = 24u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_HEADER_LENGTH = 4u;  // bytes

inline constexpr uint32_t PLOVEN__STREAM_METADATA_STREAMINFO_MIN_BLOCK_SIZE_LEN = 16u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_STREAMINFO_MAX_BLOCK_SIZE_LEN = 16u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_STREAMINFO_MIN_FRAME_SIZE_LEN = 24u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_STREAMINFO_MAX_FRAME_SIZE_LEN = 24u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_STREAMINFO_SAMPLE_RATE_LEN = 18u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_STREAMINFO_CHANNELS_LEN = 5u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_STREAMINFO_BITS_PER_SAMPLE_LEN = 5u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_STREAMINFO_TOTAL_SAMPLES_LEN = 36u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_STREAMINFO_MD5SUM_LEN = 128u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_STREAMINFO_LENGTH = 34u;  // bytes

inline constexpr uint32_t PLOVEN__STREAM_METADATA_APPLICATION_ID_LEN = 32u;

inline constexpr uint32_t PLOVEN__STREAM_METADATA_SEEKPOINT_SAMPLE_NUMBER_LEN = 64u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_SEEKPOINT_STREAM_OFFSET_LEN = 64u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_SEEKPOINT_FRAME_SAMPLES_LEN = 16u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_SEEKPOINT_LENGTH = 18u;  // bytes
inline constexpr uint64_t PLOVEN__STREAM_METADATA_SEEKPOINT_PLACEHOLDER = 0xFFFFFFFFFFFFFFFFull;

inline constexpr uint32_t PLOVEN__STREAM_METADATA_VORBIS_COMMENT_ENTRY_LENGTH_LEN = 32u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_VORBIS_COMMENT_NUM_COMMENTS_LEN = 32u;

inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_MEDIA_CATALOG_NUMBER_LEN = 128u * 8u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_LEAD_IN_LEN = 64u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_IS_CD_LEN = 1u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_RESERVED_LEN = 7u + 258u * 8u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_NUM_TRACKS_LEN = 8u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_TRACK_OFFSET_LEN = 64u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_TRACK_NUMBER_LEN = 8u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_TRACK_ISRC_LEN = 12u * 8u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_TRACK_TYPE_LEN = 1u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_TRACK_PRE_EMPHASIS_LEN = 1u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_TRACK_RESERVED_LEN = 6u + 13u * 8u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_TRACK_NUM_INDICES_LEN = 8u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_INDEX_OFFSET_LEN = 64u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_INDEX_NUMBER_LEN = 8u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_INDEX_RESERVED_LEN = 3u * 8u;
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_LENGTH = 396u;       // bytes, no tracks
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_TRACK_LENGTH = 36u;  // bytes, no indices
inline constexpr uint32_t PLOVEN__STREAM_METADATA_CUESHEET_INDEX_LENGTH = 12u;  // bytes

inline constexpr uint32_t PLOVEN__FRAME_HEADER_SYNC = 0x3FFEu;
inline constexpr uint32_t PLOVEN__FRAME_HEADER_SYNC_LEN = 14u;
inline constexpr uint32_t PLOVEN__FRAME_HEADER_RESERVED_LEN = 2u;
inline constexpr uint32_t PLOVEN__FRAME_HEADER_BLOCK_SIZE_LEN = 4u;
inline constexpr uint32_t PLOVEN__FRAME_HEADER_SAMPLE_RATE_LEN = 4u;
inline constexpr uint32_t PLOVEN__FRAME_HEADER_CHANNEL_ASSIGNMENT_LEN = 4u;
inline constexpr uint32_t PLOVEN__FRAME_HEADER_BITS_PER_SAMPLE_LEN = 3u;
inline constexpr uint32_t PLOVEN__FRAME_HEADER_ZERO_PAD_LEN = 1u;
inline constexpr uint32_t PLOVEN__FRAME_HEADER_CRC_LEN = 8u;
inline constexpr uint32_t PLOVEN__FRAME_FOOTER_CRC_LEN = 16u;

inline constexpr uint32_t PLOVEN__SUBFRAME_ZERO_PAD_LEN = 1u;
inline constexpr uint32_t PLOVEN__SUBFRAME_TYPE_LEN = 6u;
inline constexpr uint32_t PLOVEN__SUBFRAME_WASTED_BITS_FLAG_LEN = 1u;
inline constexpr uint32_t PLOVEN__SUBFRAME_LPC_QLP_COEFF_PRECISION_LEN = 4u;
inline constexpr uint32_t PLOVEN__SUBFRAME_LPC_QLP_SHIFT_LEN = 5u;

inline constexpr uint32_t PLOVEN__ENTROPY_CODING_METHOD_TYPE_LEN = 2u;
inline constexpr uint32_t PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_ORDER_LEN = 4u;
inline constexpr uint32_t PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_PARAMETER_LEN = 4u;
inline constexpr uint32_t PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_RAW_LEN = 5u;
inline constexpr uint32_t PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE_ESCAPE_PARAMETER = 15u;

// ---------------------------------------------------------------------------------------------
// Enumerations and their name tables (index = value).

enum MetadataType : uint32_t {
  PLOVEN__METADATA_TYPE_STREAMINFO = 0,
  PLOVEN__METADATA_TYPE_PADDING = 1,
  PLOVEN__METADATA_TYPE_APPLICATION = 2,
  PLOVEN__METADATA_TYPE_SEEKTABLE = 3,
  PLOVEN__METADATA_TYPE_VORBIS_COMMENT = 4,
  PLOVEN__METADATA_TYPE_CUESHEET = 5,
  PLOVEN__METADATA_TYPE_UNDEFINED = 6  // 6 to 126: carried as raw bytes
};
extern const char* const MetadataTypeString[6];

enum SubframeType : uint32_t {
  PLOVEN__SUBFRAME_TYPE_CONSTANT = 0,
  PLOVEN__SUBFRAME_TYPE_VERBATIM = 1,
  PLOVEN__SUBFRAME_TYPE_FIXED = 2,
  PLOVEN__SUBFRAME_TYPE_LPC = 3
};
extern const char* const SubframeTypeString[4];

enum ChannelAssignment : uint32_t {
  PLOVEN__CHANNEL_ASSIGNMENT_INDEPENDENT = 0,
  PLOVEN__CHANNEL_ASSIGNMENT_LEFT_SIDE = 1,
  PLOVEN__CHANNEL_ASSIGNMENT_RIGHT_SIDE = 2,
  PLOVEN__CHANNEL_ASSIGNMENT_MID_SIDE = 3
};
extern const char* const ChannelAssignmentString[4];

enum FrameNumberType : uint32_t {
  PLOVEN__FRAME_NUMBER_TYPE_FRAME_NUMBER = 0,
  PLOVEN__FRAME_NUMBER_TYPE_SAMPLE_NUMBER = 1
};
extern const char* const FrameNumberTypeString[2];

enum EntropyCodingMethodType : uint32_t { PLOVEN__ENTROPY_CODING_METHOD_PARTITIONED_RICE = 0 };
extern const char* const EntropyCodingMethodTypeString[1];

// ---------------------------------------------------------------------------------------------
// Frame records.

// Rice parameters and escape widths of each partition; the arrays hold 2^capacity_by_order
// entries.
struct EntropyCodingMethodPartitionedRiceContents {
  OwnedArray<uint32_t> parameters;
  OwnedArray<uint32_t> raw_bits;
  uint32_t capacity_by_order = 0;
};

struct EntropyCodingMethodPartitionedRice {
  uint32_t order;
  const EntropyCodingMethodPartitionedRiceContents* contents;
};

struct EntropyCodingMethod {
  EntropyCodingMethodType type;
  EntropyCodingMethodPartitionedRice partitioned_rice;
};

struct PlovenSubframeConstant {
  int32_t value;
};

struct PlovenSubframeVerbatim {
  const int32_t* data;
};

struct PlovenSubframeFixed {
  EntropyCodingMethod entropy_coding_method;
  uint32_t order;
  int32_t warmup[PLOVEN__MAX_FIXED_ORDER];
  const int32_t* residual;
};

struct PlovenSubframeLpc {
  EntropyCodingMethod entropy_coding_method;
  uint32_t order;
  uint32_t qlp_coeff_precision;
  int quantization_level;  // the shift
  int32_t qlp_coeff[PLOVEN__MAX_LPC_ORDER];
  int32_t warmup[PLOVEN__MAX_LPC_ORDER];
  const int32_t* residual;
};

struct PlovenSubframe {
  SubframeType type;
  union {
    PlovenSubframeConstant constant;
    PlovenSubframeFixed fixed;
    PlovenSubframeLpc lpc;
    PlovenSubframeVerbatim verbatim;
  } data;
  uint32_t wasted_bits;
};

struct PlovenFrameHeader {
  uint32_t blocksize;
  uint32_t sample_rate;
  uint32_t channels;
  ChannelAssignment channel_assignment;
  uint32_t bits_per_sample;
  FrameNumberType number_type;
  union {
    uint32_t frame_number;
    uint64_t sample_number;
  } number;
  uint8_t crc;
};

struct PlovenFrameFooter {
  uint16_t crc;
};

struct PlovenFrame {
  PlovenFrameHeader header;
  PlovenSubframe subframes[PLOVEN__MAX_FRAME_CHANNELS];
  PlovenFrameFooter footer;
};

// ---------------------------------------------------------------------------------------------
// Metadata blocks.

struct StreamMetadata {
  struct StreamInfo {
    uint32_t min_blocksize, max_blocksize;
    uint32_t min_framesize, max_framesize;
    uint32_t sample_rate;
    uint32_t channels;
    uint32_t bits_per_sample;
    uint64_t total_samples;
    uint8_t md5sum[16];
  };
  struct Application {
    uint8_t id[4];
    uint8_t* data;
  };
  struct SeekPoint {
    uint64_t sample_number;  // PLOVEN__STREAM_METADATA_SEEKPOINT_PLACEHOLDER for a placeholder
    uint64_t stream_offset;  // from the first byte of the first frame
    uint32_t frame_samples;
  };
  struct SeekTable {
    uint32_t num_points;
    SeekPoint* points;
  };
  // An entry's bytes are kept with a terminating zero byte beyond its length.
  struct VorbisCommentEntry {
    uint32_t length;
    uint8_t* entry;
  };
  struct VorbisComment {
    VorbisCommentEntry vendor_string;
    uint32_t num_comments;
    VorbisCommentEntry* comments;
  };
  struct CueSheetIndex {
    uint64_t offset;
    uint8_t number;
  };
  struct CueSheetTrack {
    uint64_t offset;
    uint8_t number;
    char isrc[13];
    uint32_t type;          // 1 bit: 0 audio
    uint32_t pre_emphasis;  // 1 bit
    uint8_t num_indices;
    CueSheetIndex* indices;
  };
  struct CueSheet {
    char media_catalog_number[129];
    uint64_t lead_in;
    bool is_cd;
    uint32_t num_tracks;
    CueSheetTrack* tracks;
  };
  struct Unknown {
    uint8_t* data;
  };

  MetadataType type;  // any value 0 to 126
  bool is_last;
  uint32_t length;  // body length in bytes
  union {
    StreamInfo stream_info;
    Application application;
    SeekTable seek_table;
    VorbisComment vorbis_comment;
    CueSheet cue_sheet;
    Unknown unknown;
  } data;
};

// ---------------------------------------------------------------------------------------------
// Format rules and the partitioned-Rice bookkeeping.

struct StreamFormat {
  // Not 0, at most 655350, and below 65536 or a multiple of 10.
  static bool SampleRateIsValid(uint32_t sample_rate);
  // Sample numbers strictly rise; placeholders may only follow.
  static bool SeekTableIsLegal(const StreamMetadata::SeekTable* seek_table);
  // Sorts by sample number, drops repeated sample numbers (keeping placeholders), turns the
  // freed slots at the end into placeholders and returns the count of points kept before them.
  static uint32_t SeekTableSort(StreamMetadata::SeekTable* seek_table);
  static bool VorbisCommentEntryIsLegal(const uint8_t* entry, uint32_t length);
  // True when legal; otherwise false and *violation (when given) names the first rule broken.
  static bool CueSheetIsLegal(const StreamMetadata::CueSheet* cue_sheet, bool check_cd_da_subset,
                              const char** violation);
  static uint32_t GetMaxRicePartitionOrderFromBlocksize(uint32_t blocksize);
  static uint32_t GetMaxRicePartitionOrderFromBlocksizeLimitedMaxAndPredictorOrder(
      uint32_t limit, uint32_t blocksize, uint32_t predictor_order);

  static void EntropyCodingMethodPartitionedRiceContentsInit(
      EntropyCodingMethodPartitionedRiceContents* object);
  static void EntropyCodingMethodPartitionedRiceContentsClear(
      EntropyCodingMethodPartitionedRiceContents* object);
  static bool EntropyCodingMethodPartitionedRiceContentsEnsureSize(
      EntropyCodingMethodPartitionedRiceContents* object, uint32_t max_partition_order);
};

// ---------------------------------------------------------------------------------------------
// Metadata block objects. Every operation returns false (or null) when an allocation fails and
// keeps the block's length in step with its contents.

struct MetadataObject {
  static StreamMetadata* New(uint32_t type);
  static void Delete(StreamMetadata* object);
  // Releases the arrays a block owns (not the record itself) and clears their pointers and
  // counts; for records that live elsewhere than New put them.
  static void DeleteContents(StreamMetadata* object);
  // A deep copy; null when an allocation fails.
  static StreamMetadata* Clone(const StreamMetadata* object);

  static bool SeekTableResizePoints(StreamMetadata* object, uint32_t new_num_points);
  static bool SeekTableTemplateAppendPlaceholders(StreamMetadata* object, uint32_t num);
  static bool SeekTableTemplateAppendPoint(StreamMetadata* object, uint64_t sample_number);
  static bool SeekTableTemplateAppendSpacedPoints(StreamMetadata* object, uint32_t num,
                                                  uint64_t total_samples);
  static bool SeekTableTemplateSort(StreamMetadata* object, bool compact);

  static bool VorbisCommentResizeComments(StreamMetadata* object, uint32_t new_num_comments);
  static bool VorbisCommentInsertComment(StreamMetadata* object, uint32_t comment_num,
                                         StreamMetadata::VorbisCommentEntry entry, bool copy);
  static bool VorbisCommentAppendComment(StreamMetadata* object,
                                         StreamMetadata::VorbisCommentEntry entry, bool copy);
  static bool VorbisCommentDeleteComment(StreamMetadata* object, uint32_t comment_num);
  static int VorbisCommentRemoveEntriesMatching(StreamMetadata* object, const char* field_name);
  static int VorbisCommentFindEntryFrom(const StreamMetadata* object, uint32_t offset,
                                        const char* field_name);

  static bool CueSheetResizeTracks(StreamMetadata* object, uint32_t new_num_tracks);
  static bool CueSheetTrackResizeIndices(StreamMetadata* object, uint32_t track_num,
                                         uint32_t new_num_indices);
  static bool CueSheetInsertTrack(StreamMetadata* object, uint32_t track_num,
                                  StreamMetadata::CueSheetTrack* track, bool copy);
  static bool CueSheetInsertBlankTrack(StreamMetadata* object, uint32_t track_num);
  static bool CueSheetSetTrack(StreamMetadata* object, uint32_t track_num,
                               StreamMetadata::CueSheetTrack* track, bool copy);
  static bool CueSheetTrackInsertIndex(StreamMetadata* object, uint32_t track_num,
                                       uint32_t index_num, StreamMetadata::CueSheetIndex index);
  static bool CueSheetTrackInsertBlankIndex(StreamMetadata* object, uint32_t track_num,
                                            uint32_t index_num);
};

// Owns a block made by MetadataObject::New or Clone.
struct MetadataObjectDeleter {
  void operator()(StreamMetadata* object) const { MetadataObject::Delete(object); }
};
using OwnedMetadataObject = std::unique_ptr<StreamMetadata, MetadataObjectDeleter>;

}  // namespace ploven::codec
