// The tagfile program, run as a user runs it: the output appears whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs tagfile with the arguments; a file size limit (bytes, 0 for none) stands in for a full
// disk: writes past it fail with EFBIG. Returns the exit status, or -1.
int RunTagfile(const std::vector<std::string>& arguments, rlim_t fileSizeLimit) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    std::string program = VELMORIN_TAGFILE_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class Tagfile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tagfile_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    m_xml = "<?xml version=\"1.0\"?><skin>" + std::string(20000, 'k') + "</skin>";
    Write(m_dir / "skin.xml", m_xml);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path m_dir;
  std::string m_xml;
};

TEST_F(Tagfile, WritesTagKeyAndRaisedBytes) {
  ASSERT_EQ(
      RunTagfile({"QOR ", "3", (m_dir / "skin.xml").string(), (m_dir / "out.bin").string()}, 0), 0);
  const std::string out = Read(m_dir / "out.bin");
  ASSERT_EQ(out.size(), 5 + m_xml.size());
  EXPECT_EQ(out.substr(0, 4), "QOR ");
  EXPECT_EQ(out[4], 3);
  EXPECT_EQ(out[5], static_cast<char>('<' + 3));
}

// A file that is not well-formed XML is refused: nothing is written.
TEST_F(Tagfile, RefusesXmlThatDoesNotParse) {
  for (const std::string& bad : {std::string("<skin><a></skin>"), std::string("not xml at all"),
                                 std::string("<skin>"), std::string("")}) {
    SCOPED_TRACE(bad);
    Write(m_dir / "bad.xml", bad);
    EXPECT_EQ(
        RunTagfile({"QOR ", "3", (m_dir / "bad.xml").string(), (m_dir / "out.bin").string()}, 0),
        1);
    EXPECT_FALSE(fs::exists(m_dir / "out.bin"));
  }
}

// A write that fails part way (a full disk) leaves the old output, or no output at all, and
// no partial file: in place over the input itself, over an existing file and to a new name.
TEST_F(Tagfile, FailedWriteLeavesNoPartialFile) {
  Write(m_dir / "old.bin", "previous tagged file");
  struct Case {
    const char* output;
    const char* expected;  // nullptr: the output must not exist
  };
  const std::string xml = m_xml;
  const Case cases[] = {
      {"skin.xml", xml.c_str()}, {"old.bin", "previous tagged file"}, {"new.bin", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(
        RunTagfile({"QOR ", "3", (m_dir / "skin.xml").string(), (m_dir / c.output).string()}, 4096),
        1);
    if (c.expected == nullptr) {
      EXPECT_FALSE(fs::exists(m_dir / c.output));
    } else {
      EXPECT_EQ(Read(m_dir / c.output), c.expected);
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"old.bin", "skin.xml"}));
  }
}

}  // namespace
