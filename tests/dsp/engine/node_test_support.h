// Shared pieces of the port and node tests: a context for a given voice count and block
// length, and XML round trips through a document whose root is "root". They live with the
// module harness; these names keep the engine tests short.
#pragma once

#include "dsp/harness/module_harness.h"

namespace VDSP::nodetest {

using harness::MakeContext;
using harness::ReadXML;
using harness::SharedBuffersScope;
using harness::WriteXML;

}  // namespace VDSP::nodetest
