/*
 * Reads and writes a binary file of nested chunks, each an 8-byte header (a tag, then the payload
 * size) followed by its payload. The stream operators turn values into unsigned integers of fixed
 * width and pass them to the element reads and writes, which swap bytes when the file's order
 * differs from the host's. A small stack of chunk starts and sizes, indexed by m_level, is shared
 * by both directions. When writing, BeginChunk stores a zero size and EndChunk goes back to fill
 * it in; when reading, ReadChunkHeader pushes a chunk and EndChunk moves to its end. Opens and
 * ends must therefore pair up, innermost first.
 */
#include "foundation/io/ai_file.h"

#include <cstring>
#include <limits>

#include "foundation/core/log.h"

namespace VFoundation {

VIMPLEMENT_CLASS(VAIFile, VObject)

namespace {

template <typename T>
T FromBits(uint64_t bits) {
  T value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// Until a file is opened the flags are zero, so the object is neither reading nor writing.
VAIFile::VAIFile(VClass* cls)
    : VObject(cls ? cls : GetClass()),
      m_flags(0),
      m_lastError(kErrorNone),
      m_file(nullptr),
      m_level(0),
      m_fileSize(0) {
  ResetChunks();
}

// A chunk still open for writing keeps the zero size that BeginChunk stored, so every EndChunk has
// to come before the file is closed, here or in Close.
VAIFile::~VAIFile() {
  if (m_file != nullptr) std::fclose(m_file);
}

void VAIFile::ResetChunks() {
  std::memset(m_chunkSizes, 0, sizeof m_chunkSizes);
  std::memset(m_chunkStarts, 0, sizeof m_chunkStarts);
  m_level = 0;
}

// ---- element writes and reads ----

int32_t VAIFile::WriteUInt8(const uint8_t* value) {
  return (m_file != nullptr && value != nullptr && std::fwrite(value, 1, 1, m_file) == 1) ? 1 : 0;
}

// The result counts elements, not bytes: 1 for success, 0 for failure. The swap is done on a copy,
// so the caller's value keeps its host order.
int32_t VAIFile::WriteUInt16(const uint16_t* value) {
  if (m_file == nullptr || value == nullptr) return 0;
  uint16_t v = SwapNeeded() ? VSwapBytes16(*value) : *value;
  return std::fwrite(&v, sizeof v, 1, m_file) == 1 ? 1 : 0;
}

int32_t VAIFile::WriteUInt32(const uint32_t* value) {
  if (m_file == nullptr || value == nullptr) return 0;
  uint32_t v = SwapNeeded() ? VSwapBytes32(*value) : *value;
  return std::fwrite(&v, sizeof v, 1, m_file) == 1 ? 1 : 0;
}

int32_t VAIFile::WriteUInt64(const uint64_t* value) {
  if (m_file == nullptr || value == nullptr) return 0;
  uint64_t v = SwapNeeded() ? VSwapBytes64(*value) : *value;
  return std::fwrite(&v, sizeof v, 1, m_file) == 1 ? 1 : 0;
}

// Ignores the byte order flag. BeginChunk writes tags this way, so a tag has the same bytes in
// little-endian and big-endian files, while the size after it follows the flag.
int32_t VAIFile::WriteUInt32BigEndian(const uint32_t* value) {
  if (m_file == nullptr || value == nullptr) return 0;
  uint32_t v = VHostToBigEndian32(*value);
  return std::fwrite(&v, sizeof v, 1, m_file) == 1 ? 1 : 0;
}

// A failed read leaves *value as it was, here and in the wider reads below. Callers set the
// variable to 0 first, which is how a missing value becomes 0.
void VAIFile::ReadUInt8(uint8_t* value) {
  if (m_file == nullptr || value == nullptr) return;
  if (std::fread(value, 1, 1, m_file) != 1) return;
}

void VAIFile::ReadUInt16(uint16_t* value) {
  if (m_file == nullptr || value == nullptr) return;
  uint16_t v;
  if (std::fread(&v, sizeof v, 1, m_file) != 1) return;
  *value = SwapNeeded() ? VSwapBytes16(v) : v;
}

void VAIFile::ReadUInt32(uint32_t* value) {
  if (m_file == nullptr || value == nullptr) return;
  uint32_t v;
  if (std::fread(&v, sizeof v, 1, m_file) != 1) return;
  *value = SwapNeeded() ? VSwapBytes32(v) : v;
}

void VAIFile::ReadUInt64(uint64_t* value) {
  if (m_file == nullptr || value == nullptr) return;
  uint64_t v;
  if (std::fread(&v, sizeof v, 1, m_file) != 1) return;
  *value = SwapNeeded() ? VSwapBytes64(v) : v;
}

void VAIFile::ReadUInt32BigEndian(uint32_t* value) {
  if (m_file == nullptr || value == nullptr) return;
  uint32_t v;
  // Converting to and from big-endian is the same operation (a swap or nothing), so the
  // host-to-big function also serves for reading.
  if (std::fread(&v, sizeof v, 1, m_file) != 1) return;
  *value = VHostToBigEndian32(v);
}

// ---- opening and positioning ----

bool VAIFile::Open(const char* path, uint32_t flags) {
  m_lastError = kErrorNone;
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  // Cleared up front so that a failed open, or one with neither kRead nor kWrite, leaves no flags
  // from the previous file.
  m_flags = 0;
  m_fileSize = 0;
  if (path == nullptr) {
    m_lastError = kErrorNoPath;
  } else if (path[0] == '\0') {
    m_lastError = kErrorCannotOpen;
  } else if ((flags & (kRead | kWrite)) != 0) {
    // kRead wins when both flags are given, so an existing file is not truncated by "wb".
    FILE* f = std::fopen(path, (flags & kRead) ? "rb" : "wb");
    if (f != nullptr) {
      OpenStream(f, flags);
    } else {
      m_lastError = kErrorCannotOpen;
    }
  }
  // OpenStream has done this already on its own path; the paths that never reach it need it too.
  ResetChunks();
  return m_lastError == kErrorNone;
}

bool VAIFile::OpenStream(FILE* stream, uint32_t flags) {
  // Being handed the stream it already holds must not close it, since it goes on being used below.
  if (m_file != nullptr && m_file != stream) std::fclose(m_file);
  m_file = nullptr;
  m_flags = 0;
  m_fileSize = 0;
  m_lastError = kErrorNone;
  ResetChunks();
  if (stream == nullptr) {
    m_lastError = kErrorCannotOpen;
    return false;
  }
  if ((flags & (kRead | kWrite)) == 0) {
    std::fclose(stream);
    m_lastError = kErrorCannotOpen;
    return false;
  }
  m_file = stream;
  // The flags must be set before IsReading is asked. The length is taken once, here, and every
  // later check of the bytes left in the file rests on it; when writing it stays 0.
  m_flags = flags;
  if (IsReading()) m_fileSize = FileSize();
  return true;
}

bool VAIFile::Close() {
  if (m_file == nullptr) {
    m_lastError = kErrorNotOpen;
    return false;
  }
  std::fclose(m_file);
  m_file = nullptr;
  m_flags = 0;
  m_lastError = kErrorNone;
  m_fileSize = 0;
  return true;
}

// Gives -1 without a file, so callers test for a negative position before converting it to
// unsigned.
int32_t VAIFile::Tell() const {
  if (m_file == nullptr) return -1;
  return static_cast<int32_t>(std::ftell(m_file));
}

// Opening replaces all flags and closing clears them, so call this after opening, or pass
// kLittleEndian to Open. It affects only values read or written from then on.
void VAIFile::SetLittleEndian(bool little) {
  if (little) {
    m_flags |= kLittleEndian;
  } else {
    m_flags &= ~kLittleEndian;
  }
}

bool VAIFile::Seek(int32_t offset, int32_t origin) {
  if (m_file == nullptr) return false;
  // The origin codes are this interface's own: 0 counts from the current position, 1 from the
  // start of the file, 2 from its end.
  switch (origin) {
    case 0:
      std::fseek(m_file, offset, SEEK_CUR);
      break;
    case 1:
      std::fseek(m_file, offset, SEEK_SET);
      break;
    case 2:
      std::fseek(m_file, offset, SEEK_END);
      break;
    default:
      break;
  }
  return true;
}

// The C end-of-file mark is set by a read that runs out of bytes, not by reaching the last one.
// After reading exactly the whole file this is still false, and a successful seek clears the mark.
bool VAIFile::IsAtEnd() const { return m_file == nullptr || std::feof(m_file) != 0; }

// Measures by seeking to the end and back, so the position is unchanged afterwards.
uint32_t VAIFile::FileSize() const {
  if (m_file == nullptr) return 0;
  const long here = std::ftell(m_file);
  std::fseek(m_file, 0, SEEK_END);
  const long end = std::ftell(m_file);
  std::fseek(m_file, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<uint32_t>(end);
}

uint32_t VAIFile::BytesLeftInFile() const {
  const int32_t here = Tell();
  if (here < 0 || static_cast<uint32_t>(here) >= m_fileSize) return 0;
  return m_fileSize - static_cast<uint32_t>(here);
}

// ---- chunks ----

uint32_t VAIFile::ChunkSize() const { return m_level > 0 ? m_chunkSizes[m_level - 1] : 0; }

// Use is measured from the position, not counted per read. With a start of 8, a size of 20 and the
// position at 18, 10 bytes are used and 10 are left. Past the end the answer is 0 rather than a
// wrapped difference.
uint32_t VAIFile::BytesLeftInChunk() const {
  if (m_level <= 0 || m_file == nullptr) return 0;
  const int32_t here = Tell();
  const uint32_t start = m_chunkStarts[m_level - 1];
  if (here < 0 || static_cast<uint32_t>(here) < start) return m_chunkSizes[m_level - 1];
  const uint32_t used = static_cast<uint32_t>(here) - start;
  return used >= m_chunkSizes[m_level - 1] ? 0 : m_chunkSizes[m_level - 1] - used;
}

// Without chunk bounding everything fits. With it, and no chunk open, nothing of one byte or more
// fits, because BytesLeftInChunk is then 0.
bool VAIFile::FitsInChunk(uint32_t count) const {
  return !IsChunkBounded() || BytesLeftInChunk() >= count;
}

// Pushes a chunk only when its header and its whole declared payload fit. At the outermost level
// there is no enclosing chunk, so only the file limits it.
bool VAIFile::ReadChunkHeader(uint32_t* tag, uint32_t* size) {
  if (m_level >= kMaxChunkDepth) {
    m_lastError = kErrorTooDeep;
    return false;
  }
  if (m_file == nullptr || tag == nullptr || size == nullptr) return false;
  // A header must fit in the enclosing chunk (when bounded) and in the file.
  if ((m_level > 0 && !FitsInChunk(8)) || BytesLeftInFile() < 8) {
    // Having no bytes left is the normal end of a chunk sequence and sets no error; 1 to 7 left
    // over bytes cannot be a header and count as truncation.
    if (BytesLeftInFile() > 0 && BytesLeftInFile() < 8) m_lastError = kErrorTruncated;
    return false;
  }
  uint32_t t = 0;
  ReadUInt32BigEndian(&t);
  // The element reads return nothing, so the end-of-file mark is what shows a short read.
  if (std::feof(m_file)) return false;
  uint32_t s = 0;
  ReadUInt32(&s);
  if (std::feof(m_file)) return false;
  *tag = t;
  *size = s;
  // The declared size is not trusted: it must fit in what the enclosing chunk and the file
  // still hold.
  if (s > BytesLeftInFile() || (IsChunkBounded() && m_level > 0 && s > BytesLeftInChunk())) {
    // The tag and size are already handed out and the position is past the header, but no level
    // was pushed, so no EndChunk may be called for this header.
    m_lastError = kErrorTruncated;
    return false;
  }
  m_chunkSizes[m_level] = s;
  // The start is taken after the header, so the 8 header bytes do not count towards this chunk's
  // payload, though they do count towards the enclosing one.
  m_chunkStarts[m_level] = static_cast<uint32_t>(Tell());
  ++m_level;
  return true;
}

// Steps back over the 8 header bytes from the current position, so it must directly follow
// ReadChunkHeader, before any payload is read.
bool VAIFile::UnreadChunkHeader() {
  if (m_level <= 0 || m_file == nullptr) return false;
  --m_level;
  return std::fseek(m_file, -8, SEEK_CUR) == 0;
}

bool VAIFile::BeginChunk(uint32_t tag) {
  if (m_level >= kMaxChunkDepth) {
    m_lastError = kErrorTooDeep;
    return false;
  }
  if (m_file == nullptr) {
    m_lastError = kErrorNotOpen;
    return false;
  }
  const uint32_t zero = 0;
  WriteUInt32BigEndian(&tag);
  // A placeholder for the size, which is unknown until EndChunk stores it.
  WriteUInt32(&zero);
  std::fflush(m_file);
  m_chunkStarts[m_level] = static_cast<uint32_t>(Tell());
  m_chunkSizes[m_level] = 0;
  ++m_level;
  m_lastError = kErrorNone;
  return true;
}

bool VAIFile::BeginChunkNamed(const char* code) {
  if (code == nullptr) return false;
  // Four characters as they are; a shorter code is filled with zero bytes.
  char four[4] = {0, 0, 0, 0};
  // The first character ends up in the highest byte, and the tag is written big-endian, so the
  // characters appear in the file in reading order. "AB" gives 0x41420000.
  for (int i = 0; i < 4 && code[i] != '\0'; ++i) four[i] = code[i];
  uint32_t tag = 0;
  for (char c : four) tag = (tag << 8) | static_cast<uint8_t>(c);
  return BeginChunk(tag);
}

bool VAIFile::EndChunk() {
  if (IsReading()) {
    if (m_level > 0 && m_file != nullptr) {
      uint32_t size = m_chunkSizes[m_level - 1];
      // An odd size is followed by a pad byte that it does not include: a payload of 5 bytes
      // starting at 8 ends at 14, not 13. An even size is left alone.
      if ((m_flags & kPadChunks) && (size & 1u)) ++size;
      // Skip whatever the reader left unread (and the pad byte). A reader that went past
      // the end (possible only without chunk-bounded reading) is brought back to it, so
      // the enclosing chunk goes on where this one ends.
      const uint64_t end = static_cast<uint64_t>(m_chunkStarts[m_level - 1]) + size;
      const int32_t here = Tell();
      if (here >= 0 && static_cast<uint64_t>(here) != end) {
        std::fseek(m_file, static_cast<long>(end), SEEK_SET);
      }
      --m_level;
    }
    // An error met while reading stays set, so after a truncated header or string the ends of the
    // enclosing chunks report false as well.
    return m_lastError == kErrorNone;
  }
  if (IsWriting()) {
    if (m_level <= 0 || m_file == nullptr) {
      m_lastError = kErrorNoChunkToEnd;
      return false;
    }
    int32_t here = Tell();
    // Padding goes by the file offset and is counted in the stored size. With a start of 8 and 5
    // bytes written, the position 13 is odd, one zero byte is added, and the size becomes 6.
    if ((m_flags & kPadChunks) && (here & 1)) {
      const uint8_t pad = 0;
      WriteUInt8(&pad);
      here = Tell();
    }
    const uint32_t start = m_chunkStarts[m_level - 1];
    const uint32_t size = static_cast<uint32_t>(here) - start;
    // The size field is the 4 bytes just before the payload. After it is filled in, the position
    // must return to the end, or the next write would overwrite this chunk.
    std::fseek(m_file, static_cast<long>(start) - 4, SEEK_SET);
    WriteUInt32(&size);
    std::fseek(m_file, here, SEEK_SET);
    --m_level;
    m_lastError = kErrorNone;
    return true;
  }
  return m_lastError == kErrorNone;
}

// ---- bulk reads and writes ----

bool VAIFile::Read(void* buffer, int32_t count) {
  if (buffer == nullptr) {
    std::fprintf(stderr, "ERR: Trying to read %li bytes into a NULL pointer\n",
                 static_cast<long>(count));
    return false;
  }
  if (m_file == nullptr || count < 0) return false;
  uint32_t wanted = static_cast<uint32_t>(count);
  if (IsChunkBounded()) {
    const uint32_t left = BytesLeftInChunk();
    if (left < wanted) {
      // Asking for 10 bytes with 4 left in the chunk gives those 4 and then 6 zero bytes, and the
      // result is false. The position stops at the chunk's end.
      std::memset(buffer, 0, wanted);
      const size_t got = std::fread(buffer, 1, left, m_file);
      (void)got;
      return false;
    }
  }
  return std::fread(buffer, 1, wanted, m_file) == wanted;
}

bool VAIFile::Write(const void* buffer, int32_t count) {
  if (buffer == nullptr || m_file == nullptr || count < 0) return false;
  return std::fwrite(buffer, 1, static_cast<size_t>(count), m_file) == static_cast<size_t>(count);
}

// ---- stream writers ----

IAIFile& VAIFile::operator<<(const char* text) {
  static const char kEmpty[1] = {0};
  const char* bytes = text != nullptr ? text : kEmpty;
  // The stored length includes the terminating zero, so "abc" is written as the length 4 and 4
  // bytes, and a null text as the length 1 and one zero byte. Text too long for the 16-bit length
  // is cut at 65535 bytes and then carries no terminator; the reader adds its own.
  const size_t length =
      std::min<size_t>(std::strlen(bytes) + 1, std::numeric_limits<uint16_t>::max());
  const uint16_t n = static_cast<uint16_t>(length);
  // WriteUInt16 answers 1 for success, so doubling it gives the bytes written.
  int32_t written = WriteUInt16(&n) * 2;
  if (m_file != nullptr) written += static_cast<int32_t>(std::fwrite(bytes, 1, length, m_file));
  if (written < static_cast<int32_t>(length) + 2) VLog::Printf("VAIFile::<< ARGH!");
  return *this;
}

// The object writes itself through this file, using the same SerializeBinary that reading uses. A
// null object writes nothing, not even a mark, so a reader cannot tell from the file that one was
// skipped.
IAIFile& VAIFile::operator<<(VObject* object) {
  if (object != nullptr) object->SerializeBinary(this);
  return *this;
}

IAIFile& VAIFile::operator<<(bool value) {
  const uint8_t b = value ? 1 : 0;
  WriteUInt8(&b);
  return *this;
}

IAIFile& VAIFile::operator<<(int64_t value) {
  const uint64_t v = static_cast<uint64_t>(value);
  WriteUInt64(&v);
  return *this;
}

IAIFile& VAIFile::operator<<(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  WriteUInt32(&v);
  return *this;
}

IAIFile& VAIFile::operator<<(uint64_t value) {
  WriteUInt64(&value);
  return *this;
}

// The bit pattern is copied into an integer so that it gets the same byte swapping as the integers
// do.
IAIFile& VAIFile::operator<<(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  WriteUInt64(&bits);
  return *this;
}

IAIFile& VAIFile::operator<<(uint32_t value) {
  WriteUInt32(&value);
  return *this;
}

IAIFile& VAIFile::operator<<(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  WriteUInt32(&bits);
  return *this;
}

IAIFile& VAIFile::operator<<(int16_t value) {
  const uint16_t v = static_cast<uint16_t>(value);
  WriteUInt16(&v);
  return *this;
}

IAIFile& VAIFile::operator<<(uint16_t value) {
  WriteUInt16(&value);
  return *this;
}

IAIFile& VAIFile::operator<<(int8_t value) {
  const uint8_t v = static_cast<uint8_t>(value);
  WriteUInt8(&v);
  return *this;
}

IAIFile& VAIFile::operator<<(uint8_t value) {
  WriteUInt8(&value);
  return *this;
}

// ---- stream readers ----
// Chunk-bounded, a value that does not fit in the innermost chunk reads as 0 and nothing is
// read, so a reader never passes the end of its chunk.

IAIFile& VAIFile::operator>>(char*& text) {
  // The old text is released with delete[], so it must be null or come from new[]. The caller owns
  // the new one, which is never null: every failure gives an empty string.
  delete[] text;
  text = nullptr;
  uint16_t n = 0;
  // The shortest string as written takes 3 bytes: two for the length and one for the terminator.
  const bool room = !IsChunkBounded() || BytesLeftInChunk() >= 3;
  if (room && m_file != nullptr && BytesLeftInFile() >= 2) {
    ReadUInt16(&n);
    const uint32_t limit =
        IsChunkBounded() ? std::min(BytesLeftInChunk(), BytesLeftInFile()) : BytesLeftInFile();
    if (n > limit) {
      // The length claims more bytes than remain: an error, and nothing more is read.
      m_lastError = kErrorTruncated;
      n = 0;
    }
  } else {
    n = 0;
  }
  text = new char[static_cast<size_t>(n) + 1];
  text[0] = '\0';
  if (n > 0) {
    // A short read is terminated after the bytes that arrived, and a text stored without its
    // terminator after the last one; the array has one extra byte for this.
    const size_t got = std::fread(text, 1, n, m_file);
    text[got] = '\0';
    text[n] = '\0';
  }
  return *this;
}

IAIFile& VAIFile::operator>>(VObject* object) {
  if (object != nullptr) object->SerializeBinary(this);
  return *this;
}

IAIFile& VAIFile::operator>>(bool& value) {
  uint8_t b = 0;
  if (FitsInChunk(1)) ReadUInt8(&b);
  // The byte is taken as signed: 1 to 127 read as true, while 0 and 128 to 255 read as false.
  value = static_cast<int8_t>(b) > 0;
  return *this;
}

IAIFile& VAIFile::operator>>(int64_t& value) {
  uint64_t v = 0;
  if (FitsInChunk(8)) ReadUInt64(&v);
  value = static_cast<int64_t>(v);
  return *this;
}

IAIFile& VAIFile::operator>>(int32_t& value) {
  uint32_t v = 0;
  if (FitsInChunk(4)) ReadUInt32(&v);
  value = static_cast<int32_t>(v);
  return *this;
}

// A result of 0 may be a stored 0, a lack of room in the chunk or the end of the file; the value
// alone does not tell which.
IAIFile& VAIFile::operator>>(uint32_t& value) {
  uint32_t v = 0;
  if (FitsInChunk(4)) ReadUInt32(&v);
  value = v;
  return *this;
}

IAIFile& VAIFile::operator>>(uint64_t& value) {
  uint64_t v = 0;
  if (FitsInChunk(8)) ReadUInt64(&v);
  value = v;
  return *this;
}

IAIFile& VAIFile::operator>>(double& value) {
  uint64_t v = 0;
  if (FitsInChunk(8)) ReadUInt64(&v);
  value = FromBits<double>(v);
  return *this;
}

IAIFile& VAIFile::operator>>(float& value) {
  uint32_t v = 0;
  if (FitsInChunk(4)) ReadUInt32(&v);
  value = FromBits<float>(v);
  return *this;
}

IAIFile& VAIFile::operator>>(int16_t& value) {
  uint16_t v = 0;
  if (FitsInChunk(2)) ReadUInt16(&v);
  value = static_cast<int16_t>(v);
  return *this;
}

IAIFile& VAIFile::operator>>(uint16_t& value) {
  uint16_t v = 0;
  if (m_level > 0 && FitsInChunk(2)) ReadUInt16(&v);
  value = v;
  return *this;
}

// The byte is reinterpreted as signed, so 0xFF reads as -1, undoing the cast made when writing.
IAIFile& VAIFile::operator>>(int8_t& value) {
  uint8_t v = 0;
  if (FitsInChunk(1)) ReadUInt8(&v);
  value = static_cast<int8_t>(v);
  return *this;
}

IAIFile& VAIFile::operator>>(uint8_t& value) {
  uint8_t v = 0;
  if (FitsInChunk(1)) ReadUInt8(&v);
  value = v;
  return *this;
}

}  // namespace VFoundation
