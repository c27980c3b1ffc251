// The sample-library install's decode rate against the front end alone: the real-size
// generated kit content installed with every piece and file chosen, and the same streams
// decoded by the front end one after another in this process. Both report the decoded bytes
// a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/job/kit_piece_model.h"
#include "installer/ploven/frontend/frontend.h"
#include "installer/script/parser.h"
#include "installer/script/ploven_copy.h"
#include "tools/kitgen/kitgen.h"

namespace {

namespace fs = std::filesystem;

// The content, made once per run in a folder of the system's temporary folder.
struct Content {
  // mkdtemp replaces the X's in pattern with a unique ending and returns null on failure. Then
  // root stays empty and ok false, without trying to write the kit. The stream paths are collected
  // once here, so that the decode loop need not search folders.
  Content() {
    char pattern[] = "/tmp/velmorin_kit_bench_XXXXXX";
    const char* made = mkdtemp(pattern);
    root = made != nullptr ? made : "";
    ok = made != nullptr && kitgen::WriteKitContent(root + "/Content", kitgen::RealShape());
    for (const auto& entry : fs::recursive_directory_iterator(root + "/Content")) {
      if (entry.path().extension() == ".ploven") streams.push_back(entry.path().string());
    }
  }
  ~Content() {
    std::error_code error;
    // The error_code overload reports a failed removal without throwing, which matters in a
    // destructor.
    fs::remove_all(root, error);
  }
  std::string root;
  bool ok = false;
  std::vector<std::string> streams;
};

// The content is made on the first call and shared by both benchmarks, whichever runs first. It is
// removed when the process ends.
Content& TheContent() {
  static Content content;
  return content;
}

// Adds up the sizes of the .wav files on disk, headers included. The decode benchmark also counts
// file sizes, so the two rates compare.
uint64_t WaveBytes(const std::string& folder) {
  uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".wav") bytes += entry.file_size();
  }
  return bytes;
}

// Times Execute on an empty target folder in each pass. The parser and the piece model are built
// once and serve all passes.
void BM_KitInstall(benchmark::State& state) {
  Content& content = TheContent();
  if (!content.ok) {
    state.SkipWithError("the kit content could not be generated");
    return;
  }
  const std::string target = content.root + "/Install";
  CInstallScriptParser parser;
  parser.AddVariable("WEXEL", target.c_str());
  KitPieceModel model(
      VFoundation::VString(("WEXEL,1," + content.root + "/Content,Pieces,[{100:All:all}]").c_str()),
      &parser);
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Emptying the target keeps files of an earlier pass from being met by the copy or counted
    // again by WaveBytes.
    fs::remove_all(target);
    fs::create_directories(target);
    CPlovenCopyDirectoryInstruction copy(
        VFoundation::VString((content.root + "/Content," + target).c_str()));
    copy.SetHost(&model);
    state.ResumeTiming();
    if (!copy.Execute()) state.SkipWithError("the install failed");
    state.PauseTiming();
    bytes += WaveBytes(target);
    state.ResumeTiming();
  }
  // bytes is the total over all passes, as the library divides it by the total time; UseRealTime
  // makes that wall-clock time.
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_KitInstall)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decodes the streams one by one through the front end's command-line entry, called as a function
// in this process.
void BM_FrontEndDecode(benchmark::State& state) {
  Content& content = TheContent();
  if (!content.ok) {
    state.SkipWithError("the kit content could not be generated");
    return;
  }
  const std::string output = content.root + "/decoded.wav";
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& stream : content.streams) {
      // The first text fills the place of the program name. All streams share one output file, so
      // --force is there to let each decode replace the last one's result.
      std::vector<std::string> texts = {
          " ", "--decode", "--totally-silent", "--force", "--output-name=" + output, stream};
      std::vector<char*> argv;
      // argv points into the strings of texts, so texts must stay alive and unresized until the
      // call returns.
      for (std::string& text : texts) argv.push_back(text.data());
      // The closing null is not counted: argc is 6 while argv has 7 entries, as for a main
      // function.
      argv.push_back(nullptr);
      if (ploven::FrontEndMain(static_cast<int>(texts.size()), argv.data()) != 0) {
        state.SkipWithError("a decode failed");
      }
      state.PauseTiming();
      // The size is read after each decode, before the next stream overwrites the file, and with
      // the clock stopped.
      bytes += fs::file_size(output);
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_FrontEndDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
