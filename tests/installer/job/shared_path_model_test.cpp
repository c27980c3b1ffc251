// Three products install one file and one registry value where the user's may be, on real files
// through the install and the uninstall the programs run: the random, seeded sequences of
// installer/ledger/shared_path_sequences.h (installs, reinstalls and uninstalls, the user editing
// and deleting the file and the value between them, a product's record removed by hand or its
// folder gone for a while, runs killed at a write to their record and run again), each step
// checked by the oracle there.
//
// VELMORIN_MODEL_SEQUENCES sets how many sequences run (CI runs few; a soak runs thousands),
// VELMORIN_MODEL_SEED the first one's seed: a failing sequence prints its seed and its steps, and
// runs alone again with that seed and one sequence, here or through the decision step alone
// (installer/ledger/shared_path_model_test.cpp). VELMORIN_MODEL_KEEP_GOING=1 runs every sequence
// and counts the failures by the check that failed first; VELMORIN_MODEL_IGNORE looks past the
// checks it names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/registry.h"
#include "installer/job/headless_install.h"
#include "installer/job/record_file.h"
#include "installer/job/shared_path_script.h"
#include "installer/job/uninstaller.h"
#include "installer/ledger/shared_path_sequences.h"
#include "installer/script/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using ledgertest::Content;
using ledgertest::Step;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr const char* kKey = "Software\\Vst";
constexpr const char* kName = "VstPluginsPath";

int EnvironmentNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// The names of VELMORIN_MODEL_IGNORE's checks, each between commas.
std::string IgnoredChecks() {
  std::string names = ",";
  if (const char* text = std::getenv("VELMORIN_MODEL_IGNORE")) names += text;
  return names + ",";
}

class SharedPathModelTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  ~SharedPathModelTest() override { CRecordFile::SetWriteHook(nullptr); }

  std::string At(const std::string& relative) const { return Root() + "/" + relative; }
  std::string Shared() const { return At("opt/Shared/s.txt"); }
  std::string Logs(char product) const { return At(std::string("opt/") + product + "/Logs"); }
  std::string Record(char product) const {
    return Logs(product) + "/" + product + "_uninstaller.tus";
  }
  std::string Unplugged(char product) const { return At(std::string("unplugged/") + product); }
  std::string Ledger() const {
    return fs::path(VApplication::VRegistry::StorePath()).parent_path() / "registry.ledger";
  }

  std::string Script(char product) const {
    const std::string p(1, product);
    return installtest::SharedPathScript(p, At("opt/" + p), At("payload/" + p + ".txt"), Shared(),
                                         m_texts.at(product), kKey, kName);
  }

  // A run of the install or the uninstall of the product, in this process, or in a child
  // killed at its kill-th write to its record (0: none) and then run again here. The exit code
  // of the run that ended, or -1 after a kill that left nothing to run again.
  int Run(char product, bool install, int kill) {
    HeadlessInstallOptions options;
    options.progressPeriod = 0.01;
    auto once = [&](std::FILE* out) {
      if (install) {
        if (!Parse(Script(product))) return 3;
        return RunHeadlessInstall(Parser(), options, out) == 0 ? 0 : 1;
      }
      int kept = 0;
      const int failed = RunUninstall(Record(product), "", out, &kept);
      return failed < 0 ? 2 : failed == 0 && kept == 0 ? 0 : 1;
    };
    m_output.clear();
    std::FILE* out = std::tmpfile();
    if (kill > 0) {
      std::fflush(nullptr);
      const pid_t child = fork();
      if (child == 0) {
        CRecordFile::SetWriteHook([kill, count = 0](const std::string&) mutable {
          if (++count == kill) raise(SIGKILL);
          return true;
        });
        const int code = once(out);
        std::fflush(out);
        _exit(code);
      }
      int status = 0;
      waitpid(child, &status, 0);
      if (!WIFSIGNALED(status)) {
        // It ended before the point it was to be killed at.
        m_output = scripttest::TakeOutput(out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      // Killed: run again (what it printed is not looked at). An uninstall that had removed its
      // record is done.
      std::fclose(out);
      if (!install && !fs::exists(Record(product))) return -1;
      out = std::tmpfile();
    }
    const int code = once(out);
    m_output = scripttest::TakeOutput(out);
    return code;
  }

  Content ValueNow() {
    VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry(kKey));
    std::string text;
    bool found = false;
    if (!registry->ReadValue(kName, &text, &found) || !found) return std::nullopt;
    return text;
  }
  void SetValue(const Content& text) {
    VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry(kKey));
    if (text) {
      registry->SetString(kName, text->c_str());
    } else {
      registry->DeleteValue(kName);
    }
  }

  // The machine as the oracle looks at it.
  ledgertest::World Look() {
    ledgertest::World world;
    std::error_code error;
    const std::string beside = Shared() + ".before-";
    for (auto it = fs::recursive_directory_iterator(Root(), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      const std::string path = it->path().string();
      if (path.rfind(At("payload"), 0) == 0 || it->is_symlink() || !it->is_regular_file()) {
        continue;
      }
      world.names.insert(path);
      const std::string content = it->file_size() < 4096 ? ReadFile(path) : std::string();
      if (path == Shared()) {
        world.file = ReadFile(path);
      } else if (path.rfind(beside, 0) == 0 && path.find('/', beside.size()) == std::string::npos) {
        world.beside[path.substr(Shared().size())] = content;
      } else {
        world.kept[path] = content;
      }
    }
    world.value = ValueNow();
    if (fs::exists(Ledger())) world.ledger = ReadFile(Ledger());
    return world;
  }

  // Plays one sequence; the first check that failed and the steps up to it, or nothing.
  std::optional<std::pair<std::string, std::string>> Play(const ledgertest::Sequence& sequence);

  std::map<char, std::string> m_texts;
  std::string m_output;
  // VELMORIN_MODEL_TRACE=1: each step's output and the ledger after it are printed.
  const bool m_trace = EnvironmentNumber("VELMORIN_MODEL_TRACE", 0) != 0;
  // VELMORIN_MODEL_IGNORE: the checks (their names, separated by commas) a count of failures
  // looks past, so that the sequences that fail one hide none that fail another.
  const std::string m_ignored = IgnoredChecks();
};

std::optional<std::pair<std::string, std::string>> SharedPathModelTest::Play(
    const ledgertest::Sequence& sequence) {
  // The machine.
  std::error_code error;
  fs::remove_all(At("opt"), error);
  fs::remove_all(At("unplugged"), error);
  fs::remove_all(fs::path(VApplication::VRegistry::StorePath()).parent_path(), error);
  fs::create_directories(At("opt/Shared"));
  fs::create_directories(At("unplugged"));
  if (sequence.userFile) WriteFile(Shared(), ledgertest::kUsersFile);
  if (sequence.userValue) SetValue(std::string(ledgertest::kUsersValue));
  m_texts = sequence.texts;
  for (const char product : ledgertest::kProducts) {
    WriteFile(At(std::string("payload/") + product + ".txt"), sequence.bytes.at(product));
  }
  ledgertest::Oracle oracle(sequence);
  for (size_t i = 0; i < sequence.steps.size(); ++i) {
    const Step& step = sequence.steps[i];
    oracle.Before(step, Look());
    int code = 0;
    m_output.clear();
    switch (step.kind) {
      case Step::kInstall:
      case Step::kUninstall:
        code = Run(step.product, step.kind == Step::kInstall, step.kill);
        break;
      case Step::kEdit:
        WriteFile(Shared(), step.content);
        break;
      case Step::kDelete:
        fs::remove(Shared(), error);
        break;
      case Step::kSetValue:
        SetValue(step.content);
        break;
      case Step::kDeleteValue:
        SetValue(std::nullopt);
        break;
      case Step::kRemoveRecord:
        fs::remove(Record(step.product));
        break;
      case Step::kUnplug:
        fs::rename(Logs(step.product), Unplugged(step.product));
        break;
      case Step::kPlug:
        fs::rename(Unplugged(step.product), Logs(step.product));
        break;
      case Step::kTwoRuns:
        // Two runs at once are played through the step alone: their acts interleave there.
        return std::make_pair(std::string("two runs"), std::string("not played on real files"));
    }
    const ledgertest::World world = Look();
    if (m_trace) {
      std::printf("%s\n%sledger:\n%s\n", step.Text().c_str(), m_output.c_str(),
                  world.ledger.c_str());
    }
    auto failed = oracle.After(step, world, code, m_output);
    if (failed && m_ignored.find("," + failed->first + ",") != std::string::npos) failed.reset();
    if (failed) {
      // An install's failed rows say why.
      std::string rows;
      const std::string log = Logs(step.product) + "/" + step.product + "_installLog.log";
      if (step.kind == Step::kInstall && fs::exists(log)) {
        const std::string text = ReadFile(log);
        for (size_t at = 0; at < text.size();) {
          const size_t end = std::min(text.find('\n', at), text.size());
          const std::string line = text.substr(at, end - at);
          if (line.rfind("| Failure |", 0) == 0 || line.rfind("|Exception|", 0) == 0) {
            rows += line.substr(0, line.find_last_not_of(" |") + 1) + "\n";
          }
          at = end + 1;
        }
      }
      failed->second = sequence.Text() + "\nfailed at step " + std::to_string(i + 1) + " (" +
                       sequence.StepsText(i + 1) + "): " + failed->second + "\n" + m_output + rows;
      return failed;
    }
  }
  return std::nullopt;
}

TEST_F(SharedPathModelTest, RandomSequencesKeepWhatTheInstallerPromises) {
  const int sequences = EnvironmentNumber("VELMORIN_MODEL_SEQUENCES", 60);
  const auto seed = static_cast<uint32_t>(EnvironmentNumber("VELMORIN_MODEL_SEED", 20270110));
  const bool keepGoing = EnvironmentNumber("VELMORIN_MODEL_KEEP_GOING", 0) != 0;
  std::printf("%d sequences from seed %u\n", sequences, seed);
  std::map<std::string, int> failures;
  for (int i = 0; i < sequences; ++i) {
    const auto failure = Play(ledgertest::Generate(seed + static_cast<uint32_t>(i)));
    if (!failure) continue;
    ++failures[failure->first];
    if (!keepGoing) {
      ADD_FAILURE() << failure->second;
      return;
    }
    // Every failing sequence's seed and check, and the first of each check whole.
    const std::string& text = failure->second;
    const size_t at = text.find("\nfailed at step ");
    std::printf("seed %u: %s: %s\n", seed + static_cast<uint32_t>(i), failure->first.c_str(),
                text.substr(at + 1, text.find('\n', at + 1) - at - 1).c_str());
    if (failures[failure->first] == 1) std::printf("%s\n", text.c_str());
  }
  int total = 0;
  for (const auto& [check, count] : failures) {
    std::printf("%d sequences failed first at: %s\n", count, check.c_str());
    total += count;
  }
  std::printf("%d of %d sequences failed\n", total, sequences);
  EXPECT_EQ(total, 0);
}

// The orders that lost the user's content (or misnamed it, or called a product's bytes the
// user's change) before the decisions were one step's keep what the installer promises.
TEST_F(SharedPathModelTest, TheOrdersThatFailedBeforeKeepWhatTheInstallerPromises) {
  for (const ledgertest::NamedSequence& order : ledgertest::OrdersThatFailedBefore()) {
    SCOPED_TRACE(order.name);
    const auto failure = Play(order.sequence);
    EXPECT_FALSE(failure.has_value()) << (failure ? failure->second : "");
  }
}

}  // namespace
