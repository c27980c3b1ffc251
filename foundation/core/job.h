// Jobs and the job server: the installer runs its work as a job that a server runs on a
// worker thread. Here they are registered classes only (found by name, never made by name);
// the installer's job framework gives them their behaviour. Subclasses pass their own class
// record to the constructor.
#pragma once

#include "foundation/core/object.h"

namespace VFoundation {

class VJob : public VObject {
  VDECLARE_CLASS(VJob)

  explicit VJob(VClass* cls = nullptr);
  ~VJob() override;
  VJob(const VJob&) = delete;
  VJob& operator=(const VJob&) = delete;
};

class VJobServer : public VObject {
  VDECLARE_CLASS(VJobServer)

  explicit VJobServer(VClass* cls = nullptr);
  ~VJobServer() override;
  VJobServer(const VJobServer&) = delete;
  VJobServer& operator=(const VJobServer&) = delete;
};

}  // namespace VFoundation
