#include "installer/ploven/decoder/decode_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "installer/ploven/codec/stream_decoder.h"
#include "installer/ploven/decoder/file_utils.h"
#include "installer/ploven/decoder/frontend_utils.h"
#include "platform/atomic_file.h"
#include "platform/folder_descriptor.h"

namespace ploven {

using namespace ploven::codec;

bool EndsWithIgnoringCase(const char* text, const char* ending) {
  const size_t n = std::strlen(text), m = std::strlen(ending);
  return n >= m && strcasecmp(text + n - m, ending) == 0;
}

bool IsStandardStream(const char* name) { return std::strcmp(name, "-") == 0; }

// True when both names exist and are the same file.
bool IsSameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The folder part of a path ("" for a bare name).
std::string FolderOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return "";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

// A folder named as the input is refused with its own message; readers would only report a
// failed read.
bool InputIsNotAFolder(const char* infilename) {
  if (IsStandardStream(infilename) || !IsDirectory(infilename)) return true;
  PrintAtLevel(stderr, 1, "ERROR: input file %s is a directory\n", infilename);
  return false;
}

// Reads at most kMarkerSearchBytes after any ID3v2 tag looking for the stream marker. A file
// that holds that much data without one is not a stream (reading /dev/zero would otherwise
// never end). Shorter inputs and pipes are left to the decoder, whose marker search stops
// after as many bytes and reports the same.

bool StreamMarkerIsNear(const char* infilename) {
  if (IsStandardStream(infilename)) return true;
  struct stat st;
  if (stat(infilename, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) return true;
  FILE* f = std::fopen(infilename, "rb");
  if (f == nullptr) return true;  // the decoder reports why it cannot be opened
  uint8_t header[10];
  size_t carried = std::fread(header, 1, sizeof header, f);
  if (carried == sizeof header && std::memcmp(header, "ID3", 3) == 0) {
    // The tag's size is four 7-bit bytes; a footer adds ten more.
    const uint64_t size = (uint64_t{header[6]} & 0x7F) << 21 | (uint64_t{header[7]} & 0x7F) << 14 |
                          (uint64_t{header[8]} & 0x7F) << 7 | (uint64_t{header[9]} & 0x7F);
    const uint64_t skip = size + ((header[5] & 0x10) != 0 ? 10 : 0);
    if (fseeko(f, static_cast<off_t>(10 + skip), SEEK_SET) != 0) {
      std::fclose(f);
      return true;
    }
    carried = 0;
  }
  // Searched piece by piece; the last three bytes of a piece start the next, so a marker
  // across the boundary is found too.
  uint8_t piece[3 + 65536];
  std::memcpy(piece, header, carried);
  size_t searched = 0;
  bool found = false;
  while (!found && searched < kMarkerSearchBytes) {
    const size_t got = std::fread(piece + carried, 1, sizeof piece - carried, f);
    const size_t length = carried + got;
    for (size_t i = 0; i + 4 <= length && !found; ++i) {
      found = std::memcmp(piece + i, PLOVEN__STREAM_SYNC_STRING, 4) == 0;
    }
    searched += got;
    if (got == 0) break;
    carried = std::min<size_t>(3, length);
    std::memmove(piece, piece + length - carried, carried);
  }
  std::fclose(f);
  if (found || searched < kMarkerSearchBytes) return true;
  ReportMissingStreamMarker(FileBaseName(infilename));
  return false;
}

namespace {

// True when the input and the entry `name` of the open folder are the same file.
bool IsSameEntry(const char* input, const platform::FolderDescriptor& folder,
                 const std::string& name) {
  struct stat in {};
  struct stat out {};
  return stat(input, &in) == 0 && folder.Stat(name, &out) && platform::SameFile(in, out);
}

std::string LastName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

int DecodeStreamFile(const char* infilename, const char* outfilename, OutputFormat format,
                     const DecodeRequest& request, platform::SyncBatch* batch) {
  const bool to_stdout = outfilename != nullptr && IsStandardStream(outfilename);
  const platform::FolderDescriptor* folder = to_stdout ? nullptr : request.output_folder;
  if (!InputIsNotAFolder(infilename)) return 1;
  if (outfilename != nullptr && !to_stdout && !IsStandardStream(infilename) &&
      (folder != nullptr ? IsSameEntry(infilename, *folder, LastName(outfilename))
                         : IsSameFile(infilename, outfilename))) {
    PrintAtLevel(stderr, 1, "ERROR: output file %s is the same file as the input\n", outfilename);
    return 1;
  }
  if (!StreamMarkerIsNear(infilename)) return 1;

  // The output is written beside its final name and replaces an older file only when the
  // decode succeeded: a missing or broken input never costs a good file.
  platform::AtomicFile output;
  const char* target = nullptr;
  // In a folder held open, the decoder reaches its temporary through the folder's descriptor.
  std::string held;
  if (outfilename != nullptr) {
    target = outfilename;
    if (!to_stdout) {
      if (!(folder != nullptr ? output.BeginIn(*folder, LastName(outfilename))
                              : output.Begin(outfilename))) {
        PrintAtLevel(stderr, 1, "ERROR: can't open output file %s: %s\n", outfilename,
                     output.Error().c_str());
        return 1;
      }
      output.SyncWith(batch);
      held = output.HeldWritePath();
      target = held.c_str();
    }
  }

  // A decode through errors may keep an output that holds damaged audio.
  bool kept_damaged_output = false;
  DecodeRequest with_damage = request;
  if (with_damage.kept_damaged_output == nullptr) {
    with_damage.kept_damaged_output = &kept_damaged_output;
  }
  const DecodeRequest& used = with_damage;

  int retval;
  switch (format) {
    case OutputFormat::kRaw:
      retval = DecodeToRaw(infilename, target, used);
      break;
    case OutputFormat::kAiff:
      retval = DecodeToAiff(infilename, target, used);
      break;
    case OutputFormat::kWave:
    default:
      retval = DecodeToWave(infilename, target, used);
      break;
  }
  if (output.IsActive()) {
    if (retval == 0 || *used.kept_damaged_output) {
      // In a folder held open, the attributes go with the data, on its descriptor.
      mode_t mode = 0;
      struct timespec times[2] = {};
      if (folder != nullptr && !IsStandardStream(infilename) &&
          FileAttributesFor(infilename, &mode, times)) {
        output.SetModeAndTimes(mode, times[0], times[1]);
      }
      if (!output.Commit()) {
        PrintAtLevel(stderr, 1, "ERROR: can't write output file %s: %s\n", outfilename,
                     output.Error().c_str());
        return 1;
      }
      if (folder == nullptr && !output.IsDirect() && !IsStandardStream(infilename)) {
        FileCopyAttributes(infilename, outfilename);
      }
    } else {
      output.Abandon();
    }
  }
  return retval;
}

int64_t DecodedWaveBytes(const char* input) {
  // Only a regular file is read: opening a pipe would wait for a writer.
  const int fd = input != nullptr ? open(input, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  struct stat st;
  if (fd < 0) return -1;
  FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
  if (f == nullptr) {
    close(fd);
    return -1;
  }
  // The marker, the first block's header and the stream information that must follow it.
  uint8_t
      head[4 + PLOVEN__STREAM_METADATA_HEADER_LENGTH + PLOVEN__STREAM_METADATA_STREAMINFO_LENGTH];
  const bool read = std::fread(head, 1, sizeof head, f) == sizeof head;
  std::fclose(f);
  if (!read || std::memcmp(head, PLOVEN__STREAM_SYNC_STRING, 4) != 0 || (head[4] & 0x7F) != 0) {
    return -1;
  }
  const uint8_t* info = head + 4 + PLOVEN__STREAM_METADATA_HEADER_LENGTH;
  // After the block and frame sizes (10 bytes): 18 bits of rate, 5 of channels - 1, 5 of bits
  // per sample - 1 and 36 of total samples.
  uint64_t bits = 0;
  for (int i = 10; i < 18; ++i) bits = bits << 8 | info[i];
  const uint64_t channels = ((bits >> 41) & 0x1F) + 1;
  const uint64_t bps = ((bits >> 36) & 0x1F) + 1;
  const uint64_t total = bits & 0xFFFFFFFFFull;
  if (total == 0) return -1;
  const uint64_t data = total * channels * ((bps + 7) / 8);
  return static_cast<int64_t>(44 + data + (data & 1));
}

int DecodeToWav(const char* input, const char* output, const WavDecodeOptions& options,
                platform::SyncBatch* batch) {
  // The decoder's sample buffer and message level are the process's own: one call at a time.
  static std::mutex call_lock;
  const std::lock_guard<std::mutex> hold(call_lock);
  struct LevelFor {
    explicit LevelFor(int level) : previous(g_verbosity) { g_verbosity = level; }
    ~LevelFor() { g_verbosity = previous; }
    int previous;
  } level(options.verbosity);
  if (input == nullptr || output == nullptr) return 1;
  struct stat st {};
  if (!options.overwrite && (options.folder != nullptr ? options.folder->Stat(LastName(output), &st)
                                                       : EntryExists(output))) {
    PrintAtLevel(stderr, 1, "ERROR: output file %s already exists, use -f to override\n", output);
    return 1;
  }
  DecodeRequest request;
  request.until.is_relative = true;  // to the end of the stream
  request.output_display_name = output;
  request.output_folder = options.folder;
  return DecodeStreamFile(input, output, OutputFormat::kWave, request, batch);
}

}  // namespace ploven
