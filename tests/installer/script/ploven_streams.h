// Test support: generated sounds as WAV files and as Ploven streams made with the front end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace scripttest {

// A 16-bit, 44.1 kHz WAV file of a decaying sine, different for every seed.
void WriteWave(const std::filesystem::path& path, int seed, int channels = 1);
// Runs the front end on the argument vector (program name first); its result.
int CallFrontEnd(std::vector<std::string> texts);
// Encodes a generated sound (mono for even seeds, stereo for odd) into a stream file.
void WriteStream(const std::filesystem::path& path, int seed);

}  // namespace scripttest
