// What the registry ledger costs an install: an install and its uninstall of N files copied
// over nothing and over N of the user's files (each replaced file is noted and kept, then put
// back), and the compaction of a ledger of installs that are all gone, by its lines, with the
// resident memory a process grows by while it reads and compacts it ("grown_kb").
//
// Everything happens in a sandbox (TEVRAND_ROOT) in the system's temporary folder ($TMPDIR, else
// /tmp).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/registry.h"
#include "app/registry_ledger.h"
#include "installer/job/headless_install.h"
#include "installer/job/uninstaller.h"
#include "installer/script/parser.h"

namespace {

namespace fs = std::filesystem;

// The sandbox, made once per run.
struct Sandbox {
  Sandbox() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary == '/' ? temporary : "/tmp") +
        "/velmorin_ledger_bench_XXXXXX";
    const char* made = mkdtemp(pattern.data());
    root = made != nullptr ? made : "";
    if (!root.empty()) setenv("TEVRAND_ROOT", root.c_str(), 1);
  }
  ~Sandbox() {
    std::error_code error;
    fs::remove_all(root, error);
  }
  std::string root;
};

Sandbox& TheSandbox() {
  static Sandbox sandbox;
  return sandbox;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void Reset(const std::string& root) {
  std::error_code error;
  fs::remove_all(root + "/opt", error);
  fs::remove_all(fs::path(VApplication::VRegistry::StorePath()).parent_path(), error);
}

void BM_InstallAndUninstallFiles(benchmark::State& state) {
  const std::string& root = TheSandbox().root;
  const auto files = static_cast<int>(state.range(0));
  const bool overUsersFiles = state.range(1) != 0;
  const std::string payload = root + "/payload" + std::to_string(files);
  if (!fs::exists(payload)) {
    fs::create_directories(payload);
    for (int i = 0; i < files; ++i) {
      WriteText(payload + "/f" + std::to_string(i), "the product's file " + std::to_string(i));
    }
  }
  const std::string folder = root + "/opt/Product/Files";
  const std::string script = "{TevrandInstallSystem}\n{Variables}\nINSTALL_DIR," + root +
                             "/opt/Product\n{GlobalSetup}\nAPPLICATION_NAME,Product\n"
                             "APPLICATION_LOGPATH,$INSTALL_DIR$/Logs\n{Pages}\n"
                             "DocumentView,readme.txt\n{MainInstall}\n"
                             "{Section},1,Core,d,Required\nCopyDirectory," +
                             payload + "," + folder + ",[recursive]\n";
  const std::string record = root + "/opt/Product/Logs/Product_uninstaller.tus";
  std::FILE* sink = std::fopen("/dev/null", "w");
  HeadlessInstallOptions options;
  options.progressPeriod = 1.0;
  for (auto _ : state) {
    state.PauseTiming();
    Reset(root);
    fs::create_directories(folder);
    if (overUsersFiles) {
      for (int i = 0; i < files; ++i) {
        WriteText(folder + "/f" + std::to_string(i), "the user's file " + std::to_string(i));
      }
    }
    CInstallScriptParser parser;
    if (!parser.ParseInstallScriptText(script)) state.SkipWithError("the script did not parse");
    state.ResumeTiming();
    if (RunHeadlessInstall(parser, options, sink) != 0) state.SkipWithError("the install failed");
    if (RunUninstall(record, "", sink) != 0) state.SkipWithError("the uninstall failed");
  }
  std::fclose(sink);
  Reset(root);
}
BENCHMARK(BM_InstallAndUninstallFiles)
    ->ArgNames({"files", "over_users"})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A ledger of `lines` lines: the write and the forget of installs whose records are gone (their
// folder is there, they are not).
void WriteGoneLedger(const std::string& root, int64_t lines) {
  const std::string ledger = VApplication::VRegistryLedger::LedgerPath();
  fs::create_directories(fs::path(ledger).parent_path());
  fs::create_directories(root + "/gone");
  std::ofstream out(ledger, std::ios::binary);
  out << "0\tledger\n";
  for (int64_t line = 1; line < lines; line += 2) {
    const std::string owner = root + "/gone/P" + std::to_string(line) + "_uninstaller.tus";
    out << line << "\twrite\tvalue\t" << owner
        << "\tSoftware\\Vst\tVstPluginsPath\t1\t/before\t/opt/P" << line << "\t\n";
    out << line + 1 << "\tforget\tvalue\t" << owner << "\tSoftware\\Vst\tVstPluginsPath\n";
  }
}

void BM_CompactLedgerOfGoneInstalls(benchmark::State& state) {
  const std::string& root = TheSandbox().root;
  const int64_t lines = state.range(0);
  int64_t grown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Reset(root);
    WriteGoneLedger(root, lines);
    state.ResumeTiming();
    // In a child process, so that its resident memory is the compaction's alone.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) state.SkipWithError("no pipe");
    const pid_t child = fork();
    if (child == 0) {
      struct rusage before {};
      getrusage(RUSAGE_SELF, &before);
      { const VApplication::VRegistryLedger ledger; }
      struct rusage after {};
      getrusage(RUSAGE_SELF, &after);
      const int64_t kilobytes = after.ru_maxrss - before.ru_maxrss;
      (void)!write(pipeEnds[1], &kilobytes, sizeof kilobytes);
      _exit(0);
    }
    close(pipeEnds[1]);
    int64_t kilobytes = 0;
    if (read(pipeEnds[0], &kilobytes, sizeof kilobytes) != sizeof kilobytes) {
      state.SkipWithError("the child reported nothing");
    }
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    grown = kilobytes;
    state.PauseTiming();
    if (fs::exists(VApplication::VRegistryLedger::LedgerPath())) {
      state.SkipWithError("the ledger of gone installs was not removed");
    }
    state.ResumeTiming();
  }
  state.counters["grown_kb"] = static_cast<double>(grown);
  Reset(root);
}
BENCHMARK(BM_CompactLedgerOfGoneInstalls)
    ->ArgName("lines")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
