// Writes the demo Ploven file: one second of a stereo tone (440 Hz left, 660 Hz right).
// Built from the test suite's stream writer, so the file is exactly what the front end's
// tests expect it to be:
//
//   g++ -std=c++20 -O2 -I. -Itests tools/ploven-example/make_tone.cpp
//       tests/installer/ploven/frontend/test_stream_writer.cpp
//       tests/installer/ploven/frontend/test_md5.cpp -o build/make_tone
//   (one command line)
//   build/make_tone examples/tone.ploven
#include <cstdio>

#include "installer/ploven/frontend/test_stream_writer.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tone OUTPUT.ploven\n");
    return 2;
  }
  const ploven_test::Stream stream =
      ploven_test::WriteStream(ploven_test::MakeDemoTone(), ploven_test::DemoToneOptions());
  ploven_test::WriteFileBytes(argv[1], stream.bytes);
  std::printf("%s: %zu bytes\n", argv[1], stream.bytes.size());
  return 0;
}
