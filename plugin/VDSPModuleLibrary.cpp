/*
 * Builds and frees the shared DSP state around a nesting count, so that several users in one
 * process can start and stop independently. The start that raises the count from 0 to 1 does the
 * work, and the stop that lowers it from 1 to 0 undoes it. The class table is run through last in
 * that start, once the shared objects exist.
 */
#include "plugin/VDSPModuleLibrary.h"

#include <iterator>

#include "dsp/engine/VConvertEnum.h"
#include "dsp/engine/VDSPGraph.h"
#include "dsp/engine/VDSPGraphNode.h"
#include "dsp/engine/VDSPPort.h"
#include "dsp/engine/VDSPPortControlIn.h"
#include "dsp/engine/VDSPSilence.h"
#include "dsp/engine/VDSPTables.h"
#include "dsp/engine/VMidiMapping.h"
#include "dsp/engine/VSharedConverters.h"
#include "dsp/machine/VDSPGraphRoot.h"
#include "dsp/machine/VMidiIn.h"
#include "dsp/machine/VMidiInRoot.h"
#include "dsp/modules/convert/rate.h"
#include "dsp/modules/inout/boundary.h"
#include "dsp/modules/sources/envelopes.h"
#include "dsp/modules/sources/gates.h"
#include "dsp/modules/sources/lfos.h"
#include "dsp/modules/sources/oscillators.h"
#include "dsp/modules/sources/pitch_table.h"
#include "foundation/core/VLog.h"
#include "foundation/library/VFoundationLibrary.h"

namespace VPlugin {

namespace {

// Starts not yet matched by a stop. It is a plain integer without a lock, so starts and stops must
// not overlap on different threads.
int32_t g_initCount = 0;

// Longest block any engine asks the shared silence buffer for.
constexpr int32_t kSilenceFrames = 4096;

// One getter per class to register; the length is taken with std::size, so a new class needs only
// its entry here.
const VFoundation::VClassGetter kClassGetters[] = {
    // Graph, ports and machine.
    &VDSP::VDSPGraph::GetClass,
    &VDSP::VDSPGraphNode::GetClass,
    &VDSP::VDSPGraphEdge::GetClass,
    &VDSP::VDSPPortID::GetClass,
    &VDSP::VMidiMapping::GetClass,
    &VDSP::VDSPPortAudioIn::GetClass,
    &VDSP::VDSPPortAudioOut::GetClass,
    &VDSP::VDSPPortEventIn::GetClass,
    &VDSP::VDSPPortEventOut::GetClass,
    &VDSP::VDSPPortControlIn::GetClass,
    &VDSP::VDSPPortControlInProxy::GetClass,
    &VDSP::VDSPPortControlOut::GetClass,
    &VDSP::VDSPGraphRoot::GetClass,
    &VDSP::VMidiInRoot::GetClass,
    &VDSP::VMidiIn::GetClass,
    // Boundary and rate modules.
    &VDSP::VAudioInPort::GetClass,
    &VDSP::VAudioOutPort::GetClass,
    &VDSP::VControlInPort::GetClass,
    &VDSP::VControlOutPort::GetClass,
    &VDSP::VAudioPolyToMono::GetClass,
    &VDSP::VControlPolyToMono::GetClass,
    &VDSP::VAudioToControl::GetClass,
    &VDSP::VControlToAudio::GetClass,
    // Envelopes.
    &VDSP::VEnvADSR::GetClass,
    &VDSP::VEnvADSRAmp::GetClass,
    &VDSP::VEnvAR::GetClass,
    &VDSP::VEnvARAmp::GetClass,
    &VDSP::VEnvSHADSR::GetClass,
    &VDSP::VEnvSHADSRAmp::GetClass,
    &VDSP::VEnvADSRCurved::GetClass,
    &VDSP::VEnvMultistage::GetClass,
    &VDSP::VEnvSequence::GetClass,
    // LFOs, gate logic and pitch table.
    &VDSP::VLFO::GetClass,
    &VDSP::VLFOPhase::GetClass,
    &VDSP::VLFOSwing::GetClass,
    &VDSP::VLFOSwingDR::GetClass,
    &VDSP::VControlGateAlt::GetClass,
    &VDSP::VControlGateQuantizer::GetClass,
    &VDSP::VGateCounter::GetClass,
    &VDSP::VPitchTable::GetClass,
    // Oscillators.
    &VDSP::VOscFM::GetClass,
    &VDSP::VOscFMSync::GetClass,
    &VDSP::VOscPhase::GetClass,
    &VDSP::VOscSinCos::GetClass,
};

}  // namespace

void VDSPModuleInit() {
  if (++g_initCount != 1) return;
  VDSP::InitSharedTables();
  VDSP::SetupSharedBuffers(kSilenceFrames);
  VDSP::CreateDefaultFloatConverter();
  VDSP::CreateSharedPortConverters();
  // Failures are only counted and logged: the start still stands and its caller is not told.
  const int32_t failed = VFoundation::RunClassGetters(kClassGetters, std::size(kClassGetters));
  if (failed > 0) VFoundation::VLog::Printf("%i VDSP classes failed to initialize.\n", failed);
}

void VDSPModuleExit() {
  // An unmatched stop leaves the count at 0. Were it to fall to -1, the next start would reach 0
  // instead of 1 and skip the setup.
  if (g_initCount <= 0 || --g_initCount != 0) return;
  // The port converters, the float converter and the buffers go in the reverse of the order in
  // which the start made them.
  VDSP::VDSPPortControlIn::ReleaseSharedControlIns();
  VDSP::ReleaseSharedPortConverters();
  VDSP::ReleaseDefaultFloatConverter();
  VDSP::FreeSharedConverters();
  VDSP::ReleaseSharedBuffers();
}

int32_t VDSPModuleInitCount() { return g_initCount; }

}  // namespace VPlugin
