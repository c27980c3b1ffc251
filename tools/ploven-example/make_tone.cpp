// Writes the demo tone as a WAVE file: one second of a stereo tone (440 Hz left, 660 Hz right),
// the audio the front end's tests expect examples/tone.ploven to decode to. The demo file is
// that WAVE file encoded by ploven with its default settings:
//
//   g++ -std=c++20 -O2 -I. -Itests tools/ploven-example/make_tone.cpp
//       tests/installer/ploven/frontend/test_stream_writer.cpp
//       tests/installer/ploven/frontend/test_md5.cpp -o build/make_tone
//   (one command line)
//   build/make_tone build/tone.wav
//   <build folder>/installer/ploven/frontend/ploven -s -f -o examples/tone.ploven build/tone.wav
#include <cstdio>

#include "installer/ploven/frontend/test_stream_writer.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tone OUTPUT.wav\n");
    return 2;
  }
  const std::vector<uint8_t> wave = ploven_test::ExpectedWave(ploven_test::MakeDemoTone(), 16, 44100);
  ploven_test::WriteFileBytes(argv[1], wave);
  std::printf("%s: %zu bytes\n", argv[1], wave.size());
  return 0;
}
