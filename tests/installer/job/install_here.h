// Test support: the install of a parsed script run on the calling thread as the install job
// runs it, without the job server and its progress lines.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/exception.h"
#include "installer/job/install_job.h"
#include "installer/job/install_log.h"

namespace installtest {

// The failure rows of the install; -1, with the exception's text in `error`, when it could not
// start.
inline int32_t InstallHere(CInstallScript& script, std::string* error = nullptr) {
  try {
    VFoundation::VOwned<CInstallLog> log(CreateInstallLog(script, nullptr));
    VFoundation::VOwned<CInstallerThread> job(new CInstallerThread(nullptr, &script, log.get()));
    job->Run();
    log->Close();
    return log->GetFailureCount();
  } catch (VFoundation::VException& exception) {
    if (error != nullptr) *error = exception.Description().CString();
    return -1;
  }
}

}  // namespace installtest
