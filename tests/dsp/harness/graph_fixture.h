// A test fixture for graphs built in code: the shared buffers for its lifetime, and short
// ways to add modules and connect their ports.
#pragma once

#include <gtest/gtest.h>

#include "dsp/engine/graph.h"
#include "dsp/harness/module_harness.h"

namespace VDSP::harness {

class GraphFixture : public ::testing::Test {
 protected:
  // Adds the module to the graph, which keeps it; answers the graph node.
  static VDSPGraphNode* Add(VDSPGraph* graph, VDSPNode* module) {
    VDSPGraphNode* node = graph->AddDSPNode(module);
    module->Release();
    return node;
  }
  static void Connect(VDSPGraph* graph, VDSPGraphNode* from, const VDSPPortID& fromPort,
                      VDSPGraphNode* to, const VDSPPortID& toPort) {
    auto* edge = new VDSPGraphEdge();
    ASSERT_TRUE(edge->Connect(from, fromPort, to, toPort));
    ASSERT_TRUE(graph->AddEdgeIfValid(edge));
    edge->Release();
  }

  SharedBuffersScope m_buffers;
};

}  // namespace VDSP::harness
