// The instrument's costs: loading the plug-in file as a host does (dlopen, entry, the machine
// loaded; goal under 50 ms); reading the default machine into an engine (goal under 5 ms);
// the time an instance takes to reach its first processed block (goal under 5 ms): as the
// first instance of a new process (the library loaded afresh, timed in a child process of its
// own, with its CPU time as the "cpu_ms" counter, the memory the idle instance holds as
// "idle_resident_mb" and "idle_heap_mb", and then the editor's first getRect, which loads the
// GUI libraries and the skin, as "editor_rect_ms"), as the only instance of this process (the
// library stays loaded once loaded) and as a later instance while another one is open, each
// with the plug-in's default machine and with the one-oscillator machine; 16 instances opened
// in a new process and all kept open, as a host opens a session (each later one's time to its
// first block, the page faults an instance takes and the memory of the 16); and
// rendering the default machine with 1, 8 and 16 held notes at 44.1 kHz in blocks of 512
// frames (goal: 0.5 % of one core or less for 16 notes), in process and through the plug-in
// file as a host plays it. The "core_percent" counter is the share of one core that real-time
// playing takes.
//
// The host benchmarks load the plug-in file VELMORIN_BENCH_PLUGIN names when it is set: any
// VST 2 instrument, so that another synthesizer's default patch is timed in the same host and
// run (tools/bench-compare.sh). VELMORIN_BENCH_PRESET names a preset file the
// plug-in gets as its program chunk before it starts, as a host restoring a session does.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/application.h"
#include "dsp/machine/adaptor.h"
#include "dsp/machine/machine_cache.h"
#include "plugin/synth_info.h"
#include "plugin/velmorin.h"
#include "tools/render/render.h"
#include "tools/vsthost/vst_host.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;

intptr_t Host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The plug-in file the host benchmarks load: VELMORIN_BENCH_PLUGIN names another build of it
// (to compare builds in one run), else the one built beside this program.
std::string PluginPath() {
  const char* other = std::getenv("VELMORIN_BENCH_PLUGIN");
  return other != nullptr && other[0] != '\0' ? other : VELMORIN_PLUGIN;
}

// Loads the plug-in file (by default the one PluginPath names) and creates its effect; null
// (the benchmark skipped with the host's message) when it cannot be loaded.
std::unique_ptr<vsthost::VstHost> LoadHost(benchmark::State& state,
                                           const std::string& path = PluginPath()) {
  std::string error;
  std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(path, &error);
  if (!host) state.SkipWithError(error.c_str());
  return host;
}

// A plug-in folder laid out in a temporary folder for the one-oscillator machine: a copy of
// the plug-in file PluginPath names beside a data folder whose machine is the one-oscillator
// machine and whose presets and settings are copied from that plug-in's own data folder. The
// file is copied, not linked: the loader takes a link to a file it has loaded for that file,
// and the instance would then find the other data folder. Removed when the program ends.
class OneOscillatorFolder {
 public:
  static const OneOscillatorFolder& Get() {
    static const OneOscillatorFolder folder;
    return folder;
  }
  ~OneOscillatorFolder() {
    std::error_code ignored;
    if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
  }
  OneOscillatorFolder(const OneOscillatorFolder&) = delete;
  OneOscillatorFolder& operator=(const OneOscillatorFolder&) = delete;

  // The copied plug-in file; empty (and Error says why) when the folder could not be laid out.
  const std::string& Plugin() const { return m_plugin; }
  const std::string& Error() const { return m_error; }

 private:
  OneOscillatorFolder() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "velmorin-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      m_error = "no temporary folder";
      return;
    }
    m_root = pattern;
    const fs::path source = PluginPath();
    const fs::path sourceData = fs::path(source).replace_extension();
    const fs::path plugin = m_root / source.filename();
    const fs::path data = fs::path(plugin).replace_extension();
    std::error_code error;
    fs::copy_file(source, plugin, error);
    for (const char* folder : {"Presets", "Settings"}) {
      if (!error) fs::create_directories(data / folder, error);
      if (!error) fs::copy(sourceData / folder, data / folder, fs::copy_options::recursive, error);
    }
    if (!error) fs::create_directories(data / "Resources", error);
    if (!error) {
      fs::copy_file(VELMORIN_ONE_OSCILLATOR_MACHINE,
                    data / "Resources" / (sourceData.filename().string() + ".qor"), error);
    }
    if (error) {
      m_error = "cannot lay out the one-oscillator plug-in folder: " + error.message();
      return;
    }
    m_plugin = plugin.string();
  }

  std::filesystem::path m_root;
  std::string m_plugin;
  std::string m_error;
};

// The first instance of a new process: a child process loads the plug-in file (not yet
// loaded in it), creates an instance and processes its first block, and reports the wall and
// CPU time that took, and the memory the idle instance added to the process: resident pages
// (the library's and its dependencies' included) and heap in use. Registered first, so that no
// other benchmark has loaded the file into this process before the children are forked.
struct ChildTimes {
  double wallSeconds = 0.0;
  double cpuSeconds = 0.0;
  double residentBytes = 0.0;
  double heapBytes = 0.0;
  double editorRectSeconds = 0.0;  // the first effEditGetRect, after the first block
  int32_t status = 0;  // 0 timed, 1 the file was loaded already, 2 it could not be loaded
};

// Resident bytes of this process (/proc/self/statm), 0 when unknown.
double ResidentBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::unique_ptr<vsthost::VstHost> FirstBlock(benchmark::State& state,
                                             const std::string& path = PluginPath());

ChildTimes TimeFreshInstance(benchmark::State& state) {
  ChildTimes times;
  if (void* loaded = dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(loaded);
    times.status = 1;
    return times;
  }
  const double resident = ResidentBytes();
  const auto heap = static_cast<double>(mallinfo2().uordblks);
  const double cpu = CpuSeconds();
  const auto wall = std::chrono::steady_clock::now();
  const std::unique_ptr<vsthost::VstHost> host = FirstBlock(state);
  times.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  times.cpuSeconds = CpuSeconds() - cpu;
  times.residentBytes = ResidentBytes() - resident;
  times.heapBytes = static_cast<double>(mallinfo2().uordblks) - heap;
  if (!host) {
    times.status = 2;
    return times;
  }
  if ((host->Effect()->flags & vst::kEffFlagsHasEditor) != 0) {
    vst::ERect* rect = nullptr;
    const auto asked = std::chrono::steady_clock::now();
    host->Dispatch(vst::effEditGetRect, 0, 0, &rect);
    times.editorRectSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  }
  return times;
}

// Runs `measure` in a child process, so the plug-in file is loaded afresh, and reads back what
// it measured. False (with the benchmark's error set) when the child could not run or load.
template <class Times>
bool MeasureInChild(benchmark::State& state, Times (*measure)(benchmark::State&), Times* times) {
  int channel[2];
  if (pipe(channel) != 0) {
    state.SkipWithError("no pipe");
    return false;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const Times measured = measure(state);
    const ssize_t written = write(channel[1], &measured, sizeof measured);
    _exit(written == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
  }
  close(channel[1]);
  times->status = 3;
  const bool read =
      child > 0 && ::read(channel[0], times, sizeof *times) == static_cast<ssize_t>(sizeof *times);
  close(channel[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  if (!read || times->status != 0) {
    state.SkipWithError(times->status == 1   ? "the plug-in file was loaded before the fork"
                        : times->status == 2 ? "the plug-in file could not be loaded"
                                             : "no child process");
    return false;
  }
  return true;
}

void BM_FreshProcessFirstBlock(benchmark::State& state) {
  double cpuSeconds = 0.0;
  double residentBytes = 0.0;
  double heapBytes = 0.0;
  double editorRectSeconds = 0.0;
  for (auto _ : state) {
    ChildTimes times;
    if (!MeasureInChild(state, &TimeFreshInstance, &times)) break;
    state.SetIterationTime(times.wallSeconds);
    cpuSeconds += times.cpuSeconds;
    residentBytes += times.residentBytes;
    heapBytes += times.heapBytes;
    editorRectSeconds += times.editorRectSeconds;
  }
  const auto runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["cpu_ms"] = benchmark::Counter(cpuSeconds * 1e3 / runs);
  state.counters["idle_resident_mb"] = benchmark::Counter(residentBytes / runs / 1048576.0);
  state.counters["idle_heap_mb"] = benchmark::Counter(heapBytes / runs / 1048576.0);
  state.counters["editor_rect_ms"] = benchmark::Counter(editorRectSeconds * 1e3 / runs);
}
BENCHMARK(BM_FreshProcessFirstBlock)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Instances as a host opens them for a session: in a new process, the first instance opened
// and kept open, then 15 more, each kept open as well (so no instance takes over memory an
// earlier one freed), each timed from creation to its first block, with the minor page
// faults its creation took. The iteration time is the median of the 15; the counters are the
// time of the first ("first_ms") and of the second ("second_ms"), the CPU time of a later one
// (median, "later_cpu_ms": the wall time less what other processes took from it), the page
// faults of the first instance and of a later one (median), the
// resident memory the 16 instances added to the process (the library's included, as
// "resident_16_mb") and the page faults of a render after the first block ("render_faults",
// which should be 0).
constexpr int32_t kOpenInstances = 16;

struct OpenInstancesTimes {
  double firstSeconds = 0.0;
  double secondSeconds = 0.0;
  double laterSeconds = 0.0;     // median over the later instances
  double laterCpuSeconds = 0.0;  // median over the later instances
  double firstFaults = 0.0;
  double laterFaults = 0.0;  // median over the later instances
  double residentBytes = 0.0;
  double renderFaults = 0.0;
  int32_t status = 0;  // as ChildTimes
};

double MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

OpenInstancesTimes TimeOpenInstances(benchmark::State& state) {
  OpenInstancesTimes times;
  if (void* loaded = dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(loaded);
    times.status = 1;
    return times;
  }
  const double resident = ResidentBytes();
  std::vector<std::unique_ptr<vsthost::VstHost>> open;
  std::vector<double> seconds;
  std::vector<double> cpuSeconds;
  std::vector<double> faults;
  for (int32_t i = 0; i < kOpenInstances; ++i) {
    const double faultsBefore = MinorFaults();
    const double cpu = CpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    std::unique_ptr<vsthost::VstHost> host = FirstBlock(state);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double cpuTook = CpuSeconds() - cpu;
    if (!host) {
      times.status = 2;
      return times;
    }
    if (i == 0) {
      times.firstFaults = MinorFaults() - faultsBefore;
      times.firstSeconds = took;
    } else {
      if (i == 1) times.secondSeconds = took;
      seconds.push_back(took);
      cpuSeconds.push_back(cpuTook);
      faults.push_back(MinorFaults() - faultsBefore);
    }
    open.push_back(std::move(host));
  }
  times.residentBytes = ResidentBytes() - resident;
  // The last instance plays eight notes for about 4.6 s after their first block: the minor
  // page faults of that render (the delay lines written all the way round included).
  vsthost::VstHost& last = *open.back();
  std::vector<vsthost::MidiEvent> notes;
  for (int32_t i = 0; i < 8; ++i) notes.push_back({0, 0x90, static_cast<uint8_t>(48 + 5 * i), 100});
  last.SendEvents(notes.data(), static_cast<int32_t>(notes.size()));
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  last.ProcessReplacing(nullptr, outputs, kBlock);
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  for (int32_t block = 0; block < 400; ++block) last.ProcessReplacing(nullptr, outputs, kBlock);
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  times.renderFaults = static_cast<double>(after.ru_minflt - before.ru_minflt);
  times.laterSeconds = Median(seconds);
  times.laterCpuSeconds = Median(cpuSeconds);
  times.laterFaults = Median(faults);
  return times;
}

void BM_OpenInstancesToFirstBlock(benchmark::State& state) {
  double firstSeconds = 0.0;
  double secondSeconds = 0.0;
  double renderFaults = 0.0;
  double laterCpuSeconds = 0.0;
  double firstFaults = 0.0;
  double laterFaults = 0.0;
  double residentBytes = 0.0;
  for (auto _ : state) {
    OpenInstancesTimes times;
    if (!MeasureInChild(state, &TimeOpenInstances, &times)) break;
    state.SetIterationTime(times.laterSeconds);
    firstSeconds += times.firstSeconds;
    secondSeconds += times.secondSeconds;
    laterCpuSeconds += times.laterCpuSeconds;
    firstFaults += times.firstFaults;
    laterFaults += times.laterFaults;
    residentBytes += times.residentBytes;
    renderFaults += times.renderFaults;
  }
  const auto runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["first_ms"] = benchmark::Counter(firstSeconds * 1e3 / runs);
  state.counters["second_ms"] = benchmark::Counter(secondSeconds * 1e3 / runs);
  state.counters["render_faults"] = benchmark::Counter(renderFaults / runs);
  state.counters["later_cpu_ms"] = benchmark::Counter(laterCpuSeconds * 1e3 / runs);
  state.counters["first_faults"] = benchmark::Counter(firstFaults / runs);
  state.counters["later_faults"] = benchmark::Counter(laterFaults / runs);
  state.counters["resident_16_mb"] = benchmark::Counter(residentBytes / runs / 1048576.0);
}
BENCHMARK(BM_OpenInstancesToFirstBlock)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_LoadPlugin(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<vsthost::VstHost> host = LoadHost(state);
    if (!host) break;
    host->Dispatch(vst::effOpen);
    benchmark::DoNotOptimize(host->Effect()->numParams);
  }
}
BENCHMARK(BM_LoadPlugin)->Unit(benchmark::kMillisecond)->Iterations(20);

// Loads an instance, starts it and processes one block of silence; null (the benchmark
// skipped with the host's message) when it cannot be loaded.
std::unique_ptr<vsthost::VstHost> FirstBlock(benchmark::State& state, const std::string& path) {
  std::unique_ptr<vsthost::VstHost> host = LoadHost(state, path);
  if (!host) return nullptr;
  host->Start(kRate, kBlock);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  host->ProcessReplacing(nullptr, outputs, kBlock);
  benchmark::DoNotOptimize(left.data());
  return host;
}

// Instances from creation to their first block; closing them is not timed.
void TimeInstances(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    std::unique_ptr<vsthost::VstHost> host = FirstBlock(state, path);
    if (!host) break;
    state.PauseTiming();
    host.reset();
    state.ResumeTiming();
  }
}

// The plug-in file an instance benchmark loads: the one PluginPath names ("default"), or its
// copy laid out with the one-oscillator machine ("one_oscillator"); empty (the benchmark
// skipped) when that folder could not be laid out.
std::string InstancePlugin(benchmark::State& state, bool oneOscillator) {
  if (!oneOscillator) return PluginPath();
  const OneOscillatorFolder& folder = OneOscillatorFolder::Get();
  if (folder.Plugin().empty()) state.SkipWithError(folder.Error().c_str());
  return folder.Plugin();
}

void BM_FirstInstanceToFirstBlock(benchmark::State& state, bool oneOscillator) {
  const std::string path = InstancePlugin(state, oneOscillator);
  if (path.empty()) return;
  TimeInstances(state, path);
}
BENCHMARK_CAPTURE(BM_FirstInstanceToFirstBlock, default, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_FirstInstanceToFirstBlock, one_oscillator, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_LaterInstanceToFirstBlock(benchmark::State& state, bool oneOscillator) {
  const std::string path = InstancePlugin(state, oneOscillator);
  if (path.empty()) return;
  const std::unique_ptr<vsthost::VstHost> first = FirstBlock(state, path);
  if (!first) return;
  TimeInstances(state, path);
}
BENCHMARK_CAPTURE(BM_LaterInstanceToFirstBlock, default, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
BENCHMARK_CAPTURE(BM_LaterInstanceToFirstBlock, one_oscillator, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

// The share of one core the iterations' blocks take when played in real time.
benchmark::Counter CorePercent(const benchmark::State& state) {
  const double blockSeconds = kBlock / static_cast<double>(kRate);
  return benchmark::Counter(static_cast<double>(state.iterations()) * blockSeconds / 100.0,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Starts the libraries once, as the plug-in file does when it is loaded, with the module path
// of the plug-in built beside this program (so its data folder is found).
void StartLibraries() {
  static bool started = false;
  if (!started) {
    VApplication::SetModuleFilePath(VELMORIN_PLUGIN);
    VPlugin::CreateSynthInfo();
    VPlugin::GetSynthInfo()->InitializeSynth(2400);
    started = true;
  }
}

VPlugin::Velmorin* MakeInstrument() {
  StartLibraries();
  return new VPlugin::Velmorin(&Host);
}

// The default machine as the build lays it out beside the plug-in file.
std::string DefaultMachinePath() {
  return std::string(VELMORIN_PLUGIN).substr(0, std::string(VELMORIN_PLUGIN).rfind('/')) +
         "/Velmorin/Resources/Velmorin.qor";
}

// Reading the default machine into an engine as an instance does when it starts (goal under
// 5 ms): parsed afresh, as the process's first instance does (argument 0), or from the parsed
// definition an earlier instance left (argument 1).
void BM_LoadDefaultMachine(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  StartLibraries();
  const std::string path = DefaultMachinePath();
  VDSP::VDSPAdaptor engine;
  engine.Prepare(kRate, 120.0f, 4, 4, kBlock, 0, 0, 2, true);
  try {
    engine.LoadMachine(path.c_str());
    for (auto _ : state) {
      if (!cached) {
        state.PauseTiming();
        VDSP::VMachineDefinitionCache::Process().Clear();
        state.ResumeTiming();
      }
      engine.LoadMachine(path.c_str());
    }
  } catch (const VDSP::VMachineLoadError& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK(BM_LoadDefaultMachine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HeldNotes(benchmark::State& state) {
  const auto notes = static_cast<int32_t>(state.range(0));
  std::unique_ptr<VPlugin::Velmorin> synth(MakeInstrument());
  synth->setSampleRate(kRate);
  synth->setBlockSize(kBlock);
  synth->SetVoiceCount(16);
  synth->resume();
  for (int32_t i = 0; i < notes; ++i) {
    synth->AddMidiEvent(0, 0x90, static_cast<uint8_t>(40 + 3 * i), 100);
  }
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  for (auto _ : state) {
    synth->processReplacing(nullptr, outputs, kBlock);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["core_percent"] = CorePercent(state);
}
BENCHMARK(BM_HeldNotes)->Arg(1)->Arg(8)->Arg(16);

// The instrument's first voice, one oscillator through an envelope (a machine laid out beside
// this program), with 16 held notes at 16 voices: what the oscillator core, the voices' control
// work and the engine cost without the default machine's filters and effects.
void BM_OneOscillatorHeldNotes(benchmark::State& state) {
  StartLibraries();
  VDSP::VDSPAdaptor engine;
  engine.Prepare(kRate, 120.0f, 4, 4, kBlock, 0, 0, 2, true);
  try {
    engine.LoadMachine(VELMORIN_ONE_OSCILLATOR_MACHINE);
  } catch (const VDSP::VMachineLoadError& e) {
    state.SkipWithError(e.what());
    return;
  }
  engine.SetVoices(16);
  engine.SetUnisonVoices(1);
  engine.Reset();
  engine.CollectPorts();
  std::vector<VDSP::VDSPHostEvent> events(16);
  for (int32_t i = 0; i < 16; ++i) {
    events[static_cast<size_t>(i)].midiData[0] = 0x90;
    events[static_cast<size_t>(i)].midiData[1] = static_cast<uint8_t>(40 + 3 * i);
    events[static_cast<size_t>(i)].midiData[2] = 100;
  }
  engine.QueueMidiEvent(events.data(), 16);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  // A second of blocks first, so every attack is over before the timing starts.
  for (int32_t block = 0; block < static_cast<int32_t>(kRate) / kBlock; ++block) {
    engine.Process(nullptr, outputs, kBlock, true);
  }
  for (auto _ : state) {
    engine.Process(nullptr, outputs, kBlock, true);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["core_percent"] = CorePercent(state);
  float peak = 0.0f;
  for (int32_t j = 0; j < kBlock; ++j) peak = std::max(peak, std::fabs(left[j]));
  state.counters["peak"] = peak;
}
BENCHMARK(BM_OneOscillatorHeldNotes);

// An idle instance: no note ever played, with the default machine (first argument 0) or the
// one-oscillator machine (1), the transport standing (second argument 0) or running (1), after
// eight seconds of blocks, so that an instance that rests when idle is timed at rest (goal:
// 0.5 ms of CPU per second of audio or less: "core_percent" 0.05 or less); a running transport
// keeps it awake, so that form times every block rendered, unless the machine may rest while
// the transport plays (third argument 1).
void BM_IdleInstance(benchmark::State& state) {
  StartLibraries();
  VDSP::VDSPAdaptor engine;
  engine.Prepare(kRate, 120.0f, 4, 4, kBlock, 0, 0, 2, true);
  try {
    if (state.range(0) == 0) {
      engine.LoadMachine(DefaultMachinePath().c_str());
    } else {
      engine.LoadMachine(VELMORIN_ONE_OSCILLATOR_MACHINE);
    }
  } catch (const VDSP::VMachineLoadError& e) {
    state.SkipWithError(e.what());
    return;
  }
  engine.SetVoices(16);
  engine.Reset();
  engine.CollectPorts();
  engine.SetTransportValue(state.range(1) != 0 ? 1.0f : 0.0f);
  engine.GetRoot()->SetRestWhilePlaying(state.range(2) != 0);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  for (int32_t block = 0; block < 8 * static_cast<int32_t>(kRate) / kBlock; ++block) {
    engine.Process(nullptr, outputs, kBlock, true);
  }
  for (auto _ : state) {
    engine.Process(nullptr, outputs, kBlock, true);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["core_percent"] = CorePercent(state);
  // 1 when the last block rested.
  state.counters["resting"] = engine.GetRoot()->IsResting() ? 1.0 : 0.0;
}
BENCHMARK(BM_IdleInstance)
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1});

// A plug-in loaded as a host loads it, given the preset VELMORIN_BENCH_PRESET names (when it
// names one) and started at 44.1 kHz with blocks of 512, with its channel buffers.
struct HostedPlugin {
  std::unique_ptr<vsthost::VstHost> host;
  std::vector<std::vector<float>> buffers;
  std::vector<float*> pointers;
  int32_t inputs = 0;
  int32_t outputs = 0;

  // Null host (the benchmark skipped with the reason) when the plug-in or preset fails.
  explicit HostedPlugin(benchmark::State& state, bool playing = false) {
    host = LoadHost(state);
    if (!host) return;
    host->Dispatch(vst::effOpen);
    host->SetSampleRate(kRate);
    host->SetBlockSize(kBlock);
    if (playing) host->SetTransport(120.0, true);
    const char* preset = std::getenv("VELMORIN_BENCH_PRESET");
    std::string error;
    if (preset != nullptr && preset[0] != '\0' && !render::ApplyPresetFile(*host, preset, &error)) {
      state.SkipWithError(error.c_str());
      host.reset();
      return;
    }
    host->Resume();
    const vst::AEffect* effect = host->Effect();
    inputs = std::max(effect->numInputs, 0);
    outputs = std::max(effect->numOutputs, 0);
    buffers.assign(static_cast<size_t>(inputs + outputs), std::vector<float>(kBlock));
    for (std::vector<float>& buffer : buffers) pointers.push_back(buffer.data());
  }
  void Block() { host->ProcessReplacing(pointers.data(), pointers.data() + inputs, kBlock); }
  void Blocks(double seconds) {
    for (auto n = std::lround(seconds * kRate / kBlock); n > 0; --n) Block();
  }
  // The last block's peak over the outputs: a plug-in that stayed silent shows 0.
  float Peak() const {
    float peak = 0.0f;
    for (int32_t i = inputs; i < inputs + outputs; ++i) {
      for (float x : buffers[static_cast<size_t>(i)]) peak = std::max(peak, std::fabs(x));
    }
    return peak;
  }
  // The benchmark's timed blocks, with their page faults ("render_faults"), their share of one
  // core and the last block's peak.
  void TimeBlocks(benchmark::State& state) {
    const double faultsBefore = MinorFaults();
    for (auto _ : state) {
      Block();
      benchmark::DoNotOptimize(buffers.back().data());
    }
    state.counters["render_faults"] = MinorFaults() - faultsBefore;
    state.counters["core_percent"] = CorePercent(state);
    state.counters["peak"] = Peak();
  }
};

// Held notes through the plug-in file: the notes started in one event list (up to 16 a minor
// third apart from E2, more on every key from C1), then a second of blocks so that every
// attack is over before the timing starts ("render_faults": the page faults of the timed
// blocks).
void BM_HostHeldNotes(benchmark::State& state) {
  const auto notes = static_cast<int32_t>(state.range(0));
  HostedPlugin plugin(state);
  if (!plugin.host) return;
  std::vector<vsthost::MidiEvent> events;
  for (int32_t i = 0; i < notes; ++i) {
    const int32_t key = notes <= 16 ? 40 + 3 * i : 24 + i % 104;
    events.push_back({0, 0x90, static_cast<uint8_t>(key), 100});
  }
  plugin.host->SendEvents(events.data(), static_cast<int32_t>(events.size()));
  plugin.Blocks(1.0);
  plugin.TimeBlocks(state);
}
BENCHMARK(BM_HostHeldNotes)->Arg(1)->Arg(16)->Arg(64);

// An instance with no note while the host's transport plays (argument 1), as a session's
// silent track costs, or stands (0): loaded through the plug-in file and given the preset as
// BM_HostHeldNotes, the host's time info at 120 beats per minute, moving on with every block
// while it plays; a phrase of four
// chords played and released, then 30 s of blocks in which its tails decay, then the timing
// of the blocks that follow ("peak": the last block's, 0 when the instance is silent;
// "render_faults" as for BM_HostHeldNotes).
void BM_HostIdlePlaying(benchmark::State& state) {
  HostedPlugin plugin(state, state.range(0) != 0);
  if (!plugin.host) return;
  for (int32_t chord = 0; chord < 4; ++chord) {
    std::vector<vsthost::MidiEvent> events;
    for (int32_t i = 0; i < 3; ++i) {
      events.push_back({0, 0x90, static_cast<uint8_t>(48 + 5 * chord + 4 * i), 100});
    }
    plugin.host->SendEvents(events.data(), static_cast<int32_t>(events.size()));
    plugin.Blocks(0.5);
    for (vsthost::MidiEvent& event : events) event.status = 0x80;
    plugin.host->SendEvents(events.data(), static_cast<int32_t>(events.size()));
    plugin.Block();
  }
  plugin.Blocks(30.0);
  plugin.TimeBlocks(state);
}
BENCHMARK(BM_HostIdlePlaying)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
