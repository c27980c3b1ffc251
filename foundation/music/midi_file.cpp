#include "foundation/music/midi_file.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/io/ai_file.h"
#include "foundation/music/midi_status.h"

namespace VMusic {

using VFoundation::VObject;

VIMPLEMENT_CLASS(VMidiFile, VFoundation::VObject)

namespace {

constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kSysExEscape = 0xF7;

constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaChannelPrefix = 0x20;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaTimeSignature = 0x58;

constexpr uint32_t kChunkHeaderBytes = 8;
// A variable-length quantity has at most four bytes (28 bits).
constexpr int kMaxQuantityBytes = 4;

uint32_t ReadBigEndian32(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

bool HasTag(const uint8_t* bytes, const char (&tag)[5]) {
  return bytes[0] == static_cast<uint8_t>(tag[0]) && bytes[1] == static_cast<uint8_t>(tag[1]) &&
         bytes[2] == static_cast<uint8_t>(tag[2]) && bytes[3] == static_cast<uint8_t>(tag[3]);
}

// Reads a variable-length quantity (7 bits per byte, most significant first, a set top bit
// means more follow), stopping at end and after four bytes.
uint32_t ReadQuantity(const uint8_t*& position, const uint8_t* end) {
  uint32_t value = 0;
  for (int i = 0; i < kMaxQuantityBytes && position < end; ++i) {
    const uint8_t byte = *position++;
    value = (value << 7) | (byte & 0x7Fu);
    if ((byte & 0x80u) == 0) break;
  }
  return value;
}

// The next data byte (7 bits), or false at the end of the data.
bool ReadDataByte(const uint8_t*& position, const uint8_t* end, uint8_t* value) {
  if (position >= end) return false;
  *value = static_cast<uint8_t>(*position++ & 0x7Fu);
  return true;
}

// Skips count bytes, or up to end when fewer remain.
void Skip(const uint8_t*& position, const uint8_t* end, uint64_t count) {
  const auto left = static_cast<uint64_t>(end - position);
  position += count < left ? count : left;
}

}  // namespace

VMidiFile::VMidiFile() : VObject(GetClass()), channelKnown(false), m_lastSerial(0) {}

VMidiFile::~VMidiFile() = default;

VScore* VMidiFile::LoadScore(const char* path) {
  std::vector<uint8_t> bytes;
  {
    VFoundation::VObjectRef<VFoundation::VAIFile> file;
    file.Attach(new VFoundation::VAIFile());
    if (!file->Open(path, VFoundation::IAIFile::kRead)) return nullptr;
    const uint32_t size = file->FileSize();
    if (size > kMaxFileBytes) return nullptr;
    bytes.resize(size);
    if (size > 0 && !file->Read(bytes.data(), static_cast<int32_t>(size))) return nullptr;
    file->Close();
  }
  return LoadScoreFromBytes(bytes.data(), bytes.size());
}

VScore* VMidiFile::LoadScoreFromBytes(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kChunkHeaderBytes || size > kMaxFileBytes) return nullptr;
  const uint8_t* const fileEnd = data + size;
  if (!HasTag(data, "MThd")) return nullptr;

  // The header's values; values the chunk is too short to hold read as 0, and bytes past
  // the three are skipped.
  const uint8_t* header = data + kChunkHeaderBytes;
  const uint8_t* headerEnd = header;
  Skip(headerEnd, fileEnd, ReadBigEndian32(data + 4));
  uint16_t values[3] = {0, 0, 0};
  for (int i = 0; i < 3 && header + 2 * i + 2 <= headerEnd; ++i) {
    values[i] = static_cast<uint16_t>((header[2 * i] << 8) | header[2 * i + 1]);
  }
  const uint16_t format = values[0];
  const uint16_t trackCount = values[1];
  // The SMPTE form (top bit set) is used as a plain tick count too.
  const uint16_t division = values[2];
  if (division == 0) return nullptr;  // no tick could be turned into a time

  m_lastSerial = 0;
  VScore* score = new VScore();
  const uint8_t* position = headerEnd;
  for (uint32_t track = 0; track < trackCount; ++track) {
    // A file that ends before its announced tracks keeps the tracks read so far.
    if (static_cast<size_t>(fileEnd - position) < kChunkHeaderBytes) break;
    if (!HasTag(position, "MTrk")) {
      score->Release();
      return nullptr;
    }
    const uint8_t* body = position + kChunkHeaderBytes;
    // A track that claims more bytes than the file holds is read up to the end of the file.
    const uint8_t* bodyEnd = body;
    Skip(bodyEnd, fileEnd, ReadBigEndian32(position + 4));

    channelKnown = false;
    VPart* part = new VPart();
    score->AddPart(part);
    VPattern* pattern = VPattern::New();
    part->patterns->Add(pattern);
    part->Release();
    pattern->Release();
    pattern->SetAutoSort(false);
    if (format != 0) part->channel = static_cast<uint16_t>(track - 1);  // 65535 for the first

    ReadTrackEvents(body, bodyEnd, division, score, part, pattern);

    pattern->SetAutoSort(true);
    position = bodyEnd;
  }
  return score;
}

void VMidiFile::ReadTrackEvents(const uint8_t* position, const uint8_t* end, double division,
                                VScore* score, VPart* part, VPattern* pattern) {
  // 64 bits: the sum of the deltas of a long track never wraps back to an earlier time.
  uint64_t ticks = 0;
  uint8_t runningStatus = 0;
  // Notes still waiting for their end, per key, latest last: a note off ends the latest.
  std::vector<VNote*> openNotes[128];

  while (position < end) {
    ticks += ReadQuantity(position, end);
    const double time = static_cast<double>(ticks) / division;
    const double noteTime = static_cast<float>(time);
    if (position >= end) break;

    if (*position == kMetaEvent) {
      ++position;
      ReadMetaEvent(position, end, score, part, pattern, time);
      continue;
    }

    // A status byte becomes the running status; a data byte is the first data byte of an
    // event that uses the running status.
    const uint8_t byte = *position++;
    bool haveFirst = false;
    uint8_t first = 0;
    if ((byte & 0x80u) != 0) {
      runningStatus = byte;
    } else {
      haveFirst = true;
      first = byte;
    }
    auto firstDataByte = [&](uint8_t* value) {
      if (haveFirst) {
        *value = first;
        return true;
      }
      return ReadDataByte(position, end, value);
    };

    if (runningStatus == kSysEx || runningStatus == kSysExEscape) {
      Skip(position, end, ReadQuantity(position, end));
      continue;
    }

    const uint8_t channel = runningStatus & 0x0Fu;
    switch (runningStatus & 0xF0u) {
      case 0x80:
      case 0x90: {
        if (!channelKnown) {
          part->channel = channel;
          channelKnown = true;
        }
        uint8_t key = 0;
        uint8_t velocity = 0;
        if (!firstDataByte(&key) || !ReadDataByte(position, end, &velocity)) return;
        if ((runningStatus & 0xF0u) == 0x90 && velocity > 0) {
          VNote* note = VNote::New();
          note->SetNoteDur(noteTime, key, -1.0, velocity, ++m_lastSerial);
          pattern->AddNote(note);
          openNotes[key].push_back(note);
          note->Release();
        } else if (!openNotes[key].empty()) {
          VNote* note = openNotes[key].back();
          openNotes[key].pop_back();
          // Never negative: the start was rounded to single precision and may lie a hair
          // after an end at the same tick, which would leave the note open.
          const double length = time - note->time;
          note->duration = length > 0.0 ? length : 0.0;
        }
        break;
      }
      case 0xB0: {
        uint8_t controller = 0;
        uint8_t value = 0;
        if (!firstDataByte(&controller) || !ReadDataByte(position, end, &value)) return;
        VNote* update = VNote::SetNoteUpdate(noteTime, controller, value);
        pattern->AddNote(update);
        update->Release();
        break;
      }
      default: {
        // Other channel messages are skipped with their data bytes. No status yet, or a
        // system message without data: nothing more is consumed.
        const int32_t count = MidiDataBytes(runningStatus);
        uint8_t skipped = 0;
        if (count > 0 && !firstDataByte(&skipped)) return;
        if (count > 1 && !ReadDataByte(position, end, &skipped)) return;
        break;
      }
    }
  }
}

bool VMidiFile::ReadMetaEvent(const uint8_t*& position, const uint8_t* end, VScore* score,
                              VPart* part, VPattern* pattern, double) {
  if (position >= end) return true;
  const uint8_t type = *position++;
  const uint32_t length = ReadQuantity(position, end);
  if (length > static_cast<uint64_t>(end - position)) {
    position = end;  // the data run past the track: nothing to apply
    return true;
  }
  const uint8_t* data = position;
  position += length;

  switch (type) {
    case kMetaTrackName:
      if (pattern != nullptr) {
        const std::string name(reinterpret_cast<const char*>(data), length);
        pattern->SetName(name.c_str());
      }
      break;
    case kMetaChannelPrefix:
      if (length == 1 && part != nullptr) {
        part->channel = data[0];
        channelKnown = true;
      }
      break;
    case kMetaTempo:
      if (length == 3 && score != nullptr) {
        const uint32_t microseconds = (static_cast<uint32_t>(data[0]) << 16) |
                                      (static_cast<uint32_t>(data[1]) << 8) | data[2];
        // A tempo of 0 would give an infinite rate: it is ignored.
        if (microseconds != 0) score->tempo = 60000000.0 / microseconds;
      }
      break;
    case kMetaTimeSignature:
      // The denominator is 2 to the power of the second byte; powers that do not fit a
      // 32-bit count are ignored, as is an event too short to hold both.
      if (length >= 2 && data[1] <= 30 && score != nullptr) {
        score->timeSignature.numerator = data[0];
        score->timeSignature.denominator = int32_t{1} << data[1];
      }
      break;
    default:
      break;
  }
  return true;
}

}  // namespace VMusic
