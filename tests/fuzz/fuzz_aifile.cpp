// Fuzz target for reading chunked binary files. The first byte chooses how the rest is
// opened (bit 0 little-endian, bit 1 padded chunks, bit 2 chunk-bounded reading for the
// generic walk); the rest is the file. Each input is read as an archive and then walked
// chunk by chunk with every kind of value reader.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/io/ai_file.h"
#include "foundation/io/arc.h"

using namespace VFoundation;

namespace {

struct Budget {
  int steps = 4096;
};

void Walk(VAIFile* f, int depth, Budget& budget) {
  uint32_t tag = 0;
  uint32_t size = 0;
  while (budget.steps-- > 0 && f->ReadChunkHeader(&tag, &size)) {
    const uint8_t kind = static_cast<uint8_t>(tag >> 24);
    switch (kind % 6) {
      case 0: {
        char* text = nullptr;
        *f >> text;
        delete[] text;
        break;
      }
      case 1: {
        int64_t a;
        int32_t b;
        uint32_t c;
        uint64_t d;
        double e;
        float g;
        int16_t h;
        uint16_t i;
        int8_t j;
        uint8_t k;
        bool l;
        *f >> a >> b >> c >> d >> e >> g >> h >> i >> j >> k >> l;
        break;
      }
      case 2: {
        uint8_t buffer[64];
        f->Read(buffer, static_cast<int32_t>(tag & 0x3F));
        break;
      }
      case 3:
        if (f->UnreadChunkHeader() && f->ReadChunkHeader(&tag, &size)) Walk(f, depth + 1, budget);
        break;
      default:
        if (depth < 20) Walk(f, depth + 1, budget);
        break;
    }
    (void)f->BytesLeftInChunk();
    (void)f->ChunkSize();
    f->EndChunk();
    if (f->IsChunkBounded() && f->GetLevel() > 0 && f->BytesLeftInChunk() == 0) break;
  }
}

FILE* Stream(const uint8_t* data, size_t size) {
  return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t selector = data[0];
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  uint32_t order = 0;
  if (selector & 1) order |= IAIFile::kLittleEndian;
  if (selector & 2) order |= IAIFile::kPadChunks;

  {
    VAIFile* f = new VAIFile();
    if (f->OpenStream(Stream(body, length), IAIFile::kRead | IAIFile::kChunkBounded | order)) {
      VArchive* archive = new VArchive();
      archive->SerializeBinary(f);
      archive->Release();
    }
    f->Release();
  }
  {
    VAIFile* f = new VAIFile();
    const uint32_t bounded = (selector & 4) ? IAIFile::kChunkBounded : 0;
    if (f->OpenStream(Stream(body, length), IAIFile::kRead | bounded | order)) {
      Budget budget;
      Walk(f, 0, budget);
    }
    f->Release();
  }
  return 0;
}
