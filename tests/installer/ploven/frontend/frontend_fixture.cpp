/*
 * Runs the command-line front end inside the test process, with files kept in a temporary folder
 * per test. Because the verbosity is a global that outlives a call, it is reset before and after
 * each test.
 */
#include "installer/ploven/frontend/frontend_fixture.h"

#include <stdlib.h>

#include <filesystem>

#include "installer/ploven/decoder/frontend_utils.h"
#include "installer/ploven/frontend/frontend.h"

namespace ploven_test {

void FrontEndTest::SetUp() {
  // A writable array, since mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/ploven_frontend_XXXXXX";
  const char* dir = mkdtemp(pattern);
  ASSERT_NE(dir, nullptr);
  dir_ = dir;
  // Each test starts at the program-start level; messages go to the test's error stream.
  ploven::g_verbosity = 2;
}

void FrontEndTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  ploven::g_verbosity = 2;
}

int FrontEndTest::Run(const std::vector<std::string>& args) {
  std::vector<std::string> texts = {" "};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once texts is complete; a later insertion could reallocate it and
  // leave them dangling.
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  // The count leaves out the terminating null: two arguments give 3.
  return ploven::FrontEndMain(static_cast<int>(texts.size()), argv.data());
}

int FrontEndTest::InstallerDecode(const std::string& src, const std::string& dst) {
  return Run({"--decode", "--totally-silent", "--force", "--output-name=" + dst, src});
}

std::string FrontEndTest::WritePloven(const std::string& name, const Channels& channels,
                                      const StreamOptions& options) {
  const std::string path = Path(name);
  WriteFileBytes(path, WriteStream(channels, options).bytes);
  return path;
}

}  // namespace ploven_test
