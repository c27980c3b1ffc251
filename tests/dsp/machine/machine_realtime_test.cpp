// The adaptor on several threads: rendering allocates nothing, a block never waits for the
// engine, and machines load while other threads render, queue MIDI and set parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dsp/harness/allocation_counter.h"
#include "dsp/harness/module_harness.h"
#include "dsp/machine/adaptor.h"
#include "dsp/machine/machine_test_modules.h"
#include "dsp/modules/filter/ssl_eq.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/inout/midi_in.h"
#include "dsp/modules/monitor/displays.h"
#include "foundation/containers/notification.h"
#include "platform/held_lock.h"

namespace VDSP {
namespace {

using VFoundation::VObjectRef;

class MachineRealtimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    XTestOsc::GetClass();
    VMidiIn::GetClass();
    VObjectRef<VDSPGraphRoot> root;
    root.Attach(BuildTestMachine(8));
    m_path = WriteMachineFile("realtime.xml", MachineXML(root.Get()), false);
  }
  void Load(VDSPAdaptor& adaptor, int32_t shift) {
    adaptor.Prepare(44100.0f, 120.0f, 4, 4, 64, shift, 0, 2, true);
    adaptor.LoadMachine(m_path.c_str());
    adaptor.SetOversampleShift(shift);
    adaptor.Reset();
    adaptor.CollectPorts();
  }
  harness::SharedBuffersScope m_buffers;
  std::string m_path;
};

TEST_F(MachineRealtimeTest, RenderingWithMidiAllocatesNothing) {
  for (const int32_t shift : {0, 2}) {
    SCOPED_TRACE(shift);
    VDSPAdaptor adaptor;
    Load(adaptor, shift);
    std::vector<float> left(333), right(333);
    float* outputs[2] = {left.data(), right.data()};
    const VDSPHostEvent on[] = {
        {1, 5, {0x90, 60, 100}}, {1, 200, {0x90, 64, 100}}, {1, 300, {0xE0, 0, 90}}};
    const VDSPHostEvent off[] = {
        {1, 0, {0x80, 60, 0}}, {1, 100, {0xB0, 1, 64}}, {1, 332, {0xB0, 123, 0}}};
    adaptor.Process(nullptr, outputs, 333, true);  // first block after preparation
    const int64_t before = harness::AllocationCount();
    for (int32_t i = 0; i < 40; ++i) {
      adaptor.QueueMidiEvent(i % 2 ? off : on, 3);
      adaptor.SetParameter(0, (i % 10) * 0.1f);
      adaptor.SetTempo(100.0f + i);
      adaptor.Process(nullptr, outputs, 333, i % 3 != 0);
    }
    EXPECT_EQ(harness::AllocationCount() - before, 0);
  }
}

using HeldOnAnotherThread = testing_support::HeldOnAnotherThread<VFoundation::VCriticalSection>;

TEST_F(MachineRealtimeTest, ProcessTriesTheEngineLockOnce) {
  VDSPAdaptor adaptor;
  Load(adaptor, 0);
  HeldOnAnotherThread loader(adaptor.GetLock());
  std::vector<float> left(4096, 1.0f), right(4096, 1.0f);
  float* outputs[2] = {left.data(), right.data()};
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < 100; ++i) adaptor.Process(nullptr, outputs, 4096, true);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  loader.Release();
  EXPECT_LT(elapsed, std::chrono::seconds(2));  // 100 dropped blocks, no waiting
  EXPECT_EQ(left[4095], 0.0f);
  EXPECT_EQ(adaptor.GetSongPosition(), 0.0);
}

// A display drawing a module's curve asks at every tick for the values stored while the host
// renders nothing. With nothing stored it takes no lock: it waits for no set-up running on
// another thread (and a block starting then finds the engine free). A value stored later is
// still given to the machine's input, once the set-up lets go.
TEST_F(MachineRealtimeTest, AnIdleApplyWithNothingStoredTakesNoLock) {
  VDSPAdaptor adaptor;
  Load(adaptor, 0);
  ASSERT_GT(adaptor.GetControlCount(), 0);
  VDSPPortControlIn* port = adaptor.GetControlInput(0);
  ASSERT_NE(port, nullptr);
  adaptor.ApplyStoredValuesWhileIdle();  // what the load left waiting, if anything
  std::unique_lock<platform::SetupLock> setUp(adaptor.GetSetupLock());
  auto idle = std::async(std::launch::async, [&] { adaptor.ApplyStoredValuesWhileIdle(); });
  const bool returned = idle.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!returned) setUp.unlock();  // the apply waited for the set-up: let it finish
  idle.get();
  ASSERT_TRUE(returned) << "the idle apply waited for a set-up with nothing to give";

  const float normalised = port->GetNormalised() < 0.5f ? 0.75f : 0.25f;
  ASSERT_TRUE(adaptor.SetParameter(0, normalised));
  idle = std::async(std::launch::async, [&] { adaptor.ApplyStoredValuesWhileIdle(); });
  EXPECT_EQ(idle.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  setUp.unlock();
  idle.get();
  EXPECT_FLOAT_EQ(port->GetNormalised(), normalised);
}

// An edit of the graph on another thread holds the graph lock: the blocks it covers are
// silence and do not wait; the held note sounds again once the edit lets go.
TEST_F(MachineRealtimeTest, BlocksWhileTheGraphIsEditedAreSilent) {
  VDSPAdaptor adaptor;
  Load(adaptor, 0);
  std::vector<float> left(512), right(512);
  float* outputs[2] = {left.data(), right.data()};
  const VDSPHostEvent on[] = {{1, 0, {0x90, 60, 100}}};
  adaptor.QueueMidiEvent(on, 1);
  auto peak = [&] {  // the test machine sounds on the second output
    float p = 0.0f;
    for (float x : right) p = std::max(p, std::fabs(x));
    return p;
  };
  for (int32_t i = 0; i < 8; ++i) adaptor.Process(nullptr, outputs, 512, true);
  ASSERT_GT(peak(), 0.0f);

  VDSPGraph* graph = adaptor.GetRoot()->GetGraph();
  HeldOnAnotherThread editor(*graph->GetLock());
  const auto start = std::chrono::steady_clock::now();
  // The first block still plays what the last rendered internal block left; then silence.
  adaptor.Process(nullptr, outputs, 512, true);
  for (int32_t i = 0; i < 20; ++i) {
    adaptor.Process(nullptr, outputs, 512, true);
    EXPECT_EQ(peak(), 0.0f) << i;
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  editor.Release();
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  for (int32_t i = 0; i < 4; ++i) adaptor.Process(nullptr, outputs, 512, true);
  EXPECT_GT(peak(), 0.0f);  // the note was kept
}

// What a monitor's observer saw: each notification's name, thread and the published copy it
// read from the node. The first call waits, so that the audio thread renders meanwhile.
class MonitorListener : public VFoundation::INotificationObserver {
 public:
  explicit MonitorListener(const std::atomic<int64_t>* rendered) : m_rendered(rendered) {}
  void HandleNotification(VFoundation::VNotification* notification) override {
    const std::string name = notification->GetName().CString();
    threads.push_back(std::this_thread::get_id());
    if (name == "NewAudioBuffer") {
      auto* display = static_cast<VAudioDisplay*>(notification->GetObject());
      std::vector<float> samples(static_cast<size_t>(display->GetCaptureLength()));
      int32_t trigger = -1;
      if (display->ReadCapture(samples.data(), display->GetCaptureLength(), &trigger) != 0) {
        ++captures;
      }
    } else if (name == "NewValue") {
      float values[VControlDisplay::kValueCount] = {};
      if (static_cast<VControlDisplay*>(notification->GetObject())->ReadValues(values) != 0) {
        ++valueSets;
      }
    }
    if (threads.size() == 1) {
      const int64_t before = m_rendered->load();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (m_rendered->load() < before + 20 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      renderedWhileHeld = m_rendered->load() - before;
    }
  }
  std::vector<std::thread::id> threads;
  int32_t captures = 0;
  int32_t valueSets = 0;
  int64_t renderedWhileHeld = 0;

 private:
  const std::atomic<int64_t>* m_rendered;
};

// The monitors of a running machine publish in the block, without allocating; their
// notifications are posted, and their observers run, on the thread that asks (the editor's
// idle), which the audio thread never waits for.
// Loads a machine with an audio monitor and a value monitor (reading the "Level" parameter).
void LoadMonitorMachine(VDSPAdaptor& adaptor) {
  VAudioDisplay::GetClass();
  VControlDisplay::GetClass();
  VObjectRef<VDSPGraphRoot> built;
  built.Attach(BuildChainTestMachine(1, {new VAudioDisplay()}));
  // The C-Display reads the "Level" parameter (nodes run only when connected).
  auto* values = new VControlDisplay();
  VDSPGraphNode* valuesNode = built->GetGraph()->AddDSPNode(values);
  values->Release();
  VDSPGraph::NodeList levels;
  built->GetGraph()->NodesOfClass(VControlInPort::GetClass(), levels, false);
  ASSERT_EQ(levels.Count(), 1);
  auto* edge = new VDSPGraphEdge();
  edge->Connect(levels.At(0), VDSPPortID(kPortControlOut, 0), valuesNode,
                VDSPPortID(kPortControlIn, VControlDisplay::kIn1));
  ASSERT_TRUE(built->GetGraph()->AddEdgeIfValid(edge));
  edge->Release();
  const std::string path = WriteMachineFile("monitors.xml", MachineXML(built.Get()), false);
  adaptor.Prepare(44100.0f, 120.0f, 4, 4, 64, 0, 0, 2, true);
  adaptor.LoadMachine(path.c_str());
  adaptor.Reset();
  adaptor.CollectPorts();
}

TEST_F(MachineRealtimeTest, MonitorsNotifyOnThePostingThreadOnly) {
  VDSPAdaptor adaptor;
  ASSERT_NO_FATAL_FAILURE(LoadMonitorMachine(adaptor));

  std::atomic<int64_t> rendered{0};
  MonitorListener listener(&rendered);
  auto* center = VFoundation::VNotificationCenter::DefaultCenter();
  std::vector<std::pair<const char*, VFoundation::VObject*>> registrations;
  for (const auto& [name, cls] : {std::pair{"NewAudioBuffer", VAudioDisplay::GetClass()},
                                  std::pair{"NewValue", VControlDisplay::GetClass()}}) {
    VDSPGraph::NodeList nodes;
    adaptor.GetRoot()->GetGraph()->NodesOfClass(cls, nodes, true);
    ASSERT_EQ(nodes.Count(), 1) << name;
    registrations.emplace_back(name, nodes.At(0)->GetDSPNode());
    ASSERT_TRUE(center->AddObserver(&listener, name, nodes.At(0)->GetDSPNode()));
  }

  // The audio thread alone: a capture (8192 samples) and many value sets, nothing allocated,
  // nothing posted.
  std::vector<float> left(333), right(333);
  float* outputs[2] = {left.data(), right.data()};
  adaptor.Process(nullptr, outputs, 333, true);  // first block after preparation
  int64_t allocated = -1;
  std::thread first([&] {
    const int64_t before = harness::AllocationCount();
    for (int32_t i = 0; i < 40; ++i) adaptor.Process(nullptr, outputs, 333, true);
    allocated = harness::AllocationCount() - before;
  });
  first.join();
  EXPECT_EQ(allocated, 0);
  EXPECT_TRUE(listener.threads.empty());

  // The audio thread goes on while this thread posts; the first observer call waits for 20
  // more blocks, which render meanwhile.
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    while (!stop) {
      adaptor.Process(nullptr, outputs, 333, true);
      ++rendered;
    }
  });
  int32_t posted = 0;
  for (int32_t i = 0; i < 200 && (listener.captures < 2 || listener.valueSets < 2); ++i) {
    posted += adaptor.PostMonitorNotifications();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop = true;
  audio.join();
  for (const auto& [name, node] : registrations) center->RemoveObserver(&listener, name, node);

  EXPECT_GE(listener.captures, 2);
  EXPECT_GE(listener.valueSets, 2);
  EXPECT_EQ(posted, static_cast<int32_t>(listener.threads.size()));
  for (const std::thread::id& id : listener.threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_GE(listener.renderedWhileHeld, 20);
}

// The graph's lock is what a block tries before it renders (a block that finds it held is
// silence): posting the monitors' notifications neither takes nor waits for it, so an editor
// posting at every tick never costs a block. Here a block is held inside the graph's lock while
// the editor posts what the blocks before it published.
TEST_F(MachineRealtimeTest, PostingMonitorNotificationsLeavesTheGraphLockAlone) {
  VDSPAdaptor adaptor;
  ASSERT_NO_FATAL_FAILURE(LoadMonitorMachine(adaptor));
  std::vector<float> left(333), right(333);
  float* outputs[2] = {left.data(), right.data()};
  for (int32_t i = 0; i < 30; ++i) adaptor.Process(nullptr, outputs, 333, true);

  HeldOnAnotherThread block(*adaptor.GetRoot()->GetGraph()->GetLock());
  auto post = std::async(std::launch::async, [&] { return adaptor.PostMonitorNotifications(); });
  const bool returned = post.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  block.Release();
  const int32_t posted = post.get();
  ASSERT_TRUE(returned) << "the post waited for the graph's lock";
  EXPECT_EQ(posted, 2);  // the capture and the value set
}

// One thread renders and queues notes as a host's audio thread would, one sets parameters
// and host settings, one loads and installs machines over and over.
// A display draws a node's curve from the plot values a block copies: the node's whole plot
// values, its plotted voice's plot state included (the SSL EQ's coefficients), or none for a
// node that has more than the copy holds, never a copy cut short.
TEST_F(MachineRealtimeTest, ThePlotCopyHoldsANodesWholePlotValuesOrNone) {
  struct Case {
    const char* what;
    VDSPNode* (*make)();
    bool copied;
  };
  for (const Case& c : {Case{"A-SSLEq", []() -> VDSPNode* { return new VSSLEqS(); }, true},
                        Case{"more values than the copy holds",
                             []() -> VDSPNode* { return new XTestWidePlot(); }, false}}) {
    SCOPED_TRACE(c.what);
    VDSPNode* node = c.make();
    VObjectRef<VDSPGraphRoot> root;
    root.Attach(BuildChainTestMachine(2, {node}));
    VDSPAdaptor adaptor;
    adaptor.Prepare(44100.0f, 120.0f, 4, 4, 64, 0, 0, 2, true);
    adaptor.SetRoot(root.Get());
    adaptor.Reset();
    adaptor.CollectPorts();
    adaptor.SetPlotNode(node);
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    const VDSPHostEvent on{1, 0, {0x90, 60, 100}};
    adaptor.QueueMidiEvent(&on, 1);
    for (int32_t b = 0; b < 4; ++b) adaptor.Process(nullptr, outputs, 256, true);
    std::vector<float> values;
    ASSERT_EQ(adaptor.ReadPlotValues(node, &values), c.copied);
    if (!c.copied) continue;
    std::vector<float> live;
    node->GetPlotValues(&live);
    ASSERT_EQ(values.size(), static_cast<size_t>(node->GetPlotValueCount()));
    EXPECT_EQ(std::memcmp(values.data(), live.data(), values.size() * sizeof(float)), 0);
  }
}

TEST_F(MachineRealtimeTest, LoadingWhileRenderingAndSettingParameters) {
  VDSPAdaptor adaptor;
  Load(adaptor, 0);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> rendered{0}, loads{0};
  std::thread audio([&] {
    std::vector<float> left(100), right(100);
    float* outputs[2] = {left.data(), right.data()};
    int32_t i = 0;
    while (!stop) {
      const VDSPHostEvent event{
          1,
          i % 100,
          {static_cast<uint8_t>(i % 2 ? 0x80 : 0x90), static_cast<uint8_t>(48 + i % 24), 100}};
      adaptor.QueueMidiEvent(&event, 1);
      adaptor.Process(nullptr, outputs, 100, true);
      for (float x : left) ASSERT_FALSE(std::isnan(x));
      ++rendered;
      ++i;
    }
  });
  std::thread host([&] {
    int32_t i = 0;
    VDSPParameterInfo info;
    while (!stop) {
      adaptor.SetParameter(0, (i % 7) / 7.0f);
      adaptor.GetParameter(0);
      info.index = i % 2;
      adaptor.GetParameterInfo(&info);
      adaptor.SetTempo(90.0f + i % 50);
      adaptor.SetTransportValue(i % 2);
      adaptor.SetSongPosition(i * 0.25);
      adaptor.GetSongPosition();
      adaptor.GetControlCount();
      ++i;
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int32_t n = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (n % 3 == 2) {
      VObjectRef<VDSPGraphRoot> root;
      root.Attach(BuildTestMachine(4));
      adaptor.SetRoot(root.Get());
    } else {
      adaptor.LoadMachine(m_path.c_str());
    }
    adaptor.SetOversampleShift(n % 2);
    adaptor.Reset();
    adaptor.CollectPorts();
    ++loads;
    ++n;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  audio.join();
  host.join();
  EXPECT_GT(loads.load(), 5);
  EXPECT_GT(rendered.load(), 5);
  EXPECT_TRUE(adaptor.IsPrepared());
  EXPECT_EQ(adaptor.GetControlCount(), 1);
}

}  // namespace
}  // namespace VDSP
