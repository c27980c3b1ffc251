// A small MD5 (RFC 1321) for the tests, independent of the codec's own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ploven_test {

std::array<uint8_t, 16> Md5(const std::vector<uint8_t>& data);

}  // namespace ploven_test
