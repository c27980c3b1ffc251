// Two installs whose acts on the ledger interleave wherever one lets its lock go (as each does
// before it waits for a program or the user): each run is a ledger of its own on one store,
// noting the writes of its product's value (the texts and the order of the runs are those of the
// random sequences of installer/ledger/shared_path_sequences.h), letting go after each stretch
// of notes and taking the lock again for the next. A run's end that writes the file anew (many
// lines no stack holds any more) comes while the other run has let go. Each note must be decided
// from every note before it, whichever run made it: the stacks the runs see and the stacks a new
// reader finds are those the decision step gives when the notes are taken one after another.
//
// VELMORIN_INTERLEAVING_SEQUENCES sets the number of sequences (200 by default).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/sandbox_support.h"
#include "installer/ledger/ledger.h"
#include "installer/ledger/ledger_lines.h"
#include "installer/ledger/shared_path.h"
#include "installer/ledger/shared_path_sequences.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "Software\\Vst";
const char* const kNames[] = {"VstPluginsPath", "VstPluginsPath64"};

int Sequences() {
  const char* text = std::getenv("VELMORIN_INTERLEAVING_SEQUENCES");
  return text != nullptr && *text != '\0' ? std::atoi(text) : 200;
}

// One install: its ledger, and the notes it has left to make.
struct Run {
  char product = 0;
  std::string record;
  std::unique_ptr<CLedger> ledger;
  int left = 0;
};

class Interleaving {
 public:
  Interleaving(const fs::path& root, uint32_t seed)
      : m_root(root), m_sequence(ledgertest::Generate(seed)), m_random(seed) {
    for (const char product : ledgertest::kProducts) {
      const fs::path record = m_root / "records" / (std::string(1, product) + ".tus");
      fs::create_directories(record.parent_path());
      testsupport::WriteFile(record, "the record");
    }
    for (const char* name : kNames) {
      CSharedPath& path = m_expected[name];
      path.file = false;
      path.key = kKey;
      path.name = name;
    }
  }

  // Plays the sequence's installs, two at a time; the first stack that is not what the notes
  // one after another give, or "".
  std::string Play() {
    std::vector<char> order;
    for (const ledgertest::Step& step : m_sequence.steps) {
      if (step.kind == ledgertest::Step::kInstall) order.push_back(step.product);
    }
    size_t next = 0;
    std::vector<Run> runs;
    while (next < order.size() || !runs.empty()) {
      // A new run begins while fewer than two run (its lock taken as the others have let go).
      if (next < order.size() && (runs.size() < 2 && (runs.empty() || Coin()))) {
        Run run;
        run.product = order[next++];
        run.record = (m_root / "records" / (std::string(1, run.product) + ".tus")).string();
        run.ledger = std::make_unique<CLedger>(run.record);
        run.left = 1 + static_cast<int>(m_random() % 24);
        run.ledger->LetGo();
        runs.push_back(std::move(run));
        continue;
      }
      // A stretch of one run's notes, then it lets go (or ends).
      Run& run = runs[m_random() % runs.size()];
      run.ledger->Retake();
      for (int stretch = 1 + static_cast<int>(m_random() % 4); stretch > 0 && run.left > 0;
           --stretch, --run.left) {
        const std::string failed = Note(run);
        if (!failed.empty()) return failed;
      }
      if (run.left > 0) {
        run.ledger->LetGo();
        continue;
      }
      run.ledger->End();
      runs.erase(runs.begin() + (&run - runs.data()));
    }
    CLedger reader;
    for (const char* name : kNames) {
      const CSharedPath& read = reader.Stack(false, kKey, name);
      if (!(read == m_expected[name])) {
        return std::string("a new reader finds ") + Text(read) + " where the notes give " +
               Text(m_expected[name]);
      }
    }
    return "";
  }

 private:
  bool Coin() { return m_random() % 2 == 0; }
  static std::string Text(const CSharedPath& path) { return LineOf(0, StackFields(path)); }

  // The run's product writes its text (or another's) into one of the values, noted first.
  std::string Note(Run& run) {
    const char* name = kNames[m_random() % 2];
    const char writer = ledgertest::kProducts[m_random() % 3];
    const std::string text =
        m_sequence.texts.at(Coin() ? run.product : writer) + "-" + std::to_string(m_random() % 3);
    const auto now = m_values.find(name);
    const bool existed = now != m_values.end();
    if (!run.ledger->NoteWrite(run.record, kKey, name, existed, existed ? now->second : "", text)) {
      return "a note could not be made: " + run.ledger->Problem();
    }
    // What the note gives after every note before it.
    CQuestion question;
    question.kind = CQuestion::Kind::kInstall;
    question.path = m_expected[name];
    for (const std::string& record : question.path.Records()) {
      question.states[record] = RecordState::kThere;
    }
    question.owner = run.record;
    question.now = existed ? CHeld::Of(now->second) : CHeld::Nothing();
    question.writes = CHeld::Of(text);
    m_expected[name] = DecideSharedPath(question).after;
    m_values[name] = text;
    const CSharedPath& seen = run.ledger->Stack(false, kKey, name);
    if (!(seen == m_expected[name])) {
      return std::string("the run of ") + run.product + " holds " + Text(seen) +
             " where the notes give " + Text(m_expected[name]);
    }
    return "";
  }

  fs::path m_root;
  ledgertest::Sequence m_sequence;
  std::mt19937 m_random;
  std::map<std::string, std::string> m_values;
  std::map<std::string, CSharedPath> m_expected;
};

TEST(LedgerInterleavingTest, TwoRunsThatLetTheLockGoDecideFromEachOthersNotes) {
  const uint32_t first = static_cast<uint32_t>(std::random_device()());
  std::printf("seed %u\n", first);
  const int count = Sequences();
  for (int i = 0; i < count; ++i) {
    testsupport::Sandbox box;
    const uint32_t seed = first + static_cast<uint32_t>(i);
    const std::string failed = Interleaving(box.Root(), seed).Play();
    ASSERT_EQ(failed, "") << "seed " << seed;
  }
}

}  // namespace
