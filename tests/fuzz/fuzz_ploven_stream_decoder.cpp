// Drives the Ploven stream decoder over arbitrary bytes with every metadata type responding,
// then the seekable decoder over the same bytes with a seek to a sample taken from the input.
// Any crash, sanitizer report, hang or oversized allocation is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "installer/ploven/codec/seekable_stream_decoder.h"
#include "installer/ploven/codec/stream_decoder.h"

namespace {

using namespace ploven::codec;

// Client data shared by the callbacks of both decoders; it points at the fuzzer's bytes without
// owning them. The reads take at most what is left and the seek refuses offsets past the end, so
// pos stays within size and size - pos can't wrap.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos;
  size_t chunk;  // bytes per read, so refills happen at many positions
  // Running sum of what the callbacks receive, which gives their reads a use; its value is not
  // checked.
  uint64_t checksum;
};

StreamDecoderReadStatus StreamRead(const StreamDecoder*, uint8_t buffer[], size_t* bytes,
                                   void* cd) {
  auto* in = static_cast<Input*>(cd);
  // The smallest of the request, the bytes left and the chunk wins: with 8192 asked for, 10 left
  // and a chunk of 64, 10 bytes are copied.
  const size_t n = std::min({*bytes, in->size - in->pos, in->chunk});
  if (n == 0) {
    *bytes = 0;
    return PLOVEN__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  std::memcpy(buffer, in->data + in->pos, n);
  in->pos += n;
  *bytes = n;
  return PLOVEN__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// Touches every delivered sample so that reads of unset memory show up under the sanitizers.
uint64_t Sum(const PlovenFrame* frame, const int32_t* const buffer[]) {
  uint64_t sum = 0;
  // The channel count and block size come from the frame's own header, so a header that disagrees
  // with the buffers delivered leads to a bad read here. The cast to uint32_t stops sign
  // extension: a sample of -1 adds 4294967295.
  for (uint32_t c = 0; c < frame->header.channels; ++c)
    for (uint32_t i = 0; i < frame->header.blocksize; ++i)
      sum += static_cast<uint32_t>(buffer[c][i]);
  return sum;
}

StreamDecoderWriteStatus StreamWrite(const StreamDecoder*, const PlovenFrame* frame,
                                     const int32_t* const buffer[], void* cd) {
  static_cast<Input*>(cd)->checksum += Sum(frame, buffer);
  return PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void StreamMetadataSeen(const StreamDecoder*, const StreamMetadata* m, void* cd) {
  static_cast<Input*>(cd)->checksum += m->length + m->type;
}

void StreamError(const StreamDecoder*, StreamDecoderErrorStatus status, void* cd) {
  static_cast<Input*>(cd)->checksum += status;
}

SeekableStreamDecoderReadStatus SeekableRead(const SeekableStreamDecoder*, uint8_t buffer[],
                                             size_t* bytes, void* cd) {
  auto* in = static_cast<Input*>(cd);
  const size_t n = std::min({*bytes, in->size - in->pos, in->chunk});
  // Unlike StreamRead, a read at the end still answers OK with zero bytes; the end itself is
  // reported by SeekableEof.
  std::memcpy(buffer, in->data + in->pos, n);
  in->pos += n;
  *bytes = n;
  return PLOVEN__SEEKABLE_STREAM_DECODER_READ_STATUS_OK;
}
SeekableStreamDecoderSeekStatus SeekableSeek(const SeekableStreamDecoder*, uint64_t offset,
                                             void* cd) {
  auto* in = static_cast<Input*>(cd);
  // An offset equal to size is accepted: pos then sits at the end, the next read gives zero bytes
  // and SeekableEof answers true.
  if (offset > in->size) return PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_STATUS_ERROR;
  in->pos = offset;
  return PLOVEN__SEEKABLE_STREAM_DECODER_SEEK_STATUS_OK;
}
SeekableStreamDecoderTellStatus SeekableTell(const SeekableStreamDecoder*, uint64_t* offset,
                                             void* cd) {
  *offset = static_cast<Input*>(cd)->pos;
  return PLOVEN__SEEKABLE_STREAM_DECODER_TELL_STATUS_OK;
}
SeekableStreamDecoderLengthStatus SeekableLength(const SeekableStreamDecoder*, uint64_t* length,
                                                 void* cd) {
  *length = static_cast<Input*>(cd)->size;
  return PLOVEN__SEEKABLE_STREAM_DECODER_LENGTH_STATUS_OK;
}
bool SeekableEof(const SeekableStreamDecoder*, void* cd) {
  auto* in = static_cast<Input*>(cd);
  return in->pos >= in->size;
}
StreamDecoderWriteStatus SeekableWrite(const SeekableStreamDecoder*, const PlovenFrame* frame,
                                       const int32_t* const buffer[], void* cd) {
  static_cast<Input*>(cd)->checksum += Sum(frame, buffer);
  return PLOVEN__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void SeekableMetadata(const SeekableStreamDecoder*, const StreamMetadata* m, void* cd) {
  static_cast<Input*>(cd)->checksum += m->length;
}
void SeekableError(const SeekableStreamDecoder*, StreamDecoderErrorStatus status, void* cd) {
  static_cast<Input*>(cd)->checksum += status;
}

void RunStreamDecoder(Input* in) {
  StreamDecoder* d = StreamDecoder::New();
  if (d == nullptr) return;
  StreamDecoder::SetReadCallback(d, StreamRead);
  StreamDecoder::SetWriteCallback(d, StreamWrite);
  StreamDecoder::SetMetadataCallback(d, StreamMetadataSeen);
  StreamDecoder::SetErrorReportCallback(d, StreamError);
  StreamDecoder::SetClientData(d, in);
  // Asks for types 0 to 126 one at a time, so that metadata blocks reach StreamMetadataSeen.
  for (uint32_t type = 0; type < 127; ++type) StreamDecoder::SetMetadataRespond(d, type);
  if (StreamDecoder::Init(d) == PLOVEN__STREAM_DECODER_SEARCH_FOR_METADATA) {
    // Single steps first, then the rest of the stream.
    for (int i = 0; i < 4 && StreamDecoder::ProcessSingle(d); ++i) {
    }
    // Runs even when a single step failed and ended the loop early, so the decoder is also driven
    // on after a failure.
    StreamDecoder::ProcessUntilEndOfStream(d);
  }
  // Reached whether or not Init succeeded, so a decoder that failed to start is deleted too.
  StreamDecoder::Delete(d);
}

void RunSeekableDecoder(Input* in, uint64_t target) {
  SeekableStreamDecoder* d = SeekableStreamDecoder::New();
  if (d == nullptr) return;
  SeekableStreamDecoder::SetMd5Checking(d, true);
  SeekableStreamDecoder::SetReadCallback(d, SeekableRead);
  SeekableStreamDecoder::SetSeekCallback(d, SeekableSeek);
  SeekableStreamDecoder::SetTellCallback(d, SeekableTell);
  SeekableStreamDecoder::SetLengthCallback(d, SeekableLength);
  SeekableStreamDecoder::SetEofCallback(d, SeekableEof);
  SeekableStreamDecoder::SetWriteCallback(d, SeekableWrite);
  SeekableStreamDecoder::SetMetadataCallback(d, SeekableMetadata);
  SeekableStreamDecoder::SetErrorReportCallback(d, SeekableError);
  SeekableStreamDecoder::SetClientData(d, in);
  // Each step runs only if the one before it succeeded. A refused seek therefore skips the
  // decoding below, but Finish and Delete still follow.
  if (SeekableStreamDecoder::Init(d) == PLOVEN__SEEKABLE_STREAM_DECODER_OK &&
      SeekableStreamDecoder::ProcessUntilEndOfMetadata(d) &&
      SeekableStreamDecoder::SeekAbsolute(d, target)) {
    SeekableStreamDecoder::ProcessUntilEndOfStream(d);
  }
  SeekableStreamDecoder::Finish(d);
  SeekableStreamDecoder::Delete(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input's last byte picks the chunk size, from 1 to 64: a last byte of 200 gives 200 % 64 +
  // 1 = 9. An empty input gets 1, as it has no last byte to read.
  Input in{data, size, 0, size > 0 ? size_t{1} + data[size - 1] % 64 : 1, 0};
  // A last byte divisible by 3 replaces the small chunk, so that reads are mostly limited by the
  // request or the bytes left; 201 does this, 200 does not.
  if (size > 0 && data[size - 1] % 3 == 0) in.chunk = 65536;
  RunStreamDecoder(&in);
  // The seek search may decode the input many times over: keep it to modest inputs.
  if (size <= 65536) {
    uint64_t target = 0;
    // Up to three bytes are taken from the end backwards, the last one becoming the most
    // significant. An input ending in 01 02 03 gives 0x030201 = 197121, and % 40000 makes the
    // target sample 37121.
    for (size_t i = 0; i < 3 && i < size; ++i) target = (target << 8) | data[size - 1 - i];
    // The first decoder has moved pos, so it is rewound; chunk and checksum carry over.
    in.pos = 0;
    RunSeekableDecoder(&in, target % 40000);
  }
  // The mask makes the result 0 for any checksum while still reading it; libFuzzer expects 0 from
  // a target.
  return static_cast<int>(in.checksum & 0);
}
