// vsthost: drives a VST 2 plug-in as a host does, and opens its editor in a window of its own.
//
//   vsthost [--editor SECONDS] [--editor-shot FILE.png] [--editor-cycles N] [--no-notes]
//           [--destroy-parent-first] [--editor-script FILE] [--editor-wav FILE.wav]
//           [--print-parameter NAME]... [--print-preset] [--editor-offset X Y]
//           [--editor-period MS] PLUGIN.so
//
// The plug-in is loaded, started (44100 Hz, blocks of 512) and resumed. With --editor the
// host makes a top-level X window of the editor's size on a connection of its own, opens the
// editor in it (effEditOpen with the window's id) and for SECONDS renders blocks, plays a
// held chord (C E G from a quarter of the time on, unless --no-notes) and idles the editor
// every 10 ms (--editor-period: every MS ms); --editor-shot saves the window's pixels as a PNG just
// before the editor closes. --editor-cycles opens and closes the editor N times first (each open
// idled a few times) and then checks that no window of the editor is left in the host's window.
// Prints the load time, the editor's size, the time of getRect, from effEditOpen through its first
// idle (which paints the window), the memory the editor took, the processor time the thread
// spent inside the idle calls while the editor stood open (in all and per second open) and the
// cost of idle calls with nothing to do. --destroy-parent-first destroys the host's window before
// effEditClose, as a window manager closing the host's window does, and idles the editor on; exit
// status 0 on success, 1 on any failure.
//
// --editor-script plays the file's gestures in the editor's window (editor_script.h) from the
// editor's first idle on, with the chord held from the start; the editor stays open until the
// script has ended and SECONDS have passed. --editor-wav then renders one more second and
// writes it (32-bit float, stereo). --print-parameter prints the named parameter's value and
// text at the end, --print-preset the name, the voice and unison counts and the modulation
// slots' sources and scales in the instrument's preset chunk. --editor-offset asks the
// editor, through the instrument's vendor-specific call ('TVRD'), to stand at X, Y inside the
// host's window, which is made that much larger.
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/vsthost/editor_script.h"
#include "tools/vsthost/vst_host.h"
#include "tools/xdrive/connection.h"

namespace {

struct Options {
  double editorSeconds = -1.0;
  std::string shot;
  int32_t cycles = 0;
  bool notes = true;
  bool destroyParentFirst = false;
  std::string script;
  std::string wav;
  std::vector<std::string> printParameters;
  bool printPreset = false;
  // Where the host asks the editor to stand inside its window (its vendor-specific call).
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  // The host's pause between two blocks (each followed by an idle call) while the editor is open.
  int32_t periodMs = 10;
  std::string plugin;
};

int Usage(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "vsthost: %s\n", message);
  std::fprintf(stderr,
               "usage: vsthost [--editor SECONDS] [--editor-shot FILE.png] [--editor-cycles N] "
               "[--no-notes] [--destroy-parent-first] [--editor-script FILE] "
               "[--editor-wav FILE.wav] [--print-parameter NAME]... [--print-preset] "
               "[--editor-offset X Y] [--editor-period MS] PLUGIN.so\n");
  return 1;
}

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--editor" && hasValue) {
      char* end = nullptr;
      options->editorSeconds = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(options->editorSeconds >= 0.0 && options->editorSeconds <= 3600.0)) {
        return false;
      }
    } else if (arg == "--editor-shot" && hasValue) {
      options->shot = argv[++i];
    } else if (arg == "--editor-cycles" && hasValue) {
      char* end = nullptr;
      const long cycles = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || cycles < 0 || cycles > 10000) return false;
      options->cycles = static_cast<int32_t>(cycles);
    } else if (arg == "--no-notes") {
      options->notes = false;
    } else if (arg == "--destroy-parent-first") {
      options->destroyParentFirst = true;
    } else if (arg == "--editor-script" && hasValue) {
      options->script = argv[++i];
    } else if (arg == "--editor-wav" && hasValue) {
      options->wav = argv[++i];
    } else if (arg == "--print-parameter" && hasValue) {
      options->printParameters.emplace_back(argv[++i]);
    } else if (arg == "--print-preset") {
      options->printPreset = true;
    } else if (arg == "--editor-offset" && i + 2 < argc) {
      char* endX = nullptr;
      char* endY = nullptr;
      options->offsetX = static_cast<int32_t>(std::strtol(argv[++i], &endX, 10));
      options->offsetY = static_cast<int32_t>(std::strtol(argv[++i], &endY, 10));
      if (*endX != '\0' || *endY != '\0' || options->offsetX < 0 || options->offsetX > 1000 ||
          options->offsetY < 0 || options->offsetY > 1000) {
        return false;
      }
    } else if (arg == "--editor-period" && hasValue) {
      char* end = nullptr;
      const long period = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || period < 1 || period > 1000) return false;
      options->periodMs = static_cast<int32_t>(period);
    } else if (!arg.empty() && arg[0] != '-' && options->plugin.empty()) {
      options->plugin = arg;
    } else {
      return false;
    }
  }
  if ((!options->shot.empty() || !options->script.empty() || !options->wav.empty()) &&
      options->editorSeconds < 0.0) {
    options->editorSeconds = 1.0;
  }
  return !options->plugin.empty();
}

// The process's resident memory in kilobytes (0 when unknown).
long ResidentKb() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  long pages = 0;
  long resident = 0;
  const bool read = std::fscanf(file, "%ld %ld", &pages, &resident) == 2;
  std::fclose(file);
  return read ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The processor time of the process in milliseconds: on a busy machine the figures that
// matter, since the wall clock also counts the time other programs ran.
double ClockMs(clockid_t clock) {
  timespec now = {};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
double CpuMs() { return ClockMs(CLOCK_PROCESS_CPUTIME_ID); }

// The processor time of the calling thread in milliseconds: what a call costs, whatever other
// threads of the process and other programs do meanwhile.
double ThreadCpuMs() { return ClockMs(CLOCK_THREAD_CPUTIME_ID); }

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The host's side of X: its own connection and a top-level window the editor lives in.
class HostWindow {
 public:
  HostWindow() = default;
  ~HostWindow() {
    if (m_window != 0) xcb_destroy_window(m_display.Get(), m_window);
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  bool IsOpen() const { return m_display.IsOpen(); }
  xcb_window_t Window() const { return m_window; }

  bool Create(int32_t width, int32_t height) {
    xcb_connection_t* conn = m_display.Get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    m_width = width;
    m_height = height;
    m_window = xcb_generate_id(conn);
    const uint32_t values[] = {screen->black_pixel};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0,
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    const char title[] = "vsthost";
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    xcb_map_window(conn, m_window);
    Sync();
    return true;
  }

  // The window goes away under the editor (the editor's window with it).
  void Destroy() {
    xcb_destroy_window(m_display.Get(), m_window);
    m_window = 0;
    Sync();
  }

  void Sync() { m_display.Sync(); }

  // Drops whatever the server sent this connection (the host does not handle its window's
  // events here).
  void Drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_display.Get())) free(event);
  }

  // The number of windows in the host's window (the editor's child windows).
  int32_t ChildCount() {
    xcb_connection_t* conn = m_display.Get();
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(conn, xcb_query_tree(conn, m_window), nullptr);
    if (tree == nullptr) return -1;
    const int32_t count = xcb_query_tree_children_length(tree);
    free(tree);
    return count;
  }

  // The window's pixels (with the editor's window inside it) as a PNG.
  bool Save(const std::string& path) {
    Sync();
    return m_display.Grab(m_window, {0, 0, m_width, m_height}).SavePng(path);
  }

 private:
  xdrive::Connection m_display;
  xcb_window_t m_window = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
};

// Renders one block (its events first) and idles the editor.
class Session {
 public:
  explicit Session(vsthost::VstHost& host) : m_host(host) {
    for (auto& channel : m_buffers) channel.assign(kBlock, 0.0f);
  }
  static constexpr int32_t kBlock = 512;

  void Block(const std::vector<vsthost::MidiEvent>& events) {
    if (!events.empty()) m_host.SendEvents(events.data(), static_cast<int32_t>(events.size()));
    float* outputs[] = {m_buffers[0].data(), m_buffers[1].data()};
    m_host.ProcessReplacing(nullptr, outputs, kBlock);
    const double before = ThreadCpuMs();
    m_host.Dispatch(vst::effEditIdle);
    m_idleCpuMs += ThreadCpuMs() - before;
    ++m_idles;
  }
  const std::vector<float>& Output(int32_t channel) const { return m_buffers[channel]; }
  // The idle calls counted and their thread processor time since the last ResetIdleCost.
  void ResetIdleCost() {
    m_idleCpuMs = 0.0;
    m_idles = 0;
  }
  double IdleCpuMs() const { return m_idleCpuMs; }
  int32_t Idles() const { return m_idles; }

 private:
  vsthost::VstHost& m_host;
  double m_idleCpuMs = 0.0;
  int32_t m_idles = 0;
  std::vector<float> m_buffers[2];
};

bool EditorRect(vsthost::VstHost& host, int32_t* width, int32_t* height) {
  vst::ERect* rect = nullptr;
  if (host.Dispatch(vst::effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr) return false;
  *width = rect->right - rect->left;
  *height = rect->bottom - rect->top;
  return *width > 0 && *height > 0;
}

// What the script asks of the host (a shot, the chord struck again, whether it sounds),
// done on the host's thread between blocks.
class HostRequests {
 public:
  // The script's thread: waits until the host has done it (false after 10 s).
  bool Ask(const std::string& verb, const std::string& text) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_verb = verb;
    m_text = text;
    m_answered = false;
    return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_answered; }) &&
           m_done;
  }
  // The host's thread: `chord` strikes the chord again, `sounding` answers whether the last
  // blocks were audible.
  void Serve(HostWindow& window, const std::function<void()>& chord,
             const std::function<bool()>& sounding) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_verb.empty()) return;
    if (m_verb == "shot") {
      m_done = window.Save(m_text);
      if (m_done) std::printf("editor: saved %s\n", m_text.c_str());
    } else if (m_verb == "chord") {
      chord();
      m_done = true;
    } else {
      m_done = sounding();
      std::printf("editor: %s\n", m_done ? "sounding" : "silent");
    }
    m_verb.clear();
    m_answered = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_verb;
  std::string m_text;
  bool m_answered = false;
  bool m_done = false;
};

// Whether the blocks just rendered were audible: their loudest sample.
class Loudness {
 public:
  void Add(const std::vector<float>& left, const std::vector<float>& right) {
    float peak = 0.0f;
    for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
      peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    m_peaks[m_next] = peak;
    m_next = (m_next + 1) % kBlocks;
  }
  bool Audible() const {
    return *std::max_element(std::begin(m_peaks), std::end(m_peaks)) > kAudible;
  }

 private:
  static constexpr int32_t kBlocks = 4;  // about 46 ms at 44.1 kHz
  static constexpr float kAudible = 1.0e-3f;
  float m_peaks[kBlocks] = {};
  int32_t m_next = 0;
};

void PutLittle(std::string* out, uint32_t value, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Stereo 32-bit float samples as a WAV file.
bool WriteWav(const std::string& path, const std::vector<float>& left,
              const std::vector<float>& right, int32_t rate) {
  const uint32_t frames = static_cast<uint32_t>(std::min(left.size(), right.size()));
  std::string out = "RIFF";
  PutLittle(&out, 36 + frames * 8, 4);
  out += "WAVEfmt ";
  PutLittle(&out, 16, 4);
  PutLittle(&out, 3, 2);  // IEEE float
  PutLittle(&out, 2, 2);
  PutLittle(&out, static_cast<uint32_t>(rate), 4);
  PutLittle(&out, static_cast<uint32_t>(rate) * 8, 4);
  PutLittle(&out, 8, 2);
  PutLittle(&out, 32, 2);
  out += "data";
  PutLittle(&out, frames * 8, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    for (float sample : {left[i], right[i]}) {
      uint32_t bits = 0;
      std::memcpy(&bits, &sample, sizeof bits);
      PutLittle(&out, bits, 4);
    }
  }
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

void PrintParameters(vsthost::VstHost& host, const Options& options) {
  for (const std::string& name : options.printParameters) {
    bool found = false;
    for (int32_t i = 0; i < host.Effect()->numParams && !found; ++i) {
      if (host.DispatchString(vst::effGetParamName, i) != name) continue;
      found = true;
      std::printf("parameter %s: %.6f (%s)\n", name.c_str(), host.GetParameter(i),
                  host.DispatchString(vst::effGetParamDisplay, i).c_str());
    }
    if (!found) std::printf("parameter %s: none\n", name.c_str());
  }
  if (options.printPreset) {
    void* chunk = nullptr;
    const intptr_t size = host.Dispatch(vst::effGetChunk, 1, 0, &chunk);
    const std::string text =
        size > 0 && chunk != nullptr ? std::string(static_cast<const char*>(chunk), size) : "";
    const std::string tag = "<SynthPreset name=\"";
    const size_t at = text.find(tag);
    const size_t end = at == std::string::npos ? at : text.find('"', at + tag.size());
    std::printf("preset: %s\n", end == std::string::npos
                                    ? "none"
                                    : text.substr(at + tag.size(), end - at - tag.size()).c_str());
    // The counts and the modulation slots' sources and scales the chunk carries.
    const auto value = [&text](const std::string& name) {
      const std::string key = "name=\"" + name + "\" val=\"";
      const size_t from = text.find(key);
      const size_t to = from == std::string::npos ? from : text.find('"', from + key.size());
      return to == std::string::npos ? std::string("none")
                                     : text.substr(from + key.size(), to - from - key.size());
    };
    for (const char* count : {"VoiceCount", "UnisonCount"}) {
      std::printf("preset %s: %s\n", count, value(count).c_str());
    }
    for (const char* row : {"ModSource", "ModScale"}) {
      std::string slots;
      for (int32_t slot = 0; slot < 8; ++slot) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%02d", row, slot);
        slots += (slot == 0 ? "" : " ") + value(name);
      }
      std::printf("preset %ss: %s\n", row, slots.c_str());
    }
  }
}

int RunEditor(vsthost::VstHost& host, const Options& options) {
  if ((host.Effect()->flags & vst::kEffFlagsHasEditor) == 0) {
    std::fprintf(stderr, "vsthost: the plug-in has no editor\n");
    return 1;
  }
  int32_t width = 0;
  int32_t height = 0;
  const long before = ResidentKb();
  const auto asked = std::chrono::steady_clock::now();
  const double askedCpu = CpuMs();
  const bool sized = EditorRect(host, &width, &height);
  std::printf("editor: getRect %.2f ms (%.2f ms processor time)\n", Seconds(asked) * 1000.0,
              CpuMs() - askedCpu);
  if (!sized) {
    std::fprintf(stderr, "vsthost: the editor gives no size\n");
    return 1;
  }
  std::printf("editor: %d x %d\n", width, height);
  if (options.offsetX != 0 || options.offsetY != 0) {
    const int32_t selector = vst::FourCharCode('T', 'V', 'R', 'D');
    constexpr intptr_t kOffsetX = 0x4F666658;
    host.Dispatch(vst::effVendorSpecific, selector, kOffsetX, nullptr,
                  static_cast<float>(options.offsetX));
    host.Dispatch(vst::effVendorSpecific, selector, kOffsetX + 1, nullptr,
                  static_cast<float>(options.offsetY));
  }
  HostWindow window;
  if (!window.IsOpen() || !window.Create(width + options.offsetX, height + options.offsetY)) {
    std::fprintf(stderr, "vsthost: no display\n");
    return 1;
  }
  Session session(host);
  void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window.Window()));
  for (int32_t cycle = 0; cycle < options.cycles; ++cycle) {
    host.Dispatch(vst::effEditOpen, 0, 0, parent);
    for (int32_t i = 0; i < 3; ++i) session.Block({});
    host.Dispatch(vst::effEditClose);
    window.Drain();
  }
  if (options.cycles > 0) {
    window.Sync();
    const int32_t left = window.ChildCount();
    std::printf("editor cycles: %d, windows left: %d\n", options.cycles, left);
    if (left != 0) return 1;
  }

  const auto opened = std::chrono::steady_clock::now();
  const double openedCpu = CpuMs();
  if (host.Dispatch(vst::effEditOpen, 0, 0, parent) == 0) {
    std::fprintf(stderr, "vsthost: the editor did not open\n");
    return 1;
  }
  session.Block({});
  std::printf("editor: open to first idle %.1f ms (%.1f ms processor time)\n",
              Seconds(opened) * 1000.0, CpuMs() - openedCpu);
  std::printf("editor: memory %ld kB more than before getRect\n", ResidentKb() - before);
  std::vector<vsthost::ScriptCommand> commands;
  std::string error;
  if (!options.script.empty() && !vsthost::ReadEditorScript(options.script, &commands, &error)) {
    std::fprintf(stderr, "vsthost: %s\n", error.c_str());
    host.Dispatch(vst::effEditClose);
    return 1;
  }
  HostRequests requests;
  vsthost::ScriptPlayer player(std::move(commands),
                               [&requests](const std::string& verb, const std::string& text) {
                                 return requests.Ask(verb, text);
                               });
  const bool scripted = !options.script.empty();
  if (scripted && !player.Start(&error)) {
    std::fprintf(stderr, "vsthost: %s\n", error.c_str());
    host.Dispatch(vst::effEditClose);
    return 1;
  }
  session.ResetIdleCost();
  const auto start = std::chrono::steady_clock::now();
  bool chord = false;
  bool strikeAgain = false;
  Loudness loudness;
  const auto restrike = [&] { strikeAgain = true; };
  const auto sounding = [&] { return loudness.Audible(); };
  while (Seconds(start) < options.editorSeconds || (scripted && !player.IsDone())) {
    std::vector<vsthost::MidiEvent> events;
    const double chordAt = scripted ? 0.0 : options.editorSeconds * 0.25;
    if (options.notes && !chord && Seconds(start) >= chordAt) {
      chord = true;
      for (uint8_t key : {60, 64, 67}) events.push_back({0, 0x90, key, 100});
    }
    if (strikeAgain) {
      strikeAgain = false;
      chord = true;
      for (uint8_t key : {60, 64, 67}) events.push_back({0, 0x80, key, 0});
      for (uint8_t key : {60, 64, 67}) events.push_back({1, 0x90, key, 100});
    }
    session.Block(events);
    loudness.Add(session.Output(0), session.Output(1));
    window.Drain();
    requests.Serve(window, restrike, sounding);
    std::this_thread::sleep_for(std::chrono::milliseconds(options.periodMs));
  }
  const double openSeconds = Seconds(start);
  std::printf(
      "editor: %d idle calls in %.2f s open, %.3f ms processor time inside them "
      "(%.4f ms per second)\n",
      session.Idles(), openSeconds, session.IdleCpuMs(),
      openSeconds > 0.0 ? session.IdleCpuMs() / openSeconds : 0.0);
  if (scripted && !player.Finish(&error)) {
    std::fprintf(stderr, "vsthost: %s\n", error.c_str());
    host.Dispatch(vst::effEditClose);
    return 1;
  }
  if (!options.wav.empty()) {
    std::vector<float> left;
    std::vector<float> right;
    for (int32_t i = 0; i < (44100 + Session::kBlock - 1) / Session::kBlock; ++i) {
      session.Block({});
      left.insert(left.end(), session.Output(0).begin(), session.Output(0).end());
      right.insert(right.end(), session.Output(1).begin(), session.Output(1).end());
    }
    if (!WriteWav(options.wav, left, right, 44100)) {
      std::fprintf(stderr, "vsthost: cannot write %s\n", options.wav.c_str());
      host.Dispatch(vst::effEditClose);
      return 1;
    }
    std::printf("editor: recorded %s\n", options.wav.c_str());
  }
  PrintParameters(host, options);
  // Idle calls with nothing to do (no notes change, the displays stand still between ticks).
  double idleTotal = 0.0;
  double idleMax = 0.0;
  const int32_t idles = 200;
  for (int32_t i = 0; i < idles; ++i) {
    const auto idled = std::chrono::steady_clock::now();
    host.Dispatch(vst::effEditIdle);
    const double ms = Seconds(idled) * 1000.0;
    idleTotal += ms;
    idleMax = std::max(idleMax, ms);
  }
  std::printf("editor: idle %.4f ms mean, %.3f ms at most (%d calls)\n", idleTotal / idles, idleMax,
              idles);
  // A last round so that what the last idle posted is on the screen.
  for (int32_t i = 0; i < 3; ++i) session.Block({});
  int result = 0;
  if (!options.shot.empty()) {
    if (window.Save(options.shot)) {
      std::printf("editor: saved %s\n", options.shot.c_str());
    } else {
      std::fprintf(stderr, "vsthost: cannot save %s\n", options.shot.c_str());
      result = 1;
    }
  }
  if (chord) {
    std::vector<vsthost::MidiEvent> off;
    for (uint8_t key : {60, 64, 67}) off.push_back({0, 0x80, key, 0});
    session.Block(off);
  }
  if (options.destroyParentFirst) {
    window.Destroy();
    for (int32_t i = 0; i < 10; ++i) session.Block({});
    std::printf("editor: the host's window went first\n");
  }
  host.Dispatch(vst::effEditClose);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) return Usage(nullptr);
  std::string error;
  const auto loading = std::chrono::steady_clock::now();
  const double loadingCpu = CpuMs();
  std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(options.plugin, &error);
  if (host == nullptr) {
    std::fprintf(stderr, "vsthost: %s\n", error.c_str());
    return 1;
  }
  host->Dispatch(vst::effOpen);
  std::printf("load: %.2f ms (%.2f ms processor time; the file, its entry and the instrument)\n",
              Seconds(loading) * 1000.0, CpuMs() - loadingCpu);
  host->SetSampleRate(44100.0f);
  host->SetBlockSize(Session::kBlock);
  host->Resume();
  int result = 0;
  if (options.editorSeconds >= 0.0 || options.cycles > 0) result = RunEditor(*host, options);
  host->Suspend();
  host->Close();
  return result;
}
