// The decision step, with the order its answers are carried out in, driven through the random
// sequences of shared_path_sequences.h on a model of the machine (the shared file and the files
// beside it, the records' side folders, the ledger's folder of copies and its lines, the value),
// every run ended at a random act (its ledger lines and acts counted) and run again: each step
// is checked by the oracle there, written apart from the step.
//
// It runs 100,000 sequences (VELMORIN_STEP_MODEL_SEQUENCES sets another count) from the seed
// VELMORIN_STEP_MODEL_SEED (printed): a sequence the test on real files
// (installer/job/shared_path_model_test.cpp) fails on replays here by its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "installer/ledger/ledger_lines.h"
#include "installer/ledger/shared_path.h"
#include "installer/ledger/shared_path_acts.h"
#include "installer/ledger/shared_path_sequences.h"

namespace {

using ledgertest::Content;
using ledgertest::Step;

// Short names, which the standard library keeps without allocating: what the step costs here is
// mostly the sanitizer's allocator.
constexpr const char* kFile = "/s";
constexpr const char* kKey = "Software\\Vst";
constexpr const char* kName = "VstPluginsPath";
constexpr const char* kCopies = "/c";

int EnvironmentNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// Thrown at the point a run is ended at.
struct Ended {};

// One product's record: its file, its side folder's copies of the shared file, the runs it holds.
struct Record {
  bool there = false;      // the record file
  bool unplugged = false;  // its folder is not there
  int runs = 0;            // the runs it records, each a [File] and a [Registry] entry
  std::set<std::pair<int, char>> undone;  // the entries an uninstall marked (run, 'f' or 'v')
  std::vector<std::string> copies;        // its copies of the shared file, the oldest first
  std::set<std::string> written;          // what its installs wrote into the file
  int named = 0;                          // copies named in its folder

  static std::string Folder(char product) { return std::string("/") + product + "/"; }
  static std::string Path(char product) { return Folder(product) + "r"; }
  static std::string Side(char product) { return Folder(product) + "f"; }
};

class Machine : public ISharedPathActs {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> unplugged;
  Content value;
  std::map<char, Record> records;
  mutable std::map<std::string, std::string> fingerprints;
  // The ledger: the newest line of each stack, and the stack as read back from it.
  std::map<std::string, std::pair<std::string, CSharedPath>> lines;
  int64_t nextCopy = 0;
  int64_t appends = 0;
  int points = 0;
  int killAt = 0;
  std::string output;

  void Point() {
    if (killAt > 0 && ++points == killAt) throw Ended{};
  }

  CSharedPath StackOf(bool file) const {
    CSharedPath path;
    path.file = file;
    path.key = file ? kFile : kKey;
    path.name = file ? "" : kName;
    const auto line = lines.find(StackId(file, path.key, path.name));
    return line != lines.end() ? line->second.second : path;
  }
  // What the step is told a content is: a short fingerprint of it.
  std::string Fingerprint(const std::string& content) const {
    const auto known = fingerprints.find(content);
    if (known != fingerprints.end()) return known->second;
    return fingerprints.emplace(content, std::to_string(fingerprints.size())).first->second;
  }
  CHeld HeldOf(bool file) const {
    if (!file) return value ? CHeld::Of(*value) : CHeld::Nothing();
    const auto found = files.find(kFile);
    return found != files.end() ? CHeld::Of(Fingerprint(found->second)) : CHeld::Nothing();
  }
  RecordState StateOf(const std::string& record) const {
    for (const auto& [product, kept] : records) {
      if (record.size() < 2 || record[1] != product || Record::Path(product) != record) continue;
      if (kept.unplugged) return RecordState::kUnknown;
      return kept.there ? RecordState::kThere : RecordState::kGone;
    }
    return RecordState::kGone;
  }
  // The question about the file or the value, as a run looks at the machine.
  CQuestion Ask(bool file, CQuestion::Kind kind, const std::string& owner) const {
    CQuestion question;
    question.kind = kind;
    question.path = StackOf(file);
    question.now = HeldOf(file);
    question.owner = owner;
    for (const std::string& record : question.path.Records()) {
      question.states[record] = StateOf(record);
    }
    for (const auto& [text, places] : question.path.kept) {
      for (const CKept& place : places) {
        const auto found = files.find(place.path);
        if (found != files.end()) question.keptNow[place.path] = Fingerprint(found->second);
      }
    }
    question.record.noted = true;
    return question;
  }

  bool Put(const CSharedPath& path, const CKept& from, bool move, const CHeld& puts,
           const CHeld& expected) override {
    Point();
    if (HeldOf(path.file) != expected) return false;
    if (!path.file) {
      value = puts.text;
      return true;
    }
    const auto source = files.find(from.path);
    if (source == files.end()) return false;
    files[kFile] = source->second;
    if (move) files.erase(from.path);
    return true;
  }
  bool Remove(const CSharedPath& path, const CHeld& expected) override {
    Point();
    if (HeldOf(path.file) != expected) return false;
    if (path.file) {
      files.erase(kFile);
    } else {
      value.reset();
    }
    return true;
  }
  bool KeepPlace(const CKept& from, CKept* to) override {
    *to = {std::string(kCopies) + "/" + std::to_string(nextCopy++), "", from.asIs};
    return true;
  }
  bool KeepAt(const CKept& from, const CKept& to) override {
    Point();
    const auto source = files.find(from.path);
    if (source == files.end()) return false;
    files[to.path] = source->second;
    files.erase(source);
    return true;
  }
  std::string BesideName(const CSharedPath& path, const char* suffix, const std::string& text,
                         const std::set<std::string>& taken) override {
    std::string name = path.key + suffix;
    for (int n = 2;; ++n) {
      const auto found = files.find(name);
      if (taken.count(name) == 0 && (found == files.end() || Fingerprint(found->second) == text)) {
        return name;
      }
      name = path.key + suffix + "-" + std::to_string(n);
    }
  }
  bool GiveBeside(const CKept& from, bool move, const std::string& name) override {
    Point();
    if (from.path == name) return files.count(name) != 0;
    const auto source = files.find(from.path);
    if (source == files.end()) return files.count(name) != 0;
    files[name] = source->second;
    if (move) files.erase(from.path);
    return true;
  }
  bool Append(const CSharedPath& path) override {
    Point();
    auto& line = lines[StackId(path.file, path.key, path.name)];
    line.second = path;
    line.first.clear();
    // Every so many lines goes through its text and back (what it costs is the allocator's, under
    // the sanitizer).
    if (++appends % 8 == 0) {
      line.first = LineOf(1, StackFields(path));
      line.first.pop_back();
      std::vector<std::string> fields = SplitLineFields(line.first);
      fields.erase(fields.begin());
      CSharedPath read;
      if (!ReadStackFields(fields, &read) || !(read == path)) {
        ADD_FAILURE() << "a stack does not read back as it was written: " << line.first;
      }
    }
    return true;
  }
  void Say(const std::string& line, bool /*failure*/) override {
    if (std::getenv("VELMORIN_STEP_MODEL_TRACE") != nullptr)
      std::printf("  say at point %d: %s\n", points, line.c_str());
    output += line + "\n";
  }

  // The machine as the oracle looks at it.
  ledgertest::World Look() const {
    ledgertest::World world;
    const std::string beside = std::string(kFile) + ".before-";
    for (const auto& [path, content] : files) {
      world.names.insert(path);
      if (path == kFile) {
        world.file = content;
      } else if (path.compare(0, beside.size(), beside) == 0) {
        world.beside[path.substr(std::string(kFile).size())] = content;
      } else {
        world.kept[path] = content;
      }
    }
    for (const auto& [path, content] : unplugged) world.kept["(unplugged)" + path] = content;
    world.value = value;
    // (The oracle looks in the ledger for the user's value only.)
    for (const auto& [id, line] : lines) {
      for (const CLayer& layer : line.second.layers) world.ledger += layer.held.text + "\n";
    }
    return world;
  }
};

// The runs, as the installer's run them: the install notes each write in the ledger before it
// writes; the uninstall undoes its entries, the newest first (the value's newest and the file's
// oldest decide); every run ends by settling what records gone left.
class Runs {
 public:
  Runs(Machine& machine, const ledgertest::Sequence& sequence)
      : m_machine(machine), m_sequence(sequence) {}

  void Install(char product) {
    Record& record = m_machine.records[product];
    // A record made anew (the one before was removed by hand): the writes the ledger knows under
    // its name are the gone one's, and what its folder kept stays there.
    const bool born = !record.there;
    if (born) {
      const int named = record.named;
      record = Record();
      record.named = named;
    }
    record.there = true;
    m_machine.Point();
    const int run = ++record.runs;
    const std::string owner = Record::Path(product);
    // The file: a copy of what is there (unless it is the record's own write, or what its newest
    // copy holds), the note, the entry, the write.
    const CHeld now = m_machine.HeldOf(true);
    CKept copy;
    const bool copied = !record.copies.empty() &&
                        m_machine.files.count(record.copies.back()) != 0 &&
                        m_machine.Fingerprint(m_machine.files[record.copies.back()]) == now.text;
    if (now.exists && copied) {
      copy = {record.copies.back(), owner, true};  // kept already (by a run ended since)
    } else if (now.exists && record.written.count(now.text) == 0) {
      copy = {Record::Side(product) + "/" + std::to_string(record.named++), owner, true};
      m_machine.Point();
      m_machine.files[copy.path] = m_machine.files[kFile];
      record.copies.push_back(copy.path);
    }
    CQuestion question = m_machine.Ask(true, CQuestion::Kind::kInstall, owner);
    if (born) question.states[owner] = RecordState::kGone;
    question.writes = CHeld::Of(m_machine.Fingerprint(m_sequence.bytes.at(product)));
    question.copy = copy;
    m_machine.Append(DecideSharedPath(question).after);
    m_machine.Point();  // the entry
    record.written.insert(m_machine.Fingerprint(m_sequence.bytes.at(product)));
    m_machine.Point();
    m_machine.files[kFile] = m_sequence.bytes.at(product);
    (void)run;
    question = m_machine.Ask(false, CQuestion::Kind::kInstall, owner);
    if (born) question.states[owner] = RecordState::kGone;
    question.writes = CHeld::Of(m_sequence.texts.at(product));
    m_machine.Append(DecideSharedPath(question).after);
    m_machine.Point();  // the entry
    m_machine.Point();
    m_machine.value = m_sequence.texts.at(product);
    Settle("");
  }

  // The exit status, as the uninstall program answers it.
  int Uninstall(char product) {
    Record& record = m_machine.records[product];
    const std::string owner = Record::Path(product);
    int kept = 0;
    int failed = 0;
    std::optional<CCarried> value;
    for (int run = record.runs; run >= 1; --run) {
      for (const char entry : {'v', 'f'}) {
        if (record.undone.count({run, entry}) != 0) continue;
        const bool file = entry == 'f';
        CCarried carried;
        if (!file && value) {
          carried = *value;  // the newest entry of the value did its undo
        } else {
          bool oldest = true;
          for (int earlier = 1; earlier < run; ++earlier) {
            oldest = oldest && record.undone.count({earlier, 'f'}) != 0;
          }
          const CQuestion question = m_machine.Ask(
              file, file && !oldest ? CQuestion::Kind::kNewerEntry : CQuestion::Kind::kUninstall,
              owner);
          const CDecision decision = DecideSharedPath(question);
          if (std::getenv("VELMORIN_STEP_MODEL_TRACE") != nullptr) {
            std::printf("  asked: %s\n  now %d %s; beside %zu lost %zu\n  after: %s\n",
                        LineOf(0, StackFields(question.path)).c_str(), question.now.exists,
                        question.now.text.c_str(), decision.beside.size(), decision.lost.size(),
                        LineOf(0, StackFields(decision.after)).c_str());
          }
          carried = CarryOut(question, decision, m_machine);
          if (!file) value = carried;
          if (file && !oldest) carried.lost = 0;
        }
        m_machine.output += std::string(OutcomeText(carried.outcome)) + " " +
                            (file ? "[File]," : "[Registry],") + carried.before + "\n";
        kept += carried.lost;
        if (carried.outcome == Outcome::kChanged || carried.outcome == Outcome::kUnproven) ++kept;
        if (carried.outcome == Outcome::kFailed) ++failed;
        if (!carried.keepEntry) {
          m_machine.Point();
          record.undone.insert({run, entry});
        }
      }
    }
    if (failed == 0 && static_cast<size_t>(record.undone.size()) == 2u * record.runs) {
      // Every entry undone: the side folder, then the record.
      const std::string side = Record::Side(product) + "/";
      for (auto it = m_machine.files.begin(); it != m_machine.files.end();) {
        if (it->first.compare(0, side.size(), side) == 0) {
          m_machine.Point();
          it = m_machine.files.erase(it);
        } else {
          ++it;
        }
      }
      m_machine.Point();
      record = Record();
    }
    Settle("");
    return failed == 0 && kept == 0 ? 0 : 1;
  }

  // A run's end: what records gone left, and pieces no write holds any more.
  void Settle(const std::string& owner) {
    for (const bool file : {true, false}) {
      const auto line = m_machine.lines.find(StackId(file, file ? kFile : kKey, file ? "" : kName));
      if (line == m_machine.lines.end()) continue;
      const CSharedPath& path = line->second.second;
      // (As the ledger flags a line for the acts of a run's end: it names a record gone, or no
      // write holds the path any more.)
      bool gone = !path.HasProducts();
      for (const std::string& record : path.Records()) {
        gone = gone || m_machine.StateOf(record) == RecordState::kGone;
      }
      if (!gone || path.Empty()) continue;
      const CQuestion question = m_machine.Ask(file, CQuestion::Kind::kSettle, owner);
      CarryOut(question, DecideSharedPath(question), m_machine);
    }
  }

 private:
  Machine& m_machine;
  const ledgertest::Sequence& m_sequence;
};

// Plays the sequence; the first check that failed and what it found, or nothing.
std::optional<std::pair<std::string, std::string>> Play(const ledgertest::Sequence& sequence) {
  Machine machine;
  if (sequence.userFile) machine.files[kFile] = ledgertest::kUsersFile;
  if (sequence.userValue) machine.value = ledgertest::kUsersValue;
  Runs runs(machine, sequence);
  ledgertest::Oracle oracle(sequence);
  ledgertest::World world = machine.Look();
  for (size_t i = 0; i < sequence.steps.size(); ++i) {
    const Step& step = sequence.steps[i];
    oracle.Before(step, world);
    int code = 0;
    machine.output.clear();
    Record& record = machine.records[step.product];
    switch (step.kind) {
      case Step::kInstall:
      case Step::kUninstall: {
        const bool install = step.kind == Step::kInstall;
        machine.points = 0;
        machine.killAt = step.kill;
        try {
          code = install ? runs.Install(step.product), 0 : runs.Uninstall(step.product);
          machine.killAt = 0;
        } catch (const Ended&) {
          machine.killAt = 0;
          machine.output.clear();
          // Run again; an uninstall that had removed its record is done.
          if (install) {
            runs.Install(step.product);
          } else if (machine.records[step.product].there) {
            code = runs.Uninstall(step.product);
          } else {
            code = -1;
          }
        }
        break;
      }
      case Step::kEdit:
        machine.files[kFile] = step.content;
        break;
      case Step::kDelete:
        machine.files.erase(kFile);
        break;
      case Step::kSetValue:
        machine.value = step.content;
        break;
      case Step::kDeleteValue:
        machine.value.reset();
        break;
      case Step::kRemoveRecord:
        record.there = false;
        break;
      case Step::kUnplug:
      case Step::kPlug: {
        const std::string folder = Record::Folder(step.product);
        std::map<std::string, std::string>& from =
            step.kind == Step::kUnplug ? machine.files : machine.unplugged;
        std::map<std::string, std::string>& to =
            step.kind == Step::kUnplug ? machine.unplugged : machine.files;
        for (auto it = from.begin(); it != from.end();) {
          if (it->first.compare(0, folder.size(), folder) == 0) {
            to[it->first] = it->second;
            it = from.erase(it);
          } else {
            ++it;
          }
        }
        record.unplugged = step.kind == Step::kUnplug;
        break;
      }
    }
    world = machine.Look();
    if (std::getenv("VELMORIN_STEP_MODEL_TRACE") != nullptr) {
      std::printf("%s\n%sledger:\n", step.Text().c_str(), machine.output.c_str());
      for (const auto& [id, line] : machine.lines) {
        std::printf("%s", LineOf(1, StackFields(line.second)).c_str());
      }
    }
    if (auto failed = oracle.After(step, world, code, machine.output)) {
      failed->second = sequence.Text() + "\nfailed at step " + std::to_string(i + 1) + " (" +
                       sequence.StepsText(i + 1) + "): " + failed->second + "\n" + machine.output +
                       "ledger:\n";
      for (const auto& [id, line] : machine.lines) {
        failed->second += LineOf(1, StackFields(line.second));
      }
      return failed;
    }
  }
  return std::nullopt;
}

TEST(SharedPathStepModelTest, RandomSequencesKeepWhatTheInstallerPromises) {
  const int sequences = EnvironmentNumber("VELMORIN_STEP_MODEL_SEQUENCES", 100000);
  const auto seed = static_cast<uint32_t>(EnvironmentNumber("VELMORIN_STEP_MODEL_SEED", 20270110));
  // The sequences are apart from each other: they are played on a few threads at once.
  const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::printf("%d sequences from seed %u on %u threads\n", sequences, seed, threads);
  const auto start = std::chrono::steady_clock::now();
  std::map<std::string, int> failures;
  std::string first;
  std::mutex lock;
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = next++; i < sequences; i = next++) {
        const auto failure = Play(ledgertest::Generate(seed + static_cast<uint32_t>(i)));
        if (!failure) continue;
        const std::lock_guard<std::mutex> hold(lock);
        if (failures[failure->first]++ == 0 && first.size() < 20000) {
          first += "seed " + std::to_string(seed + static_cast<uint32_t>(i)) + ": " +
                   failure->second + "\n\n";
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  int total = 0;
  for (const auto& [check, count] : failures) {
    std::printf("%d sequences failed first at: %s\n", count, check.c_str());
    total += count;
  }
  std::printf("%d of %d sequences failed in %.1f s\n", total, sequences,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  EXPECT_EQ(total, 0) << first;
}

// The orders that failed on real files before, through the step alone.
TEST(SharedPathStepModelTest, TheOrdersThatFailedBeforeKeepWhatTheInstallerPromises) {
  for (const ledgertest::NamedSequence& order : ledgertest::OrdersThatFailedBefore()) {
    SCOPED_TRACE(order.name);
    const auto failure = Play(order.sequence);
    EXPECT_FALSE(failure.has_value()) << (failure ? failure->second : "");
  }
}

}  // namespace
