// The example module joins the conformance suite as every module does.
#include "dsp/engine/gain_test_node.h"
#include "dsp/harness/module_conformance.h"

namespace VDSP {
namespace {
VELMORIN_MODULE_CONFORMANCE(VTestGain);
}  // namespace
}  // namespace VDSP
