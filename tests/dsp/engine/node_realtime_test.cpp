// Rendering a prepared node allocates nothing: the harness's allocation counter replaces the
// global allocation functions with counting ones; many blocks are rendered after a warm-up.
#include <gtest/gtest.h>

#include "dsp/engine/gain_test_node.h"
#include "dsp/engine/node_test_support.h"
#include "dsp/engine/silence.h"
#include "dsp/harness/allocation_counter.h"

namespace VDSP {
namespace {

TEST(NodeRealtime, RenderingPreparedVoicesAllocatesNothing) {
  nodetest::SharedBuffersScope buffers;
  auto context = nodetest::MakeContext(8, 64);
  auto* poly = new VTestGain();
  auto* mono = new VTestGain();
  mono->SetPoly(false);
  const int64_t start = harness::AllocationCount();
  poly->Prepare(context.get());
  ASSERT_GT(harness::AllocationCount(), start) << "the counter sees the voices being built";
  mono->Prepare(context.get());
  const int32_t voices[] = {0, 1, 2, 3, 4, 5, 6, 7};
  const VDSPVoiceList list{voices, 8};
  for (int32_t i = 0; i < 16; ++i) poly->Process(context.get(), list);

  const int64_t before = harness::AllocationCount();
  for (int32_t block = 0; block < 1000; ++block) {
    poly->GetControlIn(VTestGain::kGain)->SetValue(static_cast<float>(block % 7) * 0.25f);
    poly->Process(context.get(), list);
    mono->Process(context.get(), list);
  }
  EXPECT_EQ(harness::AllocationCount() - before, 0);
  poly->Release();
  mono->Release();
}

}  // namespace
}  // namespace VDSP
