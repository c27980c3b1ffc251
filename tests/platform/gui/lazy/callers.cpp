/*
 * Spreads the test's arrays into single arguments, so that the library's functions are called with
 * mixed, variadic and struct-returning signatures.
 */
#include "platform/gui/lazy/callers.h"

namespace platform::gui::lazy::lazytest {

double CallMixed(const int64_t (&ints)[7], const double (&reals)[9]) {
  // ints[6] and reals[8] come last, after the six integers and eight doubles that fill the
  // registers.
  return LazyTargetMixed(ints[0], ints[1], ints[2], ints[3], ints[4], ints[5], reals[0], reals[1],
                         reals[2], reals[3], reals[4], reals[5], reals[6], reals[7], ints[6],
                         reals[8]);
}

double CallVariadic(const double (&values)[8]) {
  return LazyTargetVariadic(8, values[0], values[1], values[2], values[3], values[4], values[5],
                            values[6], values[7]);
}

LazyTargetBig CallMakeBig(int64_t seed) { return LazyTargetMakeBig(seed); }

}  // namespace platform::gui::lazy::lazytest
