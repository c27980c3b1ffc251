// A test fixture with a scratch file named after the running test, and byte helpers for
// tests that compare binary layouts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace filetest {

using Bytes = std::vector<uint8_t>;

// The parts one after another.
Bytes Concat(std::initializer_list<Bytes> parts);

class ScratchFileTest : public testing::Test {
 protected:
  explicit ScratchFileTest(std::string stem) : m_stem(std::move(stem)) {}
  void SetUp() override;
  void TearDown() override;

  // The file's whole contents, and replacing them.
  Bytes FileBytes() const;
  void SetFileBytes(const Bytes& bytes) const;

  std::filesystem::path m_path;

 private:
  std::string m_stem;
};

}  // namespace filetest
