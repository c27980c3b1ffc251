/*
 * Registers both classes without a create function; a null class record passed to a constructor
 * becomes that class's own.
 */
#include "foundation/core/job.h"

namespace VFoundation {

VIMPLEMENT_CLASS_NOCREATE(VJob, VObject)
VIMPLEMENT_CLASS_NOCREATE(VJobServer, VObject)

VJob::VJob(VClass* cls) : VObject(cls ? cls : GetClass()) {}

VJob::~VJob() = default;

VJobServer::VJobServer(VClass* cls) : VObject(cls ? cls : GetClass()) {}

VJobServer::~VJobServer() = default;

}  // namespace VFoundation
