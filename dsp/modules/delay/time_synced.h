// The node side of the delays with a "Time" and a "Sync" input: each node owns one
// time-or-beat converter, which shows and reads its "Time" value in the mode that its
// "Sync" input selects ("Seconds" or "BPM", the converter's shared mode list).
#pragma once

#include "dsp/engine/convert_time_beat.h"
#include "dsp/engine/module.h"
#include "foundation/core/object.h"

namespace VDSP {

// The ports every such delay begins with.
inline constexpr PortSpec kDelayTimePort =
    ControlIn("Time", 0.0f, -6.0f, 2.0f, Shared<SharedConverter::kTimeBeat>);
inline constexpr PortSpec kDelaySyncPort =
    EnumIn("Sync", 1, SharedOf<VConvertTimeBeat::ConvertMode>);

// Binds the node's own converter and the "Sync" value to the "Time" input again whenever the
// ports are rebuilt (Init, reading XML) or copied (a copied port still names the original
// node's converter and "Sync").
template <class Module>
class VTimeSyncedDelay : public VDSPModule<Module> {
 public:
  using ModuleBase = VTimeSyncedDelay;
  explicit VTimeSyncedDelay(VFoundation::VClass* cls) : VDSPModule<Module>(cls) {
    m_timeConverter.Attach(new VConvertTimeBeat());
  }
  ~VTimeSyncedDelay() override {
    // A port that outlives the node must not keep the converter released below.
    if (VDSPPortControlIn* time = this->GetControlIn(TimeIndex())) {
      time->SetConverter(GetSharedPortConverter(SharedConverter::kTimeBeat));
    }
  }

  void Init() override {
    VDSPModule<Module>::Init();
    BindTimeInput();
  }
  VFoundation::VObject* Copy() override {
    auto* copy = static_cast<Module*>(VDSPModule<Module>::Copy());
    copy->BindTimeInput();
    return copy;
  }
  VConvertTimeBeat* GetTimeConverter() const { return m_timeConverter.Get(); }

 private:
  // The module is complete only inside member functions, so its table is read there.
  // A module whose time input has another name gives its index as kTimeInput.
  static constexpr int32_t TimeIndex() {
    if constexpr (requires { Module::kTimeInput; }) {
      return Module::kTimeInput;
    } else {
      return InIndex(Module::kPorts, "Time");
    }
  }

  void BindTimeInput() {
    VDSPPortControlIn* time = this->GetControlIn(TimeIndex());
    VDSPPortControlIn* sync = this->GetControlIn(InIndex(Module::kPorts, "Sync"));
    if (time == nullptr || sync == nullptr) return;
    time->SetConverter(m_timeConverter.Get());
    time->SetValueSource(sync->GetValuePtr());
  }

  VFoundation::VObjectRef<VConvertTimeBeat> m_timeConverter;
};

}  // namespace VDSP
