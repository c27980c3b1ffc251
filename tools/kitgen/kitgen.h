// Generated sample-library content for the kit-piece install: category folders of kit
// pieces, each with "Info.txt", a generated "Photo.tga" and velocity folders of Ploven
// streams encoded (independent channels) from generated sounds: sines, noise and decays at
// 16 or 24 bits, mono or stereo, 44.1 or 48 kHz. A plain file and a ".DS_Store" sit beside
// the categories.
#pragma once

#include <cstdint>
#include <string>

namespace kitgen {

struct KitShape {
  int categories = 2;
  int piecesPerCategory = 2;
  int velocities = 2;
  int filesPerVelocity = 3;
  double seconds = 0.05;  // length of every sound
};

// A few kilobytes of audio a piece: for unit tests.
KitShape SmallShape();
// At least 100 MB of decoded audio: for the run and the benchmark.
KitShape RealShape();

// Writes the content tree into `folder` (created). False, with a message on stderr, when a
// file cannot be written or encoded. The decoded bytes of all streams go to `decodedBytes`.
bool WriteKitContent(const std::string& folder, const KitShape& shape,
                     uint64_t* decodedBytes = nullptr);

// The category and piece folder names of the shape ("Category0" ... / "Piece0" ...).
std::string CategoryName(int index);
std::string PieceName(int index);

}  // namespace kitgen
