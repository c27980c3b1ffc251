// Fuzz target: any text into the value evaluator and into every converter's text reading,
// and the values read back out through every converter's text writing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "dsp/engine/convert_enum.h"
#include "dsp/engine/convert_time_beat.h"
#include "dsp/engine/converters.h"
#include "dsp/engine/shared_converters.h"

namespace {

void Check(bool condition) {
  // Traps instead of using assert, so the checks also hold in builds with NDEBUG.
  if (!condition) __builtin_trap();
}

// Holds the converters under test. One list entry points at the object's own scaled member, so a
// copy would still point into the original; the target keeps a single static instance.
struct Converters {
  Converters() {
    // Comes before the lookups below, which fetch the shared converters by index.
    VDSP::CreateSharedPortConverters();
    for (int i = 0; i < static_cast<int>(VDSP::SharedConverter::kCount); ++i) {
      list[count++] = VDSP::GetSharedPortConverter(static_cast<VDSP::SharedConverter>(i));
    }
    list[count++] = VDSP::VConvertFrequencyCube::GetShared();
    list[count++] = VDSP::VConvertTimeBeat::ConvertMode::GetShared();
    scaled.SetRange(-60.0f, 6.0f, "dB", 3);
    list[count++] = &scaled;
    for (int i = 0; i < count; ++i) Check(list[i] != nullptr);
  }
  VDSP::VConvertDoubleScaled scaled;
  // Must have room for kCount shared converters plus the three added by hand.
  const VDSP::VDSPPortConvert* list[40] = {};
  int count = 0;
};

// Writes value's text into a buffer of `size` bytes inside a larger one and checks that
// nothing lands past it; answers the text.
std::string Show(const VDSP::VDSPPortConvert* converter, float value, int32_t size, float aux) {
  char buffer[80];
  std::memset(buffer, 0x5a, sizeof buffer);
  converter->ValueToText(value, buffer, size, aux);
  // Sizes here go up to 64, so at least 16 of the 80 bytes are left as a guard area.
  for (size_t i = static_cast<size_t>(size); i < sizeof buffer; ++i) Check(buffer[i] == 0x5a);
  if (size == 0) return std::string();
  // The terminator must lie within the size given, which also bounds the string built from the
  // buffer below.
  Check(std::memchr(buffer, 0, static_cast<size_t>(size)) != nullptr);
  return std::string(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Converters converters;
  if (size < 1 || size > 4096) return 0;
  static const float kAux[8] = {0.0f,
                                1.0f,
                                0.5f,
                                -3.0f,
                                7.0f,
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                0.4f};
  // The first byte sets both parameters: the low three bits choose aux, the upper five a buffer
  // size from 1 to 32. A byte of 171 gives aux -3.0 and size 22.
  const float aux = kAux[data[0] & 7];
  const int32_t bufferSize = 1 + (data[0] >> 3) % 64;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  Check(std::isfinite(VDSP::EvaluateValueText(text.c_str())));
  int32_t end = 0;
  (void)VDSP::ParseScaledNumber(static_cast<int32_t>(data[0]), &end, text.c_str());
  // Measured with strlen, since the text may hold zero bytes and the parser is given a C string
  // that ends at the first.
  Check(end >= 0 && end <= static_cast<int32_t>(std::strlen(text.c_str())));
  const int32_t found = VDSP::FindNumber(text.c_str());
  Check(found >= -1 && found < static_cast<int32_t>(text.size()) + 1);

  for (int i = 0; i < converters.count; ++i) {
    const VDSP::VDSPPortConvert* converter = converters.list[i];
    const float value = converter->TextToValue(text.c_str(), aux);
    // Must hold for every aux, NaN and infinity included.
    Check(std::isfinite(value));
    (void)Show(converter, value, bufferSize, aux);
    // The text is written again with 64 bytes of room and read back. Only a finite result is
    // required, not the same value.
    const std::string shown = Show(converter, value, 64, aux);
    Check(std::isfinite(converter->TextToValue(shown.c_str(), aux)));
  }
  return 0;
}
