// The plug-in file brings no GUI library into its host's process until the editor is asked
// for: a host that scans it or plays it maps none of them, the editor's first getRect loads
// them, and a host where one cannot be loaded gets no editor and keeps running. Each case runs
// the plug-in in a fresh process (this program again, running the disabled scenario below),
// since a library once mapped stays mapped.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/sandbox_support.h"
#include "plugin/vst/aeffect.h"
#include "tools/vsthost/vst_host.h"

namespace VPlugin {
namespace {

namespace fs = std::filesystem;

// The libraries the editor draws, lays out text and makes windows with.
constexpr const char* kGuiLibraries[] = {
    "libcairo.so.2", "libpangocairo-1.0.so.0", "libpango-1.0.so.0",     "libfontconfig.so.1",
    "libxcb.so.1",   "libxkbcommon.so.0",      "libxkbcommon-x11.so.0",
};

// The GUI libraries this process has mapped, as "name name ...".
std::string MappedGuiLibraries() {
  std::string mapped;
  for (const char* name : kGuiLibraries) {
    if (void* library = dlopen(name, RTLD_NOW | RTLD_NOLOAD)) {
      dlclose(library);
      mapped += mapped.empty() ? name : std::string(" ") + name;
    }
  }
  return mapped;
}

// What a scenario printed on the lines starting with "key: ", its exit status and the
// plug-in's log.
struct ScenarioRun {
  std::string output;
  int status = -1;
  std::string log;

  std::string Value(const std::string& key) const {
    const std::string marker = "\n" + key + ": ";
    const size_t at = ("\n" + output).find(marker);
    if (at == std::string::npos) return "(missing)";
    const size_t start = at + marker.size() - 1;
    return output.substr(start, output.find('\n', start) - start);
  }
};

// Runs the scenario in a fresh process, with the given environment in front of the command,
// on the plug-in file laid out in the sandbox (its log is written beside it).
ScenarioRun RunScenario(const testsupport::Sandbox& sandbox, const std::string& environment) {
  const fs::path folder = sandbox.Root() / "plugins";
  fs::create_directories(folder);
  const fs::path built = fs::path(VELMORIN_PLUGIN);
  fs::create_symlink(built, folder / "Velmorin.so");
  fs::create_directory_symlink(built.parent_path() / "Velmorin", folder / "Velmorin");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // The drawing and font libraries keep caches for the whole process by design.
  const fs::path suppressions = sandbox.Root() / "lsan.supp";
  std::ofstream(suppressions) << "leak:libfontconfig.so\nleak:libpango-1.0.so\n"
                                 "leak:libpangoft2-1.0.so\nleak:libharfbuzz.so\n"
                                 "leak:libglib-2.0.so\nleak:libgobject-2.0.so\n";
  const std::string command = environment + " LSAN_OPTIONS=suppressions=" + suppressions.string() +
                              " VELMORIN_SCENARIO_PLUGIN=" + (folder / "Velmorin.so").string() +
                              " '" + self + "' --gtest_also_run_disabled_tests " +
                              "--gtest_filter=PluginGuiLibraries.DISABLED_HostWithEditorCalls 2>&1";
  ScenarioRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, read);
  run.status = pclose(pipe);
  std::ifstream log(folder / "Velmorin_runtime.log");
  run.log.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  return run;
}

// A host that loads the plug-in, plays a block, then asks for the editor: its size, and (when
// VELMORIN_SCENARIO_OPEN is set) opens it on a made-up window, idles and closes it. It prints
// what it saw for the tests below, which run it in a process of its own.
TEST(PluginGuiLibraries, DISABLED_HostWithEditorCalls) {
  std::printf("\nmapped at start: %s\n", MappedGuiLibraries().c_str());
  std::string error;
  const char* plugin = std::getenv("VELMORIN_SCENARIO_PLUGIN");
  if (plugin == nullptr) GTEST_SKIP() << "run by the tests below, in a process of its own";
  std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(plugin, &error);
  ASSERT_TRUE(host) << error;
  host->Start(44100.0f, 256);
  float left[256] = {}, right[256] = {};
  float* outputs[] = {left, right};
  host->ProcessReplacing(nullptr, outputs, 256);
  std::printf("has editor: %d\n", (host->Effect()->flags & vst::kEffFlagsHasEditor) != 0);
  std::printf("mapped after playing: %s\n", MappedGuiLibraries().c_str());
  vst::ERect* rect = nullptr;
  const intptr_t answer = host->Dispatch(vst::effEditGetRect, 0, 0, &rect);
  std::printf("getRect: %d %s\n", static_cast<int>(answer),
              rect == nullptr ? "none"
                              : (std::to_string(rect->right - rect->left) + "x" +
                                 std::to_string(rect->bottom - rect->top))
                                    .c_str());
  std::printf("mapped after getRect: %s\n", MappedGuiLibraries().c_str());
  if (std::getenv("VELMORIN_SCENARIO_OPEN") != nullptr) {
    std::printf("open: %d\n", static_cast<int>(host->Dispatch(vst::effEditOpen, 0, 0,
                                                              reinterpret_cast<void*>(0x200001))));
    host->Dispatch(vst::effEditIdle);
    host->Dispatch(vst::effEditClose);
    std::printf("getRect again: %d\n",
                static_cast<int>(host->Dispatch(vst::effEditGetRect, 0, 0, &rect)));
  }
  host->Close();
  std::printf("closed\n");
}

TEST(PluginGuiLibraries, NoneIsMappedUntilTheEditorIsAskedFor) {
  ASSERT_EQ(MappedGuiLibraries(), "") << "this program maps them itself: nothing to check";
  testsupport::Sandbox sandbox;
  const ScenarioRun run = RunScenario(sandbox, "");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.Value("has editor"), "1");
  EXPECT_EQ(run.Value("mapped after playing"), "") << run.output;
  EXPECT_NE(run.Value("getRect").find("1 "), std::string::npos) << run.output;
  EXPECT_EQ(run.Value("getRect").find("none"), std::string::npos) << run.output;
  std::string all;
  for (const char* name : kGuiLibraries) all += all.empty() ? name : std::string(" ") + name;
  EXPECT_EQ(run.Value("mapped after getRect"), all) << run.output;
}

// The process ends with the plug-in's teardown, which names on stderr every class that still
// has instances: after playing and asking for the editor there is none.
TEST(PluginGuiLibraries, UnloadFindsNoInstanceAlive) {
  testsupport::Sandbox sandbox;
  const ScenarioRun run = RunScenario(sandbox, "");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_NE(run.output.find("closed\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("instances still exist"), std::string::npos) << run.output;
}

// The plug-in's log tells its life in order: the instrument made with its editor, destroyed,
// the libraries stopped. What comes before the log file opens or after it closes goes to the
// error stream, so the lines are looked for in the log followed by the program's output.
TEST(PluginGuiLibraries, TheLogTellsTheInstrumentsLifeInOrder) {
  testsupport::Sandbox sandbox;
  const ScenarioRun run = RunScenario(sandbox, "");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string all = run.log + run.output;
  const struct {
    const char* line;
    bool afterTheLast;  // logged after the line above it
  } cases[] = {
      {"Dll process attach\n", false},
      {"Creating VelmorinEditor...\n", false},
      {"Setting VelmorinEditor...\n", true},
      {"[ Velmorin - Constructor END ]\n", true},
      {"Releasing Editor...\n", true},
      {"[ Velmorin - Destructor END ]\n", true},
      {"SynthBase [Destructor] START\n", true},
      {"SynthBase - releasing voices\n", true},
      {"SynthBase - releasing presetLibrary\n", true},
      {"SynthBase - releasing preset\n", true},
      {"SynthBase - releasing bank\n", true},
      {"SynthBase [Destructor] END\n", true},
      {"UninitializeSynth Done\n", false},
      {"Dll process detatch: Complete\n", false},
  };
  size_t last = 0;
  for (const auto& c : cases) {
    const size_t at = all.find(c.line, c.afterTheLast ? last : 0);
    EXPECT_NE(at, std::string::npos) << c.line << all;
    if (at != std::string::npos) last = at;
  }
  // The editor was never released by the base: the instrument had done it.
  EXPECT_EQ(all.find("SynthBase - releasing editor"), std::string::npos);
}

TEST(PluginGuiLibraries, AnUnloadableLibraryLeavesTheHostWithoutAnEditor) {
  // The loader finds this unreadable cairo before the system's.
  testsupport::Sandbox sandbox;
  const fs::path folder = sandbox.Root() / "broken";
  fs::create_directories(folder);
  std::ofstream(folder / "libcairo.so.2") << "not a library\n";
  const ScenarioRun run =
      RunScenario(sandbox, "VELMORIN_SCENARIO_OPEN=1 LD_LIBRARY_PATH=" + folder.string());
  ASSERT_EQ(run.status, 0) << run.output;  // no crash, no abort
  EXPECT_EQ(run.Value("getRect"), "0 none") << run.output;
  EXPECT_EQ(run.Value("open"), "0") << run.output;
  EXPECT_EQ(run.Value("getRect again"), "0") << run.output;
  EXPECT_NE(run.output.find("closed\n"), std::string::npos) << run.output;
  // One clear line in the plug-in's log, naming the library.
  const std::string reason = "The editor cannot open: its GUI libraries cannot be loaded (";
  const size_t at = run.log.find(reason);
  ASSERT_NE(at, std::string::npos) << run.log;
  EXPECT_NE(run.log.find("libcairo.so.2", at), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find(reason, at + 1), std::string::npos) << "logged more than once";
}

}  // namespace
}  // namespace VPlugin
