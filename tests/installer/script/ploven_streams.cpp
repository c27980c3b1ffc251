/*
 * Builds repeatable test sounds and turns them into streams by calling the encoder's command line
 * entry in-process. A stream starts as a temporary WAV beside the wanted output, is encoded from
 * there, and the WAV is then removed. Length, pitch and channel count follow from the seed.
 */
#include "installer/script/ploven_streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "app/sandbox_support.h"
#include "installer/ploven/frontend/frontend.h"

namespace scripttest {

namespace fs = std::filesystem;
using testsupport::WriteFile;

void WriteWave(const fs::path& path, int seed, int channels) {
  // Seed 40 gives 1500 + 1480 = 2980 frames, which in stereo makes 11920 data bytes.
  const int frames = 1500 + 37 * seed;
  std::vector<int16_t> samples;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double value = std::sin(i * (0.01 + 0.003 * seed + 0.002 * c)) * std::exp(-i / 900.0);
      samples.push_back(static_cast<int16_t>(value * 20000.0));
    }
  }
  // Low byte first, as RIFF requires: 44100 (0xAC44) in four bytes goes out as 44 AC 00 00.
  auto le = [](std::string& out, uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xff));
  };
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string text = "RIFF";
  // 36 is "WAVE" (4), the format chunk (8 + 16) and the data chunk's header (8).
  le(text, 36 + dataBytes, 4);
  text += "WAVEfmt ";
  le(text, 16, 4);
  le(text, 1, 2);
  le(text, static_cast<uint32_t>(channels), 2);
  le(text, 44100, 4);
  le(text, 44100u * 2u * static_cast<uint32_t>(channels), 4);
  le(text, 2u * static_cast<uint32_t>(channels), 2);
  le(text, 16, 2);
  text += "data";
  le(text, dataBytes, 4);
  for (int16_t sample : samples) le(text, static_cast<uint16_t>(sample), 2);
  WriteFile(path, text);
}

int CallFrontEnd(std::vector<std::string> texts) {
  std::vector<char*> argv;
  // The pointers lead into the by-value copy, so texts must not change before the call ends.
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  return ploven::FrontEndMain(static_cast<int>(texts.size()), argv.data());
}

void WriteStream(const fs::path& path, int seed) {
  const fs::path wave = path.parent_path() / "source.tmp.wav";
  WriteWave(wave, seed, 1 + seed % 2);
  ASSERT_EQ(CallFrontEnd({" ", "--totally-silent", "--force", "--no-mid-side",
                          "--output-name=" + path.string(), wave.string()}),
            0);
  fs::remove(wave);
}

}  // namespace scripttest
