/*
 * Implements the integer rectangle arithmetic, its text form, and the object wrappers that copy,
 * compare, describe and store points, sizes and rectangles. Sums and differences of coordinates
 * are formed in 64 bits and cut to 32 bits when stored. The wrappers add no fields of their own:
 * binary and XML storage pass each base field through one of two helpers, which look at the file's
 * mode to pick the direction. The shared zero point and zero rectangle are made by the class
 * initialisers and dropped by the uninitialisers.
 */
#include "foundation/media/geometry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/core/ai_file_interface.h"
#include "foundation/core/types.h"
#include "foundation/core/xml_file.h"

namespace VFoundation {

namespace {

// Stores a 64-bit intermediate as a 32-bit field (modular, as 32-bit arithmetic would).
int32_t To32(int64_t value) { return static_cast<int32_t>(value); }

// Each shared object is held through the reference its InitClass gets from new; the matching
// ReleaseClass gives that reference back.
VPoint* g_zeroPoint = nullptr;
VRect* g_zeroRect = nullptr;

// Reads one signed 32-bit field through the stream in its direction.
void SerializeField(IAIFile* file, int32_t& field) {
  if (file->IsWriting()) {
    *file << field;
  } else {
    *file >> field;
  }
}

// Writes or reads one 32-bit attribute. Reading a missing attribute zeroes the field when
// asked, else leaves it alone. A closed file changes nothing.
void SerializeAttribute(VXMLFile* file, const char* name, int32_t& field, bool zeroWhenMissing) {
  if (file->IsWriting()) {
    file->SetLongAttribute(name, field);
    return;
  }
  if (!file->IsReading()) return;
  // The value is read into a local first, so the field changes only when the attribute was found
  // or zeroing was asked for.
  int32_t value = 0;
  if (file->GetLongAttribute(name, &value)) {
    field = value;
  } else if (zeroWhenMissing) {
    field = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SRect

SRect SRect::Union(const SRect& other) const {
  // The edges are summed in 64 bits, so a rectangle near the 32-bit limit still compares by its
  // true right edge. For (0,0,10,10) and (20,5,10,10) the edges are 0, 0, 30 and 15, giving
  // (0,0,30,15).
  const int64_t left = std::min(x, other.x);
  const int64_t top = std::min(y, other.y);
  const int64_t right =
      std::max(static_cast<int64_t>(x) + width, static_cast<int64_t>(other.x) + other.width);
  const int64_t bottom =
      std::max(static_cast<int64_t>(y) + height, static_cast<int64_t>(other.y) + other.height);
  // The difference can be negative only when both operands have a negative width (or height),
  // since otherwise the far edge is at least the near one.
  return SRect(To32(left), To32(top), To32(std::max<int64_t>(right - left, 0)),
               To32(std::max<int64_t>(bottom - top, 0)));
}

SRect SRect::Intersection(const SRect& other) const {
  // The near edges take the larger value and the far edges the smaller. For (0,0,10,10) and
  // (20,5,10,10) that is left 20, top 5, right 10, bottom 10; the width of -10 becomes 0 and the
  // result is (20,5,0,5).
  const int64_t left = std::max(x, other.x);
  const int64_t top = std::max(y, other.y);
  const int64_t right =
      std::min(static_cast<int64_t>(x) + width, static_cast<int64_t>(other.x) + other.width);
  const int64_t bottom =
      std::min(static_cast<int64_t>(y) + height, static_cast<int64_t>(other.y) + other.height);
  return SRect(To32(left), To32(top), To32(std::max<int64_t>(right - left, 0)),
               To32(std::max<int64_t>(bottom - top, 0)));
}

// The amount is doubled in 64 bits, so a large dx cannot overflow before the subtraction.
// Insetting (10,10,100,50) by (5,30) gives (15,40,90,-10): callers must expect a negative size
// when the inset exceeds half the extent.
SRect SRect::Inset(int32_t dx, int32_t dy) const {
  return SRect(To32(static_cast<int64_t>(x) + dx), To32(static_cast<int64_t>(y) + dy),
               To32(static_cast<int64_t>(width) - 2 * static_cast<int64_t>(dx)),
               To32(static_cast<int64_t>(height) - 2 * static_cast<int64_t>(dy)));
}

RECT SRect::ToRECT() const {
  RECT rect;
  rect.left = x;
  rect.top = y;
  rect.right = Right();
  rect.bottom = Bottom();
  return rect;
}

void SRect::FromRECT(const RECT& rect) {
  x = rect.left;
  y = rect.top;
  // Edges in reverse order give a negative size, which is kept: left 10 and right 4 store a width
  // of -6.
  width = To32(static_cast<int64_t>(rect.right) - rect.left);
  height = To32(static_cast<int64_t>(rect.bottom) - rect.top);
}

// The text is built in a local buffer first, so the caller's buffer receives either the whole text
// or an empty one. Four fields of at most 11 characters plus 13 fixed ones make 57, which fits the
// 64 bytes.
bool SRect::ToString(char* buffer, int32_t size) const {
  if (buffer == nullptr || size < 1) return false;
  char text[64];
  const int length =
      VSPrintf(text, sizeof(text), "[x:%li y:%li w:%li h:%li]", static_cast<long>(x),
               static_cast<long>(y), static_cast<long>(width), static_cast<long>(height));
  // The terminator needs a byte too, so a length equal to size already fails: "[x:1 y:2 w:3 h:4]"
  // has 17 characters and needs a size of 18.
  if (length < 0 || length >= size) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, text, static_cast<size_t>(length) + 1);
  return true;
}

// Parses with a single forward pointer and collects the numbers in a local array; the fields are
// assigned together once the closing bracket has matched.
bool SRect::FromString(const char* text) {
  if (text == nullptr) return false;
  auto fail = [this]() {
    x = y = width = height = 0;
    return false;
  };
  auto skipSpaces = [](const char*& p) {
    while (*p == ' ') ++p;
  };

  const char* p = text;
  skipSpaces(p);
  // The opening bracket decides which closing one is accepted, so "(x:1 y:2 w:3 h:4]" fails at the
  // end.
  char close = 0;
  switch (*p) {
    case '(':
      close = ')';
      break;
    case '[':
      close = ']';
      break;
    case '{':
      close = '}';
      break;
    default:
      return fail();
  }
  ++p;

  int32_t values[4] = {0, 0, 0, 0};
  char separator = 0;
  // Each pass takes one label, one separator and one number. For "[x:1 y:2 w:3 h:4]" the first
  // pass skips 'x', remembers ':' and reads 1; the later passes must meet ':' again. The label
  // itself is not compared, so the order of the fields alone gives them their meaning.
  for (int field = 0; field < 4; ++field) {
    skipSpaces(p);
    if (*p == '\0') return fail();  // the label
    ++p;
    // Stopping at the terminator here keeps the step past the separator inside the text.
    if (*p == '\0') return fail();
    if (field == 0) {
      separator = *p;
    } else if (*p != separator) {
      return fail();
    }
    ++p;
    // At least one digit must follow the separator directly; spaces are not skipped at this point,
    // so "[x: 1" fails.
    if (*p < '0' || *p > '9') return fail();
    int64_t number = 0;
    while (*p >= '0' && *p <= '9') {
      number = number * 10 + (*p - '0');
      // Testing after each digit keeps the number small enough that the next multiplication by ten
      // cannot overflow 64 bits.
      if (number > INT32_MAX) return fail();  // does not fit a 32-bit field
      ++p;
    }
    values[field] = static_cast<int32_t>(number);
  }
  skipSpaces(p);
  if (*p != close) return fail();

  x = values[0];
  y = values[1];
  width = values[2];
  height = values[3];
  return true;
}

// ---------------------------------------------------------------------------------------------
// VSize

VIMPLEMENT_CLASS(VSize, VObject)

VSize::VSize() : VObject(GetClass()) {}
VSize::VSize(const SSize& size) : VObject(GetClass()), SSize(size) {}
VSize::VSize(const VSize& other) : VObject(other), SSize(other) {}
VSize& VSize::operator=(const VSize& other) {
  // Only the size is assigned; the VObject base is left out, so the target keeps its own object
  // state.
  SSize::operator=(other);
  return *this;
}

// The cast selects the constructor from a plain SSize, so the new object takes over the two values
// and nothing else.
VObject* VSize::Copy() { return new VSize(static_cast<const SSize&>(*this)); }

bool VSize::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  // The order of these calls is the stored layout, which VRect::SerializeBinary also relies on;
  // reading and writing share it.
  SerializeField(file, width);
  SerializeField(file, height);
  return true;
}

bool VSize::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  SerializeAttribute(file, "width", width, false);
  SerializeAttribute(file, "height", height, false);
  return true;
}

VString VSize::Description() {
  VString text;
  text.Format("[%s] width:%i height:%i", GetClassName(), width, height);
  return text;
}

bool VSize::IsEqual(VObject* other) {
  // The class records are compared before the cast, because the cast is valid only for a VSize.
  if (other == nullptr || other->GetObjectClass() != GetObjectClass()) return false;
  const VSize* size = static_cast<const VSize*>(other);
  return width == size->width && height == size->height;
}

// ---------------------------------------------------------------------------------------------
// VPoint

VIMPLEMENT_CLASS_INIT(VPoint, VObject, &VPoint::InitClass, &VPoint::ReleaseClass)

void VPoint::InitClass() {
  // The null check keeps a repeated call from replacing, and so leaking, the object already held.
  if (g_zeroPoint == nullptr) g_zeroPoint = new VPoint();
}

void VPoint::ReleaseClass() {
  // The global is cleared before the release, so it does not point at the object while that is
  // being let go.
  VPoint* zero = g_zeroPoint;
  g_zeroPoint = nullptr;
  if (zero != nullptr) zero->Release();
}

VPoint::VPoint() : VObject(GetClass()) {}
VPoint::VPoint(const SPoint& point) : VObject(GetClass()), SPoint(point) {}
VPoint::VPoint(const VPoint& other) : VObject(other), SPoint(other) {}
VPoint& VPoint::operator=(const VPoint& other) {
  SPoint::operator=(other);
  return *this;
}

VObject* VPoint::Copy() { return new VPoint(static_cast<const SPoint&>(*this)); }

bool VPoint::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  SerializeField(file, x);
  SerializeField(file, y);
  return true;
}

bool VPoint::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  // Passing true zeroes a missing coordinate, unlike the attributes of VSize, which then keep
  // their value.
  SerializeAttribute(file, "x", x, true);
  SerializeAttribute(file, "y", y, true);
  return true;
}

VString VPoint::Description() {
  const char* name = GetClassName();
  if (name == nullptr) return VString("<nil>");
  VString text;
  text.Format("[%s] x:%i y:%i", name, x, y);
  return text;
}

VString* VPoint::NewStringValue() {
  VString* text = VString::NewString();
  if (text != nullptr) text->Format("%li,%li", static_cast<long>(x), static_cast<long>(y));
  return text;
}

// The number reader stops at the first character that is not part of a number, so the text need
// not be cut up: "12,34,56" gives x 12 and y 34, and "-3,4" gives 0 and 4.
void VPoint::SetFromString(const VString& text) {
  // Reads the decimal number at the start of a comma-separated part (as atol does, but
  // saturating): a negative number, no number or a missing part give 0.
  auto readPart = [](const char* part) -> int32_t {
    if (part == nullptr) return 0;
    errno = 0;
    const long value = std::strtol(part, nullptr, 10);
    if (value <= 0) return 0;
    // Where long is wider than 32 bits, a larger number is cut to INT32_MAX; strtol itself
    // saturates at the limit of long.
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
  };
  const char* first = text.CString();
  const char* comma = std::strchr(first, ',');
  x = readPart(first);
  y = readPart(comma != nullptr ? comma + 1 : nullptr);
}

// ---------------------------------------------------------------------------------------------
// VRect

VIMPLEMENT_CLASS_INIT(VRect, VObject, &VRect::InitClass, &VRect::ReleaseClass)

void VRect::InitClass() {
  if (g_zeroRect == nullptr) g_zeroRect = new VRect();
}

void VRect::ReleaseClass() {
  VRect* zero = g_zeroRect;
  g_zeroRect = nullptr;
  if (zero != nullptr) zero->Release();
}

VRect* VRect::ZeroRect() {
  GetClass();  // the class initialiser makes it
  return g_zeroRect;
}

VRect::VRect() : VObject(GetClass()) {}
VRect::VRect(int32_t px, int32_t py, int32_t w, int32_t h)
    : VObject(GetClass()), SRect(px, py, w, h) {}
VRect::VRect(const SRect& rect) : VObject(GetClass()), SRect(rect) {}
VRect::VRect(const VRect& other) : VObject(other), SRect(other) {}
VRect& VRect::operator=(const VRect& other) {
  SRect::operator=(other);
  return *this;
}

VObject* VRect::Copy() { return new VRect(static_cast<const SRect&>(*this)); }

bool VRect::SerializeBinary(IAIFile* file) {
  if (file == nullptr) return false;
  // A point's form followed by a size's.
  VPoint corner(static_cast<const SPoint&>(*this));
  // Both temporaries start from the current fields, so writing emits the present values; when
  // reading they are overwritten and copied back below.
  VSize extent(static_cast<const SSize&>(*this));
  corner.SerializeBinary(file);
  extent.SerializeBinary(file);
  if (!file->IsWriting()) {
    x = corner.x;
    y = corner.y;
    width = extent.width;
    height = extent.height;
  }
  return true;
}

bool VRect::SerializeAsXML(VXMLFile* file) {
  if (file == nullptr) return false;
  SerializeAttribute(file, "x", x, true);
  SerializeAttribute(file, "y", y, true);
  SerializeAttribute(file, "width", width, true);
  SerializeAttribute(file, "height", height, true);
  return true;
}

VString VRect::Description() {
  VString text;
  text.Format("[VRect] origin: (%i,%i) size: (%i, %i)", x, y, width, height);
  return text;
}

bool SetRectAttribute(VXMLFile* file, const char* name, const SRect& rect) {
  if (file == nullptr) return false;
  char buffer[64];
  // The text must be shorter than 63 characters; ToString leaves the buffer empty when the
  // text does not fit.
  if (!rect.ToString(buffer, 63)) buffer[0] = '\0';
  return file->SetCStringAttribute(name, buffer);
}

bool GetRectAttribute(VXMLFile* file, const char* name, SRect* rect) {
  const char* text = nullptr;
  if (file == nullptr || rect == nullptr || !file->GetCStringAttribute(name, &text) ||
      text[0] == '\0') {
    return false;
  }
  return rect->FromString(text);
}

// The mode is tested only for writing, so a file in any other mode goes to the getter.
bool SerializeRect(VXMLFile* file, const char* name, SRect* rect) {
  if (file == nullptr || rect == nullptr) return false;
  return file->IsWriting() ? SetRectAttribute(file, name, *rect)
                           : GetRectAttribute(file, name, rect);
}

}  // namespace VFoundation
