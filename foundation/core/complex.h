// VComplex, the complex number used when filter responses are evaluated, and the
// window-function class record.
#pragma once

#include "foundation/core/object.h"

namespace VFoundation {

class VComplex {
 public:
  VComplex() = default;
  VComplex(double re, double im) : real(re), imag(im) {}
  virtual ~VComplex() = default;
  VComplex(const VComplex&) = default;
  VComplex& operator=(const VComplex&) = default;

  // cos(angle) + i sin(angle): the point on the unit circle at that angle (radians).
  static VComplex FromAngle(double angle);

  double real = 0.0;
  double imag = 0.0;
};

// A registered class without fields or operations of its own.
class VWindowFunction : public VObject {
  VDECLARE_CLASS(VWindowFunction)

  explicit VWindowFunction(VClass* cls = nullptr) : VObject(cls ? cls : GetClass()) {}
};

}  // namespace VFoundation
