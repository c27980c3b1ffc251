// Every command-line tool answers --help with its usage text on the standard output and exit
// status 0, and makes nothing: not a folder or file named "--help".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The status stays -1 when the fork fails or the tool is ended by a signal, so it can't pass for
// an exit code.
struct Outcome {
  int status = -1;
  std::string output;
};

// Runs the program with the arguments in the folder, its output captured outside it.
Outcome RunTool(const std::string& program, const std::vector<std::string>& arguments,
                const fs::path& folder, const fs::path& output) {
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    // Changing folder in the child leaves the test's own working folder alone, and a file the tool
    // makes by a relative name lands in the given folder.
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    dup2(devnull, 2);
    // The alarm outlives execv: a tool that hangs is killed by SIGALRM after 60 seconds, and
    // waitpid then reports no normal exit.
    alarm(60);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in words, which must not change from here to execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv fails; _exit keeps the child from running the test program's exit
    // handlers or flushing its copied stdio buffers.
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  // Read only after the wait, when the tool has finished writing.
  std::ifstream in(output);
  outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return outcome;
}

TEST(ToolHelp, EveryToolAnswersHelpWithItsUsage) {
  char pattern[] = "/tmp/tool_help.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  // The tools run in work while their output goes to root, so work stays empty unless a tool makes
  // something there.
  const fs::path work = root / "work";
  fs::create_directory(work);
  struct Tool {
    const char* name;
    const char* program;
  };
  const Tool tools[] = {
      {"kitgen", VELMORIN_KITGEN_PROGRAM},
      {"tagfile", VELMORIN_TAGFILE_PROGRAM},
      {"machinegen", VELMORIN_MACHINEGEN_PROGRAM},
      {"skingen", VELMORIN_SKINGEN_PROGRAM},
      {"vstfolder", VELMORIN_VSTFOLDER_PROGRAM},
      {"velmorin-render", VELMORIN_RENDER_PROGRAM},
      {"installergen", VELMORIN_INSTALLERGEN_PROGRAM},
      {"installer-drive", VELMORIN_INSTALLER_DRIVE_PROGRAM},
  };
  for (const Tool& tool : tools) {
    for (const char* argument : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(tool.name) + " " + argument);
      const Outcome outcome = RunTool(tool.program, {argument}, work, root / "out.txt");
      EXPECT_EQ(outcome.status, 0);
      // Searching backwards from position 0 can match only at the start, so any text before the
      // usage line fails.
      EXPECT_EQ(outcome.output.rfind(std::string("usage: ") + tool.name, 0), 0u) << outcome.output;
      EXPECT_TRUE(fs::is_empty(work));
    }
  }
  fs::remove_all(root);
}

// kitgen writes what its usage says: the kit's content, and no install script.
TEST(ToolHelp, KitgenWritesTheContentItsUsageNames) {
  char pattern[] = "/tmp/tool_help.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const Outcome usage = RunTool(VELMORIN_KITGEN_PROGRAM, {"--help"}, root, root / "usage.txt");
  EXPECT_EQ(usage.output.find("install script into"), std::string::npos) << usage.output;
  const fs::path kit = root / "kit";
  const Outcome run =
      RunTool(VELMORIN_KITGEN_PROGRAM, {"--small", kit.string()}, root, root / "out.txt");
  EXPECT_EQ(run.status, 0) << run.output;
  size_t photos = 0;
  size_t scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kit)) {
    // Each comparison adds 0 or 1.
    photos += entry.path().filename() == "Photo.tga";
    scripts += entry.path().extension() == ".tis";
  }
  // Finding photos shows that the walk saw real content, so zero scripts can't come from an empty
  // kit.
  EXPECT_GT(photos, 0u);
  EXPECT_EQ(scripts, 0u);
  fs::remove_all(root);
}

}  // namespace
