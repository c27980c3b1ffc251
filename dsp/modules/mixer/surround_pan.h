// The 5.1 surround panner VSurroundPan "Tevrand/Mixer/A-SurrPan51": one input placed on a
// square field by "Pan-X" (0 left, 1 right) and "Pan-Y" (0 front, 1 rear). The corners follow
// a bilinear law that adds up to the gain g = max(Amp^3, 0), "Center" peaks in the middle of
// the field and "Sub" always carries g. The gains ramp linearly across each block.
#pragma once

#include <cstdint>

#include "dsp/engine/module.h"
#include "dsp/modules/mixer/position_panners.h"
#include "dsp/modules/port_vocabulary.h"

namespace VDSP {

class VSurroundPan : public VDSPModule<VSurroundPan> {
  VDSP_MODULE(VSurroundPan, "Tevrand/Mixer/A-SurrPan51")
  static constexpr PortSpec kPorts[] = {
      ControlIn("Amp", 1.0f, 0.0f, 2.0f, Shared<SharedConverter::kAmp>),
      ControlIn("Pan-X", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPan>),
      ControlIn("Pan-Y", 0.5f, 0.0f, 1.0f, Shared<SharedConverter::kPan>),
      port::kIn,
      AudioOut("FrontL"),
      AudioOut("FrontR"),
      AudioOut("RearL"),
      AudioOut("RearR"),
      AudioOut("Center"),
      AudioOut("Sub"),
  };
  VDSP_INPUTS(kPorts, Amp)
  static constexpr int32_t kPanX = InIndex(kPorts, "Pan-X");
  static constexpr int32_t kPanY = InIndex(kPorts, "Pan-Y");
  static constexpr int32_t kOutputs = 6;

  using State = ChannelGains<kOutputs>;
  static void Render(State& state, const VDSPBlock& block) noexcept;
};

}  // namespace VDSP
