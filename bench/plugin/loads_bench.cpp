// What loads of chunks cost the host's other threads, measured as a host calls the plug-in: the
// plug-in file loaded with dlopen, every call through its AEffect entry. First each of 50
// factory-preset chunks is set with nothing else running, a few blocks of a chord played
// before each on the same thread (the uncontended load, whose time bounds its hold of the
// engine). Then, with the editor open on a window of a private X server
// and idled every 10 ms on a window thread (its pictures grabbed every 50 ms), a host thread
// asking for a value's text every millisecond (effGetParamDisplay) and one thread setting the
// 50 chunks 20 ms apart, the audio thread renders a held chord (struck again after each load,
// which starts every voice anew): back to back, as an offline bounce does, and in real time.
//
// Printed per run: each load's time (median, longest), the longest wait for a value's text, the
// blocks that came back silent while a load ran (all, and most for one load) beside the blocks
// that fall within one uncontended load's time (back to back: that time over the time of a
// silent block; in real time: that time over the block's period, plus one), and the editor's
// idles and new pictures. Exit status 1 when a figure is past its bound: setChunk 10 ms at the
// median and 100 ms at the longest, a value's text 100 ms, a load's silent blocks more than
// fall within one uncontended load's time, an editor that showed no new picture.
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
  std::vector<double> loads;  // each setChunk, ms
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

// One run: the audio thread back to back or in real time, the loads, the texts and the editor.
Figures Run(vsthost::VstHost& host, std::vector<std::string>& chunks, bool backToBack,
            xcb_window_t parent) {
  Figures figures;
  std::atomic<bool> stop{false};
  std::atomic<bool> loadsDone{false};
  std::atomic<int64_t> loaded{0};
  std::atomic<bool> loading{false};

  std::thread window;
  std::thread watcher;
  if (parent != 0) {
    window = std::thread([&] {
      while (!stop.load()) {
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
      loading = true;
      const auto start = Clock::now();
      if (!SetChunk(host, chunk)) std::fprintf(stderr, "a chunk was refused\n");
      figures.loads.push_back(Ms(Clock::now() - start));
      loading = false;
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
  int64_t silentAll = 0;
  for (auto due = Clock::now(); !loadsDone.load(); due += period) {
    const int64_t done = loaded.load();
    if (done != struck) {
      host.SendEvents(chord, 3);
      struck = done;
    }
    const bool during = loading.load();
    const auto start = Clock::now();
    host.ProcessReplacing(nullptr, outputs, kFrames);
    const auto took = Clock::now() - start;
    ++figures.blocks;
    const bool silent = std::all_of(left.begin(), left.end(), [](float x) { return x == 0.0f; }) &&
                        std::all_of(right.begin(), right.end(), [](float x) { return x == 0.0f; });
    if (silent && during && done < static_cast<int64_t>(chunks.size())) {
      silentMs += Ms(took);
      ++silentAll;
      ++figures.silent;
      figures.silentInLoads[static_cast<size_t>(done)] += 1.0;
    }
    if (!backToBack) std::this_thread::sleep_until(due = std::max(due, Clock::now()));
  }
  figures.silentBlockMs = silentAll > 0 ? silentMs / static_cast<double>(silentAll) : 0.0;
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

  // Uncontended: nothing else runs. The chord plays a few blocks on this thread before each
  // load, as it does while a host plays: a load after blocks rebuilds the voices (one before
  // any block finds them as the last one left them, and rebuilds nothing).
  std::vector<double> alone;
  std::vector<float> left(kFrames), right(kFrames);
  float* outputs[] = {left.data(), right.data()};
  const vsthost::MidiEvent chord[] = {{0, 0x90, 60, 100}, {0, 0x90, 64, 100}, {0, 0x90, 67, 100}};
  for (std::string& chunk : chunks) {
    host->SendEvents(chord, 3);
    for (int32_t b = 0; b < 4; ++b) host->ProcessReplacing(nullptr, outputs, kFrames);
    const auto start = Clock::now();
    SetChunk(*host, chunk);
    alone.push_back(Ms(Clock::now() - start));
  }
  const double hold = Median(alone);
  std::printf("uncontended: %zu loads, median %.2f ms, longest %.2f ms\n", alone.size(), hold,
              Longest(alone));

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
    } else {
      std::fprintf(stderr, "the editor did not open\n");
    }
  }

  bool within = true;
  for (const bool backToBack : {true, false}) {
    const Figures f = Run(*host, chunks, backToBack, parent);
    // The blocks that fall within a time: back to back, as many as silent blocks take; in real
    // time, the periods it spans, and one more for a block it starts in.
    const auto fit = [&](double ms) {
      if (!backToBack) return std::ceil(ms / (1000.0 * kFrames / kRate)) + 1.0;
      return f.silentBlockMs > 0.0 ? ms / f.silentBlockMs : 0.0;
    };
    std::printf(
        "%s: %lld blocks; setChunk median %.2f ms, longest %.2f ms; effGetParamDisplay "
        "longest %.2f ms (%lld asked)\n",
        backToBack ? "back to back" : "real time", static_cast<long long>(f.blocks),
        Median(f.loads), Longest(f.loads), f.longestText, static_cast<long long>(f.texts));
    std::printf(
        "  silent blocks while loads ran: %lld, a load's median %.0f, most %.0f; within "
        "an uncontended load's median %.2f ms: %.0f, longest %.2f ms: %.0f",
        static_cast<long long>(f.silent), Median(f.silentInLoads), Longest(f.silentInLoads), hold,
        fit(hold), Longest(alone), fit(Longest(alone)));
    if (backToBack) std::printf(" (a silent block takes %.4f ms)", f.silentBlockMs);
    std::printf("\n  editor: %lld idles, longest %.2f ms, %lld new pictures\n",
                static_cast<long long>(f.idles), f.longestIdle, static_cast<long long>(f.pictures));
    within = within && Median(f.loads) <= 10.0 && Longest(f.loads) <= 100.0 &&
             f.longestText <= 100.0 && Median(f.silentInLoads) <= fit(hold) &&
             Longest(f.silentInLoads) <= fit(Longest(alone)) && (parent == 0 || f.pictures > 0);
  }
  if (parent != 0) host->Dispatch(vst::effEditClose);
  window.reset();
  host->Close();
  std::printf("%s\n", within ? "within the bounds" : "PAST A BOUND");
  return within ? 0 : 1;
}
