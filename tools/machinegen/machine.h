// The default machine as machinegen builds it: the graph, and the host parameters in their
// order with the control input each one exposes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/engine/graph.h"
#include "dsp/engine/graph_node.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/machine/graph_root.h"
#include "foundation/core/object.h"

namespace machinegen {

// One host parameter: its name and the control input its C-In node exposes.
struct Parameter {
  std::string name;
  VDSP::VDSPPortControlIn* port = nullptr;
};

// Adds nodes, edges and parameters to a graph; the first failure is remembered.
class MachineBuilder {
 public:
  explicit MachineBuilder(VDSP::VDSPGraph* graph) : m_graph(graph) {}

  // Adds a module of the DSP class (created by its class name, as a machine file creates
  // it) under a display name.
  VDSP::VDSPGraphNode* Add(const char* className, const char* name, bool poly);
  // A signal edge from an output to an input.
  void Link(VDSP::VDSPGraphNode* from, const char* output, VDSP::VDSPGraphNode* to,
            const char* input);
  // The input of `node` shows and reads its values with the converter of the donor's input
  // (an edge of link type 2): a sum's input takes the unit of the input the sum feeds.
  void LendConverter(VDSP::VDSPGraphNode* node, const char* input, VDSP::VDSPGraphNode* donor,
                     const char* donorInput);
  // The input's range, then its value, as texts read by its converter (null: unchanged).
  void Set(VDSP::VDSPGraphNode* node, const char* input, const char* value,
           const char* minimum = nullptr, const char* maximum = nullptr);
  // A host parameter: a C-In node named `name` on the input (after Set of the texts given).
  void Param(const char* name, VDSP::VDSPGraphNode* node, const char* input,
             const char* value = nullptr, const char* minimum = nullptr,
             const char* maximum = nullptr);

  bool Ok() const { return m_ok; }
  const std::vector<Parameter>& Parameters() const { return m_parameters; }

 private:
  VDSP::VDSPPortControlIn* Input(VDSP::VDSPGraphNode* node, const char* input);
  void Fail(const char* what, const char* name);

  VDSP::VDSPGraph* m_graph;
  std::vector<Parameter> m_parameters;
  bool m_ok = true;
};

// Builds the default machine into the root's graph.
void BuildDefaultMachine(VDSP::VDSPGraphRoot* root, MachineBuilder& builder);

// Writes the factory presets (NN Name.preset) into the folder, each made by setting its
// parameters' texts on the machine's inputs and formatting every parameter as the instrument
// does. False when a preset names no parameter or a file cannot be written.
bool WriteFactoryPresets(const std::vector<Parameter>& parameters, const std::string& folder);

}  // namespace machinegen
