// The {PreRun} list's run: on the calling thread, before the window opens, without a log.
#pragma once

#include "foundation/core/object_array.h"
#include "installer/script/instruction.h"

// Runs the instructions in order: a false result of an abort instruction stops the list;
// conditionals move by their step counts (at least one); the rest go on with the next.
// Exceptions reach the caller.
void RunPreRunList(VFoundation::VObjectArrayTmpl<IInstallerInstruction>& list);
