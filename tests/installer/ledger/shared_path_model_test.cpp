// The decision step, with the order its answers are carried out in, driven through the random
// sequences of shared_path_sequences.h on a model of the machine (the shared file and the files
// beside it, the records' side folders, the ledger's folder of copies and its lines, the value),
// every run ended at a random act (its ledger lines and acts counted) and run again: each step
// is checked by the oracle there, written apart from the step.
//
// It runs 100,000 sequences (VELMORIN_STEP_MODEL_SEQUENCES sets another count) from the seed
// VELMORIN_STEP_MODEL_SEED (printed): a sequence the test on real files
// (installer/job/shared_path_model_test.cpp) fails on replays here by its seed. Then 50,000 of
// the same seeds (VELMORIN_STEP_MODEL_TWO_RUNS) with some neighbouring runs of two products made
// two runs at once, whose units of acts interleave in an order each such step draws: a failing
// one replays by its seed too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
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
  // While two runs act at once, the stacks as the one acting now knows them: read from the
  // ledger when it took the ledger's lock, with its own appends since. (A run alone knows the
  // ledger as it is.)
  bool together = false;
  std::map<std::string, CSharedPath> read;
  int64_t nextCopy = 0;
  int64_t appends = 0;
  int points = 0;
  int killAt = 0;
  std::string output;

  // The lock taken (again): what was appended since is read.
  void Retake() {
    read.clear();
    for (const auto& [id, line] : lines) read.emplace(id, line.second);
  }
  // The stack as the run acting knows it (null: the ledger has no line of it).
  const CSharedPath* Known(const std::string& id) const {
    if (together) {
      const auto found = read.find(id);
      return found != read.end() ? &found->second : nullptr;
    }
    const auto found = lines.find(id);
    return found != lines.end() ? &found->second.second : nullptr;
  }

  void Point() {
    if (killAt > 0 && ++points == killAt) throw Ended{};
  }

  CSharedPath StackOf(bool file) const {
    CSharedPath path;
    path.file = file;
    path.key = file ? kFile : kKey;
    path.name = file ? "" : kName;
    const CSharedPath* known = Known(StackId(file, path.key, path.name));
    return known != nullptr ? *known : path;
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
    if (together) read[StackId(path.file, path.key, path.name)] = path;
    line.first.clear();
    // Every so many lines goes through its text and back (what it costs is the allocator's, under
    // the sanitizer).
    if (++appends % 8 == 0) {
      line.first = LineOf(1, StackFields(path));
      line.first.pop_back();
      std::vector<std::string> fields = SplitLineFields(line.first);
      fields.erase(fields.begin());
      CSharedPath back;
      if (!ReadStackFields(fields, &back) || !(back == path)) {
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

  Content File() const {
    const auto found = files.find(kFile);
    return found != files.end() ? Content(found->second) : std::nullopt;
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

// A run's end: what records gone left, and pieces no write holds any more.
void Settle(Machine& machine) {
  for (const bool file : {true, false}) {
    const CSharedPath* known = machine.Known(StackId(file, file ? kFile : kKey, file ? "" : kName));
    if (known == nullptr) continue;
    const CSharedPath& path = *known;
    // (As the ledger flags a line for the acts of a run's end: it names a record gone, or no
    // write holds the path any more.)
    bool gone = !path.HasProducts();
    for (const std::string& record : path.Records()) {
      gone = gone || machine.StateOf(record) == RecordState::kGone;
    }
    if (!gone || path.Empty()) continue;
    const CQuestion question = machine.Ask(file, CQuestion::Kind::kSettle, "");
    CarryOut(question, DecideSharedPath(question), machine);
  }
}

// One run, as the installer's runs go: the install notes each write in the ledger before it
// writes; the uninstall undoes its entries, the newest first (the value's newest and the file's
// oldest decide); every run ends by settling what records gone left. Its acts come in units, each
// done with the ledger's lock held and asking the step about the path as the ledger holds it
// then: a run may let the lock go between any two (before a program it runs, the user's alert or
// question, a library's registration or unregistration), and another run's units come there.
class Run {
 public:
  Run(Machine& machine, const ledgertest::Sequence& sequence, char product, bool install)
      : m_machine(machine), m_sequence(sequence), m_product(product) {
    if (install) {
      m_units = {[this] { InstallFile(); }, [this] { InstallValue(); }};
    } else {
      for (int run = m_machine.records[product].runs; run >= 1; --run) {
        for (const char entry : {'v', 'f'}) {
          m_units.emplace_back([this, run, entry] { Undo(run, entry); });
        }
      }
      m_units.emplace_back([this] { EndUninstall(); });
    }
    m_units.emplace_back([this] { Settle(m_machine); });
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  bool Done() const { return m_next == m_units.size(); }
  // Does the next unit; the path it decided ('f' the file, 'v' the value) or 0.
  char Next() {
    m_deciding = 0;
    m_units[m_next++]();
    return m_deciding;
  }
  // The path the unit under way (or ended) decides, once it has begun its acts on it.
  char Deciding() const { return m_deciding; }
  // The exit status, as the uninstall program answers it (an install's is 0).
  int Exit() const { return m_failed == 0 && m_kept == 0 ? 0 : 1; }

 private:
  void InstallFile() {
    Record& record = m_machine.records[m_product];
    // A record made anew (the one before was removed by hand): the writes the ledger knows under
    // its name are the gone one's, and what its folder kept stays there.
    m_born = !record.there;
    if (m_born) {
      const int named = record.named;
      record = Record();
      record.named = named;
    }
    record.there = true;
    m_machine.Point();
    ++record.runs;
    // The file: a copy of what is there (unless it is the record's own write, or what its newest
    // copy holds), the note, the entry, the write.
    const CHeld now = m_machine.HeldOf(true);
    CKept copy;
    const bool copied = !record.copies.empty() &&
                        m_machine.files.count(record.copies.back()) != 0 &&
                        m_machine.Fingerprint(m_machine.files[record.copies.back()]) == now.text;
    if (now.exists && copied) {
      copy = {record.copies.back(), Owner(), true};  // kept already (by a run ended since)
    } else if (now.exists && record.written.count(now.text) == 0) {
      copy = {Record::Side(m_product) + "/" + std::to_string(record.named++), Owner(), true};
      m_machine.Point();
      m_machine.files[copy.path] = m_machine.files[kFile];
      record.copies.push_back(copy.path);
    }
    CQuestion question = Asked(true);
    question.writes = CHeld::Of(m_machine.Fingerprint(m_sequence.bytes.at(m_product)));
    question.copy = copy;
    m_machine.Append(DecideSharedPath(question).after);
    m_machine.Point();  // the entry
    record.written.insert(m_machine.Fingerprint(m_sequence.bytes.at(m_product)));
    m_machine.Point();
    // (Its write is its act on the path: ended before it, the install did nothing there.)
    m_deciding = 'f';
    m_machine.files[kFile] = m_sequence.bytes.at(m_product);
  }

  void InstallValue() {
    CQuestion question = Asked(false);
    question.writes = CHeld::Of(m_sequence.texts.at(m_product));
    m_machine.Append(DecideSharedPath(question).after);
    m_machine.Point();  // the entry
    m_machine.Point();
    m_deciding = 'v';
    m_machine.value = m_sequence.texts.at(m_product);
  }

  // The install's question about the file or the value.
  CQuestion Asked(bool file) const {
    CQuestion question = m_machine.Ask(file, CQuestion::Kind::kInstall, Owner());
    if (m_born) question.states[Owner()] = RecordState::kGone;
    return question;
  }

  void Undo(int run, char entry) {
    Record& record = m_machine.records[m_product];
    if (record.undone.count({run, entry}) != 0) return;
    const bool file = entry == 'f';
    CCarried carried;
    if (!file && m_value) {
      carried = *m_value;  // the newest entry of the value did its undo
    } else {
      bool oldest = true;
      for (int earlier = 1; earlier < run; ++earlier) {
        oldest = oldest && record.undone.count({earlier, 'f'}) != 0;
      }
      const CQuestion question = m_machine.Ask(
          file, file && !oldest ? CQuestion::Kind::kNewerEntry : CQuestion::Kind::kUninstall,
          Owner());
      const CDecision decision = DecideSharedPath(question);
      if (!file || oldest) m_deciding = entry;
      if (std::getenv("VELMORIN_STEP_MODEL_TRACE") != nullptr) {
        std::printf("  asked: %s\n  now %d %s; beside %zu lost %zu\n  after: %s\n",
                    LineOf(0, StackFields(question.path)).c_str(), question.now.exists,
                    question.now.text.c_str(), decision.beside.size(), decision.lost.size(),
                    LineOf(0, StackFields(decision.after)).c_str());
      }
      carried = CarryOut(question, decision, m_machine);
      if (!file) m_value = carried;
      if (file && !oldest) carried.lost = 0;
    }
    m_machine.output += std::string(OutcomeText(carried.outcome)) + " " +
                        (file ? "[File]," : "[Registry],") + carried.before + "\n";
    m_kept += carried.lost;
    if (carried.outcome == Outcome::kChanged || carried.outcome == Outcome::kUnproven) ++m_kept;
    if (carried.outcome == Outcome::kFailed) ++m_failed;
    if (!carried.keepEntry) {
      m_machine.Point();
      record.undone.insert({run, entry});
    }
  }

  void EndUninstall() {
    Record& record = m_machine.records[m_product];
    if (m_failed == 0 && static_cast<size_t>(record.undone.size()) == 2u * record.runs) {
      // Every entry undone: the side folder, then the record.
      const std::string side = Record::Side(m_product) + "/";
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
  }

  std::string Owner() const { return Record::Path(m_product); }

  Machine& m_machine;
  const ledgertest::Sequence& m_sequence;
  const char m_product;
  std::vector<std::function<void()>> m_units;
  char m_deciding = 0;
  size_t m_next = 0;
  bool m_born = false;
  int m_kept = 0;
  int m_failed = 0;
  std::optional<CCarried> m_value;
};

// A whole run; its exit status.
int Whole(Machine& machine, const ledgertest::Sequence& sequence, char product, bool install) {
  Run run(machine, sequence, product, install);
  while (!run.Done()) run.Next();
  return run.Exit();
}

// Two runs at once: a unit of one or of the other, in the order the step's seed draws; what
// each did, and the units' order ("ABBA…"). A run ended at its point is run again from its
// start, taking the lock anew (an uninstall that had removed its record is done).
std::string BothRuns(Machine& machine, const ledgertest::Sequence& sequence, const Step& step,
                     ledgertest::RunSeen (&seen)[2]) {
  // What the machine holds of one run while the other acts.
  struct Going {
    std::unique_ptr<Run> run;
    int points = 0;
    int killAt = 0;
    std::string output;
    std::map<std::string, CSharedPath> read;
  };
  std::mt19937 draw(step.order);
  Going going[2];
  auto begin = [&](size_t r) {
    going[r].run = std::make_unique<Run>(machine, sequence, step.runs[r].product,
                                         step.runs[r].kind == Step::kInstall);
  };
  for (size_t r = 0; r < 2; ++r) {
    begin(r);
    going[r].killAt = step.runs[r].kill;
  }
  auto done = [&](size_t r) { return going[r].run == nullptr || going[r].run->Done(); };
  machine.together = true;
  std::string order;
  size_t last = 2;
  for (int at = 1; !done(0) || !done(1); ++at) {
    const size_t r = done(0) ? 1 : done(1) ? 0 : draw() % 2;
    Going& run = going[r];
    const Content file = machine.File();
    const Content value = machine.value;
    const size_t said = run.output.size();
    std::swap(machine.points, run.points);
    std::swap(machine.killAt, run.killAt);
    std::swap(machine.output, run.output);
    std::swap(machine.read, run.read);
    // The other run let the lock go (before its program, the user's question…): this one takes
    // it again and reads what the other appended meanwhile.
    if (r != last) machine.Retake();
    last = r;
    char decided = 0;
    bool ended = false;
    try {
      decided = run.run->Next();
    } catch (const Ended&) {
      ended = true;
    }
    std::swap(machine.points, run.points);
    std::swap(machine.killAt, run.killAt);
    std::swap(machine.output, run.output);
    std::swap(machine.read, run.read);
    order += step.runs[r].product;
    if (ended) {
      // What its acts had done to the path it was deciding when it was ended.
      if (run.run->Deciding() == 'f') seen[r].file.push_back({file, machine.File(), at});
      if (run.run->Deciding() == 'v') seen[r].value.push_back({value, machine.value, at});
      run.killAt = 0;
      run.output.clear();
      seen[r].keptChanged.clear();
      last = 2;
      if (step.runs[r].kind == Step::kInstall || machine.records[step.runs[r].product].there) {
        begin(r);
      } else {
        run.run.reset();
        seen[r].exit = -1;
        seen[r].names = machine.Look().names;
      }
      continue;
    }
    if (decided == 'f') seen[r].file.push_back({file, machine.File(), at});
    if (decided == 'v') seen[r].value.push_back({value, machine.value, at});
    // (An uninstall's newer entry of the file may say so too, before its oldest decides.)
    if (run.output.find("kept, changed since the install [File]", said) != std::string::npos) {
      seen[r].keptChanged.push_back(machine.File());
    }
    if (run.run->Done()) {
      seen[r].exit = step.runs[r].kind == Step::kInstall ? 0 : run.run->Exit();
      seen[r].output = run.output;
      seen[r].names = machine.Look().names;
    }
  }
  machine.together = false;
  machine.output.clear();
  for (size_t r = 0; r < 2; ++r) {
    machine.output += step.runs[r].Text() + ":\n" + going[r].output;
  }
  return order;
}

// Plays the sequence; the first check that failed and what it found, or nothing.
std::optional<std::pair<std::string, std::string>> Play(const ledgertest::Sequence& sequence) {
  Machine machine;
  if (sequence.userFile) machine.files[kFile] = ledgertest::kUsersFile;
  if (sequence.userValue) machine.value = ledgertest::kUsersValue;
  ledgertest::Oracle oracle(sequence);
  ledgertest::World world = machine.Look();
  for (size_t i = 0; i < sequence.steps.size(); ++i) {
    const Step& step = sequence.steps[i];
    oracle.Before(step, world);
    int code = 0;
    machine.output.clear();
    Record& record = machine.records[step.product];
    ledgertest::RunSeen seen[2];
    std::string order;
    switch (step.kind) {
      case Step::kInstall:
      case Step::kUninstall: {
        const bool install = step.kind == Step::kInstall;
        machine.points = 0;
        machine.killAt = step.kill;
        try {
          code = Whole(machine, sequence, step.product, install);
          machine.killAt = 0;
        } catch (const Ended&) {
          machine.killAt = 0;
          machine.output.clear();
          // Run again; an uninstall that had removed its record is done.
          if (install || machine.records[step.product].there) {
            code = Whole(machine, sequence, step.product, install);
          } else {
            code = -1;
          }
        }
        if (install) code = 0;
        break;
      }
      case Step::kTwoRuns:
        order = BothRuns(machine, sequence, step, seen);
        break;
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
      std::printf("%s%s\n%sledger:\n", step.Text().c_str(),
                  order.empty() ? "" : (" (units " + order + ")").c_str(), machine.output.c_str());
      for (const auto& [id, line] : machine.lines) {
        std::printf("%s", LineOf(1, StackFields(line.second)).c_str());
      }
    }
    auto failed = step.kind == Step::kTwoRuns ? oracle.AfterBoth(step, world, seen)
                                              : oracle.After(step, world, code, machine.output);
    if (failed) {
      failed->second = sequence.Text() + "\nfailed at step " + std::to_string(i + 1) + " (" +
                       sequence.StepsText(i + 1) + "): " + failed->second + "\n" +
                       (order.empty() ? "" : "the runs' units came as " + order + "\n") +
                       machine.output + "ledger:\n";
      for (const auto& [id, line] : machine.lines) {
        failed->second += LineOf(1, StackFields(line.second));
      }
      return failed;
    }
  }
  return std::nullopt;
}

// Plays the sequences of `count` seeds from VELMORIN_STEP_MODEL_SEED (printed), with two runs at
// once among their steps or not; the checks that failed, each with its first sequence.
void PlaySequences(int sequences, bool together) {
  const auto seed = static_cast<uint32_t>(EnvironmentNumber("VELMORIN_STEP_MODEL_SEED", 20270110));
  // The sequences are apart from each other: they are played on a few threads at once.
  const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::printf("%d sequences%s from seed %u on %u threads\n", sequences,
              together ? " with two runs at once" : "", seed, threads);
  const auto start = std::chrono::steady_clock::now();
  std::map<std::string, int> failures;
  std::string first;
  std::mutex lock;
  std::atomic<int> next{0};
  std::atomic<int> both{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = next++; i < sequences; i = next++) {
        const ledgertest::Sequence sequence =
            ledgertest::Generate(seed + static_cast<uint32_t>(i), together);
        both += static_cast<int>(
            std::count_if(sequence.steps.begin(), sequence.steps.end(),
                          [](const Step& step) { return step.kind == Step::kTwoRuns; }));
        const auto failure = Play(sequence);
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
  std::printf(
      "%d of %d sequences failed in %.1f s%s\n", total, sequences,
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
      together ? (" (" + std::to_string(both.load()) + " steps of two runs at once)").c_str() : "");
  EXPECT_EQ(total, 0) << first;
}

TEST(SharedPathStepModelTest, RandomSequencesKeepWhatTheInstallerPromises) {
  PlaySequences(EnvironmentNumber("VELMORIN_STEP_MODEL_SEQUENCES", 100000), false);
}

// The same seeds, some of their neighbouring runs made two runs whose acts interleave: each
// takes the ledger's lock again where the other let it go, and decides from what the other
// appended meanwhile.
TEST(SharedPathStepModelTest, TwoRunsWhoseActsInterleaveKeepWhatTheInstallerPromises) {
  PlaySequences(EnvironmentNumber("VELMORIN_STEP_MODEL_TWO_RUNS", 50000), true);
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
