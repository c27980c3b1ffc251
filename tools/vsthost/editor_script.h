// Scripted gestures in the editor's window. A player on a thread of its own plays pointer and
// key input through the X server's XTEST extension on a connection of its own, as a user's
// hands would, while the host's thread keeps rendering blocks and idling the editor (and a
// modal dialog of the plug-in pumps its own window). Coordinates are the host window's, which
// stands at the screen's origin.
//
// One command a line; blank lines and lines starting with '#' are skipped:
//   wait MS                 the host runs on for MS milliseconds
//   move X Y                the pointer moves to X, Y
//   press [B] / release [B] button B (1 when left out) goes down or up
//   click X Y / rclick X Y / dclick X Y
//   drag X0 Y0 X1 Y1 [N]    press at the first point, N moves (10 by default) to the second,
//                           release there
//   type TEXT               types the rest of the line (printable ASCII)
//   key NAME [N]            Return, Escape, Tab, BackSpace, Up, Down, Left or Right, N times
//   focus TITLE             waits up to 5 s for a top-level window of that title, puts the
//                           pointer on its middle and gives it the keyboard
//   wheel X Y N             the pointer moves to X, Y and the wheel turns N notches (away
//                           from the user when N is positive, toward the user when negative)
//   shot FILE               the host saves its window (the editor) as a PNG
//   screen FILE             the whole screen, dialogs included, as a PNG
//   chord                   the host strikes its chord again (its notes off, then on)
//   sounding                fails unless the host's last blocks were audible
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vsthost {

struct ScriptCommand {
  int32_t line = 0;
  std::string verb;
  std::vector<int32_t> numbers;
  std::string text;  // the rest of the line after the verb
};

// Reads and checks the script; false with a message naming the line.
bool ReadEditorScript(const std::string& path, std::vector<ScriptCommand>* commands,
                      std::string* error);

class ScriptPlayer {
 public:
  // What the script asks of the host ("shot" with the file, "chord", "sounding"): runs on the
  // player's thread and answers once the host has done it, true when it could.
  using HostRequest = std::function<bool(const std::string& verb, const std::string& text)>;
  ScriptPlayer(std::vector<ScriptCommand> commands, HostRequest host);
  ~ScriptPlayer();
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;

  // Starts playing; false with a message when there is no display or no XTEST.
  bool Start(std::string* error);
  bool IsDone() const { return m_done.load(); }
  // Waits for the end; false with the message of the command that failed.
  bool Finish(std::string* error);

 private:
  void Play();

  std::vector<ScriptCommand> m_commands;
  HostRequest m_host;
  std::thread m_thread;
  std::atomic<bool> m_done{false};
  std::string m_error;
};

}  // namespace vsthost
