// Calls of the test library's functions, made from a static library so that the build writes
// stubs for them (the stubs are written for what a program's static libraries call).
#pragma once

#include <cstdint>

#include "platform/gui/lazy/target/target_library.h"

namespace platform::gui::lazy::lazytest {

double CallMixed(const int64_t (&ints)[7], const double (&reals)[9]);
double CallVariadic(const double (&values)[8]);
LazyTargetBig CallMakeBig(int64_t seed);

}  // namespace platform::gui::lazy::lazytest
