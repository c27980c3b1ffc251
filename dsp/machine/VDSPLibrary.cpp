#include "dsp/machine/VDSPLibrary.h"

#include <exception>

#include "dsp/engine/VConvertEnum.h"
#include "dsp/engine/VDSPGraph.h"
#include "dsp/engine/VDSPGraphNode.h"
#include "dsp/engine/VDSPNodeGraphHost.h"
#include "dsp/engine/VDSPPort.h"
#include "dsp/engine/VDSPPortControlIn.h"
#include "dsp/engine/VDSPSilence.h"
#include "dsp/engine/VDSPTables.h"
#include "dsp/engine/VMidiMapping.h"
#include "dsp/engine/VSharedConverters.h"
#include "dsp/machine/VMidiIn.h"
#include "dsp/modules/convert/rate.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/sources/envelopes.h"
#include "dsp/modules/sources/gates.h"
#include "dsp/modules/sources/hypersaw.h"
#include "dsp/modules/sources/lfos.h"
#include "dsp/modules/sources/mega.h"
#include "dsp/modules/sources/oscillators.h"
#include "dsp/modules/sources/pitch_table.h"
#include "dsp/modules/sources/sample_osc.h"
#include "dsp/modules/sources/sh101.h"
#include "dsp/modules/sources/sine_bank.h"
#include "foundation/core/VException.h"
#include "foundation/core/VLog.h"

namespace VDSP {

namespace {

// Registration order: ports, graph, the node base, then the modules by identifier category.
// A module joins the list with one line in its category's place; the categories and their
// still-missing members are listed so that the order is kept.
constexpr VClassGetter kGetters[] = {
    // Ports and graph.
    &VDSPPortEventIn::GetClass, &VDSPPortEventOut::GetClass, &VDSPPortAudioIn::GetClass,
    &VDSPPortAudioOut::GetClass, &VDSPPortControlIn::GetClass, &VDSPPortControlInProxy::GetClass,
    &VDSPPortControlOut::GetClass, &VDSPGraph::GetClass, &VDSPGraphEdge::GetClass,
    &VDSPGraphNode::GetClass, &VDSPPort::GetClass, &VDSPPortID::GetClass, &VMidiMapping::GetClass,
    &VDSPNodeGraphHost::GetClass,  // with its parents VDSPNode and VDSPPortArray
    // Tevrand/Convert/
    &VAudioPolyToMono::GetClass, &VAudioToControl::GetClass, &VControlPolyToMono::GetClass,
    &VControlToAudio::GetClass,
    // Tevrand/Delay/
    // Tevrand/Env/
    &VEnvADSR::GetClass, &VEnvADSRAmp::GetClass, &VEnvADSRCurved::GetClass, &VEnvAR::GetClass,
    &VEnvARAmp::GetClass, &VEnvSHADSR::GetClass, &VEnvSHADSRAmp::GetClass,
    &VEnvMultistage::GetClass, &VEnvSequence::GetClass,
    // Tevrand/Filter/
    // Tevrand/Func/
    // Tevrand/FX/
    // Tevrand/InOut/
    &VAudioInPort::GetClass, &VAudioOutPort::GetClass, &VControlInPort::GetClass,
    &VControlOutPort::GetClass, &VMidiIn::GetClass,
    // Tevrand/Level/
    // Tevrand/LFO/
    &VLFO::GetClass, &VLFOPhase::GetClass, &VLFOSwing::GetClass, &VLFOSwingDR::GetClass,
    // Tevrand/Logic/
    &VControlGateAlt::GetClass, &VControlGateQuantizer::GetClass, &VGateCounter::GetClass,
    // Tevrand/Mixer/
    // Tevrand/Monitor/
    // Tevrand/Note/
    &VPitchTable::GetClass,
    // Tevrand/Osc/
    &VOscFM::GetClass, &VOscFMSync::GetClass, &VOscHyperSaw::GetClass, &VOscMega::GetClass,
    &VOscPhase::GetClass, &VOscSinCos::GetClass, &VOscSinBank::GetClass, &VOscSample::GetClass,
    &VOscSH101::GetClass,
    // Tevrand/Phys/
    // Tevrand/Seq/
    // Tevrand/Shaper/
    // Tevrand/Switch/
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
