// The stubs through which a module calls libraries it loads at the first call: this program
// calls a small library of its own (target/) only through stubs the build wrote for it, so
// every call below passes through them; clearing the slots sends the next call through the
// resolver, which must hand every argument register, the stack and %al on untouched.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "platform/gui/lazy/callers.h"
#include "platform/gui/lazy/loader.h"

namespace platform::gui::lazy {
namespace {

// The library sits in the build folder, outside the loader's search path (and a sanitizer's
// dlopen does not search the program's run path): it is mapped by its path first, and the
// stubs' load by name then finds it mapped.
void MapTargetLibrary() {
  static void* const kLibrary = dlopen(VELMORIN_LAZY_TARGET, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(kLibrary, nullptr) << dlerror();
}

void ClearSlots() {
  for (int32_t i = 0; i < kLazyTable.symbolCount; ++i) {
    std::atomic_ref<void*>(kLazyTable.slots[i]).store(nullptr);
  }
}

TEST(LazyStubs, CallsThroughAnEmptySlotAndAFilledOneGetTheSameResult) {
  struct Case {
    const char* function;
    const char* name;
    std::function<double()> call;
    double expected;
  };
  const Case cases[] = {
      // 1+4+9+16+25+36 + 7*0.5+8*1.5+...+14*7.5 + 15*7 + 16*8.25
      {"LazyTargetMixed", "six integers, eight doubles and two on the stack",
       [] {
         return lazytest::CallMixed({1, 2, 3, 4, 5, 6, 7},
                                    {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.25});
       },
       91.0 + (7 * 0.5 + 8 * 1.5 + 9 * 2.5 + 10 * 3.5 + 11 * 4.5 + 12 * 5.5 + 13 * 6.5 + 14 * 7.5) +
           105.0 + 132.0},
      {"LazyTargetVariadic", "variadic doubles in vector registers",
       [] {
         return lazytest::CallVariadic({1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0});
       },
       204.0},
      {"LazyTargetMakeBig", "a result returned through memory",
       [] {
         const LazyTargetBig big = lazytest::CallMakeBig(3);
         return static_cast<double>(big.a + 10 * big.b + 100 * big.c + 1000 * big.d);
       },
       3.0 + 60.0 + 900.0 + 12000.0},
  };
  ASSERT_EQ(kLazyTable.symbolCount, 3);
  MapTargetLibrary();
  void* library = dlopen(kLazyTable.libraryNames[0], RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  for (const Case& c : cases) {
    ClearSlots();
    EXPECT_EQ(c.call(), c.expected) << c.name << " (through the resolver)";
    EXPECT_EQ(c.call(), c.expected) << c.name << " (through the filled slot)";
    // The resolver filled the called function's slot with the library's function (the first
    // load fills every slot); no slot holds anything else.
    for (int32_t i = 0; i < kLazyTable.symbolCount; ++i) {
      const std::string name = kLazyTable.symbols[i].name;
      void* const real = dlsym(library, name.c_str());
      if (name == c.function) {
        EXPECT_EQ(kLazyTable.slots[i], real) << c.name;
      } else {
        EXPECT_TRUE(kLazyTable.slots[i] == nullptr || kLazyTable.slots[i] == real)
            << c.name << ": " << name;
      }
    }
  }
  dlclose(library);
}

TEST(LazyStubs, ATableThatCannotBeLoadedLeavesItsSlotsAlone) {
  MapTargetLibrary();
  const std::string target = kLazyTable.libraryNames[0];
  struct Case {
    const char* library;
    const char* function;
    const char* message;  // empty: loads
  };
  const Case cases[] = {
      {"liblazy-none.so.7", "LazyTargetMixed", "cannot load liblazy-none.so.7: "},
      {target.c_str(), "LazyTargetMissing", " has no LazyTargetMissing: "},
      {target.c_str(), "LazyTargetMixed", ""},
  };
  for (const Case& c : cases) {
    const char* const names[] = {c.library};
    // A function that loads comes first: nothing is written unless every one does.
    const LazySymbol symbols[] = {{"LazyTargetVariadic", 0}, {c.function, 0}};
    int sentinel = 0;
    void* slots[] = {&sentinel, &sentinel};
    const LazyTable table = {names, 1, symbols, 2, slots};
    std::string error;
    const bool loaded = LoadTable(table, &error);
    EXPECT_EQ(loaded, c.message[0] == '\0') << c.library << " " << c.function;
    if (!loaded) {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      EXPECT_EQ(slots[0], &sentinel);
      EXPECT_EQ(slots[1], &sentinel);
    } else {
      EXPECT_NE(slots[0], &sentinel);
      EXPECT_NE(slots[1], &sentinel);
    }
  }
}

}  // namespace
}  // namespace platform::gui::lazy
