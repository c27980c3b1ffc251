#include "dsp/machine/library.h"

#include <exception>
#include <iterator>
#include <vector>

#include "dsp/core/tables.h"
#include "dsp/engine/convert_enum.h"
#include "dsp/engine/graph.h"
#include "dsp/engine/graph_node.h"
#include "dsp/engine/midi_mapping.h"
#include "dsp/engine/node_graph_host.h"
#include "dsp/engine/port.h"
#include "dsp/engine/port_control_in.h"
#include "dsp/engine/shared_converters.h"
#include "dsp/engine/silence.h"
#include "dsp/machine/machine_cache.h"
#include "dsp/modules/registry.h"
#include "foundation/core/exception.h"
#include "foundation/core/log.h"

namespace VDSP {

namespace {

// Registration order: ports, graph, the node base, then the modules by identifier category,
// each category from its folder's registration list (dsp/modules/<category>/registry.cpp).
constexpr VClassGetter kEngineGetters[] = {
    &VDSPPortEventIn::GetClass,    &VDSPPortEventOut::GetClass,  &VDSPPortAudioIn::GetClass,
    &VDSPPortAudioOut::GetClass,   &VDSPPortControlIn::GetClass, &VDSPPortControlInProxy::GetClass,
    &VDSPPortControlOut::GetClass, &VDSPGraph::GetClass,         &VDSPGraphEdge::GetClass,
    &VDSPGraphNode::GetClass,      &VDSPPort::GetClass,          &VDSPPortID::GetClass,
    &VMidiMapping::GetClass,
    &VDSPNodeGraphHost::GetClass,  // with its parents VDSPNode and VDSPPortArray
};

// The whole list, gathered once (before the first start, never on the audio thread).
const std::vector<VClassGetter>& AllGetters() {
  static const std::vector<VClassGetter> kAll = [] {
    std::vector<VClassGetter> list(std::begin(kEngineGetters), std::end(kEngineGetters));
    for (VClassList category : ModuleCategoryLists()) {
      for (VClassGetter getter : category()) list.push_back(getter);
    }
    return list;
  }();
  return kAll;
}

int32_t s_initCount = 0;
bool s_initialized = false;

}  // namespace

std::span<const VClassGetter> RegisteredClassGetters() { return AllGetters(); }

int32_t GetLibraryInitCount() { return s_initCount; }
bool IsLibraryInitialized() { return s_initialized; }

void InitializeLibrary() {
  ++s_initCount;
  if (s_initialized) return;
  InitSharedTables();
  int32_t failures = 0;
  for (VClassGetter getter : AllGetters()) {
    if (getter() == nullptr) ++failures;
  }
  if (failures > 0) VFoundation::VLog::Printf("%i VDSP classes failed to initialize.\n", failures);
  SetupSharedBuffers(4096);
  VDSPPortControlIn::SharedDefaultControlIn();
  s_initialized = true;
}

void UninitializeLibrary() {
  --s_initCount;
  if (s_initCount >= 1) return;
  try {
    if (s_initialized) {
      // The machines kept for later loads hold ports, converters and buffers of the library:
      // they go first.
      VMachineDefinitionCache::Process().Clear();
      // Releases the shared control input and, with it, the control inputs' default converter
      // (made again on the next start), so that nothing the library made outlives it.
      VDSPPortControlIn::ReleaseSharedControlIns();
      ReleaseSharedPortConverters();
      ReleaseSharedBuffers();
      s_initialized = false;
    }
    FreeSharedConverters();
  } catch (const VFoundation::VException& e) {
    throw VFoundation::VException(e);
  } catch (...) {
    throw VFoundation::VException(0, nullptr, "Unknown exception in VDSP::UninitilizeLibrary()");
  }
}

}  // namespace VDSP
