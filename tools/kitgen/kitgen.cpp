/*
 * Fills a folder with synthetic kit content determined by the shape alone. WriteKitContent walks
 * categories, pieces, velocities and files; for each sound MakeWave builds a WAV in memory, Write
 * saves it to one temporary file that is reused, and Encode runs the Ploven front end on that file
 * inside this process. One counter seeds the sounds across the whole walk, so the loop order
 * decides which format and pitch each stream gets. The first failure ends the walk.
 */
#include "tools/kitgen/kitgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "installer/ploven/frontend/frontend.h"

namespace kitgen {

namespace {

namespace fs = std::filesystem;

// Appends the low `bytes` bytes, lowest first, as WAV stores numbers. A negative sample keeps its
// two's complement form when cut short: -2 in 3 bytes becomes fe ff ff.
void Put(std::string& out, uint32_t value, int bytes) {
  for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xff));
}

// A failed open also leaves the stream in a failed state, so the one check after the write covers
// it. The stream closes on return, before Encode has the same file read.
bool Write(const fs::path& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!file) std::fprintf(stderr, "kitgen: cannot write %s\n", path.c_str());
  return static_cast<bool>(file);
}

// A WAV file of one generated sound; its data bytes go to `dataBytes`.
std::string MakeWave(int seed, double seconds, uint32_t* dataBytes) {
  // Bits repeat every 3 seeds, channels every 2 and the rate every 4, so 12 seeds in a row cover
  // all eight formats. Seed 3 gives 24 bits, stereo, 48000 Hz.
  const int bits = seed % 3 == 0 ? 24 : 16;
  const int channels = 1 + seed % 2;
  const uint32_t rate = seed % 4 < 2 ? 44100 : 48000;
  const int frames = static_cast<int>(seconds * rate);
  std::mt19937 random(static_cast<uint32_t>(seed));
  std::normal_distribution<double> noise(0.0, 0.2);
  const double pitch = 60.0 + 40.0 * (seed % 17);
  const double decay = 0.05 + 0.02 * (seed % 11);
  const uint32_t bytesPerSample = static_cast<uint32_t>(bits / 8);
  *dataBytes = static_cast<uint32_t>(frames) * static_cast<uint32_t>(channels) * bytesPerSample;
  std::string text = "RIFF";
  // The RIFF size leaves out the first 8 bytes of the file: 44 header bytes less 8 is 36.
  Put(text, 36 + *dataBytes, 4);
  text += "WAVEfmt ";
  Put(text, 16, 4);
  Put(text, 1, 2);
  Put(text, static_cast<uint32_t>(channels), 2);
  Put(text, rate, 4);
  Put(text, rate * static_cast<uint32_t>(channels) * bytesPerSample, 4);
  Put(text, static_cast<uint32_t>(channels) * bytesPerSample, 2);
  Put(text, static_cast<uint32_t>(bits), 2);
  text += "data";
  Put(text, *dataBytes, 4);
  const double full = bits == 24 ? 8388607.0 : 32767.0;
  for (int i = 0; i < frames; ++i) {
    const double t = i / static_cast<double>(rate);
    const double envelope = std::exp(-t / decay);
    for (int c = 0; c < channels; ++c) {
      const double tone = std::sin(2.0 * M_PI * pitch * (1.0 + 0.01 * c) * t) * 0.6;
      const double hit = seed % 5 == 0 ? noise(random) : noise(random) * 0.05;
      // The noise has no bound, so the sum can pass full scale; unclamped, such a sample would
      // wrap round when cut to its 2 or 3 bytes.
      const double value = std::clamp((tone + hit) * envelope, -1.0, 1.0);
      Put(text, static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * full))),
          static_cast<int>(bytesPerSample));
    }
  }
  return text;
}

bool Encode(const fs::path& wave, const fs::path& stream) {
  std::vector<std::string> texts = {" ",
                                    "--totally-silent",
                                    "--force",
                                    "--no-mid-side",
                                    "--output-name=" + stream.string(),
                                    wave.string()};
  // These pointers lead into `texts`, which must stay unchanged until the front end returns. The
  // closing null is not counted in the argument count.
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  if (ploven::FrontEndMain(static_cast<int>(texts.size()), argv.data()) == 0) return true;
  std::fprintf(stderr, "kitgen: cannot encode %s\n", stream.c_str());
  return false;
}

// An uncompressed 24-bit TGA image of a colour gradient.
std::string MakePhoto(int seed) {
  const int width = 32, height = 24;
  std::string image(18, '\0');
  image[2] = 2;
  // The high size bytes at 13 and 15 stay zero, so a side may be at most 255.
  image[12] = static_cast<char>(width);
  image[14] = static_cast<char>(height);
  image[16] = 24;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.push_back(static_cast<char>((x * 8 + seed * 40) & 0xff));
      image.push_back(static_cast<char>((y * 10) & 0xff));
      image.push_back(static_cast<char>((seed * 90) & 0xff));
    }
  }
  // The TGA 2.0 footer: no extension or developer area, then the signature and a zero byte.
  image.append(8, '\0');
  image.append("TRUEVISION-XFILE.");
  image.push_back('\0');
  return image;
}

}  // namespace

KitShape SmallShape() { return KitShape{}; }

KitShape RealShape() {
  KitShape shape;
  // 3 * 3 * 3 * 8 = 216 sounds of 3.2 s, about 111 million bytes over the mix of formats. Lowering
  // a number here can take the total below the 100 MB the header promises.
  shape.categories = 3;
  shape.piecesPerCategory = 3;
  shape.velocities = 3;
  shape.filesPerVelocity = 8;
  shape.seconds = 3.2;
  return shape;
}

std::string CategoryName(int index) { return "Category" + std::to_string(index); }
std::string PieceName(int index) { return "Piece" + std::to_string(index); }

bool WriteKitContent(const std::string& folder, const KitShape& shape, uint64_t* decodedBytes) {
  static const char* const kVelocities[] = {"Soft", "Medium", "Hard", "Accent"};
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return false;
  const fs::path root(folder);
  if (!Write(root / "ReadMe.txt", "Generated kit content\n") || !Write(root / ".DS_Store", "x")) {
    return false;
  }
  uint64_t decoded = 0;
  int seed = 0;
  const fs::path wave = root / "kitgen.tmp.wav";
  for (int c = 0; c < shape.categories; ++c) {
    for (int p = 0; p < shape.piecesPerCategory; ++p) {
      const fs::path piece = root / CategoryName(c) / PieceName(p);
      fs::create_directories(piece, error);
      if (error || !Write(piece / "Info.txt", CategoryName(c) + " " + PieceName(p) + "\n") ||
          !Write(piece / "Photo.tga", MakePhoto(c * 7 + p))) {
        return false;
      }
      // The bound of 4 is the length of kVelocities; a larger shape gets four folders.
      for (int v = 0; v < shape.velocities && v < 4; ++v) {
        const fs::path velocity = piece / kVelocities[v];
        fs::create_directories(velocity, error);
        if (error) return false;
        for (int f = 0; f < shape.filesPerVelocity; ++f) {
          uint32_t bytes = 0;
          char name[32];
          std::snprintf(name, sizeof name, "hit%02d.ploven", f + 1);
          if (!Write(wave, MakeWave(seed++, shape.seconds, &bytes)) ||
              !Encode(wave, velocity / name)) {
            return false;
          }
          // Counts each sound as its whole WAV file, the 44 header bytes included.
          decoded += bytes + 44;
        }
      }
    }
  }
  fs::remove(wave, error);
  if (decodedBytes != nullptr) *decodedBytes = decoded;
  return true;
}

}  // namespace kitgen
