/*
 * Plain arithmetic whose result depends on the value and position of each argument, so a caller
 * can compare one number or struct with its own sum.
 */
#include "platform/gui/lazy/target/target_library.h"

#include <cstdarg>

extern "C" {

double LazyTargetMixed(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f, double x0,
                       double x1, double x2, double x3, double x4, double x5, double x6, double x7,
                       int64_t g, double y) {
  const double ints = static_cast<double>(a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 15 * g);
  return ints + 7 * x0 + 8 * x1 + 9 * x2 + 10 * x3 + 11 * x4 + 12 * x5 + 13 * x6 + 14 * x7 + 16 * y;
}

double LazyTargetVariadic(int32_t count, ...) {
  va_list args;
  va_start(args, count);
  double sum = 0.0;
  // Each argument is read as a double: 1.0, 2.0, 3.0 with count 3 give 1 + 4 + 9 = 14.
  for (int32_t i = 1; i <= count; ++i) sum += i * va_arg(args, double);
  va_end(args);
  return sum;
}

LazyTargetBig LazyTargetMakeBig(int64_t seed) { return {seed, 2 * seed, 3 * seed, 4 * seed}; }
}
