// What the ledger of shared paths costs to read and compact: a ledger of 1,000,000 lines over
// 500,000 registry values that 50,000 installs wrote (10 each), in each form of line the ledger
// has been written in, read by a run that ends at once:
//   form 0: an earlier version's notes, a "write" and a "forget" line for each value (each
//           install was installed and uninstalled);
//   form 1: the next version's layers, a "layer" line for what the user had and one for the
//           install's write, for each value;
//   form 2: stack lines, the install's and then the uninstall's, for each value.
// With the records' folder there ("records":1) each record is gone, and the ledger goes; with it
// missing ("records":0, a disk not plugged in) no record is known to be gone, and the ledger
// keeps what each value's newest line holds: converted once, an earlier form's ledger must then
// hold 500,001 lines, the stack lines' as many or as it was (half its lines are dead, which is
// not more than it holds), and a second run must leave it as it is (never doubled). Each run is a
// child process, so that its peak resident memory ("peak_mb") is the run's alone.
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
#include "bench/installer/sandbox.h"
#include "installer/job/run_ledger.h"
#include "installer/ledger/ledger.h"

namespace {

namespace fs = std::filesystem;

constexpr int kInstalls = 50000;
constexpr int kValuesEach = 10;

bench::Sandbox& TheSandbox() {
  static bench::Sandbox sandbox("velmorin_ledger_bench");
  return sandbox;
}

void Reset(const std::string& root) {
  std::error_code error;
  fs::remove_all(root + "/records", error);
  fs::remove_all(fs::path(VApplication::VRegistry::StorePath()).parent_path(), error);
}

// The ledger of the form's lines, numbered, with the head of its version.
void WriteLedger(const std::string& root, int form) {
  const std::string ledger = CLedger::Path();
  fs::create_directories(fs::path(ledger).parent_path());
  std::ofstream out(ledger, std::ios::binary);
  out << (form == 2 ? "0\tledger\tstacks\n" : "0\tledger\n");
  int64_t line = 1;
  for (int install = 0; install < kInstalls; ++install) {
    const std::string owner = root + "/records/P" + std::to_string(install) + "_uninstaller.tus";
    const std::string key = "Software\\P" + std::to_string(install);
    const std::string text = "/opt/P" + std::to_string(install);
    for (int value = 0; value < kValuesEach; ++value) {
      const std::string name = "Path" + std::to_string(value);
      const std::string item = key + "\t" + name;
      if (form == 0) {
        out << line++ << "\twrite\tvalue\t" << owner << "\t" << item << "\t1\t/before\t" << text
            << "\t\n";
        out << line++ << "\tforget\tvalue\t" << owner << "\t" << item << "\n";
      } else if (form == 1) {
        out << line++ << "\tlayer\tvalue\t\t" << item << "\tuser\t1\t/before\toriginal\n";
        out << line++ << "\tlayer\tvalue\t" << owner << "\t" << item << "\tproduct\t1\t" << text
            << "\toriginal\n";
      } else {
        out << line++ << "\tstack\tvalue\t" << item
            << "\t2\tuser\t\t1\t/before\toriginal\tproduct\t" << owner << "\t1\t" << text
            << "\toriginal\t0\t0\n";
        out << line++ << "\tstack\tvalue\t" << item << "\t0\t0\t1\t" << owner << "\trestored\n";
      }
    }
  }
}

int64_t LinesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  int64_t lines = 0;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) lines += buffer[i] == '\n' ? 1 : 0;
  }
  return lines;
}

// What a run took: its peak resident memory in kB (-1: it failed) and its processor time.
struct RunCost {
  int64_t peakKb = -1;
  double cpuMs = 0;
};

// A run (an install's or an uninstall's, of another product) that opens the ledger and ends, in
// a child process.
RunCost ReadAndEndInAChild() {
  const pid_t child = fork();
  if (child == 0) {
    CRunLedger run("", [](const std::string&, bool) {});
    run.Get();
    run.End();
    _exit(0);
  }
  int status = 0;
  struct rusage usage {};
  RunCost cost;
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return cost;
  }
  cost.peakKb = usage.ru_maxrss;
  cost.cpuMs = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
  return cost;
}

// What is wrong with the ledger after the run (empty: nothing).
std::string Check(int form, bool recordsThere) {
  const std::string ledger = CLedger::Path();
  if (recordsThere) return fs::exists(ledger) ? "the ledger of gone installs was not removed" : "";
  const int64_t lines = LinesOf(ledger);
  if (lines != kInstalls * kValuesEach + 1 &&
      (form != 2 || lines != 2 * kInstalls * kValuesEach + 1)) {
    return "the ledger holds " + std::to_string(lines) + " lines";
  }
  if (ReadAndEndInAChild().peakKb < 0 || LinesOf(ledger) != lines) {
    return "a second run changed it";
  }
  return "";
}

void BM_ReadLedgerOfAMillionLines(benchmark::State& state) {
  const std::string& root = TheSandbox().root;
  const auto form = static_cast<int>(state.range(0));
  const bool recordsThere = state.range(1) != 0;
  RunCost cost;
  for (auto _ : state) {
    state.PauseTiming();
    Reset(root);
    WriteLedger(root, form);
    if (recordsThere) fs::create_directories(root + "/records");
    state.ResumeTiming();
    cost = ReadAndEndInAChild();
    state.PauseTiming();
    const std::string failure = cost.peakKb < 0 ? "the run failed" : Check(form, recordsThere);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.counters["peak_mb"] = static_cast<double>(cost.peakKb) / 1024.0;
  state.counters["run_cpu_ms"] = cost.cpuMs;
  Reset(root);
}
BENCHMARK(BM_ReadLedgerOfAMillionLines)
    ->ArgNames({"form", "records"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
