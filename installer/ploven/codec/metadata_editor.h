// The metadata editor: reads every metadata block of a Ploven file into a MetadataChain, lets the
// caller walk and change the chain through a MetadataIterator, and writes the chain back: in
// place when the metadata keeps its size, otherwise through a temporary copy of the file (the
// file's name followed by ".metadata_edit") that then replaces it.
//
// Blocks are written back in the layouts they were read in, so blocks the caller did not touch
// (STREAMINFO among them) keep their bytes. Every failure leaves its reason in the chain's
// status, which metadata_chain_status reads and resets.
#pragma once

#include <cstdint>

#include "installer/ploven/codec/format.h"

namespace ploven::codec {

enum MetadataChainStatus : uint32_t {
  PLOVEN__METADATA_CHAIN_STATUS_OK = 0,
  PLOVEN__METADATA_CHAIN_STATUS_ILLEGAL_INPUT = 1,
  PLOVEN__METADATA_CHAIN_STATUS_ERROR_OPENING_FILE = 2,
  PLOVEN__METADATA_CHAIN_STATUS_NOT_A_PLOVEN_FILE = 3,
  PLOVEN__METADATA_CHAIN_STATUS_NOT_WRITABLE = 4,
  PLOVEN__METADATA_CHAIN_STATUS_BAD_METADATA = 5,
  PLOVEN__METADATA_CHAIN_STATUS_READ_ERROR = 6,
  PLOVEN__METADATA_CHAIN_STATUS_SEEK_ERROR = 7,
  PLOVEN__METADATA_CHAIN_STATUS_WRITE_ERROR = 8,
  PLOVEN__METADATA_CHAIN_STATUS_RENAME_ERROR = 9,
  PLOVEN__METADATA_CHAIN_STATUS_UNLINK_ERROR = 10,
  PLOVEN__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR = 11,
  PLOVEN__METADATA_CHAIN_STATUS_INTERNAL_ERROR = 12,
  PLOVEN__METADATA_CHAIN_STATUS_INVALID_CALLBACKS = 13,
  PLOVEN__METADATA_CHAIN_STATUS_READ_WRITE_MISMATCH = 14,
  PLOVEN__METADATA_CHAIN_STATUS_WRONG_WRITE_CALL = 15
};
extern const char* const MetadataChainStatusString[16];

// The block-level statuses; each maps onto the chain status of the same name.
enum MetadataSimpleIteratorStatus : uint32_t {
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_OK = 0,
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_ILLEGAL_INPUT = 1,
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_ERROR_OPENING_FILE = 2,
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_NOT_A_PLOVEN_FILE = 3,
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_NOT_WRITABLE = 4,
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_BAD_METADATA = 5,
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_READ_ERROR = 6,
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_SEEK_ERROR = 7,
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_WRITE_ERROR = 8,
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_RENAME_ERROR = 9,
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_UNLINK_ERROR = 10,
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_MEMORY_ALLOCATION_ERROR = 11,
  PLOVEN__METADATA_SIMPLE_ITERATOR_STATUS_INTERNAL_ERROR = 12
};
extern const char* const MetadataSimpleIteratorStatusString[13];

struct MetadataNode {
  StreamMetadata* data = nullptr;  // owned
  MetadataNode* prev = nullptr;
  MetadataNode* next = nullptr;
};

struct MetadataChain {
  char* filename = nullptr;  // owned copy
  MetadataNode* head = nullptr;
  MetadataNode* tail = nullptr;
  uint32_t nodes = 0;
  MetadataChainStatus status = PLOVEN__METADATA_CHAIN_STATUS_OK;
  uint64_t first_offset = 0;    // of the first metadata block
  uint64_t last_offset = 0;     // just past the last one
  uint64_t initial_length = 0;  // bytes of metadata in the file as last read or written

  static MetadataChain* New();
  static void Delete(MetadataChain* chain);
  // Clears the chain and reads the file's metadata blocks; false with the status set.
  static bool Read(MetadataChain* chain, const char* filename);
  // Writes the chain back into the file it was read from; false with the status set.
  static bool Write(MetadataChain* chain, bool use_padding, bool preserve_file_stats);
  // Merges each run of adjacent PADDING blocks into its first block.
  static void MergePadding(MetadataChain* chain);
  // Moves every PADDING block to the end (keeping their order), then merges them.
  static void SortPadding(MetadataChain* chain);
};

// The chain's status; resets it to OK.
MetadataChainStatus metadata_chain_status(MetadataChain* chain);

struct MetadataIterator {
  MetadataChain* chain = nullptr;
  MetadataNode* current = nullptr;

  static MetadataIterator* New();
  static void Delete(MetadataIterator* iterator);
  static void Init(MetadataIterator* iterator, MetadataChain* chain);  // at the first block
  static bool Next(MetadataIterator* iterator);                        // false at the last block
  static bool Prev(MetadataIterator* iterator);                        // false at the first block
  static MetadataType GetBlockType(const MetadataIterator* iterator);
  // The current block, owned by the chain; the caller may edit it in place.
  static StreamMetadata* GetBlock(const MetadataIterator* iterator);
  // Takes the block over and links it after the current one, which it then becomes; a
  // STREAMINFO block is refused (false, the block stays the caller's).
  static bool InsertBlockAfter(MetadataIterator* iterator, StreamMetadata* block);
  // Removes and frees the current block and moves to the one before it; STREAMINFO cannot be
  // removed (false).
  static bool DeleteBlock(MetadataIterator* iterator);
};

}  // namespace ploven::codec
