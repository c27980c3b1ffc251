/*
 * Joins byte blocks and gives each test a scratch file path, whose file is read and replaced whole
 * and removed after the test.
 */
#include "foundation/support/file_bytes_test_support.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace filetest {

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

void ScratchFileTest::SetUp() {
  // The process id and the test name keep tests that run at the same time in different processes
  // off each other's files.
  m_path = std::filesystem::temp_directory_path() /
           ("velmorin_" + m_stem + "_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
}

void ScratchFileTest::TearDown() { std::filesystem::remove(m_path); }

Bytes ScratchFileTest::FileBytes() const {
  std::ifstream in(m_path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void ScratchFileTest::SetFileBytes(const Bytes& bytes) const {
  std::ofstream out(m_path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace filetest
