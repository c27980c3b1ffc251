// Driving a plug-in block by block through the host allocates nothing, on the host's side
// or the plug-in's: this program links the harness's counting allocation functions and
// exports them, so the loaded plug-in allocates through them too.
#include <gtest/gtest.h>

#include "dsp/harness/allocation_counter.h"
#include "tools/vsthost/vst_host.h"

namespace {

TEST(VstHostRealtime, BlocksAllocateNothingWhileThePluginsAllocationsAreSeen) {
  std::string error;
  std::unique_ptr<vsthost::VstHost> host = vsthost::VstHost::Load(VELMORIN_TEST_PLUGIN, &error);
  ASSERT_TRUE(host) << error;
  host->Start(44100.0f, 64);
  host->SetTransport(128.0, true);

  // The counter sees what the plug-in allocates.
  const int64_t beforeProbe = VDSP::harness::AllocationCount();
  EXPECT_EQ(host->Dispatch(vst::effVendorSpecific, vst::FourCharCode('a', 'l', 'l', 'c')), 1);
  EXPECT_GT(VDSP::harness::AllocationCount(), beforeProbe);

  float left[64], right[64];
  float* outputs[] = {left, right};
  const vsthost::MidiEvent notes[] = {{3, 0x90, 60, 100}, {40, 0x80, 60, 0}};
  const int64_t before = VDSP::harness::AllocationCount();
  for (int block = 0; block < 500; ++block) {
    host->SendEvents(notes, 2);
    host->SetParameter(0, static_cast<float>(block % 10) / 10.0f);
    host->ProcessReplacing(nullptr, outputs, 64);
  }
  EXPECT_EQ(VDSP::harness::AllocationCount(), before);
  EXPECT_EQ(host->TimeInfoRequests(), 500);
}

}  // namespace
