// Three products install one file and one registry value where the user's may be: random,
// seeded sequences of installs, reinstalls and uninstalls, with the user editing and deleting
// the file and setting the value between them, a product's record removed by hand or its folder
// gone (a disk not plugged in) for a while, and runs killed at a random moment and run again.
// A small model says what each step must leave: what the file and the value hold, where each
// piece of the user's content is (in place, beside the file under a name that says what it is,
// or kept while a product still writes the path) and the exit status; every step is checked
// against it.
//
// VELMORIN_MODEL_SEQUENCES sets how many sequences run (CI runs few; a soak runs thousands),
// VELMORIN_MODEL_SEED the first one's seed: a failing sequence prints its seed and its steps,
// and runs alone again with that seed and one sequence. VELMORIN_MODEL_KEEP_GOING=1 runs every
// sequence and counts the failures by the check that failed first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/registry.h"
#include "installer/job/headless_install.h"
#include "installer/job/record_file.h"
#include "installer/job/uninstaller.h"
#include "installer/script/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

using Content = std::optional<std::string>;

constexpr char kProducts[] = {'A', 'B', 'C'};
constexpr const char* kKey = "Software\\Vst";
constexpr const char* kName = "VstPluginsPath";

int EnvironmentNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// What one shared path holds and why, as the outcomes the installer promises say: a stack of
// layers, the oldest first, each what the user put there or an install's write.
class SharedPath {
 public:
  struct Layer {
    enum Who { kUser, kProduct, kLeft } who;  // kLeft: the write of an install that is gone
    char owner;
    Content content;
  };

  SharedPath(bool file, Content user) : now(std::move(user)), m_file(file) {}

  Content now;                   // what the path holds
  std::set<std::string> beside;  // the user's pieces kept beside the file
  std::vector<Layer> layers;

  // The install of `owner` writes `content`.
  void Install(char owner, const std::string& content) {
    Content holds = now;
    std::vector<Layer>& stack = layers;
    Settle(stack, holds);
    if (stack.empty()) {
      stack.push_back({Layer::kUser, 0, holds});
    } else if (stack.back().who == Layer::kUser) {
      stack.back().content = holds;  // the user's own, as the user has it now
    } else if (!holds && stack.back().owner != owner) {
      stack.push_back({Layer::kUser, 0, holds});  // the user removed another product's file
    } else if (!HoldsWrite(stack.back(), holds)) {
      stack.push_back({Layer::kUser, 0, holds});  // the user's content since
    }
    const auto own = Own(stack, owner);
    if (own != stack.end() && own + 1 == stack.end()) {
      own->content = content;
    } else {
      if (own != stack.end()) stack.erase(own);
      stack.push_back({Layer::kProduct, owner, content});
    }
    Tidy();
    now = content;
  }

  // The uninstall of `owner`; true when the user's change stays (the run says so and fails).
  bool Uninstall(char owner) {
    std::vector<Layer> work = layers;
    Content holds = now;
    Settle(work, holds);
    const auto own = Own(work, owner);
    if (own == work.end()) return false;
    const bool last = std::none_of(layers.begin(), layers.end(), [&](const Layer& layer) {
      return layer.who == Layer::kProduct && layer.owner != owner;
    });
    bool changed = false;
    if (own + 1 != work.end()) {
      changed = std::none_of(own + 1, work.end(),
                             [](const Layer& layer) { return layer.who != Layer::kUser; });
    } else if (!HoldsWrite(*own, holds)) {
      changed = true;
    } else {
      now = (own - 1)->content;  // what lies below comes back (nothing: the file goes)
    }
    if (last) KeepPiecesBeside();
    const bool wrote = std::any_of(layers.begin(), layers.end(), [&](const Layer& layer) {
      return layer.who == Layer::kProduct && layer.owner == owner;
    });
    layers.erase(std::remove_if(layers.begin(), layers.end(),
                                [&](const Layer& layer) {
                                  return layer.who != Layer::kUser && layer.owner == owner;
                                }),
                 layers.end());
    if (wrote && !HasProducts()) layers.clear();
    return changed;
  }

  // What the products whose record is gone wrote is dropped; a file no product writes any more
  // gives back beside it what it held of the user's.
  void Compact(const std::set<char>& gone) {
    for (size_t i = layers.size(); i-- > 0;) {
      if (layers[i].who != Layer::kProduct || gone.count(layers[i].owner) == 0) continue;
      if (i + 1 == layers.size()) {
        layers[i].who = Layer::kLeft;
      } else {
        layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    Tidy();
    if (m_file && !layers.empty() && !HasProducts()) {
      KeepPiecesBeside();
      layers.clear();
    }
  }

  // The user's contents the layers hold below the top (that must be somewhere); the top, when it
  // is the user's, is what the user has in place, and may change it.
  std::set<std::string> Pieces() const {
    std::set<std::string> pieces;
    for (size_t i = 0; i + 1 < layers.size(); ++i) {
      if (layers[i].who == Layer::kUser && layers[i].content) pieces.insert(*layers[i].content);
    }
    return pieces;
  }

 private:
  static bool HoldsWrite(const Layer& layer, const Content& holds) {
    return (!holds && layer.who != Layer::kUser) || layer.content == holds;
  }
  // A gone product's write on top is nobody's (the path is as if it held what lies below, when
  // it holds that write); the user's removal of a file is no content of the user's.
  static void Settle(std::vector<Layer>& stack, Content& holds) {
    while (stack.size() >= 2) {
      if (stack.back().who == Layer::kLeft) {
        if (HoldsWrite(stack.back(), holds)) holds = stack[stack.size() - 2].content;
      } else if (stack.back().who != Layer::kUser || stack.back().content || holds) {
        break;
      }
      stack.pop_back();
    }
  }
  static std::vector<Layer>::iterator Own(std::vector<Layer>& stack, char owner) {
    return std::find_if(stack.begin(), stack.end(), [&](const Layer& layer) {
      return layer.who == Layer::kProduct && layer.owner == owner;
    });
  }
  bool HasProducts() const {
    return std::any_of(layers.begin(), layers.end(),
                       [](const Layer& layer) { return layer.who == Layer::kProduct; });
  }
  void Tidy() {
    for (size_t i = layers.size(); i-- > 1;) {
      if (layers[i].who == Layer::kLeft && i + 1 != layers.size()) {
        layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    if (!HasProducts() && (!m_file || Pieces().empty())) layers.clear();
  }
  void KeepPiecesBeside() {
    if (!m_file) return;
    for (const std::string& piece : Pieces()) {
      if (piece != now) beside.insert(piece);
    }
  }

  bool m_file;
};

// What is in the sandbox of one sequence, and the model of it.
class SharedPathModelTest : public scripttest::ScriptTest, public ::testing::Test {
 protected:
  enum class State { kNone, kInstalled, kGone, kUnplugged };

  ~SharedPathModelTest() override { CRecordFile::SetWriteHook(nullptr); }

  std::string At(const std::string& relative) const { return Root() + "/" + relative; }
  std::string Shared() const { return At("opt/Shared/s.txt"); }
  std::string Logs(char product) const { return At(std::string("opt/") + product + "/Logs"); }
  std::string Record(char product) const {
    return Logs(product) + "/" + product + "_uninstaller.tus";
  }
  std::string Unplugged(char product) const { return At(std::string("unplugged/") + product); }

  std::string Script(char product) const {
    const std::string p(1, product);
    return "{TevrandInstallSystem}\n{Variables}\nINSTALL_DIR," + At("opt/" + p) +
           "\nLOGS,$INSTALL_DIR$/Logs\n{GlobalSetup}\nAPPLICATION_NAME," + p +
           "\nAPPLICATION_LOGPATH,$LOGS$\n{Pages}\nDocumentView,readme.txt\n{MainInstall}\n"
           "{Section},1,Core,d,Required\nCopyFile," +
           At("payload/" + p + ".txt") + "," + Shared() + "\nWriteRegistryEntry," +
           m_texts.at(product) + "," + kKey + "," + kName + "\n";
  }

  // A run of the install or the uninstall of the product, in this process, or in a child
  // killed at its kill-th write to its record (0: none) and then run again here. The exit code
  // of the run that ended, or -1 after a kill.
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
    if (kill > 0) {
      std::fflush(nullptr);
      const pid_t child = fork();
      if (child == 0) {
        std::FILE* out = std::fopen("/dev/null", "w");
        CRecordFile::SetWriteHook([kill, count = 0](const std::string&) mutable {
          if (++count == kill) raise(SIGKILL);
          return true;
        });
        _exit(once(out));
      }
      int status = 0;
      waitpid(child, &status, 0);
      if (!WIFSIGNALED(status)) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      // Killed: run again. An uninstall that had removed its record is done.
      if (!install && !fs::exists(Record(product))) return -1;
    }
    m_output.clear();
    std::FILE* out = std::tmpfile();
    const int code = once(out);
    m_output = scripttest::TakeOutput(out);
    return kill > 0 ? -1 : code;
  }

  Content FileNow() const {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(Shared(), error))) return std::nullopt;
    return ReadFile(Shared());
  }
  Content ValueNow() {
    VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry(kKey));
    std::string text;
    bool found = false;
    if (!registry->ReadValue(kName, &text, &found) || !found) return std::nullopt;
    return text;
  }
  void SetValue(const std::string& text) {
    VFoundation::VOwned<VApplication::VRegistry> registry(new VApplication::VRegistry(kKey));
    registry->SetString(kName, text.c_str());
  }

  // The contents of the files kept beside the shared file, and of every file of the sandbox but
  // the payload.
  std::set<std::string> Beside() const {
    std::set<std::string> contents;
    for (const auto& entry : fs::directory_iterator(At("opt/Shared"))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("s.txt.before-", 0) == 0 && entry.is_regular_file()) {
        contents.insert(ReadFile(entry.path()));
      }
    }
    return contents;
  }
  std::set<std::string> Everywhere() const {
    std::set<std::string> contents;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(Root(), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->path().string().rfind(At("payload"), 0) == 0) continue;
      if (it->is_regular_file() && !it->is_symlink() && it->file_size() < 4096) {
        contents.insert(ReadFile(it->path()));
      }
    }
    return contents;
  }

  // Runs one sequence; the first check that failed and the steps up to it, or nothing.
  std::optional<std::pair<std::string, std::string>> Sequence(uint32_t seed);

  std::map<char, std::string> m_texts;
  std::string m_output;
  // VELMORIN_MODEL_TRACE=1: each step's output and the ledger after it are printed.
  const bool m_trace = EnvironmentNumber("VELMORIN_MODEL_TRACE", 0) != 0;
};

std::optional<std::pair<std::string, std::string>> SharedPathModelTest::Sequence(uint32_t seed) {
  std::mt19937 random(seed);
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
  // The machine.
  std::error_code error;
  fs::remove_all(At("opt"), error);
  fs::remove_all(At("unplugged"), error);
  fs::remove_all(fs::path(VApplication::VRegistry::StorePath()).parent_path(), error);
  fs::create_directories(At("opt/Shared"));
  fs::create_directories(At("unplugged"));
  const bool userFile = chance(70);
  const bool userValue = chance(70);
  if (userFile) WriteFile(Shared(), "the user's own s.txt");
  if (userValue) SetValue("/home/user/vst");
  // Each product's bytes and text: its own, or another's (the same bytes), or the user's text.
  std::map<char, std::string> bytes;
  const std::vector<std::string> texts = {"/opt/A/vst", "/opt/B/vst", "/opt/same/vst"};
  for (const char product : kProducts) {
    const int same = pick(3);
    bytes[product] =
        product != 'A' && same == 0 ? bytes['A'] : std::string(1, product) + "'s s.txt";
    m_texts[product] = userValue && chance(20) ? "/home/user/vst" : texts[pick(3)];
    WriteFile(At(std::string("payload/") + product + ".txt"), bytes[product]);
  }
  SharedPath file(true, FileNow());
  SharedPath value(false, ValueNow());
  std::map<char, State> states = {{'A', State::kNone}, {'B', State::kNone}, {'C', State::kNone}};
  std::string steps = "seed " + std::to_string(seed) + (userFile ? ", the user's file" : "") +
                      (userValue ? ", the user's value" : "") + "; bytes A=" + bytes['A'] +
                      " B=" + bytes['B'] + " C=" + bytes['C'] + "; texts A=" + m_texts['A'] +
                      " B=" + m_texts['B'] + " C=" + m_texts['C'] + "\n";
  int edits = 0;
  const int length = 6 + pick(9);
  for (int step = 0; step < length; ++step) {
    const char product = kProducts[pick(3)];
    const int kind = pick(100);
    const int kill = chance(15) ? 1 + pick(24) : 0;
    int code = 0;
    int expected = 0;
    bool ran = false;
    std::string what;
    auto gone = [&] {
      std::set<char> set;
      for (const auto& [p, state] : states) {
        if (state == State::kGone || state == State::kNone) set.insert(p);
      }
      return set;
    };
    if (kind < 35 && states[product] != State::kUnplugged) {
      what = std::string(states[product] == State::kNone ? "install " : "reinstall ") + product;
      states[product] = State::kInstalled;
      file.Compact(gone());
      value.Compact(gone());
      file.Install(product, bytes[product]);
      value.Install(product, m_texts[product]);
      code = Run(product, true, kill);
      ran = true;
    } else if (kind < 65 && states[product] == State::kInstalled) {
      what = std::string("uninstall ") + product;
      file.Compact(gone());
      value.Compact(gone());
      const bool fileChanged = file.Uninstall(product);
      const bool valueChanged = value.Uninstall(product);
      expected = fileChanged || valueChanged ? 1 : 0;
      states[product] = State::kNone;
      file.Compact(gone());
      value.Compact(gone());
      code = Run(product, false, kill);
      ran = true;
    } else if (kind < 75) {
      what = "the user edits the file";
      file.now = "the user's edit " + std::to_string(++edits);
      WriteFile(Shared(), *file.now);
    } else if (kind < 80 && file.now) {
      what = "the user deletes the file";
      file.now.reset();
      fs::remove(Shared());
    } else if (kind < 86) {
      what = "the user sets the value";
      value.now = "/home/user/edit" + std::to_string(++edits);
      SetValue(*value.now);
    } else if (kind < 90 && states[product] == State::kInstalled) {
      what = std::string("the record of ") + product + " removed by hand";
      fs::remove(Record(product));
      states[product] = State::kGone;
    } else if (kind < 96 && states[product] == State::kInstalled) {
      what = std::string("the folder of ") + product + "'s record unplugged";
      fs::rename(Logs(product), Unplugged(product));
      states[product] = State::kUnplugged;
    } else if (states[product] == State::kUnplugged) {
      what = std::string("the folder of ") + product + "'s record plugged in again";
      fs::rename(Unplugged(product), Logs(product));
      states[product] = State::kInstalled;
    } else {
      continue;
    }
    if (ran && kill > 0) what += ", killed at record write " + std::to_string(kill);
    steps += what + "\n";
    if (m_trace) {
      const std::string ledger =
          fs::path(VApplication::VRegistry::StorePath()).parent_path() / "registry.ledger";
      std::printf("%s%s\nledger:\n%s\n", what.c_str(),
                  (m_output.empty() ? "" : "\n" + m_output).c_str(),
                  fs::exists(ledger) ? ReadFile(ledger).c_str() : "(none)");
    }
    auto failed = [&](const std::string& check, const std::string& detail) {
      // An install's failed rows say why.
      std::string rows;
      const std::string log = Logs(product) + "/" + product + "_installLog.log";
      if (ran && fs::exists(log)) {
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
      return std::make_pair(check, steps + "  FAILED: " + detail + "\n" + m_output + rows);
    };
    auto text = [](const Content& content) { return content ? "\"" + *content + "\"" : "nothing"; };
    if (ran && code >= 0 && code != expected) {
      return failed("exit status", "exit " + std::to_string(code) + ", the model says " +
                                       std::to_string(expected));
    }
    if (FileNow() != file.now) {
      return failed("file",
                    "the file holds " + text(FileNow()) + ", the model says " + text(file.now));
    }
    if (ValueNow() != value.now) {
      return failed("value",
                    "the value holds " + text(ValueNow()) + ", the model says " + text(value.now));
    }
    const std::set<std::string> beside = Beside();
    for (const std::string& piece : file.beside) {
      if (beside.count(piece) == 0) {
        return failed("user's content beside", "\"" + piece + "\" is not kept beside the file");
      }
    }
    for (const std::string& content : beside) {
      if (file.beside.count(content) == 0) {
        return failed("kept beside", "\"" + content + "\" is kept beside, the model keeps no such");
      }
    }
    const std::set<std::string> everywhere = Everywhere();
    for (const std::string& piece : file.Pieces()) {
      if (everywhere.count(piece) == 0) {
        return failed("user's content lost", "\"" + piece + "\" is nowhere");
      }
    }
  }
  return std::nullopt;
}

TEST_F(SharedPathModelTest, RandomSequencesLeaveWhatTheModelSays) {
  const int sequences = EnvironmentNumber("VELMORIN_MODEL_SEQUENCES", 60);
  const auto seed = static_cast<uint32_t>(EnvironmentNumber("VELMORIN_MODEL_SEED", 20270110));
  const bool keepGoing = EnvironmentNumber("VELMORIN_MODEL_KEEP_GOING", 0) != 0;
  std::printf("%d sequences from seed %u\n", sequences, seed);
  std::map<std::string, int> failures;
  for (int i = 0; i < sequences; ++i) {
    const auto failure = Sequence(seed + static_cast<uint32_t>(i));
    if (!failure) continue;
    ++failures[failure->first];
    if (!keepGoing) {
      ADD_FAILURE() << failure->second;
      return;
    }
    if (failures[failure->first] == 1) std::printf("%s\n", failure->second.c_str());
  }
  int total = 0;
  for (const auto& [check, count] : failures) {
    std::printf("%d sequences failed first at: %s\n", count, check.c_str());
    total += count;
  }
  std::printf("%d of %d sequences failed\n", total, sequences);
  EXPECT_EQ(total, 0);
}

}  // namespace
