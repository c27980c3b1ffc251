// installer-drive: runs the sample install through the installer window as a user would, on
// an X display (a private Xvfb with --xvfb): the splash screen, the welcome page, the licence
// page (ticked), the install page and the completion page, each saved as a PNG, with clicks
// sent through XTest. Before it the same script is installed headless into the same scratch
// root and uninstalled; the wizard's tree must equal that install's byte for byte (the install
// log apart from its date line), and its uninstall record must undo it.
//
// With --failing it runs instead an install whose instruction fails (its source file is
// missing) through the window and saves its completion page, which must report the failure
// with the count of failures the headless install of the same script prints.
//
//   installer-drive [--xvfb] INSTALL_PROGRAM UNINSTALL_PROGRAM EXAMPLE_FOLDER WORK_FOLDER
//   installer-drive [--xvfb] --failing INSTALL_PROGRAM WORK_FOLDER
//
// Prints each screenshot's path; exits 0 when everything held, 1 otherwise.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/xdrive/connection.h"
#include "tools/xdrive/xvfb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "VelmorinSample Installer";
// The window's points the user clicks (window coordinates).
constexpr int kNextX = 473;
constexpr int kCancelX = 553;
constexpr int kButtonY = 379;
constexpr int kAgreeX = 130 + 45 + 80;
constexpr int kAgreeY = 336;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file below the root by its relative path, with its bytes; folders as "(folder)".
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const fs::path& root) {
  Tree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    tree[relative] = entry.is_directory() ? "(folder)" : ReadAll(entry.path());
  }
  return tree;
}

// An install log without what differs between two runs: its date line and the framework's
// statistics that the program appends at its exit.
std::string ComparableLog(const std::string& text) {
  std::string rest = text.substr(text.find('\n') + 1);
  const size_t statistics = rest.find("Framework statistics at exit:");
  return statistics == std::string::npos ? rest : rest.substr(0, statistics);
}

struct Child {
  pid_t pid = -1;
  fs::path out;
};

Child Start(const std::vector<std::string>& words, const fs::path& folder, const fs::path& output) {
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  argv.reserve(copy.size() + 1);
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  Child child;
  child.out = output;
  child.pid = fork();
  if (child.pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    alarm(120);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// The exit status, or -1 when the program did not end normally within the time.
int Wait(Child& child, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    int status = 0;
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) {
      child.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  child.pid = -1;
  return -1;
}

// A scratch root as the sample install expects it: a desktop folder and a registry that
// holds another value.
void PrepareRoot(const fs::path& root) {
  fs::remove_all(root);
  fs::create_directories(root / "home" / "Desktop");
  fs::create_directories(root / "home" / ".config" / "Tevrand");
  std::ofstream(root / "home" / ".config" / "Tevrand" / "registry.xml")
      << "<?xml version=\"1.0\" ?>\n<registry>\n    <key path=\"Software\\Other\">\n"
         "        <value name=\"Kept\" data=\"yes\" />\n    </key>\n</registry>\n";
}

// Waits until the install log is closed: its table has its third rule line (the head's two
// and the closing one), at most `seconds`.
bool WaitForClosedLog(const fs::path& path, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    std::istringstream text(ReadAll(path));
    int rules = 0;
    for (std::string line; std::getline(text, line);) rules += line.rfind("+---------+", 0) == 0;
    if (rules >= 3) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

int g_failures = 0;

bool Fail(const std::string& what) {
  std::fprintf(stderr, "installer-drive: %s\n", what.c_str());
  ++g_failures;
  return false;
}

bool Check(bool ok, const std::string& what) { return ok || Fail(what); }

// Saves what the screen shows of the window as a PNG; answers the count of distinct colours
// in it (a blank window has one).
size_t Shot(xdrive::Connection& display, xcb_window_t window, const fs::path& path) {
  const xdrive::Image image = display.Grab(window);
  if (!image.SavePng(path.string())) {
    Fail("cannot save " + path.string());
    return 0;
  }
  std::printf("screenshot: %s\n", path.c_str());
  return image.Colours();
}

bool Drive(const char* install, const char* uninstall, const fs::path& example,
           const fs::path& work) {
  xdrive::Connection display;
  if (!display.IsOpen()) return Fail("no X display");
  const fs::path shots = work / "shots";
  const fs::path root = work / "root";
  fs::create_directories(shots);
  PrepareRoot(root);
  const Tree before = Snapshot(root);
  const fs::path logs = root / "opt" / "Velmorin Sample" / "Logs";
  const fs::path log = logs / "VelmorinSample_installLog.log";
  const fs::path record = logs / "VelmorinSample_uninstaller.tus";
  const std::string logKey = fs::relative(log, root).string();
  const std::string rootText = root.string();
  auto output = [&](const char* name) { return ReadAll(work / name); };

  // The headless install, for comparison, then its uninstall.
  Child headless = Start({install, "--headless", "--root", rootText, "InstallScript.tis"}, example,
                         work / "headless.out");
  if (Wait(headless, 60) != 0)
    return Fail("the headless install failed:\n" + output("headless.out"));
  Tree expected = Snapshot(root);
  if (!expected.count(logKey)) return Fail("the headless install wrote no log");
  const std::string expectedLog = ComparableLog(expected.at(logKey));
  Child undo = Start({uninstall, "--root", rootText, record.string()}, work,
                     work / "uninstall-headless.out");
  if (Wait(undo, 60) != 0 || Snapshot(root) != before) {
    return Fail("the headless install's uninstall failed:\n" + output("uninstall-headless.out"));
  }

  // The wizard, driven with clicks.
  Child wizard =
      Start({install, "--root", rootText, "InstallScript.tis"}, example, work / "wizard.out");
  const xcb_window_t splash = display.WaitForWindow("SplashScreen", std::chrono::seconds(20));
  if (splash == 0) return Fail("no splash screen:\n" + output("wizard.out"));
  Check(display.FindWindow(kTitle) == 0, "the window shows beside the splash screen");
  Settle();
  Check(Shot(display, splash, shots / "01-splash.png") > 10, "a blank splash screen");
  display.Click(splash, 100, 100);
  const xcb_window_t window = display.WaitForWindow(kTitle, std::chrono::seconds(10));
  if (window == 0) return Fail("no installer window after the splash:\n" + output("wizard.out"));
  Check(display.WaitGone(splash, std::chrono::seconds(5)), "the splash screen stays");
  // The window carries the icon the build lays out beside the program (32 by 32, drawn).
  const std::vector<uint32_t> icon = display.Property32(window, "_NET_WM_ICON");
  Check(icon.size() == 2 + 32 * 32 && icon[0] == 32 && icon[1] == 32,
        "the installer window has no 32 by 32 icon (" + std::to_string(icon.size()) + " values)");
  Check(icon.size() > 2 && std::set<uint32_t>(icon.begin() + 2, icon.end()).size() > 3,
        "the installer window's icon is blank");
  Settle();
  Check(Shot(display, window, shots / "02-welcome.png") > 10, "a blank welcome page");
  display.Click(window, kNextX, kButtonY);
  Settle();
  Check(Shot(display, window, shots / "03-licence.png") > 10, "a blank licence page");
  display.Click(window, kAgreeX, kAgreeY);
  Settle();
  Check(Shot(display, window, shots / "04-licence-agreed.png") > 10, "a blank licence page");
  display.Click(window, kNextX, kButtonY);  // "Install"
  Settle();
  Check(Shot(display, window, shots / "05-install.png") > 10, "a blank install page");
  if (!WaitForClosedLog(log, 30)) return Fail("the install did not end:\n" + output("wizard.out"));
  Settle();
  Check(Shot(display, window, shots / "06-complete.png") > 10, "a blank completion page");
  display.Click(window, kCancelX, kButtonY);  // "Done"
  if (Wait(wizard, 20) != 0) return Fail("the wizard did not end with 0:\n" + output("wizard.out"));

  // The same tree as the headless install's, byte for byte; the log differs only in its date.
  Tree installed = Snapshot(root);
  if (!installed.count(logKey)) return Fail("the wizard wrote no log");
  Check(ComparableLog(installed.at(logKey)) == expectedLog,
        "the install logs differ beyond their dates");
  installed.erase(logKey);
  expected.erase(logKey);
  for (const auto& [path, bytes] : expected) {
    if (!installed.count(path)) {
      Fail("the wizard did not install " + path);
    } else if (installed.at(path) != bytes) {
      Fail("the wizard installed another " + path);
    }
  }
  for (const auto& entry : installed) {
    if (!expected.count(entry.first)) Fail("the wizard also installed " + entry.first);
  }
  Child remove =
      Start({uninstall, "--root", rootText, record.string()}, work, work / "uninstall-wizard.out");
  Check(Wait(remove, 60) == 0, "the wizard's uninstall failed:\n" + output("uninstall-wizard.out"));
  Check(Snapshot(root) == before, "the uninstall left something of the wizard's install");
  return g_failures == 0;
}

// The failing install: a welcome page, the install page and the completion page; its one
// section copies a file that is not there.
constexpr const char* kFailingTitle = "VelmorinFailing Installer";
constexpr const char* kFailingScript =
    "{TevrandInstallSystem}\n{Variables}\nINSTALL_DIR,$PROGRAMFILES_FOLDER$/Velmorin Failing\n"
    "{GlobalSetup}\nAPPLICATION_NAME,VelmorinFailing\nAPPLICATION_LOGPATH,$INSTALL_DIR$/Logs\n"
    "{Pages}\nDocumentView,Welcome,An install that fails,Its source file is missing.\n"
    "InstallProcessView,LogView\nCompletionView,\n{PreRun}\n{MainInstall}\n"
    "{Section},1,Core,The missing file,Required\n"
    "CopyFile,payload/Missing.txt,$INSTALL_DIR$/Missing.txt\n";

// The "Installation finished with N failures" line of a headless run's output, or "".
std::string FailureLine(const std::string& output) {
  const size_t start = output.find("Installation finished with ");
  if (start == std::string::npos) return "";
  return output.substr(start, output.find(" failure", start) - start);
}

bool DriveFailing(const char* install, const fs::path& work) {
  xdrive::Connection display;
  if (!display.IsOpen()) return Fail("no X display");
  const fs::path shots = work / "shots";
  const fs::path root = work / "failing-root";
  const fs::path scripts = work / "failing";
  fs::create_directories(shots);
  fs::create_directories(scripts);
  std::ofstream(scripts / "InstallScript.tis") << kFailingScript;
  PrepareRoot(root);
  const fs::path log =
      root / "opt" / "Velmorin Failing" / "Logs" / "VelmorinFailing_installLog.log";
  auto output = [&](const char* name) { return ReadAll(work / name); };

  // The headless install of the script: exit status 1 and its count of failures.
  Child headless = Start({install, "--headless", "--root", root.string(), "InstallScript.tis"},
                         scripts, work / "failing-headless.out");
  const int headlessStatus = Wait(headless, 60);
  const std::string expected = FailureLine(output("failing-headless.out"));
  Check(headlessStatus == 1,
        "the failing headless install did not exit with 1:\n" + output("failing-headless.out"));
  if (expected.empty()) {
    return Fail("the failing headless install counted no failures:\n" +
                output("failing-headless.out"));
  }
  PrepareRoot(root);

  Child wizard = Start({install, "--root", root.string(), "InstallScript.tis"}, scripts,
                       work / "failing-wizard.out");
  const xcb_window_t window = display.WaitForWindow(kFailingTitle, std::chrono::seconds(20));
  if (window == 0) return Fail("no installer window:\n" + output("failing-wizard.out"));
  Settle();
  display.Click(window, kNextX, kButtonY);  // the welcome page's Next: the install
  if (!WaitForClosedLog(log, 30)) {
    return Fail("the failing install did not end:\n" + output("failing-wizard.out"));
  }
  Settle();
  const xdrive::Image page = display.Grab(window);
  const fs::path shot = shots / "07-failed-complete.png";
  if (!page.SavePng(shot.string())) return Fail("cannot save " + shot.string());
  std::printf("screenshot: %s\n", shot.c_str());
  // The completion page's two lines (the page's 10, 15 and 10, 43; 450 by 25 each) hold text.
  Check(page.Colours({130 + 10, 15, 450, 25}) > 3, "the completion page shows no result");
  Check(page.Colours({130 + 10, 43, 450, 25}) > 3, "the completion page shows no failure count");
  display.Click(window, kCancelX, kButtonY);  // "Done"
  Check(Wait(wizard, 20) == 0,
        "the failing wizard did not end with 0:\n" + output("failing-wizard.out"));
  // The wizard's log counts the failures the headless run reported.
  const std::string text = ReadAll(log);
  size_t rows = 0;
  for (const char* marker : {"| Failure |", "|Exception|"}) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
      ++rows;
    }
  }
  Check("Installation finished with " + std::to_string(rows) == expected,
        "the wizard's log counts " + std::to_string(rows) +
            " failures, the headless run: " + expected);
  return g_failures == 0;
}

constexpr const char* kUsage =
    "usage: installer-drive [--xvfb] INSTALL_PROGRAM UNINSTALL_PROGRAM EXAMPLE_FOLDER "
    "WORK_FOLDER\n"
    "       installer-drive [--xvfb] --failing INSTALL_PROGRAM WORK_FOLDER\n"
    "\n"
    "Installs the example's InstallScript.tis headless into WORK_FOLDER/root and uninstalls it,\n"
    "then runs the same install through the installer window on the X display, clicking\n"
    "through its pages and saving each as a PNG into WORK_FOLDER/shots; the two installs must\n"
    "give the same tree and the uninstall record must undo the windowed one.\n"
    "\n"
    "With --failing it runs an install whose source file is missing through the window\n"
    "instead and saves its completion page (WORK_FOLDER/shots/07-failed-complete.png), which\n"
    "must report the failures the headless install of the same script counts.\n"
    "\n"
    "  --xvfb     start a private X server (Xvfb) for the run instead of using DISPLAY\n"
    "  --failing  the failing install\n"
    "\n"
    "Exit status: 0 when everything held, 1 when something did not, 2 for a wrong command line.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  int first = 1;
  const bool ownServer = argc > first && std::strcmp(argv[first], "--xvfb") == 0;
  if (ownServer) ++first;
  const bool failing = argc > first && std::strcmp(argv[first], "--failing") == 0;
  if (failing) ++first;
  if (argc - first != (failing ? 2 : 4)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  xdrive::Xvfb server;
  if (ownServer && !server.Start()) {
    std::fprintf(stderr, "installer-drive: cannot start Xvfb\n");
    return 1;
  }
  if (failing) {
    const std::string install = fs::absolute(argv[first]).string();
    const bool ok = DriveFailing(install.c_str(), fs::absolute(argv[first + 1]));
    std::printf("%s\n", ok ? "installer-drive: the wizard reported the failed install"
                           : "installer-drive: FAILED");
    return ok ? 0 : 1;
  }
  // The programs run from the example's folder: their paths are made absolute first.
  const std::string install = fs::absolute(argv[first]).string();
  const std::string uninstall = fs::absolute(argv[first + 1]).string();
  const bool ok = Drive(install.c_str(), uninstall.c_str(), fs::absolute(argv[first + 2]),
                        fs::absolute(argv[first + 3]));
  std::printf("%s\n", ok ? "installer-drive: the wizard installed what the headless install does, "
                           "and its uninstall record undid it"
                         : "installer-drive: FAILED");
  return ok ? 0 : 1;
}
