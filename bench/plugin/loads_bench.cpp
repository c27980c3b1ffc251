// What loads of chunks cost the host's other threads, measured as a host calls the plug-in: the
// plug-in file loaded with dlopen, every call through its AEffect entry. The editor is open on
// a window of a private X server and idled every 10 ms on a window thread (its pictures grabbed
// every 50 ms), a host thread asks for a value's text every millisecond (effGetParamDisplay),
// and the audio thread renders a held chord (struck again after each load, which starts every
// voice anew): back to back, as an offline bounce does, then in real time. One thread sets 50
// factory-preset chunks, each twice: first alone, every other thread parked after blocks of the
// chord (the uncontended load, whose time bounds its hold of the engine), then 20 ms later with
// the others running.
//
// Printed per run: the loads' times alone and with the others (median, longest), the longest
// wait for a value's text, the blocks that came back silent while a load ran beside the blocks
// that fall within the same load alone (back to back: its time over the time of a silent
// block; in real time: its time over the block's period, plus one), and the editor's idles and
// new pictures. Exit status 1 when a figure is past its bound: setChunk 10 ms at the median and
// 100 ms at the longest, a value's text 100 ms, at the median more silent blocks than fall
// within the same load alone, an editor that showed no new picture.
//
//   plugin_loads_bench [PLUGIN]   (the plug-in built beside this program by default)
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/vsthost/vst_host.h"
#include "tools/xdrive/connection.h"
#include "tools/xdrive/xvfb.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr float kRate = 44100.0f;
constexpr int32_t kFrames = 256;
constexpr int32_t kLoads = 50;
constexpr auto kBetweenLoads = std::chrono::milliseconds(20);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Longest(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 50 chunks: the factory presets of the plug-in's data folder, in turn.
std::vector<std::string> Chunks(const fs::path& plugin) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(plugin.parent_path() / "Velmorin" / "Presets")) {
    if (entry.path().extension() == ".preset") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> chunks;
  for (int32_t k = 0; k < kLoads && !files.empty(); ++k) {
    chunks.push_back(ReadFile(files[static_cast<size_t>(k) % files.size()]));
  }
  return chunks;
}

bool SetChunk(vsthost::VstHost& host, std::string& chunk) {
  return host.Dispatch(vst::effSetChunk, 1, static_cast<intptr_t>(chunk.size()), chunk.data()) == 1;
}

// The host's window for the editor, on its own connection.
class HostWindow {
 public:
  bool Create(int32_t width, int32_t height) {
    if (!m_display.IsOpen()) return false;
    xcb_connection_t* conn = m_display.Get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    m_window = xcb_generate_id(conn);
    const uint32_t values[] = {screen->black_pixel};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0,
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    xcb_map_window(conn, m_window);
    m_display.Sync();
    return true;
  }
  ~HostWindow() {
    if (m_window != 0) {
      xcb_destroy_window(m_display.Get(), m_window);
      m_display.Sync();
    }
  }
  xcb_window_t Window() const { return m_window; }

 private:
  xdrive::Connection m_display;
  xcb_window_t m_window = 0;
};

struct Figures {
  std::vector<double> alone;  // each chunk's setChunk with every other thread parked, ms
  std::vector<double> loads;  // each chunk's setChunk with the others running, ms
  double longestText = 0.0;   // the longest effGetParamDisplay, ms
  int64_t texts = 0;
  int64_t blocks = 0;
  int64_t silent = 0;                 // silent blocks that started while a load ran
  std::vector<double> silentInLoads;  // of them, those of each load
  double silentBlockMs = 0.0;         // the mean time of those blocks
  int64_t idles = 0;
  double longestIdle = 0.0;  // ms
  int64_t pictures = 0;      // new pictures of the editor's window
};

// Threads that park while `quiet` is raised, so that a load runs alone: each calls Check at
// the top of its loop.
class Quiet {
 public:
  explicit Quiet(int32_t threads) : m_threads(threads) {}
  void Check() {
    if (!m_quiet.load()) return;
    ++m_parked;
    while (m_quiet.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    --m_parked;
  }
  // Raises it and waits until every thread is parked.
  void Begin() {
    m_quiet = true;
    while (m_parked.load() < m_threads) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  void End() { m_quiet = false; }

 private:
  const int32_t m_threads;
  std::atomic<bool> m_quiet{false};
  std::atomic<int32_t> m_parked{0};
};

// One run: the audio thread back to back or in real time, the texts and the editor, and the
// loads: each chunk set first with the other threads parked (after blocks of the chord, so that
// the load rebuilds the voices as it does while playing), then again while they run.
Figures Run(vsthost::VstHost& host, std::vector<std::string>& chunks, bool backToBack,
            xcb_window_t parent) {
  Figures figures;
  std::atomic<bool> stop{false};
  std::atomic<bool> loadsDone{false};
  std::atomic<int64_t> loaded{0};  // loads of either kind
  std::atomic<int64_t> contended{0};
  std::atomic<bool> loading{false};
  Quiet quiet(parent != 0 ? 3 : 2);

  std::thread window;
  std::thread watcher;
  if (parent != 0) {
    window = std::thread([&] {
      while (!stop.load()) {
        quiet.Check();
        const auto start = Clock::now();
        host.Dispatch(vst::effEditIdle);
        figures.longestIdle = std::max(figures.longestIdle, Ms(Clock::now() - start));
        ++figures.idles;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    watcher = std::thread([&] {
      xdrive::Connection display;
      std::vector<uint32_t> last;
      while (!stop.load() && display.IsOpen()) {
        xdrive::Image picture = display.Grab(parent);
        if (!picture.IsEmpty() && picture.pixels != last) {
          if (!last.empty()) ++figures.pictures;
          last.swap(picture.pixels);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  std::thread texts([&] {
    char text[64];
    for (int32_t k = 0; !stop.load(); ++k) {
      quiet.Check();
      const auto start = Clock::now();
      std::memset(text, 0, sizeof text);
      host.Dispatch(vst::effGetParamDisplay, k % std::max(host.Effect()->numParams, 1), 0, text);
      figures.longestText = std::max(figures.longestText, Ms(Clock::now() - start));
      ++figures.texts;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread loader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (std::string& chunk : chunks) {
      quiet.Begin();
      auto start = Clock::now();
      if (!SetChunk(host, chunk)) std::fprintf(stderr, "a chunk was refused\n");
      figures.alone.push_back(Ms(Clock::now() - start));
      ++loaded;
      quiet.End();
      std::this_thread::sleep_for(kBetweenLoads);
      loading = true;
      start = Clock::now();
      if (!SetChunk(host, chunk)) std::fprintf(stderr, "a chunk was refused\n");
      figures.loads.push_back(Ms(Clock::now() - start));
      loading = false;
      ++contended;
      ++loaded;
      std::this_thread::sleep_for(kBetweenLoads);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    loadsDone = true;
  });

  // The audio thread: this one.
  std::vector<float> left(kFrames), right(kFrames);
  float* outputs[] = {left.data(), right.data()};
  const vsthost::MidiEvent chord[] = {{0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x90, 67, 100}};
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(kFrames) / kRate));
  int64_t struck = -1;
  figures.silentInLoads.assign(chunks.size(), 0.0);
  double silentMs = 0.0;
  for (auto due = Clock::now(); !loadsDone.load(); due += period) {
    quiet.Check();
    // The chord again after each load, which starts every voice anew.
    if (const int64_t done = loaded.load(); done != struck) {
      host.SendEvents(chord, 3);
      struck = done;
    }
    const bool during = loading.load();
    const int64_t load = contended.load();
    const auto start = Clock::now();
    host.ProcessReplacing(nullptr, outputs, kFrames);
    const auto took = Clock::now() - start;
    ++figures.blocks;
    const bool silent = std::all_of(left.begin(), left.end(), [](float x) { return x == 0.0f; }) &&
                        std::all_of(right.begin(), right.end(), [](float x) { return x == 0.0f; });
    if (silent && during && load < static_cast<int64_t>(chunks.size())) {
      silentMs += Ms(took);
      ++figures.silent;
      figures.silentInLoads[static_cast<size_t>(load)] += 1.0;
    }
    if (backToBack) {
      due = Clock::now();
    } else {
      std::this_thread::sleep_until(due = std::max(due, Clock::now()));
    }
  }
  figures.silentBlockMs = figures.silent > 0 ? silentMs / static_cast<double>(figures.silent) : 0.0;
  stop = true;
  loader.join();
  texts.join();
  if (window.joinable()) window.join();
  if (watcher.joinable()) watcher.join();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string plugin = argc > 1 ? argv[1] : VELMORIN_PLUGIN;
  xdrive::Xvfb server;
  const bool display = server.Start();
  if (!display) std::fprintf(stderr, "no X server: the editor is not opened\n");

  std::string error;
  std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(plugin, &error);
  if (!host) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  host->Start(kRate, kFrames);
  std::vector<std::string> chunks = Chunks(plugin);
  if (chunks.empty()) {
    std::fprintf(stderr, "no factory presets beside %s\n", plugin.c_str());
    return 2;
  }

  std::unique_ptr<HostWindow> window;
  xcb_window_t parent = 0;
  if (display) {
    vst::ERect* rect = nullptr;
    host->Dispatch(vst::effEditGetRect, 0, 0, &rect);
    window = std::make_unique<HostWindow>();
    if (rect != nullptr && window->Create(rect->right - rect->left, rect->bottom - rect->top) &&
        host->Dispatch(vst::effEditOpen, 0, 0,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(window->Window()))) == 1) {
      parent = window->Window();
      // The first idles paint the whole editor (under its hold of the state): before the runs.
      for (int32_t i = 0; i < 5; ++i) {
        host->Dispatch(vst::effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else {
      std::fprintf(stderr, "the editor did not open\n");
    }
  }

  bool within = true;
  for (const bool backToBack : {true, false}) {
    const Figures f = Run(*host, chunks, backToBack, parent);
    // The blocks that fall within a time: back to back, as many as silent blocks take; in real
    // time, the periods it spans and one more, for the block it starts in.
    const auto fit = [&](double ms) {
      if (!backToBack) return std::ceil(ms / (1000.0 * kFrames / kRate)) + 1.0;
      return f.silentBlockMs > 0.0 ? ms / f.silentBlockMs : 0.0;
    };
    // Per chunk, its silent blocks over the blocks that fall within its load alone.
    std::vector<double> shares;
    for (size_t k = 0; k < f.alone.size() && k < f.silentInLoads.size(); ++k) {
      shares.push_back(f.silentInLoads[k] / std::max(fit(f.alone[k]), 1.0));
    }
    std::printf(
        "%s: %lld blocks\n  setChunk alone: median %.2f ms, longest %.2f ms; with the "
        "other threads: median %.2f ms, longest %.2f ms\n",
        backToBack ? "back to back" : "real time", static_cast<long long>(f.blocks),
        Median(f.alone), Longest(f.alone), Median(f.loads), Longest(f.loads));
    std::printf("  effGetParamDisplay: longest %.2f ms (%lld asked)\n", f.longestText,
                static_cast<long long>(f.texts));
    std::printf(
        "  silent blocks while loads ran: %lld; a load's median %.0f, most %.0f; within "
        "a load alone: median %.0f, most %.0f",
        static_cast<long long>(f.silent), Median(f.silentInLoads), Longest(f.silentInLoads),
        fit(Median(f.alone)), fit(Longest(f.alone)));
    if (backToBack) std::printf(" (a silent block takes %.5f ms)", f.silentBlockMs);
    std::printf("\n  a load's silent blocks over those within it alone: median %.2f, most %.2f\n",
                Median(shares), Longest(shares));
    std::printf("  editor: %lld idles, longest %.2f ms, %lld new pictures\n",
                static_cast<long long>(f.idles), f.longestIdle, static_cast<long long>(f.pictures));
    within = within && Median(f.loads) <= 10.0 && Longest(f.loads) <= 100.0 &&
             f.longestText <= 100.0 && Median(shares) <= 1.0 && (parent == 0 || f.pictures > 0);
  }
  if (parent != 0) host->Dispatch(vst::effEditClose);
  window.reset();
  host->Close();
  std::printf("%s\n", within ? "within the bounds" : "PAST A BOUND");
  return within ? 0 : 1;
}
