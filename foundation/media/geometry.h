// Geometry values of the GUI: the plain structures SPoint, SSize and SRect that controls
// embed by value, and their object wrappers VPoint, VSize and VRect for containers, copies,
// descriptions and files.
//
// Rectangles hold their top-left corner and their size; the right edge (x + width) and the
// bottom edge (y + height) are exclusive, and y grows downwards. Nothing keeps a width or a
// height from being negative.
#pragma once

#include <cstdint>

#include "foundation/core/object.h"
#include "foundation/core/string.h"

namespace VFoundation {

// A window rectangle given by its four edges (right and bottom exclusive), the form the
// windowing layer speaks.
struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct SPoint {
  int32_t x = 0;
  int32_t y = 0;

  SPoint() = default;
  SPoint(int32_t px, int32_t py) : x(px), y(py) {}
  bool operator==(const SPoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const SPoint& o) const { return !(*this == o); }
};

struct SSize {
  int32_t width = 0;
  int32_t height = 0;

  SSize() = default;
  SSize(int32_t w, int32_t h) : width(w), height(h) {}
  bool operator==(const SSize& o) const { return width == o.width && height == o.height; }
  bool operator!=(const SSize& o) const { return !(*this == o); }
};

// The corner (x, y) followed by the size (width, height): the fields are those of its two
// bases, so r.x, r.y, r.width and r.height read directly.
struct SRect : SPoint, SSize {
  SRect() = default;
  SRect(int32_t px, int32_t py, int32_t w, int32_t h) : SPoint(px, py), SSize(w, h) {}
  SRect(const SPoint& corner, const SSize& extent) : SPoint(corner), SSize(extent) {}
  bool operator==(const SRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  bool operator!=(const SRect& o) const { return !(*this == o); }

  const SPoint& Origin() const { return *this; }
  const SSize& Size() const { return *this; }
  // The exclusive right and bottom edges (wrapping as 32-bit values do).
  int32_t Right() const { return static_cast<int32_t>(static_cast<int64_t>(x) + width); }
  int32_t Bottom() const { return static_cast<int32_t>(static_cast<int64_t>(y) + height); }

  // The smallest rectangle holding both corners' spans; an empty operand still widens it.
  // A negative width or height of the result becomes 0.
  SRect Union(const SRect& other) const;
  // The overlap; rectangles that do not overlap give a width or height (or both) of 0 at
  // the larger x and y.
  SRect Intersection(const SRect& other) const;
  // (x + dx, y + dy, width - 2 dx, height - 2 dy); negative amounts enlarge; no clamping.
  SRect Inset(int32_t dx, int32_t dy) const;

  RECT ToRECT() const;
  void FromRECT(const RECT& rect);

  // Writes "[x:%li y:%li w:%li h:%li]" into buffer (size bytes). False for a null buffer,
  // a size below 1, or a text that does not fit (the buffer then holds an empty text).
  bool ToString(char* buffer, int32_t size) const;
  // Reads the form ToString writes: an opening '(', '[' or '{', four fields each made of a
  // label character, a separator (the same for all four) and decimal digits, and the
  // matching closing bracket; spaces may stand before the bracket, the fields and the
  // closing bracket; anything after the closing bracket is ignored. Width and height must
  // be 0 or more. A null text gives false and leaves the rectangle alone; any other failure
  // zeroes all four fields.
  bool FromString(const char* text);
};

class VSize : public VObject, public SSize {
  VDECLARE_CLASS(VSize)

  VSize();
  explicit VSize(const SSize& size);
  VSize(const VSize& other);
  VSize& operator=(const VSize& other);

  VObject* Copy() override;
  // Width, then height, as signed 32-bit values.
  bool SerializeBinary(IAIFile* file) override;
  // Attributes "width" and "height"; a missing attribute leaves its field unchanged.
  bool SerializeAsXML(VXMLFile* file) override;
  // "[%s] width:%i height:%i" with the class name.
  VString Description() override;
  // Same class record and equal width and height.
  bool IsEqual(VObject* other) override;
};

class VPoint : public VObject, public SPoint {
  VDECLARE_CLASS(VPoint)

  VPoint();
  explicit VPoint(const SPoint& point);
  VPoint(const VPoint& other);
  VPoint& operator=(const VPoint& other);

  VObject* Copy() override;
  // x, then y, as signed 32-bit values.
  bool SerializeBinary(IAIFile* file) override;
  // Attributes "x" and "y"; a missing attribute reads as 0.
  bool SerializeAsXML(VXMLFile* file) override;
  // "[%s] x:%i y:%i" with the class name, or "<nil>" when the class has no name.
  VString Description() override;

  // A new string "%li,%li" (x, y); the caller owns its one reference.
  virtual VString* NewStringValue();
  // Splits the text at commas and reads the first two parts as decimal numbers into x and
  // y; a negative number or a missing part gives 0; further parts are ignored.
  virtual void SetFromString(const VString& text);

  // Class initialiser and uninitialiser: make and release the shared zero point.
  static void InitClass();
  static void ReleaseClass();
};

class VRect : public VObject, public SRect {
  VDECLARE_CLASS(VRect)

  VRect();
  VRect(int32_t x, int32_t y, int32_t width, int32_t height);
  explicit VRect(const SRect& rect);
  VRect(const VRect& other);
  VRect& operator=(const VRect& other);

  VObject* Copy() override;
  // A point's form (x, y) followed by a size's (width, height).
  bool SerializeBinary(IAIFile* file) override;
  // Attributes "x", "y", "width" and "height"; a missing attribute reads as 0.
  bool SerializeAsXML(VXMLFile* file) override;
  // "[VRect] origin: (%i,%i) size: (%i, %i)".
  VString Description() override;

  // The shared rectangle (0, 0, 0, 0), not retained for the caller; it exists from the
  // building of the class record until the class is uninitialised.
  static VRect* ZeroRect();

  // Class initialiser and uninitialiser: make and release the shared zero rectangle.
  static void InitClass();
  static void ReleaseClass();
};

// A rectangle as an attribute of the element under the file's cursor, in the text form
// "[x:%li y:%li w:%li h:%li]". The setter writes an empty text when the form does not fit; the
// getter fails, with all four values 0, on a text that does not follow it (and on a missing
// or empty attribute); the two-way form picks one by the file's mode.
bool SetRectAttribute(VXMLFile* file, const char* name, const SRect& rect);
bool GetRectAttribute(VXMLFile* file, const char* name, SRect* rect);
bool SerializeRect(VXMLFile* file, const char* name, SRect* rect);

}  // namespace VFoundation
