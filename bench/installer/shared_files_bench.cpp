// What the ledger of shared paths costs the installs and uninstalls that use it: N files copied
// over nothing, over N of the user's files (each replaced file is noted and kept, then put back),
// and over the product's own files (a reinstall), each installed and uninstalled; and two
// products over the same N user's files, then the first one's uninstall while the second stays
// (its copies of the user's files go into the ledger's folder of copies).
//
// Everything happens in a sandbox (TEVRAND_ROOT) in the system's temporary folder ($TMPDIR, else
// /tmp). Only what the counted step does is timed; the machine is laid out before it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/registry.h"
#include "bench/installer/sandbox.h"
#include "installer/job/headless_install.h"
#include "installer/job/uninstaller.h"
#include "installer/script/parser.h"

namespace {

namespace fs = std::filesystem;

bench::Sandbox& TheSandbox() {
  static bench::Sandbox sandbox("velmorin_shared_files_bench");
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

// The payload of N files of the product, made once.
std::string Payload(const std::string& root, const std::string& product, int files) {
  const std::string payload = root + "/payload/" + product + std::to_string(files);
  if (!fs::exists(payload)) {
    fs::create_directories(payload);
    for (int i = 0; i < files; ++i) {
      WriteText(payload + "/f" + std::to_string(i),
                "the file " + std::to_string(i) + " of product " + product);
    }
  }
  return payload;
}

// The shared folder the products copy their files into, with the user's N files in it.
std::string UsersFiles(const std::string& root, int files) {
  const std::string folder = root + "/opt/Shared/Files";
  fs::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    WriteText(folder + "/f" + std::to_string(i), "the user's file " + std::to_string(i));
  }
  return folder;
}

std::string Script(const std::string& root, const std::string& product, int files) {
  return "{TevrandInstallSystem}\n{Variables}\nINSTALL_DIR," + root + "/opt/" + product +
         "\n{GlobalSetup}\nAPPLICATION_NAME," + product +
         "\nAPPLICATION_LOGPATH,$INSTALL_DIR$/Logs\n{Pages}\nDocumentView,readme.txt\n"
         "{MainInstall}\n{Section},1,Core,d,Required\nCopyDirectory," +
         Payload(root, product, files) + "," + root + "/opt/Shared/Files,[recursive]\n";
}

std::string Record(const std::string& root, const std::string& product) {
  return root + "/opt/" + product + "/Logs/" + product + "_uninstaller.tus";
}

bool Install(const std::string& root, const std::string& product, int files) {
  CInstallScriptParser parser;
  if (!parser.ParseInstallScriptText(Script(root, product, files))) return false;
  HeadlessInstallOptions options;
  options.progressPeriod = 1.0;
  std::FILE* sink = std::fopen("/dev/null", "w");
  const bool installed = RunHeadlessInstall(parser, options, sink) == 0;
  std::fclose(sink);
  return installed;
}

bool Uninstall(const std::string& root, const std::string& product) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  const bool undone = RunUninstall(Record(root, product), "", sink) == 0;
  std::fclose(sink);
  return undone;
}

// N files installed and uninstalled over nothing (0), over the user's files (1), or over the
// product's own files of an earlier install (2: the reinstall and its uninstall are timed).
void BM_InstallAndUninstallFiles(benchmark::State& state) {
  const std::string& root = TheSandbox().root;
  const auto files = static_cast<int>(state.range(0));
  const int over = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    Reset(root);
    fs::create_directories(root + "/opt/Shared/Files");
    if (over == 1) UsersFiles(root, files);
    if (over == 2 && !Install(root, "Product", files)) state.SkipWithError("the install failed");
    Payload(root, "Product", files);
    state.ResumeTiming();
    if (!Install(root, "Product", files)) state.SkipWithError("the install failed");
    if (!Uninstall(root, "Product")) state.SkipWithError("the uninstall failed");
  }
  Reset(root);
}
BENCHMARK(BM_InstallAndUninstallFiles)
    ->ArgNames({"files", "over"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A and B install over the user's N files, then A is uninstalled while B stays: the three runs
// are timed, and the uninstall alone is counted too ("uninstall_ms").
void BM_TwoProductsThenTheFirstUninstalled(benchmark::State& state) {
  const std::string& root = TheSandbox().root;
  const auto files = static_cast<int>(state.range(0));
  double uninstall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Reset(root);
    UsersFiles(root, files);
    Payload(root, "A", files);
    Payload(root, "B", files);
    state.ResumeTiming();
    if (!Install(root, "A", files) || !Install(root, "B", files)) {
      state.SkipWithError("an install failed");
    }
    const auto start = std::chrono::steady_clock::now();
    if (!Uninstall(root, "A")) state.SkipWithError("the uninstall failed");
    uninstall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["uninstall_ms"] = uninstall;
  Reset(root);
}
BENCHMARK(BM_TwoProductsThenTheFirstUninstalled)
    ->ArgName("files")
    ->Arg(1000)
    ->Arg(4000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
