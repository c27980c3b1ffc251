// Fuzz target: any bytes as an impulse-response file, through both readers the way the FIR
// filter module uses them (open, derive the sample count, read at most 256 samples).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dsp/engine/fir_file.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// One scratch file per process, removed when the process ends.
struct ScratchFile {
  ScratchFile()
      : path("/tmp/velmorin_fuzz_fir_" + std::to_string(static_cast<long>(getpid())) + ".bin") {}
  ~ScratchFile() { std::remove(path.c_str()); }
  std::string path;
};

const std::string& ScratchPath() {
  static const ScratchFile kFile;
  return kFile.path;
}

constexpr int32_t kMaxTaps = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string& path = ScratchPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  if (!written) return 0;

  float taps[kMaxTaps + 1];
  taps[kMaxTaps] = 12345.0f;  // a guard sample past the caller's array

  VDSP::FIRWavReader wav;
  if (wav.Open(path.c_str())) {
    Check(wav.GetBlockAlign() > 0);
    Check(wav.GetBitsPerSample() == 16 || wav.GetBitsPerSample() == 32);
    Check(wav.GetDataSize() >= 0 && static_cast<size_t>(wav.GetDataSize()) <= size);
    int32_t count = wav.GetDataSize() / wav.GetBlockAlign();
    if (count > kMaxTaps) count = kMaxTaps;
    const int32_t read = wav.Read(taps, count);
    Check(read >= 0 && read <= count);
  } else {
    Check(wav.GetDataSize() == 0);
  }

  VDSP::FIRPcmReader pcm;
  Check(pcm.Open(path.c_str()));
  Check(pcm.GetByteCount() == static_cast<int32_t>(size));
  int32_t count = pcm.GetByteCount() / 4;
  if (count > kMaxTaps) count = kMaxTaps;
  const int32_t bytes = pcm.Read(taps, count);
  Check(bytes >= 0 && bytes <= count * 4);
  Check(taps[kMaxTaps] == 12345.0f);
  return 0;
}
