/*
 * Builds unit complex numbers from an angle and registers the VWindowFunction class.
 */
#include "foundation/core/complex.h"

#include <cmath>

namespace VFoundation {

VComplex VComplex::FromAngle(double angle) { return VComplex(std::cos(angle), std::sin(angle)); }

VIMPLEMENT_CLASS(VWindowFunction, VObject)

}  // namespace VFoundation
