/*
 * Turns a text script of pointer, keyboard and host commands into checked records, then replays
 * them from a thread of its own. The reader rejects a bad line before anything plays, so the
 * player can index a command's numbers without checking them again. Gestures go to the X server
 * over a connection the playing thread opens for itself, while "shot", "chord" and "sounding" are
 * handed to the host's callback. The first error stops the replay and is kept for Finish, which
 * must be called after Start to learn it.
 */
#include "tools/vsthost/editor_script.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/xdrive/connection.h"

namespace vsthost {

namespace {

// When text is set, the rest of the line becomes the command's text and the two number limits are
// not consulted.
struct Verb {
  const char* name;
  size_t minNumbers;
  size_t maxNumbers;
  bool text;
};

// A name added here also needs a branch in ScriptPlayer::Play: without one the command passes the
// reader and then does nothing. The minimum must cover each number that branch reads
// unconditionally.
const Verb kVerbs[] = {
    {"wait", 1, 1, false},     {"move", 2, 2, false},  {"press", 0, 1, false},
    {"release", 0, 1, false},  {"click", 2, 2, false}, {"rclick", 2, 2, false},
    {"dclick", 2, 2, false},   {"drag", 4, 5, false},  {"type", 0, 0, true},
    {"key", 0, 0, true},       {"focus", 0, 0, true},  {"shot", 0, 0, true},
    {"screen", 0, 0, true},    {"wheel", 3, 3, false}, {"chord", 0, 0, false},
    {"sounding", 0, 0, false},
};
// X's wheel buttons: away from the user, toward the user.
constexpr int32_t kWheelUp = 4;
constexpr int32_t kWheelDown = 5;

// The keysym of a key name (with its repeat count after it), or 0.
uint32_t NamedKey(const std::string& name) {
  struct Named {
    const char* name;
    uint32_t keysym;
  };
  static const Named kNamed[] = {{"Return", 0xff0d},    {"Escape", 0xff1b}, {"Tab", 0xff09},
                                 {"BackSpace", 0xff08}, {"Up", 0xff52},     {"Down", 0xff54},
                                 {"Left", 0xff51},      {"Right", 0xff53}};
  for (const Named& named : kNamed) {
    if (name == named.name) return named.keysym;
  }
  return 0;
}

// The user's hands on the display: a connection with XTEST and the keyboard map; false with
// the reason when either is missing.
bool OpenHands(xdrive::Connection& hands, std::string* error) {
  if (!hands.IsOpen()) {
    *error = "no display";
  } else if (!hands.HasXTest()) {
    *error = "the X server has no XTEST extension";
  } else if (!hands.HasKeyboardMap()) {
    *error = "no keyboard map";
  } else {
    return true;
  }
  return false;
}

void Pause(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Commands are appended as their lines pass, so after a failure the vector still holds those read
// before the bad line.
bool ReadEditorScript(const std::string& path, std::vector<ScriptCommand>* commands,
                      std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the script " + path;
    return false;
  }
  std::string line;
  int32_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::istringstream words(line.substr(start));
    ScriptCommand command;
    command.line = number;
    words >> command.verb;
    const Verb* verb = nullptr;
    for (const Verb& known : kVerbs) {
      if (command.verb == known.name) verb = &known;
    }
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (verb == nullptr) {
      *error = where + "unknown command \"" + command.verb + "\"";
      return false;
    }
    if (verb->text) {
      // Blanks before the text are skipped, but trailing ones stay part of it, which matters for a
      // window title or a file name.
      std::getline(words >> std::ws, command.text);
      if (command.text.empty()) {
        *error = where + command.verb + " needs a text";
        return false;
      }
      if (command.verb == "key") {
        std::istringstream key(command.text);
        std::string name;
        int32_t repeat = 1;
        key >> name;
        // A failed extraction stores 0 in repeat, so the default has to be set again: "key Up"
        // gives 1, "key Up 3" gives 3.
        if (!(key >> repeat)) repeat = 1;
        if (NamedKey(name) == 0 || repeat < 1 || repeat > 1000) {
          *error = where + "unknown key \"" + command.text + "\"";
          return false;
        }
        command.text = name;
        command.numbers = {repeat};
      }
    } else {
      std::string word;
      while (words >> word) {
        char* end = nullptr;
        const long value = std::strtol(word.c_str(), &end, 10);
        // A number too long for strtol comes back as the limit of long, so the range test rejects
        // it too.
        if (*end != '\0' || value < -100000 || value > 100000) {
          *error = where;
          error->append("\"").append(word).append("\" is not a number");
          return false;
        }
        command.numbers.push_back(static_cast<int32_t>(value));
      }
      if (command.numbers.size() < verb->minNumbers || command.numbers.size() > verb->maxNumbers) {
        *error = where + command.verb + " takes " + std::to_string(verb->minNumbers) + " to " +
                 std::to_string(verb->maxNumbers) + " numbers";
        return false;
      }
    }
    commands->push_back(std::move(command));
  }
  return true;
}

ScriptPlayer::ScriptPlayer(std::vector<ScriptCommand> commands, HostRequest host)
    : m_commands(std::move(commands)), m_host(std::move(host)) {}

// Destroying a thread that is still joinable would terminate the process. Nothing cancels the
// script, so this waits until it has played out.
ScriptPlayer::~ScriptPlayer() {
  if (m_thread.joinable()) m_thread.join();
}

// The probe connection reports a missing display or extension to the caller at once, and closes
// before the thread opens its own.
bool ScriptPlayer::Start(std::string* error) {
  {
    xdrive::Connection probe;
    if (!OpenHands(probe, error)) return false;
  }
  m_thread = std::thread([this] { Play(); });
  return true;
}

// The join comes before m_error is read because the string has no lock: the player's thread must
// have finished writing it.
bool ScriptPlayer::Finish(std::string* error) {
  if (m_thread.joinable()) m_thread.join();
  if (!m_error.empty()) *error = m_error;
  return m_error.empty();
}

void ScriptPlayer::Play() {
  xdrive::Connection hands;
  std::string error;
  if (!OpenHands(hands, &error)) {
    m_error = error;
    // Set on failure as well, since a host that loops until IsDone would otherwise never stop.
    m_done = true;
    return;
  }
  // Only records the message; the check at the end of the loop body is what ends the script.
  const auto fail = [this](const ScriptCommand& command, const std::string& what) {
    m_error = "script line " + std::to_string(command.line) + ": " + what;
  };
  for (const ScriptCommand& command : m_commands) {
    const std::vector<int32_t>& n = command.numbers;
    const std::string& verb = command.verb;
    if (verb == "wait") {
      Pause(n[0]);
    } else if (verb == "move") {
      hands.MoveTo(n[0], n[1]);
    } else if (verb == "press" || verb == "release") {
      hands.Button(n.empty() ? 1 : n[0], verb == "press");
    } else if (verb == "click" || verb == "rclick" || verb == "dclick") {
      const int32_t button = verb == "rclick" ? 3 : 1;
      hands.MoveTo(n[0], n[1]);
      Pause(30);
      // For "dclick" the second press follows the first after about 60 ms: 20 held down and 40
      // released.
      for (int32_t i = 0; i < (verb == "dclick" ? 2 : 1); ++i) {
        hands.Button(button, true);
        Pause(20);
        hands.Button(button, false);
        Pause(40);
      }
    } else if (verb == "drag") {
      // At least one step, so the division below never has a zero divisor.
      const int32_t steps = n.size() > 4 ? std::max(n[4], 1) : 10;
      hands.MoveTo(n[0], n[1]);
      Pause(30);
      hands.Button(1, true);
      Pause(30);
      for (int32_t i = 1; i <= steps; ++i) {
        // Each point is computed from the start rather than from the previous one, so rounding
        // does not add up and the last step lands exactly on the end. From 0 to 25 in 10 steps, x
        // runs 2, 5, 7, 10 and so on to 25.
        hands.MoveTo(n[0] + (n[2] - n[0]) * i / steps, n[1] + (n[3] - n[1]) * i / steps);
        Pause(15);
      }
      hands.Button(1, false);
    } else if (verb == "type") {
      for (char c : command.text) {
        if (!hands.Type(static_cast<uint8_t>(c))) {
          fail(command, std::string("no key types '") + c + "'");
          // Leaves just the character loop; the characters before this one have already been
          // typed.
          break;
        }
        Pause(10);
      }
    } else if (verb == "key") {
      for (int32_t i = 0; i < n[0]; ++i) {
        hands.Type(NamedKey(command.text));
        Pause(10);
      }
    } else if (verb == "focus") {
      const xcb_window_t window = hands.WaitForWindow(command.text, std::chrono::seconds(5));
      xdrive::Rect bounds;
      // The window can vanish between being found and being measured, so both results are tested.
      if (window == 0 || !hands.Bounds(window, &bounds)) {
        fail(command, "no window \"" + command.text + "\"");
      } else {
        hands.MoveTo(bounds.x + bounds.width / 2, bounds.y + bounds.height / 2);
        hands.SetFocus(window);
        Pause(50);
      }
    } else if (verb == "screen") {
      if (!hands.Grab(hands.Root()).SavePng(command.text))
        fail(command, "cannot save " + command.text);
    } else if (verb == "wheel") {
      hands.MoveTo(n[0], n[1]);
      Pause(30);
      // X reports a wheel notch as a press and release of a button, so -3 becomes three clicks of
      // button 5. Counts beyond 100 are cut to 100.
      for (int32_t i = 0; i < std::min(std::abs(n[2]), 100); ++i) {
        const int32_t button = n[2] > 0 ? kWheelUp : kWheelDown;
        hands.Button(button, true);
        hands.Button(button, false);
        Pause(40);
      }
    } else if (verb == "shot") {
      // Calling an empty std::function would throw, so a player without a host fails the command
      // instead. The call holds this thread until the host answers.
      if (!m_host || !m_host(verb, command.text)) fail(command, "cannot save " + command.text);
    } else if (verb == "chord") {
      if (!m_host || !m_host(verb, {})) fail(command, "the host did not strike the chord");
    } else if (verb == "sounding") {
      if (!m_host || !m_host(verb, {})) fail(command, "the host's last blocks were silent");
    }
    if (!m_error.empty()) break;
  }
  // Stored last, after any message is in m_error, so a host that sees it set can call Finish with
  // little waiting.
  m_done = true;
}

}  // namespace vsthost
