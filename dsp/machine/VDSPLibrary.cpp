#include "dsp/machine/VDSPLibrary.h"

#include <exception>

#include "dsp/engine/VConvertEnum.h"
#include "dsp/engine/VDSPGraph.h"
#include "dsp/engine/VDSPGraphNode.h"
#include "dsp/engine/VDSPPort.h"
#include "dsp/engine/VDSPPortControlIn.h"
#include "dsp/engine/VDSPSilence.h"
#include "dsp/engine/VDSPTables.h"
#include "dsp/engine/VSharedConverters.h"
#include "dsp/machine/VMidiIn.h"
#include "foundation/core/VException.h"
#include "foundation/core/VLog.h"

namespace VDSP {

namespace {

// Registration order: ports, graph, the node base, then the modules by identifier category.
// A module joins the list with one line in its category's place.
constexpr VClassGetter kGetters[] = {
    // Ports and graph.
    &VDSPPortEventIn::GetClass,
    &VDSPPortEventOut::GetClass,
    &VDSPPortAudioIn::GetClass,
    &VDSPPortAudioOut::GetClass,
    &VDSPPortControlIn::GetClass,
    &VDSPPortControlInProxy::GetClass,
    &VDSPPortControlOut::GetClass,
    &VDSPGraph::GetClass,
    &VDSPGraphEdge::GetClass,
    &VDSPGraphNode::GetClass,
    &VDSPPort::GetClass,
    &VDSPPortID::GetClass,
    // Modules.
    // Tevrand/InOut/
    &VMidiIn::GetClass,
};

int32_t s_initCount = 0;
bool s_initialized = false;

}  // namespace

std::span<const VClassGetter> RegisteredClassGetters() { return kGetters; }

int32_t GetLibraryInitCount() { return s_initCount; }
bool IsLibraryInitialized() { return s_initialized; }

void InitializeLibrary() {
  ++s_initCount;
  if (s_initialized) return;
  InitSharedTables();
  int32_t failures = 0;
  for (VClassGetter getter : kGetters) {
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
