#include "installer/ledger/shared_path_sequences.h"

#include <algorithm>
#include <random>

namespace ledgertest {

namespace {

// Picks from the generator's own numbers, so that a seed gives the same sequence with any
// standard library.
struct Random {
  std::mt19937 engine;
  int Pick(int count) { return static_cast<int>(engine() % static_cast<uint32_t>(count)); }
  bool Chance(int percent) { return Pick(100) < percent; }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Shown(const Content& content) { return content ? "\"" + *content + "\"" : "nothing"; }

}  // namespace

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
  }
  return kill > 0 ? text + "!" + std::to_string(kill) : text;
}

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
         "!N ended at point N and run again)";
}

Sequence Generate(uint32_t seed) {
  Random random{std::mt19937(seed)};
  Sequence sequence;
  sequence.seed = seed;
  sequence.userFile = random.Chance(70);
  sequence.userValue = random.Chance(70);
  // Each product's own bytes, or those of a product before it.
  sequence.bytes['A'] = "A's s.txt";
  sequence.bytes['B'] = random.Chance(35) ? sequence.bytes['A'] : "B's s.txt";
  const int c = random.Pick(3);
  sequence.bytes['C'] = c == 0 ? "C's s.txt" : c == 1 ? sequence.bytes['A'] : sequence.bytes['B'];
  const char* texts[] = {"/opt/A/vst", "/opt/B/vst", "/opt/same/vst"};
  for (const char p : kProducts) {
    sequence.texts[p] =
        sequence.userValue && random.Chance(15) ? kUsersValue : texts[random.Pick(3)];
  }
  enum class State { kNone, kInstalled, kGone, kUnplugged };
  std::map<char, State> states = {{'A', State::kNone}, {'B', State::kNone}, {'C', State::kNone}};
  int edits = 0;
  const size_t length = 6 + static_cast<size_t>(random.Pick(11));
  for (int attempt = 0; sequence.steps.size() < length && attempt < 1000; ++attempt) {
    const char product = kProducts[random.Pick(3)];
    State& state = states[product];
    const int kind = random.Pick(100);
    Step step{Step::kInstall, product, 0, ""};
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
      step.kill = random.Chance(50) ? 1 + random.Pick(6) : 1 + random.Pick(24);
    }
    sequence.steps.push_back(step);
  }
  return sequence;
}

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
      token.resize(bang);
    }
    if (token.size() > 1) step.product = token[1];
    switch (token[0]) {
      case 'i':
        step.kind = Step::kInstall;
        break;
      case 'u':
        step.kind = Step::kUninstall;
        break;
      case 'e':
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
  const std::map<char, std::string> same = {
      {'A', "A's s.txt"}, {'B', "A's s.txt"}, {'C', "A's s.txt"}};
  const std::map<char, std::string> texts = {
      {'A', "/opt/A/vst"}, {'B', "/opt/B/vst"}, {'C', "/opt/same/vst"}};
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

bool Oracle::Holders() const {
  return std::any_of(m_states.begin(), m_states.end(), [](const auto& state) {
    return state.second == State::kInstalled || state.second == State::kUnplugged;
  });
}

void Oracle::Before(const Step& step, const World& world) {
  m_before = world;
  const bool anyGone = std::any_of(m_states.begin(), m_states.end(),
                                   [](const auto& state) { return state.second == State::kGone; });
  switch (step.kind) {
    case Step::kInstall: {
      const bool again = m_states[step.product] == State::kInstalled;
      if (world.file && !IsProductBytes(*world.file)) {
        m_owed[*world.file] = again;
        m_everOwed[*world.file] = again;
        // A record made anew after the one before was removed by hand, ended before it noted
        // anything: its run again cannot tell the earlier record's writes from its own, and
        // may call what it replaces an edit a reinstall replaced.
        if (m_states[step.product] == State::kGone && step.kill > 0) {
          m_eitherKind.insert(*world.file);
        } else {
          m_eitherKind.erase(*world.file);
        }
      }
      if (!Holders() && m_valueBy == 'U' && world.value && !m_owedValue) {
        m_owedValue = world.value;
        m_valueNamed = false;
      }
      // Undone right after, a first install puts back what is there now, unless what is there
      // is nobody's (a record removed by hand wrote it). (A reinstall's uninstall undoes every
      // write of the product.)
      m_pending = Undoable{step.product, !anyGone && !again, !anyGone && !again, world};
      break;
    }
    case Step::kEdit:
    case Step::kDelete:
      if (world.file) {
        m_owed.erase(*world.file);  // in place: what the user does with it is the user's
        m_fileAct = step.kind == Step::kEdit ? 'e' : 'd';
        if (step.kind == Step::kDelete) m_deletedUsers = !IsProductBytes(*world.file);
      } else if (step.kind == Step::kEdit) {
        m_fileAct = 'e';
      }
      break;
    case Step::kSetValue:
    case Step::kDeleteValue:
      if (step.kind == Step::kDeleteValue && !world.value) break;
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
      break;
  }
}

std::optional<std::pair<std::string, std::string>> Oracle::CheckPieces(const World& world) const {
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
    const auto owed = m_everOwed.find(content);
    if (owed == m_everOwed.end()) {
      return failure("kept beside", "s.txt" + name + " holds \"" + content +
                                        "\", which is no piece of the user's content");
    }
    auto named = [&](const std::string& base) {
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
  auto written = [&](bool file, const std::string& content) {
    return std::any_of(m_states.begin(), m_states.end(), [&](const auto& state) {
      const std::string& own = (file ? m_sequence.bytes : m_sequence.texts).at(state.first);
      return state.second != State::kNone && own == content;
    });
  };
  if (world.file && IsProductBytes(*world.file) && !written(true, *world.file)) {
    return failure("product's bytes", "the file holds " + Shown(world.file) +
                                          ", which no product installed or removed by hand wrote");
  }
  if (world.value && IsProductText(*world.value) && !written(false, *world.value)) {
    return failure("product's text", "the value holds " + Shown(world.value) +
                                         ", which no product installed or removed by hand wrote");
  }
  if (!Holders() && m_owedValue && world.value != m_owedValue && !m_valueNamed &&
      world.ledger.find(*m_owedValue) == std::string::npos) {
    return failure("user's value", "no product holds the value, which holds " + Shown(world.value) +
                                       ", and no line or ledger names the user's " +
                                       Shown(m_owedValue));
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> Oracle::After(const Step& step,
                                                                 const World& world, int exit,
                                                                 const std::string& output) {
  auto failure = [](const std::string& check, const std::string& detail) {
    return std::make_optional(std::make_pair(check, detail));
  };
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
  const char product = step.product;
  const std::vector<std::string> lines = Lines(output);
  auto said = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return StartsWith(line, text); });
  };
  for (const std::string& line : lines) {
    // Every file a line says it kept is there.
    if (StartsWith(line, "kept      /")) {
      const std::string path = line.substr(10, line.find(", ") - 10);
      if (world.names.count(path) == 0) {
        return failure("printed", "a line names " + path + ", which is not there: " + line);
      }
    }
  }
  // exit < 0: the run was ended and is not run again (an uninstall that had removed its record).
  if (step.kind == Step::kInstall) {
    if (exit > 0) return failure("install", "the install exits " + std::to_string(exit));
    if (world.file != m_sequence.bytes.at(product) || world.value != m_sequence.texts.at(product)) {
      return failure("install", "the file holds " + Shown(world.file) + " and the value " +
                                    Shown(world.value) + " after the install of " + product);
    }
    m_states[product] = State::kInstalled;
    m_valueBy = product;
    m_pending->product = product;
    m_undoable = m_pending;
  } else if (exit >= 0) {
    for (const char* bad : {"left      ", "lost      ", "FAILED"}) {
      if (said(bad)) return failure("printed", "the uninstall says \"" + std::string(bad) + "…\"");
    }
    if (output.find("no copy") != std::string::npos) {
      return failure("printed", "the uninstall says a copy is missing");
    }
    const bool changedFile = said("kept, changed since the install [File]");
    const bool changedValue = said("kept, changed since the install [Registry]");
    const int expected = changedFile || changedValue ? 1 : 0;
    if (exit != expected) {
      return failure("exit status", "exit " + std::to_string(exit) + " where the lines say " +
                                        std::to_string(expected));
    }
    // (The user's deletion of a product's file is no change; of the user's own, it is.)
    if (changedFile && (world.file ? IsProductBytes(*world.file) : !m_deletedUsers)) {
      return failure("changed",
                     "the file is kept as the user's change, but it holds " + Shown(world.file));
    }
    const bool usersValue = m_valueBy == 'U' || (m_valueBy == 0 && m_deletedUsersValue);
    if (changedValue && (!usersValue || world.value != m_before.value)) {
      return failure("changed",
                     "the value is kept as the user's change, but it holds " + Shown(world.value));
    }
    // (A run ended and run again may have said it before it was ended.)
    if (step.kill == 0 && m_lastRun == product && m_fileAct == 'e' && !changedFile) {
      return failure("changed", "the user edited the file after the install of " +
                                    std::string(1, product) +
                                    ", and the uninstall does not say so");
    }
    if (step.kill == 0 && m_lastRun == product && m_valueAct == 'v' && !changedValue) {
      return failure("changed", "the user set the value after the install of " +
                                    std::string(1, product) +
                                    ", and the uninstall does not say so");
    }
    if (undoable && undoable->product == product) {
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
  }
  if (step.kind == Step::kUninstall) {
    m_states[product] = State::kNone;
    if (!world.value) {
      m_valueBy = 0;
    } else if (world.value == m_owedValue || !IsProductText(*world.value)) {
      m_valueBy = 'U';
    } else {
      m_valueBy = '*';  // a product's, told apart by its text alone
    }
  }
  // (A run ended and run again may have named it before it was ended.)
  if (m_owedValue && (output.find("\"" + *m_owedValue + "\"") != std::string::npos ||
                      (step.kind == Step::kUninstall && step.kill > 0))) {
    m_valueNamed = true;
  }
  m_lastRun = step.kind == Step::kInstall ? product : 0;
  m_fileAct = 0;
  m_valueAct = 0;
  if (auto failed = CheckPieces(world)) return failed;
  // Once no product holds the value, the user's is in place or named: it is owed no more.
  if (!Holders() && m_owedValue && (world.value == m_owedValue || m_valueNamed)) {
    m_owedValue.reset();
  }
  return std::nullopt;
}

}  // namespace ledgertest
