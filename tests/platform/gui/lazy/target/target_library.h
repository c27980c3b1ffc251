// A small library that the lazy-loading stubs' test calls through generated stubs: functions
// whose arguments fill every integer and vector argument register and the stack, a variadic
// one and one whose result comes back through memory.
#pragma once

#include <cstdint>

extern "C" {

struct LazyTargetBig {
  int64_t a, b, c, d;
};

// a + 2b + 3c + 4d + 5e + 6f + 7x0 + ... + 14x7 + 15g + 16y: each argument counted once, at
// its own weight, so a lost or swapped one shows.
double LazyTargetMixed(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f, double x0,
                       double x1, double x2, double x3, double x4, double x5, double x6, double x7,
                       int64_t g, double y);
// The sum of the `count` double arguments, the i-th (from 1) weighted by i.
double LazyTargetVariadic(int32_t count, ...);
// {seed, 2 seed, 3 seed, 4 seed}.
LazyTargetBig LazyTargetMakeBig(int64_t seed);
}
