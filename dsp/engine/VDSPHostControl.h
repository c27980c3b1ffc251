// A module that stands for a host parameter names the control input the parameter drives.
#pragma once

namespace VDSP {

class VDSPPortControlIn;

class IDSPHostControl {
 public:
  virtual ~IDSPHostControl() = default;
  // The control input a host parameter sets; null while the module feeds nothing.
  virtual VDSPPortControlIn* GetHostControlPort() = 0;
};

}  // namespace VDSP
