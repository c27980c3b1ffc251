/*
 * Draws random sequences of installs, uninstalls and user's acts from a seed, or reads them from
 * short text, and judges what a machine holds after each step without asking the code under test.
 * The player calls Before with the world as it stands, plays the step, then calls After, or
 * AfterBoth for two runs at once. For runs both lead to Runs, which checks the printed lines,
 * replays the acts on the file and then on the value through PathAct, and ends with CheckPieces.
 * The oracle carries its own account from step to step: each product's state, the user's contents
 * still owed, and who wrote the value last.
 */
#include "installer/ledger/shared_path_sequences.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <utility>

namespace ledgertest {

namespace {

// Picks from the generator's own numbers, so that a seed gives the same sequence with any
// standard library.
struct Random {
  std::mt19937 engine;
  // The count must be above zero, as it divides. Each call takes exactly one number from the
  // engine, so a pick added or left out shifts the ones after it.
  int Pick(int count) { return static_cast<int>(engine() % static_cast<uint32_t>(count)); }
  bool Chance(int percent) { return Pick(100) < percent; }
};

// Splits at newlines; a newline at the end gives no empty last line, so "a\nb\n" and "a\nb" both
// give two lines. Without a newline the end is clamped to the size, and end + 1 then stops the
// loop.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A text shorter than the prefix compares unequal, so it needs no length check of its own.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The slash is the eleventh character and the first of the path: RunLines cuts the path from index
// 10, so a change of this padding must change that number too.
constexpr const char* kKeptFile = "kept      /";
constexpr const char* kChangedFile = "kept, changed since the install [File]";
constexpr const char* kChangedValue = "kept, changed since the install [Registry]";

// A line of the output begins with the text.
bool Said(const std::string& output, const char* text) {
  // Looks at the start of each line only; the text in the middle of a line does not count.
  for (size_t at = 0; at < output.size(); at = output.find('\n', at) + 1) {
    if (output.compare(at, std::strlen(text), text) == 0) return true;
    // Without this the loop's step would add 1 to npos, come to 0 and start over from the first
    // line for ever.
    if (output.find('\n', at) == std::string::npos) break;
  }
  return false;
}

std::string Shown(const Content& content) { return content ? "\"" + *content + "\"" : "nothing"; }

}  // namespace

// The user's steps return at once, since they have no point to be ended at. In a pair each run
// carries its own: an install of A ended at point 3 beside an uninstall of B reads iA!3&uB.
std::string Step::Text() const {
  std::string text;
  switch (kind) {
    case kInstall:
      text = std::string("i") + product;
      break;
    case kUninstall:
      text = std::string("u") + product;
      break;
    case kEdit:
      return "e";
    case kDelete:
      return "d";
    case kSetValue:
      return "v";
    case kDeleteValue:
      return "x";
    case kRemoveRecord:
      return std::string("r") + product;
    case kUnplug:
      return std::string("p") + product;
    case kPlug:
      return std::string("q") + product;
    case kTwoRuns:
      return runs.at(0).Text() + "&" + runs.at(1).Text();
  }
  return kill > 0 ? text + "!" + std::to_string(kill) : text;
}

// A count past the end is cut to the steps there are; a failure passes the failing step's index
// plus one to show the sequence up to and including it.
std::string Sequence::StepsText(size_t count) const {
  std::string text;
  for (size_t i = 0; i < count && i < steps.size(); ++i) {
    text += (i == 0 ? "" : " ") + steps[i].Text();
  }
  return text;
}

std::string Sequence::Text() const {
  std::string text = "seed " + std::to_string(seed) + (userFile ? ", the user's file" : "") +
                     (userValue ? ", the user's value" : "") + "; bytes";
  for (const char p : kProducts) text += std::string(" ") + p + "=" + bytes.at(p);
  text += "; texts";
  for (const char p : kProducts) text += std::string(" ") + p + "=" + texts.at(p);
  return text + "\n" + StepsText(steps.size()) +
         "\n(i install, u uninstall, e the user edits the file, d deletes it, v sets the value, x "
         "deletes it, r the record removed by hand, p its folder unplugged, q plugged in again, "
         "!N ended at point N and run again, & two runs at once)";
}

// The order of the draws is part of what a seed means: one draw more, fewer or moved gives other
// sequences for the same seeds. The pairing at the end has an engine of its own, so with or
// without it a seed gives the same steps.
Sequence Generate(uint32_t seed, bool together) {
  Random random{std::mt19937(seed)};
  Sequence sequence;
  sequence.seed = seed;
  sequence.userFile = random.Chance(70);
  sequence.userValue = random.Chance(70);
  // Each product's own bytes, or those of a product before it.
  sequence.bytes['A'] = "A's s.txt";
  sequence.bytes['B'] = random.Chance(35) ? sequence.bytes['A'] : "B's s.txt";
  // Where B already took A's bytes, both the second and the third choice leave C with A's bytes
  // too, and then all three products write the same.
  const int c = random.Pick(3);
  sequence.bytes['C'] = c == 0 ? "C's s.txt" : c == 1 ? sequence.bytes['A'] : sequence.bytes['B'];
  const char* texts[] = {"/opt/A/vst", "/opt/B/vst", "/opt/same/vst"};
  for (const char p : kProducts) {
    // The 15 percent chance is drawn only when the user has a value, as && stops before it
    // otherwise.
    sequence.texts[p] =
        sequence.userValue && random.Chance(15) ? kUsersValue : texts[random.Pick(3)];
  }
  // Follows each product through the steps drawn so far, so that an uninstall, a removed record or
  // an unplugged folder is drawn only for an installed product.
  enum class State { kNone, kInstalled, kGone, kUnplugged };
  std::map<char, State> states = {{'A', State::kNone}, {'B', State::kNone}, {'C', State::kNone}};
  // One counter serves the file's edits and the value's, so no two of the user's contents in a
  // sequence are alike and the oracle can tell each piece by its text.
  int edits = 0;
  // Gives 6 to 16 steps. The limit on attempts bounds the loop, since a draw that fits no branch
  // adds no step.
  const size_t length = 6 + static_cast<size_t>(random.Pick(11));
  for (int attempt = 0; sequence.steps.size() < length && attempt < 1000; ++attempt) {
    const char product = kProducts[random.Pick(3)];
    State& state = states[product];
    const int kind = random.Pick(100);
    Step step{Step::kInstall, product, 0, ""};
    // A branch whose state does not fit lets the draw fall to a later one. With the product
    // unplugged, 40 is no uninstall and becomes an edit, and 85 plugs it in again; with the
    // product not installed, 85 reaches the continue. An install is drawn for an installed product
    // too, as a reinstall, and for one whose record was removed.
    if (kind < 30 && state != State::kUnplugged) {
      state = State::kInstalled;
    } else if (kind < 56 && state == State::kInstalled) {
      step.kind = Step::kUninstall;
      state = State::kNone;
    } else if (kind < 68) {
      step = {Step::kEdit, 0, 0, "the user's edit " + std::to_string(++edits)};
    } else if (kind < 75) {
      step = {Step::kDelete, 0, 0, ""};
    } else if (kind < 81) {
      step = {Step::kSetValue, 0, 0, "/home/user/edit" + std::to_string(++edits)};
    } else if (kind < 84) {
      step = {Step::kDeleteValue, 0, 0, ""};
    } else if (kind < 89 && state == State::kInstalled) {
      step.kind = Step::kRemoveRecord;
      state = State::kGone;
    } else if (kind < 94 && state == State::kInstalled) {
      step.kind = Step::kUnplug;
      state = State::kUnplugged;
    } else if (state == State::kUnplugged) {
      step.kind = Step::kPlug;
      state = State::kInstalled;
    } else {
      continue;
    }
    // Most ends fall early in a run, where the tests count fewer points.
    if (step.IsRun() && random.Chance(15)) {
      // Half of the ends fall at points 1 to 6, the rest at 1 to 24. A number past the run's last
      // point ends nothing, yet the oracle still treats the run as one that may have been ended.
      step.kill = random.Chance(50) ? 1 + random.Pick(6) : 1 + random.Pick(24);
    }
    sequence.steps.push_back(step);
  }
  if (together) {
    Random pairs{std::mt19937(seed ^ 0x2545f491u)};
    std::vector<Step> steps;
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
      const Step& step = sequence.steps[i];
      const Step* next = i + 1 < sequence.steps.size() ? &sequence.steps[i + 1] : nullptr;
      // Only neighbouring runs of different products are paired: the oracle keeps its account by
      // product, and two runs of one product would share an entry.
      if (next != nullptr && step.IsRun() && next->IsRun() && step.product != next->product &&
          pairs.Chance(60)) {
        Step both{Step::kTwoRuns, 0, 0, ""};
        both.runs = {step, *next};
        // Seeds the draw that interleaves the two runs' units, so the order replays with the
        // sequence.
        both.order = pairs.engine();
        steps.push_back(both);
        // The second run is used up, so a run is in one pair at most: iA uB iC may become iA&uB
        // iC, or, when the first chance fails, iA uB&iC.
        ++i;
      } else {
        steps.push_back(step);
      }
    }
    sequence.steps = std::move(steps);
  }
  return sequence;
}

// Reads single steps as Step::Text writes them, separated by spaces. Both maps need an entry for
// each product, because the text and the oracle look them up with at().
Sequence FromText(const std::string& steps, bool userFile, bool userValue,
                  const std::map<char, std::string>& bytes,
                  const std::map<char, std::string>& texts) {
  Sequence sequence;
  sequence.userFile = userFile;
  sequence.userValue = userValue;
  sequence.bytes = bytes;
  sequence.texts = texts;
  int edits = 0;
  for (size_t at = 0; at < steps.size();) {
    const size_t end = std::min(steps.find(' ', at), steps.size());
    std::string token = steps.substr(at, end - at);
    at = end + 1;
    if (token.empty()) continue;
    Step step{Step::kEdit, 0, 0, ""};
    const size_t bang = token.find('!');
    if (bang != std::string::npos) {
      step.kill = std::atoi(token.c_str() + bang + 1);
      // Cuts the end point off, so that what is left is the letter and, for a product's step, the
      // product.
      token.resize(bang);
    }
    // The user's steps have one letter and keep product 0.
    if (token.size() > 1) step.product = token[1];
    switch (token[0]) {
      case 'i':
        step.kind = Step::kInstall;
        break;
      case 'u':
        step.kind = Step::kUninstall;
        break;
      case 'e':
        // Edits are numbered in the order of the steps, as in Generate, so the text of single
        // steps copied from a printed sequence gives the same contents again.
        step.content = "the user's edit " + std::to_string(++edits);
        break;
      case 'd':
        step.kind = Step::kDelete;
        break;
      case 'v':
        step.kind = Step::kSetValue;
        step.content = "/home/user/edit" + std::to_string(++edits);
        break;
      case 'x':
        step.kind = Step::kDeleteValue;
        break;
      case 'r':
        step.kind = Step::kRemoveRecord;
        break;
      case 'p':
        step.kind = Step::kUnplug;
        break;
      default:
        step.kind = Step::kPlug;
        break;
    }
    sequence.steps.push_back(step);
  }
  return sequence;
}

std::vector<NamedSequence> OrdersThatFailedBefore() {
  const std::map<char, std::string> own = {
      {'A', "A's s.txt"}, {'B', "B's s.txt"}, {'C', "C's s.txt"}};
  // With the same bytes for all three, the content of the file does not tell whose write it is;
  // only the order of the runs does.
  const std::map<char, std::string> same = {
      {'A', "A's s.txt"}, {'B', "A's s.txt"}, {'C', "A's s.txt"}};
  const std::map<char, std::string> texts = {
      {'A', "/opt/A/vst"}, {'B', "/opt/B/vst"}, {'C', "/opt/same/vst"}};
  // In iA e iB e uB uA, B's install replaces edit 1, which is owed from then on. Edit 2 comes
  // right after B's install, so uB must say the file was changed and exit 1. After uA no product
  // holds the file, and edit 1 must be in place or beside it.
  return {
      {"the edit B replaced, B's write edited too",
       FromText("iA e iB e uB uA", true, true, own, texts)},
      {"the same without the user's file", FromText("iA e iB e uB uA", false, true, own, texts)},
      {"the same with three products alike", FromText("iA e iB e uB uA", true, true, same, texts)},
      {"the edit a reinstall replaced", FromText("iA iC e iA e uA uC", true, true, same, texts)},
      {"a copy named, then said to be missing",
       FromText("d e iC d iA iC e d uC uA", true, true, same, texts)},
      {"a product's bytes put back called the user's change",
       FromText("iA iB iB d iC uC d uB uA", true, true, same, texts)},
      {"the same after an edit", FromText("iC iA iC e d iB d d uB uC uA", true, true, same, texts)},
  };
}

Oracle::Oracle(const Sequence& sequence) : m_sequence(sequence) {
  for (const char p : kProducts) m_states[p] = State::kNone;
  // Who wrote the value last: 'U' the user, 0 nobody (there is none), a product's letter, or '*' a
  // product known by its text alone.
  m_valueBy = sequence.userValue ? 'U' : 0;
}

bool Oracle::IsProductBytes(const std::string& content) const {
  return std::any_of(m_sequence.bytes.begin(), m_sequence.bytes.end(),
                     [&](const auto& bytes) { return bytes.second == content; });
}

bool Oracle::IsProductText(const std::string& text) const {
  // A product that writes the user's own text cannot be told from the user.
  return !StartsWith(text, "/home/user/") &&
         std::any_of(m_sequence.texts.begin(), m_sequence.texts.end(),
                     [&](const auto& texts) { return texts.second == text; });
}

// A product whose record was removed by hand still counts, since its write may still be there. A
// besides of 0 leaves no product out.
bool Oracle::Written(bool file, const std::string& content, char besides) const {
  return std::any_of(m_states.begin(), m_states.end(), [&](const auto& state) {
    const std::string& own = (file ? m_sequence.bytes : m_sequence.texts).at(state.first);
    return state.first != besides && state.second != State::kNone && own == content;
  });
}

// An unplugged product still holds the paths, as it can come back; one whose record was removed
// does not.
bool Oracle::Holders() const {
  return std::any_of(m_states.begin(), m_states.end(), [](const auto& state) {
    return state.second == State::kInstalled || state.second == State::kUnplugged;
  });
}

// Has to see the world before the step is played. It moves the products' states for the user's
// steps only; the runs' states move in PathAct, as their acts are told.
void Oracle::Before(const Step& step, const World& world) {
  m_before = world;
  const bool anyGone = std::any_of(m_states.begin(), m_states.end(),
                                   [](const auto& state) { return state.second == State::kGone; });
  switch (step.kind) {
    case Step::kInstall: {
      // (What it replaces is owed as its acts are told: see FileAct and ValueAct.)
      const bool again = m_states[step.product] == State::kInstalled;
      // Undone right after, a first install puts back what is there now, unless what is there
      // is nobody's (a record removed by hand wrote it). (A reinstall's uninstall undoes every
      // write of the product.)
      m_pending = Undoable{step.product, !anyGone && !again, !anyGone && !again, world};
      break;
    }
    case Step::kEdit:
    case Step::kDelete:
      if (world.file) {
        // Only the owed piece goes. It stays in m_everOwed, so a copy of it that an earlier run
        // left beside the file is still known as the user's.
        m_owed.erase(*world.file);  // in place: what the user does with it is the user's
        m_fileAct = step.kind == Step::kEdit ? 'e' : 'd';
        // The deleted content is gone by the time an uninstall is judged, so whose it was is noted
        // here: PathAct asks it when it finds no file.
        if (step.kind == Step::kDelete) m_deletedUsers = !IsProductBytes(*world.file);
      } else if (step.kind == Step::kEdit) {
        // An edit with no file there makes one and counts as the user's act; a deletion of nothing
        // does not.
        m_fileAct = 'e';
      }
      break;
    case Step::kSetValue:
    case Step::kDeleteValue:
      // Nothing was deleted, so who wrote the value last and the user's last act stay as they
      // were.
      if (step.kind == Step::kDeleteValue && !world.value) break;
      // The user gives the earlier value up by acting while no product holds the path, or while
      // that very value is back in place as the user's. Changing a product's text gives nothing
      // up.
      if (!Holders() || (m_owedValue && world.value == m_owedValue && m_valueBy == 'U')) {
        m_owedValue.reset();
      }
      if (step.kind == Step::kDeleteValue) m_deletedUsersValue = m_valueBy == 'U';
      m_valueBy = step.kind == Step::kSetValue ? 'U' : 0;
      m_valueAct = step.kind == Step::kSetValue ? 'v' : 'x';
      break;
    case Step::kRemoveRecord:
      m_states[step.product] = State::kGone;
      break;
    case Step::kUnplug:
      m_states[step.product] = State::kUnplugged;
      break;
    case Step::kPlug:
      m_states[step.product] = State::kInstalled;
      break;
    case Step::kUninstall:
    case Step::kTwoRuns:
      break;
  }
}

// Holds after every run, whatever it was: it looks at the world and the account, not at the step.
// While a product holds the file, a copy in any folder will do for an owed piece; once none does,
// it has to be in place or beside the file.
Oracle::Failure Oracle::CheckPieces(const World& world) const {
  auto failure = [](const std::string& check, const std::string& detail) {
    return std::make_optional(std::make_pair(check, detail));
  };
  auto beside = [&](const std::string& piece) {
    return std::any_of(world.beside.begin(), world.beside.end(),
                       [&](const auto& kept) { return kept.second == piece; });
  };
  for (const auto& owed : m_owed) {
    const std::string& piece = owed.first;
    const bool kept = std::any_of(world.kept.begin(), world.kept.end(),
                                  [&](const auto& file) { return file.second == piece; });
    if (world.file != piece && !beside(piece) && !kept) {
      return failure("user's content lost", "\"" + piece + "\" is nowhere");
    }
    if (!Holders() && world.file != piece && !beside(piece)) {
      return failure("user's content given back",
                     "no product holds the file and \"" + piece + "\" is not beside it");
    }
  }
  for (const auto& [besideName, content] : world.beside) {
    const std::string& name = besideName;
    // Looks among all pieces ever owed, since one the user has since given up may still lie beside
    // the file.
    const auto owed = m_everOwed.find(content);
    if (owed == m_everOwed.end()) {
      return failure("kept beside", "s.txt" + name + " holds \"" + content +
                                        "\", which is no piece of the user's content");
    }
    auto named = [&](const std::string& base) {
      // The cut is clamped because substr throws past the end, and it comes before the prefix is
      // checked. For the base .before-install, .before-install-2 leaves "-2" and passes, while a
      // bare "-" or "-2x" does not.
      const std::string rest = name.substr(std::min(name.size(), base.size()));
      return StartsWith(name, base) &&
             (rest.empty() || (rest.size() > 1 && rest[0] == '-' &&
                               rest.find_first_not_of("0123456789", 1) == std::string::npos));
    };
    const std::string base = owed->second ? ".before-reinstall" : ".before-install";
    const bool either = m_eitherKind.count(content) != 0;
    if (!named(base) &&
        !(either && named(owed->second ? ".before-install" : ".before-reinstall"))) {
      return failure("kept beside", "\"" + content + "\" is beside the file as s.txt" + name +
                                        ", which does not say what replaced it (" + base + ")");
    }
  }
  auto written = [&](bool file, const std::string& content) { return Written(file, content, 0); };
  if (world.file && IsProductBytes(*world.file) && !written(true, *world.file)) {
    return failure("product's bytes", "the file holds " + Shown(world.file) +
                                          ", which no product installed or removed by hand wrote");
  }
  if (world.value && IsProductText(*world.value) && !written(false, *world.value)) {
    return failure("product's text", "the value holds " + Shown(world.value) +
                                         ", which no product installed or removed by hand wrote");
  }
  // The user's value need not be back in place: a run's output or the ledger naming it is enough.
  if (!Holders() && m_owedValue && world.value != m_owedValue && !m_valueNamed &&
      world.ledger.find(*m_owedValue) == std::string::npos) {
    return failure("user's value", "no product holds the value, which holds " + Shown(world.value) +
                                       ", and no line or ledger names the user's " +
                                       Shown(m_owedValue));
  }
  return std::nullopt;
}

Oracle::Failure Oracle::After(const Step& step, const World& world, int exit,
                              const std::string& output) {
  auto failure = [](const std::string& check, const std::string& detail) {
    return std::make_optional(std::make_pair(check, detail));
  };
  // Taken and cleared at each step, so only an uninstall straight after the install is compared:
  // iA uA is, iA e uA is not.
  const std::optional<Undoable> undoable = m_undoable;
  m_undoable.reset();
  if (!step.IsRun()) {
    // The user's steps touch no copy.
    for (const auto& owed : m_owed) {
      const std::string& piece = owed.first;
      const bool somewhere = world.file == piece ||
                             std::any_of(world.beside.begin(), world.beside.end(),
                                         [&](const auto& kept) { return kept.second == piece; }) ||
                             std::any_of(world.kept.begin(), world.kept.end(),
                                         [&](const auto& file) { return file.second == piece; });
      if (!somewhere) return failure("user's content lost", "\"" + piece + "\" is nowhere");
    }
    return std::nullopt;
  }
  // One run: its acts began with the step and ended with it.
  RunSeen seen;
  seen.exit = exit;
  seen.output = output;
  // (Only a line that says it kept a file needs the names.)
  if (Said(output, kKeptFile)) seen.names = world.names;
  // A single run has one act on each path, from the world before the step to the world after it,
  // even if it changed nothing.
  seen.file = {{m_before.file, world.file, 0}};
  seen.value = {{m_before.value, world.value, 0}};
  if (Said(output, kChangedFile)) seen.keptChanged = {world.file};
  const Step* const one[] = {&step};
  if (auto failed = Runs(one, {&seen, 1}, world)) return failed;
  if (step.kind == Step::kInstall) {
    m_pending->product = step.product;
    m_undoable = m_pending;
  } else if (exit >= 0 && undoable && undoable->product == step.product) {
    // The names beside the file are compared too, so a copy left there by the pair fails the check
    // even when the file itself is back.
    if (undoable->file &&
        (world.file != undoable->before.file || world.beside != undoable->before.beside)) {
      return failure("undone", "the file holds " + Shown(world.file) +
                                   " after an install and its uninstall over " +
                                   Shown(undoable->before.file));
    }
    if (undoable->value && world.value != undoable->before.value) {
      return failure("undone", "the value holds " + Shown(world.value) +
                                   " after an install and its uninstall over " +
                                   Shown(undoable->before.value));
    }
  }
  return std::nullopt;
}

Oracle::Failure Oracle::AfterBoth(const Step& step, const World& world, const RunSeen (&seen)[2]) {
  // The other run may have acted between an install and what follows, so there is no single state
  // to go back to.
  m_undoable.reset();
  const Step* const both[] = {&step.runs.at(0), &step.runs.at(1)};
  return Runs(both, seen, world);
}

Oracle::Failure Oracle::Runs(std::span<const Step* const> runs, std::span<const RunSeen> seen,
                             const World& world) {
  for (size_t r = 0; r < runs.size(); ++r) {
    if (auto failed = RunLines(*runs[r], seen[r])) return failed;
  }
  // These cover the acts of one step only, the ones before an ended run was run again included.
  m_fileChangedOnce.clear();
  m_valueChangedOnce.clear();
  m_installEnded = runs.size() > 1 && std::any_of(runs.begin(), runs.end(), [](const Step* run) {
                     return run->kind == Step::kInstall && run->kill > 0;
                   });
  // Each path's acts in the order they came: who holds a path as an act comes is who held it
  // after the acts on it before. A run that made none is told first.
  const std::map<char, State> states = m_states;
  auto play = [&](bool file, char* by) -> Failure {
    struct Told {
      int at;
      size_t run;
      const RunSeen::Act* act;
      bool last;
    };
    // The last act of a run is marked, since what the run printed is judged there and not at each
    // act.
    std::vector<Told> told;
    for (size_t r = 0; r < runs.size(); ++r) {
      const std::vector<RunSeen::Act>& acts = file ? seen[r].file : seen[r].value;
      // The acts of two runs are numbered from 1, so a run without any sorts first at 0. It must
      // still be told, or its product's state would not move.
      if (acts.empty()) told.push_back({0, r, nullptr, true});
      for (size_t i = 0; i < acts.size(); ++i) {
        told.push_back({acts[i].at, r, &acts[i], i + 1 == acts.size()});
      }
    }
    // Stable, so that runs with equal numbers keep the order of the step.
    std::stable_sort(told.begin(), told.end(),
                     [](const Told& a, const Told& b) { return a.at < b.at; });
    for (const Told& one : told) {
      const Step& run = *runs[one.run];
      if (auto failed = PathAct(file, run, seen[one.run], one.act, one.last)) {
        return failed;
      }
      // An uninstall does not clear it: the write of an install before it must still be there at
      // the end.
      if (run.kind == Step::kInstall && one.act != nullptr) *by = run.product;
    }
    return std::nullopt;
  };
  char fileBy = 0;
  if (auto failed = play(true, &fileBy)) return failed;
  // The value's acts may have come in another order than the file's, so they are told from the
  // same starting states. Each run is told in both plays and the products differ, so both plays
  // end with the same states.
  m_states = states;
  char valueBy = 0;
  if (auto failed = play(false, &valueBy)) return failed;
  // What the last install wrote stays: an uninstall after it takes out only its own write.
  if ((fileBy != 0 && world.file != m_sequence.bytes.at(fileBy)) ||
      (valueBy != 0 && world.value != m_sequence.texts.at(valueBy))) {
    return std::make_optional(std::make_pair(
        std::string("install"), "the file holds " + Shown(world.file) + " and the value " +
                                    Shown(world.value) + " after the install of " +
                                    std::string(1, fileBy != 0 ? fileBy : valueBy)));
  }
  // Comes before CheckPieces, which accepts a value that is nowhere on the machine once it has
  // been named.
  for (size_t r = 0; r < runs.size(); ++r) {
    // (A run ended and run again may have named it before it was ended.)
    if (m_owedValue && (seen[r].output.find("\"" + *m_owedValue + "\"") != std::string::npos ||
                        (runs[r]->kind == Step::kUninstall && runs[r]->kill > 0))) {
      m_valueNamed = true;
    }
  }
  if (auto failed = CheckPieces(world)) return failed;
  // Once no product holds the value, the user's is in place or named: it is owed no more.
  if (!Holders() && m_owedValue && (world.value == m_owedValue || m_valueNamed)) {
    m_owedValue.reset();
  }
  return std::nullopt;
}

Oracle::Failure Oracle::RunLines(const Step& run, const RunSeen& seen) {
  auto failure = [](const std::string& check, const std::string& detail) {
    return std::make_optional(std::make_pair(check, detail));
  };
  auto said = [&](const char* text) { return Said(seen.output, text); };
  for (const std::string& line : Lines(seen.output)) {
    // Every file a line says it kept is there.
    if (StartsWith(line, kKeptFile)) {
      // Takes the path up to the first ", ": a line beginning "kept      /s.before-install, "
      // gives /s.before-install. Without a comma the length is huge and substr takes the rest of
      // the line.
      const std::string path = line.substr(10, line.find(", ") - 10);
      if (seen.names.count(path) == 0) {
        return failure("printed", "a line names " + path + ", which is not there: " + line);
      }
    }
  }
  // exit < 0: the run was ended and is not run again (an uninstall that had removed its record).
  if (run.kind == Step::kInstall) {
    if (seen.exit > 0) return failure("install", "the install exits " + std::to_string(seen.exit));
    return std::nullopt;
  }
  if (seen.exit < 0) return std::nullopt;
  for (const char* bad : {"left      ", "lost      ", "FAILED"}) {
    if (said(bad)) return failure("printed", "the uninstall says \"" + std::string(bad) + "…\"");
  }
  if (seen.output.find("no copy") != std::string::npos) {
    return failure("printed", "the uninstall says a copy is missing");
  }
  const bool changed = said(kChangedFile) || said(kChangedValue);
  // The status has to agree with the lines both ways: 1 when a line says a change of the user's
  // was kept, 0 when none does.
  if (seen.exit != (changed ? 1 : 0)) {
    return failure("exit status", "exit " + std::to_string(seen.exit) + " where the lines say " +
                                      std::to_string(changed ? 1 : 0));
  }
  return std::nullopt;
}

// Tells one act on one path and moves the account past it, so it must be called in the order the
// acts came. A null act means the run made none on this path.
Oracle::Failure Oracle::PathAct(bool file, const Step& run, const RunSeen& seen,
                                const RunSeen::Act* act, bool last) {
  const char product = run.product;
  // Read and cleared at once, so only the first run told after the user's act answers for it.
  const char userAct = std::exchange(file ? m_fileAct : m_valueAct, 0);
  char& lastRun = file ? m_lastFileRun : m_lastValueRun;
  if (run.kind == Step::kInstall) {
    const Content over = act != nullptr ? act->before : std::nullopt;
    if (file) {
      // Has to come before the product's state is set below, because it asks whether the product
      // was installed already.
      Replaces(run, over);
    } else if (!Holders() && m_valueBy == 'U' && over && !m_owedValue) {
      // Only the value found when no product holds the path becomes owed, and one already owed is
      // not overwritten by a later install.
      m_owedValue = over;
      m_valueNamed = false;
    }
    if (!file) m_valueBy = product;
    m_states[product] = State::kInstalled;
    lastRun = product;
    return std::nullopt;
  }
  // (A run ended and run again may have said it before it was ended.)
  const bool afterOwn = std::exchange(lastRun, 0) == product;
  // The uninstall must speak up only when its own install was the last run on the path and the
  // user's last act since was an edit. After iA e uA it must; after iA iB e uA or iA e d uA this
  // check asks nothing.
  const bool unsaid = run.kill == 0 && afterOwn && userAct == (file ? 'e' : 'v') &&
                      !Said(seen.output, file ? kChangedFile : kChangedValue);
  m_states[product] = State::kNone;
  auto failure = [](const std::string& detail) {
    return std::make_optional(std::make_pair(std::string("changed"), detail));
  };
  if (file) {
    // (The user's deletion of a product's file is no change; of the user's own, it is.)
    auto usersChange = [&](const Content& held) {
      return held ? !IsProductBytes(*held) : m_deletedUsers;
    };
    // Noted at every act, for a run ended and run again may have printed its line about a state
    // that a later act no longer shows.
    if (act != nullptr && usersChange(act->after)) m_fileChangedOnce[product] = true;
    if (!last || seen.exit < 0) return std::nullopt;
    for (const Content& held : seen.keptChanged) {
      // Judges the content the file had when the line was printed, not the one at the end of the
      // step, as the other run may have written since.
      if (!usersChange(held) && !(run.kill > 0 && m_fileChangedOnce[product])) {
        return failure("the file is kept as the user's change, but it holds " + Shown(held));
      }
    }
    if (unsaid) {
      return failure("the user edited the file after the install of " + std::string(1, product) +
                     ", and the uninstall does not say so");
    }
    return std::nullopt;
  }
  // Kept before the branches below give the value its new writer: whether the uninstall was right
  // to keep it depends on whose it was before.
  const char by = m_valueBy;
  if (act == nullptr) return std::nullopt;
  const Content& value = act->after;
  // True only for another product's letter; 'U', '*' and 0 are not among the products.
  const bool another =
      by != product && std::count(std::begin(kProducts), std::end(kProducts), by) != 0;
  if (value && value == act->before && another) {
    // Another product's write stays, even one whose text is the user's: it is not the user's.
  } else if (!value) {
    m_valueBy = 0;
  } else if (value == m_owedValue || (!IsProductText(*value) && !Written(false, *value, product))) {
    // (A text another product installed wrote is taken for that product's, though the user's may
    // be the same.)
    m_valueBy = 'U';
  } else {
    m_valueBy = '*';  // a product's, told apart by its text alone
  }
  const bool usersValue = by == 'U' || (by == 0 && m_deletedUsersValue);
  // The user's value counts as kept only if the uninstall left it just as it found it; a deletion
  // by the user counts the same way, with nothing before and nothing after.
  const bool keptChanged = usersValue && value == act->before;
  if (keptChanged) m_valueChangedOnce[product] = true;
  if (!last || seen.exit < 0) return std::nullopt;
  if (Said(seen.output, kChangedValue) && !keptChanged &&
      !(run.kill > 0 && m_valueChangedOnce[product])) {
    return failure("the value is kept as the user's change, but it holds " + Shown(value));
  }
  if (unsaid) {
    return failure("the user set the value after the install of " + std::string(1, product) +
                   ", and the uninstall does not say so");
  }
  return std::nullopt;
}

// An empty path or a product's bytes leave nothing owed.
void Oracle::Replaces(const Step& run, const Content& over) {
  if (!over || IsProductBytes(*over)) return;
  const bool again = m_states[run.product] == State::kInstalled;
  // The flag picks the name CheckPieces expects beside the file: in iA e iA the edit is owed as
  // .before-reinstall, in iA e iB as .before-install. The same content replaced again takes the
  // kind of the latest install.
  m_owed[*over] = again;
  m_everOwed[*over] = again;
  // A record made anew after the one before was removed by hand, ended before it noted
  // anything: its run again cannot tell the earlier record's writes from its own, and
  // may call what it replaces an edit a reinstall replaced.
  // So may another run that came between a note and the write of an install ended there.
  if ((m_states[run.product] == State::kGone && run.kill > 0) || m_installEnded) {
    m_eitherKind.insert(*over);
  } else {
    // This time the kind is certain, so a doubt left by an earlier install over the same content
    // is dropped.
    m_eitherKind.erase(*over);
  }
}

}  // namespace ledgertest
