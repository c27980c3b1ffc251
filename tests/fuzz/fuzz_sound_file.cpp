// Fuzz target: the WAV and AIFF reader over arbitrary bytes, every read form.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/media/sound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 24) return 0;
  VAudio::VSoundFileReader reader;
  if (!reader.OpenMemory(data, size)) return 0;
  const VAudio::SoundFileInfo& info = reader.Info();
  // The frames the header promises are all there.
  if (info.channels == 0 || info.frames * info.channels > size) __builtin_trap();
  constexpr uint64_t kSamples = 4096;
  // Stereo gives 2048 frames per read. Above 4096 channels the division gives 0, so 1 is used
  // instead; otherwise the loop below would never advance.
  const uint64_t framesPerRead = kSamples / info.channels > 0 ? kSamples / info.channels : 1;
  std::vector<float> f(framesPerRead * info.channels);
  std::vector<int16_t> s(framesPerRead * info.channels);
  std::vector<int32_t> i(framesPerRead * info.channels);
  std::vector<double> d(framesPerRead * info.channels);
  for (uint64_t at = 0; at < info.frames; at += framesPerRead) {
    // The last read may be short: 5000 stereo frames are read at 0, 2048 and 4096, and the last
    // must return 904. The calls still ask for framesPerRead, so the reader has to cut the count
    // itself, and all four sample forms must agree on it.
    const uint64_t want = info.frames - at < framesPerRead ? info.frames - at : framesPerRead;
    if (reader.ReadFloat(at, framesPerRead, f.data()) != want) __builtin_trap();
    if (reader.ReadInt16(at, framesPerRead, s.data()) != want) __builtin_trap();
    if (reader.ReadInt32(at, framesPerRead, i.data()) != want) __builtin_trap();
    if (reader.ReadDouble(at, framesPerRead, d.data()) != want) __builtin_trap();
  }
  return 0;
}
