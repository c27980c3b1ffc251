// Small value classes: VRange, an integer range given by a location and a length (frame
// ranges of audio buffers), and VTimeRange, a span of time given by a start and a duration
// in whatever unit its owner uses.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/string.h"

namespace VFoundation {

class VRange : public VObject {
  VDECLARE_CLASS(VRange)

  VRange() : VRange(0, 0) {}
  VRange(int32_t location, int32_t length);

  // Location, then length, as signed 32-bit values: written when the stream is writing,
  // read otherwise.
  bool SerializeBinary(IAIFile* file) override;
  // "location" and "length"; a missing attribute leaves its field unchanged.
  bool SerializeAsXML(VXMLFile* file) override;
  // "VRange location: %li  length: %li".
  VString Description() override;

  // Copies location and length.
  virtual void Assign(const VRange& other);

  int32_t location;
  int32_t length;
};

class VTimeRange : public VObject {
  VDECLARE_CLASS(VTimeRange)

  VTimeRange() : VTimeRange(0.0, 0.0) {}
  VTimeRange(double start, double duration);

  // A new range with the same start and duration.
  VObject* Copy() override;
  // Start, then duration, as 64-bit floating-point values.
  bool SerializeBinary(IAIFile* file) override;
  // "startTime" and "duration" ("%g" when writing; read back at single precision); a
  // missing attribute leaves its field unchanged.
  bool SerializeAsXML(VXMLFile* file) override;
  // "[%s] start:%.4f duration:%.4f".
  VString Description() override;
  // Same class record, equal starts and equal durations (a NaN is never equal).
  bool IsEqual(VObject* other) override;

  double startTime;
  double duration;
};

}  // namespace VFoundation
